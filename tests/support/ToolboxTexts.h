// Texts the toolbox tests build and read back: toolbox texts from C++
// strings in a named set, a text's characters as a C++ string, and the
// file kinds the file tests use most.
#pragma once

#include <cstdint>
#include <string>

#include "platform/toolbox/FourCharCode.h"
#include "tests/support/PascalStrings.h"
#include "toolbox/strings/VUniString.h"
#include "toolbox/strings/VValue.h"

namespace test_support {

inline VText AnsiText(const std::string& s) {
    VText t;
    t.FromCString(s.c_str(), kCharSetAnsi);
    return t;
}

inline VText Utf8Text(const std::string& s) {
    VText t;
    t.SetFromChars(s.c_str(), 0, int32_t(s.size()), kCharSetUTF8, nullptr);
    return t;
}

// Each character's low byte: enough for the ASCII texts the tests compare.
inline std::string Narrow(const VString& s) {
    std::string out;
    for (int32_t i = 1; i <= s.GetLength(); ++i) out.push_back(char(s.GetUniCharAt(i)));
    return out;
}

inline std::u16string Utf16Of(const VString& s) {
    std::u16string out;
    for (int32_t i = 1; i <= s.GetLength(); ++i) out.push_back(char16_t(s.GetUniCharAt(i)));
    return out;
}

// The text in a set, as a C string of at most 255 bytes.
inline std::string CStringOf(const VString& s, int32_t charset) {
    char buffer[256];
    s.ToCString(buffer, sizeof buffer, charset);
    return buffer;
}

inline std::string MacOf(const VString& s) { return CStringOf(s, kCharSetMac); }
inline std::string AnsiOf(const VString& s) { return CStringOf(s, kCharSetAnsi); }

// The bytes an 8-bit string keeps, as they are.
inline std::string StoredBytes(const VString& s) {
    std::string out(static_cast<const char*>(s.LockBuffer()), size_t(s.GetLength()));
    s.UnlockBuffer();
    return out;
}

// A value as its text in the ANSI set.
inline std::string TextOfValue(const VValue& v) {
    VStr<255> s;
    v.GetText(s, nullptr, -1);
    char buffer[300];
    s.ToCString(buffer, sizeof buffer, kCharSetAnsi);
    return buffer;
}

// The text as UTF-8, whatever its length.
inline std::string Utf8Of(const VString& s) {
    std::string out(size_t(s.GetLength()) * 3 + 1, '\0');
    const int32_t n = s.ToBlock(out.data(), 0, int32_t(out.size()), kCharSetUTF8);
    out.resize(size_t(n > 0 ? n : 0));
    return out;
}

// The file kinds the file tests use most.
constexpr uint32_t kTypeText = mac::FourCharCode("TEXT");
constexpr uint32_t kExtTxt = 0x54585400;  // "TXT"

}  // namespace test_support
