// The contexts of the toolbox layer's ports: one context over a port's
// pixel map while callers hold it (given out again to nested callers,
// deleted with its state at the last release), and the layer's default
// context, which stands for ports without pixels and draws nowhere.
#include <algorithm>
#include <vector>

#include "platform/gdi/GdiInternal.h"
#include "platform/toolbox/QuickDrawText.h"
#include "platform/toolbox/WindowSystem.h"

namespace gdi {

namespace {

struct Held {
    mac::GrafPort* port = nullptr;  // null: the default context
    HDC dc = 0;
    int32_t count = 0;
};

struct PortContexts {
    std::vector<Held> held;  // in the order they were first taken
    HDC defaultContext = 0;
};

PortContexts& State() {
    static PortContexts state;
    return state;
}

}  // namespace

HDC GetLayerDefaultDeviceContext() {
    PortContexts& s = State();
    if (!detail::FindDC(s.defaultContext)) s.defaultContext = CreateInformationContext(ScreenMetrics());
    return s.defaultContext;
}

HDC GetPortDeviceContext() {
    PortContexts& s = State();
    mac::GrafPort* port = mac::GetPort();
    if (!mac::GetPortPixelMap(port)) port = nullptr;
    for (Held& h : s.held) {
        if (h.port == port && detail::FindDC(h.dc)) {
            ++h.count;
            return h.dc;
        }
    }
    const HDC dc = port ? CreatePortContext(port) : GetLayerDefaultDeviceContext();
    if (!dc) return 0;
    s.held.push_back(Held{port, dc, 1});
    return dc;
}

void ReleasePortDeviceContext() {
    PortContexts& s = State();
    if (s.held.empty()) return;
    mac::GrafPort* port = mac::GetPort();
    if (!mac::GetPortPixelMap(port)) port = nullptr;
    auto found = std::find_if(s.held.rbegin(), s.held.rend(), [&](const Held& h) { return h.port == port; });
    // A release with another port current gives back the last one taken.
    if (found == s.held.rend()) found = s.held.rbegin();
    if (--found->count > 0) return;
    if (found->port) DeleteDC(found->dc);
    s.held.erase(std::next(found).base());
}

namespace detail {

void ResetPortContexts() {
    PortContexts& s = State();
    s.held.clear();
    s.defaultContext = 0;
}

}  // namespace detail

}  // namespace gdi
