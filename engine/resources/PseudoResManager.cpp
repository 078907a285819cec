// The pseudo resource manager, the layer's global state and every entry point.
#include "engine/resources/PseudoResManager.h"

#include <algorithm>
#include <cstring>
#include <random>
#include <type_traits>
#include <vector>

#include "engine/resources/ResourceChangeCounters.h"
#include "toolbox/containers/VLongArray.h"
#include "toolbox/containers/VWordArray.h"

using namespace pseudo;

namespace {

// Length of one sleep between two tries for a busy claim in PseudoWaitAndClaimResource. It bounds
// a single sleep, not the whole wait, which goes on until the claim is free or the resource is
// gone.
constexpr uint32_t kClaimWaitTicks = 60;
// Operation codes handed to CPseudoResFile::SetHandleState. PseudoSetHandleState passes a caller's
// own number straight through, so these values are shared with callers and with the file class and
// cannot be renumbered here alone.
constexpr int16_t kStateLock = 1, kStateUnlock = 2, kStatePurge = 3, kStateNoPurge = 4, kStateDetach = 5,
                  kStateProtectSecond = 6, kStateProtectFirst = 7, kStateUnprotect = 8;

// Pairs a file object with its public number. The pointer does not own the object: erasing an
// entry or clearing the list deletes no file.
struct RegisteredFile {
    CPseudoResFile* file;
    uint32_t identity;  // what clients see in place of the object
};

// Every constructed file object, oldest first.
std::vector<RegisteredFile>& FileList() {
    // A function-local static is built on first use, so a file object can register during static
    // initialisation, before InitPseudoResManager has run. New entries go to the back, which is
    // why the walks that want the newest file first run from rbegin().
    static std::vector<RegisteredFile> list;
    return list;
}

// Null before InitPseudoResManager and again after ShutdownPseudoResManager. Code that uses it
// tests it first, so entry points called outside that span answer a neutral value.
CPseudoResManager* gManager = nullptr;
// A borrowed pointer. UnlinkFile below clears it when that file leaves the chain, so
// StructureFile() does not go on answering a file that was unlinked.
CPseudoResFile* gStructureFile = nullptr;
uint16_t gRecordTag = 0;
PseudoProcessHooks gPseudoProcessHooks;

// Draws random numbers until one is neither 0 nor already in the list. Zero is kept out because
// PseudoFileIdentity answers it for an unknown file and PseudoFileFromIdentity refuses it.
uint32_t NewIdentity() {
    static std::mt19937 generator{std::random_device{}()};
    for (;;) {
        const uint32_t candidate = generator();
        if (candidate == 0) continue;
        const auto& list = FileList();
        if (std::none_of(list.begin(), list.end(), [&](const RegisteredFile& r) { return r.identity == candidate; }))
            return candidate;
    }
}

void RegisterFile(CPseudoResFile* file) {
    if (file != nullptr) FileList().push_back({file, NewIdentity()});
}

// Takes out the entries for this object and leaves the object itself alone. A file that is not
// listed, for instance after shutdown cleared the list, changes nothing.
void UnregisterFile(CPseudoResFile* file) {
    auto& list = FileList();
    list.erase(std::remove_if(list.begin(), list.end(), [&](const RegisteredFile& r) { return r.file == file; }),
               list.end());
}

// Being registered and being linked are separate states. Without a manager the file stays in
// FileList(), so searches by reference still reach it, but it joins no chain and cannot become
// current.
void LinkFile(CPseudoResFile* file) {
    if (gManager != nullptr) gManager->Link(file);
}

// The structure file is forgotten even when there is no manager, because that pointer lives
// outside the chain.
void UnlinkFile(CPseudoResFile* file) {
    if (gManager != nullptr) gManager->UnlinkFile(file);
    if (gStructureFile == file) gStructureFile = nullptr;
}

CPseudoResFile* CurrentFileHook() { return gManager != nullptr ? gManager->CurrentFile() : nullptr; }

uint16_t CurrentProcess() { return gPseudoProcessHooks.currentProcess ? gPseudoProcessHooks.currentProcess() : 0; }

// Begins with a copy of the hooks in force and replaces only the fields set here, so a hook
// installed elsewhere in the same structure survives. The file class reaches the manager through
// these callbacks, so they must be in place before files are opened.
void InstallFileHooks() {
    PseudoResHooks hooks = GetPseudoResHooks();
    hooks.registerFile = RegisterFile;
    hooks.unregisterFile = UnregisterFile;
    hooks.linkFile = LinkFile;
    hooks.unlinkFile = UnlinkFile;
    hooks.currentFile = CurrentFileHook;
    hooks.getChainResource = PseudoGetResource;
    hooks.noteResourceChange = NoteResourceChange;
    hooks.currentProcess = CurrentProcess;
    SetPseudoResHooks(hooks);
}

CPseudoResFile* Current() { return gManager != nullptr ? gManager->CurrentFile() : nullptr; }

// The current file, or null with the given error.
CPseudoResFile* CurrentOr(int16_t error) {
    CPseudoResFile* file = Current();
    if (file == nullptr) PseudoResError = error;
    return file;
}

// Finds the file that answers for a type and id, starting at the current file. Success resets
// PseudoResError to 0 and a miss leaves kErrNotFound, which some callers replace with a code of
// their own.
CPseudoResFile* Holding(PseudoResType type, int16_t id, bool includeProtected) {
    if (gManager == nullptr) {
        PseudoResError = kErrNotFound;
        return nullptr;
    }
    return gManager->FindFileHolding(type, id, includeProtected);
}

// Finds the file by handle among all registered files, so it does not depend on which file is
// current. The two index pointers may be null, as FindOwnerFile tests them before writing.
CPseudoResFile* OwnerOf(Handle h, int16_t* typeIndex = nullptr, int16_t* entryIndex = nullptr) {
    if (gManager == nullptr) {
        PseudoResError = kErrNotOwned;
        return nullptr;
    }
    return gManager->FindOwnerFile(h, typeIndex, entryIndex);
}

// A file named by reference, or null with the given error in place of -4.
CPseudoResFile* ByRefOr(int16_t reference, int16_t error) {
    CPseudoResFile* file = FindPseudoFileByRef(reference);
    if (file == nullptr) PseudoResError = error;
    return file;
}

bool FailWith(int16_t error) {
    PseudoResError = error;
    return false;
}

// Common path of the lock, purge, detach and protect calls. If no file owns the handle, the false
// comes with the kErrNotOwned that OwnerOf left behind.
bool SetStateOfOwner(Handle h, int16_t operation) {
    CPseudoResFile* file = OwnerOf(h);
    return file != nullptr && file->SetHandleState(h, operation);
}

// Turns an id or type array into a new handle and deletes the array, also when the allocation
// fails, so callers must not touch it afterwards. itemSize must match the value width: 2 for
// VWordArray, 4 otherwise. Three ids give a 6-byte handle with values at offsets 0, 2 and 4. An
// empty array gives handle 0 and count 0 without setting an error; a failed allocation gives the
// same pair with memFullErr.
template <typename Array>
Handle ArrayToHandle(Array* array, int32_t itemSize, int32_t* countOut) {
    *countOut = 0;
    if (array == nullptr) return 0;
    const int32_t count = array->GetCount();
    Handle h = 0;
    if (count > 0) {
        h = mac::NewHandle(count * itemSize);
        if (h == 0) {
            PseudoResError = mac::memFullErr;
        } else {
            uint8_t* out = mac::HandleData(h);
            for (int32_t i = 0; i < count; ++i) {
                // Only the matching branch is compiled for each array class, so VWordArray needs
                // no GetLong and VLongArray no GetWord.
                if constexpr (std::is_same_v<Array, VWordArray>) {
                    const int16_t v = array->GetWord(i);
                    std::memcpy(out + i * itemSize, &v, sizeof v);
                } else {
                    const int32_t v = array->GetLong(i);
                    std::memcpy(out + i * itemSize, &v, sizeof v);
                }
            }
            *countOut = count;
        }
    }
    delete array;
    return h;
}

}  // namespace

// ---- the layer's state

int16_t GetPseudoResError() { return PseudoResError; }
void SetPseudoResError(int16_t code) { PseudoResError = code; }
uint16_t PseudoRecordTag() { return gRecordTag; }

void SetPseudoProcessHooks(const PseudoProcessHooks& hooks) { gPseudoProcessHooks = hooks; }
const PseudoProcessHooks& GetPseudoProcessHooks() { return gPseudoProcessHooks; }

// ---- the manager

CPseudoResManager::CPseudoResManager() { PseudoResError = 0; }

// Frees no file objects. ShutdownPseudoResManager closes the chained files before it deletes the
// manager.
CPseudoResManager::~CPseudoResManager() = default;

namespace {

// Does the work of CurrentOr for the manager's own methods, which pass in their fCurrentFile
// instead of going through gManager.
CPseudoResFile* CurrentOfOr(CPseudoResFile* file, int16_t error) {
    if (file == nullptr) PseudoResError = error;
    return file;
}

}  // namespace

bool CPseudoResManager::AddResource(Handle h, PseudoResType type, int16_t id, int16_t flag) {
    CPseudoResFile* file = CurrentOfOr(fCurrentFile, kErrNoFile);
    return file != nullptr && file->AddResource(h, type, id, flag);
}

bool CPseudoResManager::AddResourceData(const void* data, int32_t size, PseudoResType type, int16_t id,
                                        uint32_t stamp) {
    CPseudoResFile* file = CurrentOfOr(fCurrentFile, kErrNoFile);
    return file != nullptr && file->AddResourceData(data, size, type, id, stamp);
}

Handle CPseudoResManager::GetNamesOfType(PseudoResType type) {
    CPseudoResFile* file = CurrentOfOr(fCurrentFile, kErrNoFile);
    return file != nullptr ? file->GetNamesOfType(type) : 0;
}

VWordArray* CPseudoResManager::GetIDsOfType(PseudoResType type) {
    CPseudoResFile* file = CurrentOfOr(fCurrentFile, kErrNoFile);
    return file != nullptr ? file->GetIDsOfType(type) : nullptr;
}

VLongArray* CPseudoResManager::GetTypes() {
    CPseudoResFile* file = CurrentOfOr(fCurrentFile, kErrNoFile);
    return file != nullptr ? file->GetTypes() : nullptr;
}

Handle CPseudoResManager::GetResource(PseudoResType type, int16_t id, bool includeProtected) {
    PseudoResError = kErrNotFound;
    int16_t typeIndex = 0, entryIndex = 0;
    // The walk starts at the current file, not at the head, so files in front of it are skipped.
    // With the chain C, B, A and B current, it looks in B, then A, and not in C.
    for (CPseudoResFile* f = fCurrentFile; f != nullptr; f = f->GetNextFile()) {
        // The first file with an entry settles the answer. If Get1Resource fails there, older
        // files are not tried, so an older resource with the same type and id does not stand in
        // for the newer one.
        if (f->FindEntry(type, id, &typeIndex, &entryIndex, includeProtected))
            return f->Get1Resource(type, id, includeProtected);
    }
    // Set again after the walk so that a miss reports this code whatever the FindEntry calls left
    // in PseudoResError.
    PseudoResError = kErrNotFound;
    return 0;
}

bool CPseudoResManager::VisitResource(PseudoResType type, int16_t id, bool includeProtected,
                                      PseudoResourceVisitor* visitor) {
    PseudoResError = kErrNotFound;
    for (CPseudoResFile* f = fCurrentFile; f != nullptr; f = f->GetNextFile()) {
        if (f->VisitResource(type, id, includeProtected, visitor)) return true;
        // Only kErrNotFound lets the walk go on to an older file. Any other code means the file
        // gave a different reason for stopping, and it is kept for the caller.
        if (PseudoResError != kErrNotFound) return false;
    }
    return false;
}

int16_t CPseudoResManager::GetIDByName(PseudoResType type, const uint8_t* name, bool includeProtected) {
    for (CPseudoResFile* f = fCurrentFile; f != nullptr; f = f->GetNextFile()) {
        // An id of 0 counts as no match, so the search moves on to the next file; 0 at the end
        // means that no file gave an id.
        if (int16_t id = f->GetIDByName(type, name, includeProtected); id != 0) return id;
    }
    return 0;
}

bool CPseudoResManager::GetResName(PseudoResType type, int16_t id, uint8_t* nameOut) {
    // Makes the result an empty Pascal string first, so the caller can read nameOut even after a
    // miss. The pointer must not be null.
    nameOut[0] = 0;
    for (CPseudoResFile* f = fCurrentFile; f != nullptr; f = f->GetNextFile()) {
        if (f->GetResName(type, id, nameOut)) return true;
    }
    return false;
}

bool CPseudoResManager::SetResName(PseudoResType type, int16_t id, const uint8_t* name) {
    for (CPseudoResFile* f = fCurrentFile; f != nullptr; f = f->GetNextFile()) {
        // A file counts as the holder when Get1Resource gives a handle, with protected resources
        // included. The rename then goes to that file alone, and older files with the same type
        // and id keep their names.
        if (f->Get1Resource(type, id, true) != 0) return f->SetResName(type, id, name);
    }
    PseudoResError = kErrNotFound;
    return false;
}

int32_t CPseudoResManager::GetResourceSize(PseudoResType type, int16_t id) {
    if (fCurrentFile == nullptr) {
        PseudoResError = kErrNoFile;
        return -1;
    }
    for (CPseudoResFile* f = fCurrentFile; f != nullptr; f = f->GetNextFile()) {
        // Zero is a real size and ends the search; only a negative answer passes it on to the next
        // file.
        if (int32_t size = f->GetResourceSize(type, id); size >= 0) return size;
    }
    return -1;
}

// The owner is looked up among all registered files, so a changed resource can be written even
// when its file lies in front of the current one or outside the chain.
bool CPseudoResManager::WriteResource(Handle h) {
    int16_t typeIndex = 0, entryIndex = 0;
    CPseudoResFile* file = FindOwnerFile(h, &typeIndex, &entryIndex);
    return file != nullptr && file->ChangedResource(h, 0, 0);
}

Handle CPseudoResManager::GetLoadedHandle(PseudoResType type, int16_t id) {
    if (fCurrentFile == nullptr) {
        PseudoResError = kErrNoFile;
        return 0;
    }
    // Cleared before the search, and a miss adds no code of its own here, unlike GetResource,
    // which reports kErrNotFound.
    PseudoResError = 0;
    int16_t typeIndex = 0, entryIndex = 0;
    for (CPseudoResFile* f = fCurrentFile; f != nullptr; f = f->GetNextFile()) {
        if (f->FindEntry(type, id, &typeIndex, &entryIndex, true)) return f->GetLoadedHandle(type, id);
    }
    return 0;
}

// Asks each registered file, newest first, whether its map holds the handle. A null handle skips
// the search and is treated as not owned. The indexes are written only at the end of the search:
// the found position on success, 0 on a miss.
CPseudoResFile* CPseudoResManager::FindOwnerFile(Handle h, int16_t* typeIndex, int16_t* entryIndex) {
    int16_t t = 0, e = 0;
    const auto& list = FileList();
    if (h != 0) {
        for (auto it = list.rbegin(); it != list.rend(); ++it) {
            if (it->file->FindEntryByHandle(h, &t, &e)) {
                if (typeIndex) *typeIndex = t;
                if (entryIndex) *entryIndex = e;
                PseudoResError = 0;
                return it->file;
            }
        }
    }
    if (typeIndex) *typeIndex = 0;
    if (entryIndex) *entryIndex = 0;
    PseudoResError = kErrNotOwned;
    return nullptr;
}

// The same walk as GetResource, but it answers the file and does not fetch the resource, so
// callers can go on to remove, claim or copy it there.
CPseudoResFile* CPseudoResManager::FindFileHolding(PseudoResType type, int16_t id, bool includeProtected) {
    int16_t typeIndex = 0, entryIndex = 0;
    for (CPseudoResFile* f = fCurrentFile; f != nullptr; f = f->GetNextFile()) {
        if (f->FindEntry(type, id, &typeIndex, &entryIndex, includeProtected)) {
            PseudoResError = 0;
            return f;
        }
    }
    PseudoResError = kErrNotFound;
    return nullptr;
}

void CPseudoResManager::UnlinkFile(CPseudoResFile* file) {
    CPseudoResFile* before = nullptr;
    CPseudoResFile* at = fFirstFile;
    while (at != nullptr && at != file) {
        before = at;
        at = at->GetNextFile();
    }
    // A file that is not in the chain, or a null pointer, ends here with nothing changed, so
    // unlinking twice does no harm.
    if (at == nullptr) return;
    // The next older file becomes current or, if there is none, the newer neighbour. In the chain
    // C, B, A, removing a current B selects A, and removing a current A selects B; removing the
    // only file leaves null. This must happen before the file's own next pointer is cleared below.
    if (fCurrentFile == file) fCurrentFile = file->GetNextFile() != nullptr ? file->GetNextFile() : before;
    if (before != nullptr)
        before->SetNextFile(file->GetNextFile());
    else
        fFirstFile = file->GetNextFile();
    file->SetNextFile(nullptr);
}

void CPseudoResManager::MakeCurrent(CPseudoResFile* file) {
    // Keeps the rule that the current file is either null or a member of the chain. A file that is
    // registered but not linked is ignored, and the old choice stands.
    if (IsInChain(file)) fCurrentFile = file;
}

void CPseudoResManager::Link(CPseudoResFile* file) {
    // Linking a file twice would damage the chain: if the head were linked again, its next pointer
    // would lead to itself and every walk would run forever.
    if (file == nullptr || IsInChain(file)) return;
    file->SetNextFile(fFirstFile);
    fFirstFile = file;
    // A newly linked file becomes both the head and the current file, so lookups after an open
    // start in it.
    fCurrentFile = file;
}

bool CPseudoResManager::IsInChain(const CPseudoResFile* file) const {
    for (const CPseudoResFile* f = fFirstFile; f != nullptr; f = f->GetNextFile()) {
        if (f == file) return true;
    }
    return false;
}

// ---- setup and files

void InitPseudoResManager() {
    // A second call keeps the existing manager with its chain and current file, and only resets
    // the state below. If the allocation fails, gManager stays null and the entry points behave as
    // they do without a manager.
    if (gManager == nullptr) gManager = new (std::nothrow) CPseudoResManager();
    PseudoResError = 0;
    gRecordTag = kPseudoRecordTag;
    DisposeResourceChangeTree();
    InstallFileHooks();
}

// The loop reads the head afresh on each pass and relies on CloseResFile taking that file out of
// the chain through the unlink hook. The manager must therefore still exist, with its hooks in
// place, until the chain is empty; only then can it be deleted.
void ShutdownPseudoResManager() {
    while (gManager != nullptr && gManager->FirstFile() != nullptr) gManager->FirstFile()->CloseResFile(false);
    // Objects that never opened are their creators'; the list forgets them.
    FileList().clear();
    delete gManager;
    gManager = nullptr;
    gStructureFile = nullptr;
    gRecordTag = 0;
    DisposeResourceChangeTree();
}

CPseudoResManager* CurrentPseudoResManager() { return gManager; }

// Builds the object and creates the file on disk in one step. The caller gets either a usable
// object or null with the reason in PseudoResError, never a half-made object.
CPseudoResFile* NewCreatedPseudoResFile(const mac::FSSpec& fileSpec, uint32_t creator, uint32_t fileType) {
    auto* file = new (std::nothrow) CPseudoResFile(fileSpec, false);
    if (file == nullptr) {
        PseudoResError = mac::memFullErr;
        return nullptr;
    }
    if (!file->Create(creator, fileType)) {
        // Saved across the delete, because destroying the object may run code that changes
        // PseudoResError and would hide why the creation failed.
        const int16_t error = PseudoResError;
        delete file;
        PseudoResError = error;
        return nullptr;
    }
    return file;
}

// The caller gets only the number. The object stays reachable through the registered list, and
// PseudoCloseResFile is the matching way to finish with it.
int16_t PseudoCreateResFile(const mac::FSSpec& fileSpec, uint32_t creator, uint32_t fileType) {
    CPseudoResFile* file = NewCreatedPseudoResFile(fileSpec, creator, fileType);
    return file != nullptr ? file->GetFileRef() : 0;
}

CPseudoResFile* NewOpenedPseudoResFile(const mac::FSSpec& fileSpec, bool readOnly, bool force) {
    auto* file = new (std::nothrow) CPseudoResFile(fileSpec, readOnly);
    if (file == nullptr) {
        PseudoResError = mac::memFullErr;
        return nullptr;
    }
    if (!file->Open(force)) {
        // Kept for the same reason as in NewCreatedPseudoResFile: the caller should see the error
        // of the failed open, not one from the clean-up.
        const int16_t error = PseudoResError;
        delete file;
        PseudoResError = error;
        return nullptr;
    }
    return file;
}

int16_t PseudoOpenResFile(const mac::FSSpec& fileSpec, bool readOnly) {
    CPseudoResFile* file = NewOpenedPseudoResFile(fileSpec, readOnly, true);
    return file != nullptr ? file->GetFileRef() : 0;
}

int16_t PseudoOpenVersion1ResFile(const mac::FSSpec& fileSpec) {
    auto* file = new (std::nothrow) CPseudoResFile(fileSpec, false);
    if (file == nullptr) {
        PseudoResError = mac::memFullErr;
        return 0;
    }
    if (!file->OpenVersion1()) {
        const int16_t error = PseudoResError;
        delete file;
        PseudoResError = error;
        return 0;
    }
    return file->GetFileRef();
}

namespace {

// A missing file still gives an FSSpec (its folder exists).
bool SpecFromPath(const char* path, mac::FSSpec* fileSpec) {
    if (path == nullptr) return false;
    const OSErr err = mac::GetToolboxSpecFromPath(path, fileSpec);
    // Accepting fnfErr lets PseudoCreateResFileAt name a file that does not exist yet. For an
    // open, the missing file is then reported by the open itself.
    return err == mac::noErr || err == mac::fnfErr;
}

}  // namespace

int16_t PseudoOpenResFileAt(const char* path) {
    mac::FSSpec fileSpec;
    if (!SpecFromPath(path, &fileSpec)) return -1;
    return PseudoOpenResFile(fileSpec, false);
}

int16_t PseudoCreateResFileAt(const char* path, uint32_t fileType, uint32_t creator) {
    mac::FSSpec fileSpec;
    if (!SpecFromPath(path, &fileSpec)) return -1;
    // The path version takes the file type before the creator, and the FSSpec version takes them
    // the other way round. Both are uint32_t, so the compiler would not notice a mix-up.
    return PseudoCreateResFile(fileSpec, creator, fileType);
}

void PseudoUseResFile(int16_t reference) {
    CPseudoResFile* file = FindPseudoFileByRef(reference);
    // An unknown reference leaves the current file as it was, with kErrNoFile set by the lookup.
    // MakeCurrent also ignores a file that is not in the chain.
    if (file != nullptr && gManager != nullptr) gManager->MakeCurrent(file);
}

int16_t PseudoCurResFile() {
    if (CPseudoResFile* file = CurrentOr(kErrNoFile)) return file->GetFileRef();
    return 0;
}

bool PseudoUpdateResFile(int16_t reference) {
    CPseudoResFile* file = FindPseudoFileByRef(reference);
    return file != nullptr && file->UpdateResFile();
}

void PseudoCloseResFile(int16_t reference, bool update) {
    if (CPseudoResFile* file = FindPseudoFileByRef(reference)) file->CloseResFile(update);
}

bool PseudoWriteChangedResources(int16_t reference) {
    CPseudoResFile* file = FindPseudoFileByRef(reference);
    return file != nullptr && file->WriteChangedResources();
}

bool PseudoIsResFileNative(int16_t reference) {
    CPseudoResFile* file = FindPseudoFileByRef(reference);
    return file != nullptr && file->IsNative();
}

bool PseudoAcceptsChanges(int16_t reference) {
    CPseudoResFile* file = FindPseudoFileByRef(reference);
    return file != nullptr && file->AcceptsChanges();
}

Handle PseudoBuildResourceIndex(int16_t reference) {
    CPseudoResFile* file = ByRefOr(reference, kErrNotOwned);
    return file != nullptr ? file->BuildResourceIndex() : 0;
}

void PseudoGetSpaceStatistics(int16_t reference, uint32_t* dataBytes, uint32_t* overhead, uint32_t* fileLength) {
    *dataBytes = *overhead = *fileLength = 0;
    CPseudoResFile* file = ByRefOr(reference, kErrNotOwned);
    // The three outputs were zeroed before the lookup, so an unknown reference gives zeros and
    // kErrNotOwned.
    if (file == nullptr) return;
    // The file reports its length in 64 bits while the caller has room for 32. A length of
    // 5,000,000,000 comes out as 4,294,967,295, not as a wrapped small number.
    int64_t length = 0;
    file->GetSpaceStatistics(dataBytes, overhead, &length);
    *fileLength = uint32_t(std::clamp<int64_t>(length, 0, UINT32_MAX));
}

Handle PseudoFindDuplicateIds(int16_t reference, PseudoProgressProc progress, int32_t refCon) {
    CPseudoResFile* file = ByRefOr(reference, kErrNotOwned);
    return file != nullptr ? file->FindDuplicateIds(progress, refCon) : 0;
}

bool PseudoVerifyFreeMap(PseudoProgressProc progress, int32_t refCon) {
    CPseudoResFile* file = CurrentOr(kErrNoFile);
    return file != nullptr && file->VerifyFreeMap(progress, refCon);
}

// Passing null only clears the choice. The role tag goes on the new file and shows up in
// ListOpenPseudoFiles; the tag of the file chosen before is not changed here.
void SetStructureFile(CPseudoResFile* file) {
    gStructureFile = file;
    if (file != nullptr) file->SetRoleTag(kRoleStructure);
}

CPseudoResFile* StructureFile() { return gStructureFile; }

CPseudoResFile* FindPseudoFileByRef(int16_t reference) {
    // Zero is what the open and create calls answer on failure, so it is refused before it can
    // match an object that has no reference.
    if (reference == 0) {
        PseudoResError = kErrNoFile;
        return nullptr;
    }
    const auto& list = FileList();
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        if (it->file->GetFileRef() == reference) {
            PseudoResError = 0;
            return it->file;
        }
    }
    PseudoResError = kErrNoFile;
    return nullptr;
}

// Compares the pointer without following it; an object that is not registered gives 0.
uint32_t PseudoFileIdentity(const CPseudoResFile* file) {
    for (const RegisteredFile& r : FileList()) {
        if (r.file == file) return r.identity;
    }
    return 0;
}

bool IsPseudoFileObject(uint32_t identity) { return PseudoFileFromIdentity(identity) != nullptr; }

// The number is looked up, never turned into an address, so a made-up one, or one whose file has
// been unregistered, gives null.
CPseudoResFile* PseudoFileFromIdentity(uint32_t identity) {
    if (identity == 0) return nullptr;
    for (const RegisteredFile& r : FileList()) {
        if (r.identity == identity) return r.file;
    }
    return nullptr;
}

Handle ListOpenPseudoFiles() {
    const auto& list = FileList();
    int32_t size = 2;
    // Each record takes 11 fixed bytes, counting the length byte of the name, plus the characters.
    // Two files with names of 5 and 8 characters need 2 + 16 + 19 = 37 bytes.
    for (const RegisteredFile& r : list) size += 4 + 4 + 2 + 1 + r.file->GetFileSpec().name[0];
    Handle h = mac::NewHandleClear(size);
    if (h == 0) {
        PseudoResError = mac::memFullErr;
        return 0;
    }
    uint8_t* out = mac::HandleData(h);
    const auto count = uint16_t(list.size());
    std::memcpy(out, &count, 2);
    int32_t at = 2;
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        const uint32_t identity = it->identity;
        const uint32_t role = it->file->GetRoleTag();
        const int16_t reference = it->file->GetFileRef();
        const uint8_t* name = it->file->GetFileSpec().name;
        std::memcpy(out + at, &identity, 4);
        std::memcpy(out + at + 4, &role, 4);
        std::memcpy(out + at + 8, &reference, 2);
        // Copies the length byte together with the characters, hence the + 1.
        std::memcpy(out + at + 10, name, size_t(name[0]) + 1);
        // Must advance by exactly what the size sum above allowed for each file; otherwise the
        // last records would run past the end of the handle.
        at += 11 + name[0];
    }
    return h;
}

// ---- resources through the chain

Handle PseudoGetResource(PseudoResType type, int16_t id, bool includeProtected) {
    if (gManager == nullptr) {
        PseudoResError = kErrNotFound;
        return 0;
    }
    return gManager->GetResource(type, id, includeProtected);
}

int16_t PseudoGetIDByName(PseudoResType type, const uint8_t* name, bool includeProtected) {
    return gManager != nullptr ? gManager->GetIDByName(type, name, includeProtected) : 0;
}

bool PseudoGetResName(PseudoResType type, int16_t id, uint8_t* nameOut) {
    nameOut[0] = 0;
    return gManager != nullptr && gManager->GetResName(type, id, nameOut);
}

bool PseudoSetResName(PseudoResType type, int16_t id, const uint8_t* name) {
    if (gManager == nullptr) {
        PseudoResError = kErrNotFound;
        return false;
    }
    return gManager->SetResName(type, id, name);
}

int32_t PseudoGetResourceSize(PseudoResType type, int16_t id) {
    if (gManager == nullptr) {
        PseudoResError = kErrNoFile;
        return 0;
    }
    // The manager's -1 for a miss becomes 0, so the size alone does not tell an empty resource
    // from a missing one.
    return std::max<int32_t>(gManager->GetResourceSize(type, id), 0);
}

Handle PseudoGetLoadedResource(PseudoResType type, int16_t id) {
    if (gManager == nullptr) {
        PseudoResError = kErrNoFile;
        return 0;
    }
    return gManager->GetLoadedHandle(type, id);
}

uint32_t PseudoGetResourceStamp(PseudoResType type, int16_t id, bool includeProtected) {
    CPseudoResFile* file = Holding(type, id, includeProtected);
    if (file == nullptr) {
        // Replaces the kErrNotFound left by Holding, so callers of this entry point see
        // kErrNotOwned for a missing resource.
        PseudoResError = kErrNotOwned;
        return 0;
    }
    return file->GetResourceStamp(type, id, includeProtected);
}

bool PseudoRemoveResourceById(PseudoResType type, int16_t id, bool includeProtected) {
    CPseudoResFile* file = Holding(type, id, includeProtected);
    return file != nullptr && file->RemoveResource(type, id, includeProtected);
}

bool PseudoDropResource(PseudoResType type, int16_t id) {
    CPseudoResFile* file = Holding(type, id, true);
    return file != nullptr && file->DropResource(type, id);
}

Handle PseudoGetResourceCopy(PseudoResType type, int16_t id, uint32_t* stampOut) {
    if (stampOut) *stampOut = 0;
    CPseudoResFile* file = Holding(type, id, true);
    if (file == nullptr) {
        // This call has its own code for a miss, again in place of the one from Holding.
        PseudoResError = kErrNotPseudoFile;
        return 0;
    }
    return file->GetResourceCopy(type, id, stampOut);
}

int16_t PseudoGetResourceHolder(PseudoResType type, int16_t id) {
    CPseudoResFile* file = Holding(type, id, true);
    return file != nullptr ? file->GetHolder(type, id) : 0;
}

Handle PseudoGetResourceAndClaim(PseudoResType type, int16_t id, bool* busyOut, bool includeProtected) {
    *busyOut = false;
    // The holder is looked up with protected resources included, whatever the caller asked for;
    // includeProtected takes effect only inside GetAndClaim.
    CPseudoResFile* file = Holding(type, id, true);
    return file != nullptr ? file->GetAndClaim(type, id, busyOut, includeProtected) : 0;
}

bool PseudoReleaseResourceClaim(PseudoResType type, int16_t id) {
    CPseudoResFile* file = Holding(type, id, true);
    if (file == nullptr) return false;
    file->ReleaseClaim(type, id);
    // Success is judged by the error code, not by the answer of ReleaseClaim. Holding reset the
    // code to 0 when it found the file, so an older error cannot show through. PseudoCheckResource
    // returns the answer itself.
    return PseudoResError == 0;
}

bool PseudoCheckResource(PseudoResType type, int16_t id) {
    CPseudoResFile* file = Holding(type, id, true);
    return file != nullptr && file->ReleaseClaim(type, id);
}

// ---- resources of the current file

Handle PseudoGet1Resource(PseudoResType type, int16_t id) {
    CPseudoResFile* file = CurrentOr(kErrNoFile);
    return file != nullptr ? file->Get1Resource(type, id, true) : 0;
}

Handle PseudoGet1IndResource(PseudoResType type, int16_t index, bool includeProtected) {
    CPseudoResFile* file = CurrentOr(kErrNoFile);
    return file != nullptr ? file->Get1IndResource(type, index, includeProtected) : 0;
}

int16_t PseudoCount1Resources(PseudoResType type, bool includeProtected) {
    CPseudoResFile* file = CurrentOr(kErrNotOwned);
    return file != nullptr ? file->Count1Resources(type, includeProtected) : 0;
}

int16_t PseudoUnique1ID(PseudoResType type) {
    CPseudoResFile* file = CurrentOr(kErrNotOwned);
    return file != nullptr ? file->Unique1ID(type) : 0;
}

int16_t PseudoCount1Types() {
    CPseudoResFile* file = CurrentOr(kErrNoFile);
    return file != nullptr ? file->CountTypes() : 0;
}

PseudoResType PseudoGet1IndType(int16_t index) {
    CPseudoResFile* file = Current();
    return file != nullptr ? file->GetIndType(index) : kUnknownResType;
}

Handle PseudoGetNamesOfType(PseudoResType type) {
    if (gManager == nullptr) {
        PseudoResError = kErrNoFile;
        return 0;
    }
    return gManager->GetNamesOfType(type);
}

Handle PseudoGetIDsOfTypeAsHandle(PseudoResType type, int16_t* countOut) {
    *countOut = 0;
    CPseudoResFile* file = Current();
    // No current file gives handle 0 and count 0 without touching PseudoResError.
    if (file == nullptr) return 0;
    int32_t count = 0;
    Handle h = ArrayToHandle(file->GetIDsOfType(type), 2, &count);
    *countOut = int16_t(count);
    return h;
}

std::vector<int16_t> PseudoIDsOfType(PseudoResType type) {
    std::vector<int16_t> ids;
    int16_t count = 0;
    const Handle h = PseudoGetIDsOfTypeAsHandle(type, &count);
    if (!h) return ids;
    // Takes the smaller of the reported count and what the handle can hold, so the copy cannot
    // read past its end. A 6-byte handle holds at most 3 ids.
    const int32_t held = std::min<int32_t>(count, mac::GetHandleSize(h) / 2);
    ids.resize(size_t(std::max<int32_t>(held, 0)));
    if (!ids.empty()) std::memcpy(ids.data(), mac::HandleData(h), ids.size() * 2);
    // The handle was made for this call alone, so it is released once the ids are in the vector.
    mac::DisposeHandle(h);
    return ids;
}

Handle PseudoGetTypesAsHandle() {
    if (gManager == nullptr) {
        PseudoResError = kErrNoFile;
        return 0;
    }
    int32_t count = 0;
    // The count is dropped here; a caller gets it by dividing the handle size by 4.
    return ArrayToHandle(gManager->GetTypes(), 4, &count);
}

bool PseudoAddResource(Handle h, PseudoResType type, int16_t id) {
    if (gManager == nullptr) return FailWith(kErrNoFile);
    // PseudoAddResource and PseudoAddResourceAlt take the same path and differ only in this flag,
    // 1 here and 0 there.
    return gManager->AddResource(h, type, id, 1);
}

bool PseudoAddResourceAlt(Handle h, PseudoResType type, int16_t id) {
    if (gManager == nullptr) return FailWith(kErrNoFile);
    return gManager->AddResource(h, type, id, 0);
}

bool PseudoAddResourceData(const void* data, int32_t size, PseudoResType type, int16_t id, uint32_t stamp) {
    if (gManager == nullptr) return FailWith(kErrNoFile);
    return gManager->AddResourceData(data, size, type, id, stamp);
}

bool PseudoAddResourceFromHandle(Handle h, PseudoResType type, int16_t id) {
    return PseudoAddResourceFromHandleStamped(h, type, id, 0);
}

bool PseudoAddResourceFromHandleStamped(Handle h, PseudoResType type, int16_t id, uint32_t stamp) {
    CPseudoResFile* file = CurrentOr(kErrNoFile);
    return file != nullptr && file->AddResourceFromHandle(h, type, id, stamp);
}

int16_t PseudoListResourcesOfType(PseudoResType type, int16_t count, VListOf<Handle>* handles, VListOf<int16_t>* ids,
                                  VListOf<char*>* names) {
    // Checked before the current file, so a count below 1 returns 0 without setting an error.
    if (count < 1) return 0;
    CPseudoResFile* file = CurrentOr(kErrNoFile);
    return file != nullptr ? file->ListResourcesOfType(type, count, handles, ids, names) : 0;
}

bool PseudoIsIndResourceProtected(PseudoResType type, int16_t index, int16_t* idOut) {
    *idOut = 0;
    CPseudoResFile* file = CurrentOr(kErrNoFile);
    if (file == nullptr) return false;
    uint16_t attributes = 0;
    file->GetIndResAttrs(&attributes, type, index, idOut);
    // The attribute bits count only if the lookup worked. CurrentOr does not reset the error when
    // it finds a file, so this test depends on GetIndResAttrs setting the code.
    return PseudoResError == 0 && (attributes & kAttrProtected) != 0;
}

// ---- resources by handle

bool PseudoWriteResource(Handle h) { return gManager != nullptr ? gManager->WriteResource(h) : OwnerOf(h) != nullptr; }

bool PseudoRemoveResource(Handle h) {
    CPseudoResFile* file = OwnerOf(h);
    return file != nullptr && file->RemoveResourceByHandle(h);
}

bool PseudoHLock(Handle h) { return SetStateOfOwner(h, kStateLock); }
bool PseudoHUnlock(Handle h) { return SetStateOfOwner(h, kStateUnlock); }
bool PseudoHPurge(Handle h) { return SetStateOfOwner(h, kStatePurge); }
bool PseudoHNoPurge(Handle h) { return SetStateOfOwner(h, kStateNoPurge); }
bool PseudoDetachResource(Handle h) { return SetStateOfOwner(h, kStateDetach); }
bool PseudoSetHandleState(Handle h, int16_t operation) { return SetStateOfOwner(h, operation); }

bool PseudoProtectResource(Handle h, bool secondScheme) {
    return SetStateOfOwner(h, secondScheme ? kStateProtectSecond : kStateProtectFirst);
}

bool PseudoUnprotectResource(Handle h) { return SetStateOfOwner(h, kStateUnprotect); }

bool PseudoWasPurgeable(Handle h) {
    CPseudoResFile* file = OwnerOf(h);
    return file != nullptr && file->WasPurgeable(h);
}

bool PseudoIsResourceProtected(Handle h) {
    // Needed only because PseudoGetProtection writes through the pointer without testing it; which
    // scheme applies is dropped here.
    bool second = false;
    return PseudoGetProtection(h, &second);
}

bool PseudoGetProtection(Handle h, bool* secondSchemeOut) {
    *secondSchemeOut = false;
    CPseudoResFile* file = OwnerOf(h);
    return file != nullptr && file->IsResourceProtected(h, secondSchemeOut);
}

uint32_t PseudoGetResourceStampByHandle(Handle h) {
    CPseudoResFile* file = OwnerOf(h);
    return file != nullptr ? file->GetResourceStampByHandle(h) : 0;
}

bool PseudoGetResInfo(Handle h, int16_t* idOut, PseudoResType* typeOut) {
    CPseudoResFile* file = OwnerOf(h);
    // A handle without an owner gets the marker id and type, so the outputs are defined either
    // way, and kErrNotFound replaces the kErrNotOwned from the lookup.
    if (file == nullptr) {
        *idOut = kNoResInfoId;
        *typeOut = kNoResInfoType;
        PseudoResError = kErrNotFound;
        return false;
    }
    return file->GetResInfo(h, idOut, typeOut);
}

int16_t PseudoHomeResFile(Handle h) {
    CPseudoResFile* file = OwnerOf(h);
    return file != nullptr ? file->GetFileRef() : 0;
}

CPseudoResFile* PseudoFindOwner(Handle h, int16_t* referenceOut, int16_t* typeIndexOut, int16_t* entryIndexOut) {
    CPseudoResFile* file = OwnerOf(h, typeIndexOut, entryIndexOut);
    // The reference is written only when an owner is found, so a caller should set its variable
    // beforehand or test the returned pointer.
    if (file != nullptr && referenceOut != nullptr) *referenceOut = file->GetFileRef();
    return file;
}

bool PseudoIsPseudoResource(Handle h) {
    CPseudoResFile* file = OwnerOf(h);
    if (file == nullptr) {
        // A handle that belongs to no file is an ordinary answer to this question, so the error
        // left by the search is cleared.
        PseudoResError = 0;
        return false;
    }
    return file->TouchResource(h);
}

void PseudoWaitAndClaimResource(Handle h) {
    int16_t id = 0;
    PseudoResType type = 0;
    // The handle is turned into a type and id once, before any waiting. The loop then works with
    // these two values and does not need the handle again.
    if (!PseudoGetResInfo(h, &id, &type)) return;
    for (;;) {
        // Looked up again on each pass, because other processes run during the sleep and may close
        // the file, remove the resource or change the current file.
        CPseudoResFile* file = Holding(type, id, true);
        if (file == nullptr) return;
        bool busy = false;
        // Only the busy flag matters here, so the returned handle is ignored. Any outcome other
        // than busy, including an error, ends the wait.
        file->GetAndClaim(type, id, &busy, true);
        if (!busy) return;
        // Without a scheduler no holder can run to release it: do not spin.
        if (gPseudoProcessHooks.sleepAndYield == nullptr) return;
        gPseudoProcessHooks.sleepAndYield(CurrentProcess(), kClaimWaitTicks);
    }
}

void PseudoReleaseHandleClaim(Handle h) {
    int16_t id = 0;
    PseudoResType type = 0;
    // Undoes PseudoWaitAndClaimResource by the same route from handle to type and id. A handle
    // without an owner is skipped, and the result of the release is not passed on.
    if (PseudoGetResInfo(h, &id, &type)) PseudoCheckResource(type, id);
}

// ---- other

void PseudoSetResLoad(bool on) { PseudoResLoad = on ? 1 : 0; }

// The answer depends on the code alone: a nonzero code gives true even when there is no manager
// and nothing is stored.
bool SetPseudoError(int16_t code) {
    if (gManager != nullptr) PseudoResError = code;
    return code != 0;
}

int32_t PurgePseudoResources(int32_t byteCount) {
    if (gRecordTag != kPseudoRecordTag) return byteCount;
    // Aims for four times the request. The product is formed in 64 bits because 600,000,000 * 4 =
    // 2,400,000,000 is already more than an int32_t can hold.
    const int64_t target = int64_t(byteCount) * 4;
    int64_t freed = 0;
    const auto list = FileList();  // a purge never closes a file, but keep the walk safe
    // Each file is asked only for what is still lacking. For a request of 1000 the target is 4000;
    // if the newest file frees 1500, the next one is asked for 2500, and the walk stops once the
    // target is met.
    for (auto it = list.rbegin(); it != list.rend() && freed < target; ++it)
        freed += it->file->PurgeHandles(int32_t(std::min<int64_t>(target - freed, INT32_MAX)));
    // The total can be larger than byteCount, since the target is, and it is capped to fit the
    // return type.
    return int32_t(std::min<int64_t>(freed, INT32_MAX));
}

int32_t PseudoGrowZoneHook(int32_t byteCount) { return PurgePseudoResources(byteCount); }
