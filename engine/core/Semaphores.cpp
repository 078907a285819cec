// The semaphore list, its waiters, and the transaction exclusive section.
#include "engine/core/Semaphores.h"

#include <cstring>

#include "engine/process/ProcessRecords.h"
#include "engine/process/Scheduler.h"

namespace {

// Keeps named semaphores in one sorted list, and a separate exclusive section in two globals. A
// semaphore object is made when a name is first taken, carries its owner and a queue of waiters,
// and leaves the list once it has no owner and no sleeping Acquire counts on it. Acquire sleeps
// outside the list's lock with a flag in its own frame; a release clears that flag and passes the
// ownership on, and the woken process then removes its own entry. Objects taken out by PushFree
// are deleted later, by EmptyFreeChain.
constexpr int16_t kWaiterSize = int16_t(sizeof(ASemaphore::Waiter));
constexpr int16_t kGrowthStep = 5;

ASemaList* gSemaphoreList = nullptr;
uint16_t gExclusiveOwner = 0;
uint16_t gExclusiveDepth = 0;

// Byte order of names: unsigned bytes, a prefix before the longer name.
int32_t CompareNames(const uint8_t* a, const uint8_t* b) {
    // Only the common length is compared as bytes, and the length decides a tie: AB against ABC
    // compares two bytes, finds them equal and answers -1.
    int32_t n = a[0] < b[0] ? a[0] : b[0];
    int32_t c = std::memcmp(a + 1, b + 1, size_t(n));
    if (c != 0) return c < 0 ? -1 : 1;
    return a[0] == b[0] ? 0 : (a[0] < b[0] ? -1 : 1);
}

}  // namespace

// An empty name passes. The limit of 31 leaves room for the length byte in the 32-byte name field.
bool IsValidSemaphoreName(const uint8_t* name) { return name && name[0] <= kSemaphoreNameCapacity; }

// ---- ASemaphore ----

ASemaphore::ASemaphore(const uint8_t* semaphoreName, uint16_t ownerProcess)
    : VArray(kWaiterSize, kGrowthStep, 0), owner(ownerProcess) {
    std::memset(name, 0, sizeof name);
    std::memcpy(name, semaphoreName, size_t(semaphoreName[0]) + 1);
}

ASemaphore::Waiter ASemaphore::GetWaiter(int32_t index) const {
    Waiter w{};
    // An index out of range gives a zeroed waiter with a null flag, which must not be written
    // through.
    if (index >= 0 && index < fCount) std::memcpy(&w, GetItemPtr(index), sizeof w);
    return w;
}

bool ASemaphore::AddWaiter(uint16_t* flag, uint16_t process) {
    *flag = 1;
    Waiter w{flag, process};
    // The stored entry is read back, so success means that the last item really carries this flag.
    return Add(&w) >= 0 && fCount > 0 && GetWaiter(fCount - 1).flag == flag;
}

// With owner 3 and waiters 5 and 7, a release by 3 clears the flag of 5, makes 5 the owner and
// answers false. The owner changes before 5 runs, so no third process can slip in between.
bool ASemaphore::Release(uint16_t process) {
    if (owner == process) {
        if (fCount > 0) {
            Waiter first = GetWaiter(0);
            *first.flag = 0;
            owner = first.process;  // the waiter removes its own entry
        } else {
            owner = 0;
        }
    }
    return owner == 0;
}

bool ASemaphore::ReleaseAll() {
    for (int32_t i = 0; i < fCount; ++i) *GetWaiter(i).flag = 0;
    owner = 0;
    VArray::Clear();
    // When Acquire calls are still asleep on it, the object has to stay in the list, ownerless,
    // until the last of them has looked at it.
    return useCount == 0;
}

void ASemaphore::RemoveWaiter(uint16_t* flag) {
    // Runs backwards because DeleteAt shifts the later entries down; going forwards would skip the
    // one after each deletion.
    for (int32_t i = fCount - 1; i >= 0; --i)
        if (GetWaiter(i).flag == flag) DeleteAt(i);
}

// ---- ASemaList ----

ASemaList::ASemaList() : VObjectPtrArray(kGrowthStep, false, false) {}

// Clears here, while the mutex and the free chain still exist.
ASemaList::~ASemaList() { Clear(); }

// The arguments point to array slots that hold pointers, hence the copies. The order must stay the
// one Search uses, or its halving would miss names.
int32_t ASemaList::CompareItems(const void* a, const void* b) const {
    ASemaphore* x = nullptr;
    ASemaphore* y = nullptr;
    std::memcpy(&x, a, sizeof x);
    std::memcpy(&y, b, sizeof y);
    return CompareNames(x->name, y->name);
}

// On a miss, index is where the name belongs: looking for D among A, C, E leaves 2, and inserting
// there keeps the order. Callers hold fSection.
bool ASemaList::Search(const uint8_t* name, int32_t* index) {
    int32_t low = 0;
    int32_t high = fCount;
    while (low < high) {
        int32_t mid = low + (high - low) / 2;
        int32_t c = CompareNames(GetSemaphore(mid)->name, name);
        if (c == 0) {
            *index = mid;
            return true;
        }
        if (c < 0)
            low = mid + 1;
        else
            high = mid;
    }
    *index = low;
    return false;
}

int32_t ASemaList::FindByName(const uint8_t* name) {
    if (!IsValidSemaphoreName(name)) return -1;
    std::lock_guard lock(fSection);
    int32_t index = 0;
    return Search(name, &index) ? index : -1;
}

void ASemaList::EmptyFreeChain() {
    while (fFreeChain) {
        ASemaphore* next = fFreeChain->nextFree;
        delete fFreeChain;
        fFreeChain = next;
    }
}

void ASemaList::PushFree(ASemaphore* semaphore) {
    int32_t index = 0;
    // Removes the slot only if it holds this very object, not another semaphore of the same name.
    // Both callers have checked that useCount is 0.
    if (Search(semaphore->name, &index) && GetSemaphore(index) == semaphore) DeleteAt(index);
    semaphore->nextFree = fFreeChain;
    fFreeChain = semaphore;
}

// A process that already owns the semaphore gets false again. Nothing counts the repeats, so one
// Release gives it up.
bool ASemaList::TestAndSet(const uint8_t* name, uint16_t process) {
    if (!IsValidSemaphoreName(name)) return true;
    std::lock_guard lock(fSection);
    ++fOperationCount;
    int32_t index = 0;
    if (Search(name, &index)) {
        ASemaphore* s = GetSemaphore(index);
        // A semaphore freed while a waiter still looked at it is free to take.
        if (s->owner == 0 && s->GetCount() == 0) s->owner = process;
        return s->owner != process;
    }
    // The objects on the chain are no longer in the list, so deleting them does not disturb the
    // index that Search just found.
    EmptyFreeChain();
    auto* s = new ASemaphore(name, process);
    if (!s) return true;
    VObject* object = s;
    if (!InsertAt(&object, index)) {
        delete s;
        return true;
    }
    return false;
}

bool ASemaList::Acquire(const uint8_t* name, int32_t delay) {
    if (!IsValidSemaphoreName(name)) return true;
    uint16_t me = GetCurrentProcessNumber();
    // The mutex is recursive, so TestAndSet and AddWaiter's neighbours can run under this lock.
    // Holding it throughout keeps a release from falling between the busy answer and the queueing.
    std::unique_lock lock(fSection);
    bool busy = TestAndSet(name, me);
    if (!busy || delay <= 0) return busy;
    int32_t index = 0;
    if (!Search(name, &index)) return true;
    ASemaphore* waitedFor = GetSemaphore(index);
    uint16_t flag = 0;  // lives in this frame until the entry is removed below
    if (!waitedFor->AddWaiter(&flag, me)) return true;
    // Counted before the lock is given up: Release and ReleaseAllOf leave an object with a nonzero
    // count alone, so waitedFor outlives the sleep unless the whole list goes.
    ++waitedFor->useCount;

    SetProcessWaitFlag(&flag);
    PutProcessToSleep(int16_t(me), uint32_t(delay));
    // The owner needs the lock to release, so it must not be held across the yield.
    lock.unlock();
    YieldAbsolute();
    PutProcessToSleep(int16_t(me), 0);
    // The flag is a local of this call; the process record must not keep its address after the
    // return.
    ClearProcessWaitFlag(int16_t(me));
    // Tested before the lock is taken again, because the mutex is a member of the list that may be
    // gone.
    if (SemaphoreList() != this) return true;  // the list went while we slept
    lock.lock();

    // The list may have changed meanwhile: look the name up again.
    if (!Search(name, &index)) return true;
    ASemaphore* s = GetSemaphore(index);
    s->RemoveWaiter(&flag);
    if (s == waitedFor) --s->useCount;
    // Ownership tells the outcome: a hand-over made this process the owner, while after a timeout
    // or ReleaseAllOf it is not, and the answer is busy.
    busy = s->owner != me;
    if (s->owner == 0 && s->GetCount() == 0 && s->useCount == 0) PushFree(s);
    return busy;
}

void ASemaList::Release(const uint8_t* name, uint16_t process) {
    if (!IsValidSemaphoreName(name)) return;
    std::lock_guard lock(fSection);
    ++fOperationCount;
    int32_t index = 0;
    if (!Search(name, &index)) return;
    ASemaphore* s = GetSemaphore(index);
    // A release by anyone but the owner is ignored without a report.
    if (s->owner != process) return;
    if (s->Release(process) && s->useCount == 0) PushFree(s);
}

void ASemaList::ReleaseAllOf(uint16_t process) {
    std::lock_guard lock(fSection);
    // Emptied before the walk; the semaphores found below are deleted directly and do not pass
    // through the chain.
    EmptyFreeChain();
    for (int32_t i = fCount - 1; i >= 0; --i) {
        ASemaphore* s = GetSemaphore(i);
        if (s->owner != process) continue;
        if (s->ReleaseAll()) {
            DeleteAt(i);
            delete s;
        }
    }
}

void ASemaList::Clear() {
    std::lock_guard lock(fSection);
    EmptyFreeChain();
    for (int32_t i = fCount - 1; i >= 0; --i) delete GetSemaphore(i);
    VObjectPtrArray::Clear();
}

uint16_t ASemaList::OwnerOf(const uint8_t* name) {
    if (!IsValidSemaphoreName(name)) return 0;
    std::lock_guard lock(fSection);
    int32_t index = 0;
    return Search(name, &index) ? GetSemaphore(index)->owner : 0;
}

bool ASemaList::GetNameAt(int32_t index, uint8_t* out) {
    std::lock_guard lock(fSection);
    if (index < 1 || index > fCount) return false;
    const uint8_t* name = GetSemaphore(index - 1)->name;
    std::memcpy(out, name, size_t(name[0]) + 1);
    return true;
}

// ---- Engine level ----

ASemaList*& SemaphoreList() { return gSemaphoreList; }

ASemaList* CreateSemaphoreList() {
    if (!gSemaphoreList) gSemaphoreList = new ASemaList();
    return gSemaphoreList;
}

void DeleteSemaphoreList() {
    delete gSemaphoreList;
    // Nulled so that the entry points below see no list, and a sleeping Acquire finds that its own
    // is gone.
    gSemaphoreList = nullptr;
}

void ResetSemaphores() {
    DeleteSemaphoreList();
    gExclusiveOwner = 0;
    gExclusiveDepth = 0;
}

bool SetSemaphore(const uint8_t* name, int32_t delay) {
    return gSemaphoreList ? gSemaphoreList->Acquire(name, delay) : true;
}

uint16_t SemaphoreOwner(const uint8_t* name) { return gSemaphoreList ? gSemaphoreList->OwnerOf(name) : 0; }

void ClearSemaphore(const uint8_t* name) {
    if (gSemaphoreList) gSemaphoreList->Release(name, GetCurrentProcessNumber());
}

void ReleaseProcessSemaphores(uint16_t process) {
    if (gSemaphoreList) gSemaphoreList->ReleaseAllOf(process);
}

void EnterProcessExclusive() {
    if (!CurrentProcessInTransaction()) return;
    uint16_t me = GetCurrentProcessNumber();
    while (gExclusiveOwner != 0 && gExclusiveOwner != me) YieldAbsolute();
    // Nothing yields between the loop's last test and these two assignments. The depth counts
    // nested entries: two enters need two leaves.
    ++gExclusiveDepth;
    gExclusiveOwner = me;
}

void LeaveProcessExclusive() {
    if (CurrentProcessInTransaction() && gExclusiveDepth > 0 && gExclusiveOwner == GetCurrentProcessNumber()) {
        if (--gExclusiveDepth == 0) gExclusiveOwner = 0;
    }
    // Reached on every path, also when the process held nothing.
    Yield();
}

uint16_t ProcessExclusiveOwner() { return gExclusiveOwner; }
void ReleaseProcessExclusive(uint16_t process) {
    // 0 is the mark of a free section and never a holder, so it is turned away first.
    if (process == 0 || gExclusiveOwner != process) return;
    gExclusiveOwner = 0;
    gExclusiveDepth = 0;
}
uint16_t ProcessExclusiveDepth() { return gExclusiveDepth; }
