// The engine's standard dialogs for callers of the executor (alert 249,
// confirmation 250, request 407, formula editor 248), the windows a
// plug-in opens of its own (357, 379; plug-in windows 66 to 68), a
// window's focusable flag (419), the current form page (80), help tips
// (305), the Edit menu (307), web addresses (264) and the one print
// session the processes share (104, 105, 120, 556 to 558).
//
// Headless, the dialogs answer as the engine's alerts do when no one can
// answer: a notice is acknowledged, a question cancelled. This server
// shows no Edit menu, tips or record-entry forms, and has no printer of
// its own: the session is kept for the processes, nothing is opened.
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/Alerts.h"
#include "engine/core/PluginWindows.h"
#include "engine/objects/EngineBlock.h"
#include "engine/process/ProcessRecords.h"
#include "engine/process/Scheduler.h"
#include "engine/process/WindowTable.h"
#include "engine/resources/PseudoResManager.h"
#include "language/enginecalls/EngineCallExecutor.h"
#include "language/enginecalls/EngineCallFamilies.h"
#include "platform/os/Process.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/ObjectRegistry.h"
#include "platform/toolbox/QuickDrawText.h"
#include "platform/toolbox/Windows.h"

namespace {

constexpr int16_t kStandardRefused = -1;
// The program that hands an address to the desktop's browser or mail
// program; without it nothing is opened.
constexpr const char* kAddressOpener = "/usr/bin/xdg-open";
constexpr int32_t kLongestAddress = 32000;
// What 80 answers without a record-entry form.
constexpr int32_t kNoFormPage = 1;

// The print session's owner: a process number, 0 when free.
struct StandardState {
    int16_t printOwner = 0;
};
StandardState& State() {
    static StandardState state;
    return state;
}

// A Pascal text a block names by registry id; null for none.
const uint8_t* TextOfId(int32_t id) { return mac::PointerFromId<uint8_t>(uint32_t(id)); }

void CopyPascal(uint8_t* out, const uint8_t* text) {
    std::memcpy(out, text, size_t(text[0]) + 1);
}

// 249: the engine's alert inside a process of an open database, the
// toolbox notice otherwise.
void AlertRequest(EngineBlock& b) {
    const uint8_t* text = TextOfId(b.param1);
    if (text == nullptr) {
        b.error = kStandardRefused;
        return;
    }
    uint8_t message[256];
    CopyPascal(message, text);
    if (GetCurrentProcessNumber() != 0 && StructureFile() != nullptr)
        ShowAlertMessage(message);
    else
        ShowTextDialog(message);
}

void ConfirmRequest(EngineBlock& b) {
    const uint8_t* text = TextOfId(b.param1);
    if (text == nullptr) {
        b.error = kStandardRefused;
        return;
    }
    uint8_t question[256];
    CopyPascal(question, text);
    b.param2 = ShowConfirmDialog(0, question) ? 1 : 0;
}

// 407: the value text takes what was typed (its buffer holds 256 bytes);
// the button titles are the form's own.
void RequestRequest(EngineBlock& b) {
    const uint8_t* message = TextOfId(b.param1);
    uint8_t* value = mac::PointerFromId<uint8_t>(uint32_t(b.param2));
    if (message == nullptr || value == nullptr) {
        b.error = kStandardRefused;
        return;
    }
    uint8_t prompt[256], text[256];
    CopyPascal(prompt, message);
    CopyPascal(text, value);
    AskText(prompt, text, 0);
    b.manyToOne = AskTextCancelled() ? 0 : 1;
    CopyPascal(value, text);
}

// 264: the address opened by the desktop as it was given (an address
// marked 'URL ' is not encoded first: the web commands' encoder is not
// built); the caller keeps its handle.
void OpenAddressRequest(EngineBlock& b) {
    const Handle text = Handle(b.handle);
    if (text == 0 || !mac::IsValidHandle(text)) return;
    const int32_t size = mac::GetHandleSize(text);
    if (size <= 0 || size > kLongestAddress) return;
    std::string address(reinterpret_cast<const char*>(mac::HandleData(text)), size_t(size));
    const size_t end = address.find('\0');
    if (end != std::string::npos) address.resize(end);
    // An address is never an option of the opener.
    if (address.empty() || address[0] == '-') return;
    os::SpawnRequest request;
    request.argv = {kAddressOpener, address};
    os::ChildProcess child;
    if (os::SpawnProcess(request, &child) == 0) os::AbandonProcess(child.pid);
}

// 357: the kind code the next window takes.
int32_t NextWindowCode(int32_t kind) {
    switch (kind) {
        case 1: return 1;
        case 2: return 2;
        case 3:
        case 4:
        case 5: return 4;
        case 6: return 5;
        case 7: return 3;
        case 8: return 7;
        case 9: return 8;
        case 10: return 6;
        case 11: return 9;
        default: return 0;
    }
}

// 379: a visible colour window in front, the current drawing port.
void NewWindowRequest(EngineBlock& b) {
    b.handle = 0;
    const uint8_t* bounds = TextOfId(b.param1);
    if (bounds == nullptr) return;
    mac::Rect rect;
    std::memcpy(&rect, bounds, sizeof rect);
    const mac::WindowRef window = mac::NewCWindow(rect, b.name, true, int16_t(b.param2), mac::kWindowInFront,
                                                  (b.param3 & 0xFF) != 0, b.param4);
    if (window == 0) return;
    mac::SetPort(mac::GetWindowPort(window));
    b.handle = window;
}

// 67: the rectangle from the low halves of the four parameters.
void OpenPluginWindow(EngineBlock& b) {
    mac::Rect rect;
    rect.left = int16_t(b.param1);
    rect.top = int16_t(b.param2);
    rect.right = int16_t(b.param3);
    rect.bottom = int16_t(b.param4);
    uint8_t title[82];
    title[0] = b.stringValue[0] <= 80 ? b.stringValue[0] : uint8_t(80);
    std::memcpy(title + 1, b.stringValue + 1, title[0]);
    b.handle = OpenPluginWindowRequest(rect, b.name, title);
}

void ClosePluginWindow(EngineBlock& b) {
    b.longValue = FindEntryIndexByReference(b.handle);
    if (b.longValue > 0) ClosePluginWindowRequest(b.handle);
}

// 66: the window by its reference, else by the key in LongValue.
void SetPluginWindowTitle(EngineBlock& b) {
    int16_t entry = FindEntryIndexByReference(b.handle);
    if (entry <= 0) entry = FindEntryIndexByKey(uint32_t(b.longValue));
    b.shortValue = entry;
    PluginWindowEntry found{};
    if (entry <= 0 || !GetPluginWindowEntry(entry, &found)) return;
    uint8_t title[256];
    CopyPascal(title, b.name);
    const PluginWindowServices& services = GetPluginWindowServices();
    if (title[0] == 0 && services.defaultWindowTitle) CopyPascal(title, services.defaultWindowTitle());
    mac::SetWTitle(found.window, title);
}

// 419: the focusable flag of the window's table entry.
void WindowFocusableRequest(EngineBlock& b) {
    WindowTableEntry* entry = nullptr;
    b.manyToOne = 0;
    if (GetWindowEntry(b.handle, &entry, false) < 1 || !entry) {
        b.error = kStandardRefused;
        return;
    }
    b.manyToOne = entry->canActivate;
}

// ---- the print session ------------------------------------------------------

int16_t Caller() { return int16_t(GetCurrentProcessNumber()); }

// An owner that has ended leaves the session free.
int16_t LiveOwner() {
    StandardState& s = State();
    if (s.printOwner != 0 && !IsProcessAlive(s.printOwner)) s.printOwner = 0;
    return s.printOwner;
}

// 104, 556: the session taken, waiting while another process has it.
void TakePrintSession(EngineBlock& b, bool openPrinter) {
    const int16_t caller = Caller();
    b.param1 = LiveOwner();
    if (b.param1 != caller) {
        while (LiveOwner() != 0 && LiveOwner() != caller) YieldAbsolute();
        State().printOwner = caller;
    }
    // No printer of the system's to open: the session is the whole work.
    if (openPrinter) b.param2 = b.param1 != caller ? 1 : 0;
}

// 120, 558: the session taken only when it is free.
void TryPrintSession(EngineBlock& b, bool openPrinter) {
    b.param1 = 0;
    const int16_t owner = LiveOwner();
    if (owner == 0)
        State().printOwner = Caller();
    else
        b.param1 = owner;
    if (openPrinter) b.param2 = b.param1 == 0 ? 1 : 0;
}

// 105, 557: released by its owner.
void ReleasePrintSession() {
    if (State().printOwner == Caller()) State().printOwner = 0;
}

}  // namespace

bool RunStandardRequest(int16_t request, EngineBlock& b) {
    switch (request) {
        case 249: AlertRequest(b); return true;
        case 250: ConfirmRequest(b); return true;
        case 407: RequestRequest(b); return true;
        // No formula editor runs in this server: the edit is not accepted
        // and the text stays as it was.
        case 248: b.param1 = 0; return true;
        case 264: OpenAddressRequest(b); return true;
        // No Edit menu, help tips or record-entry forms in this server.
        case 305:
        case 307: return true;
        case 80: b.param1 = kNoFormPage; return true;
        case 357: SetNextWindowKind(NextWindowCode(b.param1)); return true;
        case 379: NewWindowRequest(b); return true;
        case 66: SetPluginWindowTitle(b); return true;
        case 67: OpenPluginWindow(b); return true;
        case 68: ClosePluginWindow(b); return true;
        case 419: WindowFocusableRequest(b); return true;
        case 104: TakePrintSession(b, false); return true;
        case 556: TakePrintSession(b, true); return true;
        case 120: TryPrintSession(b, false); return true;
        case 558: TryPrintSession(b, true); return true;
        case 105:
        case 557: ReleasePrintSession(); return true;
        default: return false;
    }
}

void ResetStandardRequests() { State() = StandardState(); }
