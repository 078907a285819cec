// Fibers over Boost.Context's fcontext switch, on mmap'd stacks with a guard
// page, announced to AddressSanitizer when it is on.
#include "platform/fiber/Fiber.h"

#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <new>

#include <boost/context/detail/fcontext.hpp>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#define Q7_FIBER_ASAN 1
#endif

namespace fiber {

namespace ctx = boost::context::detail;

namespace {

Fiber* gRunning = nullptr;  // the fiber the thread runs, nullptr for the main context
const void* gMainStackBottom = nullptr;
std::size_t gMainStackSize = 0;

std::size_t PageSize() {
    static const std::size_t size = std::size_t(sysconf(_SC_PAGESIZE));
    return size;
}

void StartSwitch([[maybe_unused]] void** fakeStackSave, [[maybe_unused]] const void* bottom,
                 [[maybe_unused]] std::size_t size) {
#ifdef Q7_FIBER_ASAN
    __sanitizer_start_switch_fiber(fakeStackSave, bottom, size);
#endif
}

void FinishSwitch([[maybe_unused]] void* fakeStack, [[maybe_unused]] const void** oldBottom,
                  [[maybe_unused]] std::size_t* oldSize) {
#ifdef Q7_FIBER_ASAN
    __sanitizer_finish_switch_fiber(fakeStack, oldBottom, oldSize);
#endif
}

// The lowest address of the thread's own stack, read once.
uintptr_t ThreadStackLow() {
    thread_local uintptr_t low = [] {
        pthread_attr_t attr;
        uintptr_t answer = 0;
        if (pthread_getattr_np(pthread_self(), &attr) == 0) {
            void* address = nullptr;
            std::size_t size = 0;
            if (pthread_attr_getstack(&attr, &address, &size) == 0)
                answer = reinterpret_cast<uintptr_t>(address);
            pthread_attr_destroy(&attr);
        }
        return answer;
    }();
    return low;
}

}  // namespace

uintptr_t CurrentStackPointer() {
    return reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
}

Fiber* Fiber::Create(uint32_t stackBytes, Entry entry, void* argument) {
    const std::size_t page = PageSize();
    const std::size_t usable =
        (std::size_t(stackBytes) + kStackSafetyMargin + page - 1) / page * page;
    const std::size_t mapped = usable + page;
    void* mapping = mmap(nullptr, mapped, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                         -1, 0);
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
    fiber->fContext = ctx::make_fcontext(reinterpret_cast<void*>(fiber->fStackTop), usable,
                                         [](ctx::transfer_t t) { Trampoline(&t); });
    return fiber;
}

Fiber::~Fiber() {
    if (!fMapping) return;
#ifdef Q7_FIBER_ASAN
    // A suspended stack may keep poisoned frames; a later mapping at the same
    // address must not inherit them.
    __asan_unpoison_memory_region(reinterpret_cast<void*>(fStackBottom),
                                  fStackTop - fStackBottom);
#endif
    munmap(fMapping, fMappedBytes);
}

void Fiber::Trampoline(void* transfer) {
    auto* t = static_cast<ctx::transfer_t*>(transfer);
    FinishSwitch(nullptr, &gMainStackBottom, &gMainStackSize);
    Fiber* self = static_cast<Fiber*>(t->data);
    self->fCallerContext = t->fctx;
    self->fEntry(self->fArgument);
    self->fFinished = true;
    StartSwitch(nullptr, gMainStackBottom, gMainStackSize);
    ctx::jump_fcontext(self->fCallerContext, nullptr);
    __builtin_unreachable();
}

void Fiber::Resume() {
    if (fFinished || gRunning) return;
    gRunning = this;
    void* mainFakeStack = nullptr;
    StartSwitch(&mainFakeStack, reinterpret_cast<const void*>(fStackBottom),
                fStackTop - fStackBottom);
    ctx::transfer_t t = ctx::jump_fcontext(fContext, this);
    FinishSwitch(mainFakeStack, nullptr, nullptr);
    fContext = t.fctx;
    gRunning = nullptr;
}

void Fiber::Suspend() {
    Fiber* self = gRunning;
    if (!self) return;
    StartSwitch(&self->fFakeStack, gMainStackBottom, gMainStackSize);
    ctx::transfer_t t = ctx::jump_fcontext(self->fCallerContext, nullptr);
    FinishSwitch(self->fFakeStack, &gMainStackBottom, &gMainStackSize);
    self->fCallerContext = t.fctx;
}

Fiber* Fiber::Current() { return gRunning; }

int64_t FreeStackBytes() {
    const uintptr_t sp = CurrentStackPointer();
    const uintptr_t limit =
        gRunning ? gRunning->StackLimit() : ThreadStackLow() + kStackSafetyMargin;
    return int64_t(sp) - int64_t(limit);
}

}  // namespace fiber
