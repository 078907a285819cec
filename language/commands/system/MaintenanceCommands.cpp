// The maintenance and miscellaneous commands (see MaintenanceCommands.h):
// each hands one request to the subsystem that owns it. Quitting the server
// asks a super user's rights first; the form requests reach a form only
// when the statement runs for one.
#include "language/commands/system/MaintenanceCommands.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "database/security/SecurityManager.h"
#include "engine/core/RecordLocks.h"
#include "engine/index/IndexBuilding.h"
#include "engine/index/IndexingProcess.h"
#include "engine/process/Scheduler.h"
#include "engine/cache/CacheZone.h"
#include "engine/process/ProcessRecords.h"
#include "engine/records/RecordBuffers.h"
#include "engine/records/TableDefinition.h"
#include "database/structure/TableDefinitions.h"
#include "engine/resources/ModuleManager.h"
#include "language/commands/DataArguments.h"
#include "language/commands/support/errors/ErrorReporters.h"
#include "language/commands/system/SystemCommandHooks.h"
#include "language/values/CommandArguments.h"
#include "language/values/RuntimeErrors.h"
#include "language/commands/system/SystemArguments.h"

namespace lang {
namespace {

constexpr int16_t kQuitRightsAction = 108;
// ErrorCodeToText explains this code with item 57 of list 90.
constexpr int16_t kQuitNotPermitted = -9949;
// ErrorCodeToText explains this code with item 4 of list 196.
constexpr int16_t kFormMissing = -9753;
constexpr uint32_t kIndexWaitTicks = 2;
constexpr int32_t kLargestIndexNumber = 100;
// Handed to the form hooks when the statement gives no number or row.
constexpr int32_t kNoNumber = -1;
constexpr uint8_t kObjectNameLimit = 31;

// A type not listed here makes IndexCommand return without creating or removing anything.
bool IndexableType(uint8_t type) {
    switch (FieldType(type)) {
        case FieldType::alpha:
        case FieldType::real:
        case FieldType::date:
        case FieldType::integer:
        case FieldType::boolean:
        case FieldType::longInteger:
        case FieldType::time: return true;
        default: return false;
    }
}

// Looks for a waiting create request for the same field, so that IndexCommand does not queue it
// twice. Requests of another kind do not count.
bool IndexRequestQueued(const IndexFieldPath& path) {
    for (const IndexRequest& r : IndexRequests())
        if (r.kind == kCreateIndexRequest && SameFieldPath(r.path, path)) return true;
    return false;
}

// --- 344 ------------------------------------------------------------------------

void IndexCommand(CommandCall& call) {
    const LangValue* field = CommandArgument(call, 1);
    // An argument that is not a field ends the command silently, with no error reported.
    if (!field || !IsFieldArgument(call, 1)) return;
    const int16_t table = DesignatorTable(*field);
    const int16_t number = DesignatorField(*field);
    // The second argument is a boolean (true creates); a number is taken as one.
    const LangValue* flag = CommandArgument(call, 2);
    // A missing second argument counts as false, so the command then removes the index.
    const bool create = flag != nullptr && (flag->Kind() == kKindBoolean ? flag->U8(kOffPayload) != 0
                                                                          : GetLongParameter(call, 2) != 0);
    // The command waits by default. A "*" as third argument turns that off, and so does any fourth
    // argument, whatever it holds.
    bool wait = true;
    if (call.argumentCount >= 3 && IsMarkerArgument(call, 3)) wait = false;
    if (call.argumentCount >= 4) wait = false;
    uint8_t type = 0;
    uint16_t attributes = 0;
    // This test stands before both branches, so removing an index needs a known field of an
    // indexable type as well.
    if (!FieldDefinitionOf(table, number, &type, &attributes) || !IndexableType(type)) return;
    IndexFieldPath path;
    // The path holds the field number first and the table second, the reverse of the order in
    // which FieldDefinitionOf and IsIndexedField take them.
    path.words[0] = number;
    path.words[1] = table;
    if (create) {
        // An index that already exists leaves nothing to do, and the command returns without
        // waiting for other requests.
        if (IsIndexedField(table, number)) return;
        // A process holding records of the table would wait for itself.
        if (wait && CountLockedRecords(table, int16_t(GetCurrentProcessNumber()), true) > 0) wait = false;
        if (!IndexRequestQueued(path)) {
            IndexRequest request;
            request.path = path;
            request.kind = kCreateIndexRequest;
            QueueIndexRequest(request);
        }
        // Called even when the request was already queued, so that a waiting request does not
        // depend on an earlier start.
        StartIndexingProcess();
    } else {
        if (!IsIndexedField(table, number)) return;
        RemoveIndexesOfField(path);
    }
    if (!wait) return;
    const int16_t self = int16_t(GetCurrentProcessNumber());
    // The wait is for the whole queue, not just for this field's request, so requests of other
    // processes lengthen it. It also ends when no indexing process runs, since nothing would then
    // empty the queue.
    while (!IndexRequests().empty() && IndexingProcessNumber() != 0 && self != 0)
        WaitForIndexingStep(kIndexWaitTicks);
}

// --- 291 -------------------------------------------------------------------------

void QuitServerCommand(CommandCall& call) {
    const SystemCommandHooks& hooks = GetSystemCommandHooks();
    // Tested before the rights, so a repeated request during the quit ends silently for everyone,
    // with no rights error.
    if (hooks.quitting && hooks.quitting()) return;
    if (!VSecurityManager::IsSuperUser()) return ReportActionError(kQuitRightsAction, kQuitNotPermitted);
    int32_t timeout = kQuitWithoutTimeout;
    // A negative time becomes 0, so -5 asks for a quit with timeout 0. Without an argument the
    // separate value kQuitWithoutTimeout is passed on instead.
    if (call.argumentCount >= 1) timeout = std::max(GetLongParameter(call, 1), 0);
    if (hooks.requestQuit) hooks.requestQuit(timeout);
    // Gives the processor up at once, after the request has been left.
    YieldAbsolute();
}

// --- 361, 903: dialogs that no one can answer on the server -----------------------------

void NoDialogCommand(CommandCall&) { SetOK(false); }

// --- 807 to 810 ------------------------------------------------------------------------

void FormCheckCommand(CommandCall& call) {
    // The table is optional. With one the name is argument 2, without one it is argument 1 and the
    // process's default table is used.
    int16_t next = 1;
    int16_t table = 0;
    if (IsTableArgument(call, 1)) {
        table = DesignatorTable(*CommandArgument(call, 1));
        next = 2;
    } else {
        table = ProcessDefaultTable();
    }
    const PName name = StringArgumentCut(call, next, 255);
    // Starting from the error means that no table, an empty name and an uninstalled hook all end
    // as a missing form.
    int16_t error = kFormMissing;
    if (table != 0 && name[0] != 0) {
        const auto check = GetSystemCommandHooks().checkTableForm;
        error = check ? check(table, name.data()) : kFormMissing;
    }
    // OK is set before the error is reported, so it already holds the result when the report
    // begins.
    SetOK(error == 0);
    if (error != 0) {
        static const uint8_t kNoText[1] = {0};
        ReportWithTextOrEmpty(error, kNoText);
    }
}

// --- 699 -----------------------------------------------------------------------------------

void ModuleResourceCommand(CommandCall& call) {
    const PName module = StringArgumentCut(call, 1, 255);
    const PName type = StringArgumentCut(call, 2, 4);
    uint32_t code = 0;
    // Packs the type into 32 bits with the first character highest, filling a short type with
    // spaces: "ab" becomes 0x61622020. The cut to 4 characters above keeps the whole type within
    // the code.
    for (int i = 1; i <= 4; ++i) code = code << 8 | (i <= type[0] ? type[size_t(i)] : uint8_t(' '));
    const int32_t number = GetLongParameter(call, 3);
    const ModuleMgr* modules = CurrentModuleMgr();
    const bool known = modules != nullptr && modules->FindModuleByName(module.data()) != nullptr;
    // Without a module manager, or with a module name it does not know, the caller gets the number
    // back unchanged. For a known module the number is narrowed to 16 bits before it is mapped.
    ReturnLongResult(call, known ? modules->MapResIDByModuleName(module.data(), code, int16_t(number)) : number);
}

// --- 910 -------------------------------------------------------------------------------------

void TrayNoticeCommand(CommandCall& call) {
    // OK is cleared first, so the return for missing arguments leaves it false.
    SetOK(false);
    if (call.argumentCount < 2) return;
    const PName title = StringArgumentCut(call, 1, 255);
    const PName message = StringArgumentCut(call, 2, 255);
    int32_t seconds = kDefaultNoticeSeconds;
    if (call.argumentCount >= 3) seconds = GetLongParameter(call, 3);
    const auto notice = GetSystemCommandHooks().trayNotice;
    // OK becomes true only when the hook is installed and reports success.
    SetOK(notice && notice(title.data(), message.data(), seconds));
}

// --- 870, 906 ------------------------------------------------------------------------

// The object of a form request: named after a "*" first argument, else
// the variable of the first argument. The next argument's position.
struct FormObjectArgument {
    PName name{};
    const LangValue* variable = nullptr;
    int16_t next = 2;
};
// Reads either form of the object argument. For a "*", a name and a number, next is 3; for a
// variable and a number it is 2. The callers pass the name only when variable is null, so the hook
// gets one or the other and never both.
FormObjectArgument ReadFormObject(const CommandCall& call) {
    FormObjectArgument object;
    if (IsMarkerArgument(call, 1)) {
        object.name = StringArgumentCut(call, 2, kObjectNameLimit);
        object.next = 3;
    } else {
        object.variable = CommandArgument(call, 1);
    }
    return object;
}

// The form the running process's statement runs for (0: none).
uint32_t StatementFormContext() { return GetProcessFormContext(int16_t(GetCurrentProcessNumber())); }

void ObjectRequestCommand(CommandCall& call) {
    const uint32_t form = StatementFormContext();
    // Outside a form there is no object to address, so the request is dropped without an error.
    if (form == 0) return;
    const FormObjectArgument object = ReadFormObject(call);
    const int32_t number = object.next <= call.argumentCount ? GetLongParameter(call, object.next) : kNoNumber;
    // The hook gets the form, the object and the number. Without a hook the statement has no
    // effect.
    if (const auto request = GetSystemCommandHooks().formObjectRequest)
        request(form, object.variable ? nullptr : object.name.data(), object.variable, number);
}

void ListRowCommand(CommandCall& call) {
    const uint32_t form = StatementFormContext();
    if (form == 0) return;
    const FormObjectArgument object = ReadFormObject(call);
    int32_t row = kNoNumber;
    bool star = false;
    int16_t n = object.next;
    // After the object may come a "*" alone, a row alone, or a row and then a "*". With "*", a
    // name, 5 and "*", next is 3, row becomes 5 and star is true. With a "*" alone row stays -1.
    if (n <= call.argumentCount && IsMarkerArgument(call, n)) {
        star = true;
    } else if (n <= call.argumentCount) {
        row = GetLongParameter(call, n);
        star = n + 1 <= call.argumentCount && IsMarkerArgument(call, int16_t(n + 1));
    }
    if (const auto move = GetSystemCommandHooks().formListRow)
        move(form, object.variable ? nullptr : object.name.data(), object.variable, row, star);
}

// The sub-records of a list, each with its next link read before the visit.
template <typename Visit>
void ForEachSubrecord(Handle head, Visit visit) {
    for (Handle at = head; at != 0;) {
        const std::span<uint8_t> block = CheckedCacheBlock(at);
        // A block too short for a record header ends the walk, since its next link could not be
        // read.
        if (block.size() < size_t(kRecordHeaderSize)) return;
        Handle next = 0;
        std::memcpy(&next, block.data() + offsetof(RecordBufferHeader, next), sizeof next);
        // The block is not touched after this call, so the walk does not depend on what the visit
        // does to the record or to its place in the cache.
        visit(at);
        at = next;
    }
}

}  // namespace

// Walks the fields by number from 1 and calls itself for each sub-record with the sub-table's own
// definitions, so the recursion goes as deep as the sub-tables are nested.
void MarkRecordFieldsChanged(Handle definitions, Handle buffer) {
    const int16_t fields = structure::DefinitionsFieldCount(definitions);
    for (int16_t f = 1; f <= fields; ++f) {
        FieldDefinition field{};
        // A field whose definition cannot be loaded is skipped, and the others are still marked.
        if (!LoadRecordFieldDefinition(definitions, f, &field)) continue;
        if (FieldType(field.type) == FieldType::subtable) {
            const Handle sub = SubtableDefinitionsOf(field);
            ForEachSubrecord(GetSubrecordList(definitions, buffer, f), [&](Handle r) { MarkRecordFieldsChanged(sub, r); });
            // For a sub-table field the marking happens in its sub-records. The field's own bits
            // in this buffer are not set here.
            continue;
        }
        MarkRecordFieldChangedBits(buffer, f);
    }
}

// Gives one step of the chain, so a caller starts at 1 and goes on until it gets -1. With p = 2
// and q = 3 the steps are 1, 13, 14, 15, 2, 3, 4, 0. With both 0 they are 1, 2, 0.
int32_t NextMarker(int32_t marker, int32_t p, int32_t q) {
    constexpr int32_t kFirst = 1, kSecondFamily = 13, kBreak = 2, kFirstFamily = 3, kLast = 0;
    if (marker == kFirst) return q > 0 ? kSecondFamily : kBreak;
    // The family from 13 is tested before the one from 3. The two stay apart while p is at most
    // 10, because p + 2 then ends at 12.
    if (q > 0 && marker >= kSecondFamily && marker < q + 12) return marker + 1;
    if (q > 0 && marker == q + 12) return kBreak;
    if (marker == kBreak) return p > 0 ? kFirstFamily : kLast;
    if (p > 0 && marker >= kFirstFamily && marker < p + 2) return marker + 1;
    if (p > 0 && marker == p + 2) return kLast;
    return -1;
}

std::span<const CommandBodyEntry> MaintenanceCommandBodies() {
    // The table is static because the returned span only points into it. The array size is written
    // out, so a further command needs a higher number here too.
    static constexpr std::array<CommandBodyEntry, 12> kBodies{{
        {291, QuitServerCommand},
        {344, IndexCommand},
        {361, NoDialogCommand},
        {699, ModuleResourceCommand},
        {807, FormCheckCommand},
        {808, FormCheckCommand},
        {809, FormCheckCommand},
        {810, FormCheckCommand},
        {870, ObjectRequestCommand},
        {903, NoDialogCommand},
        {906, ListRowCommand},
        {910, TrayNoticeCommand},
    }};
    return std::span<const CommandBodyEntry>(kBodies.data(), kBodies.size());
}

}  // namespace lang
