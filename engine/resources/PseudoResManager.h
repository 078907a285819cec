// The pseudo resource manager: the chain of open pseudo resource files
// (newest first), the current file, the layer's last error and the global
// entry points through which the rest of the engine reaches resources.
//
// The layer's state is one set for the whole program (the manager, the list
// of every constructed file object, the reference counter, the load switch);
// only PseudoResError belongs to each process, and the scheduler saves and
// restores it with GetPseudoResError()/SetPseudoResError() on every switch.
// Entry points never fail loudly: they leave a code in PseudoResError and
// answer a neutral value.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/resources/PseudoResFile.h"
#include "platform/toolbox/FileManager.h"
#include "platform/toolbox/Memory.h"

using PseudoResType = uint32_t;  // four-character code, first character in the high byte

inline constexpr PseudoResType kUnknownResType = 0x3F3F3F3F;  // '????'
inline constexpr PseudoResType kNoResInfoType = 0x21212121;   // '!!!!'
inline constexpr int16_t kNoResInfoId = -10000;

// --- the layer's state beyond what the file class keeps (PseudoResFile.h:
// PseudoResError, PseudoResLoad, the reference counter)
// The scheduler's pair for saving and restoring the per-process error.
int16_t GetPseudoResError();
void SetPseudoResError(int16_t code);
// 0x4446 once the layer is initialised, 0 before.
uint16_t PseudoRecordTag();

// What the layer needs of the scheduler, installed by the process kernel.
// Defaults: process 0, and no way to wait (a busy claim is then not waited for).
struct PseudoProcessHooks {
    uint16_t (*currentProcess)() = nullptr;
    // Puts the process to sleep for the ticks and gives the processor up.
    void (*sleepAndYield)(uint16_t process, uint32_t ticks) = nullptr;
};
void SetPseudoProcessHooks(const PseudoProcessHooks& hooks);
const PseudoProcessHooks& GetPseudoProcessHooks();

class CPseudoResManager {
public:
    CPseudoResManager();
    virtual ~CPseudoResManager();
    CPseudoResManager(const CPseudoResManager&) = delete;
    CPseudoResManager& operator=(const CPseudoResManager&) = delete;

    // Adds go to the current file; -4 without one.
    virtual bool AddResource(Handle h, PseudoResType type, int16_t id, int16_t flag);
    virtual bool AddResourceData(const void* data, int32_t size, PseudoResType type, int16_t id, uint32_t stamp);
    virtual Handle GetResource(PseudoResType type, int16_t id, bool includeProtected);
    virtual bool VisitResource(PseudoResType type, int16_t id, bool includeProtected, PseudoResourceVisitor* visitor);
    virtual int16_t GetIDByName(PseudoResType type, const uint8_t* name, bool includeProtected);
    virtual bool GetResName(PseudoResType type, int16_t id, uint8_t* nameOut);
    virtual bool SetResName(PseudoResType type, int16_t id, const uint8_t* name);
    // Listings of the current file; -4 and null without one.
    virtual Handle GetNamesOfType(PseudoResType type);
    virtual VWordArray* GetIDsOfType(PseudoResType type);
    virtual VLongArray* GetTypes();
    virtual int32_t GetResourceSize(PseudoResType type, int16_t id);
    virtual bool WriteResource(Handle h);
    virtual Handle GetLoadedHandle(PseudoResType type, int16_t id);
    // The registered file whose map holds the handle, newest object first.
    virtual CPseudoResFile* FindOwnerFile(Handle h, int16_t* typeIndex = nullptr, int16_t* entryIndex = nullptr);

    CPseudoResFile* FindFileHolding(PseudoResType type, int16_t id, bool includeProtected);
    void UnlinkFile(CPseudoResFile* file);
    void MakeCurrent(CPseudoResFile* file);
    void Link(CPseudoResFile* file);
    bool IsInChain(const CPseudoResFile* file) const;

    CPseudoResFile* CurrentFile() const { return fCurrentFile; }
    CPseudoResFile* FirstFile() const { return fFirstFile; }

private:
    CPseudoResFile* fCurrentFile = nullptr;
    CPseudoResFile* fFirstFile = nullptr;
};

// --- setup and files
void InitPseudoResManager();
// Closes every file (without update) and ends the manager; for shut-down and tests.
void ShutdownPseudoResManager();
CPseudoResManager* CurrentPseudoResManager();

// References: 0 on failure.
int16_t PseudoCreateResFile(const mac::FSSpec& fileSpec, uint32_t creator, uint32_t fileType);
CPseudoResFile* NewCreatedPseudoResFile(const mac::FSSpec& fileSpec, uint32_t creator, uint32_t fileType);
// Forces past the open mark of a writer that is gone (a crash); a writer
// that still holds the file refuses the second one (-47 from its lock).
int16_t PseudoOpenResFile(const mac::FSSpec& fileSpec, bool readOnly);
CPseudoResFile* NewOpenedPseudoResFile(const mac::FSSpec& fileSpec, bool readOnly, bool force);
int16_t PseudoOpenVersion1ResFile(const mac::FSSpec& fileSpec);
// Paths are UTF-8 POSIX paths; -1 when no file fileSpec can be made of one.
int16_t PseudoOpenResFileAt(const char* path);
int16_t PseudoCreateResFileAt(const char* path, uint32_t fileType, uint32_t creator);

void PseudoUseResFile(int16_t reference);
int16_t PseudoCurResFile();
// Requests -348 and -343.
bool PseudoUpdateResFile(int16_t reference);
void PseudoCloseResFile(int16_t reference, bool update);
bool PseudoWriteChangedResources(int16_t reference);
bool PseudoIsResFileNative(int16_t reference);
bool PseudoAcceptsChanges(int16_t reference);
Handle PseudoBuildResourceIndex(int16_t reference);
void PseudoGetSpaceStatistics(int16_t reference, uint32_t* dataBytes, uint32_t* overhead, uint32_t* fileLength);
Handle PseudoFindDuplicateIds(int16_t reference, PseudoProgressProc progress, int32_t refCon);
bool PseudoVerifyFreeMap(PseudoProgressProc progress, int32_t refCon);

void SetStructureFile(CPseudoResFile* file);
CPseudoResFile* StructureFile();
CPseudoResFile* FindPseudoFileByRef(int16_t reference);

// Identities handed to clients are opaque random numbers, one per registered
// file, never object addresses.
uint32_t PseudoFileIdentity(const CPseudoResFile* file);
bool IsPseudoFileObject(uint32_t identity);
CPseudoResFile* PseudoFileFromIdentity(uint32_t identity);
// u16 count, then per file newest first: identity u32, role tag u32,
// reference u16, name as a Pascal string; machine order.
Handle ListOpenPseudoFiles();

// --- resources through the chain (current file first)
Handle PseudoGetResource(PseudoResType type, int16_t id, bool includeProtected);
int16_t PseudoGetIDByName(PseudoResType type, const uint8_t* name, bool includeProtected);
bool PseudoGetResName(PseudoResType type, int16_t id, uint8_t* nameOut);
bool PseudoSetResName(PseudoResType type, int16_t id, const uint8_t* name);
int32_t PseudoGetResourceSize(PseudoResType type, int16_t id);
Handle PseudoGetLoadedResource(PseudoResType type, int16_t id);
uint32_t PseudoGetResourceStamp(PseudoResType type, int16_t id, bool includeProtected);
bool PseudoRemoveResourceById(PseudoResType type, int16_t id, bool includeProtected);
bool PseudoDropResource(PseudoResType type, int16_t id);
Handle PseudoGetResourceCopy(PseudoResType type, int16_t id, uint32_t* stampOut);
int16_t PseudoGetResourceHolder(PseudoResType type, int16_t id);
Handle PseudoGetResourceAndClaim(PseudoResType type, int16_t id, bool* busyOut, bool includeProtected);
bool PseudoReleaseResourceClaim(PseudoResType type, int16_t id);
bool PseudoCheckResource(PseudoResType type, int16_t id);

// --- resources of the current file only
Handle PseudoGet1Resource(PseudoResType type, int16_t id);
Handle PseudoGet1IndResource(PseudoResType type, int16_t index, bool includeProtected);
int16_t PseudoCount1Resources(PseudoResType type, bool includeProtected);
int16_t PseudoUnique1ID(PseudoResType type);
int16_t PseudoCount1Types();
PseudoResType PseudoGet1IndType(int16_t index);
Handle PseudoGetNamesOfType(PseudoResType type);
Handle PseudoGetIDsOfTypeAsHandle(PseudoResType type, int16_t* countOut);
// The same ids as a plain list (empty without a current file).
std::vector<int16_t> PseudoIDsOfType(PseudoResType type);
Handle PseudoGetTypesAsHandle();
bool PseudoAddResource(Handle h, PseudoResType type, int16_t id);
bool PseudoAddResourceAlt(Handle h, PseudoResType type, int16_t id);
bool PseudoAddResourceData(const void* data, int32_t size, PseudoResType type, int16_t id, uint32_t stamp);
bool PseudoAddResourceFromHandle(Handle h, PseudoResType type, int16_t id);
bool PseudoAddResourceFromHandleStamped(Handle h, PseudoResType type, int16_t id, uint32_t stamp);
bool PseudoIsIndResourceProtected(PseudoResType type, int16_t index, int16_t* idOut);

// --- resources by handle (the owner among all registered files)
bool PseudoWriteResource(Handle h);
bool PseudoRemoveResource(Handle h);
bool PseudoHLock(Handle h);
bool PseudoHUnlock(Handle h);
bool PseudoHPurge(Handle h);
bool PseudoHNoPurge(Handle h);
bool PseudoDetachResource(Handle h);
bool PseudoSetHandleState(Handle h, int16_t operation);
bool PseudoProtectResource(Handle h, bool secondScheme);
bool PseudoUnprotectResource(Handle h);
bool PseudoWasPurgeable(Handle h);
bool PseudoIsResourceProtected(Handle h);
bool PseudoGetProtection(Handle h, bool* secondSchemeOut);
uint32_t PseudoGetResourceStampByHandle(Handle h);
bool PseudoGetResInfo(Handle h, int16_t* idOut, PseudoResType* typeOut);
int16_t PseudoHomeResFile(Handle h);
CPseudoResFile* PseudoFindOwner(Handle h, int16_t* referenceOut, int16_t* typeIndexOut, int16_t* entryIndexOut);
bool PseudoIsPseudoResource(Handle h);
void PseudoWaitAndClaimResource(Handle h);
void PseudoReleaseHandleClaim(Handle h);

// --- other
void PseudoSetResLoad(bool on);
bool SetPseudoError(int16_t code);
int32_t PurgePseudoResources(int32_t byteCount);
int32_t PseudoGrowZoneHook(int32_t byteCount);
