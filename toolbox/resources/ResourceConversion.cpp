// Byte-order conversion of the system's own resource types, walked layout by
// layout over the data with every access checked against its end, and the
// byte-reversal primitives.
#include "toolbox/resources/ResourceConversion.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "toolbox/resources/VResourceFile.h"
#include "toolbox/streams/ExtendedReal.h"

// Works on single bytes, so p may be any address, and a second call restores the first value. That
// is why one routine serves both directions of a conversion: 12 34 becomes 34 12 and then 12 34
// again.
void ReverseWordBytes(void* p) {
    uint8_t* b = static_cast<uint8_t*>(p);
    std::swap(b[0], b[1]);
}

// Swaps the outer pair and then the inner pair, so 11 22 33 44 becomes 44 33 22 11. Answers p
// itself, which lets a call stand inside a larger expression.
void* ReverseLongBytes(void* p) {
    uint8_t* b = static_cast<uint8_t*>(p);
    std::swap(b[0], b[3]);
    std::swap(b[1], b[2]);
    return p;
}

void Reverse8Bytes(void* p) {
    uint8_t* b = static_cast<uint8_t*>(p);
    std::reverse(b, b + 8);
}

// The index is widened to size_t before it is multiplied, here and in the array routines below. In
// 32-bit arithmetic the offset of a late element would overflow: element 300,000,000 of an 8-byte
// array starts at byte 2,400,000,000, beyond INT32_MAX.
void ReverseWordArray(void* p, int32_t n) {
    uint8_t* b = static_cast<uint8_t*>(p);
    for (int32_t i = 0; i < n; ++i) ReverseWordBytes(b + 2 * size_t(i));
}

void ReverseLongArray(void* p, int32_t n) {
    uint8_t* b = static_cast<uint8_t*>(p);
    for (int32_t i = 0; i < n; ++i) ReverseLongBytes(b + 4 * size_t(i));
}

void Reverse8ByteArray(void* p, int32_t n) {
    uint8_t* b = static_cast<uint8_t*>(p);
    for (int32_t i = 0; i < n; ++i) Reverse8Bytes(b + 8 * size_t(i));
}

// Walks upward with steps of 8 bytes in and 10 bytes out, so the two buffers must not overlap.
// With a shared start, the first result would cover bytes 8 and 9, which belong to the second
// double before it is read.
void DoublesToExtended80(const double* source, uint8_t* destination, int32_t n) {
    for (int32_t i = 0; i < n; ++i) DoubleToExtended80(source + i, destination + 10 * size_t(i));
}

void Extended80ToDoubles(const uint8_t* source, double* destination, int32_t n) {
    for (int32_t i = 0; i < n; ++i) Extended80ToDouble(source + 10 * size_t(i), destination + i);
}

namespace {

// A position over the data. Fixed fields are reversed only when they lie
// wholly inside; values that steer the walk are read in host order whichever
// way the data goes, so both directions take the same path. The position is
// 64-bit: kept stretches taken from the data can reach far past any size.
class Walker {
public:
    // Any nonzero fromOtherOrder counts as 1. The size is widened to 64 bits here so that it
    // compares with fPos without truncation.
    Walker(uint8_t fromOtherOrder, uint32_t size, void* data)
        : fFromOther(fromOtherOrder != 0), fSize(size), fData(static_cast<uint8_t*>(data)) {}

    bool AtEnd() const { return fPos >= fSize; }
    // Skips bytes whose order does not matter, such as text, or that are left as they are. No
    // bounds test is needed because nothing is accessed; a skip past the end just makes AtEnd true
    // and later Fits tests fail.
    void Keep(uint64_t n) { fPos += n; }

    // The position advances even when the field does not fit. With 5 bytes of data and the
    // position at 4, nothing is reversed, the position becomes 6, and the walk counts as ended
    // instead of retrying the odd byte.
    void Word() {
        if (Fits(2)) ReverseWordBytes(fData + fPos);
        fPos += 2;
    }
    void Long() {
        if (Fits(4)) ReverseLongBytes(fData + fPos);
        fPos += 4;
    }
    // A 16-bit field that is reversed and whose host-order value is answered;
    // 0 when it does not lie inside the data.
    uint16_t HostWord() {
        // Stays 0 when the field is cut off, so a count read from truncated data gives no records.
        uint16_t v = 0;
        if (Fits(2)) {
            uint8_t* p = fData + fPos;
            // The value must be taken on the side of the reversal where the bytes are in host
            // order. On a little-endian host, outgoing bytes 05 00 are read as 5 and then become
            // 00 05; incoming 00 05 becomes 05 00 first and is then read as 5.
            if (!fFromOther) std::memcpy(&v, p, 2);
            ReverseWordBytes(p);
            if (fFromOther) std::memcpy(&v, p, 2);
        }
        fPos += 2;
        return v;
    }
    // An untouched byte (a Pascal string's length); 0 outside the data.
    uint8_t Byte() {
        uint8_t v = Fits(1) ? fData[fPos] : 0;
        fPos += 1;
        return v;
    }
    // Every 16-bit word from here to the end (an odd last byte stays).
    void WordsToEnd() {
        while (Fits(2)) Word();
    }
    // The AtEnd test ends the loop early, so a caller may pass a count larger than the data holds,
    // as the character tables below do with 65535.
    void Words(uint64_t n) {
        for (uint64_t i = 0; i < n && !AtEnd(); ++i) Word();
    }
    void Longs(uint64_t n) {
        for (uint64_t i = 0; i < n && !AtEnd(); ++i) Long();
    }
    // Runs record count times, stopping when a record would start at or
    // beyond the end.
    template <class F>
    void Records(uint64_t count, F&& record) {
        // AtEnd is tested only between records. A record that starts inside the data but runs over
        // its end is still walked to its last field, with the fields that do not fit left alone.
        for (uint64_t i = 0; i < count && !AtEnd(); ++i) record();
    }

private:
    // The first test has to come first: with fPos beyond fSize the unsigned subtraction would wrap
    // to a huge number and let an access through. Comparing n with the remaining bytes also avoids
    // a sum that could overflow.
    bool Fits(uint64_t n) const { return fPos <= fSize && n <= fSize - fPos; }

    bool fFromOther;
    uint64_t fSize;
    uint8_t* fData;
    uint64_t fPos = 0;
};

// L at 0, 4, 8, 12 and 16: the common head of the dialog item layouts.
void FiveLongs(Walker& w) {
    for (int i = 0; i < 5; ++i) w.Long();
}

// The 12-byte head of 'MACU', 'WINU', 'UMAC', 'UWIN'; answers the kind.
uint16_t UnicodeTableHead(Walker& w) {
    // The fields take 4, 2, 2, 2 and 2 bytes. The kind is the word at offset 8, and the walker is
    // left at offset 12, where the table's words begin.
    w.Long();
    w.Keep(2);
    w.Word();
    uint16_t kind = w.HostWord();
    w.Word();
    return kind;
}

// Gives the stored length of an item padded to a 16-bit boundary: 5 becomes 6, while 4 stays 4.
uint64_t RoundUpEven(uint64_t n) { return (n + 1) & ~uint64_t(1); }

// Each case is a field list in data order, so a step left out or misplaced shifts each field after
// it. In the calls of the form Records(HostWord(), ...), the count is read and reversed before the
// first record is visited.
bool ConvertKnown(Walker& w, uint32_t type) {
    switch (type) {
        case mac::FourCharCode("7SAM"):
            w.Word();
            w.Word();
            return true;
        case mac::FourCharCode("BLFI"):
            w.Records(w.HostWord(), [&] {
                w.Keep(2);
                w.Long();
            });
            return true;
        // Nothing is reversed, but the type is known, so the answer is true; an unknown type
        // reaches the default and answers false.
        case mac::FourCharCode("DOCK"): return true;
        case mac::FourCharCode("FGET"):
        case mac::FourCharCode("FPUT"): {
            w.Keep(2);
            w.Word();
            w.Word();
            w.Keep(32);
            w.Word();
            const bool get = type == mac::FourCharCode("FGET");
            // Both record kinds start with 32 kept bytes and a long. An 'FGET' record then has its
            // own count of longs, so its length varies (46 bytes with two longs), while an 'FPUT'
            // record is always 44 bytes.
            w.Records(w.HostWord(), [&] {
                w.Keep(32);
                w.Long();
                if (get) {
                    w.Longs(w.HostWord());
                } else {
                    w.Long();
                    w.Long();
                }
            });
            return true;
        }
        case mac::FourCharCode("FMAP"):
            w.Records(w.HostWord(), [&] {
                w.Long();
                w.Long();
                w.Long();
                w.Keep(2);
            });
            return true;
        case mac::FourCharCode("MACU"):
        // Kind 2 asks for up to 65535 words and any other kind for up to 255; shorter data ends
        // the walk sooner.
        case mac::FourCharCode("WINU"): w.Words(UnicodeTableHead(w) == 2 ? 65535 : 255); return true;
        case mac::FourCharCode("UMAC"):
        case mac::FourCharCode("UWIN"):
            // UnicodeTableHead runs for its effect as well as its answer: the head is converted
            // for each kind, but only kind 2 has words after it that are reversed.
            if (UnicodeTableHead(w) == 2) w.Words(65535);
            return true;
        case mac::FourCharCode("TIPS"):
            w.Records(w.HostWord(), [&] {
                w.Word();
                w.Word();
            });
            return true;
        case mac::FourCharCode("XBAR"):
        case mac::FourCharCode("XMBA"):
            w.Keep(2);
            w.Long();
            w.Long();
            // The kept stretch is the only difference between the two layouts. It puts the record
            // count at offset 42 for 'XBAR' and at offset 106 for 'XMBA'; the records are 6 bytes
            // in both.
            w.Keep(type == mac::FourCharCode("XBAR") ? 32 : 96);
            w.Records(w.HostWord(), [&] {
                w.Long();
                w.Word();
            });
            return true;
        case mac::FourCharCode("XBUT"):
            FiveLongs(w);
            w.Keep(32);
            w.Word();
            w.Word();
            return true;
        case mac::FourCharCode("XCAT"):
            w.Records(w.HostWord(), [&] {
                w.Keep(32);
                // The inner count belongs to the current outer record and is read after its 32
                // kept bytes. Both loops move the same position, so the next outer record starts
                // where the last inner one ended.
                w.Records(w.HostWord(), [&] {
                    w.Long();
                    w.Word();
                });
            });
            return true;
        case mac::FourCharCode("XCCH"):
            FiveLongs(w);
            w.Word();
            w.Word();
            w.Word();
            return true;
        case mac::FourCharCode("XCHK"):
        case mac::FourCharCode("XRAD"):
            FiveLongs(w);
            w.Keep(32);
            w.Word();
            return true;
        case mac::FourCharCode("XCOM"):
            w.Records(w.HostWord(), [&] {
                w.Long();
                w.Keep(32);
            });
            return true;
        case mac::FourCharCode("XDLC"):
            w.Records(w.HostWord(), [&] {
                w.Long();
                for (int i = 0; i < 5; ++i) w.Word();
                w.Long();
                w.Long();
            });
            return true;
        case mac::FourCharCode("XDLN"):
            w.Records(w.HostWord(), [&] {
                w.Long();
                // Byte steps over the length and Keep over the characters, with no padding. A
                // string of 5 characters makes a record of 4 + 1 + 5 = 10 bytes, so the next long
                // may start at an odd offset.
                w.Keep(w.Byte());
            });
            return true;
        case mac::FourCharCode("XDOK"):
        case mac::FourCharCode("XIC#"):
        case mac::FourCharCode("XTH#"):
        case mac::FourCharCode("char"):
        case mac::FourCharCode("diac"):
        case mac::FourCharCode("lowr"):
        case mac::FourCharCode("lwra"):
        case mac::FourCharCode("lwrn"):
        case mac::FourCharCode("sort"):
        case mac::FourCharCode("uppr"):
        case mac::FourCharCode("upra"):
        case mac::FourCharCode("uprn"):
        case mac::FourCharCode("uset"): w.WordsToEnd(); return true;
        case mac::FourCharCode("XDRE"):
            w.Long();
            w.Long();
            w.Word();
            return true;
        case mac::FourCharCode("XDRP"):
            FiveLongs(w);
            w.Keep(32);
            w.Word();
            w.Word();
            w.Word();
            w.Long();
            w.Keep(2);
            w.Records(w.HostWord(), [&] {
                w.Word();
                w.Keep(64);
            });
            return true;
        case mac::FourCharCode("XDVE"):
        case mac::FourCharCode("xVER"): w.Long(); return true;
        case mac::FourCharCode("XEDT"):
            FiveLongs(w);
            w.Keep(32);
            w.Word();
            w.Word();
            w.Word();
            return true;
        case mac::FourCharCode("XICO"):
            FiveLongs(w);
            w.Keep(32);
            w.Word();
            w.WordsToEnd();
            return true;
        case mac::FourCharCode("XKEY"):
            w.Records(w.HostWord(), [&] {
                w.Long();
                w.Keep(2);
            });
            return true;
        case mac::FourCharCode("XKLI"):
            FiveLongs(w);
            w.Word();
            return true;
        case mac::FourCharCode("XMBR"):
            w.Keep(64);
            w.WordsToEnd();
            return true;
        case mac::FourCharCode("XMBU"):
            FiveLongs(w);
            w.Keep(32);
            w.Word();
            w.Word();
            w.Long();
            w.Word();
            return true;
        case mac::FourCharCode("XMNU"):
            w.Keep(32);
            w.Long();
            w.Records(w.HostWord(), [&] {
                w.Keep(32);
                w.Word();
                w.Word();
                w.Long();
                w.Long();
                w.Keep(2);
                w.Word();
            });
            return true;
        case mac::FourCharCode("XPRF"):
            w.Long();
            w.Records(w.HostWord(), [&] {
                w.Long();
                w.Word();
                w.Word();
            });
            return true;
        case mac::FourCharCode("XPRO"):
            w.Keep(32);
            w.Longs(w.HostWord());
            return true;
        case mac::FourCharCode("XTHM"):
            w.Keep(32);
            w.Word();
            w.Word();
            w.Records(w.HostWord(), [&] {
                w.Long();
                w.Long();
                w.Word();
            });
            return true;
        case mac::FourCharCode("XTXT"):
            FiveLongs(w);
            w.Word();
            w.Word();
            return true;
        case mac::FourCharCode("macu"):
        case mac::FourCharCode("winu"): {
            // This word selects the layout and also gives a length: 1 means a plain table of 256
            // words, and any other value is the number of bytes that follow each record's word,
            // before rounding up.
            const uint16_t kind = w.HostWord();
            if (kind == 1) {
                w.Words(256);
            } else {
                w.Records(w.HostWord(), [&] {
                    w.Word();
                    // With a kind of 3, each record is its word plus 4 kept bytes, 6 in all.
                    w.Keep(RoundUpEven(kind));
                });
            }
            return true;
        }
        case mac::FourCharCode("umac"):
        case mac::FourCharCode("uwin"): {
            // The entry size comes before the range count in the data, so it has to be read in a
            // statement of its own first.
            const uint64_t entrySize = RoundUpEven(w.HostWord());
            w.Records(w.HostWord(), [&] {
                // Signed 64-bit values keep last - first + 1 from wrapping. A range of 10 to 12
                // with an entry size of 3 skips 3 * 4 = 12 bytes; the entries themselves are not
                // reversed.
                const int64_t first = w.HostWord();
                const int64_t last = w.HostWord();
                // A reversed range holds no entries.
                if (last >= first) w.Keep(uint64_t(last - first + 1) * entrySize);
            });
            return true;
        }
        default: return false;
    }
}

}  // namespace

bool ConvertResourceData(uint8_t fromOtherOrder, uint32_t type, uint32_t size, void* data) {
    // With a size of 0 no field fits, so null data is never dereferenced. The answer still tells
    // whether the type is known.
    if (data == nullptr) size = 0;
    Walker w(fromOtherOrder, size, data);
    return ConvertKnown(w, type);
}
