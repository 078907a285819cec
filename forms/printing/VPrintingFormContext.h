// The form context through which a table's form is printed: the loaded
// form's records, where the form's origin lies on the page, its output
// markers, and the drawing of one area of it onto the current port (the
// print port while a page is open). Fields and variables print as their
// values in display form, which the caller supplies: this layer knows no
// records and no variables.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "platform/toolbox/Memory.h"
#include "platform/toolbox/QuickDrawText.h"

namespace forms {

// The values that fields and variables show, as Mac Roman text.
class FormValueSource {
public:
    virtual ~FormValueSource() = default;
    // The field of the table's current record.
    virtual std::string FieldText(int16_t table, int16_t field) = 0;
    // The variable of that name (Pascal) of the running process, or the
    // interprocess one.
    virtual std::string VariableText(const uint8_t* name, bool interprocess) = 0;
};

inline constexpr int kMarkerCount = 23;
// The markers printing reads: the bottoms of the header and detail areas.
inline constexpr int kHeaderMarker = 1;
inline constexpr int kDetailMarker = 2;

class VPrintingFormContext {
public:
    VPrintingFormContext(int16_t table, bool isListForm);
    ~VPrintingFormContext();
    VPrintingFormContext(const VPrintingFormContext&) = delete;
    VPrintingFormContext& operator=(const VPrintingFormContext&) = delete;

    // The stored form (our own, headed "FORM"); false when it does not load.
    bool LoadForm(std::span<const uint8_t> stored);
    Handle Form() const { return fForm; }
    int16_t Table() const { return fTable; }
    // Width and height of the loaded form (0 without one).
    void GetFormSize(int16_t* width, int16_t* height) const;

    void SetPageOrigin(int16_t h, int16_t v);
    void GetPageOrigin(int16_t* h, int16_t* v) const;
    // The form's rectangle where it lands on the page.
    void FormRectToWindow(mac::Rect* out, const mac::Rect& in) const;

    // A marker's position (0 outside 0..22) and the two marker counts (the
    // break areas and the break headers).
    int16_t Marker(int index) const;
    int16_t BreakMarkerCount() const { return fBreakMarkers; }
    int16_t BreakHeaderMarkerCount() const { return fBreakHeaderMarkers; }

    // Draws, through the toolbox layer on the current port, every visible
    // object whose top lies in the area's vertical span [top, bottom) (in
    // form coordinates): static texts, fields and shown variables as text,
    // rectangles framed, straight lines. An object belongs to the area it
    // starts in, so consecutive areas never draw one twice.
    void DrawFormArea(const mac::Rect& area, FormValueSource& values) const;

private:
    int16_t fTable;
    bool fListForm;
    Handle fForm = 0;
    int16_t fOriginH = 0;
    int16_t fOriginV = 0;
    std::array<int16_t, kMarkerCount> fMarkers{};
    int16_t fBreakMarkers = 0;
    int16_t fBreakHeaderMarkers = 0;
};

// The command's marker codes: 0 the detail area, 100 the footer, 200 the
// header, 201.. the break headers, 300.. the break areas; -1 for none.
int MarkerIndexOfCode(int32_t code, int16_t breakMarkers, int16_t breakHeaderMarkers);
// The marker whose position starts the area of marker index; -1 for none
// (the area then starts at 0).
int MarkerBefore(int index, int16_t breakMarkers, int16_t breakHeaderMarkers);

}  // namespace forms
