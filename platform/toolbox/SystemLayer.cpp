// The headless toolbox layer's system state.
#include "platform/toolbox/SystemLayer.h"

#include <unistd.h>

#include <climits>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

#include "platform/toolbox/WindowSystem.h"
#include "platform/toolbox/Windows.h"

namespace mac {

namespace {

struct LayerState {
    ApplicationRecord application;
    int32_t doubleClickTicks = 30;
    int32_t randomSeed = 1;
    uint8_t keys[256] = {};
    int32_t mouseX = 0;
    int32_t mouseY = 0;
    uint32_t buttonReleases = 0;
    int32_t releaseX = 0;
    int32_t releaseY = 0;
    int32_t screenWidth = 1024;
    int32_t screenHeight = 768;
    // Empty: the one device of the screen size.
    std::vector<ScreenDevice> devices;
    std::map<std::pair<int32_t, int32_t>, int32_t> options;
};

LayerState& Layer() {
    static LayerState state;
    return state;
}

}  // namespace

ApplicationRecord* SetLayerOption(int32_t first, int32_t selector, int32_t value) {
    if (first == 0 && selector == 158) return &Layer().application;
    Layer().options[{first, selector}] = value;
    return nullptr;
}

int32_t GetLayerOptionValue(int32_t first, int32_t selector) {
    const auto found = Layer().options.find({first, selector});
    return found == Layer().options.end() ? 0 : found->second;
}

OSErr QueryEnvironment(uint32_t selector, int32_t* answer) {
    if (selector != kEnvironmentSystemVersion) return kEnvironmentUnknownSelector;
    if (answer) *answer = kLayerSystemVersionCode;
    return noErr;
}

int32_t DoubleClickTicks() { return Layer().doubleClickTicks; }
void SetDoubleClickTicks(int32_t ticks) { Layer().doubleClickTicks = ticks; }

int16_t Random() {
    // Park and Miller's minimal standard generator; a seed of 0 would stay 0.
    int64_t seed = Layer().randomSeed;
    if (seed <= 0) seed = 1;
    seed = seed * 16807 % 0x7FFFFFFF;
    Layer().randomSeed = int32_t(seed);
    const auto r = int16_t(uint16_t(seed & 0xFFFF));
    return r == INT16_MIN ? 0 : r;
}

void SetRandomSeed(int32_t seed) { Layer().randomSeed = seed; }
int32_t RandomSeed() { return Layer().randomSeed; }

int16_t AsyncKeyState(uint8_t virtualKey) { return (Layer().keys[virtualKey] & 0x80) ? int16_t(0x8000) : 0; }

void GetKeyboardState(uint8_t state[256]) { std::memcpy(state, Layer().keys, 256); }

void SetKeyDown(uint8_t virtualKey, bool down) {
    LayerState& layer = Layer();
    uint8_t& k = layer.keys[virtualKey];
    // Virtual keys 1, 2 and 4 are the mouse buttons.
    const bool button = virtualKey == 1 || virtualKey == 2 || virtualKey == 4;
    if (button && !down && (k & 0x80)) {
        ++layer.buttonReleases;
        layer.releaseX = layer.mouseX;
        layer.releaseY = layer.mouseY;
    }
    k = down ? uint8_t(k | 0x80) : uint8_t(k & ~0x80);
}

void SetKeyToggled(uint8_t virtualKey, bool toggled) {
    uint8_t& k = Layer().keys[virtualKey];
    k = toggled ? uint8_t(k | 0x01) : uint8_t(k & ~0x01);
}

void ResetKeyboardState() { std::memset(Layer().keys, 0, sizeof Layer().keys); }

void ResetSystemLayer() { Layer() = LayerState{}; }

uint32_t ButtonReleaseCount(int32_t* x, int32_t* y) {
    if (x) *x = Layer().releaseX;
    if (y) *y = Layer().releaseY;
    return Layer().buttonReleases;
}

void GetMousePosition(int32_t* x, int32_t* y) {
    if (x) *x = Layer().mouseX;
    if (y) *y = Layer().mouseY;
}

void SetMousePosition(int32_t x, int32_t y) {
    Layer().mouseX = x;
    Layer().mouseY = y;
}

void GetScreenSize(int32_t* width, int32_t* height) {
    if (width) *width = Layer().screenWidth;
    if (height) *height = Layer().screenHeight;
}

void SetScreenSize(int32_t width, int32_t height) {
    Layer().screenWidth = width;
    Layer().screenHeight = height;
}

int32_t MenuBarHeight() { return 20; }

uint32_t ForegroundWindow() { return GetWindowSystemHandle(LayerFrontWindow()); }

uint32_t ParentWindow(uint32_t) { return 0; }

void GetWindowFrameInsets(uint32_t window, int16_t* left, int16_t* top, int16_t* right, int16_t* bottom) {
    int16_t e[4] = {};
    const WindowRef w = window ? GetWindowFromSystemHandle(window) : 0;
    const WindowSystemHooks& hooks = GetWindowSystemHooks();
    if (w && hooks.frameExtents && !hooks.frameExtents(w, &e[0], &e[1], &e[2], &e[3])) e[0] = e[1] = e[2] = e[3] = 0;
    if (left) *left = e[0];
    if (top) *top = e[1];
    if (right) *right = e[2];
    if (bottom) *bottom = e[3];
}

bool GetWindowClientArea(uint32_t window, int32_t* x, int32_t* y, int32_t* width, int32_t* height) {
    if (window == 0) {
        if (x) *x = 0;
        if (y) *y = 0;
        GetScreenSize(width, height);
        return true;
    }
    const WindowRef w = GetWindowFromSystemHandle(window);
    if (w == 0) return false;
    const Rect content = GetWindowBounds(w);
    if (x) *x = content.left;
    if (y) *y = content.top;
    if (width) *width = content.right - content.left;
    if (height) *height = content.bottom - content.top;
    return true;
}

int32_t CountScreenDevices() { return Layer().devices.empty() ? 1 : int32_t(Layer().devices.size()); }

bool GetScreenDevice(int32_t index, ScreenDevice* out) {
    if (!out || index < 1 || index > CountScreenDevices()) return false;
    if (!Layer().devices.empty()) {
        *out = Layer().devices[size_t(index - 1)];
        return true;
    }
    out->id = 1;
    out->left = 0;
    out->top = 0;
    out->right = Layer().screenWidth;
    out->bottom = Layer().screenHeight;
    return true;
}

uint32_t MainScreenDevice() { return Layer().devices.empty() ? 1 : Layer().devices.front().id; }

void SetScreenDevices(std::span<const ScreenDevice> devices) {
    Layer().devices.assign(devices.begin(), devices.end());
    if (devices.empty()) return;
    const ScreenDevice& main = devices.front();
    SetScreenSize(main.right - main.left, main.bottom - main.top);
}

bool GetApplicationPath(std::string* path) {
    char buffer[PATH_MAX + 1];
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer);
    // A full buffer may mean the path was cut.
    if (n <= 0 || size_t(n) >= sizeof buffer) return false;
    path->assign(buffer, size_t(n));
    return true;
}

int32_t PeriodicIdleTicks() { return 0; }
namespace {
int32_t gMediaLayerVersion = 0;
}  // namespace

int32_t MediaLayerVersion() { return gMediaLayerVersion; }
void SetMediaLayerVersion(int32_t version) { gMediaLayerVersion = version; }

}  // namespace mac
