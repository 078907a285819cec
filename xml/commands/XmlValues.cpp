// Value conversions and DOM text helpers of the XML commands (see XmlValues.h).
#include "xml/commands/XmlValues.h"

#include <xercesc/util/XMLChar.hpp>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "engine/core/DateTimeText.h"
#include "engine/core/NumberText.h"
#include "engine/core/ResourceStrings.h"
#include "language/commands/DataArguments.h"
#include "language/commands/ValueArguments.h"
#include "language/commands/VariableArguments.h"
#include "language/interpreter/Fields.h"
#include "language/values/CommandArguments.h"
#include "language/values/LangValueOps.h"
#include "toolbox/strings/VStringIntl.h"

namespace xmlcmd {

using namespace lang;

namespace {

// The words for true and false: items 2 and 1 of the boolean list.
constexpr int16_t kBooleanWordsList = 9003;
constexpr int16_t kTrueItem = 2, kFalseItem = 1;
// The longest text that TextToArgument hands over as a Pascal string when the variable is a text,
// undefined or a 64-bit integer.
constexpr int32_t kShortStringLimit = 254;

// Widens byte by byte without a conversion table, so it suits plain ASCII only; other texts go
// through MacToXml.
std::u16string Ascii(const char* s) { return std::u16string(s, s + std::strlen(s)); }

std::u16string BooleanWord(bool on, bool lower) {
    // Zeroed so that the length byte reads 0 if nothing is filled in, which leads to the English
    // words below.
    uint8_t word[256] = {};
    GetResourceString(word, kBooleanWordsList, on ? kTrueItem : kFalseItem);
    std::string text(reinterpret_cast<const char*>(word + 1), word[0]);
    if (text.empty()) text = on ? "True" : "False";
    // Folding works on the Mac Roman bytes and touches only "A" to "Z"; an accented capital in a
    // localised word stays as it is.
    if (lower)
        std::transform(text.begin(), text.end(), text.begin(),
                       [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
    return MacToXml(text);
}

std::u16string RealText(double d) {
    uint8_t out[256] = {};
    // The result is a Pascal string, hence the length in out[0] and the characters from out + 1.
    RealToText(&d, out, true);
    return MacToXml(std::string_view(reinterpret_cast<const char*>(out + 1), out[0]));
}

// A value kind that can take a text, read through the designator.
bool ReadsAsVariable(const LangValue& argument) {
    return IsVariableDesignator(argument) || IsParameterDesignator(argument, nullptr);
}

// A field of a table (a reference with a field number), as a command's
// argument names one.
bool IsFieldDesignator(const LangValue& argument) {
    return argument.Flags() != 0 && argument.Kind() == kKindReference && DesignatorField(argument) != 0;
}

// A text value holding the characters (at most a text's length).
LangValue TextValue(const std::string& mac) {
    // Stays undefined when no handle can be made. Otherwise the value carries the new handle, and
    // the caller must pass it to ClearValue.
    LangValue v = UndefinedValue();
    const size_t length = std::min<size_t>(mac.size(), size_t(kMaxTextChars));
    const Handle h = mac::NewHandle(int32_t(length));
    if (!h) return v;
    if (length) std::memcpy(mac::HandleData(h), mac.data(), length);
    v.SetKind(kKindText);
    v.SetU16(kOffTextLength, uint16_t(length));
    v.SetHandleAt(kOffTextHandle, h);
    return v;
}

// Stores the text into the field, read as the field's type takes it
// (dates and times through the localised readers).
void TextToField(const std::string& mac, const LangValue& field) {
    // The field's present value is read only to learn its kind, then cleared at once.
    LangValue current = UndefinedValue();
    ReadFieldByReference(field, current, 0);
    const uint8_t kind = current.Kind();
    ClearValue(current);
    LangValue text = TextValue(mac);
    LangValue out = UndefinedValue();
    switch (kind) {
        case kKindAlpha:
        case kKindString:
        case kKindText: AssignValueToField(field, text, 0); break;
        case kKindReal:
        case kKindInteger:
        case kKindLongint:
        case kKindBoolean:
        case kKindDate:
        case kKindTime:
            // A text that does not convert to the field's kind leaves the field unchanged.
            if (ConvertTextToKind(text, kind, out)) AssignValueToField(field, out, 0);
            break;
        // The BLOB gets the Mac Roman bytes themselves, with no length byte or terminator. It is
        // built from mac and not from the text value, which is cut at kMaxTextChars.
        case kKindBlob: {
            const Handle h = mac::NewHandle(int32_t(mac.size()));
            if (!h) break;
            if (!mac.empty()) std::memcpy(mac::HandleData(h), mac.data(), mac.size());
            out.SetKind(kKindBlob);
            out.SetU32(kOffBlockSize, uint32_t(mac.size()));
            out.SetHandleAt(kOffBlockHandle, h);
            AssignValueToField(field, out, 0);
            break;
        }
        default: break;  // pictures and sub-tables are left as they are
    }
    // Each path ends here, including the failed conversions, so both temporaries must be valid to
    // clear even while still undefined.
    ClearValue(out);
    ClearValue(text);
}

}  // namespace

std::u16string MacToXml(std::string_view mac) {
    // Room for one UTF-16 unit per Mac Roman byte. The converter moves dst along, and the distance
    // it moved gives the final length.
    std::u16string out(mac.size(), u'\0');
    const uint8_t* src = reinterpret_cast<const uint8_t*>(mac.data());
    uint16_t* dst = reinterpret_cast<uint16_t*>(out.data());
    StringMacToUni(nullptr, &src, &dst, dst + out.size(), uint32_t(mac.size()));
    out.resize(size_t(dst - reinterpret_cast<uint16_t*>(out.data())));
    return out;
}

std::string XmlToMac(std::u16string_view text) {
    // Starts with one byte per UTF-16 unit; the converter is told where the buffer ends, and the
    // string is then cut to what was written.
    std::string out(text.size(), '\0');
    const uint16_t* src = reinterpret_cast<const uint16_t*>(text.data());
    uint8_t* dst = reinterpret_cast<uint8_t*>(out.data());
    StringUniToMac(nullptr, &src, &dst, dst + out.size(), uint32_t(text.size()));
    out.resize(size_t(dst - reinterpret_cast<uint8_t*>(out.data())));
    return out;
}

std::u16string DateTimeText(int32_t year, int32_t month, int32_t day, uint32_t seconds) {
    char text[64];
    // Year 2024, month 3, day 5 and 3661 seconds give "2024-03-05T01:01:01". Hours wrap at a day,
    // so 90000 seconds show as "01:00:00".
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02u:%02u:%02u", int(year), int(month), int(day),
                  unsigned((seconds / 3600) % 24), unsigned((seconds / 60) % 60), unsigned(seconds % 60));
    return Ascii(text);
}

std::u16string ValueToText(const LangValue& value, bool lowerBoolean) {
    switch (value.Kind()) {
        case kKindAlpha:
        case kKindString:
        case kKindText: return MacToXml(TextViewOf(&value));
        case kKindReal: return RealText(value.Real(kOffPayload));
        case kKindDate:
            // A date carries no time, so its text ends in "T00:00:00".
            return DateTimeText(value.I16(kOffDateYear), value.I16(kOffDateMonth), value.I16(kOffDateDay), 0);
        case kKindBoolean: return BooleanWord(value.U8(kOffPayload) != 0, lowerBoolean);
        case kKindInteger: return Ascii(std::to_string(value.I16(kOffPayload)).c_str());
        case kKindLongint: return Ascii(std::to_string(value.I32(kOffPayload)).c_str());
        // A time carries no date: 3661 seconds give "0000-00-00T01:01:01".
        case kKindTime: return DateTimeText(0, 0, 0, value.U32(kOffPayload));
        case kKindBlob: {
            const mac::HandleBytes block = mac::BytesOfHandle(value.HandleAt(kOffBlockHandle));
            if (!block.data) return {};
            // The smaller of the recorded size and the handle's real size is used, with a negative
            // handle size taken as 0, so the read stays inside the block.
            const size_t size = std::min<size_t>(value.U32(kOffBlockSize), size_t(std::max(block.size, 0)));
            return MacToXml(std::string_view(reinterpret_cast<const char*>(block.data), size));
        }
        default: return {};
    }
}

std::u16string ArgumentToText(const CommandCall& call, int32_t n) {
    const LangValue* a = CommandArgument(call, n);
    if (!a) return {};
    // Fields are tested before variables, here and in TextToArgument, since a field is read and
    // written by reference and not through VariableArgument. The value read is a temporary and is
    // cleared once its text is made.
    if (IsFieldDesignator(*a)) {
        LangValue value = UndefinedValue();
        ReadFieldByReference(*a, value, 0);
        std::u16string text = ValueToText(value, true);
        ClearValue(value);
        return text;
    }
    if (ReadsAsVariable(*a)) {
        int32_t parameter = 0;
        const bool isParameter = IsParameterDesignator(*a, &parameter);
        VariableArgument variable(*a);
        // A method parameter gives its boolean word in lower case, while a plain variable keeps
        // the word as the resource has it.
        return ValueToText(variable.Value(), isParameter);
    }
    return ValueToText(*a, false);
}

void TextToArgument(const std::u16string& text, const CommandCall& call, int32_t n) {
    const LangValue* a = CommandArgument(call, n);
    if (a && IsFieldDesignator(*a)) {
        TextToField(XmlToMac(text), *a);
        return;
    }
    // An argument that is missing or names nothing that can be written is ignored without an
    // error.
    if (!a || !ReadsAsVariable(*a)) return;
    uint8_t kind = kKindUndefined;
    {
        VariableArgument variable(*a);
        kind = variable.Value().Kind();
    }
    const std::string mac = XmlToMac(text);
    uint8_t pascal[256] = {};
    // The length byte holds 255 at most, so a longer text is cut in this copy. The string and time
    // cases use the copy; the others that need the whole text read mac.
    pascal[0] = uint8_t(std::min<size_t>(mac.size(), 255));
    std::memcpy(pascal + 1, mac.data(), pascal[0]);
    switch (kind) {
        case kKindAlpha:
        case kKindString: SetOutputArgumentToText(call, int16_t(n), pascal); return;
        case kKindReal: {
            double d = 0;
            TextToReal(std::string_view(mac), &d, true);
            SetOutputArgumentToReal(call, int16_t(n), d);
            return;
        }
        case kKindInteger:
        case kKindLongint: {
            // Whole numbers are read as reals first, so a text with a fraction or an exponent goes
            // through RoundedLongOf. d starts at 0 for a text that gives no number.
            double d = 0;
            TextToReal(std::string_view(mac), &d, true);
            SetOutputArgumentToLong(call, int16_t(n), RoundedLongOf(d));
            return;
        }
        case kKindBoolean: {
            // The match is exact and case matters: "true", "1" or the localised word for true as
            // the resource has it. Any other text, an empty one included, stores false.
            const bool on = mac == "true" || mac == "1" || XmlToMac(BooleanWord(true, false)) == mac;
            SetOutputArgumentToBoolean(call, int16_t(n), on ? 1 : 0);
            return;
        }
        case kKindDate: {
            int year = 0, month = 0, day = 0;
            // Reads the front of what DateTimeText writes: "2024-03-05T00:00:00" gives 2024, 3 and
            // 5, and scanning stops at the "T". Parts that cannot be read stay 0.
            std::sscanf(mac.c_str(), "%d-%d-%d", &year, &month, &day);
            DateTimeRec date;
            date.year = int16_t(year);
            date.month = int16_t(month);
            date.day = int16_t(day);
            SetOutputArgumentToDate(call, int16_t(n), date);
            return;
        }
        case kKindTime: {
            uint32_t seconds = 0;
            TextToTime(pascal, &seconds);
            DateTimeRec time;
            // The seconds since midnight are split again: 3661 gives 1 hour, 1 minute, 1 second.
            // Hours are not wrapped at 24 here, unlike in DateTimeText.
            time.hour = int16_t(seconds / 3600);
            time.minute = int16_t((seconds / 60) % 60);
            time.second = int16_t(seconds % 60);
            SetOutputArgumentToTime(call, int16_t(n), time);
            return;
        }
        case kKindText:
        case kKindUndefined:
        case kKindInt64:
            // The limit of 254 keeps the Pascal copy complete. A text of 300 characters goes
            // through the buffer setter instead, and one beyond kMaxTextChars loses its end.
            if (mac.size() <= size_t(kShortStringLimit))
                SetOutputArgumentToText(call, int16_t(n), pascal);
            else
                SetOutputArgumentToTextBuffer(call, int16_t(n), reinterpret_cast<const uint8_t*>(mac.data()),
                                              int32_t(std::min<size_t>(mac.size(), size_t(kMaxTextChars))));
            return;
        default: return;
    }
}

void CollectElementText(const xc::DOMNode* element, std::u16string& text, std::u16string* cdata) {
    // Both outputs are appended to and not emptied, which the recursion below needs; a caller
    // wanting only this element's text must pass empty strings.
    if (element == nullptr) return;
    for (const xc::DOMNode* child = element->getFirstChild(); child; child = child->getNextSibling()) {
        switch (child->getNodeType()) {
            case xc::DOMNode::TEXT_NODE:
                if (const XMLCh* v = child->getNodeValue()) text += v;
                break;
            case xc::DOMNode::CDATA_SECTION_NODE:
                if (cdata)
                    if (const XMLCh* v = child->getNodeValue()) *cdata += v;
                break;
            // Entity nodes are entered because their text belongs to the element. Child elements
            // are not: for <a>x<b>y</b>z</a> the text of a is "xz".
            case xc::DOMNode::ENTITY_REFERENCE_NODE:
            case xc::DOMNode::ENTITY_NODE: CollectElementText(child, text, cdata); break;
            default: break;
        }
    }
}

bool IsValidElementPath(std::u16string_view path) {
    // Only one leading "/" is dropped. "//a" leaves an empty first name and is refused, as is
    // "a/", whose last name is empty.
    if (!path.empty() && path[0] == u'/') path.remove_prefix(1);
    if (path.empty()) return false;
    while (true) {
        const size_t slash = path.find(u'/');
        // In the last segment slash is npos, and substr then takes all that is left.
        std::u16string_view segment = path.substr(0, slash);
        std::u16string_view name = segment;
        const size_t open = segment.find(u'[');
        const size_t close = segment.find(u']');
        if (open != std::u16string_view::npos || close != std::u16string_view::npos) {
            // Brackets must come as a pair, in order, with "]" as the last character: "a[1]"
            // passes, while "a[1", "a]1[", "a[1]b" and "a[1][2]" fail.
            if (open == std::u16string_view::npos || close == std::u16string_view::npos || close < open ||
                close != segment.size() - 1)
                return false;
            const std::u16string_view digits = segment.substr(open + 1, close - open - 1);
            int64_t index = 0;
            // Nine digits at most keep the index below 1,000,000,000, so the sum cannot overflow.
            if (digits.empty() || digits.size() > 9) return false;
            for (const char16_t c : digits) {
                if (c < u'0' || c > u'9') return false;
                index = index * 10 + (c - u'0');
            }
            // "a[0]" is refused, since the index counts from 1; leading zeros are accepted, so
            // "a[007]" passes as 7.
            if (index <= 0) return false;
            name = segment.substr(0, open);
        }
        // The name check takes a terminated string, and a view into the path has no terminator at
        // its end, hence the copy.
        const std::u16string copy(name);
        if (copy.empty() || !xc::XMLChar1_0::isValidName(copy.c_str())) return false;
        if (slash == std::u16string_view::npos) return true;
        path.remove_prefix(slash + 1);
    }
}

std::string GetCurrentStatementText() { return {}; }

}  // namespace xmlcmd
