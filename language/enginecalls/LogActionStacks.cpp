// The log action stacks (see LogActionStacks.h).
#include "language/enginecalls/LogActionStacks.h"

#include <algorithm>
#include <cstring>
#include <new>

// Keeps logged actions aside by group id and either replays them in order through the callbacks in
// fReplay or drops them. OpenGroup only records the id; the first PushAction makes its stack, and
// CloseGroupValidated or CloseGroup ends the group. The lists of open ids, plain ids and stacks
// are separate but share the id as key, so a change to one usually needs the others kept in step.
// An action owns its data handle until TakeAction hands it out.
VLogAction::VLogAction(const uint8_t header[kLogActionHeaderSize], Handle data, uint8_t flag)
    : fData(data), fFlag(flag) {
    std::memcpy(fHeader, header, kLogActionHeaderSize);
}

VLogAction::~VLogAction() {
    // Consumed data belongs to the replay callback, and PerformLogEntry disposes of it; freeing it
    // here too would free it twice.
    if (!fConsumed && fData != 0) mac::DisposeHandle(fData);
}

const uint8_t* VLogAction::GetActionHeader(Handle* data) const {
    if (data) *data = fData;
    return fHeader;
}

VProcessLogActionStack::~VProcessLogActionStack() {
    for (VLogAction* a : fActions) delete a;
}

bool VProcessLogActionStack::PushAction(const uint8_t header[kLogActionHeaderSize], Handle data, uint8_t flag) {
    VLogAction* action = new (std::nothrow) VLogAction(header, data, flag != 0 ? 1 : 0);
    if (action == nullptr) return false;
    fActions.push_back(action);
    return true;
}

const uint8_t* VProcessLogActionStack::TakeAction(int32_t index, Handle* data, uint8_t* flag) {
    // With three actions, 1 to 3 are valid. Outside that range *flag is left as it was.
    if (index < 1 || index > CountActions()) {
        if (data) *data = 0;
        return nullptr;
    }
    VLogAction* a = fActions[size_t(index - 1)];
    if (flag) *flag = a->Flag();
    // From here the receiver owns the data. The returned header still lies inside the action, so
    // it is good only while the stack lives.
    a->SetConsumed(1);
    return a->GetActionHeader(data);
}

VLogStackManager::~VLogStackManager() { ClearLogStacks(); }

// An id has at most one stack, because PushAction makes one only when this finds none.
VProcessLogActionStack* VLogStackManager::FindStack(int16_t id) const {
    for (VProcessLogActionStack* s : fStacks)
        if (s->GetTransaction() == id) return s;
    return nullptr;
}

void VLogStackManager::DropStack(int16_t id) {
    const auto it = std::find_if(fStacks.begin(), fStacks.end(),
                                 [id](const VProcessLogActionStack* s) { return s->GetTransaction() == id; });
    // An open group that never received an action has no stack, so finding none is normal.
    if (it == fStacks.end()) return;
    delete *it;
    fStacks.erase(it);
}

void VLogStackManager::Forget(int16_t id) {
    fOpen.erase(std::remove(fOpen.begin(), fOpen.end(), int32_t(id)), fOpen.end());
}

bool VLogStackManager::IsOpen(int16_t id) const {
    return std::find(fOpen.begin(), fOpen.end(), int32_t(id)) != fOpen.end();
}

int16_t VLogStackManager::OpenGroup(int16_t id, bool quiet) {
    if (IsOpen(id)) {
        // The earlier start never ended in the log: what it stacked
        // belongs to no transaction that was validated.
        Forget(id);
        DropStack(id);
        fPlain.erase(std::remove(fPlain.begin(), fPlain.end(), int32_t(id)), fPlain.end());
    }
    fOpen.push_back(id);
    // Decides the replay's start argument later: a plain id gives start(false), a quiet one
    // start(true).
    if (!quiet) fPlain.push_back(id);
    return 0;
}

int16_t VLogStackManager::PushAction(int16_t id, const uint8_t header[kLogActionHeaderSize], Handle data,
                                     uint8_t flag) {
    if (!IsOpen(id)) return kErrLogGroupNotOpen;
    VProcessLogActionStack* stack = FindStack(id);
    if (stack == nullptr) {
        stack = new (std::nothrow) VProcessLogActionStack(id);
        if (stack == nullptr) return kErrLogGroupNotOpen;
        fStacks.push_back(stack);
    }
    return stack->PushAction(header, data, flag) ? 0 : kErrLogGroupNotOpen;
}

int32_t VLogStackManager::CloseGroup(int16_t id, bool renewStamp) {
    if (IsOpen(id)) {
        Forget(id);
        DropStack(id);
        fPlain.erase(std::remove(fPlain.begin(), fPlain.end(), int32_t(id)), fPlain.end());
    } else if (renewStamp && fReplay.renewStamp) {
        fReplay.renewStamp();
    }
    return 0;
}

int16_t VLogStackManager::ReplayTransaction(int16_t id) {
    // Read and removed before the replay, so a later group with the same id does not inherit the
    // mark.
    const auto plain = std::find(fPlain.begin(), fPlain.end(), int32_t(id));
    const bool isPlain = plain != fPlain.end();
    if (isPlain) fPlain.erase(plain);
    if (fReplay.start) fReplay.start(!isPlain);
    int16_t error = 0;
    if (VProcessLogActionStack* stack = FindStack(id)) {
        // The stack leaves the list first: a replayed action can never
        // reach it again.
        fStacks.erase(std::find(fStacks.begin(), fStacks.end(), stack));
        // Stops at the first error. If the third of five actions fails, the fourth and fifth are
        // never taken, and deleting the stack disposes of their data.
        for (int32_t i = 1; i <= stack->CountActions() && error == 0; ++i) {
            Handle data = 0;
            uint8_t flag = 0;
            const uint8_t* header = stack->TakeAction(i, &data, &flag);
            error = fReplay.replayAction ? fReplay.replayAction(header, data, flag) : int16_t(0);
        }
        delete stack;
    }
    // Called after a failure too, with false, so the started transaction is cancelled; the
    // action's error then wins over this one.
    const int16_t ended = fReplay.finish ? fReplay.finish(error == 0) : int16_t(0);
    return error != 0 ? error : ended;
}

int16_t VLogStackManager::CloseGroupValidated(int16_t id) {
    if (!IsOpen(id)) return kErrLogGroupMissing;
    // The id is closed before its replay, so an action pushed for it meanwhile would be refused.
    // Its plain mark stays for ReplayTransaction to read.
    Forget(id);
    return ReplayTransaction(id);
}

void VLogStackManager::CloseAllGroups(void (*cancelled)(int16_t id), bool renewStamp) {
    while (!fOpen.empty()) {
        const int16_t id = int16_t(fOpen.front());
        // Removes the id from fOpen, which is what moves the loop on; the callback runs afterwards
        // and finds the group already closed.
        CloseGroup(id, renewStamp);
        if (cancelled) cancelled(id);
    }
    fPlain.clear();
}

// Drops everything without calling the replay callbacks; deleting the stacks frees the data not
// yet handed out.
void VLogStackManager::ClearLogStacks() {
    fOpen.clear();
    fPlain.clear();
    for (VProcessLogActionStack* s : fStacks) delete s;
    fStacks.clear();
}
