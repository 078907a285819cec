// Text in real fonts: faces found through the layer's own fontconfig
// configuration, glyphs and hinted advances from FreeType at 96 dpi with
// light hinting, runs shaped by HarfBuzz (fully where a script needs it,
// ordered by FriBidi), 8-bit coverage cached per face, size and style.
// A text's width outside the shaped scripts is the sum of its characters'
// whole-pixel advances, which the width caches above rely on.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/raster/PixelMap.h"

namespace text {

// Style bits as the drawing layer's face field holds them.
inline constexpr uint16_t kStyleBold = 1;
inline constexpr uint16_t kStyleItalic = 2;
inline constexpr uint16_t kStyleUnderline = 4;
// Drawn hollow (outline), hollow with a shadow below and to the right
// (shadow), one pixel narrower (condense) or wider (extend) a character;
// the outline adds a pixel to each advance, the shadow two.
inline constexpr uint16_t kStyleOutline = 8;
inline constexpr uint16_t kStyleShadow = 16;
inline constexpr uint16_t kStyleCondense = 32;
inline constexpr uint16_t kStyleExtend = 64;
// What the style adds to each character's advance (may be negative).
int32_t StyleExtraAdvance(uint16_t style);

// Sizes are in points at 96 pixels an inch; 0 means the default size.
inline constexpr int32_t kDefaultPointSize = 12;
inline constexpr int32_t kDotsPerInch = 96;
int32_t PixelSizeOf(int32_t pointSize);

struct FontRequest {
    std::string_view family;  // empty: the system font
    int32_t pointSize = 0;
    uint16_t style = 0;
    // The em size in pixels; when above 0 it stands instead of pointSize.
    int32_t pixelSize = 0;
};

// Line metrics in whole pixels (from the face's OS/2 Windows ascent and
// descent and its line gap, as the faces stood for have them).
struct FontMetrics {
    int32_t ascent = 0;
    int32_t descent = 0;
    int32_t leading = 0;
    int32_t widestAdvance = 0;
};

// How drawn text meets the pixels: coverage blended in the text colour
// (over), the text box filled in the back colour first (copy), or pixels of
// at least half coverage inverted (xor).
enum class DrawMode { kOver, kCopy, kXor };

// The face file a request resolves to (for witnesses and tests), empty when
// no face can be loaded.
std::string ResolvedFaceFile(const FontRequest& font);
std::string ResolvedFamily(const FontRequest& font);

// These three honour every style bit; the resolved fonts below only bold,
// italic and underline.
int32_t TextWidth(std::u32string_view text, const FontRequest& font);
FontMetrics GetFontMetrics(const FontRequest& font);

// Draws with the baseline's left end at (x, baseline) inside `clip`;
// answers the width drawn.
int32_t DrawText(raster::PixelMap& map, int32_t x, int32_t baseline, std::u32string_view text,
                 const FontRequest& font, DrawMode mode, raster::Pixel fore, raster::Pixel back,
                 const raster::Box& clip);

// --- fonts held by the drawing layers above
// A request resolved once to its faces, so that measuring and drawing by
// it need no lookup. Valid until the caches are reset: a handle of an older
// generation answers nothing, and its holder resolves again.
struct ResolvedFont {
    const void* faces = nullptr;
    uint64_t generation = 0;
    explicit operator bool() const { return faces != nullptr; }
};
ResolvedFont ResolveFont(const FontRequest& font);
// Moves on at every ResetTextCaches.
uint64_t TextCacheGeneration();
FontMetrics MetricsOf(ResolvedFont font);
// The whole-pixel advance of one character (what a text's width adds up
// outside the shaped scripts); 0 for a stale handle.
int32_t CharAdvance(ResolvedFont font, char32_t c);
// Whether the text's width is more than the sum of its advances (joined,
// reordered or combined scripts).
bool NeedsShapedWidth(std::u32string_view text);
bool IsShapedCharacter(char32_t c);
int32_t TextWidth(std::u32string_view text, ResolvedFont font);
// The em size at which a face's Windows ascent and descent together span
// `cellHeight` pixels (a positive logical-font height asks for that).
int32_t EmSizeForCellHeight(const FontRequest& font, int32_t cellHeight);

// A line of text as 8-bit coverage: `width` x `height` bytes, its top-left
// at (left, -top) from the line's origin on the baseline; `advance` is where
// the pen ends.
struct CoverageLine {
    int32_t left = 0;
    int32_t top = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t advance = 0;
    std::vector<uint8_t> alpha;
};
// With `advances` (one per character, none for shaped text), each
// character's glyph starts where the advances before it end; otherwise the
// text's own layout. Underlined per the style. False for a stale handle.
bool RenderCoverage(std::u32string_view text, ResolvedFont font, uint16_t style, const int32_t* advances,
                    CoverageLine* out);

// Glyph outlines loaded since the start (a warm cache loads none).
uint64_t GlyphLoadCount();
// Most glyph images kept; the least recently used go first.
inline constexpr size_t kGlyphCacheCapacity = 4096;

// Where the text layer's few messages go (an unreadable face file, once
// each); null restores standard error.
using TextLogHook = std::function<void(std::string_view)>;
void SetTextLogHook(TextLogHook hook);

// The layer's own fontconfig file as it is built in (yardsticks load it
// for themselves).
std::string_view BuiltInFontConfigurationText();

// Frees every face and cached glyph; the configuration is kept.
void ResetTextCaches();

// Adds one face file to the layer's configuration (the tests of faces that
// turn unreadable); false when fontconfig does not take it. Resolved fonts
// go stale.
bool AddFontFileForTests(const std::string& path);

}  // namespace text
