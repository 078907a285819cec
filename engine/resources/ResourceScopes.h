// Scope objects around resource files and handles: AUseRsrcFile makes the
// data file's or the structure's resource file the current toolbox resource
// file for its lifetime and puts the previous one back; StHandleLocker locks
// a handle and restores its former state. Both restore on every way out.
#pragma once

#include <cstdint>

#include "platform/toolbox/HandleLock.h"
#include "platform/toolbox/Memory.h"
#include "toolbox/objects/VObject.h"

inline constexpr int16_t kScopeDataResourceFile = 1;
inline constexpr int16_t kScopeStructureResourceFile = 2;
inline constexpr uint16_t kNoScopeFile = 0xFFFF;

// What database opening knows of the open database's resource files.
// Defaults: no data file and no structure resource file.
struct ResourceFileScopeHooks {
    // Whether a data file is known (its file has a name).
    bool (*dataFileKnown)() = nullptr;
    // Opens the data file's resource file read-write (its own resource part
    // or the companion ".Q7R" file); the reference, or -1.
    int16_t (*openDataResourceFile)() = nullptr;
    // Creates the companion resource file of the data file.
    void (*createDataResourceFile)(int16_t flag) = nullptr;
    // The structure's resource file reference database opening keeps; -1 when none.
    int16_t (*structureResourceFile)() = nullptr;
};
void SetResourceFileScopeHooks(const ResourceFileScopeHooks& hooks);
const ResourceFileScopeHooks& GetResourceFileScopeHooks();

class AUseRsrcFile : public VObject {
public:
    AUseRsrcFile(int16_t kind, bool create);
    ~AUseRsrcFile() override;
    AUseRsrcFile(const AUseRsrcFile&) = delete;
    AUseRsrcFile& operator=(const AUseRsrcFile&) = delete;

    // Writes the used file's changes to disk.
    void FlushFile();
    uint16_t UsedFile() const { return fUsedFile; }

private:
    int16_t fKind;
    uint16_t fSavedFile;
    uint16_t fUsedFile = kNoScopeFile;
};

// The toolbox layer's handle lock under the name the engine's callers use.
class StHandleLocker {
public:
    explicit StHandleLocker(Handle h) : fLock(h) {}
    virtual ~StHandleLocker() = default;
    StHandleLocker(const StHandleLocker&) = delete;
    StHandleLocker& operator=(const StHandleLocker&) = delete;

private:
    mac::HandleLock fLock;
};
