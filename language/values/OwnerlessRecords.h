// A variable record holding a value that owns nothing (a number, a date, a
// time, a boolean, or no value): read into a language value and stored from
// one in a few steps and no calls, for the callers whose whole request such
// an access is (a plug-in's variable read or write).
#pragma once

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <span>
#include <utility>

#include "language/values/VQ7Variables.h"

namespace lang {
namespace ownerless {

// Where the payload a shallow copy takes of a value that owns nothing
// ends (an undefined value has none); 0 for any other kind.
inline int32_t OwnerlessPayloadEnd(uint8_t kind) {
    switch (kind) {
        case kKindUndefined: return kOffPayload;
        case kKindReal:
        case kKindInt64: return kOffPayload + 8;
        case kKindDate: return kOffPayload + 6;
        case kKindLongint:
        case kKindTime: return kOffPayload + 4;
        case kKindInteger: return kOffPayload + 2;
        case kKindBoolean: return kOffPayload + 1;
        default: return 0;
    }
}

// StoredRecordSize of a value of a kind OwnerlessPayloadEnd knows.
inline int32_t OwnerlessRecordSize(uint8_t kind) {
    const int32_t size = PlainRecordSize(kind);
    return size != 0 ? size : kVariableRecordFixedSize;
}

// An ownerless value's payload copied in fixed-size steps (it is a few bytes).
inline void CopyOwnerlessPayload(uint8_t* to, const uint8_t* from, int32_t length) {
    switch (length) {
        case 8: std::memcpy(to, from, 8); return;
        case 6: std::memcpy(to, from, 6); return;
        case 4: std::memcpy(to, from, 4); return;
        case 2: std::memcpy(to, from, 2); return;
        case 1: *to = *from; return;
        default: assert(length == 0); return;
    }
}

// CopyOwnerlessPayload's bytes as a little-endian word, gathered in
// registers: no store for a wider load to read back.
inline uint64_t LoadOwnerlessPayload(const uint8_t* from, int32_t length) {
    static_assert(std::endian::native == std::endian::little);
    uint64_t word = 0;
    uint32_t low = 0;
    uint16_t high = 0;
    switch (length) {
        case 8: std::memcpy(&word, from, 8); return word;
        case 6:
            std::memcpy(&low, from, 4);
            std::memcpy(&high, from + 4, 2);
            return low | uint64_t(high) << 32;
        case 4: std::memcpy(&low, from, 4); return low;
        case 2: std::memcpy(&high, from, 2); return high;
        case 1: return *from;
        default: assert(length == 0); return 0;
    }
}

// Zero over a value's bytes past its head, in 16-byte stores (the last one
// overlapping), written out: as a loop it would become a string
// instruction, whose start-up costs more than the whole.
using Block16 = uint8_t __attribute__((vector_size(16)));
constexpr int32_t kPastHeadStores = (kLangValueSize - kValueHeadSize + 15) / 16;
static_assert(kLangValueSize - 16 >= kValueHeadSize);

template <size_t... Store>
inline void StoreZeroBlocks(uint8_t* bytes, std::index_sequence<Store...>) {
    constexpr Block16 zero = {};
    (std::memcpy(bytes + std::min<int32_t>(kValueHeadSize + int32_t(Store) * 16, kLangValueSize - 16), &zero, 16),
     ...);
}

inline void ClearPastHead(LangValue& value) { StoreZeroBlocks(value.bytes, std::make_index_sequence<kPastHeadStores>()); }

}  // namespace ownerless

// ReadVariableRecord of a record holding a value that owns nothing (or an
// undefined one), the flag byte of `value` kept; false, `value` untouched,
// for any other record.
[[gnu::always_inline]] inline bool ReadOwnerlessRecord(Handle record, LangValue& value) {
    const mac::HandleBytes bytes = mac::BytesOfHandle(record);
    if (bytes.data == nullptr || bytes.size < kVariableRecordFixedSize) return false;
    const uint8_t kind = bytes.data[kOffVarValue + kOffKind];
    const int32_t end = ownerless::OwnerlessPayloadEnd(kind);
    if (end == 0) return false;
    // As the shallow copy of the stored head into an undefined value: its
    // payload, zero where the record holds less and past it, the caller's
    // flag byte. The payload is gathered in a word and the head written
    // in whole stores, none read back.
    uint64_t payload = end == kOffPayload ? uint64_t(kKindUndefined) : 0;
    static_assert(kOffUndefinedArrayKind == kOffPayload);
    const int32_t stored = std::min(bytes.size - kOffVarValue, end);
    if (stored == end) {
        payload |= ownerless::LoadOwnerlessPayload(bytes.data + kOffVarValue + kOffPayload, end - kOffPayload);
    } else {
        for (int32_t i = kOffPayload; i < stored; ++i)
            payload |= uint64_t(bytes.data[kOffVarValue + i]) << (8 * (i - kOffPayload));
    }
    const uint16_t kindAndFlags = uint16_t(kind | value.Flags() << 8);
    static_assert(kOffKind == 0 && kOffFlags == 1 && kOffPayload + 8 + 2 == kValueHeadSize);
    const uint16_t none = 0;
    std::memcpy(value.bytes + kOffKind, &kindAndFlags, 2);
    std::memcpy(value.bytes + kOffPayload, &payload, 8);
    std::memcpy(value.bytes + kOffPayload + 8, &none, 2);
    ownerless::ClearPastHead(value);
    return true;
}

// StoreOwnerlessValue of a value given by its head, all that such a value holds.
[[gnu::always_inline]] inline bool StoreOwnerlessHead(Handle record, std::span<const uint8_t, kValueHeadSize> head) {
    const uint8_t kind = head[kOffKind];
    const int32_t end = ownerless::OwnerlessPayloadEnd(kind);
    static_assert(kOffPayload + 8 <= kValueHeadSize);
    const mac::HandleBytes bytes = mac::BytesOfHandle(record);
    if (end == 0 || bytes.data == nullptr || bytes.size != ownerless::OwnerlessRecordSize(kind) ||
        bytes.data[kOffVarValue + kOffKind] != kind)
        return false;
    // What the store writes: the payload the shallow copy takes, a clear
    // flag byte, zero to the record's end; a forced change counts.
    uint8_t* p = bytes.data;
    mac::StoreLE32(p + kOffVarChangeCount, mac::LoadLE32(p + kOffVarChangeCount) + 1);
    uint8_t* stored = p + kOffVarValue;
    stored[kOffFlags] = 0;
    ownerless::CopyOwnerlessPayload(stored + kOffPayload, head.data() + kOffPayload, end - kOffPayload);
    const int32_t size = bytes.size - kOffVarValue;
    if (end < size) std::memset(stored + end, 0, size_t(size - end));
    return true;
}

}  // namespace lang
