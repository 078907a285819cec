// The multi-array sort request over a recording engine: the entries built
// from array-sort records (scope, order codes, names, the element index a
// braces part gives), the result entry and the order read back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/objects/EngineRequestObjects.h"
#include "engine/objects/MultiSortArrays.h"
#include "engine/objects/VArrayNumbers.h"
#include "platform/toolbox/ByteOrder.h"
#include "tests/support/HandleBytes.h"
#include "tests/support/RecordingEngine.h"
#include "toolbox/strings/VUniString.h"

namespace {

class MultiSortTest : public recording_engine::RecordingEngineTest {
protected:
    void SetUp() override {
        RecordingEngineTest::SetUp();
        // A braces part is tokenized as the formula's bytes and evaluated
        // to the recorder's function result.
        Recorder().answers[-82] = [](EngineBlock& b) {
            b.param1 = int32_t(test_support::MakeHandle(test_support::HandleBytes(Handle(b.handle))));
        };
        Recorder().answers[518] = [this](EngineBlock& b) {
            uint16_t count = 0;
            std::memcpy(&count, b.Bytes() + 400, 2);
            fBlock.assign(b.Bytes(), b.Bytes() + 402 + 50 * count);
            if (fAnswer.empty() || count == 0) return;
            const uint8_t* last = b.Bytes() + 402 + 50 * (count - 1);
            if (mac::LoadLE16(last + 2) != 65535) return;
            Handle h = Handle(mac::LoadLE32(last + 8));
            mac::SetHandleSize(h, int32_t(4 * fAnswer.size()));
            for (size_t i = 0; i < fAnswer.size(); ++i)
                mac::StoreLE32(mac::HandleData(h) + 4 * i, uint32_t(fAnswer[i]));
        };
    }
    static VStr<255> Name(const char* s) {
        VStr<255> n;
        n.FromCString(s, kCharSetMac);
        return n;
    }
    const uint8_t* Entry(int32_t i) const { return fBlock.data() + 402 + 50 * i; }
    std::string EntryName(int32_t i) const {
        const uint8_t* e = Entry(i) + 8;
        return std::string(reinterpret_cast<const char*>(e + 1), e[0]);
    }

    std::vector<uint8_t> fBlock;
    std::vector<int32_t> fAnswer;
};

TEST_F(MultiSortTest, EntriesOfTheRecords) {
    VArraySortList sorts;
    sorts.AddArraySort(Name("aNames"), kScopeProcess, -1);
    sorts.AddArraySort(Name("aAges"), kScopeLocal, 1);
    sorts.AddArraySort(Name("aIds"), kScopeInterprocess, 0);
    MultiSortArrays(sorts, nullptr);
    ASSERT_EQ(fBlock.size(), 402u + 150u);
    EXPECT_EQ(mac::LoadLE16(fBlock.data() + 400), 3);
    EXPECT_EQ(mac::LoadLE16(Entry(0) + 2), 1);
    EXPECT_EQ(Entry(0)[6], kSortCodeAscending);
    EXPECT_EQ(Entry(1)[6], kSortCodeDescending);
    EXPECT_EQ(Entry(2)[6], kSortCodeFollow);
    EXPECT_EQ(mac::LoadLE16(Entry(2) + 2), 2);
    EXPECT_EQ(EntryName(1), "aAges");
    for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(int16_t(mac::LoadLE16(Entry(i) + 4)), -1);
}

TEST_F(MultiSortTest, ANameEndingInBracesSortsThatElement) {
    Recorder().functionResult = 2;
    VArraySortList sorts;
    sorts.AddArraySort(Name("aGrid{2}"), kScopeProcess, 1);
    sorts.AddArraySort(Name("aPlain"), kScopeProcess, 0);
    sorts.AddArraySort(Name("a{1}b"), kScopeProcess, 0);
    MultiSortArrays(sorts, nullptr);
    EXPECT_EQ(int16_t(mac::LoadLE16(Entry(0) + 4)), 2);
    EXPECT_EQ(EntryName(0), "aGrid");
    EXPECT_EQ(int16_t(mac::LoadLE16(Entry(1) + 4)), -1);
    // Braces that do not end the name leave it as it is.
    EXPECT_EQ(int16_t(mac::LoadLE16(Entry(2) + 4)), -1);
    EXPECT_EQ(EntryName(2), "a{1}b");
    // The braces part went to the engine as a formula, by the one parser
    // of formula numbers.
    int32_t formulas = 0;
    for (const auto& s : SentRequests()) formulas += s.request == -84 ? 1 : 0;
    EXPECT_EQ(formulas, 1);
}

TEST_F(MultiSortTest, BracesRules) {
    struct Case {
        const char* name;
        int32_t element;
        const char* left;
    };
    Recorder().functionResult = 7;
    for (const Case& c : {Case{"x{3+4}", 7, "x"}, Case{"x", -1, "x"}, Case{"x{}", -1, "x{}"},
                          Case{"x{1}{2}", -1, "x{1}{2}"}, Case{"x}", -1, "x}"}}) {
        uint8_t name[42] = {};
        name[0] = uint8_t(std::strlen(c.name));
        std::memcpy(name + 1, c.name, name[0]);
        EXPECT_EQ(TakeSortElementFromName(name, sizeof name), c.element) << c.name;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(name + 1), name[0]), c.left);
    }
    // A formula that gives no value leaves the name whole.
    Recorder().functionError = -1;
    uint8_t failing[42] =
        "\x06"
        "a{bad}";
    EXPECT_EQ(TakeSortElementFromName(failing, sizeof failing), -1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(failing + 1), failing[0]), "a{bad}");
}

TEST_F(MultiSortTest, TheOrderComesBackWithoutItsFirstWord) {
    fAnswer = {99, 3, 1, 2};
    VArraySortList sorts;
    sorts.AddArraySort(Name("aKeys"), kScopeProcess, -1);
    VArrayLong order;
    MultiSortArrays(sorts, &order);
    ASSERT_EQ(fBlock.size(), 402u + 100u);
    EXPECT_EQ(mac::LoadLE16(fBlock.data() + 400), 2);
    EXPECT_EQ(mac::LoadLE16(Entry(1) + 2), 65535);
    ASSERT_EQ(order.GetCount(), 3);
    EXPECT_EQ(order.GetLong(1), 3);
    EXPECT_EQ(order.GetLong(3), 2);
}

TEST_F(MultiSortTest, NothingIsSentForAnEmptyListOrWithoutMemory) {
    VArraySortList sorts;
    MultiSortArrays(sorts, nullptr);
    EXPECT_TRUE(SentRequests().empty());
    sorts.AddArraySort(Name("a"), kScopeProcess, 1);
    {
        mac::ScopedAllocationFailure fail(1);
        MultiSortArrays(sorts, nullptr);
    }
    EXPECT_TRUE(SentRequests().empty());
    VArrayLong order;
    {
        mac::ScopedAllocationFailure fail(2);  // the result handle
        MultiSortArrays(sorts, &order);
    }
    EXPECT_TRUE(SentRequests().empty());
}

}  // namespace
