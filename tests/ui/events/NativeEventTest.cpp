// Window-system messages to toolbox event records: key-downs with their
// character messages, keys alone, key-ups, buttons, the virtual-key table,
// the event that keeps its messages, and the layer's converter that pairs
// the messages the display posts.
#include "ui/events/VNativeEvent.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/toolbox/Events.h"
#include "platform/toolbox/KeyTranslation.h"
#include "platform/toolbox/Profile.h"
#include "platform/toolbox/SystemLayer.h"
#include "platform/toolbox/Windows.h"

namespace {

constexpr int32_t kExtended = mac::kKeyExtendedFlag;
constexpr int32_t kRepeated = mac::kKeyPreviousStateFlag;

mac::NativeMessage Message(uint32_t message, uint32_t wParam, int32_t lParam = 0, int16_t h = 5, int16_t v = 6) {
    mac::NativeMessage m;
    m.message = message;
    m.wParam = wParam;
    m.lParam = lParam;
    m.h = h;
    m.v = v;
    return m;
}

struct KeyCase {
    const char* name;
    uint32_t virtualKey;
    int32_t keyFlags;
    uint32_t character;  // the character message's wParam
    int32_t charFlags;
    bool control, alt;
    uint16_t what;
    uint32_t message;  // key code << 8 | character
    uint16_t modifiers;
};

TEST(ConvertNativeEvent, KeyDownWithItsCharacter) {
    mac::WriteProfileString("intl", "sDecimal", ",");
    const KeyCase cases[] = {
        {"a", 'A', 0, 'a', 0, false, false, mac::kKeyDown, 0x0061, 0},
        {"Ctrl+C is the letter", 'C', 0, 3, 0, true, false, mac::kKeyDown, 0x0843, mac::kCommandKey},
        {"keypad Enter", 13, kExtended, 13, kExtended, false, false, mac::kKeyDown, 0x4C03, 0},
        {"Return", 13, 0, 13, 0, false, false, mac::kKeyDown, 0x240D, 0},
        {"keypad decimal point", 110, 0, '.', 0, false, false, mac::kKeyDown, 0x412C, 0},
        {"main-keyboard point", 0xBE, 0, '.', 0, false, false, mac::kKeyDown, 0x7F2E, 0},
        {"AltGr drops command", 'Q', 0, '@', 0, true, true, mac::kKeyDown, 0x0C40, mac::kOptionKey},
        {"high character adds option", 'E', 0, 0x00E9, 0, false, false, mac::kKeyDown, 0x0E8E, mac::kOptionKey},
        {"line feed is a return", 'J', 0, 10, 0, false, false, mac::kKeyDown, 0x260D, 0},
        {"repeat", 'A', kRepeated, 'a', 0, false, false, mac::kAutoKey, 0x0061, 0},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        mac::SetKeyDown(0x11, c.control);
        mac::SetKeyDown(0x12, c.alt);
        mac::EventRecord out;
        ASSERT_TRUE(ConvertNativeEvent(out, Message(mac::kWmKeyDown, c.virtualKey, c.keyFlags),
                                       Message(mac::kWmChar, c.character, c.charFlags, 40, 30)));
        EXPECT_EQ(out.what, c.what);
        EXPECT_EQ(uint32_t(out.message), c.message);
        EXPECT_EQ(out.modifiers, c.modifiers);
        // The point is the character message's.
        EXPECT_EQ(out.whereH, 40);
        EXPECT_EQ(out.whereV, 30);
    }
}

TEST(ConvertNativeEvent, KeysAloneKeyUpsAndSystemCharacters) {
    mac::EventRecord out;
    // A key-down followed by a key-down: the table's default character.
    ASSERT_TRUE(ConvertNativeEvent(out, Message(mac::kWmKeyDown, 37), Message(mac::kWmKeyDown, 37, kRepeated)));
    EXPECT_EQ(uint32_t(out.message), 0x7B1Cu);
    EXPECT_EQ(out.what, mac::kKeyDown);
    ASSERT_TRUE(ConvertNativeEvent(out, Message(mac::kWmKeyDown, 112), Message(mac::kWmKeyDown, 112)));
    EXPECT_EQ(uint32_t(out.message), 0x7A10u);  // F1
    // Key-ups: the keypad Enter by its flag, others translated.
    ASSERT_TRUE(ConvertNativeEvent(out, Message(mac::kWmKeyUp, 13, kExtended), mac::NativeMessage{}));
    EXPECT_EQ(out.what, mac::kKeyUp);
    EXPECT_EQ(uint32_t(out.message), 0x4C03u);
    ASSERT_TRUE(ConvertNativeEvent(out, Message(mac::kWmKeyUp, 46), mac::NativeMessage{}));
    EXPECT_EQ(uint32_t(out.message), 0x757Fu);
    // A system character alone (Alt+letter text).
    ASSERT_TRUE(ConvertNativeEvent(out, mac::NativeMessage{}, Message(mac::kWmSysChar, 'x')));
    EXPECT_EQ(out.what, mac::kKeyDown);
    EXPECT_EQ(uint32_t(out.message), uint32_t('x'));
    // Messages the conversion does not list.
    EXPECT_FALSE(ConvertNativeEvent(out, Message(mac::kWmMouseMove, 0), mac::NativeMessage{}));
}

TEST(ConvertNativeEvent, LeftButtonInTheWindowsClientArea) {
    const uint8_t title[] = {1, 'W'};
    const mac::Rect bounds{100, 200, 300, 500};
    const mac::WindowRef window = mac::NewWindow(bounds, title, true, 0, mac::kWindowInFront, false, 0);
    ASSERT_NE(window, 0u);
    mac::NativeMessage down = Message(mac::kWmLButtonDown, mac::kMkShift | mac::kMkControl, mac::PackClientPoint(20, 10));
    down.window = mac::GetWindowSystemHandle(window);
    mac::EventRecord out;
    ASSERT_TRUE(ConvertNativeEvent(out, down, mac::NativeMessage{}));
    EXPECT_EQ(out.what, mac::kMouseDown);
    EXPECT_EQ(out.whereH, 220);
    EXPECT_EQ(out.whereV, 110);
    EXPECT_EQ(out.modifiers, mac::kShiftKey | mac::kCommandKey);
    down.message = mac::kWmLButtonUp;
    down.wParam = 0;
    mac::SetKeyDown(0x12, true);
    ASSERT_TRUE(ConvertNativeEvent(out, down, mac::NativeMessage{}));
    EXPECT_EQ(out.what, mac::kMouseUp);
    EXPECT_EQ(out.modifiers, mac::kOptionKey);
    mac::DisposeWindow(window);
}

TEST(VirtualKeyTable, CodesAndCharacters) {
    EXPECT_EQ(GetToolboxKeyCode('A'), 0x00);
    EXPECT_EQ(GetToolboxKeyCode('Z'), 0x06);
    EXPECT_EQ(GetToolboxKeyCode('0'), 0x1D);
    EXPECT_EQ(GetToolboxKeyCode(105), 0x5C);  // keypad 9
    EXPECT_EQ(GetToolboxKeyCode(126), 0x71);  // F15
    EXPECT_EQ(GetToolboxKeyCode(200), 127);
    EXPECT_EQ(VirtualKeyTable[36].character, 1);  // Home
    EXPECT_EQ(VirtualKeyTable[46].character, 127);
    EXPECT_EQ(VirtualKeyTable[100].keyCode, 0x56);  // keypad 4
    EXPECT_EQ(VirtualKeyTable[10].keyCode, 0);      // not listed
    EXPECT_EQ(VirtualKeyTable[10].character, 0);
    // No layout installed: the default character.
    EXPECT_EQ(TranslateVirtualKey(0, 'K', 0), u'K');
}

TEST(VNativeEvent, KeepsTheMessagesItCameFrom) {
    const mac::NativeMessage keyDown = Message(mac::kWmKeyDown, 'A');
    const mac::NativeMessage character = Message(mac::kWmChar, 'a');
    VNativeEvent typed(keyDown, character);
    mac::NativeMessage out;
    EXPECT_EQ(typed.GetKeyDownMessage(out).wParam, uint32_t('A'));
    EXPECT_EQ(typed.GetCharMessage(out).wParam, uint32_t('a'));
    EXPECT_EQ(uint32_t(typed.GetKeyUpMessage(out).message), 0u);
    EXPECT_EQ(uint32_t(typed.Record().message), 0x0061u);

    VNativeEvent right(Message(mac::kWmRButtonDown, mac::kMkRButton), mac::NativeMessage{});
    EXPECT_EQ(uint32_t(right.GetButtonDownMessage(out).message), mac::kWmRButtonDown);
    VNativeEvent twice(Message(mac::kWmLButtonDblClk, 0), mac::NativeMessage{});
    EXPECT_EQ(uint32_t(twice.GetDoubleClickMessage(out).message), mac::kWmLButtonDblClk);
    EXPECT_EQ(twice.Record().what, mac::kMouseDown);
    EXPECT_EQ(twice.References(), 1);
}

// A layout of lower-case letters and digits only.
int32_t LettersLayout(uint32_t vk, uint32_t, const uint8_t state[256], uint16_t out[2], uint32_t) {
    if (state[0x11] & 0x80) return 0;
    if (vk >= 'A' && vk <= 'Z') {
        out[0] = uint16_t((state[0x10] & 0x80) ? vk : vk + 32);
        return 1;
    }
    if (vk >= '0' && vk <= '9') {
        out[0] = uint16_t(vk);
        return 1;
    }
    return 0;
}

std::vector<mac::EventRecord> TakeAll() {
    std::vector<mac::EventRecord> out;
    mac::EventRecord e;
    while (mac::GetNextEvent(mac::kEveryEvent, &e))
        if (e.what != mac::kNullEvent) out.push_back(e);
    return out;
}

TEST(LayerConverter, PairsWhatTheDisplayPosts) {
    mac::SetKeyTranslator(&LettersLayout);
    InstallNativeEventConverter();
    // "a": a key-down, then its character: one event.
    mac::PostNativeMessage(Message(mac::kWmKeyDown, 'A'));
    mac::PostNativeMessage(Message(mac::kWmChar, 'a'));
    // An arrow gives no character: its event at once.
    mac::PostNativeMessage(Message(mac::kWmKeyDown, 37));
    // A letter whose character never came is posted before what follows.
    mac::PostNativeMessage(Message(mac::kWmKeyDown, 'B'));
    mac::PostNativeMessage(Message(mac::kWmKeyUp, 'B'));
    // Two wheel notches toward the user, with shift; the secondary button.
    mac::PostNativeMessage(Message(mac::kWmMouseWheel, (uint32_t(uint16_t(int16_t(-240))) << 16) | mac::kMkShift));
    mac::PostNativeMessage(Message(mac::kWmRButtonDown, mac::kMkRButton));
    mac::PostNativeMessage(Message(mac::kWmRButtonUp, 0));
    mac::PostNativeMessage(Message(mac::kWmMouseMove, 0));
    const std::vector<mac::EventRecord> events = TakeAll();
    ASSERT_EQ(events.size(), 7u);
    EXPECT_EQ(events[0].what, mac::kKeyDown);
    EXPECT_EQ(uint32_t(events[0].message), 0x0061u);
    EXPECT_EQ(uint32_t(events[1].message), 0x7B1Cu);
    EXPECT_EQ(events[2].what, mac::kKeyDown);
    EXPECT_EQ(uint32_t(events[2].message), 0x0B62u);
    EXPECT_EQ(events[3].what, mac::kKeyUp);
    EXPECT_EQ(events[4].what, 39);
    EXPECT_EQ(int16_t(uint16_t(events[4].message)), -2);
    EXPECT_EQ(events[4].modifiers & mac::kShiftKey, mac::kShiftKey);
    EXPECT_EQ(events[5].what, mac::kMouseDown);
    EXPECT_EQ(events[5].modifiers & mac::kControlKey, mac::kControlKey);
    EXPECT_EQ(events[6].what, mac::kMouseUp);
    EXPECT_EQ(events[6].modifiers & mac::kControlKey, mac::kControlKey);
    EXPECT_EQ(mac::GetNativeEventConverter(), &ConvertLayerNativeMessage);
    mac::SetKeyTranslator(nullptr);
}

}  // namespace
