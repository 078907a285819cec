// The painters' module state and the bitmap makers (see PainterModule.h).
#include "ui/graphics/PainterModule.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "platform/toolbox/PackBits.h"
#include "platform/toolbox/SystemLayer.h"
#include "ui/graphics/VIcon.h"
#include "ui/graphics/VLookHandler.h"
#include "ui/graphics/VPainter.h"

namespace {

// The look id a table entry stands for, and the one every other id gets.
constexpr int32_t kLookCount = 8;
constexpr int32_t kFallbackLook = 6;
// Clears the flag in bit 15, so a stored row length of 0x8010 reads as 16 bytes.
constexpr uint32_t kRowMask = 0x7FFF;
constexpr int32_t kPixelsPerMetre = 2800;
// Rows longer than this are packed with two-byte counts.
constexpr int32_t kLongRow = 250;

// One instance serves all the functions below. ReleasePainterModule resets it except for the hooks
// and the pixel densities, so a later InitPainterModule can make the looks again through the same
// factory.
struct ModuleState {
    PainterModuleHooks hooks;
    std::array<VLookHandler*, kLookCount> looks{};
    bool started = false;
    int32_t ppiX = 96;
    int32_t ppiY = 96;
    // 0 means no device has been asked yet, which LoadPaletteTable relies on.
    int16_t paletteCount = 0;
    std::vector<gdi::PaletteEntry> paletteEntries;
    gdi::AlphaBlendProc alphaBlend = nullptr;
    gdi::TransparentBltProc transparentBlt = nullptr;
    VIcon* growBox = nullptr;
    // Tells "not tried yet" from "tried, and there is none", as growBox is null in both cases.
    bool growBoxTried = false;
    uint32_t serial = 0;
    int32_t version = 0;
};

// The state is built on the first call, so other files' static initialisers may call in here
// without depending on link order.
ModuleState& Module() {
    static ModuleState state;
    return state;
}

}  // namespace

// Must run before InitPainterModule, which uses newLook only on its first pass; platformInterface
// is read afresh at each GetCurrentPainterLook.
void SetPainterModuleHooks(const PainterModuleHooks& hooks) { Module().hooks = hooks; }
const PainterModuleHooks& GetPainterModuleHooks() { return Module().hooks; }

// Gives the value before the increment, so numbering starts at 0, and does so again after a
// teardown.
uint32_t NextPainterSerial() { return Module().serial++; }

// The tried flag is set before anything can fail, so a missing resource or an unsuitable system
// version costs one attempt and gives null until the teardown. The icon stays the module's;
// callers must not delete it.
VIcon* GrowBoxIcon() {
    ModuleState& m = Module();
    if (m.growBoxTried) return m.growBox;
    m.growBoxTried = true;
    const int32_t version = PainterSystemVersion();
    if (version == 1 || version == 2) return nullptr;
    auto* icon = new VIcon(nullptr, nullptr, "GrowWin95");
    if (icon->GetIconData()) {
        m.growBox = icon;
    } else {
        delete icon;
    }
    return m.growBox;
}

// Only a non-zero answer is kept. While the query fails the result is 0 and each call asks again.
int32_t PainterSystemVersion() {
    ModuleState& m = Module();
    if (m.version == 0) {
        int32_t answer = 0;
        if (mac::QueryEnvironment(mac::kEnvironmentSystemVersion, &answer) == mac::noErr) m.version = answer;
    }
    return m.version;
}

// The started flag makes further calls do nothing until ReleasePainterModule clears it. Without a
// newLook hook the table stays empty and GetPainterLook gives null.
void InitPainterModule() {
    ModuleState& m = Module();
    if (m.started) return;
    m.started = true;
    // The order the looks are made in: 1, 2, 4, 5, 3, 6, 7.
    if (m.hooks.newLook)
        for (int16_t id : {1, 2, 4, 5, 3, 6, 7}) m.looks[size_t(id)] = m.hooks.newLook(id);
    // A memory context compatible with the screen, made only to read the densities and deleted at
    // once.
    const gdi::HDC screen = gdi::CreateCompatibleDC(0);
    m.ppiX = gdi::GetDeviceCaps(screen, gdi::kCapsLogPixelsX);
    m.ppiY = gdi::GetDeviceCaps(screen, gdi::kCapsLogPixelsY);
    gdi::DeleteDC(screen);
    // The image library is part of the drawing layer: bound, not loaded.
    m.transparentBlt = reinterpret_cast<gdi::TransparentBltProc>(gdi::FindImageLibraryFunction("TransparentBlt"));
    m.alphaBlend = reinterpret_cast<gdi::AlphaBlendProc>(gdi::FindImageLibraryFunction("AlphaBlend"));
}

// Deletes the looks and the icon, so pointers obtained from GetPainterLook or GrowBoxIcon are dead
// afterwards. Null entries, such as the unused slot 0, are harmless to delete.
void ReleasePainterModule() {
    ModuleState& m = Module();
    for (VLookHandler*& look : m.looks) {
        delete look;
        look = nullptr;
    }
    delete m.growBox;
    m.growBox = nullptr;
    // Lets the next GrowBoxIcon try the resource again.
    m.growBoxTried = false;
    m.paletteEntries.clear();
    m.paletteCount = 0;
    m.alphaBlend = nullptr;
    m.transparentBlt = nullptr;
    m.started = false;
    m.serial = 0;
    m.version = 0;
}

bool IsPainterModuleStarted() { return Module().started; }

// Ids 0, 8 and -1 all land on entry 6. An id in range whose entry is empty gives null, with no
// second fallback.
VLookHandler* GetPainterLook(int32_t id) {
    ModuleState& m = Module();
    if (id < 1 || id >= kLookCount) id = kFallbackLook;
    return m.looks[size_t(id)];
}

VLookHandler* GetCurrentPainterLook() {
    const ModuleState& m = Module();
    return GetPainterLook(m.hooks.platformInterface ? m.hooks.platformInterface() : kFallbackLook);
}

int32_t ScreenPixelsPerInchX() { return Module().ppiX; }
int32_t ScreenPixelsPerInchY() { return Module().ppiY; }
int16_t PaletteCount() { return Module().paletteCount; }
const gdi::PaletteEntry* PaletteEntries() {
    const ModuleState& m = Module();
    return m.paletteEntries.empty() ? nullptr : m.paletteEntries.data();
}

// The first non-zero count stands for every later context, until the teardown.
void LoadPaletteTable(gdi::HDC dc) {
    ModuleState& m = Module();
    if (m.paletteCount != 0) return;
    const int32_t colors = gdi::GetDeviceCaps(dc, gdi::kCapsNumColors);
    // Deep devices are folded to -1 before the narrowing: 65536 would become 0 in 16 bits and look
    // like a count never loaded.
    m.paletteCount = int16_t(colors > 256 ? -1 : colors);
    // The toolbox layer keeps no palette of its own: a palette device's
    // count stands.
}

gdi::AlphaBlendProc AlphaBlendFunction() { return Module().alphaBlend; }
gdi::TransparentBltProc TransparentBltFunction() { return Module().transparentBlt; }

bool AlphaBlendCopy(gdi::HDC destination, int32_t x, int32_t y, int32_t width, int32_t height, gdi::HDC source,
                    int32_t sx, int32_t sy, int32_t sourceWidth, int32_t sourceHeight, gdi::BlendFunction blend) {
    if (gdi::AlphaBlendProc f = Module().alphaBlend)
        f(destination, x, y, width, height, source, sx, sy, sourceWidth, sourceHeight, blend);
    return true;
}

// Rounds the pixels up to whole bytes first, then to the alignment: 10 pixels at depth 1 take 2
// bytes, or 4 with alignment 4; 5 pixels at depth 24 take 15, or 16. An unlisted depth gives 0,
// and an unlisted alignment leaves the byte count as it is.
int32_t RowBytes(int16_t width, int32_t depth, int32_t alignment) {
    int32_t bytes = 0;
    switch (depth) {
        case 1: bytes = (width + 7) / 8; break;
        case 2: bytes = (width + 3) / 4; break;
        case 4: bytes = (width + 1) / 2; break;
        case 8: bytes = width; break;
        case 16: bytes = 2 * width; break;
        case 24: bytes = 3 * width; break;
        case 32: bytes = 4 * width; break;
        default: return 0;
    }
    if (alignment == 2 || alignment == 4 || alignment == 8 || alignment == 16)
        bytes = (bytes + alignment - 1) / alignment * alignment;
    return bytes;
}

// Copies row by row from the toolbox's row length to the drawing layer's. The size check asks only
// for the used bytes of the last row, not its padding: 3 rows of length 4 with 3 used need 11
// bytes. It multiplies in 64 bits so that the product cannot wrap.
gdi::HBITMAP MakeMonochromeBitmap(const ToolboxBitMap& map) {
    const int32_t width = map.bounds.right - map.bounds.left;
    const int32_t height = map.bounds.bottom - map.bounds.top;
    if (width <= 0 || height <= 0 || !map.bits) return 0;
    // The cast to 16 bits unsigned comes first, or a row length with the flag set would be
    // sign-extended as a negative number.
    const uint32_t sourceRow = uint32_t(uint16_t(map.rowBytes)) & kRowMask;
    const uint32_t used = uint32_t(width + 7) / 8;
    // CreateBitmap takes rows of whole 16-bit words: 20 pixels use 3 bytes, stored in 4.
    const uint32_t destinationRow = (used + 1) / 2 * 2;
    // Every row read must lie within the bytes given.
    if (sourceRow < used || uint64_t(height - 1) * sourceRow + used > map.size) return 0;
    std::vector<uint8_t> buffer(size_t(destinationRow) * size_t(height), 0);
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* from = map.bits + size_t(y) * sourceRow;
        uint8_t* to = buffer.data() + size_t(y) * destinationRow;
        for (uint32_t i = 0; i < used; ++i) to[i] = uint8_t(~from[i]);
    }
    return gdi::CreateBitmap(width, height, 1, 1, buffer.data());
}

namespace {

// Copied bytewise since p may be unaligned; the value is taken in the machine's own byte order.
int16_t Read16(const uint8_t* p) {
    int16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

uint16_t ReadU16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

}  // namespace

// Builds a device-independent bitmap in memory, 24 bits a pixel for direct maps and 8 bits with a
// colour table for the rest, then has the drawing layer turn it into a bitmap. The loop stops at
// the first row it cannot read; rows not reached keep their zero bytes.
gdi::HBITMAP MakeColorBitmap(const ToolboxPixMap& map, VPainter& painter) {
    const int32_t width = map.bounds.right - map.bounds.left;
    const int32_t height = map.bounds.bottom - map.bounds.top;
    if (width <= 0 || height <= 0 || !map.bits) return 0;
    // The colours must directly follow the header, as the whole is passed on as one BitmapInfo.
    struct {
        gdi::BitmapInfoHeader header;
        gdi::RgbQuad colors[256];
    } info{};
    gdi::BitmapInfoHeader& h = info.header;
    h.width = width;
    h.height = height;
    h.xPelsPerMeter = h.yPelsPerMeter = kPixelsPerMetre;
    const bool direct = map.pixelType == 16;
    if (direct) {
        h.bitCount = 24;
    } else {
        if (map.cmpCount != 1) return 0;
        h.bitCount = 8;
        h.clrUsed = h.clrImportant = 256;
        // Index 0 starts white and the others black; entries of the map's own table then replace
        // them.
        info.colors[0] = gdi::RgbQuad{255, 255, 255, 0};
        // The toolbox table: 8 bytes of header, then 8 bytes an entry.
        if (map.colors && map.colorsSize >= 8) {
            // The table stores the count less one: 255 means 256 entries, and -1 means none.
            const int32_t entries = int32_t(Read16(map.colors + 6)) + 1;
            for (int32_t i = 0; i < entries; ++i) {
                const size_t at = 8 + size_t(i) * 8;
                // A table shorter than its count ends the loop: with 20 bytes, entry 0 fills bytes
                // 8 to 15 and entry 1 would need 24.
                if (at + 8 > map.colorsSize) break;
                const int16_t value = Read16(map.colors + at);
                // The value is used as an index into 256 colours, so others are skipped. When a
                // value occurs twice the later entry wins.
                if (value < 0 || value > 255) continue;
                // Keeps the high byte of each 16-bit component, in the order blue, green, red that
                // RgbQuad has.
                info.colors[value] = gdi::RgbQuad{uint8_t(ReadU16(map.colors + at + 6) >> 8),
                                                  uint8_t(ReadU16(map.colors + at + 4) >> 8),
                                                  uint8_t(ReadU16(map.colors + at + 2) >> 8), 0};
            }
        }
    }
    // Rows of such a bitmap are multiples of 4 bytes: 5 pixels of 3 bytes take 15, padded to 16.
    const int32_t destinationRow = ((h.bitCount / 8) * width + 3) / 4 * 4;
    if (destinationRow == 0) return 0;
    h.sizeImage = uint32_t(destinationRow) * uint32_t(height);
    std::vector<uint8_t> pixels(h.sizeImage, 0);
    const int32_t sourceRow = int32_t(uint32_t(uint16_t(map.rowBytes)) & kRowMask);
    // Rows under 8 bytes are taken as unpacked whatever packType says. Otherwise a non-zero
    // packType decides, and 0 leaves indexed maps unpacked.
    int32_t kind = 1;
    if (sourceRow < 8) {
        kind = 1;
    } else if (map.packType != 0) {
        kind = map.packType;
    } else if (direct) {
        kind = map.pixelSize == 16 ? 3 : 4;
    }
    const uint8_t* source = map.bits;
    const uint8_t* sourceEnd = map.bits + map.size;
    // Holds one row after unpacking; at least one byte, so that its data pointer is usable.
    std::vector<uint8_t> work(size_t(std::max(sourceRow, 1)));
    for (int32_t y = 0; y < height; ++y) {
        // A positive height means the bottom row is stored first, so with 10 rows source row 0
        // goes to stored row 9.
        uint8_t* row = pixels.data() + size_t(height - 1 - y) * size_t(destinationRow);
        if (kind == 1 || kind == 2) {
            // Unpacked rows: every one within the bytes given.
            if (sourceEnd - source < sourceRow) break;
            if (kind == 1 && map.cmpSize < 8 && (map.cmpSize == 1 || map.cmpSize == 2 || map.cmpSize == 4)) {
                const int32_t perByte = 8 / map.cmpSize;
                const uint8_t mask = uint8_t((1 << map.cmpSize) - 1);
                for (int32_t x = 0; x < width && x / perByte < sourceRow; ++x) {
                    // The leftmost pixel sits in the highest bits. With 2 bits a pixel, pixel 5 is
                    // in byte 1 at shift 8 - 2 * 2 = 4, masked with 3.
                    const int32_t shift = 8 - map.cmpSize * (x % perByte + 1);
                    row[x] = uint8_t((source[x / perByte] >> shift) & mask);
                }
            } else if (kind == 2 || map.cmpSize == 8) {
                std::memcpy(row, source, size_t(std::min(sourceRow, destinationRow)));
            }
            // Steps over the whole source row, padding included, however few bytes were used.
            source += sourceRow;
            continue;
        }
        if (kind != 3 && kind != 4) break;
        // Packed runs, each after its length.
        const int32_t runs = kind == 3 ? 1 : 3;
        uint8_t* to = work.data();
        uint8_t* workEnd = work.data() + work.size();
        bool ok = true;
        for (int32_t r = 0; r < runs && ok; ++r) {
            int32_t length = 0;
            if (sourceRow > kLongRow) {
                if (sourceEnd - source < 2) break;
                length = ReadU16(source);
                source += 2;
            } else {
                if (sourceEnd - source < 1) break;
                length = *source++;
            }
            ok = mac::UnpackBitsRow(&source, sourceEnd, &to, workEnd, length);
        }
        if (!ok) break;
        if (kind == 3) {
            std::memcpy(row, work.data(), size_t(std::min(sourceRow, destinationRow)));
        } else {
            // Three planes of red, green and blue into blue, green, red pixels.
            const size_t plane = size_t(width);
            // Three planes of 100 pixels need 300 bytes; pixel 2 then takes its red from byte 2,
            // green from 102 and blue from 202.
            if (work.size() < 3 * plane) break;
            for (int32_t x = 0; x < width; ++x) {
                row[3 * x] = work[2 * plane + size_t(x)];
                row[3 * x + 1] = work[plane + size_t(x)];
                row[3 * x + 2] = work[size_t(x)];
            }
        }
    }
    const gdi::HDC dc = painter.GetDC();
    const uint32_t layout = gdi::GetLayout(dc);
    // The bitmap is made under a left-to-right layout, and the painter's own layout is put back
    // right after, as the context remains in use.
    if (layout & gdi::kLayoutRightToLeft) gdi::SetLayout(dc, 0);
    const gdi::HBITMAP bitmap = gdi::CreateDIBitmap(dc, h, gdi::kCreateBitmapInit, pixels.data(),
                                                    reinterpret_cast<const gdi::BitmapInfo*>(&info), gdi::kDibRgbColors);
    if (layout & gdi::kLayoutRightToLeft) gdi::SetLayout(dc, layout);
    return bitmap;
}
