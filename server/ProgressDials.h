// Progress dials: what a long operation shows through UpdateProgress. A
// server process that works for a remote client sends the progress inside
// the reply of the client's current request (the maximum as the reply,
// then value messages the client answers, then a final message); the
// client's answer 0xFFFF raises the engine's stop. A process that may show
// dialogs gets the on-screen dial, whose window is kept as its least form:
// its title, its Stop button and its bar (or the value as a number) drawn
// into a pixel map; a thermometer hook library may take its creation and
// its steps instead.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/toolbox/QuickDrawText.h"
#include "server/NetworkCallBlock.h"
#include "toolbox/objects/VObject.h"

namespace clientserver {

inline constexpr uint32_t kDialAlways = 4;
inline constexpr uint32_t kDialTitlePushed = 16;
inline constexpr uint32_t kDialEveryUpdate = 32;
inline constexpr uint32_t kDialDelayed = 64;

class ACadran : public VObject {
public:
    // title: a Pascal string, or null for the kind's default title.
    ACadran(const uint8_t* title, uint8_t kind, uint32_t flags);
    ~ACadran() override;

    virtual void Show(bool maximumChanged) { (void)maximumChanged; }
    virtual void Restart(const uint8_t* title, uint8_t kind, uint32_t flags);
    virtual void PopTitle();
    virtual void PushTitle(const uint8_t* title);

    void Update(int32_t value, int32_t maximum, bool refreshOnly);
    void Update64(int64_t value, int64_t maximum, bool refreshOnly);

    // The system's reset: the process is gone, so nothing is sent or shown.
    void Abandon() { fAbandoned = true; }
    // A network call of the dial is still under way (the component holds
    // its block).
    virtual bool CallUnderWay() const { return false; }

    uint32_t Flags() const { return fFlags; }
    int32_t Value() const { return fValue; }
    int32_t Maximum() const { return fMaximum; }
    const uint8_t* Title() const { return fTitle; }

protected:
    void SetTitle(const uint8_t* title);
    uint32_t fFlags = kDialAlways;
    uint8_t fKind = 0;
    uint32_t fLastUpdateTick = 0;
    uint32_t fInterval = 30;
    int32_t fValue = 0;
    int32_t fMaximum = 0;
    uint8_t fTitle[256] = {};
    std::optional<std::vector<uint8_t>> fSavedTitle;
    bool fAbandoned = false;
};

class ACadran_Reseau : public ACadran {
public:
    ACadran_Reseau(const uint8_t* title, uint8_t kind, uint32_t flags);
    ~ACadran_Reseau() override;
    void Show(bool maximumChanged) override;
    bool CallUnderWay() const override { return fSendState != 0 && fBlock.result >= 1; }

private:
    void Advance();
    void Failed();
    bool fStarted = false;
    int16_t fSendState = 0;  // 0 idle, 1 value sent (pending), 2 answer asked (pending)
    NetworkCallBlock fBlock{};
    uint8_t fMessage[6] = {};
    uint8_t fAnswer[2] = {};
    uint32_t fMessageId = 0;
    uint32_t fAnswerId = 0;
};

inline constexpr uint32_t kDialBottomRight = 1;
inline constexpr uint32_t kDialNoStop = 8;
inline constexpr int16_t kStopTitleList = 12;
inline constexpr int16_t kStopTitleItem = 5;
inline constexpr int16_t kHookWindowReference = -1700;

// The on-screen window of a dial: its state and its content, drawn into a
// one-bit pixel map of the drawing layer (there is no screen to show it on).
inline constexpr int16_t kDialWidth = 320;
inline constexpr int16_t kDialHeight = 110;
struct ProgressWindow {
    bool visible = false;
    bool byHook = false;  // the thermometer hook made it and draws it
    bool stopEnabled = true;
    int16_t referenceValue = 0;
    int32_t value = 0;
    int32_t maximum = 0;
    uint8_t title[256] = {};
    int32_t draws = 0;
    mac::Rect frame;       // on the screen
    mac::Rect bar;         // the bar, or the box of the number (bar style 0)
    mac::Rect stopButton;  // its title is 'STR#' 12 item 5
    // The content (local to the window) and the port drawing into it.
    std::vector<uint8_t> pixels;
    mac::GrafPort port;
    // What the text calls wrote (the layer draws no glyphs): where the title
    // went on its baseline and in which colour, and the number of bar style 0.
    int16_t titleLeft = 0;
    mac::RGBColor titleColor;
    std::string number;
    int16_t numberLeft = 0;
};

// The thermometer hook's steps: 16 creates the window, 18 shows a step;
// nonzero when it took the step.
inline constexpr int32_t kThermometerCreate = 16;
inline constexpr int32_t kThermometerUpdate = 18;
struct ThermometerCall {
    int32_t code = 0;
    int32_t value = 0;
    int32_t maximum = 0;
    const uint8_t* title = nullptr;
    int32_t barStyle = 0;
};
using ThermometerHook = int32_t (*)(ThermometerCall* call);
// The hook library is looked for in the program's own folder only, never
// in the current folder (where anyone who can write there could have a
// library of theirs loaded); its entries are "ThermoEntry1" (the hook) and
// "ThermoEntry2" (its resource file's converter).
inline constexpr const char* kThermometerLibrary = "Thermo.QHK";
std::string ThermometerLibraryPath();
// Its resource file, the same name with the extension "RSR".
std::string ThermometerResourcePath();
// The hook, loaded at the first window of a run (null: none); a hook set
// here is used instead.
ThermometerHook LoadedThermometerHook();
void SetThermometerHook(ThermometerHook hook);

class ACadran_Ecran : public ACadran {
public:
    // barStyle 255: the structure's setting (1 without a structure).
    ACadran_Ecran(const uint8_t* title, uint8_t kind, uint32_t flags, uint8_t barStyle);
    void Show(bool maximumChanged) override;
    void Restart(const uint8_t* title, uint8_t kind, uint32_t flags) override;

    // Null until the window is made (at once, or after a second when delayed).
    const ProgressWindow* Window() const { return fWindow ? &*fWindow : nullptr; }
    // A click released inside the Stop button.
    void PressStop();

private:
    void CreateWindow();
    void Draw();
    uint8_t fBarStyle = 1;
    uint32_t fCreationTick = 0;
    std::optional<ProgressWindow> fWindow;
};

// The default title of an operation kind (empty for kinds without one).
std::vector<uint8_t> DefaultProgressTitle(uint8_t kind);

// The current process's dial: a network dial for a process serving a
// client, an on-screen dial for one that may show dialogs, none otherwise;
// a nested opening restarts the open dial.
void OpenProgress(const uint8_t* title, uint8_t kind, uint32_t flags);
void CloseProgressDial();
ACadran* CurrentProgressDial();
void UpdateProgress(int32_t value, int32_t maximum, bool refreshOnly);
void UpdateProgress64(int64_t value, int64_t maximum, bool refreshOnly);
// Forgets every open dial (the system's reset).
void ResetProgressDials();
// Makes the dials the engine's progress (its open, update and close).
void InstallProgressDials();

}  // namespace clientserver
