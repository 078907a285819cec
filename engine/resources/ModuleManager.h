// Modules of a structure: named packages of design objects, each stored as
// one 'MODQ' resource (its id the module id) with an optional 'MAPQ'
// resource-id map of the same id. The module manager loads them when a
// database opens and answers, for a design object given by kind and id,
// whether it is present, whether its source may be shown, which module owns
// it and the key the resource layer reads its obfuscated data with.
//
// 'MODQ' record: u8 byte-order flag (1: numbers in the order opposite to
// the host's; written as 2), i16 version, the strings name, text2, text3,
// text4 (VString stream form), i32 number, longText, text6, then from
// version 0x300 on forty reserved bytes (written 0, ignored), then ten
// object lists (i32 count, count x {i16 id, i16 state, u32 key}). From
// version 0x300 on the object lists are XOR-obfuscated in whole 4-byte
// groups. The keys stored beside the data are obfuscation only, never access
// control: who may read a design object is the security manager's question.
#pragma once

#include <cstdint>

#include "engine/resources/ResourceIdMaps.h"
#include "platform/toolbox/Memory.h"
#include "toolbox/containers/VArrayListOf.h"
#include "toolbox/objects/VObject.h"
#include "toolbox/strings/VUniString.h"

inline constexpr uint32_t kModuleResourceType = 0x4D4F4451;  // 'MODQ'
inline constexpr int16_t kModuleVersionCurrent = 0x301;
inline constexpr int16_t kModuleVersionObfuscated = 0x300;  // reserved bytes and obfuscation from here
inline constexpr int16_t kModuleVersionLowest = 0x200;
inline constexpr int16_t kModuleVersionHighest = 0x3FF;
inline constexpr int32_t kModuleListCount = 10;

// Object states: below 2 plain and readable; 2 and up stored obfuscated
// (the resource carries attribute 0x0800); 3 also hidden; 1 has no key.
inline constexpr int16_t kObjectStateNoKey = 1;
inline constexpr int16_t kObjectStateProtected = 2;
inline constexpr int16_t kObjectStateHidden = 3;

// Answers of ModuleMgr::LoadModules.
inline constexpr int16_t kModulesLoaded = 0;
inline constexpr int16_t kModulesTooOld = 1;
inline constexpr int16_t kModulesTooNew = 2;
inline constexpr int16_t kModulesDamaged = 3;

struct ObjetQ7 {
    int16_t id;
    int16_t state;
    uint32_t key;
};
static_assert(sizeof(ObjetQ7) == 8);

using ObjetQ7List = VArrayListOf<ObjetQ7>;

// List index of a kind ('Styl' and 'Stlx' share one); -1 for kinds without list.
int32_t ModuleListIndexOfKind(uint32_t kind);
// Kind reported for list index i.
uint32_t ModuleKindOfList(int32_t index);

class ModuleIterator;
class ModuleCryptIterator;

class Module : public VObject {
public:
    // Either handle may be none; neither is kept or freed.
    Module(Handle moduleData, Handle mapData);
    ~Module() override;
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    // The 'MODQ' record into *ioHandle (nothing without one); answers 0.
    int32_t SaveToHandle(Handle* ioHandle, int32_t tag) override;

    // True when a record was given but could not be read whole (a count or
    // string the data cannot hold, a short read, memory): the loader refuses it.
    bool IsDamaged() const { return fDamaged; }

    bool FindObject(uint32_t kind, int16_t id, ObjetQ7* out) const;
    // Appends {id, state, a new key}; no duplicate check.
    void AddObject(uint32_t kind, int16_t id, int16_t state);
    void RemoveObject(uint32_t kind, int16_t id);
    // Makes the record the 'MODQ' resource id of the current pseudo file.
    bool SaveModuleResource(int16_t id);

    void GetName(VString& out) const { out.CopyFrom(name); }
    // name, text2, text4 and the decimal number, with nothing between.
    void GetDescription(VString& out) const;

    ModuleIterator* NewIterator();
    ModuleCryptIterator* NewCryptIterator();

    // ---- resource-id map
    int16_t MapResID(uint32_t type, int16_t id) const { return MapResIDThrough(fResIDMaps, type, id); }
    // Removes every map entry of the type and the resource it names in the
    // current resource file.
    void RemoveResIDMaps(uint32_t type);
    static bool WriteMapData(const ResIDMapMgr& maps, Handle h);
    static bool SaveMapResource(int16_t id, const ResIDMapMgr& maps);

    // ---- fields
    int16_t version = kModuleVersionCurrent;
    int16_t id = 0;
    VStr<31> name;
    VStr<31> text2;
    VStr<31> text3;
    VStr<31> text4;
    int32_t number = 0;
    VStr<255> longText;
    VStr<31> text6;

    const ObjetQ7List* GetList(int32_t index) const;
    const ResIDMapList* GetResIDMaps() const { return fResIDMaps; }

private:
    bool ReadRecord(Handle data);
    bool WriteRecord(Handle h);
    uint32_t ObfuscationValue() const;
    void Obfuscate(uint8_t* data, int32_t size) const;

    ObjetQ7List* fLists[kModuleListCount] = {};
    ResIDMapList* fResIDMaps = nullptr;
    bool fDamaged = false;
};

class ModuleIterator : public VObject {
public:
    explicit ModuleIterator(Module* module) : fModule(module) {}
    virtual bool NextWithKey(uint32_t* kind, int16_t* id, int16_t* state, uint32_t* key);
    // The next entry of every list but '#GMO', in list order; false at the end.
    virtual bool Next(uint32_t* kind, int16_t* id, int16_t* state);

protected:
    // The next entry of the lists up to lastList (inclusive), skipping '#GMO'.
    bool Advance(int32_t lastList, ObjetQ7* entry);

    Module* fModule;
    int32_t fList = 0;
    int32_t fPosition = 0;
    uint32_t fKind = 0x43435137;  // 'CCQ7'
};

// Walks the methods and then the forms, the kinds whose data is obfuscated.
class ModuleCryptIterator : public ModuleIterator {
public:
    using ModuleIterator::ModuleIterator;
    bool NextWithKey(uint32_t* kind, int16_t* id, int16_t* state, uint32_t* key) override;
};

// The engine's method table as the hidden marks need it; installed by the
// layer that owns it. Defaults: no table.
struct ModuleMethodTableHooks {
    int32_t (*count)() = nullptr;
    // The 'CCQ7' id of entry index (1-based).
    int16_t (*resourceIdAt)(int32_t index) = nullptr;
    // Sets bit 0 of the entry's flags byte.
    void (*markHidden)(int32_t index) = nullptr;
};
void SetModuleMethodTableHooks(const ModuleMethodTableHooks& hooks);
const ModuleMethodTableHooks& GetModuleMethodTableHooks();

class ModuleMgr : public VObject {
public:
    ModuleMgr();
    ~ModuleMgr() override;
    ModuleMgr(const ModuleMgr&) = delete;
    ModuleMgr& operator=(const ModuleMgr&) = delete;

    // Loads the modules of the current pseudo resource file: 0 done, 1 a
    // version below 0x200, 2 above 0x3FF, 3 damaged or inconsistent.
    int16_t LoadModules(bool checkAllTypes);
    // Set by the database opening when the method code needs no check.
    void SetMethodCheckNotNeeded(bool on) { fMethodCheckNotNeeded = on; }

    bool ModuleEntryPresent(uint32_t kind, int16_t id);
    bool ModuleEntryReadable(uint32_t kind, int16_t id);
    bool ModuleEntryStateIsZero(uint32_t kind, int16_t id);
    int16_t GetEntryState(uint32_t kind, int16_t id);
    Module* GetEntryModule(uint32_t kind, int16_t id);
    // The key of the object's obfuscated data; 0 when none applies.
    uint32_t GetKey(uint32_t kind, int16_t id);

    // name: a Pascal string in the Windows ANSI set.
    Module* FindModuleByName(const uint8_t* name) const;
    int16_t MapResIDByModuleName(const uint8_t* name, uint32_t type, int16_t id) const;
    int16_t GetModuleId(int32_t index) const;
    void GetModuleName(int32_t index, VString& out) const;
    int32_t GetModuleCount() const { return fModules != nullptr ? fModules->GetCount() : 0; }
    Module* GetModule(int32_t index) const { return fModules != nullptr ? fModules->GetAt(index) : nullptr; }
    void AddModule(Module* module);
    // Forgets the module without deleting it.
    void RemoveModule(Module* module);
    void RemoveEntry(uint32_t kind, int16_t id);
    bool GetEntryDescription(VString& out, uint32_t kind, int16_t id);
    void MarkHiddenMethods();

    uint8_t showAll = 0;

private:
    // Fills the cache for (kind, id) unless it already holds them.
    void Lookup(uint32_t kind, int16_t id);
    int16_t TranslateTableId(int16_t id) const;
    int16_t CheckProtection(uint32_t type);

    VArrayListPtrOf<Module*>* fModules;
    uint32_t fCachedKind = 0x20202020;
    int16_t fLookedId = 0;  // the id asked, which the cache answers for
    int16_t fCachedId = 0;
    int16_t fCachedState = 0;
    uint32_t fCachedKey = 0;
    Module* fCachedModule = nullptr;
    bool fCacheValid = false;
    Handle fTableIndex = 0;
    // Reference of the pseudo file that keeps a pointer to this manager.
    int16_t fFileRef = 0;
    bool fMethodCheckNotNeeded = false;
};

// The manager of the open database (none when no database is open).
ModuleMgr* CurrentModuleMgr();
void SetCurrentModuleMgr(ModuleMgr* manager);

// Removes (type, id) from the current pseudo file when it holds it, before
// a new record takes its place.
void ReplaceOldResource(uint32_t type, int16_t id);

// Removes every 'MODQ' and then every 'MAPQ' resource of the current pseudo file.
void RemoveModuleResources();
