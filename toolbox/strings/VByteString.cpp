// The operations every 8-bit string shares: bringing UTF-16, UTF-8 and the
// other 8-bit set into the string's own set, appending with the capacity
// cut, range editing, character access, the class factory, and the C-string
// and Pascal-string routines.
#include "toolbox/strings/VByteString.h"

#include <cstring>

#include "toolbox/intl/VIntlCodecs.h"
#include "toolbox/strings/VAnsiString.h"
#include "toolbox/strings/VMacString.h"
#include "toolbox/strings/VStringInternal.h"
#include "toolbox/strings/VStringIntl.h"
#include "toolbox/strings/VUniString.h"

using vstring_detail::BufferLock;
using vstring_detail::Scratch;

namespace {

// Conversions take their scratch on the stack below 1004 bytes.
using ConvertScratch = Scratch<uint8_t, 1023>;

// Text converted into a string's own 8-bit set, held in scratch memory.
class OwnSetBytes {
public:
    // The room is in bytes and also bounds every conversion, so it must be chosen for the source's
    // length beforehand. A failed allocation shows later as a null Data() with length 0.
    OwnSetBytes(size_t room) : fBlock(room), fRoom(room) {}
    OwnSetBytes(const OwnSetBytes&) = delete;
    OwnSetBytes& operator=(const OwnSetBytes&) = delete;

    // count bytes of the other 8-bit set; toMac: the string's set is Mac.
    bool FromOtherSet(bool toMac, const uint8_t* src, uint32_t count) {
        uint8_t* out = fBlock.Get();
        if (!out) return false;
        uint8_t* start = out;
        bool all =
            toMac ? AnsiToMacBytes(&src, &out, start + fRoom, count) : MacToAnsiBytes(&src, &out, start + fRoom, count);
        // The length is set even when the conversion answers false, so a caller can choose between
        // using the part that was written and giving up.
        fLength = int32_t(out - start);
        return all;
    }

    // count UTF-16 units; toMac: the string's set is Mac.
    bool FromUnits(bool toMac, VIntlMgr* intl, const uint16_t* src, uint32_t count) {
        uint8_t* out = fBlock.Get();
        if (!out) return false;
        uint8_t* start = out;
        bool all = toMac ? StringUniToMac(intl, &src, &out, start + fRoom, count)
                         : StringUniToWin(intl, &src, &out, start + fRoom, count);
        fLength = int32_t(out - start);
        return all;
    }

    // A separate copy of s's text in the set of a string (toMac: Mac).
    bool FromString(bool toMac, const VString& s) {
        // The text is copied even when the sets agree, so Insert and Replace can take the string
        // being edited as their own argument. The same-set copy is not checked against the room,
        // which must be at least s's length.
        int32_t n = s.GetLength();
        if (n == 0) return fBlock.Get() != nullptr;
        BufferLock lock(s);
        if (s.IsUnicode()) return FromUnits(toMac, nullptr, lock.Units(), uint32_t(n));
        if (s.IsMac() == toMac) {
            if (!fBlock.Get()) return false;
            std::memcpy(fBlock.Get(), lock.Bytes(), size_t(n));
            fLength = n;
            return true;
        }
        return FromOtherSet(toMac, lock.Bytes(), uint32_t(n));
    }

    const uint8_t* Data() const { return fBlock.Get(); }
    int32_t Length() const { return fLength; }

private:
    ConvertScratch fBlock;
    size_t fRoom;
    int32_t fLength = 0;
};

// Room for count units in an 8-bit set: a unit may take two bytes.
size_t RoomForUnits(int64_t count) { return size_t(count) * 2 + 20; }
// Used where one byte becomes one byte: 100 bytes ask for 120 of room, while 100 UTF-16 units ask
// for 220.
size_t RoomForBytes(int64_t count) { return size_t(count) + 20; }

}  // namespace

// ---- appending ----

void VByteString::AppendBytes(const uint8_t* bytes, int32_t count) {
    if (!bytes || count <= 0) return;
    int32_t n = GetLength();
    int32_t room = fCapacity - n;
    // What does not fit is dropped without notice: with capacity 255 and length 250, only 5 of 10
    // bytes are appended.
    if (count > room) count = room;
    if (count <= 0 || !SetLength(n + count)) return;
    // Locked only after SetLength, because resizing a growable string's handle may move its block.
    BufferLock lock(*this);
    if (count == 1) {
        lock.MutableBytes()[n] = bytes[0];
    } else {
        std::memmove(lock.MutableBytes() + n, bytes, size_t(count));
    }
}

void VByteString::AppendInSet(const uint8_t* bytes, int32_t count, bool ownSet) {
    if (!bytes || count <= 0) return;
    if (ownSet) {
        AppendBytes(bytes, count);
        return;
    }
    OwnSetBytes converted(RoomForBytes(count));
    // The result is ignored on purpose of the append: whatever was converted goes in, and null
    // data with length 0 is passed over by AppendBytes.
    converted.FromOtherSet(IsMac(), bytes, uint32_t(count));
    AppendBytes(converted.Data(), converted.Length());
}

// Writes one byte past the text. Fixed storage reserves that byte; the growable strings override
// this to enlarge their handle first.
void VByteString::NulTerminate() {
    BufferLock lock(*this);
    if (lock.MutableBytes()) lock.MutableBytes()[GetLength()] = 0;
}

void VByteString::SetFromUniChars(const uint16_t* units, int32_t start, int32_t count, VIntlMgr* intl) {
    if (!units || count < 0) count = 0;
    if (start < 0) start = 0;
    OwnSetBytes converted(RoomForUnits(count));
    if (count > 0) {
        // The conversion comes before the emptying, so a failure leaves the old text in place.
        // Null units or a count of 0 do empty the string.
        if (!converted.FromUnits(IsMac(), intl, units + start, uint32_t(count))) return;
    } else if (!converted.Data()) {
        return;
    }
    SetEmpty(false);
    AppendBytes(converted.Data(), converted.Length());
}

void VByteString::SetFromChars(const char* text, int32_t start, int32_t count, int32_t charset, VIntlMgr* intl) {
    if (!text || count < 0) count = 0;
    if (start < 0) start = 0;
    const uint8_t* src = text ? reinterpret_cast<const uint8_t*>(text) + start : nullptr;
    // The native charset is resolved first, so it takes the direct branch below with no
    // conversion.
    if (charset == kCharSetNative) charset = GetCharSet();
    if (charset == GetCharSet()) {
        SetEmpty(false);
        AppendBytes(src, count);
        return;
    }
    if (charset == kCharSetMac || charset == kCharSetAnsi) {
        OwnSetBytes converted(RoomForBytes(count));
        if (!converted.Data()) return;
        if (count > 0 && !converted.FromOtherSet(IsMac(), src, uint32_t(count))) return;
        SetNull(false, -1);
        SetEmpty(false);
        AppendBytes(converted.Data(), converted.Length());
        return;
    }
    if (charset == kCharSetUTF8) {
        // UTF-8 goes through a UTF-16 string, which then converts into this string's set. The
        // original text and start are passed on, because the decoder applies the offset itself. A
        // charset that matches no branch leaves the string unchanged.
        VText decoded;
        decoded.SetFromChars(text, start, count, kCharSetUTF8, intl);
        FromValueSameKind(decoded, -1);
    }
}

void VByteString::AppendUniCString(const uint16_t* text) {
    if (!text) return;
    uint32_t count = UniCStringLength(text);
    if (count == 0) return;
    OwnSetBytes converted(RoomForUnits(count));
    converted.FromUnits(IsMac(), nullptr, text, count);
    AppendBytes(converted.Data(), converted.Length());
}

void VByteString::AppendUniPString(const uint16_t* text) {
    if (!text || text[0] == 0) return;
    // Unit 0 holds the count, so the text begins at unit 1 and needs no terminator.
    OwnSetBytes converted(RoomForUnits(text[0]));
    converted.FromUnits(IsMac(), nullptr, text + 1, text[0]);
    AppendBytes(converted.Data(), converted.Length());
}

void VByteString::AppendUniChar(uint16_t c) {
    OwnSetBytes converted(RoomForUnits(1));
    converted.FromUnits(IsMac(), nullptr, &c, 1);
    AppendBytes(converted.Data(), converted.Length());
}

// ---- range editing ----

void VByteString::SubString(int32_t start, int32_t count) {
    // Positions count from 1. A start below 1 becomes 1 without shortening count, and a count past
    // the end is cut: on ABCDE, start 4 with count 9 leaves DE.
    int32_t n = GetLength();
    if (start > n) {
        Clear();
        return;
    }
    if (start < 1) start = 1;
    if (count < 0) count = 0;
    if (count > n - start + 1) count = n - start + 1;
    if (start > 1 && count > 0) {
        BufferLock lock(*this);
        std::memmove(lock.MutableBytes(), lock.MutableBytes() + start - 1, size_t(count));
    }
    // The length shrinks only after the bytes have moved down, since a growable handle gives up
    // its tail here.
    SetLength(count);
}

void VByteString::InsertBytes(const uint8_t* bytes, int32_t count, int32_t pos) {
    int32_t n = GetLength();
    if (pos < 1) pos = 1;
    if (pos > n + 1) pos = n + 1;
    int32_t before = pos - 1;
    // The inserted text stays whole unless it alone passes the capacity;
    // the old tail gives way first.
    int32_t inserted = count < fCapacity - before ? count : fCapacity - before;
    if (inserted <= 0) return;
    // With capacity 10, inserting 5 bytes at position 4 of ABCDEFGH gives length 10 and a tail of
    // 2: ABC, the new bytes, then DE. The sum is taken in 64 bits so that it cannot overflow.
    int32_t newLength = int64_t(n) + count > fCapacity ? fCapacity : n + count;
    int32_t tail = newLength - before - inserted;
    if (!SetLength(newLength)) return;
    BufferLock lock(*this);
    uint8_t* p = lock.MutableBytes();
    // The tail moves before the new bytes are written over its old place. The memcpy that follows
    // relies on bytes lying outside this buffer, as Insert's scratch copy does.
    if (tail > 0) std::memmove(p + before + inserted, p + before, size_t(tail));
    std::memcpy(p + before, bytes, size_t(inserted));
}

void VByteString::Insert(const VString& s, int32_t pos) {
    int32_t m = s.GetLength();
    if (m == 0) return;
    OwnSetBytes copy(s.IsUnicode() ? RoomForUnits(m) : RoomForBytes(m));
    // A partly converted text is still inserted; only one that yielded nothing is given up.
    if (!copy.FromString(IsMac(), s) && copy.Length() == 0) return;
    InsertBytes(copy.Data(), copy.Length(), pos);
}

void VByteString::InsertUniChar(uint16_t c, int32_t pos) {
    int32_t n = GetLength();
    // A position out of range is refused here, whereas Insert moves it to the nearest end.
    if (pos < 1 || pos > n + 1) return;
    // Converted first: a character may take more than one byte.
    uint8_t bytes[4];
    const uint16_t* src = &c;
    uint8_t* out = bytes;
    if (IsMac()) {
        StringUniToMac(nullptr, &src, &out, bytes + sizeof bytes, 1);
    } else {
        StringUniToWin(nullptr, &src, &out, bytes + sizeof bytes, 1);
    }
    int32_t k = int32_t(out - bytes);
    // The character goes in whole or not at all: unlike Insert, nothing of the old tail is given
    // up for it.
    if (k == 0 || k > fCapacity - n || !SetLength(n + k)) return;
    BufferLock lock(*this);
    uint8_t* p = lock.MutableBytes();
    // For length 5, position 3 and 2 bytes, the 3 bytes from index 2 move to index 4.
    std::memmove(p + pos - 1 + k, p + pos - 1, size_t(n - pos + 1));
    std::memcpy(p + pos - 1, bytes, size_t(k));
}

void VByteString::Replace(const VString& s, int32_t pos, int32_t count) {
    int32_t n = GetLength();
    // A position just past the end is refused, so this cannot append.
    if (pos < 1 || pos > n) return;
    if (count < 0) count = 0;
    if (count > n - pos + 1) count = n - pos + 1;
    int32_t m = s.GetLength();
    OwnSetBytes copy(s.IsUnicode() ? RoomForUnits(m) : RoomForBytes(m));
    // An empty s is let through, which makes the call delete the range.
    if (!copy.FromString(IsMac(), s) && copy.Length() == 0 && m > 0) return;
    m = copy.Length();
    int64_t newLength = int64_t(n) - count + m;
    // A result over the capacity leaves the string as it was; nothing is cut.
    if (newLength > fCapacity) return;
    int32_t before = pos - 1;
    int32_t tail = n - before - count;
    // Growth must come before the move and shrinking after it, or the tail would land outside the
    // storage or be lost from it. Replacing 4 bytes at position 3 of 10 with 6 grows to 12, then
    // moves the 4 tail bytes from index 6 to 8.
    if (newLength > n && !SetLength(int32_t(newLength))) return;
    {
        BufferLock lock(*this);
        uint8_t* p = lock.MutableBytes();
        if (tail > 0) std::memmove(p + before + m, p + before + count, size_t(tail));
        if (m > 0) std::memcpy(p + before, copy.Data(), size_t(m));
    }
    if (newLength < n) SetLength(int32_t(newLength));
}

void VByteString::Remove(int32_t pos, int32_t count) {
    int32_t n = GetLength();
    if (pos < 1 || pos > n || count <= 0) return;
    if (count > n - pos + 1) count = n - pos + 1;
    // Removing 4 bytes at position 3 of 8 leaves a tail of 2, which moves from index 6 to 2 before
    // the length becomes 4.
    int32_t tail = n - (pos - 1) - count;
    if (tail > 0) {
        BufferLock lock(*this);
        std::memmove(lock.MutableBytes() + pos - 1, lock.MutableBytes() + pos - 1 + count, size_t(tail));
    }
    SetLength(n - count);
}

// ---- characters ----

int32_t VByteString::FindUniChar(uint16_t c, int32_t start, bool) const {
    if (start < 1) start = 1;
    for (int32_t p = start, n = GetLength(); p <= n; ++p) {
        // The comparison is exact and made in UTF-16, one decoded byte at a time. The answer
        // counts from 1, with 0 for no match.
        if (GetUniCharAt(p) == c) return p;
    }
    return 0;
}

// Decodes the one byte at pos without looking at its neighbours. 0 stands for a position out of
// range and for a byte that gives no unit, so it does not prove that the text holds a NUL.
uint16_t VByteString::GetUniCharAt(int32_t pos) const {
    if (pos < 1 || pos > GetLength()) return 0;
    uint8_t b;
    {
        BufferLock lock(*this);
        b = lock.Bytes()[pos - 1];
    }
    const uint8_t* src = &b;
    uint16_t unit = 0;
    uint16_t* out = &unit;
    bool ok =
        IsMac() ? StringMacToUni(nullptr, &src, &out, &unit + 1, 1) : StringWinToUni(nullptr, &src, &out, &unit + 1, 1);
    return ok && out != &unit ? unit : 0;
}

void VByteString::SetUniCharAt(int32_t pos, uint16_t c) {
    if (pos < 1 || pos > GetLength()) return;
    uint8_t bytes[4];
    const uint16_t* src = &c;
    uint8_t* out = bytes;
    bool ok = IsMac() ? StringUniToMac(nullptr, &src, &out, bytes + sizeof bytes, 1)
                      : StringUniToWin(nullptr, &src, &out, bytes + sizeof bytes, 1);
    // Only a character of one byte fits the position.
    if (!ok || out - bytes != 1) return;
    BufferLock lock(*this);
    lock.MutableBytes()[pos - 1] = bytes[0];
}

// ---- factory ----

VString* NewByteStringOfClass(int32_t classId) {
    // The caller owns the new object. The in-memory ids get types that need no buffer from the
    // caller.
    switch (classId) {
        case kStrClassMacInMem: return new VMacStr<255>;
        case kStrClassMacText: return new VMacText;
        case kStrClassAnsiInMem: return new VAnsiStr<255>;
        case kStrClassAnsiText: return new VAnsiText;
        default: return nullptr;
    }
}

// ---- C-string and Pascal-string routines ----

uint32_t CStringLength(const char* s) {
    // A null pointer counts as an empty string.
    uint32_t n = 0;
    if (s) {
        while (s[n] != 0) ++n;
    }
    return n;
}

uint32_t UniCStringLength(const uint16_t* s) {
    uint32_t n = 0;
    if (s) {
        while (s[n] != 0) ++n;
    }
    return n;
}

void CStringCopy(const char* src, char* dest) {
    if (!src || !dest) return;
    // The copy is unbounded: dest must hold the length plus one byte. Overlapping buffers are
    // allowed, as the length is taken first.
    std::memmove(dest, src, size_t(CStringLength(src)) + 1);
}

void PStringCopyBounded(const uint8_t* src, uint8_t* dest, int16_t size) {
    if (size <= 0 || !src || !dest) return;
    // With size 4 and a source of 10 characters, 3 are copied and dest[0] becomes 3.
    int32_t n = src[0] < size - 1 ? src[0] : size - 1;
    std::memmove(dest + 1, src + 1, size_t(n));
    dest[0] = uint8_t(n);
}

uint8_t* PStringFromRange(uint8_t* dest, const uint8_t* src, int16_t offset, uint16_t count) {
    // A Pascal string holds at most 255 characters.
    if (count > 255) count = 255;
    dest[0] = uint8_t(count);
    // The offset counts from src itself, so in a Pascal string 1 is the first character. Neither
    // pointer is tested, and dest must hold count + 1 bytes.
    if (count > 0) std::memmove(dest + 1, src + offset, count);
    return dest + 1 + count;
}

void PStringToCStringBounded(const uint8_t* src, char* dest, int16_t size) {
    if (size < 1 || !src || !dest) return;
    int32_t n = src[0] < size - 1 ? src[0] : size - 1;
    // The length is read before anything is written and memmove allows overlap, so a string can be
    // converted in its own buffer.
    std::memmove(dest, src + 1, size_t(n));
    dest[n] = 0;
}

int16_t PStringCompareBytes(const uint8_t* a, const uint8_t* b) {
    // Bytes compare as unsigned values, with no regard to case or language. Only the sign carries
    // meaning: lengths 2 and 4 with equal starts give -2, while a first byte b against a gives 1.
    int32_t n = a[0] < b[0] ? a[0] : b[0];
    for (int32_t i = 1; i <= n; ++i) {
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    }
    return int16_t(a[0] - b[0]);
}

void CStringToPStringBounded(const char* src, uint8_t* dest, int32_t size) {
    if (!dest) return;
    if (size <= 1 || !src) {
        if (size >= 1) dest[0] = 0;
        return;
    }
    // The length byte caps the text at 255 whatever the size: size 300 allows 255 characters, size
    // 10 allows 9.
    int32_t limit = size - 1 < 255 ? size - 1 : 255;
    int32_t n = 0;
    while (n < limit && src[n] != 0) {
        // Each byte lands one place higher than it was read, so src and dest must not be the same
        // buffer: the next character would be overwritten before it is read.
        dest[n + 1] = uint8_t(src[n]);
        ++n;
    }
    dest[0] = uint8_t(n);
}
