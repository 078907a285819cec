// The change notifiers of plug-ins and requests 500 to 503 and 539 (see
// PluginNotifiers.h). An owner is a plug-in window of the window table,
// named by its private reference or its window; a notifier installed for
// no owner is not kept. The windows' lists are checked from the event
// wait of a plug-in's task loop (361).
#include "language/enginecalls/PluginNotifiers.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "database/opening/OpenDatabase.h"
#include "database/packages/PackageTable.h"
#include "database/structure/StructureState.h"
#include "database/structure/TableDefinitions.h"
#include "engine/core/EngineSecurityHooks.h"
#include "engine/core/PluginWindows.h"
#include "engine/objects/EngineBlock.h"
#include "engine/process/Scheduler.h"
#include "engine/process/WindowTable.h"
#include "engine/records/RecordBuffers.h"
#include "engine/records/TableEntries.h"
#include "language/enginecalls/CodeRequests.h"
#include "language/enginecalls/EngineCallExecutor.h"
#include "language/enginecalls/EngineCallFamilies.h"
#include "language/values/LangValue.h"
#include "language/values/VQ7Variables.h"
#include "platform/toolbox/ObjectRegistry.h"
#include "platform/toolbox/Resources.h"

namespace {

constexpr int16_t kNotifierBadTable = 4001, kNotifierBadField = 4003, kNotifierNoAccess = -9991;

// The lists by owner, kept in the order the owners were first given one.
std::map<uint32_t, std::unique_ptr<VPlugInNotifierList>>& Lists() {
    static std::map<uint32_t, std::unique_ptr<VPlugInNotifierList>> lists;
    return lists;
}

bool OwnerExists(uint32_t owner) {
    if (owner == 0) return false;
    const PluginRuntime& runtime = GetPluginRuntime();
    if (runtime.isPluginArea && runtime.isPluginArea(owner)) return true;
    return FindEntryIndexByReference(owner) > 0 || FindEntryIndexByKey(owner) > 0;
}

int16_t InstallingPackage() {
    const EngineCallHooks& hooks = GetEngineCallHooks();
    return hooks.currentPackage ? hooks.currentPackage() : int16_t(0);
}

// Steps 3 to 5 of an installation: the owner's list made or given the new
// routine, the notifier added; without an owner it goes.
void AddToOwner(const EngineBlock& b, std::unique_ptr<PlugInNotifier> notifier) {
    const uint32_t owner = b.handle;  // copied: the block's fields are packed
    if (!OwnerExists(owner)) return;
    auto& slot = Lists()[owner];
    if (!slot)
        slot = std::make_unique<VPlugInNotifierList>(uint32_t(b.param1), InstallingPackage(), int32_t(b.param3));
    else
        slot->SetCallback(uint32_t(b.param1), b.param3);
    slot->Add(std::move(notifier));
}

int16_t Self() { return int16_t(GetCurrentProcessNumber()); }

bool TableInRange(int16_t table) { return table >= 1 && table <= structure::TableCount(); }

// The current user may read the table's records (its load group).
bool MayReadTable(int16_t table) {
    TableListEntry entry{};
    const int16_t group = structure::GetTableListEntry(table, &entry) ? entry.loadGroup : int16_t(0);
    return SecurityIsCurrentUserInGroup(group);
}

void InstallVariableNotifier(EngineBlock& b) {
    uint8_t name[32] = {};
    name[0] = std::min<uint8_t>(b.name[0], 31);
    std::memcpy(name + 1, b.name + 1, name[0]);
    AddToOwner(b, std::make_unique<PlugInVarChangeNotifier>(int32_t(b.param2), Self(), name, b.manyToOne == 1));
}

void InstallFieldNotifier(EngineBlock& b) {
    if (!TableInRange(b.tableNumber)) {
        b.error = kNotifierBadTable;
        return;
    }
    const Handle definitions = structure::TableDefinitions(b.tableNumber);
    if (b.fieldNumber < 1 || b.fieldNumber > structure::DefinitionsFieldCount(definitions)) {
        b.error = kNotifierBadField;
        return;
    }
    if (!MayReadTable(b.tableNumber)) {
        b.error = kNotifierNoAccess;
        return;
    }
    AddToOwner(b, std::make_unique<PlugInFieldChangeNotifier>(int32_t(b.param2), Self(), b.tableNumber, b.fieldNumber));
}

void InstallSelectionNotifier(EngineBlock& b) {
    if (!TableInRange(b.tableNumber)) {
        b.error = kNotifierBadTable;
        return;
    }
    if (!MayReadTable(b.tableNumber)) {
        b.error = kNotifierNoAccess;
        return;
    }
    AddToOwner(b, std::make_unique<PlugInSelChangeNotifier>(int32_t(b.param2), Self(), b.tableNumber));
}

void RemoveOwnerNotifiers(const EngineBlock& b) {
    VPlugInNotifierList* list = NotifierListOf(b.handle);
    if (!list) return;
    RemoveNotifiers(*list, b.param1);
    if (list->Empty()) DeleteNotifierList(b.handle);
}

}  // namespace

// ---- notifiers ---------------------------------------------------------------

bool PlugInNotifier::InOwnProcess() const { return Self() == fProcess; }

PlugInVarChangeNotifier::PlugInVarChangeNotifier(int32_t reference, int16_t process, const uint8_t* name,
                                                 bool interprocess)
    : PlugInNotifier(reference, process), fInterprocess(interprocess) {
    std::memcpy(fName, name, size_t(name[0]) + 1);
    ReadStamp(&fStamp);
}

bool PlugInVarChangeNotifier::ReadStamp(uint32_t* stamp) const {
    const uint8_t scope = fInterprocess ? uint8_t(lang::kScopeInterprocess) : uint8_t(lang::kScopeProcess);
    uint32_t count = 0;
    if (!lang::GetVariableInContext(nullptr, scope, fName, nullptr, nullptr, nullptr, &count)) return false;
    *stamp = count;
    return true;
}

void PlugInVarChangeNotifier::CheckForChange(Handle* fired) {
    // A process variable is the installing process's: another process's
    // variable of that name is not the one watched.
    if (!fInterprocess && !InOwnProcess()) return;
    uint32_t stamp = 0;
    if (!ReadStamp(&stamp) || stamp == fStamp) return;
    fStamp = stamp;
    AppendFiredReference(*this, fired);
}

bool PlugInVarChangeNotifier::Rearm() { return ReadStamp(&fStamp); }

PlugInSelChangeNotifier::PlugInSelChangeNotifier(int32_t reference, int16_t process, int16_t table)
    : PlugInNotifier(reference, process), fTable(table), fStamp(Stamp()) {}

uint32_t PlugInSelChangeNotifier::Stamp() const {
    const TableSelectionEntry* e = ExistingTableEntry(fTable);
    return e ? e->selectionChanges : 0;
}

void PlugInSelChangeNotifier::CheckForChange(Handle* fired) {
    if (!InOwnProcess()) return;
    const uint32_t stamp = Stamp();
    if (stamp == fStamp) return;
    fStamp = stamp;
    AppendFiredReference(*this, fired);
}

bool PlugInSelChangeNotifier::Rearm() {
    fStamp = Stamp();
    return true;
}

PlugInFieldChangeNotifier::PlugInFieldChangeNotifier(int32_t reference, int16_t process, int16_t table, int16_t field)
    : PlugInNotifier(reference, process), fTable(table), fField(field), fStamp(Stamp()) {}

uint32_t PlugInFieldChangeNotifier::Stamp() const {
    const TableSelectionEntry* e = ExistingTableEntry(fTable);
    return e && e->recordBuffer ? GetFieldStamp(e->recordBuffer, fField) : 0;
}

void PlugInFieldChangeNotifier::CheckForChange(Handle* fired) {
    if (!InOwnProcess()) return;
    const uint32_t stamp = Stamp();
    if (stamp == fStamp) return;
    fStamp = stamp;
    AppendFiredReference(*this, fired);
}

bool PlugInFieldChangeNotifier::Rearm() {
    fStamp = Stamp();
    return true;
}

// ---- lists -------------------------------------------------------------------

void AppendFiredReference(const PlugInNotifier& notifier, Handle* fired) {
    const int32_t reference = notifier.Reference();
    if (*fired == 0) {
        *fired = mac::NewHandle(4);
        if (*fired == 0) return;
        std::memcpy(mac::HandleData(*fired), &reference, 4);
        return;
    }
    const int32_t size = mac::GetHandleSize(*fired);
    mac::SetHandleSize(*fired, size + 4);
    if (mac::MemError() != 0 || mac::GetHandleSize(*fired) != size + 4) return;
    std::memcpy(mac::HandleData(*fired) + size, &reference, 4);
}

void CheckNotifiers(VPlugInNotifierList& list) {
    Handle fired = 0;
    for (const auto& notifier : list.Notifiers()) notifier->CheckForChange(&fired);
    if (fired == 0) return;
    const int32_t count = mac::GetHandleSize(fired) / 4;
    std::vector<int32_t> references(static_cast<size_t>(count));
    std::memcpy(references.data(), mac::HandleData(fired), size_t(count) * 4);
    mac::DisposeHandle(fired);
    // The plug-in's routine runs as inside a call of its package (its
    // resources current, the package-call word set), the current package
    // left as it is; it may call the engine back, and may even remove its
    // own notifiers.
    if (PluginNotificationRoutine* routine = mac::PointerFromId<PluginNotificationRoutine>(list.Callback())) {
        const int16_t savedFile = mac::CurResFile();
        const packages::PackageCallScope call(packages::CurrentPackageId());
        const packages::PackageEntry* entry = packages::GetPackage(list.Package());
        if (entry && entry->resourceFile != mac::kNoResFile)
            mac::UseResFile(entry->resourceFile);
        else if (opening::IsDatabaseOpen())
            mac::UseResFile(opening::StructureResFile());
        routine(list.OwnerReference(), references.data(), count);
        mac::UseResFile(savedFile);
    }
}

void RemoveNotifiers(VPlugInNotifierList& list, int32_t reference) {
    auto& all = list.Notifiers();
    all.erase(std::remove_if(all.begin(), all.end(), [&](const auto& n) { return n->Reference() == reference; }),
              all.end());
}

void RearmNotifiers(VPlugInNotifierList& list, int32_t reference) {
    for (const auto& notifier : list.Notifiers())
        if (notifier->Reference() == reference) notifier->Rearm();
}

VPlugInNotifierList* NotifierListOf(uint32_t owner) {
    const auto found = Lists().find(owner);
    return found == Lists().end() ? nullptr : found->second.get();
}

void CheckPluginWindowNotifiers() {
    // The list of a window that has gone goes with it.
    for (auto it = Lists().begin(); it != Lists().end();)
        it = OwnerExists(it->first) ? std::next(it) : Lists().erase(it);
    // A routine may close windows and remove lists: each entry is read, and
    // its list looked up, again before its check. A window another live
    // process owns is left to that process's loop: its routine runs on the
    // fiber that handles the window's events, where a process variable it
    // reads is the right one.
    const int16_t self = Self();
    for (int16_t n = 1; n <= GetPluginWindowCount(); ++n) {
        PluginWindowEntry entry;
        if (!GetPluginWindowEntry(n, &entry)) break;
        const int16_t owner = GetWindowOwnerProcess(entry.window);
        if (owner != 0 && owner != self) continue;
        VPlugInNotifierList* list = NotifierListOf(entry.privateReference);
        if (!list) list = NotifierListOf(entry.window);
        if (list) CheckNotifiers(*list);
    }
}

void DeleteNotifierList(uint32_t owner) { Lists().erase(owner); }

void ResetPluginNotifiers() { Lists().clear(); }

bool RunNotifierRequest(int16_t request, EngineBlock& b) {
    switch (request) {
        case 500: InstallVariableNotifier(b); return true;
        case 501: InstallFieldNotifier(b); return true;
        case 502: InstallSelectionNotifier(b); return true;
        case 503: RemoveOwnerNotifiers(b); return true;
        case 539:
            if (VPlugInNotifierList* list = NotifierListOf(b.handle)) RearmNotifiers(*list, b.param1);
            return true;
        default: return false;
    }
}
