// The packed byte form of language values: how a value travels between client
// and server and is stored in documents, channels and record sets. One type
// byte, then the payload by kind; 16- and 32-bit numbers in the channel's byte
// order (little-endian, big-endian when swapped); reals always as 10-byte
// big-endian extended reals. Reading never trusts a count or a length beyond
// the bytes that remain.
#pragma once

#include <array>
#include <bit>
#include <cassert>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "platform/toolbox/ByteCursor.h"
#include "toolbox/streams/ExtendedReal.h"
#include "toolbox/values/CBufferTemp.h"
#include "toolbox/values/LangValueLayout.h"
#include "toolbox/values/PackedPointerRecord.h"

// Errors answered by the packer (16-bit, as the byte buffer's sticky error).
constexpr uint16_t kPackedNoError = 0;
constexpr uint16_t kPackedMemoryError = uint16_t(-108);  // also: cannot be packed
constexpr uint16_t kPackedEndOfData = 65535;             // short or damaged data

// The byte sequence a packed value is written to or read from: the byte
// buffer, or any other store with a sticky error and a swap flag.
class PackedChannel {
public:
    virtual ~PackedChannel() = default;
    // True when 16- and 32-bit numbers travel big-endian. A field, not a
    // call: it is read for every number written or read.
    bool IsSwapped() const { return fSwapped; }
    // The sticky error: once set, every put and get answers it and does nothing.
    virtual uint16_t Error() const = 0;
    virtual uint16_t PutBytes(const void* p, uint32_t count) = 0;
    // Copies nothing and sets kPackedEndOfData when fewer bytes remain.
    virtual uint16_t GetBytes(void* p, int32_t count) = 0;
    // Bytes still to be read.
    virtual int32_t Remaining() const = 0;
    // Bytes the channel has at hand for PutSpace without growing (0 in error).
    virtual uint32_t PutRoom() const = 0;
    // count bytes appended for the caller to fill in place; nullptr, with
    // nothing changed, when they are not to be had that way (for the byte
    // buffer: more than PutRoom). Writers then go through PutBytes, so that
    // growth and its failures happen exactly where they would have.
    virtual uint8_t* PutSpace(uint32_t count) = 0;
    // About count more bytes follow: a channel whose growth cannot be told
    // apart from writing may make room for them at once.
    virtual void ExpectPuts(uint32_t count) { (void)count; }

    // PutSpace, from the put area without a call when it holds the room.
    uint8_t* TakeSpace(uint32_t count) {
        if (std::size_t(fPutEnd - fPutAt) >= count && count > 0) {
            uint8_t* p = fPutAt;
            fPutAt += count;
            return p;
        }
        return PutSpace(count);
    }
    // The same from the put area alone, when it also holds slack bytes past
    // them: the caller may write those too, they stay room. nullptr, with
    // nothing changed, when it lacks them (no call either way); a count of
    // kNoRoom, which no area holds, always so. One sum and one comparison
    // with the area's end, for the put of a scalar from an array.
    static constexpr std::size_t kNoRoom = std::size_t(1) << 60;
    uint8_t* TakeRoomWithin(std::size_t count, std::size_t slack) {
        assert(count > 0 && slack < kNoRoom);
        const uintptr_t at = reinterpret_cast<uintptr_t>(fPutAt);
        // No address comes near kNoRoom, so the sum cannot wrap.
        if (at + count + slack > reinterpret_cast<uintptr_t>(fPutEnd)) return nullptr;
        uint8_t* p = fPutAt;
        if (p == nullptr) __builtin_unreachable();  // an area with room lies in a block
        fPutAt += count;
        return p;
    }

protected:
    explicit PackedChannel(bool swapped) : fSwapped(swapped) {}

    // Room a channel may keep for TakeSpace: written bytes end at fPutAt,
    // the room at fPutEnd. Empty unless the channel keeps one, and always
    // while it is in error.
    uint8_t* fPutAt = nullptr;
    uint8_t* fPutEnd = nullptr;

private:
    const bool fSwapped;
};

// Bytes a memory channel hands over: its own block, taken as it is rather
// than copied.
class PackedBytes {
public:
    PackedBytes() = default;
    PackedBytes(uint8_t* block, std::size_t size) : fBlock(block), fSize(size) {}
    const uint8_t* data() const { return fBlock.get(); }
    std::size_t size() const { return fSize; }
    bool empty() const { return fSize == 0; }
    const uint8_t* begin() const { return data(); }
    const uint8_t* end() const { return data() + fSize; }

private:
    struct FreeBlock {
        void operator()(uint8_t* p) const { std::free(p); }
    };
    std::unique_ptr<uint8_t, FreeBlock> fBlock;
    std::size_t fSize = 0;
};

// A channel over plain memory: writes append to a block, reads consume a
// byte span (which must outlive the channel).
class PackedMemoryChannel final : public PackedChannel {
public:
    explicit PackedMemoryChannel(bool swapped) : PackedChannel(swapped) {}
    PackedMemoryChannel(std::span<const uint8_t> input, bool swapped) : PackedChannel(swapped), fInput(input) {}

    uint16_t Error() const override { return fError; }
    uint16_t PutBytes(const void* p, uint32_t count) override;
    uint16_t GetBytes(void* p, int32_t count) override;
    int32_t Remaining() const override;
    uint32_t PutRoom() const override;
    uint8_t* PutSpace(uint32_t count) override;
    void ExpectPuts(uint32_t count) override;

    // A copy of the bytes written so far, kept until the next call.
    const std::vector<uint8_t>& Output();
    // The same, handed over: the channel is left empty.
    PackedBytes TakeOutput();
    // Forgets them (and the error), keeping the memory for what follows.
    void ClearOutput();

private:
    struct FreeBlock {
        void operator()(uint8_t* p) const { std::free(p); }
    };

    uint8_t* GrowAndPutSpace(uint32_t count);
    // Capacity for at least count bytes; false (the channel in error) when
    // the memory is not to be had.
    bool Reserve(std::size_t count);
    std::size_t Length() const { return std::size_t(fPutAt - fBlock.get()); }
    // The put area after the first length bytes, for the block as it is.
    void KeepPutArea(std::size_t length);

    uint16_t fError = 0;
    // The bytes written, then room not yet written (the put area). A block
    // grown by realloc: a large one has its pages moved rather than copied
    // and fresh ones mapped, and its room is not cleared before it is written.
    std::unique_ptr<uint8_t, FreeBlock> fBlock;
    std::size_t fCapacity = 0;
    std::vector<uint8_t> fOutput;  // what Output() answered last
    mac::ConstByteCursor fInput;
};

namespace packed_values_detail {
// BufferTempPutValue for what its inline part leaves: blocks, strings,
// unusual reals, and a channel without the room at hand.
uint16_t PutValueOutOfLine(PackedChannel& b, const lang::LangValue& v);

// How the payload of a scalar is turned for the swapped order.
enum ScalarSwap : uint8_t { kSwapNone = 0, kSwapWords = 1, kSwapLong = 2 };

// The kinds whose payload lies in a block of its own, not in the record.
constexpr bool PayloadInBlock(uint8_t kind) {
    using namespace lang;
    switch (kind) {
        case kKindText:
        case kKindPicture:
        case kKindBlob:
        case kKindArray2D:
        case kKindRealArray:
        case kKindIntegerArray:
        case kKindLongintArray:
        case kKindDateArray:
        case kKindTextArray:
        case kKindPictureArray:
        case kKindStringArray:
        case kKindBooleanArray: return true;
        default: return false;
    }
}

// How the inline put packs the kinds other than the real, a table by type
// byte so that one test of the put area's room also sends every kind it does
// not pack out of line. The scalars whose payload is at most the six bytes of
// the record from its payload on, as they lie in the plain order, go as one
// eight-byte store with the type byte (the bytes past their size stay room).
struct ScalarPuts {
    // Bytes that travel, the type byte included; kNoRoom: the kind is packed
    // some other way.
    std::array<std::size_t, 256> size;
    std::array<ScalarSwap, 256> swap;
};
inline constexpr uint32_t kScalarReach = 8;
inline constexpr ScalarPuts kScalarPuts = [] {
    using namespace lang;
    ScalarPuts puts{};
    for (std::size_t k = 0; k < 256; ++k) {
        const uint8_t kind = uint8_t(k);
        uint8_t size = PayloadInBlock(kind) ? 0 : 1;
        ScalarSwap swap = kSwapNone;
        switch (kind) {
            case kKindDate: size = 1 + 6, swap = kSwapWords; break;
            case kKindBoolean: size = 1 + 1; break;
            case kKindLongint:
            case kKindTime: size = 1 + 4, swap = kSwapLong; break;
            case kKindReal:
            case kKindString: size = 0; break;
            default: break;
        }
        if (size > 1 + (8 - kOffPayload)) throw "a payload past the record's first eight bytes";
        puts.size[k] = size == 0 ? PackedChannel::kNoRoom : size;
        puts.swap[k] = swap;
    }
    return puts;
}();

// The eight bytes a table scalar stores, from the record's first eight
// (type byte, flags, payload): the type byte, then the payload as it lies or,
// in the swapped order, turned as the kind's entry in the table says. The
// bytes past the kind's size are room, whatever they hold.
inline uint64_t PlainScalar(uint64_t head) {
    static_assert(std::endian::native == std::endian::little, "the type byte goes first in memory");
    static_assert(lang::kOffPayload == 2, "one byte, the flags, between the type byte and the payload");
    return (head >> 8 & ~uint64_t(0xFF)) | (head & 0xFF);
}
inline uint64_t SwappedScalar(uint64_t head, ScalarSwap swap) {
    const uint64_t kind = head & 0xFF;
    // Each 16-bit word's bytes change places: the payload's even bytes stay
    // where they were loaded, its odd ones move down past the flags byte.
    if (swap == kSwapWords) return (head & 0x00FF00FF00FF0000ull) | (head >> 16 & 0x0000FF00FF00FF00ull) | kind;
    if (swap == kSwapLong) return uint64_t(__builtin_bswap32(uint32_t(head >> 16))) << 8 | kind;
    return PlainScalar(head);
}

// The request for the memory of the value kOffset bytes past `from`: its
// first byte and its tenth, which lies in the next line for one value in
// eight (a real reaches it, the other kinds reach that line for one in
// sixteen).
template <std::size_t kOffset>
inline void PrefetchValueAt(uintptr_t from) {
    constexpr std::size_t kTenth = kOffset + lang::kOffPayload + 7;
#if defined(__x86_64__)
    // Written out: the compiler drops calls of __builtin_prefetch in a run
    // like this one as if they did nothing.
    asm volatile("prefetcht0 %c1(%0)\n\tprefetcht0 %c2(%0)" : : "r"(from), "i"(kOffset), "i"(kTenth));
#else
    __builtin_prefetch(reinterpret_cast<const void*>(from + kOffset));
    __builtin_prefetch(reinterpret_cast<const void*>(from + kTenth));
#endif
}
// The same for a run of values that lie one after the other from kAhead
// bytes past `from`, each from an instruction of its own: the processor's
// prefetcher follows what each instruction asks for, and one instruction
// asking for every value of a large array, 260 bytes apart, left the pass
// waiting on memory far longer (a million scalars packed: 12.5 ms against 8.5).
template <std::size_t kAhead, std::size_t... kValue>
inline void PrefetchValues(uintptr_t from, std::index_sequence<kValue...>) {
    (PrefetchValueAt<kAhead + kValue * sizeof(lang::LangValue)>(from), ...);
}

// Values of an array, 260 bytes apart, differ by 65 in their address / 4:
// by one modulo eight, so that one value in eight starts a run there.
constexpr std::size_t kPrefetchRun = 8;
static_assert(sizeof(lang::LangValue) % 4 == 0 && sizeof(lang::LangValue) / 4 % kPrefetchRun == 1,
              "one value in eight of an array starts a run");
inline bool StartsPrefetchRun(uintptr_t at) { return at / 4 % kPrefetchRun == 0; }
}  // namespace packed_values_detail

// Writes v's packed form. Blocks are locked only for the span of their copy.
// Answers the channel's error, or kPackedMemoryError for a two-dimensional
// array (its type byte is written) and for a value whose blocks hold fewer
// bytes than its fields announce (nothing after the type byte is written).
// Inline, so that packing one value after another from an array makes no
// call for the common scalars: a normal real (big-endian in both orders),
// and the kinds whose payload is copied whole, turned by a table in the
// swapped order.
inline uint16_t BufferTempPutValue(PackedChannel& b, const lang::LangValue& v) {
    using namespace packed_values_detail;
    // The values 32 places on are asked for now, so that their memory is at
    // hand when their turn comes (a prefetch never faults, wherever it
    // points): eight at a time, by one value in eight of an array.
    constexpr std::size_t kPrefetchAhead = 32 * sizeof(lang::LangValue);
    const uintptr_t at = reinterpret_cast<uintptr_t>(&v);
    if (StartsPrefetchRun(at + kPrefetchAhead))
        PrefetchValues<kPrefetchAhead>(at, std::make_index_sequence<kPrefetchRun>());
    // The type byte and the payload's first six bytes in one load: every kind
    // the table packs travels within them, so that only a real reaches past
    // the record's first eight bytes (the second line of one value in sixteen).
    uint64_t head;
    std::memcpy(&head, v.bytes, 8);
    const uint8_t kind = uint8_t(head);
    uint8_t* p;
    if (kind == lang::kKindReal) {
        uint64_t bits;
        std::memcpy(&bits, v.bytes + lang::kOffPayload, 8);
        if (!IsNormalDouble(bits) || !(p = b.TakeRoomWithin(1 + 10, 0))) return PutValueOutOfLine(b, v);
        p[0] = kind;
        NormalToExtended80(bits, p + 1);
        return 0;
    }
    // The eight-byte store needs seven bytes past the type byte, whatever the size.
    if (!(p = b.TakeRoomWithin(kScalarPuts.size[kind], kScalarReach - 1))) return PutValueOutOfLine(b, v);
    const uint64_t packed = b.IsSwapped() ? SwappedScalar(head, kScalarPuts.swap[kind]) : PlainScalar(head);
    std::memcpy(p, &packed, 8);
    return 0;
}

// Reads one packed value into v, which must own nothing (its previous content
// is not freed). Texts, pictures, blobs and element blocks get new handles of
// the exact sizes announced, after checking them against the bytes left. On
// any failure whatever was allocated is freed and v is undefined (kind 5):
// kPackedMemoryError when an allocation fails or a text is longer than 32767
// bytes, kPackedEndOfData when the data is short or does not make a value.
uint16_t BufferTempGetValue(PackedChannel& buffer, lang::LangValue& v);

// The 16 payload bytes of a reference value (no type byte), as eight 16-bit
// words in the channel's byte order.
uint16_t BufferTempPutReference(PackedChannel& buffer, const lang::LangValue& v);
// v becomes undefined, then a reference when the 16 bytes could be read.
uint16_t BufferTempGetReference(PackedChannel& buffer, lang::LangValue& v);

// The same, over the byte buffer. Data the reader finds short or damaged
// leaves the buffer in error 65535, as a read past its end does.
uint16_t BufferTempPutValue(BufferTempRec* buffer, const lang::LangValue* v);
uint16_t BufferTempGetValue(BufferTempRec* buffer, lang::LangValue* v);
uint16_t BufferTempPutReference(BufferTempRec* buffer, const lang::LangValue* v);
uint16_t BufferTempGetReference(BufferTempRec* buffer, lang::LangValue* v);

// The 46-byte reference form of a pointer, then v when given (and all went
// well). Writing: with the relocation switch on, r is relocated first and
// keeps that form; with the swap flag the element indexes and frame key go
// swapped, and so does the offset of a relatively bound name while the
// switch is on. Reading mirrors it into r (untouched when fewer than 46
// bytes remain: 65535) and relocates it when the switch is on.
uint16_t BufferTempPutPointerRecord(BufferTempRec* buffer, lang::PackedPointerRecord* r, const lang::LangValue* v);
uint16_t BufferTempGetPointerRecord(BufferTempRec* buffer, lang::PackedPointerRecord* r, lang::LangValue* v);
