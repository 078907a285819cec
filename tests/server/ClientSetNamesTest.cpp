// The names a client gives its own sets and named selections, as the server
// keeps them: each client's suffix makes them its own, a long name keeps
// the suffix, and a client's end drops its names and no other's; the
// growing reply buffer grows by doubling whole steps and keeps a memory
// error.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/selection/NamedSelections.h"
#include "engine/selection/RecordSets.h"
#include "platform/toolbox/Memory.h"
#include "server/ClientTable.h"
#include "server/SharedRequestRoutines.h"
#include "server/SystemStart.h"

namespace {

using namespace clientserver;

std::vector<uint8_t> P(const std::string& text) {
    std::vector<uint8_t> out(text.size() + 1);
    out[0] = uint8_t(text.size());
    std::memcpy(out.data() + 1, text.data(), text.size());
    return out;
}

std::string S(const uint8_t* pascal) { return std::string(reinterpret_cast<const char*>(pascal + 1), pascal[0]); }

ClientProcessState Networked(uint32_t id, int16_t component) {
    ClientProcessState c;
    c.clientId = id;
    c.component = component;
    return c;
}

ClientProcessState LocalMode(uint32_t id) {
    ClientProcessState c;
    c.clientId = id;
    c.component = 1;
    c.localMode = 1;
    return c;
}

std::string Kept(const ClientProcessState& client, const std::string& name) {
    uint8_t out[256];
    MakeClientSetNameFor(&client, P(name).data(), out);
    return S(out);
}

TEST(ClientSetNamesTest, OnlyNamesOfTheClientSetPrefixCarryTheClientsSuffix) {
    const ClientProcessState five = Networked(5, 1);
    EXPECT_EQ(Kept(five, "Mine"), "Mine");
    EXPECT_EQ(Kept(five, "$Mine"), "$Mine");
    EXPECT_EQ(Kept(five, "<>Mine"), "<>Mine_5.1");
    EXPECT_EQ(Kept(five, "\xD7Mine"), "<>Mine_5.1");  // the path marker expanded
    EXPECT_EQ(Kept(LocalMode(5), "<>Mine"), "<>Mine_5.L");
    EXPECT_EQ(Kept(Networked(5, 2), "<>Mine"), "<>Mine_5.2");
    // A process that serves no client keeps the name as it is.
    uint8_t out[256];
    MakeClientSetNameFor(nullptr, P("<>Mine").data(), out);
    EXPECT_EQ(S(out), "<>Mine");
    // The name the client gave comes back from the kept one.
    const std::vector<uint8_t> kept = P(Kept(five, "<>Mine"));
    EXPECT_TRUE(HasClientSetSuffix(kept.data(), ClientSetSuffix(&five), out));
    EXPECT_EQ(S(out), "<>Mine");
    const ClientProcessState local1 = LocalMode(1);
    const ClientProcessState fifteen = Networked(15, 1);
    EXPECT_FALSE(HasClientSetSuffix(kept.data(), ClientSetSuffix(&local1)));
    EXPECT_FALSE(HasClientSetSuffix(kept.data(), ClientSetSuffix(&fifteen)));
}

TEST(ClientSetNamesTest, ALongNameIsCutToEightyKeepingTheSuffix) {
    const std::string longName = "<>" + std::string(120, 'n');
    const std::string five = Kept(Networked(5, 1), longName);
    const std::string six = Kept(Networked(6, 1), longName);
    EXPECT_EQ(five.size(), size_t(kMaxClientSetName));
    EXPECT_EQ(five, longName.substr(0, 76) + "_5.1");
    EXPECT_NE(five, six);
    // A plain name is cut at 80.
    EXPECT_EQ(Kept(Networked(5, 1), std::string(120, 'p')), std::string(80, 'p'));
}

class ClientNamesDrop : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(StartSystem()); }
    void TearDown() override { ResetSystem(); }

    void Make(const ClientProcessState* client, const std::string& name) {
        uint8_t kept[256];
        MakeClientSetNameFor(client, P(name).data(), kept);
        Handle set = NewNamedSet(kept);
        ASSERT_NE(set, Handle(0));
        InsertNamedSet(set);
        const int32_t numbers[2] = {0, 1};
        MakeNamedSelectionFromNumbers(1, kept, 2, numbers);
    }
    static bool Has(const ClientProcessState* client, const std::string& name) {
        uint8_t kept[256];
        MakeClientSetNameFor(client, P(name).data(), kept);
        const bool set = FindNamedSet(kept) != 0;
        const bool selection = FindNamedSelection(kept, nullptr) != 0;
        EXPECT_EQ(set, selection) << name;
        return set;
    }
};

TEST_F(ClientNamesDrop, AClientsEndDropsItsNamesAndNoOtherClients) {
    const ClientProcessState local1 = LocalMode(1);
    const ClientProcessState five = Networked(5, 1);
    const ClientProcessState fifteen = Networked(15, 1);
    const ClientProcessState fiveOther = Networked(5, 2);
    for (const ClientProcessState* c : {&local1, &five, &fifteen, &fiveOther}) {
        Make(c, "<>Mine");
        Make(c, "<>Also_5.1");  // looks like another client's suffix
    }
    Make(nullptr, "<>Shared");
    Make(nullptr, "<>Shared_5.1");  // the server's own, named like a client's

    DropClientSharedNames(local1);
    EXPECT_FALSE(Has(&local1, "<>Mine"));
    EXPECT_FALSE(Has(&local1, "<>Also_5.1"));
    for (const ClientProcessState* c : {&five, &fifteen, &fiveOther}) {
        EXPECT_TRUE(Has(c, "<>Mine"));
        EXPECT_TRUE(Has(c, "<>Also_5.1"));
    }
    DropClientSharedNames(five);
    EXPECT_FALSE(Has(&five, "<>Mine"));
    EXPECT_FALSE(Has(&five, "<>Also_5.1"));
    for (const ClientProcessState* c : {&fifteen, &fiveOther}) {
        EXPECT_TRUE(Has(c, "<>Mine"));
        EXPECT_TRUE(Has(c, "<>Also_5.1"));
    }
    EXPECT_TRUE(Has(nullptr, "<>Shared"));
    // A name of the server's that ends like a client's suffix goes with that
    // client: names of that form are the client's by construction.
    EXPECT_FALSE(Has(nullptr, "<>Shared_5.1"));
}

TEST(GrowingBufferTest, GrowsByDoublingWholeStepsAndKeepsEveryByte) {
    GrowingBuffer b;
    ASSERT_EQ(b.Error(), 0);
    EXPECT_EQ(b.Capacity(), kGrowingBufferStep);
    std::vector<uint8_t> expected;
    std::vector<int32_t> capacities{b.Capacity()};
    for (int32_t i = 0; i < 5000; ++i) {
        uint8_t piece[7];
        for (int32_t k = 0; k < 7; ++k) piece[k] = uint8_t(i * 7 + k);
        AppendToGrowingBuffer(b, piece, 7);
        expected.insert(expected.end(), piece, piece + 7);
        if (b.Capacity() != capacities.back()) capacities.push_back(b.Capacity());
    }
    ASSERT_EQ(b.Error(), 0);
    ASSERT_EQ(b.Used(), int32_t(expected.size()));
    EXPECT_EQ(std::memcmp(b.Data(), expected.data(), expected.size()), 0);
    // 35,000 bytes: 2,048 doubled to 65,536 in five moves.
    EXPECT_EQ(capacities, (std::vector<int32_t>{2048, 4096, 8192, 16384, 32768, 65536}));
    // One append larger than the double takes whole steps.
    GrowingBuffer big;
    std::vector<uint8_t> block(10000, 0x5A);
    AppendToGrowingBuffer(big, block.data(), int32_t(block.size()));
    EXPECT_EQ(big.Capacity(), 10240);
    EXPECT_EQ(big.Used(), 10000);
    // Nothing to append leaves it as it was.
    AppendToGrowingBuffer(big, block.data(), 0);
    AppendToGrowingBuffer(big, block.data(), -4);
    EXPECT_EQ(big.Used(), 10000);
}

TEST(GrowingBufferTest, AMemoryErrorIsKeptAndNothingMoreIsAppended) {
    GrowingBuffer b;
    std::vector<uint8_t> block(kGrowingBufferStep, 1);
    AppendToGrowingBuffer(b, block.data(), int32_t(block.size()));
    ASSERT_EQ(b.Error(), 0);
    {
        mac::ScopedAllocationFailure fail(1);
        AppendToGrowingBuffer(b, block.data(), 1);
    }
    EXPECT_EQ(b.Error(), mac::memFullErr);
    EXPECT_EQ(b.Used(), kGrowingBufferStep);
    AppendToGrowingBuffer(b, block.data(), 1);
    EXPECT_EQ(b.Used(), kGrowingBufferStep);
    EXPECT_EQ(b.Error(), mac::memFullErr);
    // A buffer whose first block could not be had is empty with the error.
    mac::ScopedAllocationFailure fail(1);
    GrowingBuffer none;
    EXPECT_EQ(none.Error(), mac::memFullErr);
    AppendToGrowingBuffer(none, block.data(), 4);
    EXPECT_EQ(none.Used(), 0);
}

}  // namespace
