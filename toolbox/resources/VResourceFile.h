// The one interface through which the system reads and writes resources
// (typed blocks of data named by a four-character type and a 16-bit id, with
// an optional name), whatever holds them: a resource file of the toolbox
// layer, a module's resources, a memory block, the structure file. It also
// carries the string-resource operations ('STR ', 'STR#' and the ":id,index"
// references other resources store in place of literal text).
#pragma once

#include <cstdint>
#include <memory>

#include "platform/toolbox/FourCharCode.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"
#include "toolbox/objects/VObject.h"

class VString;
class LangLongArray;
class LangTextArray;
class LangWordArray;

// A resource as a file hands it out. Only the file that answered it knows
// what it is; 0 = none.
using ResHandle = uint32_t;
inline constexpr ResHandle kNoResHandle = 0;

// Converts one resource's data in place between the two byte orders and
// answers whether it knew the type (see ResourceConversion.h).
using ResourceConverter = mac::ResourceConverterProc;

inline constexpr uint32_t kResTypeString = mac::FourCharCode("STR ");
inline constexpr uint32_t kResTypeStringList = mac::FourCharCode("STR#");
inline constexpr uint32_t kResTypePicture = mac::FourCharCode("PICT");

// The id that means "none" in answers and "choose a free one" in AddData.
inline constexpr int16_t kNoResID = -1;

class VResourceFile : public VObject {
public:
    VResourceFile() = default;
    ~VResourceFile() override;

    // --- virtual operations, in slot order after VObject's.
    // Every operation of a file that is not open answers a neutral result
    // (null handle, false, 0, -1, an empty string). isCopy, when not null,
    // receives whether the handle is a private copy owned by the caller.

    // Adds a copy of size bytes of data (name optional); id -1 lets the file
    // choose. Answers the id used, -1 on failure.
    virtual int16_t AddData(uint32_t type, int16_t id, const VString* name, const void* data, uint32_t size) = 0;
    // Adds a default-memory-manager block as a resource; the block is disposed
    // and *block set to 0 in every case.
    virtual int16_t AddHandle(Handle* block, uint32_t type, int16_t id, const VString* name);
    virtual bool Remove(ResHandle h) = 0;
    virtual bool RemoveByID(uint32_t type, int16_t id) = 0;
    virtual bool RemoveByName(uint32_t type, const VString& name) = 0;
    virtual ResHandle GetByCName(uint32_t type, const char* name, bool* isCopy) = 0;
    virtual ResHandle GetByPName(uint32_t type, const uint8_t* name, bool* isCopy) = 0;
    // A text that is a decimal number is taken as the id, any other as a name.
    virtual ResHandle GetByText(uint32_t type, const VString& text, bool* isCopy) = 0;
    virtual ResHandle GetByID(uint32_t type, int16_t id, bool* isCopy) = 0;
    virtual int16_t GetID(ResHandle h) = 0;
    // index is 1-based; -1 when there is none.
    virtual int16_t GetIDAt(uint32_t type, int16_t index) = 0;
    virtual int16_t GetIDByPName(uint32_t type, const uint8_t* name) = 0;
    virtual int16_t GetIDByCName(uint32_t type, const char* name) = 0;
    virtual int16_t GetIDByName(uint32_t type, const VString& name) = 0;
    // New arrays owned by the caller; null when there is nothing to list.
    virtual std::unique_ptr<LangLongArray> GetTypes() = 0;
    virtual int16_t GetUniqueID(uint32_t type) = 0;
    virtual std::unique_ptr<LangTextArray> GetNames(uint32_t type) = 0;
    virtual std::unique_ptr<LangWordArray> GetIDs(uint32_t type) = 0;
    // Frees the memory held for the data unless the resource was changed.
    virtual void ReleaseByID(uint32_t type, int16_t id) = 0;
    // The handle is invalid afterwards.
    virtual void Release(ResHandle h) = 0;
    // Writes the changes to the store; 0 on success.
    virtual int16_t Update() = 0;
    virtual ResHandle GetAt(uint32_t type, int16_t index, bool* isCopy) = 0;
    virtual void GetNameByID(VString& out, uint32_t type, int16_t id) = 0;
    virtual void GetName(VString& out, ResHandle h) = 0;
    virtual bool IsOpen() const = 0;
    virtual int32_t Count(uint32_t type) = 0;
    // Locks the data and answers its address; null when it cannot.
    virtual void* Lock(ResHandle h) = 0;
    virtual void Unlock(ResHandle h) = 0;
    virtual uint32_t GetSize(ResHandle h) = 0;
    // Resizes and marks changed; true when the size was reached.
    virtual bool SetSize(ResHandle h, uint32_t size) = 0;
    // The data as a default-memory-manager block owned by the caller; 0 on failure.
    virtual Handle Detach(ResHandle h) = 0;
    // Marks the resource changed so that it is written with the file.
    virtual void Save(ResHandle h) = 0;
    // Size of the data without loading it; 0 when absent.
    virtual uint32_t GetSizeByID(uint32_t type, int16_t id) = 0;
    virtual bool RemoveType(uint32_t type) = 0;
    virtual void SetName(uint32_t type, int16_t id, const VString& name) = 0;
    virtual bool Exists(uint32_t type, int16_t id) = 0;
    // Files of the toolbox layer make themselves current; these do nothing here.
    virtual void BeginUse();
    virtual void EndUse();
    // Character set code of the file's literal texts (kCharSetMac, kCharSetAnsi).
    virtual int32_t GetCharSet() const = 0;
    // Stores proc and answers the previous converter.
    virtual ResourceConverter SetConverter(ResourceConverter proc);

    // --- string resources

    // Item index (1-based) of 'STR#' id; index <= 0 reads the 'STR ' id.
    // out is empty when the list, the string or the item is missing.
    void GetIndString(VString& out, int16_t id, int16_t index);
    void GetIndStringByName(VString& out, const VString& listName, int16_t index);
    // ":id,index" gives that item of 'STR#' id, ":id" the 'STR ' id; any other
    // Pascal text is itself, read in the file's character set.
    void ResolveString(VString& out, const uint8_t* text);
    void AppendStringList(int16_t id, LangTextArray& list);
    void GetStringList(int16_t id, LangTextArray& list);
    void GetStringListByName(const VString& name, LangTextArray& list);
    // Null, never an empty array, when the list is missing or empty.
    std::unique_ptr<LangTextArray> NewStringList(int16_t id);
    std::unique_ptr<LangTextArray> NewStringListByName(const VString& name);
    // Writes the strings in the 'STR#' layout (Mac characters, at most 255
    // each) under type; an existing resource of that id is replaced.
    int16_t AddStringList(const LangTextArray& strings, int16_t id, const VString* name, uint32_t type);

protected:
    ResourceConverter GetConverter() const { return fConverter; }

    // Forgets the 'STR#' kept by GetIndString. File classes call it from every
    // operation that adds, removes, resizes, renames, saves, releases or
    // detaches resources, and when their store closes or changes, so that the
    // kept handle never outlives the resource it names.
    void ResetStringCache() {
        fStrListCache = kNoResHandle;
        fStrListCacheID = kNoResID;
    }
    // The same, only when h is the kept handle (a release of another one).
    void ResetStringCacheFor(ResHandle h) {
        if (h == fStrListCache) ResetStringCache();
    }

private:
    ResourceConverter fConverter = nullptr;
    ResHandle fStrListCache = kNoResHandle;
    int16_t fStrListCacheID = kNoResID;
};
