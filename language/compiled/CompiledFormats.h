// The stored and in-memory layouts of compiled code: the 'MX86' code header
// and segments (trailer, fixups, parameter descriptor), the 'VART' variable
// entries, the jump table, the process block fields and the engine
// interface block. Every read from a resource is checked here first, in
// 64-bit arithmetic, so that nothing later indexes outside its block.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace compiled {

inline constexpr uint32_t kTypeMX86 = 0x4D583836;  // 'MX86'
inline constexpr uint32_t kTypeVART = 0x56415254;  // 'VART'
inline constexpr uint32_t kTypeCRCM = 0x4352434D;  // 'CRCM'
inline constexpr uint32_t kTypeQ7Q7 = 0x51375137;  // 'Q7Q7'
inline constexpr uint32_t kTypeCCQ7 = 0x43435137;  // 'CCQ7'
inline constexpr int16_t kHeaderId = 0;
inline constexpr int16_t kGlobalContentsId = -3;
inline constexpr int16_t kInterprocessTableId = 0;
inline constexpr int16_t kProcessTableId = 1;

// The number of runtime routines every code header must name.
inline constexpr uint32_t kRoutineCount = 47;

// ---- 'MX86' id 0: the code header, 64 bytes of little-endian 32-bit fields
inline constexpr int32_t kHeaderSize = 64;
enum HeaderField : int32_t {
    kHdrRoutineCount = 0,
    kHdrSegmentCount = 4,
    kHdrResidentCount = 8,
    kHdrProcessVarCount = 12,
    kHdrProcessBlockSize = 16,
    kHdrProcessBlockOffset = 20,
    kHdrProcessTable = 24,
    kHdrInterprocessVarCount = 28,
    kHdrGlobalAreaSize = 32,
    kHdrHeaderOffset = 36,
    kHdrInterprocessTable = 40,
    kHdrFirstAddressSlot = 44,
    kHdrFirstFlagWord = 48,
    kHdrInterface = 52,
    kHdrFlags = 56,
    kHdrReserved = 60,
};
static_assert(kHdrReserved + 4 == kHeaderSize);
inline constexpr uint32_t kRangeCheckingFlag = 0x80000000u;

struct CodeHeader {
    uint32_t routineCount = 0;
    uint32_t segmentCount = 0;
    uint32_t residentCount = 0;
    uint32_t processVarCount = 0;
    uint32_t processBlockSize = 0;
    uint32_t processBlockOffset = 0;
    uint32_t interprocessVarCount = 0;
    uint32_t globalAreaSize = 0;
    uint32_t headerOffset = 0;
    uint32_t flags = 0;
    bool RangeChecking() const { return (flags & kRangeCheckingFlag) != 0; }
    // Bytes of the global area: the stated size and the jump table.
    uint64_t AreaSize() const { return uint64_t(globalAreaSize) + 8ull * (uint64_t(routineCount) + segmentCount); }
};

// The largest block the runtime asks for (handle sizes are 32-bit signed).
inline constexpr uint64_t kMaxAreaSize = 0x10000000;  // 256 MB
// The real-comparison precision lies 12 bytes before the header.
inline constexpr int32_t kPrecisionBeforeHeader = 12;

// The header read from a resource, or nothing when the resource is too
// short or its counts, sizes and offsets do not fit their blocks.
std::optional<CodeHeader> ReadCodeHeader(std::span<const uint8_t> bytes);

// ---- The jump table: 8-byte entries after the header
inline constexpr int32_t kJumpEntrySize = 8;
inline constexpr int32_t kJumpAddress = 0, kJumpUseCount = 4, kJumpZero = 6;

// ---- The process block: fields at its block pointer
enum ProcessBlockField : int32_t {
    kPbHandle = 0,
    kPbMethodName = 4,
    kPbMethodNumber = 8,
    kPbStackThreshold = 12,
    kPbSavedReturn = 16,
    kPbAbortFlag = 20,
};
inline constexpr int32_t kProcessBlockFieldsSize = 28;
inline constexpr uint32_t kStackThreshold = 10240;
inline constexpr uint32_t kLoweredStackThreshold = 4096;

// ---- 'VART': 40-byte entries sorted by name
inline constexpr int32_t kVartEntrySize = 40;
inline constexpr int32_t kVartName = 0, kVartNameSize = 32, kVartOffset = 32, kVartType = 36, kVartTracked = 37,
                         kVartDeclared = 38;
static_assert(kVartDeclared + 2 == kVartEntrySize && kVartName + kVartNameSize == kVartOffset);
inline constexpr uint8_t kVartTypeMask = 0x7F;

struct VariableEntry {
    const uint8_t* name = nullptr;  // Pascal, at most 31 characters
    int32_t offset = 0;             // from the header or the block pointer
    uint8_t typeByte = 0;           // low 7 bits the value type
    bool tracked = false;
    uint16_t declared = 0;  // string capacity, or an array's element declaration
};
VariableEntry ReadVariableEntry(std::span<const uint8_t> table, uint32_t index);

// Storage marks in byte +1 of a compiled variable.
inline constexpr uint8_t kMarkTrackedProcess = 0, kMarkTrackedInterprocess = 1, kMarkUntracked = 3;
// Prefix fields before a variable's value.
inline constexpr int32_t kPrefixFlagWord = -6, kPrefixCounter = -4;
inline constexpr uint16_t kDisplayFlagBit = 0x8000;

// The bytes a variable of this entry occupies around its value: from the
// prefix word to the end of its largest payload.
inline constexpr int32_t kVariableHeadroom = 6;
int64_t VariableExtent(const VariableEntry& entry);
// True when count entries fit the table and every variable lies inside
// [areaStart, areaEnd) relative to its base, clear of the runtime's own
// fields in [reservedStart, reservedEnd).
bool VariableTableFits(std::span<const uint8_t> table, uint32_t count, int64_t areaStart, int64_t areaEnd,
                       int64_t reservedStart, int64_t reservedEnd);

// ---- Segments: code, fixup offsets, a 4-byte trailer
inline constexpr uint16_t kMarkerUnfixed = 0xFDFE;
inline constexpr uint16_t kMarkerFixed = 0xFEFD;
struct SegmentTrailer {
    uint16_t marker = 0;
    uint16_t count = 0;
    bool Known() const { return marker == kMarkerUnfixed || marker == kMarkerFixed; }
};
// Nothing for a segment shorter than its trailer.
std::optional<SegmentTrailer> ReadTrailer(std::span<const uint8_t> segment);
// Bytes of the code part: the segment less its fixup table and trailer when
// the marker is known; nothing when the table does not fit.
std::optional<uint32_t> CodePartSize(std::span<const uint8_t> segment);

// A method's parameter descriptor, found through the signed word that ends
// the code part.
struct ParameterDescriptor {
    uint16_t declaredCount = 0;
    uint16_t resultType = 0;
    uint16_t restType = 0;
    uint32_t specsOffset = 0;  // D 16-bit declarations from here
    uint16_t SpecAt(std::span<const uint8_t> segment, uint32_t i) const;
};
// Nothing when the descriptor or any of its declarations lies outside
// the segment.
std::optional<ParameterDescriptor> LocateParameterDescriptor(std::span<const uint8_t> segment);

// ---- The engine interface block handed to compiled code
inline constexpr int32_t kInterfaceSize = 168;
inline constexpr int32_t kInterfaceFirstCall = 4, kInterfaceStackQuery = 68, kInterfaceIndexErrorCall = 72,
                         kInterfaceDebuggerCall = 76, kInterfaceDebugMessage = 80, kInterfaceDispatcher = 84,
                         kInterfacePluginArea = 100, kInterfacePluginCommand = 104, kInterfaceMethodNumber = 108,
                         kInterfaceLastAddress = 164;
static_assert(kInterfaceLastAddress + 4 == kInterfaceSize);

// Little-endian access to bytes that compiled code reads.
uint32_t LoadU32(const uint8_t* p);
void StoreU32(uint8_t* p, uint32_t v);
uint16_t LoadU16(const uint8_t* p);
void StoreU16(uint8_t* p, uint16_t v);

}  // namespace compiled
