// A resource file of the toolbox layer: the program's own resource files, the
// preferences file, and the ".RSR" file beside a data file. Each operation
// makes the file current in the layer for its span and puts the previous
// current file back on every path; lookups that need no data switch the
// layer's loading off around them.
#pragma once

#include <cstdint>

#include "toolbox/containers/VStack.h"
#include "toolbox/resources/VResourceFile.h"

class VPath;

// The error Update answers for a file that is not open.
inline constexpr int16_t kResFileNotOpen = 401;

class VMacResFile : public VResourceFile {
public:
    // Attaches to a file opened elsewhere; it is updated but not closed here.
    explicit VMacResFile(int16_t reference);
    // Opens (and with create, makes) the resource file of a path; owned.
    VMacResFile(const VPath& path, bool create);
    VMacResFile(const VString& path, bool create);
    ~VMacResFile() override;

    VMacResFile(const VMacResFile&) = delete;
    VMacResFile& operator=(const VMacResFile&) = delete;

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
    void Release(ResHandle h) override;
    int16_t Update() override;
    ResHandle GetAt(uint32_t type, int16_t index, bool* isCopy) override;
    void GetNameByID(VString& out, uint32_t type, int16_t id) override;
    void GetName(VString& out, ResHandle h) override;
    // The reference is set and the layer still knows it.
    bool IsOpen() const override;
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
    void BeginUse() override;
    void EndUse() override;
    int32_t GetCharSet() const override;

    // Opens the resource file of path (see ResourcePathOf); -1 stays the
    // reference when it cannot be opened or made, and when ResourcePathOf
    // gives no name of its own.
    void OpenByPath(const VString& path, bool create);
    // Attaches to another open file, updating (and, when owned, closing) the
    // present one first.
    void SetFileRef(int16_t reference);
    int16_t GetFileRef() const { return fRefNum; }

    // 1: lookups go through every open resource file, starting from this one.
    void SetSearchAll(uint8_t all) { fSearchAll = all; }
    uint8_t GetSearchAll() const { return fSearchAll; }

    // The resource file that accompanies path: at most 255 characters; an
    // extension of one to three characters (the last '.' after the last
    // separator among the last four characters) is cut, then ".RSR" is
    // appended when the name has at most 251 characters. Answers whether out
    // is a name of its own: nothing cut and ".RSR" appended.
    static bool ResourcePathOf(const VString& path, VString& out);

private:
    // Closes the present file after updating it, when owned; always updates.
    void CloseStore();

    uint8_t fSearchAll = 0;
    int16_t fRefNum = mac::kNoResFile;
    VWordStack fPrevious;
    uint8_t fOwnsFile = 0;
};
