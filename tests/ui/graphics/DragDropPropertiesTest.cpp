// The drag-and-drop properties: the record's layout and growth, flavours
// with their source and target flags, and what a target accepts.
#include "ui/graphics/VDragDropProperties.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/ToolboxTexts.h"
#include "toolbox/strings/VUniString.h"

namespace {

using test_support::Utf8Of;
using test_support::Utf8Text;

std::vector<std::string> Flavours(const VDragDropProperties& p, bool sources, bool targets) {
    std::vector<std::string> out;
    for (int32_t i = 1; i <= p.CountFlavours(true, true); ++i) {
        VStr<32> name;
        p.GetFlavourName(i, name);
        const bool s = p.IsSource(name), t = p.IsTarget(name);
        if ((sources && s) || (targets && t)) out.push_back(Utf8Of(name) + (s ? "+s" : "") + (t ? "+t" : ""));
    }
    return out;
}

TEST(DragDropProperties, ANewRecordIsVersionOneWithRoomForOneAndGrowsAnEntryAtATime) {
    VDragDropProperties p;
    ASSERT_NE(p.GetRecord(), 0);
    EXPECT_EQ(mac::GetHandleSize(p.GetRecord()), 96);
    const auto* h = reinterpret_cast<const DragPropertiesRecord*>(mac::HandleData(p.GetRecord()));
    EXPECT_EQ(h->version, 1);
    EXPECT_EQ(h->capacity, 1);
    EXPECT_TRUE(p.IsEmpty());
    p.SetMargins(1, -2, 3, 4);
    p.AddKinds(0x5);
    p.RemoveKinds(0x1);
    EXPECT_TRUE(p.HasKind(0x4));
    EXPECT_EQ(p.GetFlags(), 0x4u);
    for (const char* n : {"text", "picture", "row"}) ASSERT_TRUE(p.AddFlavour(true, false, Utf8Text(n)));
    EXPECT_EQ(mac::GetHandleSize(p.GetRecord()), 3 * 70 + 26);
    // A copy holds exactly its entries; the header comes with it.
    VDragDropProperties copy(p);
    EXPECT_EQ(mac::GetHandleSize(copy.GetRecord()), 3 * 70 + 26);
    int32_t a = 0, b = 0, c = 0, d = 0;
    copy.GetMargins(&a, &b, &c, &d);
    EXPECT_EQ(std::vector<int32_t>({a, b, c, d}), std::vector<int32_t>({1, -2, 3, 4}));
    EXPECT_EQ(Flavours(copy, true, true), (std::vector<std::string>{"text+s", "picture+s", "row+s"}));
    // A record that cannot grow leaves everything as it was.
    {
        mac::ScopedAllocationFailure fail(0);
        mac::FailAllAllocations(true);
        EXPECT_FALSE(p.AddFlavour(false, true, Utf8Text("sound")));
    }
    EXPECT_EQ(p.CountFlavours(true, true), 3);
    EXPECT_EQ(mac::GetHandleSize(p.GetRecord()), 3 * 70 + 26);
}

TEST(DragDropProperties, FlavourFlagsJoinAndLeaveOneEntry) {
    VDragDropProperties p;
    ASSERT_TRUE(p.AddFlavour(true, false, Utf8Text("text")));
    ASSERT_TRUE(p.AddFlavour(false, true, Utf8Text("text")));
    EXPECT_EQ(p.CountFlavours(true, true), 1);
    p.RemoveFlavour(true, false, Utf8Text("text"));
    EXPECT_FALSE(p.IsSource(Utf8Text("text")));
    EXPECT_TRUE(p.IsTarget(Utf8Text("text")));
    p.RemoveFlavour(false, true, Utf8Text("text"));
    EXPECT_TRUE(p.IsEmpty());

    ASSERT_TRUE(p.AddFlavour(true, false, Utf8Text("A")));
    ASSERT_TRUE(p.AddFlavour(true, true, Utf8Text("B")));
    ASSERT_TRUE(p.AddFlavour(false, true, Utf8Text("C")));
    VDragDropProperties q(p);
    p.RemoveAllSources();
    EXPECT_EQ(Flavours(p, true, true), (std::vector<std::string>{"B+t", "C+t"}));
    q.RemoveAllTargets();
    EXPECT_EQ(Flavours(q, true, true), (std::vector<std::string>{"A+s", "B+s"}));
    EXPECT_EQ(q.FindFlavour(Utf8Text("B")), 2);
    q.RemoveFlavourAt(1);
    EXPECT_EQ(q.FindFlavour(Utf8Text("B")), 1);

    // A long name keeps its first 32 units and is found by them.
    const std::string forty(40, 'n');
    ASSERT_TRUE(p.AddFlavour(true, false, Utf8Text(forty)));
    ASSERT_TRUE(p.AddFlavour(true, false, Utf8Text(forty)));
    VStr<255> stored;
    p.GetFlavourName(p.FindFlavour(Utf8Text(forty)), stored);
    EXPECT_EQ(Utf8Of(stored), std::string(32, 'n'));
    EXPECT_EQ(p.CountFlavours(true, false), 1);
}

TEST(DragDropProperties, ATargetAcceptsAKindInCommonAndAnOfferedFlavour) {
    VDragDropProperties target;
    target.SetKinds(0x2);
    ASSERT_TRUE(target.AddFlavour(false, true, Utf8Text("Cafe@")));
    VDragDropProperties offer;
    ASSERT_TRUE(offer.AddFlavour(true, false, Utf8Text("CAFE@")));  // differs only by case
    VDragDropProperties wanted;
    ASSERT_TRUE(wanted.AddFlavour(false, true, Utf8Text("cafe@")));  // accepted, not offered
    struct Case {
        uint32_t kinds;
        const VDragDropProperties* drag;
        bool accepted;
    };
    // The language's wildcard is not one in a flavour's name.
    VDragDropProperties other;
    ASSERT_TRUE(other.AddFlavour(true, false, Utf8Text("Cafeteria")));
    for (const Case& c : {Case{0x2, &offer, true}, Case{0x2, &other, false}, Case{0x3, &offer, true}, Case{0x1, &offer, false},
                          Case{0x2, &wanted, false}, Case{0x2, nullptr, false}})
        EXPECT_EQ(target.AcceptsDragOf(c.kinds, c.drag), c.accepted) << c.kinds;
}

}  // namespace
