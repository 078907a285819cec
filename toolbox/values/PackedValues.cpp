// Writer and reader of the packed form of language values. Both are one
// switch on the type byte, mirrored; the reader checks every count, length
// and element size against the bytes left before it allocates anything.
#include "toolbox/values/PackedValues.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

#include "platform/toolbox/ByteOrder.h"
#include "platform/toolbox/HandleLock.h"
#include "toolbox/streams/ExtendedReal.h"

using namespace lang;

namespace {

// A real takes 10 bytes packed but 8 in memory, so a block of 3 reals is 24 bytes and travels as
// 30.
constexpr int32_t kExtendedSize = 10;
constexpr int32_t kPictureHeaderWords = 5;  // size word and frame rectangle
// Block sizes are passed to the handle calls as int32, so sizes are computed in 64 bits and
// compared with this before they are narrowed.
constexpr int64_t kMaxBlock = std::numeric_limits<int32_t>::max();

// ---- memory channel ----

}  // namespace

// A zero count is answered here because PutSpace gives null for it just as it does for a failure.
// Once fError is set, each later put returns it and writes nothing.
uint16_t PackedMemoryChannel::PutBytes(const void* p, uint32_t count) {
    if (fError != 0 || count == 0) return fError;
    uint8_t* at = TakeSpace(count);
    if (at == nullptr) return fError;
    std::memcpy(at, p, count);
    return 0;
}

// Points the put area at `length` bytes into the current block. It has to run whenever the block
// moves or fError changes. With an error set the area is empty, which sends PutSpace to
// GrowAndPutSpace, where the error is tested.
void PackedMemoryChannel::KeepPutArea(std::size_t length) {
    fPutAt = fBlock.get() + length;
    fPutEnd = fError != 0 ? fPutAt : fBlock.get() + fCapacity;
}

bool PackedMemoryChannel::Reserve(std::size_t count) {
    if (count <= fCapacity) return true;
    // The length is taken before realloc, because fPutAt points into the old block and means
    // nothing once that block has moved.
    const std::size_t length = Length();
    auto* grown = static_cast<uint8_t*>(std::realloc(fBlock.get(), count));
    if (grown == nullptr) {
        // A failed realloc leaves the old block valid, so the bytes written so far stay readable;
        // only the room for further puts is closed.
        fError = kPackedMemoryError;
        KeepPutArea(length);
        return false;
    }
    (void)fBlock.release();
    // realloc has already disposed of the old address, which is why the pointer was released
    // first; reset on its own would free it a second time.
    fBlock.reset(grown);
    fCapacity = count;
    KeepPutArea(length);
    return true;
}

// Copies the written bytes into fOutput on each call. The returned reference shows the state at
// that call: later puts do not appear in it, and TakeOutput empties it.
const std::vector<uint8_t>& PackedMemoryChannel::Output() {
    fOutput.assign(fBlock.get(), fBlock.get() + Length());
    return fOutput;
}

PackedBytes PackedMemoryChannel::TakeOutput() {
    // Must be read before the block is released, since the length depends on the block's start.
    // Afterwards capacity is 0 and the put area is empty, so the next put allocates a new block.
    const std::size_t length = Length();
    PackedBytes bytes(fBlock.release(), length);
    fCapacity = 0;
    fOutput = {};
    KeepPutArea(0);
    return bytes;
}

void PackedMemoryChannel::ClearOutput() {
    // Cleared before KeepPutArea, which would otherwise leave the put area closed. The block and
    // its capacity are kept, so the next output reuses the memory.
    fError = 0;
    KeepPutArea(0);
}

// Reserves exactly what is announced, without doubling. It writes nothing, but a failed
// reservation sets fError like a failed put does.
void PackedMemoryChannel::ExpectPuts(uint32_t count) {
    if (fError == 0) Reserve(Length() + count);
}

// The block is doubled when full, so that a run of small puts costs no call
// into the allocator each.
[[gnu::noinline]] uint8_t* PackedMemoryChannel::GrowAndPutSpace(uint32_t count) {
    constexpr size_t kFirstCapacity = 4096;
    if (fError != 0 || count == 0) return nullptr;
    const size_t length = Length(), need = length + count;
    // With 4096 bytes of capacity, 4090 used and 10 wanted, need is 4100 and the block grows to
    // 8192. A first put of 10000 bytes gets exactly 10000, as that exceeds both other terms.
    if (!Reserve(std::max({need, 2 * fCapacity, kFirstCapacity}))) return nullptr;
    // Counts the new bytes as written before the caller fills them. The address returned is formed
    // from fBlock after the growth, because the block may have moved.
    KeepPutArea(need);
    return fBlock.get() + length;
}

// A negative count is treated as a read past the end, so a bad size cannot turn into a huge
// size_t. The error stays set, and later reads return it without touching fInput.
uint16_t PackedMemoryChannel::GetBytes(void* p, int32_t count) {
    if (fError != 0) return fError;
    if (count < 0 || !fInput.GetBytes(p, size_t(count))) {
        fError = kPackedEndOfData;
        // PutSpace looks only at the room and not at fError, so closing the area is what makes the
        // error reach it.
        fPutEnd = fPutAt;  // puts do nothing from now on
    }
    return fError;
}

// The clamp loses nothing for the reader: no block larger than kMaxBlock can be made, so a check
// against the clamped value still refuses whatever is too large.
int32_t PackedMemoryChannel::Remaining() const {
    return int32_t(std::min<size_t>(fInput.Remaining(), size_t(kMaxBlock)));
}

uint32_t PackedMemoryChannel::PutRoom() const {
    return uint32_t(std::min<std::size_t>(std::size_t(fPutEnd - fPutAt), UINT32_MAX));
}

// The common case is a pointer bump with no error test, which works because a failed channel has
// no room. The pointer holds only until the next put that grows the block.
uint8_t* PackedMemoryChannel::PutSpace(uint32_t count) {
    if (count > 0 && std::size_t(fPutEnd - fPutAt) >= count) {
        uint8_t* p = fPutAt;
        fPutAt += count;
        return p;
    }
    return GrowAndPutSpace(count);
}

namespace {

// ---- numbers in the channel's order ----

uint16_t PutByte(PackedChannel& b, uint8_t v) { return b.PutBytes(&v, 1); }

// A swapped channel carries big-endian numbers and any other little-endian ones: 0x1234 goes out
// as 12 34 when swapped and as 34 12 when not.
uint16_t PutWord(PackedChannel& b, uint16_t v) {
    uint8_t w[2];
    if (b.IsSwapped())
        mac::StoreBE16(w, v);
    else
        mac::StoreLE16(w, v);
    return b.PutBytes(w, 2);
}

uint16_t PutLong(PackedChannel& b, uint32_t v) {
    uint8_t w[4];
    if (b.IsSwapped())
        mac::StoreBE32(w, v);
    else
        mac::StoreLE32(w, v);
    return b.PutBytes(w, 4);
}

// The ten bytes are the same in both channel orders; IsSwapped is not consulted here or in
// GetReal.
uint16_t PutReal(PackedChannel& b, double d) {
    uint8_t ext[kExtendedSize];
    DoubleToExtended80(&d, ext);
    return b.PutBytes(ext, kExtendedSize);
}

// In-place forms of the puts above, for room taken with PutSpace.
uint8_t* StoreWord(uint8_t* p, uint16_t v, bool swapped) {
    if (swapped)
        mac::StoreBE16(p, v);
    else
        mac::StoreLE16(p, v);
    return p + 2;
}

uint8_t* StoreLong(uint8_t* p, uint32_t v, bool swapped) {
    if (swapped)
        mac::StoreBE32(p, v);
    else
        mac::StoreLE32(p, v);
    return p + 4;
}

// On false *v is left unset and callers return b.Error(), so they count on the channel having
// recorded the failed read.
bool GetWord(PackedChannel& b, uint16_t* v) {
    uint8_t w[2];
    if (b.GetBytes(w, 2) != 0) return false;
    *v = b.IsSwapped() ? mac::LoadBE16(w) : mac::LoadLE16(w);
    return true;
}

bool GetLong(PackedChannel& b, uint32_t* v) {
    uint8_t w[4];
    if (b.GetBytes(w, 4) != 0) return false;
    *v = b.IsSwapped() ? mac::LoadBE32(w) : mac::LoadLE32(w);
    return true;
}

bool GetReal(PackedChannel& b, double* d) {
    uint8_t ext[kExtendedSize];
    if (b.GetBytes(ext, kExtendedSize) != 0) return false;
    Extended80ToDouble(ext, d);
    return true;
}

// Swaps the picture header words that lie inside the first `size` bytes.
void SwapPictureHeader(uint8_t* p, int64_t size) {
    // Only whole words are swapped: 7 bytes give 3 words and leave the last byte alone, while 10
    // bytes or more give all 5.
    int32_t words = int32_t(std::min<int64_t>(kPictureHeaderWords, size / 2));
    mac::SwapU16Array(p, words);
}

// True when h holds at least `size` bytes (a null block holds none).
bool Holds(::Handle h, int64_t size) {
    // An empty size is satisfied even by a null handle, so an empty text without a block passes
    // the writer's checks.
    if (size <= 0) return true;
    return h != 0 && mac::GetHandleSize(h) >= size;
}

// Writes `size` bytes of a block; a picture's header goes swapped in the copy.
uint16_t PutBlockBytes(PackedChannel& b, ::Handle h, int64_t size, bool swapHeader) {
    // Returns before the lock, since an empty value may have no block at all.
    if (size <= 0) return b.Error();
    mac::HandleLock lock(h);
    const uint8_t* p = lock.Data();
    int64_t done = 0;
    if (swapHeader) {
        // The swap is done on a local copy, so the value's own block stays in machine order after
        // it has been written.
        uint8_t head[kPictureHeaderWords * 2];
        int64_t n = std::min<int64_t>(sizeof head, size);
        std::memcpy(head, p, size_t(n));
        SwapPictureHeader(head, n);
        b.PutBytes(head, uint32_t(n));
        done = n;
    }
    // For a picture of 10 bytes or fewer the header was everything and this put has a count of 0.
    // The header put's result is not looked at; in the memory channel the error persists, so this
    // call still returns it.
    return b.PutBytes(p + done, uint32_t(size - done));
}

// ---- writer ----

// Checks an array's block against its count before anything is written, so
// that a damaged value cannot make the writer read outside its blocks.
bool ArrayIsSound(const LangValue& v) {
    int32_t n = v.I32(kOffArrayCount);
    ::Handle block = v.HandleAt(kOffArrayBlock);
    if (n < 0 || block == 0) return false;
    // Arrays have an element zero besides the n counted ones, so n = 0 still means one element.
    // The sum is made in 64 bits because n may be the largest int32.
    int64_t count = int64_t(n) + 1;
    uint8_t kind = v.Kind();
    // One bit for each of n + 1 elements, rounded up to bytes: n = 7 needs 1 byte and n = 8 needs
    // 2.
    if (kind == kKindBooleanArray) return Holds(block, (int64_t(n) + 8) / 8);
    if (kind == kKindStringArray) {
        // The header has to be known to exist before the element size is read out of it.
        if (!Holds(block, kStringArrayHeader)) return false;
        int16_t e = int16_t(mac::LoadLE16(mac::HandleData(block)));
        return e >= 0 && Holds(block, kStringArrayHeader + count * e);
    }
    if (!Holds(block, count * ArrayElementSize(kind))) return false;
    if (kind == kKindTextArray) {
        // A text element is a length word followed by its handle at byte 2, and the two are
        // checked against each other. Picture elements need no such pass, because PutArray takes
        // their size from the handle itself.
        for (int64_t i = 0; i < count; ++i) {
            const uint8_t* e = mac::HandleData(block) + i * kTextElementSize;
            uint16_t len = mac::LoadLE16(e);
            if (!Holds(mac::LoadLE32(e + 2), len)) return false;
        }
    }
    return true;
}

// Converts elements of `from` bytes each from the block at p into packed
// elements of `to` bytes: runs of them straight into the channel's room, and
// one through put (which may grow the channel) wherever the room runs out,
// so the channel grows at the same element as with one put per element.
template <typename Convert, typename Put>
void PutElements(PackedChannel& b, const uint8_t* p, int64_t count, int32_t from, int32_t to, Convert convert,
                 Put put) {
    // One reservation for the whole run replaces repeated doubling. The byte count is capped
    // because ExpectPuts takes 32 bits; beyond the cap the channel grows as elements are put.
    b.ExpectPuts(uint32_t(std::min<int64_t>(count * to, UINT32_MAX)));
    int64_t i = 0;
    while (i < count && b.Error() == 0) {
        // Counts only elements that fit whole. With 25 bytes of room and 10-byte reals, two are
        // converted in place; the third goes through put, and the loop then measures the room
        // again.
        const int64_t fit = std::min<int64_t>(count - i, b.PutRoom() / uint32_t(to));
        if (fit == 0) {
            put(p + i * from);
            ++i;
            continue;
        }
        uint8_t* out = b.TakeSpace(uint32_t(fit * to));
        // Room may be reported and still not be granted. Putting one element the ordinary way
        // keeps the loop moving, either forward or to an error that ends it.
        if (!out) {
            put(p + i * from);
            ++i;
            continue;
        }
        convert(p + i * from, out, fit);
        i += fit;
    }
}

// Expects a value that has passed ArrayIsSound, as PutValueByFields ensures; the counts, element
// sizes and text handles are used here without another check.
uint16_t PutArray(PackedChannel& b, const LangValue& v) {
    int32_t n = v.I32(kOffArrayCount);
    ::Handle block = v.HandleAt(kOffArrayBlock);
    int64_t count = int64_t(n) + 1;
    PutLong(b, uint32_t(n));
    // The current index is 16 bits in the record but travels sign-extended to 32, so -1 goes out
    // as FFFFFFFF. GetArray refuses anything that would not fit back into 16 bits.
    PutLong(b, uint32_t(int32_t(v.I16(kOffArrayCurrent))));
    // Keeps the block in place for the whole function, since p is used across puts that may
    // allocate.
    mac::HandleLock lock(block);
    const uint8_t* p = lock.Data();
    const bool swapped = b.IsSwapped();
    switch (v.Kind()) {
        case kKindRealArray:
            PutElements(
                b, p, count, 8, kExtendedSize,
                [](const uint8_t* in, uint8_t* out, int64_t k) { DoublesToExtended80(in, out, size_t(k)); },
                [&](const uint8_t* in) {
                    double d;
                    std::memcpy(&d, in, 8);
                    PutReal(b, d);
                });
            break;
        case kKindIntegerArray:
        case kKindDateArray:
            // Both kinds are handled as a plain run of words, so the count is turned from elements
            // into words and each word of a date is swapped on its own.
            PutElements(
                b, p, count * ArrayElementSize(v.Kind()) / 2, 2, 2,
                [&](const uint8_t* in, uint8_t* out, int64_t k) {
                    // Block contents are little-endian, so an unswapped channel takes them as they
                    // are. The copy is swapped in the output, never in the array.
                    std::memcpy(out, in, size_t(k) * 2);
                    if (swapped) mac::SwapU16Array(out, int32_t(k));
                },
                [&](const uint8_t* in) { PutWord(b, mac::LoadLE16(in)); });
            break;
        case kKindLongintArray:
            PutElements(
                b, p, count, 4, 4,
                [&](const uint8_t* in, uint8_t* out, int64_t k) {
                    std::memcpy(out, in, size_t(k) * 4);
                    if (swapped) mac::SwapU32Array(out, int32_t(k));
                },
                [&](const uint8_t* in) { PutLong(b, mac::LoadLE32(in)); });
            break;
        case kKindTextArray:
            // The element's handle does not travel; its length and then its bytes do. The reader
            // makes new blocks and fills in new handles.
            for (int64_t i = 0; i < count && b.Error() == 0; ++i) {
                const uint8_t* e = p + i * kTextElementSize;
                uint16_t len = mac::LoadLE16(e);
                PutWord(b, len);
                PutBlockBytes(b, mac::LoadLE32(e + 2), len, false);
            }
            break;
        case kKindPictureArray:
            for (int64_t i = 0; i < count && b.Error() == 0; ++i) {
                ::Handle h = mac::LoadLE32(p + i * 4);
                // A null picture is written as size 0, which the reader turns back into a null
                // handle.
                int32_t size = h != 0 ? mac::GetHandleSize(h) : 0;
                PutLong(b, uint32_t(size));
                // In arrays the header is swapped only above 10 bytes, and GetArray uses the same
                // limit. A single picture is swapped at any size on both sides. Changing one side
                // alone would scramble the small pictures.
                PutBlockBytes(b, h, size, b.IsSwapped() && size > kPictureHeaderWords * 2);
            }
            break;
        case kKindStringArray: {
            // The element size goes out through PutWord to get the channel's order, so the copy of
            // the elements starts after the block's own header.
            uint16_t e = mac::LoadLE16(p);
            PutWord(b, e);
            if (count * e > 0) b.PutBytes(p + kStringArrayHeader, uint32_t(count * e));
            break;
        }
        case kKindBooleanArray: b.PutBytes(p, uint32_t((int64_t(n) + 8) / 8)); break;
        default: break;
    }
    return b.Error();
}

// ---- reader ----

// Frees what the reader allocated into v and makes it undefined.
void ReleaseRead(LangValue& v) {
    // A failed GetPayload can leave a partly filled value behind, with its handles already stored
    // in v. They are freed here rather than at each early return.
    switch (v.Kind()) {
        case kKindText:
            if (v.HandleAt(kOffTextHandle) != 0) mac::DisposeHandle(v.HandleAt(kOffTextHandle));
            break;
        case kKindPicture:
        case kKindBlob:
            if (v.HandleAt(kOffBlockHandle) != 0) mac::DisposeHandle(v.HandleAt(kOffBlockHandle));
            break;
        case kKindRealArray:
        case kKindIntegerArray:
        case kKindLongintArray:
        case kKindDateArray:
        case kKindTextArray:
        case kKindPictureArray:
        case kKindStringArray:
        case kKindBooleanArray: {
            ::Handle block = v.HandleAt(kOffArrayBlock);
            if (block == 0) break;
            // Text elements keep their handle at byte 2, after the length; picture elements are
            // nothing but a 4-byte handle.
            int32_t step = v.Kind() == kKindTextArray ? kTextElementSize : 4;
            int32_t at = v.Kind() == kKindTextArray ? 2 : 0;
            if (v.Kind() == kKindTextArray || v.Kind() == kKindPictureArray) {
                // The block was cleared when made, so unread elements are null.
                int32_t elements = mac::GetHandleSize(block) / step;
                for (int32_t i = 0; i < elements; ++i) {
                    ::Handle h = mac::LoadLE32(mac::HandleData(block) + i * step + at);
                    if (h != 0) mac::DisposeHandle(h);
                }
            }
            // Goes last, because the element handles are read out of this block.
            mac::DisposeHandle(block);
            break;
        }
        default: break;
    }
    v.MakeUndefined();
}

// A new block of `size` bytes (0 gives none); false on a memory failure.
bool NewBlock(int64_t size, bool clear, ::Handle* out) {
    *out = 0;
    // Success with a null handle: callers must look at *out as well as at the result before using
    // the block.
    if (size <= 0) return true;
    if (size > kMaxBlock) return false;
    *out = clear ? mac::NewHandleClear(int32_t(size)) : mac::NewHandle(int32_t(size));
    return *out != 0;
}

// Reads `size` announced bytes into a new block. The size is checked against
// what remains before the block is made.
uint16_t ReadBlock(PackedChannel& b, int64_t size, ::Handle* out) {
    *out = 0;
    // The size is widened to 64 bits by the callers, so an announced FFFFFFFF is 4294967295 and
    // fails here instead of passing as -1.
    if (size > b.Remaining()) return kPackedEndOfData;
    if (!NewBlock(size, false, out)) return kPackedMemoryError;
    if (*out == 0) return 0;
    mac::HandleLock lock(*out);
    // When this read fails the block is still in *out and belongs to the caller, who has to store
    // it where ReleaseRead finds it or dispose of it.
    return b.GetBytes(lock.Data(), int32_t(size));
}

uint16_t GetArray(PackedChannel& b, LangValue& v) {
    uint8_t kind = v.Kind();
    uint32_t n32, cur32;
    if (!GetLong(b, &n32) || !GetLong(b, &cur32)) return b.Error();
    int32_t n = int32_t(n32), cur = int32_t(cur32);
    // The count may not be negative, and the current index must fit the 16-bit field it is stored
    // in below.
    if (n < 0 || cur < std::numeric_limits<int16_t>::min() || cur > std::numeric_limits<int16_t>::max())
        return kPackedEndOfData;
    int64_t count = int64_t(n) + 1;
    uint16_t e = 0;
    if (kind == kKindStringArray) {
        if (!GetWord(b, &e)) return b.Error();
        // Each element is a Pascal string: its length byte fits in it.
        if (e == 0 || e > kMaxStringCapacity + 1) return kPackedEndOfData;
    }
    // The least packed bytes the elements take, and the block they need.
    int64_t least = 0, blockSize = 0;
    // For text and picture arrays `least` covers only the length fields: four texts need at least
    // 8 bytes. Their contents are checked one by one in ReadBlock. This lower bound is enough to
    // stop a huge count before a block is made for it.
    switch (kind) {
        case kKindRealArray:
            least = count * kExtendedSize;
            blockSize = count * 8;
            break;
        case kKindTextArray:
            least = count * 2;
            blockSize = count * kTextElementSize;
            break;
        case kKindPictureArray:
            least = count * 4;
            blockSize = count * 4;
            break;
        case kKindStringArray:
            least = count * e;
            // The header is added for the block only, since the element size word has already been
            // read. With n = 2 and e = 21, `least` is 63.
            blockSize = least + kStringArrayHeader;
            break;
        case kKindBooleanArray:
            least = (int64_t(n) + 8) / 8;
            blockSize = BooleanBlockSize(n);
            break;
        default: least = blockSize = count * ArrayElementSize(kind); break;
    }
    // Remaining is an int32, so past this line `least` fits one too, and the narrowing casts in
    // the reads below lose nothing.
    if (least > b.Remaining()) return kPackedEndOfData;
    ::Handle block;
    // Text and picture blocks are cleared so that ReleaseRead can tell unread handles from real
    // ones. Boolean blocks are cleared because their size is worked out separately from the bytes
    // that travel.
    if (!NewBlock(blockSize, kind == kKindTextArray || kind == kKindPictureArray || kind == kKindBooleanArray, &block))
        return kPackedMemoryError;
    // The block is stored in v before any element is read, so that every early return below leaves
    // it where ReleaseRead can free it.
    v.SetI32(kOffArrayCount, n);
    v.SetHandleAt(kOffArrayBlock, block);
    v.SetI16(kOffArrayCurrent, int16_t(cur));

    // Element handles are made while the block is locked, so it cannot move.
    mac::HandleLock lock(block);
    uint8_t* p = lock.Data();
    const bool swapped = b.IsSwapped();
    switch (kind) {
        case kKindRealArray:
            for (int64_t i = 0; i < count; ++i) {
                double d;
                if (!GetReal(b, &d)) return b.Error();
                std::memcpy(p + i * 8, &d, 8);
            }
            break;
        case kKindIntegerArray:
        case kKindDateArray:
            // Read in one piece and then swapped in place. blockSize equals `least` for these
            // kinds, so it has been checked against the remaining bytes.
            if (b.GetBytes(p, int32_t(blockSize)) != 0) return b.Error();
            if (swapped) mac::SwapU16Array(p, int32_t(blockSize / 2));
            break;
        case kKindLongintArray:
            if (b.GetBytes(p, int32_t(blockSize)) != 0) return b.Error();
            if (swapped) mac::SwapU32Array(p, int32_t(count));
            break;
        case kKindTextArray:
            for (int64_t i = 0; i < count; ++i) {
                uint16_t len;
                if (!GetWord(b, &len)) return b.Error();
                // Lengths of 32768 and more are refused before any block is made for them.
                if (int16_t(len) < 0) return kPackedMemoryError;
                ::Handle h;
                if (uint16_t err = ReadBlock(b, len, &h); err != 0) {
                    // This handle is not in the array yet, so ReleaseRead would not find it; it
                    // has to be disposed of here.
                    if (h != 0) mac::DisposeHandle(h);
                    return err;
                }
                uint8_t* el = lock.Data() + i * kTextElementSize;
                // Length and handle are stored together, and only after the text has been read in
                // full.
                mac::StoreLE16(el, len);
                mac::StoreLE32(el + 2, h);
            }
            break;
        case kKindPictureArray:
            for (int64_t i = 0; i < count; ++i) {
                uint32_t size;
                if (!GetLong(b, &size)) return b.Error();
                ::Handle h;
                if (uint16_t err = ReadBlock(b, size, &h); err != 0) {
                    if (h != 0) mac::DisposeHandle(h);
                    return err;
                }
                if (h != 0 && swapped && size > uint32_t(kPictureHeaderWords * 2))
                    SwapPictureHeader(mac::HandleData(h), size);
                mac::StoreLE32(lock.Data() + i * 4, h);
            }
            break;
        case kKindStringArray:
            // The block's header is little-endian whatever the channel's order, as ArrayIsSound
            // and PutArray read it that way.
            mac::StoreLE16(p, e);
            if (b.GetBytes(p + kStringArrayHeader, int32_t(least)) != 0) return b.Error();
            for (int64_t i = 0; i < count; ++i)
                if (p[kStringArrayHeader + i * e] > e - 1) return kPackedEndOfData;
            break;
        case kKindBooleanArray:
            if (b.GetBytes(p, int32_t(least)) != 0) return b.Error();
            break;
        default: break;
    }
    return 0;
}

// Reads what follows the type byte, according to the kind already set in v. On an error v may hold
// a partial value, which BufferTempGetValue then releases. A kind not listed consumes no bytes and
// succeeds.
uint16_t GetPayload(PackedChannel& b, LangValue& v) {
    switch (v.Kind()) {
        case kKindReal: {
            double d;
            if (!GetReal(b, &d)) return b.Error();
            v.SetReal(kOffPayload, d);
            return 0;
        }
        case kKindText: {
            uint16_t len;
            if (!GetWord(b, &len)) return b.Error();
            if (int16_t(len) < 0) return kPackedMemoryError;
            ::Handle h;
            uint16_t err = ReadBlock(b, len, &h);
            v.SetU16(kOffTextLength, len);
            // The handle is stored even when err is set, since ReadBlock may have made the block
            // before its read failed.
            v.SetHandleAt(kOffTextHandle, h);
            return err;
        }
        case kKindDate:
            for (int32_t off : {kOffDateDay, kOffDateMonth, kOffDateYear}) {
                uint16_t w;
                if (!GetWord(b, &w)) return b.Error();
                v.SetU16(off, w);
            }
            return 0;
        case kKindBoolean: return b.GetBytes(v.bytes + kOffPayload, 1);
        case kKindLongint:
        case kKindTime: {
            uint32_t l;
            if (!GetLong(b, &l)) return b.Error();
            v.SetU32(kOffPayload, l);
            return 0;
        }
        case kKindPicture:
        case kKindBlob: {
            uint32_t size;
            if (!GetLong(b, &size)) return b.Error();
            ::Handle h;
            uint16_t err = ReadBlock(b, size, &h);
            v.SetU32(kOffBlockSize, size);
            v.SetHandleAt(kOffBlockHandle, h);
            // Only a block that was read completely is swapped. There is no size limit here, in
            // step with PutValueByFields, and SwapPictureHeader limits itself to the words
            // present.
            if (err == 0 && h != 0 && v.Kind() == kKindPicture && b.IsSwapped())
                SwapPictureHeader(mac::HandleData(h), size);
            return err;
        }
        case kKindString: {
            uint16_t capacity;
            uint8_t len;
            if (!GetWord(b, &capacity) || b.GetBytes(&len, 1) != 0) return b.Error();
            // Both tests come before the text is read, because the bytes go straight into the
            // record: len is held to capacity, and capacity to the largest string.
            if (capacity > kMaxStringCapacity || len > capacity) return kPackedEndOfData;
            if (b.GetBytes(v.bytes + kOffStringText + 1, len) != 0) return b.Error();
            v.SetU16(kOffStringCapacity, capacity);
            v.SetU8(kOffStringText, len);
            return 0;
        }
        case kKindRealArray:
        case kKindIntegerArray:
        case kKindLongintArray:
        case kKindDateArray:
        case kKindTextArray:
        case kKindPictureArray:
        case kKindStringArray:
        case kKindBooleanArray: return GetArray(b, v);
        default: return 0;  // no payload travels
    }
}

// Writes a value whose payload lies in the record itself in one piece, when
// the channel has the room at once; false (nothing written) otherwise.
bool PutInRecordValue(PackedChannel& b, const LangValue& v) {
    const uint8_t kind = v.Kind();
    uint8_t* p;
    switch (kind) {
        case kKindReal: {
            const double d = v.Real(kOffPayload);
            if (!(p = b.TakeSpace(1 + kExtendedSize))) return false;
            DoubleToExtended80(&d, p + 1);
            break;
        }
        case kKindDate: {
            // The type byte is followed by three words at 1, 3 and 5, in the same order as the
            // field-by-field form; the reader cannot tell which path wrote them.
            if (!(p = b.TakeSpace(1 + 6))) return false;
            const bool swapped = b.IsSwapped();
            StoreWord(p + 1, v.U16(kOffDateDay), swapped);
            StoreWord(p + 3, v.U16(kOffDateMonth), swapped);
            StoreWord(p + 5, v.U16(kOffDateYear), swapped);
            break;
        }
        case kKindBoolean:
            if (!(p = b.TakeSpace(1 + 1))) return false;
            p[1] = v.U8(kOffPayload);
            break;
        case kKindLongint:
        case kKindTime:
            if (!(p = b.TakeSpace(1 + 4))) return false;
            StoreLong(p + 1, v.U32(kOffPayload), b.IsSwapped());
            break;
        case kKindString: {
            const uint32_t length = v.U8(kOffStringText);
            // Type byte, capacity word, length byte and text: "abc" takes 7 bytes. Only the used
            // characters travel, not the full capacity.
            if (!(p = b.TakeSpace(1 + 2 + 1 + length))) return false;
            StoreWord(p + 1, v.U16(kOffStringCapacity), b.IsSwapped());
            std::memcpy(p + 3, v.bytes + kOffStringText, length + 1);
            break;
        }
        default:
            // Texts, pictures, blobs and arrays keep their contents in blocks that must be checked
            // first, so they are left to PutValueByFields.
            if (packed_values_detail::PayloadInBlock(kind)) return false;
            // the type byte alone
            if (!(p = b.TakeSpace(1))) return false;
            break;
    }
    p[0] = kind;
    return true;
}

// Field by field, each through the channel's put.
[[gnu::noinline]] uint16_t PutValueByFields(PackedChannel& b, const LangValue& v) {
    const uint8_t kind = v.Kind();
    // The type byte goes out before the value's blocks are checked. A refusal further down
    // therefore follows a byte already written, and shows only in the return value, not in the
    // channel's own error.
    PutByte(b, kind);
    switch (kind) {
        case kKindReal: PutReal(b, v.Real(kOffPayload)); break;
        case kKindText: {
            uint16_t len = v.U16(kOffTextLength);
            ::Handle h = v.HandleAt(kOffTextHandle);
            if (!Holds(h, len)) return kPackedMemoryError;
            PutWord(b, len);
            PutBlockBytes(b, h, len, false);
            break;
        }
        case kKindDate:
            PutWord(b, v.U16(kOffDateDay));
            PutWord(b, v.U16(kOffDateMonth));
            PutWord(b, v.U16(kOffDateYear));
            break;
        case kKindBoolean: PutByte(b, v.U8(kOffPayload)); break;
        case kKindLongint:
        case kKindTime: PutLong(b, v.U32(kOffPayload)); break;
        case kKindPicture:
        case kKindBlob: {
            uint32_t size = v.U32(kOffBlockSize);
            ::Handle h = v.HandleAt(kOffBlockHandle);
            // The size must be within what a block can have and within what this handle really
            // holds, or the copy would read past its end.
            if (size > uint32_t(kMaxBlock) || !Holds(h, size)) return kPackedMemoryError;
            PutLong(b, size);
            PutBlockBytes(b, h, size, kind == kKindPicture && b.IsSwapped());
            break;
        }
        case kKindString: {
            uint16_t capacity = v.U16(kOffStringCapacity);
            uint8_t len = v.U8(kOffStringText);
            PutWord(b, capacity);
            b.PutBytes(v.bytes + kOffStringText, uint32_t(len) + 1);
            break;
        }
        // This kind has no packed form. An error the channel already had is returned in preference
        // to the refusal.
        case kKindArray2D: return b.Error() != 0 ? b.Error() : kPackedMemoryError;
        case kKindRealArray:
        case kKindIntegerArray:
        case kKindLongintArray:
        case kKindDateArray:
        case kKindTextArray:
        case kKindPictureArray:
        case kKindStringArray:
        case kKindBooleanArray:
            // Has to come before PutArray, which reads the blocks on the strength of this check.
            if (!ArrayIsSound(v)) return kPackedMemoryError;
            return PutArray(b, v);
        default: break;
    }
    return b.Error();
}

}  // namespace

// The channel's own puts, in one piece when they have the room, else field
// by field.
uint16_t packed_values_detail::PutValueOutOfLine(PackedChannel& b, const LangValue& v) {
    return PutInRecordValue(b, v) ? 0 : PutValueByFields(b, v);
}

// On any error v ends up undefined and the blocks made for it are freed, so the caller has nothing
// to dispose of after a failure.
uint16_t BufferTempGetValue(PackedChannel& b, LangValue& v) {
    v.MakeUndefined();
    uint8_t kind;
    if (b.GetBytes(&kind, 1) != 0) return b.Error();
    v.SetKind(kind);
    uint16_t err = GetPayload(b, v);
    if (err != 0) ReleaseRead(v);
    return err;
}

// Writes the reference as bare words with no type byte in front, so it must be read back with
// BufferTempGetReference and not as a value.
uint16_t BufferTempPutReference(PackedChannel& b, const LangValue& v) {
    for (int32_t i = 0; i < kReferenceSize / 2; ++i) PutWord(b, v.U16(kOffPayload + 2 * i));
    return b.Error();
}

uint16_t BufferTempGetReference(PackedChannel& b, LangValue& v) {
    // The kind stays undefined until all the bytes have arrived, so a failed read never leaves
    // something that looks like a reference.
    v.SetKind(kKindUndefined);
    uint8_t raw[kReferenceSize];
    if (b.GetBytes(raw, kReferenceSize) != 0) return b.Error();
    if (b.IsSwapped()) mac::SwapU16Array(raw, kReferenceSize / 2);
    std::memcpy(v.bytes + kOffPayload, raw, kReferenceSize);
    v.SetKind(kKindReference);
    return 0;
}

// ---- over the byte buffer ----

namespace {

// Presents a BufferTempRec as a channel. Position, length and error all stay in the record, so a
// channel can be made for a single call and the next one continues where it stopped.
class BufferChannel final : public PackedChannel {
public:
    // The buffer's swap flag is read once: nothing changes it while a
    // value is written or read.
    explicit BufferChannel(BufferTempRec* rec) : PackedChannel(rec->swap != 0), fRec(rec) {}
    uint16_t Error() const override { return fRec->error; }
    uint16_t PutBytes(const void* p, uint32_t count) override { return BufferTempPutBytes(fRec, p, count); }
    uint16_t GetBytes(void* p, int32_t count) override { return BufferTempGetBytes(fRec, p, count); }
    int32_t Remaining() const override { return std::max<int32_t>(0, fRec->length - fRec->readPos); }
    // Reports only the room already allocated. A 0 sends the writer to PutBytes and so to the
    // buffer's own put routine.
    uint32_t PutRoom() const override {
        if (fRec->error != 0 || fRec->handle == 0 || fRec->length >= fRec->size) return 0;
        return uint32_t(fRec->size - fRec->length);
    }
    // Never grows the buffer, unlike the memory channel's PutSpace. The bytes count as written at
    // once, so the caller must fill them all, and do so before anything can move the block.
    uint8_t* PutSpace(uint32_t count) override {
        if (count == 0 || count > PutRoom()) return nullptr;
        uint8_t* p = mac::HandleData(fRec->handle);
        if (!p) return nullptr;
        p += fRec->length;
        fRec->length += int32_t(count);
        return p;
    }
    // Refusals found before reading count as reads past the end.
    uint16_t Settle(uint16_t err) {
        // A count refused against Remaining never reached the buffer's read routine, so the error
        // is recorded here for later calls to see. An earlier error is kept, and a memory error is
        // passed on without being recorded.
        if (err == kPackedEndOfData && fRec->error == 0) fRec->error = kPackedEndOfData;
        return err;
    }

private:
    BufferTempRec* fRec;
};

}  // namespace

uint16_t BufferTempPutValue(BufferTempRec* buffer, const LangValue* v) {
    BufferChannel b(buffer);
    return BufferTempPutValue(b, *v);
}

uint16_t BufferTempGetValue(BufferTempRec* buffer, LangValue* v) {
    BufferChannel b(buffer);
    // Reads go through Settle because they can be refused before the buffer is touched; the put
    // functions return their result directly.
    return b.Settle(BufferTempGetValue(b, *v));
}

uint16_t BufferTempPutReference(BufferTempRec* buffer, const LangValue* v) {
    BufferChannel b(buffer);
    return BufferTempPutReference(b, *v);
}

uint16_t BufferTempGetReference(BufferTempRec* buffer, LangValue* v) {
    BufferChannel b(buffer);
    return b.Settle(BufferTempGetReference(b, *v));
}
