// The standard error dialog, run as a form dialog of the engine's
// resources. Without a display (or without the form) a step ends cancelled
// and the dialog is logged, so no process waits for a person who is not
// there.
#include <cstring>
#include <string>

#include "engine/core/NumberText.h"
#include "language/commands/support/errors/ErrorReporters.h"
#include "language/values/DialogVariables.h"
#include "language/values/FormDialogs.h"
#include "platform/toolbox/DebugMessage.h"

namespace {

constexpr int16_t kModalDialogKind = 1;
constexpr int16_t kCenteredPosition = 5;
// The index ties each name to its text in RunErrorDialog: texts[2], the text made from the code,
// goes to "Mess2".
constexpr const char* kMessageNames[] = {"Mess0", "Mess1", "Mess2", "Mess3"};
constexpr const char* kAddButton = "bAdd";

std::string View(const uint8_t* text) {
    return text ? std::string(reinterpret_cast<const char*>(text + 1), text[0]) : std::string();
}

// Copies the length byte together with the characters, so `out` needs up to 256 bytes. A null text
// gives an empty string.
void CopyPascal(uint8_t* out, const uint8_t* text) {
    out[0] = 0;
    if (text) std::memcpy(out, text, size_t(text[0]) + 1);
}

// The log line of every error dialog: the first text and the code.
void LogErrorDialog(const uint8_t* text0, int32_t code, const char* form) {
    uint8_t digits[256] = {};
    PStringFromNumber(digits, code);
    std::string line = "Dialog \"" + std::string(form) + "\": " + View(text0) + " : err# " + View(digits);
    uint8_t message[256];
    // The length of a Pascal string is a single byte, so a longer line is cut at 255 characters.
    const size_t n = line.size() < 255 ? line.size() : 255;
    message[0] = uint8_t(n);
    std::memcpy(message + 1, line.data(), n);
    mac::ShowDebugMessage(message);
}

// The match is exact and case-sensitive; comparing the length first keeps a longer name such as
// "bAdd2" from matching "bAdd".
bool IsHit(const uint8_t* hitName, const char* name) {
    const size_t n = std::strlen(name);
    return hitName[0] == n && std::memcmp(hitName + 1, name, n) == 0;
}

// The dialog's steps; answers whether it ended accepted, and reports the
// "bAdd" button.
bool RunDialogSteps(lang::FormDialogContext* dialog, bool* addHit) {
    uint8_t hitName[32] = {};
    // Starting as cancelled means that a step which finishes without setting the flag counts as
    // not accepted.
    bool cancelled = true;
    for (;;) {
        // Cleared before every step, so that a hit left from the previous one is not acted on
        // again.
        hitName[0] = 0;
        const bool finished = lang::RunFormDialogStep(dialog, hitName, &cancelled, nullptr);
        if (IsHit(hitName, kAddButton)) {
            *addHit = true;
            // The button ends the loop at once, even if the step did not finish the dialog; the
            // caller then disposes of it.
            return false;
        }
        if (finished) return !cancelled;
    }
}

}  // namespace

// Two choices make the name: a non-empty fourth text picks the runtime forms, and the add-segment
// code, with either sign, picks the variant ending in 1. An empty text3 with -kAddSegmentCode
// gives "ErrorAction1".
const char* ErrorDialogFormName(const uint8_t* text3, int32_t code) {
    const bool runtime = text3 && text3[0] != 0;
    const bool addSegment = code == kAddSegmentCode || code == -kAddSegmentCode;
    if (runtime) return addSegment ? "ErrorRuntime1" : "ErrorRuntime";
    return addSegment ? "ErrorAction1" : "ErrorAction";
}

bool RunErrorDialog(const uint8_t* text0, const uint8_t* text1, const uint8_t* text3, int32_t code) {
    const ErrorReportHooks& hooks = GetErrorReportHooks();
    if (hooks.silentErrors && hooks.silentErrors()) return false;
    uint8_t texts[4][256] = {};
    CopyPascal(texts[0], text0);
    CopyPascal(texts[1], text1);
    CopyPascal(texts[3], text3);
    // Like the silent case above, this leaves before the log line is written.
    if (hooks.dialogsSuppressed && hooks.dialogsSuppressed()) return false;
    ErrorCodeToText(code, texts[2]);
    const char* form = ErrorDialogFormName(texts[3], code);
    // Logged before the dialog is created, so the line exists even when no context or form can be
    // had.
    LogErrorDialog(texts[0], code, form);

    lang::FormDialogContext* dialog = lang::NewFormDialogContext(true);
    bool accepted = false;
    bool addHit = false;
    if (dialog) {
        for (int i = 0; i < 4; ++i) {
            uint8_t name[32] = {};
            lang::DialogNameToPString(kMessageNames[i], name);
            lang::SetDialogTextVariable(dialog, name, texts[i]);
        }
        if (lang::OpenFormDialogByName(form, nullptr, nullptr, kModalDialogKind, kCenteredPosition, false, dialog,
                                       false))
            accepted = RunDialogSteps(dialog, &addHit);
        lang::DisposeFormDialogContext(dialog, false);
    }
    // The segment is added after the dialog has been disposed of, and the follow-up hook runs only
    // if adding succeeded. The answer is still false in this case.
    if (addHit && hooks.addSegment && hooks.addSegment() && hooks.afterSegmentAdded) hooks.afterSegmentAdded();
    return accepted;
}
