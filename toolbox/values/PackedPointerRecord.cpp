// The packed reference form of pointers: writing and reading its 46 bytes on
// the byte buffer, with the runtime's relocation.
#include "toolbox/values/PackedPointerRecord.h"

#include "platform/toolbox/ByteOrder.h"
#include "toolbox/values/PackedValues.h"

namespace lang {

namespace {

PointerRelocationHooks gRelocation;

void SwapU32At(PackedPointerRecord& r, int32_t off) { r.SetU32(off, mac::SwapU32(r.U32(off))); }

// The numbers that always travel in the buffer's order.
void SwapNumberFields(PackedPointerRecord& r) {
    SwapU32At(r, kOffRefIndex);
    SwapU32At(r, kOffRefSecondIndex);
    SwapU32At(r, kOffRefFrameKey);
}

}  // namespace

void SetPointerRelocationHooks(const PointerRelocationHooks& hooks) { gRelocation = hooks; }
const PointerRelocationHooks& GetPointerRelocationHooks() { return gRelocation; }

bool PointerRelocationIsOn() { return gRelocation.relocationSwitch && gRelocation.relocationSwitch(); }

void RelocateThroughHooks(PackedPointerRecord* record) {
    if (gRelocation.relocate) gRelocation.relocate(record);
}

}  // namespace lang

using namespace lang;

uint16_t BufferTempPutPointerRecord(BufferTempRec* buffer, PackedPointerRecord* r, const LangValue* v) {
    const bool relocating = PointerRelocationIsOn();
    if (relocating) RelocateThroughHooks(r);
    // The caller's record keeps its relocated form but stays in machine order.
    PackedPointerRecord out = *r;
    if (buffer->swap) {
        SwapNumberFields(out);
        // Only an offset means the same on the other side; an absolute
        // address is never made to look like one.
        if (relocating && out.IsRelativeBound()) SwapU32At(out, kOffRefAddress);
    }
    uint16_t err = BufferTempPutBytes(buffer, out.bytes, kPackedPointerRecordSize);
    if (v && err == 0) err = BufferTempPutValue(buffer, v);
    return err;
}

uint16_t BufferTempGetPointerRecord(BufferTempRec* buffer, PackedPointerRecord* r, LangValue* v) {
    PackedPointerRecord in;
    uint16_t err = BufferTempGetBytes(buffer, in.bytes, kPackedPointerRecordSize);
    if (err != 0) return err;
    if (buffer->swap) {
        SwapNumberFields(in);
        if (PointerRelocationIsOn()) {
            // The offset is put back in machine order as it arrived, before
            // relocation can look at the record.
            if (in.IsRelativeBound()) SwapU32At(in, kOffRefAddress);
            RelocateThroughHooks(&in);
        }
    }
    *r = in;
    if (v) err = BufferTempGetValue(buffer, v);
    return err;
}
