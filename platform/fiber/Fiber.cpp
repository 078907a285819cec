// Fibers over Boost.Context's fcontext switch, on mmap'd stacks with a guard
// page, announced to AddressSanitizer when it is on.
#include "platform/fiber/Fiber.h"

#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <new>

#ifdef Q7_FIBER_ASAN
#include <sanitizer/asan_interface.h>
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

}  // namespace

uintptr_t CurrentStackPointer() { return reinterpret_cast<uintptr_t>(__builtin_frame_address(0)); }

Fiber* Fiber::Create(uint32_t stackBytes, Entry entry, void* argument) {
    const std::size_t page = PageSize();
    // One more page leaves room for the colour offset below.
    const std::size_t usable = (std::size_t(stackBytes) + kStackSafetyMargin + page - 1) / page * page + page;
    const std::size_t mapped = usable + page;
    void* mapping = mmap(nullptr, mapped, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (mapping == MAP_FAILED) return nullptr;
    auto* base = static_cast<uint8_t*>(mapping);
    if (mprotect(base + page, usable, PROT_READ | PROT_WRITE) != 0) {
        munmap(mapping, mapped);
        return nullptr;
    }
    auto* fiber = new (std::nothrow) Fiber;
    if (!fiber) {
        munmap(mapping, mapped);
        return nullptr;
    }
    fiber->fMapping = mapping;
    fiber->fMappedBytes = mapped;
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

Fiber::~Fiber() {
    if (!fMapping) return;
#ifdef Q7_FIBER_ASAN
    // A suspended stack may keep poisoned frames; a later mapping at the same
    // address must not inherit them.
    __asan_unpoison_memory_region(reinterpret_cast<void*>(fStackBottom), fStackTop - fStackBottom);
#endif
    munmap(fMapping, fMappedBytes);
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

int64_t FreeStackBytes() {
    const uintptr_t sp = CurrentStackPointer();
    const uintptr_t limit = gRunning ? gRunning->StackLimit() : ThreadStackLow() + kStackSafetyMargin;
    return int64_t(sp) - int64_t(limit);
}

}  // namespace fiber
