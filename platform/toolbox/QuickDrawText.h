// The drawing port's text state: an in-memory port record with its text
// font, size, style and transfer mode, the current port, and the table that
// ties font names to font numbers, and the port's one-bit pixel map. Only
// what the text-style saver, the font lists and small icons need.
#pragma once

#include <cstdint>
#include <string>

namespace raster {
class PixelMap;
}

namespace mac {

struct Rect {
    int16_t top = 0;
    int16_t left = 0;
    int16_t bottom = 0;
    int16_t right = 0;
};

// A one-bit pixel map: bit 7 of the first byte is the top-left pixel;
// a set bit is black. No pixel map (baseAddr null) draws nothing.
struct BitMap {
    uint8_t* baseAddr = nullptr;
    int16_t rowBytes = 0;
    Rect bounds;
};

// A colour of the drawing globals: three 16-bit components.
struct RGBColor {
    uint16_t red = 0;
    uint16_t green = 0;
    uint16_t blue = 0;
};

// A drawing port as the layers above name it in their 32-bit slots and
// hook tables (0 = none).
using PortId = uint32_t;

struct GrafPort {
    BitMap portBits;
    int16_t txFont = 0;
    int16_t txSize = 0;
    int16_t txFace = 0;
    int16_t txMode = 1;  // srcOr
    // What the ports of QuickDrawPorts.h draw with.
    Rect portRect;
    int16_t penH = 0;
    int16_t penV = 0;
    RGBColor foreColor;
    RGBColor backColor{0xFFFF, 0xFFFF, 0xFFFF};
    // The colour pixel map of a window's port (its origin at the port's
    // (0, 0)); null draws into portBits instead.
    raster::PixelMap* pixels = nullptr;
    // The clip region, a region handle the port owns (QuickDrawPorts.h);
    // 0 leaves the port wide open.
    uint32_t clipRgn = 0;
};

// The port drawing goes to; a process-wide port until SetPort chose another.
GrafPort* GetPort();
// Null puts the process-wide port back.
void SetPort(GrafPort* port);
// Back to the state at load: the process's own port, fresh, is current and
// only the system font has a number.
void ResetQuickDrawText();

// Text settings of a given port; a null port means the current one.
int16_t GetPortTextFont(const GrafPort* port);
int16_t GetPortTextSize(const GrafPort* port);
int16_t GetPortTextFace(const GrafPort* port);
int16_t GetPortTextMode(const GrafPort* port);
// On the current port.
void SetPortTextFont(int16_t font);
void SetPortTextSize(int16_t size);
void SetPortTextFace(int16_t face);
void SetPortTextMode(int16_t mode);

// Font numbers: 0 is the system font; a name seen for the first time gets
// the next free number. Names compare exactly, at most 255 bytes (UTF-8).
int16_t GetFontNumberByName(const std::string& name);
// Empty for a number that no name was given.
std::string GetFontNameOfNumber(int16_t number);

}  // namespace mac
