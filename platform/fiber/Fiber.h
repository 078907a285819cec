// Fibers of the one engine thread: each runs on its own mmap'd stack with an
// inaccessible guard page below it. The thread's own context (the main
// context) resumes a fiber; a fiber suspends back to the main context or
// passes the thread straight on to another suspended fiber, which later
// suspends back or passes on in turn. Under AddressSanitizer every switch
// is announced to it.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>

#include <boost/context/detail/fcontext.hpp>

#include "platform/os/Sanitizers.h"

#if defined(Q7_ADDRESS_SANITIZER)
#include <sanitizer/common_interface_defs.h>
#define Q7_FIBER_ASAN 1
#endif

namespace fiber {

class Fiber;

// The switch's own state, shared with Fiber.cpp: inline so that a yield
// costs no extra call levels around the jump (each one would be a
// mispredicted return after the switch).
namespace detail {
extern Fiber* gRunning;     // the fiber the thread runs, nullptr for the main context
extern void* gMainContext;  // the main context's saved state while a fiber runs
extern const void* gMainStackBottom;
extern std::size_t gMainStackSize;
inline uint64_t gSwitches = 0;  // arrivals after a jump, since the program started

[[gnu::always_inline]] inline void StartSwitch([[maybe_unused]] void** fakeStackSave, [[maybe_unused]] const void* bottom,
                        [[maybe_unused]] std::size_t size) {
#ifdef Q7_FIBER_ASAN
    __sanitizer_start_switch_fiber(fakeStackSave, bottom, size);
#endif
}

// Wider vector units would add registers the jump's list of clobbers does
// not name.
#if defined(__x86_64__) && !defined(__AVX512F__)
#define Q7_FIBER_OWN_JUMP 1
#endif

#ifdef Q7_FIBER_OWN_JUMP
// The library's jump with the same saved frame, so that the contexts it
// makes can be entered by it, except that the floating-point control words
// are loaded only where they differ from the ones in force (each load stalls
// the processor for several nanoseconds, and two processes rarely differ),
// and that r12 to r15 are left to the compiler. Defined in Fiber.cpp, with
// the rules for mixing it with the library's own.
extern "C" boost::context::detail::transfer_t q7_fiber_jump(boost::context::detail::fcontext_t to, void* data);
#endif

// The jump, entered as a call would enter it but with its return address
// pushed by hand: the jump leaves through an indirect jump, never a return,
// so a call would leave its return address on the processor's return
// predictor and every return after the landing would be predicted one frame
// off (a mispredicted return at each switch). Entered this way, a fiber that
// lands where the one before left (two processes passing on to each other)
// returns as predicted. The red zone below the stack pointer is stepped over
// first, since the pushed address would land in it.
[[gnu::always_inline]] inline boost::context::detail::transfer_t Jump(boost::context::detail::fcontext_t to, void* data) {
#ifdef Q7_FIBER_OWN_JUMP
    void* fctx;
    void* carried;
    asm volatile(
        "leaq -128(%%rsp), %%rsp\n\t"
        "leaq 1f(%%rip), %%rax\n\t"
        "pushq %%rax\n\t"
        "jmp q7_fiber_jump@PLT\n"
        "1:\n\t"
        "leaq 128(%%rsp), %%rsp"
        : "=a"(fctx), "=d"(carried), "+D"(to), "+S"(data)
        :
        : "rcx", "r8", "r9", "r10", "r11", "r12", "r13", "r14", "r15", "memory", "cc", "xmm0", "xmm1", "xmm2", "xmm3",
          "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", "xmm10", "xmm11", "xmm12", "xmm13", "xmm14", "xmm15", "st",
          "st(1)", "st(2)", "st(3)", "st(4)", "st(5)", "st(6)", "st(7)");
    return {fctx, carried};
#else
    return boost::context::detail::jump_fcontext(to, data);
#endif
}

[[gnu::always_inline]] inline void FinishSwitch([[maybe_unused]] void* fakeStack, [[maybe_unused]] const void** oldBottom,
                         [[maybe_unused]] std::size_t* oldSize) {
#ifdef Q7_FIBER_ASAN
    __sanitizer_finish_switch_fiber(fakeStack, oldBottom, oldSize);
#endif
}
}  // namespace detail

// Bytes kept free above the lowest mapped stack address so that calls made
// after the last stack check (library calls, signal frames) still fit.
inline constexpr uint32_t kStackSafetyMargin = 8192;

class Fiber {
public:
    using Entry = void (*)(void* argument);

    // A fiber with at least stackBytes of usable stack; it starts running
    // entry(argument) at its first Resume. nullptr when the stack cannot be
    // mapped. An entry that returns leaves the fiber finished.
    static Fiber* Create(uint32_t stackBytes, Entry entry, void* argument);
    // Frees the stack. Never call it for the running fiber; objects still
    // living on the fiber's stack are not destroyed.
    ~Fiber();

    Fiber(const Fiber&) = delete;
    Fiber& operator=(const Fiber&) = delete;

    // From the main context: runs the fiber (and those it passes on to)
    // until one suspends back or finishes.
    void Resume() {
        if (fFinished || detail::gRunning) return;
        detail::gRunning = this;
        void* mainFakeStack = nullptr;
        detail::StartSwitch(&mainFakeStack, reinterpret_cast<const void*>(fStackBottom), fStackTop - fStackBottom);
        const auto t = detail::Jump(fContext, nullptr);
        detail::FinishSwitch(mainFakeStack, nullptr, nullptr);
        Arrived(t);
    }
    // From inside a fiber: back to the main context; returns when the fiber
    // is resumed or passed on to.
    [[gnu::always_inline]] static void Suspend() {
        Fiber* self = detail::gRunning;
        if (!self) return;
        detail::gRunning = nullptr;
        detail::StartSwitch(&self->fFakeStack, detail::gMainStackBottom, detail::gMainStackSize);
        ArrivedAt(self, detail::Jump(detail::gMainContext, self));
    }
    // From inside a fiber: straight on to next, a suspended fiber that has
    // run before; returns as Suspend does. Nothing happens for a finished
    // fiber or the running one.
    [[gnu::always_inline]] static void PassTo(Fiber* next) {
        Fiber* self = detail::gRunning;
        if (!self || !next || next == self || next->fFinished) return;
        detail::gRunning = next;
        detail::StartSwitch(&self->fFakeStack, reinterpret_cast<const void*>(next->fStackBottom),
                            next->fStackTop - next->fStackBottom);
        ArrivedAt(self, detail::Jump(next->fContext, self));
    }
    // The same where the caller knows next to be another suspended fiber that
    // has run and not finished, from inside a fiber: the switch without the
    // checks (a process's switch to the next makes one each time).
    [[gnu::always_inline]] static void PassToSuspended(Fiber* next) {
        Fiber* self = detail::gRunning;
        assert(self && next && next != self && !next->fFinished);
        detail::gRunning = next;
        detail::StartSwitch(&self->fFakeStack, reinterpret_cast<const void*>(next->fStackBottom),
                            next->fStackTop - next->fStackBottom);
        ArrivedAt(self, detail::Jump(next->fContext, self));
    }
    // The running fiber, or nullptr in the main context.
    static Fiber* Current() { return detail::gRunning; }
    // Brings what a switch to this suspended fiber reads (its saved
    // registers and the frames above them) into the cache ahead of time.
    void PrefetchResume() const {
        const char* p = static_cast<const char*>(fContext);
        for (int line = 0; line < 4; ++line) __builtin_prefetch(p + 64 * line);
    }

    // From inside a fiber: runs entry(argument) on a further stack of at
    // least stackBytes, mapped for it (or kept from one before), and
    // returns once it returned; meanwhile the fiber's limit is that
    // stack's, and it may suspend and be resumed as on its own. False,
    // with nothing run, outside a fiber or when no stack can be mapped.
    static bool RunOnExtraStack(uint32_t stackBytes, Entry entry, void* argument);
    // How many further stacks the running fiber is on (0 outside a fiber).
    static int32_t ExtraStackDepth() { return detail::gRunning ? detail::gRunning->fExtraDepth : 0; }

    bool Finished() const { return fFinished; }
    // Lowest address the fiber's code may use (guard page and safety margin
    // excluded), and the top of its stack.
    uintptr_t StackLimit() const { return fStackLimit; }
    uintptr_t StackTop() const { return fStackTop; }
    std::size_t MappedBytes() const { return fMappedBytes; }

private:
    struct ExtraStack;
    Fiber() = default;
    static void Trampoline(void* transfer);
    static void ExtraStackEntry(boost::context::detail::transfer_t t);
    // Unmaps (or keeps) a further stack's mapping, its bounds restored in the fiber.
    void LeaveExtraStack(const ExtraStack& extra);

    // A jump carries the fiber it came from (nullptr: the main context),
    // whose context is kept for the jump that goes back to it.
    [[gnu::always_inline]] static void Arrived(boost::context::detail::transfer_t t) {
        ++detail::gSwitches;
        if (t.data)
            static_cast<Fiber*>(t.data)->fContext = t.fctx;
        else
            detail::gMainContext = t.fctx;
    }
    // The same on self's stack; a jump from the main context tells the
    // sanitizer where that stack is.
    [[gnu::always_inline]] static void ArrivedAt([[maybe_unused]] Fiber* self, boost::context::detail::transfer_t t) {
        if (t.data)
            detail::FinishSwitch(self->fFakeStack, nullptr, nullptr);
        else
            detail::FinishSwitch(self->fFakeStack, &detail::gMainStackBottom, &detail::gMainStackSize);
        Arrived(t);
    }

    void* fMapping = nullptr;
    std::size_t fMappedBytes = 0;
    uintptr_t fStackBottom = 0;  // just above the guard page
    uintptr_t fStackTop = 0;
    uintptr_t fStackLimit = 0;
    void* fContext = nullptr;  // the fiber's saved context while it does not run
    Entry fEntry = nullptr;
    void* fArgument = nullptr;
    bool fFinished = false;
    void* fFakeStack = nullptr;  // sanitizer bookkeeping
    uint64_t fCleanAt = 0;       // the thread's page faults when the pages below the warm top were last known absent
    ExtraStack* fExtra = nullptr;  // the innermost further stack it runs on (its record on the stack below it)
    int32_t fExtraDepth = 0;
};

// How many switches between contexts the thread has made: a reader that
// finds the same count knows no other fiber ran in between.
inline uint64_t SwitchCount() { return detail::gSwitches; }

// The main context's free bytes: its thread's own stack limit (plus the
// safety margin) below the current stack pointer.
int64_t MainFreeStackBytes();

// Bytes between the current stack pointer and the running context's limit:
// the running fiber's StackLimit, or the thread's own stack limit (plus the
// safety margin) in the main context. Inline, because every expression
// asks: inside a fiber it is one compare with the limit the fiber keeps.
inline int64_t FreeStackBytes() {
    if (const Fiber* running = detail::gRunning)
        return int64_t(reinterpret_cast<uintptr_t>(__builtin_frame_address(0))) - int64_t(running->StackLimit());
    return MainFreeStackBytes();
}

// The current stack pointer (approximately: the address of a local).
uintptr_t CurrentStackPointer();

}  // namespace fiber
