// Named semaphores between engine processes, and the transaction exclusive
// section. A process sets a semaphore by name; others are told it is busy or
// wait for it up to a delay; its clear hands it to the first waiter. The one
// list is sorted by name. Names are Pascal strings of at most 31 characters,
// compared byte by byte; a longer name is refused everywhere (never cut), so
// the name that set a semaphore is always the one that finds it.
#pragma once

#include <cstdint>
#include <mutex>

#include "toolbox/containers/VArray.h"
#include "toolbox/containers/VObjectPtrArray.h"

inline constexpr int32_t kSemaphoreNameCapacity = 31;

// A Pascal name fits a semaphore's name field.
bool IsValidSemaphoreName(const uint8_t* name);

// One set semaphore; its items are the waiting processes in arrival order.
class ASemaphore : public VArray {
public:
    // A waiter: the wait flag in the waiting process's frame, and its number.
    struct Waiter {
        uint16_t* flag;
        uint16_t process;
    };

    // The name must be valid.
    ASemaphore(const uint8_t* name, uint16_t owner);

    // Sets *flag to 1 and appends the waiter; false when memory runs out.
    bool AddWaiter(uint16_t* flag, uint16_t process);
    // Hands the semaphore to the first waiter; true when it is now free.
    bool Release(uint16_t process);
    // Wakes every waiter and frees it; true when no operation is using it.
    bool ReleaseAll();
    // Deletes every waiter entry with that flag, last to first.
    void RemoveWaiter(uint16_t* flag);
    bool IsOwnedByOther(uint16_t process) const { return owner != process; }

    Waiter GetWaiter(int32_t index) const;

    uint8_t name[kSemaphoreNameCapacity + 1];
    uint16_t owner;
    int32_t useCount = 0;
    ASemaphore* nextFree = nullptr;
};

// The engine's list of set semaphores, sorted by name.
class ASemaList : public VObjectPtrArray {
public:
    ASemaList();
    ~ASemaList() override;
    ASemaList(const ASemaList&) = delete;

    // Index of the named semaphore, or -1.
    int32_t FindByName(const uint8_t* name);
    // Sets the semaphore for the process unless another owns it; true = busy.
    bool TestAndSet(const uint8_t* name, uint16_t process);
    // As TestAndSet for the running process, waiting up to delay ticks for
    // the owner's clear; true = still busy.
    bool Acquire(const uint8_t* name, int32_t delay);
    void Release(const uint8_t* name, uint16_t process);
    // Frees every semaphore the process owns; their waiters wake busy.
    void ReleaseAllOf(uint16_t process);
    void Clear() override;
    uint16_t OwnerOf(const uint8_t* name);
    // Name of the semaphore at index (from 1); false out of range.
    bool GetNameAt(int32_t index, uint8_t* out);

    int32_t CompareItems(const void* a, const void* b) const override;

    ASemaphore* GetSemaphore(int32_t index) const { return static_cast<ASemaphore*>(GetObject(index)); }
    uint32_t GetOperationCount() const { return fOperationCount; }

private:
    // Binary search; the insertion position when not found.
    bool Search(const uint8_t* name, int32_t* index);
    void EmptyFreeChain();
    void PushFree(ASemaphore* semaphore);

    uint32_t fOperationCount = 0;
    ASemaphore* fFreeChain = nullptr;
    std::recursive_mutex fSection;
};

// The engine-wide list; null before start-up and after quit.
ASemaList*& SemaphoreList();
// Start-up and quit. The creation makes the list when there is none and
// answers the engine's list: null, with nothing constructed, when memory is
// exhausted.
ASemaList* CreateSemaphoreList();
void DeleteSemaphoreList();
// Back to the state at load: no list, no exclusive section held.
void ResetSemaphores();

// The language's semaphore commands, for the running process. A refused name
// or a missing list answers busy (and owner 0).
bool SetSemaphore(const uint8_t* name, int32_t delay);
uint16_t SemaphoreOwner(const uint8_t* name);
void ClearSemaphore(const uint8_t* name);
// A process ends: its semaphores are freed.
void ReleaseProcessSemaphores(uint16_t process);

// The transaction exclusive section around record storing. Only a process
// inside a transaction takes part; leaving is also a yield point.
void EnterProcessExclusive();
void LeaveProcessExclusive();
// Owner of the section (0 = free) and its nesting depth.
uint16_t ProcessExclusiveOwner();
uint16_t ProcessExclusiveDepth();
// A process ends: the section it holds, however deep, is free.
void ReleaseProcessExclusive(uint16_t process);
