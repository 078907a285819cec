// A bounded cursor for the walkers of stored and exchanged bytes: every read,
// write and move stays inside [begin, end). A step that does not fit does
// nothing and marks the cursor failed, and every later step fails too, so a
// walker may check once after a run of fields instead of at each one.
// Reads answer 0 when they fail. ConstByteCursor reads; ByteCursor also
// writes.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <type_traits>

#include "platform/toolbox/ByteOrder.h"

namespace mac {

template <typename Byte>
class BasicByteCursor {
    static_assert(std::is_same_v<std::remove_const_t<Byte>, uint8_t>, "a cursor walks bytes");
    static constexpr bool kWritable = !std::is_const_v<Byte>;

public:
    BasicByteCursor() = default;
    // A position past the end leaves nothing to read, but is kept as given.
    explicit BasicByteCursor(std::span<Byte> data, size_t position = 0) : fData(data), fPosition(position) {}
    BasicByteCursor(Byte* begin, Byte* end) : fData(begin, end) {}

    bool Ok() const { return fOk; }
    bool Failed() const { return !fOk; }
    size_t Position() const { return fPosition; }
    size_t Size() const { return fData.size(); }
    size_t Remaining() const { return fPosition <= fData.size() ? fData.size() - fPosition : 0; }
    bool AtEnd() const { return Remaining() == 0; }
    std::span<Byte> Data() const { return fData; }
    Byte* Here() const { return fData.data() + std::min(fPosition, fData.size()); }
    std::span<Byte> Rest() const { return fData.subspan(std::min(fPosition, fData.size())); }

    // True when n more bytes are there; otherwise marks the failure.
    bool Need(size_t n) { return (fOk && n <= Remaining()) || Fail(); }
    bool Fail() {
        fOk = false;
        return false;
    }
    bool Skip(size_t n) {
        if (!Need(n)) return false;
        fPosition += n;
        return true;
    }
    bool MoveTo(size_t position) {
        if (!fOk || position > fData.size()) return Fail();
        fPosition = position;
        return true;
    }

    uint8_t Get8() { return Need(1) ? fData[fPosition++] : 0; }
    uint16_t GetBE16() { return Take<uint16_t>(&LoadBE16); }
    uint16_t GetLE16() { return Take<uint16_t>(&LoadLE16); }
    uint32_t GetBE32() { return Take<uint32_t>(&LoadBE32); }
    uint32_t GetLE32() { return Take<uint32_t>(&LoadLE32); }
    uint16_t Get16(bool bigEndian) { return bigEndian ? GetBE16() : GetLE16(); }
    uint32_t Get32(bool bigEndian) { return bigEndian ? GetBE32() : GetLE32(); }
    // Copies nothing when fewer than n bytes remain.
    bool GetBytes(void* out, size_t n) {
        if (!Need(n)) return false;
        if (n > 0) std::memcpy(out, Here(), n);
        fPosition += n;
        return true;
    }

    bool Put8(uint8_t v) requires kWritable {
        if (!Need(1)) return false;
        fData[fPosition++] = v;
        return true;
    }
    bool PutBE16(uint16_t v) requires kWritable { return Give(v, &StoreBE16); }
    bool PutLE16(uint16_t v) requires kWritable { return Give(v, &StoreLE16); }
    bool PutBE32(uint32_t v) requires kWritable { return Give(v, &StoreBE32); }
    bool PutLE32(uint32_t v) requires kWritable { return Give(v, &StoreLE32); }
    bool Put16(uint16_t v, bool bigEndian) requires kWritable { return bigEndian ? PutBE16(v) : PutLE16(v); }
    bool Put32(uint32_t v, bool bigEndian) requires kWritable { return bigEndian ? PutBE32(v) : PutLE32(v); }
    // Writes nothing when fewer than n bytes of room remain.
    bool PutBytes(const void* in, size_t n) requires kWritable {
        if (!Need(n)) return false;
        if (n > 0) std::memcpy(Here(), in, n);
        fPosition += n;
        return true;
    }

private:
    template <typename T>
    T Take(T (*load)(const void*)) {
        if (!Need(sizeof(T))) return 0;
        const T v = load(Here());
        fPosition += sizeof(T);
        return v;
    }
    template <typename T>
    bool Give(T v, void (*store)(void*, T)) {
        if (!Need(sizeof(T))) return false;
        store(Here(), v);
        fPosition += sizeof(T);
        return true;
    }

    std::span<Byte> fData;
    size_t fPosition = 0;
    bool fOk = true;
};

using ByteCursor = BasicByteCursor<uint8_t>;
using ConstByteCursor = BasicByteCursor<const uint8_t>;

}  // namespace mac
