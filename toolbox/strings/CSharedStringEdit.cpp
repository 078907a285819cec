// CSharedString searching and editing: unit, set and text searches (exact and
// case-insensitive), insertion, deletion, replacement, removal, reversal and
// trimming, and making control characters visible.
//
// Searches that work on "the text" stop at its first 0 unit; edits work on
// the whole length. Every edit makes the block unique first and changes
// nothing when no block can be had. Text searches compare at every start
// position, so overlapping prefixes ("aab" in "aaab") and long patterns are
// never missed.
#include "toolbox/strings/CSharedString.h"
#include "toolbox/strings/CSharedStringInternal.h"

using shared_string::CopyUnits;
using shared_string::kMaxUnits;
using shared_string::NewBlockFor;
using shared_string::ScratchUnits;
using shared_string::UnitLength;
using shared_string::UnitSet;

namespace {

bool SameUnit(char16_t a, char16_t b, bool noCase) noexcept {
    return a == b || (noCase && shared_string::SameUnitNoCase(a, b));
}

// First position p in [from, end - m] where the m pattern units match text.
int32_t SearchUnits(const char16_t* text, int32_t from, int32_t end, const char16_t* pattern, int32_t m,
                    bool noCase) noexcept {
    if (m <= 0) return from <= end ? from : -1;
    for (int32_t p = from; int64_t(p) + m <= end; ++p) {
        if (!SameUnit(text[p], pattern[0], noCase)) continue;
        int32_t k = 1;
        while (k < m && SameUnit(text[p + k], pattern[k], noCase)) ++k;
        if (k == m) return p;
    }
    return -1;
}

}  // namespace

int32_t CompareUnits(const char16_t* a, const char16_t* b) noexcept {
    static const char16_t kNone[1] = {0};
    if (!a) a = kNone;
    if (!b) b = kNone;
    for (;; ++a, ++b) {
        auto x = int16_t(*a);
        auto y = int16_t(*b);
        if (x != y) return x < y ? -1 : 1;
        if (x == 0) return 0;
    }
}

// ---- searching -------------------------------------------------------------------

int32_t CSharedString::Find(char16_t c) const noexcept { return Find(c, 0); }

int32_t CSharedString::Find(char16_t c, int32_t start) const noexcept {
    int32_t length = GetLength();
    if (start < 0) start = 0;
    for (int32_t i = start; i < length; ++i) {
        if (fChars[i] == c) return i;
        if (fChars[i] == 0) break;
    }
    return -1;
}

int32_t CSharedString::ReverseFind(char16_t c) const noexcept {
    int32_t n = UnitLength(fChars, GetLength());
    if (c == 0) return n < GetLength() ? n : -1;
    for (int32_t i = n - 1; i >= 0; --i)
        if (fChars[i] == c) return i;
    return -1;
}

int32_t CSharedString::FindOneOf(const char16_t* set) const noexcept {
    UnitSet members(set);
    for (int32_t i = 0; fChars[i]; ++i)
        if (members.Contains(fChars[i])) return i;
    return -1;
}

int32_t CSharedString::FindText(const char16_t* text) const noexcept { return FindText(text, 0); }

int32_t CSharedString::FindText(const char16_t* text, int32_t start) const noexcept {
    int32_t length = GetLength();
    if (start < 0) start = 0;
    if (start > length) return -1;
    int32_t end = start + UnitLength(fChars + start, length - start);
    return SearchUnits(fChars, start, end, text, UnitLength(text), false);
}

int32_t CSharedString::FindNoCase(const CSharedString& pattern, int32_t start) const noexcept {
    int32_t length = GetLength();
    if (start < 0) start = 0;
    if (start > length) return -1;
    int32_t m = UnitLength(pattern.fChars, pattern.GetLength());
    if (m == 0) return 0;
    int32_t end = start + UnitLength(fChars + start, length - start);
    if (end == start) return -1;
    return SearchUnits(fChars, start, end, pattern.fChars, m, true);
}

// ---- inserting and deleting --------------------------------------------------------

void CSharedString::Delete(int32_t index, int32_t count) noexcept {
    int32_t length = GetLength();
    if (index < 0) index = 0;
    if (count < 1 || index >= length) return;
    if (count > length - index) count = length - index;
    if (!MakeUnique()) return;
    CopyUnits(fChars + index, fChars + index + count, length - index - count);
    SetLength(length - count);
}

// Keeps count units from first and drops the rest (the block is unique).
void CSharedString::KeepUnits(int32_t first, int32_t count) noexcept {
    if (first > 0) CopyUnits(fChars, fChars + first, count);
    SetLength(count);
}

int32_t CSharedString::InsertUnits(int32_t index, const char16_t* units, int32_t count) noexcept {
    int32_t length = GetLength();
    if (!units || count <= 0) return length;
    if (int64_t(length) + count > kMaxUnits) return length;
    if (PointsInto(units)) {
        // The text comes from this string's own block, which is about to change.
        CSharedString copy(units, count);
        if (copy.GetLength() != count) return length;
        return InsertUnits(index, copy.fChars, count);
    }
    if (index < 0) index = 0;
    if (index > length) index = length;
    int32_t total = length + count;
    if (GetShareCount() > 1 || total > GetCapacity()) {
        char16_t* fresh = NewBlockFor(total);
        if (!fresh) return length;
        CopyUnits(fresh, fChars, index);
        CopyUnits(fresh + index, units, count);
        CopyUnits(fresh + index + count, fChars + index, length - index);
        Release();
        fChars = fresh;
    } else {
        CopyUnits(fChars + index + count, fChars + index, length - index);
        CopyUnits(fChars + index, units, count);
    }
    SetLength(total);
    return total;
}

int32_t CSharedString::InsertChar(int32_t index, char16_t c) noexcept { return InsertUnits(index, &c, 1); }

int32_t CSharedString::InsertText(int32_t index, const char16_t* text) noexcept {
    return InsertUnits(index, text, UnitLength(text));
}

// ---- replacing and removing ----------------------------------------------------------

int32_t CSharedString::ReplaceChar(char16_t oldChar, char16_t newChar) noexcept {
    if (oldChar == newChar) return 0;
    int32_t length = GetLength();
    int32_t count = 0;
    for (int32_t i = 0; i < length; ++i) count += fChars[i] == oldChar;
    if (count == 0 || !MakeUnique()) return 0;
    for (int32_t i = 0; i < length; ++i)
        if (fChars[i] == oldChar) fChars[i] = newChar;
    return count;
}

int32_t CSharedString::ReplaceUnits(const char16_t* oldUnits, int32_t oldCount, const char16_t* newUnits,
                                    int32_t newCount, bool noCase) noexcept {
    if (!oldUnits || oldCount <= 0) return 0;
    if (!newUnits) newCount = 0;
    // Texts taken from this string's own block are copied out of the way.
    CSharedString oldCopy, newCopy;
    if (PointsInto(oldUnits)) {
        oldCopy = CSharedString(oldUnits, oldCount);
        if (oldCopy.GetLength() != oldCount) return 0;
        oldUnits = oldCopy.fChars;
    }
    if (newCount > 0 && PointsInto(newUnits)) {
        newCopy = CSharedString(newUnits, newCount);
        if (newCopy.GetLength() != newCount) return 0;
        newUnits = newCopy.fChars;
    }

    // The whole length is scanned: 0 units inside the text are passed over.
    int32_t length = GetLength();
    int32_t occurrences = 0;
    for (int32_t p = SearchUnits(fChars, 0, length, oldUnits, oldCount, noCase); p >= 0;
         p = SearchUnits(fChars, p + oldCount, length, oldUnits, oldCount, noCase))
        ++occurrences;
    if (occurrences == 0) return 0;
    int64_t newLength = length + int64_t(newCount - oldCount) * occurrences;
    if (newLength > kMaxUnits) return 0;

    // Builds the result at dest from the text at source (the two may be the
    // same block when the text does not grow: the writer never passes the
    // reader then).
    auto build = [&](char16_t* dest, const char16_t* source) {
        int32_t r = 0, w = 0;
        for (int32_t p = SearchUnits(source, 0, length, oldUnits, oldCount, noCase); p >= 0;
             p = SearchUnits(source, r, length, oldUnits, oldCount, noCase)) {
            CopyUnits(dest + w, source + r, p - r);
            w += p - r;
            CopyUnits(dest + w, newUnits, newCount);
            w += newCount;
            r = p + oldCount;
        }
        CopyUnits(dest + w, source + r, length - r);
    };

    if (GetShareCount() > 1 || newLength > GetCapacity()) {
        char16_t* fresh = NewBlockFor(int32_t(newLength));
        if (!fresh) return 0;
        build(fresh, fChars);
        Release();
        fChars = fresh;
    } else if (newLength <= length) {
        build(fChars, fChars);
    } else {
        ScratchUnits original(length);
        if (!original.Get()) return 0;
        CopyUnits(original.Get(), fChars, length);
        build(fChars, original.Get());
    }
    SetLength(int32_t(newLength));
    return occurrences;
}

int32_t CSharedString::Replace(const CSharedString& oldText, const CSharedString& newText) noexcept {
    return ReplaceUnits(oldText.fChars, oldText.GetLength(), newText.fChars, newText.GetLength(), true);
}

int32_t CSharedString::ReplaceText(const char16_t* oldText, const char16_t* newText) noexcept {
    return ReplaceUnits(oldText, UnitLength(oldText), newText, UnitLength(newText), false);
}

int32_t CSharedString::ReplaceAnsi(const char* oldText, const char* newText) noexcept {
    CSharedString oldUnits, newUnits;
    if (oldText && *oldText && oldUnits.AssignAnsiCString(oldText) == 0) return 0;
    if (newText && *newText && newUnits.AssignAnsiCString(newText) == 0) return 0;
    return ReplaceUnits(oldUnits.fChars, oldUnits.GetLength(), newUnits.fChars, newUnits.GetLength(), false);
}

int32_t CSharedString::RemoveChar(char16_t c) noexcept {
    int32_t length = GetLength();
    int32_t count = 0;
    for (int32_t i = 0; i < length; ++i) count += fChars[i] == c;
    if (count == 0 || !MakeUnique()) return 0;
    int32_t w = 0;
    for (int32_t r = 0; r < length; ++r)
        if (fChars[r] != c) fChars[w++] = fChars[r];
    SetLength(w);
    return count;
}

void CSharedString::Reverse() noexcept {
    int32_t length = GetLength();
    if (length < 2 || !MakeUnique()) return;
    for (int32_t i = 0, j = length - 1; i < j; ++i, --j) {
        char16_t t = fChars[i];
        fChars[i] = fChars[j];
        fChars[j] = t;
    }
}

// ---- trimming ---------------------------------------------------------------------

namespace {

// Where the run of removable units that ends the text (up to its first 0
// unit) begins; -1 when there is none.
template <typename Removable>
int32_t TrailingRunStart(const char16_t* chars, int32_t length, Removable removable) noexcept {
    int32_t n = UnitLength(chars, length);
    int32_t i = n;
    while (i > 0 && removable(chars[i - 1])) --i;
    return i < n ? i : -1;
}

template <typename Removable>
int32_t LeadingRunLength(const char16_t* chars, int32_t length, Removable removable) noexcept {
    int32_t i = 0;
    while (i < length && chars[i] && removable(chars[i])) ++i;
    return i;
}

}  // namespace

void CSharedString::TrimRight() noexcept {
    int32_t end = TrailingRunStart(fChars, GetLength(), shared_string::IsSpace);
    if (end >= 0 && MakeUnique()) SetLength(end);
}

void CSharedString::TrimLeft() noexcept {
    int32_t skip = LeadingRunLength(fChars, GetLength(), shared_string::IsSpace);
    if (skip > 0 && MakeUnique()) KeepUnits(skip, GetLength() - skip);
}

void CSharedString::TrimRightChar(char16_t c) noexcept {
    int32_t end = TrailingRunStart(fChars, GetLength(), [c](char16_t u) { return u == c; });
    if (end >= 0 && MakeUnique()) SetLength(end);
}

void CSharedString::TrimLeftChar(char16_t c) noexcept {
    int32_t skip = LeadingRunLength(fChars, GetLength(), [c](char16_t u) { return u == c; });
    if (skip > 0 && MakeUnique()) KeepUnits(skip, GetLength() - skip);
}

void CSharedString::TrimRightSet(const char16_t* set) noexcept {
    UnitSet members(set);
    int32_t end = TrailingRunStart(fChars, GetLength(), [&](char16_t u) { return members.Contains(u); });
    if (end >= 0 && MakeUnique()) SetLength(end);
}

void CSharedString::TrimLeftSet(const char16_t* set) noexcept {
    UnitSet members(set);
    int32_t skip = LeadingRunLength(fChars, GetLength(), [&](char16_t u) { return members.Contains(u); });
    if (skip > 0 && MakeUnique()) KeepUnits(skip, GetLength() - skip);
}

// ---- control characters made visible -------------------------------------------------

void CSharedString::MakeControlCharsVisible() noexcept {
    int32_t length = GetLength();
    int64_t extra = 0;
    for (int32_t i = 0; i < length; ++i) {
        char16_t c = fChars[i];
        if (c >= 1 && c <= 31) extra += c < 10 ? 2 : 3;
    }
    if (extra == 0 || length + extra > kMaxUnits) return;
    auto total = int32_t(length + extra);
    char16_t* dest = fChars;
    char16_t* fresh = nullptr;
    if (GetShareCount() > 1 || total > GetCapacity()) {
        fresh = NewBlockFor(total);
        if (!fresh) return;
        dest = fresh;
    }
    // From the back, so the text can grow in its own block.
    int32_t w = total;
    for (int32_t r = length - 1; r >= 0; --r) {
        char16_t c = fChars[r];
        if (c >= 1 && c <= 31) {
            dest[--w] = u')';
            dest[--w] = char16_t(u'0' + c % 10);
            if (c >= 10) dest[--w] = char16_t(u'0' + c / 10);
            dest[--w] = u'(';
        } else {
            dest[--w] = c;
        }
    }
    if (fresh) {
        Release();
        fChars = fresh;
    }
    SetLength(total);
}
