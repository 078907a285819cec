// The frame of running language code and the per-process call state the
// dispatcher and the interpreter share: the current frame, the number and
// result slot of the command being called, the stack reserve, the trigger
// stack and the small process flags the inline commands set. The state of
// each process lives in its record's language block, so it switches with
// the process; on the main fiber one state of its own stands in.
#pragma once

#include <cstdint>

#include "engine/process/ProcessRecords.h"
#include "language/values/CommandCall.h"
#include "language/values/LangValue.h"
#include "platform/toolbox/Memory.h"

namespace lang {

// The frame of one running method or piece of code; lives on the machine
// stack of the caller of CallMethod or RunCode.
struct MethodCallFrame {
    uint32_t recordContext = 0;    // record of field references; 0 = each table's current
    uint16_t tableNumber = 0;      // default table (always the absolute value)
    uint32_t object = 0;           // form or form object the code runs for
    uint32_t formContext = 0;      // inherited unchanged from the caller
    uint32_t objectInterface = 0;  // the object's engine-side interface
    uint8_t flags = 0;             // the form event code while a form runs code
    int16_t parameterCount = -1;   // -1: the code takes no parameters
    Handle parameters = 0;         // array of 260-byte slots, $0 in slot 0
    Handle code = 0;               // the line running now; 0 while compiled code runs
    int16_t methodNumber = 0;      // the project method running (a formula: its caller's); 0 none
};

// A folder as the toolbox layer names it (volume and folder number).
struct FolderRef {
    int16_t volume = 0;
    int32_t folder = 0;
    bool operator==(const FolderRef&) const = default;
};

// Per-process call state. Zero bytes are its start state.
struct LanguageProcessState {
    MethodCallFrame* currentFrame;
    LangValue* currentCommandResult;
    int16_t currentCommandNumber;
    uint8_t evaluatorByte;  // handed to the body of command 70
    uint8_t progressOff;    // progress indicators are not shown
    uint8_t printFlag;      // read by the printing commands
    uint8_t handlerCall;    // the next method entered is the error handler
    int16_t methodsByName;  // methods run by name (the error handler) now running
    uint8_t savedCallByte;  // saved, cleared and restored around every method call
    uint8_t triggersOff;    // triggers do not run for the process
    uint8_t currentEvent;   // the trigger event being served
    uint8_t replaying;      // the process replays a transaction
    int16_t triggerDepth;
    int16_t triggerMaxDepth;
    Handle triggerStack;    // 8-byte entries: record, table, event
    uint32_t stackReserve;  // bytes the stack guards keep back (4000 during a handler after overflow)
    uint32_t callWord;      // cleared at every method call, restored after a call from an expression
    int32_t sortOption;     // read by the sorting and indexing code
    int16_t compiledResultWord;
    FolderRef defaultFolder;  // the process's own default folder
    // The next command's output places (see CommandCall), taken by its dispatch.
    const OutputPlace* outputPlaces;
    int16_t outputPlaceCount;
};
static_assert(sizeof(LanguageProcessState) <= 124, "fits the process record's language block");

namespace detail {
// The last process record looked up and its state, so that the common
// case is two compares, inlined (the interpreter asks several times a line).
struct CallStateCache {
    const taskuser* record = nullptr;
    Handle block = 0;
    LanguageProcessState* state = nullptr;
};
extern CallStateCache gCallStateCache;
LanguageProcessState& LookUpLanguageState();
}  // namespace detail

// The running process's state (the main fiber's outside processes).
inline LanguageProcessState& CurrentLanguageState() {
    const taskuser* record = CurrentProcessRecord();
    const detail::CallStateCache& c = detail::gCallStateCache;
    if (record == c.record && (record == nullptr || record->languageFrame == c.block)) [[likely]]
        return *c.state;
    return detail::LookUpLanguageState();
}
// Back to the start state (the main fiber's; between tests).
void ResetLanguageCallState();

inline MethodCallFrame* CurrentFrame() { return CurrentLanguageState().currentFrame; }
inline void SetCurrentFrame(MethodCallFrame* frame) { CurrentLanguageState().currentFrame = frame; }

// The running method's parameters, for the commands that read $n: the
// number it received (0 for none) and the slot of $n, null outside 0 to
// that number or beyond the frame's array.
int16_t RunningParameterCount();
LangValue* RunningParameter(int32_t n);

}  // namespace lang
