// The engine's own messages to the interactive user: notices, confirmations,
// a text prompt and the record-busy notice, shown as dialog forms of the
// engine's resources through the form-dialog interface, and two older
// toolbox dialogs (the stack-exhausted notice and a general text notice).
//
// The dialogs themselves belong to the interface layer, which installs
// AlertHooks. Without it, or when it reports that no one can answer (server
// or service mode, no display), every dialog is logged as a debugging
// message and answers its default at once: a notice is acknowledged, a
// confirmation or prompt is cancelled, so no process waits for a person who
// is not there.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "engine/process/ProcessTable.h"  // kStackFullError
#include "platform/toolbox/QuickDrawText.h"
#include "platform/toolbox/Windows.h"

inline constexpr int16_t kStackFullDialogId = 999;
inline constexpr int16_t kTextNoticeDialogId = 301;
inline constexpr int16_t kLowMemoryDialogId = 900;

// A named text object of a form: its Pascal text, set before the run and
// read back after it.
struct AlertTextObject {
    const char* name = "";
    uint8_t text[256] = {};
};

// One run of a dialog form.
struct AlertFormRun {
    std::string_view form;
    bool hasUserValue = false;
    int32_t userValue = 0;
    std::span<AlertTextObject> objects;
};

struct AlertHooks {
    // Opens the form with the engine's standard dialog window settings and
    // runs it turn by turn to its end; answers the cancel state.
    bool (*runForm)(AlertFormRun& run) = nullptr;
    // Runs a toolbox dialog (its text parameter ^0 given, the others empty)
    // in the modal loop until item 1 is hit.
    void (*runToolboxDialog)(int16_t id, const uint8_t* parameter0) = nullptr;
    // True when no one can answer a dialog (server or service mode, no
    // display). Missing: only a missing runForm counts as headless.
    bool (*headless)() = nullptr;
    // The current process is quitting: its dialogs finish cancelled at once.
    bool (*processQuitting)() = nullptr;
    mac::WindowRef (*focusedWindow)() = nullptr;
    void (*setFocusedWindow)(mac::WindowRef window) = nullptr;
    mac::PortId (*currentPort)() = nullptr;
    void (*setPort)(mac::PortId port) = nullptr;
    void (*hidePendingDebugger)() = nullptr;
    void (*closeSplashWindow)() = nullptr;
    // The engine's current error code.
    void (*setCurrentError)(int16_t code) = nullptr;
    // Replaces the % codes of text (a 256-byte Pascal string) by the
    // arguments. Missing: each %x code takes the next argument, %% is one %.
    void (*formatText)(uint8_t* text, std::span<const uint8_t* const> arguments) = nullptr;
};
void SetAlertHooks(const AlertHooks& hooks);
// Back to the state at load: no hooks, no text asked for.
void ResetAlerts();
const AlertHooks& GetAlertHooks();

// Pascal texts throughout.
void ShowAlertMessage(const uint8_t* message);
// Items of one 'STR#' list; item 0 gives an empty line.
void ShowAlertStrings(int16_t list, int16_t item1, int16_t item2, int16_t item3);
void ShowNumberAlert(int16_t number);
// True when not cancelled.
bool ShowConfirmDialog(int32_t value, const uint8_t* question);
bool ShowConfirmDialogFormatted(int32_t value, int16_t list, int16_t item,
                                std::span<const uint8_t* const> arguments = {});
bool AskAreYouSure(int32_t value);
// Item index of 'STR#' list, asked as a question; true on yes, false on no,
// when the text is empty or no one can answer (a headless server says no).
bool ConfirmResourceMessage(int16_t list, int16_t index);
// text (256 bytes) is replaced by the edited text, cancelled or not; the
// cancel state is in AskTextCancelled.
void AskText(const uint8_t* prompt, uint8_t* text, int32_t value);
bool AskTextCancelled();
// The process holding the record, or 0.
void ShowRecordBusyDialog(const uint8_t* message, int16_t process);
// The same with the holder's Pascal name (null for none).
void ShowRecordBusyDialogNamed(const uint8_t* message, const uint8_t* processName);
// A toolbox dialog of the engine's resources, its text parameter ^0 given
// (null: empty), until item 1; headless it is logged.
void ShowToolboxDialog(int16_t id, const uint8_t* parameter0);
int16_t ShowStackFullAlert();
void ShowTextDialog(const uint8_t* text);
