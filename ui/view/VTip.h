// The program's one tip (gTip): whether the next tip must wait for the tip
// delay, the request that asks the engine's tip service to show a tip over a
// frame, and the state of the tip window as the tasks see it.
#pragma once

#include <cstdint>

#include "toolbox/objects/VObject.h"
#include "toolbox/strings/VUniString.h"

class VFrame;
class VPoint;

class VTip : public VObject {
public:
    struct Area {
        int16_t top = 0;
        int16_t left = 0;
        int16_t bottom = 0;
        int16_t right = 0;
    };

    VTip() = default;
    ~VTip() override = default;
    VTip(const VTip&) = delete;
    VTip& operator=(const VTip&) = delete;

    // True: the next tip waits the full delay; false: one was shown a
    // moment ago, so the next may come at once.
    void SetDelayNeeded(bool needed) { fDelayNeeded = needed; }
    bool IsDelayNeeded() const { return fDelayNeeded; }
    // Asks the engine for a tip over the frame's rectangle (window
    // coordinates), the text cut to 255 bytes; where (local to the frame),
    // when given, places it at that point.
    void ShowTip(const VString& text, VFrame* frame, const VPoint* where);

    void Show(const VString& text, const Area& area);
    void Hide() { fShown = false; }
    bool IsShown() const { return fShown; }
    const VString& GetText() const { return fText; }
    const Area& GetArea() const { return fArea; }

private:
    bool fDelayNeeded = false;
    VStr<255> fText;
    Area fArea;
    bool fShown = false;
};
