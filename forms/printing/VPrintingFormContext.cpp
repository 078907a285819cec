// The printing form context (see VPrintingFormContext.h).
#include "forms/printing/VPrintingFormContext.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "forms/records/FormLoader.h"
#include "forms/records/FormRecords.h"
#include "platform/toolbox/QuickDrawPorts.h"

namespace forms {

namespace {

// Justifications of a static text.
constexpr int16_t kJustifyCentre = 1;
constexpr int16_t kJustifyRight = -1;
// Control kinds of active objects that show their variable's value.
constexpr uint8_t kControlEnterable = 0;
constexpr uint8_t kControlShown = 1;

mac::Rect RecordRect(Handle record) {
    const size_t at = offsetof(RecordHeader, rect);
    return mac::Rect{int16_t(Record16(record, at)), int16_t(Record16(record, at + 2)),
                     int16_t(Record16(record, at + 4)), int16_t(Record16(record, at + 6))};
}

// One line of text in the rectangle, its baseline an ascent below the top;
// what is wider than 255 characters is cut.
void DrawTextIn(const mac::Rect& r, std::string_view text, int16_t justification) {
    if (text.empty()) return;
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const int16_t count = int16_t(std::min<size_t>(text.size(), 255));
    mac::FontInfo info;
    mac::GetFontInfo(&info);
    int16_t h = r.left;
    if (justification == kJustifyCentre || justification == kJustifyRight) {
        const int16_t width = mac::TextWidth(bytes, 0, count);
        // In a rectangle from 10 to 110, text 40 wide leaves 60, so centred text starts at 40 and
        // right-justified text at 70. The room is negative for text wider than the rectangle,
        // which can then start left of it. Other justifications keep h at the left edge.
        const int16_t room = int16_t(r.right - r.left - width);
        h = int16_t(r.left + (justification == kJustifyRight ? room : room / 2));
    }
    mac::MoveTo(h, int16_t(r.top + info.ascent));
    mac::DrawText(bytes, 0, count);
}

// The toolbox layer draws no slanted line: a line is its one-pixel span
// along its longer side.
void DrawStraightLine(const mac::Rect& r) {
    // Equal sides count as horizontal. A rectangle 80 wide and 2 high becomes a span of 80 by 1 at
    // its top left; the max calls below keep one pixel when the longer side is zero.
    const bool horizontal = (r.right - r.left) >= (r.bottom - r.top);
    const mac::Rect span = horizontal ? mac::Rect{r.top, r.left, int16_t(r.top + 1), std::max(r.right, int16_t(r.left + 1))}
                                      : mac::Rect{r.top, r.left, std::max(r.bottom, int16_t(r.top + 1)), int16_t(r.left + 1)};
    mac::PaintRect(span);
}

std::string PascalText(Handle text) {
    if (text == 0 || mac::GetHandleSize(text) < 1) return {};
    const uint8_t* p = mac::HandleData(text);
    // The length byte is held to the bytes the block really has: a block of 4 bytes whose first
    // byte says 10 yields 3 characters. The result is a copy, since the block may move.
    const size_t length = std::min<size_t>(p[0], size_t(mac::GetHandleSize(text) - 1));
    return std::string(reinterpret_cast<const char*>(p + 1), length);
}

}  // namespace

VPrintingFormContext::VPrintingFormContext(int16_t table, bool isListForm) : fTable(table), fListForm(isListForm) {}

VPrintingFormContext::~VPrintingFormContext() { DisposeForm(fForm); }

bool VPrintingFormContext::LoadForm(std::span<const uint8_t> stored) {
    // The new form is loaded before the old one is disposed of, so a failed load leaves the
    // previous form and its markers in place.
    const LoadedForm loaded = LoadFormResource(stored);
    if (loaded.error != FormLoadError::kNone) return false;
    DisposeForm(fForm);
    fForm = loaded.form;
    // Our stored form keeps no output markers: it is one detail area, no
    // header, break or footer of its own.
    int16_t width = 0, height = 0;
    GetFormSize(&width, &height);
    // With a height of 700, every marker starts at 700 and the header's then goes to 0. The header
    // area is thus empty, the detail area runs from 0 to 700, and the footer, which follows the
    // detail when there are no breaks, is empty at 700.
    fMarkers.fill(height);
    fMarkers[kHeaderMarker] = 0;
    fBreakMarkers = 0;
    fBreakHeaderMarkers = 0;
    (void)fListForm;
    return true;
}

void VPrintingFormContext::GetFormSize(int16_t* width, int16_t* height) const {
    const mac::Rect r = fForm != 0 ? RecordRect(fForm) : mac::Rect{};
    *width = int16_t(r.right - r.left);
    *height = int16_t(r.bottom - r.top);
}

void VPrintingFormContext::SetPageOrigin(int16_t h, int16_t v) {
    fOriginH = h;
    fOriginV = v;
}

void VPrintingFormContext::GetPageOrigin(int16_t* h, int16_t* v) const {
    *h = fOriginH;
    *v = fOriginV;
}

void VPrintingFormContext::FormRectToWindow(mac::Rect* out, const mac::Rect& in) const {
    *out = mac::Rect{int16_t(in.top + fOriginV), int16_t(in.left + fOriginH), int16_t(in.bottom + fOriginV),
                     int16_t(in.right + fOriginH)};
}

int16_t VPrintingFormContext::Marker(int index) const {
    return index >= 0 && index < kMarkerCount ? fMarkers[size_t(index)] : int16_t(0);
}

void VPrintingFormContext::DrawFormArea(const mac::Rect& area, FormValueSource& values) const {
    if (fForm == 0) return;
    // The first page with page 0's objects before it, as a printed record shows.
    const Handle chain = BuildPageChain(fForm, FormLastPage(fForm) >= 1 ? int16_t(1) : int16_t(0));
    // BuildPageChain relinks records of the form although this method is const, so a chain built
    // earlier for another page may no longer hold after a call.
    for (Handle record = chain; record != 0; record = NextRecord(record)) {
        if ((RecordByte(record, offsetof(RecordHeader, flags)) & kFlagHidden) != 0) continue;
        const mac::Rect form = RecordRect(record);
        // Tested in form coordinates, before the page origin is added. An object with top 100 is
        // left out of an area from 0 to 100 and drawn whole in one from 100 to 200, even if it
        // reaches past the bottom.
        if (form.top < area.top || form.top >= area.bottom) continue;
        mac::Rect page;
        FormRectToWindow(&page, form);
        switch (RecordKind(record)) {
            case kKindStaticText:
            case kKindTextWithReferences:
                DrawTextIn(page, PascalText(Record32(record, offsetof(StaticTextLayout, text))),
                           int16_t(Record16(record, offsetof(StaticTextLayout, justification))));
                break;
            case kKindField: {
                const int16_t field = int16_t(Record16(record, offsetof(FieldObjectLayout, fieldNumber)));
                const uint8_t table = RecordByte(record, offsetof(FieldObjectLayout, tableNumber));
                // Field number 0 is what the loader leaves in the cleared record when the stored
                // form names no field; nothing is drawn for it.
                if (field > 0) DrawTextIn(page, values.FieldText(table != 0 ? int16_t(table) : fTable, field), 0);
                break;
            }
            case kKindActive: {
                const uint8_t control = RecordByte(record, offsetof(ActiveObjectLayout, controlKind));
                if (control != kControlEnterable && control != kControlShown) break;
                uint8_t name[32];
                RecordName(record, offsetof(ActiveObjectLayout, variableName), name);
                if (name[0] == 0) break;
                const bool interprocess = RecordByte(record, offsetof(ActiveObjectLayout, interprocess)) == 1;
                DrawTextIn(page, values.VariableText(name, interprocess), 0);
                break;
            }
            case kKindRectangle: mac::FrameRect(page); break;
            case kKindLine: DrawStraightLine(page); break;
            default: break;
        }
    }
}

int MarkerIndexOfCode(int32_t code, int16_t breakMarkers, int16_t breakHeaderMarkers) {
    if (code == 0) return kDetailMarker;
    if (code == 100) return 0;
    if (code == 200) return kHeaderMarker;
    if (code >= 201 && code <= 200 + breakHeaderMarkers) return int(code - 188);
    // Break areas count backwards: with three of them, 300 gives 5, 301 gives 4 and 302 gives 3,
    // so 300 has the highest index and lies next to the footer.
    if (code >= 300 && code <= 299 + breakMarkers) return int(breakMarkers - code + 302);
    return -1;
}

int MarkerBefore(int index, int16_t breakMarkers, int16_t breakHeaderMarkers) {
    // Down the form the areas follow as header 1, break headers from 13, detail 2, break areas
    // from 3, footer 0. With two break areas and one break header that is 1, 13, 2, 3, 4, 0, and
    // each index answers the one before it; the header answers -1.
    const int p = breakMarkers, q = breakHeaderMarkers;
    if (index == 0) return p > 0 ? p + 2 : kDetailMarker;
    if (index == kDetailMarker) return q > 0 ? q + 12 : kHeaderMarker;
    if (index == 3) return kDetailMarker;
    if (index == 13) return kHeaderMarker;
    if ((index >= 4 && index <= p + 2) || (index >= 14 && index <= q + 12)) return index - 1;
    return -1;
}

}  // namespace forms
