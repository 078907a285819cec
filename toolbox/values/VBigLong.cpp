// Wide-integer arithmetic, comparison, conversions and decimal text. The work
// is done on a 128-bit copy of the number, sign-extended from its width, and
// the result is cut back to the width; that is the byte-wise two's-complement
// arithmetic with the carries beyond the width dropped.
#include "toolbox/values/VBigLong.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "toolbox/strings/VString.h"
#include "toolbox/strings/VUniString.h"

namespace {

// Additions, products and negations run in the unsigned type, where overflow wraps by definition;
// the signed type carries sign and order.
__extension__ typedef __int128 Wide;
__extension__ typedef unsigned __int128 UWide;

// Keeps an owning object at one byte or more, even for a source whose flat size is 0; the
// in-memory class itself also accepts width 0.
int32_t ClampWidth(int32_t width) {
    if (width < 1) return 1;
    return width > kBigLongMaxWidth ? kBigLongMaxWidth : width;
}

// The low width bytes of u, read as a signed number of that width.
Wide SignExtend(UWide u, int32_t width) {
    if (width <= 0) return 0;
    // Returns before the shifts below, since shifting a 128-bit number by 128 is undefined.
    if (width >= 16) return static_cast<Wide>(u);
    const int bits = width * 8;
    // With width 1 and u = 0x1FF, the mask leaves 0xFF; bit 7 is set, so all higher bits are
    // filled and the result is -1.
    u &= (static_cast<UWide>(1) << bits) - 1;
    if ((u >> (bits - 1)) & 1) u |= ~static_cast<UWide>(0) << bits;
    return static_cast<Wide>(u);
}

// Converting before negating keeps the lowest 128-bit number defined: its magnitude, 2^127, fits
// only the unsigned type.
UWide Magnitude(Wide v) { return v < 0 ? -static_cast<UWide>(v) : static_cast<UWide>(v); }

Wide Divide(Wide a, Wide b) {
    const bool negA = a < 0;
    const bool negB = b < 0;
    const UWide ua = Magnitude(a);
    const UWide ub = Magnitude(b);
    // The restoring division sets every quotient bit for a zero divisor.
    UWide q = ub == 0 ? ~static_cast<UWide>(0) : ua / ub;
    // Dividing magnitudes and restoring the sign afterwards truncates toward zero: -7 / 2 becomes
    // 7 / 2 = 3, then -3.
    if (negA != negB) q = -q;
    return static_cast<Wide>(q);
}

// Every digit counts, a "-" anywhere makes the number negative, anything else
// is skipped; the sum wraps.
template <typename CharAt>
Wide ReadDigits(int32_t count, CharAt charAt) {
    UWide v = 0;
    bool negative = false;
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t c = charAt(i);
        if (c == '-')
            negative = true;
        else if (c >= '0' && c <= '9')
            v = v * 10 + (c - '0');
    }
    // The sign waits for the last character because a "-" may follow digits: "12-3" gives -123.
    // Text without digits gives 0.
    return static_cast<Wide>(negative ? -v : v);
}

}  // namespace

// Only the address is kept. The storage must hold the clamped width in bytes and outlive this
// object; nothing is read here, as the owning classes pass a member that is not yet initialised.
VBigLongInMem::VBigLongInMem(int32_t width, void* storage)
    : fWidth(width < 0 ? 0 : (width > kBigLongMaxWidth ? kBigLongMaxWidth : width)),
      fData(static_cast<uint8_t*>(storage)) {}

// A later write through either object changes the number of both, while the null flag is a
// separate copy in each.
VBigLongInMem::VBigLongInMem(const VBigLongInMem& other) : VValueSingle(), fWidth(other.fWidth), fData(other.fData) {
    fNull = other.fNull;
}

VBigLongInMem::Wide VBigLongInMem::Load() const {
    UWide u = 0;
    // Starts at the most significant byte: the bytes FE FF in width 2 build 0xFF, then 0xFFFE,
    // which sign-extends to -2. Width 0 reads as 0.
    for (int32_t i = fWidth - 1; i >= 0; --i) u = (u << 8) | fData[i];
    return SignExtend(u, fWidth);
}

void VBigLongInMem::Store(Wide v) {
    UWide u = static_cast<UWide>(v);
    // Bytes above the width are dropped without notice: 300 (0x12C) stored in width 1 leaves 0x2C,
    // which is 44. The null flag is not touched.
    for (int32_t i = 0; i < fWidth; ++i) {
        fData[i] = static_cast<uint8_t>(u);
        u >>= 8;
    }
}

// Comparisons cut the other number to this object's width first, so the operand order matters: a
// one-byte 0 equals a two-byte 256, but not the other way round.
VBigLongInMem::Wide VBigLongInMem::InMyWidth(const VBigLongInMem& other) const {
    return SignExtend(static_cast<UWide>(other.Load()), fWidth);
}

// The clone has storage of its own even when this object works on borrowed memory. A null source
// gives a null clone with zero bytes.
VValue* VBigLongInMem::Clone() const { return new VBigLong(static_cast<const VValue&>(*this)); }

bool VBigLongInMem::GetBoolean(int32_t) const { return GetLowLong() != 0; }
// The narrowing getters keep the low bits instead of saturating: 65537 read as a word gives 1.
int16_t VBigLongInMem::GetWord(int32_t) const { return static_cast<int16_t>(Load()); }
int32_t VBigLongInMem::GetLong(int32_t) const { return GetLowLong(); }
int64_t VBigLongInMem::GetLong8(int32_t) const { return static_cast<int64_t>(Load()); }
int32_t VBigLongInMem::GetHour(int32_t) const { return GetLowLong(); }
int32_t VBigLongInMem::GetLowLong() const { return static_cast<int32_t>(Load()); }

double VBigLongInMem::GetReal(int32_t) const {
    // Goes through the decimal text so that strtod does the rounding of numbers with more digits
    // than a double holds.
    char text[48];
    ToDecimal(text);
    return std::strtod(text, nullptr);
}

void VBigLongInMem::ToDecimal(char (&out)[48]) const {
    const Wide v = Load();
    UWide m = Magnitude(v);
    char digits[48];
    int n = 0;
    // The digits come out lowest first and are reversed below. The loop runs at least once so that
    // zero gives "0"; the longest number has 39 digits, which fit with the sign and NUL.
    do {
        digits[n++] = static_cast<char>('0' + static_cast<int>(m % 10));
        m /= 10;
    } while (m != 0);
    int k = 0;
    if (v < 0) out[k++] = '-';
    while (n > 0) out[k++] = digits[--n];
    out[k] = 0;
}

// The display format is applied by the text conversion of numbers, which is
// not part of this class.
void VBigLongInMem::GetText(VString& out, const VValue*, int32_t) const {
    char text[48];
    ToDecimal(text);
    out.FromAnsiCString(text);
}

void VBigLongInMem::CopyToValue(VValue& target, int32_t index) const {
    // Another wide integer takes the number directly, beyond 64 bits if its width allows, and
    // keeps its own null flag.
    if (auto* wide = dynamic_cast<VBigLongInMem*>(&target))
        wide->CopyFrom(*this);
    else
        VValue::CopyToValue(target, index);
}

void VBigLongInMem::FromBoolean(bool v, int32_t) { Store(v ? 1 : 0); }
void VBigLongInMem::FromWord(int16_t v, int32_t) { Store(v); }
void VBigLongInMem::FromLong(int32_t v, int32_t) { Store(v); }
void VBigLongInMem::FromLong8(int64_t v, int32_t) { Store(v); }

// Read through the digits of the real's text, so the fraction's digits count
// too (2.5 gives 25). Large reals are written out without an exponent.
void VBigLongInMem::FromReal(double v, int32_t) {
    // The largest double written by "%.0f" has 309 digits, so sign and NUL fit as well. "%.15g"
    // turns to an exponent at 1e15, whose digits would be counted too; hence the limit. Infinities
    // and NaN hold no digits and give 0.
    char text[400];
    if (v > -1e15 && v < 1e15)
        std::snprintf(text, sizeof text, "%.15g", v);
    else
        std::snprintf(text, sizeof text, "%.0f", v);
    Store(
        ReadDigits(static_cast<int32_t>(std::strlen(text)), [&](int32_t i) { return static_cast<uint8_t>(text[i]); }));
    SetNull(false, -1);
}

void VBigLongInMem::FromValueSameKind(const VValue& source, int32_t) {
    SetNull(source.IsNull(-1), -1);
    // A null source leaves the old bytes in place; only the flag changes.
    if (IsNull(-1)) return;
    if (auto* text = dynamic_cast<const VString*>(&source)) {
        // Strings are read in place, without a copy into the bounded text used below; character
        // positions start at 1.
        Store(ReadDigits(text->GetLength(), [&](int32_t i) { return text->GetUniCharAt(i + 1); }));
        return;
    }
    VStr<255> text;
    source.GetText(text, nullptr, -1);
    Store(ReadDigits(text.GetLength(), [&](int32_t i) { return text.GetUniCharAt(i + 1); }));
}

// A source that is not a wide integer gives its 64-bit form.
void VBigLongInMem::FromValue(const VValue& source, int32_t) {
    SetNull(source.IsNull(-1), -1);
    if (IsNull(-1)) return;
    // This case comes first because the 64-bit route would lose the upper half of a 16-byte
    // number.
    if (auto* wide = dynamic_cast<const VBigLongInMem*>(&source))
        CopyFrom(*wide);
    else
        Store(source.GetLong8(-1));
}

int32_t VBigLongInMem::CompareTo(const VValue& other, bool, int32_t) const {
    // Sixteen bytes take any wide integer uncut; the comparisons below then reduce it to this
    // object's width.
    VLong16 theirs;
    other.CopyToValue(theirs, -1);
    if (IsEqual(theirs)) return 0;
    return IsGreater(theirs) ? 1 : -1;
}

// Takes exactly the width in raw bytes, least significant first, and answers the position after
// them. Neither the width nor the null flag is in the data, so the reader must already have the
// writer's width.
const void* VBigLongInMem::FromBytes(const void* p, int32_t) {
    std::memcpy(fData, p, static_cast<size_t>(fWidth));
    return static_cast<const uint8_t*>(p) + fWidth;
}

void* VBigLongInMem::ToBytes(void* p, int32_t) const {
    std::memcpy(p, fData, static_cast<size_t>(fWidth));
    return static_cast<uint8_t*>(p) + fWidth;
}

// Sign-extended, so that a negative number stays negative in a wider value.
void VBigLongInMem::CopyFrom(const VBigLongInMem& source) { Store(source.Load()); }

namespace {

// The caller owns the returned object and must delete it.
VBigLong* NewResult(int32_t widthA, int32_t widthB) { return new VBigLong(widthA > widthB ? widthA : widthB, 0); }

}  // namespace

VBigLong* VBigLongInMem::operator+(const VBigLongInMem& other) const {
    VBigLong* r = NewResult(fWidth, other.fWidth);
    // Both operands are sign-extended before the sum, so mixed widths work. The result wraps at
    // its width: 100 + 100 in one byte is 0xC8, read back as -56.
    if (r) r->Store(static_cast<Wide>(static_cast<UWide>(Load()) + static_cast<UWide>(other.Load())));
    return r;
}

VBigLong* VBigLongInMem::operator-(const VBigLongInMem& other) const {
    VBigLong* r = NewResult(fWidth, other.fWidth);
    if (r) r->Store(static_cast<Wide>(static_cast<UWide>(Load()) - static_cast<UWide>(other.Load())));
    return r;
}

VBigLong* VBigLongInMem::operator*(const VBigLongInMem& other) const {
    VBigLong* r = NewResult(fWidth, other.fWidth);
    // The low 128 bits of a product are the same for signed and unsigned factors, so negative
    // operands need no special case.
    if (r) r->Store(static_cast<Wide>(static_cast<UWide>(Load()) * static_cast<UWide>(other.Load())));
    return r;
}

VBigLong* VBigLongInMem::operator/(const VBigLongInMem& other) const {
    VBigLong* r = NewResult(fWidth, other.fWidth);
    if (r) r->Store(Divide(Load(), other.Load()));
    return r;
}

VBigLong* VBigLongInMem::operator-() const {
    VBigLong* r = NewResult(fWidth, fWidth);
    // The lowest number of a width is its own negative: -128 in one byte gives 128, stored as
    // 0x80, which reads as -128.
    if (r) r->Store(static_cast<Wide>(-static_cast<UWide>(Load())));
    return r;
}

// Unlike operator+, the in-place forms keep this object's width: a one-byte 100 plus 1000 is 1100
// (0x44C), cut to 0x4C = 76. Both operands are loaded before the store, so other may be this
// object.
void VBigLongInMem::AddTo(const VBigLongInMem& other) {
    Store(static_cast<Wide>(static_cast<UWide>(Load()) + static_cast<UWide>(other.Load())));
}

void VBigLongInMem::SubtractBy(const VBigLongInMem& other) {
    Store(static_cast<Wide>(static_cast<UWide>(Load()) - static_cast<UWide>(other.Load())));
}

void VBigLongInMem::MultiplyBy(const VBigLongInMem& other) {
    Store(static_cast<Wide>(static_cast<UWide>(Load()) * static_cast<UWide>(other.Load())));
}

void VBigLongInMem::DivideBy(const VBigLongInMem& other) { Store(Divide(Load(), other.Load())); }

void VBigLongInMem::Negate() { Store(static_cast<Wide>(-static_cast<UWide>(Load()))); }

bool VBigLongInMem::IsEqual(const VBigLongInMem& other) const { return Load() == InMyWidth(other); }
bool VBigLongInMem::IsGreater(const VBigLongInMem& other) const { return Load() > InMyWidth(other); }
bool VBigLongInMem::IsLess(const VBigLongInMem& other) const { return Load() < InMyWidth(other); }
bool VBigLongInMem::IsGreaterOrEqual(const VBigLongInMem& other) const { return Load() >= InMyWidth(other); }

// Stored exactly rather than through a real's text.
void VBigLongInMem::FromUnsignedLong(uint32_t v) { Store(static_cast<Wide>(v)); }
// Zero-extended, so the top bit counts as a sign only if the width is 8 bytes or less.
void VBigLongInMem::FromUnsignedLong8(uint64_t v) { Store(static_cast<Wide>(v)); }

// The base receives the address of fStorage before that member is set up, so clearing and filling
// must wait for the body.
VBigLong::VBigLong(int32_t width, int32_t value) : VBigLongInMem(ClampWidth(width), fStorage) {
    std::memset(fStorage, 0, sizeof fStorage);
    FromLong(value, -1);
}

VBigLong::VBigLong(const VValue& source) : VBigLongInMem(ClampWidth(source.GetFlatSize()), fStorage) {
    std::memset(fStorage, 0, sizeof fStorage);
    FromValue(source, -1);
}

// Passes its own storage to the base; the base's copy constructor would leave this object pointing
// into the other one.
VBigLong::VBigLong(const VBigLong& other) : VBigLongInMem(other.fWidth, fStorage) {
    std::memcpy(fStorage, other.fStorage, sizeof fStorage);
    fNull = other.fNull;
}

VLong16::VLong16() : VBigLongInMem(16, fStorage) { std::memset(fStorage, 0, sizeof fStorage); }

VLong16::VLong16(const VValue& source) : VLong16() { FromValue(source, -1); }

VLong16::VLong16(const VLong16& other) : VLong16() {
    CopyFrom(other);
    fNull = other.fNull;
}

// Assignment carries the number only; the null flag stays as it was, whereas the copy constructor
// takes it over.
VLong16& VLong16::operator=(const VBigLongInMem& other) {
    CopyFrom(other);
    return *this;
}

// Needed beside the general overload: the base's copy assignment is deleted, so the implicit one
// here would be deleted too and still be chosen for two objects of this class.
VLong16& VLong16::operator=(const VLong16& other) {
    CopyFrom(other);
    return *this;
}

// Twelve bytes hold 96 bits; a wider source is cut to them by Store.
VLong12::VLong12() : VBigLongInMem(12, fStorage) { std::memset(fStorage, 0, sizeof fStorage); }
VLong12::VLong12(int32_t v) : VLong12() { FromLong(v, -1); }
VLong12::VLong12(int64_t v) : VLong12() { FromLong8(v, -1); }
VLong12::VLong12(const VValue& source) : VLong12() { FromValue(source, -1); }

VLong12::VLong12(const VLong12& other) : VLong12() {
    CopyFrom(other);
    fNull = other.fNull;
}

VLong12& VLong12::operator=(const VBigLongInMem& other) {
    CopyFrom(other);
    return *this;
}

VLong12& VLong12::operator=(const VLong12& other) {
    CopyFrom(other);
    return *this;
}
