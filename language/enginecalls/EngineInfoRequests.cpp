// The requests on the engine's packages, processes, preferences file and
// the current user's table rights for plug-ins, and the web server's slots:
// the listener and filter procedures a plug-in installs and the web
// time-out, kept here until the web server reads them.
#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "database/packages/PackageTable.h"
#include "database/security/SecurityManager.h"
#include "database/structure/StructureState.h"
#include "engine/process/ProcessRecords.h"
#include "engine/process/Scheduler.h"
#include "language/enginecalls/EngineCallExecutor.h"
#include "language/enginecalls/EngineCallFamilies.h"
#include "language/enginecalls/WebSlots.h"
#include "platform/toolbox/FileManager.h"
#include "platform/toolbox/FourCharCode.h"
#include "platform/toolbox/ObjectRegistry.h"

namespace {

constexpr int32_t kTicksPerSecond = 60;
constexpr int32_t kKeepCurrentTimeout = -1;
constexpr int32_t kSecondPackageFamily = 2;
constexpr uint32_t kPathKey = mac::FourCharCode("PATH");
constexpr int32_t kPreferencesPathLimit = 4096;
constexpr int16_t kNoCompiledMethod = -1;
constexpr int32_t kLoadGroupAsked = 1, kSaveGroupAsked = 2;
constexpr int16_t kTableSetBits = 256;

WebSlots& Slots() {
    static WebSlots slots;
    return slots;
}

void CopyPascalInto(uint8_t* out, const uint8_t* in, uint8_t limit) {
    out[0] = std::min(in[0], limit);
    std::memcpy(out + 1, in + 1, out[0]);
}

// 64: the last package whose id is the low 16 bits of param1.
void FindPackageRequest(EngineBlock& b) {
    const int16_t wanted = int16_t(uint16_t(uint32_t(b.param1)));
    int16_t found = 0;
    for (int16_t i = 1; i <= packages::PackageCount(); ++i)
        if (const packages::PackageEntry* p = packages::GetPackage(i); p && p->packageId == wanted) found = i;
    b.param2 = found;
    const packages::PackageEntry* p = found > 0 ? packages::GetPackage(found) : nullptr;
    b.handle = p ? p->packageData : 0;
}

// 94: the name, state and run time of process param1; nothing out of range.
void ProcessInfoRequest(EngineBlock& b) {
    if (b.param1 < 1 || b.param1 > GetProcessCount()) return;
    const int16_t process = int16_t(b.param1);
    if (const TaskUserBasic* record = GetProcessRecordByNumber(process)) CopyPascalInto(b.stringValue, record->name, 80);
    b.param2 = GetProcessState(process);
    uint32_t interval = uint32_t(b.param4);
    b.param3 = int32_t(GetProcessTimes(process, &interval));
    b.param4 = int32_t(interval);
}

// 169: a package's name, data, resource file, id and entry; zeros and an
// empty name out of range.
void PackageInfoRequest(EngineBlock& b) {
    const packages::PackageEntry* p =
        b.param1 >= 1 && b.param1 <= packages::PackageCount() ? packages::GetPackage(int16_t(b.param1)) : nullptr;
    if (p == nullptr) {
        b.handle = 0;
        b.param2 = b.param3 = b.param4 = 0;
        b.name[0] = 0;
        return;
    }
    CopyPascalInto(b.name, p->name, 31);
    b.handle = p->packageData;
    b.param3 = int32_t(p->callKind);
    b.param4 = p->resourceFile;
    b.param1 = p->packageId;
    b.param2 = int32_t(p->entry);
}

// 115: the preferences file: its folder's volume and folder numbers (no
// working-directory reference is opened here: 0), its name, and asked with
// "PATH" its full path, NUL-ended, into the caller's buffer.
void PreferencesFolderRequest(EngineBlock& b) {
    const auto hook = GetEngineCallHooks().preferencesFilePath;
    const std::string path = hook ? hook() : std::string();
    b.param1 = 0;
    b.fieldNumber = 0;
    b.recordNumber = 0;
    b.name[0] = 0;
    if (path.empty()) return;
    mac::FSSpec place{};
    if (const OSErr found = mac::GetToolboxSpecFromPath(path.c_str(), &place); found == mac::noErr || found == mac::fnfErr) {
        b.fieldNumber = place.vRefNum;
        b.recordNumber = place.parID;
    }
    const std::string file = path.substr(path.rfind('/') + 1);
    b.name[0] = uint8_t(std::min<size_t>(file.size(), 255));
    std::memcpy(b.name + 1, file.data(), b.name[0]);
    if (uint32_t(b.param2) != kPathKey) return;
    uint8_t* out = mac::PointerFromId<uint8_t>(uint32_t(b.param3));
    const int32_t capacity = std::min(b.param4, kPreferencesPathLimit);
    if (out == nullptr || capacity <= 0) return;
    const size_t copied = std::min<size_t>(path.size(), size_t(capacity - 1));
    std::memcpy(out, path.data(), copied);
    out[copied] = 0;
}

// 135: the forms of process param1 (-1: of every process) redraw the
// objects that show its variables.
void UpdateProcessVariableRequest(EngineBlock& b) {
    if (b.param1 == -1) {
        for (int16_t p = 1; p <= GetProcessCount(); ++p) MarkProcessVariablesChanged(p);
        return;
    }
    if (b.param1 >= 1 && b.param1 <= GetProcessCount()) MarkProcessVariablesChanged(int16_t(b.param1));
}

// 533: the current user belongs to the table's first (load) or second
// (save) access group; 0 for a bad table; another param1 is left.
void TableGroupRequest(EngineBlock& b) {
    if (b.param1 != kLoadGroupAsked && b.param1 != kSaveGroupAsked) return;
    TableListEntry entry{};
    if (!structure::GetTableListEntry(b.tableNumber, &entry)) {
        b.param1 = 0;
        return;
    }
    b.param1 = IsCurrentUserInGroup(b.param1 == kLoadGroupAsked ? entry.loadGroup : entry.saveGroup) ? 1 : 0;
}

// 537: 1 when the table's bit is clear in the current process's table set.
void TableSetRequest(EngineBlock& b) {
    const taskuser* record = CurrentProcessRecord();
    const int16_t table = b.tableNumber;
    bool set = false;
    if (record != nullptr && table >= 0 && table < kTableSetBits)
        set = (record->tableSet[31 - table / 8] >> (table % 8) & 1) != 0;
    b.manyToOne = set ? 0 : 1;
}

void WebInfoRequest(EngineBlock& b) {
    int32_t port = 0, listener = 0;
    if (const auto info = GetEngineCallHooks().webServerInfo) info(&port, &listener);
    b.param1 = port;
    b.param2 = listener;
}

// 176: the browser connection and request data the running process serves.
void WebContextRequest(EngineBlock& b) {
    const taskuser* record = CurrentProcessRecord();
    b.param1 = record ? int32_t(record->webConnection[0]) : 0;
    b.param2 = record ? int32_t(record->webConnection[1]) : 0;
    b.name[0] = 0;
}

void WebTimeoutRequest(EngineBlock& b) {
    WebSlots& s = Slots();
    b.param2 = s.timeoutTicks == kNoWebTimeout ? 0 : s.timeoutTicks / kTicksPerSecond;
    if (b.param1 == kKeepCurrentTimeout) return;
    const int64_t ticks = int64_t(b.param1) * kTicksPerSecond;
    s.timeoutTicks = ticks < 1 || ticks >= kNoWebTimeout ? kNoWebTimeout : int32_t(ticks);
}

}  // namespace

const WebSlots& CurrentWebSlots() { return Slots(); }

bool RunEngineInfoRequest(int16_t request, EngineBlock& b) {
    switch (request) {
        case 64: FindPackageRequest(b); return true;
        case 94: ProcessInfoRequest(b); return true;
        case 115: PreferencesFolderRequest(b); return true;
        case 135: UpdateProcessVariableRequest(b); return true;
        case 169: PackageInfoRequest(b); return true;
        case 170:
            Slots().acceptRoutine = uint32_t(b.param1);
            Slots().closeRoutine = uint32_t(b.param2);
            Slots().receiveRoutine = uint32_t(b.param3);
            Slots().sendRoutine = uint32_t(b.param4);
            Slots().idleRoutine = uint32_t(b.longValue);
            Slots().notifyRoutine = uint32_t(b.recordNumber);
            return true;
        case 171:
            Slots().requestFilter = uint32_t(b.param1);
            Slots().pageFilter = uint32_t(b.param2);
            Slots().releaseFilter = uint32_t(b.param3);
            Slots().filterFlags = uint16_t(uint32_t(b.param4));
            return true;
        case 174: WebInfoRequest(b); return true;
        case 176: WebContextRequest(b); return true;
        case 177: WebTimeoutRequest(b); return true;
        // Compiled code never runs on this server: no compiled method is known.
        case 532: b.error = kNoCompiledMethod; return true;
        case 533: TableGroupRequest(b); return true;
        case 535: b.param1 = kSecondPackageFamily; return true;
        case 537: TableSetRequest(b); return true;
        default: return false;
    }
}

void ResetEngineInfoRequests() { Slots() = WebSlots(); }
