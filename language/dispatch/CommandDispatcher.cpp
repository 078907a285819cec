// The command dispatcher and its inline commands.
#include "language/dispatch/CommandDispatcher.h"

#include <cassert>
#include <cmath>
#include <utility>

#include "engine/core/EngineUtilities.h"
#include "engine/process/ProcessRecords.h"
#include "engine/process/ProcessTable.h"
#include "engine/process/Scheduler.h"
#include "engine/process/WindowTable.h"
#include "language/dispatch/CommandTable.h"
#include "language/values/LangValueOps.h"
#include "language/values/RuntimeErrors.h"
#include "language/values/RuntimeState.h"
#include "language/values/VQ7Variables.h"
#include "language/values/ValueHelpers.h"
#include "platform/toolbox/SystemLayer.h"
#include "toolbox/intl/NumberRoutines.h"

namespace lang {

namespace {

// Runs one built-in command at a time for the running process: the number, result slot and frame
// are read from the call state, packed into a CommandCall, and handed to an installed body, the
// inline switch or an internal operation. DispatchCommand takes any number and looks its traits
// up, while the DispatchBody family and DispatchQuickQueryLine serve callers that already hold the
// traits of a body command. The paths that run a command then handle an error pending in compiled
// code before they yield, so the error is dealt with before other processes get a turn. Subsystems
// above are reached through this one table of function pointers, shared by all processes and
// tested for null before use.
DispatcherServices gServices;

// Sets the process's default folder to the database folder for its life.
class FolderGuard {
public:
    // With no service, or one that answers false, fState stays null and the destructor leaves the
    // folder alone. Otherwise the old folder is kept here and put back on scope exit, so guards
    // may nest: each restores what it found.
    FolderGuard() {
        FolderRef folder;
        if (gServices.databaseFolder && gServices.databaseFolder(&folder)) {
            LanguageProcessState& state = CurrentLanguageState();
            fState = &state;
            fSaved = state.defaultFolder;
            state.defaultFolder = folder;
        }
    }
    ~FolderGuard() {
        if (fState) fState->defaultFolder = fSaved;
    }
    FolderGuard(const FolderGuard&) = delete;
    FolderGuard& operator=(const FolderGuard&) = delete;

private:
    LanguageProcessState* fState = nullptr;
    FolderRef fSaved;
};

// Outside any process there is no record, and the answer is false.
bool AbortFlagSet() {
    const taskuser* record = CurrentProcessRecord();
    return record != nullptr && record->abortFlag != 0;
}

// Compiled code has no line to point at, so the error goes out without a code handle or position.
// Interpreted code passes the running line's handle, and with no frame there is no line, so
// nothing is raised.
void RaiseUnknownCommand(const CommandCall& call) {
    if (gServices.compiledCodeRunning && gServices.compiledCodeRunning()) {
        RaiseRuntimeError(kErrUnknownCommand, 0, 0, 0, nullptr, 0);
        return;
    }
    if (call.frame == nullptr) return;
    RaiseRuntimeError(kErrUnknownCommand, 0, int32_t(call.frame->code), -1, nullptr, 0);
}

// Inlined, as RunBodyEntry is: every body's call passes through both.
[[gnu::always_inline]] inline void RunBody(CommandCall& call, const CommandTraits& traits) {
    // An assigned number whose body nobody has installed ends here as an unknown command, the same
    // as an unassigned one.
    const CommandBody body = InstalledCommandBody(traits.body);
    if (body == nullptr) {
        RaiseUnknownCommand(call);
        return;
    }
    if (traits.stateSelector < 0) {
        // The traits' own selectors, as they are.
        body(call, std::span<const int32_t>(traits.selectors.data(), traits.selectorCount));
        return;
    }
    // The traits belong to the shared table and must not be changed, so the selectors are copied
    // before one is filled in. With selectors {1, 0, 3} and stateSelector 1, an evaluator byte of
    // 7 gives the body {1, 7, 3}.
    int32_t selectors[kMaxSelectors];
    for (int32_t i = 0; i < traits.selectorCount; ++i) selectors[i] = traits.selectors[i];
    if (traits.stateSelector >= 0) selectors[traits.stateSelector] = CurrentLanguageState().evaluatorByte;
    body(call, std::span<const int32_t>(selectors, traits.selectorCount));
}

// An aborting process gives its turn away in place of the body, so the result slot stays as the
// caller left it. The abort test comes before the guard, so a skipped body never touches the
// default folder.
[[gnu::always_inline]] inline void RunBodyEntry(CommandCall& call, const CommandTraits& traits) {
    if (traits.abortSkip && AbortFlagSet()) {
        YieldAbsolute();
        return;
    }
    if (traits.folderGuard) {
        // The guard must live in the block around RunBody: the folder is restored as soon as the
        // body returns, before the error step and the yield of the dispatch.
        FolderGuard guard;
        RunBody(call, traits);
    } else {
        RunBody(call, traits);
    }
}

LangValue* Argument(const CommandCall& call, int32_t n) { return CommandArgument(call, n); }

// A missing argument counts as 0, which the process commands then receive as their process number.
int16_t ArgumentNumber(const CommandCall& call, int32_t n) {
    const LangValue* a = Argument(call, n);
    return a ? InlineNumberArgument(*a) : 0;
}

void SubRecordCommand(CommandCall& call) {
    // The error is raised only when a service is there and answers false; without a service the
    // command passes silently.
    if (gServices.subRecordCommand && !gServices.subRecordCommand(call.commandNumber, call))
        RaiseErrorInCommand(kErrNotSubTable);
    // Whatever frame the service left current, the caller's own becomes current again before the
    // dispatch goes on.
    SetCurrentFrame(call.frame);
}

// 267: only a document the document commands opened (in any process) is
// closed; a number they never gave (the data file's among them) is left alone.
void CloseDocument(CommandCall& call) {
    // The XML side is asked first; a reference it owns must not go on to be read as a document
    // number.
    if (gServices.closeXmlDocument && gServices.closeXmlDocument(call)) return;
    const LangValue* a = Argument(call, 1);
    if (a == nullptr || !gServices.closeProcessDocument) return;
    // A document reference is a time value holding the file reference.
    const bool whole = a->Kind() == kKindTime || a->Kind() == kKindLongint;
    // Time and longint values are read as whole numbers and cut to their low 16 bits; any other
    // kind goes through the rounding of InlineNumberArgument.
    gServices.closeProcessDocument(whole ? int16_t(a->I32(kOffPayload)) : InlineNumberArgument(*a));
}

// 294: the first byte of a live record handle; anything else is false.
void RecordFlag(CommandCall& call) {
    const LangValue* a = Argument(call, 1);
    // The number comes from the language and may be anything, so it is tested for zero, then for
    // being a live handle, then for having at least one byte. The order matters: the size may be
    // asked only of a valid handle, and the data read only when it is not empty.
    const Handle h = a ? Handle(uint32_t(GetValueAsLong(*a))) : Handle(0);
    bool on = false;
    if (h != 0 && mac::IsValidHandle(h) && mac::GetHandleSize(h) > 0) on = mac::HandleData(h)[0] != 0;
    StoreBooleanResult(*call.result, on);
}

// The result is never null here, since DispatchCommand puts a scratch value in its place, but
// record is null on the main fiber and first is null without an argument. Each case that uses
// either tests it first. A case that stores nothing leaves the result as it came.
void RunInline(CommandCall& call) {
    LangValue& result = *call.result;
    taskuser* record = CurrentProcessRecord();
    LanguageProcessState& state = CurrentLanguageState();
    const LangValue* first = Argument(call, 1);
    switch (call.commandNumber) {
        // True when the argument's payload byte is zero. A missing argument gives false, not true.
        case 34: StoreBooleanResult(result, first && first->U8(kOffPayload) == 0); return;
        case 46:
            // Only a reference changes the default table; its 16-bit table number lies at offset 4
            // of the value. Any other kind leaves the default as it was.
            if (record && first && first->Kind() == kKindReference) record->defaultTable = int16_t(first->U16(4));
            return;
        case 82: StoreBooleanResult(result, first && first->Kind() == kKindUndefined); return;
        case 96:
        case 111:
        case 201: SubRecordCommand(call); return;
        // The mask drops the sign bit, so the result lies between 0 and 32767: a random -1 is
        // 0xFFFF and becomes 32767.
        case 100: StoreNumericResult(result, int32_t(uint16_t(mac::Random()) & 0x7FFF)); return;
        case 156: SetPendingRuntimeError(2000); return;
        case 158:
            if (gServices.hideDebuggerWindow) gServices.hideDebuggerWindow();
            if (record) SetProcessTraceFlag(record->recordNumber, false);
            return;
        case 175: state.progressOff = 1; return;
        case 181: state.progressOff = 0; return;
        case 182: {
            uint8_t name[256] = {};
            GetCurrentUserName(name);
            // The first byte is the length, so lowering it cuts the text to 80 characters without
            // moving any bytes.
            if (name[0] > 80) name[0] = 80;
            ClearValue(result);
            SetValueToText(name, result);
            return;
        }
        case 214: StoreBooleanResult(result, true); return;
        case 215: StoreBooleanResult(result, false); return;
        case 240:
            // The status is cleared before the service runs, so a value left by an earlier command
            // is not taken for this one's outcome. The OK variable is updated after the service
            // and before any error is reported.
            if (record) record->statusWord = 0;
            if (gServices.validateTransaction) gServices.validateTransaction();
            UpdateOKVariable();
            if (const int16_t pending = PendingRuntimeError(); pending != 0 && gServices.reportActionError)
                gServices.reportActionError(80, pending);
            return;
        case 241:
            // The form is asked only when the code runs for an object and no trigger is being
            // served; the transaction is cancelled in either case.
            if (call.frame && call.frame->objectInterface && state.triggerDepth == 0 && gServices.formRequest)
                gServices.formRequest(241, call.frame->objectInterface);
            if (gServices.cancelTransaction) gServices.cancelTransaction();
            return;
        case 250:
        case 251:
        case 269:
            if (call.frame && call.frame->objectInterface && gServices.formRequest)
                gServices.formRequest(call.commandNumber, call.frame->objectInterface);
            return;
        case 267: CloseDocument(call); return;
        case 275: StoreNumericResult(result, gServices.namedSetBlockCount ? gServices.namedSetBlockCount() : 0); return;
        case 294: RecordFlag(call); return;
        case 320: UnfreezeProcess(ArgumentNumber(call, 1)); return;
        case 322: StoreNumericResult(result, int32_t(GetCurrentProcessNumber())); return;
        case 325: ShowProcess(ArgumentNumber(call, 1)); return;
        case 326: BringProcessToFront(ArgumentNumber(call, 1)); return;
        case 335: StoreNumericResult(result, GetProcessCount()); return;
        case 364: state.printFlag = first ? first->U8(kOffPayload) : 0; return;
        // The event code is taken from the frame of the calling code, and is 0 when no frame is
        // current.
        case 388: SetValueToShort(call.frame ? call.frame->flags : 0, result); return;
        case 395: state.sortOption = first ? GetValueAsLong(*first) : 0; return;
        case 397: StoreBooleanResult(result, gServices.inTransaction && gServices.inTransaction()); return;
        case 398: SetValueToShort(state.triggerDepth, result); return;
        case 433:
        case 434:
            if (gServices.designToolBar) gServices.designToolBar(call.commandNumber == 433);
            return;
        case 603:
        case 706:
            // 603 asks for the boolean kind, 4, and 706 for the numeric kind, 5.
            if (gServices.formObjectProperty) gServices.formObjectProperty(call, call.commandNumber == 603 ? 4 : 5);
            return;
        case 621:
            StoreBooleanResult(result, first && gServices.isLiveHList && gServices.isLiveHList(GetValueAsLong(*first)));
            return;
        case 672: StoreBooleanResult(result, AbortFlagSet()); return;
        case 688:
        case 689:
        case 690:
        case 691:
            if (record) record->statusWord = 0;
            // The numbers map in order onto operations 12 to 15, so 690 becomes 690 - 688 + 12 =
            // 14. A missing service and one that answers false are both reported as an action
            // error.
            if (!gServices.securityOperation || !gServices.securityOperation(call.commandNumber - 688 + 12, call)) {
                if (gServices.reportActionError) gServices.reportActionError(113, 1);
            }
            return;
        case 826:
            StoreNumericResult(result, gServices.databaseUserSetting ? gServices.databaseUserSetting() : 0);
            return;
        default: return;
    }
}

// Here call.result may be null, as no scratch value is made for internal operations, and
// call.commandNumber is not set. The first argument pointer is not read as a language value but as
// the operation's own record, and an operation called without arguments gets a null record.
void RunInternalOperation(CommandCall& call, int16_t number, LangValue* const* arguments, int16_t count) {
    const int32_t index = number - kFirstInternalOperation;
    if (index < 0 || index >= kInternalOperationCount) return;
    InternalOperationRecord* record =
        arguments && count > 0 ? reinterpret_cast<InternalOperationRecord*>(arguments[0]) : nullptr;
    // 2063 is accepted and does nothing. This number and 2062 are settled before the installed
    // operations are consulted, so a routine installed for either is not reached from here.
    if (number == 2063) return;
    if (number == 2062) {
        // Only the payload byte is written; the kind of the result stays as the caller set it.
        // Without a result slot or a record nothing is stored.
        if (call.result && record)
            call.result->SetU8(
                kOffPayload, gServices.isCurrentUserInGroup && gServices.isCurrentUserInGroup(record->number) ? 1 : 0);
        return;
    }
    if (const InternalOperation op = InstalledInternalOperation(number)) op(call, record);
}

// Interpreted code leaves at the first test, its pending error untouched. For compiled code a
// process without an error handler is sent request 9, the abort; one with a handler has it called,
// and the abort follows only if the result word then reads -2000.
void CompiledErrorStep() {
    // The pending word first: read in place, where asking whether compiled
    // code runs is a call, and after nearly every command it is clear.
    if (PendingErrorWord() == 0 || !gServices.compiledCodeRunning || !gServices.compiledCodeRunning()) return;
    const taskuser* record = CurrentProcessRecord();
    // The handler's name starts with its length byte, so a zero there means that none is set.
    const bool hasHandler = record != nullptr && record->handlerMethod[0] != 0;
    if (!hasHandler) {
        if (gServices.compiledRequest) gServices.compiledRequest(9);
        return;
    }
    LanguageProcessState& state = CurrentLanguageState();
    MethodCallFrame* saved = state.currentFrame;
    static MethodCallFrame emptyFrame;
    emptyFrame = MethodCallFrame{};
    // The handler starts from a blank frame: no object, no parameters, no default table and no
    // running line. The frame current before is put back afterwards. Pending error 10001 is the
    // exception that does not call the handler.
    state.currentFrame = &emptyFrame;
    if (PendingRuntimeError() != 10001 && gServices.callErrorHandler) gServices.callErrorHandler();
    CurrentLanguageState().currentFrame = saved;
    // DispatchCommand clears the result word before each command it runs, so a -2000 found here
    // was set during this command or its handler.
    if (CurrentLanguageState().compiledResultWord == -2000 && gServices.compiledRequest) gServices.compiledRequest(9);
}

}  // namespace

void StoreNumericResult(LangValue& result, int32_t number) {
    if (result.Kind() == kKindLongint) {
        result.SetI32(kOffPayload, number);
        return;
    }
    // A slot that is not already a longint is turned into a real, whatever kind it held. Every
    // 32-bit integer fits a double exactly, so no digits are lost.
    result.SetKind(kKindReal);
    result.SetReal(kOffPayload, double(number));
}

void StoreBooleanResult(LangValue& result, bool on) {
    result.SetKind(kKindBoolean);
    result.SetU8(kOffPayload, on ? 1 : 0);
}

int16_t InlineNumberArgument(const LangValue& argument) {
    // Only the low 16 bits survive, as a signed number: 65537 gives 1 and 40000 gives -25536.
    if (argument.Kind() == kKindLongint) return int16_t(argument.I32(kOffPayload));
    const double d = argument.Real(kOffPayload);
    // Rounding goes through 64 bits first and only then keeps the low 16, so a large real wraps as
    // a longint does instead of overflowing a narrow conversion.
    return int16_t(uint16_t(uint64_t(RoundRealToInt64(&d))));
}

FolderRef ProcessDefaultFolder() { return CurrentLanguageState().defaultFolder; }
void SetProcessDefaultFolder(const FolderRef& folder) { CurrentLanguageState().defaultFolder = folder; }

void DispatchCommand(LangValue* const* arguments, int16_t argumentCount) {
    LanguageProcessState& state = CurrentLanguageState();
    // Only this call's: a command its body calls brings its own.
    const OutputPlace* places = std::exchange(state.outputPlaces, nullptr);
    const int16_t placeCount = std::exchange(state.outputPlaceCount, int16_t(0));
    // The output places have already been taken by now, so a skipped call uses them up too and
    // they cannot reach the next command.
    if (argumentCount == kArgumentCountSkip) return;
    state.compiledResultWord = 0;
    int16_t number = state.currentCommandNumber;
    bool yieldAfter = true;
    if (number < 0) {
        number = int16_t(-number);
        // The positive number is stored back, so a body that asks for the current command sees the
        // real one. With -277 set, command 277 runs, the state then holds 277, and no yield
        // follows.
        state.currentCommandNumber = number;
        yieldAfter = false;
    }
    static LangValue* const kNoArguments[1] = {nullptr};
    CommandCall call;
    call.frame = state.currentFrame;
    // Places are handed on only when there are no more of them than arguments: three places with
    // two arguments are dropped, and the body sees none.
    if (arguments != nullptr && placeCount <= argumentCount) {
        call.outputPlaces = places;
        call.outputPlaceCount = placeCount;
    }
    // Numbers from 2048 up are internal operations. The one negative number that can arrive here
    // is -32768, which has no positive 16-bit counterpart; it is sent the same way, and
    // RunInternalOperation ignores it.
    const bool internal = number >= 2048 || number < 0;
    // Looked up once: the table is the program's, the same before and after the trace.
    const CommandTraits& traits = CommandTraitsOf(internal ? 0 : number);
    // A body may change any method's tokens: the interpreter looks at them
    // again, unless the body is one that keeps them.
    if (internal || !traits.keepsCode) NoteCodeMayChange();
    if (internal) {
        call.arguments = arguments ? arguments : kNoArguments;
        call.argumentCount = arguments ? argumentCount : 0;
        call.result = state.currentCommandResult;
        RunInternalOperation(call, number, arguments, argumentCount);
    } else {
        call.result = state.currentCommandResult;
        // A call without arguments still gets a non-null array, holding one null pointer, with a
        // count of 0.
        call.arguments = arguments ? arguments : kNoArguments;
        call.argumentCount = arguments ? argumentCount : 0;
        call.commandNumber = number;
        LangValue scratch;
        // A caller that wants no result leaves the slot null. The scratch value lets bodies and
        // inline commands store through call.result without a test, and is cleared once the end of
        // the command is logged.
        if (call.result == nullptr) {
            scratch.MakeUndefined();
            call.result = &scratch;
        }
        if (gServices.traceCommandBegin) gServices.traceCommandBegin(number);
        switch (traits.kind) {
            case CommandClass::kBody: RunBodyEntry(call, traits); break;
            case CommandClass::kInline: RunInline(call); break;
            case CommandClass::kNothing:
                if (traits.folderGuard) FolderGuard guard;
                break;
            case CommandClass::kUnassigned: RaiseUnknownCommand(call); break;
        }
        if (gServices.traceCommandEnd) gServices.traceCommandEnd(number);
        if (call.result == &scratch) ClearValue(scratch);
    }
    CompiledErrorStep();
    if (yieldAfter) Yield();
}

namespace {

// DispatchBody's steps, the call state given: inlined in both its entries.
[[gnu::always_inline]] inline void DispatchBodyIn(LanguageProcessState& state, const CommandTraits& traits,
                                                  LangValue* const* arguments, int16_t argumentCount) {
    // The asserts state what the caller owes: a positive number below 2048, the traits of that
    // very number, a body class, a result slot and a count that is not the skip value.
    // DispatchCommand's handling of negative numbers, scratch results and skipping is absent here,
    // and the yield always happens.
    const int16_t number = state.currentCommandNumber;
    assert(number > 0 && number < 2048 && &CommandTraitsOf(number) == &traits && traits.kind == CommandClass::kBody);
    assert(state.currentCommandResult != nullptr && argumentCount >= 0);
    const OutputPlace* places = std::exchange(state.outputPlaces, nullptr);
    const int16_t placeCount = std::exchange(state.outputPlaceCount, int16_t(0));
    state.compiledResultWord = 0;
    static LangValue* const kNoArguments[1] = {nullptr};
    CommandCall call;
    call.frame = state.currentFrame;
    if (arguments != nullptr && placeCount <= argumentCount) {
        call.outputPlaces = places;
        call.outputPlaceCount = placeCount;
    }
    if (!traits.keepsCode) NoteCodeMayChange();
    call.result = state.currentCommandResult;
    // The choice goes by the count and not by the pointer, unlike in DispatchCommand: a zero count
    // gives the body the one-null array even if a pointer was passed.
    call.arguments = argumentCount > 0 ? arguments : kNoArguments;
    call.argumentCount = argumentCount;
    call.commandNumber = number;
    if (gServices.traceCommandBegin) gServices.traceCommandBegin(number);
    RunBodyEntry(call, traits);
    if (gServices.traceCommandEnd) gServices.traceCommandEnd(number);
    // Its first look in line: after nearly every body no error is pending.
    if (PendingErrorWord() != 0) CompiledErrorStep();
    Yield();
}

// The call state a made body runs under.
inline void SetCallState(LanguageProcessState& state, int16_t number, LangValue& result, MethodCallFrame* frame) {
    state.currentCommandResult = &result;
    state.currentCommandNumber = number;
    state.currentFrame = frame;
    state.evaluatorByte = 0;
}

}  // namespace

void DispatchBody(const CommandTraits& traits, LangValue* const* arguments, int16_t argumentCount) {
    DispatchBodyIn(CurrentLanguageState(), traits, arguments, argumentCount);
}

void DispatchMadeBody(const CommandTraits& traits, int16_t number, LangValue* const* arguments, int16_t argumentCount,
                      LangValue& result, MethodCallFrame* frame) {
    LanguageProcessState& state = CurrentLanguageState();
    SetCallState(state, number, result, frame);
    DispatchBodyIn(state, traits, arguments, argumentCount);
    // The yield may have run other processes, but the process's block is locked: its state is
    // where it was once the process runs again.
    state.currentFrame = frame;
}

void DispatchBodyOfState(LanguageProcessState& state, const CommandTraits& traits, int16_t number,
                         LangValue* const* arguments, int16_t argumentCount, LangValue& result, MethodCallFrame* frame) {
    // The state must be the running process's own: the body and the error step look it up for
    // themselves, and another process's state would leave them with a different number, result and
    // frame.
    assert(&state == &CurrentLanguageState());
    SetCallState(state, number, result, frame);
    // DispatchBodyIn takes whatever places it finds, so places left from another call would be
    // attached to this one if their count fitted.
    state.outputPlaces = nullptr;
    state.outputPlaceCount = 0;
    DispatchBodyIn(state, traits, arguments, argumentCount);
    // The process's block is locked: its state is where it was once the process runs again.
    state.outputPlaces = nullptr;
    state.outputPlaceCount = 0;
    state.currentFrame = frame;
}

bool DispatchQuickQueryLine(LanguageProcessState& state, const CommandTraits& traits, int16_t number,
                            const QuickQueryLine& line, LangValue& result, MethodCallFrame* frame) {
    // The conditions that follow are tested before anything is set, so a refusal there leaves the
    // call state untouched. Comparing the installed body with queryLineBody keeps the shortcut
    // from standing in for a body that has been replaced.
    assert(&state == &CurrentLanguageState());
    // The body's own steps only: no guard, no abort skip, no log to write around it.
    if (gServices.queryLine == nullptr || traits.kind != CommandClass::kBody || traits.abortSkip ||
        traits.folderGuard || gServices.traceCommandBegin != nullptr || gServices.traceCommandEnd != nullptr ||
        InstalledCommandBody(traits.body) != gServices.queryLineBody)
        return false;
    // The call state as DispatchMadeBody and DispatchBodyIn set it: set again, as it is, when
    // the body runs after all.
    SetCallState(state, number, result, frame);
    state.outputPlaces = nullptr;
    state.outputPlaceCount = 0;
    state.compiledResultWord = 0;
    if (!traits.keepsCode) NoteCodeMayChange();
    // On false neither the error step nor the yield has run, so the caller can still dispatch the
    // body in full and each happens once.
    if (!gServices.queryLine(number, *line.table, *line.field, line.comparator, *line.value)) return false;
    if (PendingErrorWord() != 0) CompiledErrorStep();
    Yield();
    return true;
}

// The whole table is replaced, so a service left null in the argument is switched off. To change
// one service, copy the current table, alter it and set it again.
void SetDispatcherServices(const DispatcherServices& services) { gServices = services; }
bool CommandsTraced() { return gServices.traceCommandBegin != nullptr; }
const DispatcherServices& GetDispatcherServices() { return gServices; }

void ResetDispatcher() {
    gServices = DispatcherServices{};
    ResetCommandTable();
    ResetLanguageCallState();
}

}  // namespace lang
