// CSharedString formatting: a printf-style formatter over typed arguments,
// producing the output of the platform's wide-character sprintf for the
// conversions it supports (c C s S d i o u x X p, and e f g G as C formats
// them).
//
// The formatter is safe with a format taken from outside data: it measures
// the result first and writes into a block of exactly that size, it reads
// only the arguments that were passed (a conversion without its argument, or
// with an argument of another kind, writes nothing), and %n stores nothing.
// Widths and precisions above kMaxField count as kMaxField, so a format
// cannot ask for unbounded output.
#include <cstdio>

#include "toolbox/strings/CSharedString.h"
#include "toolbox/strings/CSharedStringInternal.h"

using shared_string::kMaxUnits;
using shared_string::ScratchUnits;

namespace {

constexpr int32_t kMaxField = 32767;
constexpr char16_t kNullText[] = u"(null)";

// Counts every unit and writes those that fit.
struct Sink {
    char16_t* out = nullptr;
    int64_t n = 0;
    int64_t room = 0;
    bool failed = false;

    void Put(char16_t c) noexcept {
        if (out && n < room) out[n] = c;
        ++n;
    }
    void Repeat(char16_t c, int64_t count) noexcept {
        for (; count > 0; --count) Put(c);
    }
    void Units(const char16_t* units, int64_t count) noexcept {
        for (int64_t i = 0; i < count; ++i) Put(units[i]);
    }
};

struct Directive {
    bool left = false, plus = false, space = false, alternate = false, zero = false;
    int32_t width = 0;
    int32_t precision = -1;  // -1: none
    char16_t size = 0;
    char16_t type = 0;
};

using Arg = CSharedString::FormatArg;
using Kind = Arg::Kind;

// Reads the next argument, or null when none is left.
struct ArgReader {
    std::span<const Arg> args;
    size_t next = 0;
    const Arg* Next() noexcept { return next < args.size() ? &args[next++] : nullptr; }
};

bool IsInteger(const Arg* a) noexcept {
    return a && (a->GetKind() == Kind::kSigned || a->GetKind() == Kind::kUnsigned);
}

int32_t ClampField(int64_t v) noexcept { return v > kMaxField ? kMaxField : int32_t(v); }

// The argument of a "*": its value as a 32-bit integer, 0 when it is not one.
int32_t StarValue(ArgReader& reader) noexcept {
    const Arg* a = reader.Next();
    return IsInteger(a) ? int32_t(uint32_t(a->GetBits())) : 0;
}

int32_t ReadNumber(const char16_t*& p) noexcept {
    int64_t v = 0;
    while (*p >= u'0' && *p <= u'9') {
        v = v * 10 + (*p++ - u'0');
        if (v > kMaxField) v = kMaxField;
    }
    return int32_t(v);
}

// Pads body (already measured as bodyLength) to the width.
template <typename WriteBody>
void Padded(Sink& sink, const Directive& directive, int64_t bodyLength, WriteBody writeBody) noexcept {
    int64_t pad = directive.width > bodyLength ? directive.width - bodyLength : 0;
    if (directive.left) {
        writeBody();
        sink.Repeat(u' ', pad);
    } else {
        sink.Repeat(directive.zero ? u'0' : u' ', pad);
        writeBody();
    }
}

void FormatText(Sink& sink, const Directive& directive, const char16_t* text, int32_t length) noexcept {
    if (directive.precision >= 0 && directive.precision < length) length = directive.precision;
    Padded(sink, directive, length, [&] { sink.Units(text, length); });
}

void FormatInteger(Sink& sink, const Directive& directive, const Arg& arg) noexcept {
    uint64_t bits = arg.GetBits();
    bool wide = arg.IsWide();
    bool negative = false;
    uint64_t magnitude;
    unsigned base = 10;
    const char16_t* prefix = u"";
    char16_t type = directive.type;
    if (type == u'd' || type == u'i') {
        int64_t v = wide ? int64_t(bits) : int64_t(int32_t(uint32_t(bits)));
        if (directive.size == u'h') v = int16_t(uint16_t(bits));
        negative = v < 0;
        magnitude = negative ? 0 - uint64_t(v) : uint64_t(v);
        prefix = negative ? u"-" : directive.plus ? u"+" : directive.space ? u" " : u"";
    } else {
        magnitude = wide ? bits : uint64_t(uint32_t(bits));
        if (directive.size == u'h') magnitude = uint16_t(bits);
        if (type == u'o') base = 8;
        if (type == u'x' || type == u'X') {
            base = 16;
            if (directive.alternate && magnitude != 0) prefix = type == u'x' ? u"0x" : u"0X";
        }
    }
    const char16_t* digitSet = type == u'X' ? u"0123456789ABCDEF" : u"0123456789abcdef";
    char16_t digits[24];
    int32_t count = 0;
    for (uint64_t m = magnitude; m != 0; m /= base) digits[count++] = digitSet[m % base];
    if (count == 0 && directive.precision != 0) digits[count++] = u'0';
    int64_t zeros = directive.precision > count ? directive.precision - count : 0;
    if (type == u'o' && directive.alternate && zeros == 0 && (count == 0 || digits[count - 1] != u'0')) zeros = 1;
    int32_t prefixLength = shared_string::UnitLength(prefix);
    int64_t body = prefixLength + zeros + count;
    if (!directive.left && directive.zero && directive.precision < 0 && directive.width > body) {
        zeros += directive.width - body;
        body = directive.width;
    }
    Directive spaces = directive;
    spaces.zero = false;
    Padded(sink, spaces, body, [&] {
        sink.Units(prefix, prefixLength);
        sink.Repeat(u'0', zeros);
        for (int32_t i = count - 1; i >= 0; --i) sink.Put(digits[i]);
    });
}

void FormatPointer(Sink& sink, const Directive& directive, uint64_t value) noexcept {
    int32_t count = value > 0xFFFFFFFFu ? 16 : 8;
    Padded(sink, directive, count, [&] {
        for (int32_t i = count - 1; i >= 0; --i) sink.Put(u"0123456789ABCDEF"[(value >> (4 * i)) & 15]);
    });
}

// e, f, g and G as the C library writes them.
void FormatReal(Sink& sink, const Directive& directive, double value) noexcept {
    char format[32];
    int n = 0;
    format[n++] = '%';
    if (directive.left) format[n++] = '-';
    if (directive.plus) format[n++] = '+';
    if (directive.space) format[n++] = ' ';
    if (directive.alternate) format[n++] = '#';
    if (directive.zero) format[n++] = '0';
    n += std::snprintf(format + n, sizeof format - size_t(n), "*.*%c", char(directive.type));
    int precision = directive.precision < 0 ? 6 : directive.precision;
    int length = std::snprintf(nullptr, 0, format, int(directive.width), precision, value);
    if (length <= 0) return;
    char local[512];
    char* text = local;
    if (length >= int(sizeof local)) {
        text = static_cast<char*>(mac::NewPtr(length + 1));
        if (!text) {
            sink.failed = true;
            return;
        }
    }
    std::snprintf(text, size_t(length) + 1, format, int(directive.width), precision, value);
    for (int i = 0; i < length; ++i) sink.Put(char16_t(uint8_t(text[i])));
    if (text != local) mac::DisposePtr(text);
}

void FormatOne(Sink& sink, Directive directive, ArgReader& reader) noexcept {
    switch (directive.type) {
        case u'c':
        case u'C': {
            const Arg* a = reader.Next();
            if (!IsInteger(a)) return;
            char16_t c = char16_t(a->GetBits());
            Padded(sink, directive, 1, [&] { sink.Put(c); });
            return;
        }
        case u's':
        case u'S': {
            const Arg* a = reader.Next();
            if (!a) return;
            if (a->GetKind() == Kind::kText && a->GetText()) {
                FormatText(sink, directive, a->GetText(), shared_string::UnitLength(a->GetText()));
            } else if (a->GetKind() == Kind::kAnsiText && a->GetAnsi()) {
                CSharedString converted(a->GetAnsi());
                if (*a->GetAnsi() && converted.IsEmpty()) sink.failed = true;
                FormatText(sink, directive, converted.GetChars(), converted.GetLength());
            } else if (a->GetKind() == Kind::kText || a->GetKind() == Kind::kAnsiText ||
                       (a->GetKind() == Kind::kPointer && !a->GetPointer())) {
                FormatText(sink, directive, kNullText, 6);
            }
            return;
        }
        case u'd':
        case u'i':
        case u'o':
        case u'u':
        case u'x':
        case u'X': {
            const Arg* a = reader.Next();
            if (IsInteger(a)) FormatInteger(sink, directive, *a);
            return;
        }
        case u'p': {
            const Arg* a = reader.Next();
            if (a && a->GetKind() == Kind::kPointer)
                FormatPointer(sink, directive, uint64_t(reinterpret_cast<uintptr_t>(a->GetPointer())));
            else if (IsInteger(a))
                FormatPointer(sink, directive, a->IsWide() ? a->GetBits() : uint32_t(a->GetBits()));
            return;
        }
        case u'e':
        case u'f':
        case u'g':
        case u'G': {
            const Arg* a = reader.Next();
            if (!a) return;
            if (a->GetKind() == Kind::kReal)
                FormatReal(sink, directive, a->GetReal());
            else if (a->GetKind() == Kind::kSigned)
                FormatReal(sink, directive, double(int64_t(a->GetBits())));
            else if (a->GetKind() == Kind::kUnsigned)
                FormatReal(sink, directive, double(a->GetBits()));
            return;
        }
        case u'n':
            reader.Next();  // taken, never written through
            return;
        default:
            sink.Put(directive.type);  // not a conversion: the letter itself
            return;
    }
}

// Runs the whole format once into the sink.
void RunFormat(Sink& sink, const char16_t* format, std::span<const Arg> args) noexcept {
    ArgReader reader{args};
    for (const char16_t* p = format; *p;) {
        if (*p != u'%') {
            sink.Put(*p++);
            continue;
        }
        ++p;
        if (*p == u'%') {
            sink.Put(*p++);
            continue;
        }
        Directive directive;
        for (;; ++p) {
            if (*p == u'-')
                directive.left = true;
            else if (*p == u'+')
                directive.plus = true;
            else if (*p == u' ')
                directive.space = true;
            else if (*p == u'#')
                directive.alternate = true;
            else if (*p == u'0')
                directive.zero = true;
            else if (*p == u'*') {
                int32_t w = StarValue(reader);
                if (w < 0) {
                    directive.left = true;
                    directive.width = ClampField(-int64_t(w));
                } else {
                    directive.width = ClampField(w);
                }
            } else {
                break;
            }
        }
        if (directive.width == 0) directive.width = ReadNumber(p);
        if (*p == u'.') {
            ++p;
            if (*p == u'*') {
                ++p;
                int32_t v = StarValue(reader);
                directive.precision = v < 0 ? -1 : ClampField(v);
            } else {
                directive.precision = ReadNumber(p);
            }
        }
        if (*p == u'F' || *p == u'L' || *p == u'N' || *p == u'h' || *p == u'l') directive.size = *p++;
        if (*p == 0) break;
        directive.type = *p++;
        FormatOne(sink, directive, reader);
        if (sink.n > kMaxUnits) {
            sink.failed = true;
            return;
        }
    }
}

}  // namespace

bool CSharedString::FormatInto(const char16_t* format, std::span<const FormatArg> args) noexcept {
    Sink measure;
    RunFormat(measure, format, args);
    if (measure.failed || measure.n > kMaxUnits) return false;
    auto total = int32_t(measure.n);

    // The result goes into a block of its own and is taken over only when
    // complete, so arguments may come from this string's own text.
    CSharedString result;
    if (total > 0) {
        if (!result.PrepareWrite(total)) return false;
        Sink write;
        write.out = result.fChars;
        write.room = total;
        RunFormat(write, format, args);
        if (write.failed || write.n != total) return false;
        result.SetLength(shared_string::UnitLength(result.fChars, total));
    }
    if (GetShareCount() < 0 && !IsSharedEmpty())
        return AssignCopy(result.GetLength(), result.fChars);  // a locked block is written in place
    *this = static_cast<CSharedString&&>(result);
    return true;
}

bool CSharedString::FormatV(const char* format, std::span<const FormatArg> args) noexcept {
    if (!format) format = "";
    size_t n = std::strlen(format);
    if (n >= size_t(kMaxUnits)) return false;
    // The format is Windows ANSI text.
    ScratchUnits units(int32_t(n) + 1);
    if (!units.Get()) return false;
    const auto* source = reinterpret_cast<const uint8_t*>(format);
    char16_t* out = units.Get();
    shared_string::WinToUni(&source, &out, units.Get() + n, uint32_t(n));
    *out = 0;
    return FormatInto(units.Get(), args);
}
