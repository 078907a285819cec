// Setting resources of the structure (see SettingResources.h).
#include "database/open/SettingResources.h"

#include <cstring>

#include "platform/toolbox/Memory.h"

namespace openfolders {

bool ReadSetting(mac::ResType type, int16_t id, std::vector<uint8_t>* bytes) {
    bytes->clear();
    const Handle h = mac::GetResource(type, id);
    if (!h) return false;
    const int32_t size = mac::GetHandleSize(h);
    const uint8_t* data = mac::HandleData(h);
    if (data && size > 0) bytes->assign(data, data + size);
    return true;
}

bool HasSetting(mac::ResType type, int16_t id) { return mac::GetResource(type, id) != 0; }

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
    const int32_t size = int32_t(bytes.size());
    if (const Handle h = mac::GetResource(type, id)) {
        mac::SetHandleSize(h, size);
        if (mac::GetHandleSize(h) != size) return mac::MemError();
        if (size) std::memcpy(mac::HandleData(h), bytes.data(), bytes.size());
        mac::MarkResourceChanged(h);
        mac::WriteResourceData(h);
        return mac::ResError();
    }
    Handle h = 0;
    if (mac::PtrToHand(bytes.data(), &h, size) != 0 || !h) return mac::MemError();
    mac::AddResourceToFile(h, type, id, nullptr);
    const int16_t error = mac::ResError();
    if (error != 0) {
        mac::DisposeHandle(h);
        return error;
    }
    mac::WriteResourceData(h);
    return mac::ResError();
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
    if (const Handle h = mac::GetResource(type, id)) {
        mac::RemoveResourceFromFile(h);
        mac::DisposeHandle(h);
    }
}

}  // namespace openfolders
