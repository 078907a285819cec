// The ranges of the compiled address space, kept sorted by base.
#include "language/compiled/CompiledAddresses.h"

#include <map>

namespace compiled {
namespace {

struct Area {
    Handle block = 0;
    uint32_t size = 0;
};

// Ranges start on 64 KB steps with at least one free step between them,
// so that an address just past a block never falls into the next one.
constexpr uint64_t kStep = 0x10000;
constexpr uint64_t kFirstBase = 0x00100000;
constexpr uint64_t kSpaceEnd = 0xFFF00000;

std::map<CompiledAddress, Area>& Areas() {
    static std::map<CompiledAddress, Area> areas;
    return areas;
}

uint64_t Footprint(uint32_t size) { return (uint64_t(size) + kStep - 1) / kStep * kStep + kStep; }

}  // namespace

CompiledAddress RegisterArea(Handle block, uint32_t size) {
    auto& areas = Areas();
    uint64_t candidate = kFirstBase;
    for (const auto& [base, area] : areas) {
        if (candidate + Footprint(size) <= base) break;
        candidate = uint64_t(base) + Footprint(area.size);
    }
    if (candidate + Footprint(size) > kSpaceEnd) return 0;
    areas[CompiledAddress(candidate)] = Area{block, size};
    return CompiledAddress(candidate);
}

void UnregisterArea(CompiledAddress base) { Areas().erase(base); }

bool AreaOf(CompiledAddress address, CompiledAddress* base, uint32_t* size) {
    auto& areas = Areas();
    auto it = areas.upper_bound(address);
    if (it == areas.begin()) return false;
    --it;
    if (uint64_t(address) >= uint64_t(it->first) + it->second.size) return false;
    if (base) *base = it->first;
    if (size) *size = it->second.size;
    return true;
}

uint8_t* AreaBytes(CompiledAddress address, uint32_t length) {
    CompiledAddress base = 0;
    uint32_t size = 0;
    if (!AreaOf(address, &base, &size)) return nullptr;
    if (uint64_t(address - base) + length > size) return nullptr;
    uint8_t* data = mac::HandleData(Areas()[base].block);
    return data ? data + (address - base) : nullptr;
}

void ResetAreas() { Areas().clear(); }

}  // namespace compiled
