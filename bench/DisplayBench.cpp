// The display and the text under Xvfb. Flushing a full-HD window whole
// (frames a second) beside a memcpy of one frame in the same run (the
// one-copy limit), and a 200 x 20 damaged rectangle. Text: 10,000 generated
// words in three styles (12-point, 12-point bold, 14-point italic) measured
// and broken at spaces into 600-pixel lines, then also drawn, beside Pango
// laying out and rendering the same attributed text with the same faces and
// fontconfig file (pango-cairo, width 600). A warm run loads no glyph.
#include <benchmark/benchmark.h>
#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include <poll.h>

#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/display/Display.h"
#include "platform/raster/PixelMap.h"
#include "platform/text/Text.h"
#include "platform/toolbox/Events.h"
#include "platform/toolbox/QuickDrawPorts.h"
#include "platform/toolbox/Regions.h"
#include "platform/toolbox/WindowSystem.h"
#include "platform/toolbox/Windows.h"
#include "tests/support/XvfbDisplay.h"

namespace {

// At four bytes a pixel, 1920 by 1080 comes to 8,294,400 bytes, which is also the size the memcpy
// benchmark copies.
constexpr int kHdFrameWidth = 1920;
constexpr int kHdFrameHeight = 1080;

// One full-HD window shown on the bench's own Xvfb; 0 when there is none.
mac::WindowRef HdFrameWindow() {
    // Built on the first call and kept for the rest of the run, so both flush benchmarks use one
    // window. A 0 is kept as well: after a failed start the later calls skip without trying again.
    static mac::WindowRef window = [] {
        if (!test_support::ProgramDisplay().Available()) return mac::WindowRef(0);
        if (display::StartDisplay(display::kDisplayX11, false) != display::BackendKind::kX11) return mac::WindowRef(0);
        // The rectangle is given as top, left, bottom, right, hence the height before the width.
        const mac::WindowRef w = mac::NewWindow({0, 0, kHdFrameHeight, kHdFrameWidth}, nullptr, true, 1,
                                                mac::kWindowInFront, false, 0);
        raster::PixelMap* map = mac::GetWindowPixelMap(w);
        // The casts wrap at 256, so the pattern repeats every 256 pixels both ways: x = 300 gives
        // 44.
        for (int y = 0; y < kHdFrameHeight; ++y)
            for (int x = 0; x < kHdFrameWidth; ++x) map->Row(y)[x] = raster::MakePixel(uint8_t(x), uint8_t(y), 99);
        // Measured once the window is on the screen: its first exposure
        // comes back as an update.
        mac::BeginUpdate(w);
        mac::EndUpdate(w);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // Waits for the update region to fill again, for ten seconds at most. After that the
        // window is returned whether or not an exposure came.
        while (mac::EmptyRgn(mac::GetWindowUpdateRgn(w)) && std::chrono::steady_clock::now() < until) {
            display::PumpDisplay();
            // Sleeps until an event arrives, but no longer than 10 ms, so that the region and the
            // deadline are looked at again even when nothing comes.
            pollfd p{mac::EventWakeDescriptor(), POLLIN, 0};
            ::poll(&p, 1, 10);
        }
        return w;
    }();
    return window;
}

// Times the flush of one damaged rectangle. The pixels stay the same from pass to pass; only the
// damage is renewed, within the timed loop, so each flush is given the same area and none depends
// on what the one before left.
void FlushHdFrame(benchmark::State& state, const mac::Rect& damage) {
    const mac::WindowRef w = HdFrameWindow();
    if (w == 0) {
        state.SkipWithError("no X server");
        return;
    }
    mac::SetPort(mac::GetWindowPort(w));
    for (auto _ : state) {
        mac::AddPortDamage(mac::GetWindowPort(w), damage);
        mac::FlushWindow(w);
    }
    // One item a pass, so the items per second read as frames, or rectangles, a second.
    state.SetItemsProcessed(int64_t(state.iterations()));
}

void BM_DisplayWholeFrameFlush(benchmark::State& state) {
    FlushHdFrame(state, {0, 0, kHdFrameHeight, kHdFrameWidth});
}
BENCHMARK(BM_DisplayWholeFrameFlush)->Unit(benchmark::kMillisecond);

// Top 500, left 700, bottom 520, right 900: 200 pixels wide and 20 high, 4,000 pixels against the
// 2,073,600 of the whole frame.
void BM_DisplayDamagedRectangleFlush(benchmark::State& state) { FlushHdFrame(state, {500, 700, 520, 900}); }
BENCHMARK(BM_DisplayDamagedRectangleFlush)->Unit(benchmark::kMicrosecond);

void BM_DisplayFrameMemcpy(benchmark::State& state) {
    std::vector<uint8_t> from(size_t(kHdFrameWidth) * kHdFrameHeight * 4, 7);
    // Both vectors are filled when they are made, so their memory has been written to before the
    // timing starts.
    std::vector<uint8_t> to(from.size());
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_DisplayFrameMemcpy)->Unit(benchmark::kMillisecond);

// --- text

constexpr int kStyledWordCount = 10000;
constexpr int kStyledLineWidth = 600;

// The three vectors run in parallel: index i is the same word in words, styles and spans.
struct BenchStyledWordList {
    std::vector<std::u32string> words;
    std::vector<int> styles;  // 0 12-point, 1 bold, 2 14-point italic
    std::string utf8;         // the words joined by spaces, for Pango
    std::vector<std::pair<size_t, size_t>> spans;  // byte ranges of the words
};

const BenchStyledWordList& BenchStyledWords() {
    // The fixed seed gives the same words in each run, and the static keeps one copy, so the layer
    // and Pango are measured on identical text.
    static BenchStyledWordList w = [] {
        BenchStyledWordList out;
        std::mt19937 rng(11);
        for (int i = 0; i < kStyledWordCount; ++i) {
            std::u32string word;
            // Two to ten letters.
            const int length = 2 + int(rng() % 9);
            for (int k = 0; k < length; ++k) word.push_back(char32_t('a' + rng() % 26));
            if (rng() % 5 == 0) word[0] = char32_t(word[0] - 'a' + 'A');
            if (!out.utf8.empty()) out.utf8.push_back(' ');
            // Taken after the separating space, so a span covers the letters alone: a first word
            // of four letters is 0 to 4, and the second starts at 5. The letters are ASCII, so one
            // character is one byte.
            const size_t start = out.utf8.size();
            for (char32_t c : word) out.utf8.push_back(char(c));
            out.spans.emplace_back(start, out.utf8.size());
            out.words.push_back(std::move(word));
            // The style changes at each word, so no two neighbours can be measured or shaped as
            // one run.
            out.styles.push_back(i % 3);
        }
        return out;
    }();
    return w;
}

// Indexed by BenchStyledWordList::styles; the order must match the descriptions in
// PangoLayoutOfWords, or the two sides would set different text.
const text::FontRequest kBenchTextStyles[3] = {
    {"Arial", 12, 0}, {"Arial", 12, text::kStyleBold}, {"Arial", 14, text::kStyleItalic}};

// Breaks the words into lines; calls place(word, x, line) for each.
template <typename Place>
int LayOutStyledWords(const BenchStyledWordList& w, Place place) {
    int x = 0;
    int line = 0;
    for (size_t i = 0; i < w.words.size(); ++i) {
        const text::FontRequest& style = kBenchTextStyles[w.styles[i]];
        const int width = text::TextWidth(w.words[i], style);
        const int space = text::TextWidth(U" ", style);
        // The space after a word is not counted against the line: at x = 560 a word of 40 still
        // fits, one of 50 goes to the next line. The test for x > 0 keeps a word wider than the
        // line from leaving an empty line before it.
        if (x > 0 && x + width > kStyledLineWidth) {
            x = 0;
            ++line;
        }
        place(i, x, line);
        x += width + space;
    }
    return line + 1;
}

void BM_TextLayout(benchmark::State& state) {
    const BenchStyledWordList& w = BenchStyledWords();
    // An untimed pass to load the glyphs the measuring needs before the count is read; the counter
    // then shows what the timed passes still loaded.
    LayOutStyledWords(w, [](size_t, int, int) {});
    const uint64_t loads = text::GlyphLoadCount();
    for (auto _ : state) benchmark::DoNotOptimize(LayOutStyledWords(w, [](size_t, int, int) {}));
    state.counters["glyph loads when warm"] = double(text::GlyphLoadCount() - loads);
    state.SetItemsProcessed(int64_t(state.iterations()) * kStyledWordCount);
}
BENCHMARK(BM_TextLayout)->Unit(benchmark::kMillisecond);

void BM_TextLayoutAndDraw(benchmark::State& state) {
    const BenchStyledWordList& w = BenchStyledWords();
    const int lines = LayOutStyledWords(w, [](size_t, int, int) {});
    constexpr int kStyledLineHeight = 20;
    raster::PixelMap map;
    // The lines counted by the first pass set the height. The last line is drawn at y = lines *
    // 20, and the extra 20 rows leave room below it.
    if (!map.Allocate(kStyledLineWidth, lines * kStyledLineHeight + kStyledLineHeight, raster::MakePixel(255, 255, 255))) {
        state.SkipWithError("no map");
        return;
    }
    const auto draw = [&](size_t i, int x, int line) {
        text::DrawText(map, x, (line + 1) * kStyledLineHeight, w.words[i], kBenchTextStyles[w.styles[i]], text::DrawMode::kOver,
                       0, 0, map.Bounds());
    };
    // Measuring alone need not load what drawing does, so one untimed pass draws too before the
    // glyph count is read.
    LayOutStyledWords(w, draw);
    const uint64_t loads = text::GlyphLoadCount();
    for (auto _ : state) LayOutStyledWords(w, draw);
    state.counters["glyph loads when warm"] = double(text::GlyphLoadCount() - loads);
    state.SetItemsProcessed(int64_t(state.iterations()) * kStyledWordCount);
}
BENCHMARK(BM_TextLayoutAndDraw)->Unit(benchmark::kMillisecond);

// Pango with the layer's fontconfig file, at 96 dpi.
PangoLayout* PangoLayoutOfWords(PangoContext* context) {
    const BenchStyledWordList& w = BenchStyledWords();
    PangoLayout* layout = pango_layout_new(context);
    // Pango takes widths in its own units, 1,024 to the pixel: 600 becomes 614,400.
    pango_layout_set_width(layout, kStyledLineWidth * PANGO_SCALE);
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD);
    pango_layout_set_text(layout, w.utf8.c_str(), int(w.utf8.size()));
    PangoAttrList* attributes = pango_attr_list_new();
    const char* descriptions[3] = {"Arial 12", "Arial Bold 12", "Arial Italic 14"};
    PangoFontDescription* fonts[3];
    for (int s = 0; s < 3; ++s) fonts[s] = pango_font_description_from_string(descriptions[s]);
    for (size_t i = 0; i < w.spans.size(); ++i) {
        PangoAttribute* a = pango_attr_font_desc_new(fonts[w.styles[i]]);
        a->start_index = guint(w.spans[i].first);
        // Each font runs on to the start of the next word, so the space takes the style of the
        // word before it, as in LayOutStyledWords.
        a->end_index = guint(i + 1 < w.spans.size() ? w.spans[i + 1].first : w.utf8.size());
        pango_attr_list_insert(attributes, a);
    }
    // Each attribute holds its own copy of the description, so these can go before the layout is
    // used. The list is released below for a like reason: the layout keeps a reference. The layout
    // itself belongs to the caller.
    for (PangoFontDescription* f : fonts) pango_font_description_free(f);
    pango_layout_set_attributes(layout, attributes);
    pango_attr_list_unref(attributes);
    return layout;
}

PangoContext* PangoContextOfLayer() {
    // Made once and kept, and both benchmarks fetch it before their loops, so reading the
    // configuration and finding the fonts is not timed.
    static PangoContext* context = [] {
        FcConfig* config = FcConfigCreate();
        const std::string conf(text::BuiltInFontConfigurationText());
        FcConfigParseAndLoadFromMemory(config, reinterpret_cast<const FcChar8*>(conf.c_str()), FcTrue);
        FcConfigBuildFonts(config);
        PangoFontMap* map = pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
        pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(map), config);
        // Turns points into pixels: at 96 dots per inch, 12 points are 16 pixels.
        pango_cairo_font_map_set_resolution(PANGO_CAIRO_FONT_MAP(map), text::kDotsPerInch);
        return pango_font_map_create_context(map);
    }();
    return context;
}

void BM_PangoLayout(benchmark::State& state) {
    PangoContext* context = PangoContextOfLayer();
    for (auto _ : state) {
        PangoLayout* layout = PangoLayoutOfWords(context);
        // Pango lays out lazily; asking for the line count makes it break the lines. Without this
        // the loop would time only the building of the layout and its attributes.
        benchmark::DoNotOptimize(pango_layout_get_line_count(layout));
        g_object_unref(layout);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kStyledWordCount);
}
BENCHMARK(BM_PangoLayout)->Unit(benchmark::kMillisecond);

void BM_PangoLayoutAndDraw(benchmark::State& state) {
    PangoContext* context = PangoContextOfLayer();
    // An untimed layout that gives the height of the surface, which must exist before the loop.
    PangoLayout* probe = PangoLayoutOfWords(context);
    int width = 0, height = 0;
    pango_layout_get_pixel_size(probe, &width, &height);
    g_object_unref(probe);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kStyledLineWidth, height + 20);
    cairo_t* cr = cairo_create(surface);
    for (auto _ : state) {
        PangoLayout* layout = PangoLayoutOfWords(context);
        pango_cairo_update_layout(cr, layout);
        pango_cairo_show_layout(cr, layout);
        cairo_surface_flush(surface);
        g_object_unref(layout);
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    state.SetItemsProcessed(int64_t(state.iterations()) * kStyledWordCount);
}
BENCHMARK(BM_PangoLayoutAndDraw)->Unit(benchmark::kMillisecond);

}  // namespace
