// Tests of the fibers: switching and its count, finished entries, the remaining stack,
// the guard page below each stack, the stacks kept for reuse and further stacks, and
// the floating-point control each context keeps.
#include "platform/fiber/Fiber.h"

#include "HeldAcrossSwitch.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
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
    const uint64_t switches = fiber::SwitchCount();
    f->Resume();
    trace.steps.push_back(2);
    EXPECT_FALSE(f->Finished());
    // Into the fiber and back: a reader of the count sees that something else ran.
    EXPECT_EQ(fiber::SwitchCount(), switches + 2);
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

// The guard page of the fiber the death test overflows, and how its child
// reports a fault there: a protected page's fault (not an unmapped one) at
// an address inside it.
constexpr int kGuardPageFaultExit = 42;
uintptr_t gGuardLow = 0;
uintptr_t gGuardHigh = 0;

void ReportGuardPageFault(int, siginfo_t* info, void*) {
    const auto at = reinterpret_cast<uintptr_t>(info->si_addr);
    const bool guard = info->si_code == SEGV_ACCERR && at >= gGuardLow && at < gGuardHigh;
    static const char kInGuard[] = "protection fault in the guard page\n";
    static const char kElsewhere[] = "fault outside the guard page\n";
    if (guard)
        (void)!write(STDERR_FILENO, kInGuard, sizeof kInGuard - 1);
    else
        (void)!write(STDERR_FILENO, kElsewhere, sizeof kElsewhere - 1);
    _exit(guard ? kGuardPageFaultExit : 1);
}

void OverflowIntoTheGuardPage(bool reused) {
    // The handler runs on a stack of its own: the fiber's is the one at fault.
    static char handlerStack[64 * 1024];
    stack_t alternate{};
    alternate.ss_sp = handlerStack;
    alternate.ss_size = sizeof handlerStack;
    sigaltstack(&alternate, nullptr);
    struct sigaction action {};
    action.sa_sigaction = ReportGuardPageFault;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    sigaction(SIGSEGV, &action, nullptr);

    fiber::Fiber* f = fiber::Fiber::Create(65536, WriteBelowLimit, nullptr);
    if (!f) return;
    if (reused) {
        // The stack of an ended fiber, kept and handed to the next.
        const uintptr_t top = f->StackTop();
        delete f;
        f = fiber::Fiber::Create(65536, WriteBelowLimit, nullptr);
        if (!f || f->StackTop() != top) return;
    }
    gGuardHigh = f->StackLimit() - fiber::kStackSafetyMargin;
    gGuardLow = gGuardHigh - uintptr_t(sysconf(_SC_PAGESIZE));
    f->Resume();
}

TEST(FiberDeathTest, TheGuardPageStopsAnOverflowOnAFreshOrAReusedStack) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const bool reused : {false, true})
        EXPECT_EXIT(OverflowIntoTheGuardPage(reused), ::testing::ExitedWithCode(kGuardPageFaultExit),
                    "protection fault in the guard page")
            << reused;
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

TEST(FiberTest, TheStackOfAnEndedFiberServesTheNextOfItsSize) {
    uintptr_t top = 0;
    {
        std::unique_ptr<fiber::Fiber> first(fiber::Fiber::Create(65536, Nothing, nullptr));
        ASSERT_NE(first, nullptr);
        first->Resume();
        top = first->StackTop();
    }
    std::unique_ptr<fiber::Fiber> again(fiber::Fiber::Create(65536, Nothing, nullptr));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->StackTop(), top);
    again->Resume();
    EXPECT_TRUE(again->Finished());
    // A reused stack is a whole new one to its fiber.
    Trace trace;
    std::unique_ptr<fiber::Fiber> stepping(fiber::Fiber::Create(65536, Steps, &trace));
    stepping->Resume();
    stepping->Resume();
    EXPECT_EQ(trace.steps, (std::vector<int>{1, 3}));
}

// A page a deep call wrote below the top of a large stack, and the lowest
// page of the stack's top 256 KB, which a kept stack keeps resident.
constexpr std::size_t kLargeStack = std::size_t(8) << 20;
constexpr std::size_t kWarmBytes = std::size_t(256) << 10;
std::size_t gDeepOffset = 0;  // below the top; 0: the lowest page of the stack
bool gDeepRead = false;       // the deep page only read, not written
uintptr_t gDeepPage = 0;
uintptr_t gTopPage = 0;
uintptr_t gWarmPage = 0;
bool gDeepWasZero = false;

void WritesDeepAndNearTheTop(void*) {
    const std::size_t page = std::size_t(sysconf(_SC_PAGESIZE));
    const fiber::Fiber* self = fiber::Fiber::Current();
    const uintptr_t top = self->StackTop();
    gDeepPage = gDeepOffset == 0 ? self->StackLimit() - fiber::kStackSafetyMargin
                                 : (top - gDeepOffset) & ~uintptr_t(page - 1);
    gTopPage = fiber::CurrentStackPointer() & ~uintptr_t(page - 1);
    gWarmPage = top - kWarmBytes;
    auto* deep = reinterpret_cast<volatile uint8_t*>(gDeepPage);
    gDeepWasZero = deep[0] == 0 && deep[page - 1] == 0;
    if (!gDeepRead) {
        deep[0] = 0x5a;
        deep[page - 1] = 0xa5;
    }
    *reinterpret_cast<volatile uint8_t*>(gWarmPage) = 0x33;
}

bool Resident(uintptr_t address) {
    unsigned char in = 0;
    return mincore(reinterpret_cast<void*>(address), 1, &in) == 0 && (in & 1) != 0;
}

// A large stack is kept for the next fiber of its size too, but the pages
// a deep call used (written, or only read) are given back first, from far
// down to the page just below the top 256 KB: the next fiber finds them
// unmapped (zero when touched), while the top of the stack stays resident.
TEST(FiberTest, AKeptLargeStackGivesBackItsDeepPages) {
    const std::size_t page = std::size_t(sysconf(_SC_PAGESIZE));
    const struct {
        std::size_t offset;
        bool read;
    } deepCalls[] = {
        {std::size_t(4) << 20, false}, {kWarmBytes + page, false}, {0, false}, {std::size_t(2) << 20, true}};
    for (const auto& [offset, read] : deepCalls) {
        gDeepOffset = offset;
        gDeepRead = read;
        std::unique_ptr<fiber::Fiber> first(fiber::Fiber::Create(kLargeStack, WritesDeepAndNearTheTop, nullptr));
        ASSERT_NE(first, nullptr);
        first->Resume();
        ASSERT_TRUE(first->Finished());
        const uintptr_t top = first->StackTop();
        const uintptr_t deep = gDeepPage;
        EXPECT_TRUE(Resident(deep)) << offset;
        first.reset();
        EXPECT_FALSE(Resident(deep)) << offset;
        EXPECT_TRUE(Resident(gTopPage)) << offset;
        EXPECT_TRUE(Resident(gWarmPage)) << offset;

        std::unique_ptr<fiber::Fiber> second(fiber::Fiber::Create(kLargeStack, WritesDeepAndNearTheTop, nullptr));
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(second->StackTop(), top) << offset;
        second->Resume();
        EXPECT_EQ(gDeepPage, deep) << offset;
        EXPECT_TRUE(gDeepWasZero) << offset;
    }
}

}  // namespace

// A further stack: its own limit while the entry runs (and while the fiber is suspended
// and resumed on it), the fiber's own limit back after it, nested ones counted.
struct ExtraTrace {
    int64_t outerFree = 0, extraFree = 0, innerFree = 0, backFree = 0;
    int32_t depthOn = 0, depthInner = 0, depthBack = 0;
    bool ranInner = false;
};

void Inner(void* argument) {
    auto* t = static_cast<ExtraTrace*>(argument);
    t->innerFree = fiber::FreeStackBytes();
    t->depthInner = fiber::Fiber::ExtraStackDepth();
    t->ranInner = true;
}

void OnExtra(void* argument) {
    auto* t = static_cast<ExtraTrace*>(argument);
    t->extraFree = fiber::FreeStackBytes();
    t->depthOn = fiber::Fiber::ExtraStackDepth();
    fiber::Fiber::Suspend();
    EXPECT_TRUE(fiber::Fiber::RunOnExtraStack(1 << 20, Inner, t));
}

void UsesExtraStacks(void* argument) {
    auto* t = static_cast<ExtraTrace*>(argument);
    t->outerFree = fiber::FreeStackBytes();
    EXPECT_TRUE(fiber::Fiber::RunOnExtraStack(4 << 20, OnExtra, t));
    t->backFree = fiber::FreeStackBytes();
    t->depthBack = fiber::Fiber::ExtraStackDepth();
}

TEST(FiberTest, AnEntryRunsOnAFurtherStackAndComesBack) {
    ExtraTrace t;
    std::unique_ptr<fiber::Fiber> f(fiber::Fiber::Create(65536, UsesExtraStacks, &t));
    ASSERT_NE(f, nullptr);
    f->Resume();
    EXPECT_FALSE(f->Finished());  // suspended on the further stack
    f->Resume();
    EXPECT_TRUE(f->Finished());
    EXPECT_LT(t.outerFree, 65536 + 8192);
    EXPECT_GT(t.extraFree, (4 << 20) - 4096);  // less the frames on it
    EXPECT_GT(t.innerFree, (1 << 20) - 4096);
    EXPECT_LT(t.innerFree, 2 << 20);
    EXPECT_TRUE(t.ranInner);
    EXPECT_EQ(t.depthOn, 1);
    EXPECT_EQ(t.depthInner, 2);
    EXPECT_EQ(t.depthBack, 0);
    EXPECT_NEAR(double(t.backFree), double(t.outerFree), 512.0);
    EXPECT_FALSE(fiber::Fiber::RunOnExtraStack(1 << 20, Inner, &t));  // outside a fiber
}

void SuspendsOnExtra(void*) { fiber::Fiber::Suspend(); }
void EndsOnExtraStack(void*) { fiber::Fiber::RunOnExtraStack(1 << 20, SuspendsOnExtra, nullptr); }

// A fiber given up while suspended on a further stack takes that stack with it; a
// fiber after it runs as any.
TEST(FiberTest, AFiberGivenUpOnAFurtherStackLeavesNothingBehind) {
    std::unique_ptr<fiber::Fiber> f(fiber::Fiber::Create(65536, EndsOnExtraStack, nullptr));
    ASSERT_NE(f, nullptr);
    f->Resume();
    EXPECT_FALSE(f->Finished());
    f.reset();
    Trace trace;
    std::unique_ptr<fiber::Fiber> g(fiber::Fiber::Create(65536, Steps, &trace));
    ASSERT_NE(g, nullptr);
    g->Resume();
    g->Resume();
    EXPECT_EQ(trace.steps, (std::vector<int>{1, 3}));
}

// Two fibers that pass the thread to each other (and suspend back to the main
// context) with many integers and reals live across each switch, each working
// its own values between switches (HeldAcrossSwitch.cpp): what a switch leaves
// in the registers must be what the code around it expects.
TEST(FiberTest, ValuesHeldAcrossASwitchComeBackAsTheyWere) {
    using fiber_probe::Passer;
    using fiber_probe::PassesWithValuesHeld;
    Passer a, b;
    a.seed = 1;
    b.seed = 2;
    std::unique_ptr<fiber::Fiber> fa(fiber::Fiber::Create(65536, PassesWithValuesHeld, &a));
    std::unique_ptr<fiber::Fiber> fb(fiber::Fiber::Create(65536, PassesWithValuesHeld, &b));
    ASSERT_NE(fa, nullptr);
    ASSERT_NE(fb, nullptr);
    a.other = fb.get();
    b.other = fa.get();
    fa->Resume();
    fb->Resume();
    for (int i = 0; i < 200; ++i) {
        fa->Resume();
        fb->Resume();
    }
    EXPECT_EQ(a.wrong, 0);
    EXPECT_EQ(b.wrong, 0);
}

#if defined(__x86_64__)
namespace {

// The floating-point control state a context runs with: the MXCSR (SSE
// rounding, flush-to-zero, exception masks and sticky flags) and the x87
// control word (its rounding and precision).
struct FloatControl {
    uint32_t mxcsr = 0;
    uint16_t x87 = 0;
    bool operator==(const FloatControl&) const = default;
};

FloatControl ReadFloatControl() {
    FloatControl c;
    asm volatile("stmxcsr %0" : "=m"(c.mxcsr));
    asm volatile("fnstcw %0" : "=m"(c.x87));
    return c;
}

void LoadFloatControl(FloatControl c) {
    asm volatile("ldmxcsr %0" : : "m"(c.mxcsr));
    asm volatile("fldcw %0" : : "m"(c.x87));
}

struct ControlKeeper {
    FloatControl own;
    fiber::Fiber* other = nullptr;
    int wrong = 0;  // switches after which the context found another state
};

// Sets its own state, then passes to the other fiber and suspends to the
// main context in turn, looking after each switch at what it came back to.
void KeepsItsFloatControl(void* argument) {
    auto* k = static_cast<ControlKeeper*>(argument);
    LoadFloatControl(k->own);
    fiber::Fiber::Suspend();
    for (int round = 0; round < 6; ++round) {
        if (round % 2 == 0)
            fiber::Fiber::PassTo(k->other);
        else
            fiber::Fiber::Suspend();
        if (!(ReadFloatControl() == k->own)) ++k->wrong;
    }
    for (;;) fiber::Fiber::Suspend();
}

// Each context comes back to the floating-point control it left, where the
// states differ in one part only as well as where they agree: a switch that
// loads the state only where it differs must see every part of it.
TEST(FiberTest, EachContextComesBackToItsOwnFloatingPointControl) {
    const FloatControl start = ReadFloatControl();
    constexpr uint32_t kRoundingDown = 1u << 13, kFlushToZero = 1u << 15, kInexactFlag = 1u << 5;
    constexpr uint16_t kX87RoundingUp = 2u << 10, kX87SinglePrecision = 3u << 8;
    const uint16_t x87 = uint16_t(start.x87 & ~(3u << 10));
    const uint32_t mxcsr = start.mxcsr & ~(3u << 13) & ~0x3Fu;
    struct Case {
        const char* what;
        FloatControl a, b, main;
    };
    const Case cases[] = {
        {"all alike", {mxcsr, x87}, {mxcsr, x87}, {mxcsr, x87}},
        {"every part differs",
         {mxcsr | kRoundingDown, uint16_t(x87 | kX87RoundingUp)},
         {mxcsr, x87},
         {mxcsr | kFlushToZero, uint16_t(x87 & ~kX87SinglePrecision)}},
        {"the x87 word alone", {mxcsr, uint16_t(x87 | kX87RoundingUp)}, {mxcsr, x87}, {mxcsr, x87}},
        {"the x87 precision alone", {mxcsr, x87}, {mxcsr, uint16_t(x87 & ~kX87SinglePrecision)}, {mxcsr, x87}},
        {"the SSE rounding alone", {mxcsr | kRoundingDown, x87}, {mxcsr, x87}, {mxcsr, x87}},
        {"a sticky flag alone", {mxcsr, x87}, {mxcsr | kInexactFlag, x87}, {mxcsr, x87}},
        {"the main context's alone", {mxcsr, x87}, {mxcsr, x87}, {mxcsr | kFlushToZero, x87}},
    };
    for (const Case& c : cases) {
        ControlKeeper a{c.a}, b{c.b};
        std::unique_ptr<fiber::Fiber> fa(fiber::Fiber::Create(65536, KeepsItsFloatControl, &a));
        std::unique_ptr<fiber::Fiber> fb(fiber::Fiber::Create(65536, KeepsItsFloatControl, &b));
        ASSERT_NE(fa, nullptr);
        ASSERT_NE(fb, nullptr);
        a.other = fb.get();
        b.other = fa.get();
        LoadFloatControl(c.main);
        int mainWrong = 0;
        fa->Resume();
        fb->Resume();
        for (int i = 0; i < 6; ++i) {
            fa->Resume();
            if (!(ReadFloatControl() == c.main)) ++mainWrong;
            fb->Resume();
            if (!(ReadFloatControl() == c.main)) ++mainWrong;
        }
        LoadFloatControl(start);
        EXPECT_EQ(a.wrong, 0) << c.what;
        EXPECT_EQ(b.wrong, 0) << c.what;
        EXPECT_EQ(mainWrong, 0) << c.what;
    }
}

}  // namespace
#endif
