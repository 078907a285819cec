// Tests of the fibers: switching, finished entries, the remaining stack and
// the guard page below each stack.
#include "platform/fiber/Fiber.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

struct Trace {
    std::vector<int> steps;
};

void Steps(void* argument) {
    auto* trace = static_cast<Trace*>(argument);
    trace->steps.push_back(1);
    fiber::Fiber::Suspend();
    trace->steps.push_back(3);
}

TEST(FiberTest, ResumeAndSuspendAlternateUntilTheEntryReturns) {
    Trace trace;
    std::unique_ptr<fiber::Fiber> f(fiber::Fiber::Create(65536, Steps, &trace));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(fiber::Fiber::Current(), nullptr);
    f->Resume();
    trace.steps.push_back(2);
    EXPECT_FALSE(f->Finished());
    f->Resume();
    EXPECT_TRUE(f->Finished());
    f->Resume();  // a finished fiber does not run again
    EXPECT_EQ(trace.steps, (std::vector<int>{1, 2, 3}));
}

int64_t gFreeAtEntry = 0;
int64_t gFreeDeeper = 0;

int64_t Deeper(int depth) {
    volatile char pad[1024];
    pad[0] = char(depth);
    if (depth == 0) return fiber::FreeStackBytes();
    const int64_t free = Deeper(depth - 1);
    return free + (pad[0] - char(depth));  // read after the call: no tail call
}

void MeasureStack(void*) {
    gFreeAtEntry = fiber::FreeStackBytes();
    gFreeDeeper = Deeper(8);
}

TEST(FiberTest, FreeStackBytesMeasuresTheRealStack) {
    std::unique_ptr<fiber::Fiber> f(fiber::Fiber::Create(65536, MeasureStack, nullptr));
    ASSERT_NE(f, nullptr);
    f->Resume();
    EXPECT_GT(gFreeAtEntry, 60000);
    EXPECT_LE(gFreeAtEntry, int64_t(f->StackTop() - f->StackLimit()));
    EXPECT_LT(gFreeDeeper, gFreeAtEntry - 8 * 1024);
    EXPECT_GT(fiber::FreeStackBytes(), 0);  // the thread's own stack
}

void WriteBelowLimit(void*) {
    auto* limit = reinterpret_cast<volatile char*>(fiber::Fiber::Current()->StackLimit());
    limit[-int(fiber::kStackSafetyMargin) - 1] = 1;  // the guard page
}

TEST(FiberDeathTest, TheGuardPageStopsAnOverflow) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            fiber::Fiber* f = fiber::Fiber::Create(65536, WriteBelowLimit, nullptr);
            f->Resume();
        },
        "");
}

void Nothing(void*) {}

TEST(FiberTest, AThousandFibersComeAndGo) {
    std::vector<std::unique_ptr<fiber::Fiber>> fibers;
    for (int i = 0; i < 1000; ++i) {
        fibers.emplace_back(fiber::Fiber::Create(524288, Nothing, nullptr));
        ASSERT_NE(fibers.back(), nullptr);
    }
    for (auto& f : fibers) f->Resume();
    for (auto& f : fibers) EXPECT_TRUE(f->Finished());
}

}  // namespace
