// The window system's input, which is outside input, as the layer's native
// messages and key, button and mouse state: points clamped to 16 bits,
// committed text of any length split into one character message each,
// pre-edit text kept by the layer with its composition messages,
// double clicks by the layer's interval, keys by virtual key and scan code.
#pragma once

#include <cstdint>
#include <string_view>

namespace display {

struct InputModifiers {
    bool shift = false;
    bool control = false;
    bool alt = false;
    bool capsLock = false;
    bool numLock = false;
};

// Buttons as the window system numbers them.
inline constexpr int kButtonLeft = 1;
inline constexpr int kButtonMiddle = 2;
inline constexpr int kButtonRight = 3;

// Largest distance between the clicks of a double click, each way.
inline constexpr int64_t kDoubleClickSlop = 2;

class InputTranslator {
public:
    // window: the layer window's system handle. Points are global, client
    // points relative to the window's content; times in milliseconds.
    void KeyDown(uint32_t window, int32_t scancode, bool repeat, const InputModifiers& mods);
    void KeyUp(uint32_t window, int32_t scancode, const InputModifiers& mods);
    void Text(uint32_t window, std::string_view utf8, const InputModifiers& mods);
    // The input method's pre-edit text (empty: none), its cursor and marked
    // length in characters.
    void Editing(uint32_t window, std::string_view utf8, int32_t cursor, int32_t length);
    void ButtonDown(uint32_t window, int button, int64_t globalX, int64_t globalY, int64_t clientX, int64_t clientY,
                    uint64_t timeMs, const InputModifiers& mods);
    void ButtonUp(uint32_t window, int button, int64_t globalX, int64_t globalY, int64_t clientX, int64_t clientY,
                  const InputModifiers& mods);
    // steps > 0: away from the user.
    void Wheel(uint32_t window, int32_t steps, int64_t globalX, int64_t globalY, const InputModifiers& mods);
    void Motion(uint32_t window, int64_t globalX, int64_t globalY, int64_t clientX, int64_t clientY,
                const InputModifiers& mods);

private:
    void SetModifierState(const InputModifiers& mods);
    uint32_t ButtonFlags(const InputModifiers& mods) const;

    int lastPressButton_ = 0;
    uint64_t lastPressMs_ = 0;
    int64_t lastPressX_ = 0;
    int64_t lastPressY_ = 0;
    bool lastPressWasDouble_ = false;
    uint8_t lastScanCode_ = 0;
    uint32_t buttons_ = 0;  // MK_ button bits held
};

// Clamps a coordinate of the window system to the layer's 16 bits.
int16_t ClampCoordinate(int64_t value);

}  // namespace display
