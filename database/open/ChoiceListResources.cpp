// The choice-list directory from the structure's 'List' resources (see
// ChoiceListResources.h).
#include "database/open/ChoiceListResources.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "database/open/SettingResources.h"
#include "database/structure/StructureState.h"
#include "engine/resources/PseudoResManager.h"
#include "platform/toolbox/ByteOrder.h"
#include "platform/toolbox/Memory.h"

namespace openfolders {

int16_t LoadChoiceListDirectory() {
    const std::vector<int16_t> ids = SettingIds(kChoiceListType);
    const int32_t count = int32_t(std::min<size_t>(ids.size(), INT16_MAX));
    const Handle directory =
        mac::NewHandleClear(structure::kChoiceListsHeaderSize + count * structure::kChoiceListsEntrySize);
    if (directory == 0) {
        structure::SetChoiceListDirectory(0);
        return mac::memFullErr;
    }
    uint8_t* data = mac::HandleData(directory);
    const int16_t stored = int16_t(count);
    std::memcpy(data, &stored, 2);
    for (int32_t i = 0; i < count; ++i) {
        uint8_t* entry = data + structure::kChoiceListsHeaderSize + i * structure::kChoiceListsEntrySize;
        std::string name;
        SettingName(kChoiceListType, ids[size_t(i)], &name);
        entry[0] = uint8_t(std::min<size_t>(name.size(), structure::kChoiceListsNameSize - 1));
        std::memcpy(entry + 1, name.data(), entry[0]);
        std::memcpy(entry + structure::kChoiceListsNameSize, &ids[size_t(i)], 2);
    }
    structure::SetChoiceListDirectory(directory);
    return 0;
}

int16_t WriteSettingName(mac::ResType type, int16_t id, const std::string& name) {
    CPseudoResFile* file = StructureFile();
    if (file == nullptr) {
        CPseudoResManager* manager = CurrentPseudoResManager();
        file = manager != nullptr ? manager->CurrentFile() : nullptr;
    }
    if (file == nullptr || !HasSetting(type, id)) return -1;
    uint8_t pascal[256] = {};
    pascal[0] = uint8_t(std::min<size_t>(name.size(), 255));
    std::memcpy(pascal + 1, name.data(), pascal[0]);
    if (!file->SetResName(type, id, pascal)) return PseudoResError != 0 ? PseudoResError : int16_t(mac::ioErr);
    return file->UpdateResFile() ? int16_t(0) : int16_t(PseudoResError != 0 ? PseudoResError : mac::ioErr);
}

}  // namespace openfolders
