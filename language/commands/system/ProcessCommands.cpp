// The process, semaphore and registered-client commands (see
// ProcessCommands.h). Thin bodies over the scheduler: a command that pauses
// or delays a process gives the processor up at once, so that the change
// holds before the method's next statement.
#include "language/commands/system/ProcessCommands.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "engine/core/RecordLocks.h"
#include "engine/core/Semaphores.h"
#include "engine/process/ProcessRecords.h"
#include "engine/process/Scheduler.h"
#include "engine/process/WindowTable.h"
#include "engine/records/RecordAddressTables.h"
#include "engine/records/TableEntries.h"
#include "language/commands/DataArguments.h"
#include "language/commands/VariableArguments.h"
#include "language/commands/support/errors/ErrorReporters.h"
#include "language/commands/system/SystemCommandHooks.h"
#include "language/values/ArrayValueHelpers.h"
#include "language/values/CommandArguments.h"
#include "language/values/LangValueOps.h"
#include "language/values/RuntimeErrors.h"
#include "language/values/RuntimeState.h"
#include "language/commands/system/SystemArguments.h"
#include "platform/toolbox/Memory.h"
#include "toolbox/system/memory/CheckedMemory.h"
#include "toolbox/values/PackedValues.h"

namespace lang {
namespace {

constexpr int32_t kLeastStack = 16000;
constexpr int32_t kStartedProcessKind = 4;
// Processes 1 and 2 can be neither paused nor delayed: both commands return silently for them.
constexpr int16_t kFirstStandingProcesses = 2;
// The state that ProcessPropertiesCommand gives for a number without a process.
constexpr int32_t kNoSuchProcess = -100;
constexpr int16_t kHideAction = 101;
constexpr int16_t kProcessWrongArrayKind = 61;
constexpr int32_t kClientNameAt = 32;
// The size of the fixed head in a client procedure: 128 bytes, then 4 for the serial. The
// parameter count starts right behind it.
constexpr int32_t kProcedureValuesAt = 132;
constexpr uint8_t kProcessNameLimit = 30;

int16_t ProcessArgument(const CommandCall& call, int16_t n) { return int16_t(GetLongParameter(call, n)); }
// Process numbers start at 1 and the count itself is still a valid number. Being in the table does
// not mean that the process is alive.
bool InTable(int16_t process) { return process >= 1 && process <= GetProcessCount(); }

// --- 317, 373 -------------------------------------------------------------------

void NewProcessCommand(CommandCall& call) {
    const PName method = StringArgumentCut(call, 1, 31);
    // A smaller stack is raised without notice, so a request for 8000 gets 16000.
    const int32_t stack = std::max(GetLongParameter(call, 2), kLeastStack);
    bool unique = false;
    PName name{};
    if (call.argumentCount >= 3) {
        // The third argument is either the process name or a "*". With the "*" the name stays
        // empty.
        if (IsMarkerArgument(call, 3))
            unique = true;
        else
            name = StringArgumentCut(call, 3, 80);
    }
    std::vector<const LangValue*> values;
    // From the fourth argument on, a "*" in any position asks for a unique process and is left out
    // of the parameters. The others reach the method in their order.
    for (int16_t n = 4; n <= call.argumentCount; ++n) {
        if (IsMarkerArgument(call, n)) {
            unique = true;
            continue;
        }
        if (const LangValue* v = CommandArgument(call, n)) values.push_back(v);
    }
    const SystemCommandHooks& hooks = GetSystemCommandHooks();
    // The name is cut to 30 characters before the search, so the search and the launch use the
    // same name. A name of 40 characters counts as its first 30 in both.
    name[0] = std::min(name[0], kProcessNameLimit);
    if (unique && hooks.findProcessByName) {
        // A live process of that name is the answer: its number is returned, nothing is launched
        // and the parameters go unused.
        if (const int16_t live = hooks.findProcessByName(name.data()); live != 0) return ReturnLongResult(call, live);
    }
    int16_t process = 0;
    if (hooks.launchMethodProcess)
        process = hooks.launchMethodProcess(method.data(), stack, name.data(), values.data(), int16_t(values.size()));
    // The kind is set only for a positive number, which stands for a launched process. 0 or a
    // negative value goes to the caller as the hook gave it.
    if (process > 0 && hooks.setProcessKind) hooks.setProcessKind(process, kStartedProcessKind);
    ReturnLongResult(call, process);
}

// --- 319, 323, 324, 329, 330, 336, 372 --------------------------------------------

void PauseProcessCommand(CommandCall& call) {
    const int16_t process = ProcessArgument(call, 1);
    // The range is checked before the scheduler is called, so a number outside the table does
    // nothing and raises no error.
    if (process <= kFirstStandingProcesses || !InTable(process)) return;
    FreezeProcess(process);
    YieldAbsolute();
}

void DelayProcessCommand(CommandCall& call) {
    const int16_t process = ProcessArgument(call, 1);
    if (process <= kFirstStandingProcesses || !InTable(process)) return;
    // A negative time becomes 0. The processor is still given up afterwards.
    PutProcessToSleep(process, uint32_t(std::max(GetLongParameter(call, 2), 0)));
    YieldAbsolute();
}

void HideProcessCommand(CommandCall& call) {
    const int16_t process = ProcessArgument(call, 1);
    // Unlike pausing and delaying, hiding is also allowed for processes 1 and 2.
    if (!InTable(process)) return;
    HideProcess(process);
    // The error is read directly after the call, before another toolbox call can replace it.
    if (const int16_t error = int16_t(LastToolboxError()); error != 0) ReportActionError(kHideAction, error);
}

// 327: the owner of the front document window (with an argument) or of
// the front visible window; 0 when none.
void FrontProcessCommand(CommandCall& call) {
    uint32_t window = 0;
    // Only the presence of the argument counts. Its value is never read.
    if (call.argumentCount >= 1) {
        const WindowTableServices& s = GetWindowTableServices();
        window = s.frontDocumentWindow ? s.frontDocumentWindow() : 0;
    } else {
        window = FirstVisibleWindow();
    }
    ReturnLongResult(call, window != 0 ? GetWindowOwnerProcess(window) : 0);
}

// 329: the forms of the process (-1: of every process) redraw the objects
// that show its variables.
void ProcessVariablesChangedCommand(CommandCall& call) {
    const int16_t process = ProcessArgument(call, 1);
    // -1 needs its own test, since InTable would refuse it.
    if (process == -1 || InTable(process)) MarkProcessVariablesChanged(process);
}

void ProcessStateCommand(CommandCall& call) { ReturnLongResult(call, GetProcessState(ProcessArgument(call, 1))); }

void ProcessPropertiesCommand(CommandCall& call) {
    const int16_t process = ProcessArgument(call, 1);
    // The record is fetched only for a number inside the table. A null record afterwards covers
    // both a bad number and an empty entry.
    const TaskUserBasic* record = InTable(process) ? GetProcessRecordByNumber(process) : nullptr;
    static const uint8_t kEmpty[1] = {0};
    if (record == nullptr) {
        SetOutputArgumentToText(call, 2, kEmpty);
        SetOutputArgumentToLong(call, 3, kNoSuchProcess);
        // Arguments 5 to 7 are optional, so each is written only when the statement passed it. For
        // a missing process they become false and 0.
        if (call.argumentCount >= 5) SetOutputArgumentToBoolean(call, 5, 0);
        if (call.argumentCount >= 6) SetOutputArgumentToLong(call, 6, 0);
        if (call.argumentCount >= 7) SetOutputArgumentToLong(call, 7, 0);
        return;
    }
    SetOutputArgumentToText(call, 2, record->name);
    SetOutputArgumentToLong(call, 3, GetProcessState(process));
    uint32_t interval = 0;
    // The interval is there because the call needs a place for it. Only the returned time is
    // passed on.
    SetOutputArgumentToLong(call, 4, int32_t(GetProcessTimes(process, &interval)));
    // The argument tells whether the process is visible, so the hidden state is turned round.
    if (call.argumentCount >= 5) SetOutputArgumentToBoolean(call, 5, IsProcessHidden(process) ? 0 : 1);
    if (call.argumentCount >= 6) SetOutputArgumentToLong(call, 6, int32_t(GetProcessSerial(process)));
    if (call.argumentCount >= 7) SetOutputArgumentToLong(call, 7, GetProcessKindByNumber(process));
}

void ProcessNumberCommand(CommandCall& call) {
    const PName name = StringArgumentCut(call, 1, 80);
    const auto find = GetSystemCommandHooks().findProcessByName;
    // The answer is 0 when no search hook is installed.
    ReturnLongResult(call, find ? find(name.data()) : 0);
}

// --- 342, 343 ---------------------------------------------------------------------

void ConnectionCountCommand(CommandCall& call) {
    const SystemCommandHooks& hooks = GetSystemCommandHooks();
    const int32_t connections = hooks.clientConnectionCount ? hooks.clientConnectionCount() : 0;
    const bool remote = hooks.servesRemoteClient && hooks.servesRemoteClient();
    // While a remote client is being served, one connection is taken off, so 3 connections give 2.
    // The lower bound keeps the result from going negative when the count is 0.
    ReturnLongResult(call, std::max(connections - (remote ? 1 : 0), 0));
}

void UserProcessCountCommand(CommandCall& call) {
    int32_t live = 0;
    // Counts the live processes over the whole table, as numbers in between can belong to ended
    // ones.
    for (int16_t p = 1; p <= GetProcessCount(); ++p)
        if (IsProcessAlive(p)) ++live;
    const auto standing = GetSystemCommandHooks().standingClientProcess;
    // One process is always taken off, and a second while the standing client process exists: 7
    // live processes then give 5. The result never goes below 0.
    live -= 1 + (standing && standing() ? 1 : 0);
    ReturnLongResult(call, std::max(live, 0));
}

// --- 353 ----------------------------------------------------------------------------

void LockerCommand(CommandCall& call) {
    int32_t next = 1;
    int16_t table = 0;
    // With a table as first argument the four results start at argument 2, otherwise at argument
    // 1.
    if (IsTableArgument(call, 1)) {
        table = DesignatorTable(*CommandArgument(call, 1));
        next = 2;
    } else {
        table = ProcessDefaultTable();
    }
    // Without a table the command ends here and leaves the result variables as they were.
    if (table == 0) return;
    const TableSelectionEntry* e = TableEntryOf(table);
    int32_t locker = 0;
    // A negative current record means there is none to ask about, and the locker stays 0.
    if (e != nullptr && e->currentRecord >= 0) {
        locker = GetRecordLockOwner(table, e->currentRecord);
        // Nobody holds it: -1 when the record is no longer there.
        int32_t size = 0;
        // The address is looked up only when nobody holds the record. This separates 0, a free
        // record, from -1, one without an address.
        if (locker == 0 && GetRecordAddress(e->currentRecord, table, &size) < 0) locker = -1;
    }
    static const uint8_t kEmpty[1] = {0};
    SetOutputArgumentToLong(call, int16_t(next), locker);
    SetOutputArgumentToText(call, int16_t(next + 1), kEmpty);
    SetOutputArgumentToText(call, int16_t(next + 2), kEmpty);
    // Only a positive locker is a process number. For 0 and -1 the name is given as an empty text.
    const TaskUserBasic* record = locker > 0 ? GetProcessRecordByNumber(int16_t(locker)) : nullptr;
    SetOutputArgumentToText(call, int16_t(next + 3), record ? record->name : kEmpty);
}

// --- 143, 144, 652 -------------------------------------------------------------------

void SemaphoreCommand(CommandCall& call) {
    const PName name = StringArgumentCut(call, 1, 255);
    int32_t ticks = 0;
    // Without a second argument, or with a negative one, the time passed on is 0.
    if (call.argumentCount >= 2) ticks = std::max(GetLongParameter(call, 2), 0);
    ReturnBooleanResult(call, SetSemaphore(name.data(), ticks));
}

void ClearSemaphoreCommand(CommandCall& call) {
    const PName name = StringArgumentCut(call, 1, 255);
    ClearSemaphore(name.data());
}

void TestSemaphoreCommand(CommandCall& call) {
    const PName name = StringArgumentCut(call, 1, 255);
    // Only asks for the owner, so testing neither takes nor frees the semaphore.
    ReturnBooleanResult(call, SemaphoreOwner(name.data()) != 0);
}

// --- 650, 651 ----------------------------------------------------------------------------

// An array argument emptied keeping its kind: undefined becomes the
// default kind; false (error 61 in compiled code) for a kind not allowed.
bool EmptyArrayArgument(LangValue& array, bool texts) {
    const uint8_t kind = array.Kind();
    const bool allowed = texts ? (kind == kKindTextArray || kind == kKindStringArray)
                               : (kind == kKindRealArray || kind == kKindIntegerArray || kind == kKindLongintArray);
    // Only compiled code treats a wrong kind as an error. An interpreted method goes on, and its
    // variable is replaced by an array of the default kind.
    if (!allowed && kind != kKindUndefined && CompiledCodeLoaded()) {
        RaiseBodyError(kProcessWrongArrayKind);
        return false;
    }
    // The string capacity has to be read before ClearValue, which empties the value that holds it.
    // The new string array is then made with the same capacity.
    const int16_t elementSize = kind == kKindStringArray ? int16_t(array.I16(kOffStringCapacity)) : 0;
    ClearValue(array);
    // The default kind is a text array for the names and a real array for the numbers.
    if (!allowed) return texts ? NewTextArrayValue(array) : NewRealArrayValue(array);
    if (kind == kKindStringArray) return NewStringArrayValue(array, elementSize);
    return NewArrayValueOfKind(array, kind, 0);
}

void RegisteredClientsCommand(CommandCall& call) {
    // OK stays false on every early return and becomes true only at the end.
    SetOK(false);
    const LangValue* first = CommandArgument(call, 1);
    const LangValue* second = CommandArgument(call, 2);
    if (!first || !second || !IsVariableDesignator(*first) || !IsVariableDesignator(*second)) return;
    const auto list = GetSystemCommandHooks().registeredClients;
    // This method disposes of the list itself, so each path that leaves after this line must do
    // so, the failed array check included.
    const Handle clients = list ? list() : Handle(0);
    {
        VariableArgument names(*first);
        VariableArgument numbers(*second);
        if (!EmptyArrayArgument(names.Value(), true) || !EmptyArrayArgument(numbers.Value(), false)) {
            if (clients) mac::DisposeHandle(clients);
            return;
        }
        const mac::HandleBytes bytes = mac::BytesOfHandle(clients);
        // The list starts with a 2-byte count, low byte first. A missing or shorter block counts
        // as no clients, and both arrays come back empty.
        const int32_t count = bytes.size >= 2 ? int32_t(bytes.data[0] | bytes.data[1] << 8) : 0;
        // An entry takes 36 bytes: a 32-byte Pascal name and a 4-byte number. The second test
        // stops at the last whole entry, so 74 bytes give at most 2 entries (2 + 2 * 36) even when
        // the count says 3.
        for (int32_t i = 0; i < count && 2 + (i + 1) * 36 <= bytes.size; ++i) {
            const uint8_t* entry = bytes.data + 2 + i * 36;
            uint8_t name[32];
            // The length is held to 31, so that the name and its length byte fit the 32 bytes of
            // the buffer and do not run into the number.
            name[0] = std::min<uint8_t>(entry[0], 31);
            std::memcpy(name + 1, entry + 1, name[0]);
            const int32_t pending =
                int32_t(uint32_t(entry[32]) | uint32_t(entry[33]) << 8 | uint32_t(entry[34]) << 16 |
                        uint32_t(entry[35]) << 24);
            AppendTextToArray(names.Value(), name);
            AppendRealToArray(numbers.Value(), pending);
        }
        // The values are written back only now, when both arrays are complete.
        names.Write();
        numbers.Write();
    }
    if (clients) mac::DisposeHandle(clients);
    SetOK(true);
}

// The procedure for registered clients: the method name in the first 32
// bytes, the client name (the pattern the clients are matched by) in the
// next 32, room for the serial at 128, then the parameters as packed values.
void ExecuteOnClientCommand(CommandCall& call) {
    SetOK(false);
    // At most 31 characters and the length byte fill a 32-byte place, so neither name can reach
    // into the next one.
    const PName client = StringArgumentCut(call, 1, 31);
    const PName method = StringArgumentCut(call, 2, 31);
    PackedMemoryChannel out(false);
    // The head is zeroed first, so the unused ends of both names and the room for the serial hold
    // zeros.
    std::vector<uint8_t> head(kProcedureValuesAt, 0);
    std::memcpy(head.data(), method.data(), size_t(method[0]) + 1);
    std::memcpy(head.data() + kClientNameAt, client.data(), size_t(client[0]) + 1);
    out.PutBytes(head.data(), uint32_t(head.size()));
    // The parameters are what follows the client and the method: 5 arguments give a count of 3. It
    // is written low byte first.
    const int16_t count = int16_t(std::max(call.argumentCount - 2, 0));
    const uint8_t countBytes[2] = {uint8_t(count), uint8_t(count >> 8)};
    out.PutBytes(countBytes, 2);
    for (int16_t n = 3; n <= call.argumentCount; ++n) {
        const LangValue* v = CommandArgument(call, n);
        // The count is already written, so a missing or unpackable value ends the command with OK
        // false. Skipping it would leave fewer values than announced.
        if (!v || BufferTempPutValue(out, *v) != kPackedNoError) return;
    }
    // Catches an error from the PutBytes calls, whose results are not checked one by one.
    if (out.Error() != kPackedNoError) return;
    // This refers to the channel's own buffer, so it is copied into the handle while the channel
    // still exists.
    const std::vector<uint8_t>& bytes = out.Output();
    const Handle data = mac::NewHandle(int32_t(bytes.size()));
    if (data == 0) return;
    std::memcpy(mac::HandleData(data), bytes.data(), bytes.size());
    // The block is disposed of right after this call, so a hook that wants the procedure later
    // needs its own copy.
    if (const auto post = GetSystemCommandHooks().postClientProcedure) post(data);
    mac::DisposeHandle(data);
    SetOK(true);
}

}  // namespace

std::span<const CommandBodyEntry> ProcessCommandBodies() {
    static constexpr std::array<CommandBodyEntry, 19> kBodies{{
        {143, SemaphoreCommand},
        {144, ClearSemaphoreCommand},
        {317, NewProcessCommand},
        {319, PauseProcessCommand},
        {323, DelayProcessCommand},
        {324, HideProcessCommand},
        {327, FrontProcessCommand},
        {329, ProcessVariablesChangedCommand},
        {330, ProcessStateCommand},
        {336, ProcessPropertiesCommand},
        {342, ConnectionCountCommand},
        {343, UserProcessCountCommand},
        {353, LockerCommand},
        {372, ProcessNumberCommand},
        {373, NewProcessCommand},
        {650, RegisteredClientsCommand},
        {651, ExecuteOnClientCommand},
        {652, TestSemaphoreCommand},
        {0, nullptr},
    }};
    // The closing entry without a body is left out, so the span covers the 18 real commands. It
    // has to stay last in the table, or the span would drop a command instead.
    return std::span<const CommandBodyEntry>(kBodies.data(), kBodies.size() - 1);
}

}  // namespace lang
