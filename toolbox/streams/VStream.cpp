// The typed layer of VStream: every operation checks the kept error, asks the
// progress object, converts between the stream's and the host's byte order
// and hands raw bytes to the concrete stream.
#include "toolbox/streams/VStream.h"

#include <cstring>
#include <limits>

#include "platform/toolbox/ByteOrder.h"
#include "toolbox/streams/ExtendedReal.h"
#include "toolbox/streams/VProgressCallBack.h"
#include "toolbox/system/memory/VMemoryMgr.h"

namespace {

// The two orders are mapped separately, so SetByteOrder(-2, -3) makes the stream big-endian and
// leaves the host order alone. Other codes are cut to 16 bits and stored without a range check;
// NeedsSwap treats whatever is not 2 as the other order.
int16_t MapOrder(int32_t requested, int16_t current) {
    switch (requested) {
        case -1: return kByteOrderLittle;
        case -2: return kByteOrderBig;
        case -3: return current;
        default: return int16_t(requested);
    }
}

// Byte count of n units, or -1 when it does not fit a 32-bit count.
int32_t ByteCount(int32_t n, int32_t unitSize) {
    // Multiplying in 64 bits keeps an overflow visible: 600,000,000 units of 4 bytes make
    // 2,400,000,000, which is over 2,147,483,647 and gives -1.
    int64_t bytes = int64_t(n) * unitSize;
    return bytes > std::numeric_limits<int32_t>::max() ? -1 : int32_t(bytes);
}

// A temporary pointer block of the default memory manager.
class TempBlock {
public:
    // A failed allocation shows up as a null Get(), which the callers test before they copy or
    // read into the block.
    explicit TempBlock(int32_t size) : fData(static_cast<uint8_t*>(DefaultMemoryMgr()->NewPointer(uint32_t(size)))) {}
    ~TempBlock() {
        if (fData) DefaultMemoryMgr()->DisposePointer(fData);
    }
    // A copy would dispose the same pointer a second time.
    TempBlock(const TempBlock&) = delete;
    TempBlock& operator=(const TempBlock&) = delete;
    uint8_t* Get() const { return fData; }

private:
    uint8_t* fData;
};

}  // namespace

VStream::~VStream() = default;

// ---- Byte order and character kinds ----

void VStream::SetByteOrder(int32_t streamOrder, int32_t hostOrder) {
    fStreamOrder = MapOrder(streamOrder, fStreamOrder);
    fHostOrder = MapOrder(hostOrder, fHostOrder);
}

void VStream::GetByteOrder(int32_t* streamOrder, int32_t* hostOrder) const {
    if (streamOrder) *streamOrder = fStreamOrder;
    if (hostOrder) *hostOrder = fHostOrder;
}

void VStream::SetCharKinds(int32_t streamKind, int32_t hostKind) {
    if (streamKind != -2) fStreamCharKind = int16_t(streamKind);
    if (hostKind != -2) fHostCharKind = int16_t(hostKind);
}

void VStream::GetCharKinds(int32_t* streamKind, int32_t* hostKind) const {
    if (streamKind) *streamKind = fStreamCharKind;
    if (hostKind) *hostKind = fHostCharKind;
}

int32_t VStream::GetBytesAvailable() {
    int32_t pos = GetPos();
    int32_t size = GetSize();
    // With pos known to be at least 0, the second test also catches a negative size. Position 40
    // in a stream of 100 bytes gives 60.
    if (pos < 0 || size < pos) return -1;
    return size - pos;
}

bool VStream::IsCountAvailable(int32_t count, int32_t unitSize) {
    if (count < 0 || unitSize < 0) return false;
    int32_t available = GetBytesAvailable();
    // A stream that cannot tell its size passes, and the read itself then has to find the end. The
    // 64-bit product keeps a huge count from wrapping into a small one that seems to fit.
    return available < 0 || int64_t(count) * unitSize <= available;
}

// ---- Helpers ----

bool VStream::Stopped(int32_t byteCount) {
    // Callers ask before they transfer the bytes they announce, so an interruption leaves those
    // bytes unmoved. Without a progress object the answer is false.
    if (fProgress && fProgress->Advance(byteCount)) {
        RecordError(kStreamErrInterrupted);
        return true;
    }
    return false;
}

// Answers this transfer's own error, not the kept one. The two differ when an earlier error is
// already held, because RecordError may then keep the old one.
int16_t VStream::Put(const void* p, int32_t count) {
    int16_t err = DoPutData(p, count);
    RecordError(err);
    return err;
}

// The count is a local copy, so the caller never learns how many bytes came; a short read is known
// only by the error that DoGetData answers.
int16_t VStream::Get(void* p, int32_t count) {
    int16_t err = DoGetData(p, &count);
    RecordError(err);
    return err;
}

// Fills RealSize() bytes of out, 10 or 8. The value is handled as integer bits because a
// byte-reversed double is not a meaningful number until it is turned back.
void VStream::RealToStream(double v, uint8_t* out) const {
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    // The extended form has its own byte order, so only the host order decides the swap here;
    // NeedsSwap plays no part.
    if (fStreamOrder == kByteOrderExtended) {
        // A host of the other order holds its doubles reversed.
        if (fHostOrder != kByteOrderLittle) bits = mac::SwapU64(bits);
        double native;
        std::memcpy(&native, &bits, 8);
        DoubleToExtended80(&native, out);
        return;
    }
    if (NeedsSwap()) bits = mac::SwapU64(bits);
    std::memcpy(out, &bits, 8);
}

// The mirror of RealToStream: an extended number is converted first and then put into host order.
// The input is copied out before the result is returned, which lets GetReals convert an array in
// place.
double VStream::RealFromStream(const uint8_t* in) const {
    uint64_t bits;
    if (fStreamOrder == kByteOrderExtended) {
        double native;
        Extended80ToDouble(in, &native);
        std::memcpy(&bits, &native, 8);
        if (fHostOrder != kByteOrderLittle) bits = mac::SwapU64(bits);
    } else {
        std::memcpy(&bits, in, 8);
        if (NeedsSwap()) bits = mac::SwapU64(bits);
    }
    double v;
    std::memcpy(&v, &bits, 8);
    return v;
}

// ---- Writing ----

VStream& VStream::WriteByte(uint8_t v) {
    if (fError == 0 && !Stopped(1)) Put(&v, 1);
    return *this;
}

VStream& VStream::WriteWord(int16_t v) {
    if (fError > 0 || Stopped(2)) return *this;
    uint16_t u = uint16_t(v);
    if (NeedsSwap()) u = mac::SwapU16(u);
    Put(&u, 2);
    return *this;
}

VStream& VStream::WriteLong(int32_t v) {
    if (fError > 0 || Stopped(4)) return *this;
    uint32_t u = uint32_t(v);
    if (NeedsSwap()) u = mac::SwapU32(u);
    Put(&u, 4);
    return *this;
}

VStream& VStream::WriteLong8(int64_t v) {
    if (fError > 0 || Stopped(8)) return *this;
    uint64_t u = uint64_t(v);
    if (NeedsSwap()) u = mac::SwapU64(u);
    Put(&u, 8);
    return *this;
}

VStream& VStream::WriteReal(double v) {
    int32_t size = RealSize();
    if (fError > 0 || Stopped(size)) return *this;
    // Large enough for the extended form; an 8-byte real uses only the first eight bytes.
    uint8_t bytes[10];
    RealToStream(v, bytes);
    Put(bytes, size);
    return *this;
}

// Writes a 32-bit length in stream order, then the block's bytes unswapped. A null handle becomes
// length 0, which GetHandle reads back as an empty block, not as null.
VStream& VStream::WriteHandle(Handle h) {
    if (fError > 0) return *this;
    VMemoryMgr* mgr = DefaultMemoryMgr();
    uint32_t size = h ? mgr->GetBlockSize(h) : 0;
    // A size over the block limit is treated like a null handle: a zero length and no data.
    if (size > uint32_t(mac::kMaxBlockSize)) size = 0;
    if (Stopped(int32_t(size) + 4)) return *this;
    uint32_t prefix = NeedsSwap() ? mac::SwapU32(size) : size;
    // Tests Put's own result because a negative error kept from earlier does not stop this method,
    // so fError would not tell whether the prefix went out.
    if (Put(&prefix, 4) != 0 || size == 0) return *this;
    // Remembered so that a block the caller had already locked is still locked on return.
    bool wasLocked = mgr->IsBlockLocked(h);
    void* data = mgr->LockBlock(h);
    if (!data) {
        RecordError(kStreamErrCannotLock);
    } else {
        Put(data, int32_t(size));
    }
    if (!wasLocked) mgr->UnlockBlock(h);
    return *this;
}

VStream& VStream::WriteObject(VObject& object) {
    // The result of SaveToStream is dropped to keep the call chainable; PutObject is the form that
    // returns it.
    if (fError <= 0) object.SaveToStream(*this, 0);
    return *this;
}

// The put forms refuse on a negative error too, then lean on the write twin and answer the kept
// error, whichever step set it.
int16_t VStream::PutByte(uint8_t v) {
    if (fError != 0) return fError;
    WriteByte(v);
    return fError;
}

int16_t VStream::PutWord(int16_t v) {
    if (fError != 0) return fError;
    WriteWord(v);
    return fError;
}

int16_t VStream::PutLong(int32_t v) {
    if (fError != 0) return fError;
    // Does the work of WriteLong in place, with the same order of steps: progress, swap, transfer,
    // record.
    if (fProgress && Stopped(4)) return fError;
    uint32_t u = uint32_t(v);
    if (NeedsSwap()) u = mac::SwapU32(u);
    int16_t err = DoPutData(&u, 4);
    if (err != 0) RecordError(err);
    return fError;
}

int16_t VStream::PutLong8(int64_t v) {
    if (fError != 0) return fError;
    WriteLong8(v);
    return fError;
}

int16_t VStream::PutReal(double v) {
    if (fError != 0) return fError;
    WriteReal(v);
    return fError;
}

int16_t VStream::PutData(const void* p, int32_t count) {
    if (fError != 0 || count <= 0) return fError;
    if (!Stopped(count)) Put(p, count);
    return fError;
}

// Serves units of 2 or 4 bytes; whatever is not 2 is swapped as 4. Progress is asked once for the
// whole array, not for each unit.
int16_t VStream::PutUnits(const void* p, int32_t n, int32_t unitSize) {
    if (fError != 0 || n <= 0) return fError;
    int32_t bytes = ByteCount(n, unitSize);
    if (bytes < 0) {
        RecordError(kStreamErrMemory);
        return fError;
    }
    if (Stopped(bytes)) return fError;
    if (!NeedsSwap()) {
        Put(p, bytes);
        return fError;
    }
    // The caller's array is const and must keep its order, so the swap is done on a copy. Without
    // a swap the array goes out directly, with no allocation.
    TempBlock temp(bytes);
    if (!temp.Get()) {
        RecordError(kStreamErrMemory);
        return fError;
    }
    std::memcpy(temp.Get(), p, size_t(bytes));
    if (unitSize == 2)
        mac::SwapU16Array(temp.Get(), n);
    else
        mac::SwapU32Array(temp.Get(), n);
    Put(temp.Get(), bytes);
    return fError;
}

int16_t VStream::PutWords(const uint16_t* p, int32_t n) { return PutUnits(p, n, 2); }

int16_t VStream::PutLongs(const uint32_t* p, int32_t n) { return PutUnits(p, n, 4); }

int16_t VStream::PutReals(const double* p, int32_t n) {
    if (fError != 0 || n <= 0) return fError;
    int32_t size = RealSize();
    int32_t bytes = ByteCount(n, size);
    if (bytes < 0) {
        RecordError(kStreamErrMemory);
        return fError;
    }
    if (Stopped(bytes)) return fError;
    // Extended reals are converted even when the two orders agree, because the size changes: three
    // reals take 24 bytes in memory and 30 in the stream.
    if (fStreamOrder != kByteOrderExtended && !NeedsSwap()) {
        Put(p, bytes);
        return fError;
    }
    TempBlock temp(bytes);
    if (!temp.Get()) {
        RecordError(kStreamErrMemory);
        return fError;
    }
    for (int32_t i = 0; i < n; ++i) RealToStream(p[i], temp.Get() + size_t(i) * size_t(size));
    Put(temp.Get(), bytes);
    return fError;
}

int16_t VStream::PutHandle(Handle h) {
    if (fError != 0) return fError;
    WriteHandle(h);
    return fError;
}

int16_t VStream::PutObject(VObject& object, bool withKind) {
    if (fError != 0) return fError;
    // The object's own error comes first; when it reports none, an error kept by the stream during
    // the save is still returned.
    int16_t err = int16_t(object.SaveToStream(*this, withKind ? kTagVVAL : 0));
    return err != 0 ? err : fError;
}

// Writes two upper-case digits for each byte, high half first, so 0x3F becomes "3" then "F".
int16_t VStream::PutHex(const uint8_t* p, int32_t n) {
    static const char kDigits[] = "0123456789ABCDEF";
    if (n <= 0) return fError;
    int32_t bytes = ByteCount(n, 2);
    // Progress is told the full digit count once. When 2 * n does not fit, the largest 32-bit
    // number is announced instead of -1.
    if (Stopped(bytes < 0 ? std::numeric_limits<int32_t>::max() : bytes)) return fError;
    for (int32_t i = 0; i < n; ++i) {
        uint8_t digits[2] = {uint8_t(kDigits[p[i] >> 4]), uint8_t(kDigits[p[i] & 0x0F])};
        for (uint8_t digit : digits) {
            // Checked before each digit, so a failure stops the output there; the digits already
            // written stay in the stream.
            if (fError != 0) return fError;
            Put(&digit, 1);
        }
    }
    return fError;
}

int16_t VStream::PutChar(const void* c) {
    // There is no conversion between character kinds: when they differ nothing is written and the
    // kept error is returned unchanged, so a 0 does not prove that a character went out.
    if (fStreamCharKind != fHostCharKind) return fError;
    if (fStreamCharKind == 2) {
        int16_t unit;
        // Copied bytewise because c need not be aligned for a 16-bit load.
        std::memcpy(&unit, c, 2);
        return PutWord(unit);
    }
    return PutByte(*static_cast<const uint8_t*>(c));
}

int16_t VStream::PutCString(const char* s) {
    if (!s) return fError;
    // The terminating zero is not written: "abc" sends three bytes. Neither the kept error nor the
    // progress object is consulted.
    return DoPutData(s, int32_t(std::strlen(s)));
}

// ---- Reading ----

uint8_t VStream::GetByte() {
    // A 0 may be real data or a failure, so only GetError tells them apart.
    if (fError > 0 || Stopped(1)) return 0;
    uint8_t v = 0;
    return Get(&v, 1) > 0 ? 0 : v;
}

int16_t VStream::GetWord() {
    if (fError > 0 || Stopped(2)) return 0;
    uint16_t v = 0;
    if (Get(&v, 2) > 0) return 0;
    // With stream order 1 on a little-endian host of order 2, the bytes 12 34 (hex) load as 0x3412
    // and are swapped to 0x1234.
    return int16_t(NeedsSwap() ? mac::SwapU16(v) : v);
}

int32_t VStream::GetLong() {
    if (fError > 0 || Stopped(4)) return 0;
    uint32_t v = 0;
    if (Get(&v, 4) > 0) return 0;
    return int32_t(NeedsSwap() ? mac::SwapU32(v) : v);
}

int64_t VStream::GetLong8() {
    if (fError > 0 || Stopped(8)) return 0;
    uint64_t v = 0;
    if (Get(&v, 8) > 0) return 0;
    return int64_t(NeedsSwap() ? mac::SwapU64(v) : v);
}

double VStream::GetReal() {
    int32_t size = RealSize();
    if (fError > 0 || Stopped(size)) return 0.0;
    uint8_t bytes[10] = {};
    if (Get(bytes, size) > 0) return 0.0;
    return RealFromStream(bytes);
}

int16_t VStream::ReadByte(uint8_t* v) {
    if (fError != 0) return fError;
    // A stop leaves *v untouched, whereas ReadWord and its wider relatives store the 0 that the
    // get form answers.
    if (!Stopped(1)) Get(v, 1);
    return fError;
}

int16_t VStream::ReadByte(char* v) { return ReadByte(reinterpret_cast<uint8_t*>(v)); }

int16_t VStream::ReadWord(int16_t* v) {
    if (fError != 0) return fError;
    *v = GetWord();
    return fError;
}

int16_t VStream::ReadLong(int32_t* v) {
    if (fError != 0) return fError;
    *v = GetLong();
    return fError;
}

int16_t VStream::ReadLong8(int64_t* v) {
    if (fError != 0) return fError;
    *v = GetLong8();
    return fError;
}

int16_t VStream::ReadReal(double* v) {
    if (fError != 0) return fError;
    *v = GetReal();
    return fError;
}

int16_t VStream::GetData(void* p, int32_t* count) {
    if (fError != 0 || *count <= 0) {
        *count = 0;
        return fError;
    }
    if (Stopped(*count)) {
        *count = 0;
        return fError;
    }
    // After a short read *count holds the bytes that arrived, along with the end-of-data error.
    RecordError(DoGetData(p, count));
    return fError;
}

int16_t VStream::ReadBlock(void* p, int32_t* count) {
    if (fError != 0 || *count <= 0) {
        *count = 0;
        return fError;
    }
    // Since *count keeps the requested number here, the caller must go by the returned error, not
    // by the count.
    if (Stopped(*count)) return fError;
    RecordError(DoGetData(p, count));
    return fError;
}

int16_t VStream::GetUnits(void* p, int32_t* n, int32_t unitSize) {
    if (fError != 0 || *n <= 0) {
        *n = 0;
        return fError;
    }
    int32_t bytes = ByteCount(*n, unitSize);
    // A request too large for 32 bits is cut to the largest whole number of units, 2,147,483,644
    // bytes for units of 4, where PutUnits reports an error instead.
    if (bytes < 0) bytes = std::numeric_limits<int32_t>::max() / unitSize * unitSize;
    if (Stopped(bytes)) {
        *n = 0;
        return fError;
    }
    RecordError(DoGetData(p, &bytes));
    *n = bytes / unitSize;
    // Units that arrived before the end of the data are still swapped and usable. Ten bytes in
    // units of 4 give *n = 2, and the last two bytes stay in p unswapped and uncounted. After a
    // higher error code the data is left as read.
    if (fError <= kStreamErrEndOfData && NeedsSwap()) {
        if (unitSize == 2)
            mac::SwapU16Array(p, *n);
        else
            mac::SwapU32Array(p, *n);
    }
    return fError;
}

int16_t VStream::GetWords(uint16_t* p, int32_t* n) { return GetUnits(p, n, 2); }

int16_t VStream::GetLongs(uint32_t* p, int32_t* n) { return GetUnits(p, n, 4); }

int16_t VStream::GetReals(double* p, int32_t* n) {
    // Unlike GetUnits, this goes on while a negative error is kept.
    if (fError > 0 || *n <= 0) {
        *n = 0;
        return fError;
    }
    int32_t size = RealSize();
    int32_t bytes = ByteCount(*n, size);
    if (bytes < 0) bytes = std::numeric_limits<int32_t>::max() / size * size;
    if (Stopped(bytes)) {
        *n = 0;
        return fError;
    }
    // The whole reals that arrived are delivered converted, also after a
    // short read.
    if (fStreamOrder == kByteOrderExtended) {
        // Ten-byte reals would overrun the 8-byte slots of p, so they are read aside and then
        // converted one by one.
        TempBlock temp(bytes);
        if (!temp.Get()) {
            RecordError(kStreamErrMemory);
            *n = 0;
            return fError;
        }
        RecordError(DoGetData(temp.Get(), &bytes));
        *n = bytes / size;
        for (int32_t i = 0; i < *n; ++i) p[i] = RealFromStream(temp.Get() + size_t(i) * size_t(size));
        return fError;
    }
    // Stream and memory sizes are equal here, so the bytes are read straight into p and each slot
    // is swapped where it lies.
    RecordError(DoGetData(p, &bytes));
    *n = bytes / size;
    if (NeedsSwap())
        for (int32_t i = 0; i < *n; ++i) p[i] = RealFromStream(reinterpret_cast<const uint8_t*>(p + i));
    return fError;
}

Handle VStream::GetHandle() {
    if (fError != 0 || Stopped(4)) return 0;
    uint32_t length = 0;
    if (Get(&length, 4) > 0) return 0;
    if (NeedsSwap()) length = mac::SwapU32(length);
    // Refuse a length the stream cannot hold before allocating anything.
    if (int32_t(length) < 0) {
        RecordError(kStreamErrDamaged);
        return 0;
    }
    // A stream of unknown size passes this test; a missing tail is then caught by the read below.
    if (!IsCountAvailable(int32_t(length), 1)) {
        RecordError(kStreamErrEndOfData);
        return 0;
    }
    // Added in 64 bits because a length near the 32-bit limit plus 4 would overflow; the announced
    // count is capped.
    int64_t announced = int64_t(length) + 4;
    if (Stopped(announced > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max()
                                                                : int32_t(announced)))
        return 0;
    VMemoryMgr* mgr = DefaultMemoryMgr();
    Handle h = mgr->NewBlock(length, 0);
    if (!h) {
        RecordError(kStreamErrMemory);
        return 0;
    }
    // An empty block is a valid result and needs neither lock nor read.
    if (length == 0) return h;
    void* data = mgr->LockBlock(h);
    // Preset so that a failed lock takes the same clean-up path as a failed read.
    int16_t err = kStreamErrCannotLock;
    if (data) {
        int32_t count = int32_t(length);
        err = DoGetData(data, &count);
        // A concrete stream that delivers too little without reporting it is treated as out of
        // data.
        if (err == 0 && count != int32_t(length)) err = kStreamErrEndOfData;
    }
    RecordError(err);
    mgr->UnlockBlock(h);
    // A negative error also discards the block, so the caller never owns a partial one.
    if (err != 0) {
        mgr->DisposeBlock(h);
        return 0;
    }
    return h;
}

// Stops at the first null handle. On return *n counts the handles stored, and the caller owns
// those even when an error is returned.
int16_t VStream::GetHandles(Handle* handles, int32_t* n) {
    if (fError != 0 || *n <= 0) {
        *n = 0;
        return fError;
    }
    int32_t read = 0;
    while (read < *n) {
        Handle h = GetHandle();
        if (!h) break;
        handles[read++] = h;
    }
    *n = read;
    return fError;
}

int16_t VStream::ReadHandle(Handle* h) {
    // A positive error leaves *h untouched. With a negative one GetHandle refuses the read, so *h
    // becomes null.
    if (fError > 0) return fError;
    *h = GetHandle();
    return fError;
}

int16_t VStream::ReadChar(void* c) {
    // As in PutChar, differing kinds transfer nothing: c is left alone and the position does not
    // move.
    if (fStreamCharKind != fHostCharKind) return fError;
    if (fStreamCharKind == 2) {
        if (fError != 0) return fError;
        int16_t unit = GetWord();
        std::memcpy(c, &unit, 2);
        return fError;
    }
    return ReadByte(static_cast<uint8_t*>(c));
}

int16_t VStream::GetObject(VObject& object) {
    if (fError > 0) return fError;
    // Answers the object's result alone; unlike PutObject, it does not fall back on the error kept
    // by the stream.
    return int16_t(object.LoadFromStream(*this, 0));
}
