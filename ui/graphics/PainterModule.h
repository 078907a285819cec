// The painters' module state: the table of painter looks (made through the
// factory the start-up installs), the screen's pixel density, the palette
// table, the image library's blending functions, the grow-box icon and the
// painter numbering; and the makers of the drawing layer's bitmaps from
// the toolbox layer's bit maps and pixel maps, which the colour icons use.
#pragma once

#include <cstdint>

#include "platform/gdi/Gdi.h"
#include "platform/toolbox/QuickDrawText.h"

class VIcon;
class VLookHandler;
class VPainter;

// What the module asks of the layers above it, installed at start-up.
struct PainterModuleHooks {
    // A new look of an id from 1 to 7, owned by the module; null leaves the
    // entry empty.
    VLookHandler* (*newLook)(int16_t id) = nullptr;
    // The look id of the engine's current platform interface.
    int32_t (*platformInterface)() = nullptr;
};
void SetPainterModuleHooks(const PainterModuleHooks& hooks);
const PainterModuleHooks& GetPainterModuleHooks();

// Once before any painter is made; its teardown after the last is gone.
void InitPainterModule();
void ReleasePainterModule();
bool IsPainterModuleStarted();

// Ids 1 to 7; any other gives the look of id 6. Null before the set-up.
VLookHandler* GetPainterLook(int32_t id);
VLookHandler* GetCurrentPainterLook();

int32_t ScreenPixelsPerInchX();
int32_t ScreenPixelsPerInchY();
// 0 until a painter attached a context; -1 for more than 256 colours.
int16_t PaletteCount();
const gdi::PaletteEntry* PaletteEntries();
void LoadPaletteTable(gdi::HDC dc);

// The image library's entry points as the set-up bound them (null when
// the library is missing).
gdi::AlphaBlendProc AlphaBlendFunction();
gdi::TransparentBltProc TransparentBltFunction();
// Calls the blending function when it is bound; true in either case.
bool AlphaBlendCopy(gdi::HDC destination, int32_t x, int32_t y, int32_t width, int32_t height, gdi::HDC source,
                    int32_t sx, int32_t sy, int32_t sourceWidth, int32_t sourceHeight, gdi::BlendFunction blend);

// The grow box's 'cicn' "GrowWin95" of the application's resources, made
// on first use and kept until the teardown; none on system version codes 1
// and 2 or when the resource is missing.
VIcon* GrowBoxIcon();

// The system version code the painters follow (the toolbox layer's).
int32_t PainterSystemVersion();

// A toolbox bit map: `size` bytes readable at bits, the row length with
// bit 15 a flag, the bounds.
struct ToolboxBitMap {
    const uint8_t* bits = nullptr;
    uint32_t size = 0;
    int16_t rowBytes = 0;
    mac::Rect bounds;
};

// A toolbox pixel map; its colour table is a seed (32-bit), flags, the
// entry count less one, then entries of value, red, green and blue (16 bits
// each), `colorsSize` bytes at colors.
struct ToolboxPixMap {
    const uint8_t* bits = nullptr;
    uint32_t size = 0;
    int16_t rowBytes = 0;
    mac::Rect bounds;
    int16_t version = 0;
    int16_t packType = 0;
    int32_t packSize = 0;
    int32_t hRes = 0;
    int32_t vRes = 0;
    int16_t pixelType = 0;  // 0 indexed, 16 direct
    int16_t pixelSize = 0;
    int16_t cmpCount = 0;
    int16_t cmpSize = 0;
    int32_t planeBytes = 0;
    const uint8_t* colors = nullptr;
    uint32_t colorsSize = 0;
};

// A monochrome bitmap of the bit map, its bits inverted (a set toolbox bit
// is black); 0 when the rows do not fit in the bytes given.
gdi::HBITMAP MakeMonochromeBitmap(const ToolboxBitMap& map);
// A colour bitmap in the painter's context; null when the pixel map is not
// one it converts or its rows do not fit in the bytes given.
gdi::HBITMAP MakeColorBitmap(const ToolboxPixMap& map, VPainter& painter);
// Bytes of a row of `width` pixels at the depth, rounded up to a multiple
// of an alignment of 2, 4, 8 or 16.
int32_t RowBytes(int16_t width, int32_t depth, int32_t alignment);
