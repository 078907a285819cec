// The number functions of the value commands (see NumberFunctions.h).
#include "language/values/NumberFunctions.h"

#include <cmath>

#include "toolbox/intl/NumberRoutines.h"

namespace lang {

double CutThroughText(double x) {
    uint8_t text[256];
    RealToText(&x, text, true);
    for (int32_t i = 1; i <= text[0]; ++i) {
        if (text[i] == '.') {
            text[0] = uint8_t(i - 1);
            break;
        }
    }
    double cut = 0;
    TextToReal(text, &cut, true);
    return cut;
}

double IntegerPartOfReal(double x) { return (x > 0 && x < 1e13) ? CutThroughText(x) : std::floor(x); }

double ElementaryFunctionOf(int16_t command, double real) {
    const long double x = real;
    long double y = 0;
    switch (command) {
        case 17: y = sinl(x); break;
        case 18: y = cosl(x); break;
        case 19: y = tanl(x); break;
        case 20: y = atanl(x); break;
        // log2 e and ln 2 to the full 64-bit significand of the formulas.
        case 21: y = exp2l(x * 1.442695040888963407359924681001892137L); break;
        case 22: y = 0.693147180559945309417232121458176568L * log2l(x); break;
        default: return 0;
    }
    return double(y);
}

double SquareRootOf(double x) {
    // The root itself: the power 0.5 would keep pow's last-place error.
    return std::sqrt(x);
}

double RoundHalfAway(double x, int32_t places) {
    const double scale = places != -1 ? std::pow(10.0, places) : 1.0;
    if (places != -1) x *= scale;
    const bool negative = x < 0;
    double a = negative ? -x : x;
    const double whole = std::floor(a);
    a = std::floor(a + (a - whole < 0.4999999 ? 0.5 : 0.51));
    if (negative) a = -a;
    return places != -1 ? a / scale : a;
}

double RoundOrCutOf(int16_t command, double x, double places) {
    const double scale = std::pow(10.0, places);
    double y = x * scale;
    y = command == kRoundCommand ? RoundHalfAway(y, -1) : std::floor(y + 9e-09);
    return y / scale;
}

}  // namespace lang
