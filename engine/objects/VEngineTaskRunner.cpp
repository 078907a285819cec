// The handshake between the creator of a task's process and that process.
#include "engine/objects/VEngineTaskRunner.h"

#include "engine/objects/EngineBinding.h"
#include "engine/objects/EngineRequests.h"
#include "engine/objects/VEngine.h"

namespace {

constexpr int16_t kRequestIsProcessDying = -414;

VEngineTaskRunner*& RegisteredRunner() {
    static VEngineTaskRunner* runner = nullptr;
    return runner;
}

}  // namespace

bool IsTaskProcessDying(int32_t process) {
    if (!GetLayerEngine()) return true;
    EngineFrame f;
    f.block.param1 = process;
    SendEngineRequest(kRequestIsProcessDying, f.block);
    return f.block.error != 0 || f.block.manyToOne != 0;
}

void YieldTaskProcess() {
    if (VEngine* engine = GetLayerEngine()) engine->Yield(0);
}

VEngineTaskRunner::VEngineTaskRunner(VTask_Root* task) : fTask(task) {
    while (RegisteredRunner() && GetLayerEngine()) YieldTaskProcess();
    RegisteredRunner() = this;
}

VEngineTaskRunner::~VEngineTaskRunner() {
    if (RegisteredRunner() == this) RegisteredRunner() = nullptr;
}

void VEngineTaskRunner::SignalStarted() {
    fStarted = 1;
    while (RegisteredRunner() == this && fStarted && GetLayerEngine()) YieldTaskProcess();
}

bool VEngineTaskRunner::WaitStarted(int32_t process) {
    // The flag is not cleared first: the new process may have signalled
    // before the creator came here, and clearing it would leave both
    // waiting for each other.
    while (!fStarted && GetLayerEngine()) {
        if (process == 0 || IsTaskProcessDying(process)) return false;
        YieldTaskProcess();
    }
    fStarted = 0;
    return GetLayerEngine() != nullptr;
}

VEngineTaskRunner* VEngineTaskRunner::GetRegistered() { return RegisteredRunner(); }

void ResetEngineTaskRunner() { RegisteredRunner() = nullptr; }
