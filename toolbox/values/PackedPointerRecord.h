// The reference form of a pointer as it travels packed: 46 bytes that name a
// variable (or, in compiled code, bind it to an address), its element
// indexes, scope and local frame. The language runtime builds it from its
// variable references and decides whether bound addresses are turned into
// offsets before they leave (the relocation switch); it installs that
// through PointerRelocationHooks. Until then the switch is off.
#pragma once

#include <cstdint>
#include <cstring>

namespace lang {

inline constexpr int32_t kPackedPointerRecordSize = 46;

// The name: a Pascal string in 32 bytes, or in compiled code a bound form:
// byte 0 the mark 5, byte 1 the binding code, a 32-bit number at 2.
inline constexpr int32_t kOffRefName = 0, kRefNameSize = 32;
inline constexpr int32_t kOffRefBinding = 1, kOffRefAddress = 2;
inline constexpr uint8_t kBoundRefMark = 5;
inline constexpr uint8_t kBindingInterprocessOffset = 1;  // offset into the interprocess variables
inline constexpr uint8_t kBindingAbsolute = 3;            // the variable's address
inline constexpr uint8_t kBindingProcessOffset = 7;       // offset into the process's variables
// Element index and index in a row (i32, -1 none), scope (a word whose low
// byte is 0 local, 1 process, 2 interprocess), local frame key (u32).
inline constexpr int32_t kOffRefIndex = 32, kOffRefSecondIndex = 36;
inline constexpr int32_t kOffRefScope = 40, kOffRefFrameKey = 42;
static_assert(kOffRefName + kRefNameSize == kOffRefIndex);
static_assert(kOffRefFrameKey + 4 == kPackedPointerRecordSize);

// Fields in machine order; reached through byte accessors.
struct PackedPointerRecord {
    uint8_t bytes[kPackedPointerRecordSize] = {};

    uint16_t U16(int32_t off) const {
        uint16_t v;
        std::memcpy(&v, bytes + off, 2);
        return v;
    }
    void SetU16(int32_t off, uint16_t v) { std::memcpy(bytes + off, &v, 2); }
    uint32_t U32(int32_t off) const {
        uint32_t v;
        std::memcpy(&v, bytes + off, 4);
        return v;
    }
    void SetU32(int32_t off, uint32_t v) { std::memcpy(bytes + off, &v, 4); }

    // A bound name whose number is an offset from one of the variable tables.
    bool IsRelativeBound() const {
        return bytes[0] == kBoundRefMark &&
               (bytes[kOffRefBinding] == kBindingInterprocessOffset || bytes[kOffRefBinding] == kBindingProcessOffset);
    }
};
static_assert(sizeof(PackedPointerRecord) == kPackedPointerRecordSize);

struct PointerRelocationHooks {
    // Whether bound addresses become offsets before a record is packed.
    bool (*relocationSwitch)() = nullptr;
    // Turns an absolute binding into its relative form; leaves any other record.
    void (*relocate)(PackedPointerRecord* record) = nullptr;
};

// Installs the runtime's relocation (a copy is kept); a default table removes it.
void SetPointerRelocationHooks(const PointerRelocationHooks& hooks);
const PointerRelocationHooks& GetPointerRelocationHooks();
// Through the installed table: off, and nothing relocated, without one.
bool PointerRelocationIsOn();
void RelocateThroughHooks(PackedPointerRecord* record);

}  // namespace lang
