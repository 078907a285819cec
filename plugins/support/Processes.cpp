// Processes and windows for a plug-in: its own engine processes, the
// others counted, frozen, put to sleep and brought to the front, windows
// and plug-in windows opened and tied to processes, the focus, the next
// event, and the key of an area's key event.
#include <cstring>

#include "plugins/support/Internal.h"

namespace q7plugin {

namespace {

// Sixteen one bits, sent in param1 by PA_WaitNextEvent. The constant is 32 bits wide so that it
// goes out as 65535; as an int16_t it would be -1.
constexpr int32_t kEveryEvent = 65535;
constexpr int32_t kSleepTicks = 3;
constexpr uint16_t kKeyDown = 3, kAutoKey = 5;
constexpr int32_t kFrontmostProcess = -2;

Block ProcessBlock(int32_t process) {
    Block b;
    b.param1 = process;
    return b;
}

// The signed window number crosses bit for bit in the unsigned handle field, so -1 travels as
// 4294967295 and the casts back to int32_t in this file restore it.
Block WindowBlock(int32_t window) {
    Block b;
    b.handle = uint32_t(window);
    return b;
}

}  // namespace

}  // namespace q7plugin

using namespace q7plugin;

int32_t PA_NewProcess(uint32_t procedure, int32_t stackSize, const char* name) {
    Block b;
    b.handle = procedure;
    // param1 serves both ways: it carries kMachineTag out and is read back as the number of the
    // new process.
    b.param1 = kMachineTag;
    b.param3 = stackSize;
    // The limit of 80 fits the block's string field, which is shorter than the name field used for
    // window titles.
    StringToEngine(name, b.string, 80);
    Send(kReqNewProcess, b);
    return b.param1;
}

int32_t PA_GetCurrentProcessNumber() { return SendUnreported(kReqGetCurrentProcessNumber).param1; }
// One request answers both counts, the active processes in param2 and the total in param1.
int32_t PA_CountActiveProcess() { return SendUnreported(kReqCountProcesses).param2; }
int32_t PA_CountTotalProcess() { return SendUnreported(kReqCountProcesses).param1; }

void PA_GetProcessInfo(int32_t process, char* name, int32_t* state, int32_t* time) {
    Block b = ProcessBlock(process);
    // On an error the outputs keep what the caller had in them; a null pointer skips that output.
    if (Send(kReqGetProcessInfo, b) != 0) return;
    if (name) StringFromEngine(b.string, name);
    if (state) *state = b.param2;
    if (time) *time = b.param3;
}

void PA_FreezeProcess(int32_t process) {
    Block b = ProcessBlock(process);
    Send(kReqFreezeProcess, b);
}

void PA_UnfreezeProcess(int32_t process) {
    Block b = ProcessBlock(process);
    Send(kReqUnfreezeProcess, b);
}

void PA_PutProcessToSleep(int32_t process, int32_t ticks) {
    Block b = ProcessBlock(process);
    b.param2 = ticks;
    Send(kReqPutProcessToSleep, b);
}

void PA_BringProcessToFront(int32_t process) { SendUnreported(kReqBringProcessToFront, ProcessBlock(process)); }
void PA_KillProcess() { SendUnreported(kReqKillProcess); }
// The answer comes back in manyToOne, used here as a plain flag byte that has nothing to do with
// relations.
char PA_IsProcessDying() { return char(SendUnreported(kReqIsProcessDying).manyToOne); }
void PA_Yield() { SendUnreported(kReqYield); }
void PA_YieldAbsolute() { SendUnreported(kReqYieldAbsolute); }

char PA_WaitNextEvent(PA_Event* event) {
    Block b;
    // A native pointer does not fit the 32-bit handle field, so the event is registered and its id
    // sent. The object is a named local so that the id stays valid until the request has returned.
    const AddressId id(event, kAddressEvent);
    b.handle = id.Id();
    b.param1 = kEveryEvent;
    b.param2 = kSleepTicks;
    b.param3 = 0;
    // Only the low byte of param4 counts, and it is taken as signed: 257 gives 1, 256 gives 0 and
    // 255 gives -1.
    return char(int8_t(SendUnreported(kReqWaitNextEvent, b).param4 & 0xFF));
}

// The engine posts an event record to a process: this one, of the code and
// message given, to the frontmost process.
void PA_PostMacEvent(int32_t event, int32_t message) {
    PA_Event record{};
    // The event code is cut to 16 bits, so 65539 would be posted as 3. Fields not set here go out
    // as zero from the initialiser.
    record.what = uint16_t(event);
    record.message = uint32_t(message);
    const AddressId id(&record, kAddressEvent);
    Block b = ProcessBlock(kFrontmostProcess);
    b.handle = id.Id();
    SendUnreported(kReqPostMacEvent, b);
}

// The kind of the next window first, then the window, with one block.
int32_t PA_NewWindow(PA_Rect rectangle, int32_t kind, int16_t definition, const char* title, char closeBox) {
    Block b;
    b.param1 = kind;
    // param1 holds the kind for this request and the rectangle's id for the next one, so the two
    // sends cannot be merged or swapped.
    Send(kReqNewWindowOp, b);
    // The id names this function's own copy of the rectangle, which lives until the return and so
    // outlasts the second request.
    const AddressId id(&rectangle, kAddressBytes);
    b.param1 = id.Field();
    StringToEngine(title, b.name);
    b.param2 = definition;
    // Whether char is signed depends on the platform; going through int8_t makes a byte of 255
    // arrive as -1 everywhere.
    b.param3 = int8_t(closeBox);
    b.param4 = 0;
    return int32_t(SendUnreported(kReqNewWindow, b).handle);
}

void PA_CloseWindow(int32_t window) { SendUnreported(kReqCloseWindow, WindowBlock(window)); }

// The engine takes the area's kind in the name field, the title in the
// string field and the rectangle side by side.
int32_t PA_OpenPluginWindow(const char* areaName, const char* title, PA_Rect rectangle) {
    Block b;
    StringToEngine(areaName, b.name);
    StringToEngine(title, b.string, 80);
    b.param1 = rectangle.left;
    b.param2 = rectangle.top;
    b.param3 = rectangle.right;
    b.param4 = rectangle.bottom;
    b.handle = 0;
    return int32_t(SendUnreported(kReqOpenPluginWindow, b).handle);
}

void PA_ClosePluginWindow(int32_t window) { SendUnreported(kReqClosePluginWindow, WindowBlock(window)); }

void PA_SetPluginWindowTitle(int32_t window, const char* title) {
    Block b = WindowBlock(window);
    StringToEngine(title, b.name);
    Send(kReqSetPluginWindowTitle, b);
}

int32_t PA_GetWindowProcess(int32_t window) {
    Block b = WindowBlock(window);
    // PA_GetFrontWindowProcess sends the same request. param2 tells the two uses apart: -1 asks
    // about the window in handle, 0 or 1 about the front window without or with palettes.
    b.param2 = -1;
    return SendUnreported(kReqGetWindowProcess, b).param1;
}

int32_t PA_GetFrontWindowProcess(char withPalettes) {
    Block b;
    // A nonzero argument becomes exactly 1, so a char of -1 cannot be taken for the -1 that
    // PA_GetWindowProcess sends.
    b.param2 = withPalettes ? 1 : 0;
    return SendUnreported(kReqGetWindowProcess, b).param1;
}

void PA_SetWindowProcess(int32_t window, int32_t process) {
    Block b = WindowBlock(window);
    b.param1 = process;
    SendUnreported(kReqSetWindowProcess, b);
}

// The request is sent for its error; no system window stands behind the
// engine's windows here.
int32_t PA_GetHWND(int32_t window) {
    Block b = WindowBlock(window);
    Send(kReqGetWindowHandles, b);
    return 0;
}

int32_t PA_GetWindowPtr(int32_t window) { return window; }
void PA_RedrawWindow() { SendUnreported(kReqRedrawWindow); }

int32_t PA_GetCurrentPage() {
    Block b;
    Send(kReqGetCurrentPage, b);
    return b.param1;
}

int32_t PA_GetCurrentTEHandle() { return int32_t(SendUnreported(kReqGetCurrentTEHandle).handle); }

void PA_SetWindowFocusable(int32_t window, char focusable) {
    Block b = WindowBlock(window);
    b.manyToOne = uint8_t(focusable);
    SendUnreported(kReqSetWindowFocusable, b);
}

char PA_IsWindowFocusable(int32_t window) {
    Block b = WindowBlock(window);
    Send(kReqIsWindowFocusable, b);
    return char(b.manyToOne);
}

int32_t PA_GetWindowFocused() { return int32_t(SendUnreported(kReqGetWindowFocused).handle); }

char PA_IsWindowFocused(int32_t window) {
    Block b = WindowBlock(window);
    // The same request as in PA_GetWindowFocused, which reads the focused window from handle; here
    // the yes or no for the given window is read from manyToOne.
    Send(kReqGetWindowFocused, b);
    return char(b.manyToOne);
}

void PA_SetWindowFocused(int32_t window) { SendUnreported(kReqSetWindowFocused, WindowBlock(window)); }

char PA_GetKey(PA_PluginParameters params) {
    // The first pointer of the area-call array leads to the event record. A null at any of the
    // three steps ends as event code 0.
    void* const* area = params ? static_cast<void* const*>(params->params) : nullptr;
    const auto* event = area ? static_cast<const AreaEventRecord*>(area[0]) : nullptr;
    const uint16_t what = event ? uint16_t(event->event) : uint16_t(0);
    // Code 0 fails this test, so it also keeps a null event from being dereferenced below.
    if (what != kKeyDown && what != kAutoKey) {
        SetLastError(kErrWrongAreaEvent);
        return 0;
    }
    SetLastError(0);
    // The key is the low byte of the message: 0x0161 gives 0x61, the letter a. The second element
    // ends it as a C string for the conversion.
    char key[2] = {char(uint32_t(event->message) & 0xFF), 0};
    // The key arrives in the Mac set and is returned as it is unless the plug-in has chosen the
    // ANSI set.
    if (CurrentSwitches().charSet == kAnsiCharSet) {
        char converted[kMaxPascalLength + 1] = {};
        ConvertBounded(key, kCString, kMacCharSet, converted, kCString, kAnsiCharSet, sizeof converted);
        key[0] = converted[0];
        SetLastError(0);
    }
    return key[0];
}
