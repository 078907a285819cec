// The entry, the request call and its error store, the handle service and
// the moves of strings and texts in both character sets.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "plugins/support/PluginApi.h"
#include "plugins/support/TextParameters.h"
#include "tests/plugins/support/FakeEngine.h"
#include "tests/plugins/support/PluginMainForTests.h"

namespace plugin_tests {

// The one record shared by PluginMain, which fills it, and the tests, which read it. It is
// returned by reference, so the fixture can clear it by assignment.
MainCall& LastMainCall() {
    static MainCall call;
    return call;
}

}  // namespace plugin_tests

// The entry point that QSevenPack calls in this test program. It keeps the block by value, so a
// test can look at it after the call has returned; the pointers inside still lead to the test's
// own variables.
void PluginMain(int32_t selector, PA_PluginParameters params) {
    plugin_tests::MainCall& call = plugin_tests::LastMainCall();
    call.selector = selector;
    call.block = *params;
    ++call.calls;
}

namespace plugin_entry_tests {

using fake_engine::FakeEngine;
using q7plugin::EngineBlock;

class PluginEntry : public ::testing::Test {
protected:
    void SetUp() override {
        // The order matters. Reset restores the fake's call id, Initialise hands that id to the
        // plug-in code, and ClearLog then lets the test start with an empty log.
        FakeEngine::Get().Reset();
        FakeEngine::Get().Initialise();
        FakeEngine::Get().ClearLog();
        // Cleared after Initialise, because that call goes through QSevenPack and so reaches
        // PluginMain as well.
        plugin_tests::LastMainCall() = {};
        // These switches stay set from one call to the next, so each test starts from the same
        // choice: ANSI characters, C strings and no terminating zero.
        PA_UseAnsiCharacters();
        PA_UseCStrings();
        PA_ReturnNullTerminatedText(0);
    }
    // A request that passes a pointer registers it for the time of the call. A count above 0 here
    // means that some function did not release what it registered.
    void TearDown() override { EXPECT_EQ(FakeEngine::Get().AddressCount(), 0u) << "an address stayed registered"; }
};

TEST_F(PluginEntry, TheInitialiseCallsKeepTheCallbackAndAnswerTheInterfaceVersion) {
    for (int32_t selector : {-1, -200}) {
        // The version goes in as 0, so the 1632 read afterwards can only have been written by the
        // call.
        q7plugin::PluginInitBlock init{0xF0010808, 20, 3, FakeEngine::Get().CallId(), 0};
        int32_t result = -1;
        void* data = nullptr;
        QSevenPack(selector, &init, &data, &result);
        EXPECT_EQ(init.interfaceVersion, 1632u) << selector;
        EXPECT_EQ(plugin_tests::LastMainCall().selector, selector);
    }
    // Another selector leaves the block and the callback alone.
    q7plugin::PluginInitBlock other{0xF0010808, 20, 3, 0x9999, 77};
    int32_t result = -1;
    void* data = nullptr;
    QSevenPack(7, &other, &data, &result);
    EXPECT_EQ(other.interfaceVersion, 77u);
    EXPECT_EQ(plugin_tests::LastMainCall().selector, 7);
    FakeEngine::Get().ClearLog();
    // The fake ignores a call with an id other than its own. Had selector 7 replaced the kept id
    // with 0x9999, the handle would be 0 and the log empty.
    EXPECT_NE(PA_NewHandle(4), 0u);  // still sent with the first id
    EXPECT_EQ(FakeEngine::Get().Requests(), std::vector<int16_t>{-434});
}

TEST_F(PluginEntry, PluginMainGetsParamsResultAndDataInThatOrder) {
    int32_t first = 11, second = 22;
    void* params[2] = {&first, &second};
    int32_t result = -1;
    void* data = nullptr;
    QSevenPack(5, params, &data, &result);
    const q7plugin::PluginBlock& b = plugin_tests::LastMainCall().block;
    EXPECT_EQ(b.params, static_cast<void*>(params));
    EXPECT_EQ(b.result, static_cast<void*>(&result));
    EXPECT_EQ(b.data, &data);
    // PA_GetLongParameter takes a pointer to a block it may change, and b is const, hence the
    // copy.
    q7plugin::PluginBlock copy = b;
    EXPECT_EQ(PA_GetLongParameter(&copy, 1), 11);  // parameter 1 is element 0
    EXPECT_EQ(PA_GetLongParameter(&copy, 2), 22);
}

TEST_F(PluginEntry, TheBlocksKeepTheirOffsets) {
    static_assert(sizeof(EngineBlock) == 400);
    // The fields are packed without padding: handle starts at 266, which is no multiple of 4, its
    // 4 bytes end at 270 where error begins, and the 2 bytes of error end at 272 where param1
    // begins. These checks fail at compile time when a field moves.
    static_assert(offsetof(EngineBlock, name) == 10 && offsetof(EngineBlock, handle) == 266);
    static_assert(offsetof(EngineBlock, error) == 270 && offsetof(EngineBlock, param1) == 272);
    static_assert(offsetof(EngineBlock, param4) == 284 && offsetof(EngineBlock, real) == 288);
    static_assert(offsetof(EngineBlock, day) == 298 && offsetof(EngineBlock, year) == 302);
    static_assert(offsetof(EngineBlock, longValue) == 304 && offsetof(EngineBlock, shortValue) == 308);
    static_assert(offsetof(EngineBlock, string) == 310 && offsetof(EngineBlock, handleKind) == 392);
    static_assert(offsetof(EngineBlock, handleValue) == 394 && offsetof(EngineBlock, clearFirst) == 398);
    static_assert(sizeof(PA_Variable) == 260 && offsetof(PA_Variable, payload) == 2);
    static_assert(sizeof(PA_PointerRecord) == 42 && sizeof(q7plugin::PluginInitBlock) == 20);
    static_assert(sizeof(q7plugin::AreaEventRecord) == 16 && offsetof(q7plugin::AreaEventRecord, answer) == 14);
    // A real set in a value record lands at offset 2.
    PA_Variable v{};
    PA_SetRealVariable(&v, 2.5);
    double at2 = 0;
    // Copied by bytes because offset 2 is not aligned for a double.
    std::memcpy(&at2, reinterpret_cast<uint8_t*>(&v) + 2, 8);
    EXPECT_EQ(at2, 2.5);
}

TEST_F(PluginEntry, TheLastErrorIsTheEnginesWordWidenedWithItsSign) {
    // The override returns true, so the fake's own handle code is skipped and the error set here
    // is what comes back. The word is 16 bits wide: -1 is FFFF, which would read as 65535 if
    // widened without its sign.
    FakeEngine::Get().Override(434, [](EngineBlock& b) {
        b.error = -1;
        return true;
    });
    PA_GetHandleSize(0x1234);
    EXPECT_EQ(PA_GetLastError(), -1);  // not 65535
    // A function that sends nothing leaves it.
    PA_MoveBlock("a", nullptr, 1);
    PA_UsePStrings();
    EXPECT_EQ(PA_GetLastError(), -1);
    // Every block went out zeroed but for what the request sets.
    const EngineBlock& sent = FakeEngine::Get().Log().back().before;
    // The plus makes a plain value of the field. A check takes its arguments by reference, and a
    // packed field cannot be bound to one.
    EXPECT_EQ(+sent.param1, 4);
    EXPECT_EQ(+sent.handle, 0x1234u);
    EXPECT_EQ(+sent.param3, 0);
    EXPECT_EQ(+sent.table, 0);
    EXPECT_EQ(+sent.name[0], 0);
}

TEST_F(PluginEntry, HandlesAreMadeSizedLockedAndFreedThroughTheEngine) {
    const PA_Handle h = PA_NewHandle(8);
    ASSERT_NE(h, 0u);
    EXPECT_TRUE(PA_SetHandleSize(h, 16));
    EXPECT_EQ(PA_GetHandleSize(h), 16);
    char* data = PA_LockHandle(h);
    ASSERT_NE(data, nullptr);
    std::memcpy(data, "abcdefgh", 8);
    // The address stays usable only while the lock is held, so the copy is made before the unlock
    // and the result is then read from the engine's side.
    EXPECT_EQ(FakeEngine::Get().Locks(h), 1);
    PA_UnlockHandle(h);
    EXPECT_EQ(FakeEngine::Get().Bytes(h)[7], 'h');
    PA_SetHandleState(h, char(-128));
    EXPECT_EQ(PA_GetHandleState(h), char(-128));
    PA_DisposeHandle(h);
    EXPECT_FALSE(FakeEngine::Get().IsHandle(h));
    // A null handle: nothing is sent and the error is 0.
    FakeEngine::Get().ClearLog();
    PA_DisposeHandle(0);
    EXPECT_TRUE(FakeEngine::Get().Log().empty());
    EXPECT_EQ(PA_GetLastError(), 0);
    EXPECT_EQ(PA_LockHandle(0), nullptr);
}

TEST_F(PluginEntry, StringSwitchesChooseTheDirectionAndTheKindPair) {
    struct Case {
        int32_t fromKind, fromSet, toKind, toSet, direction, pair;
    };
    // Kind 1 is a Pascal string and 0 a C string; set 1 is ANSI and 0 Mac. The second case goes
    // from C and ANSI to Pascal and Mac, which gives direction 3 and pair 3. Two equal sets give
    // direction 4, a plain copy.
    const Case cases[] = {{1, 0, 0, 0, 4, 2}, {0, 1, 1, 0, 3, 3}, {1, 0, 1, 1, 2, 1}, {0, 0, 0, 0, 4, 4}};
    for (const Case& c : cases) {
        // The literal is split because a, b and c are hex digits and would be read into the
        // escape. From byte 0 it is a Pascal string of length 3, from byte 1 a C string.
        const char source[] = "\x03" "abc";
        char out[256] = {};
        FakeEngine::Get().ClearLog();
        PA_ConvertStrings(c.fromKind == 1 ? source : source + 1, c.fromKind, c.fromSet, out, c.toKind, c.toSet);
        ASSERT_EQ(FakeEngine::Get().Log().size(), 1u);
        EXPECT_EQ(+FakeEngine::Get().Log()[0].before.param1, c.direction);
        EXPECT_EQ(+FakeEngine::Get().Log()[0].before.param2, c.pair);
        EXPECT_EQ(c.toKind == 1 ? std::string(out + 1, uint8_t(out[0])) : std::string(out), "abc");
    }
    // "é" through Windows-1252 (E9) and Mac Roman (8E) and back.
    const char ansi[] = "\xE9";
    char mac[256] = {}, back[256] = {};
    PA_ConvertStrings(ansi, 0, 1, mac, 1, 0);
    EXPECT_EQ(uint8_t(mac[0]), 1);
    EXPECT_EQ(uint8_t(mac[1]), 0x8E);
    PA_ConvertStrings(mac, 1, 0, back, 0, 1);
    EXPECT_STREQ(back, ansi);
}

TEST_F(PluginEntry, TextsAreCutTo32000AndCopiedOutWithinTheirLength) {
    PA_UseMacCharacters();
    plugin_tests::CommandCall call;
    // A text parameter is 6 bytes: a 16-bit length, then the 32-bit handle at offset 2. It is read
    // with memcpy since that handle is not aligned.
    uint8_t text[6] = {};
    call.slots[0] = text;
    const std::string big(40000, 'x');
    PA_SetTextParameter(call.Params(), 1, big.data(), int32_t(big.size()));
    uint16_t length = 0;
    uint32_t h = 0;
    std::memcpy(&length, text, 2);
    std::memcpy(&h, text + 2, 4);
    EXPECT_EQ(length, 32000);
    EXPECT_EQ(FakeEngine::Get().Bytes(h).size(), 32000u);
    // ANSI: the engine cuts the converted text; the length given back is its.
    PA_UseAnsiCharacters();
    PA_SetTextParameter(call.Params(), 1, big.data(), int32_t(big.size()));
    std::memcpy(&length, text, 2);
    EXPECT_EQ(length, 32000);
    // h still names the first text at this point, so this check has to come before h is read
    // again.
    EXPECT_FALSE(FakeEngine::Get().IsHandle(h));  // the old text was freed
    std::memcpy(&h, text + 2, 4);
    // Counting first, then the copy; terminated text adds its zero.
    PA_ReturnNullTerminatedText(1);
    EXPECT_EQ(PA_GetTextParameter(call.Params(), 1, nullptr), 32001);
    std::vector<char> out(32001, '#');
    EXPECT_EQ(PA_GetTextParameter(call.Params(), 1, out.data()), 32001);
    EXPECT_EQ(out[31999], 'x');
    EXPECT_EQ(out[32000], 0);
    // A null text with terminated text on: one zero byte.
    std::memset(text, 0, sizeof text);
    char one = '#';
    EXPECT_EQ(PA_GetTextParameter(call.Params(), 1, &one), 1);
    EXPECT_EQ(one, 0);
    PA_DisposeHandle(h);
}

TEST_F(PluginEntry, AMacTextBecomesAnsiOnTheWayOut) {
    PA_UseAnsiCharacters();
    const uint32_t h = FakeEngine::Get().NewHandle({'C', 'a', 'f', 0x8E});
    plugin_tests::CommandCall call;
    // The length 4 is stored low byte first.
    uint8_t text[6] = {4, 0};
    std::memcpy(text + 2, &h, 4);
    call.slots[0] = text;
    char out[5] = {};
    EXPECT_EQ(PA_GetTextParameter(call.Params(), 1, out), 4);
    EXPECT_EQ(std::string(out, 4), "Caf\xE9");
}

// A chunk copied into a buffer the caller owns: one request when it fits,
// the text's length (and room bytes only) when it does not, in either set;
// the count alone is one request too.
TEST_F(PluginEntry, ATextParameterIsCopiedIntoOwnRoomWithOneRequestWhereItFits) {
    const uint32_t h = FakeEngine::Get().NewHandle({'a', 'b', 'c', 0x8E, 'e'});
    plugin_tests::CommandCall call;
    uint8_t text[6] = {5, 0};
    std::memcpy(text + 2, &h, 4);
    call.slots[0] = text;
    EXPECT_EQ(q7plugin::StatedTextParameterLength(call.Params(), 1), 5);
    const struct {
        bool ansi;
        int32_t room, length;
        size_t requests;
        // A text that fills the room exactly costs a second request: 5 bytes copied into a room of
        // 5 could also be the start of a longer text, so the full length has to be asked for. A
        // room of 16 leaves no doubt, and a room of 0 needs only the count.
        const char* copied;
    } cases[] = {{false, 16, 5, 1, "abc\x8E" "e"}, {true, 16, 5, 1, "abc\xE9" "e"},
                 {false, 5, 5, 2, "abc\x8E" "e"}, {true, 3, 5, 2, "abc"},
                 {false, 0, 5, 1, ""}};
    for (const auto& c : cases) {
        if (c.ansi)
            PA_UseAnsiCharacters();
        else
            PA_UseMacCharacters();
        std::string out(8, '#');
        FakeEngine::Get().ClearLog();
        EXPECT_EQ(q7plugin::CopyTextParameter(call.Params(), 1, out.data(), c.room), c.length) << c.room;
        EXPECT_EQ(FakeEngine::Get().Requests().size(), c.requests) << c.room;
        EXPECT_EQ(out.substr(0, std::strlen(c.copied)), c.copied) << c.room;
        // The first byte after the copied ones must still be the filler, so neither a terminator
        // nor an extra byte was written.
        EXPECT_EQ(out[std::strlen(c.copied)], '#') << c.room;
    }
    FakeEngine::Get().ClearLog();
    PA_ReturnNullTerminatedText(0);
    EXPECT_EQ(PA_GetTextParameter(call.Params(), 1, nullptr), 5);
    EXPECT_EQ(FakeEngine::Get().Requests().size(), 1u);
    std::memset(text, 0, sizeof text);
    // With a zero length and a null handle there is nothing to copy, and a room of 0 allows a null
    // destination.
    EXPECT_EQ(q7plugin::CopyTextParameter(call.Params(), 1, nullptr, 0), 0);
    PA_DisposeHandle(h);
}

}  // namespace plugin_entry_tests
