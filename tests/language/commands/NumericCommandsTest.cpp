// Tests of the numeric functions: the rounding and remainder rules, the
// long remainders without a value answered 0 and real ones NaN, the
// tolerance and the elementary functions against MPFR's correctly rounded
// results.
#include "language/commands/NumericCommands.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <random>

#include "engine/core/NumberText.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"
#include "tests/language/commands/ValueCommandCall.h"
#include "tests/support/KillAtMoment.h"

#ifdef Q7_HAVE_MPFR
#include <mpfr.h>
#endif

namespace lang {
namespace {

using namespace test_values;

double RealOf(int16_t number, std::initializer_list<LangValue> arguments) {
    ValueCall call(number, arguments);
    const auto bodies = NumericCommandBodies();
    for (const CommandBodyEntry& b : bodies)
        if (b.number == number) call.Run(b.body);
    return call.Real();
}

int32_t LongOf(int16_t number, std::initializer_list<LangValue> arguments) {
    ValueCall call(number, arguments, kKindLongint);
    for (const CommandBodyEntry& b : NumericCommandBodies())
        if (b.number == number) call.Run(b.body);
    return call.Long();
}

TEST(NumericCommandsTest, RoundingAndParts) {
    struct Case {
        int16_t number;
        double x, places, expected;
    };
    const Case cases[] = {
        {8, -2.5, 0, -3},     {8, 2.7, 0, 2},        {8, 1e15 + 0.5, 0, 1e15}, {9, -2.75, 0, 0.75},
        {9, 3.5, 0, 0.5},     {94, 2.4999999, 0, 3}, {94, -2.5, 0, -3},        {94, 2.4999, 0, 2},
        {94, 1.005, 2, 1.01}, {95, 2.999, 2, 2.99},  {95, -1.234, 2, -1.24},   {95, 7.0, 0, 7},
    };
    for (const Case& c : cases) {
        const double got = c.number == 8 || c.number == 9 ? RealOf(c.number, {Real(c.x)})
                                                          : RealOf(c.number, {Real(c.x), Longint(int32_t(c.places))});
        EXPECT_DOUBLE_EQ(got, c.expected) << c.number << "(" << c.x << "; " << c.places << ")";
    }
    // Into a longint slot a real's integer part is rounded instead.
    EXPECT_EQ(LongOf(8, {Real(2.7)}), 3);
    EXPECT_EQ(LongOf(8, {Longint(-7)}), -7);
    EXPECT_EQ(LongOf(9, {Real(2.5)}), 0);
    EXPECT_EQ(RealOf(9, {Longint(3)}), 0);
    EXPECT_EQ(LongOf(94, {Real(2.5), Longint(0)}), 3);
    EXPECT_EQ(LongOf(99, {Longint(-5)}), 5);
    EXPECT_EQ(RealOf(99, {Real(-1.5)}), 1.5);
}

TEST(NumericCommandsTest, RemaindersFollowTheDividendNeverTrapAndAreNaNWithoutAQuotient) {
    EXPECT_EQ(LongOf(98, {Longint(7), Longint(-2)}), 1);
    EXPECT_EQ(LongOf(98, {Longint(-7), Longint(2)}), -1);
    EXPECT_EQ(LongOf(98, {Longint(7), Longint(0)}), 0);
    EXPECT_EQ(LongOf(98, {Longint(INT32_MIN), Longint(-1)}), 0);
    EXPECT_EQ(LongOf(98, {Longint(INT32_MIN), Longint(7)}), INT32_MIN % 7);
    // Reals are rounded to integers first, the quotient cut toward zero.
    EXPECT_EQ(RealOf(98, {Real(7.4), Real(-2)}), 1);
    EXPECT_EQ(RealOf(98, {Real(-7), Longint(2)}), -1);
    // No quotient: 7 - inf x 0 is NaN, in a longint slot 0.
    EXPECT_TRUE(std::isnan(RealOf(98, {Real(7), Real(0)})));
    EXPECT_TRUE(std::isnan(RealOf(98, {Longint(7), Real(0)})));
    EXPECT_EQ(LongOf(98, {Real(7), Real(0)}), 0);
    EXPECT_TRUE(std::isnan(RealOf(98, {Real(1e300), Real(0.2)})));  // 0.2 is rounded to a divisor of 0
}

TEST(NumericCommandsTest, ToleranceTakesOnlySmallValues) {
    const double before = NumberTextState().realEpsilon;
    double seen = -1;
    static double* gSeen;
    gSeen = &seen;
    SetNumericCommandHooks({nullptr, [](double t) { *gSeen = t; }});
    ValueCall(623, {Real(0.01)}).Run(RealToleranceCommand);
    EXPECT_EQ(NumberTextState().realEpsilon, before);
    EXPECT_EQ(seen, -1);
    ValueCall(623, {Real(0.0005)}).Run(RealToleranceCommand);
    EXPECT_EQ(NumberTextState().realEpsilon, 0.0005);
    EXPECT_EQ(seen, 0.0005);
    NumberTextState().realEpsilon = before;
    SetNumericCommandHooks({});
}

TEST(NumericCommandsTest, CurrencyRoundingAndTheEuroItself) {
    EXPECT_DOUBLE_EQ(RoundHalfAway(1234.5, 0), 1235);
    EXPECT_DOUBLE_EQ(RoundHalfAway(-0.125, 2), -0.13);
    const uint8_t itl[3] = {'I', 'T', 'L'}, dem[3] = {'D', 'E', 'M'}, esp[3] = {'E', 'S', 'P'};
    EXPECT_EQ(CurrencyDecimals(itl), 0);
    EXPECT_EQ(CurrencyDecimals(esp), 0);
    EXPECT_EQ(CurrencyDecimals(dem), 2);
    // A currency into itself comes back unrounded.
    EXPECT_EQ(RealOf(676, {Real(1.23456), Text("DEM"), Text("DEM")}), 1.23456);
    // Without a rate the amount is 0, and the failure shows.
    EXPECT_EQ(RealOf(676, {Real(100), Text("XXX"), Text("EUR")}), 0);
}

// A structure file on disk holding the rates of three currencies.
class EuroRatesTest : public ::testing::Test {
protected:
    void SetUp() override {
        fPath = std::filesystem::temp_directory_path() / ("q7-euro-" + std::to_string(getpid()) + ".rsrc");
        fPrevious = mac::CurResFile();
        mac::CreateResourceFile(fPath.string());
        gStructure = mac::OpenResourceFile(fPath.string());
        ASSERT_GE(gStructure, 0);
        mac::UseResFile(gStructure);
        int16_t id = 128;
        for (const auto& [code, rate] : {std::pair{"ITL", 1936.27}, {"ESP", 166.386}, {"DEM", 1.95583}}) {
            const Handle h = mac::NewHandle(8);
            std::memcpy(mac::HandleData(h), &rate, 8);
            const uint8_t name[4] = {3, uint8_t(code[0]), uint8_t(code[1]), uint8_t(code[2])};
            mac::AddResourceToFile(h, 0x6575726F, id++, name);
        }
        // Rates are looked up in the structure file, not the current one.
        mac::UseResFile(fPrevious);
        SetNumericCommandHooks({[] { return gStructure; }, nullptr});
    }
    void TearDown() override {
        SetNumericCommandHooks({});
        mac::CloseResourceFile(gStructure);
        mac::UseResFile(fPrevious);
        std::filesystem::remove(fPath);
    }
    static inline int16_t gStructure = -1;
    std::filesystem::path fPath;
    int16_t fPrevious = 0;
};

TEST_F(EuroRatesTest, ConversionsRoundToTheTargetCurrency) {
    const int16_t current = mac::CurResFile();
    // 1000 / 1936.27 * 166.386 = 85.93...: pesetas have no decimals.
    EXPECT_EQ(RealOf(676, {Real(1000), Text("ITL"), Text("ESP")}), 86);
    EXPECT_DOUBLE_EQ(RealOf(676, {Real(100), Text("DEM"), Text("EUR")}), 51.13);
    EXPECT_DOUBLE_EQ(RealOf(676, {Real(10), Text("EUR"), Text("DEM")}), 19.56);
    EXPECT_EQ(LongOf(676, {Real(100), Text("DEM"), Text("EUR")}), 51);
    EXPECT_EQ(mac::CurResFile(), current);
}

// Distance in units in the last place between two finite doubles.
int64_t UlpDistance(double a, double b) {
    auto ordered = [](double d) {
        const int64_t i = std::bit_cast<int64_t>(d);
        return i < 0 ? INT64_MIN - i : i;
    };
    const int64_t x = ordered(a), y = ordered(b);
    return x > y ? x - y : y - x;
}

#ifdef Q7_HAVE_MPFR
// A million seeded arguments a function, drawn from one sequence in the
// functions' order. The functions are checked in lanes (one process per
// core), each lane drawing the whole sequence and checking its share.
TEST(NumericCommandsTest, ElementaryFunctionsWithinOneUlpOfMpfr) {
    using MpfrFunction = int (*)(mpfr_ptr, mpfr_srcptr, mpfr_rnd_t);
    struct Function {
        int16_t number;
        MpfrFunction reference;
        double low, high;  // arguments drawn from here
    };
    const Function functions[] = {
        {17, mpfr_sin, -1e4, 1e4},  {18, mpfr_cos, -1e4, 1e4}, {19, mpfr_tan, -1e4, 1e4},
        {20, mpfr_atan, -1e6, 1e6}, {21, mpfr_exp, -700, 709}, {22, mpfr_log, 0, 1},
    };
    const int32_t lanes = test_support::KillLanes();
    test_support::RunInLanes(lanes, [&](int32_t lane) {
        std::mt19937_64 random(37);
        mpfr_t in, out;
        mpfr_init2(in, 53);
        mpfr_init2(out, 53);
        for (size_t n = 0; n < std::size(functions); ++n) {
            const Function& f = functions[n];
            const bool mine = int32_t(n % size_t(lanes)) == lane;
            std::uniform_real_distribution<double> spread(f.low, f.high);
            std::uniform_int_distribution<int> exponent(-1000, 1000);
            int64_t worst = 0;
            double worstAt = 0;
            // One call a function, its argument and a fresh result slot set
            // for each draw: a real owns nothing to free between them.
            ValueCall call(f.number, {Real(0)});
            for (int i = 0; i < 1000000; ++i) {
                // Logarithms over the whole range of magnitudes.
                const double x =
                    f.number == 22 ? std::ldexp(0.5 + spread(random) / 2, exponent(random)) : spread(random);
                if (!mine) continue;
                call.Argument(1) = Real(x);
                call.ResultSlot() = Slot(kKindReal);
                call.Run(ElementaryFunctionCommand);
                mpfr_set_d(in, x, MPFR_RNDN);
                f.reference(out, in, MPFR_RNDN);
                const int64_t d = UlpDistance(call.Real(), mpfr_get_d(out, MPFR_RNDN));
                if (d > worst) {
                    worst = d;
                    worstAt = x;
                }
            }
            if (mine) {
                EXPECT_LE(worst, 1) << "command " << f.number << " at " << worstAt;
            }
        }
        mpfr_clear(in);
        mpfr_clear(out);
    });
}
#endif

TEST(NumericCommandsTest, ExponentOfSevenHundredIsExact) {
    // Double arithmetic through powers of two misses e^700 by 256 units.
    const double e700 = RealOf(21, {Real(700)});
    EXPECT_LE(UlpDistance(e700, double(expl(700.0L))), 1);
    EXPECT_LE(UlpDistance(RealOf(22, {Real(10)}), double(logl(10.0L))), 1);
}

}  // namespace
}  // namespace lang
