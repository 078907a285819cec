// Fibers over Boost.Context's fcontext switch, on mmap'd stacks with a guard
// page (kept for reuse when their fiber ends), announced to
// AddressSanitizer when it is on.
#include "platform/fiber/Fiber.h"

#include <pthread.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <new>

#ifdef Q7_FIBER_ASAN
#include <sanitizer/asan_interface.h>
#endif

#ifdef Q7_FIBER_OWN_JUMP
// The saved frame, as the library lays it out: the MXCSR (4 bytes) and the
// x87 control word (2) at 0, r12, r13, r14, r15, rbx and rbp at 8 to 0x30,
// the address to go on at 0x38; the saved context is the frame's address.
// r12 to r15 are neither saved nor restored: detail::Jump names them
// clobbered, so the compiler keeps nothing there across it (the function
// around a switch saves them on entry anyway). rbx and rbp are, since a
// context the library makes starts through rbx and the frame pointer may
// live in rbp. So the library's jump may resume a context this one left
// (the r12 to r15 it loads are not looked at), but a context the library's
// jump left must be resumed by the library's jump.
// As in the library, the answer is the context left (rax) and the data
// carried (rdx), and the context left is also the first argument (rdi) of
// an entry started by the jump. The whole MXCSR, its sticky flags with it,
// is compared, so that each context finds exactly what it left.
asm(R"(
    .text
    .globl q7_fiber_jump
    .hidden q7_fiber_jump
    .type q7_fiber_jump, @function
    .p2align 4
q7_fiber_jump:
    leaq -0x38(%rsp), %rsp
    stmxcsr (%rsp)
    fnstcw 0x4(%rsp)
    movq %rbx, 0x28(%rsp)
    movq %rbp, 0x30(%rsp)
    movl (%rsp), %ecx
    movzwl 0x4(%rsp), %r9d
    movq %rsp, %rax
    movq %rdi, %rsp
    movq 0x38(%rsp), %r8
    cmpl (%rsp), %ecx
    jne 2f
    cmpw 0x4(%rsp), %r9w
    jne 2f
1:
    movq 0x28(%rsp), %rbx
    movq 0x30(%rsp), %rbp
    leaq 0x40(%rsp), %rsp
    movq %rsi, %rdx
    movq %rax, %rdi
    jmp *%r8
2:
    ldmxcsr (%rsp)
    fldcw 0x4(%rsp)
    jmp 1b
    .size q7_fiber_jump, .-q7_fiber_jump
)");
#endif

namespace fiber {

namespace ctx = boost::context::detail;

namespace detail {
Fiber* gRunning = nullptr;
void* gMainContext = nullptr;
const void* gMainStackBottom = nullptr;
std::size_t gMainStackSize = 0;
}  // namespace detail

using detail::FinishSwitch;
using detail::gMainContext;
using detail::gMainStackBottom;
using detail::gMainStackSize;
using detail::gRunning;
using detail::StartSwitch;

namespace {

std::size_t PageSize() {
    static const std::size_t size = std::size_t(sysconf(_SC_PAGESIZE));
    return size;
}

// The lowest address of the thread's own stack, read once.
uintptr_t ThreadStackLow() {
    thread_local uintptr_t low = [] {
        pthread_attr_t attr;
        uintptr_t answer = 0;
        if (pthread_getattr_np(pthread_self(), &attr) == 0) {
            void* address = nullptr;
            std::size_t size = 0;
            if (pthread_attr_getstack(&attr, &address, &size) == 0) answer = reinterpret_cast<uintptr_t>(address);
            pthread_attr_destroy(&attr);
        }
        return answer;
    }();
    return low;
}

// Where a fiber's stack starts below its page-aligned top: without it the
// hot top frames of every fiber fall into the same few cache sets, and a
// thousand fibers switched in turn keep evicting each other.
std::size_t StackColour(uintptr_t top) {
    const uint32_t hash = uint32_t(top >> 12) * 2654435761u;
    return std::size_t(hash >> 26) * 64;  // 0 to 4,032 bytes, in cache lines
}

// Stacks of ended fibers kept for the next fibers of the same size, as the
// thread library keeps the stacks of ended threads: mapping, protecting,
// faulting in and unmapping a stack costs far more than the rest of a
// process's start. A kept stack keeps its guard page and the pages of its
// top kWarmStackBytes; those below are given back to the system before it
// is kept, so a deep recursion's pages do not stay with a stack that waits
// here, and at most a few megabytes stay resident whatever the sizes.
struct CachedStack {
    void* mapping;
    std::size_t bytes;
    uint64_t cleanAt;  // see ThreadPageFaults
};
constexpr std::size_t kCachedStackLimit = 16;
constexpr std::size_t kWarmStackBytes = std::size_t(256) << 10;
// Larger reservations are unmapped at once: their address space is not
// held for a next fiber that may never come.
constexpr std::size_t kCachedStackMaxBytes = std::size_t(256) << 20;
// What one page table maps. A new large stack is placed so that its warm
// top begins such a span: the pages given back below it then fill whole
// spans, which the kernel passes over at once while nothing touched them
// (a third of the cost of walking a table's entries one by one).
constexpr std::size_t kTableSpan = std::size_t(2) << 20;

struct StackCache {
    CachedStack stacks[kCachedStackLimit] = {};
    std::size_t count = 0;
    bool open = true;
    ~StackCache() {
        for (std::size_t i = 0; i < count; ++i) munmap(stacks[i].mapping, stacks[i].bytes);
        count = 0;
        open = false;  // fibers ended after this unmap their stacks at once
    }
};

StackCache& Cache() {
    thread_local StackCache cache;
    return cache;
}

// The page faults the thread has taken. A page of a stack becomes resident
// only through a fault of the one thread that runs its fiber: while the
// count stays what it was when a stack's pages below its warm top were
// given back (or found absent), none of them came back, and giving them
// back again can be left out. A count that cannot be read never matches.
uint64_t ThreadPageFaults() {
    static thread_local uint64_t unread = 0;
    rusage usage{};
    if (getrusage(RUSAGE_THREAD, &usage) != 0) return UINT64_MAX - ++unread;
    return uint64_t(usage.ru_minflt) + uint64_t(usage.ru_majflt);
}

void* TakeCachedStack(std::size_t bytes, uint64_t* cleanAt) {
    StackCache& c = Cache();
    for (std::size_t i = c.count; i-- > 0;) {
        if (c.stacks[i].bytes != bytes) continue;
        void* mapping = c.stacks[i].mapping;
        *cleanAt = c.stacks[i].cleanAt;
        std::copy(c.stacks + i + 1, c.stacks + c.count, c.stacks + i);  // the rest keep their age order
        --c.count;
        return mapping;
    }
    return nullptr;
}

// The usable stack runs from bottom (page-aligned, above the guard page)
// to top; false when the stack is to be unmapped instead.
bool KeepStack(void* mapping, std::size_t bytes, uintptr_t bottom, uintptr_t top, uint64_t cleanAt) {
    StackCache& c = Cache();
    if (!c.open || bytes > kCachedStackMaxBytes) return false;
    const bool deep = top - bottom > kWarmStackBytes;
    const uint64_t faults = deep ? ThreadPageFaults() : 0;
    if (deep && faults != cleanAt &&
        madvise(reinterpret_cast<void*>(bottom), top - kWarmStackBytes - bottom, MADV_DONTNEED) != 0)
        return false;
    if (c.count == kCachedStackLimit) {
        // The oldest goes: the sizes kept follow the processes started lately.
        munmap(c.stacks[0].mapping, c.stacks[0].bytes);
        std::copy(c.stacks + 1, c.stacks + c.count, c.stacks);
        --c.count;
    }
    c.stacks[c.count++] = CachedStack{mapping, bytes, faults};
    return true;
}

}  // namespace

uintptr_t CurrentStackPointer() { return reinterpret_cast<uintptr_t>(__builtin_frame_address(0)); }

Fiber* Fiber::Create(uint32_t stackBytes, Entry entry, void* argument) {
    const std::size_t page = PageSize();
    // One more page leaves room for the colour offset below.
    const std::size_t usable = (std::size_t(stackBytes) + kStackSafetyMargin + page - 1) / page * page + page;
    const std::size_t mapped = usable + page;
    uint64_t cleanAt = 0;
    void* mapping = TakeCachedStack(mapped, &cleanAt);
    auto* base = static_cast<uint8_t*>(mapping);
    if (!mapping) {
        // Nothing of a new mapping is resident yet.
        if (usable > kWarmStackBytes) cleanAt = ThreadPageFaults();
        const std::size_t slack = usable > kWarmStackBytes ? kTableSpan : 0;
        mapping = mmap(nullptr, mapped + slack, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (mapping == MAP_FAILED) return nullptr;
        base = static_cast<uint8_t*>(mapping);
        if (slack > 0) {
            // The warm top's start moved up to a span's start; the reserve around the stack goes.
            const uintptr_t warm = reinterpret_cast<uintptr_t>(base) + page + usable - kWarmStackBytes;
            const std::size_t shift = ((warm + kTableSpan - 1) & ~uintptr_t(kTableSpan - 1)) - warm;
            if (shift > 0) munmap(base, shift);
            if (slack - shift > 0) munmap(base + shift + mapped, slack - shift);
            base += shift;
            mapping = base;
        }
        if (mprotect(base + page, usable, PROT_READ | PROT_WRITE) != 0) {
            munmap(mapping, mapped);
            return nullptr;
        }
    }
    auto* fiber = new (std::nothrow) Fiber;
    if (!fiber) {
        munmap(mapping, mapped);
        return nullptr;
    }
    fiber->fMapping = mapping;
    fiber->fMappedBytes = mapped;
    fiber->fCleanAt = cleanAt;
    fiber->fStackBottom = reinterpret_cast<uintptr_t>(base + page);
    fiber->fStackTop = fiber->fStackBottom + usable;
    fiber->fStackLimit = fiber->fStackBottom + kStackSafetyMargin;
    fiber->fEntry = entry;
    fiber->fArgument = argument;
    const std::size_t colour = StackColour(fiber->fStackTop);
    fiber->fContext = ctx::make_fcontext(reinterpret_cast<void*>(fiber->fStackTop - colour), usable - colour,
                                         [](ctx::transfer_t t) { Trampoline(&t); });
    return fiber;
}

// A further stack of a fiber (RunOnExtraStack): its mapping, the bounds it
// replaced, and the way back to the stack it was entered from. The record
// lives on that stack, in RunOnExtraStack's frame.
struct Fiber::ExtraStack {
    void* mapping = nullptr;
    std::size_t mappedBytes = 0;
    uint64_t cleanAt = 0;
    uintptr_t bottom = 0, top = 0;  // the further stack's usable bytes
    uintptr_t outerBottom = 0, outerTop = 0, outerLimit = 0;
    ExtraStack* outer = nullptr;
    Entry entry = nullptr;
    void* argument = nullptr;
    void* back = nullptr;  // the context entered from
    const void* outerAsanBottom = nullptr;
    std::size_t outerAsanSize = 0;
};

void Fiber::LeaveExtraStack(const ExtraStack& extra) {
    fStackBottom = extra.outerBottom;
    fStackTop = extra.outerTop;
    fStackLimit = extra.outerLimit;
    fExtra = extra.outer;
    --fExtraDepth;
#ifdef Q7_FIBER_ASAN
    __asan_unpoison_memory_region(reinterpret_cast<void*>(extra.bottom), extra.top - extra.bottom);
#endif
    if (!KeepStack(extra.mapping, extra.mappedBytes, extra.bottom, extra.top, extra.cleanAt))
        munmap(extra.mapping, extra.mappedBytes);
}

void Fiber::ExtraStackEntry(ctx::transfer_t t) {
    auto* extra = static_cast<ExtraStack*>(t.data);
    FinishSwitch(nullptr, &extra->outerAsanBottom, &extra->outerAsanSize);
    extra->back = t.fctx;
    extra->entry(extra->argument);
    // This stack is left for good: the sanitizer keeps no fake frames of it.
    StartSwitch(nullptr, extra->outerAsanBottom, extra->outerAsanSize);
    ctx::jump_fcontext(extra->back, nullptr);
    __builtin_unreachable();
}

bool Fiber::RunOnExtraStack(uint32_t stackBytes, Entry entry, void* argument) {
    Fiber* self = gRunning;
    if (!self) return false;
    const std::size_t page = PageSize();
    const std::size_t usable = (std::size_t(stackBytes) + kStackSafetyMargin + page - 1) / page * page;
    ExtraStack extra;
    extra.mappedBytes = usable + page;
    extra.mapping = TakeCachedStack(extra.mappedBytes, &extra.cleanAt);
    if (!extra.mapping) {
        if (usable > kWarmStackBytes) extra.cleanAt = ThreadPageFaults();
        extra.mapping = mmap(nullptr, extra.mappedBytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (extra.mapping == MAP_FAILED) return false;
        if (mprotect(static_cast<uint8_t*>(extra.mapping) + page, usable, PROT_READ | PROT_WRITE) != 0) {
            munmap(extra.mapping, extra.mappedBytes);
            return false;
        }
    }
    extra.bottom = reinterpret_cast<uintptr_t>(extra.mapping) + page;
    extra.top = extra.bottom + usable;
    extra.outerBottom = self->fStackBottom;
    extra.outerTop = self->fStackTop;
    extra.outerLimit = self->fStackLimit;
    extra.outer = self->fExtra;
    extra.entry = entry;
    extra.argument = argument;
    self->fStackBottom = extra.bottom;
    self->fStackTop = extra.top;
    self->fStackLimit = extra.bottom + kStackSafetyMargin;
    self->fExtra = &extra;
    ++self->fExtraDepth;
    void* fakeStack = nullptr;
    StartSwitch(&fakeStack, reinterpret_cast<const void*>(extra.bottom), usable);
    const ctx::fcontext_t start =
        ctx::make_fcontext(reinterpret_cast<void*>(extra.top), usable, &Fiber::ExtraStackEntry);
    ctx::jump_fcontext(start, &extra);
    FinishSwitch(fakeStack, nullptr, nullptr);
    // The fiber may have been suspended and resumed on it: the fiber running is still self.
    assert(gRunning == self && self->fExtra == &extra);
    self->LeaveExtraStack(extra);
    return true;
}

Fiber::~Fiber() {
    if (!fMapping) return;
    // A fiber ended while on further stacks: they go first, innermost first
    // (each one's record lives on the stack below it, which goes next).
    while (fExtra) LeaveExtraStack(*fExtra);
#ifdef Q7_FIBER_ASAN
    // A suspended stack may keep poisoned frames; a later mapping at the same
    // address must not inherit them.
    __asan_unpoison_memory_region(reinterpret_cast<void*>(fStackBottom), fStackTop - fStackBottom);
#endif
    if (!KeepStack(fMapping, fMappedBytes, fStackBottom, fStackTop, fCleanAt)) munmap(fMapping, fMappedBytes);
}

void Fiber::Trampoline(void* transfer) {
    auto* t = static_cast<ctx::transfer_t*>(transfer);
    if (t->data)
        FinishSwitch(nullptr, nullptr, nullptr);
    else
        FinishSwitch(nullptr, &gMainStackBottom, &gMainStackSize);
    Arrived(*t);
    Fiber* self = gRunning;
    self->fEntry(self->fArgument);
    self->fFinished = true;
    gRunning = nullptr;
    StartSwitch(nullptr, gMainStackBottom, gMainStackSize);
    ctx::jump_fcontext(gMainContext, self);
    __builtin_unreachable();
}

int64_t MainFreeStackBytes() {
    const uintptr_t sp = CurrentStackPointer();
    const uintptr_t limit = gRunning ? gRunning->StackLimit() : ThreadStackLow() + kStackSafetyMargin;
    return int64_t(sp) - int64_t(limit);
}

}  // namespace fiber
