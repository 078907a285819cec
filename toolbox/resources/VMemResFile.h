// A resource file held in one memory block: a 12-byte header ('VRES', a
// version, a record count) and records of a 48-byte header (marker, type,
// name, size, id, reserved) followed by the data padded to 4 bytes. The block
// belongs to the caller; this object indexes the records, hands out their
// data as memory-manager blocks and writes the whole image back in host byte
// order, sorted by type then id. An image of the other byte order is read
// and its data converted by type on first use.
//
// Every count and offset of an image is checked against the image's size; a
// damaged image does not open (GetLoadError tells why) and is never written.
// Loading alone does not make the store dirty unless the image was in the
// other byte order, which Update then rewrites in host order.
#pragma once

#include <cstdint>
#include <vector>

#include "toolbox/resources/VResourceFile.h"

// Stored-form constants.
inline constexpr uint32_t kMemResTag = 0x56524553;      // 'VRES'
inline constexpr uint32_t kMemResVersion = 0x30313030;  // '0100'
inline constexpr uint32_t kMemResMarker = 0x8E8EA1A1;   // bytes A1 A1 8E 8E in host order
inline constexpr uint32_t kMemResHeaderSize = 12;
inline constexpr uint32_t kMemResRecordHeaderSize = 48;
inline constexpr int32_t kMemResMaxNameLength = 31;

// Answers of Update and GetLoadError.
inline constexpr int16_t kMemResErrNotOpen = 400;
inline constexpr int16_t kMemResErrMemory = 100;
inline constexpr int16_t kMemResErrDamaged = mac::mapReadErr;  // the image is not a sound 'VRES' image
inline constexpr int16_t kMemResErrNoFreeID = -1;              // GetUniqueID: every id is used

class VMemResFile : public VResourceFile {
public:
    // Read-only view of an image held at data; nothing is ever written.
    VMemResFile(const void* data, uint32_t size);
    // Over a caller's block: create starts an empty file without reading the
    // block; otherwise the block is loaded. A null store leaves the file not open.
    VMemResFile(Handle store, bool create);
    VMemResFile(const VMemResFile&) = delete;
    VMemResFile& operator=(const VMemResFile&) = delete;
    // Writes a dirty, writable file first; the store is left to its owner.
    ~VMemResFile() override;

    int16_t AddData(uint32_t type, int16_t id, const VString* name, const void* data, uint32_t size) override;
    bool Remove(ResHandle h) override;
    bool RemoveByID(uint32_t type, int16_t id) override;
    bool RemoveByName(uint32_t type, const VString& name) override;
    ResHandle GetByCName(uint32_t type, const char* name, bool* isCopy) override;
    ResHandle GetByPName(uint32_t type, const uint8_t* name, bool* isCopy) override;
    ResHandle GetByText(uint32_t type, const VString& text, bool* isCopy) override;
    ResHandle GetByID(uint32_t type, int16_t id, bool* isCopy) override;
    int16_t GetID(ResHandle h) override;
    int16_t GetIDAt(uint32_t type, int16_t index) override;
    int16_t GetIDByPName(uint32_t type, const uint8_t* name) override;
    int16_t GetIDByCName(uint32_t type, const char* name) override;
    int16_t GetIDByName(uint32_t type, const VString& name) override;
    std::unique_ptr<LangLongArray> GetTypes() override;
    // An unused id of the type, kMemResErrNoFreeID when 1..31999 are all used.
    int16_t GetUniqueID(uint32_t type) override;
    std::unique_ptr<LangTextArray> GetNames(uint32_t type) override;
    std::unique_ptr<LangWordArray> GetIDs(uint32_t type) override;
    void ReleaseByID(uint32_t type, int16_t id) override;
    void Release(ResHandle h) override;
    int16_t Update() override;
    ResHandle GetAt(uint32_t type, int16_t index, bool* isCopy) override;
    void GetNameByID(VString& out, uint32_t type, int16_t id) override;
    void GetName(VString& out, ResHandle h) override;
    bool IsOpen() const override { return fOpen; }
    int32_t Count(uint32_t type) override;
    void* Lock(ResHandle h) override;
    void Unlock(ResHandle h) override;
    uint32_t GetSize(ResHandle h) override;
    bool SetSize(ResHandle h, uint32_t size) override;
    Handle Detach(ResHandle h) override;
    void Save(ResHandle h) override;
    uint32_t GetSizeByID(uint32_t type, int16_t id) override;
    bool RemoveType(uint32_t type) override;
    void SetName(uint32_t type, int16_t id, const VString& name) override;
    bool Exists(uint32_t type, int16_t id) override;
    int32_t GetCharSet() const override;

    // Why the image did not open: 0, or kMemResErrDamaged / kMemResErrMemory.
    int16_t GetLoadError() const { return fLoadError; }
    bool IsModified() const { return fModified; }
    bool IsReadOnly() const { return fReadOnly; }
    bool IsForeignOrder() const { return fForeign; }
    uint32_t GetVersion() const { return fVersion; }

private:
    struct Record;

    void Load(const uint8_t* image, uint32_t size);
    void FreeRecords();
    bool CanChange() const { return fOpen && !fReadOnly; }

    // The store's bytes and size, locking a block store until EndStore.
    const uint8_t* BeginStore(uint32_t* size);
    void EndStore();

    // First index entry of (type, id) or the place it would go.
    size_t LowerBound(uint32_t type, int16_t id) const;
    Record* Find(uint32_t type, int16_t id) const;
    // The range of index entries of a type.
    void TypeRange(uint32_t type, size_t* first, size_t* last) const;
    Record* FindLoaded(ResHandle h) const;
    Record* FindByName(uint32_t type, const VString& name) const;
    void JoinLoaded(Record* r);
    void LeaveLoaded(Record* r);
    void RemoveRecord(Record* r);
    void ConvertFromOtherOrder(uint32_t type, uint32_t size, void* data) const;

    Handle fStore = 0;
    const uint8_t* fView = nullptr;  // read-only mode
    uint32_t fViewSize = 0;
    bool fStoreLocked = false;
    bool fStoreWasLocked = false;
    bool fReadOnly = false;
    bool fOpen = false;
    bool fModified = false;
    bool fForeign = false;
    uint32_t fVersion = kMemResVersion;
    int16_t fLoadError = 0;
    // Sorted by type (unsigned) then id (signed); owns the records.
    std::vector<Record*> fIndex;
    // Records whose blocks are handed out (intrusive, so joining never fails).
    Record* fLoadedHead = nullptr;
};
