// Builders the language tests share: Pascal strings from C++ text,
// language values of the common kinds, and a recorder of action errors (texts own a new block, which the
// test frees or hands to a variable).
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>

#include "language/values/LangValueOps.h"

namespace lang::test_values {

using PString = std::array<uint8_t, 256>;

inline PString P(const std::string& s) {
    PString p{};
    p[0] = uint8_t(std::min<size_t>(s.size(), 255));
    std::memcpy(p.data() + 1, s.data(), p[0]);
    return p;
}

inline LangValue Longint(int32_t n) {
    LangValue v = UndefinedValue();
    SetValueToLongint(v, n);
    return v;
}

inline LangValue Real(double d) {
    LangValue v = UndefinedValue();
    SetValueToReal(v, d);
    return v;
}

inline LangValue Integer(int16_t n) {
    LangValue v = UndefinedValue();
    v.SetKind(kKindInteger);
    v.SetI16(kOffPayload, n);
    return v;
}

inline LangValue Text(const std::string& s) {
    LangValue v = UndefinedValue();
    SetValueToText(P(s).data(), v);
    return v;
}

// A Pascal string held in place, for calls that keep its address.
struct PStr {
    explicit PStr(const std::string& s) {
        bytes[0] = uint8_t(std::min<size_t>(s.size(), 255));
        std::memcpy(bytes + 1, s.data(), bytes[0]);
    }
    uint8_t bytes[256] = {};
    const uint8_t* p() const { return bytes; }
};

// The characters of a Pascal string.
inline std::string StringOf(const uint8_t* pascal) {
    return std::string(reinterpret_cast<const char*>(pascal + 1), pascal[0]);
}

// The value as text, at most 255 characters.
inline std::string TextOf(const LangValue& v) {
    uint8_t buffer[256];
    GetValueString255(v, buffer);
    return std::string(reinterpret_cast<const char*>(buffer + 1), buffer[0]);
}

// The last action error reported, with a count of reports; install
// RecordActionError as the reporter to fill it.
struct ActionReport {
    int16_t action = 0;
    int16_t error = 0;
    int32_t calls = 0;
};
inline ActionReport gActionReport;
inline void RecordActionError(int16_t action, int16_t error) {
    gActionReport = {action, error, gActionReport.calls + 1};
}

}  // namespace lang::test_values
