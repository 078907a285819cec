// The command table of a context.
#include "ui/base/VCommandMgr.h"

#include <algorithm>

#include "toolbox/containers/VArrayListOf.h"
#include "toolbox/resources/CommandResources.h"
#include "toolbox/resources/VResourceFile.h"
#include "ui/base/VCommand.h"

VCommandMgr::VCommandMgr(VResourceFile* file, int16_t id) {
    if (file) LoadCommands(*file, id);
}

VCommandMgr::~VCommandMgr() { Clear(); }

void VCommandMgr::LoadCommands(VResourceFile& file, int16_t id) {
    Clear();
    VArrayListOf<VObject*> read;
    ReadCommands(read, file, id);
    int32_t largest = 0;
    for (int32_t i = 1; i <= read.GetCount(); ++i) {
        auto* command = dynamic_cast<VCommand*>(read.GetAt(i));
        if (!command) {
            delete read.GetAt(i);
            continue;
        }
        const int32_t number = int32_t(command->GetNumber());
        if (number < 1 || GetCommand(number)) {
            fUnlisted.push_back(command);
            continue;
        }
        SetCapacity(number);
        fTable[size_t(number - 1)] = command;
        largest = std::max(largest, number);
    }
    read.RemoveAll(true);
    fTable.resize(size_t(largest));
}

VCommand* VCommandMgr::GetCommand(int32_t number) const {
    return number >= 1 && number <= CountCommands() ? fTable[size_t(number - 1)] : nullptr;
}

VCommand* VCommandMgr::AddCommand(int32_t number, const VString& name) {
    if (number < 1 || GetCommand(number)) return nullptr;
    auto* command = new VCommand(uint32_t(number), name, false);
    if (!command) return nullptr;
    SetCapacity(number);
    fTable[size_t(number - 1)] = command;
    return command;
}

VCommand* VCommandMgr::NewCommand(int32_t number, const VString& name) {
    if (VCommand* existing = GetCommand(number)) return existing;
    return AddCommand(number, name);
}

void VCommandMgr::DeleteCommand(int32_t number) {
    if (VCommand* command = GetCommand(number)) {
        fTable[size_t(number - 1)] = nullptr;
        delete command;
    }
}

void VCommandMgr::SetCapacity(int32_t count) {
    if (count > CountCommands()) fTable.resize(size_t(count), nullptr);
}

void VCommandMgr::Clear() {
    for (VCommand* command : fTable) delete command;
    for (VCommand* command : fUnlisted) delete command;
    fTable.clear();
    fUnlisted.clear();
}
