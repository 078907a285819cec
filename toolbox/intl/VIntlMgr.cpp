// The language manager's set-up, its case tables and character sets, the
// conversions through its converter, Pascal-string truncation and the byte
// text walker, and the installed manager source with the default manager.
// Collation is in VIntlMgrCollate.cpp, the registry that installs itself as
// the source in registry/VIntlMgrRegistry.cpp.
#include "toolbox/intl/VIntlMgr.h"

#include <unicode/uchar.h>
#include <unicode/uloc.h>

#include <cstring>

#include "platform/toolbox/ByteOrder.h"
#include "platform/toolbox/ScriptManager.h"
#include "toolbox/intl/VIntlCodecs.h"
#include "toolbox/system/memory/VMemoryMgr.h"

namespace {

// A case table: count, then ranges of first, last and last - first + 1
// replacements, ascending and disjoint. Checked once when loaded so the
// lookups can trust it.
bool IsValidCaseTable(Handle h) {
    const int32_t size = mac::GetHandleSize(h);
    const auto* p = static_cast<const uint8_t*>(mac::HandleData(h));
    if (!p || size < 2) return false;
    const uint16_t count = mac::LoadLE16(p);
    int32_t at = 2;
    // Starting at -1 lets the first range begin at character 0. The comparison is made in 32 bits,
    // so each later range must start strictly above the end of the one before it.
    int32_t previousLast = -1;
    for (uint16_t i = 0; i < count; ++i) {
        if (size - at < 4) return false;
        const uint16_t first = mac::LoadLE16(p + at), last = mac::LoadLE16(p + at + 2);
        if (last < first || int32_t(first) <= previousLast) return false;
        at += 4;
        // The byte count needs 32 bits: a range 0 to 0xFFFF has 65536 replacements, which take
        // 131072 bytes. A table with the single range 0x61 to 0x7A has 26 of them, so it needs 2 +
        // 4 + 52 = 58 bytes.
        const int32_t bytes = 2 * (int32_t(last) - first + 1);
        if (size - at < bytes) return false;
        at += bytes;
        previousLast = last;
    }
    return true;
}

// A set table is a count followed by pairs of first and last, both inclusive, with no
// replacements; three ranges need 2 + 3 * 4 = 14 bytes. IsInUnicodeSet reads without bounds checks
// and stops at the first range above its character, so both the size and the ascending order have
// to be proved here.
bool IsValidSetTable(Handle h) {
    const int32_t size = mac::GetHandleSize(h);
    const auto* p = static_cast<const uint8_t*>(mac::HandleData(h));
    if (!p || size < 2) return false;
    const uint16_t count = mac::LoadLE16(p);
    if (size - 2 < 4 * int32_t(count)) return false;
    int32_t previousLast = -1;
    for (uint16_t i = 0; i < count; ++i) {
        const uint16_t first = mac::LoadLE16(p + 2 + 4 * i), last = mac::LoadLE16(p + 4 + 4 * i);
        if (last < first || int32_t(first) <= previousLast) return false;
        previousLast = last;
    }
    return true;
}

// Walks the ranges from the lowest up and returns characters that lie in no range unchanged. It
// does no size checks, so p must have passed IsValidCaseTable. With a range 0x61 to 0x7A, the
// character 0x63 has index 2 and its replacement is read at range + 8.
uint16_t MapThroughTable(const uint8_t* p, uint16_t c) {
    const uint16_t count = mac::LoadLE16(p);
    const uint8_t* range = p + 2;
    for (uint16_t i = 0; i < count; ++i) {
        const uint16_t first = mac::LoadLE16(range), last = mac::LoadLE16(range + 2);
        // The ranges ascend, so once one starts above c no later one can hold it.
        if (first > c) break;
        if (c <= last) return mac::LoadLE16(range + 4 + 2 * (c - first));
        range += 4 + 2 * (last - first + 1);
    }
    return c;
}

}  // namespace

// ---------------------------------------------------------------------------
// Locales and scripts

namespace {

// Both pointers are borrowed: the setters only store them, and nothing here deletes the previous
// object. Whoever installs one must clear or replace it before the object goes away.
VIntlManagerSource* gManagerSource = nullptr;
VIntlMgr* gDefaultIntlMgr = nullptr;

}  // namespace

void SetIntlManagerSource(VIntlManagerSource* source) { gManagerSource = source; }
VIntlManagerSource* GetIntlManagerSource() { return gManagerSource; }
void SetDefaultIntlMgr(VIntlMgr* manager) { gDefaultIntlMgr = manager; }
VIntlMgr* GetDefaultIntlMgr() { return gDefaultIntlMgr; }

VIntlMgr* GetIntlMgrForLanguage(int32_t language) {
    return gManagerSource ? gManagerSource->GetManager(language) : nullptr;
}

// 0, -1 and -2 all ask for the default language; any other value is returned unchanged.
int32_t ResolveIntlLanguage(int32_t language) {
    if (language != 0 && language != -1 && language != -2) return language;
    // This system keeps one default locale for both the user and the system.
    const uint32_t lcid = uloc_getLCID(uloc_getDefault()) & 0xFFFF;
    // A locale without a usable identifier, or the invariant one (0x7F), falls back to 1033, US
    // English.
    return (lcid == 0 || lcid == 0x7F) ? 1033 : int32_t(lcid);
}

namespace {

// The script code listed for a language, or -1 when it is not listed.
int32_t ListedScript(int32_t language) {
    Handle h = NewBuiltInIntlResource(kResTypeLanguageScripts, 128);
    if (!h) return -1;
    int32_t answer = -1;
    const int32_t size = mac::GetHandleSize(h);
    const auto* p = static_cast<const uint8_t*>(mac::HandleData(h));
    int16_t count = 0;
    if (size >= 2) std::memcpy(&count, p, 2);
    // Each entry takes 22 bytes: a 4-byte language, a 2-byte script, and 16 bytes that are not
    // read here. The second condition keeps a count that is too large from running past the data:
    // with 46 bytes, a count of 3 still reads only two entries.
    for (int32_t i = 0; i < count && 2 + (i + 1) * 22 <= size; ++i) {
        int32_t id;
        std::memcpy(&id, p + 2 + i * 22, 4);
        if (id == language) {
            const uint16_t script = mac::LoadLE16(p + 2 + i * 22 + 4);
            // 65535 in an entry counts as not listed, which sends ScriptCodeForLanguage on to the
            // primary language.
            answer = script == 65535 ? -1 : script;
            break;
        }
    }
    mac::DisposeHandle(h);
    return answer;
}

}  // namespace

// The low ten bits of a language identifier are its primary language, and 0x400 adds the default
// sublanguage, so 0x0807 is looked up again as 0x0407. Script 0 is the answer when neither is
// listed.
int32_t ScriptCodeForLanguage(int32_t language) {
    int32_t script = ListedScript(language);
    const int32_t primary = (language & 0x3FF) | 0x400;
    if (script < 0 && primary != language) script = ListedScript(primary);
    return script < 0 ? 0 : script;
}

// ---------------------------------------------------------------------------
// Set-up and tables

VIntlMgr::VIntlMgr() = default;

Handle VIntlMgr::LoadTable(uint32_t type, int16_t id) { return NewBuiltInIntlResource(type, id); }

// Tries the table's own id, then table 0 if the caller allows it, and keeps the first one that
// passes its check. A slot that already has a table is left alone, and the slot owns the handle
// until the destructor disposes of it.
bool VIntlMgr::LoadMissingTable(int slot, uint32_t type, int16_t id, bool fallBackToZero) {
    TableSlot& t = fTables[slot];
    if (t.handle) return true;
    const bool isSet = type == kResTypeUnicodeSet;
    for (int attempt = 0; attempt < 2 && !t.handle; ++attempt) {
        // With id 0 a second attempt would only load the same table again.
        if (attempt == 1 && (!fallBackToZero || id == 0)) break;
        Handle h = LoadTable(type, attempt == 0 ? id : 0);
        if (!h) continue;
        if (isSet ? IsValidSetTable(h) : IsValidCaseTable(h))
            t.handle = h;
        else
            DefaultMemoryMgr()->DisposeBlock(h);  // a damaged table counts as missing
    }
    return t.handle != 0;
}

int32_t VIntlMgr::SetUp(int32_t language) {
    if (language == -2) language = 0;
    language = ResolveIntlLanguage(language);
    fLanguage = uint32_t(language);

    int32_t id = ConverterIdForLanguage(language);
    // A language without its own entry takes the family of its primary language with the default
    // sublanguage.
    if (id == -1) id = ConverterIdForLanguage((language & 0x3FF) | 0x400);
    if (id < 0) return kErrIntlTableMissing;

    fScriptCode = ScriptCodeForLanguage(language);

    VIntlConverterData* converter = nullptr;
    // The manager does not retain what it gets here, yet it calls Release on it later, so
    // GetConverter must hand over a reference that the manager may give back.
    if (VIntlManagerSource* source = GetIntlManagerSource())
        converter = source->GetConverter(id);
    else
        converter = new VIntlConverterData(uint32_t(id));
    if (!converter) return kErrIntlTableMissing;
    // The old converter is released only once a new one is in hand, so the error returns above
    // leave the previous converter in use.
    if (fConverter) fConverter->Release();
    fConverter = converter;
    // These two functions fit only the table format of this converter, so they must change
    // together with fConverter; Decode and Encode pass them its tables.
    fDecode = converter->GetDecodeFunction();
    fEncode = converter->GetEncodeFunction();
    // The Mac order was taken through the converter.
    delete fMacOrder;
    fMacOrder = nullptr;
    fMacOrderTried = false;

    // The cases are Windows primary languages: Arabic (1), Hebrew (13), Urdu (32) and Persian (41)
    // run right to left, while Hindi (57) needs complex layout but runs left to right.
    switch (language & 0x3FF) {
        case 1:
        case 13:
        case 32:
        case 41: fComplexScript = fRightToLeft = true; break;
        case 57:
            fComplexScript = true;
            fRightToLeft = false;
            break;
        default: fComplexScript = fRightToLeft = false; break;
    }

    const auto own = int16_t(language);
    bool complete = true;
    // The results are joined with &= and not &&, so every table is tried even after one is
    // missing, and the manager gets as many as it can despite the error result.
    complete &= LoadMissingTable(kLowerNormal, kResTypeLowerNormal, own, true);
    complete &= LoadMissingTable(kLowerAlternative, kResTypeLowerAlternative, own, true);
    complete &= LoadMissingTable(kUpperNormal, kResTypeUpperNormal, own, true);
    complete &= LoadMissingTable(kUpperAlternative, kResTypeUpperAlternative, own, true);
    // For these tables the id is the set number and not a language, so falling back to table 0
    // would put the wrong set in the slot.
    for (int16_t i = 0; i < 4; ++i) complete &= LoadMissingTable(kSet0 + i, kResTypeUnicodeSet, i, false);
    return complete ? 0 : kErrIntlTableMissing;
}

void VIntlMgr::MapCase(int slot, uint16_t* text, int32_t count, bool upper) {
    if (!text || count <= 0) return;
    TableSlot& t = fTables[slot];
    if (!t.handle) return;
    // If the table is already locked, its pointer is reused and the lock is left for its holder;
    // only a lock taken here is undone below.
    const bool lockedHere = t.locked == nullptr;
    if (lockedHere) t.locked = DefaultMemoryMgr()->LockBlock(t.handle);
    const auto* table = static_cast<const uint8_t*>(t.locked);
    if (table) {
        for (int32_t i = 0; i < count; ++i) {
            const uint16_t c = text[i];
            if (IsHighSurrogate(c) && i + 1 < count && IsLowSurrogate(text[i + 1])) {
                // Beyond the 16-bit tables: the character database decides.
                const UChar32 cp = 0x10000 + ((UChar32(c) - 0xD800) << 10) + (text[i + 1] - 0xDC00);
                const UChar32 m = upper ? u_toupper(cp) : u_tolower(cp);
                // Case is changed in place, so a pair can only be replaced by another pair; a
                // result below 0x10000 would need one unit and is not stored. For example, D801
                // DC28 is U+10428, whose upper case U+10400 is written as D801 DC00.
                if (m >= 0x10000) {
                    text[i] = uint16_t(0xD800 + ((m - 0x10000) >> 10));
                    text[i + 1] = uint16_t(0xDC00 + ((m - 0x10000) & 0x3FF));
                }
                // Steps over the low surrogate, which has been dealt with together with its high
                // one. A surrogate without its partner goes through the table like any other unit.
                ++i;
                continue;
            }
            text[i] = MapThroughTable(table, c);
        }
    }
    if (lockedHere) {
        DefaultMemoryMgr()->UnlockBlock(t.handle);
        t.locked = nullptr;
    }
}

void VIntlMgr::ToUpperChars(uint16_t* text, int32_t count, bool alternative) {
    MapCase(alternative ? kUpperAlternative : kUpperNormal, text, count, true);
}

void VIntlMgr::ToLowerChars(uint16_t* text, int32_t count, bool alternative) {
    MapCase(alternative ? kLowerAlternative : kLowerNormal, text, count, false);
}

// Sets are numbered 0 to 3. Any other number, or a set whose table could not be loaded, answers
// false for every character.
bool VIntlMgr::IsInUnicodeSet(int32_t set, uint16_t c) {
    if (set < 0 || set > 3) return false;
    TableSlot& t = fTables[kSet0 + set];
    if (!t.handle) return false;
    const bool lockedHere = t.locked == nullptr;
    if (lockedHere) t.locked = DefaultMemoryMgr()->LockBlock(t.handle);
    bool answer = false;
    if (const auto* p = static_cast<const uint8_t*>(t.locked)) {
        const uint16_t count = mac::LoadLE16(p);
        for (uint16_t i = 0; i < count; ++i) {
            const uint16_t first = mac::LoadLE16(p + 2 + 4 * i), last = mac::LoadLE16(p + 4 + 4 * i);
            if (first > c) break;
            if (c <= last) {
                answer = true;
                break;
            }
        }
    }
    if (lockedHere) {
        DefaultMemoryMgr()->UnlockBlock(t.handle);
        t.locked = nullptr;
    }
    return answer;
}

// ---------------------------------------------------------------------------
// Conversions

bool VIntlMgr::Decode(const void* table, const uint8_t** src, uint16_t** dst, uint16_t* dstEnd, uint32_t count) {
    const uint8_t* s = *src;
    const uint8_t* end = s + count;
    uint16_t* d = *dst;
    while (s < end) {
        // A full destination ends the loop early. The caller's pointers are still moved past what
        // was converted, so it can go on from there with a new buffer.
        if (d >= dstEnd) break;
        if (!table || !fDecode) {
            // No tables: ASCII passes, anything else is unknown.
            *d++ = *s < 0x80 ? *s : 0xFFFD;
            ++s;
            continue;
        }
        const uint8_t* before = s;
        // The second test stops the loop if a decoder reports success without consuming anything,
        // which would otherwise repeat forever.
        if (!fDecode(table, &s, end, &d) || s == before) break;
    }
    *src = s;
    *dst = d;
    // True means all the input was consumed. Three one-byte characters with room for exactly three
    // units succeed, because the input is tested before the room.
    return s == end;
}

bool VIntlMgr::Encode(const void* table, bool windows, const uint16_t** src, uint8_t** dst, uint8_t* dstEnd,
                      uint32_t count) {
    const uint16_t* s = *src;
    const uint16_t* end = s + count;
    uint8_t* d = *dst;
    while (s < end) {
        // Separators are handled before the tables are consulted, so they come out the same for
        // each converter: 13 for Mac, 13 and 10 for Windows. The Windows pair is written whole or
        // not at all.
        if (*s == 0x2028 || *s == 0x2029) {
            // A line or paragraph separator is the set's line end.
            if (dstEnd - d < (windows ? 2 : 1)) break;
            *d++ = 13;
            if (windows) *d++ = 10;
            ++s;
            continue;
        }
        if (d >= dstEnd) break;
        // Without tables each unit beyond ASCII becomes one question mark, so a surrogate pair
        // gives two.
        if (!table || !fEncode) {
            *d++ = *s < 0x80 ? uint8_t(*s) : uint8_t('?');
            ++s;
            continue;
        }
        const uint16_t* before = s;
        if (!fEncode(table, &s, &d, dstEnd, windows)) break;
        if (s == before) ++s;  // never stall on a unit the encoder skips
    }
    *src = s;
    *dst = d;
    return s == end;
}

// The four conversions below differ only in the table they pick. A null table is allowed, and
// Decode and Encode then handle ASCII alone.
bool VIntlMgr::MacToUni(const uint8_t** src, uint16_t** dst, uint16_t* dstEnd, uint32_t count) {
    return Decode(fConverter ? fConverter->GetMacToUniTable() : nullptr, src, dst, dstEnd, count);
}

bool VIntlMgr::WinToUni(const uint8_t** src, uint16_t** dst, uint16_t* dstEnd, uint32_t count) {
    return Decode(fConverter ? fConverter->GetWinToUniTable() : nullptr, src, dst, dstEnd, count);
}

bool VIntlMgr::UniToMac(const uint16_t** src, uint8_t** dst, uint8_t* dstEnd, uint32_t count) {
    return Encode(fConverter ? fConverter->GetUniToMacTable() : nullptr, false, src, dst, dstEnd, count);
}

bool VIntlMgr::UniToWin(const uint16_t** src, uint8_t** dst, uint8_t* dstEnd, uint32_t count) {
    return Encode(fConverter ? fConverter->GetUniToWinTable() : nullptr, true, src, dst, dstEnd, count);
}

bool VIntlMgr::UniCStringToMac(const uint16_t** src, uint8_t** dst, uint8_t* dstEnd) {
    uint32_t n = 0;
    while ((*src)[n] != 0) ++n;
    // The terminating zero is neither converted nor written. After success *src points at it;
    // after running out of room *src points at the first unit not converted.
    return UniToMac(src, dst, dstEnd, n) && **src == 0;
}

// The preset U+FFFD remains the answer when the decoder writes nothing, as happens when a resource
// table lacks the code. A lone double-byte lead byte also reads as U+FFFD with a table file.
uint16_t VIntlMgr::MacCharToUni(uint8_t c) {
    uint16_t out = 0xFFFD;
    uint16_t* d = &out;
    const uint8_t* s = &c;
    MacToUni(&s, &d, &out + 1, 1);
    return out;
}

uint16_t VIntlMgr::WinCharToUni(uint8_t c) {
    uint16_t out = 0xFFFD;
    uint16_t* d = &out;
    const uint8_t* s = &c;
    WinToUni(&s, &d, &out + 1, 1);
    return out;
}

// The end is taken as two bytes past *dst, the longest character of a double-byte set, so the
// caller must have that much room.
void VIntlMgr::UniCharToMac(const uint16_t** src, uint8_t** dst) { UniToMac(src, dst, *dst + 2, 1); }

void VIntlMgr::TruncatePString(uint8_t* s, int16_t maxLength) {
    const bool doubleByte = GetConverterKind() == 2;
    // The kind is tested first, so fConverter is not used unless the set is double-byte. The
    // lead-byte test lets the cut respect two-byte characters, and false selects the Mac set.
    const auto isLead = [this, doubleByte](const uint8_t* p) { return doubleByte && fConverter->IsLeadByte(p, false); };
    mac::TruncatePString(s, maxLength, isLead, true);
}

VIntlMgr::~VIntlMgr() {
    for (TableSlot& t : fTables) {
        if (!t.handle) continue;
        // A table still locked at this point is unlocked before its block is disposed of.
        if (t.locked) DefaultMemoryMgr()->UnlockBlock(t.handle);
        DefaultMemoryMgr()->DisposeBlock(t.handle);
    }
    ReleaseCollation();
    if (fConverter) fConverter->Release();
}

// ---------------------------------------------------------------------------
// Byte text walker

VByteTextWalker::~VByteTextWalker() {
    if (fConverter) fConverter->Release();
}

// The text is not copied and must outlive the walk. A null text or a negative length is walked as
// empty text, and a null manager means the default one.
void VByteTextWalker::Init(const uint8_t* text, int32_t length, bool windows, VIntlMgr* m) {
    if (fConverter) fConverter->Release();
    fConverter = nullptr;
    fManager = m ? m : GetDefaultIntlMgr();
    fStart = text;
    fLength = text && length > 0 ? length : 0;
    fWindows = windows;
    // fConverter is set only for double-byte sets, and its being null is what makes Next take the
    // single-byte path. The walker keeps its own reference, so a later SetUp of the manager cannot
    // take the converter away during a walk.
    if (fManager && fManager->GetConverterKind() == 2) {
        fConverter = fManager->GetConverter();
        fConverter->Retain();
    }
    Restart();
}

void VByteTextWalker::Restart() {
    fOffset = 0;
    fIndex = 0;
    fKind = 0;
    fCurrent = fLength > 0 ? fStart : nullptr;
    // The first character may be a double-byte one too.
    if (fCurrent) SetKind();
    Reset();
}

// 0xFFFF marks the current character as two bytes long, 0 as one. It must be set again whenever
// fCurrent moves in double-byte text.
void VByteTextWalker::SetKind() { fKind = fConverter && fConverter->IsLeadByte(fCurrent, fWindows) ? 0xFFFF : 0; }

// A null fCurrent is the mark of the end, so further calls of Next keep answering false until
// Restart.
void VByteTextWalker::End() {
    fCurrent = nullptr;
    fOffset = -1;
    fIndex = -1;
    fKind = 0;
}

bool VByteTextWalker::Next() { return fConverter ? NextDoubleByte() : NextSingleByte(); }

bool VByteTextWalker::NextSingleByte() {
    if (!fCurrent) return false;
    ++fOffset;
    ++fIndex;
    if (fOffset >= fLength) {
        End();
        return false;
    }
    fCurrent = fStart + fOffset;
    return true;
}

bool VByteTextWalker::NextDoubleByte() {
    if (!fCurrent) return false;
    // The step depends on the character being left, so fKind must still describe it here. With a
    // lead byte, its trail byte and 'A', the offset goes from 0 to 2 while the index goes from 0
    // to 1. A lead byte cut off by the end steps past fLength and simply ends the walk.
    fOffset += fKind == 0xFFFF ? 2 : 1;
    ++fIndex;
    if (fOffset >= fLength) {
        End();
        return false;
    }
    fCurrent = fStart + fOffset;
    SetKind();
    return true;
}

// With a double-byte set this walks from the start and moves the walker, so the caller loses its
// position. For a lead byte, its trail byte and 'A', offsets 0, 2 and 3 give indexes 0, 1 and 2,
// while offset 1 answers false.
bool VByteTextWalker::CharIndexAtOffset(int32_t byteOffset, int32_t* index) {
    if (!fConverter) {
        // With one byte per character the offset is itself the index, and the walker does not
        // move.
        if (index) *index = byteOffset;
        return true;
    }
    if (byteOffset < 0 || byteOffset > fLength) return false;
    Restart();
    int32_t lastIndex = -1;
    int32_t lastEnd = 0;
    while (fCurrent) {
        if (fOffset == byteOffset) {
            if (index) *index = fIndex;
            return true;
        }
        if (fOffset > byteOffset) return false;  // inside a double-byte character
        lastIndex = fIndex;
        lastEnd = fOffset + (fKind == 0xFFFF ? 2 : 1);
        // For a text of one lone lead byte this brings the end back from 2 to 1, so offset 1 is
        // accepted below as the end of the text.
        if (lastEnd > fLength) lastEnd = fLength;  // a lead byte cut off by the end
        Next();
    }
    // The offset just after the last character gives the index one past it. In empty text offset 0
    // gives index 0, as lastIndex is still -1.
    if (byteOffset == lastEnd || (lastIndex < 0 && byteOffset == 0)) {
        if (index) *index = lastIndex + 1;
        return true;
    }
    return false;
}
