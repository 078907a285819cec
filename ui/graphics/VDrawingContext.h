// A drawing context made on a window's port for one redraw, with the
// engine's platform interface. Headless, it records where drawing goes;
// nothing reaches a screen.
#pragma once

#include <cstdint>

#include "platform/toolbox/QuickDrawText.h"
#include "toolbox/objects/VObject.h"

class VDrawingContext : public VObject {
public:
    VDrawingContext(mac::GrafPort* port, int32_t platformInterface)
        : fPort(port), fPlatformInterface(platformInterface) {}

    mac::GrafPort* GetPort() const { return fPort; }
    int32_t GetPlatformInterface() const { return fPlatformInterface; }

private:
    mac::GrafPort* fPort;
    int32_t fPlatformInterface;
};
