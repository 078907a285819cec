// Look-ups in the program's own resource table (see ProgramResources.h).
#include "engine/resources/ProgramResources.h"

#include <algorithm>
#include <cstring>

#include "platform/toolbox/FourCharCode.h"

namespace {

// Binary-searches a constant table of resources and hands a match out as a view, a copied handle,
// an item count or a Pascal string. FindProgramEntry does the search for the public calls, so they
// depend on the table being sorted in the order ProgramResourceBefore tests.
constexpr uint32_t kProgramStringListType = mac::FourCharCode("STR#");

bool ProgramResourceBefore(const ProgramResource& r, uint32_t type, int16_t id) {
    return r.type < type || (r.type == type && r.id < id);
}

const ProgramResource* FindProgramEntry(uint32_t type, int16_t id) {
    const std::span<const ProgramResource> table = ProgramResourceTable();
    const auto it = std::lower_bound(table.begin(), table.end(), 0,
                                     [&](const ProgramResource& r, int) { return ProgramResourceBefore(r, type, id); });
    if (it == table.end() || it->type != type || it->id != id) return nullptr;
    return &*it;
}

}  // namespace

std::span<const uint8_t> FindProgramResource(uint32_t type, int16_t id) {
    const ProgramResource* r = FindProgramEntry(type, id);
    if (!r) return {};
    return {r->data, r->size};
}

Handle GetProgramResource(uint32_t type, int16_t id) {
    const std::span<const uint8_t> data = FindProgramResource(type, id);
    // A null pointer means not found; an entry of size 0 with a data pointer still gets an empty
    // handle.
    if (data.data() == nullptr) return 0;
    Handle h = mac::NewHandle(int32_t(data.size()));
    if (h && !data.empty()) std::memcpy(mac::HandleData(h), data.data(), data.size());
    return h;
}

int16_t CountProgramStrings(int16_t list) {
    const ProgramResource* r = FindProgramEntry(kProgramStringListType, list);
    return r ? int16_t(r->itemCount) : 0;
}

bool GetProgramString(uint8_t* out, int16_t list, int16_t index) {
    out[0] = 0;
    const ProgramResource* r = FindProgramEntry(kProgramStringListType, list);
    if (!r || !r->itemOffsets || index < 1 || uint32_t(index) > r->itemCount) return false;
    const uint32_t p = r->itemOffsets[index - 1];
    // p is the item's length byte, tested before it is read. With size 10 and p 6, a length of 3
    // just fits (6 + 1 + 3 = 10) and 4 is refused.
    if (p >= r->size || p + 1 + r->data[p] > r->size) return false;
    std::memcpy(out, r->data + p, size_t(r->data[p]) + 1);
    return true;
}
