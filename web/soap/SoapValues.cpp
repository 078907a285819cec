// The SOAP value mapping (see SoapValues.h).
#include "web/soap/SoapValues.h"

#include <xercesc/util/Base64.hpp>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "engine/core/DateTimeText.h"
#include "engine/core/NumberText.h"
#include "forms/misc/ArrayKinds.h"
#include "forms/misc/HttpDates.h"
#include "language/values/ArrayValues.h"
#include "language/values/LangValueOps.h"
#include "xml/XmlParserMemory.h"

namespace web {

namespace {

namespace xc = XERCES_CPP_NAMESPACE;

// Numbers, dates, times and booleans are read from this many characters.
constexpr size_t kMostScalarText = 80;
// A text value keeps its length in 16 bits (see MakeSoapText); this limit lies well below 65,535,
// so the cast to uint16_t loses nothing.
constexpr size_t kMostSoapText = 32767;
constexpr int16_t kTimeFormatHms = 1;

// p is a Pascal string: byte 0 is the length, the characters follow without a terminator.
std::string SoapPascalText(const uint8_t* p) { return std::string(reinterpret_cast<const char*>(p + 1), p[0]); }

// The buffer has 256 bytes whatever the text's length, so a routine that trusts the length byte
// stays inside it. Longer texts are cut: 300 characters give a length byte of 255 and the first
// 255 characters.
std::vector<uint8_t> SoapPascal(std::string_view s) {
    const size_t n = std::min<size_t>(s.size(), 255);
    std::vector<uint8_t> p(256, 0);
    p[0] = uint8_t(n);
    if (n > 0) std::memcpy(p.data() + 1, s.data(), n);
    return p;
}

// The smaller of the asked length and the handle's real size is copied, so a length field larger
// than its handle reads no foreign memory. Handle 0 gives an empty text.
std::string SoapHandleText(Handle h, size_t length) {
    if (h == 0) return {};
    const size_t size = size_t(std::max<int32_t>(mac::GetHandleSize(h), 0));
    return std::string(reinterpret_cast<const char*>(mac::HandleData(h)), std::min(length, size));
}

// Empty input still gets a handle, of size 0; a result of 0 therefore means that no memory was to
// be had. The caller owns the handle.
Handle NewSoapHandle(std::string_view bytes) {
    const Handle h = mac::NewHandle(int32_t(bytes.size()));
    if (h != 0 && !bytes.empty()) std::memcpy(mac::HandleData(h), bytes.data(), bytes.size());
    return h;
}

// Every digit in order, each "-" flipping the sign, the rest skipped.
int32_t DigitsValue(std::string_view text) {
    // The cut to 80 characters comes first, so the 255-character limit of SoapPascal is never
    // reached here.
    const std::vector<uint8_t> p = SoapPascal(text.substr(0, kMostScalarText));
    return PStringToLong(p.data());
}

// A date's three numbers: year before the first "-", month up to the
// second, day after it up to a "T" or the end.
bool ReadSoapDate(std::string_view text, DateRecord* date) {
    // The text is split at its hyphens before any digits are read, because DigitsValue would take
    // a hyphen as a sign. "2024-03-15T10:00:00" has hyphens at 4 and 7: year "2024", month "03",
    // day "15T10:00:00", cut at the "T" to "15". Without a hyphen the answer is false and date
    // stays untouched.
    const size_t first = text.find('-');
    if (first == std::string_view::npos) return false;
    const size_t second = text.find('-', first + 1);
    const std::string_view year = text.substr(0, first);
    const std::string_view month =
        text.substr(first + 1, second == std::string_view::npos ? std::string_view::npos : second - first - 1);
    std::string_view day;
    // With one hyphen only, the month takes all that follows it and the day is read from an empty
    // text.
    if (second != std::string_view::npos) {
        day = text.substr(second + 1);
        day = day.substr(0, day.find('T'));
    }
    date->year = int16_t(DigitsValue(year));
    date->month = int16_t(DigitsValue(month));
    date->day = int16_t(DigitsValue(day));
    return true;
}

// Just "0" and the three listed spellings of false give false. Every other text is true, the empty
// one included.
bool ReadSoapBoolean(std::string_view text) {
    if (text.size() == 1) return text != "0";
    if (text.size() == 5) return !(text == "false" || text == "False" || text == "FALSE");
    return true;
}

// Whatever value held is cleared before the characters are copied, so text must not point into
// value's own storage. 40,000 characters are stored as the first 32,767.
void MakeSoapText(std::string_view text, lang::LangValue& value) {
    lang::ClearValue(value);
    value.MakeUndefined();
    const size_t n = std::min(text.size(), kMostSoapText);
    value.SetKind(lang::kKindText);
    const Handle h = NewSoapHandle(text.substr(0, n));
    // Without memory the value is already of kind text, but its length and handle are left as
    // MakeUndefined and SetKind made them.
    if (h == 0) return;
    value.SetU16(lang::kOffTextLength, uint16_t(n));
    value.SetHandleAt(lang::kOffTextHandle, h);
}

}  // namespace

// An array kind answers the name of its element; the array's own name comes from ArrayOfTypeName.
// declared matters in two places only: a BLOB declared as text is named "string", and an unlisted
// type is "string" for 0 but null otherwise. A caller that passes 0 therefore never gets null.
const char* XsdTypeName(uint8_t type, uint8_t declared) {
    switch (type) {
        case lang::kKindAlpha:
        case lang::kKindText:
        case lang::kKindUndefined:
        case 12:
        case lang::kKindTextArray:
        case lang::kKindStringArray:
        case lang::kKindString: return "string";
        case lang::kKindReal:
        case lang::kKindRealArray: return "float";
        case lang::kKindDate:
        case lang::kKindDateArray: return "date";
        case lang::kKindBoolean:
        case lang::kKindBooleanArray: return "boolean";
        case lang::kKindInteger:
        case lang::kKindLongint:
        case lang::kKindIntegerArray:
        case lang::kKindLongintArray:
        case lang::kKindInt64: return "int";
        case lang::kKindTime:
        case lang::kKindTimeArray: return "time";
        case lang::kKindBlob: return declared == lang::kKindText ? "string" : "base64Binary";
        default: return declared == 0 ? "string" : nullptr;
    }
}

// These names must equal the ones the WSDL defines, which are built as "ArrayOf" plus the result
// of ArrayBaseName. If one side changes alone, a message refers to a type that the schema lacks.
const char* ArrayOfTypeName(uint8_t arrayType) {
    switch (arrayType) {
        case lang::kKindRealArray: return "ArrayOffloat";
        case lang::kKindIntegerArray:
        case lang::kKindLongintArray: return "ArrayOfint";
        case lang::kKindDateArray: return "ArrayOfdate";
        case lang::kKindBooleanArray: return "ArrayOfboolean";
        default: return "ArrayOfstring";
    }
}

uint8_t ArrayElementType(uint8_t arrayType) { return forms::ArrayElementValueKind(arrayType); }
bool IsSoapArrayType(uint8_t type) { return forms::IsSimpleArrayKind(type); }

const std::string& SoapTimeZoneSuffix() {
    // The initializer runs at the first call, and C++ runs it once even when several threads
    // arrive together. Later calls return the same string.
    static const std::string suffix = [] {
        const int32_t offset = forms::GetGmtOffset(std::time(nullptr));
        // The offset is in minutes, and the sign is taken off before dividing, since the remainder
        // of a negative number is negative too. -330 becomes 330, that is 5 and 30, and the format
        // adds the sign: "-05:30".
        const int32_t a = offset < 0 ? -offset : offset;
        char text[16];
        std::snprintf(text, sizeof text, offset < 0 ? "-%02d:%02d" : "+%02d:%02d", int(a / 60), int(a % 60));
        return std::string(text);
    }();
    return suffix;
}

std::string SoapTextOf(const lang::LangValue& value) {
    // Room for the largest Pascal string, a length byte and 255 characters. It starts zeroed, so a
    // formatter that writes nothing yields an empty text.
    uint8_t out[256] = {};
    switch (value.Kind()) {
        case lang::kKindReal: {
            const double x = value.Real(lang::kOffPayload);
            RealToText(&x, out, true);
            return SoapPascalText(out);
        }
        case lang::kKindText: return SoapHandleText(value.HandleAt(lang::kOffTextHandle), value.U16(lang::kOffTextLength));
        case lang::kKindDate: {
            char text[32];
            // Zero padding gives the fixed form that ReadSoapDate splits again: year 2024, month
            // 3, day 5 is written "2024-03-05".
            std::snprintf(text, sizeof text, "%04d-%02d-%02d", int(value.I16(lang::kOffDateYear)),
                          int(value.I16(lang::kOffDateMonth)), int(value.I16(lang::kOffDateDay)));
            return text;
        }
        case lang::kKindBoolean: return value.U8(lang::kOffPayload) != 0 ? "1" : "0";
        case lang::kKindInteger: return std::to_string(value.I16(lang::kOffPayload));
        case lang::kKindLongint: return std::to_string(value.I32(lang::kOffPayload));
        case lang::kKindInt64: {
            int64_t n = 0;
            // Copied bytewise, as the payload's place in the value need not be aligned for a
            // 64-bit read.
            std::memcpy(&n, value.bytes + lang::kOffPayload, 8);
            return std::to_string(n);
        }
        case lang::kKindTime:
            // The time is written as the value holds it, not converted to GMT; the suffix tells
            // the reader the offset, "+01:00" for 60 minutes.
            TimeToText(value.I32(lang::kOffPayload), out, kTimeFormatHms);
            return SoapPascalText(out) + SoapTimeZoneSuffix();
        // An alpha is what a string array's element reads as: its characters.
        case lang::kKindAlpha: return SoapPascalText(value.bytes + 2);
        case lang::kKindString: return SoapPascalText(value.bytes + lang::kOffStringText);
        case lang::kKindBlob:
            // The bytes go out as they are, without Base64. A negative size counts as 0, and
            // SoapHandleText limits the rest to the handle's size.
            return SoapHandleText(value.HandleAt(lang::kOffBlockHandle), size_t(std::max(value.I32(lang::kOffBlockSize), 0)));
        default: return {};
    }
}

Handle ValueToSoapText(const lang::LangValue& value) { return NewSoapHandle(SoapTextOf(value)); }

std::string ArrayElementSoapText(const lang::LangValue& array, int32_t index) {
    // The bounds let through 0 up to and including the count. Any other index, or a value that is
    // no array, gives an empty text.
    if (!lang::IsArrayKind(array.Kind()) || index < 0 || index > array.I32(lang::kOffArrayCount)) return {};
    lang::LangValue element;
    element.MakeUndefined();
    lang::GetArrayElement(array, index, -1, true, element);
    std::string text = SoapTextOf(element);
    // The element is a temporary that may own a handle, so it is cleared here, after its text has
    // been copied out.
    lang::ClearValue(element);
    return text;
}

Handle ArrayElementToSoapText(const lang::LangValue& array, int32_t index) {
    return NewSoapHandle(ArrayElementSoapText(array, index));
}

// The kind that value has on entry decides how the text is read, so the caller sets the wanted
// kind first. Only the scalar kinds use the 80-character cut; strings, BLOBs and texts start from
// the whole text.
void SoapTextToValue(std::string_view text, lang::LangValue& value) {
    const std::string_view scalar = text.substr(0, kMostScalarText);
    switch (value.Kind()) {
        case lang::kKindReal: {
            double x = 0;
            TextToReal(scalar, &x, true);
            value.SetReal(lang::kOffPayload, x);
            return;
        }
        case lang::kKindDate: {
            DateRecord date{};
            // A text without a hyphen is no date, and the value keeps the date it had.
            if (!ReadSoapDate(scalar, &date)) return;
            value.SetI16(lang::kOffDateDay, date.day);
            value.SetI16(lang::kOffDateMonth, date.month);
            value.SetI16(lang::kOffDateYear, date.year);
            return;
        }
        case lang::kKindBoolean: value.SetU8(lang::kOffPayload, ReadSoapBoolean(scalar) ? 1 : 0); return;
        case lang::kKindInteger: value.SetI16(lang::kOffPayload, int16_t(DigitsValue(scalar))); return;
        case lang::kKindLongint: value.SetI32(lang::kOffPayload, DigitsValue(scalar)); return;
        case lang::kKindTime: {
            uint32_t seconds = 0;
            const std::vector<uint8_t> p = SoapPascal(scalar);
            TextToTime(p.data(), &seconds);
            value.SetI32(lang::kOffPayload, int32_t(seconds));
            return;
        }
        case lang::kKindString: {
            // The text is cut to the string's own capacity: 30 characters for a capacity of 20
            // store the first 20. A capacity is one byte, so the result fits a Pascal string.
            const uint8_t capacity = value.U8(lang::kOffStringCapacity);
            const std::vector<uint8_t> p = SoapPascal(text.substr(0, capacity));
            lang::SetValueToString(value, capacity, p.data());
            return;
        }
        case lang::kKindBlob: {
            // The new handle is made before the old value is cleared, so without memory the BLOB
            // keeps its contents. The text is stored byte for byte; turning Base64 into bytes is
            // left to DecodeBase64.
            const Handle h = NewSoapHandle(text);
            if (h == 0) return;
            lang::ClearValue(value);
            value.MakeUndefined();
            value.SetKind(lang::kKindBlob);
            value.SetI32(lang::kOffBlockSize, int32_t(text.size()));
            value.SetHandleAt(lang::kOffBlockHandle, h);
            return;
        }
        default: MakeSoapText(text, value); return;
    }
}

void SoapTextToValue(Handle text, lang::LangValue& value) {
    // The bytes are copied into a temporary string that lives until the call returns. The text
    // thus no longer depends on the handle while value is being changed, and the handle itself is
    // not released here.
    SoapTextToValue(text == 0 ? std::string() : SoapHandleText(text, size_t(std::max(mac::GetHandleSize(text), 0))),
                    value);
}

Handle DecodeBase64(Handle text) {
    const int32_t size = text == 0 ? 0 : mac::GetHandleSize(text);
    if (size <= 0) return mac::NewHandle(0);
    // The decoder expects a zero-terminated text, which a handle does not have; the string's c_str
    // supplies the terminator.
    std::string bytes = SoapHandleText(text, size_t(size));
    size_t start = 0;
    while (start < bytes.size() && (bytes[start] == '\t' || bytes[start] == '\r' || bytes[start] == '\n')) ++start;
    bytes.erase(0, start);
    // A text of nothing but tabs, returns and line feeds counts as empty and does not reach the
    // decoder.
    if (bytes.empty()) return mac::NewHandle(0);
    XMLSize_t decodedLength = 0;
    XMLByte* decoded = nullptr;
    // No exception leaves this function: whatever the library or its memory manager throws becomes
    // the same 0 as a refused text.
    try {
        decoded = xc::Base64::decode(reinterpret_cast<const XMLByte*>(bytes.c_str()), &decodedLength,
                                     xml::GetXMemMgrQ7(), xc::Base64::Conf_RFC2045);
    } catch (...) {
        decoded = nullptr;
    }
    if (decoded == nullptr) return 0;
    // A handle's size is a signed 32-bit number, so a longer result is given up as 0 instead of
    // being cut.
    const Handle h = decodedLength > size_t(INT32_MAX)
                         ? Handle(0)
                         : NewSoapHandle(std::string_view(reinterpret_cast<const char*>(decoded), decodedLength));
    // The buffer came from this memory manager and must go back to the same one. It is released
    // after the copy, whether or not the handle could be made.
    xml::GetXMemMgrQ7()->deallocate(decoded);
    return h;
}

uint8_t* EncodeBase64Bytes(const uint8_t* bytes, uint32_t length, uint32_t* textLength) {
    *textLength = 0;
    // Null also stands for empty input, so a caller that must tell this from a failure checks the
    // length first, as EncodeBase64Handle does. textLength is 0 on each null return.
    if (length == 0) return nullptr;
    XMLSize_t out = 0;
    XMLByte* text = nullptr;
    try {
        text = xc::Base64::encode(bytes, length, &out, xml::GetXMemMgrQ7());
    } catch (...) {
        text = nullptr;
    }
    if (text == nullptr) return nullptr;
    // The encoder ends its last line with a line feed too.
    while (out > 0 && (text[out - 1] == '\n' || text[out - 1] == 0)) --out;
    *textLength = uint32_t(out);
    // Trimming lowers only the count. The line feed is still in the buffer, so users must go by
    // textLength and not search for a terminator.
    return text;
}

void ReleaseBase64Text(void* text, uint32_t) {
    if (text) xml::GetXMemMgrQ7()->deallocate(text);
}

Handle EncodeBase64Handle(Handle bytes) {
    const int32_t size = bytes == 0 ? 0 : mac::GetHandleSize(bytes);
    if (size <= 0) return mac::NewHandle(0);
    const std::string copy = SoapHandleText(bytes, size_t(size));
    uint32_t length = 0;
    uint8_t* text = EncodeBase64Bytes(reinterpret_cast<const uint8_t*>(copy.data()), uint32_t(copy.size()), &length);
    if (text == nullptr) return 0;
    // The library breaks its lines every 60 characters; a handle's text
    // has lines of 76, as mail and most tools write them. (The envelopes
    // keep the library's lines: they take EncodeBase64Bytes.)
    std::string lines;
    // Room for every character plus one line feed for each full 76.
    lines.reserve(length + length / 76);
    size_t column = 0;
    for (uint32_t i = 0; i < length; ++i) {
        const char c = char(text[i]);
        if (c == '\n' || c == '\r') continue;
        // The break is written before the 77th character and not after the 76th, so no line feed
        // ends the text. 60 bytes encode to 80 characters: a line of 76, a line feed, a line of 4.
        if (column == 76) {
            lines += '\n';
            column = 0;
        }
        lines += c;
        ++column;
    }
    ReleaseBase64Text(text, length);
    return NewSoapHandle(lines);
}

}  // namespace web
