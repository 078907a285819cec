// Process records: the per-process state every subsystem keeps for an engine
// process (name and numbers, connection, token, record contexts, variables,
// debugger and web state), the record table, and LaunchProcess, the one
// routine that creates engine processes.
//
// A record slot is empty, bound while its process lives (inUse 1, ended 0),
// ended, and reusable (ended 1, inUse 0). When a process has released what
// it owns, RetireProcessRecord replaces its full record by a TaskUserBasic
// copy that keeps the name and numbers visible until the slot is reused.
#pragma once

#include <cstdint>

#include "platform/toolbox/Memory.h"
#include "toolbox/objects/VObject.h"
#include "toolbox/values/LangValueLayout.h"

// The error words a record read, unpack or store leaves for its caller,
// until the engine core's words take them over: a process's own in its
// record, the main fiber's in the record layer.
struct RecordErrorWords {
    int16_t lastError = 0;      // the process's last error
    int16_t databaseError = 0;  // the database error word
    int16_t dataFileError = 0;  // the data-file error word
    uint8_t failed = 0;         // the failed flag of a read or unpack
};

// The part of a record that survives the end of its process.
class TaskUserBasic : public VObject {
public:
    TaskUserBasic() = default;
    ~TaskUserBasic() override;

    uint8_t ended = 1;           // 1 until bound, and again after the end
    uint8_t inUse = 0;           // the slot belongs to a created or running process
    uint16_t processNumber = 0;  // its process table entry; 0 = none
    uint16_t recordNumber = 0;   // this record's slot in the record table
    uint8_t name[32] = {};       // Pascal string, at most 30 characters
    uint8_t startPending = 0;    // the creator waits for the start
    uint8_t startFailed = 0;     // the new process's start failed
    uint8_t clearedBytes[2] = {};
    uint32_t clearedWord = 0;
    uint8_t stopRequested = 0;  // an error or abort is pending: run even while waiting
    uint8_t clearedByte = 0;

    // Copies the fields above (the retired form of a record).
    void CopyBasicFrom(const TaskUserBasic& other);
};

// The full record of a live process. Groups owned by subsystems not built
// here are kept in order as reserved blocks, cleared or set to their start
// values; their owners give them names.
class taskuser : public TaskUserBasic {
public:
    taskuser();
    ~taskuser() override;

    // Set during operations that must finish even while the process waits.
    uint8_t runWhileWaiting = 0;
    // Client/server: what the server keeps of a process that serves a
    // client's link (it writes them; other layers read them).
    int16_t networkComponent = 0;  // the link's component; -5: the link is lost
    uint32_t linkId = 0;
    uint32_t clientId = 0;                    // -4444 once the connection's end removed its client entry
    uint32_t clientIdCopy = uint32_t(-4445);  // taken at admission
    uint8_t inRequest = 0;
    uint8_t endOfConnection = 0;
    int16_t requestCode = 0;
    // The request data word; it doubles as the quit state of a process the
    // server is ending (-2, -5).
    int32_t quitState = -3;
    uint8_t secondEnd = 0;
    uint8_t statusText[256] = {};
    uint32_t peerAddress = 0;  // IPv4, host order
    uint8_t accepted = 0;
    uint32_t connectionTick = 0;
    int32_t requestLength = 0;
    uint32_t requestTimeout = 0;
    int32_t currentTable = -1;
    uint8_t currentTableState[17] = {};
    uint8_t apiMode = 0;  // serves the engine's programming interface, no link
    uint64_t requestCounter = 0;
    uint32_t bytesSentForRequest = 0;
    uint32_t scrambleKey = 0;  // 0: the link's data travels as is
    uint8_t shortNoticePending = 0;
    int32_t shortNoticeValue = 0;
    uint32_t securityToken = 0;
    uint16_t tokenWord = 0;
    Handle languageFrame = 0;  // 124-byte block, locked
    uint8_t stackFlag = 0;     // the stack size was passed as a positive number
    uint8_t languageByte = 0;
    uint32_t languageWord = 0;
    Handle processHandle = 0;  // empty relocatable block
    uint32_t languageWords[2] = {};
    uint8_t inputCharMap[256] = {};   // identity at creation
    uint8_t outputCharMap[256] = {};  // identity at creation
    uint32_t variables = 0;
    uint32_t processVariables = 0;
    uint8_t commandWords[15] = {};
    uint32_t recordContexts = 0;  // per-table record contexts; 0 = none
    uint32_t transactionWords[2] = {};
    int32_t transactionId = -1;  // -1 = not in a transaction
    uint8_t transactionFlags[5] = {};
    uint8_t databaseWords[11] = {};
    uint8_t engineFlags[4] = {0, 0, 1, 0};
    uint8_t engineBlock[32] = {};
    int16_t updateRect[4] = {};
    uint8_t commandState[12] = {};
    uint8_t selectableFlags[3] = {0, 1, 0};  // middle: selectable in the process menu
    uint8_t commandWord2[3] = {};
    uint32_t debuggerWindows[4] = {};
    uint32_t callChain = 0;
    uint8_t traced = 0;
    uint8_t formBytes[2] = {1, 0};
    uint32_t formContext = 0;
    uint8_t formBytes2[2] = {0, 1};
    uint32_t formWord = 0;
    uint8_t formCurrentBytes[8] = {};
    int16_t formCurrentIndexes[4] = {-1, -1, -1, -1};
    uint8_t formWords2[10] = {};
    Handle recordHandles[3] = {};  // empty relocatable blocks
    uint32_t formWord2 = 0;
    uint8_t miscBytes[9] = {0, 1, 0};
    uint8_t debuggerAttached = 0;  // the process runs under the debugger
    uint32_t xmlWebWords[4] = {};
    uint16_t webConnectionWord = 0;
    uint32_t webConnection[4] = {};
    uint8_t webRequestState[400] = {};
    uint8_t miscWords[22] = {};
    uint8_t designState[184] = {};
    int16_t designIndexes[2] = {-1, -1};
    uint8_t designByte = 0;
    uint16_t designWord = 0;
    uint8_t creatingProcess = 0;  // 1 while this process runs LaunchProcess
    uint8_t engineBytes[2] = {};
    uint32_t serial = 0;  // never reused
    int32_t kind = 0;     // the creator's kind code
    uint32_t lastWords[6] = {};
    Handle extraHandle = 0;  // empty relocatable block
    uint32_t xmlLog = 0;
    uint8_t ownerFlags[3] = {};

    // --- language runtime state.
    // The variables tables (registry ids of VQ7Variables; 0 = none): the
    // current locals are `variables`, the process table `processVariables`;
    // the saved table is used while a form dialog context is entered.
    uint32_t savedProcessVariables = 0;
    uint8_t savedRunFlags[3] = {};  // saved and set around a form dialog context
    uint8_t lastReadDeclared = 0;
    int16_t statusWord = 0;     // the source of the "OK" variable
    int16_t defaultTable = 0;   // for commands given no table
    uint8_t abortFlag = 0;      // no further language code runs
    uint8_t killRequested = 0;  // becomes error -1000 after a line
    // The indexes of the latest variable access by reference.
    uint8_t pendingScope = 0;
    int32_t pendingIndex = -1;
    int32_t pendingSecondIndex = -1;
    lang::LangValue argumentValue{};
    lang::LangValue argumentCurrent{};
    // Run-time errors: the error handler and where the error dialog may appear.
    uint8_t handlerArmed = 0;        // a handler method is installed and not running
    uint8_t handlerRunning = 0;      // the handler call is in progress
    uint8_t handlerMethod[32] = {};  // Pascal name; empty when none
    // An error recorded for the handler while it is armed, taken at the
    // next safe point outside a line (an entry event); 0 when none.
    int16_t pendingErrorCode = 0;
    uint8_t showsDialogs = 1;        // 0: may not show the error dialog
    // Set while language code runs for a plug-in's call: its errors stay
    // silent and travel back in the call's error word.
    uint8_t pluginCall = 0;
    uint16_t noDialogCounter = 0;    // raised while a web request is served
    uint8_t modal = 0;               // a modal dialog is open
    uint8_t stop = 0;                // ends the error dialog loop
    uint8_t forbidsCommands = 0;     // some commands answer error 79
    // The forms that show this process's variables redraw them at their
    // next update (and clear the mark).
    uint8_t variablesChanged = 0;
    // The tables the process's client may load without its access group
    // (table t is bit t % 8 of byte 31 - t / 8), as the client last sent.
    uint8_t tableSet[32] = {};

    // --- the communication channel of the channel commands (inputCharMap
    // and outputCharMap are its translation maps): where sending goes (0
    // none, 1 the process's serial port, else a document's file reference),
    // where receiving comes from (0 for the serial port), the time-out in
    // ticks (0: none), and the stop flag of the running transfer, kept per
    // process because a transfer gives the processor up while it waits.
    uint16_t channelOutRef = 0;
    uint16_t channelInRef = 0;
    uint8_t channelIsDocument = 0;
    int32_t channelTimeout = 0;
    uint8_t operationCancelled = 0;

    // --- the record store's failure of the process's last store and its
    // code, kept per process: a store gives the processor up as it ends,
    // before its caller reads them, and may wait before its change begins.
    uint8_t storeFailed = 0;
    int16_t storeError = 0;

    // --- the record layer's error words, kept per process for the same
    // reason: a load's trigger may wait, and a store yields as it ends,
    // while others' reads and stores set and clear theirs.
    RecordErrorWords recordErrors;
};

// Kind code of ordinary processes.
inline constexpr int32_t kOrdinaryProcessKind = -10;

// Entry procedure of a process; it does not return (a process ends through
// AbortCurrentProcess, see EndCurrentProcess).
using ProcessEntry = void (*)();

// Creates a process. entry nullptr binds the new record to the running
// process instead of creating one. slice < 0: the creator does not wait for
// the new process's start. stack < 0: the stack flag is 0. name is a Pascal
// string. Answers the record number, 0 on failure (LastToolboxError holds the
// memory error).
int16_t LaunchProcess(ProcessEntry entry, int32_t slice, int32_t stack, const uint8_t* name, bool keepResFile,
                      int32_t kind);

// The new process reports the end of its start; a failed start makes the
// creator's LaunchProcess answer 0. A start not reported before the first
// time the process gives up the processor counts as done.
void ReportProcessStart(bool failed);

// Replaces the record of a slot by its basic copy, marked ended.
void RetireProcessRecord(int16_t slot);
// Frees what LaunchProcess gave the record of a slot (blocks and the owners'
// objects through their hooks); the neutral end-of-process clean-up.
void ReleaseProcessRecord(int16_t slot);
// The end of a process: the end-of-process clean-up, then AbortCurrentProcess.
[[noreturn]] void EndCurrentProcess();

taskuser* GetProcessRecordByNumber(int16_t process);
namespace kernel_cells {
extern taskuser** const currentRecord;
}  // namespace kernel_cells
// The running process's record (the current record), nullptr when none.
inline taskuser* CurrentProcessRecord() { return *kernel_cells::currentRecord; }
// True while the running process has a transaction open. Inline: a store
// asks it at every step (the exclusive section, the slot, the space).
inline bool CurrentProcessInTransaction() {
    const taskuser* record = CurrentProcessRecord();
    return record != nullptr && record->transactionId != -1;
}
void SetCurrentProcessRecord(taskuser* record);
// The per-table record contexts current in the engine (0 = none).
uint32_t CurrentRecordContexts();
void SetCurrentRecordContexts(uint32_t contexts);
// Set while a caller makes another process's record and contexts current
// for a moment without switching fibers; every yield point asserts it clear.
void SetBorrowedContexts(bool on);
bool BorrowedContexts();
// Any record of the table, ended or not; nullptr outside 1..count.
TaskUserBasic* GetProcessRecordBySlot(int16_t slot);
int16_t GetProcessRecordCount();
int16_t GetLastCreatedRecordNumber();

uint32_t GetProcessSerial(int16_t process);
int32_t GetProcessKindByNumber(int16_t process);
uint32_t GetProcessFormContext(int16_t process);
// The variables-changed marks: process -1 sets the engine's word for
// every process, a live process's number its own mark; other numbers do
// nothing. A process's variables changed while either is set.
void MarkProcessVariablesChanged(int16_t process);
bool ProcessVariablesChanged(int16_t process);
void ClearProcessVariablesChanged(int16_t process);
void SetProcessTraceFlag(uint16_t recordNumber, bool traced);
int32_t GetTracedProcessCount();

// Frees every record and the table (at quit, and between tests).
void DisposeProcessRecords();
