// XML escaping onto the byte buffer and hexadecimal conversion.
#include "toolbox/values/XmlEscaping.h"

#include <array>
#include <cstdio>
#include <cstring>

#include "platform/toolbox/ScriptManager.h"
#include "toolbox/strings/VString.h"
#include "toolbox/system/memory/VMemoryMgr.h"

namespace {

// Text is copied to the buffer in runs: each byte is classed by a table built at compile time, and
// a run is flushed only when a byte has to be dropped or replaced. DoubleByteTracker is asked
// first, so that bytes of two-byte characters never reach the table. The string entry points only
// prepare bytes and a length for BufferTempPutEscapedText, or append them directly when raw. The
// hexadecimal functions stand apart and share no state with the rest.
enum class EscapeClass : uint8_t { kKept, kDropped, kEscaped };

constexpr std::array<EscapeClass, 256> MakeEscapeTable() {
    // Value initialisation gives kKept, the enumerator with value 0, so bytes not named below pass
    // through, those above 127 included.
    std::array<EscapeClass, 256> table{};
    for (int b = 0; b < 32; ++b) table[size_t(b)] = EscapeClass::kDropped;
    table[10] = EscapeClass::kKept;
    table[13] = EscapeClass::kKept;
    // Must follow the loop over the control bytes, because tab (9) is one of them and would
    // otherwise be dropped.
    for (int b : {9, 34, 38, 39, 60, 62}) table[size_t(b)] = EscapeClass::kEscaped;
    return table;
}

constexpr std::array<EscapeClass, 256> kEscapeTable = MakeEscapeTable();

// Tells, byte by byte from the first, which bytes belong to a two-byte
// character of the current script. It gives what the layer's byte kind at
// each offset gives, in one pass instead of a scan from the start per byte.
class DoubleByteTracker {
public:
    DoubleByteTracker(const char* text, int32_t length)
        : fText(reinterpret_cast<const uint8_t*>(text)), fLength(length), fIsLead(mac::CurrentScriptLeadByteTest()) {}

    // Called for i = 0, 1, 2, ... in order.
    bool IsPartOfPair(int32_t i) {
        // No lead-byte test means that no byte is treated as part of a pair.
        if (!fIsLead) return false;
        // Tested before the lead-byte test: a trail byte may itself lie in the lead range, and
        // taking it for a lead would shift the pairing of what follows.
        if (i == fTrailAt) return true;
        // A lead byte counts even as the text's last byte, as the layer
        // reports it.
        if (fIsLead(fText + i)) {
            // -1 matches no offset, so a lead byte at the very end waits for no trail.
            fTrailAt = i + 1 < fLength ? i + 1 : -1;
            return true;
        }
        return false;
    }

private:
    const uint8_t* fText;
    int32_t fLength;
    mac::LeadByteTest fIsLead;
    int32_t fTrailAt = -1;
};

uint16_t PutEntity(BufferTempRec* buffer, uint8_t b) {
    const char* named = nullptr;
    switch (b) {
        case 34: named = "&quot;"; break;
        case 38: named = "&amp;"; break;
        case 39: named = "&apos;"; break;
        case 60: named = "&lt;"; break;
        case 62: named = "&gt;"; break;
        default: break;
    }
    if (named) return BufferTempPutCString(buffer, named);
    // The longest forms, such as "&#009;" for tab, take six characters and the terminator.
    char numeric[8];
    std::snprintf(numeric, sizeof numeric, b < 100 ? "&#%03d;" : "&#%d;", unsigned(b));
    return BufferTempPutCString(buffer, numeric);
}

int HexDigitValue(uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return 0;
}

}  // namespace

uint16_t BufferTempPutEscapedText(BufferTempRec* buffer, const char* text, int32_t length) {
    if (!text || length < 1) return 0;
    // Starts from the buffer's present error, so a text whose bytes are all dropped still answers
    // it.
    uint16_t err = buffer->error;
    int32_t runStart = 0;
    DoubleByteTracker pairs(text, length);
    for (int32_t i = 0; i < length; ++i) {
        if (pairs.IsPartOfPair(i)) continue;
        EscapeClass kind = kEscapeTable[uint8_t(text[i])];
        if (kind == EscapeClass::kKept) continue;
        // For "a<b" the run "a" goes out at i = 1, then "&lt;", and runStart becomes 2; the "b" is
        // left to the flush after the loop.
        if (i > runStart) err = BufferTempPutBytes(buffer, text + runStart, uint32_t(i - runStart));
        if (kind == EscapeClass::kEscaped) err = PutEntity(buffer, uint8_t(text[i]));
        runStart = i + 1;
    }
    if (length > runStart) err = BufferTempPutBytes(buffer, text + runStart, uint32_t(length - runStart));
    return err;
}

uint16_t BufferTempPutEscapedCString(BufferTempRec* buffer, const char* text) {
    if (!text || !*text) return 0;
    size_t n = std::strlen(text);
    // Checked before the cast below, which could not hold a longer length.
    if (n > size_t(INT32_MAX)) return uint16_t(mac::memFullErr);
    return BufferTempPutEscapedText(buffer, text, int32_t(n));
}

uint16_t BufferTempPutVString(BufferTempRec* buffer, const VString& text, bool raw) {
    int32_t length = text.GetLength();
    char local[256];
    char* bytes = local;
    int32_t room = sizeof local;
    VMemoryMgr* mm = nullptr;
    if (length > 255) {
        // Computed in 64 bits, since doubling a large length would overflow 32. A length of 300
        // asks for 602 bytes.
        int64_t want = 2 * int64_t(length) + 2;
        mm = DefaultMemoryMgr();
        bytes = want <= mac::kMaxBlockSize ? static_cast<char*>(mm->NewPointer(uint32_t(want))) : nullptr;
        // Nothing is appended; the buffer itself stays as it was.
        if (!bytes) return uint16_t(mac::memFullErr);
        room = int32_t(want);
    }
    text.ToCString(bytes, room, 0);
    // The byte count is measured after conversion because it can differ from the string's length;
    // the scan stops at the end of the room.
    size_t n = strnlen(bytes, size_t(room));
    uint16_t err =
        raw ? BufferTempPutBytes(buffer, bytes, uint32_t(n)) : BufferTempPutEscapedText(buffer, bytes, int32_t(n));
    // mm is set only on the heap path, so the local array is never disposed of.
    if (mm) mm->DisposePointer(bytes);
    return err;
}

uint16_t CBufferTemp::PutVString(const VString& text, bool raw) { return BufferTempPutVString(&fRec, text, raw); }

void ByteToHexPString(uint16_t byte, uint8_t* out) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    // The Pascal length byte, so out needs three bytes. 0x1AF gives 2, 'A', 'F'.
    out[0] = 2;
    out[1] = uint8_t(kDigits[(byte >> 4) & 0xF]);
    out[2] = uint8_t(kDigits[byte & 0xF]);
}

uint8_t HexPairToByte(const uint8_t* chars) {
    // "4F" gives (4 << 4) | 15 = 79.
    return uint8_t((HexDigitValue(chars[0]) << 4) | HexDigitValue(chars[1]));
}
