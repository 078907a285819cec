// The fibers of FiberTest.ValuesHeldAcrossASwitchComeBackAsTheyWere, built
// optimized whatever the build (a test build is not), so that the switches are
// inlined and the values held across them stay in registers.
#pragma GCC optimize("O2")
#include "HeldAcrossSwitch.h"

namespace fiber_probe {
namespace {

volatile uint64_t gPasserRounds = 50;

[[gnu::always_inline]] inline void Pass(Passer& p, uint64_t round) {
    if (round % 3 == 2)
        fiber::Fiber::Suspend();
    else
        fiber::Fiber::PassTo(p.other);
}

}  // namespace

void PassesWithValuesHeld(void* argument) {
    Passer& p = *static_cast<Passer*>(argument);
    fiber::Fiber::Suspend();  // both have run before either passes on
    for (uint64_t round = 0; round < gPasserRounds; ++round) {
        const volatile uint64_t source = p.seed * 1000 + round;
        const uint64_t s = source;
        uint64_t i0 = s * 3, i1 = s ^ 0x55, i2 = s + 7, i3 = s * s, i4 = s >> 1, i5 = s | 0x100, i6 = s * 11,
                 i7 = s - 5, i8 = s ^ 0xF0F0, i9 = s * 13, i10 = s + 99, i11 = s * 17;
        double d0 = double(s) * 0.5, d1 = double(s) + 0.25, d2 = double(s) * 3.0, d3 = double(s) - 1.5,
               d4 = double(s) / 7.0, d5 = double(s) * double(s), d6 = double(s) + 9.75, d7 = double(s) * 1.125,
               d8 = double(s) - 0.0625, d9 = double(s) * 2.5, d10 = double(s) / 3.0, d11 = double(s) + 100.5,
               d12 = double(s) * 0.75, d13 = double(s) - 42.0, d14 = double(s) * 6.0, d15 = double(s) / 9.0;
        // Made opaque, so that they must be held across the switch rather than worked out after it.
        asm volatile("" : "+r"(i0), "+r"(i1), "+r"(i2), "+r"(i3), "+r"(i4), "+r"(i5), "+r"(i6), "+r"(i7));
        asm volatile("" : "+r"(i8), "+r"(i9), "+r"(i10), "+r"(i11));
        asm volatile("" : "+x"(d0), "+x"(d1), "+x"(d2), "+x"(d3), "+x"(d4), "+x"(d5), "+x"(d6), "+x"(d7));
        asm volatile("" : "+x"(d8), "+x"(d9), "+x"(d10), "+x"(d11), "+x"(d12), "+x"(d13), "+x"(d14), "+x"(d15));
        Pass(p, round);
        const uint64_t t = source;
        const bool same =
            i0 == t * 3 && i1 == (t ^ 0x55) && i2 == t + 7 && i3 == t * t && i4 == t >> 1 && i5 == (t | 0x100) &&
            i6 == t * 11 && i7 == t - 5 && i8 == (t ^ 0xF0F0) && i9 == t * 13 && i10 == t + 99 && i11 == t * 17 &&
            d0 == double(t) * 0.5 && d1 == double(t) + 0.25 && d2 == double(t) * 3.0 && d3 == double(t) - 1.5 &&
            d4 == double(t) / 7.0 && d5 == double(t) * double(t) && d6 == double(t) + 9.75 &&
            d7 == double(t) * 1.125 && d8 == double(t) - 0.0625 && d9 == double(t) * 2.5 &&
            d10 == double(t) / 3.0 && d11 == double(t) + 100.5 && d12 == double(t) * 0.75 &&
            d13 == double(t) - 42.0 && d14 == double(t) * 6.0 && d15 == double(t) / 9.0;
        if (!same) ++p.wrong;
    }
    for (;;) fiber::Fiber::Suspend();
}

}  // namespace fiber_probe
