// The start-up handshake of a task's process: the creator registers a
// runner for the task, the new process reads the task from it and signals
// that it has started, and the creator waits for that signal. At most one
// runner is registered at a time, so two tasks never start together.
#pragma once

#include <cstdint>

#include "toolbox/objects/VObject.h"

class VTask_Root;

class VEngineTaskRunner : public VObject {
public:
    // Waits (yielding) until no other runner is registered, then registers.
    explicit VEngineTaskRunner(VTask_Root* task);
    // Unregisters.
    ~VEngineTaskRunner() override;
    VEngineTaskRunner(const VEngineTaskRunner&) = delete;
    VEngineTaskRunner& operator=(const VEngineTaskRunner&) = delete;

    VTask_Root* GetTask() const { return fTask; }
    // In the new process: reports the start and yields until the creator
    // has seen it.
    void SignalStarted();
    // In the creator: yields until the new process signals, then releases
    // it. False when process ended (or never lived) without signalling.
    bool WaitStarted(int32_t process);

    // The registered runner, null when none.
    static VEngineTaskRunner* GetRegistered();

private:
    VTask_Root* fTask;
    uint8_t fStarted = 0;
};

// Whether a process is ending or has ended (the engine's dying flag; 0 asks
// for the current process). Without an engine every process counts as gone.
bool IsTaskProcessDying(int32_t process);
// Gives the processor up at once (the engine's absolute yield).
void YieldTaskProcess();
// Forgets the registered runner; for the layer's reset.
void ResetEngineTaskRunner();
