// Named shared memory between programs over shm_open and mmap, and a robust
// process-shared mutex kept in a named object of its own. Names are plain
// (no '/'), at most kMaxSharedNameBytes bytes; objects are created with
// private permissions (0600). Every call answers 0 or an errno value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace os {

inline constexpr size_t kMaxSharedNameBytes = 255;

// Not empty, no '/' or NUL, not "." or "..", at most kMaxSharedNameBytes.
bool IsValidSharedName(const std::string& name);

// A new object of size bytes (zero-filled); EEXIST when the name is taken,
// and then nothing is changed.
int32_t CreateSharedObject(const std::string& name, size_t size, int32_t* fd);
int32_t OpenSharedObject(const std::string& name, int32_t* fd);
int32_t GetSharedObjectSize(int32_t fd, int64_t* size);
int32_t RemoveSharedObject(const std::string& name);
void CloseSharedObject(int32_t* fd);

int32_t MapSharedObject(int32_t fd, size_t size, bool writable, void** view);
void UnmapSharedObject(void* view, size_t size);
// Writes count bytes from offset of the view back (whole pages around them).
void FlushSharedView(void* view, size_t offset, size_t count);

// The mutex object: the mutex, and a holder count and a "gone" mark that
// the users of a shared block keep under it.
struct SharedMutexObject {
    int32_t fd = -1;
    void* view = nullptr;
};

// Opens the named mutex object; creates and initialises it first when
// mayCreate is set and the name is free. ENOENT when it is missing, EAGAIN
// when its creator has not finished setting it up.
int32_t OpenSharedMutex(const std::string& name, bool mayCreate, SharedMutexObject* out);
void CloseSharedMutex(SharedMutexObject* object);

// Waits at most timeoutMs. 0 when obtained, also when the previous holder
// ended while holding it (the mutex is made consistent again); else
// ETIMEDOUT or another errno.
int32_t LockSharedMutex(SharedMutexObject& object, int32_t timeoutMs);
void UnlockSharedMutex(SharedMutexObject& object);

// The holder count and the mark; call them with the mutex held.
uint32_t& SharedMutexHolders(SharedMutexObject& object);
uint32_t& SharedMutexGone(SharedMutexObject& object);

}  // namespace os
