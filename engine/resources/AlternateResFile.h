// The alternate resource file of a pseudo resource file: a second pseudo
// file beside it, same name with the extension "Q7A" and file type 'BASA',
// that exists on disk only from the first write into it. It answers neutral
// values while its file is absent or closed, never joins the manager's chain
// (so chain-wide lookups never see it and it never becomes current), and
// its main file owns it: closing the main file closes it with update.
#pragma once

#include <cstdint>

#include "engine/resources/PseudoResFile.h"

inline constexpr uint32_t kAlternateFileType = 0x42415341;  // 'BASA'

class VString;

class CPseudoCustResFile : public CPseudoResFile {
public:
    // mainSpec locates the main file; the name gets the extension "Q7A".
    CPseudoCustResFile(const mac::FSSpec& mainSpec, bool readOnly, int32_t unused, uint32_t creator);
    ~CPseudoCustResFile() override;

    // ---- own: the base Open, then out of the chain again
    bool Open(bool force) override;

    // ---- created on the first write
    bool AddResource(Handle h, uint32_t type, int16_t id, int16_t flag) override;
    bool AddResourceFromHandle(Handle h, uint32_t type, int16_t id, uint32_t stamp) override;
    bool AddResourceData(const void* data, int32_t size, uint32_t type, int16_t id, uint32_t stamp) override;
    bool ChangedResource(Handle h, int16_t typeIndex, int16_t entryIndex) override;

    // ---- neutral while not open
    bool GetResName(uint32_t type, int16_t id, uint8_t* name) override;
    bool SetResName(uint32_t type, int16_t id, const uint8_t* name) override;
    Handle GetNamesOfType(uint32_t type) override;
    VWordArray* GetIDsOfType(uint32_t type) override;
    VLongArray* GetTypes() override;
    int32_t GetResourceSize(uint32_t type, int16_t id) override;
    uint32_t GetIndType(int16_t index) override;
    Handle GetResourceCopy(uint32_t type, int16_t id, uint32_t* stamp) override;
    Handle Get1Resource(uint32_t type, int16_t id, bool includeProtected) override;
    bool VisitResource(uint32_t type, int16_t id, bool includeProtected, PseudoResourceVisitor* visitor) override;
    Handle Get1IndResource(uint32_t type, int16_t index, bool includeProtected) override;
    int16_t ListResourcesOfType(uint32_t type, int16_t count, VListOf<Handle>* handles, VListOf<int16_t>* ids,
                                VListOf<char*>* names) override;
    bool RemoveResource(uint32_t type, int16_t id, bool includeProtected) override;
    bool RemoveResourceByHandle(Handle h) override;
    bool DropResource(uint32_t type, int16_t id) override;
    bool WasPurgeable(Handle h) override;
    int16_t CountTypes() override;
    Handle GetLoadedHandle(uint32_t type, int16_t id) override;
    bool GetResInfo(Handle h, int16_t* id, uint32_t* type) override;
    bool TouchResource(Handle h) override;
    Handle BuildResourceIndex() override;
    bool FindEntry(uint32_t type, int16_t id, int16_t* typeIndex, int16_t* entryIndex, bool includeProtected) override;
    bool WriteChangedResources() override;
    bool UpdateResFile() override;
    void CloseResFile(bool update) override;
    bool FindEntryByHandle(Handle h, int16_t* typeIndex, int16_t* entryIndex) override;
    bool SetHandleState(Handle h, int16_t operation) override;
    bool LockResource(Handle h) override;
    bool UnlockResource(Handle h) override;
    bool MakePurgeable(Handle h) override;
    bool MakeNonPurgeable(Handle h) override;
    bool DetachResource(Handle h) override;
    bool ProtectResource(Handle h) override;
    void GetIndResAttrs(uint16_t* attributes, uint32_t type, int16_t index, int16_t* id) override;
    uint32_t GetResourceStamp(uint32_t type, int16_t id, bool includeProtected) override;
    uint32_t GetResourceStampByHandle(Handle h) override;
    int16_t Count1Resources(uint32_t type, bool includeProtected) override;
    int16_t Unique1ID(uint32_t type) override;
    Handle FindDuplicateIds(PseudoProgressProc progress, int32_t refValue) override;
    bool VerifyFreeMap(PseudoProgressProc progress, int32_t refValue) override;
    int16_t FindTypeIndex(uint32_t type) override;
    bool WriteMap() override;

    // ---- own operations
    // Attribute 0x0800 of the resource holding h; false when not open.
    virtual bool IsResourceProtected(Handle h);
    // Creates (or opens) the file unless it is open; false with the error
    // in PseudoResError when that fails.
    virtual bool EnsureCreated();
    // The file's map is in memory.
    virtual bool IsOpen() const { return fTypeList != 0; }

    uint32_t GetFileType() const { return fFileType; }
    uint32_t GetCreator() const { return fCreator; }
    // The main file that owns this one (cleared when it lets go).
    void SetOwner(CPseudoResFile* owner) { fOwner = owner; }

    // Closes with update when open, then deletes the object.
    void CloseWithOwner();
    // Shows the message naming the file, once.
    void ReportDamaged();

private:
    // Takes the file out of the chain that Open or Create joined, keeping
    // the manager's current file as it was before.
    void LeaveChain(CPseudoResFile* current);

    uint32_t fFileType = kAlternateFileType;
    uint32_t fCreator = 0;
    CPseudoResFile* fOwner = nullptr;
    bool fDamageReported = false;
};

// Name of the alternate file of a main file named mainName (Pascal
// strings): the name up to its last '.', then "Q7A"; "Q7A" alone for a
// name without '.'. A longer stem is cut so that the result fits the 63
// characters an FSSpec name holds.
void AlternateFileName(const uint8_t* mainName, uint8_t* out);

// The message shown when the alternate file cannot be opened: it names the file.
void AlternateFileDamagedMessage(const uint8_t* fileName, VString& out);
