// Clicks, key strokes and shortcuts: building them from the layer's event
// records and input state, decoding keys, matching strokes and the text a
// shortcut shows.
#include <gtest/gtest.h>

#include <string>

#include "platform/toolbox/ScriptManager.h"
#include "platform/toolbox/SystemLayer.h"
#include "platform/toolbox/Windows.h"
#include "toolbox/strings/VUniString.h"
#include "ui/base/ToolkitStrings.h"
#include "ui/base/VClic.h"
#include "ui/base/VKeySwitch.h"
#include "ui/base/VShortcut.h"

namespace {

// Feeds hand-made event records and simulated input state to clicks, key strokes and shortcuts and
// checks what they make of them. Event fills a record with a fixed time of 1234, and the tables of
// cases run one set of checks over many inputs. Keys held down and the lead-byte test are state of
// the layer that outlives a test, so the tests that set them also clear them before they end.
mac::EventRecord Event(uint16_t what, uint32_t message, int16_t v, int16_t h, uint16_t modifiers) {
    mac::EventRecord e;
    e.what = what;
    e.message = message;
    e.when = 1234;
    e.whereV = v;
    e.whereH = h;
    e.modifiers = modifiers;
    return e;
}

// Converts to UTF-8 through a zeroed buffer of 256 bytes, so results can be compared with plain
// literals.
std::string Text(const VString& s) {
    char buffer[256] = {};
    s.ToCString(buffer, sizeof buffer, kCharSetUTF8);
    return buffer;
}

TEST(VClic, FromEventsOfEachKind) {
    struct Case {
        uint16_t what;
        uint32_t message;
        bool buttonDown;
        bool released;
        int16_t wheel;
    };
    // The wheel distance travels in the low 16 bits of the message: -3 is stored as 0xFFFD and
    // must be read back as a signed number.
    const Case cases[] = {
        {mac::kMouseDown, 0, false, false, 0},
        // A mouse-up is a release even while another button is down.
        {mac::kMouseUp, 0, true, true, 0},
        {kWheelEvent, uint32_t(uint16_t(int16_t(-3))), false, true, -3},
        {kWheelEvent, 2, true, false, 2},
    };
    for (const Case& c : cases) {
        // A wheel event says nothing of the button, so its released state follows this key: up
        // gives released, down gives not released. For mouse-down and mouse-up the kind of event
        // decides, whatever the key says.
        mac::SetKeyDown(0x02, c.buttonDown);
        const mac::EventRecord e = Event(c.what, c.message, 40, 30, mac::kShiftKey | mac::kControlKey);
        const VClic click(&e, 0);
        SCOPED_TRACE(c.what);
        EXPECT_EQ(click.IsReleased(), c.released);
        EXPECT_EQ(click.GetWheelDelta(), c.wheel);
        // No window under the point: the global point itself.
        EXPECT_EQ(click.GetX(), 30);
        EXPECT_EQ(click.GetY(), 40);
        EXPECT_TRUE(click.IsShiftKey());
        // The control modifier makes the click contextual but does not count as the command key.
        EXPECT_TRUE(click.IsContextual());
        EXPECT_FALSE(click.IsCommandKey());
        EXPECT_EQ(click.GetTicks(), 1234u);
        EXPECT_EQ(click.GetClickCount(), 0);
        mac::EventRecord copy;
        click.GetEvent(&copy);
        // The record comes back with its raw message, so a wheel distance of -3 is still 0xFFFD
        // here.
        EXPECT_EQ(uint32_t(copy.message), c.message);
    }
    mac::SetKeyDown(0x02, false);
}

TEST(VClic, LocalToTheWindowUnderThePointAndOriginKept) {
    const uint8_t title[] = {1, 'W'};
    // The order is top, left, bottom, right. The point v 120, h 230 therefore becomes x = 230 -
    // 200 = 30 and y = 120 - 100 = 20 inside the window.
    const mac::Rect bounds{100, 200, 300, 500};
    mac::WindowRef window = mac::NewWindow(bounds, title, true, 0, mac::kWindowInFront, false, 0);
    ASSERT_NE(window, 0u);
    const mac::EventRecord e = Event(mac::kMouseDown, 0, 120, 230, 0);
    VClic click(&e, 0, true);
    EXPECT_EQ(click.GetX(), 30);
    EXPECT_EQ(click.GetY(), 20);
    // The third constructor argument makes this a double click, with a click count of exactly 2.
    EXPECT_TRUE(click.IsDoubleClick());
    EXPECT_FALSE(click.IsTripleClick());
    // Moves the position from (30, 20) to (20, 15) while the origin stays where the click was
    // made.
    click.Offset(-10, -5);
    int32_t ox = 0, oy = 0;
    click.GetOrigin(&ox, &oy);
    EXPECT_EQ(ox, 30);
    EXPECT_EQ(oy, 20);
    // A copy keeps every field.
    const VClic copy = click;
    EXPECT_EQ(copy.GetX(), 20);
    EXPECT_TRUE(copy.IsFromEvent());
    EXPECT_EQ(copy.GetClickCount(), 2);
    mac::DisposeWindow(window);
}

TEST(VClic, NowReadsTheInputState) {
    mac::SetMousePosition(7, 9);
    mac::SetKeyDown(0x02, true);
    mac::SetKeyDown(0x11, true);
    // Without an event the click takes its position, button and modifiers from the input state set
    // above.
    const VClic now;
    EXPECT_EQ(now.GetX(), 7);
    EXPECT_EQ(now.GetY(), 9);
    EXPECT_FALSE(now.IsReleased());
    EXPECT_TRUE(now.IsContextual());
    EXPECT_TRUE(now.IsCommandKey());
    EXPECT_FALSE(now.IsFromEvent());
    mac::ResetKeyboardState();
    EXPECT_TRUE(VClic().IsReleased());
}

TEST(VKeySwitch, DecodesKeyEvents) {
    struct Case {
        uint32_t message;
        uint16_t modifiers;
        char16_t character;
        uint16_t keyCode;
        uint8_t modifierSet;
    };
    // The low byte of the message is the character and the byte above it the key. 0x7A10 is key
    // 0x7A, which becomes code 158, with character 0x10, which is dropped as a control character.
    // A letter's code is its capital, and the keypad 5 keeps its character but has a code of its
    // own, 133.
    const Case cases[] = {
        {0x0061, 0, u'a', 'A', 0},                             // "a" on the A key
        {0x2409, 0, 0, 13, 0},                                 // Return: a control character is 0
        {0x7A10, kModifierShift, 0, 158, kKeyShift},           // F1 with shift
        {0x337F, 0, 0, 149, kKeyCommand},                      // Ctrl+Backspace: 0x7F becomes 0x08 with command
        {0x5735, kModifierCommand | kModifierOption, u'5', 133, kKeyCommand | kKeyOption},  // keypad 5
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const mac::EventRecord e = Event(mac::kKeyDown, c.message, 0, 0, c.modifiers);
        VKeySwitch key;
        EXPECT_TRUE(key.SetFromEvent(&e, false));
        EXPECT_TRUE(key.IsFromEvent());
        EXPECT_EQ(key.GetCharacter(), c.character);
        EXPECT_EQ(key.GetKeyCode(), c.keyCode);
        EXPECT_EQ(key.GetModifierSet(), c.modifierSet);
    }
    const mac::EventRecord backspace = Event(mac::kKeyDown, 0x337F, 0, 0, 0);
    // The record has no modifiers, yet the character 0x7F turns into 0x08 and the command modifier
    // is added. The record handed back by GetEvent carries that modifier too.
    const VKeySwitch key(&backspace, true);
    EXPECT_EQ(key.GetMacChar(), 0x08);
    EXPECT_TRUE(key.IsRepeat());
    mac::EventRecord copy;
    key.GetEvent(&copy);
    EXPECT_EQ(copy.modifiers & kModifierCommand, kModifierCommand);
}

// The lead byte ranges of Shift-JIS: 0x82 is a lead byte, while 0xA0 is not and so can't start a
// new pair in the test below.
bool ShiftJisLead(const uint8_t* p) { return (*p >= 0x81 && *p <= 0x9F) || (*p >= 0xE0 && *p <= 0xFC); }

TEST(VKeySwitch, DoubleByteCharacterTakesTwoEvents) {
    mac::SetCurrentScriptLeadByteTest(&ShiftJisLead);
    VKeySwitch key;
    const mac::EventRecord lead = Event(mac::kKeyDown, 0x0082, 0, 0, kModifierShift);
    // False means that the character is still incomplete. Until the second byte arrives the key
    // shows nothing of the first event, not even its shift.
    EXPECT_FALSE(key.SetFromEvent(&lead, false));
    EXPECT_FALSE(key.IsFromEvent());
    EXPECT_EQ(key.GetCharacter(), 0);
    EXPECT_EQ(key.GetModifierSet(), 0);
    const mac::EventRecord trail = Event(mac::kKeyDown, 0x00A0, 0, 0, 0);
    EXPECT_TRUE(key.SetFromEvent(&trail, false));
    EXPECT_TRUE(key.IsFromEvent());
    // A copy made half-way keeps the pending byte.
    VKeySwitch half;
    EXPECT_FALSE(half.SetFromEvent(&lead, false));
    VKeySwitch copy = half;
    EXPECT_TRUE(copy.SetFromEvent(&trail, false));
    // Both went through the same two bytes, so a copy that lost the pending 0x82 would have read
    // 0xA0 alone and differ here.
    EXPECT_EQ(copy.GetCharacter(), key.GetCharacter());
    // The lead-byte test is shared by all keys, so leaving it in place would change how later
    // tests decode theirs.
    mac::SetCurrentScriptLeadByteTest(nullptr);
}

TEST(VKeySwitch, MatchesOnlyWhereModifiersMatter) {
    const VKeySwitch ctrlS(0, 'S', true, false, false);
    // The three strokes use the same key, 0x01. Without Ctrl the character is 0x73, a small s;
    // with Ctrl it is the control character 0x13, which still has to match 'S'.
    const mac::EventRecord plain = Event(mac::kKeyDown, 0x0173, 0, 0, 0);
    const mac::EventRecord withCtrl = Event(mac::kKeyDown, 0x0113, 0, 0, kModifierCommand);
    const mac::EventRecord withCtrlAlt = Event(mac::kKeyDown, 0x0113, 0, 0, kModifierCommand | kModifierOption);
    EXPECT_FALSE(VKeySwitch::Matches(ctrlS, VKeySwitch(&plain, false)));
    EXPECT_TRUE(ctrlS == VKeySwitch(&withCtrl, false));
    EXPECT_TRUE(ctrlS != VKeySwitch(&withCtrlAlt, false));
    // With option not mattering, Alt is ignored either way.
    VKeySwitch loose = ctrlS;
    // Clears just the bit that makes option count; the key and the command modifier must still
    // agree.
    loose.SetModifierSet(uint8_t(ctrlS.GetModifierSet() & ~kKeyOptionMatters));
    EXPECT_TRUE(VKeySwitch::Matches(loose, VKeySwitch(&withCtrlAlt, false)));
    EXPECT_TRUE(VKeySwitch::Matches(loose, VKeySwitch(&withCtrl, false)));
    // Another key never matches.
    EXPECT_FALSE(VKeySwitch::Matches(ctrlS, VKeySwitch(0, 'T', true, false, false)));
}

TEST(VShortcut, DisplayText) {
    struct Case {
        int16_t key;
        bool command, option, shift;
        const char* text;
    };
    // Modifiers appear in the order Ctrl, Alt, Shift, joined by plus signs. Codes such as 133, 153
    // and 158 are no letters and are shown by the name of their key.
    const Case cases[] = {
        {'S', true, false, true, "Ctrl+Shift+S"},
        {'S', false, false, false, "S"},
        {133, false, false, false, "5"},  // keypad 5
        {158, false, true, false, "Alt+F1"},
        {153, true, true, true, "Ctrl+Alt+Shift+Esc"},
    };
    for (const Case& c : cases) {
        const VShortcut shortcut(7, c.key, c.command, c.option, c.shift, false);
        VStr<255> text;
        shortcut.GetDisplayText(text);
        EXPECT_EQ(Text(text), c.text);
    }
    const VShortcut a(7, 'A', false, false, false, false), b(7, 'B', true, false, false, true);
    // Sameness goes by the command number alone: a and b differ in key, modifier and flag but
    // share 7, while the same key under 8 is another shortcut.
    EXPECT_TRUE(a.IsSameShortcut(b));
    EXPECT_FALSE(a.IsSameShortcut(VShortcut(8, 'A', false, false, false, false)));
}

TEST(ToolkitStrings, BuiltInKeyNames) {
    EXPECT_EQ(BuiltInToolkitString(kKeyNamesList, 2), "Ctrl");
    EXPECT_EQ(BuiltInToolkitString(kKeyNamesList, 4), "Shift");
    // An unknown index gives an empty text and no error, so callers have to cope with a missing
    // name.
    EXPECT_TRUE(BuiltInToolkitString(kKeyNamesList, 999).empty());
    VStr<63> missing;
    GetToolkitString(missing, 1, 1);
    EXPECT_TRUE(missing.IsEmpty());
}

}  // namespace
