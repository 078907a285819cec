// The drawing layer's ports beyond their text state: opening and closing a
// port record, its colours and pen, erasing, painting, framing and inverting
// a rectangle of its colour pixel map (a window's) or of its one-bit map,
// text measured and drawn in the port's font, size, face and mode through
// real glyphs, pictures that record their frame, the
// printing of documents page by page, and the text-edit record with its
// selection, cut and copied to the text scrap.
#pragma once

#include <cstdint>

#include "platform/toolbox/Memory.h"
#include "platform/toolbox/QuickDrawText.h"
#include "platform/toolbox/Regions.h"

namespace mac {

// --- ports
// The port's fields to their defaults (the screen's rectangle, pen at the
// origin, black on white); the port becomes current.
void OpenPort(GrafPort* port);
// A port no longer used: its clip region is freed; when it is current, the
// process's port is again.
void ClosePort(GrafPort* port);

// --- clipping: every drawing call below draws only inside the current
// port's clip region (local coordinates).
// A copy of the region becomes the clip; with no memory for the copy
// MemError is set and the clip stays as it was.
void SetClip(RgnHandle rgn);
// The clip into the region; a port wide open gives the largest rectangle.
void GetClip(RgnHandle rgn);
void ClipRect(const Rect& rect);
inline constexpr Rect kWideOpenRect{-32768, -32768, 32767, 32767};
void RGBForeColor(const RGBColor& color);
void RGBBackColor(const RGBColor& color);
void GetForeColor(RGBColor* color);
void GetBackColor(RGBColor* color);
void MoveTo(int16_t h, int16_t v);
void GetPen(int16_t* h, int16_t* v);
// Inverts the pixels of the rectangle (local) within the port's pixel map.
// On a colour map: the rectangle in the back colour, in the fore colour,
// and its one-pixel outline in the fore colour; on a one-bit map white
// (cleared) and black (set).
void InvertRect(const Rect& rect);
void EraseRect(const Rect& rect);
void PaintRect(const Rect& rect);
void FrameRect(const Rect& rect);

// Text modes of the port.
inline constexpr int16_t kSrcCopy = 0;
inline constexpr int16_t kSrcOr = 1;
inline constexpr int16_t kSrcXor = 2;
// Text in Mac Roman, measured and drawn in the current port's font, size
// and face; widths are whole pixels (at most 32767).
int16_t TextWidth(const uint8_t* text, int16_t first, int16_t count);
int16_t CharWidth(uint8_t character);
int16_t StringWidth(const uint8_t* pascalText);
// Draws with the baseline's left end at the pen (copy fills the text's box
// in the back colour; xor inverts where the glyph covers at least half);
// moves the pen past the text's width.
void DrawText(const uint8_t* text, int16_t first, int16_t count);
void DrawChar(uint8_t character);
void DrawString(const uint8_t* pascalText);
struct FontInfo {
    int16_t ascent = 0;
    int16_t descent = 0;
    int16_t widMax = 0;
    int16_t leading = 0;
};
void GetFontInfo(FontInfo* info);

// --- pictures: a 16-bit size, the frame (top, left, bottom, right, machine
// order), nothing recorded after it.
inline constexpr int32_t kPictureHeaderSize = 10;
using PicHandle = Handle;
// Starts recording on the current port; one picture at a time.
PicHandle OpenPicture(const Rect& frame);
void ClosePicture();
// The frame of a picture; false (rectangle untouched) for none or a picture
// shorter than its header.
bool GetPictureFrameOf(PicHandle picture, Rect* frame);
void DrawPicture(PicHandle picture, const Rect& destination);
void KillPicture(PicHandle picture);
// Pictures drawn since the reset.
int32_t DrawnPictureCount();

// --- printing: a document's port records the pages opened on it.
struct PrintPort {
    GrafPort port;
    int32_t pagesOpened = 0;
    int32_t pagesClosed = 0;
    Rect lastPageFrame;
    bool pageOpen = false;
};
// The general print operation (7 and any other): answers 0.
int16_t PrGeneral(int16_t operation);
PrintPort* PrOpenDoc(Handle printRecord);
void PrCloseDoc(PrintPort* port);
// A frame of null: the port's rectangle.
void PrOpenPage(PrintPort* port, const Rect* frame);
void PrClosePage(PrintPort* port);
// Documents opened and closed since the reset.
int32_t PrintDocumentsOpen();

// --- text edit: the text in a handle and the selection [start, end).
struct TERecord {
    Handle text = 0;
    int16_t selStart = 0;
    int16_t selEnd = 0;
};
// The selection (clamped to the text) to the text scrap; a cut removes it.
void TECopy(TERecord* record);
void TECut(TERecord* record);

// Back to the state at load.
void ResetQuickDrawPorts();

}  // namespace mac
