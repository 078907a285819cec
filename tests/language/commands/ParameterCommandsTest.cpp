// The database parameter commands through the installed parameters, the
// segment test and the form property without forms.
#include "language/commands/ParameterCommands.h"

#include <gtest/gtest.h>

#include "engine/cache/CacheProcess.h"

#include "tests/language/commands/DataCommandCall.h"

namespace lang::test_data {
namespace {

using test_values::Longint;
using test_values::Text;

// Holds what the database hook was last called with. The hook replaces the whole record on every
// call, so a test has to check one command's arguments before it runs the next.
struct ParameterCall {
    int16_t table = 0, selector = 0;
    bool set = false;
    int32_t value = 0;
    std::string text;
};
ParameterCall gLast;

class ParameterCommandsTest : public DataCommandsTest {
protected:
    void SetUp() override {
        DataCommandsTest::SetUp();
        gLast = {};
        ParameterCommandHooks hooks;
        hooks.databaseParameter = [](int16_t table, int16_t selector, bool set, int32_t value, uint8_t* text) {
            // The text is a length byte followed by its characters, so the string starts one byte
            // in and takes its size from text[0]: the bytes 3, a, b, c are kept as "abc".
            gLast = {table, selector, set, value, std::string(reinterpret_cast<char*>(text) + 1, text[0])};
            // A read of selector 36 answers through the same buffer. The 6 bytes copied are the
            // length 5 and the five letters; the terminating zero of the literal is left out.
            if (!set && selector == 36) std::memcpy(text, "\x05ready", 6);
            // Ten times the selector, so that reading selector 4 has to give 40. This shows both
            // that the selector arrived and that the hook's answer came back.
            return int32_t(selector * 10);
        };
        SetParameterCommandHooks(hooks);
    }
    void TearDown() override {
        SetParameterCommandHooks({});
        DataCommandsTest::TearDown();
    }
    static LangValue Variable(const char* name) {
        LangValue v = UndefinedValue();
        // Clearing all bytes first leaves zero in every field that is not set below, the scope
        // among them.
        std::memset(v.bytes, 0, sizeof v.bytes);
        v.SetKind(1);
        v.SetU8(kOffFlags, 1);
        v.SetU8(kOffPtrName, uint8_t(std::strlen(name)));
        std::memcpy(v.bytes + kOffPtrName + 1, name, std::strlen(name));
        // Element -1 stands for the variable as a whole and not for one of its elements.
        v.SetI32(kOffPtrElement, -1);
        return v;
    }
};

TEST_F(ParameterCommandsTest, ParametersGoToTheDatabaseWithTheirTable) {
    fRecord->defaultTable = 0;
    EXPECT_EQ(RunReal(643, {Longint(4)}), 40);
    EXPECT_EQ(gLast.table, 1);  // no default table: table 1
    EXPECT_FALSE(gLast.set);
    ASSERT_EQ(Run(642, {TableArg(kT), Longint(9), Longint(77)}), 0);
    EXPECT_TRUE(gLast.set);
    EXPECT_EQ(gLast.value, 77);
    ASSERT_EQ(Run(642, {Longint(666), Text("charset")}), 0);
    EXPECT_EQ(gLast.text, "charset");
    // Parameter 36 reads its text into the variable after the number.
    ASSERT_EQ(Run(643, {Longint(36), Variable("t")}), 0);
    EXPECT_EQ(test_values::TextOf(Load("t")), "ready");
    Drop("t");
}

TEST_F(ParameterCommandsTest, NoSegmentIsMissingAndNoFormIsFound) {
    LangValue r = UndefinedValue();
    ASSERT_EQ(Run(716, {}, &r), 0);
    EXPECT_EQ(r.U8(kOffPayload), 0);
    Store("p", Longint(0));
    ASSERT_EQ(Run(969, {TableArg(kT), Text("Input"), Longint(0), Variable("p")}), 0);
    EXPECT_EQ(Load("p").I32(kOffPayload), 1);
    Store("p", Text("x"));
    // The same call now answers 7, because p holds text; with a longint in p it was accepted just
    // above.
    EXPECT_EQ(Run(969, {TableArg(kT), Text("Input"), Longint(0), Variable("p")}), 7);
    Drop("p");
}

TEST_F(ParameterCommandsTest, FlushBuffersMakesTheCacheProcessFlushAtItsNextRound) {
    CacheProcessHooks hooks;
    hooks.databaseOpen = [] { return true; };
    // The interval is so long that no round flushes because of elapsed time, which leaves command
    // 297 as the reason for the pass counted at the end.
    hooks.flushInterval = [] { return int32_t(1000000); };
    SetCacheProcessHooks(hooks);
    RunCacheProcessRound();  // the interval starts
    // The count is taken as a base and compared relatively, so passes completed earlier do not
    // matter.
    const uint32_t passes = CacheProcessPassesCompleted();
    RunCacheProcessRound();
    EXPECT_EQ(CacheProcessPassesCompleted(), passes);
    ASSERT_EQ(Run(297, {}), 0);
    RunCacheProcessRound();
    EXPECT_EQ(CacheProcessPassesCompleted(), passes + 1);
    ResetCacheProcess();
    SetCacheProcessHooks({});
}

}  // namespace
}  // namespace lang::test_data
