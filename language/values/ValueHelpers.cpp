// A value read as a 32-bit number, and a number stored into a value.
#include "language/values/ValueHelpers.h"

#include <cstring>

#include "language/values/RealRounding.h"
#include "toolbox/intl/NumberRoutines.h"

namespace lang {

int32_t GetValueAsLong(const LangValue& value) {
    switch (value.Kind()) {
        case kKindLongint: return value.I32(kOffPayload);
        case kKindInt64: {
            int64_t n = 0;
            std::memcpy(&n, value.bytes + kOffPayload, 8);
            return int32_t(uint32_t(uint64_t(n)));
        }
        case kKindReal: {
            return int32_t(uint32_t(uint64_t(RealRoundedToInt64(value.Real(kOffPayload)))));
        }
        default: return 0;
    }
}

void SetValueToShort(int32_t number, LangValue& value) {
    switch (value.Kind()) {
        case kKindInt64: {
            const int64_t n = number;
            std::memcpy(value.bytes + kOffPayload, &n, 8);
            return;
        }
        case kKindLongint: value.SetI32(kOffPayload, number); return;
        default:
            value.SetKind(kKindReal);
            value.SetReal(kOffPayload, double(number));
            return;
    }
}

}  // namespace lang
