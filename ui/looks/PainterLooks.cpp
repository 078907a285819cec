// The painter looks' colour, font and metric tables (see PainterLooks.h).
#include "ui/looks/PainterLooks.h"

#include "engine/objects/EngineBinding.h"
#include "engine/objects/VEngine.h"
#include "platform/gdi/Gdi.h"
#include "platform/gdi/SystemParameters.h"
#include "toolbox/strings/VString.h"
#include "ui/graphics/PainterModule.h"

namespace {

// Answers three questions for a painter: the colour of an index, the font of a kind and the size
// of a metric kind. Colour indices 0 to 16 come from one shared table; 17 to 65 come from a table
// of 49 entries per look, read at index minus 17. The Windows handler turns its entries into
// system colour numbers and asks the system at each call, while the Mac and Cop handlers read
// constants. The handlers here keep no state between calls. InstallPainterLooks registers
// NewPainterLook, which picks the handler class from a look id.
constexpr int16_t kLastColorIndex = 65;

// Indices 0 to 16: the same grey ramp and primaries in every look.
constexpr gdi::COLORREF kCommonColors[17] = {0xFFFFFF, 0xE6E6E6, 0xCCCCCC, 0xB3B3B3, 0x999999, 0x808080,
                                             0x686868, 0x4D4D4D, 0x343434, 0x1A1A1A, 0x000000, 0x0000FF,
                                             0x00FF00, 0xFF0000, 0x00FFFF, 0xFF0FFF, 0xFFFF00};

// The Windows look's system colour for indices 17 to 65; -1 for none.
constexpr int32_t kWindowsSystemColors[kLastColorIndex - 16] = {
    gdi::kColorButtonFace,      // 17
    gdi::kColorButtonFace,      // 18
    gdi::kColor3dLight,         // 19
    gdi::kColorButtonHighlight, // 20
    gdi::kColorButtonShadow,    // 21
    gdi::kColor3dDarkShadow,    // 22
    gdi::kColorScrollBar,       // 23
    gdi::kColorCaptionText,     // 24
    gdi::kColorWindowText,      // 25
    gdi::kColorButtonText,      // 26
    gdi::kColorWindow,          // 27
    gdi::kColorHighlightText,   // 28
    gdi::kColorGrayText,        // 29
    gdi::kColorHighlight,       // 30
    -2,                         // 31: by the system version
    gdi::kColorHighlightText,   // 32
    -3,                         // 33: by the system version
    gdi::kColorHighlight,       // 34
    gdi::kColorInfoText,        // 35
    gdi::kColorInfoBackground,  // 36
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,  // 37-58
    gdi::kColorWindowText,      // 59
    gdi::kColorButtonFace,      // 60
    gdi::kColorHighlightText,   // 61
    gdi::kColorHighlight,       // 62
    -1, -1,                     // 63, 64
    gdi::kColorGrayText,        // 65
};

// The Mac and Cop looks from index 17 (kNoLookColor for none); the Cop
// look's 28 and 61 follow the highlight colour.
constexpr gdi::COLORREF kNone = kNoLookColor;
// A marker, not a colour: a COLORREF keeps its colour in the low 24 bits, so a value with the top
// byte set matches no real entry. VCopLookHandler::GetColor must replace it before the value
// leaves this code.
constexpr gdi::COLORREF kByHighlight = 0xFEFEFEFEu;
// Entry 0 is index 17, so index 30 is entry 13, 0xFFCC99. A COLORREF literal reads blue, green,
// red: that entry is red 0x99, green 0xCC, blue 0xFF, a light blue.
constexpr gdi::COLORREF kMacColors[kLastColorIndex - 16] = {
    0xDDDDDD, 0xDDDDDD, 0xEEEEEE, 0xEEEEEE, 0x666666, 0x666666, 0x999999, 0xFFFFFF, 0x000000, 0x000000,
    0xFFFFFF, 0x000000, 0x888888, 0xFFCC99, 0x000000, 0xFFFFFF, 0xDDDDDD, 0x666666, 0xFFFFFF, 0xAAFFFF,
    kNone,    kNone,    kNone,    kNone,    kNone,    kNone,    kNone,    kNone,    kNone,    kNone,
    kNone,    kNone,    kNone,    kNone,    kNone,    kNone,    kNone,    kNone,    kNone,    kNone,
    kNone,    kNone,    kNone,    kNone,    0x000000, 0xFFCC99, kNone,    kNone,    0x888888};
// Entries written with gdi::Rgb give red first, the plain literals blue first; only greys read the
// same both ways. Index 34, Rgb(0x33, 0x33, 0x99), would be 0x993333 as a literal. Indices 37 to
// 48 run through the greys from light to dark.
constexpr gdi::COLORREF kCopColors[kLastColorIndex - 16] = {
    0xDDDDDD, 0xDDDDDD, 0xEEEEEE, 0xFFFFFF, 0x888888, 0x666666, 0x999999,     0xFFFFFF, 0x000000, 0x000000,
    0xFFFFFF, kByHighlight, 0x888888, 0xFFCC99, 0x000000, 0xFFFFFF, 0xDDDDDD, gdi::Rgb(0x33, 0x33, 0x99),
    0xFFFFFF, 0xAAFFFF, 0xEEEEEE, 0xDDDDDD, 0xCCCCCC, 0xBBBBBB, 0xAAAAAA, 0x999999, 0x888888, 0x777777,
    0x666666, 0x555555, 0x444444, 0x222222, gdi::Rgb(0xEE, 0xEE, 0xEE), gdi::Rgb(0xCC, 0xCC, 0xFF),
    gdi::Rgb(0x99, 0x99, 0xFF), gdi::Rgb(0x66, 0x66, 0xCC), gdi::Rgb(0x33, 0x33, 0x99), gdi::Rgb(0x00, 0x00, 0x88),
    gdi::Rgb(0x00, 0x00, 0x55), gdi::Rgb(0x00, 0x00, 0x00), gdi::Rgb(0x66, 0x66, 0xCC), gdi::Rgb(0x00, 0x00, 0x88),
    kNone, 0xBBBBBB, kByHighlight, 0xBBBBBB, kNone, kNone, 0x888888};
// The array extents follow kLastColorIndex, so these two checks fail when that constant changes.
// They do not count initialisers: an entry left out at the end compiles as zero, which is black.
static_assert(sizeof kMacColors / sizeof kMacColors[0] == 49);
static_assert(sizeof kCopColors / sizeof kCopColors[0] == 49);

// Shared by the looks with constant tables. Index 16 is the last common colour and 17 is table[0];
// an index outside 0 to 65 gives kNoLookColor and reads no table.
gdi::COLORREF TableColor(int16_t index, const gdi::COLORREF* table) {
    if (index < 0 || index > kLastColorIndex) return kNoLookColor;
    if (index < 17) return kCommonColors[index];
    return table[index - 17];
}

// The Cop look's text over a selection: white when the highlight is pure
// black or pure white, black otherwise.
gdi::COLORREF ByHighlight() {
    // The channels are 16 bits wide, so full intensity is 0xFFFF, not 0xFF. They start at zero, so
    // a call that left them unset would count as a black highlight and give white text.
    uint16_t r = 0, g = 0, b = 0;
    gdi::GetHighlightColorRGB(&r, &g, &b);
    const bool allZero = r == 0 && g == 0 && b == 0;
    const bool allFull = r == 0xFFFF && g == 0xFFFF && b == 0xFFFF;
    return (allZero || allFull) ? 0xFFFFFF : 0x000000;
}

// One row of kFixedFonts; the font kind is the row's position, so the order of the rows matters.
struct FixedFont {
    const char* name;  // null: the look has none
    int16_t size;
    bool bold;
};

// The Mac and Cop looks' fonts by kind.
constexpr FixedFont kFixedFonts[8] = {{"Arial", 10, true},         {"MS Sans Serif", 8, false},
                                      {"Arial", 10, true},         {nullptr, 0, false},
                                      {"MS Sans Serif", 8, false}, {"MS Sans Serif", 8, false},
                                      {"Times New Roman", 10, false}, {"Arial", 10, false}};

// Writes the outputs only on success, so after false the caller's values are as they were. Kind 0
// gives bold Arial 10; kind 3 has no name and is declined like a kind out of range. The limit 7
// goes with the table's eight rows.
bool FixedSystemFont(int16_t kind, VString& name, int16_t& size, bool& bold, bool& italic) {
    if (kind < 0 || kind > 7 || !kFixedFonts[kind].name) return false;
    name.FromCString(kFixedFonts[kind].name, kCharSetAnsi);
    size = kFixedFonts[kind].size;
    bold = kFixedFonts[kind].bold;
    italic = false;
    return true;
}

// The primary languages whose serif and sans serif kinds are the named faces.
bool NamesFixedFaces(uint16_t language) {
    // The low ten bits of a Windows language id are the primary language, the bits above it the
    // regional variant. 0x0409 and 0x0809 both give 9, English; 12 is French, 7 German and 0
    // neutral.
    const uint16_t primary = language & 0x3FF;
    return primary == 0 || primary == 9 || primary == 12 || primary == 7;
}

constexpr int32_t kLookPointsPerInch = 72;

// Multiplies in 64 bits so that the product cannot overflow, and adds half the divisor to round to
// nearest instead of truncating. A height of 13 pixels at 96 per inch is (13 * 72 + 48) / 96 = 984
// / 96, so 10 points. A zero divisor gives -1.
int32_t MulDiv(int32_t a, int32_t b, int32_t c) {
    if (c == 0) return -1;
    const int64_t product = int64_t(a) * b;
    return int32_t((product + (product >= 0 ? c / 2 : -c / 2)) / c);
}

}  // namespace

// ---------------------------------------------------------------- Windows

bool VWinLookHandler::DrawElement(VPainter&, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, const VString*,
                                  intptr_t) {
    return false;
}

gdi::COLORREF VWinLookHandler::GetColor(int16_t index) {
    if (index < 0 || index > kLastColorIndex) return kNoLookColor;
    if (index < 17) return kCommonColors[index];
    int32_t system = kWindowsSystemColors[index - 17];
    // The two version-dependent entries become real colour numbers here, so that only the -1
    // entries are still negative at the final test. Index 31 takes the menu text colour on version
    // 4 alone, index 33 the button face on version 7 alone.
    if (system == -2) system = PainterSystemVersion() == 4 ? gdi::kColorMenuText : gdi::kColorButtonText;
    if (system == -3) system = PainterSystemVersion() == 7 ? gdi::kColorButtonFace : gdi::kColorMenu;
    // The test must let zero through: 0 is a valid system colour number in Windows, that of the
    // scroll bar.
    return system < 0 ? kNoLookColor : gdi::GetSysColor(system);
}

// Kinds 0 to 3 take the menu font, 4 the icon title font and 5 the message font. Kinds 6 and 7 are
// a fixed serif and sans serif face for the languages of NamesFixedFaces and the message font for
// the others. Unlike the constant tables, kind 3 has an answer here. The outputs are untouched
// when it returns false.
bool VWinLookHandler::GetSystemFont(gdi::HDC dc, int16_t kind, VString& name, int16_t& size, bool& bold,
                                    bool& italic) {
    if (kind < 0 || kind > 7) return false;
    gdi::LogFont menu, message, chosen;
    if (kind == 4) {
        if (!gdi::GetIconTitleFont(&chosen)) return false;
    } else if (kind == 6 || kind == 7) {
        if (NamesFixedFaces(gdi::GetUserDefaultLangID())) {
            name.FromCString(kind == 6 ? "Times New Roman" : "Arial", kCharSetAnsi);
            size = 10;
            bold = italic = false;
            return true;
        }
        if (!gdi::GetNonClientFonts(&menu, &message)) return false;
        chosen = message;
    } else {
        if (!gdi::GetNonClientFonts(&menu, &message)) return false;
        chosen = kind == 5 ? message : menu;
    }
    // One unit longer than the longest face name and zeroed, so the text stays terminated even
    // when the name fills the whole field.
    char face[gdi::kFaceNameUnits + 1] = {};
    // Narrows the 16-bit units to bytes: those below 0x100 keep their value, each higher one
    // becomes a question mark.
    for (int32_t i = 0; i < gdi::kFaceNameUnits && chosen.faceName[i]; ++i)
        face[i] = chosen.faceName[i] < 0x100 ? char(chosen.faceName[i]) : '?';
    name.FromCString(face, kCharSetAnsi);
    // The resolution is needed to turn pixels into points. Without a context from the caller, a
    // temporary memory context stands in, and only that one is deleted below; the caller's stays
    // the caller's.
    const gdi::HDC measuring = dc ? dc : gdi::CreateCompatibleDC(0);
    // A Windows font height is negative when it means the character height and positive for the
    // cell height; only its magnitude counts here. At 96 pixels per inch, -11 gives 840 / 96, so 8
    // points.
    size = int16_t(MulDiv(chosen.height < 0 ? -chosen.height : chosen.height, kLookPointsPerInch,
                          gdi::GetDeviceCaps(measuring, gdi::kCapsLogPixelsY)));
    if (!dc) gdi::DeleteDC(measuring);
    // On the Windows weight scale 400 is normal, 500 medium and 700 bold, so a medium face is not
    // reported as bold.
    bold = chosen.weight > 500;
    italic = chosen.italic != 0;
    return true;
}

// Kinds without a case, such as 4 and 6, answer 0.
int32_t VWinLookHandler::GetMetric(int32_t kind) {
    switch (kind) {
        case 0: return 1;
        case 1: return gdi::GetSystemMetrics(gdi::kMetricHScrollWidth);
        case 2:
        case 5: return gdi::GetSystemMetrics(gdi::kMetricVScrollWidth);
        case 3: return gdi::GetSystemMetrics(gdi::kMetricHThumbWidth);
        case 7:
        case 8:
        // A virtual call: on an XP look it goes through VXPLookHandler::GetMetric, which forwards
        // kind 2 back here, where it is answered directly. An override that changes kind 2
        // therefore changes 7 to 9 as well.
        case 9: return GetMetric(2);
        case 10: return 18;
        case 11: return 12;
        case 12: return 17;
        default: return 0;
    }
}

bool VXPLookHandler::DrawElement(VPainter& painter, int32_t kind, int32_t state, int32_t x, int32_t y, int32_t width,
                                 int32_t height, const VString* title, intptr_t param) {
    return VWinLookHandler::DrawElement(painter, kind, state, x, y, width, height, title, param);
}

int32_t VXPLookHandler::GetMetric(int32_t kind) { return VWinLookHandler::GetMetric(kind); }

// ---------------------------------------------------------------- Mac

bool VMacLookHandler::DrawElement(VPainter&, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, const VString*,
                                  intptr_t) {
    return false;
}

gdi::COLORREF VMacLookHandler::GetColor(int16_t index) { return TableColor(index, kMacColors); }

// The device context goes unused, since the table holds finished sizes and nothing has to be
// measured.
bool VMacLookHandler::GetSystemFont(gdi::HDC, int16_t kind, VString& name, int16_t& size, bool& bold, bool& italic) {
    return FixedSystemFont(kind, name, size, bold, italic);
}

// Kinds 0 and 12, which the Windows look answers with 1 and 17, are 0 here.
int32_t VMacLookHandler::GetMetric(int32_t kind) {
    switch (kind) {
        case 1:
        case 2:
        case 3:
        case 5:
        case 7:
        case 8:
        case 9: return 16;
        case 10: return 18;
        case 11: return 12;
        default: return 0;
    }
}

// ---------------------------------------------------------------- Cop

bool VCopLookHandler::DrawElement(VPainter&, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, const VString*,
                                  intptr_t) {
    return false;
}

gdi::COLORREF VCopLookHandler::GetColor(int16_t index) {
    const gdi::COLORREF c = TableColor(index, kCopColors);
    // The marker is resolved at each query, so a changed highlight colour shows in the next answer
    // for indices 28 and 61.
    return c == kByHighlight ? ByHighlight() : c;
}

bool VCopLookHandler::GetSystemFont(gdi::HDC, int16_t kind, VString& name, int16_t& size, bool& bold, bool& italic) {
    return FixedSystemFont(kind, name, size, bold, italic);
}

// Kinds 7 to 9 differ from the 16 of the scroll bar kinds here, while in the Windows and Mac looks
// they equal kind 2. Kind 11 is 0, not 12.
int32_t VCopLookHandler::GetMetric(int32_t kind) {
    switch (kind) {
        case 1:
        case 2:
        case 3:
        case 5: return 16;
        case 7: return 24;
        case 8:
        case 9: return 22;
        case 10: return 18;
        default: return 0;
    }
}

// ---------------------------------------------------------------- installation

namespace {

// Each call makes a new handler and passes it out as a bare pointer; an id outside 1 to 7 gives
// null. For id 6 the system version is read at creation, not at installation.
VLookHandler* NewPainterLook(int16_t id) {
    switch (id) {
        case 1:
        case 7: return new VMacLookHandler;
        case 2:
        case 3: return new VWinLookHandler;
        case 4:
        case 5: return new VCopLookHandler;
        case 6: {
            const int32_t version = PainterSystemVersion();
            if (version == 7 || version == 8) return new VXPLookHandler;
            return new VWinLookHandler;
        }
        default: return nullptr;
    }
}

// Looks the engine up at each call, so the hook can be installed before an engine exists; until
// then the answer is -1.
int32_t EnginePlatformInterface() {
    VEngine* engine = GetLayerEngine();
    return engine ? engine->GetPlatformInterface() : -1;
}

}  // namespace

// Registers function addresses only: no look is made and no engine asked until the painter module
// calls a hook.
void InstallPainterLooks() {
    PainterModuleHooks hooks;
    hooks.newLook = &NewPainterLook;
    hooks.platformInterface = &EnginePlatformInterface;
    SetPainterModuleHooks(hooks);
}
