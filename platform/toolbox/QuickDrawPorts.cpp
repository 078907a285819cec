// Ports, pictures, printed documents and text-edit records of the headless
// layer (see QuickDrawPorts.h).
#include "platform/toolbox/QuickDrawPorts.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/toolbox/Scrap.h"
#include "platform/toolbox/SystemLayer.h"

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

}  // namespace

void InvertRect(const Rect& rect) { ApplyToRect(rect, PixelOp::kInvert); }
void EraseRect(const Rect& rect) { ApplyToRect(rect, PixelOp::kClear); }
void PaintRect(const Rect& rect) { ApplyToRect(rect, PixelOp::kSet); }

void FrameRect(const Rect& rect) {
    if (rect.bottom <= rect.top || rect.right <= rect.left) return;
    PaintRect(Rect{rect.top, rect.left, int16_t(rect.top + 1), rect.right});
    PaintRect(Rect{int16_t(rect.bottom - 1), rect.left, rect.bottom, rect.right});
    PaintRect(Rect{rect.top, rect.left, rect.bottom, int16_t(rect.left + 1)});
    PaintRect(Rect{rect.top, int16_t(rect.right - 1), rect.bottom, rect.right});
}

int16_t TextWidth(const uint8_t* text, int16_t first, int16_t count) {
    if (!text || count <= 0 || first < 0) return 0;
    return int16_t(std::min<int32_t>(int32_t(count) * kSystemFontCharWidth, 32767));
}

void DrawText(const uint8_t* text, int16_t first, int16_t count) {
    GrafPort* port = GetPort();
    port->penH = int16_t(std::min<int32_t>(port->penH + TextWidth(text, first, count), 32767));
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
