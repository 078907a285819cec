// Tasks: toolbox objects whose work runs in an engine process of their own.
// The task creates its process through the engine; the process runs the
// task's loop, and the frames (windows) the task listens to receive their
// clicks, keys, updates and idle time from that loop, in that process.
// Floating tool windows own a VFloaterTask. Tasks talk to other processes
// through VMessage objects.
#pragma once

#include <cstdint>

#include "toolbox/containers/VChainListOf.h"
#include "toolbox/objects/VObject.h"
#include "toolbox/strings/VUniString.h"

class VMessage;
class VString;

// The state a task's loop ends at.
inline constexpr int32_t kTaskEndRequested = 5;
// The stack a task gets when it asks for none.
inline constexpr int32_t kDefaultTaskStackSize = 16000;
// The event that asks a task's process to end.
inline constexpr uint16_t kTaskQuitEvent = 33;

class VTask_Root : public VObject {
public:
    VTask_Root();
    VTask_Root(VObject* owner, int32_t stackSize, bool eventLoop);
    // Frees the lists' nodes; the listed frames and messages stay.
    ~VTask_Root() override;
    VTask_Root(const VTask_Root&) = delete;
    VTask_Root& operator=(const VTask_Root&) = delete;

    virtual void Sleep(int32_t milliseconds) = 0;
    virtual void Wake() = 0;
    virtual void Run() = 0;
    virtual void Freeze() = 0;
    virtual void Kill();
    virtual int32_t GetStackSize();
    virtual int32_t HandleMessage(VMessage* message);
    virtual bool ReceiveMessage(int32_t sender, int32_t code, int32_t value);
    virtual void PostMessage(VMessage* message);
    virtual bool SendMessage(VMessage* message, int32_t sender, int32_t code, int32_t value);
    virtual int32_t GetState();
    virtual void ShowWindows(bool show);
    virtual void OnStart();
    virtual bool Step();
    virtual void Idle();
    virtual void OnEnd();
    virtual void AddListener(VObject* frame);
    virtual void RemoveListener(VObject* frame);
    virtual void RefreshListeners();

    VObject* FindListener(VObject* frame) const;
    int32_t CountListeners() const;
    // The oldest posted message, which the caller then owns; null when none.
    VMessage* PopMessage();
    // Refreshes the listeners and idles when the idle interval has passed.
    bool PeriodicIdle();

    VObject* GetOwner() const { return fOwner; }
    int32_t GetProcess() const { return fProcess; }
    int32_t GetSleepTicks() const { return fSleepTicks; }
    void SetSleepTicks(int32_t ticks) { fSleepTicks = ticks; }
    bool RunsEventLoop() const { return fEventLoop != 0; }
    bool GetDeleteWhenDone() const { return fDeleteWhenDone != 0; }
    void SetDeleteWhenDone(bool on) { fDeleteWhenDone = on ? 1 : 0; }

protected:
    friend struct TaskLoopAccess;

    VChainListPtrOf<VObject*> fListeners{-1};
    VObject* fOwner = nullptr;
    VChainListPtrOf<VObject*> fMessages{-1};
    int32_t fSleepTicks = 0;
    int32_t fState = 2;
    int32_t fProcess = 0;
    uint8_t fEventLoop = 1;
    uint8_t fDeleteWhenDone = 0;
    int32_t fStackSize = 0;
    uint32_t fLastIdleTick = 0;
    uint32_t fIdleInterval = 0;
};

class VTask : public VTask_Root {
public:
    VTask(VObject* owner, const VString& name, int32_t stackSize, bool localProcess);
    // name: NUL-terminated, in the ANSI character set.
    VTask(VObject* owner, const char* name, int32_t stackSize, bool localProcess);
    ~VTask() override;

    void Sleep(int32_t milliseconds) override;
    void Wake() override;
    // Starts the task's process and returns once it has started. When the
    // process cannot be made, returns at once with GetProcess() 0.
    void Run() override;
    void Freeze() override;
    // From another process, returns once the task's process has ended.
    void Kill() override;
    void ShowWindows(bool show) override;
    void AddListener(VObject* frame) override;

    void BringToFront();
    const VString& GetName() const { return fName; }
    int32_t GetParentProcess() const { return fParentProcess; }
    bool IsLocalProcess() const { return fLocalProcess != 0; }

private:
    friend struct TaskLoopAccess;

    VStr<255> fName;
    int32_t fParentProcess = 0;
    uint8_t fLocalProcess = 0;
    uint8_t* fDestroyedFlag = nullptr;
    // Set while Kill waits in another process: the task may end and delete
    // itself meanwhile.
    uint8_t* fKillWaitDestroyed = nullptr;
};

class VFloaterTask : public VTask {
public:
    // Named after the owner frame's title.
    explicit VFloaterTask(VObject* owner);
};

// The entry procedure of every task's process.
void TaskProcessMain();

// Ticks a task's Sleep asks for: milliseconds x 6 / 100, toward zero.
constexpr int32_t TaskSleepTicks(int32_t milliseconds) { return int32_t(int64_t(milliseconds) * 6 / 100); }

// Forgets the resource file saved for starting tasks and the handshake's
// runner; for the layer's reset.
void ResetTaskGlobals();
