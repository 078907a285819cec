// The number functions of the value commands (see NumberFunctions.h).
#include "language/values/NumberFunctions.h"

#include <algorithm>
#include <cmath>

#include "engine/core/NumberText.h"
#include "toolbox/intl/NumberRoutines.h"

namespace lang {

namespace {

// Whether the text of a positive x below 10^13 keeps floor(x) as its whole
// part. The text holds 19 significant digits, and its noise rounding carries
// into the whole part only when every fractional digit before the noise
// digits is a nine: x's distance below the next whole number then is under
// 10^-count, the 19-digit rounding's own error a tenth of that at most.
bool TextKeepsFloor(double x, double whole) {
    const int32_t noiseSetting = NumberTextState().realNoiseDigits;
    const int32_t noise = noiseSetting > 0 ? noiseSetting : 5;
    int32_t digits = 0;  // of the whole part, none below 1
    for (double ten = 1; ten <= whole && digits < 14; ten *= 10) ++digits;
    const int32_t count = 19 - noise - std::max(digits, 1);  // fractional digits before the noise
    if (count < 1) return false;
    static constexpr double kTenths[] = {1,     1e-1,  1e-2,  1e-3,  1e-4,  1e-5,  1e-6,
                                         1e-7,  1e-8,  1e-9,  1e-10, 1e-11, 1e-12, 1e-13,
                                         1e-14, 1e-15, 1e-16, 1e-17, 1e-18};
    return (whole + 1) - x > 2 * kTenths[std::min(count, 18)];
}

}  // namespace

double CutThroughText(double x) {
    // The text's whole part is floor(x) unless its rounding carries into it; a real too small
    // for the fixed form is written with an exponent, which the cut reads otherwise.
    if (x >= 1e-6 && x < 1e13) {
        const double whole = std::floor(x);
        // A whole part of zero stays +0, as the text "0" reads back, under every rounding direction.
        if (TextKeepsFloor(x, whole)) return whole >= 1 ? whole : 0.0;
    }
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
