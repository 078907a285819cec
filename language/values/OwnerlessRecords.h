// A variable record holding a value that owns nothing (a number, a date, a
// time, a boolean, or no value): read into a language value and stored from
// one in a few steps and no calls, for the callers whose whole request such
// an access is (a plug-in's variable read or write).
#pragma once

#include <algorithm>
#include <array>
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
constexpr int32_t OwnerlessPayloadEnd(uint8_t kind) {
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
constexpr int32_t OwnerlessRecordSize(uint8_t kind) {
    const int32_t size = PlainRecordSize(kind);
    return size != 0 ? size : kVariableRecordFixedSize;
}

// What a record of a kind that owns nothing holds, by kind, in one look-up:
// its size when it has the room the kind needs and no more (the usual
// record) and the payload's bytes. A record size of 0: a kind that owns
// something.
struct Shape {
    uint64_t payloadMask = 0;  // over the payload's bytes, low first
    uint8_t payloadBase = 0;   // what a read's payload word starts from
    uint8_t recordSize = 0;
    uint8_t room = 0;           // the record's bytes past the value's flag byte
    uint8_t payloadLength = 0;  // the payload's bytes (a boolean's room holds one more)
};
constexpr int32_t kShapeKinds = 256;
inline constexpr auto kShapes = [] {
    std::array<Shape, kShapeKinds> shapes{};
    for (int32_t kind = 0; kind < kShapeKinds; ++kind) {
        const int32_t end = OwnerlessPayloadEnd(uint8_t(kind));
        if (end == 0) continue;
        Shape& s = shapes[size_t(kind)];
        const int32_t length = end - kOffPayload;
        s.payloadMask = length == 8 ? ~uint64_t(0) : (uint64_t(1) << (8 * length)) - 1;
        // An undefined value's payload is its undefined array kind.
        static_assert(kOffUndefinedArrayKind == kOffPayload);
        s.payloadBase = end == kOffPayload ? uint8_t(kKindUndefined) : uint8_t(0);
        s.recordSize = uint8_t(OwnerlessRecordSize(uint8_t(kind)));
        s.room = uint8_t(s.recordSize - kOffVarValue - kOffPayload);
        s.payloadLength = uint8_t(length);
    }
    return shapes;
}();
static_assert(sizeof(Shape) == 16);
static_assert(kVariableRecordFixedSize >= 8 && kOffVarValue + kOffPayload == kVariableRecordFixedSize);

// A value's payload into the `room` bytes a record of its kind holds, zero
// past the payload; each part read at the width its kind's setter writes
// it, so that no wider read waits for narrower stores still to be made.
inline void CopyPayload(uint8_t* to, const uint8_t* from, const Shape& shape) {
    // Longints and reals first, each by one test.
    if (shape.payloadLength == 4) {
        std::memcpy(to, from, 4);
        return;
    }
    if (shape.payloadLength == 8) {
        std::memcpy(to, from, 8);
        return;
    }
    switch (shape.payloadLength) {
        case 8: std::memcpy(to, from, 8); return;
        case 6:
            std::memcpy(to, from, 4);
            std::memcpy(to + 4, from + 4, 2);
            return;
        case 4: std::memcpy(to, from, 4); return;
        case 2: std::memcpy(to, from, 2); return;
        case 1: {
            // A boolean's byte in a room of two.
            const uint16_t word = from[0];
            std::memcpy(to, &word, 2);
            return;
        }
        default: assert(shape.payloadLength == 0 && shape.room == 0); return;
    }
}

// An ownerless value's payload of `length` bytes as a little-endian word, gathered in
// registers: no store for a wider load to read back.
inline uint64_t LoadOwnerlessPayload(const uint8_t* from, int32_t length) {
    static_assert(std::endian::native == std::endian::little);
    uint64_t word = 0;
    uint32_t low = 0;
    uint16_t high = 0;
    // Longints and reals first, each by one test.
    if (length == 4) {
        std::memcpy(&low, from, 4);
        return low;
    }
    if (length == 8) {
        std::memcpy(&word, from, 8);
        return word;
    }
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

// Zero over a value's bytes past the payload word (the head's last two
// bytes and all past the head), in 16-byte stores (the last one
// overlapping), written out: as a loop it would become a string
// instruction, whose start-up costs more than the whole. The head's last
// bytes come in the stores' count for nothing.
using Block16 = uint8_t __attribute__((vector_size(16)));
constexpr int32_t kPastPayloadWord = kOffPayload + 8;
constexpr int32_t kPastPayloadStores = (kLangValueSize - kPastPayloadWord + 15) / 16;
static_assert(kPastPayloadStores == (kLangValueSize - kValueHeadSize + 15) / 16);
static_assert(kLangValueSize - 16 >= kPastPayloadWord);

template <size_t... Store>
inline void StoreZeroBlocks(uint8_t* bytes, std::index_sequence<Store...>) {
    constexpr Block16 zero = {};
    (std::memcpy(bytes + std::min<int32_t>(kPastPayloadWord + int32_t(Store) * 16, kLangValueSize - 16), &zero, 16),
     ...);
}

inline void ClearPastPayloadWord(LangValue& value) {
    StoreZeroBlocks(value.bytes, std::make_index_sequence<kPastPayloadStores>());
}

}  // namespace ownerless

// ReadVariableRecord of a record holding a value that owns nothing (or an
// undefined one), the flag byte of `value` kept; false, `value` untouched,
// for any other record.
[[gnu::always_inline]] inline bool ReadOwnerlessRecord(Handle record, LangValue& value) {
    const mac::HandleBytes bytes = mac::BytesOfHandle(record);
    if (bytes.data == nullptr || bytes.size < kVariableRecordFixedSize) return false;
    const uint8_t kind = bytes.data[kOffVarValue + kOffKind];
    const ownerless::Shape& shape = ownerless::kShapes[kind];
    if (shape.recordSize == 0) return false;
    // As the shallow copy of the stored head into an undefined value: its
    // payload, zero where the record holds less and past it, the caller's
    // flag byte. The payload is gathered in a word, read at the widths the
    // store writes it (a wider read would wait for the store to be made),
    // and the value written in a few stores, none read back.
    uint64_t payload = shape.payloadBase;
    const uint8_t* const stored = bytes.data + kVariableRecordFixedSize;
    const int32_t held = bytes.size - kVariableRecordFixedSize;
    if (held >= shape.payloadLength) [[likely]] {
        payload |= ownerless::LoadOwnerlessPayload(stored, shape.payloadLength);
    } else {
        for (int32_t i = 0; i < held; ++i) payload |= uint64_t(stored[i]) << (8 * i);
    }
    // The flag byte, between the kind and the payload, is left as it is.
    static_assert(kOffKind == 0 && kOffFlags == 1 && kOffPayload == 2);
    value.bytes[kOffKind] = kind;
    std::memcpy(value.bytes + kOffPayload, &payload, 8);
    ownerless::ClearPastPayloadWord(value);
    return true;
}

// StoreOwnerlessHead of a record whose block the caller has just looked at (nothing moved since).
[[gnu::always_inline]] inline bool StoreOwnerlessHeadAt(const mac::HandleBytes& bytes,
                                                      std::span<const uint8_t, kValueHeadSize> head) {
    const uint8_t kind = head[kOffKind];
    const ownerless::Shape& shape = ownerless::kShapes[kind];
    static_assert(kOffPayload + 8 <= kValueHeadSize);
    if (shape.recordSize == 0 || bytes.data == nullptr || bytes.size != shape.recordSize ||
        bytes.data[kOffVarValue + kOffKind] != kind)
        return false;
    // What the store writes: the payload the shallow copy takes, a clear
    // flag byte, zero to the record's end; a forced change counts.
    uint8_t* p = bytes.data;
    mac::StoreLE32(p + kOffVarChangeCount, mac::LoadLE32(p + kOffVarChangeCount) + 1);
    uint8_t* stored = p + kOffVarValue;
    stored[kOffFlags] = 0;
    ownerless::CopyPayload(stored + kOffPayload, head.data() + kOffPayload, shape);
    return true;
}

// StoreOwnerlessValue of a value given by its head, all that such a value holds.
[[gnu::always_inline]] inline bool StoreOwnerlessHead(Handle record, std::span<const uint8_t, kValueHeadSize> head) {
    return StoreOwnerlessHeadAt(mac::BytesOfHandle(record), head);
}

}  // namespace lang
