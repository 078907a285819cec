// Input latency under Xvfb: an XTest key press to a focused view of a
// toolkit window (the display backend reads it, the toolkit's converter
// makes the layer's record, the window routes it to the view's KeyDown),
// beside a bare SDL window receiving the same key's press as SDL_KEYDOWN.
// The two take turns press by press in one run; both poll without sleeping.
// Counters: p50 and p99 in microseconds of each, and the p99 ratio.
#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "platform/display/Display.h"
#include "platform/toolbox/Events.h"
#include "platform/toolbox/NativeMessages.h"
#include "platform/toolbox/Windows.h"
// GCC 12 sees a false overlap in the std::string concatenation that names
// the display once it is inlined here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
#include "tests/support/XvfbDisplay.h"
#pragma GCC diagnostic pop
#include "ui/base/VKeySwitch.h"
#include "ui/events/VNativeEvent.h"
#include "ui/view/VWindow.h"

namespace {

using Clock = std::chrono::steady_clock;

class KeyView : public VFrame {
public:
    KeyView(VView* parent, const VRect& bounds) : VFrame(parent, &bounds) { SetTabStop(true); }
    int32_t KeyDown(VKeySwitch*) override {
        ++keys;
        return 0;
    }
    int32_t keys = 0;
};

double Percentile(std::vector<double> v, double q) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(q * double(v.size() - 1) + 0.5))];
}

void Focus(Display* x, Window w) {
    XSetInputFocus(x, w, RevertToParent, CurrentTime);
    XSync(x, False);
}

bool Viewable(Display* x, Window w) {
    XWindowAttributes a;
    return XGetWindowAttributes(x, w, &a) && a.map_state == IsViewable;
}

// Routes what reached the layer to the toolkit's windows.
void RouteLayerEvents() {
    display::PumpDisplay();
    mac::EventRecord e;
    while (mac::GetNextEvent(mac::kEveryEvent, &e))
        if (e.what != mac::kNullEvent) VWindow::DispatchLayerEvent(e);
}

void DrainSdl() {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
    }
}

void BM_InputLatencyXTestKey(benchmark::State& state) {
    if (!test_support::ProgramDisplay().Available() ||
        display::StartDisplay(display::kDisplayX11, false) != display::BackendKind::kX11) {
        state.SkipWithError("no X server");
        return;
    }
    InstallNativeEventConverter();
    auto* window = new VWindow(static_cast<VFrame*>(nullptr), kWindowTypeDocument, true, true, true);
    window->SetPosition(50, 50, false);
    window->SetSize(300, 200, false);
    auto* view = new KeyView(window, VRect(20, 20, 100, 40));
    window->SetVisible(true);
    view->TakeFocus();
    SDL_InitSubSystem(SDL_INIT_VIDEO);
    SDL_Window* bare = SDL_CreateWindow("bare", 500, 50, 300, 200, SDL_WINDOW_SHOWN);
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    Display* x = XOpenDisplay(nullptr);
    const Window ours = display::NativeWindowId(window->GetWindowRef());
    const Window theirs = bare && SDL_GetWindowWMInfo(bare, &info) ? info.info.x11.window : 0;
    const auto until = Clock::now() + std::chrono::seconds(10);
    while (x && theirs && (!Viewable(x, ours) || !Viewable(x, theirs)) && Clock::now() < until) {
        RouteLayerEvents();
        DrainSdl();
    }
    if (!x || !theirs || !Viewable(x, ours) || !Viewable(x, theirs)) {
        state.SkipWithError("windows not shown");
    } else {
        const KeyCode key = XKeysymToKeycode(x, XK_a);
        std::vector<double> ourTimes, bareTimes;
        for (auto _ : state) {
            // Ours: the press until the view's KeyDown ran.
            Focus(x, ours);
            RouteLayerEvents();
            const int32_t before = view->keys;
            auto t0 = Clock::now();
            XTestFakeKeyEvent(x, key, True, 0);
            XFlush(x);
            while (view->keys == before && Clock::now() < t0 + std::chrono::seconds(2)) RouteLayerEvents();
            ourTimes.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
            XTestFakeKeyEvent(x, key, False, 0);
            XSync(x, False);
            RouteLayerEvents();
            // Bare SDL: the press until SDL_KEYDOWN.
            Focus(x, theirs);
            DrainSdl();
            t0 = Clock::now();
            XTestFakeKeyEvent(x, key, True, 0);
            XFlush(x);
            for (bool down = false; !down && Clock::now() < t0 + std::chrono::seconds(2);) {
                SDL_Event e;
                while (!down && SDL_PollEvent(&e)) down = e.type == SDL_KEYDOWN;
            }
            bareTimes.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
            XTestFakeKeyEvent(x, key, False, 0);
            XSync(x, False);
            DrainSdl();
        }
        state.counters["ours_p50_us"] = Percentile(ourTimes, 0.5);
        state.counters["ours_p99_us"] = Percentile(ourTimes, 0.99);
        state.counters["sdl_p50_us"] = Percentile(bareTimes, 0.5);
        state.counters["sdl_p99_us"] = Percentile(bareTimes, 0.99);
        state.counters["p99_ratio"] = Percentile(ourTimes, 0.99) / std::max(Percentile(bareTimes, 0.99), 1e-9);
    }
    if (x) XCloseDisplay(x);
    if (bare) SDL_DestroyWindow(bare);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    delete window;
    mac::SetNativeEventConverter(nullptr);
    mac::DisposeAllWindows();
    display::StopDisplay();
}
BENCHMARK(BM_InputLatencyXTestKey)->Iterations(400)->Unit(benchmark::kMicrosecond);

}  // namespace
