// The painters beside pixman in the same run: 100,000 PaintRect of 10 x 10
// boxes with one colour and with alternating colours beside pixman_fill of
// the same boxes (objects made counted against the colour changes); the
// union and the intersection of 1,000 rectangles as VRegion beside
// pixman_region32; a full-HD frame buffered, filled and flushed (copies a
// flush counted); 10,000 generated words (the display benchmark's) wrapped
// by DrawTextInRect into a 600-pixel box (drawn, and on a measuring painter
// that draws nothing) beside that benchmark's layout and its layout with
// drawing; MeasureText of 1 KB on a warm font (glyph loads
// counted) and of 100 units (allocations counted).
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "platform/gdi/Gdi.h"
#include "platform/raster/PixelMap.h"
#include "platform/text/Text.h"
#include "platform/toolbox/WindowSystem.h"
#include "platform/toolbox/Windows.h"
#include "toolbox/strings/VUniString.h"
#include "ui/graphics/PainterModule.h"
#include "ui/graphics/VFrameGeometry.h"
#include "ui/graphics/VPainterKinds.h"
#include "ui/graphics/VRegion.h"
#include "ui/graphics/VShape.h"

namespace {

// Times the painters, regions, buffered frames and text routines, each beside a plainer way to do
// similar work: pixman, memcpy or a word-by-word layout. The inputs are function-local statics,
// built on first use from fixed seeds, so both sides of a comparison get the same boxes,
// rectangles and words. Most painter and text benchmarks do the work once untimed, take a snapshot
// of a global counter, run the loop and report the difference, so the counters show what warm
// rounds cost. The allocation counter relies on the replaced operator new at the end, which counts
// only while gCounting is set.
constexpr int32_t kRects = 100000;
constexpr int32_t kCanvas = 1000;
constexpr int32_t kRegionRects = 1000;
constexpr int32_t kHdWidth = 1920;
constexpr int32_t kHdHeight = 1080;
constexpr int32_t kWords = 10000;
constexpr int32_t kLineWidth = 600;

// The boxes' places, the same in every run.
const std::vector<std::pair<int32_t, int32_t>>& Places() {
    static const std::vector<std::pair<int32_t, int32_t>> places = [] {
        std::vector<std::pair<int32_t, int32_t>> out;
        std::mt19937 rng(7);
        // Each coordinate lies in 0 to 989, so a 10 x 10 box ends at 999 at most and is never
        // clipped by the canvas.
        for (int32_t i = 0; i < kRects; ++i) out.emplace_back(int32_t(rng() % (kCanvas - 10)), int32_t(rng() % (kCanvas - 10)));
        return out;
    }();
    return places;
}

// One canvas serves all the PaintRect benchmarks. It is made on first use, after the painter
// module is initialised, and is never deleted, so no painter destructor runs among the static
// objects at exit.
VOffscreenPainter& Canvas() {
    static VOffscreenPainter* canvas = [] {
        InitPainterModule();
        return new VOffscreenPainter(kCanvas, kCanvas, 0);
    }();
    return *canvas;
}

void PaintRects(benchmark::State& state, bool alternate) {
    VOffscreenPainter& p = Canvas();
    p.SetFillColor(gdi::Rgb(200, 30, 30));
    // Painting once before the snapshot has the objects for the first colour made outside the
    // count.
    p.PaintRect(0, 0, 1, 1);
    uint64_t changes = 0;
    const uint64_t made = gdi::CreatedObjectCount();
    const auto& places = Places();
    for (auto _ : state) {
        for (int32_t i = 0; i < kRects; ++i) {
            if (alternate) {
                // Even boxes are blue and odd ones red. A round ends on box 99,999, a red one, and
                // the next starts with blue, so every call really changes the colour: 100,000
                // changes a round.
                p.SetFillColor((i & 1) ? gdi::Rgb(200, 30, 30) : gdi::Rgb(30, 30, 200));
                ++changes;
            }
            p.PaintRect(places[size_t(i)].first, places[size_t(i)].second, 10, 10);
        }
    }
    state.counters["objects made"] = double(gdi::CreatedObjectCount() - made);
    state.counters["colour changes"] = double(changes);
    state.SetItemsProcessed(int64_t(state.iterations()) * kRects);
}

void BM_PaintRectOneColour(benchmark::State& state) { PaintRects(state, false); }
void BM_PaintRectAlternating(benchmark::State& state) { PaintRects(state, true); }
BENCHMARK(BM_PaintRectOneColour)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaintRectAlternating)->Unit(benchmark::kMillisecond);

// Writes straight into a bare array of 32-bit pixels, with no painter or clipping between. The
// stride passed to pixman_fill is in 32-bit words, so it equals the canvas width.
void PixmanFills(benchmark::State& state, bool alternate) {
    std::vector<uint32_t> bits(size_t(kCanvas) * kCanvas);
    const auto& places = Places();
    for (auto _ : state) {
        for (int32_t i = 0; i < kRects; ++i) {
            // The same two colours as in PaintRects: 0xC8 is 200 and 0x1E is 30. Which of the two
            // falls on the odd boxes differs, but the number of changes does not.
            const uint32_t colour = (alternate && (i & 1)) ? 0x1E1EC8 : 0xC81E1E;
            pixman_fill(bits.data(), kCanvas, 32, places[size_t(i)].first, places[size_t(i)].second, 10, 10, colour);
        }
        benchmark::DoNotOptimize(bits.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kRects);
}

void BM_PixmanFillOneColour(benchmark::State& state) { PixmanFills(state, false); }
void BM_PixmanFillAlternating(benchmark::State& state) { PixmanFills(state, true); }
BENCHMARK(BM_PixmanFillOneColour)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PixmanFillAlternating)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------- regions

const std::vector<VRect>& RegionRects() {
    // Corners lie in 0 to 1999 and sides in 5 to 204, so many rectangles overlap and the union has
    // to merge and split its pieces as it grows.
    static const std::vector<VRect> rects = [] {
        std::vector<VRect> out;
        std::mt19937 rng(13);
        for (int32_t i = 0; i < kRegionRects; ++i)
            out.emplace_back(int32_t(rng() % 2000), int32_t(rng() % 2000), 5 + int32_t(rng() % 200), 5 + int32_t(rng() % 200));
        return out;
    }();
    return rects;
}

void BM_RegionUnion(benchmark::State& state) {
    for (auto _ : state) {
        // Each iteration starts from an empty region; one kept from before would already contain
        // every rectangle, and the unions would have nothing to add.
        VRegion r;
        for (const VRect& rect : RegionRects()) r.UnionWith(rect);
        benchmark::DoNotOptimize(r.GetWidth());
    }
}

void BM_PixmanRegionUnion(benchmark::State& state) {
    for (auto _ : state) {
        pixman_region32_t r;
        pixman_region32_init(&r);
        for (const VRect& rect : RegionRects()) {
            pixman_region32_t box;
            pixman_region32_init_rect(&box, rect.GetX(), rect.GetY(), unsigned(rect.GetWidth()), unsigned(rect.GetHeight()));
            // pixman allows the target to be one of the sources, so the region accumulates in
            // place.
            pixman_region32_union(&r, &r, &box);
            pixman_region32_fini(&box);
            benchmark::DoNotOptimize(pixman_region32_extents(&r));
        }
        pixman_region32_fini(&r);
    }
}

// Each rectangle is widened by 1,500 on every side. The left edges then reach 499 at most and the
// right edges 1,505 at least, so all of them share that middle part. The intersection never
// becomes empty, which would make the remaining steps trivial.
void BM_RegionIntersection(benchmark::State& state) {
    for (auto _ : state) {
        // Runs from -10,000 to 20,000 in both directions and so holds every widened rectangle; the
        // first step already cuts it.
        VRegion r(-10000, -10000, 30000, 30000);
        for (const VRect& rect : RegionRects())
            r.IntersectWith(VRect(rect.GetX() - 1500, rect.GetY() - 1500, rect.GetWidth() + 3000, rect.GetHeight() + 3000));
        benchmark::DoNotOptimize(r.GetWidth());
    }
}

void BM_PixmanRegionIntersection(benchmark::State& state) {
    for (auto _ : state) {
        pixman_region32_t r;
        pixman_region32_init_rect(&r, -10000, -10000, 30000, 30000);
        for (const VRect& rect : RegionRects()) {
            pixman_region32_t box;
            pixman_region32_init_rect(&box, rect.GetX() - 1500, rect.GetY() - 1500, unsigned(rect.GetWidth() + 3000),
                                      unsigned(rect.GetHeight() + 3000));
            pixman_region32_intersect(&r, &r, &box);
            pixman_region32_fini(&box);
            benchmark::DoNotOptimize(pixman_region32_extents(&r));
        }
        pixman_region32_fini(&r);
    }
}

BENCHMARK(BM_RegionUnion)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PixmanRegionUnion)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RegionIntersection)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PixmanRegionIntersection)->Unit(benchmark::kMicrosecond);

// ---------------------------------------------------------------- buffering

class HdFrame : public VFrameGeometry {
public:
    // The frame starts at the window's corner and is wholly visible, so the buffer covers the full
    // 1920 x 1080 pixels without offset or clipping.
    void GetFramePosition(int32_t* x, int32_t* y) const override { *x = *y = 0; }
    void GetFrameSize(int32_t* w, int32_t* h) const override {
        *w = kHdWidth;
        *h = kHdHeight;
    }
    void GetWindowOrigin(int32_t* x, int32_t* y) const override { *x = *y = 0; }
    void GetVisibleRegion(VRegion& out) const override { out.CopyFrom(VRect(0, 0, kHdWidth, kHdHeight)); }
};

// Summed by the windowFlushed hook over all flushes and divided by their number at the end.
std::atomic<int64_t> gDamageRects{0};

void BM_BufferedFullHdFillAndFlush(benchmark::State& state) {
    InitPainterModule();
    // The rectangle is given as top, left, bottom, right, hence the height before the width.
    const mac::WindowRef w =
        mac::NewWindow(mac::Rect{0, 0, kHdHeight, kHdWidth}, nullptr, true, 0, mac::kWindowInFront, false, 0);
    mac::WindowSystemHooks hooks;
    hooks.windowFlushed = [](mac::WindowRef, std::span<const mac::Rect> damage) { gDamageRects += int64_t(damage.size()); };
    const mac::WindowSystemHooks saved = mac::GetWindowSystemHooks();
    // Flushed before the counting hook is installed, so that whatever the new window still owes is
    // not charged to the first frame.
    mac::FlushWindow(w);
    mac::SetWindowSystemHooks(hooks);
    gDamageRects = 0;
    const gdi::HDC dc = gdi::CreatePortContext(mac::GetWindowPort(w));
    HdFrame frame;
    int64_t flushes = 0;
    {
        // The inner block ends the painter before DeleteDC takes away the context it draws on.
        VScreenPainter painter(dc);
        for (auto _ : state) {
            painter.BeginBuffering(&frame);
            // The colour alternates with the flush count, so each frame differs from the one
            // before it.
            painter.SetFillColor(flushes & 1 ? gdi::Rgb(10, 20, 30) : gdi::Rgb(30, 20, 10));
            painter.PaintRect(0, 0, kHdWidth, kHdHeight);
            // Two steps: the painter's buffer goes to the window first, and FlushWindow then
            // passes the window's damage on, which is where the hook counts it.
            painter.FlushBuffer(false);
            mac::FlushWindow(w);
            ++flushes;
        }
    }
    // The lower bound of 1 avoids a division by zero when no frame was flushed.
    state.counters["damage rectangles a flush"] = double(gDamageRects.load()) / double(std::max<int64_t>(flushes, 1));
    gdi::DeleteDC(dc);
    mac::SetWindowSystemHooks(saved);
    mac::DisposeWindow(w);
}
BENCHMARK(BM_BufferedFullHdFillAndFlush)->Unit(benchmark::kMillisecond);

// The lower bound for a frame: one copy of 1920 x 1080 x 4 = 8,294,400 bytes.
void BM_MemcpyFullHdFrame(benchmark::State& state) {
    std::vector<uint32_t> from(size_t(kHdWidth) * kHdHeight, 7), to(from.size());
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size() * 4);
        benchmark::DoNotOptimize(to.data());
    }
}
BENCHMARK(BM_MemcpyFullHdFrame)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------- text

// The display benchmark's 10,000 words (the same generator and seed).
const std::vector<std::u32string>& Words() {
    static const std::vector<std::u32string> words = [] {
        std::vector<std::u32string> out;
        // The words depend on the order of the draws as well as on the seed: length (2 to 10),
        // then each letter, then the one-in-five chance of a capital. Reordering them changes
        // every later word.
        std::mt19937 rng(11);
        for (int i = 0; i < kWords; ++i) {
            std::u32string word;
            const int length = 2 + int(rng() % 9);
            for (int k = 0; k < length; ++k) word.push_back(char32_t('a' + rng() % 26));
            if (rng() % 5 == 0) word[0] = char32_t(word[0] - 'a' + 'A');
            out.push_back(std::move(word));
        }
        return out;
    }();
    return words;
}

const VText& WordsText() {
    static const VText text = [] {
        std::u16string joined;
        for (const std::u32string& w : Words()) {
            if (!joined.empty()) joined.push_back(u' ');
            // The words hold only ASCII letters, so narrowing each character to one UTF-16 unit
            // loses nothing.
            for (char32_t c : w) joined.push_back(char16_t(c));
        }
        VText t;
        t.FromUniCString(reinterpret_cast<const uint16_t*>(joined.c_str()));
        return t;
    }();
    return text;
}

// The painters below are set to Arial 12 as well; the comparison holds only while the two agree.
const text::FontRequest kWordsFont{"Arial", 12, 0, 0};

// The display benchmark's layout of the words into 600-pixel lines, in one
// style; with `draw` also drawn into a map.
int LayOut(raster::PixelMap* map) {
    int x = 0, line = 0;
    const int space = text::TextWidth(U" ", kWordsFont);
    for (const std::u32string& w : Words()) {
        const int width = text::TextWidth(w, kWordsFont);
        // The space after a word is not part of the test: at x = 580 a word 40 wide would reach
        // 620 and moves to the next line. x > 0 keeps a word wider than the line at the line's
        // start instead of leaving an empty line before it.
        if (x > 0 && x + width > kLineWidth) {
            x = 0;
            ++line;
        }
        // Lines are 16 pixels apart, the first drawn at y = 16.
        if (map) text::DrawText(*map, x, (line + 1) * 16, w, kWordsFont, text::DrawMode::kOver, 0, 0, map->Bounds());
        x += width + space;
    }
    return line + 1;
}

void BM_WordsLayoutOfTheDisplayBench(benchmark::State& state) {
    // An untimed pass, so that what the font code loads on first use is not in the measurement.
    LayOut(nullptr);
    for (auto _ : state) benchmark::DoNotOptimize(LayOut(nullptr));
}
BENCHMARK(BM_WordsLayoutOfTheDisplayBench)->Unit(benchmark::kMillisecond);

void BM_WordsLayoutAndDrawOfTheDisplayBench(benchmark::State& state) {
    const int lines = LayOut(nullptr);
    raster::PixelMap map;
    // The line count from the measuring pass sizes the map, with two lines to spare below the
    // text.
    map.Allocate(kLineWidth, (lines + 2) * 16, 0xFFFFFF);
    LayOut(&map);
    for (auto _ : state) benchmark::DoNotOptimize(LayOut(&map));
}
BENCHMARK(BM_WordsLayoutAndDrawOfTheDisplayBench)->Unit(benchmark::kMillisecond);

void BM_WordsWrappedByDrawTextInRect(benchmark::State& state) {
    InitPainterModule();
    const int lines = LayOut(nullptr);
    // Eight lines higher than LayOut's count, as DrawTextInRect does its own wrapping and spacing
    // and may need more height.
    VOffscreenPainter p(kLineWidth, (lines + 8) * 16, 0);
    p.SetFontName(VStr<32>("Arial"));
    p.SetFontSize(12, false);
    p.SetTextColor(0);
    // The first call warms the font; the snapshot after it leaves the counter with only the glyphs
    // loaded by the timed calls.
    p.DrawTextInRect(&WordsText(), 0, 0, 0, 0, kLineWidth, (lines + 8) * 16, false);
    const uint64_t loads = text::GlyphLoadCount();
    for (auto _ : state) p.DrawTextInRect(&WordsText(), 0, 0, 0, 0, kLineWidth, (lines + 8) * 16, false);
    state.counters["glyph loads when warm"] = double(text::GlyphLoadCount() - loads);
}
BENCHMARK(BM_WordsWrappedByDrawTextInRect)->Unit(benchmark::kMillisecond);

// The same wrapping on a measuring painter, whose context draws nothing:
// the layout beside the display benchmark's layout.
void BM_WordsWrappedByDrawTextInRectLayoutOnly(benchmark::State& state) {
    InitPainterModule();
    const int lines = LayOut(nullptr);
    // Takes no size, unlike the offscreen painter; the box passed to DrawTextInRect alone sets the
    // wrapping width.
    VComputingPainter p;
    p.SetFontName(VStr<32>("Arial"));
    p.SetFontSize(12, false);
    p.DrawTextInRect(&WordsText(), 0, 0, 0, 0, kLineWidth, (lines + 8) * 16, false);
    const uint64_t loads = text::GlyphLoadCount();
    for (auto _ : state) p.DrawTextInRect(&WordsText(), 0, 0, 0, 0, kLineWidth, (lines + 8) * 16, false);
    state.counters["glyph loads when warm"] = double(text::GlyphLoadCount() - loads);
}
BENCHMARK(BM_WordsWrappedByDrawTextInRectLayoutOnly)->Unit(benchmark::kMillisecond);

// The gate for operator new below. It is atomic because any thread of the program may allocate
// while a benchmark runs.
std::atomic<bool> gCounting{false};
std::atomic<int64_t> gAllocations{0};

void BM_MeasureTextWarm(benchmark::State& state) {
    InitPainterModule();
    const int32_t units = int32_t(state.range(0));
    VComputingPainter p;
    p.SetFontName(VStr<32>("Arial"));
    p.SetFontSize(10, false);
    std::u16string text;
    for (int32_t i = 0; i < units; ++i) text.push_back(char16_t(u'a' + i % 26));
    // Measures the same string once before counting, so that loads and allocations of the first
    // use stay out of both counters.
    p.MeasureText(text.data(), units, kPainterUnicode, 1.0);
    const uint64_t loads = text::GlyphLoadCount();
    gAllocations = 0;
    // Opened right before the loop and closed right after it, because filling in the counters
    // below allocates too.
    gCounting = true;
    for (auto _ : state) benchmark::DoNotOptimize(p.MeasureText(text.data(), units, kPainterUnicode, 1.0));
    gCounting = false;
    state.counters["glyph loads"] = double(text::GlyphLoadCount() - loads);
    state.counters["allocations"] = double(gAllocations.load());
    // Two bytes a UTF-16 unit, so the 512-unit case is the 1 KB one.
    state.SetBytesProcessed(int64_t(state.iterations()) * units * 2);
}
BENCHMARK(BM_MeasureTextWarm)->Arg(100)->Arg(512)->Unit(benchmark::kMicrosecond);

}  // namespace

// Allocations while a benchmark counts them; the replacements pair malloc
// with free, which the checker cannot see through the inlining.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(size_t size) {
    if (gCounting) ++gAllocations;
    // malloc(0) may return null, which would pass for a failure here, so an empty request asks for
    // one byte.
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
// Goes through the single-object form, so an array allocation is counted once.
void* operator new[](size_t size) { return operator new(size); }
// Memory from the replaced new comes from malloc, so each matching form of delete, sized or not,
// has to end in free.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop
