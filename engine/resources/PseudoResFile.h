// One open pseudo resource file (format in PseudoResFormat.h): opening,
// creating, writing back and closing the file, its single resources, names,
// attributes and claims, and its free-space map and space checks.
//
// The map is held as the file's memory image: a type list handle (i16 count N,
// byte 2 the map-changed flag, u32 slots 1..N the type block handles) and one
// handle per type block (i16 count, u32 type, 20-byte PseudoMapEntry records
// in machine order whose first field is the data handle). Indices are 1-based.
//
// The chain of open files, the current file and the global entry points are
// the pseudo resource manager's; it reaches this class through the operations
// below and installs PseudoResHooks so this class can reach it back.
//
// Writing back is crash-safe: UpdateResFile writes changed data records and
// the map to room the stored header does not use (so the map moves on every
// update), then free-space pages and the page directory, flushes, writes the
// header and flushes again. Room freed since the last update stays marked in
// use until the new header is on disk, so a crash at any step leaves a file
// that opens with the old or the new contents. A close without update writes
// back only the stored header with the open mark cleared.
//
// The open mark (header flags bit 0) is written at opening and cleared at
// closing without a sync of its own: both writes change only the flags word
// of a header whose other bytes are already on disk, so a crash keeps either
// word and the same contents, and nothing reads the mark as a sign of
// damage (the manager forces past it; the writer's lock excludes a second
// writer). A header written back carries the mark and is synced with the
// write-back, so an opening that changed the file leaves its mark durable.
//
// A writer holds an exclusive open-file-description lock (fcntl F_OFD_SETLK)
// on the whole file while it has it open. The file layer's own sharing rule
// already refuses a second writer with -49; where that rule does not reach
// (another program's lock, a file system without it) this lock refuses it
// with -47. Readers take no lock and are never blocked.
//
// A reader (a file opened read-only) may see the file written back by a
// writer in another process. Its map stays right through one write-back (the
// room it points to is kept until the new header is stored) but not through
// two: the second may reuse that room. So a reader checks, after every read
// of data from the disk, that the header is still the one its map was read
// under (all of it but the open mark, including the change stamp every
// writer bumps in the header's spare bytes); the map, directory and pages it
// reads at opening are checked the same way. When the file changed, what was
// read is dropped and the map is read again: handles already given out keep
// their identity and get the new data (a locked one whose size changed is
// left to its holder with the old data, and the entry gets a new handle); a
// resource gone from the file is forgotten, its handle left to its holder.
// A reader holding changes of its own in memory does not reload: its reads
// from the disk answer kErrFileChanged. Until it reads from the disk, a
// reader answers from the map and the data it already has, a consistent
// picture of the file as it was; RefreshIfChanged brings it up to date.
#pragma once

#include <cstdint>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/resources/PseudoResFormat.h"
#include "platform/toolbox/FileManager.h"
#include "platform/toolbox/Memory.h"
#include "toolbox/objects/VObject.h"

using pseudo::PseudoFileHeader;
using pseudo::PseudoMapEntry;

class CPseudoResFile;
class CPseudoCustResFile;  // the alternate file, a subclass built with the manager
class ModuleMgr;
class VWordArray;
class VLongArray;
template <typename T>
class VListOf;

// ---- state of the layer (one set for the program)

// Last error of the layer; the scheduler saves and restores it per process.
extern int16_t PseudoResError;
// When 0, gets make empty handles without reading data.
extern int16_t PseudoResLoad;
// Next file reference (1..32,767, wrapping to 1).
extern int16_t gPseudoFileRefCounter;

// Progress routine of the checks and reports: non-zero cancels.
using PseudoProgressProc = int32_t (*)(int32_t done, int32_t total, int32_t refValue);

// Converts one resource's data in place; answers whether the type was known.
using PseudoSwapProc = bool (*)(bool swapNeeded, uint32_t type, uint32_t size, void* data);

// What this class needs from the manager and from later subsystems. Every
// hook may be null; the neutral default then applies (given per hook).
struct PseudoResHooks {
    // Construction / destruction: the global list of file objects (default none).
    void (*registerFile)(CPseudoResFile* file) = nullptr;
    void (*unregisterFile)(CPseudoResFile* file) = nullptr;
    // A successful Open or Create links the file first and current in the
    // chain; destruction unlinks it and forgets it as structure file.
    void (*linkFile)(CPseudoResFile* file) = nullptr;
    void (*unlinkFile)(CPseudoResFile* file) = nullptr;
    // The manager's current file (default: none).
    CPseudoResFile* (*currentFile)() = nullptr;
    // 'NAM#' 128 through the chain for GetIDByName (default: this file's own).
    Handle (*getChainResource)(uint32_t type, int16_t id, bool includeProtected) = nullptr;
    // The change counter of (type, id) (default: nothing).
    void (*noteResourceChange)(uint32_t type, int16_t id) = nullptr;
    // Listener notices: 1 changed, 2 added, 3 removed (default: nothing).
    void (*notifyListeners)(int16_t code, uint32_t type, int16_t id) = nullptr;
    // Number of the running engine process (default 0).
    uint16_t (*currentProcess)() = nullptr;
    // Two-button confirmation of string index of list id: 0 accept, -128
    // cancel (default 0: the dialog's default button).
    int16_t (*confirm)(int16_t listId, int16_t index) = nullptr;
    // Key of protected data from the module manager (default 0: none).
    uint32_t (*moduleKey)(ModuleMgr* manager, uint32_t type, int16_t id) = nullptr;
    // Byte order of resource data for big-endian files (default: the
    // engine's per-type conversion, SwapResourceToNative / SwapResourceToStored).
    PseudoSwapProc swapToNative = nullptr;
    PseudoSwapProc swapToStored = nullptr;
    // Close of an alternate file with update (default: nothing).
    void (*closeAlternateFile)(CPseudoCustResFile* file) = nullptr;
};
void SetPseudoResHooks(const PseudoResHooks& hooks);
const PseudoResHooks& GetPseudoResHooks();

// The toolbox date-time count: local seconds since 1 January 1904.
uint32_t PseudoDateTimeNow();

// Lets a test stop writes at a chosen point, as a crash would: every write and
// flush of a file that has a gate asks it first; a refused one does nothing
// and fails with ioErr.
class PseudoWriteGate {
public:
    virtual ~PseudoWriteGate() = default;
    virtual bool AllowWrite() = 0;
};

// Visitor of VisitResource.
class PseudoResourceVisitor : public VObject {
public:
    virtual bool Visit(CPseudoResFile* file, int16_t typeIndex, int16_t entryIndex, Handle data) = 0;
};

// Record of FindDuplicateIds and BuildResourceIndex (18 bytes, machine order).
#pragma pack(push, 1)
struct PseudoResourceIndexRecord {
    uint32_t type = 0;
    int16_t id = 0;
    uint32_t size = 0;
    uint32_t offset = 0;
    uint32_t stamp = 0;
};
#pragma pack(pop)
static_assert(sizeof(PseudoResourceIndexRecord) == 18);

// Changes with every added, changed, renamed or removed resource of any
// pseudo resource file: what caches something derived from resources
// compares it to know it is still current.
uint32_t PseudoResourceEditStamp();

class CPseudoResFile : public VObject {
public:
    CPseudoResFile(const mac::FSSpec& fileSpec, bool readOnly);
    ~CPseudoResFile() override;
    CPseudoResFile(const CPseudoResFile&) = delete;
    CPseudoResFile& operator=(const CPseudoResFile&) = delete;

    // ---- virtual operations in slot order
    virtual bool Open(bool force);
    virtual bool Create(uint32_t creator, uint32_t fileType);
    virtual bool AddResource(Handle h, uint32_t type, int16_t id, int16_t flag);
    virtual bool AddResourceFromHandle(Handle h, uint32_t type, int16_t id, uint32_t stamp);
    virtual bool AddResourceData(const void* data, int32_t size, uint32_t type, int16_t id, uint32_t stamp);
    virtual int16_t GetIDByName(uint32_t type, const uint8_t* name, bool includeProtected);
    // name: room for 32 bytes (a Pascal string of at most 31 characters).
    virtual bool GetResName(uint32_t type, int16_t id, uint8_t* name);
    virtual bool SetResName(uint32_t type, int16_t id, const uint8_t* name);
    virtual Handle GetNamesOfType(uint32_t type);
    virtual VWordArray* GetIDsOfType(uint32_t type);
    virtual VLongArray* GetTypes();
    virtual int32_t GetResourceSize(uint32_t type, int16_t id);
    virtual uint32_t GetIndType(int16_t index);
    virtual Handle GetResourceCopy(uint32_t type, int16_t id, uint32_t* stamp);
    virtual Handle Get1Resource(uint32_t type, int16_t id, bool includeProtected);
    virtual bool VisitResource(uint32_t type, int16_t id, bool includeProtected, PseudoResourceVisitor* visitor);
    virtual Handle Get1IndResource(uint32_t type, int16_t index, bool includeProtected);
    virtual int16_t ListResourcesOfType(uint32_t type, int16_t count, VListOf<Handle>* handles, VListOf<int16_t>* ids,
                                        VListOf<char*>* names);
    virtual bool RemoveAllOfType(uint32_t type);
    virtual bool RemoveResource(uint32_t type, int16_t id, bool includeProtected);
    virtual bool RemoveResourceByHandle(Handle h);
    virtual bool DropResource(uint32_t type, int16_t id);
    virtual bool WasPurgeable(Handle h);
    virtual int16_t CountTypes();
    virtual Handle GetLoadedHandle(uint32_t type, int16_t id);
    virtual bool GetResInfo(Handle h, int16_t* id, uint32_t* type);
    virtual bool TouchResource(Handle h);
    virtual Handle BuildResourceIndex();
    virtual bool ChangedResource(Handle h, int16_t typeIndex, int16_t entryIndex);
    virtual bool FindEntry(uint32_t type, int16_t id, int16_t* typeIndex, int16_t* entryIndex, bool includeProtected);
    virtual bool WriteChangedResources();
    virtual bool UpdateResFile();
    // Deletes the object.
    virtual void CloseResFile(bool update);
    virtual bool FindEntryByHandle(Handle h, int16_t* typeIndex, int16_t* entryIndex);
    virtual bool SetHandleState(Handle h, int16_t operation);
    virtual bool LockResource(Handle h);
    virtual bool UnlockResource(Handle h);
    virtual bool MakePurgeable(Handle h);
    virtual bool MakeNonPurgeable(Handle h);
    virtual bool DetachResource(Handle h);
    virtual bool ProtectResource(Handle h);
    virtual void GetIndResAttrs(uint16_t* attributes, uint32_t type, int16_t index, int16_t* id);
    virtual uint32_t GetResourceStamp(uint32_t type, int16_t id, bool includeProtected);
    virtual uint32_t GetResourceStampByHandle(Handle h);
    virtual int16_t Count1Resources(uint32_t type, bool includeProtected);
    virtual int16_t Unique1ID(uint32_t type);
    virtual Handle FindDuplicateIds(PseudoProgressProc progress, int32_t refValue);
    virtual bool VerifyFreeMap(PseudoProgressProc progress, int32_t refValue);
    virtual bool AcceptsChanges() { return true; }
    virtual Handle SerializeMap();
    virtual bool ReleaseClaim(uint32_t type, int16_t id);
    virtual int16_t GetHolder(uint32_t type, int16_t id);
    virtual Handle GetAndClaim(uint32_t type, int16_t id, bool* busy, bool includeProtected);
    virtual int16_t FindTypeIndex(uint32_t type);
    virtual bool WriteMap();

    // ---- file as a whole
    bool OpenVersion1();
    OSErr SeekTo(uint32_t offset);
    OSErr ReadBytes(void* buffer, int32_t count);
    OSErr WriteBytes(const void* buffer, int32_t count);
    OSErr OpenFork(bool readOnly);
    void CloseFork();
    PseudoFileHeader BuildHeader(uint32_t flags) const;
    uint32_t ComputeMapSize() const;
    void DisposeMap();
    void SetSignature(uint32_t signature);
    int32_t PurgeHandles(int32_t byteCount);
    void SetHeaderFields(const PseudoFileHeader& header);

    // ---- free space
    // The offset of room for byteCount bytes, or -1 (error -34) when the file
    // would pass 4 GiB.
    int64_t AllocateSpace(uint32_t byteCount);
    void FreeSpace(uint32_t offset, uint32_t byteCount);
    Handle LoadFreePage(int32_t page);
    int64_t FindFreeRun(int32_t pageCount, int32_t blockCount);
    // 0, 1 (page beyond the array) or -7 (a block already free).
    int16_t ClearPageBits(Handle pageArray, uint32_t offset, uint32_t byteCount);
    // Data bytes (records + 8 each), overhead (header, map, pages) and the
    // physical end of file.
    void GetSpaceStatistics(uint32_t* dataBytes, uint32_t* overheadBytes, int64_t* fileLength);

    // ---- single resources
    Handle LoadEntry(int16_t typeIndex, int16_t entryIndex);
    // Loads every entry of the type that holds no data yet, reading records
    // that lie near each other in one read (a writer only: a reader's reads
    // check the header after each one). The number of entries loaded.
    int32_t PreloadType(uint32_t type);
    bool RemoveEntry(int16_t entryIndex, int16_t typeIndex);
    int16_t GetHolderOf(uint32_t type, int16_t id) const;
    void SetHolder(uint32_t type, int16_t id, int16_t process);
    void DropHolder(uint32_t type, int16_t id);
    // The XOR obfuscation of protected data (attribute 0x0800), in place on
    // data in its stored form; its own inverse. Not access control.
    void ScrambleResourceData(uint8_t* data, int32_t size, const PseudoMapEntry& entry, uint32_t type);
    bool IsResourceProtected(Handle h, bool* secondScheme);
    bool UnprotectResource(Handle h);

    // ---- accessors
    uint32_t GetRoleTag() const { return fRoleTag; }
    void SetRoleTag(uint32_t tag) { fRoleTag = tag; }
    int16_t GetFileRef() const { return fFileRef; }
    int16_t GetForkRef() const { return fForkRef; }
    CPseudoResFile* GetNextFile() const { return fNextFile; }
    void SetNextFile(CPseudoResFile* next) { fNextFile = next; }
    // The alternate file beside this one (AlternateResFile.h), made and
    // opened on the first call; its file is created at the first write.
    CPseudoCustResFile* OpenAlternateFile(int32_t unused, uint32_t creator);
    CPseudoCustResFile* GetAlternateFile() const { return fAlternateFile; }
    void SetAlternateFile(CPseudoCustResFile* file) { fAlternateFile = file; }
    const mac::FSSpec& GetFileSpec() const { return fFileSpec; }
    bool IsReadOnly() const { return fReadOnly; }
    bool IsNative() const { return fNative; }
    bool WasOpenFlagSeen() const { return fOpenFlagSeen; }
    uint32_t GetSignature() const { return fSignature; }
    uint32_t GetLogicalSize() const { return fLogicalSize; }
    uint32_t GetMapOffset() const { return fMapOffset; }
    uint32_t GetMapSize() const { return fMapSize; }
    uint32_t GetDirectoryOffset() const { return fDirectoryOffset; }
    int32_t GetPageCount() const;
    // A reader: reads the map again when the file was written back since the
    // map was read; false (kErrFileChanged or the error of the reading) when
    // the map could not be brought up to date. A writer: true.
    bool RefreshIfChanged();
    ModuleMgr* GetModuleManager() const { return fModuleMgr; }
    void SetModuleManager(ModuleMgr* manager) { fModuleMgr = manager; }
    // Tests: a gate asked before every write (null: none). Not owned.
    void SetWriteGate(PseudoWriteGate* gate) { fWriteGate = gate; }
    // A working copy that nothing opens before its writer has synced it
    // whole and renamed it into place: its write-backs keep their order but
    // skip their syncs, which protect only a file a crash could leave as the
    // one opened, and room given up is free at once. The writer syncs it
    // once before the rename.
    void SetSyncedByCaller(bool byCaller) { fSyncedByCaller = byCaller; }
    // The entry at (typeIndex, entryIndex); false when out of range.
    bool GetEntry(int16_t typeIndex, int16_t entryIndex, PseudoMapEntry* entry) const;
    // Whether block b is marked in use in the page cache (loading the page).
    bool IsBlockInUse(uint32_t block);
    // The entry VerifyFreeMap last found bad; false when it found none.
    bool GetVerifyFailure(int16_t* typeIndex, int16_t* entryIndex) const;

protected:
    // Map image helpers.
    int16_t TypeCount() const;
    Handle TypeBlock(int16_t typeIndex) const;
    int16_t EntryCount(int16_t typeIndex) const;
    uint32_t TypeOfBlock(int16_t typeIndex) const;
    void PutEntry(int16_t typeIndex, int16_t entryIndex, const PseudoMapEntry& entry);
    void SetMapChanged();
    bool IsMapChanged() const;
    int16_t AppendType(uint32_t type);
    int16_t AppendEntry(int16_t typeIndex);
    void CloseEntryGap(int16_t typeIndex, int16_t entryIndex);
    uint16_t CurrentProcess() const;
    uint32_t KeyFor(const PseudoMapEntry& entry, uint32_t type) const;
    void SwapToNative(uint32_t type, Handle h);
    void SwapToStored(uint32_t type, Handle h);
    OSErr WriteRecord(const PseudoMapEntry& entry, uint32_t type, Handle data);
    OSErr ReadMap(uint32_t noteTime, bool version1);
    OSErr ReadDirectory();
    // Whether the bytes lie inside the file as it is on disk now.
    bool FitsInFile(uint32_t offset, uint32_t length);
    OSErr OpenAndReadMap(bool force, uint32_t now, bool* headerWriteFailed);
    OSErr ReadMapUnder(const uint8_t header[pseudo::kHeaderSize], bool force, uint32_t now, bool* headerWriteFailed);
    // The header bytes on disk now (PseudoResError kept); false when they
    // cannot be read.
    bool ReadHeaderBytes(uint8_t out[pseudo::kHeaderSize]);
    // Whether the file is still the one the map was read from (always true
    // for a writer, whose lock keeps other writers out).
    bool MapMatchesFile();
    // A reader whose file changed: the map read again, handles carried over.
    bool ReloadMap();
    // After a read that answered kErrFileChanged: whether the map was read
    // again so that the read may be tried once more (a few times at most).
    bool ReloadAfterChange(int32_t* attempt);
    bool HasUnsavedChanges() const;
    // The data of an entry read from the disk into a new handle, in memory
    // form; 0 with PseudoResError when it cannot be had.
    Handle ReadEntryData(const PseudoMapEntry& entry, uint32_t type);
    // Room allocated since the last stored header stops counting as fresh:
    // a header that points to it may have reached the file.
    void ForgetFreshSpace();
    int16_t AskAboutOpenMark();
    OSErr WriteNewFile();
    OSErr WriteHeader(const PseudoFileHeader& header);
    OSErr Flush();
    bool LockForWriting();
    void DisposePages();
    OSErr PlaceChangedRecord(int16_t typeIndex, int16_t entryIndex, PseudoMapEntry* entry, Handle data);
    // Room for several records at once: one search of the free map, the
    // records laid end to end on block boundaries, each noted as fresh on its
    // own (so each can be given back alone). False (nothing allocated) when
    // no run of that size can be had.
    bool AllocateRecordRun(std::span<const uint32_t> lengths, std::vector<uint32_t>* offsets);
    // A changed record's bytes as stored (head, then the data swapped and
    // scrambled) into out, which holds at least its length.
    void StoredRecordBytes(const PseudoMapEntry& entry, uint32_t type, Handle data, uint8_t* out);
    OSErr WriteMapToNewArea();
    OSErr MoveDirectoryIfFull();
    OSErr WriteDirtyPages();
    OSErr WriteDirectory();
    OSErr ExtendToLogicalSize();
    uint32_t DirectoryArea(int32_t entries) const;
    // Room allocated since the last stored header (free to overwrite or to
    // give back at once), and room to give back once the next header is stored.
    bool IsFresh(uint32_t offset) const;
    // A changed record of this length may be written over the room its
    // entry names: room of the same length that no stored header needs.
    bool MayRewriteInPlace(const PseudoMapEntry& entry, uint32_t length) const;
    void ReleasePendingFrees();
    void ReleaseBlocks(uint32_t firstBlock, uint32_t lastBlock);
    // False when a page cannot be had (memory or read error).
    bool MarkBlocks(uint32_t firstBlock, uint32_t lastBlock, bool inUse);
    bool AddPage();
    Handle NameTable();
    int32_t FindNameRecord(Handle names, uint32_t type, int16_t id, int32_t* typeRecordAt);
    // The lookup index of the map (see fIndex).
    void InvalidateIndex() { fIndexValid = false; }
    void BuildIndex();
    bool IndexValid() const { return fIndexValid && fIndexedList == fTypeList; }
    // The first entry of a block carrying id; 0 when none.
    int16_t ScanForId(int16_t typeIndex, int16_t id) const;
    void IndexAddId(int16_t typeIndex, int16_t id, int16_t entryIndex);
    void IndexDropId(int16_t typeIndex, int16_t id, int16_t entryIndex);
    void IndexDropHandle(Handle h, uint32_t type, int16_t id);

    uint32_t fRoleTag = pseudo::kRoleNone;
    int16_t fForkRef = 0;
    int16_t fFileRef = 0;
    uint32_t fLogicalSize = 0;
    uint32_t fMapOffset = 0;
    uint32_t fDirectoryOffset = 0;
    uint32_t fMapSize = 0;
    int32_t fSwapMode = -1;
    Handle fPageDirectory = 0;
    Handle fPageCache = 0;
    Handle fTypeList = 0;
    CPseudoResFile* fNextFile = nullptr;
    CPseudoCustResFile* fAlternateFile = nullptr;
    mac::FSSpec fFileSpec{};
    bool fReadOnly = false;
    bool fDirectoryChanged = false;
    bool fNative = true;
    bool fOpenFlagSeen = false;
    uint32_t fSignature = pseudo::kSignatureNew;
    ModuleMgr* fModuleMgr = nullptr;
    // ResourceHolders: (type, id) -> process, as a handle of 8-byte records
    // (u32 type, i16 id, i16 process) sorted by type then id.
    Handle fHolders = 0;

    // The header as last stored (what a close without update writes back).
    PseudoFileHeader fStoredHeader{};
    // The change stamp of the last header written back or tried.
    uint32_t fChangeStamp = 0;
    // The header bytes on disk (file order) when the map was read.
    uint8_t fMapHeader[pseudo::kHeaderSize] = {};
    // Space freed since the last stored header: (offset, bytes) pairs, kept
    // in use until the next header is on disk.
    Handle fPendingFrees = 0;
    Handle fFreshSpace = 0;
    int16_t fBadType = 0;
    int16_t fBadEntry = 0;
    uint32_t fDirectoryArea = 0;
    bool fLocked = false;
    PseudoWriteGate* fWriteGate = nullptr;
    // The fork's mark as this object last set it, and the physical end of
    // file as a writer last learnt it (-1: ask the file). Only the writer,
    // who holds the lock, moves the end, so its size is asked once.
    bool fSyncedByCaller = false;
    int64_t fMark = 0;
    int64_t fKnownEnd = -1;
    // Bytes of the file read ahead by PreloadType, from fStagedAt on: the
    // record reads it covers are served from them.
    std::vector<uint8_t> fStaged;
    int64_t fStagedAt = -1;
    int64_t PhysicalEnd();

    // Finding a resource by walking the map costs a handle look-up per entry,
    // and a structure holds thousands of methods: an index of the map, built
    // on the first look-up and kept by every change of the map's entries.
    // Per type block (in block order): its type, and each id's first entry
    // (the one a walk finds) with how many entries of the block carry it.
    struct IdSlot {
        int16_t entry = 0;
        int16_t count = 0;
    };
    struct TypeSlot {
        uint32_t type = 0;
        std::unordered_map<int16_t, IdSlot> ids;
    };
    std::vector<TypeSlot> fIndex;
    // Each loaded handle's (type, id): every write of a resource finds its
    // entry by handle, in every open file.
    std::unordered_map<Handle, std::pair<uint32_t, int16_t>> fHandleIndex;
    // The type list the index was built for; another one means build again.
    Handle fIndexedList = 0;
    bool fIndexValid = false;
};
