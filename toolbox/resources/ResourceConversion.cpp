// Byte-order conversion of the system's own resource types, walked layout by
// layout over the data with every access checked against its end, and the
// byte-reversal primitives.
#include "toolbox/resources/ResourceConversion.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "toolbox/streams/ExtendedReal.h"
#include "toolbox/resources/VResourceFile.h"

void ReverseWordBytes(void* p) {
    uint8_t* b = static_cast<uint8_t*>(p);
    std::swap(b[0], b[1]);
}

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
    Walker(uint8_t fromOtherOrder, uint32_t size, void* data)
        : fFromOther(fromOtherOrder != 0), fSize(size), fData(static_cast<uint8_t*>(data)) {}

    bool AtEnd() const { return fPos >= fSize; }
    void Keep(uint64_t n) { fPos += n; }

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
        uint16_t v = 0;
        if (Fits(2)) {
            uint8_t* p = fData + fPos;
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
        for (uint64_t i = 0; i < count && !AtEnd(); ++i) record();
    }

private:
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
    w.Long();
    w.Keep(2);
    w.Word();
    uint16_t kind = w.HostWord();
    w.Word();
    return kind;
}

uint64_t RoundUpEven(uint64_t n) { return (n + 1) & ~uint64_t(1); }

bool ConvertKnown(Walker& w, uint32_t type) {
    switch (type) {
        case ResTypeCode("7SAM"):
            w.Word();
            w.Word();
            return true;
        case ResTypeCode("BLFI"):
            w.Records(w.HostWord(), [&] {
                w.Keep(2);
                w.Long();
            });
            return true;
        case ResTypeCode("DOCK"):
            return true;
        case ResTypeCode("FGET"):
        case ResTypeCode("FPUT"): {
            w.Keep(2);
            w.Word();
            w.Word();
            w.Keep(32);
            w.Word();
            const bool get = type == ResTypeCode("FGET");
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
        case ResTypeCode("FMAP"):
            w.Records(w.HostWord(), [&] {
                w.Long();
                w.Long();
                w.Long();
                w.Keep(2);
            });
            return true;
        case ResTypeCode("MACU"):
        case ResTypeCode("WINU"):
            w.Words(UnicodeTableHead(w) == 2 ? 65535 : 255);
            return true;
        case ResTypeCode("UMAC"):
        case ResTypeCode("UWIN"):
            if (UnicodeTableHead(w) == 2) w.Words(65535);
            return true;
        case ResTypeCode("TIPS"):
            w.Records(w.HostWord(), [&] {
                w.Word();
                w.Word();
            });
            return true;
        case ResTypeCode("XBAR"):
        case ResTypeCode("XMBA"):
            w.Keep(2);
            w.Long();
            w.Long();
            w.Keep(type == ResTypeCode("XBAR") ? 32 : 96);
            w.Records(w.HostWord(), [&] {
                w.Long();
                w.Word();
            });
            return true;
        case ResTypeCode("XBUT"):
            FiveLongs(w);
            w.Keep(32);
            w.Word();
            w.Word();
            return true;
        case ResTypeCode("XCAT"):
            w.Records(w.HostWord(), [&] {
                w.Keep(32);
                w.Records(w.HostWord(), [&] {
                    w.Long();
                    w.Word();
                });
            });
            return true;
        case ResTypeCode("XCCH"):
            FiveLongs(w);
            w.Word();
            w.Word();
            w.Word();
            return true;
        case ResTypeCode("XCHK"):
        case ResTypeCode("XRAD"):
            FiveLongs(w);
            w.Keep(32);
            w.Word();
            return true;
        case ResTypeCode("XCOM"):
            w.Records(w.HostWord(), [&] {
                w.Long();
                w.Keep(32);
            });
            return true;
        case ResTypeCode("XDLC"):
            w.Records(w.HostWord(), [&] {
                w.Long();
                for (int i = 0; i < 5; ++i) w.Word();
                w.Long();
                w.Long();
            });
            return true;
        case ResTypeCode("XDLN"):
            w.Records(w.HostWord(), [&] {
                w.Long();
                w.Keep(w.Byte());
            });
            return true;
        case ResTypeCode("XDOK"):
        case ResTypeCode("XIC#"):
        case ResTypeCode("XTH#"):
        case ResTypeCode("char"):
        case ResTypeCode("diac"):
        case ResTypeCode("lowr"):
        case ResTypeCode("lwra"):
        case ResTypeCode("lwrn"):
        case ResTypeCode("sort"):
        case ResTypeCode("uppr"):
        case ResTypeCode("upra"):
        case ResTypeCode("uprn"):
        case ResTypeCode("uset"):
            w.WordsToEnd();
            return true;
        case ResTypeCode("XDRE"):
            w.Long();
            w.Long();
            w.Word();
            return true;
        case ResTypeCode("XDRP"):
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
        case ResTypeCode("XDVE"):
        case ResTypeCode("xVER"):
            w.Long();
            return true;
        case ResTypeCode("XEDT"):
            FiveLongs(w);
            w.Keep(32);
            w.Word();
            w.Word();
            w.Word();
            return true;
        case ResTypeCode("XICO"):
            FiveLongs(w);
            w.Keep(32);
            w.Word();
            w.WordsToEnd();
            return true;
        case ResTypeCode("XKEY"):
            w.Records(w.HostWord(), [&] {
                w.Long();
                w.Keep(2);
            });
            return true;
        case ResTypeCode("XKLI"):
            FiveLongs(w);
            w.Word();
            return true;
        case ResTypeCode("XMBR"):
            w.Keep(64);
            w.WordsToEnd();
            return true;
        case ResTypeCode("XMBU"):
            FiveLongs(w);
            w.Keep(32);
            w.Word();
            w.Word();
            w.Long();
            w.Word();
            return true;
        case ResTypeCode("XMNU"):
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
        case ResTypeCode("XPRF"):
            w.Long();
            w.Records(w.HostWord(), [&] {
                w.Long();
                w.Word();
                w.Word();
            });
            return true;
        case ResTypeCode("XPRO"):
            w.Keep(32);
            w.Longs(w.HostWord());
            return true;
        case ResTypeCode("XTHM"):
            w.Keep(32);
            w.Word();
            w.Word();
            w.Records(w.HostWord(), [&] {
                w.Long();
                w.Long();
                w.Word();
            });
            return true;
        case ResTypeCode("XTXT"):
            FiveLongs(w);
            w.Word();
            w.Word();
            return true;
        case ResTypeCode("macu"):
        case ResTypeCode("winu"): {
            const uint16_t kind = w.HostWord();
            if (kind == 1) {
                w.Words(256);
            } else {
                w.Records(w.HostWord(), [&] {
                    w.Word();
                    w.Keep(RoundUpEven(kind));
                });
            }
            return true;
        }
        case ResTypeCode("umac"):
        case ResTypeCode("uwin"): {
            const uint64_t entrySize = RoundUpEven(w.HostWord());
            w.Records(w.HostWord(), [&] {
                const int64_t first = w.HostWord();
                const int64_t last = w.HostWord();
                // A reversed range holds no entries.
                if (last >= first) w.Keep(uint64_t(last - first + 1) * entrySize);
            });
            return true;
        }
        default:
            return false;
    }
}

}  // namespace

bool ConvertResourceData(uint8_t fromOtherOrder, uint32_t type, uint32_t size, void* data) {
    if (data == nullptr) size = 0;
    Walker w(fromOtherOrder, size, data);
    return ConvertKnown(w, type);
}
