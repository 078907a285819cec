// Slot table behind the 32-bit pointer ids.
#include "platform/toolbox/ObjectRegistry.h"

#include <cassert>
#include <vector>

namespace mac {

namespace registry_detail {
// Hands out 32-bit ids for pointers and takes them back, keeping each pointer with its type and
// generation in a growing table. An id is the slot's generation above its 24-bit index.
// Unregistering empties the slot and advances its generation, so the old id no longer matches once
// the slot is filled again. gSlots holds the table's address and length for the header's inline
// look-up.
constinit SlotView gSlots = {nullptr, 0};
}  // namespace registry_detail

namespace {

using registry_detail::kIdIndexBits;
using registry_detail::kIdIndexMask;
using registry_detail::Slot;

struct Registry {
    std::vector<Slot> slots{1};  // id 0 is none
    std::vector<uint32_t> freeSlots;
    int32_t count = 0;
};

// Never destroyed: a look-up made by another object's destructor at exit
// still finds the slots the view names.
Registry& TheRegistry() {
    static Registry* registry = new Registry;
    return *registry;
}

Slot* FindSlot(PointerId id) {
    Registry& r = TheRegistry();
    uint32_t index = id & kIdIndexMask;
    if (index == 0 || index >= r.slots.size()) return nullptr;
    Slot& slot = r.slots[index];
    if (!slot.pointer || slot.generation != (id >> kIdIndexBits)) return nullptr;
    return &slot;
}

}  // namespace

PointerId RegisterPointerOfType(void* p, PointerTypeTag type) {
    if (!p) return 0;
    Registry& r = TheRegistry();
    uint32_t index;
    if (!r.freeSlots.empty()) {
        index = r.freeSlots.back();
        r.freeSlots.pop_back();
    } else {
        // Index 0xFFFFFF is the last that fits an id; past it the answer is 0.
        if (r.slots.size() > kIdIndexMask) return 0;
        index = uint32_t(r.slots.size());
        r.slots.emplace_back();
        registry_detail::gSlots = {r.slots.data(), uint32_t(r.slots.size())};
    }
    assert(r.slots[index].pointer == nullptr);  // a free slot holds nothing
    r.slots[index].pointer = p;
    r.slots[index].type = type;
    r.slots[index].id = (uint32_t(r.slots[index].generation) << kIdIndexBits) | index;
    ++r.count;
    return r.slots[index].id;
}

void UnregisterPointer(PointerId id) {
    Slot* slot = FindSlot(id);
    if (!slot) return;
    slot->pointer = nullptr;
    slot->type = nullptr;
    slot->id = 0;
    slot->generation = uint8_t(slot->generation + 1);
    // Slot 5 answers to 0x01000005 first and to 0x02000005 after one release; past 255 the
    // generation restarts at 1.
    if (slot->generation == 0) slot->generation = 1;
    assert(TheRegistry().count > 0);
    TheRegistry().freeSlots.push_back(id & kIdIndexMask);
    --TheRegistry().count;
}

int32_t RegisteredPointerCount() { return TheRegistry().count; }

}  // namespace mac
