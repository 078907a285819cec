// Applying and undoing a segment's fixups.
#include "language/compiled/CompiledSegments.h"

#include "language/compiled/CompiledFormats.h"

namespace compiled {
namespace {

// Both checks are finished before the first write, which is what leaves a refused segment
// unchanged.
bool Transform(std::span<uint8_t> segment, uint32_t base, uint16_t from, uint16_t to, bool add) {
    const auto trailer = ReadTrailer(segment);
    if (!trailer || trailer->marker != from || !FixupsFit(segment)) return false;
    const uint64_t size = segment.size();
    uint8_t* bytes = segment.data();
    // The offsets are read walking back from the trailer.
    for (uint32_t k = 1; k <= trailer->count; ++k) {
        // The table ends at the four-byte trailer. In a segment of 100 bytes, k = 1 reads at 92
        // and k = 2 at 88.
        const uint32_t o = LoadU32(bytes + size - 4 - 4ull * k);
        // With base 0x1000 and o = 0x20, the word at 0x21 changes by 0x101F. The arithmetic wraps,
        // so subtracting restores it exactly.
        const uint32_t delta = base + o - 1;
        uint8_t* word = bytes + o + 1;
        StoreU32(word, add ? LoadU32(word) + delta : LoadU32(word) - delta);
    }
    StoreU16(bytes + size - 4, to);
    return true;
}

}  // namespace

bool FixupsFit(std::span<const uint8_t> segment) {
    const auto trailer = ReadTrailer(segment);
    if (!trailer) return false;
    const uint64_t size = segment.size();
    const uint64_t table = 4 + 4ull * trailer->count;
    if (table > size) return false;
    const uint64_t code = size - table;
    for (uint32_t k = 1; k <= trailer->count; ++k) {
        const uint64_t o = LoadU32(segment.data() + size - 4 - 4ull * k);
        // With 100 bytes and 2 fixups the code is 88 bytes long, so the highest allowed o is 83,
        // whose word fills bytes 84 to 87.
        if (o + 5 > code) return false;
    }
    return true;
}

bool ApplyFixups(std::span<uint8_t> segment, uint32_t base) {
    return Transform(segment, base, kMarkerUnfixed, kMarkerFixed, true);
}

bool UndoFixups(std::span<uint8_t> segment, uint32_t base) {
    return Transform(segment, base, kMarkerFixed, kMarkerUnfixed, false);
}

}  // namespace compiled
