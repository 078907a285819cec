// The resources linked into a Windows module (an executable or a library),
// read straight from the module file: the DOS and PE headers, the section
// table and the resource directory tree (type, name and language levels).
// Module resources are read only and are found by name, not by number;
// their types are the system's four-character codes written as names, with
// a '_' in front of a code that starts with a digit ('7SAM' is _7SAM). A type
// with an integer identifier (a standard Windows type such as 6, the string
// tables) is listed by GetTypes as its number and is found by that number.
//
// The whole tree is checked when the module opens: every offset, RVA, count
// and size must lie inside the file, so a damaged module does not open and
// nothing is ever read out of bounds. The data of a resource is read from
// the file on its first Lock.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "toolbox/resources/VResourceFile.h"

class VPath;

// Why a module did not open (GetOpenError).
inline constexpr int16_t kWinResErrDamaged = mac::mapReadErr;
inline constexpr int16_t kWinResErrNoFile = mac::fnfErr;
inline constexpr int16_t kWinResErrRead = mac::ioErr;
inline constexpr int16_t kWinResErrMemory = mac::memFullErr;

class VWinResFile : public VResourceFile {
public:
    // Opens the module file at a path (UTF-8 of the text).
    explicit VWinResFile(const VString& path);
    explicit VWinResFile(const VPath& path);
    VWinResFile(const VWinResFile&) = delete;
    VWinResFile& operator=(const VWinResFile&) = delete;
    // Closes the module; handles still held become invalid.
    ~VWinResFile() override;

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
    int16_t GetUniqueID(uint32_t type) override;
    std::unique_ptr<LangTextArray> GetNames(uint32_t type) override;
    std::unique_ptr<LangWordArray> GetIDs(uint32_t type) override;
    void ReleaseByID(uint32_t type, int16_t id) override;
    // Frees the handle's record (and the copy of the data it read).
    void Release(ResHandle h) override;
    int16_t Update() override;
    ResHandle GetAt(uint32_t type, int16_t index, bool* isCopy) override;
    // The name a resource is listed under (GetNames) and found by
    // (GetByCName): its own name, or "#" and its number for a numbered
    // resource; empty when there is no such resource. GetNameByID looks the
    // numbered resource up by its number.
    void GetNameByID(VString& out, uint32_t type, int16_t id) override;
    void GetName(VString& out, ResHandle h) override;
    bool IsOpen() const override { return fFile >= 0; }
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
    void BeginUse() override {}
    void EndUse() override {}
    int32_t GetCharSet() const override;

    // 0, or why the module did not open.
    int16_t GetOpenError() const { return fOpenError; }

    // s = the Pascal string name read in the ANSI set; answers s.
    static VString& AssignAnsiPString(VString& s, const uint8_t* name);

private:
    // A directory entry's name: an integer identifier or a UTF-16 text.
    struct Key {
        bool isId = true;
        uint16_t id = 0;
        std::u16string text;
    };
    struct Entry {
        Key key;
        uint64_t offset = 0;  // of the data in the file (first language)
        uint32_t size = 0;
    };
    struct Type {
        Key key;
        std::vector<Entry> entries;
    };
    struct Record;

    void Open(const char* path);
    bool ParseModule();
    bool ReadAt(uint64_t offset, void* dest, uint32_t count) const;
    const Type* FindType(uint32_t type) const;
    const Entry* FindEntry(const Type& type, const Key& name) const;
    ResHandle NewRecord(const Entry& entry);
    static void AssignName(VString& out, const Key& key);
    Record* RecordOf(ResHandle h) const;
    const uint8_t* LoadData(Record* r);

    int fFile = -1;
    uint64_t fFileSize = 0;
    int16_t fOpenError = 0;
    std::vector<Type> fTypes;
    // Records handed out, freed with the module.
    std::vector<uint32_t> fRecords;
};
