// Faces, shaping, glyph images and their caches (see Text.h).
#include "platform/text/Text.h"

#include <fontconfig/fontconfig.h>
#include <fribidi.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include <hb-ft.h>
#include <hb.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "platform/fiber/Fiber.h"


namespace {

// FreeType, HarfBuzz and fontconfig need more stack than a process's fiber
// may have left, and a frame larger than the guard page jumps past it into
// other memory. On a fiber with less than this left, their calls run on a
// further stack of twice the size.
constexpr uintptr_t kLibraryStackRoom = 128 * 1024;

// Turns a callable into the plain function pointer and untyped argument that RunOnExtraStack
// takes. The argument is the address of the caller's own lambda, so this relies on the call having
// finished before RunOnExtraStack returns.
template <typename Call>
void Trampoline(void* call) {
    (*static_cast<Call*>(call))();
}

// Runs the call in place when there is room and on a larger stack otherwise. Either way the result
// comes back through what the lambda captured by reference, so callers read their locals straight
// afterwards.
template <typename Call>
void WithLibraryStack(Call&& call) {
    const fiber::Fiber* self = fiber::Fiber::Current();
    char here = 0;
    // The address of a local stands in for the stack pointer, which is near enough against a
    // margin of 128 KiB.
    const uintptr_t sp = reinterpret_cast<uintptr_t>(&here);
    // Off a fiber, or with an address below the fiber's limit, there is no remaining room to
    // measure and the call is made directly. With 200 KiB left it also stays here; with 100 KiB
    // left it moves to a stack of 256 KiB.
    if (self == nullptr || sp < self->StackLimit() || sp - self->StackLimit() >= kLibraryStackRoom) {
        call();
        return;
    }
    using Plain = std::remove_reference_t<Call>;
    // When no extra stack is to be had, the call still runs on the present one, so the work is
    // done in either case.
    if (!fiber::Fiber::RunOnExtraStack(uint32_t(2 * kLibraryStackRoom), &Trampoline<Plain>, &call)) call();
}

}  // namespace

namespace text {

namespace {

// Candidate faces tried for one family and style, in fontconfig's order.
constexpr size_t kMaxCandidateFaces = 8;

// One font file opened at one pixel size. It owns both library handles and is held through a
// unique_ptr, because a copy would release them twice and because candidate lists and placed
// glyphs keep its plain address.
struct SizedFace {
    FT_Face face = nullptr;
    hb_font_t* shaper = nullptr;
    std::string file;
    std::string family;
    uint32_t id = 0;
    FontMetrics metrics;
    std::unordered_map<uint32_t, int32_t> advances;  // by glyph index
    ~SizedFace() {
        // The shaper was made with its own reference to the FreeType face, so it is let go first
        // and FT_Done_Face then drops the reference held here.
        if (shaper) hb_font_destroy(shaper);
        if (face) FT_Done_Face(face);
    }
};

// Coverage of one glyph, a byte per pixel. The left and top fields place it relative to the pen
// and the baseline, with top counted upwards. A width of 0 stands for a glyph without ink, such as
// a space, or one that could not be rendered.
struct GlyphImage {
    int32_t left = 0;
    int32_t top = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t pitch = 0;
    std::vector<uint8_t> coverage;
};

// The face number already implies file, index and pixel size, since each SizedFace has a number of
// its own. Style is not part of the key: hollow forms are derived from the plain image at drawing
// time.
struct GlyphKey {
    uint32_t face = 0;
    uint32_t glyph = 0;
    bool operator==(const GlyphKey&) const = default;
};
struct GlyphKeyHash {
    // Face 1 with glyph 36 gives 0x100000024, so the two halves do not overlap. The shift needs a
    // size_t of 64 bits.
    size_t operator()(const GlyphKey& k) const { return (size_t(k.face) << 32) ^ k.glyph; }
};

// One shaped glyph, in visual order.
struct PlacedGlyph {
    SizedFace* face = nullptr;
    uint32_t glyph = 0;
    int32_t x = 0;  // from the text's start
    int32_t y = 0;  // up from the baseline
};

// Everything the layer shares between threads. The public functions that reach it take the lock,
// and the helpers expect it to be held already. The mutex is not recursive, so a public function
// must not call another one while holding it.
struct TextState {
    std::mutex lock;
    FT_Library library = nullptr;
    FcConfig* config = nullptr;
    bool configTried = false;
    // (file, index, pixel size) -> face; lists by (family, style, size).
    std::map<std::string, std::unique_ptr<SizedFace>> faces;
    // These are borrowed pointers into the faces map, so the lists have to be cleared whenever
    // faces are dropped. Handles given out by ResolveFont point at the vectors themselves.
    std::map<std::string, std::vector<SizedFace*>> candidates;
    std::set<std::string> reportedFiles;
    uint32_t nextFaceId = 1;
    // LRU of glyph images: most recent at the front.
    std::list<std::pair<GlyphKey, GlyphImage>> glyphs;
    std::unordered_map<GlyphKey, std::list<std::pair<GlyphKey, GlyphImage>>::iterator, GlyphKeyHash> glyphIndex;
    uint64_t glyphLoads = 0;
    // Goes up whenever the candidate lists are cleared, which is how an old ResolvedFont is
    // recognised.
    uint64_t generation = 1;
    TextLogHook log;
};

TextState& State() {
    static TextState state;
    return state;
}

// Runs with the state's lock held, so a hook must not call back into functions of this layer that
// take the lock.
void Log(TextState& s, const std::string& message) {
    if (s.log) {
        s.log(message);
    } else {
        std::fprintf(stderr, "q7 text: %s\n", message.c_str());
    }
}

// The layer's own configuration; the machine's when ours cannot be read.
FcConfig* Config(TextState& s) {
    // The attempt is made once, whether or not it succeeds; a null configuration is remembered as
    // well and is not tried again on each request.
    if (s.configTried) return s.config;
    s.configTried = true;
    FcConfig* config = FcConfigCreate();
    const std::string conf(BuiltInFontConfigurationText());
    if (config && FcConfigParseAndLoadFromMemory(config, reinterpret_cast<const FcChar8*>(conf.c_str()), FcTrue) &&
        FcConfigBuildFonts(config)) {
        s.config = config;
    } else {
        if (config) FcConfigDestroy(config);
        Log(s, "the font configuration could not be loaded; the machine's is used");
        s.config = FcInitLoadConfigAndFonts();
    }
    // FreeType is started here too, so OpenFace finds a null library until Config has run.
    // FindCandidates therefore calls Config before it opens anything.
    if (FT_Init_FreeType(&s.library) != 0) s.library = nullptr;
    return s.config;
}

// Converts font design units to pixels, rounding to the nearest with halves away from zero. For
// 1900 units at 12 pixels and 2048 units per em: 22800 + 1024 = 23824, divided by 2048 gives 11.
// Negative values are negated first, because integer division cuts towards zero and would round
// them differently. The product is 64 bits wide so that it cannot overflow.
int32_t Scale(int32_t units, int32_t pixelSize, int32_t unitsPerEm) {
    if (unitsPerEm <= 0) return 0;
    const int64_t scaled = int64_t(units) * pixelSize;
    return int32_t(scaled >= 0 ? (scaled + unitsPerEm / 2) / unitsPerEm : -((-scaled + unitsPerEm / 2) / unitsPerEm));
}

FontMetrics MetricsOf(FT_Face face, int32_t pixelSize) {
    FontMetrics m;
    const int32_t upem = face->units_per_EM;
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    const auto* hhea = static_cast<const TT_HoriHeader*>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA));
    // A table version of 0xFFFF is FreeType's mark for a face without a usable OS/2 table; such a
    // face takes its metrics from the scaled size instead.
    if (os2 && os2->version != 0xFFFF && upem > 0) {
        m.ascent = Scale(os2->usWinAscent, pixelSize, upem);
        m.descent = Scale(os2->usWinDescent, pixelSize, upem);
        int32_t gap = 0;
        if (hhea) {
            // The external leading of the face's Windows metrics.
            gap = hhea->Line_Gap - ((os2->usWinAscent + os2->usWinDescent) - (hhea->Ascender - hhea->Descender));
        }
        // The gap can come out negative when the Windows extents exceed the hhea extents by more
        // than the line gap, and then counts as 0. With a line gap of 100, Windows extents of 2400
        // and hhea extents of 2350, it is 100 - 50 = 50 units.
        m.leading = Scale(std::max(gap, 0), pixelSize, upem);
    } else {
        // These values are in 26.6 fixed point: adding 32, half a pixel, and shifting by 6 rounds
        // to whole pixels, so 723 becomes 11. The descender is negative in FreeType and is turned
        // positive here.
        m.ascent = int32_t((face->size->metrics.ascender + 32) >> 6);
        m.descent = int32_t((-face->size->metrics.descender + 32) >> 6);
        m.leading = std::max<int32_t>(0, int32_t((face->size->metrics.height + 32) >> 6) - m.ascent - m.descent);
    }
    m.widestAdvance = Scale(face->max_advance_width, pixelSize, upem);
    return m;
}

// Answers the cached face for this file, index and size, or opens it. A null answer means that
// FreeType is not running or that the file will not load at this size; failures are not cached
// here, so another request tries the file again.
SizedFace* OpenFace(TextState& s, const std::string& file, int index, int32_t pixelSize, const std::string& family) {
    const std::string key = file + "\n" + std::to_string(index) + "\n" + std::to_string(pixelSize);
    auto found = s.faces.find(key);
    if (found != s.faces.end()) return found->second.get();
    if (!s.library) return nullptr;
    FT_Face face = nullptr;
    // The size is passed in 26.6 points, so the pixel size is converted back through the
    // resolution. FreeType multiplies by the resolution and divides by 72 again, which returns the
    // wanted pixels.
    if (FT_New_Face(s.library, file.c_str(), index, &face) != 0 ||
        FT_Set_Char_Size(face, 0, FT_F26Dot6(pixelSize) * 64 * 72 / kDotsPerInch, kDotsPerInch, kDotsPerInch) !=
            0) {
        if (face) FT_Done_Face(face);
        // The set lets one file be reported once, although it may be tried again for other sizes
        // and styles.
        if (s.reportedFiles.insert(file).second) Log(s, "the font file " + file + " cannot be read; the next face is used");
        return nullptr;
    }
    auto sized = std::make_unique<SizedFace>();
    sized->face = face;
    sized->file = file;
    sized->family = family;
    sized->id = s.nextFaceId++;
    sized->metrics = MetricsOf(face, pixelSize);
    sized->shaper = hb_ft_font_create_referenced(face);
    // The same hinting mode as in AdvanceOf and ImageOf, so that shaped advances agree with the
    // glyphs that are drawn.
    hb_ft_font_set_load_flags(sized->shaper, FT_LOAD_TARGET_LIGHT);
    SizedFace* raw = sized.get();
    s.faces.emplace(key, std::move(sized));
    return raw;
}

// An explicit pixel size wins over the point size.
int32_t EffectivePixelSize(const FontRequest& font) {
    return font.pixelSize > 0 ? font.pixelSize : PixelSizeOf(font.pointSize);
}

// The faces to try for a request, best first; empty when none loads.
const std::vector<SizedFace*>& FindCandidates(TextState& s, const FontRequest& font) {
    const int32_t pixelSize = EffectivePixelSize(font);
    const std::string family = font.family.empty() ? std::string("System") : std::string(font.family);
    // Only bold and italic select a different face. The other style bits are masked off, so plain
    // and underlined text share one list.
    const uint16_t style = font.style & (kStyleBold | kStyleItalic);
    const std::string key = family + "\n" + std::to_string(style) + "\n" + std::to_string(pixelSize);
    auto found = s.candidates.find(key);
    if (found != s.candidates.end()) return found->second;
    // The entry is made before the search, so a request that finds nothing is remembered as an
    // empty list. Elements of a std::map do not move when others are added, and the reference
    // returned stays good until the candidates are cleared.
    std::vector<SizedFace*>& list = s.candidates[key];
    FcConfig* config = Config(s);
    FcPattern* pattern = FcPatternCreate();
    if (!config || !pattern) {
        if (pattern) FcPatternDestroy(pattern);
        return list;
    }
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcPatternAddInteger(pattern, FC_WEIGHT, (style & kStyleBold) ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, (style & kStyleItalic) ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    // FcFontSort expects a pattern that has been through both substitutions: the configuration's
    // rules first, then the defaults for whatever is still unset.
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcFontSet* sorted = FcFontSort(config, pattern, FcFalse, nullptr, &result);
    if (sorted) {
        // The limit counts faces that were opened and are not yet in the list; files that fail to
        // load and duplicates do not use it up.
        for (int i = 0; i < sorted->nfont && list.size() < kMaxCandidateFaces; ++i) {
            FcPattern* match = FcFontRenderPrepare(config, pattern, sorted->fonts[i]);
            if (!match) continue;
            FcChar8* file = nullptr;
            FcChar8* matchedFamily = nullptr;
            int index = 0;
            if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
                FcPatternGetInteger(match, FC_INDEX, 0, &index);
                FcPatternGetString(match, FC_FAMILY, 0, &matchedFamily);
                // Strings got from a pattern belong to it, so the family is copied here and
                // OpenFace copies the file name before the pattern is destroyed below.
                const std::string fam = matchedFamily ? reinterpret_cast<const char*>(matchedFamily) : "";
                SizedFace* face = OpenFace(s, reinterpret_cast<const char*>(file), index, pixelSize, fam);
                // Two matches for one file and index lead to the same SizedFace, so comparing
                // pointers is enough to drop the second.
                if (face && std::find(list.begin(), list.end(), face) == list.end()) list.push_back(face);
            }
            FcPatternDestroy(match);
        }
        FcFontSetDestroy(sorted);
    }
    FcPatternDestroy(pattern);
    return list;
}

// The faces for a request, found and opened through fontconfig and
// FreeType with the stack they need.
const std::vector<SizedFace*>& CandidatesFor(TextState& s, const FontRequest& font) {
    const std::vector<SizedFace*>* faces = nullptr;
    WithLibraryStack([&] { faces = &FindCandidates(s, font); });
    return *faces;
}

// Whole-pixel advance of a glyph, cached in its face. An advance of 467 in 26.6 units is (467 +
// 32) >> 6 = 7 pixels. A glyph that fails to load is cached with 0 and is not loaded again.
int32_t AdvanceOf(TextState& s, SizedFace& face, uint32_t glyph) {
    auto found = face.advances.find(glyph);
    if (found != face.advances.end()) return found->second;
    int32_t advance = 0;
    ++s.glyphLoads;
    WithLibraryStack([&] {
        if (FT_Load_Glyph(face.face, glyph, FT_LOAD_TARGET_LIGHT) == 0)
            advance = int32_t((face.face->glyph->advance.x + 32) >> 6);
    });
    face.advances.emplace(glyph, advance);
    return advance;
}

// Finds or renders a glyph's image and marks it as the most recently used. The pointer belongs to
// the cache and holds until that entry is evicted or the caches are reset.
const GlyphImage* ImageOf(TextState& s, SizedFace& face, uint32_t glyph) {
    const GlyphKey key{face.id, glyph};
    auto found = s.glyphIndex.find(key);
    if (found != s.glyphIndex.end()) {
        // Splicing relinks the node without moving it, so the stored iterator and the image's
        // address stay the same.
        s.glyphs.splice(s.glyphs.begin(), s.glyphs, found->second);
        return &found->second->second;
    }
    GlyphImage image;
    ++s.glyphLoads;
    bool rendered = false;
    WithLibraryStack([&] {
        rendered = FT_Load_Glyph(face.face, glyph, FT_LOAD_TARGET_LIGHT) == 0 &&
                   FT_Render_Glyph(face.face->glyph, FT_RENDER_MODE_LIGHT) == 0;
    });
    if (rendered) {
        const FT_Bitmap& bitmap = face.face->glyph->bitmap;
        // Other pixel modes leave the image empty. The empty image is cached like any other, which
        // keeps a glyph that cannot be rendered from being tried on each draw.
        if (bitmap.pixel_mode == FT_PIXEL_MODE_GRAY && bitmap.buffer) {
            image.left = face.face->glyph->bitmap_left;
            image.top = face.face->glyph->bitmap_top;
            image.width = int32_t(bitmap.width);
            image.height = int32_t(bitmap.rows);
            image.pitch = image.width;
            image.coverage.resize(size_t(image.width) * size_t(image.height));
            for (int32_t row = 0; row < image.height; ++row) {
                // FreeType's rows may be padded, so the source steps by its own pitch while the
                // copy is packed with a pitch equal to the width.
                const uint8_t* from = bitmap.buffer + ptrdiff_t(row) * bitmap.pitch;
                std::copy(from, from + image.width, image.coverage.begin() + ptrdiff_t(row) * image.width);
            }
        }
    }
    if (s.glyphs.size() >= kGlyphCacheCapacity) {
        // The index entry goes first, because its key is read from the list node that the next
        // line destroys.
        s.glyphIndex.erase(s.glyphs.back().first);
        s.glyphs.pop_back();
    }
    s.glyphs.emplace_front(key, std::move(image));
    s.glyphIndex.emplace(key, s.glyphs.begin());
    return &s.glyphs.front().second;
}

// The hollow forms of a glyph: the coverage grown by one pixel all round
// (and, for the shadow, once more one pixel down and to the right) less the
// glyph itself.
GlyphImage Decorated(const GlyphImage& glyph, uint16_t style) {
    const bool shadow = (style & kStyleShadow) != 0;
    const int32_t grow = shadow ? 2 : 1;
    GlyphImage out;
    if (glyph.width == 0 || glyph.height == 0) return out;
    out.left = glyph.left - 1;
    out.top = glyph.top + 1;
    // One column is added on the left and one or two on the right, and likewise for the rows. A
    // glyph of 5 by 7 becomes 7 by 9 for the outline and 8 by 10 for the shadow.
    out.width = glyph.width + 1 + grow;
    out.height = glyph.height + 1 + grow;
    out.pitch = out.width;
    const auto at = [&](int32_t x, int32_t y) -> uint8_t {
        // (x, y) in the glyph's own pixels.
        if (x < 0 || y < 0 || x >= glyph.width || y >= glyph.height) return 0;
        return glyph.coverage[size_t(y) * size_t(glyph.pitch) + size_t(x)];
    };
    const auto grown = [&](int32_t x, int32_t y) {
        uint8_t most = 0;
        for (int32_t dy = -1; dy <= 1; ++dy)
            for (int32_t dx = -1; dx <= 1; ++dx) most = std::max(most, at(x + dx, y + dy));
        return most;
    };
    out.coverage.assign(size_t(out.width) * size_t(out.height), 0);
    for (int32_t y = 0; y < out.height; ++y) {
        for (int32_t x = 0; x < out.width; ++x) {
            // The result begins one pixel above and to the left of the glyph, hence the shift by
            // one back into the glyph's own pixels.
            const int32_t gx = x - 1;
            const int32_t gy = y - 1;
            uint8_t ink = grown(gx, gy);
            // Looking up and to the left by one pixel is what moves the shadow down and to the
            // right.
            if (shadow) ink = std::max(ink, grown(gx - 1, gy - 1));
            // Solid inner pixels cancel to 0, and an empty pixel beside a solid one becomes 255.
            // An edge pixel of 100 next to a solid one gives 255 - 100 = 155, so the inner edge
            // stays smooth.
            out.coverage[size_t(y) * size_t(out.width) + size_t(x)] = uint8_t(std::max(0, int32_t(ink) - at(gx, gy)));
        }
    }
    return out;
}

// Scripts whose letters join, reorder or combine: shaped in full.
bool NeedsShaping(char32_t c) {
    // One such character sends the whole text through shaping. A precomposed U+00E9 stays on the
    // simple path, while e followed by U+0301 does not.
    return (c >= 0x0590 && c <= 0x08FF) || (c >= 0x0900 && c <= 0x0DFF) || (c >= 0x0E00 && c <= 0x0FFF) ||
           (c >= 0x1000 && c <= 0x109F) || (c >= 0x1780 && c <= 0x17FF) || (c >= 0xFB1D && c <= 0xFDFF) ||
           (c >= 0xFE70 && c <= 0xFEFF) || (c >= 0x0300 && c <= 0x036F);
}

// The first candidate with a glyph for the character; the first face's
// missing glyph when none has one.
SizedFace* FaceForCharacter(const std::vector<SizedFace*>& faces, char32_t c, uint32_t* glyph) {
    // The list must not be empty, since the fallback below takes its first element. Glyph index 0
    // is the font's missing glyph, which is why it counts as not found.
    for (SizedFace* face : faces) {
        const uint32_t g = FT_Get_Char_Index(face->face, c);
        if (g != 0) {
            *glyph = g;
            return face;
        }
    }
    *glyph = 0;
    return faces.front();
}

// Shapes one run of one embedding level with HarfBuzz, appending its glyphs.
void ShapeRun(TextState& s, SizedFace& face, std::u32string_view run, bool rightToLeft, int32_t* pen,
              std::vector<PlacedGlyph>* out, int32_t extra) {
    hb_buffer_t* buffer = hb_buffer_create();
    hb_buffer_add_utf32(buffer, reinterpret_cast<const uint32_t*>(run.data()), int(run.size()), 0, int(run.size()));
    // The guess supplies script and language from the characters; the direction it chose is then
    // replaced by the one the embedding level calls for.
    hb_buffer_guess_segment_properties(buffer);
    hb_buffer_set_direction(buffer, rightToLeft ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
    WithLibraryStack([&] { hb_shape(face.shaper, buffer, nullptr, 0); });
    unsigned count = 0;
    const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
    const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, &count);
    for (unsigned i = 0; i < count; ++i) {
        if (out) {
            // After shaping, the codepoint field holds a glyph index. HarfBuzz delivers
            // right-to-left runs in visual order too, so the pen moves rightwards for both
            // directions.
            out->push_back(PlacedGlyph{&face, info[i].codepoint, *pen + int32_t((positions[i].x_offset + 32) >> 6),
                                       int32_t((positions[i].y_offset + 32) >> 6)});
        }
        // Marks that take no room get none from the style either.
        const int32_t advance = int32_t((positions[i].x_advance + 32) >> 6);
        *pen += advance > 0 ? std::max(0, advance + extra) : advance;
    }
    hb_buffer_destroy(buffer);
    (void)s;
}

// Lays the text out from the left at 0: every glyph placed in visual
// order when `out` is given; answers the advance.
int32_t Layout(TextState& s, std::u32string_view text, const std::vector<SizedFace*>& faces,
               std::vector<PlacedGlyph>* out, int32_t extra = 0) {
    if (faces.empty() || text.empty()) return 0;
    const bool shaped = std::any_of(text.begin(), text.end(), NeedsShaping);
    int32_t pen = 0;
    if (!shaped) {
        // No kerning, no ligatures: the sum of the characters' advances.
        for (char32_t c : text) {
            uint32_t glyph = 0;
            SizedFace* face = FaceForCharacter(faces, c, &glyph);
            if (out) out->push_back(PlacedGlyph{face, glyph, pen, 0});
            // Condensing may take a pixel from a glyph that has none to give; the floor at 0 keeps
            // the pen from moving back.
            pen += std::max(0, AdvanceOf(s, *face, glyph) + extra);
        }
        return pen;
    }
    // Embedding levels, then runs of one level shaped in logical order and
    // placed in the line's visual order.
    const auto length = FriBidiStrIndex(text.size());
    std::vector<FriBidiCharType> types(text.size());
    std::vector<FriBidiBracketType> brackets(text.size());
    std::vector<FriBidiLevel> levels(text.size());
    const auto* chars = reinterpret_cast<const FriBidiChar*>(text.data());
    fribidi_get_bidi_types(chars, length, types.data());
    fribidi_get_bracket_types(chars, length, types.data(), brackets.data());
    // A neutral paragraph direction lets the first strongly directed character decide.
    FriBidiParType direction = FRIBIDI_PAR_ON;
    // A result of 0 means failure; the text is then laid out as plain left to right.
    if (fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), length, &direction, levels.data()) == 0)
        std::fill(levels.begin(), levels.end(), FriBidiLevel(0));
    struct Run {
        size_t start;
        size_t end;
        FriBidiLevel level;
    };
    std::vector<Run> runs;
    for (size_t i = 0; i < text.size();) {
        size_t j = i + 1;
        while (j < text.size() && levels[j] == levels[i]) ++j;
        runs.push_back(Run{i, j, levels[i]});
        i = j;
    }
    // Reverse every maximal sequence at or above each level, highest first.
    FriBidiLevel highest = 0;
    // Starts above any real level, so a text without right-to-left runs skips the reversal
    // altogether.
    FriBidiLevel lowestOdd = 255;
    for (const Run& r : runs) {
        highest = std::max(highest, r.level);
        if (r.level % 2) lowestOdd = std::min(lowestOdd, r.level);
    }
    // Runs A, B, C, D at levels 0, 1, 2, 1: level 2 reverses C alone, level 1 reverses B, C, D,
    // and the line reads A, D, C, B. Only the order of the runs changes here; the glyphs inside a
    // run are ordered by ShapeRun.
    for (int level = highest; level >= int(lowestOdd) && level > 0; --level) {
        for (size_t i = 0; i < runs.size();) {
            if (runs[i].level < level) {
                ++i;
                continue;
            }
            size_t j = i;
            while (j < runs.size() && runs[j].level >= level) ++j;
            std::reverse(runs.begin() + ptrdiff_t(i), runs.begin() + ptrdiff_t(j));
            i = j;
        }
    }
    for (const Run& r : runs) {
        const std::u32string_view part = text.substr(r.start, r.end - r.start);
        uint32_t glyph = 0;
        // The run's first character picks the face for the whole run.
        SizedFace* face = FaceForCharacter(faces, part.front(), &glyph);
        ShapeRun(s, *face, part, (r.level % 2) != 0, &pen, out, extra);
    }
    return pen;
}

}  // namespace

// Pixels added to each advancing glyph. Shadow takes precedence over outline, and condense
// subtracts from the sum: shadow with condense gives 1, condense alone gives -1.
int32_t StyleExtraAdvance(uint16_t style) {
    int32_t extra = (style & kStyleShadow) ? 2 : (style & kStyleOutline) ? 1 : 0;
    if (style & kStyleExtend) ++extra;
    if (style & kStyleCondense) --extra;
    return extra;
}

int32_t PixelSizeOf(int32_t pointSize) {
    const int32_t points = pointSize > 0 ? pointSize : kDefaultPointSize;
    // Adding 36, half of 72, rounds to the nearest pixel. At a resolution of 96, 10 points would
    // be (960 + 36) / 72 = 13.
    return (points * kDotsPerInch + 36) / 72;
}

// The name is returned as a copy made under the lock, so it outlives a reset of the caches. An
// empty string means that no face could be opened.
std::string ResolvedFaceFile(const FontRequest& font) {
    TextState& s = State();
    std::lock_guard guard(s.lock);
    const auto& faces = CandidatesFor(s, font);
    return faces.empty() ? std::string() : faces.front()->file;
}

std::string ResolvedFamily(const FontRequest& font) {
    TextState& s = State();
    std::lock_guard guard(s.lock);
    const auto& faces = CandidatesFor(s, font);
    return faces.empty() ? std::string() : faces.front()->family;
}

// Uses the same layout and the same style extra as DrawText, so the measured width equals the
// advance that DrawText answers.
int32_t TextWidth(std::u32string_view text, const FontRequest& font) {
    TextState& s = State();
    std::lock_guard guard(s.lock);
    return Layout(s, text, CandidatesFor(s, font), nullptr, StyleExtraAdvance(font.style));
}

FontMetrics GetFontMetrics(const FontRequest& font) {
    TextState& s = State();
    std::lock_guard guard(s.lock);
    const auto& faces = CandidatesFor(s, font);
    if (faces.empty()) return FontMetrics{};
    // Works on a copy, as the face's stored metrics are shared by all styles.
    FontMetrics m = faces.front()->metrics;
    // The hollow faces reach a pixel beyond the glyphs, the shadow two below.
    if (font.style & (kStyleOutline | kStyleShadow)) {
        m.ascent += 1;
        m.descent += (font.style & kStyleShadow) ? 2 : 1;
    }
    m.widestAdvance = std::max(0, m.widestAdvance + StyleExtraAdvance(font.style));
    return m;
}

// Draws from x along the baseline and answers the full advance, even when the clip hides part or
// all of the text. Without a face nothing is painted, not even the background of copy mode, and
// the answer is 0.
int32_t DrawText(raster::PixelMap& map, int32_t x, int32_t baseline, std::u32string_view text,
                 const FontRequest& font, DrawMode mode, raster::Pixel fore, raster::Pixel back,
                 const raster::Box& clip) {
    TextState& s = State();
    std::lock_guard guard(s.lock);
    const auto& faces = CandidatesFor(s, font);
    if (faces.empty()) return 0;
    std::vector<PlacedGlyph> glyphs;
    glyphs.reserve(text.size());
    const int32_t width = Layout(s, text, faces, &glyphs, StyleExtraAdvance(font.style));
    const raster::Box area = raster::Intersect(clip, map.Bounds());
    const FontMetrics& m = faces.front()->metrics;
    const bool hollow = (font.style & (kStyleOutline | kStyleShadow)) != 0;
    GlyphImage decorated;
    // The background goes down before any glyph, so that a glyph reaching over its neighbour is
    // not erased. It covers the first face's ascent and descent across the advance width.
    if (mode == DrawMode::kCopy) map.Fill(raster::Intersect(area, {x, baseline - m.ascent, x + width, baseline + m.descent}), back);
    // Clipping: glyphs are drawn into a view of the clip only.
    for (const PlacedGlyph& g : glyphs) {
        const GlyphImage* image = ImageOf(s, *g.face, g.glyph);
        if (!image || image->width == 0) continue;
        if (hollow) {
            decorated = Decorated(*image, font.style);
            image = &decorated;
        }
        const int32_t left = x + g.x + image->left;
        // Image tops count upwards from the baseline and map rows downwards: baseline 20 with an
        // image top of 9 starts at row 11.
        const int32_t top = baseline - g.y - image->top;
        const raster::Box box = raster::Intersect(area, {left, top, left + image->width, top + image->height});
        if (box.IsEmpty()) continue;
        // The span starts at the first visible pixel while the pitch stays that of the whole
        // image. With 3 rows and 2 columns clipped off and a pitch of 8, it starts at byte 3 * 8 +
        // 2 = 26.
        const std::span<const uint8_t> coverage(image->coverage.data() + size_t(box.top - top) * size_t(image->pitch) +
                                                    size_t(box.left - left),
                                                image->coverage.size() - size_t(box.top - top) * size_t(image->pitch) -
                                                    size_t(box.left - left));
        if (mode == DrawMode::kXor) {
            map.XorCoverage(box.left, box.top, coverage, box.right - box.left, box.bottom - box.top, image->pitch);
        } else {
            map.BlendCoverage(box.left, box.top, coverage, box.right - box.left, box.bottom - box.top, image->pitch,
                              fore);
        }
    }
    if (font.style & kStyleUnderline) {
        // One pixel for each full 14 of size and at least one: 12 pixels give 1, 28 give 2.
        const int32_t thickness = std::max(1, EffectivePixelSize(font) / 14);
        const raster::Box line{x, baseline + 1, x + width, baseline + 1 + thickness};
        if (mode == DrawMode::kXor) {
            map.Invert(raster::Intersect(area, line));
        } else {
            map.Fill(raster::Intersect(area, line), fore);
        }
    }
    return width;
}

namespace {

// The faces of a handle still of this generation; null otherwise.
const std::vector<SizedFace*>* FacesOf(const TextState& s, ResolvedFont font) {
    // The generation is compared before the pointer is used, because an older handle may point to
    // a list that no longer exists.
    if (!font.faces || font.generation != s.generation) return nullptr;
    return static_cast<const std::vector<SizedFace*>*>(font.faces);
}

}  // namespace

ResolvedFont ResolveFont(const FontRequest& font) {
    TextState& s = State();
    std::lock_guard guard(s.lock);
    const auto& faces = CandidatesFor(s, font);
    // Handles are made for non-empty lists only, so the functions that take one may use the first
    // face without a further test.
    if (faces.empty()) return {};
    return ResolvedFont{&faces, s.generation};
}

// Lets a holder of a ResolvedFont see that it has gone stale and must be resolved again.
uint64_t TextCacheGeneration() {
    TextState& s = State();
    std::lock_guard guard(s.lock);
    return s.generation;
}

// Plain metrics of the first face: a handle carries no style, so nothing is added for outline or
// shadow. A stale handle gives default metrics.
FontMetrics MetricsOf(ResolvedFont font) {
    TextState& s = State();
    std::lock_guard guard(s.lock);
    const auto* faces = FacesOf(s, font);
    return faces ? faces->front()->metrics : FontMetrics{};
}

// Advance of a character taken by itself, without any style extra. For characters that need
// shaping, the width inside a text can differ from this.
int32_t CharAdvance(ResolvedFont font, char32_t c) {
    TextState& s = State();
    std::lock_guard guard(s.lock);
    const auto* faces = FacesOf(s, font);
    if (!faces) return 0;
    uint32_t glyph = 0;
    SizedFace* face = FaceForCharacter(*faces, c, &glyph);
    return AdvanceOf(s, *face, glyph);
}

// Tells a caller whether the width must be measured on the whole text or can be added up character
// by character, by the same test that Layout uses.
bool NeedsShapedWidth(std::u32string_view text) { return std::any_of(text.begin(), text.end(), NeedsShaping); }
bool IsShapedCharacter(char32_t c) { return NeedsShaping(c); }

int32_t TextWidth(std::u32string_view text, ResolvedFont font) {
    TextState& s = State();
    std::lock_guard guard(s.lock);
    const auto* faces = FacesOf(s, font);
    return faces ? Layout(s, text, *faces, nullptr) : 0;
}

// Finds the em size whose Windows ascent plus descent fill the given cell height. When no face or
// no usable extents are found, the cell height itself is the answer.
int32_t EmSizeForCellHeight(const FontRequest& font, int32_t cellHeight) {
    if (cellHeight <= 0) return 0;
    TextState& s = State();
    std::lock_guard guard(s.lock);
    FontRequest sized = font;
    // The size used to open the face does not affect the result, since the values read below are
    // in design units.
    sized.pixelSize = cellHeight;
    const auto& faces = CandidatesFor(s, sized);
    if (faces.empty()) return cellHeight;
    FT_Face face = faces.front()->face;
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    const int32_t span = (os2 && os2->version != 0xFFFF) ? int32_t(os2->usWinAscent) + int32_t(os2->usWinDescent)
                                                          : int32_t(face->ascender - face->descender);
    if (span <= 0 || face->units_per_EM == 0) return cellHeight;
    // Scale is used the other way round, with the span as divisor. A cell of 16 with 2048 units
    // per em and a span of 2400 gives (32768 + 1200) / 2400 = 14.
    return std::max(1, Scale(cellHeight, face->units_per_EM, span));
}

// Renders a line into one coverage buffer that is just large enough for its ink. A false answer
// means a stale or empty handle; text without ink answers true with the advance set and no pixels.
// Of the style, only the underline bit is read here.
bool RenderCoverage(std::u32string_view text, ResolvedFont font, uint16_t style, const int32_t* advances,
                    CoverageLine* out) {
    TextState& s = State();
    std::lock_guard guard(s.lock);
    *out = CoverageLine{};
    const auto* faces = FacesOf(s, font);
    if (!faces) return false;
    std::vector<PlacedGlyph> glyphs;
    glyphs.reserve(text.size());
    int32_t advance = Layout(s, text, *faces, &glyphs);
    // The caller's advances replace the layout's when there is one glyph per character; otherwise
    // the shaped positions stand. The array must hold an entry for each character. Advances 7, 0,
    // 9 put the glyphs at 0, 7 and 7, with a total of 16.
    if (advances && glyphs.size() == text.size()) {
        int32_t pen = 0;
        for (size_t i = 0; i < glyphs.size(); ++i) {
            glyphs[i].x = pen;
            pen += advances[i];
        }
        advance = pen;
    }
    // The box of every glyph image and of the underline.
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    bool any = false;
    const auto extend = [&](int32_t l, int32_t t, int32_t r, int32_t b) {
        if (r <= l || b <= t) return;
        // The first box is taken as it is. Merging it with the initial zeros would stretch the
        // result to the origin: ink from 3 to 8 would become 0 to 8.
        if (!any) {
            left = l, top = t, right = r, bottom = b;
            any = true;
            return;
        }
        left = std::min(left, l), top = std::min(top, t), right = std::max(right, r), bottom = std::max(bottom, b);
    };
    std::vector<const GlyphImage*> images(glyphs.size(), nullptr);
    for (size_t i = 0; i < glyphs.size(); ++i) {
        const GlyphImage* image = ImageOf(s, *glyphs[i].face, glyphs[i].glyph);
        if (!image || image->width == 0) continue;
        images[i] = image;
        const int32_t x = glyphs[i].x + image->left;
        const int32_t y = -glyphs[i].y - image->top;  // down from the baseline
        extend(x, y, x + image->width, y + image->height);
    }
    // A handle does not carry the requested size, so it is read back from the face for the
    // underline's thickness.
    const int32_t pixelSize = faces->front()->face->size ? int32_t(faces->front()->face->size->metrics.x_ppem) : 0;
    const int32_t thickness = std::max(1, pixelSize / 14);
    if (style & kStyleUnderline) extend(0, 1, advance, 1 + thickness);
    out->advance = advance;
    if (!any) return true;
    out->left = left;
    // The box is measured downwards and the result's top upwards from the baseline: a top of -9
    // and a bottom of 3 give a top of 9 and a height of 12.
    out->top = -top;
    out->width = right - left;
    out->height = bottom - top;
    out->alpha.assign(size_t(out->width) * size_t(out->height), 0);
    for (size_t i = 0; i < glyphs.size(); ++i) {
        const GlyphImage* image = images[i];
        if (!image) continue;
        const int32_t x = glyphs[i].x + image->left - left;
        const int32_t y = -glyphs[i].y - image->top - top;
        for (int32_t row = 0; row < image->height; ++row) {
            const uint8_t* from = image->coverage.data() + size_t(row) * size_t(image->pitch);
            uint8_t* to = out->alpha.data() + size_t(y + row) * size_t(out->width) + size_t(x);
            // Taking the larger value lets overlapping glyphs share pixels without overflowing a
            // byte or wiping each other out.
            for (int32_t col = 0; col < image->width; ++col) to[col] = std::max(to[col], from[col]);
        }
    }
    if (style & kStyleUnderline) {
        for (int32_t row = 1; row < 1 + thickness; ++row) {
            uint8_t* to = out->alpha.data() + size_t(row - top) * size_t(out->width) + size_t(0 - left);
            std::fill(to, to + advance, uint8_t(255));
        }
    }
    return true;
}

// Counts cache misses for advances and images together. ResetTextCaches leaves the count running,
// so callers compare two readings.
uint64_t GlyphLoadCount() {
    TextState& s = State();
    std::lock_guard guard(s.lock);
    return s.glyphLoads;
}

// An empty hook sends messages back to the standard error output.
void SetTextLogHook(TextLogHook hook) {
    TextState& s = State();
    std::lock_guard guard(s.lock);
    s.log = std::move(hook);
}

void ResetTextCaches() {
    TextState& s = State();
    std::lock_guard guard(s.lock);
    // Borrowers go before owners: the index holds iterators into the glyph list, and the candidate
    // lists hold pointers into the faces. The configuration, the FreeType library and the face
    // numbering are kept.
    s.glyphIndex.clear();
    s.glyphs.clear();
    s.candidates.clear();
    s.faces.clear();
    s.reportedFiles.clear();
    ++s.generation;
}

bool AddFontFileForTests(const std::string& path) {
    TextState& s = State();
    std::lock_guard guard(s.lock);
    FcConfig* config = Config(s);
    if (!config || !FcConfigAppFontAddFile(config, reinterpret_cast<const FcChar8*>(path.c_str()))) return false;
    // The new file may suit requests that were already answered, including those that found
    // nothing, so all lists are built again on demand. Open faces and glyph images stay, as they
    // depend on their file and not on the matching.
    s.candidates.clear();
    ++s.generation;
    return true;
}

}  // namespace text
