// The tip's request to the engine and the cursor shown through the layer:
// loading once per id, -1 leaving it, missing resources showing the arrow,
// and frames setting their cursor when the mouse enters.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/objects/EngineRequests.h"
#include "platform/toolbox/FourCharCode.h"
#include "platform/toolbox/WindowSystem.h"
#include "tests/support/RecordingEngine.h"
#include "ui/base/VClic.h"
#include "ui/view/VCursor.h"
#include "ui/view/VTip.h"
#include "ui/view/VView.h"

namespace {

// Records what the cursor hook and the engine are asked to do, and checks it against calls on
// cursors and tips. The hook lambda captures nothing, so it reaches its log through this
// function's static vector. That vector outlives a single test, which is why the fixture clears it
// during set-up. Tip requests are read back from the recording engine instead.
std::vector<std::vector<uint8_t>>& Shown() {
    static std::vector<std::vector<uint8_t>> shown;
    return shown;
}

// Counts the cursors the layer is asked to show (empty: the arrow).
class CursorTest : public recording_engine::RecordingEngineTest {
protected:
    // The hooks are saved first and changed in a copy, so the others stay as they were and
    // TearDown can put the whole set back.
    void SetUp() override {
        RecordingEngineTest::SetUp();
        fSaved = mac::GetWindowSystemHooks();
        mac::WindowSystemHooks hooks = fSaved;
        // A null record stands for the arrow and is logged as an empty vector; otherwise the bytes
        // are copied, so the log does not depend on the pointer.
        hooks.cursorChanged = [](const uint8_t* record) {
            Shown().push_back(record ? std::vector<uint8_t>(record, record + mac::kCursorRecordSize)
                                     : std::vector<uint8_t>());
        };
        mac::SetWindowSystemHooks(hooks);
        Shown().clear();
    }
    void TearDown() override {
        mac::SetWindowSystemHooks(fSaved);
        RecordingEngineTest::TearDown();
    }
    mac::WindowSystemHooks fSaved;
};

TEST_F(CursorTest, LoadsOncePerIdAndShowsTheArrowWhenMissing) {
    VCursor cursor;
    EXPECT_EQ(cursor.GetCursorId(), VCursor::kWatch);
    // Constructing the cursor already shows the watch, so the counts below start from one.
    ASSERT_EQ(Shown().size(), 1u);
    std::array<uint8_t, mac::kCursorRecordSize> watch{};
    ASSERT_TRUE(BuiltInCursorRecord(4, &watch));
    EXPECT_EQ(Shown()[0], std::vector<uint8_t>(watch.begin(), watch.end()));

    cursor.SetCursorId(1);
    cursor.SetCursorId(1);
    // One entry from the constructor and one for id 1; the repeated id adds none.
    EXPECT_EQ(Shown().size(), 2u);
    EXPECT_TRUE(cursor.HasLoadedCursor());
    // -1: stored, nothing shown, the loaded cursor kept.
    cursor.SetCursorId(VCursor::kUnchanged);
    EXPECT_EQ(Shown().size(), 2u);
    EXPECT_TRUE(cursor.HasLoadedCursor());
    EXPECT_EQ(cursor.GetCursorId(), -1);
    // A 'CURS' nobody has: the arrow.
    cursor.SetCursorId(31000);
    ASSERT_EQ(Shown().size(), 3u);
    EXPECT_TRUE(Shown()[2].empty());
    EXPECT_FALSE(cursor.HasLoadedCursor());
    cursor.SetCursorId(9001);
    ASSERT_EQ(Shown().size(), 4u);
    EXPECT_FALSE(Shown()[3].empty());
    cursor.SetCursorId(VCursor::kArrow);
    EXPECT_TRUE(Shown().back().empty());
}

TEST_F(CursorTest, TheTipRequestCutsItsTextAndPlacesByPoint) {
    VView root(nullptr, nullptr);
    root.SetSize(300, 200, false);
    const VRect bounds(20, 30, 40, 10);
    VFrame frame(&root, &bounds);
    VTip tip;
    EXPECT_FALSE(tip.IsDelayNeeded());
    tip.SetDelayNeeded(true);
    EXPECT_TRUE(tip.IsDelayNeeded());
    const std::string long300(300, 'x');
    VText whole;
    whole.FromCString(long300.c_str(), kCharSetAnsi);
    // The 300 characters are cut to 255, the most a length byte can hold. Without a point, param2
    // stays 0.
    tip.ShowTip(whole, &frame, nullptr);
    const VPoint at(3, 4);
    // The point is local to the frame at 20,30, so 3,4 goes out as 23,34, marked by the code in
    // param2.
    tip.ShowTip(VStr<15>("Hint"), &frame, &at);
    std::vector<recording_engine::Sent> tips;
    // Other requests may be recorded too, so the tip requests are picked out before counting.
    for (const auto& sent : SentRequests())
        if (sent.request == engine_request::kCreateTip) tips.push_back(sent);
    ASSERT_EQ(tips.size(), 2u);
    EXPECT_EQ(tips[0].block.name[0], 255);
    EXPECT_EQ(tips[0].block.param2, 0);
    EXPECT_EQ(tips[1].block.name[0], 4);
    EXPECT_EQ(tips[1].block.param2, int32_t(mac::FourCharCode("WHER")));
    EXPECT_EQ(tips[1].block.param3, 23);
    EXPECT_EQ(tips[1].block.param4, 34);
    EXPECT_TRUE(tip.IsShown());
    EXPECT_EQ(tip.GetArea().left, 20);
    // The area is the frame's own rectangle: top 30 plus height 10 gives bottom 40.
    EXPECT_EQ(tip.GetArea().bottom, 40);
}

}  // namespace
