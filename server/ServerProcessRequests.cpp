// The server process, variable and database parameter requests (see
// ServerProcessRequests.h). A launched process is started waiting for its
// first slice, so that it takes what the launch hands it (the method, the
// parameters, the caller's user) before the request goes on. The variable
// requests borrow the target's variable tables (and, while compiled code is
// loaded, its compiled process block) for the span of the loop and never
// yield inside it.
#include "server/ServerProcessRequests.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "backup/journal/BackupProcess.h"
#include "database/security/SecurityManager.h"
#include "database/structure/DatabaseParameters.h"
#include "design/environment/MethodTokens.h"
#include "engine/process/ProcessRecords.h"
#include "engine/process/Scheduler.h"
#include "language/compiled/CompiledHooks.h"
#include "language/compiled/CompiledRuntime.h"
#include "language/interpreter/Interpreter.h"
#include "language/values/CommandLookups.h"
#include "language/values/LangValueOps.h"
#include "language/values/RuntimeErrors.h"
#include "language/values/RuntimeState.h"
#include "language/values/VQ7Variables.h"
#include "platform/toolbox/Memory.h"
#include "server/ArgumentReader.h"
#include "server/ClientTable.h"
#include "server/ProcessKinds.h"
#include "server/ReplyPath.h"
#include "server/SharedRequestRoutines.h"
#include "server/ShellServices.h"
#include "toolbox/values/PackedValues.h"

namespace clientserver::serverprocess {

namespace {

constexpr uint32_t kDefaultStackAsked = 0xFFFFFFFEu;
constexpr int16_t kLanguageStackId = 3;
constexpr int32_t kLaunchedProcessKind = 1;
constexpr int16_t kProcessNotReached = -1;
constexpr size_t kProcessNameMax = 30;

// What a launch hands the new process; taken before its first yield.
struct PendingLaunch {
    int16_t method = 0;
    Handle parameters = 0;
    int16_t count = 0;
    uint32_t token = 0;  // registry id of the caller's token, one reference held
    bool waiting = false;
    // The creator's answer, written by the new process as it starts: the
    // creator waits inside the launch meanwhile, and the process may have
    // ended (its record retired) by the time the creator runs again.
    int16_t* startedAs = nullptr;
};
PendingLaunch gPendingLaunch;

void LaunchedMethodMain() {
    PendingLaunch launch = gPendingLaunch;
    gPendingLaunch = PendingLaunch();
    if (launch.startedAs) *launch.startedAs = int16_t(GetCurrentProcessNumber());
    ReportProcessStart(false);
    if (VSecurityToken* token = VSecurityToken::FromRegistryId(launch.token)) {
        VSecurityManager::SetCurrentToken(token);
        token->Release();
    }
    int16_t lineCount = 0;
    const Handle lines = launch.method > 0 ? design::LoadMethodTokens(launch.method, &lineCount) : Handle(0);
    if (lines != 0 && lineCount != 0)
        lang::CallMethodByNumber(lines, lineCount, launch.count > 0 ? launch.count : int16_t(-1),
                                 launch.parameters, launch.method);
    if (launch.parameters != 0) lang::FinishParameterArray(launch.parameters, launch.count, nullptr);
    lang::ClearPendingRuntimeError();
    if (taskuser* record = CurrentProcessRecord()) VSecurityManager::ReleaseProcessToken(*record);
    EndCurrentProcess();
}

int16_t Self() { return int16_t(GetCurrentProcessNumber()); }

ClientEntry* OwnEntry() { return ClientAt(FindClientOfProcess(Self())); }

int16_t FindMethod(const uint8_t* name) {
    const lang::MethodSource& source = lang::GetMethodSource();
    if (!source.methodList || !source.methodCount) return 0;
    return lang::FindMethodByName(source.methodList(), source.methodCount(), name, true);
}

// The parameters after the launch block: values 1..count, or the reader's error.
int16_t ReadParameters(PackedMemoryChannel& in, int16_t count, Handle* out) {
    *out = 0;
    if (count <= 0) return 0;
    const Handle parameters = lang::NewParameterArrayFor(count);
    if (parameters == 0) return kMemoryError;
    for (int16_t i = 1; i <= count; ++i) {
        lang::LangValue value = lang::UndefinedValue();
        const uint16_t error = BufferTempGetValue(in, value);
        if (error != kPackedNoError || !lang::PlaceParameter(parameters, i, value)) {
            lang::ClearValue(value);
            lang::FinishParameterArray(parameters, int16_t(i - 1), nullptr);
            return error == kPackedMemoryError ? kMemoryError : kShortRequestData;
        }
    }
    *out = parameters;
    return 0;
}

uint8_t PascalAt(const uint8_t* slot, uint8_t* out, size_t max) {
    const uint8_t n = uint8_t(std::min<size_t>(slot[0], max));
    out[0] = n;
    std::memcpy(out + 1, slot + 1, n);
    return n;
}

// The process the client may reach whole: its own, those it launched, any
// for a super user.
bool ReachesProcess(int16_t process) {
    if (VSecurityManager::IsSuperUser()) return true;
    const ClientEntry* entry = OwnEntry();
    if (entry == nullptr) return false;
    if (std::find(entry->processes.begin(), entry->processes.end(), process) != entry->processes.end()) return true;
    const uint32_t serial = GetProcessSerial(process);
    return std::any_of(entry->launched.begin(), entry->launched.end(),
                       [&](const auto& l) { return l.first == process && l.second == serial; });
}

// The target's tables made the running process's for the span; while
// compiled code is loaded its compiled process block too.
class BorrowedVariables {
public:
    BorrowedVariables(taskuser* target, int16_t process) : fSelf(CurrentProcessRecord()) {
        if (lang::CompiledCodeLoaded()) {
            if (const compiled::CompiledAddress block = compiled::ProcessBlockOf(process); block != 0) {
                compiled::SetBorrowedProcessBlock(block);
                fBorrowedBlock = true;
            }
        }
        if (fSelf == nullptr || target == nullptr || target == fSelf) return;
        fLocals = lang::LocalVariablesOf(fSelf);
        fProcess = lang::ProcessVariablesOf(fSelf);
        lang::SetLocalVariablesOf(fSelf, lang::LocalVariablesOf(target));
        lang::SetProcessVariablesOf(fSelf, lang::ProcessVariablesOf(target));
        fBorrowed = true;
    }
    ~BorrowedVariables() {
        if (fBorrowedBlock) compiled::SetBorrowedProcessBlock(0);
        if (!fBorrowed) return;
        lang::SetLocalVariablesOf(fSelf, fLocals);
        lang::SetProcessVariablesOf(fSelf, fProcess);
    }
    BorrowedVariables(const BorrowedVariables&) = delete;
    BorrowedVariables& operator=(const BorrowedVariables&) = delete;

private:
    taskuser* fSelf;
    lang::VQ7Variables* fLocals = nullptr;
    lang::VQ7Variables* fProcess = nullptr;
    bool fBorrowed = false;
    bool fBorrowedBlock = false;
};

struct VariableRequest {
    int16_t process = 0;
    int16_t count = 0;
    bool wholeProcess = false;  // not only its interprocess variables
};

uint16_t GetWord(PackedMemoryChannel& in, uint16_t* value) {
    uint8_t b[2] = {};
    const uint16_t error = in.GetBytes(b, 2);
    *value = uint16_t(b[0] | b[1] << 8);
    return error;
}

// The process number and count read and checked; 0 or the status.
int16_t OpenVariableRequest(PackedMemoryChannel& in, VariableRequest* r) {
    uint16_t process = 0, count = 0;
    if (GetWord(in, &process) != 0 || GetWord(in, &count) != 0) return kShortRequestData;
    r->process = int16_t(process);
    r->count = int16_t(count);
    if (r->process < 1 || r->process > GetProcessCount() || !IsProcessAlive(r->process) || r->count < 0)
        return kProcessNotReached;
    // Compiled code keeps a process's variables in its block: a process
    // without one is reached through the interprocess variables alone.
    r->wholeProcess = ReachesProcess(r->process) &&
                      !(lang::CompiledCodeLoaded() && compiled::ProcessBlockOf(r->process) == 0);
    return 0;
}

// A reference the request may follow: a name of a variable of the
// running code (no frame of another call), interprocess unless the
// process is reached whole.
bool Reachable(const lang::VariableRef& ref, bool wholeProcess) {
    if (ref.name[0] == 0 || ref.name[0] >= lang::kVariableRefNameSize || ref.frameKey != 0) return false;
    return ref.scope == lang::kScopeInterprocess || wholeProcess;
}

bool ReadReference(PackedMemoryChannel& in, lang::VariableRef* ref) {
    uint8_t bytes[kReferenceSize];
    if (in.GetBytes(bytes, int32_t(kReferenceSize)) != 0) return false;
    *ref = ReferenceFromWire(std::span<const uint8_t, kReferenceSize>(bytes, kReferenceSize));
    return true;
}

int32_t LittleLong(const uint8_t* p) {
    return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

// Starts a process running the method with the parameters (which it then
// owns) as the caller's user; answers the number it started as, 0 when
// none. When no process could start, what it was to take is freed and
// *notStarted is set.
int16_t StartMethodProcess(int16_t method, Handle parameters, int16_t count, int32_t stack, const uint8_t* name,
                           int32_t kind, bool* notStarted) {
    VSecurityToken* token = ProcessToken(CurrentProcessRecord());
    if (token) token->Retain();
    int16_t startedAs = 0;
    gPendingLaunch = PendingLaunch{method, parameters, count, token ? token->RegistryId() : 0, true, &startedAs};
    const int16_t slot = LaunchProcess(&LaunchedMethodMain, 1, stack, name, false, kind);
    if (gPendingLaunch.waiting) {
        if (token) token->Release();
        if (parameters != 0) lang::FinishParameterArray(parameters, count, nullptr);
        gPendingLaunch = PendingLaunch();
        *notStarted = true;
        return 0;
    }
    return slot > 0 ? startedAs : int16_t(0);
}

}  // namespace

int16_t FindServerProcess(const uint8_t* name) { return shell::FindProcessByName(name); }

lang::VariableRef ReferenceFromWire(std::span<const uint8_t, kReferenceSize> bytes) {
    lang::VariableRef ref;
    ref.name[0] = uint8_t(std::min<size_t>(bytes[0], lang::kVariableRefNameSize - 1));
    std::memcpy(ref.name + 1, bytes.data() + 1, ref.name[0]);
    ref.index = LittleLong(bytes.data() + 32);
    ref.secondIndex = LittleLong(bytes.data() + 36);
    ref.scope = bytes[40];
    ref.frameKey = uint32_t(LittleLong(bytes.data() + 42));
    return ref;
}

int16_t LaunchMethodProcess(const uint8_t* method, int32_t stack, const uint8_t* name,
                            const lang::LangValue* const* values, int16_t count, int32_t kind) {
    if (backup::IsDatabaseFrozen()) return 0;
    const int16_t number = FindMethod(method);
    if (number == 0 || !lang::CurrentUserMayRunMethod(number)) return 0;
    Handle parameters = 0;
    if (count > 0) {
        parameters = lang::NewParameterArrayFor(count);
        if (parameters == 0) return 0;
        for (int16_t i = 1; i <= count; ++i) {
            lang::LangValue copy = lang::UndefinedValue();
            lang::DuplicateValue(*values[i - 1], copy);
            if (!lang::PlaceParameter(parameters, i, copy)) {
                lang::ClearValue(copy);
                lang::FinishParameterArray(parameters, int16_t(i - 1), nullptr);
                return 0;
            }
        }
    }
    bool notStarted = false;
    return StartMethodProcess(number, parameters, count, stack, name, kind, &notStarted);
}

void HandleExecuteOnServer() {
    if (backup::IsDatabaseFrozen()) return ReplyStatus(kProcessCreationFrozen);
    const ArgumentReader a = ArgumentReader::Current();
    if (!a.Has(kLaunchBlockSize)) return ReplyStatus(kShortRequestData);
    uint8_t method[32] = {}, name[32] = {};
    PascalAt(a.At(0, 32), method, 31);
    PascalAt(a.At(kLaunchProcessName, 32), name, kProcessNameMax);
    if (a.Byte(kLaunchUnique) == 1) {
        if (const int16_t live = FindServerProcess(name); live != 0) return ReplyLongValue(live);
    }
    const int16_t number = FindMethod(method);
    if (number == 0 || !lang::CurrentUserMayRunMethod(number)) return ReplyLongValue(0);
    PackedMemoryChannel in(a.Rest(kLaunchBlockSize), false);
    Handle parameters = 0;
    const int16_t count = std::max<int16_t>(a.Word(kLaunchParameterCount), 0);
    if (const int16_t error = ReadParameters(in, count, &parameters); error != 0) return ReplyStatus(error);
    uint32_t stack = uint32_t(a.Long(kLaunchStackSize));
    if (stack >= kDefaultStackAsked || stack == 0) stack = shell::GetProcessStackSize(kLanguageStackId);
    bool notStarted = false;
    const int16_t process = StartMethodProcess(number, parameters, count, int32_t(std::min<uint32_t>(stack, INT32_MAX)),
                                               name, kOrdinaryProcessKind, &notStarted);
    if (notStarted) return ReplyStatus(kMemoryError);
    // A method that has already ended is answered all the same; only a live
    // process is given its kind and reached by its client.
    if (process > 0 && IsProcessAlive(process)) {
        shell::SetProcessKind(process, kLaunchedProcessKind);
        if (ClientEntry* entry = OwnEntry()) entry->launched.emplace_back(process, GetProcessSerial(process));
    }
    ReplyLongValue(process);
}

void HandleFindServerProcess() {
    const ArgumentReader a = ArgumentReader::Current();
    if (!a.Has(1) || !a.Has(0, size_t(a.Byte(0)) + 1)) return ReplyStatus(kShortRequestData);
    uint8_t name[32] = {};
    PascalAt(a.At(0), name, 31);
    ReplyWordValue(FindServerProcess(name));
}

void HandleSetProcessVariables() {
    const ArgumentReader a = ArgumentReader::Current();
    PackedMemoryChannel in(a.Rest(0), false);
    VariableRequest r;
    if (const int16_t refusal = OpenVariableRequest(in, &r); refusal != 0) return ReplyStatus(refusal);
    int16_t status = 0;
    {
        BorrowedVariables borrowed(GetProcessRecordByNumber(r.process), r.process);
        for (int16_t i = 0; i < r.count && status == 0; ++i) {
            lang::VariableRef ref;
            if (!ReadReference(in, &ref)) {
                status = kShortRequestData;
                break;
            }
            lang::LangValue value = lang::UndefinedValue();
            if (BufferTempGetValue(in, value) != kPackedNoError) {
                status = kShortRequestData;
            } else if (!Reachable(ref, r.wholeProcess) || !lang::AssignValueByRef(ref, value, false)) {
                status = kProcessNotReached;
            }
            lang::ClearValue(value);
        }
        lang::ClearPendingRuntimeError();
    }
    ReplyStatus(status);
}

void HandleGetProcessVariables() {
    const ArgumentReader a = ArgumentReader::Current();
    PackedMemoryChannel in(a.Rest(0), false);
    VariableRequest r;
    if (const int16_t refusal = OpenVariableRequest(in, &r); refusal != 0) return ReplyStatus(refusal);
    PackedMemoryChannel out(false);
    const uint8_t count[2] = {uint8_t(uint16_t(r.count)), uint8_t(uint16_t(r.count) >> 8)};
    out.PutBytes(count, 2);
    int16_t status = 0;
    {
        BorrowedVariables borrowed(GetProcessRecordByNumber(r.process), r.process);
        for (int16_t i = 0; i < r.count && status == 0; ++i) {
            lang::VariableRef ref;
            if (!ReadReference(in, &ref)) {
                status = kShortRequestData;
                break;
            }
            if (!Reachable(ref, r.wholeProcess)) {
                status = kProcessNotReached;
                break;
            }
            lang::LangValue value = lang::UndefinedValue();
            lang::GetVariableByRef(ref, value);
            if (lang::PendingRuntimeError() != 0) status = kProcessNotReached;
            else if (const uint16_t error = BufferTempPutValue(out, value); error != 0) status = int16_t(error);
            lang::ReleaseValueFromRef(ref, value);
        }
        lang::ClearPendingRuntimeError();
    }
    if (status != 0) return ReplyStatus(status);
    const std::vector<uint8_t>& bytes = out.Output();
    SendReply(bytes.data(), int32_t(bytes.size()), 0);
}

void HandleDatabaseParameter() {
    const ArgumentReader a = ArgumentReader::Current();
    constexpr size_t kParameterSize = 12;
    if (!a.Has(kParameterSize)) return ReplyStatus(kShortRequestData);
    const bool set = a.Byte(0) != 0;
    // Changing how the server runs is a super user's.
    if (set && !VSecurityManager::IsSuperUser()) return ReplyStatus(-9949);
    EngineErrorScope scope;
    const int32_t value =
        structure::GetOrSetDatabaseParameter(a.Word(2), int16_t(a.Long(4)), set, a.Long(8), nullptr, nullptr);
    if (const int16_t error = scope.Error(); error != 0) return ReplyStatus(error);
    ReplyLongValue(value);
}

}  // namespace clientserver::serverprocess
