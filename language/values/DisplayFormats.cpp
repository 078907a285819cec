// Display formats of texts and numbers.
//
// The format becomes a row of cells; each cell knows whether it is still a
// placeholder the format left over, so the steps that remove or replace
// left-over placeholders never touch a character that came from the text,
// whatever it is. Removed cells are only marked until the result is read
// out, which keeps the positions of the steps apart from each other.
#include "language/values/DisplayFormats.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/core/DateTimeText.h"
#include "engine/core/NumberText.h"
#include "engine/core/PascalStringHelpers.h"
#include "engine/resources/ProgramResources.h"
#include "engine/resources/PseudoResManager.h"
#include "language/values/NameComparison.h"
#include "language/values/StringReferences.h"
#include "platform/toolbox/ByteOrder.h"
#include "platform/toolbox/FourCharCode.h"
#include "platform/toolbox/HandleLock.h"
#include "platform/toolbox/Resources.h"
#include "toolbox/intl/EngineDataHooks.h"
#include "toolbox/intl/NumberRoutines.h"

namespace lang {
namespace {

// Formats texts and numbers in place by laying a format's characters out as cells and putting the
// value's characters into the placeholder cells. Which characters act as placeholders, separators
// or escapes is shared state that has to be loaded before a format can take effect, since a role
// left at zero matches nothing. Both apply functions cut the format to 80 characters, swap a named
// format for its stored text, fill the cells, settle the left-over placeholders and read the
// result back over the input. Number formats can instead leave early through an escape form or a
// literal zero section. Installing connects the two functions to the engine's hooks, and resetting
// disconnects them and clears the shared state.
constexpr mac::ResType kFormatCharactersType = mac::FourCharCode("COM#");
constexpr int16_t kFormatCharactersId = 8;
constexpr uint32_t kNamedFormatsType = mac::FourCharCode("STQ7");
constexpr int32_t kNamedFormatEntrySize = 114;
// An entry is a 32-byte name field followed by an 82-byte text field, 114 bytes together, each a
// Pascal string with its length byte.
constexpr int32_t kNamedFormatNameField = 32;
constexpr int32_t kNamedFormatTextField = 82;
constexpr uint8_t kMaxFormatLength = 80;
constexpr uint8_t kResourceRefLength = 40;
constexpr int32_t kMaxPartDigits = 31;
// Counts the leading '$' as well, so at most 30 digits follow it.
constexpr int32_t kMaxHexResult = 31;
constexpr int32_t kMaxHexWidth = 32;
constexpr int32_t kMaxScientificDigits = 18;
constexpr int32_t kDefaultScientificDigits = 3;
constexpr uint8_t kNamedFormatMark = '|';

struct DisplayFormatState {
    std::array<uint8_t, kFormatCharacterCount> characters{};
    DisplayFormatHooks hooks;
};
// Built on first use, with every role character zero and no hooks set.
DisplayFormatState& Formats() {
    static DisplayFormatState state;
    return state;
}

uint8_t RoleChar(FormatRole role) { return Formats().characters[role]; }

// ---- characters

bool DoubleByteMode() { return NumberTextState().doubleByteSystem; }

// In double-byte mode digits are ten consecutive codes from each listed zero: a zero of 0x30
// accepts 0x30 to 0x39. ASCII digits then count only if their zero is in the list. A listed zero
// above 0xFF can never match a single byte.
bool IsFormatDigit(uint8_t c) {
    if (!DoubleByteMode()) return c >= '0' && c <= '9';
    for (uint16_t zero : DateTimeTextState().zeroDigitChars)
        if (c >= zero && c <= zero + 9) return true;
    return false;
}
bool IsZeroDigit(uint8_t c) {
    if (!DoubleByteMode()) return c == '0';
    for (uint16_t zero : DateTimeTextState().zeroDigitChars)
        if (c == zero) return true;
    return false;
}
bool IsNonZeroDigit(uint8_t c) { return IsFormatDigit(c) && !IsZeroDigit(c); }
// Writes the zero that IsZeroDigit recognises in the current mode, so a zero put back later still
// counts as a digit when the integer runs are scanned.
uint8_t ZeroChar() { return DoubleByteMode() ? uint8_t(DateTimeTextState().zeroDigitChars[0]) : uint8_t('0'); }

// The placeholder role of a format character, -1 for none. A zero role
// character (no 'COM#' 8) stands for nothing.
int8_t PlaceholderRole(uint8_t c) {
    // Relies on the placeholder roles being consecutive in the enum. If two roles share a
    // character, the lower role wins.
    for (uint8_t role = kSuppressPlaceholder; role <= kPlainPlaceholder; ++role)
        if (c != 0 && c == RoleChar(FormatRole(role))) return int8_t(role);
    return -1;
}

constexpr int8_t kTextCharacter = -1;

// One position of the text being built.
struct Cell {
    // A removed cell keeps its place in the row, so indexes such as the decimal mark's stay valid
    // through all the steps.
    uint8_t c = 0;
    int8_t role = kTextCharacter;  // a left-over placeholder's role
    bool removed = false;
};

// The format's characters as cells; only single-byte positions can be
// placeholders.
struct Cells {
    // Callers cut the format to 80 characters first, so the row cannot overflow.
    Cell cells[256];
    int32_t count = 0;

    void FromFormat(const uint8_t* format, int32_t first, int32_t length) {
        count = 0;
        for (int32_t i = 0; i < length; ++i) {
            const uint8_t c = format[1 + first + i];
            Cell& cell = cells[count++];
            cell = Cell{c, kTextCharacter, false};
            // The byte kind is asked of the whole format at its absolute offset, not of the
            // section, because half of a double-byte character may equal a placeholder's code.
            if (ByteKindAtOffset(format, first + i) == 0) cell.role = PlaceholderRole(c);
        }
    }
    bool IsPlaceholder(int32_t i) const { return !cells[i].removed && cells[i].role != kTextCharacter; }
    bool Is(int32_t i, uint8_t role) const { return !cells[i].removed && cells[i].role == int8_t(role); }
    // Turns the cell into plain text: later searches for placeholders pass over it. It also brings
    // a removed cell back, which is how a minus is written into a run that was just removed.
    void Put(int32_t i, uint8_t c) { cells[i] = Cell{c, kTextCharacter, false}; }
    // First and last left-over placeholder of a role in [from, to); false when none.
    bool Run(uint8_t role, int32_t from, int32_t to, int32_t* first, int32_t* last) const {
        *first = *last = -1;
        // Only the two ends are sure to hold the role. Literals, digits and other placeholders may
        // lie between them, and callers that treat first to last as one stretch change those too.
        for (int32_t i = from; i < to; ++i) {
            if (!Is(i, role)) continue;
            if (*first < 0) *first = i;
            *last = i;
        }
        return *first >= 0;
    }
    void ReadOut(uint8_t* text) const {
        int32_t n = 0;
        for (int32_t i = 0; i < count && n < 255; ++i)
            if (!cells[i].removed) text[1 + n++] = cells[i].c;
        text[0] = uint8_t(n);
    }
};

// Works when out and in overlap, since the length is taken before anything is written and the
// characters are moved with memmove.
void CopyPascalCut(uint8_t* out, const uint8_t* in, uint8_t limit) {
    const uint8_t n = std::min(in[0], limit);
    std::memmove(out + 1, in + 1, n);
    out[0] = n;
}

void StoreText(uint8_t* out, const char* text, size_t length) {
    const size_t n = std::min<size_t>(length, 255);
    std::memcpy(out + 1, text, n);
    out[0] = uint8_t(n);
}

// The first single-byte position of c in the format's characters [from,
// from + length), -1 when none.
int32_t FindRoleChar(const uint8_t* format, int32_t from, int32_t length, uint8_t c) {
    // A role without a character would otherwise match a zero byte in the format. The result is a
    // zero-based offset, so the character itself is at format[1 + result].
    if (c == 0) return -1;
    for (int32_t i = from; i < from + length; ++i)
        if (format[1 + i] == c && ByteKindAtOffset(format, i) == 0) return i;
    return -1;
}

// ---- the escape forms

void HexForm(uint8_t* text, int32_t formatLength) {
    // A negative number goes through its 32-bit pattern, so -1 gives eight hex digits. The digits
    // are built in a separate buffer because text is both the source and the destination.
    uint8_t hex[256];
    LongToHexPString(uint32_t(PStringToLong(text)), hex, false);
    const int32_t width = std::min(formatLength - 2, kMaxHexWidth);
    // The format's length sets the width, less its two leading characters. A format of 6
    // characters gives width 4, so 255 with its two digits gets two zeros and the result is 5
    // characters long with the '$'. The upper bound holds the whole result to 31 and stays above
    // zero, as a 32-bit value has at most 8 digits.
    const int32_t zeros = std::clamp(width - hex[0], 0, kMaxHexResult - 1 - hex[0]);
    uint8_t out[256];
    out[0] = uint8_t(1 + zeros + hex[0]);
    out[1] = '$';
    std::memset(out + 2, '0', size_t(zeros));
    std::memcpy(out + 2 + zeros, hex + 1, hex[0]);
    std::memcpy(text, out, size_t(out[0]) + 1);
}

void TimeForm(uint8_t* text, const uint8_t* format) {
    int32_t seconds = 0;
    // A text with a decimal separator is read as a real, rounded and then clamped to 32 bits,
    // because narrowing a larger value directly would wrap it into an unrelated time.
    if (PStringCharPosition(DecimalSeparatorChar(), text) > 0) {
        double d = 0;
        TextToReal(text, &d, false);
        const int64_t rounded = RoundRealToInt64(&d);
        seconds = int32_t(std::clamp<int64_t>(rounded, INT32_MIN, INT32_MAX));
    } else {
        seconds = PStringToLong(text);
    }
    // Without a third character the time takes the default form.
    const int16_t timeFormat = format[0] >= 3 ? int16_t(format[3] - '0') : 0;
    TimeToText(seconds, text, timeFormat);
}

void ScientificForm(uint8_t* text, const uint8_t* format, const double* number) {
    uint8_t rest[256];
    // Drops the escape character and reads the rest as the count of significant digits. The format
    // must hold at least one character, or the length would wrap to 255.
    rest[0] = uint8_t(format[0] - 1);
    std::memcpy(rest + 1, format + 2, rest[0]);
    int32_t digits = PStringToLong(rest);
    if (digits < 1) digits = kDefaultScientificDigits;
    digits = std::min(digits, kMaxScientificDigits);
    double value = 0;
    // The caller's own number is preferred, as the text may already have lost digits.
    if (number != nullptr)
        value = *number;
    else
        TextToReal(text, &value, false);
    char out[64];
    // One digit stands before the point, so the precision is one less than the digit count. With 4
    // digits, 12345.678 becomes 1.235e+04.
    const int n = std::snprintf(out, sizeof out, "%.*e", int(digits - 1), value);
    if (n <= 0) return;
    const uint8_t separator = DecimalSeparatorChar();
    for (int i = 0; i < n; ++i)
        if (out[i] == '.') out[i] = char(separator);
    StoreText(text, out, size_t(n));
}

// ---- number format steps

struct NumberParts {
    // Pascal strings, hence the extra byte for the length. A minus sign counts as one of the
    // integer characters.
    uint8_t integer[kMaxPartDigits + 1];
    uint8_t fraction[kMaxPartDigits + 1];
};

void SplitNumberText(const uint8_t* text, NumberParts& parts) {
    // The position is one-based, 0 for none. In "12.5" it is 3, which leaves 2 integer characters
    // and 4 - 3 = 1 fraction digit. Parts that are too long keep their leftmost 31 characters.
    const int32_t separator = PStringCharPosition(DecimalSeparatorChar(), text);
    const int32_t integerLength = separator > 0 ? separator - 1 : text[0];
    parts.integer[0] = uint8_t(std::min(integerLength, kMaxPartDigits));
    std::memcpy(parts.integer + 1, text + 1, parts.integer[0]);
    parts.fraction[0] = 0;
    if (separator > 0) {
        parts.fraction[0] = uint8_t(std::min(text[0] - separator, kMaxPartDigits));
        std::memcpy(parts.fraction + 1, text + 1 + separator, parts.fraction[0]);
    }
}

// Replaces the extended run first..end - 1 of the integer part; a noted
// minus goes at the run's last position (keep, fill) or its start (removed).
void ReplaceIntegerRun(Cells& t, int32_t first, int32_t end, bool remove, uint8_t c, bool minus) {
    for (int32_t i = first; i < end; ++i) {
        if (t.cells[i].removed) continue;
        if (remove)
            t.cells[i].removed = true;
        else
            t.Put(i, c);
    }
    if (!minus) return;
    if (remove)
        t.Put(first, '-');
    else
        t.Put(end - 1, '-');
}

}  // namespace

void SetFormatCharacters(std::span<const uint8_t> bytes) {
    auto& characters = Formats().characters;
    // Roles beyond the end of a short list stay zero and so match nothing. The decimal mark is set
    // last because it must follow the current separator, whatever the list holds.
    characters.fill(0);
    std::copy_n(bytes.begin(), std::min(bytes.size(), characters.size()), characters.begin());
    characters[kDecimalMark] = DecimalSeparatorChar();
}

void LoadFormatCharacters() {
    const Handle h = mac::GetResource(kFormatCharactersType, kFormatCharactersId);
    const int32_t size = h != 0 ? mac::GetHandleSize(h) : 0;
    if (size <= 0) {
        // No open file holds them: the program's own.
        SetFormatCharacters(FindProgramResource(kFormatCharactersType, kFormatCharactersId));
        return;
    }
    SetFormatCharacters(std::span<const uint8_t>(mac::HandleData(h), size_t(size)));
}

const std::array<uint8_t, kFormatCharacterCount>& FormatCharacters() { return Formats().characters; }

void SetDisplayFormatHooks(const DisplayFormatHooks& hooks) { Formats().hooks = hooks; }
const DisplayFormatHooks& GetDisplayFormatHooks() { return Formats().hooks; }

void FindNamedFormat(uint8_t* out, const uint8_t* name) {
    out[0] = 0;
    uint8_t wanted[256];
    // The name may come with or without its leading mark. The copy below skips exactly the
    // characters dropped here, one or none.
    wanted[0] = name[0] > 0 && name[1] == kNamedFormatMark ? uint8_t(name[0] - 1) : name[0];
    std::memcpy(wanted + 1, name + 1 + (name[0] - wanted[0]), wanted[0]);
    const Handle h = PseudoGetResource(kNamedFormatsType, 0, true);
    if (h == 0 || !mac::IsValidHandle(h)) return;
    {
        mac::HandleLock lock(h);
        mac::HNoPurge(h);
        const int32_t size = mac::GetHandleSize(h);
        const uint8_t* data = mac::HandleData(h);
        const int32_t stored = size >= 2 ? mac::LoadLE16(data) : 0;
        // The stored count is limited to the entries that really fit, so a short resource is not
        // read past its end: 230 bytes hold (230 - 2) / 114 = 2 entries, whatever the count says.
        const int32_t count = std::min(stored, (size - 2) / kNamedFormatEntrySize);
        for (int32_t i = 0; i < count; ++i) {
            const uint8_t* entry = data + 2 + i * kNamedFormatEntrySize;
            uint8_t entryName[kNamedFormatNameField];
            CopyPascalCut(entryName, entry, kNamedFormatNameField - 1);
            if (CompareNames(entryName, wanted) != 0) continue;
            // The text is copied out while the handle is still locked, as the entry pointer must
            // not be used after that. With duplicate names the first entry wins.
            CopyPascalCut(out, entry + kNamedFormatNameField, kNamedFormatTextField - 1);
            break;
        }
    }  // the lock puts the handle's state back, purgeable again
    if (out[0] > 0 && out[1] == ':') {
        // A text starting with ':' is a reference, resolved in place. Without a hook it stays as
        // the (cut) reference text.
        out[0] = std::min(out[0], kResourceRefLength);
        if (Formats().hooks.resolveResourceStringRef) Formats().hooks.resolveResourceStringRef(out);
    }
}

void ApplyTextFormat(uint8_t* text, const uint8_t* format) {
    uint8_t f[256];
    CopyPascalCut(f, format, kMaxFormatLength);
    // A format of fewer than two characters leaves the text as it is, and an empty text stays
    // empty instead of showing the format's literals.
    if (f[0] < 2 || text[0] == 0) return;
    if (f[1] == kNamedFormatMark) {
        uint8_t named[256];
        FindNamedFormat(named, f);
        CopyPascalCut(f, named, kMaxFormatLength);
    }
    uint8_t kept[256];
    std::memcpy(kept, text, size_t(text[0]) + 1);
    Cells t;
    t.FromFormat(f, 0, f[0]);
    // Placeholders take the text's characters from its end.
    int32_t next = kept[0];
    // Text longer than the placeholders loses its leading characters. With '#' as the suppress
    // placeholder, "5551234" in "(###) ###-####" fills the last seven, the first three are then
    // removed, and the result is "() 555-1234".
    for (int32_t i = t.count - 1; i >= 0 && next > 0; --i)
        if (t.IsPlaceholder(i)) t.Put(i, kept[next--]);
    // Everything from the first to the last left-over suppress placeholder.
    int32_t first = 0, last = 0;
    if (t.Run(kSuppressPlaceholder, 0, t.count, &first, &last))
        for (int32_t i = first; i <= last; ++i) t.cells[i].removed = true;
    t.ReadOut(text);
}

void ApplyNumberFormat(uint8_t* text, const uint8_t* format, const double* number) {
    if (text[0] == 0) return;
    uint8_t f[256];
    CopyPascalCut(f, format, kMaxFormatLength);
    // A format made of a single control character means no formatting.
    if (f[0] == 1 && f[1] < ' ') return;
    if (f[0] > 0 && f[1] == kNamedFormatMark) {
        uint8_t named[256];
        FindNamedFormat(named, f);
        CopyPascalCut(f, named, kMaxFormatLength);
    }
    const uint8_t escape = RoleChar(kEscapeCharacter);
    // Must come before the test for 'e' below, so that a number already written with an exponent
    // can still take an escape form.
    if (f[0] > 0 && escape != 0 && f[1] == escape && ByteKindAtOffset(f, 0) == 0) {
        const uint8_t form = f[0] >= 2 ? f[2] : 0;
        if (form == '$')
            HexForm(text, f[0]);
        else if (form == 'x' || form == 'X')
            LongToHexPString(uint32_t(PStringToLong(text)), text, true);
        else if (form == '/')
            TimeForm(text, f);
        else
            ScientificForm(text, f, number);
        return;
    }
    // A number with an exponent has no plain digits to spread over placeholders and stays
    // unchanged, as it does when the named format was not found.
    if (PStringCharPosition('e', text) > 0 || f[0] == 0) return;

    // Sections: positive; negative; zero.
    int32_t sectionStart = 0, sectionLength = f[0];
    const uint8_t separator = RoleChar(kSectionSeparator);
    const int32_t split = FindRoleChar(f, 0, f[0], separator);
    const bool hasSections = split >= 0;
    uint8_t number_[256];
    std::memcpy(number_, text, size_t(text[0]) + 1);
    if (hasSections) {
        int32_t negativeLength = f[0] - split - 1;
        // With ';' as separator, "##0;(##0);nil" has split 3 and zeroSplit 9. The negative section
        // starts at 4 and is 9 - 3 - 1 = 5 long, and the zero section is the last 13 - 9 - 1 = 3
        // characters.
        const int32_t zeroSplit = FindRoleChar(f, split + 1, negativeLength, separator);
        if (zeroSplit >= 0) {
            negativeLength = zeroSplit - split - 1;
            // Only a text that is exactly one zero digit takes the zero section, which is copied
            // literally, placeholders included. "0.00" goes on as a positive number.
            const bool zero = number_[0] == 1 && IsZeroDigit(number_[1]);
            if (zero) {
                text[0] = uint8_t(f[0] - zeroSplit - 1);
                std::memcpy(text + 1, f + 2 + zeroSplit, text[0]);
                return;
            }
        }
        const int16_t minus = PStringCharPosition('-', number_);
        if (minus > 0) {
            // The negative section shows the sign in its own way, for example with parentheses, so
            // the minus is taken out before it can use up a placeholder.
            std::memmove(number_ + minus, number_ + minus + 1, size_t(number_[0] - minus));
            --number_[0];
            sectionStart = split + 1;
            sectionLength = negativeLength;
        } else {
            sectionLength = split;
        }
    }
    NumberParts parts;
    SplitNumberText(number_, parts);

    Cells t;
    t.FromFormat(f, sectionStart, sectionLength);
    const uint8_t markChar = RoleChar(kDecimalMark);
    int32_t mark = -1;
    for (int32_t i = 0; i < t.count && mark < 0; ++i)
        if (t.cells[i].c == markChar && markChar != 0 && ByteKindAtOffset(f, sectionStart + i) == 0) mark = i;
    // Without a decimal mark in the section all cells belong to the integer part and the fraction
    // is dropped without rounding.
    const int32_t integerEnd = mark >= 0 ? mark : t.count;

    // Fraction digits from the left; a fraction of zeros leaves the
    // placeholders as they were.
    bool fractionNonZero = false;
    if (mark >= 0) {
        struct Taken {
            int32_t at;
            Cell was;
        };
        Taken taken[256];
        int32_t takenCount = 0, next = 1;
        // Digits beyond the last placeholder are cut off, not rounded.
        for (int32_t i = mark + 1; i < t.count && next <= parts.fraction[0]; ++i) {
            if (!t.IsPlaceholder(i)) continue;
            const uint8_t c = parts.fraction[next++];
            // Only zeros are noted for undoing, because a single other digit makes the whole
            // fraction stay.
            if (IsNonZeroDigit(c))
                fractionNonZero = true;
            else
                taken[takenCount++] = {i, t.cells[i]};
            t.Put(i, c);
        }
        if (!fractionNonZero)
            for (int32_t k = 0; k < takenCount; ++k) t.cells[taken[k].at] = taken[k].was;
    }

    // Integer characters from the right; a lone zero stays unwritten until
    // a digit 1 to 9 comes.
    bool integerNonZero = false;
    int32_t zeroAt = -1, placed = 0, next = parts.integer[0];
    for (int32_t i = integerEnd - 1; i >= 0 && next > 0; --i) {
        if (!t.IsPlaceholder(i)) continue;
        const uint8_t c = parts.integer[next--];
        ++placed;
        // The rightmost zero is held back while no other digit has been seen. For "0" its
        // placeholder thus stays left over and is handled by its role, so a suppress placeholder
        // shows nothing. For "10" the 1 follows and the zero is written after the loop. It counts
        // as placed either way, so it never looks like an overflow.
        if (IsZeroDigit(c) && !integerNonZero && zeroAt < 0) {
            zeroAt = i;
            continue;
        }
        if (IsNonZeroDigit(c)) integerNonZero = true;
        t.Put(i, c);
    }
    if (integerNonZero && zeroAt >= 0) t.Put(zeroAt, ZeroChar());

    // Left-over placeholders of the fraction.
    if (mark >= 0) {
        int32_t first = 0, last = 0;
        if (t.Run(kKeepPlaceholder, mark + 1, t.count, &first, &last))
            for (int32_t i = first; i <= last; ++i) t.Put(i, RoleChar(kKeepPlaceholder));
        // When the fraction is all zeros the fill starts at the decimal mark itself, so the mark
        // disappears under the fill character.
        if (t.Run(kFillPlaceholder, mark + 1, t.count, &first, &last))
            for (int32_t i = fractionNonZero ? first : mark; i <= last; ++i) t.Put(i, RoleChar(kFillCharacter));
        if (t.Run(kSuppressPlaceholder, mark + 1, t.count, &first, &last)) {
            for (int32_t i = first; i <= last; ++i) t.cells[i].removed = true;
            // A mark with nothing after it is dropped: "5.00" in "#.##", with '#' as the suppress
            // placeholder, gives "5". The character is compared again because the fill step may
            // have overwritten the mark.
            if (!fractionNonZero && first == mark + 1 && t.cells[mark].c == markChar) t.cells[mark].removed = true;
        }
    }

    // Left-over placeholders of the integer part, each run carried on to the
    // first digit; a minus met on the way is put back next to the number.
    for (uint8_t role : {uint8_t(kKeepPlaceholder), uint8_t(kFillPlaceholder), uint8_t(kSuppressPlaceholder)}) {
        int32_t first = 0, last = 0;
        if (!t.Run(role, 0, integerEnd, &first, &last)) {
            // With no suppress placeholder left, a leading minus can still be cut off from its
            // digits by literals. In "#,###", -123 first gives "-,123"; the stretch up to the
            // first digit is removed and the minus put back, giving "-123". With sections a '-' is
            // a literal of the format and stays.
            if (role != kSuppressPlaceholder || hasSections) continue;
            int32_t start = 0;
            while (start < integerEnd && t.cells[start].removed) ++start;
            if (start >= integerEnd || t.cells[start].c != '-') continue;
            int32_t end = start;
            while (end < integerEnd && (t.cells[end].removed || !IsFormatDigit(t.cells[end].c))) ++end;
            ReplaceIntegerRun(t, start, end, true, 0, true);
            continue;
        }
        bool minus = false;
        int32_t end = last + 1;
        // Carries the run over literals such as grouping commas that have no digit to their left.
        // In "###,###", -123 leaves cells 0 and 1 over; the run goes on past the minus and the
        // comma to the 1 at cell 4, and the minus returns at cell 0: "-123".
        while (end < integerEnd && (t.cells[end].removed || !IsFormatDigit(t.cells[end].c))) {
            if (!t.cells[end].removed && t.cells[end].c == '-' && !hasSections) minus = true;
            ++end;
        }
        // For the fill role the minus lands next to the digits: with '*' for both placeholder and
        // fill, -123 in "$***,***" becomes "$***-123".
        const uint8_t c = role == kKeepPlaceholder ? RoleChar(kKeepPlaceholder) : RoleChar(kFillCharacter);
        ReplaceIntegerRun(t, first, end, role == kSuppressPlaceholder, c, minus);
    }

    // Some of the integer characters found no place: the number does not fit.
    if (placed > 0 && placed < parts.integer[0])
        for (int32_t i = 0; i < t.count; ++i)
            if (!t.cells[i].removed) t.Put(i, '<');
    t.ReadOut(text);
}

void InstallDisplayFormats() {
    // Reads the current hooks, changes two and writes the set back, so that hooks installed by
    // others survive.
    EngineDataHooks hooks = GetEngineDataHooks();
    hooks.applyTextFormat = &ApplyTextFormat;
    // The engine's hook passes only text, so a scientific form reached this way reads its value
    // back from the text.
    hooks.applyNumberFormat = [](uint8_t* text, const uint8_t* format) { ApplyNumberFormat(text, format, nullptr); };
    SetEngineDataHooks(hooks);
    // Named formats written as ":list,index" go to the string references,
    // which the design environment resolves once it is started.
    Formats().hooks.resolveResourceStringRef = &lang::ResolveStringReference;
}

void ResetDisplayFormats() {
    // Also clears the role characters, so they have to be loaded again before placeholders are
    // recognised.
    Formats() = DisplayFormatState();
    EngineDataHooks hooks = GetEngineDataHooks();
    // The text hook stands for both: the number hook is an unnamed lambda that cannot be compared
    // here. If another text formatter has been installed since, neither hook is touched.
    if (hooks.applyTextFormat == &ApplyTextFormat) {
        hooks.applyTextFormat = nullptr;
        hooks.applyNumberFormat = nullptr;
        SetEngineDataHooks(hooks);
    }
}

}  // namespace lang
