// The window system's input as the layer's native messages: the key,
// character and button messages of the Windows forms the interface code
// converts (virtual keys; scan code in bits 16-23 of lParam, extended key
// in bit 24, previous state in bit 30; client points and MK_ flags; wheel
// steps of 120), kept in a queue that can be peeked, and turned into event
// records by a converter (a hook; the least form here).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/toolbox/Events.h"

namespace mac {

inline constexpr uint32_t kWmKeyDown = 0x0100;
inline constexpr uint32_t kWmKeyUp = 0x0101;
inline constexpr uint32_t kWmChar = 0x0102;
inline constexpr uint32_t kWmSysKeyDown = 0x0104;
inline constexpr uint32_t kWmSysKeyUp = 0x0105;
inline constexpr uint32_t kWmSysChar = 0x0106;
inline constexpr uint32_t kWmImeStartComposition = 0x010D;
inline constexpr uint32_t kWmImeEndComposition = 0x010E;
inline constexpr uint32_t kWmImeComposition = 0x010F;
inline constexpr uint32_t kWmMouseMove = 0x0200;
inline constexpr uint32_t kWmLButtonDown = 0x0201;
inline constexpr uint32_t kWmLButtonUp = 0x0202;
inline constexpr uint32_t kWmLButtonDblClk = 0x0203;
inline constexpr uint32_t kWmRButtonDown = 0x0204;
inline constexpr uint32_t kWmRButtonUp = 0x0205;
inline constexpr uint32_t kWmRButtonDblClk = 0x0206;
inline constexpr uint32_t kWmMButtonDown = 0x0207;
inline constexpr uint32_t kWmMButtonUp = 0x0208;
inline constexpr uint32_t kWmMButtonDblClk = 0x0209;
inline constexpr uint32_t kWmMouseWheel = 0x020A;

// The MK_ flags of button messages (low word of wParam).
inline constexpr uint32_t kMkLButton = 0x0001;
inline constexpr uint32_t kMkRButton = 0x0002;
inline constexpr uint32_t kMkShift = 0x0004;
inline constexpr uint32_t kMkControl = 0x0008;
inline constexpr uint32_t kMkMButton = 0x0010;

// What a composition message's lParam says changed: the text being
// composed, the cursor in it, or the text the input method committed.
inline constexpr int32_t kGcsCompStr = 0x0008;
inline constexpr int32_t kGcsCursorPos = 0x0080;
inline constexpr int32_t kGcsResultStr = 0x0800;

// One wheel notch.
inline constexpr int32_t kWheelDelta = 120;

// Bits of a key message's lParam.
inline constexpr int32_t kKeyScanCodeShift = 16;
inline constexpr int32_t kKeyExtendedFlag = 1 << 24;
inline constexpr int32_t kKeyPreviousStateFlag = 1 << 30;

struct NativeMessage {
    uint32_t window = 0;  // system handle (Windows.h), 0 for none
    uint32_t message = 0;
    uint32_t wParam = 0;
    int32_t lParam = 0;
    uint32_t time = 0;  // ticks
    // The mouse in global coordinates, clamped to 16 bits.
    int16_t h = 0;
    int16_t v = 0;
};

// Client points packed as button messages carry them: x low, y high.
int32_t PackClientPoint(int16_t x, int16_t y);

// Queues the message (the oldest goes when the queue is full) and posts
// the event record the converter makes of it, if any.
void PostNativeMessage(const NativeMessage& message);
// The first message, removed when asked; false when none waits.
bool PeekNativeMessage(NativeMessage* message, bool remove);
inline constexpr size_t kNativeQueueCapacity = 4096;

// Makes an event record of a message; false: none for it.
using NativeEventConverter = bool (*)(const NativeMessage& message, EventRecord* event);
void SetNativeEventConverter(NativeEventConverter converter);  // null: the least form
NativeEventConverter GetNativeEventConverter();                // null while the least form serves
bool LeastNativeEventConverter(const NativeMessage& message, EventRecord* event);

// --- the input method's pre-edit text: shown while the user composes,
// not yet committed as characters.
struct Composition {
    uint32_t window = 0;
    std::u32string text;
    int32_t cursor = 0;           // in characters
    int32_t selectionLength = 0;  // characters the input method marks
};
// False, *out untouched, while nothing is being composed.
bool GetComposition(Composition* out);
// The window system's report. Non-empty text starts a composition
// (kWmImeStartComposition) and changes it (kWmImeComposition with
// kGcsCompStr | kGcsCursorPos); empty text ends it (kWmImeComposition with
// 0, kWmImeEndComposition). The cursor is held to the text.
void UpdateComposition(uint32_t window, std::u32string_view text, int32_t cursor, int32_t selectionLength);
// The input method committed text: while composing, kWmImeComposition with
// kGcsResultStr comes first and kWmImeEndComposition after the characters,
// which the caller posts in between. Answers whether one was open.
bool BeginCompositionResult(uint32_t window);
void EndCompositionResult(uint32_t window);
// Commits what is being composed as it stands: its characters as kWmChar
// messages, the composition ended, the window system told to drop its own.
void CompleteComposition();

// Empties the queue; the least converter again.
void ResetNativeMessages();

}  // namespace mac
