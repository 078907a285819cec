// The swap files and the named-selection files, on the file layer; renames
// stay in the folder and never replace a file.
#include "design/transactions/SelectionSwapFiles.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <vector>

#include "engine/cache/CacheZone.h"
#include "engine/cache/CachePurge.h"
#include "engine/process/ProcessRecords.h"
#include "engine/process/Scheduler.h"
#include "engine/records/RecordBuffers.h"
#include "engine/records/TableEntries.h"
#include "engine/selection/SelectionFiles.h"
#include "engine/selection/SelectionPageOut.h"
#include "engine/selection/Selections.h"
#include "platform/toolbox/FileManager.h"
#include "toolbox/intl/EngineFiles.h"
#include "toolbox/system/memory/CheckedMemory.h"

namespace {

// Stored in an entry's swapVolume beside a directory ID in swapFolder. FolderOf looks an ID up
// only when it comes with this volume number.
constexpr int16_t kSwapVolume = -3;

// At most one swap file is open at a time. fileRef, table and process are set together once a file
// is open and cleared together by CloseOpen, and the other functions test table, not fileRef, to
// see whether one is open.
struct SwapState {
    std::string folder;       // ends with '/'
    bool madeFolder = false;  // this run made it
    int16_t fileRef = 0;
    int16_t table = 0;  // 0 = no file open
    int16_t process = 0;
};
SwapState& Swap() {
    static SwapState state;
    return state;
}

// The process whose entries are current: the purge borrows another's to
// page its selections out, and the file must be that process's.
int16_t CurrentProcess() {
    // Without borrowed contexts, or when the record is missing, the scheduler's own process number
    // serves.
    if (const taskuser* record = BorrowedContexts() ? CurrentProcessRecord() : nullptr)
        return int16_t(record->processNumber);
    return int16_t(GetCurrentProcessNumber());
}

// The run's folder, made private on first use.
bool EnsureFolder() {
    SwapState& s = Swap();
    // A folder given through SetSelectionSwapFolder is used as it stands, so madeFolder stays
    // false and the reset leaves that folder alone.
    if (!s.folder.empty()) return true;
    const char* base = getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/q7sel-XXXXXX";
    // mkdtemp overwrites the six X's in place, so it needs a writable, NUL-terminated copy.
    std::vector<char> text(pattern.begin(), pattern.end());
    text.push_back('\0');
    if (!mkdtemp(text.data())) return false;  // mkdtemp makes it 0700
    s.folder = std::string(text.data()) + "/";
    s.madeFolder = true;
    return true;
}

// The name comes back with its length in byte 0 and its characters from byte 1.
std::string SwapFileName(int16_t table, int16_t process) {
    uint8_t name[64] = {};
    SelectionFileName(table, process, name);
    return std::string(reinterpret_cast<const char*>(name + 1), name[0]);
}

std::string FolderOf(int16_t volume, int32_t folder) {
    std::string path;
    if (volume == kSwapVolume && folder != 0 && mac::GetDirectoryPath(0, folder, &path) == mac::noErr) return path;
    return Swap().folder;
}

// The entry remembers the folder its file was made in, so the file is still found there after the
// run's folder has been changed.
std::string EntryFolder(int16_t table) {
    TableSelectionEntry* e = TableEntryOf(table);
    return e ? FolderOf(e->swapVolume, e->swapFolder) : Swap().folder;
}

// Harmless when nothing is open. The folder and madeFolder are kept, since they outlast any one
// file.
void CloseOpen() {
    SwapState& s = Swap();
    if (s.table != 0 && s.fileRef != 0) mac::FSClose(s.fileRef);
    s.fileRef = 0;
    s.table = 0;
    s.process = 0;
}

int16_t Error(int16_t error) {
    SetLastToolboxError(uint16_t(error));
    return error;
}

// FSWrite puts the number of bytes written into n. A write that stops short without an error is
// reported as a full disk: 300 of 512 bytes gives dskFulErr.
int16_t WriteAll(int16_t ref, const void* bytes, int32_t count) {
    int32_t n = count;
    const OSErr e = mac::FSWrite(ref, &n, bytes);
    return e != mac::noErr ? e : n != count ? int16_t(mac::dskFulErr) : int16_t(0);
}

// --- the selections' view
int16_t HookRead(int64_t offset, void* bytes, int32_t* count) {
    SwapState& s = Swap();
    if (s.table == 0) return Error(mac::fnOpnErr);
    OSErr e = mac::SetFPos(s.fileRef, mac::fsFromStart, offset);
    if (e == mac::noErr) e = mac::FSRead(s.fileRef, count, bytes);
    // Reaching the end of the file is no failure: the caller learns how much was read from count,
    // and the last toolbox error is left untouched.
    return e == mac::eofErr ? int16_t(0) : Error(e);
}
int16_t HookWrite(int64_t offset, const void* bytes, int32_t count) {
    SwapState& s = Swap();
    if (s.table == 0) return Error(mac::fnOpnErr);
    OSErr e = mac::SetFPos(s.fileRef, mac::fsFromStart, offset);
    if (e == mac::noErr) e = WriteAll(s.fileRef, bytes, count);
    return Error(e);
}
int64_t HookLength() {
    int64_t size = 0;
    if (Swap().table != 0) mac::GetEOF(Swap().fileRef, &size);
    return size;
}
void HookClose(int16_t table) {
    // Both table and process must match, or closing one process's selection would shut the file
    // another is using.
    if (Swap().table == table && Swap().process == CurrentProcess()) CloseOpen();
}
int16_t HookDelete(int16_t table) {
    // Closed first, because a file still recorded as open would make OpenSelectionFile return at
    // once for a file that is gone. A file already missing counts as deleted.
    HookClose(table);
    const std::string path = EntryFolder(table) + SwapFileName(table, CurrentProcess());
    return unlink(path.c_str()) == 0 || errno == ENOENT ? int16_t(0) : Error(mac::ErrorFromErrno(errno));
}
// Renames within the folder, refusing to replace a file.
int16_t RenameNoReplace(const std::string& from, const std::string& to) {
    // With RENAME_NOREPLACE the kernel checks and renames in one step, so no file can appear at
    // the new name between a test and the rename.
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    return Error(errno == EEXIST ? int16_t(mac::dupFNErr) : mac::ErrorFromErrno(errno));
}
int16_t HookToNamed(int16_t table, const uint8_t* name, int16_t number) {
    // If the file stayed open under its new name, later writes for this table would land in the
    // named selection.
    HookClose(table);
    const std::string folder = EntryFolder(table);
    return RenameNoReplace(folder + SwapFileName(table, CurrentProcess()),
                           folder + NamedSelectionFileName(name, number));
}
// The reverse of HookToNamed. A swap file already there for this table and process makes it fail
// with dupFNErr.
int16_t HookFromNamed(int16_t table, const uint8_t* name, int16_t number) {
    HookClose(table);
    const std::string folder = EntryFolder(table);
    return RenameNoReplace(folder + NamedSelectionFileName(name, number),
                           folder + SwapFileName(table, CurrentProcess()));
}
int16_t HookDeleteNamed(int16_t volume, int32_t folder, const uint8_t* name, int16_t number) {
    const std::string path = FolderOf(volume, folder) + NamedSelectionFileName(name, number);
    return unlink(path.c_str()) == 0 || errno == ENOENT ? int16_t(0) : Error(mac::ErrorFromErrno(errno));
}
int16_t HookReadNamed(int16_t volume, int32_t folder, const uint8_t* name, int16_t number, void* bytes, int32_t count) {
    const std::string path = FolderOf(volume, folder) + NamedSelectionFileName(name, number);
    // A reference of its own, so the open swap file and its record in SwapState are undisturbed.
    int16_t ref = 0;
    OSErr e = mac::OpenFileByPath(path.c_str(), mac::fsRdPerm, &ref);
    if (e != mac::noErr) return Error(e);
    int32_t n = count;
    e = mac::FSRead(ref, &n, bytes);
    mac::FSClose(ref);
    return e == mac::eofErr ? int16_t(0) : Error(e);
}

// The purge's step: the file the running process had open is open again
// after, since its code may be between opening it and writing to it.
int32_t PageOutSelectionsKeepingOpenFile(int32_t wanted) {
    // A copy, since paging out can open and close files and so change the shared state. Below,
    // after refers to the live state.
    const SwapState before = Swap();
    const int32_t released = PageOutSelections(wanted);
    const SwapState& after = Swap();
    if (before.table != 0 && before.process == CurrentProcess() &&
        (after.table != before.table || after.process != before.process))
        OpenSelectionFile(before.table);
    return released;
}

}  // namespace

// For example "Top 5" with number 3 gives "Top 5.3", and "A/B" with number 2 gives "%412F42.2". A
// plain name cannot contain '%', so the two forms never collide; an empty name becomes "%" alone
// before the dot.
std::string NamedSelectionFileName(const uint8_t* name, int16_t number) {
    std::string base;
    bool plain = name[0] > 0;
    for (int32_t i = 1; i <= name[0]; ++i) {
        const uint8_t c = name[i];
        // isalnum follows the locale and may accept bytes above ASCII; the second test sends those
        // to the hex form.
        if (!(std::isalnum(c) && c < 0x80) && c != ' ' && c != '-' && c != '_') plain = false;
    }
    if (plain) {
        base.assign(reinterpret_cast<const char*>(name + 1), name[0]);
    } else {
        static const char kHex[] = "0123456789ABCDEF";
        base = "%";
        for (int32_t i = 1; i <= name[0]; ++i) {
            base += kHex[name[i] >> 4];
            base += kHex[name[i] & 15];
        }
    }
    return base + "." + std::to_string(number);
}

// Writes the selection out and replaces it in the entry with a page table. The old block is given
// up only after the file is written and the page table allocated, so a failure on the way leaves
// the selection in memory.
int16_t SwapSelectionToFile(int16_t table, int32_t count) {
    TableSelectionEntry* e = TableEntryOf(table);
    if (!e) return Error(mac::paramErr);
    if (e->paged || e->bitTable) return Error(mac::paramErr);
    if (count == -1) count = e->recordCount;
    // The file must at least hold the positions already selected, so a smaller count is raised to
    // recordCount.
    count = std::max(count, e->recordCount);
    // Whatever file is open, even another table's, is closed now, as the state has room for one.
    CloseOpen();
    if (!EnsureFolder()) return Error(mac::ErrorFromErrno(errno));
    // If the lookup leaves this 0, FolderOf falls back to the run's folder.
    int32_t folderId = 0;
    mac::GetDirectoryID(Swap().folder.c_str(), &folderId);
    e->swapVolume = kSwapVolume;
    e->swapFolder = folderId;
    const std::string path = Swap().folder + SwapFileName(table, CurrentProcess());
    // Clears away a leftover of the same name, on which O_EXCL below would fail.
    unlink(path.c_str());
    const int fd = open(path.c_str(), O_CREAT | O_EXCL | O_RDWR, 0600);
    if (fd < 0) return Error(mac::ErrorFromErrno(errno));
    close(fd);
    bool written = false;
    mac::SetFileTypeAndCreator(path.c_str(), kSwapFileType, 0, &written);
    int16_t ref = 0;
    OSErr err = mac::OpenFileByPath(path.c_str(), mac::fsRdWrPerm, &ref);
    if (err != mac::noErr) {
        unlink(path.c_str());
        return Error(err);
    }
    // Positions take four bytes each, rounded up to whole 512-byte blocks. A count of 200 needs
    // 800 bytes, so room is 1,024; with the trailer of 8 blocks and 10 bytes the length is set to
    // 5,130.
    const int64_t room = (int64_t(count) * 4 + 511) / 512 * 512;
    err = mac::SetEOF(ref, room + kSwapTrailerBlocks * 512 + kSwapTrailerBytes);
    static const uint8_t zeros[512] = {};
    if (err == mac::noErr) err = mac::SetFPos(ref, mac::fsFromStart, 0);
    if (err == mac::noErr && e->recordCount > 0) {
        // Locked while the write uses a pointer into the block.
        LockCacheHandle(e->selection);
        err = WriteAll(ref, CacheHandleData(e->selection), e->recordCount * 4);
        UnlockCacheHandle(e->selection);
    }
    // Zero blocks for the positions beyond the present ones: a count of 200 with 100 records
    // leaves 400 bytes, so one block; equal counts give none. The loop adds the trailer's blocks
    // and stops at the first error.
    const int32_t padBlocks = int32_t((int64_t(count - e->recordCount) * 4 + 511) / 512);
    for (int32_t b = 0; err == mac::noErr && b < padBlocks + kSwapTrailerBlocks; ++b) err = WriteAll(ref, zeros, 512);
    if (err == mac::noErr) err = WriteAll(ref, zeros, kSwapTrailerBytes);
    // A count that is an exact multiple of kPagePositions gets one entry more than its full pages.
    const int32_t pages = count / kPagePositions + 1;
    Handle pageTable = err == mac::noErr ? NewRecordBlock(pages * 4, kSelectionBlockKind) : 0;
    if (!pageTable) {
        // The selection stays in memory and no file is left open.
        mac::FSClose(ref);
        unlink(path.c_str());
        // When err is still noErr here, it was the page table's allocation that failed.
        return Error(err != mac::noErr ? err : int16_t(-108));
    }
    // No page is in memory yet, so the entries all start at 0.
    std::memset(CacheHandleData(pageTable), 0, size_t(pages) * 4);
    SwapState& s = Swap();
    // Nothing after this point can return an error, so the file is recorded as open only when the
    // entry is sure to become paged.
    s.fileRef = ref;
    s.table = table;
    s.process = CurrentProcess();
    DisposeRecordBlock(e->selection);
    e->selection = pageTable;
    e->paged = 1;
    return 0;
}

int16_t OpenSelectionFile(int16_t table) {
    SwapState& s = Swap();
    // The process counts too: the same table has a separate file for each process.
    if (s.table == table && s.process == CurrentProcess()) return 0;
    // The previous file is closed before the new one is tried, so after a failure no file is open.
    CloseOpen();
    const std::string path = EntryFolder(table) + SwapFileName(table, CurrentProcess());
    int16_t ref = 0;
    const OSErr err = mac::OpenFileByPath(path.c_str(), mac::fsRdWrPerm, &ref);
    if (err != mac::noErr) return Error(err);  // nothing is recorded as open
    s.fileRef = ref;
    s.table = table;
    s.process = CurrentProcess();
    return 0;
}

int16_t OpenSelectionFileTable() { return Swap().table; }
int16_t OpenSelectionFileProcess() { return Swap().process; }

void SetSelectionSwapFolder(const std::string& folder) {
    // The open file belongs to the folder being left.
    CloseOpen();
    // File names are appended directly, so "/x" becomes "/x/". An empty folder stays empty, and
    // EnsureFolder then makes a private one when next called.
    Swap().folder = folder.empty() || folder.back() == '/' ? folder : folder + "/";
    Swap().madeFolder = false;
}
std::string SelectionSwapFolder() {
    // Asking for the folder makes it if there is none; if that fails, the result is empty.
    EnsureFolder();
    return Swap().folder;
}

void StartSelectionSwapFiles() {
    SelectionFileHooks h;
    h.swapSelectionToFile = SwapSelectionToFile;
    h.openSelectionFile = OpenSelectionFile;
    h.readOpenFile = HookRead;
    h.writeOpenFile = HookWrite;
    h.openFileLength = HookLength;
    h.closeSelectionFile = HookClose;
    h.deleteSelectionFile = HookDelete;
    h.renameToNamedFile = HookToNamed;
    h.renameFromNamedFile = HookFromNamed;
    h.deleteNamedFile = HookDeleteNamed;
    h.readNamedFile = HookReadNamed;
    SetSelectionFileHooks(h);
    // Read, changed and set back, so that the other purge hooks stay as they were.
    CachePurgeHooks purge = GetCachePurgeHooks();
    purge.pageOutSelections = PageOutSelectionsKeepingOpenFile;
    SetCachePurgeHooks(purge);
}

void ResetSelectionSwapFiles() {
    CloseOpen();
    // Runs after the file is closed and before the state, which holds the path, is cleared. rmdir
    // refuses a folder that still has files in it, so those remain.
    if (Swap().madeFolder) rmdir(Swap().folder.c_str());
    Swap() = SwapState{};
    SetSelectionFileHooks(SelectionFileHooks());
    CachePurgeHooks purge = GetCachePurgeHooks();
    purge.pageOutSelections = nullptr;
    SetCachePurgeHooks(purge);
}
