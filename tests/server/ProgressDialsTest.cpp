// Progress dials: the update's throttle, kept maximum and halving of 64-bit
// values, and the network dial's exchange with a client over a real server
// (the maximum as the reply, value messages the client answers, the final
// message whose answer decides the stop), and a dial closed too soon to
// report anything.
#include <gtest/gtest.h>

#include <chrono>

#include "engine/records/RecordBuffers.h"
#include "engine/selection/EngineStop.h"
#include "platform/toolbox/Events.h"
#include "server/ProgressDials.h"
#include "tests/server/ServerDriver.h"
#include "tests/support/ClientLink.h"

namespace {

using namespace test_client;

// A request code no Part assigns, so that the test's handler answers it.
constexpr int16_t kDialTestCode = 145;
using spine_test::ServerDriver;

// The base class decides whether an update is displayed and then calls Show, so the length of
// shown counts the updates that got past the throttle. Value and maximum are read back from the
// base, so the records hold the numbers after halving, not the ones passed in.
class RecordingDial : public clientserver::ACadran {
public:
    explicit RecordingDial(uint32_t flags) : ACadran(nullptr, 9, flags) {}
    void Show(bool maximumChanged) override { shown.push_back({Value(), Maximum(), maximumChanged}); }
    struct Shown {
        int32_t value;
        int32_t maximum;
        bool maximumChanged;
    };
    std::vector<Shown> shown;
};

TEST(ProgressDialsTest, UpdatesHalveWideValuesKeepTheMaximumAndAreThrottled) {
    ProcessHarness harness;
    bool done = false;
    harness.Launch([&] {
        RecordingDial every(clientserver::kDialEveryUpdate);
        // Both numbers are halved together until they fit 32 signed bits. 2^33 needs three
        // halvings to reach 2^30, since 2^31 is still one too large, and 2^32 becomes 2^29 by the
        // same three, so the dial still stands at one half.
        every.Update64(int64_t(1) << 32, int64_t(1) << 33, false);
        ASSERT_EQ(every.shown.size(), 1u);
        EXPECT_EQ(every.shown[0].value, 1 << 29);
        EXPECT_EQ(every.shown[0].maximum, 1 << 30);
        // A maximum of -1 means no new maximum: the 2^30 from before stays and Show is told that
        // nothing changed.
        every.Update(5, -1, false);
        EXPECT_EQ(every.Maximum(), 1 << 30);
        EXPECT_FALSE(every.shown.back().maximumChanged);
        // With the last argument true the 9 is not taken over and the value stays 5, yet Show is
        // still called, which makes three records.
        every.Update(9, 77, true);
        EXPECT_EQ(every.Value(), 5);
        EXPECT_EQ(every.shown.size(), 3u);
        EXPECT_EQ(every.Title()[0], 0);  // kind 9 has no title

        RecordingDial throttled(0);
        // The clock is moved by hand, so no real time is needed. After 31 ticks an update is
        // shown, 10 ticks later one is swallowed, and after another 31 the third gets through.
        ProcessHarness::AdvanceTicks(31);
        throttled.Update(1, 10, false);
        ProcessHarness::AdvanceTicks(10);
        throttled.Update(2, 10, false);
        EXPECT_EQ(throttled.shown.size(), 1u);
        ProcessHarness::AdvanceTicks(31);
        throttled.Update(3, 10, false);
        EXPECT_EQ(throttled.shown.size(), 2u);

        const uint8_t pushed[] = {3, 'a', 'b', 'c'};
        throttled.PushTitle(pushed);
        EXPECT_TRUE(throttled.Flags() & clientserver::kDialTitlePushed);
        throttled.PopTitle();
        // Titles carry their length in the first byte, so a zero there is the empty title this
        // dial had before the push.
        EXPECT_EQ(throttled.Title()[0], 0);
        EXPECT_FALSE(throttled.Flags() & clientserver::kDialTitlePushed);
        done = true;
    });
    // A failed ASSERT inside the process leaves only its lambda, before done is set, so this check
    // also catches a body that stopped halfway.
    ASSERT_TRUE(harness.RunUntil([&] { return done; }));
}

// Titles by operation kind; a kind the table does not name has none.
TEST(ProgressDialsTest, AKindsDefaultTitleComesFromTheEnginesStrings) {
    const auto title = [](uint8_t kind) {
        const std::vector<uint8_t> t = clientserver::DefaultProgressTitle(kind);
        // The first byte is the length and is skipped. A kind without a title must therefore still
        // return that one byte, or begin() + 1 would pass the end.
        return std::string(t.begin() + 1, t.end());
    };
    EXPECT_EQ(title(8), "Building an index...");
    EXPECT_EQ(title(22), "Building an index...");
    EXPECT_EQ(title(15), "Printing...");
    EXPECT_EQ(title(9), "");
    EXPECT_EQ(title(0), "");
    ProcessHarness harness;
    bool done = false;
    harness.Launch([&] {
        RecordingDial dial(0);
        // The dial was built with kind 9, which has no title; restarting it with kind 8 has to
        // fetch the new kind's title.
        dial.Restart(nullptr, 8, 0);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(dial.Title() + 1), dial.Title()[0]),
                  "Building an index...");
        done = true;
    });
    ASSERT_TRUE(harness.RunUntil([&] { return done; }));
}

// A network dial gives way after a second: low priority, and a two-second
// pause while a user has just been active at the server.
TEST(ProgressDialsTest, ANetworkDialPausesTwoSecondsWhileAUserIsActive) {
    ProcessHarness harness;
    uint64_t quietPause = 0;
    uint64_t activePause = 0;
    int16_t lowPriority = -1;
    bool done = false;
    harness.Launch([&] {
        clientserver::ACadran_Reseau dial(nullptr, 6, clientserver::kDialEveryUpdate);
        const int16_t me = int16_t(GetCurrentProcessNumber());
        // At 60 ticks a second, 61 ticks put the dial just past its first second, so the next
        // update is the one that gives way.
        ProcessHarness::AdvanceTicks(61);
        uint64_t start = SchedulerTicks();
        dial.Update(1, 10, false);
        quietPause = SchedulerTicks() - start;
        lowPriority = GetProcessLowPriority(me);
        // The key event makes a user count as active at the server, which is what turns the next
        // short pause into the long one.
        mac::PostEvent(mac::kKeyDown, 'a');
        start = SchedulerTicks();
        dial.Update(2, 10, false);
        activePause = SchedulerTicks() - start;
        done = true;
    });
    // A pausing process wakes only if the clock moves, so each round adds two ticks. 200 rounds
    // give 400 ticks, well over the 120 of the long pause, and the bound keeps a dial that never
    // wakes from hanging the test.
    for (int i = 0; i < 200 && !done; ++i) {
        ProcessHarness::AdvanceTicks(2);
        RunSchedulerRound(false);
    }
    ASSERT_TRUE(done);
    EXPECT_EQ(lowPriority, 1);
    EXPECT_LT(quietPause, 5u);
    EXPECT_GE(activePause, 120u);
    // The posted key must not stay queued, or later tests would also see an active user.
    mac::ResetEvents();
}

std::atomic<int32_t> gStopSeen{-1};
// The request handler sets both and the test reads them after the run, hence the atomics. A value
// still at -1 means the handler never got that far.
std::atomic<int32_t> gStopAfterClose{-1};

TEST(ProgressDialsTest, ANetworkDialReportsToItsClientAndTheClientsAnswerStopsIt) {
    ServerDriver driver;
    gStopSeen = gStopAfterClose = -1;
    driver.hooks.handleRequest = [](int16_t code) {
        if (code != kDialTestCode) return false;
        ClearEngineStop();
        clientserver::OpenProgress(nullptr, 6, clientserver::kDialEveryUpdate);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // The client's answer ends this loop by raising the engine's stop. The ten seconds are a
        // fallback, so that a lost answer shows as a failed check and not as a hang.
        for (int32_t i = 1; !EngineStopRaised() && std::chrono::steady_clock::now() < until; ++i) {
            clientserver::UpdateProgress(i, 10, false);
            // Sleeping a tick and yielding lets the other processes run between two updates;
            // without it this loop would keep the processor.
            PutProcessToSleep(int16_t(GetCurrentProcessNumber()), 1);
            YieldAbsolute();
        }
        gStopSeen = EngineStopRaised() ? 1 : 0;
        RecordErrors().lastError = -43;  // the final message carries it
        clientserver::CloseProgressDial();
        gStopAfterClose = EngineStopRaised() ? 1 : 0;
        return true;
    };
    driver.Run([&](uint16_t port) {
        TransportConnection c(port);
        ClientSession s(c, 1);
        ASSERT_TRUE(s.Open());
        ASSERT_EQ(s.ReadAdmission(), std::optional<int16_t>(-1));
        ASSERT_EQ(s.Identify(Pascal("Dan"), Pascal(""))->status, 0);
        auto reply = s.Request(kDialTestCode);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, 0);
        ASSERT_EQ(reply->data.size(), 4u);
        // The maximum of 10 travels as the request's reply. The value messages that follow are six
        // bytes each: a 16-bit status and then the 32-bit value.
        EXPECT_EQ(Little32(reply->data.data()), 10u);
        auto progress = c.ReadMessage(1);
        ASSERT_TRUE(progress && progress->size() == 6);
        EXPECT_EQ(Little16(progress->data()), 0);
        EXPECT_GT(Little32(progress->data() + 2), 0u);
        ASSERT_TRUE(c.SendMessages(1, {{0xFF, 0xFF}}));  // stop
        // The dial must wait for an answer before it sends again. Had it sent a second value after
        // the first, that message would be read here in place of the final one.
        auto last = c.ReadMessage(1);
        ASSERT_TRUE(last && last->size() == 6);
        // -43 is 0xFFD5 as 16 bits, low byte first D5 FF, and the value behind it is -1. The
        // client's answer of 0 to this message withdraws the stop, so gStopAfterClose ends at 0.
        EXPECT_EQ(*last, std::vector<uint8_t>({0xD5, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
        ASSERT_TRUE(c.SendMessages(1, {{0, 0}}));  // go on
        // An ordinary request afterwards shows that the progress exchange left no unread message
        // on the connection.
        auto after = s.Request(51);
        ASSERT_TRUE(after);
        EXPECT_EQ(after->status, 0);
    });
    EXPECT_EQ(gStopSeen.load(), 1);
    EXPECT_EQ(gStopAfterClose.load(), 0);
}

TEST(ProgressDialsTest, ADialClosedWithinItsFirstIntervalSendsOnlyAnEmptyReply) {
    ServerDriver driver;
    driver.hooks.handleRequest = [](int16_t code) {
        if (code != kDialTestCode) return false;
        clientserver::OpenProgress(nullptr, 6, 0);
        // With flags 0 the throttle applies, and no interval has passed since the dial was opened,
        // so this update is not reported and the close has nothing to finish.
        clientserver::UpdateProgress(1, 10, false);
        clientserver::CloseProgressDial();
        return true;
    };
    driver.Run([&](uint16_t port) {
        TransportConnection c(port);
        ClientSession s(c, 1);
        ASSERT_TRUE(s.Open());
        ASSERT_EQ(s.ReadAdmission(), std::optional<int16_t>(-1));
        ASSERT_EQ(s.Identify(Pascal("Dan"), Pascal(""))->status, 0);
        auto reply = s.Request(kDialTestCode);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->header, std::vector<uint8_t>({0, 0, 0, 0, 0, 0}));
        auto next = s.Request(51);
        ASSERT_TRUE(next);
        // If the dial had sent a late message, it would turn up here in place of this request's
        // own answer.
        EXPECT_EQ(next->data, std::vector<uint8_t>({7, 0}));
    });
}

}  // namespace
