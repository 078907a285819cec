// Tests of the byte order of token streams and method resources. The
// conversion is the engine's; it runs here over the language's installed
// byte-swap templates, as it does in the program.
#include "engine/resources/TokenByteOrder.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/resources/ResourceByteOrder.h"
#include "language/values/ByteSwapTemplates.h"

using Bytes = std::vector<uint8_t>;

namespace {

constexpr uint32_t kMethodType = 0x43435137;       // kMethodType
constexpr uint32_t kOtherMethodType = 0x63637137;  // kOtherMethodType

bool Tokens(int32_t direction, Bytes& data) { return SwapTokens(direction, int16_t(data.size()), data); }

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// A well-formed stream of most token shapes, in stored order.
const Bytes kStream = Concat({
    {0, 0, 9, 9},                                      // type 0
    {1, 0, 0x12, 0x34},                                // type 1: one word
    {2, 0, 4, 0, 0, 1, 0, 2, 0x07, 0xE0},              // date constant
    {2, 0, 9, 0, 1, 2, 3, 4},                          // long constant
    {2, 0, 1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10},       // real constant
    {2, 0, 0, 0, 2, 'h', 'i', 0},                      // text constant
    {3, 0, 0, 1, 0, 2, 0, 2, 0xAA, 0xBB, 0xCC, 0xDD},  // word list of 2
    {5, 0},                                            // operator
    {9, 0, 3, 'a', 'b', 'c'},                          // name
    {22, 0, 5, 2, 1, 2, 3, 4},                         // encoded reference
    {23, 0, 0, 0, 1, 'x'},                             // name at offset 4
});

class TokenByteOrderTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(lang::InstallByteSwapTemplates(), 0);
        gSwapFailed = 0;
    }
};

// A method line in stored order: its length, the 16-byte header whose second
// word is the token length, the tokens.
Bytes Line(const Bytes& tokens) {
    Bytes line = {uint8_t((16 + tokens.size()) >> 8), uint8_t(16 + tokens.size())};
    Bytes header(16, 0);
    header[2] = uint8_t(tokens.size() >> 8);
    header[3] = uint8_t(tokens.size());
    header[4] = 0x11;
    header[5] = 0x22;
    line.insert(line.end(), header.begin(), header.end());
    line.insert(line.end(), tokens.begin(), tokens.end());
    return line;
}

Bytes Method(int16_t count, std::initializer_list<Bytes> lines) {
    Bytes data = {0, 1, 0, 2, 0, 3, 0, 4, uint8_t(uint16_t(count) >> 8), uint8_t(count)};
    for (const Bytes& l : lines) data.insert(data.end(), l.begin(), l.end());
    return data;
}

}  // namespace

TEST_F(TokenByteOrderTest, EmptyStreamSucceeds) {
    Bytes none;
    EXPECT_FALSE(Tokens(kToMachineOrder, none));
    EXPECT_EQ(gSwapFailed, 0);
}

TEST_F(TokenByteOrderTest, ConstantsAndWords) {
    Bytes data = kStream;
    ASSERT_FALSE(Tokens(kToMachineOrder, data));
    EXPECT_EQ(gSwapFailed, 0);
    EXPECT_EQ(Bytes(data.begin() + 4, data.begin() + 8), (Bytes{1, 0, 0x34, 0x12}));
    EXPECT_EQ(Bytes(data.begin() + 8, data.begin() + 18), (Bytes{2, 0, 4, 0, 1, 0, 2, 0, 0xE0, 0x07}));
    EXPECT_EQ(Bytes(data.begin() + 18, data.begin() + 26), (Bytes{2, 0, 9, 0, 4, 3, 2, 1}));
    EXPECT_EQ(Bytes(data.begin() + 26, data.begin() + 40), Bytes(kStream.begin() + 26, kStream.begin() + 40));
    EXPECT_EQ(Bytes(data.begin() + 48, data.begin() + 60), (Bytes{3, 0, 1, 0, 2, 0, 2, 0, 0xBB, 0xAA, 0xDD, 0xCC}));
}

TEST_F(TokenByteOrderTest, WellFormedStreamRoundTrips) {
    Bytes machine = kStream;
    ASSERT_FALSE(Tokens(kToMachineOrder, machine));
    Bytes data = machine;
    ASSERT_FALSE(Tokens(kToStoredOrder, data));
    EXPECT_EQ(data, kStream);
    ASSERT_FALSE(Tokens(kToMachineOrder, data));
    EXPECT_EQ(data, machine);
}

TEST_F(TokenByteOrderTest, EncodedReferenceConvertsItsTwoWords) {
    const struct {
        uint8_t first;
        Bytes expected;
    } cases[] = {
        {2, {22, 0, 5, 2, 2, 1, 4, 3}},
        {3, {22, 0, 5, 3, 1, 2, 3, 4}},
    };
    for (const auto& c : cases) {
        Bytes data = {22, 0, 5, c.first, 1, 2, 3, 4};
        EXPECT_FALSE(Tokens(kToMachineOrder, data));
        EXPECT_EQ(data, c.expected);
    }
}

TEST_F(TokenByteOrderTest, MalformedStreamsFailAndKeepWhatCameBefore) {
    const Bytes good = {1, 0, 0x12, 0x34};
    const Bytes bad[] = {
        {37, 0},                   // type above 36
        {10, 0},                   // type 10 has no size
        {2, 0, 7, 0, 0, 0, 0, 0},  // constant kind outside the table
        {2, 0, 4, 0, 1, 2},        // date constant cut short
        {3, 0, 0, 0, 0, 0, 0, 9},  // word list longer than the stream
        {9, 0, 40, 'a'},           // name longer than the stream
        {0, 0, 0},                 // a 4-byte token in 3 bytes
    };
    for (const Bytes& tail : bad) {
        Bytes data = Concat({good, tail});
        gSwapFailed = 0;
        EXPECT_TRUE(Tokens(kToMachineOrder, data));
        EXPECT_EQ(gSwapFailed, 1);
        EXPECT_EQ(data[2], 0x34);
    }
    Bytes four = {0, 0, 0, 0};
    EXPECT_TRUE(SwapTokens(kToMachineOrder, 3, four));
    EXPECT_TRUE(SwapTokens(kToMachineOrder, -2, four));
    EXPECT_TRUE(SwapTokens(kToMachineOrder, 8, four));
}

TEST_F(TokenByteOrderTest, FailureFlagStaysSetOnceSet) {
    Bytes data = kStream;
    gSwapFailed = 1;
    EXPECT_FALSE(Tokens(kToMachineOrder, data));
    EXPECT_EQ(gSwapFailed, 1);
}

TEST_F(TokenByteOrderTest, MethodWithNegativeLineCountConvertsItsLines) {
    const Bytes tokens = {1, 0, 0x12, 0x34};
    Bytes data = Method(-3, {Line(tokens), Line(tokens), Line(tokens)});
    const Bytes original = data;
    EXPECT_TRUE(SwapResourceToNative(true, kMethodType, data));
    EXPECT_EQ(gSwapFailed, 0);
    for (size_t line = 0; line < 3; ++line) {
        const size_t at = 10 + line * 22;
        EXPECT_EQ(data[at], 20);
        EXPECT_EQ(data[at + 4], 4);
        EXPECT_EQ(data[at + 2 + 16 + 2], 0x34);
    }
    EXPECT_TRUE(SwapResourceToStored(true, kMethodType, data));
    EXPECT_EQ(gSwapFailed, 0);
    EXPECT_EQ(data, original);
}

TEST_F(TokenByteOrderTest, BrokenMethodResourcesSetTheFlag) {
    Bytes nine = {0, 1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_TRUE(SwapResourceToNative(true, kMethodType, nine));
    EXPECT_EQ(gSwapFailed, 1);
    EXPECT_EQ(nine, (Bytes{0, 1, 2, 3, 4, 5, 6, 7, 8}));

    const Bytes tokens = {1, 0, 0x12, 0x34};
    const Bytes cases[] = {
        Method(2, {Line(tokens)}),           // a line missing
        Method(1, {Line({9, 0, 40, 'a'})}),  // bad tokens
        Method(1, {Bytes{0, 4, 0, 0}}),      // line header cut short
    };
    for (const Bytes& broken : cases) {
        Bytes data = broken;
        EXPECT_TRUE(SwapResourceToNative(true, kOtherMethodType, data));
        EXPECT_EQ(gSwapFailed, 1);
    }
    // Tokens longer than their line.
    Bytes overlong = Method(1, {Line(tokens)});
    overlong[11] = 18;
    EXPECT_TRUE(SwapResourceToNative(true, kMethodType, overlong));
    EXPECT_EQ(gSwapFailed, 1);
    // A line whose length points past the end.
    Bytes past = Method(1, {Line(tokens)});
    past[11] = 40;
    EXPECT_TRUE(SwapResourceToNative(true, kMethodType, past));
    EXPECT_EQ(gSwapFailed, 1);
}
