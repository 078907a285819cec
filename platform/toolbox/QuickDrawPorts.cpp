// Ports, pictures, printed documents and text-edit records of the headless
// layer (see QuickDrawPorts.h).
#include "platform/toolbox/QuickDrawPorts.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/raster/PixelMap.h"
#include "platform/text/Text.h"
#include "platform/toolbox/MacRoman.h"
#include "platform/toolbox/Scrap.h"
#include "platform/toolbox/SystemLayer.h"
#include "platform/toolbox/WindowSystem.h"

namespace mac {

namespace {

struct PortsState {
    PicHandle recording = 0;
    int32_t picturesDrawn = 0;
    int32_t documentsOpen = 0;
};

PortsState& Ports() {
    static PortsState state;
    return state;
}

// The selection within the text, as byte offsets.
void Selection(const TERecord& record, int32_t* start, int32_t* end) {
    const int32_t length = record.text && IsValidHandle(record.text) ? GetHandleSize(record.text) : 0;
    *start = std::clamp<int32_t>(record.selStart, 0, length);
    *end = std::clamp<int32_t>(record.selEnd, *start, length);
}

}  // namespace

void OpenPort(GrafPort* port) {
    if (!port) return;
    *port = GrafPort{};
    int32_t width = 0;
    int32_t height = 0;
    GetScreenSize(&width, &height);
    port->portRect = Rect{0, 0, int16_t(std::min(height, 32767)), int16_t(std::min(width, 32767))};
    SetPort(port);
}

void ClosePort(GrafPort* port) {
    if (port && GetPort() == port) SetPort(nullptr);
}

void RGBForeColor(const RGBColor& color) { GetPort()->foreColor = color; }
void RGBBackColor(const RGBColor& color) { GetPort()->backColor = color; }

void GetForeColor(RGBColor* color) {
    if (color) *color = GetPort()->foreColor;
}

void GetBackColor(RGBColor* color) {
    if (color) *color = GetPort()->backColor;
}

void MoveTo(int16_t h, int16_t v) {
    GetPort()->penH = h;
    GetPort()->penV = v;
}

void GetPen(int16_t* h, int16_t* v) {
    if (h) *h = GetPort()->penH;
    if (v) *v = GetPort()->penV;
}

namespace {

enum class PixelOp { kInvert, kClear, kSet };

// Applies op to the pixels of the rectangle (local) within the pixel map.
void ApplyToRect(const Rect& rect, PixelOp op) {
    const BitMap& bits = GetPort()->portBits;
    if (!bits.baseAddr || bits.rowBytes <= 0) return;
    const int32_t top = std::max(rect.top, bits.bounds.top);
    const int32_t bottom = std::min(rect.bottom, bits.bounds.bottom);
    const int32_t left = std::max(rect.left, bits.bounds.left);
    const int32_t right =
        std::min<int32_t>(std::min(rect.right, bits.bounds.right), bits.bounds.left + int32_t(bits.rowBytes) * 8);
    for (int32_t y = top; y < bottom; ++y) {
        uint8_t* row = bits.baseAddr + size_t(y - bits.bounds.top) * size_t(bits.rowBytes);
        for (int32_t x = left; x < right; ++x) {
            const int32_t bit = x - bits.bounds.left;
            const auto mask = uint8_t(0x80 >> (bit % 8));
            if (op == PixelOp::kInvert) row[bit / 8] ^= mask;
            if (op == PixelOp::kClear) row[bit / 8] &= uint8_t(~mask);
            if (op == PixelOp::kSet) row[bit / 8] |= mask;
        }
    }
}

raster::Pixel PixelOf(const RGBColor& c) { return raster::MakePixel(uint8_t(c.red >> 8), uint8_t(c.green >> 8), uint8_t(c.blue >> 8)); }

raster::Box BoxOf(const Rect& r) { return raster::Box{r.left, r.top, r.right, r.bottom}; }

// A colour port draws into its pixel map and records the damage; any other
// port into its one-bit map.
void DrawRect(const Rect& rect, PixelOp op) {
    GrafPort* port = GetPort();
    raster::PixelMap* pixels = GetPortPixelMap(port);
    if (!pixels) {
        ApplyToRect(rect, op);
        return;
    }
    if (op == PixelOp::kInvert) pixels->Invert(BoxOf(rect));
    if (op == PixelOp::kClear) pixels->Fill(BoxOf(rect), PixelOf(port->backColor));
    if (op == PixelOp::kSet) pixels->Fill(BoxOf(rect), PixelOf(port->foreColor));
    AddPortDamage(port, rect);
}

// The port's font as the text layer takes it.
struct PortFont {
    std::string family;
    text::FontRequest request;
};

void FontOfPort(const GrafPort* port, PortFont* out) {
    out->family = port->txFont == 0 ? std::string() : GetFontNameOfNumber(port->txFont);
    out->request.family = out->family;
    out->request.pointSize = port->txSize;
    out->request.style = uint16_t(port->txFace);
}

int16_t ClampWidth(int32_t width) { return int16_t(std::clamp<int32_t>(width, 0, 32767)); }

}  // namespace

void InvertRect(const Rect& rect) { DrawRect(rect, PixelOp::kInvert); }
void EraseRect(const Rect& rect) { DrawRect(rect, PixelOp::kClear); }
void PaintRect(const Rect& rect) { DrawRect(rect, PixelOp::kSet); }

void FrameRect(const Rect& rect) {
    if (rect.bottom <= rect.top || rect.right <= rect.left) return;
    PaintRect(Rect{rect.top, rect.left, int16_t(rect.top + 1), rect.right});
    PaintRect(Rect{int16_t(rect.bottom - 1), rect.left, rect.bottom, rect.right});
    PaintRect(Rect{rect.top, rect.left, rect.bottom, int16_t(rect.left + 1)});
    PaintRect(Rect{rect.top, int16_t(rect.right - 1), rect.bottom, rect.right});
}

int16_t TextWidth(const uint8_t* text, int16_t first, int16_t count) {
    if (!text || count <= 0 || first < 0) return 0;
    PortFont font;
    FontOfPort(GetPort(), &font);
    return ClampWidth(text::TextWidth(MacRomanTextToUnicode(text + first, count), font.request));
}

int16_t CharWidth(uint8_t character) { return TextWidth(&character, 0, 1); }

int16_t StringWidth(const uint8_t* pascalText) { return pascalText ? TextWidth(pascalText, 1, pascalText[0]) : 0; }

void DrawText(const uint8_t* text, int16_t first, int16_t count) {
    if (!text || count <= 0 || first < 0) return;
    GrafPort* port = GetPort();
    PortFont font;
    FontOfPort(port, &font);
    const std::u32string unicode = MacRomanTextToUnicode(text + first, count);
    raster::PixelMap* pixels = GetPortPixelMap(port);
    int32_t width = 0;
    if (pixels) {
        const text::DrawMode mode = port->txMode == kSrcCopy  ? text::DrawMode::kCopy
                                    : port->txMode == kSrcXor ? text::DrawMode::kXor
                                                              : text::DrawMode::kOver;
        width = text::DrawText(*pixels, port->penH, port->penV, unicode, font.request, mode, PixelOf(port->foreColor),
                               PixelOf(port->backColor), BoxOf(port->portRect));
        const text::FontMetrics m = text::GetFontMetrics(font.request);
        // Glyphs may reach a little past their advances.
        const int32_t slack = m.widestAdvance / 2 + 1;
        AddPortDamage(port, Rect{int16_t(std::clamp<int32_t>(port->penV - m.ascent, -32768, 32767)),
                                 int16_t(std::clamp<int32_t>(port->penH - slack, -32768, 32767)),
                                 int16_t(std::clamp<int32_t>(port->penV + m.descent + 1, -32768, 32767)),
                                 int16_t(std::clamp<int32_t>(port->penH + width + slack, -32768, 32767))});
    } else {
        width = text::TextWidth(unicode, font.request);
    }
    port->penH = int16_t(std::min<int32_t>(port->penH + ClampWidth(width), 32767));
}

void DrawChar(uint8_t character) { DrawText(&character, 0, 1); }

void DrawString(const uint8_t* pascalText) {
    if (pascalText) DrawText(pascalText, 1, pascalText[0]);
}

void GetFontInfo(FontInfo* info) {
    if (!info) return;
    PortFont font;
    FontOfPort(GetPort(), &font);
    const text::FontMetrics m = text::GetFontMetrics(font.request);
    info->ascent = ClampWidth(m.ascent);
    info->descent = ClampWidth(m.descent);
    info->widMax = ClampWidth(m.widestAdvance);
    info->leading = ClampWidth(m.leading);
}

PicHandle OpenPicture(const Rect& frame) {
    if (Ports().recording) return 0;
    const PicHandle picture = NewHandleClear(kPictureHeaderSize);
    if (!picture) return 0;
    uint8_t* p = HandleData(picture);
    const int16_t size = int16_t(kPictureHeaderSize);
    std::memcpy(p, &size, 2);
    std::memcpy(p + 2, &frame, sizeof frame);
    static_assert(sizeof(Rect) == 8);
    Ports().recording = picture;
    return picture;
}

void ClosePicture() { Ports().recording = 0; }

bool GetPictureFrameOf(PicHandle picture, Rect* frame) {
    if (!picture || !frame || !IsValidHandle(picture) || GetHandleSize(picture) < kPictureHeaderSize) return false;
    std::memcpy(frame, HandleData(picture) + 2, sizeof *frame);
    return true;
}

void DrawPicture(PicHandle picture, const Rect& destination) {
    (void)destination;
    if (picture && IsValidHandle(picture)) ++Ports().picturesDrawn;
}

void KillPicture(PicHandle picture) {
    if (!picture) return;
    if (Ports().recording == picture) Ports().recording = 0;
    DisposeHandle(picture);
}

int32_t DrawnPictureCount() { return Ports().picturesDrawn; }

int16_t PrGeneral(int16_t operation) {
    (void)operation;
    return 0;
}

PrintPort* PrOpenDoc(Handle printRecord) {
    (void)printRecord;
    auto* port = new (std::nothrow) PrintPort;
    if (!port) return nullptr;
    OpenPort(&port->port);
    ++Ports().documentsOpen;
    return port;
}

void PrCloseDoc(PrintPort* port) {
    if (!port) return;
    ClosePort(&port->port);
    --Ports().documentsOpen;
    delete port;
}

void PrOpenPage(PrintPort* port, const Rect* frame) {
    if (!port) return;
    ++port->pagesOpened;
    port->pageOpen = true;
    port->lastPageFrame = frame ? *frame : port->port.portRect;
}

void PrClosePage(PrintPort* port) {
    if (!port || !port->pageOpen) return;
    ++port->pagesClosed;
    port->pageOpen = false;
}

int32_t PrintDocumentsOpen() { return Ports().documentsOpen; }

void TECopy(TERecord* record) {
    if (!record) return;
    int32_t start = 0;
    int32_t end = 0;
    Selection(*record, &start, &end);
    SetTextScrap(start < end ? HandleData(record->text) + start : nullptr, end - start);
}

void TECut(TERecord* record) {
    if (!record) return;
    TECopy(record);
    int32_t start = 0;
    int32_t end = 0;
    Selection(*record, &start, &end);
    if (start == end) return;
    const int32_t length = GetHandleSize(record->text);
    uint8_t* text = HandleData(record->text);
    std::memmove(text + start, text + end, size_t(length - end));
    SetHandleSize(record->text, length - (end - start));
    record->selStart = record->selEnd = int16_t(start);
}

// A picture still being recorded belongs to its caller.
void ResetQuickDrawPorts() { Ports() = PortsState{}; }

}  // namespace mac
