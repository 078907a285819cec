// A click, wheel turn or mouse position as it travels down the view tree: a
// point moved into each frame's coordinates on the way, with the time, the
// click count, the buttons, the modifier keys and the event it came from.
#pragma once

#include <cstdint>

#include "platform/toolbox/Events.h"
#include "platform/toolbox/Windows.h"
#include "ui/graphics/VShape.h"

// The wheel event of the layer: signed notches in the message's low 16 bits.
inline constexpr uint16_t kWheelEvent = 39;

class VClic : public VPoint {
public:
    // Now: the mouse on the screen, the buttons and keys as they are.
    VClic();
    VClic(int32_t x, int32_t y, uint32_t when, bool released, bool contextual, bool command, bool option, bool shift,
          int16_t clickCount, int16_t wheelDelta);
    // From an event; the point is made local to window, or to the window
    // under it when none is given (global when there is none either).
    VClic(const mac::EventRecord* event, mac::WindowRef window);
    VClic(const mac::EventRecord* event, mac::WindowRef window, bool doubleClick);
    VClic(const VClic& other) = default;
    VClic& operator=(const VClic& other) = default;

    virtual void SetTicks(uint32_t when) { fWhen = when; }
    virtual void SetUp(bool released) { fReleased = released; }
    virtual void SetDown(bool pressed) { fReleased = !pressed; }
    virtual void SetPrimary(bool primary) { fContextual = !primary; }
    virtual void SetContextual(bool contextual) { fContextual = contextual; }
    virtual void SetCommandKey(bool down) { fCommandKey = down; }
    virtual void SetOptionKey(bool down) { fOptionKey = down; }
    virtual void SetShiftKey(bool down) { fShiftKey = down; }

    // Copies the event when the click was made from one; out stays otherwise.
    void GetEvent(mac::EventRecord* out) const;
    bool IsFromEvent() const { return fFromEvent; }
    uint32_t GetTicks() const { return fWhen; }
    void GetOrigin(int32_t* x, int32_t* y) const {
        if (x) *x = fOriginX;
        if (y) *y = fOriginY;
    }
    bool IsReleased() const { return fReleased; }
    bool IsContextual() const { return fContextual; }
    bool IsCommandKey() const { return fCommandKey; }
    bool IsOptionKey() const { return fOptionKey; }
    bool IsShiftKey() const { return fShiftKey; }
    int16_t GetWheelDelta() const { return fWheelDelta; }

    int16_t GetClickCount() const { return fClickCount; }
    void SetClickCount(int16_t count) { fClickCount = count; }
    bool IsDoubleClick() const { return fClickCount >= 2; }
    bool IsTripleClick() const { return fClickCount >= 3; }
    bool IsQuadrupleClick() const { return fClickCount >= 4; }
    bool IsQuintupleClick() const { return fClickCount >= 5; }
    // Asks the system's click tracker; 0 without a system object.
    void ComputeClickCount();

private:
    void InitFromEvent(const mac::EventRecord& event, mac::WindowRef window);

    mac::EventRecord fEvent{};
    bool fFromEvent = false;
    uint32_t fWhen = 0;
    int32_t fOriginX = 0;
    int32_t fOriginY = 0;
    int16_t fClickCount = 0;
    bool fReleased = true;
    bool fContextual = false;
    bool fCommandKey = false;
    bool fOptionKey = false;
    bool fShiftKey = false;
    int16_t fWheelDelta = 0;
};
