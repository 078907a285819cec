// Named shared memory and the robust process-shared mutex (see
// SharedMemory.h).
#include "platform/os/SharedMemory.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

namespace os {

namespace {

// Wraps POSIX shared memory objects and builds on them a mutex that several processes share. The
// mutex lives in a named object of its own, laid out as this struct; OpenSharedMutex maps it and
// hands back descriptor and view in a SharedMutexObject, through which the lock, unlock and
// counter functions reach it. Whoever creates the object initialises the mutex and then publishes
// it through `ready`; the others poll that flag before they use the mutex. CloseSharedMutex unmaps
// and closes but leaves the name in place, for RemoveSharedObject to delete.
struct MutexArea {
    pthread_mutex_t mutex;
    uint32_t ready;  // set, with release order, once the mutex is usable
    // Both counters start at 0 because ftruncate extends a new object with zero bytes; InitMutex
    // does not set them.
    uint32_t holders;
    uint32_t gone;
};

std::string ObjectName(const std::string& name) { return "/" + name; }

MutexArea* Area(SharedMutexObject& object) { return static_cast<MutexArea*>(object.view); }

int32_t InitMutex(MutexArea* area) {
    pthread_mutexattr_t attr;
    if (pthread_mutexattr_init(&attr) != 0) return ENOMEM;
    int32_t e = pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
    // With a robust mutex, the death of the holder makes the next lock return EOWNERDEAD; without
    // it that lock would wait until its timeout, every time.
    if (e == 0) e = pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
    // A second lock from the same holder is refused instead of waiting on itself.
    if (e == 0) e = pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_ERRORCHECK);
    if (e == 0) e = pthread_mutex_init(&area->mutex, &attr);
    pthread_mutexattr_destroy(&attr);
    return e;
}

}  // namespace

bool IsValidSharedName(const std::string& name) {
    if (name.empty() || name.size() > kMaxSharedNameBytes || name == "." || name == "..") return false;
    for (char c : name) {
        // An embedded NUL would cut the name short at c_str(), so two different names could reach
        // the same object.
        if (c == '/' || c == 0) return false;
    }
    return true;
}

int32_t CreateSharedObject(const std::string& name, size_t size, int32_t* fd) {
    *fd = -1;
    if (!IsValidSharedName(name)) return EINVAL;
    int32_t f = shm_open(ObjectName(name).c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (f < 0) return errno;
    // The creation mask may not widen the mode; set it exactly.
    if (fchmod(f, 0600) != 0 || ftruncate(f, off_t(size)) != 0) {
        // errno is saved first because close and shm_unlink may overwrite it; the unlink frees the
        // name for another attempt.
        int32_t e = errno;
        close(f);
        shm_unlink(ObjectName(name).c_str());
        return e;
    }
    *fd = f;
    return 0;
}

int32_t OpenSharedObject(const std::string& name, int32_t* fd) {
    *fd = -1;
    if (!IsValidSharedName(name)) return EINVAL;
    int32_t f = shm_open(ObjectName(name).c_str(), O_RDWR | O_CLOEXEC, 0);
    if (f < 0) return errno;
    *fd = f;
    return 0;
}

int32_t GetSharedObjectSize(int32_t fd, int64_t* size) {
    struct stat st;
    if (fstat(fd, &st) != 0) return errno;
    *size = int64_t(st.st_size);
    return 0;
}

// Only the name goes away: existing mappings and descriptors keep working, and a later create
// under this name makes a separate object.
int32_t RemoveSharedObject(const std::string& name) {
    if (!IsValidSharedName(name)) return EINVAL;
    return shm_unlink(ObjectName(name).c_str()) == 0 ? 0 : errno;
}

void CloseSharedObject(int32_t* fd) {
    if (fd && *fd >= 0) {
        close(*fd);
        *fd = -1;
    }
}

// A size beyond the end of the object is not refused here, but touching a page past that end
// raises SIGBUS. The view stays valid after the descriptor is closed.
int32_t MapSharedObject(int32_t fd, size_t size, bool writable, void** view) {
    *view = nullptr;
    if (size == 0) return EINVAL;
    void* p = mmap(nullptr, size, writable ? PROT_READ | PROT_WRITE : PROT_READ, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED) return errno;
    *view = p;
    return 0;
}

void UnmapSharedObject(void* view, size_t size) {
    if (view && size) munmap(view, size);
}

void FlushSharedView(void* view, size_t offset, size_t count) {
    if (!view || count == 0) return;
    size_t page = size_t(sysconf(_SC_PAGESIZE));
    // msync needs a page-aligned start. With 4096-byte pages, offset 5000 and count 100 give start
    // 4096 and a length of 1004.
    size_t start = offset / page * page;
    msync(static_cast<char*>(view) + start, offset + count - start, MS_SYNC);
}

int32_t OpenSharedMutex(const std::string& name, bool mayCreate, SharedMutexObject* out) {
    *out = SharedMutexObject();
    if (!IsValidSharedName(name)) return EINVAL;
    std::string objectName = ObjectName(name);
    const size_t size = sizeof(MutexArea);
    if (mayCreate) {
        // O_EXCL lets exactly one of several racing processes become the creator; the rest get
        // EEXIST and go on to the waiting path below.
        int32_t f = shm_open(objectName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (f >= 0) {
            void* view = nullptr;
            int32_t e = fchmod(f, 0600) == 0 && ftruncate(f, off_t(size)) == 0 ? 0 : errno;
            if (e == 0) e = MapSharedObject(f, size, true, &view);
            if (e == 0 && !view) e = ENOMEM;
            if (e == 0) e = InitMutex(static_cast<MutexArea*>(view));
            if (e != 0) {
                UnmapSharedObject(view, size);
                close(f);
                shm_unlink(objectName.c_str());
                return e;
            }
            __atomic_store_n(&static_cast<MutexArea*>(view)->ready, 1u, __ATOMIC_RELEASE);
            out->fd = f;
            out->view = view;
            return 0;
        }
        if (errno != EEXIST) return errno;
    }
    int32_t f = shm_open(objectName.c_str(), O_RDWR | O_CLOEXEC, 0);
    if (f < 0) return errno;
    // Its creator may still be setting it up: give it a moment.
    for (int32_t attempt = 0; attempt < 200; ++attempt) {
        int64_t have = 0;
        // Between the creator's shm_open and ftruncate the object has size 0, and reading `ready`
        // through a mapping would then fault.
        if (GetSharedObjectSize(f, &have) == 0 && have >= int64_t(size)) {
            void* view = nullptr;
            int32_t e = MapSharedObject(f, size, true, &view);
            if (e != 0 || !view) {
                close(f);
                return e != 0 ? e : ENOMEM;
            }
            // Pairs with the creator's release store: once 1 is seen here, the initialised mutex
            // is visible too.
            if (__atomic_load_n(&static_cast<MutexArea*>(view)->ready, __ATOMIC_ACQUIRE) == 1) {
                out->fd = f;
                out->view = view;
                return 0;
            }
            UnmapSharedObject(view, size);
        }
        usleep(1000);
    }
    close(f);
    return EAGAIN;
}

void CloseSharedMutex(SharedMutexObject* object) {
    if (!object) return;
    UnmapSharedObject(object->view, sizeof(MutexArea));
    CloseSharedObject(&object->fd);
    object->view = nullptr;
}

int32_t LockSharedMutex(SharedMutexObject& object, int32_t timeoutMs) {
    if (!object.view) return EINVAL;
    timespec until;
    clock_gettime(CLOCK_MONOTONIC, &until);
    until.tv_sec += timeoutMs / 1000;
    // Example: 1500 ms adds 1 s and 500,000,000 ns; if the clock stood at 700,000,000 ns, the sum
    // of 1,200,000,000 carries into 1 s and 200,000,000 ns. A tv_nsec of a full second or more
    // would be refused as invalid.
    until.tv_nsec += long(timeoutMs % 1000) * 1000000L;
    if (until.tv_nsec >= 1000000000L) {
        until.tv_sec += 1;
        until.tv_nsec -= 1000000000L;
    }
    int32_t e = pthread_mutex_clocklock(&Area(object)->mutex, CLOCK_MONOTONIC, &until);
    if (e == EOWNERDEAD) {
        // The holder ended inside its operation; what it left is taken as is.
        e = pthread_mutex_consistent(&Area(object)->mutex);
    }
    return e;
}

void UnlockSharedMutex(SharedMutexObject& object) {
    if (object.view) pthread_mutex_unlock(&Area(object)->mutex);
}

uint32_t& SharedMutexHolders(SharedMutexObject& object) { return Area(object)->holders; }
uint32_t& SharedMutexGone(SharedMutexObject& object) { return Area(object)->gone; }

}  // namespace os
