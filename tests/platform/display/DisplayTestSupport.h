// The display tests' shared steps: the program's Xvfb with the X11 backend
// started on it for each test, waits that pump the display until a
// condition holds, and the witnesses read through the test's own X
// connection.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "platform/display/Display.h"
#include "platform/toolbox/Events.h"
#include "platform/toolbox/NativeMessages.h"
#include "platform/toolbox/Windows.h"
#include "tests/support/DisplayPump.h"
#include "tests/support/XvfbDisplay.h"

namespace display_test {

// Pumps the display until the condition holds; false after 10 s.
using test_support::PumpDisplayUntil;

// Every native message that came, in order, until one of `kind` did.
inline std::vector<mac::NativeMessage> MessagesUntil(uint32_t kind, std::vector<mac::NativeMessage>* all) {
    PumpDisplayUntil([&] {
        mac::NativeMessage m;
        while (mac::PeekNativeMessage(&m, true)) all->push_back(m);
        for (const auto& seen : *all)
            if (seen.message == kind) return true;
        return false;
    });
    return *all;
}

class OnXDisplay : public ::testing::Test {
protected:
    void SetUp() override {
        test_support::XvfbDisplay& x = test_support::ProgramDisplay();
        if (!x.Available()) GTEST_SKIP() << "no X server: " << x.Why();
        ASSERT_EQ(display::StartDisplay(display::kDisplayX11, false), display::BackendKind::kX11);
        fX = XOpenDisplay(x.Name().c_str());
        ASSERT_NE(fX, nullptr);
    }
    void TearDown() override {
        mac::DisposeAllWindows();
        display::StopDisplay();
        if (fX) XCloseDisplay(fX);
    }

    // The window's pixels as the X server holds them, 0x00RRGGBB.
    std::vector<uint32_t> ServerPixels(uint32_t xid, int width, int height) {
        XSync(fX, False);
        XImage* image = XGetImage(fX, xid, 0, 0, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
        std::vector<uint32_t> out;
        if (!image) return out;
        out.reserve(size_t(width) * size_t(height));
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) out.push_back(uint32_t(XGetPixel(image, x, y)) & 0x00FFFFFFu);
        XDestroyImage(image);
        return out;
    }

    // The top-level windows from the bottom of the stack to its top.
    std::vector<uint32_t> Stacking() {
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        std::vector<uint32_t> out;
        if (XQueryTree(fX, DefaultRootWindow(fX), &root, &parent, &children, &count)) {
            for (unsigned i = 0; i < count; ++i) out.push_back(uint32_t(children[i]));
            if (children) XFree(children);
        }
        return out;
    }

    Display* fX = nullptr;
};

}  // namespace display_test
