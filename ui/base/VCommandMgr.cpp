// The command table of a context.
#include "ui/base/VCommandMgr.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "platform/toolbox/DebugMessage.h"
#include "toolbox/containers/VArrayListOf.h"
#include "toolbox/resources/CommandResources.h"
#include "toolbox/resources/VResourceFile.h"
#include "toolbox/strings/VUniString.h"
#include "ui/base/VCommand.h"

namespace {

// Fills and keeps a table of commands in which id n sits at entry n - 1. LoadFromResource decodes
// raw records itself and puts each command in the table through Place, which keeps a displaced
// command alive in fUnlisted; LoadCommands places commands the toolbox reader has already made.
// The table and fUnlisted together own the commands, and Clear empties both before a new load.
// Pointers handed out end with Clear, DeleteCommand or the manager itself.
constexpr uint32_t kCountSize = 2;
// Four bytes of id followed by the 32-byte name field.
constexpr uint32_t kRecordSize = 36;
constexpr uint32_t kNameSize = 32;
constexpr int32_t kStyleCommands = 7;

struct XcomRecord {
    int32_t id;
    const uint8_t* name;  // Pascal string, at most 31 characters
};

// The records the data truly holds: the count is bounded by the size.
std::vector<XcomRecord> ReadRecords(const uint8_t* data, uint32_t size) {
    std::vector<XcomRecord> out;
    if (!data || size < kCountSize) return out;
    int16_t count = 0;
    std::memcpy(&count, data, sizeof count);
    if (count <= 0) return out;
    // A count of 5 in 80 bytes gives min(5, 78 / 36) = 2, so a partial record at the end is never
    // read.
    const uint32_t n = std::min<uint32_t>(uint32_t(count), (size - kCountSize) / kRecordSize);
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t* record = data + kCountSize + kRecordSize * i;
        XcomRecord r;
        // Records start at offset 2 and may not be aligned for a 32-bit read, hence the byte copy.
        std::memcpy(&r.id, record, sizeof r.id);
        // Points into the resource data, so the records are usable only while that data stays
        // locked.
        r.name = record + 4;
        out.push_back(r);
    }
    return out;
}

// Works on a copy so that the length byte can be limited without writing to the resource: a length
// of 40 becomes 31, the most the field holds.
void NameOf(VResourceFile& file, const uint8_t* field, VString& out) {
    uint8_t pascal[kNameSize];
    std::memcpy(pascal, field, kNameSize);
    if (pascal[0] > kNameSize - 1) pascal[0] = kNameSize - 1;
    file.ResolveString(out, pascal);
}

void LogSkippedId(int32_t id) {
    char text[80];
    const int n = std::snprintf(text + 1, sizeof text - 1, "XCOM: command id %d is out of range, skipped", int(id));
    // The message is a Pascal string with its length in byte 0. snprintf returns the length it
    // wanted, so it is limited to the 78 characters that fit beside the length byte and the
    // terminator.
    text[0] = char(std::min(n, int(sizeof text) - 2));
    mac::ShowDebugMessage(reinterpret_cast<const uint8_t*>(text));
}

// |id| when usable, 0 for an empty record or an id out of range (logged).
int32_t Magnitude(int32_t id) {
    if (id == 0) return 0;
    // The range is checked before the sign is dropped, so the smallest 32-bit integer is never
    // negated. An id of -12 gives 12; -32768 is logged and gives 0.
    if (id < -kLargestCommandId || id > kLargestCommandId) {
        LogSkippedId(id);
        return 0;
    }
    return id < 0 ? -id : id;
}

}  // namespace

VCommandMgr::VCommandMgr(VResourceFile* file, int16_t id) {
    if (file) LoadFromResource(*file, id);
}

VCommandMgr::~VCommandMgr() { Clear(); }

// Takes ownership of command even on failure. The id must be at least 1, which Magnitude ensures
// for the loader. Here the last command read under an id holds the slot, unlike in LoadCommands.
bool VCommandMgr::Place(int32_t id, VCommand* command) {
    if (!command) return false;
    if (!SetCapacity(id + kCommandTableSlack)) {
        delete command;
        return false;
    }
    VCommand*& slot = fTable[size_t(id - 1)];
    if (slot) fUnlisted.push_back(slot);
    slot = command;
    return true;
}

// The old commands go first, so a missing resource leaves the table empty.
void VCommandMgr::LoadFromResource(VResourceFile& file, int16_t id) {
    Clear();
    const ResHandle h = file.GetByID(kResTypeCommands, id, nullptr);
    if (h == kNoResHandle) return;
    const auto* data = static_cast<const uint8_t*>(file.Lock(h));
    const std::vector<XcomRecord> records = ReadRecords(data, data ? file.GetSize(h) : 0);
    int32_t largest = 0;
    bool failed = false;
    VStr<255> name;
    for (const XcomRecord& record : records) {
        if (failed) break;
        const int32_t n = Magnitude(record.id);
        if (n == 0) continue;
        largest = std::max(largest, n);
        NameOf(file, record.name, name);
        // The sign of the id decides the kind: -12 makes group 12, 12 makes a plain command.
        auto* command = new (std::nothrow) VCommand(n, name, record.id < 0);
        if (!Place(n, command)) {
            failed = true;
            break;
        }
        if (record.id > 0) continue;
        uint8_t groupName[kNameSize];
        std::memcpy(groupName, record.name, kNameSize);
        if (groupName[0] > kNameSize - 1) groupName[0] = kNameSize - 1;
        const ResHandle m = file.GetByPName(kResTypeCommands, groupName, nullptr);
        if (m == kNoResHandle) continue;
        // A group naming its own resource reads the data already held.
        const bool same = m == h;
        const auto* memberData = same ? data : static_cast<const uint8_t*>(file.Lock(m));
        const std::vector<XcomRecord> members =
            ReadRecords(memberData, memberData ? (same ? file.GetSize(h) : file.GetSize(m)) : 0);
        VStr<255> memberName;
        for (const XcomRecord& r : members) {
            const int32_t k = Magnitude(r.id);
            if (k == 0) continue;
            largest = std::max(largest, k);
            NameOf(file, r.name, memberName);
            auto* member = new (std::nothrow) VCommand(k, memberName, false);
            if (!Place(k, member)) {
                failed = true;
                break;
            }
            // The link is made both ways: the member finds its group when it is turned on, and the
            // group finds its members when its value is set.
            member->SetParentGroup(command);
            command->AddMember(member);
        }
        if (!same) {
            if (memberData) file.Unlock(m);
            file.Release(m);
        }
    }
    if (data) file.Unlock(h);
    file.Release(h);
    // Drops the slack. Ids 3 and 250 grow the table to 103 and then 350 entries, and it ends at
    // 250; the entries cut off are empty.
    fTable.resize(size_t(largest));
}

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
        const int32_t number = command->GetId();
        // The first command under an id keeps the slot; later ones, and those with no usable slot,
        // are still owned through fUnlisted.
        if (number < 1 || GetCommand(number) || !SetCapacity(number)) {
            fUnlisted.push_back(command);
            continue;
        }
        fTable[size_t(number - 1)] = command;
        largest = std::max(largest, number);
    }
    read.RemoveAll(true);
    fTable.resize(size_t(largest));
}

VCommand* VCommandMgr::GetCommand(int32_t id) const {
    return id >= 1 && id <= CountCommands() ? fTable[size_t(id - 1)] : nullptr;
}

VCommand* VCommandMgr::AddCommand(int32_t id, const VString& name) {
    if (id < 1 || GetCommand(id) || !SetCapacity(id)) return nullptr;
    auto* command = new (std::nothrow) VCommand(id, name, false);
    if (!command) return nullptr;
    fTable[size_t(id - 1)] = command;
    return command;
}

// An existing command is returned as it is; its name is not changed to the one given.
VCommand* VCommandMgr::NewCommand(int32_t id, const VString& name) {
    if (VCommand* existing = GetCommand(id)) return existing;
    return AddCommand(id, name);
}

void VCommandMgr::DeleteCommand(int32_t id) {
    if (VCommand* command = GetCommand(id)) {
        // The slot is emptied before the delete, so an observer that looks up the id while being
        // told the command is gone finds null.
        fTable[size_t(id - 1)] = nullptr;
        delete command;
    }
}

bool VCommandMgr::SetCapacity(int32_t count) {
    if (count <= CountCommands()) return true;
    try {
        fTable.resize(size_t(count), nullptr);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// The order of deletion does not matter, because a command's destructor touches neither its group
// nor its members.
void VCommandMgr::Clear() {
    for (VCommand* command : fTable) delete command;
    for (VCommand* command : fUnlisted) delete command;
    fTable.clear();
    fUnlisted.clear();
}

bool VCommandMgr::IsStyleCommandEnabled(int32_t n) const {
    const VCommand* command = GetCommand(n);
    return command && command->IsEnabled();
}

// Names are set before the early return, so false can still follow a rename. A style of 5 enables
// commands 1 and 3 and disables the other style commands; missing ones count as off.
bool VCommandMgr::SetStyleCommands(int32_t style, const VString* name1, const VString* name2, int32_t redraw) {
    int32_t current = 0;
    for (int32_t n = 1; n <= kStyleCommands; ++n)
        if (IsStyleCommandEnabled(n)) current |= 1 << (n - 1);
    if (VCommand* first = GetCommand(1); first && name1) first->SetName(*name1, redraw);
    if (VCommand* second = GetCommand(2); second && name2) second->SetName(*name2, redraw);
    if (redraw == 0 && current == style) return false;
    for (int32_t n = 1; n <= kStyleCommands; ++n)
        if (VCommand* command = GetCommand(n)) command->SetEnabled((style & (1 << (n - 1))) != 0, redraw);
    return true;
}
