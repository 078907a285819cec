// The tip shown over a rectangle of a window: its text and where it shows.
// Headless, a tip is the state of the one tip window, not a drawing.
#pragma once

#include <cstdint>

#include "toolbox/objects/VObject.h"
#include "toolbox/strings/VUniString.h"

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

    void Show(const VString& text, const Area& area);
    void Hide() { fShown = false; }
    bool IsShown() const { return fShown; }
    const VString& GetText() const { return fText; }
    const Area& GetArea() const { return fArea; }

private:
    VStr<255> fText;
    Area fArea;
    bool fShown = false;
};
