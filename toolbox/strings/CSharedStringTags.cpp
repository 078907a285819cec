// CSharedString control runs and template tags.
//
// A control run is a marker unit m from 0 to 4, m data units, then m again;
// the source lexer's tips carry their colouring that way, and every other
// unit is visible. Runs are skipped whole (m + 2 units), never read past the
// length. Tags are the report templates' <name>, <name;N> and </name>
// (comment form <!--name--> and <!--/name-->), names matched ignoring case.
#include "toolbox/strings/CSharedString.h"
#include "toolbox/strings/CSharedStringInternal.h"

namespace {

// A marker's own value tells how many data units follow it, so raising this limit would turn
// ordinary units into run openers in every walk below.
constexpr char16_t kLastMarker = 4;

bool IsMarker(char16_t c) noexcept { return c <= kLastMarker; }

// The length covers both markers and the data: marker 0 spans 2 units, marker 4 spans 6. Walks
// step by this length and never look at the data, which may itself hold values from 0 to 4.
int32_t RunLength(char16_t marker) noexcept { return int32_t(marker) + 2; }

}  // namespace

// ---- control runs ------------------------------------------------------------------

int32_t CSharedString::FindSkippingRuns(char16_t c, int32_t start) const noexcept {
    int32_t length = GetLength();
    if (start < 0) start = 0;
    if (start >= length) return -1;
    for (int32_t i = start; i < length;) {
        char16_t u = fChars[i];
        // The match is tested before the marker, so asking for a marker value finds the unit that
        // opens a run, while equal values inside a run's data stay hidden. The start must lie
        // outside a run, or data would be read as text.
        if (u == c) return i;
        i += IsMarker(u) ? RunLength(u) : 1;
    }
    return -1;
}

int32_t CSharedString::SkipRuns(int32_t start) const noexcept {
    int32_t length = GetLength();
    if (start >= length) return start;
    if (start < 0) start = 0;
    int32_t i = start;
    while (i < length && IsMarker(fChars[i])) i += RunLength(fChars[i]);
    // A run cut off by the end of the string would step past it, so the answer is held to the
    // length.
    return i < length ? i : length;
}

// Counts visible units from 0 and passes over the runs in front of the one asked for. With units
// 1, x, 1, A, B, n = 0 gives 3, n = 1 gives 4 and n = 2 gives the length, 5. A negative n acts as
// 0.
int32_t CSharedString::RawIndexOfVisible(int32_t n) const noexcept {
    int32_t length = GetLength();
    if (length == 0) return 0;
    int32_t seen = 0;
    int32_t i = 0;
    for (;;) {
        while (i < length && IsMarker(fChars[i])) i += RunLength(fChars[i]);
        if (i >= length) return length;
        if (seen >= n) return i;
        ++seen;
        ++i;
    }
}

// The inverse of RawIndexOfVisible: for units 1, x, 1, A, B, raw index 4 gives 1. An index inside
// a run counts only what stands before that run.
int32_t CSharedString::VisibleCountBefore(int32_t rawIndex) const noexcept {
    int32_t limit = rawIndex < GetLength() ? rawIndex : GetLength();
    int32_t count = 0;
    for (int32_t i = 0; i < limit;) {
        char16_t u = fChars[i];
        if (IsMarker(u)) {
            i += RunLength(u);
        } else {
            ++count;
            ++i;
        }
    }
    return count;
}

// Walks from the end, which works because a run closes with the same marker that opened it, so its
// length can be read from either side.
int32_t CSharedString::VisibleCount() const noexcept {
    int32_t count = 0;
    for (int32_t i = GetLength(); i > 0;) {
        char16_t u = fChars[i - 1];
        if (IsMarker(u)) {
            i -= RunLength(u);  // u closes a run
        } else {
            ++count;
            --i;
        }
    }
    return count;
}

CSharedString CSharedString::StripControlRuns() const noexcept {
    CSharedString result;
    int32_t length = GetLength();
    // Counted by the same forward walk as the copy below, so the buffer prepared here fits exactly
    // what that loop writes, even if a run is cut short.
    int32_t visible = VisibleCountBefore(length);
    if (visible == 0) return result;
    if (!result.PrepareWrite(visible)) {
        result.SetFailed();
        return result;
    }
    int32_t w = 0;
    for (int32_t i = 0; i < length;) {
        char16_t u = fChars[i];
        if (IsMarker(u)) {
            i += RunLength(u);
        } else {
            result.fChars[w++] = u;
            ++i;
        }
    }
    result.SetLength(w);
    return result;
}

CSharedString& CSharedString::AppendStripped(const CSharedString& source, int32_t first, int32_t count) noexcept {
    // Appending to itself would change the units while they are being read, so the range is first
    // copied out and stripped.
    if (&source == this) return Append(source.Mid(first, count).StripControlRuns());
    // The range as Mid bounds it.
    const int32_t length = source.GetLength();
    if (first < 0) first = 0;
    if (count < 0) count = 0;
    // The sum is taken in 64 bits, since a count of INT32_MAX with a positive first would overflow
    // 32 bits.
    if (int64_t(first) + count > length) count = length - first;
    if (first > length) count = 0;
    const char16_t* units = source.fChars + first;
    for (int32_t i = 0; i < count;) {
        int32_t visible = i;
        while (visible < count && !IsMarker(units[visible])) ++visible;
        if (visible > i) ConcatInPlace(visible - i, units + i);
        // A run that crosses the end of the range takes i past count, which simply ends the loop.
        i = visible < count ? visible + RunLength(units[visible]) : visible;
    }
    return *this;
}

// ---- tags ---------------------------------------------------------------------------

int32_t CSharedString::FindTag(int32_t start, const CSharedString& name, int32_t* tagLength, bool closing,
                               int32_t* number, bool comment) const noexcept {
    if (tagLength) *tagLength = 0;
    if (number) *number = 0;

    CSharedString pattern(comment ? u"<!--" : u"<");
    if (closing) pattern.AppendChar(u'/');
    pattern.Append(name);
    int32_t patternLength = (comment ? 4 : 1) + (closing ? 1 : 0) + name.GetLength();
    if (pattern.GetLength() != patternLength) return -1;  // no room for the pattern
    patternLength = shared_string::UnitLength(pattern.fChars, patternLength);

    int32_t length = GetLength();
    for (int32_t from = start;;) {
        int32_t found = FindNoCase(pattern, from);
        if (found < 0) return -1;
        // A rejected candidate resumes the search one unit further on, so a real tag later in the
        // text is still found.
        from = found + 1;

        // An optional ";" and decimal digits, then the end of the tag.
        int32_t p = found + patternLength;
        bool semicolon = false;
        bool rejected = false;
        int64_t value = 0;
        for (; p < length; ++p) {
            char16_t u = fChars[p];
            if (u == u';') {
                if (semicolon) {
                    rejected = true;
                    break;
                }
                semicolon = true;
            } else if (u >= u'0' && u <= u'9') {
                // A digit straight after the name belongs to a longer name, so <name1> is no match
                // for name. <name;> is accepted with the number 0.
                if (!semicolon) {
                    rejected = true;
                    break;
                }
                value = value * 10 + (u - u'0');
                // Clamping at each digit keeps the next multiplication well inside 64 bits,
                // however many digits follow.
                if (value > INT32_MAX) value = INT32_MAX;
            } else {
                break;
            }
        }
        if (rejected) continue;
        if (comment) {
            // Three units, the two dashes and the closing bracket, must still fit from p on.
            if (p >= length - 2 || fChars[p] != u'-' || fChars[p + 1] != u'-') continue;
            p += 2;
        } else if (p >= length) {
            continue;
        }
        if (fChars[p] != u'>') continue;
        // For <name;12> found at 0, p stops at 8 on the bracket, giving a length of 9 and the
        // number 12.
        if (tagLength) *tagLength = p - found + 1;
        if (number) *number = int32_t(value);
        return found;
    }
}

// Answers the index after the closing tag, -1 without an opening tag and -2 when only the closing
// one is absent. For <b>hi</b>x from 0, the tags are at 0 and 5, the content is hi and the answer
// is 9. The first closing tag ends the content, so nested tags of one name are not paired.
int32_t CSharedString::ExtractTagged(int32_t start, const CSharedString& name, int32_t* number, CSharedString* content,
                                     bool comment) const noexcept {
    // The searches run before content changes, so content may be this string.
    int32_t openLength = 0;
    int32_t open = FindTag(start, name, &openLength, false, number, comment);
    int32_t closeLength = 0;
    int32_t close = open < 0 ? -1 : FindTag(open + openLength, name, &closeLength, true, nullptr, comment);
    if (close < 0) {
        if (content) content->Empty();
        return open < 0 ? -1 : -2;
    }
    if (content) *content = Mid(open + openLength, close - open - openLength);
    return close + closeLength;
}
