// Real input into a shown window, from xdotool and XTest, as the layer's
// native messages and event records: buttons at their global points, the
// second button as a control-click, the middle button's own messages,
// the input method's pre-edit text, keys by virtual key and scan code,
// characters from the input method, the wheel, and double clicks by the
// layer's interval against the X server's times.
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xfixes.h>
#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/toolbox/Events.h"
#include "platform/toolbox/KeyTranslation.h"
#include "platform/toolbox/NativeMessages.h"
#include "platform/toolbox/SystemLayer.h"
#include "platform/toolbox/WindowSystem.h"
#include "tests/platform/display/DisplayTestSupport.h"

namespace {

using display_test::MessagesUntil;
using display_test::OnXDisplay;
using test_support::PumpDisplayUntil;
using test_support::CommandOutput;

// Drives a real X server with injected input and checks what the layer makes of it on two separate
// paths, the native message queue and the queue of event records. SetUp shows one window at a
// known place, gives it the keyboard focus and empties both queues. A test then injects input
// through xdotool, XTest or a pushed SDL event, and First pumps the display while it gathers
// native messages in fSeen. That list keeps growing, so a test that waits for a second message of
// the same kind clears it first.
class DisplayInputTest : public OnXDisplay {
protected:
    void SetUp() override {
        OnXDisplay::SetUp();
        // A skip or fatal failure in the base SetUp returns only from the base, so without this
        // check the window would be made with no backend started or no connection in fX.
        if (IsSkipped() || HasFatalFailure()) return;
        const uint8_t title[] = {5, 'I', 'n', 'p', 'u', 't'};
        // The rectangle is top, left, bottom, right: the window is 400 wide and 300 high with its
        // corner at h 200, v 100. Client points expected in the tests are the global point less
        // that corner, so 250, 150 becomes 50, 50.
        fWindow = mac::NewWindow({100, 200, 400, 600}, title, true, 0, mac::kWindowInFront, true, 0);
        fXid = display::NativeWindowId(fWindow);
        ASSERT_NE(fXid, 0u);
        // Mapping takes effect only once the server has handled it, and X refuses the focus to a
        // window that is not viewable, so this wait must come before windowfocus.
        ASSERT_TRUE(PumpDisplayUntil([&] {
            XWindowAttributes a{};
            XSync(fX, False);
            return XGetWindowAttributes(fX, fXid, &a) && a.map_state == IsViewable;
        }));
        ASSERT_TRUE(Run("windowfocus --sync " + std::to_string(fXid)));
        ASSERT_TRUE(PumpDisplayUntil([] { return true; }));
        mac::FlushEvents(mac::kEveryEvent, 0);
        while (mac::PeekNativeMessage(nullptr, true)) {
        }
    }

    // xdotool's --sync can miss the motion it waits for on a loaded machine:
    // a run that timed out is tried once more.
    bool Run(const std::string& arguments) {
        return CommandOutput("xdotool " + arguments).has_value() || CommandOutput("xdotool " + arguments).has_value();
    }

    // The first message of a kind among those that came until it did.
    mac::NativeMessage First(uint32_t kind) {
        // Messages gathered earlier count too: if a press and its release arrive in one pump,
        // First for the release finds it already in fSeen. For the same reason an old message of
        // that kind is returned when fSeen was not cleared.
        MessagesUntil(kind, &fSeen);
        for (const auto& m : fSeen)
            if (m.message == kind) return m;
        ADD_FAILURE() << "no message " << std::hex << kind;
        return {};
    }

    // A keycode with no symbol, 0 when none is free.
    KeyCode SpareKeycode() {
        int low = 0, high = 0;
        XDisplayKeycodes(fX, &low, &high);
        int perCode = 0;
        KeySym* map = XGetKeyboardMapping(fX, KeyCode(low), high - low + 1, &perCode);
        KeyCode spare = 0;
        for (int code = low; map && code <= high && spare == 0; ++code) {
            bool empty = true;
            // The map holds perCode symbols for each keycode, so the row of a code starts at (code
            // - low) * perCode. A symbol in any column means the key is taken.
            for (int i = 0; i < perCode; ++i) empty &= map[(code - low) * perCode + i] == NoSymbol;
            if (empty) spare = KeyCode(code);
        }
        if (map) XFree(map);
        return spare;
    }

    // Looks only at what is already in fSeen and does not pump, so it has to follow a wait.
    int Count(uint32_t kind) const {
        int n = 0;
        for (const auto& m : fSeen) n += m.message == kind;
        return n;
    }

    mac::WindowRef fWindow = 0;
    uint32_t fXid = 0;
    std::vector<mac::NativeMessage> fSeen;
};

TEST_F(DisplayInputTest, AClickPostsDownAndUpAtItsGlobalPoint) {
    ASSERT_TRUE(Run("mousemove --sync 250 150 click 1"));
    const mac::NativeMessage down = First(mac::kWmLButtonDown);
    const mac::NativeMessage up = First(mac::kWmLButtonUp);
    EXPECT_EQ(down.h, 250);
    EXPECT_EQ(down.v, 150);
    EXPECT_EQ(down.lParam, mac::PackClientPoint(50, 50));
    EXPECT_EQ(down.wParam & mac::kMkLButton, mac::kMkLButton);
    EXPECT_EQ(down.window, mac::GetWindowSystemHandle(fWindow));
    EXPECT_EQ(up.h, 250);
    mac::EventRecord e;
    ASSERT_TRUE(mac::GetNextEvent(mac::EventMaskOf(mac::kMouseDown), &e));
    EXPECT_EQ(e.whereH, 250);
    EXPECT_EQ(e.whereV, 150);
    EXPECT_EQ(e.modifiers & mac::kControlKey, 0);
    ASSERT_TRUE(mac::GetNextEvent(mac::EventMaskOf(mac::kMouseUp), &e));
    EXPECT_EQ(e.whereH, 250);
}

TEST_F(DisplayInputTest, TheSecondButtonIsAControlClickAndTheWheelStepsBy120) {
    ASSERT_TRUE(Run("mousemove --sync 260 160 click 3"));
    const mac::NativeMessage down = First(mac::kWmRButtonDown);
    EXPECT_EQ(down.wParam & mac::kMkRButton, mac::kMkRButton);
    mac::EventRecord e;
    ASSERT_TRUE(mac::GetNextEvent(mac::EventMaskOf(mac::kMouseDown), &e));
    EXPECT_EQ(e.modifiers & mac::kControlKey, mac::kControlKey);
    ASSERT_TRUE(Run("click 4"));
    const mac::NativeMessage wheel = First(mac::kWmMouseWheel);
    // The delta is the signed high word of wParam. A step down, -120, is stored there as 0xFF88
    // and comes out negative only through the 16-bit cast.
    EXPECT_EQ(int16_t(wheel.wParam >> 16), 120);
    ASSERT_TRUE(Run("click 5"));
    // Without this, First would hand back the upward step still in fSeen.
    fSeen.clear();
    EXPECT_EQ(int16_t(First(mac::kWmMouseWheel).wParam >> 16), -120);
}

TEST_F(DisplayInputTest, TheMiddleButtonPostsItsOwnMessagesAndNoEventRecord) {
    ASSERT_TRUE(Run("mousemove --sync 270 170 click 2"));
    const mac::NativeMessage down = First(mac::kWmMButtonDown);
    const mac::NativeMessage up = First(mac::kWmMButtonUp);
    EXPECT_EQ(down.wParam & mac::kMkMButton, mac::kMkMButton);
    EXPECT_EQ(up.wParam & mac::kMkMButton, 0u);
    EXPECT_EQ(down.h, 270);
    EXPECT_EQ(down.lParam, mac::PackClientPoint(70, 70));
    mac::EventRecord e;
    // The release has been seen by now, so a record made by the press would already be in the
    // queue.
    EXPECT_FALSE(mac::GetNextEvent(mac::EventMaskOf(mac::kMouseDown), &e));
}

TEST_F(DisplayInputTest, TheInputMethodsPreEditTextReachesTheLayer) {
    // No input method runs on the test's server: its events are put where
    // the X11 driver puts them.
    Uint32 sdlId = 0;
    // Pushed SDL events name their window by SDL's own id, so small ids are tried until one has
    // this test's X window behind it. SDL_GetWindowWMInfo needs the version filled in before the
    // call.
    for (Uint32 id = 1; id < 64 && sdlId == 0; ++id) {
        SDL_Window* w = SDL_GetWindowFromID(id);
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        if (w && SDL_GetWindowWMInfo(w, &info) && info.info.x11.window == fXid) sdlId = id;
    }
    ASSERT_NE(sdlId, 0u);
    SDL_Event edit{};
    edit.edit.type = SDL_TEXTEDITING;
    edit.edit.windowID = sdlId;
    std::strcpy(edit.edit.text, "\xE3\x81\xAB\xE3\x81\xBB");  // にほ
    // Counted in characters, not bytes: the two kana take six bytes of UTF-8, and 2 puts the
    // cursor after both.
    edit.edit.start = 2;
    edit.edit.length = 0;
    ASSERT_EQ(SDL_PushEvent(&edit), 1);
    First(mac::kWmImeComposition);
    EXPECT_EQ(Count(mac::kWmImeStartComposition), 1);
    mac::Composition composing;
    ASSERT_TRUE(mac::GetComposition(&composing));
    EXPECT_EQ(composing.text, U"\u306B\u307B");
    EXPECT_EQ(composing.cursor, 2);
    EXPECT_EQ(composing.window, mac::GetWindowSystemHandle(fWindow));

    SDL_Event commit{};
    commit.text.type = SDL_TEXTINPUT;
    commit.text.windowID = sdlId;
    std::strcpy(commit.text.text, "\xE6\x97\xA5");  // 日
    ASSERT_EQ(SDL_PushEvent(&commit), 1);
    First(mac::kWmImeEndComposition);
    EXPECT_FALSE(mac::GetComposition(&composing));
    EXPECT_EQ(First(mac::kWmChar).wParam, 0x65E5u);
}

TEST_F(DisplayInputTest, KeysGiveVirtualKeysScanCodesAndCharacters) {
    ASSERT_TRUE(Run("key a"));
    const mac::NativeMessage down = First(mac::kWmKeyDown);
    EXPECT_EQ(down.wParam, 65u);
    EXPECT_EQ((down.lParam >> 16) & 0xFF, 0x1E);
    EXPECT_EQ(down.lParam & mac::kKeyPreviousStateFlag, 0);
    EXPECT_EQ(First(mac::kWmChar).wParam, uint32_t('a'));
    First(mac::kWmKeyUp);
    mac::EventRecord e;
    ASSERT_TRUE(mac::GetNextEvent(mac::EventMaskOf(mac::kKeyDown), &e));
    EXPECT_EQ(e.message & 0xFF, uint32_t('a'));
    // ToAscii reads the X server's keymap.
    uint8_t state[256] = {};
    uint16_t out[2] = {};
    EXPECT_EQ(mac::ToAscii(65, 0x1E, state, out, 0), 1);
    EXPECT_EQ(out[0], uint16_t('a'));

    fSeen.clear();
    mac::FlushEvents(mac::kEveryEvent, 0);
    ASSERT_TRUE(Run("key shift+b"));
    EXPECT_EQ(First(mac::kWmChar).wParam, uint32_t('B'));
    ASSERT_TRUE(mac::GetNextEvent(mac::EventMaskOf(mac::kKeyDown), &e));
    EXPECT_EQ(e.message & 0xFF, uint32_t('B'));
    EXPECT_EQ(e.modifiers & mac::kShiftKey, mac::kShiftKey);

    // é on a key of its own first: xdotool would map one only while it
    // types, and take it back before the display reads the key.
    fSeen.clear();
    const KeyCode spare = SpareKeycode();
    ASSERT_NE(spare, 0);
    KeySym eacute = XK_eacute;
    XChangeKeyboardMapping(fX, spare, 1, &eacute, 1);
    XSync(fX, False);
    PumpDisplayUntil([] { return true; });
    ASSERT_TRUE(CommandOutput("LC_ALL=C.UTF-8 xdotool type \xC3\xA9").has_value());
    EXPECT_EQ(First(mac::kWmChar).wParam, 0xE9u);
    KeySym none = NoSymbol;
    // The keymap belongs to the server and not to this connection, so the change would otherwise
    // stay for the tests that follow.
    XChangeKeyboardMapping(fX, spare, 1, &none, 1);
    XSync(fX, False);
}

TEST_F(DisplayInputTest, DoubleClicksGoByTheLayersIntervalInServerTime) {
    ASSERT_TRUE(Run("mousemove --sync 300 170"));
    mac::SetDoubleClickTicks(30);  // half a second
    // Presses 100 ms apart by the server's clock: a double click.
    XTestFakeButtonEvent(fX, 1, True, 0);
    XTestFakeButtonEvent(fX, 1, False, 0);
    // The last argument is a delay in milliseconds that the server waits out itself. With 0 for
    // the release and 100 here, the presses are 100 ms apart by its clock, whatever time the test
    // takes to send them.
    XTestFakeButtonEvent(fX, 1, True, 100);
    XTestFakeButtonEvent(fX, 1, False, 0);
    XFlush(fX);
    First(mac::kWmLButtonDblClk);
    EXPECT_EQ(Count(mac::kWmLButtonDown), 1);
    // A second apart: two presses.
    fSeen.clear();
    XTestFakeButtonEvent(fX, 1, True, 600);
    XTestFakeButtonEvent(fX, 1, False, 0);
    XTestFakeButtonEvent(fX, 1, True, 1000);
    XTestFakeButtonEvent(fX, 1, False, 0);
    XFlush(fX);
    // First would stop at the first release, so the queue is drained here until both have come.
    // The presses before them are then in fSeen as well.
    PumpDisplayUntil([&] {
        mac::NativeMessage m;
        while (mac::PeekNativeMessage(&m, true)) fSeen.push_back(m);
        return Count(mac::kWmLButtonUp) == 2;
    });
    EXPECT_EQ(Count(mac::kWmLButtonDown), 2);
    EXPECT_EQ(Count(mac::kWmLButtonDblClk), 0);
}

TEST_F(DisplayInputTest, TheCursorIsTheRecordsImageAndMaskAtItsHotSpot) {
    ASSERT_TRUE(Run("mousemove --sync 300 200"));
    // The image takes bytes 0 to 31 and the mask 32 to 63, two bytes a row with the leftmost pixel
    // in the high bit, so 0xF0 covers columns 0 to 3. The hot spot follows as two big-endian
    // words, v before h.
    uint8_t record[mac::kCursorRecordSize] = {};
    for (int row = 0; row < 4; ++row) {
        record[row * 2] = 0xF0;       // image: black
        record[32 + row * 2] = 0xF0;  // mask: opaque
    }
    record[32 + 10] = 0x80;  // row 5, column 0: white, opaque
    record[65] = 2;          // hot spot v
    record[67] = 3;          // hot spot h
    mac::SetCursor(record);
    // The server reports the cursor in force at the pointer, hence the move into the window above.
    // Size and hot spot tell this cursor from the one shown before it.
    const auto shown = [&](int xhot, int yhot) {
        XFixesCursorImage* c = XFixesGetCursorImage(fX);
        const bool ok = c && c->width == 16 && c->height == 16 && c->xhot == xhot && c->yhot == yhot;
        if (c) XFree(c);
        return ok;
    };
    ASSERT_TRUE(PumpDisplayUntil([&] { return shown(3, 2); }));
    XFixesCursorImage* c = XFixesGetCursorImage(fX);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(uint32_t(c->pixels[0]), 0xFF000000u);
    EXPECT_EQ(uint32_t(c->pixels[5 * 16]), 0xFFFFFFFFu);
    EXPECT_EQ(uint32_t(c->pixels[15]) >> 24, 0u);
    XFree(c);
    mac::SetCursor(nullptr);
    ASSERT_TRUE(PumpDisplayUntil([&] { return !shown(3, 2); }));
}

TEST_F(DisplayInputTest, ACapturedWindowTakesTheClicksOutsideIt) {
    // Asks the server by trying: only one client can hold the pointer, so AlreadyGrabbed means
    // another connection has it. A grab that succeeds is given back at once and synced, or the
    // probe itself would block the capture it is waiting for.
    const auto grabbed = [&] {
        const int r = XGrabPointer(fX, DefaultRootWindow(fX), False, ButtonPressMask, GrabModeAsync, GrabModeAsync,
                                   None, None, CurrentTime);
        if (r == GrabSuccess) XUngrabPointer(fX, CurrentTime);
        XSync(fX, False);
        return r == AlreadyGrabbed;
    };
    // Taken as after a press in the window.
    ASSERT_TRUE(Run("mousemove --sync 300 200"));
    mac::SetMouseCapture(fWindow);
    EXPECT_EQ(mac::GetMouseCapture(), fWindow);
    ASSERT_TRUE(PumpDisplayUntil(grabbed));
    // The point is to the left of the window and above it, so its client point is negative: 50 -
    // 200 and 60 - 100.
    ASSERT_TRUE(Run("mousemove --sync 50 60 click 1"));
    const mac::NativeMessage down = First(mac::kWmLButtonDown);
    EXPECT_EQ(down.window, mac::GetWindowSystemHandle(fWindow));
    EXPECT_EQ(down.h, 50);
    EXPECT_EQ(down.v, 60);
    EXPECT_EQ(down.lParam, mac::PackClientPoint(-150, -40));
    mac::ReleaseMouseCapture();
    EXPECT_EQ(mac::GetMouseCapture(), 0u);
    ASSERT_TRUE(PumpDisplayUntil([&] { return !grabbed(); }));
}

}  // namespace
