// The call chain of a process as the debugger sees it: a frame for each
// project or database method that starts, dropped when it ends. The chain
// lives while it has frames; the process record names it by a number
// (taskuser::callChain, 0 = empty).
//
// Least form: the frames are kept and counted; the debugger's windows that
// would show them come with the debugger.
#pragma once

#include <cstdint>
#include <span>

namespace debugger {

enum class FrameKind : uint8_t { kProjectMethod = 1, kDatabaseMethod = 2 };

struct MethodFrame {
    FrameKind kind = FrameKind::kProjectMethod;
    int16_t number = 0;    // the method, or the kind of database method
    int32_t argument = 0;  // what a project method was called with
};

// On the current process's chain (nothing without a current process).
void PushDatabaseMethodFrame(int16_t kind);
void PushProjectMethodFrame(int16_t method, int32_t argument);
// Drops the innermost frame; the chain goes with its last one.
void PopMethodFrame();

// A frame for the life of a scope.
class ScopedDatabaseMethodFrame {
public:
    explicit ScopedDatabaseMethodFrame(int16_t kind) { PushDatabaseMethodFrame(kind); }
    ~ScopedDatabaseMethodFrame() { PopMethodFrame(); }
    ScopedDatabaseMethodFrame(const ScopedDatabaseMethodFrame&) = delete;
    ScopedDatabaseMethodFrame& operator=(const ScopedDatabaseMethodFrame&) = delete;
};

// The frames of a chain, the innermost last; empty for 0 or an unknown one.
std::span<const MethodFrame> CallChainFrames(uint32_t chain);
int32_t CallChainDepth(uint32_t chain);
// The chain of a process that ends, which no pop will reach.
void EndProcessCallChain(int16_t process);

void ResetMethodFrames();

}  // namespace debugger
