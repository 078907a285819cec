// The view tree and the event queue. One control in a window of 1,000
// sibling frames refreshed at once (its visible region made by subtracting
// every later sibling, then drawn through the window's painter) beside the
// same region made with pixman_region32 directly; and 100,000 event post
// and take pairs with masks through the process queue and through the
// layer's queue, beside a std::deque of records.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <deque>
#include <memory>
#include <vector>

#include "engine/process/ProcessEvents.h"
#include "platform/toolbox/Events.h"
#include "ui/graphics/VRegion.h"
#include "ui/view/VWindow.h"

namespace {

constexpr int kSiblings = 1000;
constexpr int kColumns = 40;
constexpr int kCell = 20;

// A window of 1,000 frames in a grid; the first is the control refreshed,
// each later one a sibling above it that does not cover it.
struct SiblingWindow {
    SiblingWindow() {
        window = std::make_unique<VWindow>(static_cast<VFrame*>(nullptr), kWindowTypeDocument, true, true, true);
        window->SetSize(kColumns * kCell, (kSiblings / kColumns + 1) * kCell, false);
        window->SetVisible(true);
        for (int i = 0; i < kSiblings; ++i) {
            const VRect bounds((i % kColumns) * kCell, (i / kColumns) * kCell, kCell - 2, kCell - 2);
            frames.push_back(new VFrame(window.get(), &bounds));
        }
    }
    std::unique_ptr<VWindow> window;
    std::vector<VFrame*> frames;
};

void BM_ViewTreeRefreshNowAmongSiblings(benchmark::State& state) {
    SiblingWindow w;
    VFrame* control = w.frames.front();
    for (auto _ : state) control->RefreshRect(0, 0, control->GetWidth(), control->GetHeight(), kRedrawNow);
}
BENCHMARK(BM_ViewTreeRefreshNowAmongSiblings)->Unit(benchmark::kMicrosecond);

void BM_ViewTreeVisibleRegionAmongSiblings(benchmark::State& state) {
    SiblingWindow w;
    VFrame* control = w.frames.front();
    for (auto _ : state) {
        VRegion region;
        control->GetVisibleRegion(region);
        benchmark::DoNotOptimize(region.IsEmpty());
    }
}
BENCHMARK(BM_ViewTreeVisibleRegionAmongSiblings)->Unit(benchmark::kMicrosecond);

// The yardstick: the same region, window bounds intersected with the
// control's rectangle less every later sibling, in pixman directly.
void BM_PixmanVisibleRegionAmongSiblings(benchmark::State& state) {
    const int height = (kSiblings / kColumns + 1) * kCell;
    for (auto _ : state) {
        pixman_region32_t region, sibling;
        pixman_region32_init_rect(&region, 0, 0, kColumns * kCell, unsigned(height));
        pixman_region32_t control;
        pixman_region32_init_rect(&control, 0, 0, kCell - 2, kCell - 2);
        pixman_region32_intersect(&region, &region, &control);
        for (int i = 1; i < kSiblings && pixman_region32_not_empty(&region); ++i) {
            pixman_region32_init_rect(&sibling, (i % kColumns) * kCell, (i / kColumns) * kCell, kCell - 2, kCell - 2);
            pixman_region32_subtract(&region, &region, &sibling);
            pixman_region32_fini(&sibling);
        }
        benchmark::DoNotOptimize(pixman_region32_not_empty(&region));
        pixman_region32_fini(&control);
        pixman_region32_fini(&region);
    }
}
BENCHMARK(BM_PixmanVisibleRegionAmongSiblings)->Unit(benchmark::kMicrosecond);

constexpr int kPairs = 100000;
// Mouse-down, key-down and high-level events in turn; each take asks for
// the kind just posted.
constexpr uint16_t kKinds[3] = {mac::kMouseDown, mac::kKeyDown, mac::kHighLevelEvent};

void BM_ProcessQueuePostAndTake(benchmark::State& state) {
    VQ7EventQueue queue;
    for (auto _ : state) {
        for (int i = 0; i < kPairs; ++i) {
            mac::EventRecord r;
            r.what = kKinds[i % 3];
            r.message = uint32_t(i);
            VQ7Event* event = VQ7Event::New(r);
            queue.Append(event);
            event->Release();
            VQ7EventIterator it(queue, mac::EventMaskOf(r.what));
            VQ7Event* taken = it.RemoveCurrent();
            benchmark::DoNotOptimize(taken->Record().message);
            taken->Release();
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kPairs);
}
BENCHMARK(BM_ProcessQueuePostAndTake)->Unit(benchmark::kMillisecond);

void BM_LayerQueuePostAndTake(benchmark::State& state) {
    for (auto _ : state) {
        for (int i = 0; i < kPairs; ++i) {
            mac::EventRecord r;
            r.what = kKinds[i % 3];
            r.message = uint32_t(i);
            mac::PostEventRecord(r);
            mac::EventRecord out;
            mac::GetNextEvent(mac::EventMaskOf(r.what), &out);
            benchmark::DoNotOptimize(out.message);
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kPairs);
}
BENCHMARK(BM_LayerQueuePostAndTake)->Unit(benchmark::kMillisecond);

// The yardstick: a deque of records, taken by the first whose kind's bit
// is in the mask.
void BM_DequePostAndTake(benchmark::State& state) {
    std::deque<mac::EventRecord> queue;
    for (auto _ : state) {
        for (int i = 0; i < kPairs; ++i) {
            mac::EventRecord r;
            r.what = kKinds[i % 3];
            r.message = uint32_t(i);
            queue.push_back(r);
            const uint16_t mask = mac::EventMaskOf(r.what);
            for (auto it = queue.begin(); it != queue.end(); ++it) {
                if (!mac::EventMatchesMask(it->what, mask)) continue;
                benchmark::DoNotOptimize(it->message);
                queue.erase(it);
                break;
            }
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kPairs);
}
BENCHMARK(BM_DequePostAndTake)->Unit(benchmark::kMillisecond);

}  // namespace
