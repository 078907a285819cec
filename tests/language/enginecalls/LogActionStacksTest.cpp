// The log action stacks: a validated group is replayed in arrival order
// inside one transaction that is validated; a failing action cancels the
// transaction and answers its error, the later actions never run; a
// cancelled group or one opened again is dropped unreplayed; actions of a
// group never opened are refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "language/enginecalls/LogActionStacks.h"
#include "platform/toolbox/Memory.h"

namespace log_stacks_test {
namespace {

// What the replay saw, in order: "start x" (exclusive), "action n",
// "validate", "cancel".
std::vector<std::string>& Seen() {
    static std::vector<std::string> seen;
    return seen;
}
int16_t gFailAt = 0;

LogGroupReplay RecordingReplay() {
    LogGroupReplay r;
    r.start = [](bool exclusive) { Seen().push_back(exclusive ? "start x" : "start"); };
    r.replayAction = [](const uint8_t* header, Handle data, uint8_t) {
        const int16_t n = header[23];
        Seen().push_back("action " + std::to_string(n));
        // The replay takes the data it is handed.
        if (data != 0) mac::DisposeHandle(data);
        return n == gFailAt ? int16_t(-9998) : int16_t(0);
    };
    r.finish = [](bool validate) {
        Seen().push_back(validate ? "validate" : "cancel");
        return int16_t(0);
    };
    r.renewStamp = [] { Seen().push_back("stamp"); };
    return r;
}

void Header(uint8_t n, uint8_t (&out)[kLogActionHeaderSize]) {
    std::fill(std::begin(out), std::end(out), 0);
    out[23] = n;
}

int16_t Push(VLogStackManager& m, int16_t id, uint8_t n) {
    uint8_t header[kLogActionHeaderSize];
    Header(n, header);
    Handle data = mac::NewHandle(8);
    const int16_t result = m.PushAction(id, header, data, 0);
    if (result != 0) mac::DisposeHandle(data);
    return result;
}

class LogActionStacks : public ::testing::Test {
protected:
    void SetUp() override {
        Seen().clear();
        gFailAt = 0;
    }
    VLogStackManager manager{RecordingReplay()};
};

TEST_F(LogActionStacks, AValidatedGroupIsReplayedInOrderInOneValidatedTransaction) {
    ASSERT_EQ(manager.OpenGroup(5, false), 0);
    ASSERT_EQ(manager.OpenGroup(6, true), 0);
    for (uint8_t n = 1; n <= 3; ++n) ASSERT_EQ(Push(manager, 5, n), 0);
    ASSERT_EQ(Push(manager, 6, 9), 0);
    EXPECT_EQ(manager.CloseGroupValidated(5), 0);
    EXPECT_EQ(Seen(), (std::vector<std::string>{"start", "action 1", "action 2", "action 3", "validate"}));
    // The other group is untouched and still open; opened quietly, its
    // replay's transaction is exclusive.
    Seen().clear();
    EXPECT_EQ(manager.CloseGroupValidated(6), 0);
    EXPECT_EQ(Seen(), (std::vector<std::string>{"start x", "action 9", "validate"}));
    EXPECT_EQ(manager.OpenGroupCount(), 0);
}

TEST_F(LogActionStacks, AFailingActionCancelsItsTransactionAndAnswersItsError) {
    manager.OpenGroup(5, false);
    for (uint8_t n = 1; n <= 3; ++n) Push(manager, 5, n);
    gFailAt = 2;
    EXPECT_EQ(manager.CloseGroupValidated(5), -9998);
    EXPECT_EQ(Seen(), (std::vector<std::string>{"start", "action 1", "action 2", "cancel"}));
}

TEST_F(LogActionStacks, CancelledAndReopenedGroupsAreDroppedUnreplayed) {
    manager.OpenGroup(5, false);
    Push(manager, 5, 1);
    EXPECT_EQ(manager.CloseGroup(5, true), 0);
    // Opening an open id forgets what it stacked.
    manager.OpenGroup(7, false);
    Push(manager, 7, 2);
    manager.OpenGroup(7, false);
    Push(manager, 7, 3);
    EXPECT_EQ(Seen(), std::vector<std::string>{});
    EXPECT_EQ(manager.CloseGroupValidated(7), 0);
    EXPECT_EQ(Seen(), (std::vector<std::string>{"start", "action 3", "validate"}));
    // Closing an id that is not open only renews the stamp when asked.
    Seen().clear();
    EXPECT_EQ(manager.CloseGroup(8, true), 0);
    EXPECT_EQ(Seen(), std::vector<std::string>{"stamp"});
}

TEST_F(LogActionStacks, GroupsThatWereNeverOpenedAreRefused) {
    EXPECT_EQ(Push(manager, 4, 1), kErrLogGroupNotOpen);
    EXPECT_EQ(manager.CloseGroupValidated(4), kErrLogGroupMissing);
    EXPECT_EQ(Seen(), std::vector<std::string>{});
    // Opened without actions: the empty transaction, validated.
    manager.OpenGroup(4, false);
    EXPECT_EQ(manager.CloseGroupValidated(4), 0);
    EXPECT_EQ(Seen(), (std::vector<std::string>{"start", "validate"}));
}

TEST_F(LogActionStacks, ClosingAllGroupsDropsEachAndNamesIt) {
    static std::vector<int16_t> named;
    named.clear();
    manager.CloseAllGroups([](int16_t id) { named.push_back(id); }, false);
    EXPECT_TRUE(named.empty());
    manager.OpenGroup(3, false);
    manager.OpenGroup(9, false);
    Push(manager, 9, 1);
    manager.CloseAllGroups([](int16_t id) { named.push_back(id); }, false);
    EXPECT_EQ(named, (std::vector<int16_t>{3, 9}));
    EXPECT_EQ(manager.OpenGroupCount(), 0);
    EXPECT_EQ(Seen(), std::vector<std::string>{});
}

TEST(LogActionStack, TakingAnActionHandsItsDataOverAndPastTheCountNothing) {
    auto* stack = new VProcessLogActionStack(5);
    uint8_t header[kLogActionHeaderSize];
    Header(1, header);
    const Handle data = mac::NewHandle(4);
    ASSERT_TRUE(stack->PushAction(header, data, 7));
    Handle out = 0;
    uint8_t flag = 0;
    EXPECT_NE(stack->TakeAction(1, &out, &flag), nullptr);
    EXPECT_EQ(out, data);
    EXPECT_EQ(flag, 1);
    out = 99;
    EXPECT_EQ(stack->TakeAction(2, &out, &flag), nullptr);
    EXPECT_EQ(out, 0u);
    // Consumed: the stack's end leaves the data to its taker.
    delete stack;
    EXPECT_EQ(mac::GetHandleSize(data), 4);
    mac::DisposeHandle(data);
}

}  // namespace
}  // namespace log_stacks_test
