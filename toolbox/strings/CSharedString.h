// CSharedString: the toolbox's light copy-on-write UTF-16 string. A value is
// one pointer to the first unit of a reference-counted character block, so
// strings are passed and returned by value cheaply; a copy shares the block
// until one of the strings changes it. It is the string of code that builds
// text piece by piece (report output and templates, lexer tips, the
// debugger, import and export, language commands).
//
// Positions are 0-based unit indexes; a search answers -1 when it finds
// nothing. The block counts its sharers with a plain integer: a string and
// every string sharing its block belong to one thread at a time.
//
// No operation throws. When a block cannot be had the string is left as it
// was and the operation answers failure (false, null, 0, -1 or the
// unchanged length, as each one documents). A string that could not be made
// at all (a constructor, a substring, a Concat or StripControlRuns whose
// block could not be had) is empty and answers memFullErr from GetError.
#pragma once

#include <concepts>
#include <cstdint>
#include <span>
#include <type_traits>

#include "platform/toolbox/Memory.h"

namespace shared_string {
struct BlockHeader;
}

class CSharedString {
public:
    // ---- construction -------------------------------------------------------

    CSharedString() noexcept;
    // Shares the source's block; copies the text when the source is locked.
    CSharedString(const CSharedString& source) noexcept;
    // Takes the source's block over; the source becomes empty.
    CSharedString(CSharedString&& source) noexcept;
    // The units of a NUL-terminated text (null: empty).
    CSharedString(const char16_t* text) noexcept;
    // count units of text (count < 1 or null text: empty).
    CSharedString(const char16_t* text, int32_t count) noexcept;
    // repeat copies of c (repeat < 1: empty).
    CSharedString(char16_t c, int32_t repeat) noexcept;
    // A NUL-terminated Windows ANSI text, converted.
    CSharedString(const char* ansi) noexcept;
    ~CSharedString();

    CSharedString& operator=(const CSharedString& source) noexcept { return Assign(source); }
    CSharedString& operator=(CSharedString&& source) noexcept;
    CSharedString& operator=(const char16_t* text) noexcept { return AssignText(text); }

    // ---- reading ------------------------------------------------------------

    // The units, always followed by a 0 unit at index GetLength().
    const char16_t* GetChars() const noexcept { return fChars; }
    int32_t GetLength() const noexcept;
    int32_t GetCapacity() const noexcept;
    bool IsEmpty() const noexcept { return GetLength() == 0; }
    // Strings sharing the block, or -1 for a locked block (and for the empty
    // string, which owns no block).
    int32_t GetShareCount() const noexcept;
    // memFullErr when the string is empty because it could not be made (no
    // block could be had for its text), else noErr. Copies and moves of such
    // a string answer it too, except a locked string, which only takes the
    // empty text. Giving the string a text (an assignment, an append, a
    // conversion in), GetBuffer or Empty ends it.
    int16_t GetError() const noexcept;

    // ---- assignment and block control --------------------------------------

    CSharedString& Assign(const CSharedString& source) noexcept;
    CSharedString& AssignText(const char16_t* text) noexcept;
    // Replaces the text by count units; false (string unchanged) when no block
    // could be had.
    bool AssignCopy(int32_t count, const char16_t* units) noexcept;
    CSharedString& AssignChar(char16_t c) noexcept;
    void Empty() noexcept;
    // A writable buffer of at least minCapacity units holding the text, in a
    // block of this string alone; null (string unchanged) when no such block
    // could be had.
    char16_t* GetBuffer(int32_t minCapacity) noexcept;
    // GetBuffer(n), then the length becomes n and a 0 unit follows; null when
    // GetBuffer fails.
    char16_t* GetBufferSetLength(int32_t n) noexcept;
    void FreeExtra() noexcept;
    // Makes the block unique and locked: its units may be written directly up
    // to the capacity; UnlockText, GetBufferSetLength or AssignText end it.
    // Null when the block could not be made unique.
    char16_t* LockText() noexcept;
    char16_t* UnlockText() noexcept;
    // Sets one unit; null when the block could not be made unique. index is
    // not checked: 0 <= index < GetLength() is the caller's to keep.
    char16_t* SetAt(int32_t index, char16_t c) noexcept;

    // ---- concatenation -------------------------------------------------------

    CSharedString& Append(const CSharedString& other) noexcept;
    CSharedString& Append(const char16_t* text) noexcept;
    CSharedString& Append(const char* ansi) noexcept;
    CSharedString& AppendChar(char16_t c) noexcept;
    CSharedString& operator+=(const CSharedString& other) noexcept { return Append(other); }
    CSharedString& operator+=(const char16_t* text) noexcept { return Append(text); }
    CSharedString& operator+=(char16_t c) noexcept { return AppendChar(c); }

    friend CSharedString Concat(const CSharedString& a, const CSharedString& b) noexcept;
    friend CSharedString Concat(const CSharedString& a, const char16_t* b) noexcept;
    friend CSharedString Concat(const char16_t* a, const CSharedString& b) noexcept;
    friend CSharedString Concat(const CSharedString& a, char16_t b) noexcept;
    friend CSharedString Concat(char16_t a, const CSharedString& b) noexcept;

    // ---- substrings (the source does not change) ------------------------------

    CSharedString Left(int32_t count) const noexcept;
    CSharedString Right(int32_t count) const noexcept;
    CSharedString Mid(int32_t first, int32_t count) const noexcept;
    CSharedString MidFrom(int32_t first) const noexcept;
    // The leading units found in the NUL-terminated set (set units up to
    // 0xFF only).
    CSharedString SpanIncluding(const char16_t* set) const noexcept;

    // ---- character sets (the Mac and Windows sets of the language) -----------

    // Character-set codes of AssignChars.
    static constexpr int32_t kCharsetMac = 0;
    static constexpr int32_t kCharsetAnsi = 1;
    static constexpr int32_t kCharsetUTF16 = 2;

    // Pascal string (length byte first) from ANSI (ansi true) or Mac; answers
    // the new length, 0 when no block could be had.
    int32_t AssignPString(const uint8_t* pascal, bool ansi) noexcept;
    int32_t AssignMacPString(const uint8_t* pascal) noexcept;
    int32_t AssignAnsiPString(const uint8_t* pascal) noexcept;
    int32_t AssignMacCString(const char* text) noexcept;
    int32_t AssignAnsiCString(const char* text) noexcept;
    // count Mac (charset 0) or ANSI (1) bytes, or count UTF-16 units (2, copied
    // as they are); any other charset leaves the text empty. Answers the
    // chars, null when no block could be had.
    char16_t* AssignChars(const void* text, int32_t count, int32_t charset) noexcept;
    // Item index of the string-list resource listId of the open resource
    // files, from Mac; empty when the list or the item is missing.
    void AssignFromStringList(int16_t listId, int16_t index) noexcept;

    // The text as a Pascal string of at most size - 1 bytes (size <= 256).
    void ToAnsiPString(uint8_t* dest, int16_t size) const noexcept;
    void ToMacPString(uint8_t* dest, int16_t size) const noexcept;
    // The text as a C string of at most size - 1 bytes and its 0 byte; answers
    // the position of the 0 byte (null when size < 1).
    char* ToMacCString(char* dest, int32_t size) const noexcept;
    char* ToAnsiCString(char* dest, int16_t size) const noexcept;
    // A new block of the default memory manager holding the text in the Mac
    // set without terminator; 0 when it cannot be had. The caller disposes it.
    Handle NewMacHandle() const noexcept;

    // ---- searching (scans stop at the text's first 0 unit) ----------------------

    int32_t Find(char16_t c) const noexcept;
    // start < 0 counts as 0.
    int32_t Find(char16_t c, int32_t start) const noexcept;
    int32_t ReverseFind(char16_t c) const noexcept;
    int32_t FindOneOf(const char16_t* set) const noexcept;
    // An empty or null text is found at the start position.
    int32_t FindText(const char16_t* text) const noexcept;
    int32_t FindText(const char16_t* text, int32_t start) const noexcept;
    // Units compared case-insensitively; an empty pattern answers 0.
    int32_t FindNoCase(const CSharedString& pattern, int32_t start) const noexcept;

    // ---- editing in place ------------------------------------------------------

    void Delete(int32_t index, int32_t count) noexcept;
    int32_t InsertChar(int32_t index, char16_t c) noexcept;
    int32_t InsertText(int32_t index, const char16_t* text) noexcept;
    int32_t ReplaceChar(char16_t oldChar, char16_t newChar) noexcept;
    // Every occurrence of oldText, matched case-insensitively, left to right
    // without overlaps; answers how many (0 when none could be replaced).
    int32_t Replace(const CSharedString& oldText, const CSharedString& newText) noexcept;
    // The same with exact matching; a null newText removes the occurrences.
    int32_t ReplaceText(const char16_t* oldText, const char16_t* newText) noexcept;
    int32_t ReplaceAnsi(const char* oldText, const char* newText) noexcept;
    int32_t RemoveChar(char16_t c) noexcept;
    void Reverse() noexcept;
    void TrimRight() noexcept;
    void TrimLeft() noexcept;
    void TrimRightChar(char16_t c) noexcept;
    void TrimLeftChar(char16_t c) noexcept;
    void TrimRightSet(const char16_t* set) noexcept;
    void TrimLeftSet(const char16_t* set) noexcept;
    // Units 1 to 31 become "(", their decimal value and ")".
    void MakeControlCharsVisible() noexcept;

    // ---- control runs: a marker m (0..4), m data units, the marker again --------

    int32_t FindSkippingRuns(char16_t c, int32_t start) const noexcept;
    int32_t FindSkippingRuns(char16_t c) const noexcept { return FindSkippingRuns(c, 0); }
    int32_t SkipRuns(int32_t start) const noexcept;
    int32_t RawIndexOfVisible(int32_t n) const noexcept;
    int32_t VisibleCountBefore(int32_t rawIndex) const noexcept;
    int32_t VisibleCount() const noexcept;
    CSharedString StripControlRuns() const noexcept;
    // Appends what source.Mid(first, count).StripControlRuns() holds,
    // without making either string.
    CSharedString& AppendStripped(const CSharedString& source, int32_t first, int32_t count) noexcept;

    // ---- template tags: <name>, <name;N>, </name>, and <!--name--> forms ------

    // Position of the first well-formed tag at or after start, -1 when none;
    // tagLength and number (when given) receive its length and its ;N.
    int32_t FindTag(int32_t start, const CSharedString& name, int32_t* tagLength, bool closing, int32_t* number,
                    bool comment) const noexcept;
    // The text between an opening tag and its closing tag into content;
    // answers the position after the closing tag, -1 without an opening tag,
    // -2 without a closing one (content is then empty).
    int32_t ExtractTagged(int32_t start, const CSharedString& name, int32_t* number, CSharedString* content,
                          bool comment) const noexcept;

    // ---- formatting ------------------------------------------------------------

    // One argument of Format, kept with its type so that a conversion never
    // reads what was not passed.
    class FormatArg {
    public:
        enum class Kind : uint8_t { kSigned, kUnsigned, kReal, kText, kAnsiText, kPointer };

        template <std::integral T>
        FormatArg(T value) noexcept  // NOLINT: implicit by design
            : fKind(std::is_signed_v<T> ? Kind::kSigned : Kind::kUnsigned),
              fWide(sizeof(T) > 4),
              fBits(std::is_signed_v<T> ? uint64_t(int64_t(value)) : uint64_t(value)) {}
        template <std::floating_point T>
        FormatArg(T value) noexcept : fKind(Kind::kReal), fReal(double(value)) {}
        FormatArg(const char16_t* text) noexcept : fKind(Kind::kText), fText(text) {}
        FormatArg(char16_t* text) noexcept : fKind(Kind::kText), fText(text) {}
        FormatArg(const CSharedString& text) noexcept : fKind(Kind::kText), fText(text.GetChars()) {}
        FormatArg(const char* ansi) noexcept : fKind(Kind::kAnsiText), fAnsi(ansi) {}
        FormatArg(char* ansi) noexcept : fKind(Kind::kAnsiText), fAnsi(ansi) {}
        FormatArg(const void* pointer) noexcept : fKind(Kind::kPointer), fPointer(pointer) {}
        FormatArg(std::nullptr_t) noexcept : fKind(Kind::kPointer), fPointer(nullptr) {}

        Kind GetKind() const noexcept { return fKind; }
        bool IsWide() const noexcept { return fWide; }
        uint64_t GetBits() const noexcept { return fBits; }
        double GetReal() const noexcept { return fReal; }
        const char16_t* GetText() const noexcept { return fText; }
        const char* GetAnsi() const noexcept { return fAnsi; }
        const void* GetPointer() const noexcept { return fPointer; }

    private:
        Kind fKind;
        bool fWide = false;
        union {
            uint64_t fBits;
            double fReal;
            const char16_t* fText;
            const char* fAnsi;
            const void* fPointer;
        };
    };

    // Replaces the text by the format (Windows ANSI) with its conversions
    // filled from args: %[flags][width][.precision][size]type with types c C
    // s S d i o u x X p e f g G, %% for a percent sign. A conversion whose
    // argument is missing, or of another kind, writes nothing; %n writes
    // nothing and stores nothing. Answers false (text unchanged) when no
    // block could be had.
    template <typename... Args>
    bool Format(const char* format, const Args&... args) noexcept {
        if constexpr (sizeof...(Args) == 0) {
            return FormatV(format, {});
        } else {
            const FormatArg list[] = {FormatArg(args)...};
            return FormatV(format, std::span<const FormatArg>(list));
        }
    }
    bool FormatV(const char* format, std::span<const FormatArg> args) noexcept;

private:
    shared_string::BlockHeader* Header() const noexcept;
    // The shared empty block or the failed empty block: owned by no string.
    bool IsSharedEmpty() const noexcept;
    bool IsFailed() const noexcept;
    void SetFailed() noexcept;
    bool PointsInto(const void* p) const noexcept;
    void Release() noexcept;
    void Share(const CSharedString& source) noexcept;
    bool MakeUnique() noexcept;
    bool PrepareWrite(int32_t n) noexcept;
    void SetLength(int32_t n) noexcept;
    bool ConcatInPlace(int32_t count, const char16_t* units) noexcept;
    bool ConcatCopy(int32_t count1, const char16_t* units1, int32_t count2, const char16_t* units2) noexcept;
    void AllocCopy(CSharedString& result, int32_t count, int32_t start, int32_t extra) const noexcept;
    int32_t ConvertIn(const uint8_t* bytes, int32_t count, bool ansi, int32_t room) noexcept;
    int32_t ConvertOut(uint8_t* dest, int32_t room, bool ansi) const noexcept;
    int32_t ReplaceUnits(const char16_t* oldUnits, int32_t oldCount, const char16_t* newUnits, int32_t newCount,
                         bool noCase) noexcept;
    int32_t InsertUnits(int32_t index, const char16_t* units, int32_t count) noexcept;
    void KeepUnits(int32_t first, int32_t count) noexcept;
    bool FormatInto(const char16_t* format, std::span<const FormatArg> args) noexcept;

    char16_t* fChars;
};

CSharedString operator+(const CSharedString& a, const CSharedString& b) noexcept;
CSharedString operator+(const CSharedString& a, const char16_t* b) noexcept;
CSharedString operator+(const char16_t* a, const CSharedString& b) noexcept;
CSharedString operator+(const CSharedString& a, char16_t b) noexcept;
CSharedString operator+(char16_t a, const CSharedString& b) noexcept;

// -1, 0 or 1 by the first unit where two NUL-terminated texts differ, units
// compared as signed 16-bit values; null counts as the empty text.
int32_t CompareUnits(const char16_t* a, const char16_t* b) noexcept;

static_assert(sizeof(CSharedString) == sizeof(void*), "a shared string is one pointer");
