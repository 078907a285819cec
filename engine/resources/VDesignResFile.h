// The structure file as a toolbox resource file: every operation fills an
// engine request block with the reference of an engine (pseudo) resource
// file and sends it through the engine object layer, so that the
// structure's resources stay under the engine's resource-file layer with its
// caching, byte-order conversion and change tracking. It holds no file of
// its own; an object made from a path owns the files the engine opened for
// it and closes them, with their changes written, when it goes.
//
// Without a file (reference 0xFFFF) nothing is sent: each operation answers
// its neutral result, AddData -1 and Update 401.
#pragma once

#include <cstdint>
#include <vector>

#include "toolbox/containers/VStack.h"
#include "toolbox/resources/VResourceFile.h"

struct EngineBlock;

inline constexpr uint16_t kNoDesignFile = 0xFFFF;
// Update's answer without a file.
inline constexpr int16_t kDesignFileNotOpen = 401;

class VDesignResFile : public VResourceFile {
public:
    // The open database's structure file, shared and never closed here.
    VDesignResFile();
    // Opens the pseudo file at the path (a NUL-terminated POSIX path) and its
    // companion; owned.
    explicit VDesignResFile(const char* path);
    // Creates a new structure file at the path (never over an existing one);
    // owned.
    VDesignResFile(const char* path, uint32_t fileType, uint32_t creator);
    ~VDesignResFile() override;
    VDesignResFile(const VDesignResFile&) = delete;
    VDesignResFile& operator=(const VDesignResFile&) = delete;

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
    // Make the file current, pushing the one current before, and back.
    void BeginUse() override;
    void EndUse() override;
    int32_t GetCharSet() const override;

    uint16_t GetFileRef() const { return fFileRef; }
    uint16_t GetToolboxRef() const { return fToolboxRef; }
    // The time stamp of the resource's last change; 0 without a file.
    uint32_t GetTimeStamp(ResHandle h);
    uint32_t GetTimeStampByID(uint32_t type, int16_t id);
    // The resource of this file alone, without the chain.
    ResHandle GetOwnResource(uint32_t type, int16_t id, bool* isCopy);

private:
    bool HasFile() const { return fFileRef != kNoDesignFile; }
    void Send(int16_t request, EngineBlock& block) const;
    void TakeReferences(const EngineBlock& block);
    // 312 (or 313 for this file only) by type and id, with the loaded-handle
    // rule for a caller that asks whether the handle is a copy.
    ResHandle GetResourceFrom(int16_t request, uint32_t type, int16_t id, bool* isCopy);
    int16_t IdOfName(uint32_t type, const uint8_t* name);
    Handle IdListHandle(uint32_t type);
    bool ForgetLoadedHandle(Handle h);

    VWordStack fUsedFiles;
    uint16_t fFileRef = kNoDesignFile;
    uint16_t fToolboxRef = kNoDesignFile;
    bool fOwned = false;
    std::vector<Handle> fLoadedHandles;
};
