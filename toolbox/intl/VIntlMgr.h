// The language manager: what the toolbox knows about one language (its
// character-set converter, case tables, character sets, collation of UTF-16
// text, double-byte aware Pascal-string truncation, script flags), where
// managers come from (the registry above, installed as the manager source),
// the default manager that serves strings without one of their own, and a
// character walker over byte text.
#pragma once

#include <cstdint>

#include <unicode/uversion.h>

#include "toolbox/intl/VIntlConverterData.h"
#include "toolbox/objects/VObject.h"

U_NAMESPACE_BEGIN
class Collator;
U_NAMESPACE_END

struct VIntlCollationKeys;

// The collation of Mac text without strict, byte by byte: each byte's
// comparison form (the least byte called equal to it; 0 for NUL) and each
// byte's rank, alike for the bytes of one form. Up to a NUL, which ends a
// text, texts compare as their bytes' ranks do pair by pair, the shorter
// first when one begins the other.
struct VIntlMacOrder {
    uint8_t form[256];
    uint8_t rank[256];
};

// Set-up result when a table or converter for the language is missing.
inline constexpr int32_t kErrIntlTableMissing = -8232;

// Resource types of the language tables.
inline constexpr uint32_t kResTypeLowerNormal = 0x6C77726E;       // 'lwrn'
inline constexpr uint32_t kResTypeLowerAlternative = 0x6C777261;  // 'lwra'
inline constexpr uint32_t kResTypeUpperNormal = 0x7570726E;       // 'uprn'
inline constexpr uint32_t kResTypeUpperAlternative = 0x75707261;  // 'upra'
inline constexpr uint32_t kResTypeUnicodeSet = 0x75736574;        // 'uset'
inline constexpr uint32_t kResTypeLanguageScripts = 0x58444C43;   // 'XDLC'
inline constexpr uint32_t kResTypeLanguageNames = 0x58444C4E;     // 'XDLN'

class VIntlMgr : public VObject, public IRefCountable {
public:
    VIntlMgr();
    ~VIntlMgr() override;
    VIntlMgr(const VIntlMgr&) = delete;
    VIntlMgr& operator=(const VIntlMgr&) = delete;

    // A handle of the table, owned by the caller; 0 when missing. The
    // program's own tables are compiled in.
    virtual Handle LoadTable(uint32_t type, int16_t id);

    // 0, or kErrIntlTableMissing when the language has no converter or a
    // table is missing.
    int32_t SetUp(int32_t language);

    int32_t GetLanguage() const { return int32_t(fLanguage); }
    int32_t GetScriptCode() const { return fScriptCode; }
    bool IsComplexScript() const { return fComplexScript; }
    bool IsRightToLeft() const { return fRightToLeft; }
    VIntlConverterData* GetConverter() const { return fConverter; }
    uint16_t GetConverterKind() const { return fConverter ? fConverter->GetKind() : 0; }

    uint16_t GetWildcardChar() const { return fWildcardChar; }
    void SetWildcardChar(uint16_t c) { fWildcardChar = c; }
    bool IsWildcardEnabled() const { return fWildcardEnabled; }
    void SetWildcardEnabled(bool on) { fWildcardEnabled = on; }

    // Case mapping in place; a surrogate pair is mapped as one character.
    void ToUpperChars(uint16_t* text, int32_t count, bool alternative);
    void ToLowerChars(uint16_t* text, int32_t count, bool alternative);
    // Membership in character set 0 to 3 (letters, digits, characters after
    // which a line may break anywhere, white space).
    bool IsInUnicodeSet(int32_t set, uint16_t c);
    bool IsInUnicodeSet2(uint16_t c) { return IsInUnicodeSet(2, c); }

    // Collation: -1, 0, 1, or -2 when the locale-aware comparison fails.
    // Without strict, case, width and kana type are ignored.
    int32_t CompareUniChars(uint16_t a, uint16_t b, bool strict);
    // Text of UTF-16 units; a null pointer is a missing string, a NUL unit
    // ends a text early. The last unit of b being the wildcard character
    // matches any rest of a (see the wildcard option).
    int32_t CompareUniStrings(const uint16_t* a, int32_t lengthA, const uint16_t* b, int32_t lengthB, bool strict);
    // The same for text in the Mac (charset 0), Windows (1) or UTF-16 (2)
    // set; 8-bit text is converted to UTF-16 first. -2 for another charset.
    int32_t CompareStrings(const void* a, int32_t lengthA, int32_t charsetA, const void* b, int32_t lengthB,
                           int32_t charsetB, bool strict);
    // CompareStrings of Mac text without strict as tables, made on first
    // use; null when the locale-aware comparison fails.
    const VIntlMacOrder* GetMacOrder() { return fMacOrder || fMacOrderTried ? fMacOrder : BuildMacOrder(); }

    // Conversions. Pointers advance past what was consumed and produced; the
    // answer tells whether all input was consumed.
    bool MacToUni(const uint8_t** src, uint16_t** dst, uint16_t* dstEnd, uint32_t count);
    bool WinToUni(const uint8_t** src, uint16_t** dst, uint16_t* dstEnd, uint32_t count);
    bool UniToMac(const uint16_t** src, uint8_t** dst, uint8_t* dstEnd, uint32_t count);
    bool UniToWin(const uint16_t** src, uint8_t** dst, uint8_t* dstEnd, uint32_t count);
    // Up to the NUL unit, which is not converted; true when it was reached.
    bool UniCStringToMac(const uint16_t** src, uint8_t** dst, uint8_t* dstEnd);
    uint16_t MacCharToUni(uint8_t c);
    uint16_t WinCharToUni(uint8_t c);
    // One unit; *dst needs room for two bytes.
    void UniCharToMac(const uint16_t** src, uint8_t** dst);

    // Shortens a Pascal string to maxLength bytes without splitting a
    // double-byte character.
    void TruncatePString(uint8_t* s, int16_t maxLength);

private:
    struct TableSlot {
        Handle handle = 0;
        void* locked = nullptr;
    };
    enum { kLowerNormal, kLowerAlternative, kUpperNormal, kUpperAlternative, kSet0, kSlotCount = kSet0 + 4 };

    bool LoadMissingTable(int slot, uint32_t type, int16_t id, bool fallBackToZero);
    void MapCase(int slot, uint16_t* text, int32_t count, bool upper);
    bool Decode(const void* table, const uint8_t** src, uint16_t** dst, uint16_t* dstEnd, uint32_t count);
    bool Encode(const void* table, bool windows, const uint16_t** src, uint8_t** dst, uint8_t* dstEnd, uint32_t count);
    int32_t CompareBeyondLatin(const uint16_t* a, int32_t na, const uint16_t* b, int32_t nb, bool strict);
    // A unit below 192 against a character of n units beyond: -1, 0, 1, or
    // -2 when the collator fails.
    int32_t CompareLatinWithBeyond(uint16_t latin, const uint16_t* c, int32_t n, bool strict);
    // The least weight below 192 of the units the collator sorts with c or
    // after it, twice, plus one when that unit is equal to c (384 when there
    // is none); -2 when the collator fails.
    int32_t SearchSlotAmongLatin(const uint16_t* c, int32_t n, bool strict);
    icu::Collator* GetCollator(bool strict);
    bool BuildCollationKeys();
    const VIntlMacOrder* BuildMacOrder();
    void ReleaseCollation();

    IntlDecodeFunction fDecode = nullptr;
    IntlEncodeFunction fEncode = nullptr;
    VIntlConverterData* fConverter = nullptr;
    uint32_t fLanguage = uint32_t(-2);
    int32_t fScriptCode = 0;
    bool fComplexScript = false;
    bool fRightToLeft = false;
    uint16_t fWildcardChar = 64;
    bool fWildcardEnabled = true;
    TableSlot fTables[kSlotCount];
    // The locale-aware comparison (strict, not strict), made on first use,
    // and the single-character sort keys of the Latin range it serves.
    icu::Collator* fCollators[2] = {nullptr, nullptr};
    VIntlCollationKeys* fKeys = nullptr;
    bool fKeysTried = false;
    VIntlMacOrder* fMacOrder = nullptr;
    bool fMacOrderTried = false;
};

// Where the managers and the strings find managers: the registry
// (toolbox/intl/registry), which serves one manager per language and owns
// the converters they share. It installs itself while it exists; without
// it no manager is found for a language and each manager makes its own
// converter.
class VIntlManagerSource {
public:
    // Retained for the caller; null only when memory runs out.
    virtual VIntlMgr* GetManager(int32_t language) = 0;
    // Retained for the caller; null unless 0 <= id < kIntlConverterCount.
    virtual VIntlConverterData* GetConverter(int32_t id) = 0;

protected:
    ~VIntlManagerSource() = default;
};

// The registry installs itself (null removes it) and the default manager,
// which serves every string without a manager of its own (borrowed: the
// registry keeps its reference).
void SetIntlManagerSource(VIntlManagerSource* source);
VIntlManagerSource* GetIntlManagerSource();
void SetDefaultIntlMgr(VIntlMgr* manager);
// Borrowed: the caller does not release it.
VIntlMgr* GetDefaultIntlMgr();
VIntlMgr* GetIntlMgrForLanguage(int32_t language);  // retained

// Locale resolution: 0 and -2 the user's default, -1 the system's.
int32_t ResolveIntlLanguage(int32_t language);
// Script code of a language from the 'XDLC' table, 0 when not listed.
int32_t ScriptCodeForLanguage(int32_t language);
// The program's compiled-in language resources, a new handle or 0.
Handle NewBuiltInIntlResource(uint32_t type, int16_t id);

// Steps over byte text one character at a time, aware of double-byte sets.
class VByteTextWalker : public VObject {
public:
    VByteTextWalker() = default;
    ~VByteTextWalker() override;
    VByteTextWalker(const VByteTextWalker&) = delete;
    VByteTextWalker& operator=(const VByteTextWalker&) = delete;

    // Called after each (re)start.
    virtual void Reset() {}

    // m null means the default manager.
    void Init(const uint8_t* text, int32_t length, bool windows, VIntlMgr* m);
    // Moves to the next character; false at the end (pointer null, offset
    // and index -1).
    bool Next();
    bool NextSingleByte();
    bool NextDoubleByte();
    // The character index of a byte offset; false outside the text or on the
    // second byte of a double-byte character.
    bool CharIndexAtOffset(int32_t byteOffset, int32_t* index);

    const uint8_t* GetCurrent() const { return fCurrent; }
    int32_t GetByteOffset() const { return fOffset; }
    int32_t GetCharIndex() const { return fIndex; }
    uint16_t GetCharKind() const { return fKind; }

private:
    void Restart();
    void SetKind();
    void End();

    VIntlMgr* fManager = nullptr;
    VIntlConverterData* fConverter = nullptr;  // retained, double-byte sets only
    const uint8_t* fStart = nullptr;
    int32_t fLength = 0;
    bool fWindows = false;
    int32_t fOffset = 0;
    int32_t fIndex = 0;
    uint16_t fKind = 0;
    const uint8_t* fCurrent = nullptr;
};
