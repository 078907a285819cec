// Shared memory between programs (see VSharedMemory.h). Besides the mutex,
// the mutex object keeps how many objects hold the block; the last one to
// let go removes both names, so a block lives as long as a holder does.
#include "toolbox/system/VSharedMemory.h"

#include <unistd.h>

#include <cstring>

#include "platform/toolbox/ByteOrder.h"
#include "toolbox/strings/VString.h"
#include "toolbox/system/memory/VMemoryMgr.h"

// Creates or opens a named block, maps it, and moves bytes in and out of it under a mutex shared
// by the programs that use it. Create and Open both call JoinMutex, which counts the object as a
// holder; Leave, run by the destructor, gives that count back. Write, Read and the counter methods
// follow one path: check the mapping, take a Locker, bound the request by UsableDataSize, then
// touch the view. A Locker may fail to get the mutex, so its user must ask Obtained first.
class VSharedMemory::Locker {
public:
    explicit Locker(os::SharedMutexObject& mutex) : fMutex(mutex) {
        fObtained = mutex.view && os::LockSharedMutex(mutex, kLockWaitMs) == 0;
    }
    ~Locker() {
        if (fObtained) os::UnlockSharedMutex(fMutex);
    }
    bool Obtained() const { return fObtained; }

private:
    os::SharedMutexObject& fMutex;
    bool fObtained = false;
};

namespace {

// Clips count to the data; false for what cannot be moved at all.
bool Clip(uint32_t dataSize, uint32_t offset, uint32_t* count) {
    if (offset > dataSize || *count > 0x7FFFFFFFu) return false;
    // The sum is taken in 64 bits so it cannot wrap. With 100 bytes of data, offset 90 and count
    // 20 give 110, so count becomes 10; offset 100 passes the test above and leaves 0.
    if (uint64_t(offset) + *count > dataSize) *count = dataSize - offset;
    return true;
}

}  // namespace

std::string VSharedMemory::SystemName(const VString& name) {
    VAnsiText ansi(name);
    int32_t n = ansi.GetLength();
    if (n <= 0 || n > kMaxNameBytes) return {};
    char bytes[kMaxNameBytes + 2];
    ansi.ToCString(bytes, sizeof bytes, kCharSetAnsi);
    std::string text(bytes);
    // A NUL inside would make it another block's name.
    if (int32_t(text.size()) != n || !os::IsValidSharedName(text)) return {};
    return text;
}

VSharedMemory::VSharedMemory(const VString& name, bool* ok) : fName(name) {
    bool opened = false;
    fSystemName = SystemName(name);
    // If Open fails after joining the mutex, the holder count is given back in the destructor, not
    // here.
    if (!fSystemName.empty()) Open(&opened);
    if (ok) *ok = opened;
}

VSharedMemory::VSharedMemory(const VString& name, Handle data, uint32_t readOnlyForOthers, bool* ok) : fName(name) {
    bool created = false;
    fSystemName = SystemName(name);
    if (data && !fSystemName.empty()) {
        VMemoryMgr* mm = DefaultMemoryMgr();
        uint32_t size = mm->GetBlockSize(data);
        Create(size, readOnlyForOthers, &created);
        if (created && size > 0) {
            void* p = mm->LockBlock(data);
            // fCreated is already set, so this passes ReadOnlyApplies even when the block is
            // read-only for others.
            if (p) Write(p, size, 0);
            mm->UnlockBlock(data);
        }
    }
    if (ok) *ok = created;
}

VSharedMemory::~VSharedMemory() {
    // Must come first: Leave locks fMutex, which the last line closes.
    Leave();
    Unmap();
    os::CloseSharedObject(&fMapping);
    os::CloseSharedMutex(&fMutex);
}

void VSharedMemory::Create(uint32_t size, uint32_t readOnlyForOthers, bool* ok) {
    *ok = false;
    // For 10 bytes of data this is 24: 8 of header, 10 of data and 6 of padding.
    uint64_t mapSize = MappingSize(size);
    // Returning here leaves a block that already has this name alone; the clean-up below removes
    // the name and may run only once the object is ours.
    if (os::CreateSharedObject(fSystemName, size_t(mapSize), &fMapping) != 0) return;
    void* view = nullptr;
    if (os::MapSharedObject(fMapping, size_t(mapSize), true, &view) == 0) {
        fView = static_cast<uint8_t*>(view);
        fViewSize = size_t(mapSize);
        fWritableView = true;
        // The header is complete before this object joins the mutex, the step an opener has to
        // pass before it maps the block.
        mac::StoreLE32(fView, size);
        mac::StoreLE32(fView + 4, readOnlyForOthers);
        os::FlushSharedView(fView, 0, fViewSize);
    }
    if (!fView || !JoinMutex(true, false)) {
        // Ours alone so far: take it away again.
        Unmap();
        os::CloseSharedObject(&fMapping);
        os::CloseSharedMutex(&fMutex);
        os::RemoveSharedObject(fSystemName);
        return;
    }
    fCreated = 1;
    *ok = true;
}

void VSharedMemory::Open(bool* ok) {
    *ok = false;
    if (!JoinMutex(false, true)) return;
    int64_t have = 0;
    if (os::GetSharedObjectSize(fMapping, &have) != 0 || have < int64_t(kHeaderSize)) return;
    void* view = nullptr;
    if (os::MapSharedObject(fMapping, size_t(have), true, &view) != 0) return;
    fView = static_cast<uint8_t*>(view);
    fViewSize = size_t(have);
    fWritableView = true;
    // The header must describe what is there.
    if (MappingSize(HeaderWord(0)) > uint64_t(have)) {
        Unmap();
        return;
    }
    // With the word at 1 the block is mapped again without write access. Other non-zero values
    // keep the writable mapping, and ReadOnlyApplies refuses the writes.
    if (HeaderWord(4) == 1) {
        Unmap();
        if (os::MapSharedObject(fMapping, size_t(have), false, &view) != 0) return;
        fView = static_cast<uint8_t*>(view);
        fViewSize = size_t(have);
    }
    *ok = true;
}

bool VSharedMemory::JoinMutex(bool mayCreate, bool open) {
    std::string mutexName = MutexName(fSystemName);
    // A mutex object found on its way out is removed by its last holder;
    // a creator then makes a new one.
    for (int32_t attempt = 0; attempt < 3; ++attempt) {
        if (os::OpenSharedMutex(mutexName, mayCreate, &fMutex) != 0) return false;
        Locker lock(fMutex);
        if (!lock.Obtained()) break;
        if (os::SharedMutexGone(fMutex) == 0) {
            // Opened while the lock is held and the gone mark is clear, so the last holder cannot
            // remove the data object between that check and the new count. A failure leaves the
            // count as it was.
            if (open && os::OpenSharedObject(fSystemName, &fMapping) != 0) break;
            ++os::SharedMutexHolders(fMutex);
            fHolder = true;
            return true;
        }
        // An opener does not retry: the block it asked for is being removed.
        if (!mayCreate) break;
        os::CloseSharedMutex(&fMutex);
    }
    os::CloseSharedMutex(&fMutex);
    return false;
}

void VSharedMemory::Leave() {
    if (!fHolder) return;
    fHolder = false;
    Locker lock(fMutex);
    if (!lock.Obtained()) return;
    uint32_t& holders = os::SharedMutexHolders(fMutex);
    // The test keeps a count of 0 from wrapping to 0xFFFFFFFF.
    if (holders > 0) --holders;
    if (holders == 0) {
        // Marked before the names go, so a program that has this mutex object open and is waiting
        // for the lock finds the mark in JoinMutex and does not join.
        os::SharedMutexGone(fMutex) = 1;
        os::RemoveSharedObject(fSystemName);
        os::RemoveSharedObject(MutexName(fSystemName));
    }
}

void VSharedMemory::Unmap() {
    os::UnmapSharedObject(fView, fViewSize);
    fView = nullptr;
    fViewSize = 0;
    fWritableView = false;
}

uint32_t VSharedMemory::HeaderWord(uint32_t offset) const { return mac::LoadLE32(fView + offset); }

uint32_t VSharedMemory::UsableDataSize() const {
    // Another program may have changed the header: never trust it past the view.
    uint32_t size = HeaderWord(0);
    // Cannot go below 0: Create maps at least 8 bytes and Open refuses anything shorter than the
    // header.
    uint64_t room = fViewSize - kHeaderSize;
    return uint64_t(size) > room ? uint32_t(room) : size;
}

bool VSharedMemory::ReadOnlyApplies() const {
    if (!fWritableView) return true;
    return fCreated == 0 && HeaderWord(4) != 0;
}

uint32_t VSharedMemory::GetDataSize(uint32_t* readOnlyOut) const {
    bool present = fMapping >= 0 && fMutex.view && fView;
    if (readOnlyOut) *readOnlyOut = present ? HeaderWord(4) : 0;
    return present ? HeaderWord(0) : 0;
}

uint32_t VSharedMemory::Write(const void* source, uint32_t count, uint32_t offset) {
    if (fMapping < 0 || !fView || (!source && count > 0)) return 0;
    Locker lock(fMutex);
    if (!lock.Obtained()) return 0;
    if (!Clip(UsableDataSize(), offset, &count) || ReadOnlyApplies()) return 0;
    if (count == 0) return 0;
    std::memcpy(fView + kHeaderSize + offset, source, count);
    os::FlushSharedView(fView, kHeaderSize + offset, count);
    return count;
}

uint32_t VSharedMemory::Read(void* destination, uint32_t count, uint32_t offset) const {
    if (fMapping < 0 || !fView || (!destination && count > 0)) return 0;
    Locker lock(fMutex);
    if (!lock.Obtained()) return 0;
    if (!Clip(UsableDataSize(), offset, &count) || count == 0) return 0;
    std::memcpy(destination, fView + kHeaderSize + offset, count);
    return count;
}

int32_t VSharedMemory::CounterOperation(Counter op, int32_t value, uint32_t offset) const {
    if (fMapping < 0 || !fView) return 0;
    Locker lock(fMutex);
    if (!lock.Obtained()) return 0;
    // Rounded in 64 bits: 5 becomes 8, and 0xFFFFFFFE becomes 0x100000000, which fails the next
    // test instead of wrapping to 0.
    uint64_t at = (uint64_t(offset) + 3) & ~uint64_t(3);
    if (at + 4 > UsableDataSize()) return 0;
    uint8_t* p = fView + kHeaderSize + at;
    uint32_t previous = mac::LoadLE32(p);
    // Reading and storing under one lock keeps two programs' additions from losing one another. On
    // a read-only block nothing is stored and the answer is the current value.
    if (op != Counter::kGet && !ReadOnlyApplies()) {
        mac::StoreLE32(p, op == Counter::kSet ? uint32_t(value) : previous + uint32_t(value));
        os::FlushSharedView(fView, 0, fViewSize);
    }
    return int32_t(previous);
}

int32_t VSharedMemory::GetLong(uint32_t offset) const { return CounterOperation(Counter::kGet, 0, offset); }

int32_t VSharedMemory::SetLong(int32_t value, uint32_t offset) {
    return CounterOperation(Counter::kSet, value, offset);
}

int32_t VSharedMemory::AddLong(int32_t value, uint32_t offset) {
    return CounterOperation(Counter::kAdd, value, offset);
}

namespace {

Handle CopySharedBlock(VMemoryMgr& manager, const VString& name) {
    bool opened = false;
    const VSharedMemory shared(name, &opened);
    if (!opened) return 0;
    const uint32_t size = shared.GetDataSize(nullptr);
    const Handle h = manager.NewBlock(size, 0);
    if (!h) return 0;
    if (auto* p = static_cast<uint8_t*>(manager.LockBlock(h))) {
        const uint32_t read = size > 0 ? shared.Read(p, size, 0) : 0;
        // Clears what Read did not fill, which may be the whole block.
        std::memset(p + read, 0, size - read);
    }
    manager.UnlockBlock(h);
    return h;
}

}  // namespace

void InstallSharedMemoryBlocks() { SetSharedBlockReader(CopySharedBlock); }
