// The log action stacks: while a logged transaction (a group, its id the
// writing process's number) is open, the log entries that belong to it are
// kept aside here, in arrival order, and replayed inside one transaction of
// the replaying process when the log says it was validated; a cancelled
// one is dropped unreplayed, so nothing of it reaches the data. A replay
// that fails at one action cancels its transaction: the group lands whole
// or not at all.
//
// One manager per engine, made on first use by the log-entry replay
// request; groups are not tied to processes (any process may close one).
#pragma once

#include <cstdint>
#include <vector>

#include "platform/toolbox/Memory.h"
#include "toolbox/objects/VObject.h"

inline constexpr int32_t kLogActionHeaderSize = 24;
// An action for a group that is not open; a validated group that is not.
inline constexpr int16_t kErrLogGroupNotOpen = 1498;
inline constexpr int16_t kErrLogGroupMissing = 1499;

// One logged action: its 24-byte entry header, its data (owned until it is
// handed out for replay) and the caller's flag.
class VLogAction : public VObject {
public:
    VLogAction(const uint8_t header[kLogActionHeaderSize], Handle data, uint8_t flag);
    ~VLogAction() override;
    VLogAction(const VLogAction&) = delete;
    VLogAction& operator=(const VLogAction&) = delete;

    const uint8_t* GetActionHeader(Handle* data) const;
    void SetConsumed(uint8_t consumed) { fConsumed = consumed; }
    uint8_t Flag() const { return fFlag; }

private:
    uint8_t fHeader[kLogActionHeaderSize] = {};
    Handle fData = 0;
    uint8_t fConsumed = 0;
    uint8_t fFlag = 0;
};

// The actions of one group, in arrival order (1-based).
class VProcessLogActionStack : public VObject {
public:
    explicit VProcessLogActionStack(int16_t transaction) : fTransaction(transaction) {}
    ~VProcessLogActionStack() override;
    VProcessLogActionStack(const VProcessLogActionStack&) = delete;
    VProcessLogActionStack& operator=(const VProcessLogActionStack&) = delete;

    // False when the action could not be made (the data stays the
    // caller's).
    bool PushAction(const uint8_t header[kLogActionHeaderSize], Handle data, uint8_t flag);
    // The header of action index, its data and flag, the action marked
    // consumed; null and *data 0 past the count.
    const uint8_t* TakeAction(int32_t index, Handle* data, uint8_t* flag);
    int16_t GetTransaction() const { return fTransaction; }
    int32_t CountActions() const { return int32_t(fActions.size()); }

private:
    int16_t fTransaction;
    std::vector<VLogAction*> fActions;
};

// What a group's replay needs of the engine: a transaction of the running
// process, one action replayed (the log-entry replay body), the end.
struct LogGroupReplay {
    void (*start)(bool exclusive) = nullptr;
    int16_t (*replayAction)(const uint8_t* header, Handle data, uint8_t flag) = nullptr;
    // Validates (true) or cancels; the validation's error.
    int16_t (*finish)(bool validate) = nullptr;
    void (*renewStamp)() = nullptr;
};

class VLogStackManager : public VObject {
public:
    explicit VLogStackManager(const LogGroupReplay& replay) : fReplay(replay) {}
    ~VLogStackManager() override;
    VLogStackManager(const VLogStackManager&) = delete;
    VLogStackManager& operator=(const VLogStackManager&) = delete;

    // Opens a group; an id already open loses what it stacked first (its
    // start was never ended). Quiet: begun without the begin flag, its
    // replay's transaction is exclusive.
    int16_t OpenGroup(int16_t id, bool quiet);
    bool IsOpen(int16_t id) const;
    // Stacks an action of the open group id; 1498 (the data stays the
    // caller's) when it is not open or the action could not be kept.
    int16_t PushAction(int16_t id, const uint8_t header[kLogActionHeaderSize], Handle data, uint8_t flag);
    // A cancelled group: dropped without replay (renewStamp: the data
    // file's stamp renewed when it was not open). 0.
    int32_t CloseGroup(int16_t id, bool renewStamp);
    // A validated group: 1499 when not open, else its replay inside one
    // transaction, validated when every action succeeded (else cancelled
    // and the failing action's error answered).
    int16_t CloseGroupValidated(int16_t id);
    // The end of an integration: every group still open is dropped, and
    // each id handed to cancelled (which logs its cancellation).
    void CloseAllGroups(void (*cancelled)(int16_t id), bool renewStamp);
    // The validated replay of a group by id (0 when it has no stack: the
    // empty transaction only).
    int16_t ReplayTransaction(int16_t id);
    void ClearLogStacks();
    int32_t OpenGroupCount() const { return int32_t(fOpen.size()); }

private:
    VProcessLogActionStack* FindStack(int16_t id) const;
    void DropStack(int16_t id);
    void Forget(int16_t id);

    LogGroupReplay fReplay;
    std::vector<int32_t> fOpen;
    std::vector<VProcessLogActionStack*> fStacks;
    // Groups opened without the quiet flag.
    std::vector<int32_t> fPlain;
};
