// Setting resources of the structure (see SettingResources.h).
#include "database/open/SettingResources.h"

#include <cstring>

#include "engine/resources/PseudoResManager.h"
#include "toolbox/system/memory/CheckedMemory.h"

namespace openfolders {

namespace {

// WriteSetting answers this when there is no pseudo file at all, so a caller can tell it from an
// error of the layer.
constexpr int16_t kNoStructure = -1;

CPseudoResFile* Structure() {
    if (CPseudoResFile* file = StructureFile()) return file;
    CPseudoResManager* manager = CurrentPseudoResManager();
    return manager != nullptr ? manager->CurrentFile() : nullptr;
}

// A failed layer call may leave PseudoResError at 0. ioErr then takes its place, so a failure is
// never reported as 0, the success value.
int16_t LayerError() { return PseudoResError != 0 ? PseudoResError : int16_t(mac::ioErr); }

}  // namespace

// True with empty bytes means the resource exists but holds nothing; only a missing one gives
// false. The data is copied out before the handle is made purgeable, because the block may go away
// after that.
bool ReadSetting(mac::ResType type, int16_t id, std::vector<uint8_t>* bytes) {
    bytes->clear();
    CPseudoResFile* file = Structure();
    if (file == nullptr) return false;
    const Handle h = file->Get1Resource(type, id, true);
    if (!h) return false;
    const int32_t size = mac::GetHandleSize(h);
    const uint8_t* data = mac::HandleData(h);
    if (data && size > 0) bytes->assign(data, data + size);
    file->MakePurgeable(h);
    return true;
}

bool HasSetting(mac::ResType type, int16_t id) {
    int16_t typeIndex = 0, entryIndex = 0;
    CPseudoResFile* file = Structure();
    return file != nullptr && file->FindEntry(type, id, &typeIndex, &entryIndex, true);
}

// A resource shorter than 4 bytes counts as missing and gives the fallback; of a longer one only
// the first 4 bytes are read.
int32_t ReadSettingLong(mac::ResType type, int16_t id, int32_t fallback) {
    std::vector<uint8_t> bytes;
    if (!ReadSetting(type, id, &bytes) || bytes.size() < 4) return fallback;
    int32_t value = 0;
    std::memcpy(&value, bytes.data(), 4);
    return value;
}

int16_t ReadSettingWord(mac::ResType type, int16_t id, int16_t fallback) {
    std::vector<uint8_t> bytes;
    if (!ReadSetting(type, id, &bytes) || bytes.size() < 2) return fallback;
    int16_t value = 0;
    std::memcpy(&value, bytes.data(), 2);
    return value;
}

int16_t WriteSetting(mac::ResType type, int16_t id, const std::vector<uint8_t>& bytes) {
    CPseudoResFile* file = Structure();
    if (file == nullptr) return kNoStructure;
    const int32_t size = int32_t(bytes.size());
    // Cleared first, so that a nonzero value seen by LayerError comes from this write and not from
    // an earlier call.
    PseudoResError = 0;
    Handle h = HasSetting(type, id) ? file->Get1Resource(type, id, true) : Handle(0);
    if (h != 0) {
        // A resize that fails leaves the block, so the stored value stays.
        SetHandleSizeChecked(h, size);
        // The new size is read back to detect a failed resize before anything is copied, so memcpy
        // cannot run past the block.
        if (mac::GetHandleSize(h) != size) return mac::MemError();
        if (size) std::memcpy(mac::HandleData(h), bytes.data(), bytes.size());
        if (!file->ChangedResource(h, 0, 0)) return LayerError();
    } else {
        h = NewHandleChecked(size);
        if (h == 0) return mac::MemError();
        if (size) std::memcpy(mac::HandleData(h), bytes.data(), bytes.size());
        // Once added, the handle belongs to the resource file. Only when adding fails is it still
        // owned here and disposed, after the error has been saved.
        if (!file->AddResource(h, type, id, 1)) {
            const int16_t error = LayerError();
            mac::DisposeHandle(h);
            return error;
        }
    }
    // The file is written before the handle becomes purgeable; the other way round, the changed
    // bytes could be dropped before they reach the disk.
    const int16_t answer = file->UpdateResFile() ? int16_t(0) : LayerError();
    file->MakePurgeable(h);
    return answer;
}

int16_t WriteSettingLong(mac::ResType type, int16_t id, int32_t value) {
    std::vector<uint8_t> bytes(4);
    std::memcpy(bytes.data(), &value, 4);
    return WriteSetting(type, id, bytes);
}

int16_t WriteSettingWord(mac::ResType type, int16_t id, int16_t value) {
    std::vector<uint8_t> bytes(2);
    std::memcpy(bytes.data(), &value, 2);
    return WriteSetting(type, id, bytes);
}

void RemoveSetting(mac::ResType type, int16_t id) {
    CPseudoResFile* file = Structure();
    if (file == nullptr || !HasSetting(type, id)) return;
    // The layer gives the removed resource's handle up; it is freed here.
    const Handle loaded = file->GetLoadedHandle(type, id);
    // When the removal fails the file still owns the handle, so it must not be disposed.
    if (!file->RemoveResource(type, id, true)) return;
    if (loaded != 0) mac::DisposeHandle(loaded);
    file->UpdateResFile();
}

std::vector<int16_t> SettingIds(mac::ResType type) {
    std::vector<int16_t> ids;
    CPseudoResFile* file = Structure();
    if (file == nullptr) return ids;
    const int16_t count = file->Count1Resources(type, true);
    // Resource indexes run from 1 to count inclusive. An entry that cannot be loaded or described
    // is skipped, so the list can be shorter than count.
    for (int16_t i = 1; i <= count; ++i) {
        int16_t id = 0;
        uint32_t found = 0;
        const Handle h = file->Get1IndResource(type, i, true);
        if (h != 0 && file->GetResInfo(h, &id, &found)) ids.push_back(id);
        if (h != 0) file->MakePurgeable(h);
    }
    return ids;
}

int16_t UniqueSettingId(mac::ResType type) {
    CPseudoResFile* file = Structure();
    return file != nullptr ? file->Unique1ID(type) : int16_t(0);
}

bool SettingName(mac::ResType type, int16_t id, std::string* name) {
    name->clear();
    CPseudoResFile* file = Structure();
    uint8_t pname[256] = {};
    if (file == nullptr || !HasSetting(type, id)) return false;
    // The name is a Pascal string: with a length byte of 5, the five bytes from pname + 1 are
    // taken. An existing resource without a readable name gives true and an empty name.
    if (file->GetResName(type, id, pname)) name->assign(reinterpret_cast<const char*>(pname + 1), pname[0]);
    return true;
}

}  // namespace openfolders
