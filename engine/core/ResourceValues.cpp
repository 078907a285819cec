// One-value settings as resources of the structure or the preferences file
// (see ResourceValues.h).
#include "engine/core/ResourceValues.h"

#include <cassert>
#include <cstring>

#include "engine/process/Scheduler.h"
#include "engine/resources/PseudoResManager.h"
#include "toolbox/system/memory/CheckedMemory.h"

namespace {

constexpr int16_t kBadValueSize = -50;  // the layer's parameter error

// While useCount is 0, fileRef is kNoResFile and openedPath is empty; OpenPrefsResourceFile and
// ReleasePrefsResourceFile change these fields together, and savedResFile has a meaning only
// between them.
struct PrefsFileState {
    std::string path;
    PrefsFileOpener opener = nullptr;
    std::string openedPath;  // what the opener opened (the fallback name, perhaps)
    int32_t useCount = 0;
    int16_t fileRef = mac::kNoResFile;
    int16_t savedResFile = mac::kNoResFile;
};

PrefsFileState gPrefs;

constexpr mac::ResType kTableListType = 0x50525137;  // 'PRQ7'
// Must differ from every number GetCurrentProcessNumber can answer, or the guard in
// ReloadTableList would miss a running reload.
constexpr int32_t kNoReloader = -1;
TableListInstaller gTableListInstaller = nullptr;
int32_t gReloadingProcess = kNoReloader;

// A null answer covers both a missing manager and a manager without a current file; callers turn
// either into kResourceValueNoFile.
CPseudoResFile* CurrentStructureFile() {
    CPseudoResManager* manager = CurrentPseudoResManager();
    return manager != nullptr ? manager->CurrentFile() : nullptr;
}

// The pseudo layer's error after a call that failed; never 0.
int16_t PseudoFailure() { return PseudoResError != 0 ? PseudoResError : kResourceValueNoFile; }

// The bytes of a loaded resource into buffer when it holds at least size.
int16_t CopyResourceBytes(Handle h, void* buffer, int32_t size) {
    // A longer resource is accepted and only its first bytes are copied, which ReadResourcePString
    // needs for its one-byte read. A 2-byte resource asked for as 4 bytes answers -3 and leaves
    // the buffer alone.
    if (size > mac::GetHandleSize(h)) return kResourceValueTooShort;
    if (size > 0) std::memcpy(buffer, mac::HandleData(h), size_t(size));
    return 0;
}

// HandToHand replaces the handle it is given with the duplicate, so it works on a local variable.
// The resource's own handle stays as it was, out is set only on success, and the caller owns the
// copy.
int16_t CopyWholeResource(Handle h, Handle* out) {
    Handle copy = h;
    if (mac::HandToHand(&copy) != mac::noErr) return mac::MemError();
    *out = copy;
    return 0;
}

// Reads the structure's resource through the chain of pseudo files; the
// resource is purgeable again afterwards, as the layer loaded it.
template <typename Use>
int16_t WithStructureResource(mac::ResType type, int16_t id, Use use) {
    if (CurrentStructureFile() == nullptr) return kResourceValueNoFile;
    Handle h = PseudoGetResource(type, id, false);
    if (h == 0) return kResourceValueMissing;
    // The callback must be done with the handle when it returns, because the next call lets the
    // block be purged.
    const int16_t answer = use(h);
    PseudoHPurge(h);
    return answer;
}

// The preferences file current, the resource found through the chain behind
// it (the program's own files included).
template <typename Use>
int16_t WithPrefsResource(mac::ResType type, int16_t id, Use use) {
    // From here on the open is counted, so later outcomes are kept in answer and run through the
    // release at the end instead of returning early.
    if (!OpenPrefsResourceFile()) return kResourceValueNoFile;
    int16_t answer = kResourceValueMissing;
    Handle h = mac::GetResource(type, id);
    if (h != 0 && mac::IsEmptyHandle(h)) mac::LoadResourceData(h);
    if (h != 0) {
        // The callback may allocate memory, as CopyWholeResource does, and that could purge the
        // source block halfway.
        mac::HNoPurge(h);
        answer = use(h);
        mac::HPurge(h);
    }
    ReleasePrefsResourceFile();
    return answer;
}

int16_t WriteStructureBytes(mac::ResType type, int16_t id, const uint8_t* bytes, int32_t size) {
    if (CurrentStructureFile() == nullptr) return kResourceValueNoFile;
    // Cleared so that PseudoFailure cannot report a code left by an earlier call.
    PseudoResError = 0;
    Handle h = PseudoGetResource(type, id, false);
    if (h != 0) {
        // A resize that fails leaves the block, so the stored value stays.
        SetHandleSizeChecked(h, size);
        if (mac::MemError() != mac::noErr) return mac::MemError();
        if (size > 0) std::memcpy(mac::HandleData(h), bytes, size_t(size));
        if (!PseudoWriteResource(h)) return PseudoFailure();
    } else {
        h = NewHandleChecked(size);
        if (h == 0) return mac::MemError();
        if (size > 0) std::memcpy(mac::HandleData(h), bytes, size_t(size));
        if (!PseudoAddResource(h, type, id)) {
            const int16_t error = PseudoFailure();
            // The new block belongs to this function until it has been added, so a refused add
            // must free it here.
            mac::DisposeHandle(h);
            return error;
        }
    }
    // Each setting reaches the disk before the call answers.
    int16_t answer = 0;
    // The lookup runs through the chain of files, so the file to update is the one that holds the
    // handle, not simply the current one.
    if (!PseudoUpdateResFile(PseudoHomeResFile(h))) answer = PseudoFailure();
    PseudoHPurge(h);
    return answer;
}

int16_t WritePrefsBytes(mac::ResType type, int16_t id, const uint8_t* bytes, int32_t size) {
    if (!OpenPrefsResourceFile()) return kResourceValueNoFile;
    const int16_t prefs = gPrefs.fileRef;
    // Equal to prefs when the open above was the first, but possibly another file when the
    // preferences were already in use. It is put back before the release, which then restores the
    // file saved by the first open if this was the last use.
    const int16_t former = mac::CurResFile();
    mac::UseResFile(prefs);
    OSErr error = mac::noErr;
    Handle h = mac::GetResource(type, id);
    // GetResource also searches the files behind the preferences file. Without the home check, a
    // default found there would be overwritten in its own file.
    if (h != 0 && mac::HomeResFile(h) == prefs) {
        mac::HNoPurge(h);
        if (mac::IsEmptyHandle(h)) mac::LoadResourceData(h);
        error = mac::ResError();
        if (error == mac::noErr) {
            SetHandleSizeChecked(h, size);
            error = mac::MemError();
        }
        if (error == mac::noErr) {
            if (size > 0) std::memcpy(mac::HandleData(h), bytes, size_t(size));
            // Only resources marked as changed are written by the flush below.
            mac::MarkResourceChanged(h);
            error = mac::ResError();
        }
    } else {
        // Missing, or only in a file behind: the preferences file gets its own.
        h = NewHandleChecked(size);
        error = h != 0 ? mac::noErr : mac::MemError();
        if (error == mac::noErr) {
            if (size > 0) std::memcpy(mac::HandleData(h), bytes, size_t(size));
            const uint8_t noName[1] = {0};
            mac::AddResourceToFile(h, type, id, noName);
            error = mac::ResError();
            if (error != mac::noErr) {
                mac::DisposeHandle(h);
                // Zeroed so that the purge call at the end does not touch the freed block.
                h = 0;
            }
        }
    }
    if (error == mac::noErr) {
        mac::FlushResourceFile(prefs);
        error = mac::ResError();
    }
    if (h != 0 && mac::IsValidHandle(h)) mac::HPurge(h);
    mac::UseResFile(former);
    ReleasePrefsResourceFile();
    return error;
}

}  // namespace

// A file that is already open stays open; the new path and opener count from the next first open.
void SetPrefsFile(std::string_view path, PrefsFileOpener opener) {
    gPrefs.path = std::string(path);
    gPrefs.opener = opener;
}

const std::string& PrefsFilePath() { return gPrefs.path; }
int32_t PrefsFileUseCount() { return gPrefs.useCount; }
int16_t PrefsFileRef() { return gPrefs.fileRef; }

bool OpenPrefsResourceFile() {
    if (gPrefs.useCount > 0) {
        // A nested open does not make the preferences file current again, which is why
        // WritePrefsBytes selects it itself.
        ++gPrefs.useCount;
        return true;
    }
    if (gPrefs.opener == nullptr || gPrefs.path.empty()) return false;
    // Taken before the opener runs, as opening a resource file can change the current one.
    const int16_t saved = mac::CurResFile();
    const int16_t ref = gPrefs.opener(gPrefs.path);
    if (ref == mac::kNoResFile) return false;
    mac::UseResFile(ref);
    gPrefs.openedPath = std::string(mac::ResourceFilePath(ref));
    gPrefs.savedResFile = saved;
    gPrefs.fileRef = ref;
    gPrefs.useCount = 1;
    return true;
}

void ReleasePrefsResourceFile() {
    if (gPrefs.useCount <= 0) return;
    // After two opens, the first release takes the count from 2 to 1 and leaves the file open; the
    // second reaches 0 and closes it.
    if (--gPrefs.useCount > 0) return;
    assert(gPrefs.fileRef != mac::kNoResFile);
    if (gPrefs.savedResFile != mac::kNoResFile) mac::UseResFile(gPrefs.savedResFile);
    mac::CloseResourceFile(gPrefs.fileRef);
    gPrefs.fileRef = mac::kNoResFile;
    gPrefs.savedResFile = mac::kNoResFile;
    gPrefs.openedPath.clear();
}

int16_t ReadResourceBytes(mac::ResType type, int16_t id, void* buffer, int32_t size, bool structure) {
    // A null buffer is allowed only with size 0, where nothing is copied.
    if (size < 0 || (size > 0 && buffer == nullptr)) return kBadValueSize;
    auto copy = [&](Handle h) { return CopyResourceBytes(h, buffer, size); };
    return structure ? WithStructureResource(type, id, copy) : WithPrefsResource(type, id, copy);
}

int16_t GetResourceCopy(mac::ResType type, int16_t id, Handle* out, bool structure) {
    if (out == nullptr) return kBadValueSize;
    *out = 0;
    auto copy = [&](Handle h) { return CopyWholeResource(h, out); };
    return structure ? WithStructureResource(type, id, copy) : WithPrefsResource(type, id, copy);
}

int16_t WriteResourceBytes(mac::ResType type, int16_t id, const void* buffer, int32_t size, bool structure) {
    if (size < 0 || (size > 0 && buffer == nullptr)) return kBadValueSize;
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    return structure ? WriteStructureBytes(type, id, bytes, size) : WritePrefsBytes(type, id, bytes, size);
}

int16_t WriteResourceHandle(mac::ResType type, int16_t id, Handle h, bool structure) {
    if (h == 0 || mac::HandleData(h) == nullptr) return kBadValueSize;
    // Locked for the copy, so the bytes cannot move under it.
    const int8_t state = mac::HGetState(h);
    mac::HLock(h);
    const int16_t answer = WriteResourceBytes(type, id, mac::HandleData(h), mac::GetHandleSize(h), structure);
    // Restoring the state, rather than unlocking, keeps a handle locked that the caller had
    // already locked.
    mac::HSetState(h, state);
    return answer;
}

namespace {

// The sign of the id picks the store: -5 reads the structure, 0 and 5 the preferences. The read
// goes into a local value, so a failure of any kind yields the untouched default.
template <typename T>
T ReadValue(mac::ResType type, int16_t id, T defaultValue) {
    T value{};
    return ReadResourceBytes(type, id, &value, sizeof value, id < 0) == 0 ? value : defaultValue;
}

template <typename T>
int16_t WriteValue(mac::ResType type, int16_t id, T value) {
    return WriteResourceBytes(type, id, &value, sizeof value, id < 0);
}

}  // namespace

int32_t ReadResourceLong(mac::ResType type, int16_t id, int32_t defaultValue) {
    return ReadValue(type, id, defaultValue);
}
int16_t ReadResourceWord(mac::ResType type, int16_t id, int16_t defaultValue) {
    return ReadValue(type, id, defaultValue);
}
uint8_t ReadResourceByte(mac::ResType type, int16_t id, uint8_t defaultValue) {
    return ReadValue(type, id, defaultValue);
}
// The type of the value sets the resource's size: 4 bytes here, 2 for a word, 1 for a byte. A
// setting written as a word and read as a long is therefore too short and gives the default.
int16_t WriteResourceLong(mac::ResType type, int16_t id, int32_t value) { return WriteValue(type, id, value); }
int16_t WriteResourceWord(mac::ResType type, int16_t id, int16_t value) { return WriteValue(type, id, value); }
int16_t WriteResourceByte(mac::ResType type, int16_t id, uint8_t value) { return WriteValue(type, id, value); }

int16_t ReadResourcePString(mac::ResType type, int16_t id, uint8_t* out) {
    if (out == nullptr) return kBadValueSize;
    out[0] = 0;
    uint8_t length = 0;
    int16_t answer = ReadResourceBytes(type, id, &length, 1, id < 0);
    // The length byte is read first to learn how much to ask for: "abc" takes a read of 1 byte,
    // then one of 4. If the length byte promises more than the resource holds, the second read
    // answers -3. A length of 255 fills all 256 bytes of out.
    if (answer == 0) answer = ReadResourceBytes(type, id, out, int32_t(length) + 1, id < 0);
    if (answer != 0) out[0] = 0;
    return answer;
}

int16_t WriteResourcePString(mac::ResType type, int16_t id, const uint8_t* text) {
    if (text == nullptr) return kBadValueSize;
    return WriteResourceBytes(type, id, text, int32_t(text[0]) + 1, id < 0);
}

void SetTableListInstaller(TableListInstaller install) { gTableListInstaller = install; }

bool ReloadTableList() {
    // Also stops an installer that calls back into this function from claiming the list a second
    // time.
    if (gReloadingProcess != kNoReloader) return true;
    gReloadingProcess = GetCurrentProcessNumber();
    bool busy = false;
    Handle list = PseudoGetResourceAndClaim(kTableListType, 0, &busy, true);
    // The installer gets the list even when busy is true; busy only shapes the answer.
    if (list != 0 && gTableListInstaller != nullptr) gTableListInstaller(list);
    gReloadingProcess = kNoReloader;
    return busy;
}

bool TableListExists() { return PseudoCheckResource(kTableListType, 0); }

void ResetResourceValues() {
    // Only while the reference still names our file (the layer may have been
    // reset under it and the number given to another).
    if (gPrefs.fileRef != mac::kNoResFile && mac::ResourceFilePath(gPrefs.fileRef) == gPrefs.openedPath)
        mac::CloseResourceFile(gPrefs.fileRef);
    // The use count goes back to 0 as well, so a release still to come from an earlier open does
    // nothing.
    gPrefs = PrefsFileState();
    gTableListInstaller = nullptr;
    gReloadingProcess = kNoReloader;
}
