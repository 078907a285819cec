// The string operations written once for every storage: the value-base
// answers, copying and the From-setters, the conversions out to Pascal, C,
// UTF-16, UTF-8 and handles, editing helpers, case mapping, comparisons,
// the class factory, and the stream and flat forms.
#include "toolbox/strings/VString.h"

#include <cstring>

#include "toolbox/intl/VIntlCodecs.h"
#include "toolbox/streams/StreamErrors.h"
#include "toolbox/streams/VStream.h"
#include "toolbox/strings/VByteString.h"
#include "toolbox/strings/VStringInternal.h"
#include "toolbox/strings/VStringIntl.h"
#include "toolbox/strings/VUniString.h"
#include "toolbox/system/memory/VMemoryMgr.h"

using vstring_detail::BufferLock;
using vstring_detail::Scratch;
using vstring_detail::UnitsBeforeNul;
using vstring_detail::UniView;

namespace {

// The 8-bit set a charset argument stands for on a string: -1 is the
// string's own set, Windows ANSI for UTF-16 storage.
int32_t ByteSetFor(const VString& s, int32_t charset) {
    // Asking an 8-bit string for kCharSetUnicode gives its own set too, since the answer must name
    // a byte set.
    if (charset == kCharSetNative || charset == kCharSetUnicode) {
        return s.IsUnicode() ? kCharSetAnsi : s.GetCharSet();
    }
    return charset == kCharSetMac ? kCharSetMac : kCharSetAnsi;
}

// Writes at most max characters of s into dest in the 8-bit set; answers
// the bytes written.
int32_t WriteBytes(const VString& s, uint8_t* dest, int32_t max, int32_t set, VIntlMgr* intl) {
    // No terminator or length byte is written here. ToCString holds one byte back for the NUL, and
    // ToPString stores the returned count in front of the text.
    int32_t length = s.GetLength();
    if (max <= 0 || length == 0) return 0;
    BufferLock lock(s);
    if (s.IsUnicode()) {
        const uint16_t* src = lock.Units();
        uint8_t* out = dest;
        if (set == kCharSetMac) {
            StringUniToMac(intl, &src, &out, dest + max, uint32_t(length));
        } else {
            // The whole source length is offered, and dest + max is what stops the output. The
            // converter advances out, so the difference below is the number of bytes produced.
            StringUniToWin(intl, &src, &out, dest + max, uint32_t(length));
        }
        return int32_t(out - dest);
    }
    // Both 8-bit sets use one byte per character, so clipping the source count also bounds the
    // output.
    int32_t count = length < max ? length : max;
    if (s.GetCharSet() == set) {
        std::memcpy(dest, lock.Bytes(), size_t(count));
        return count;
    }
    // The storage is 8-bit and not in the wanted set, so the target alone tells which of the two
    // directions to convert.
    const uint8_t* src = lock.Bytes();
    uint8_t* out = dest;
    if (set == kCharSetMac) {
        AnsiToMacBytes(&src, &out, dest + max, uint32_t(count));
    } else {
        MacToAnsiBytes(&src, &out, dest + max, uint32_t(count));
    }
    return int32_t(out - dest);
}

}  // namespace

// ---- UTF-16 views and the search ----

namespace vstring_detail {

// UTF-16 storage is viewed in place and needs no copy. 8-bit storage gets a buffer of length + 1
// units that is filled below.
UniView::UniView(const VString& s)
    : fString(s), fLength(s.GetLength()), fCopy(s.IsUnicode() ? 0 : size_t(s.GetLength()) + 1) {
    // The lock is held until the destructor runs, so the viewed string must outlive the view and
    // must not be resized meanwhile.
    if (s.IsUnicode()) {
        fUnits = static_cast<const uint16_t*>(s.LockBuffer());
        fLocked = true;
        return;
    }
    uint16_t* copy = fCopy.Get();
    if (!copy) return;
    // ToUniChars keeps one unit back on 8-bit storage, hence the + 1: for 5 characters it is given
    // 6 and may fill all 5. The length is then taken from what was really converted.
    fLength = s.ToUniChars(copy, 0, fLength + 1, nullptr);
    fUnits = copy;
}

UniView::~UniView() {
    // Only the in-place view took a lock; a converted copy has nothing to unlock.
    if (fLocked) fString.UnlockBuffer();
}

namespace {

// ASCII pairs are folded to upper case here, so 'a' (0x61) becomes 0x41. A pair with at least one
// unit from 0x80 up goes to the slower international comparison.
inline bool SameNoCase(uint16_t a, uint16_t b) {
    if (a == b) return true;
    if (a < 0x80 && b < 0x80) {
        if (a >= 'a' && a <= 'z') a = uint16_t(a - 32);
        if (b >= 'a' && b <= 'z') b = uint16_t(b - 32);
        return a == b;
    }
    return StringCompareUniChars(nullptr, a, b, false) == 0;
}

// Exact search: Horspool over the low byte of the units, with the skip
// loop of Boyer and Moore (the last unit's bucket shifts by 0, which stops
// the loop for a check) unrolled twice.
int32_t SearchExact(const uint16_t* text, int32_t n, const uint16_t* pat, int32_t m) {
    if (m == 1) {
        for (int32_t i = 0; i < n; ++i) {
            if (text[i] == pat[0]) return i;
        }
        return -1;
    }
    int32_t skip[256];
    // A unit that does not occur in the pattern lets the window jump its full length.
    for (int32_t& s : skip) s = m;
    // Later positions overwrite earlier ones, so each bucket keeps its smallest shift. For "abcab"
    // (m = 5) 'a' ends at 1, 'b' at 3 and 'c' at 2. Units that share a low byte share a bucket,
    // which can only shorten a shift, so no match is jumped over.
    for (int32_t i = 0; i < m - 1; ++i) skip[pat[i] & 0xFF] = m - 1 - i;
    const uint16_t last = pat[m - 1];
    // This must be read before the bucket is zeroed. In "abcab" it is 3, the distance from the
    // final 'b' back to the previous one; a zero here would leave the window standing still after
    // a failed check.
    const int32_t afterCheck = skip[last & 0xFF];  // shift once the last unit's bucket is met
    skip[last & 0xFF] = 0;
    const uint16_t* end = text + n - 1;  // the last unit a window may end on
    const uint16_t* p = text + m - 1;    // the end of the current window
    while (p <= end) {
        // Each shift is followed by a test against end before the next unit is read. The loop ends
        // once the window's last unit falls into the zeroed bucket.
        int32_t k = skip[*p & 0xFF];
        while (k != 0) {
            p += k;
            if (p > end) return -1;
            k = skip[*p & 0xFF];
            if (k == 0) break;
            p += k;
            if (p > end) return -1;
            k = skip[*p & 0xFF];
        }
        const uint16_t* start = p - (m - 1);
        // The bucket proves only the low byte, so the full last unit is compared first, then the m
        // - 1 units before it.
        if (*p == last && std::memcmp(start, pat, size_t(m - 1) * 2) == 0) return int32_t(start - text);
        p += afterCheck;
    }
    return -1;
}

// Tries each start in turn and answers a 0-based index or -1. The caller has made sure that 1 <= m
// <= n, so pat[0] exists.
int32_t SearchNoCase(const uint16_t* text, int32_t n, const uint16_t* pat, int32_t m) {
    for (int32_t pos = 0; pos <= n - m; ++pos) {
        if (!SameNoCase(text[pos], pat[0])) continue;
        int32_t k = 1;
        while (k < m && SameNoCase(text[pos + k], pat[k])) ++k;
        if (k == m) return pos;
    }
    return -1;
}

}  // namespace

// Answers a 0-based index, unlike the 1-based Find, and -1 for no match. An empty pattern matches
// at 0. A wildcard of 0 turns the wildcard off, and another value counts only as the pattern's
// last unit.
int32_t SearchUnits(const uint16_t* text, int32_t n, const uint16_t* pat, int32_t m, bool strict, uint16_t wildcard) {
    if (m <= 0) return n >= 0 ? 0 : -1;
    if (m > n) return -1;
    if (wildcard && pat[m - 1] == wildcard) {
        // The wildcard takes the window's last unit, whatever it is.
        if (m == 1) return 0;
        --m;
        // Shortening the text as well keeps one unit free behind a match for the wildcard to take.
        // With '?' as wildcard, "ab?" is not found in "xab", because "ab" is searched in "xa", but
        // it is found at 1 in "xabc".
        --n;
    }
    return strict ? SearchExact(text, n, pat, m) : SearchNoCase(text, n, pat, m);
}

}  // namespace vstring_detail

// ---- life ----

VString::VString(const VString& other) : VValueSingle(), fCapacity(other.fCapacity), fIntlMgr(other.fIntlMgr) {
    // Only the null flag, capacity and manager are taken over here; the characters are not copied
    // by this constructor.
    fNull = other.fNull;
    // The copy shares the manager and needs its own reference, which the destructor gives back.
    StringRetainIntl(fIntlMgr);
}

VString::~VString() { StringReleaseIntl(fIntlMgr); }

// Takes a reference of its own, so the caller keeps the one it holds. Retaining before releasing
// keeps the manager alive when intl is the one already held.
void VString::AdoptIntlMgr(VIntlMgr* intl) {
    StringRetainIntl(intl);
    StringReleaseIntl(fIntlMgr);
    fIntlMgr = intl;
}

void VString::SetIntlMgr(int32_t language) {
    VIntlMgr* m = StringIntlForLanguage(language);  // retained for us
    StringReleaseIntl(fIntlMgr);
    fIntlMgr = m;
}

// ---- the value base ----

void VString::SetNull(bool null, int32_t) {
    // A null string holds no characters. Setting null to false leaves the text alone, which is why
    // the From-setters can call this after they have appended.
    if (null) SetEmpty(true);
    fNull = null;
    SetDirty(true);
}

// Ends as an empty string that is not null, in contrast to SetNull(true).
void VString::Clear() {
    SetEmpty(true);
    SetNull(false, -1);
}

// The target does the work: its FromValueSameKind picks between a string copy and a conversion
// through text.
void VString::CopyToValue(VValue& target, int32_t) const { target.FromValueSameKind(*this, -1); }

void VString::GetValue(VValue& target, int32_t) const { target.FromValueSameKind(*this, -1); }

void VString::FromValue(const VValue& source, int32_t) {
    // Without this test a null string would be emptied again, and any other would be asked to
    // write its text into itself.
    if (&source == this) return;
    SetNull(source.IsNull(-1), -1);
    // A null source has already emptied this string through SetNull, so there is no text to fetch.
    if (!source.IsNull(-1)) source.GetText(*this, nullptr, -1);
}

void VString::FromValueSameKind(const VValue& source, int32_t index) {
    // The kind test is what makes the downcast valid. Other kinds are asked for their text by
    // FromValue.
    if (source.GetValueKind() == kValueKindString) {
        CopyFrom(static_cast<const VString&>(source));
    } else {
        FromValue(source, index);
    }
}

void VString::FromValueOrNull(const VValue& source, int32_t) {
    if (&source == this) return;
    if (source.IsNull(-1)) {
        SetNull(true, -1);
    } else {
        source.GetText(*this, nullptr, -1);
    }
}

int32_t VString::CompareTo(const VValue& other, bool strict, int32_t) const {
    if (other.GetValueKind() == kValueKindString) {
        return CompareStrings(static_cast<const VString&>(other), strict);
    }
    // A value that is not a string is compared through its text, which is held in a buffer of 255
    // characters.
    VStr<255> text;
    other.GetText(text, nullptr, -1);
    return CompareStrings(text, strict);
}

// ---- copying and setting ----

void VString::CopyFrom(const VString& src) {
    // Emptying this string first would destroy the source when both are the same object.
    if (&src == this) return;
    fNull = src.fNull;
    if (!src.fNull) {
        SetEmpty(false);
        AppendString(src);
    }
}

void VString::AppendString(const VString& src) {
    int32_t length = src.GetLength();
    if (length == 0) return;
    if (&src == this) {
        // Our own buffer may move or be cut while we append to it.
        VText copy(src);
        // A copy of a different length means it could not be made whole, and then nothing is
        // appended. The copy is another object, so the nested call does not come back to this
        // branch.
        if (copy.GetLength() == length) AppendString(copy);
        return;
    }
    BufferLock lock(src);
    if (src.IsUnicode()) {
        // The text is handed over as a NUL-terminated string, so each storage must keep its
        // terminator in place.
        AppendUniCString(lock.Units());
    } else {
        // The source's own set is named, so that the receiving storage can decide whether to
        // convert.
        AppendCString(reinterpret_cast<const char*>(lock.Bytes()), src.IsAnsi() ? kCharSetAnsi : kCharSetMac);
    }
}

// This and the setters below share one pattern: empty the text, append through the storage's own
// method, then clear the null flag and mark the string dirty. A null text pointer therefore gives
// an empty string, not a null one.
void VString::FromChar(char c, int32_t charset) {
    SetEmpty(false);
    AppendChar(c, charset);
    SetNull(false, -1);
}

void VString::FromUniChar(uint16_t c) {
    SetEmpty(false);
    AppendUniChar(c);
    SetNull(false, -1);
}

void VString::FromUniCString(const uint16_t* text) {
    SetEmpty(false);
    if (text) AppendUniCString(text);
    SetNull(false, -1);
}

void VString::FromUniPString(const uint16_t* text) {
    SetEmpty(false);
    if (text) AppendUniPString(text);
    SetNull(false, -1);
}

void VString::FromCString(const char* text, int32_t charset) {
    SetEmpty(false);
    if (text) AppendCString(text, charset);
    SetNull(false, -1);
}

// A Pascal string given without a charset is read as Mac Roman.
void VString::FromPString(const uint8_t* pascal) { FromPStringInCharSet(pascal, kCharSetMac); }

void VString::FromPStringInCharSet(const uint8_t* pascal, int32_t charset) {
    SetEmpty(false);
    if (pascal) AppendPString(pascal, charset);
    SetNull(false, -1);
}

void VString::FromAnsiPString(const uint8_t* pascal) { FromPStringInCharSet(pascal, kCharSetAnsi); }

void VString::FromAnsiCString(const char* text) { FromCString(text, kCharSetAnsi); }

void VString::FromMacCString(const char* text) {
    SetEmpty(false);
    if (text) AppendCString(text, kCharSetMac);
}

void VString::FromHandle(Handle h, int32_t charset) {
    SetEmpty(false);
    // Done before the handle is looked at, so a null or empty handle leaves an empty string that
    // is not null.
    SetNull(false, -1);
    if (!h) return;
    int32_t size = mac::GetHandleSize(h);
    if (size <= 0) return;
    // For UTF-16 storage this can turn into kCharSetUnicode, so the native reading of a handle
    // follows the storage of the string.
    if (charset == kCharSetNative) charset = GetCharSet();
    VMemoryMgr* mm = DefaultMemoryMgr();
    // The state is saved before locking and put back at the end, so a handle that the caller had
    // locked stays locked.
    int8_t state = mac::HGetState(h);
    const uint8_t* data = static_cast<const uint8_t*>(mm->LockBlock(h));
    if (charset == kCharSetUnicode) {
        // An odd last byte is ignored: 7 bytes give 3 units.
        int32_t count = size / 2;
        Scratch<uint16_t, 256> units(size_t(count) + 1);  // an aligned copy of the units
        if (units.Get()) {
            std::memcpy(units.Get(), data, size_t(count) * 2);
            // One trailing NUL counts as a terminator and is dropped; NULs before it are still
            // included in count.
            if (count > 0 && units.Get()[count - 1] == 0) --count;
            SetFromUniChars(units.Get(), 0, count, nullptr);
        }
    } else {
        int32_t count = size;
        // The size is at least 1 here, so the last byte can be read.
        if (data[count - 1] == 0) --count;
        SetFromChars(reinterpret_cast<const char*>(data), 0, count, charset == kCharSetMac ? kCharSetMac : kCharSetAnsi,
                     nullptr);
    }
    mac::HSetState(h, state);
}

// ---- conversions out ----

void VString::ToPString(uint8_t* dest, int32_t maxLen, int32_t charset) const {
    if (!dest) return;
    // The length has to fit in one byte. dest needs room for maxLen + 1 bytes after this clamp, so
    // a maxLen of 300 writes at most 256.
    if (maxLen > 255) maxLen = 255;
    if (maxLen < 0) maxLen = 0;
    dest[0] = uint8_t(WriteBytes(*this, dest + 1, maxLen, ByteSetFor(*this, charset), nullptr));
}

void VString::ToCString(char* dest, int32_t size, int32_t charset, VIntlMgr* intl) const {
    // size includes the terminator: a size of 1 gives just the NUL, and a size below 1 writes
    // nothing at all.
    if (!dest || size < 1) return;
    uint8_t* out = reinterpret_cast<uint8_t*>(dest);
    int32_t n = WriteBytes(*this, out, size - 1, ByteSetFor(*this, charset), intl ? intl : fIntlMgr);
    out[n] = 0;
}

void VString::ToUniCString(uint16_t* dest, int32_t maxUnits) const {
    if (!dest || maxUnits < 1) return;
    int32_t n = ToUniChars(dest, 0, maxUnits - 1, nullptr);
    if (!IsUnicode()) n = n < maxUnits - 1 ? n : maxUnits - 1;
    dest[n] = 0;
}

void VString::ToUniPString(uint16_t* dest, int32_t maxUnits) const {
    if (!dest) return;
    // The length goes into the first unit, so dest needs maxUnits + 1 units. ToBytes relies on the
    // cap of 255 for its array of 256.
    if (maxUnits > 255) maxUnits = 255;
    if (maxUnits < 0) maxUnits = 0;
    UniView view(*this);
    // If the converted copy could not be allocated, the result is an empty string with a length
    // unit of 0.
    int32_t n = view.Ok() ? (view.Length() < maxUnits ? view.Length() : maxUnits) : 0;
    dest[0] = uint16_t(n);
    if (n > 0) std::memcpy(dest + 1, view.Units(), size_t(n) * 2);
}

int32_t VString::ToUniChars(uint16_t* dest, int32_t offset, int32_t maxUnits, VIntlMgr* intl) const {
    int32_t length = GetLength();
    if (!dest || maxUnits <= 0 || length == 0) return 0;
    BufferLock lock(*this);
    if (IsUnicode()) {
        // UTF-16 storage may fill all maxUnits, and no NUL is added on either path; callers that
        // need one write it themselves.
        int32_t n = length < maxUnits ? length : maxUnits;
        std::memcpy(dest + offset, lock.Units(), size_t(n) * 2);
        return n;
    }
    // At most maxUnits - 1 units, as the callers leave room for a NUL.
    const uint8_t* src = lock.Bytes();
    uint16_t* out = dest;
    // With maxUnits 6 at most 5 units are written; with 1 the end equals the start and nothing is.
    uint16_t* end = dest + (maxUnits > 1 ? maxUnits - 1 : 0);
    if (IsMac()) {
        StringMacToUni(intl ? intl : fIntlMgr, &src, &out, end, uint32_t(length));
    } else {
        StringWinToUni(intl ? intl : fIntlMgr, &src, &out, end, uint32_t(length));
    }
    return int32_t(out - dest);
}

int32_t VString::ToBlock(void* dest, int32_t, int32_t maxCount, int32_t encoding) const {
    // The result is always a number of bytes, but maxCount counts units when UTF-16 is copied out
    // and bytes otherwise.
    if (!dest || maxCount <= 0) return 0;
    if (encoding == kCharSetUTF8) {
        UniView view(*this);
        if (!view.Ok()) return 0;
        uint32_t consumed = 0, produced = 0;
        // Output stops when dest is full. Only the bytes produced are reported, so the caller is
        // not told how much of the text was left over.
        ConvertUTF16ToUTF8(view.Units(), uint32_t(view.Length()), &consumed, static_cast<uint8_t*>(dest),
                           uint32_t(maxCount), &produced);
        return int32_t(produced);
    }
    if (encoding == kCharSetUnicode && IsUnicode()) {
        // Same set: the units themselves.
        int32_t n = GetLength() < maxCount ? GetLength() : maxCount;
        if (n > 0) {
            BufferLock lock(*this);
            std::memcpy(dest, lock.Units(), size_t(n) * 2);
        }
        // With 10 characters and a maxCount of 4 this copies 4 units and answers 8.
        return n * 2;
    }
    return WriteBytes(*this, static_cast<uint8_t*>(dest), maxCount, ByteSetFor(*this, encoding), nullptr);
}

void VString::ToHandle(Handle h, int32_t charset, bool withNul) const {
    if (!h) return;
    VMemoryMgr* mm = DefaultMemoryMgr();
    bool unicode = charset == kCharSetUnicode;
    // The handle is first made larger than needed and trimmed at the end. "abc" gets 3 * 3 + 10 =
    // 19 bytes, or 38 for UTF-16. The sum is done in 64 bits because three times a long length
    // would overflow 32.
    int64_t room = (int64_t(GetLength()) * 3 + 10) * (unicode ? 2 : 1);
    // On either failure the method returns before it has written any text.
    if (room > 0x7FFFFFFF || !mm->SetBlockSize(h, uint32_t(room))) return;
    int32_t bytes;
    // Fetched after the resize, since growing a handle may move its block.
    uint8_t* data = mac::HandleData(h);
    if (unicode) {
        Scratch<uint16_t, 256> units{size_t(room / 2)};  // the handle's bytes need not be aligned
        if (!units.Get()) {
            mm->SetBlockSize(h, 0);
            return;
        }
        ToUniCString(units.Get(), int32_t(room / 2));
        int32_t n = int32_t(UnitsBeforeNul(units.Get()));
        // The terminator is copied too, as there is room for it; the final resize cuts it off when
        // withNul is false.
        std::memcpy(data, units.Get(), size_t(n + 1) * 2);
        bytes = n * 2 + (withNul ? 2 : 0);
    } else {
        ToCString(reinterpret_cast<char*>(data), int32_t(room), charset);
        bytes = int32_t(std::strlen(reinterpret_cast<char*>(data))) + (withNul ? 1 : 0);
    }
    // Trims the handle to the text: "abc" in 8-bit form ends at 3 bytes, or 4 with the NUL.
    mm->SetBlockSize(h, uint32_t(bytes));
}

// The caller owns the new handle. A null result means that not even the empty block could be made.
Handle VString::ToNewHandle(int32_t charset, bool withNul) const {
    Handle h = DefaultMemoryMgr()->NewEmptyBlock();
    if (h) ToHandle(h, charset, withNul);
    return h;
}

// ---- editing helpers ----

void VString::ReplaceString(const VString& pattern, const VString& replacement, int32_t start, int32_t maxCount) {
    int32_t m = pattern.GetLength();
    // An empty pattern matches everywhere without consuming anything.
    if (m == 0 || &pattern == this || &replacement == this) return;
    // Both lengths are taken once, which holds because neither argument is this string.
    int32_t r = replacement.GetLength();
    if (start < 1) start = 1;
    // A negative maxCount means no limit. Positions are 1-based, and Find answers 0 when nothing
    // is left; the search ignores case.
    for (int32_t done = 0; maxCount < 0 || done < maxCount; ++done) {
        if (start > GetLength()) break;
        int32_t pos = Find(pattern, start, false);
        if (pos == 0) break;
        Remove(pos, m);
        Insert(replacement, pos);
        // Continues behind the inserted text, so a replacement that contains the pattern is not
        // replaced again. Changing "a" to "aa" in "ba" matches at 2, goes on at 4 and stops, since
        // the length is 3.
        start = pos + r;
    }
}

// The answer tells whether the backslash was there before the call, so it is false even when one
// has just been added.
bool VString::EnsureTrailingBackslash(bool add) {
    int32_t n = GetLength();
    if (n > 0 && GetUniCharAt(n) == '\\') return true;
    if (add) AppendChar('\\', kCharSetAnsi);
    return false;
}

void VString::RemoveExtension() {
    // Walks back from the end, so only the last dot counts. "a.tar.gz" has it at 6 and loses 8 - 6
    // + 1 = 3 characters, leaving "a.tar". Text without a dot is unchanged.
    for (int32_t p = GetLength(); p >= 1; --p) {
        if (GetUniCharAt(p) == '.') {
            Remove(p, GetLength() - p + 1);
            return;
        }
    }
}

namespace {

void MapCase(VString& s, bool upper, bool alt) {
    int32_t n = s.GetLength();
    if (n == 0) return;
    if (s.IsUnicode()) {
        // UTF-16 text is mapped in place, so its length stays the same.
        BufferLock lock(s);
        if (upper) {
            StringToUpperChars(lock.MutableUnits(), n, alt);
        } else {
            StringToLowerChars(lock.MutableUnits(), n, alt);
        }
        return;
    }
    // 8-bit text makes a round trip through UTF-16. Twice the length leaves room for the NUL
    // below: for 5 characters the buffer has 10 units and ToUniChars fills at most 9.
    Scratch<uint16_t, 32> units(size_t(n) * 2);
    if (!units.Get()) return;
    int32_t count = s.ToUniChars(units.Get(), 0, n * 2, nullptr);
    units.Get()[count] = 0;
    if (upper) {
        StringToUpperChars(units.Get(), count, alt);
    } else {
        StringToLowerChars(units.Get(), count, alt);
    }
    // Replaces the whole text and lets the storage convert the units back to its own set.
    s.FromUniCString(units.Get());
}

}  // namespace

void VString::ToUpperCase(bool altTable) { MapCase(*this, true, altTable); }
void VString::ToLowerCase(bool altTable) { MapCase(*this, false, altTable); }

// ---- comparisons ----

int32_t VString::CompareStrings(const VString& other, bool strict) const {
    UniView a(*this);
    UniView b(other);
    // A string that could not be viewed sorts before one that could, and two such strings count as
    // equal.
    if (!a.Ok() || !b.Ok()) return a.Ok() ? 1 : (b.Ok() ? -1 : 0);
    int32_t r = StringCompareUni(nullptr, a.Units(), a.Length(), b.Units(), b.Length(), strict);
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

int32_t VString::CompareNoWildcard(const VString& other, bool strict) const {
    // The setting lives outside the string and also affects other comparisons, so the previous
    // value is put back rather than simply switching it on.
    bool was = StringSetWildcardEnabled(false);
    int32_t r = CompareStrings(other, strict);
    StringSetWildcardEnabled(was);
    return r;
}

int32_t VString::CompareToCString(const char* text, int32_t charset, bool strict) const {
    if (!text) text = "";
    int32_t set = charset == kCharSetMac ? kCharSetMac : kCharSetAnsi;
    // The native set means this string's own for 8-bit storage; for UTF-16 storage the text stays
    // Windows ANSI.
    if (charset == kCharSetNative && !IsUnicode()) set = GetCharSet();
    // Short text fits the fixed buffer; longer text goes to the growable string so that it is not
    // cut before the comparison.
    if (std::strlen(text) < 255) {
        VStr<255> tmp;
        tmp.FromCString(text, set);
        return CompareStrings(tmp, strict);
    }
    VText tmp;
    tmp.FromCString(text, set);
    return CompareStrings(tmp, strict);
}

int32_t VString::CompareToPString(const uint8_t* pascal, int32_t charset, bool strict) const {
    VStr<255> tmp;
    int32_t set = charset == kCharSetMac ? kCharSetMac : kCharSetAnsi;
    if (charset == kCharSetNative && !IsUnicode()) set = GetCharSet();
    // A null pointer leaves tmp empty, so it compares as an empty string. Any Pascal string fits,
    // as its length is one byte.
    if (pascal) tmp.FromPStringInCharSet(pascal, set);
    return CompareStrings(tmp, strict);
}

int32_t VString::CompareToUniCString(const uint16_t* text, bool strict) const {
    static const uint16_t kEmpty[1] = {0};
    if (!text) text = kEmpty;
    if (UnitsBeforeNul(text) <= 255) {
        VStr<255> tmp;
        tmp.FromUniCString(text);
        return CompareStrings(tmp, strict);
    }
    VText tmp;
    tmp.FromUniCString(text);
    return CompareStrings(tmp, strict);
}

int32_t VString::CompareCStringByLength(const char* text) const {
    VText tmp;
    tmp.FromCString(text ? text : "", kCharSetAnsi);
    int32_t n = GetLength();
    int32_t m = tmp.GetLength();
    // Length decides first, so "z" sorts before "ab". Characters matter only between strings of
    // equal length, and case is then ignored.
    if (n != m) return n < m ? -1 : 1;
    for (int32_t i = 1; i <= n; ++i) {
        int32_t r = StringCompareUniChars(nullptr, GetUniCharAt(i), tmp.GetUniCharAt(i), false);
        if (r != 0) return r < 0 ? -1 : 1;
    }
    return 0;
}

int32_t VString::CountChar(char c) const {
    VStr<1> one;
    // The character is converted once to UTF-16, the form in which GetUniCharAt gives the others.
    // The count compares units exactly, so case matters.
    one.FromChar(c, kCharSetAnsi);
    uint16_t unit = one.GetUniCharAt(1);
    int32_t count = 0;
    for (int32_t i = 1, n = GetLength(); i <= n; ++i) {
        if (GetUniCharAt(i) == unit) ++count;
    }
    return count;
}

bool VString::ContainsCString(const char* text) const {
    // Every start is tried, so a run that fails part-way ("aab" in "aaab")
    // does not hide a match beginning inside it.
    VText pattern;
    pattern.FromCString(text ? text : "", kCharSetAnsi);
    int32_t m = pattern.GetLength();
    if (m > GetLength()) return false;
    UniView hay(*this);
    BufferLock pat(pattern);
    if (!hay.Ok()) return false;
    // Index 0 is a match at the first character, hence >= 0. Case is ignored, no wildcard applies,
    // and an empty pattern is always found.
    return vstring_detail::SearchUnits(hay.Units(), hay.Length(), pat.Units(), m, false, 0) >= 0;
}

// ---- searching (8-bit storage; UTF-16 storage answers its own) ----

int32_t VString::Find(const VString& pattern, int32_t start, bool strict) const {
    int32_t n = GetLength();
    if (start > n) return 0;
    if (n <= 255) {
        // Find is called on a UTF-16 copy, whose class must supply its own search; if it inherited
        // this one, the calls would never end.
        VStr<255> copy(*this);
        return copy.Find(pattern, start, strict);
    }
    VText copy(*this);
    // A copy that came out with another length cannot be searched reliably, so it is reported as
    // no match.
    if (copy.GetLength() != n) return 0;
    return copy.Find(pattern, start, strict);
}

bool VString::BeginsWith(const VString& pattern, bool strict) const { return Find(pattern, 1, strict) == 1; }

bool VString::EndsWith(const VString& pattern, bool strict) const {
    int32_t m = pattern.GetLength();
    if (m == 0) return true;
    int32_t n = GetLength();
    if (m > n) return false;
    // The search starts at the only place where the pattern can still fit. With lengths 5 and 2
    // that is position 4.
    return Find(pattern, n - m + 1, strict) == n - m + 1;
}

// ---- factory ----

VString* VString::NewStringOfClass(int32_t classId) {
    // The caller owns the new object.
    switch (classId) {
        case kStrClassUniInMem: return new VStr<255>;
        case kStrClassUniText: return new VText;
        default: return NewByteStringOfClass(classId);  // 3 to 6, null otherwise
    }
}

// ---- stream form ----

int32_t VString::SaveToStream(VStream& stream, int32_t tag) {
    // LoadFromStream starts at the length, so whoever reads a tagged string must take these two
    // longs first, for instance to choose the class.
    if (tag == kTagVVAL) {
        stream.PutLong(kValueKindString);
        stream.PutLong(GetStringClassId());
    }
    int32_t length = GetLength();
    stream.PutLong(length);
    // An empty string is stored as its length alone. The null flag is not written.
    if (length >= 1) {
        stream.PutLong(GetCharSet());
        BufferLock lock(*this);
        if (IsUnicode()) {
            // The terminator is stored with the characters, so the reader has to account for
            // length + 1 of them.
            stream.PutWords(lock.Units(), length + 1);
        } else {
            stream.PutData(lock.Bytes(), length + 1);
        }
    }
    return stream.GetError();
}

int32_t VString::LoadFromStream(VStream& stream, int32_t) {
    int32_t length = 0;
    if (stream.ReadLong(&length) != 0) return stream.GetError();
    if (length < 1) {
        Clear();
        return kStringLoadEmpty;
    }
    int32_t charset = 0;
    if (stream.ReadLong(&charset) != 0) return stream.GetError();
    if (charset != kCharSetMac && charset != kCharSetAnsi && charset != kCharSetUnicode) {
        return kStreamErrDamaged;  // not a stored string: nothing is read further
    }
    int32_t unit = charset == kCharSetUnicode ? 2 : 1;
    // The first test comes before any arithmetic on length, so that (length + 1) * unit stays
    // within 32 bits. For UTF-16 the largest length let through is 1073741822, which gives
    // 2147483646 bytes.
    if (length > 0x7FFFFFFF / unit - 1 || !stream.IsCountAvailable(length + 1, unit)) {
        return kStreamErrEndOfData;  // a length the stream cannot hold: nothing changes
    }
    int32_t bytes = (length + 1) * unit;
    int32_t oldLength = GetLength();
    bool fits = length <= fCapacity;
    // With the same set and enough capacity the characters are read straight into the string's
    // buffer, without a second block.
    if (fits && charset == GetCharSet()) {
        if (!SetLength(length)) {
            fits = false;
        } else {
            int32_t count = length + 1;
            {
                BufferLock lock(*this);
                if (unit == 2) {
                    stream.GetWords(lock.MutableUnits(), &count);
                } else {
                    stream.GetData(lock.MutableUnits(), &count);
                }
            }
            NulTerminate();
            // After a failed read only the characters that arrived are kept, so here the old text
            // is already gone.
            if (stream.GetError() != 0) SetLength(count < length ? count : length);
            return stream.GetError();
        }
    }
    if (!fits) {
        // Too long for this storage: step over the characters, keep the text.
        SetLength(oldLength);
        // The step covers the terminator as well, so the caller can go on with whatever follows in
        // the stream.
        stream.SetPosByOffset(bytes);
        return stream.GetError() != 0 ? stream.GetError() : kStringLoadTooLong;
    }
    Scratch<uint8_t, 1> block{size_t(bytes)};
    if (!block.Get()) {
        Clear();
        stream.SetPosByOffset(bytes);
        return stream.GetError();
    }
    int32_t count = length + 1;
    if (unit == 2) {
        auto* units = reinterpret_cast<uint16_t*>(block.Get());
        stream.GetWords(units, &count);
        // The text is set only after a complete read, so on this path a stream error leaves the
        // old text in place.
        if (stream.GetError() == 0) SetFromUniChars(units, 0, length, nullptr);
    } else {
        stream.GetData(block.Get(), &count);
        if (stream.GetError() == 0) {
            SetFromChars(reinterpret_cast<const char*>(block.Get()), 0, length, charset, nullptr);
        }
    }
    return stream.GetError();
}

// ---- flat form ----

int32_t VString::GetFlatSize() const {
    // A length field, the characters (at most 255) and one spare character.
    int32_t n = GetLength();
    // The cap matches ToBytes, which writes at most 255 characters. An 8-bit string of 300
    // characters therefore reports 257 bytes.
    if (n > 255) n = 255;
    return (n + 2) * GetCharSize();
}

void* VString::ToBytes(void* p, int32_t) const {
    auto* out = static_cast<uint8_t*>(p);
    if (IsUnicode()) {
        uint16_t units[256];
        ToUniPString(units, 255);
        std::memcpy(out, units, size_t(units[0] + 1) * 2);
        // The spare character is not written, so it is not stepped over.
        return out + (units[0] + 1) * 2;
    }
    // 8-bit storage is flattened as Windows ANSI even when it holds Mac text, and FromBytes reads
    // it back the same way.
    ToPString(out, 255, kCharSetAnsi);
    return out + out[0] + 1;
}

const void* VString::FromBytes(const void* p, int32_t) {
    const auto* in = static_cast<const uint8_t*>(p);
    if (IsUnicode()) {
        uint16_t units[256];
        // Copied bytewise because p need not be aligned for 16-bit units.
        std::memcpy(units, in, 2);
        // The length comes from the data and is capped to what the local array can hold. The
        // returned pointer uses the capped value: a length of 3 moves it 8 bytes.
        if (units[0] > 255) units[0] = 255;
        std::memcpy(units + 1, in + 2, size_t(units[0]) * 2);
        FromUniPString(units);
        // What was read, whatever a fixed storage kept of it.
        return in + (units[0] + 1) * 2;
    }
    FromPStringInCharSet(in, kCharSetAnsi);
    return in + in[0] + 1;
}
