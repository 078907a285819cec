// The relocation switch and the table bases, and the packed layout of a
// variable reference.
#include "language/values/PointerRelocation.h"

#include <cstring>

namespace lang {

namespace {

// One switch and one pair of bases, held here for the whole program, decide what happens to a
// packed record. The installed hooks point at the functions that consult them, so a later change
// of the switch or the bases takes effect without installing again. Converting a reference to its
// packed record and back does not touch this state.
bool gRelocationSwitch = false;
PointerRelocationBases gRelocationBases;

}  // namespace

bool PointerRelocationSwitch() { return gRelocationSwitch; }
void SetPointerRelocationSwitch(bool on) { gRelocationSwitch = on; }

PointerRelocationBases GetPointerRelocationBases() { return gRelocationBases; }
void SetPointerRelocationBases(const PointerRelocationBases& bases) { gRelocationBases = bases; }

void RelocatePointerRecord(PackedPointerRecord* record) {
    if (!gRelocationSwitch || !record) return;
    if (record->bytes[0] != kBoundRefMark || record->bytes[kOffRefBinding] != kBindingAbsolute) return;
    const bool interprocess = record->U16(kOffRefScope) == kScopeInterprocess;
    // With a base of 0x1000, address 0x1010 becomes 0x10, and 0x0FF0 becomes 0xFFFFFFF0, which
    // wraps back to 0x0FF0 when the base is added.
    const uint32_t base = interprocess ? gRelocationBases.interprocess : gRelocationBases.process;
    // Offsets wrap as 32-bit numbers do; adding the base back gives the address.
    record->SetU32(kOffRefAddress, record->U32(kOffRefAddress) - base);
    // The new code names the base to add back, and keeps a second call from subtracting it again,
    // since only absolute bindings get this far.
    record->bytes[kOffRefBinding] = interprocess ? kBindingInterprocessOffset : kBindingProcessOffset;
}

void InstallPointerRelocation() {
    PointerRelocationHooks hooks;
    hooks.relocationSwitch = &PointerRelocationSwitch;
    hooks.relocate = &RelocatePointerRecord;
    SetPointerRelocationHooks(hooks);
}

void ResetPointerRelocation() {
    gRelocationSwitch = false;
    gRelocationBases = PointerRelocationBases{};
}

// Starts from a default record, so bytes that no line below fills never keep what out held before.
void VariableRefToPackedRecord(const VariableRef& ref, PackedPointerRecord* out) {
    *out = PackedPointerRecord{};
    std::memcpy(out->bytes + kOffRefName, ref.name, kRefNameSize);
    out->SetU32(kOffRefIndex, uint32_t(ref.index));
    out->SetU32(kOffRefSecondIndex, uint32_t(ref.secondIndex));
    out->SetU16(kOffRefScope, ref.scope);
    out->SetU32(kOffRefFrameKey, ref.frameKey);
}

void PackedRecordToVariableRef(const PackedPointerRecord& record, VariableRef& ref) {
    std::memcpy(ref.name, record.bytes + kOffRefName, kRefNameSize);
    // A received name never claims more characters than its field holds.
    if (ref.name[0] >= kRefNameSize) ref.name[0] = kRefNameSize - 1;
    ref.index = int32_t(record.U32(kOffRefIndex));
    ref.secondIndex = int32_t(record.U32(kOffRefSecondIndex));
    ref.scope = uint8_t(record.U16(kOffRefScope) & 0xFF);
    ref.frameKey = record.U32(kOffRefFrameKey);
}

}  // namespace lang
