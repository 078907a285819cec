// The engine's alerts, confirmations and prompts, run through the interface
// layer's hooks or, when no one can answer, logged and answered by default.
#include "engine/core/Alerts.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "engine/core/NumberText.h"
#include "engine/core/ResourceStrings.h"
#include "engine/process/ProcessRecords.h"
#include "platform/toolbox/DebugMessage.h"
#include "toolbox/system/memory/CheckedMemory.h"

namespace {

// Both texts of the busy dialog are cut to this many bytes, the length byte not counted.
constexpr size_t kBusyTextLimit = 80;

// Shared by every function here. A hook may be unset, so each one is tested before it is called.
AlertHooks gAlertHooks;
bool gAskTextCancelled = false;

// Copies a length-prefixed string, cut to limit; null gives an empty one. The buffer at out needs
// limit + 1 bytes: a 100-byte text with limit 80 writes the length 80 and then 80 bytes. Bytes
// past the copied text are left as they were.
void CopyPascal(uint8_t* out, const uint8_t* text, size_t limit = 255) {
    const size_t n = text ? std::min<size_t>(text[0], limit) : 0;
    out[0] = uint8_t(n);
    if (n) std::memcpy(out + 1, text + 1, n);
}

// Borrows the bytes, so the view follows later changes to text and must not outlive it. The length
// byte is read at once, so callers test for null first.
std::string_view View(const uint8_t* text) {
    return std::string_view(reinterpret_cast<const char*>(text + 1), text[0]);
}

// Also true when there is no runForm hook, which is why RunForm can call that hook untested once
// this has answered false.
bool Headless() {
    if (gAlertHooks.headless) return gAlertHooks.headless() || !gAlertHooks.runForm;
    return !gAlertHooks.runForm;
}

void LogDialog(std::string_view form, std::string_view text, std::string_view answer) {
    std::string line = "Dialog \"" + std::string(form) + "\"";
    if (!text.empty()) line += ": " + std::string(text);
    line += " (answered " + std::string(answer) + ")";
    uint8_t message[256];
    // The message's length is held in one byte, so the line is cut at 255 bytes. The answer comes
    // last and is the first part a long text pushes out.
    const size_t n = std::min<size_t>(line.size(), 255);
    message[0] = uint8_t(n);
    std::memcpy(message + 1, line.data(), n);
    mac::ShowDebugMessage(message);
}

// The texts of a form's objects, joined for the log.
std::string Texts(std::span<AlertTextObject> objects) {
    std::string all;
    for (const AlertTextObject& o : objects) {
        if (o.text[0] == 0) continue;
        if (!all.empty()) all += " / ";
        all += View(o.text);
    }
    return all;
}

// Runs a form; answers the cancel state. defaultCancel: the answer when no
// one can be asked.
bool RunForm(std::string_view form, std::span<AlertTextObject> objects, bool defaultCancel,
             const int32_t* userValue = nullptr) {
    // A quitting process gets cancel whatever defaultCancel says, and nothing is logged.
    if (gAlertHooks.processQuitting && gAlertHooks.processQuitting()) return true;
    if (Headless()) {
        LogDialog(form, Texts(objects), defaultCancel ? "cancel" : "OK");
        return defaultCancel;
    }
    AlertFormRun run;
    run.form = form;
    // Tells a user value of 0 from no value at all, as both leave userValue 0.
    run.hasUserValue = userValue != nullptr;
    run.userValue = userValue ? *userValue : 0;
    // The form works on the caller's own objects, not copies; AskText relies on this to read the
    // typed text back.
    run.objects = objects;
    return gAlertHooks.runForm(run);
}

void RunToolboxDialog(int16_t id, const uint8_t* parameter0) {
    static const uint8_t kEmpty[1] = {0};
    // Headless() would be the wrong test here: it also answers true when runForm is unset, which
    // this dialog doesn't use.
    if (gAlertHooks.runToolboxDialog && !(gAlertHooks.headless && gAlertHooks.headless())) {
        gAlertHooks.runToolboxDialog(id, parameter0 ? parameter0 : kEmpty);
        return;
    }
    LogDialog(std::to_string(id), parameter0 ? View(parameter0) : std::string_view(), "OK");
}

// Saves the current port for the life of the scope and restores it.
class PortKeeper {
public:
    PortKeeper() : fPort(gAlertHooks.currentPort ? gAlertHooks.currentPort() : 0) {}
    ~PortKeeper() {
        if (gAlertHooks.setPort) gAlertHooks.setPort(fPort);
    }
    // A copy would restore the port a second time when it is destroyed.
    PortKeeper(const PortKeeper&) = delete;
    PortKeeper& operator=(const PortKeeper&) = delete;

private:
    uint32_t fPort;
};

// Does for the focused window what PortKeeper does for the port. Where a function declares both,
// the port is restored first, as locals are destroyed in reverse order.
class FocusKeeper {
public:
    FocusKeeper() : fWindow(gAlertHooks.focusedWindow ? gAlertHooks.focusedWindow() : 0) {}
    ~FocusKeeper() {
        if (gAlertHooks.setFocusedWindow) gAlertHooks.setFocusedWindow(fWindow);
    }
    FocusKeeper(const FocusKeeper&) = delete;
    FocusKeeper& operator=(const FocusKeeper&) = delete;

private:
    uint32_t fWindow;
};

void HidePendingDebugger() {
    if (gAlertHooks.hidePendingDebugger) gAlertHooks.hidePendingDebugger();
}

// Each %x code takes the next argument (an empty text once they run out);
// %% gives one percent sign.
void DefaultFormat(uint8_t* text, std::span<const uint8_t* const> arguments) {
    // Built apart from text, because the view being read lies over the same bytes; text is
    // overwritten only after the loop.
    std::string out;
    size_t next = 0;
    const std::string_view in = View(text);
    for (size_t i = 0; i < in.size(); ++i) {
        // A percent sign that ends the text has no code after it and is kept as it stands.
        if (in[i] != '%' || i + 1 >= in.size()) {
            out += in[i];
            continue;
        }
        // Whatever character follows the percent sign is consumed and not checked: "%s of 5%%"
        // with the argument "3" gives "3 of 5%".
        ++i;
        if (in[i] == '%') {
            out += '%';
        } else if (next < arguments.size()) {
            // A null argument inserts nothing but still uses up its turn, so later codes keep
            // their own arguments.
            if (arguments[next]) out += View(arguments[next]);
            ++next;
        }
    }
    const size_t n = std::min<size_t>(out.size(), 255);
    text[0] = uint8_t(n);
    std::memcpy(text + 1, out.data(), n);
}

}  // namespace

void SetAlertHooks(const AlertHooks& hooks) { gAlertHooks = hooks; }
const AlertHooks& GetAlertHooks() { return gAlertHooks; }

void ShowAlertMessage(const uint8_t* message) {
    FocusKeeper focus;
    AlertTextObject objects[1];
    objects[0].name = "mess0";
    CopyPascal(objects[0].text, message);
    RunForm("attention", objects, false);
}

void ShowAlertStrings(int16_t list, int16_t item1, int16_t item2, int16_t item3) {
    HidePendingDebugger();
    PortKeeper port;
    AlertTextObject objects[3];
    const int16_t items[3] = {item1, item2, item3};
    static const char* const kNames[3] = {"mess0", "mess1", "mess2"};
    for (int k = 0; k < 3; ++k) {
        objects[k].name = kNames[k];
        // Item 0 means no string: nothing is looked up, but the object is still passed to the form
        // under its name.
        if (items[k] != 0) GetResourceString(objects[k].text, list, items[k]);
    }
    RunForm("attention2", objects, false);
}

void ShowNumberAlert(int16_t number) {
    HidePendingDebugger();
    PortKeeper port;
    AlertTextObject objects[1];
    objects[0].name = "mess0";
    NumberToPString(number, objects[0].text);
    RunForm("attention3", objects, false);
}

bool ShowConfirmDialog(int32_t value, const uint8_t* question) {
    AlertTextObject objects[1];
    objects[0].name = "mess0";
    CopyPascal(objects[0].text, question);
    // RunForm answers true for cancel, hence the negation. With no one to ask, or in a quitting
    // process, the result is false, so nothing is confirmed by default.
    return !RunForm("daccord", objects, true, &value);
}

bool ConfirmResourceMessage(int16_t list, int16_t index) {
    uint8_t text[256];
    GetResourceString(text, list, index);
    // An empty string asks nothing and counts as not confirmed.
    return text[0] != 0 && ShowConfirmDialog(0, text);
}

bool ShowConfirmDialogFormatted(int32_t value, int16_t list, int16_t item, std::span<const uint8_t* const> arguments) {
    uint8_t text[256];
    GetResourceString(text, list, item);
    // Either formatter rewrites text in place, within its 256 bytes.
    if (gAlertHooks.formatText)
        gAlertHooks.formatText(text, arguments);
    else
        DefaultFormat(text, arguments);
    return ShowConfirmDialog(value, text);
}

bool AskAreYouSure(int32_t value) {
    FocusKeeper focus;
    PortKeeper port;
    return !RunForm("areyousur", {}, true, &value);
}

void AskText(const uint8_t* prompt, uint8_t* text, int32_t value) {
    PortKeeper port;
    AlertTextObject objects[2];
    objects[0].name = "mess0";
    CopyPascal(objects[0].text, prompt);
    objects[1].name = "Ent0";
    CopyPascal(objects[1].text, text);
    // Holds the outcome for AskTextCancelled until the next AskText or ResetAlerts.
    gAskTextCancelled = RunForm("Ask2", objects, true, &value);
    // Done after a cancel too, so callers must check AskTextCancelled rather than look for a
    // changed text. The buffer at text needs room for 256 bytes, since the answer may be longer
    // than what was passed in.
    if (text) CopyPascal(text, objects[1].text);
}

bool AskTextCancelled() { return gAskTextCancelled; }

void ResetAlerts() {
    gAlertHooks = AlertHooks{};
    gAskTextCancelled = false;
}

void ShowRecordBusyDialog(const uint8_t* message, int16_t process) {
    // Process 0 stands for no process; with it, or when no record is found, the dialog is shown
    // without a name.
    const taskuser* record = process != 0 ? GetProcessRecordByNumber(process) : nullptr;
    ShowRecordBusyDialogNamed(message, record ? record->name : nullptr);
}

void ShowRecordBusyDialogNamed(const uint8_t* message, const uint8_t* processName) {
    PortKeeper port;
    AlertTextObject objects[2];
    objects[0].name = "mess0";
    CopyPascal(objects[0].text, message, kBusyTextLimit);
    objects[1].name = "mess3";
    if (processName) CopyPascal(objects[1].text, processName, kBusyTextLimit);
    RunForm("messdejaoccupe2", objects, false);
}

void ShowToolboxDialog(int16_t id, const uint8_t* parameter0) {
    PortKeeper port;
    RunToolboxDialog(id, parameter0);
}

int16_t ShowStackFullAlert() {
    HidePendingDebugger();
    {
        // The inner scope restores the port before the error is set, so the setPort hook runs
        // ahead of setCurrentError.
        PortKeeper port;
        RunToolboxDialog(kStackFullDialogId, nullptr);
    }
    if (gAlertHooks.setCurrentError) gAlertHooks.setCurrentError(kStackFullError);
    SetLastToolboxError(uint16_t(kStackFullError));
    return kStackFullError;
}

void ShowTextDialog(const uint8_t* text) {
    // The splash window is closed before PortKeeper saves the port, so the port restored at the
    // end is the one current after that closing.
    if (gAlertHooks.closeSplashWindow) gAlertHooks.closeSplashWindow();
    HidePendingDebugger();
    uint8_t parameter[256];
    CopyPascal(parameter, text);
    PortKeeper port;
    RunToolboxDialog(kTextNoticeDialogId, parameter);
}
