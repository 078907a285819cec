// Reading and checking the compiled-code layouts.
#include "language/compiled/CompiledFormats.h"

#include <algorithm>

namespace compiled {
namespace {

uint16_t LoadBigU16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
uint32_t LoadBigU32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// Bytes after a variable's value start, by type: its largest payload.
int64_t PayloadExtent(uint8_t type, uint16_t declared) {
    if (type == 24) return 4 + 1 + int64_t(std::min<uint16_t>(declared, 255));
    if (type == 0) return 2 + 256;
    return 12;
}

}  // namespace

uint32_t LoadU32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
void StoreU32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
uint16_t LoadU16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
void StoreU16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

std::optional<CodeHeader> ReadCodeHeader(std::span<const uint8_t> bytes) {
    if (bytes.size() < size_t(kHeaderSize)) return std::nullopt;
    const uint8_t* p = bytes.data();
    CodeHeader h;
    h.routineCount = LoadU32(p + kHdrRoutineCount);
    h.segmentCount = LoadU32(p + kHdrSegmentCount);
    h.residentCount = LoadU32(p + kHdrResidentCount);
    h.processVarCount = LoadU32(p + kHdrProcessVarCount);
    h.processBlockSize = LoadU32(p + kHdrProcessBlockSize);
    h.processBlockOffset = LoadU32(p + kHdrProcessBlockOffset);
    h.interprocessVarCount = LoadU32(p + kHdrInterprocessVarCount);
    h.globalAreaSize = LoadU32(p + kHdrGlobalAreaSize);
    h.headerOffset = LoadU32(p + kHdrHeaderOffset);
    h.flags = LoadU32(p + kHdrFlags);
    if (h.routineCount != kRoutineCount) return std::nullopt;
    // Segment slots are numbered by 16-bit resource ids.
    if (h.segmentCount > 0x7FFF || h.residentCount > h.segmentCount) return std::nullopt;
    if (h.AreaSize() > kMaxAreaSize || h.processBlockSize > kMaxAreaSize) return std::nullopt;
    // The precision, the header and its table lie inside the global area.
    if (h.headerOffset < uint32_t(kPrecisionBeforeHeader) || uint64_t(h.headerOffset) + kHeaderSize > h.globalAreaSize)
        return std::nullopt;
    if (uint64_t(h.processBlockOffset) + kProcessBlockFieldsSize > h.processBlockSize) return std::nullopt;
    return h;
}

VariableEntry ReadVariableEntry(std::span<const uint8_t> table, uint32_t index) {
    const uint8_t* e = table.data() + uint64_t(index) * kVartEntrySize;
    VariableEntry v;
    v.name = e + kVartName;
    v.offset = int32_t(LoadBigU32(e + kVartOffset));
    v.typeByte = e[kVartType];
    v.tracked = e[kVartTracked] != 0;
    v.declared = LoadBigU16(e + kVartDeclared);
    return v;
}

int64_t VariableExtent(const VariableEntry& entry) {
    return kVariableHeadroom + PayloadExtent(entry.typeByte & kVartTypeMask, entry.declared);
}

bool VariableTableFits(std::span<const uint8_t> table, uint32_t count, int64_t areaStart, int64_t areaEnd,
                       int64_t reservedStart, int64_t reservedEnd) {
    if (uint64_t(count) * kVartEntrySize > table.size()) return false;
    for (uint32_t i = 0; i < count; ++i) {
        const VariableEntry e = ReadVariableEntry(table, i);
        if (e.name[0] >= kVartNameSize) return false;
        const int64_t start = int64_t(e.offset) - kVariableHeadroom;
        const int64_t end = int64_t(e.offset) + VariableExtent(e) - kVariableHeadroom;
        if (start < areaStart || end > areaEnd) return false;
        if (start < reservedEnd && end > reservedStart) return false;
    }
    return true;
}

std::optional<SegmentTrailer> ReadTrailer(std::span<const uint8_t> segment) {
    if (segment.size() < 4) return std::nullopt;
    const uint32_t word = LoadU32(segment.data() + segment.size() - 4);
    return SegmentTrailer{uint16_t(word & 0xFFFF), uint16_t(word >> 16)};
}

std::optional<uint32_t> CodePartSize(std::span<const uint8_t> segment) {
    const auto trailer = ReadTrailer(segment);
    if (!trailer) return std::nullopt;
    if (!trailer->Known()) return uint32_t(segment.size());
    const uint64_t table = 4 + 4ull * trailer->count;
    if (table > segment.size()) return std::nullopt;
    return uint32_t(segment.size() - table);
}

uint16_t ParameterDescriptor::SpecAt(std::span<const uint8_t> segment, uint32_t i) const {
    return LoadU16(segment.data() + specsOffset + 2ull * i);
}

std::optional<ParameterDescriptor> LocateParameterDescriptor(std::span<const uint8_t> segment) {
    const auto code = CodePartSize(segment);
    if (!code || *code < 2) return std::nullopt;
    const int16_t d = int16_t(LoadU16(segment.data() + *code - 2));
    const int64_t at = int64_t(*code) + d;
    if (at < 0 || at + 6 > int64_t(segment.size())) return std::nullopt;
    ParameterDescriptor desc;
    desc.declaredCount = LoadU16(segment.data() + at);
    desc.resultType = LoadU16(segment.data() + at + 2);
    desc.restType = LoadU16(segment.data() + at + 4);
    desc.specsOffset = uint32_t(at + 6);
    if (int64_t(desc.specsOffset) + 2ll * desc.declaredCount > int64_t(segment.size())) return std::nullopt;
    return desc;
}

}  // namespace compiled
