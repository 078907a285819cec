// Modules of a structure: the 'MODQ' record, its obfuscation, the module
// manager's loading and its answers about design objects.
#include "engine/resources/ModuleManager.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "engine/resources/PseudoResManager.h"
#include "toolbox/streams/VHandleStream.h"

namespace {

constexpr uint32_t kCCQ7 = 0x43435137;
constexpr uint32_t kFOQ7 = 0x464F5137;
constexpr uint32_t kFIQ7 = 0x46495137;
constexpr uint32_t kGMO = 0x23474D4F;  // '#GMO'
constexpr uint32_t kStyl = 0x5374796C;
constexpr uint32_t kStlx = 0x53746C78;
constexpr uint32_t kPRQ7 = 0x50525137;
constexpr uint32_t kXmdMarker = 0x786D6440;         // 'xmd@'
constexpr uint32_t kSignatureModules = 0x44445559;  // 'DDUY'

constexpr uint32_t kKinds[kModuleListCount] = {kCCQ7,      kFOQ7,      kFIQ7,      kGMO,       0x42415137,
                                               0x4D454E51, 0x4C697374, 0x50494354, 0x53545137, kStyl};
constexpr int32_t kGmoList = 3;
constexpr int32_t kFormList = 1;
constexpr int32_t kReservedLongs = 10;

// The obfuscation constant and table: fixed values of the module format.
constexpr uint32_t kObfuscationConstant = 0x5137A5C3;
constexpr uint32_t kObfuscationTable[16] = {0x243F6A88, 0x85A308D3, 0x13198A2E, 0x03707344, 0xA4093822, 0x299F31D0,
                                            0x082EFA98, 0xEC4E6C89, 0x452821E6, 0x38D01377, 0xBE5466CF, 0x34E90C6C,
                                            0xC0AC29B7, 0xC97C50DD, 0x3F84D5B5, 0xB5470917};

// 'PRQ7' 0: i16 table count, then the compared 16-bit values every 14 bytes from byte 78.
constexpr int32_t kTableIdOffset = 78;
constexpr int32_t kTableEntryStride = 14;

ModuleMgr* gCurrentModuleMgr = nullptr;
ModuleMethodTableHooks gMethodTable;

uint32_t ModuleKeyHook(ModuleMgr* manager, uint32_t type, int16_t id) {
    return manager != nullptr ? manager->GetKey(type, id) : 0;
}

void InstallModuleKeyHook() {
    if (GetPseudoResHooks().moduleKey == ModuleKeyHook) return;
    PseudoResHooks hooks = GetPseudoResHooks();
    hooks.moduleKey = ModuleKeyHook;
    SetPseudoResHooks(hooks);
}

// Two numbers of the run-time library's generator, 0 to 32,767 each.
uint32_t NewObjectKey() {
    const uint32_t high = uint32_t(std::rand()) & 0x7FFF;
    const uint32_t low = uint32_t(std::rand()) & 0x7FFF;
    return (high << 16) + low;
}

// Units 2 and 3 of the text, the second one in the low half; 0 beyond the end.
uint32_t UnitPair(const VString& s) {
    const int32_t n = s.GetLength();
    const uint32_t second = n >= 2 ? s.GetUniCharAt(2) : 0;
    const uint32_t third = n >= 3 ? s.GetUniCharAt(3) : 0;
    return second | third << 16;
}

bool StringLoaded(int32_t answer) { return answer == 0 || answer == kStringLoadEmpty || answer == kStringLoadTooLong; }

// A private copy of a resource's data (0 for none or without memory): the
// record is deobfuscated in place, and the resource's own handle may hold
// data not yet written to the file, so it is never touched.
Handle CopyOf(Handle h) {
    if (h == 0) return 0;
    Handle copy = h;
    return mac::HandToHand(&copy) == mac::noErr ? copy : 0;
}

}  // namespace

void ReplaceOldResource(uint32_t type, int16_t id) {
    Handle old = PseudoGet1Resource(type, id);
    if (old != 0 && PseudoRemoveResourceById(type, id, true)) mac::DisposeHandle(old);
}

int32_t ModuleListIndexOfKind(uint32_t kind) {
    if (kind == kStlx) return kModuleListCount - 1;
    for (int32_t i = 0; i < kModuleListCount; ++i) {
        if (kKinds[i] == kind) return i;
    }
    return -1;
}

uint32_t ModuleKindOfList(int32_t index) { return index >= 0 && index < kModuleListCount ? kKinds[index] : 0; }

void SetModuleMethodTableHooks(const ModuleMethodTableHooks& hooks) { gMethodTable = hooks; }
const ModuleMethodTableHooks& GetModuleMethodTableHooks() { return gMethodTable; }

ModuleMgr* CurrentModuleMgr() { return gCurrentModuleMgr; }
void SetCurrentModuleMgr(ModuleMgr* manager) { gCurrentModuleMgr = manager; }

// ---------------------------------------------------------------- Module

Module::Module(Handle moduleData, Handle mapData) {
    for (ObjetQ7List*& list : fLists) {
        list = new (std::nothrow) ObjetQ7List;
        if (list == nullptr) fDamaged = true;
    }
    if (!fDamaged && moduleData != 0 && !ReadRecord(moduleData)) fDamaged = true;
    if (mapData != 0) {
        fResIDMaps = new (std::nothrow) ResIDMapList;
        if (fResIDMaps == nullptr || !ReadResIDMapRecord(mapData, *fResIDMaps)) fDamaged = true;
    }
}

Module::~Module() {
    for (ObjetQ7List*& list : fLists) delete list;
    delete fResIDMaps;
}

const ObjetQ7List* Module::GetList(int32_t index) const {
    return index >= 0 && index < kModuleListCount ? fLists[index] : nullptr;
}

uint32_t Module::ObfuscationValue() const {
    const uint32_t mixed = UnitPair(name) << 8 | UnitPair(text3);
    return __builtin_bswap32(mixed) ^ kObfuscationConstant;
}

// Its own inverse. Obfuscation, not protection: the key lies beside the data.
void Module::Obfuscate(uint8_t* data, int32_t size) const {
    if (data == nullptr || size < 4) return;
    const uint32_t value = ObfuscationValue();
    for (int32_t i = 0; i < size / 4; ++i) {
        uint32_t group;
        std::memcpy(&group, data + 4 * i, 4);
        group ^= value ^ kObfuscationTable[i % 16];
        std::memcpy(data + 4 * i, &group, 4);
    }
}

bool Module::ReadRecord(Handle data) {
    Handle h = data;
    VHandleStream stream(&h);
    if (stream.OpenReading() != 0) return true;  // nothing readable: the defaults stay
    if (stream.GetByte() == 1) stream.SetByteOrder(kByteOrderBig, -3);
    version = stream.GetWord();
    bool sound = stream.GetError() == 0;
    for (VString* s : {static_cast<VString*>(&name), static_cast<VString*>(&text2), static_cast<VString*>(&text3),
                       static_cast<VString*>(&text4)}) {
        sound = sound && StringLoaded(s->LoadFromStream(stream, 0));
    }
    number = stream.GetLong();
    sound = sound && StringLoaded(longText.LoadFromStream(stream, 0));
    sound = sound && StringLoaded(text6.LoadFromStream(stream, 0));
    sound = sound && stream.GetError() == 0;
    // A version this code does not know: the loader refuses it by its number.
    if (!sound || version < kModuleVersionLowest || version > kModuleVersionHighest) {
        stream.CloseReading();
        return sound;
    }
    if (version >= kModuleVersionObfuscated) {
        for (int32_t i = 0; i < kReservedLongs; ++i) stream.GetLong();
        const int32_t start = stream.GetPos();
        const int32_t size = mac::GetHandleSize(h);
        if (stream.GetError() == 0 && start >= 0 && start <= size) Obfuscate(mac::HandleData(h) + start, size - start);
    }
    for (ObjetQ7List* list : fLists) {
        const int32_t count = stream.GetLong();
        if (stream.GetError() != 0 || count < 0 || !stream.IsCountAvailable(count, int32_t(sizeof(ObjetQ7)))) {
            sound = false;
            break;
        }
        for (int32_t i = 0; sound && i < count; ++i) {
            ObjetQ7 entry{};
            entry.id = stream.GetWord();
            entry.state = stream.GetWord();
            entry.key = uint32_t(stream.GetLong());
            if (entry.state == kObjectStateNoKey) entry.key = 0;
            const int32_t before = list->GetCount();
            list->AddTail(entry);
            sound = stream.GetError() == 0 && list->GetCount() == before + 1;
        }
        if (!sound) break;
    }
    stream.CloseReading();
    return sound;
}

int32_t Module::SaveToHandle(Handle* ioHandle, int32_t) {
    if (ioHandle != nullptr && *ioHandle != 0) WriteRecord(*ioHandle);
    return 0;
}

bool Module::WriteRecord(Handle h) {
    mac::SetHandleSize(h, 0);
    if (mac::MemError() != 0) return false;
    Handle block = h;
    VHandleStream stream(&block);
    if (stream.OpenWriting() != 0) return false;
    stream.PutByte(2);
    stream.PutWord(version);
    name.SaveToStream(stream, 0);
    text2.SaveToStream(stream, 0);
    text3.SaveToStream(stream, 0);
    text4.SaveToStream(stream, 0);
    stream.PutLong(number);
    longText.SaveToStream(stream, 0);
    text6.SaveToStream(stream, 0);
    // Older versions carry neither the reserved bytes nor the obfuscation,
    // so that what is written reads back under its own version.
    const bool obfuscated = version >= kModuleVersionObfuscated;
    if (obfuscated) {
        for (int32_t i = 0; i < kReservedLongs; ++i) stream.PutLong(0);
    }
    const int32_t start = stream.GetPos();
    for (const ObjetQ7List* list : fLists) {
        const int32_t n = list != nullptr ? list->GetCount() : 0;
        stream.PutLong(n);
        for (int32_t i = 1; i <= n; ++i) {
            const ObjetQ7 entry = list->GetAt(i);
            stream.PutWord(entry.id);
            stream.PutWord(entry.state);
            stream.PutLong(entry.state == kObjectStateNoKey ? 0 : int32_t(entry.key));
        }
    }
    if (stream.CloseWriting(true) != 0) return false;
    const int32_t size = mac::GetHandleSize(h);
    if (obfuscated && start >= 0 && start <= size) Obfuscate(mac::HandleData(h) + start, size - start);
    return true;
}

bool Module::FindObject(uint32_t kind, int16_t objectId, ObjetQ7* out) const {
    const int32_t index = ModuleListIndexOfKind(kind);
    if (index < 0 || fLists[index] == nullptr) return false;
    const int32_t n = fLists[index]->GetCount();
    for (int32_t i = 1; i <= n; ++i) {
        const ObjetQ7 entry = fLists[index]->GetAt(i);
        if (entry.id == objectId) {
            if (out != nullptr) *out = entry;
            return true;
        }
    }
    return false;
}

void Module::AddObject(uint32_t kind, int16_t objectId, int16_t state) {
    const int32_t index = ModuleListIndexOfKind(kind);
    if (index < 0 || fLists[index] == nullptr) return;
    fLists[index]->AddTail(ObjetQ7{objectId, state, NewObjectKey()});
}

void Module::RemoveObject(uint32_t kind, int16_t objectId) {
    const int32_t index = ModuleListIndexOfKind(kind);
    if (index < 0 || fLists[index] == nullptr) return;
    const int32_t n = fLists[index]->GetCount();
    for (int32_t i = 1; i <= n; ++i) {
        if (fLists[index]->GetAt(i).id == objectId) {
            fLists[index]->RemoveAt(i, true);
            return;
        }
    }
}

bool Module::SaveModuleResource(int16_t resourceId) {
    ReplaceOldResource(kModuleResourceType, resourceId);
    Handle h = mac::NewHandle(0);
    if (h == 0 || !WriteRecord(h)) {
        if (h != 0) mac::DisposeHandle(h);
        SetPseudoError(mac::memFullErr);
        return false;
    }
    if (!PseudoAddResource(h, kModuleResourceType, resourceId)) {
        mac::DisposeHandle(h);
        return false;
    }
    PseudoWriteResource(h);
    CPseudoResManager* manager = CurrentPseudoResManager();
    if (manager != nullptr && manager->CurrentFile() != nullptr)
        manager->CurrentFile()->SetSignature(kSignatureModules);
    return PseudoUpdateResFile(PseudoCurResFile());
}

void Module::GetDescription(VString& out) const {
    out.CopyFrom(name);
    out.AppendString(text2);
    out.AppendString(text4);
    out.AppendLong(number, 0);
}

ModuleIterator* Module::NewIterator() { return new (std::nothrow) ModuleIterator(this); }
ModuleCryptIterator* Module::NewCryptIterator() { return new (std::nothrow) ModuleCryptIterator(this); }

// ---------------------------------------------------------------- iterators

bool ModuleIterator::Advance(int32_t lastList, ObjetQ7* entry) {
    while (fModule != nullptr && fList <= lastList) {
        const ObjetQ7List* list = fModule->GetList(fList);
        if (fList != kGmoList && list != nullptr && fPosition < list->GetCount()) {
            *entry = list->GetAt(++fPosition);
            fKind = ModuleKindOfList(fList);
            return true;
        }
        ++fList;
        fPosition = 0;
    }
    return false;
}

bool ModuleIterator::NextWithKey(uint32_t*, int16_t*, int16_t*, uint32_t*) { return false; }

bool ModuleIterator::Next(uint32_t* kind, int16_t* objectId, int16_t* state) {
    ObjetQ7 entry{};
    if (!Advance(kModuleListCount - 1, &entry)) return false;
    *kind = fKind;
    *objectId = entry.id;
    *state = entry.state;
    return true;
}

bool ModuleCryptIterator::NextWithKey(uint32_t* kind, int16_t* objectId, int16_t* state, uint32_t* key) {
    ObjetQ7 entry{};
    if (!Advance(kFormList, &entry)) return false;
    *kind = fKind;
    *objectId = entry.id;
    *state = entry.state;
    *key = entry.key;
    return true;
}

// ---------------------------------------------------------------- ModuleMgr

ModuleMgr::ModuleMgr() : fModules(new (std::nothrow) VArrayListPtrOf<Module*>) {
    fTableIndex = PseudoGetResource(kPRQ7, 0, true);
}

ModuleMgr::~ModuleMgr() {
    if (fModules != nullptr) fModules->RemoveAll(false);
    delete fModules;
    if (CPseudoResFile* file = fFileRef != 0 ? FindPseudoFileByRef(fFileRef) : nullptr) {
        if (file->GetModuleManager() == this) file->SetModuleManager(nullptr);
    }
    if (gCurrentModuleMgr == this) gCurrentModuleMgr = nullptr;
}

int16_t ModuleMgr::LoadModules(bool checkAllTypes) {
    if (fModules == nullptr) return kModulesDamaged;
    const int16_t n = PseudoCount1Resources(kModuleResourceType, true);
    if (PseudoGet1Resource(kXmdMarker, 1) != 0) return kModulesDamaged;
    for (int16_t i = 1; i <= n; ++i) {
        Handle data = PseudoGet1IndResource(kModuleResourceType, i, true);
        int16_t moduleId = 0;
        PseudoResType type = 0;
        if (data == 0 || !PseudoGetResInfo(data, &moduleId, &type)) return kModulesDamaged;
        Handle map = PseudoGetResource(kMapResourceType, moduleId, true);
        Handle record = CopyOf(data);
        Handle mapRecord = CopyOf(map);
        Module* module = nullptr;
        if (record != 0 && (map == 0 || mapRecord != 0)) module = new (std::nothrow) Module(record, mapRecord);
        if (record != 0) mac::DisposeHandle(record);
        if (mapRecord != 0) mac::DisposeHandle(mapRecord);
        if (module == nullptr || module->IsDamaged()) {
            delete module;
            return kModulesDamaged;
        }
        module->id = moduleId;
        const int32_t before = fModules->GetCount();
        fModules->AddTail(module);
        if (fModules->GetCount() != before + 1) {
            delete module;
            return kModulesDamaged;
        }
        if (module->version < kModuleVersionLowest) return kModulesTooOld;
        if (module->version > kModuleVersionHighest) return kModulesTooNew;
    }
    fCacheValid = false;
    if (checkAllTypes) {
        const int16_t types = PseudoCount1Types();
        for (int16_t t = 1; t <= types; ++t) {
            if (CheckProtection(PseudoGet1IndType(t)) != kModulesLoaded) return kModulesDamaged;
        }
    } else if (!fMethodCheckNotNeeded && CheckProtection(kCCQ7) != kModulesLoaded) {
        return kModulesDamaged;
    }
    MarkHiddenMethods();
    CPseudoResManager* manager = CurrentPseudoResManager();
    if (CPseudoResFile* file = manager != nullptr ? manager->CurrentFile() : nullptr) {
        file->SetModuleManager(this);
        fFileRef = file->GetFileRef();
        InstallModuleKeyHook();
    }
    return kModulesLoaded;
}

int16_t ModuleMgr::CheckProtection(uint32_t type) {
    const int16_t n = PseudoCount1Resources(type, true);
    for (int16_t i = 1; i <= n; ++i) {
        int16_t objectId = 0;
        const bool isProtected = PseudoIsIndResourceProtected(type, i, &objectId);
        const bool stateProtected = GetEntryState(type, objectId) >= kObjectStateProtected;
        if (isProtected != stateProtected) return kModulesDamaged;
    }
    return kModulesLoaded;
}

void ModuleMgr::Lookup(uint32_t kind, int16_t objectId) {
    if (fCacheValid && fCachedKind == kind && fLookedId == objectId) return;
    fCachedKind = kind;
    fLookedId = objectId;
    fCacheValid = true;
    fCachedId = 0;
    fCachedState = 0;
    fCachedKey = 0;
    fCachedModule = nullptr;
    const int32_t n = GetModuleCount();
    for (int32_t i = 1; i <= n; ++i) {
        Module* module = fModules->GetAt(i);
        ObjetQ7 entry{};
        if (module != nullptr && module->FindObject(kind, objectId, &entry)) {
            fCachedModule = module;
            fCachedId = entry.id;
            fCachedState = entry.state;
            fCachedKey = entry.key;
            return;
        }
    }
}

bool ModuleMgr::ModuleEntryPresent(uint32_t kind, int16_t objectId) {
    Lookup(kind, objectId);
    return showAll != 0 || fCachedState != kObjectStateHidden;
}

bool ModuleMgr::ModuleEntryReadable(uint32_t kind, int16_t objectId) {
    Lookup(kind, objectId);
    return fCachedState < kObjectStateProtected;
}

bool ModuleMgr::ModuleEntryStateIsZero(uint32_t kind, int16_t objectId) {
    Lookup(kind, objectId);
    return fCachedState == 0;
}

int16_t ModuleMgr::GetEntryState(uint32_t kind, int16_t objectId) {
    Lookup(kind, objectId);
    return fCachedState;
}

Module* ModuleMgr::GetEntryModule(uint32_t kind, int16_t objectId) {
    Lookup(kind, objectId);
    return fCachedModule;
}

int16_t ModuleMgr::TranslateTableId(int16_t objectId) const {
    const int32_t size = mac::GetHandleSize(fTableIndex);
    const uint8_t* data = fTableIndex != 0 ? mac::HandleData(fTableIndex) : nullptr;
    if (data == nullptr || size < 2) return objectId;
    int16_t count;
    std::memcpy(&count, data, 2);
    for (int32_t i = 0; i < count; ++i) {
        const int32_t at = kTableIdOffset + kTableEntryStride * i;
        if (at + 2 > size) break;  // a count the resource cannot hold ends at its data
        int16_t value;
        std::memcpy(&value, data + at, 2);
        if (value == objectId) return int16_t(i + 1);
    }
    return objectId;
}

// The id is translated before the cache is consulted, so a cached answer is
// always the one of the object asked.
uint32_t ModuleMgr::GetKey(uint32_t kind, int16_t objectId) {
    if (kind == kFIQ7 && fTableIndex != 0) objectId = TranslateTableId(objectId);
    Lookup(kind, objectId);
    return fCachedModule != nullptr && fCachedModule->version >= kModuleVersionCurrent ? fCachedKey : 0;
}

Module* ModuleMgr::FindModuleByName(const uint8_t* moduleName) const {
    if (moduleName == nullptr) return nullptr;
    VStr<255> wanted;
    wanted.FromAnsiPString(moduleName);
    const int32_t n = GetModuleCount();
    for (int32_t i = 1; i <= n; ++i) {
        Module* module = fModules->GetAt(i);
        if (module != nullptr && wanted.CompareStrings(module->name, false) == 0) return module;
    }
    return nullptr;
}

int16_t ModuleMgr::MapResIDByModuleName(const uint8_t* moduleName, uint32_t type, int16_t objectId) const {
    const Module* module = FindModuleByName(moduleName);
    return module != nullptr ? module->MapResID(type, objectId) : objectId;
}

int16_t ModuleMgr::GetModuleId(int32_t index) const {
    if (index < 1 || index > GetModuleCount()) return -1;
    return fModules->GetAt(index)->id;
}

void ModuleMgr::GetModuleName(int32_t index, VString& out) const {
    if (index < 1 || index > GetModuleCount()) {
        out.Clear();
        return;
    }
    fModules->GetAt(index)->GetName(out);
}

void ModuleMgr::AddModule(Module* module) {
    if (fModules == nullptr || module == nullptr) return;
    fModules->AddTail(module);
    fCacheValid = false;
}

void ModuleMgr::RemoveModule(Module* module) {
    if (fModules == nullptr) return;
    fModules->Remove(module, true);
    fCacheValid = false;
}

void ModuleMgr::RemoveEntry(uint32_t kind, int16_t objectId) {
    Lookup(kind, objectId);
    if (fCachedState != 0 && fCachedModule != nullptr) {
        fCachedModule->RemoveObject(kind, objectId);
        fCacheValid = false;
    }
}

bool ModuleMgr::GetEntryDescription(VString& out, uint32_t kind, int16_t objectId) {
    Lookup(kind, objectId);
    if (fCachedModule == nullptr) {
        out.Clear();
        return false;
    }
    fCachedModule->GetDescription(out);
    return true;
}

void ModuleMgr::MarkHiddenMethods() {
    if (gMethodTable.count == nullptr || gMethodTable.resourceIdAt == nullptr || gMethodTable.markHidden == nullptr)
        return;
    const int32_t n = gMethodTable.count();
    for (int32_t i = 1; i <= n; ++i) {
        Lookup(kCCQ7, gMethodTable.resourceIdAt(i));
        if (showAll == 0 && fCachedState == kObjectStateHidden) gMethodTable.markHidden(i);
    }
}

void RemoveModuleResources() {
    for (uint32_t type : {kModuleResourceType, kMapResourceType}) {
        while (PseudoCount1Resources(type, true) >= 1) {
            Handle h = PseudoGet1IndResource(type, 1, true);
            if (h == 0 || !PseudoRemoveResource(h)) break;  // never loop on one that stays
            mac::DisposeHandle(h);                          // out of its file, the block is ours
        }
    }
}
