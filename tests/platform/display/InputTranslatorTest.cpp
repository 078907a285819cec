// Window-system input is outside input: points clamped to 16 bits, text of
// any length split into character messages, double clicks only within the
// layer's interval and a few pixels, key messages in their Windows forms.
#include "platform/display/InputTranslator.h"

#include <SDL2/SDL_scancode.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/toolbox/Events.h"
#include "platform/toolbox/NativeMessages.h"
#include "platform/toolbox/SystemLayer.h"
#include "platform/toolbox/WindowSystem.h"

namespace {

using display::InputModifiers;
using display::InputTranslator;

// Feeds InputTranslator by hand, with no X server, and checks what reaches the layer. Presses
// carry their own time in milliseconds, so intervals are exact and nothing has to be waited for.
// The results land in state that belongs to the layer and outlives a translator: native messages,
// event records, mouse position, key state and the composition. TakeMessages empties the first of
// these and FlushEvents the second, so that later counts do not include earlier input.
std::vector<mac::NativeMessage> TakeMessages() {
    std::vector<mac::NativeMessage> out;
    mac::NativeMessage m;
    while (mac::PeekNativeMessage(&m, true)) out.push_back(m);
    return out;
}

TEST(InputTranslatorTest, PointsAreClampedToSixteenBits) {
    InputTranslator input;
    struct Case {
        int64_t x, y;
        int16_t h, v;
    };
    // 100000 and -70000 end at the 16-bit limits. The low 32 bits of 2 to the 40th are all zero,
    // so cutting that value down before clamping would give 0 and not 32767. The last case shows
    // that a point in range passes unchanged.
    for (const Case& c : std::vector<Case>{{100000, -70000, 32767, -32768},
                                           {-40000, 40000, -32768, 32767},
                                           {int64_t(1) << 40, -(int64_t(1) << 40), 32767, -32768},
                                           {12, 34, 12, 34}}) {
        input.ButtonDown(7, display::kButtonLeft, c.x, c.y, c.x, c.y, 0, {});
        input.Wheel(7, 1, c.x, c.y, {});
        const auto messages = TakeMessages();
        ASSERT_EQ(messages.size(), 2u);
        EXPECT_EQ(messages[0].h, c.h);
        EXPECT_EQ(messages[0].v, c.v);
        EXPECT_EQ(messages[0].lParam, mac::PackClientPoint(c.h, c.v));
        EXPECT_EQ(messages[1].lParam, mac::PackClientPoint(c.h, c.v));
        mac::EventRecord e;
        ASSERT_TRUE(mac::GetNextEvent(mac::EventMaskOf(mac::kMouseDown), &e));
        EXPECT_EQ(e.whereH, c.h);
        EXPECT_EQ(e.whereV, c.v);
        int32_t x = 0, y = 0;
        mac::GetMousePosition(&x, &y);
        EXPECT_EQ(x, c.h);
        EXPECT_EQ(y, c.v);
        input.ButtonUp(7, display::kButtonLeft, c.x, c.y, c.x, c.y, {});
        TakeMessages();
        mac::FlushEvents(mac::kEveryEvent, 0);
    }
    // A wheel of very many steps stays within its 16-bit delta.
    input.Wheel(7, 1000000, 0, 0, {});
    // 1000000 steps of 120 make 120000000, which is held at the largest signed 16-bit value and
    // does not wrap.
    EXPECT_EQ(int16_t(TakeMessages().at(0).wParam >> 16), 32767);
}

TEST(InputTranslatorTest, CommittedTextOfAnyLengthIsOneCharacterMessageEach) {
    InputTranslator input;
    std::string text;
    std::u32string expected;
    for (int i = 0; i < 1000; ++i) {
        // Characters of two and four bytes alternate, so a split at a fixed number of bytes would
        // break them. An emoji stays one message with its whole code point in wParam, not a
        // surrogate pair.
        text += (i % 2) ? "\xC3\xA9" : "\xF0\x9F\x98\x80";  // é and an emoji
        expected.push_back((i % 2) ? U'\u00E9' : U'\U0001F600');
    }
    input.Text(3, text, {});
    std::vector<mac::NativeMessage> messages = TakeMessages();
    ASSERT_EQ(messages.size(), expected.size());
    for (size_t i = 0; i < messages.size(); ++i) {
        EXPECT_EQ(messages[i].message, mac::kWmChar);
        EXPECT_EQ(messages[i].wParam, uint32_t(expected[i])) << i;
    }
    // Malformed bytes are one replacement character each, never a read past the end.
    input.Text(3, std::string("a\xC3", 2), {});
    input.Text(3, std::string("\xFF\xE2\x82", 3), {});
    messages = TakeMessages();
    // Five bytes give four messages: the a, one for C3 with nothing after it, one for FF, and one
    // for E2 82 together, a three-byte form cut short.
    ASSERT_EQ(messages.size(), 4u);
    EXPECT_EQ(messages[0].wParam, uint32_t('a'));
    EXPECT_EQ(messages[1].wParam, 0xFFFDu);
    EXPECT_EQ(messages[2].wParam, 0xFFFDu);
    // With Alt held the system's form.
    InputModifiers alt;
    alt.alt = true;
    input.Text(3, "x", alt);
    EXPECT_EQ(TakeMessages().at(0).message, mac::kWmSysChar);
}

TEST(InputTranslatorTest, ADoubleClickNeedsTheIntervalTheButtonAndThePlace) {
    mac::SetDoubleClickTicks(30);  // 500 ms
    struct Case {
        const char* what;
        int button;
        uint64_t secondMs;
        int64_t secondX;
        uint32_t expected;
    };
    // The first press is at 1000 ms and x 10. With 500 ms allowed, 1500 still pairs and 1501 does
    // not; 2 pixels away is near enough and 3 is too far.
    for (const Case& c : std::vector<Case>{
             {"in time", display::kButtonLeft, 1100, 10, mac::kWmLButtonDblClk},
             {"at the limit", display::kButtonLeft, 1500, 12, mac::kWmLButtonDblClk},
             {"too late", display::kButtonLeft, 1501, 10, mac::kWmLButtonDown},
             {"too far", display::kButtonLeft, 1100, 13, mac::kWmLButtonDown},
             {"the right button", display::kButtonRight, 1100, 10, mac::kWmRButtonDblClk},
         }) {
        // Each case gets a fresh translator, as the last press that one remembers could otherwise
        // pair with the next case's first.
        InputTranslator input;
        input.ButtonDown(1, c.button, 10, 10, 10, 10, 1000, {});
        input.ButtonUp(1, c.button, 10, 10, 10, 10, {});
        input.ButtonDown(1, c.button, c.secondX, 10, c.secondX, 10, c.secondMs, {});
        const auto messages = TakeMessages();
        ASSERT_EQ(messages.size(), 3u) << c.what;
        EXPECT_EQ(messages[2].message, c.expected) << c.what;
        mac::FlushEvents(mac::kEveryEvent, 0);
    }
    // A third press after a double click starts again.
    InputTranslator input;
    // 1200 is within 500 ms of 1100 too, so the third press would pair again if a double click did
    // not use up the press before it.
    for (uint64_t t : {1000, 1100, 1200}) input.ButtonDown(1, display::kButtonLeft, 5, 5, 5, 5, t, {});
    const auto messages = TakeMessages();
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[1].message, mac::kWmLButtonDblClk);
    EXPECT_EQ(messages[2].message, mac::kWmLButtonDown);
}

TEST(InputTranslatorTest, KeysComeInTheirWindowsForms) {
    InputTranslator input;
    input.KeyDown(2, SDL_SCANCODE_LEFT, false, {});
    input.KeyDown(2, SDL_SCANCODE_LEFT, true, {});
    input.KeyUp(2, SDL_SCANCODE_LEFT, {});
    auto messages = TakeMessages();
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0].wParam, 0x25u);
    // Repeat count 1 is in the low word and the scan code starts at bit 16. The extended flag
    // tells the arrow from the keypad's 4 key, which has the same scan code.
    EXPECT_EQ(messages[0].lParam, 1 | (0x4B << 16) | mac::kKeyExtendedFlag);
    EXPECT_EQ(messages[1].lParam & mac::kKeyPreviousStateFlag, mac::kKeyPreviousStateFlag);
    EXPECT_EQ(messages[2].message, mac::kWmKeyUp);
    // A release has both the previous-state and the transition bit set. Bit 31 makes a signed
    // lParam negative, hence the cast.
    EXPECT_EQ(uint32_t(messages[2].lParam) & 0xC0000000u, 0xC0000000u);
    // The arrow is an event record of its character; a repeat an auto-key.
    mac::EventRecord e;
    ASSERT_TRUE(mac::GetNextEvent(mac::EventMaskOf(mac::kKeyDown), &e));
    EXPECT_EQ(e.message & 0xFF, 0x1Cu);
    ASSERT_TRUE(mac::GetNextEvent(mac::EventMaskOf(mac::kAutoKey), &e));
    EXPECT_FALSE(mac::AsyncKeyState(0x25) & 0x8000);

    // Return gives its character; Control with a letter its control code;
    // Alt the system forms; an unknown key no key message.
    InputModifiers control;
    control.control = true;
    InputModifiers alt;
    alt.alt = true;
    input.KeyDown(2, SDL_SCANCODE_RETURN, false, {});
    input.KeyDown(2, SDL_SCANCODE_C, false, control);
    input.KeyDown(2, SDL_SCANCODE_UNKNOWN, false, {});
    input.KeyDown(2, SDL_SCANCODE_F, false, alt);
    messages = TakeMessages();
    // Return and Control-C make a key-down and a character each, the unknown key nothing, and
    // Alt-F one system key-down: 2 + 2 + 0 + 1.
    ASSERT_EQ(messages.size(), 5u);
    EXPECT_EQ(messages[1].message, mac::kWmChar);
    EXPECT_EQ(messages[1].wParam, 0x0Du);
    EXPECT_EQ(messages[3].message, mac::kWmChar);
    // C is the third letter: 0x43 & 0x1F is 3.
    EXPECT_EQ(messages[3].wParam, 3u);
    EXPECT_EQ(messages[4].message, mac::kWmSysKeyDown);
    // No press of Alt itself was sent; the modifiers passed with F are enough to mark it as down.
    EXPECT_TRUE(mac::AsyncKeyState(0x12) & 0x8000);
}

TEST(InputTranslatorTest, TheMiddleButtonHasItsMessagesAndTheSideButtonsNone) {
    InputTranslator input;
    input.ButtonDown(7, display::kButtonMiddle, 30, 40, 3, 4, 1000, {});
    input.ButtonUp(7, display::kButtonMiddle, 30, 40, 3, 4, {});
    input.ButtonDown(7, display::kButtonMiddle, 30, 40, 3, 4, 1100, {});
    input.ButtonUp(7, display::kButtonMiddle, 30, 40, 3, 4, {});
    input.ButtonDown(7, 4, 30, 40, 3, 4, 1200, {});
    input.ButtonUp(7, 4, 30, 40, 3, 4, {});
    const auto messages = TakeMessages();
    ASSERT_EQ(messages.size(), 4u);
    EXPECT_EQ(messages[0].message, mac::kWmMButtonDown);
    EXPECT_EQ(messages[0].wParam, mac::kMkMButton);
    // lParam takes the second pair, the client point 3, 4, and not the global 30, 40.
    EXPECT_EQ(messages[0].lParam, mac::PackClientPoint(3, 4));
    EXPECT_EQ(messages[1].message, mac::kWmMButtonUp);
    EXPECT_EQ(messages[1].wParam, 0u);
    EXPECT_EQ(messages[2].message, mac::kWmMButtonDblClk);
    EXPECT_EQ(messages[3].message, mac::kWmMButtonUp);
    EXPECT_EQ(mac::AsyncKeyState(0x04) & 0x8000, 0);
    // The Mac model has one button: the middle one makes no record.
    mac::EventRecord e;
    EXPECT_FALSE(mac::GetNextEvent(mac::kEveryEvent, &e));
}

// Reduces messages to their numbers, so that one comparison checks kinds, order and count
// together.
std::vector<uint32_t> Kinds(const std::vector<mac::NativeMessage>& messages) {
    std::vector<uint32_t> out;
    for (const auto& m : messages) out.push_back(m.message);
    return out;
}

int gCompositionsDropped = 0;

TEST(InputTranslatorTest, PreEditTextIsKeptWithItsCompositionMessages) {
    // The composition and the queue belong to the layer, so what earlier tests left is cleared
    // before the first check.
    mac::ResetNativeMessages();
    InputTranslator input;
    mac::Composition c;
    EXPECT_FALSE(mac::GetComposition(&c));
    input.Editing(7, "ka", 2, 0);
    input.Editing(7, "\xE3\x81\x8B", 1, 1);  // か
    EXPECT_EQ(Kinds(TakeMessages()), (std::vector<uint32_t>{mac::kWmImeStartComposition, mac::kWmImeComposition,
                                                             mac::kWmImeComposition}));
    ASSERT_TRUE(mac::GetComposition(&c));
    EXPECT_EQ(c.text, U"\u304B");
    EXPECT_EQ(c.window, 7u);
    EXPECT_EQ(c.cursor, 1);
    // Cursor 1 already stands at the end of the one-character text, so a selection of 1 would run
    // past it and is cut to 0.
    EXPECT_EQ(c.selectionLength, 0);  // held to the text
    // Committed: the result, its characters, the end; nothing more after.
    input.Text(7, "\xE3\x81\x8B\xE3\x81\xAA", {});
    // After a commit nothing is being composed, so an empty edit posts nothing and the end comes
    // just once.
    input.Editing(7, "", 0, 0);
    const auto committed = TakeMessages();
    EXPECT_EQ(Kinds(committed), (std::vector<uint32_t>{mac::kWmImeComposition, mac::kWmChar, mac::kWmChar,
                                                        mac::kWmImeEndComposition}));
    EXPECT_EQ(committed[0].lParam, mac::kGcsResultStr);
    EXPECT_EQ(committed[2].wParam, 0x306Au);
    EXPECT_FALSE(mac::GetComposition(&c));
    // Given up by the input method: the end only.
    input.Editing(7, "x", 9, -3);
    ASSERT_TRUE(mac::GetComposition(&c));
    EXPECT_EQ(c.cursor, 1);
    input.Editing(7, "", 0, 0);
    // The empty edit posts a last composition message and the end but no characters, since the
    // text was dropped and not committed.
    EXPECT_EQ(Kinds(TakeMessages()), (std::vector<uint32_t>{mac::kWmImeStartComposition, mac::kWmImeComposition,
                                                             mac::kWmImeComposition, mac::kWmImeEndComposition}));
    // Completed by the layer: what stands is committed, the system told.
    mac::WindowSystemHooks hooks;
    hooks.compositionCompleted = [] { ++gCompositionsDropped; };
    mac::SetWindowSystemHooks(hooks);
    input.Editing(7, "ab", 1, 1);
    TakeMessages();
    mac::CompleteComposition();
    const auto completed = TakeMessages();
    EXPECT_EQ(Kinds(completed), (std::vector<uint32_t>{mac::kWmImeComposition, mac::kWmChar, mac::kWmChar,
                                                        mac::kWmImeEndComposition}));
    EXPECT_EQ(completed[1].wParam, uint32_t('a'));
    EXPECT_EQ(gCompositionsDropped, 1);
    EXPECT_FALSE(mac::GetComposition(&c));
    // With nothing being composed, a second call neither posts messages nor calls the hook.
    mac::CompleteComposition();
    EXPECT_TRUE(TakeMessages().empty());
    EXPECT_EQ(gCompositionsDropped, 1);
    // The layer keeps the hooks, so this one would otherwise still be called in later tests.
    mac::SetWindowSystemHooks({});
    mac::FlushEvents(mac::kEveryEvent, 0);
}

}  // namespace
