// Look-ups in the program's own resource table (see ProgramResources.h).
#include "engine/resources/ProgramResources.h"

#include <algorithm>
#include <cstring>

#include "platform/toolbox/FourCharCode.h"

namespace {

constexpr uint32_t kProgramStringListType = mac::FourCharCode("STR#");

bool ProgramResourceBefore(const ProgramResource& r, uint32_t type, int16_t id) {
    return r.type < type || (r.type == type && r.id < id);
}

}  // namespace

std::span<const uint8_t> FindProgramResource(uint32_t type, int16_t id) {
    const std::span<const ProgramResource> table = ProgramResourceTable();
    const auto it = std::lower_bound(table.begin(), table.end(), 0,
                                     [&](const ProgramResource& r, int) { return ProgramResourceBefore(r, type, id); });
    if (it == table.end() || it->type != type || it->id != id) return {};
    return {it->data, it->size};
}

Handle GetProgramResource(uint32_t type, int16_t id) {
    const std::span<const uint8_t> data = FindProgramResource(type, id);
    if (data.data() == nullptr) return 0;
    Handle h = mac::NewHandle(int32_t(data.size()));
    if (h && !data.empty()) std::memcpy(mac::HandleData(h), data.data(), data.size());
    return h;
}

int16_t CountProgramStrings(int16_t list) {
    const std::span<const uint8_t> data = FindProgramResource(kProgramStringListType, list);
    if (data.size() < 2) return 0;
    int16_t count = 0;
    std::memcpy(&count, data.data(), 2);
    return std::max<int16_t>(count, 0);
}

bool GetProgramString(uint8_t* out, int16_t list, int16_t index) {
    out[0] = 0;
    const std::span<const uint8_t> data = FindProgramResource(kProgramStringListType, list);
    if (index < 1 || index > CountProgramStrings(list)) return false;
    size_t p = 2;
    for (int16_t k = 1; k < index; ++k) {
        if (p >= data.size()) return false;
        p += 1 + size_t(data[p]);
    }
    if (p >= data.size() || p + 1 + data[p] > data.size()) return false;
    std::memcpy(out, data.data() + p, size_t(data[p]) + 1);
    return true;
}
