// Tests of the property sets and synonym groups: sets read through the
// layer's chain, counts cut to the data, numbers outside 1..32,767 skipped,
// the named groups, and the synonym states.
#include "server/PropertySets.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/toolbox/Resources.h"
#include "server/ResourceByteOrderByType.h"
#include "tests/support/TempFolder.h"
#include "toolbox/strings/VUniString.h"

namespace {

using Bytes = std::vector<uint8_t>;

// An 'XPRO' set in this machine's order; count as stored, which may lie.
Bytes PropertySet(const std::string& name, int16_t count, const std::vector<int32_t>& numbers) {
    // The name starts with its length byte at 0, the count is at 32 and the numbers follow from
    // 34, so two numbers make 42 bytes. The name must stay within 31 characters, or it would run
    // into the count; this is not checked.
    Bytes data(34 + 4 * numbers.size(), 0);
    data[0] = uint8_t(name.size());
    std::memcpy(data.data() + 1, name.data(), name.size());
    std::memcpy(data.data() + 32, &count, 2);
    for (size_t i = 0; i < numbers.size(); ++i) std::memcpy(data.data() + 34 + 4 * i, &numbers[i], 4);
    return data;
}

// A function-local static lets the source's callbacks and the tests reach the same map. Being
// sorted by type and then id, it also hands out the ids of one type in ascending order.
std::map<std::pair<uint32_t, int16_t>, Bytes>& FakeResources() {
    static std::map<std::pair<uint32_t, int16_t>, Bytes> resources;
    return resources;
}

std::vector<std::string>& FakePluginNames() {
    static std::vector<std::string> names;
    return names;
}

class PropertySetsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The statics outlive a single test, so both are emptied before each one.
        FakeResources().clear();
        FakePluginNames().clear();
        shell::PropertyResourceSource source;
        source.read = [](uint32_t type, int16_t id, Bytes* out) {
            const auto found = FakeResources().find({type, id});
            // Returning false stands for a resource that does not exist, which differs from one
            // that exists but is empty or cut short.
            if (found == FakeResources().end()) return false;
            *out = found->second;
            return true;
        };
        source.ids = [](uint32_t type) {
            std::vector<int16_t> ids;
            for (const auto& [key, data] : FakeResources())
                if (key.first == type) ids.push_back(key.second);
            return ids;
        };
        source.flaggedPluginNames = [] { return FakePluginNames(); };
        shell::SetPropertyResourceSource(source);
    }
    void TearDown() override { shell::ResetPropertySets(); }
};

std::vector<std::string> Texts(const VArrayString* list) {
    std::vector<std::string> texts;
    if (!list) return texts;
    // The list counts from 1, so the last valid position is GetCount() itself. A null list gives
    // no texts, which lets a test compare a group that was never made.
    for (int32_t i = 1; i <= list->GetCount(); ++i) {
        VStr<80> text;
        list->GetText(text, nullptr, i);
        char c[256];
        const int32_t n = text.ToBlock(c, 0, sizeof c - 1, kCharSetUTF8);
        // ToBlock's result is used as the length, so no terminator is needed, and a negative
        // result becomes an empty text instead of a huge size.
        texts.emplace_back(c, size_t(std::max(n, 0)));
    }
    return texts;
}

TEST_F(PropertySetsTest, SetsAreReadThroughTheLayersChainInStoredOrder) {
    // The empty source replaces the fake one from SetUp, so this test reads a real resource file.
    shell::SetPropertyResourceSource({});
    TempFolder folder("xpro");
    const std::string path = folder.Path() + "/Sets.RSR";
    shell::InstallShellResourceConversion();
    mac::CreateResourceFile(path);
    int16_t ref = mac::OpenResourceFile(path);
    ASSERT_NE(ref, mac::kNoResFile);
    for (auto [id, name] : {std::pair<int16_t, const char*>{2000, "Base"}, {2001, "Colours"}}) {
        const Bytes data = PropertySet(name, 2, {3, 600});
        Handle h = 0;
        // PtrToHand copies the bytes, so data may go out of scope while the handle lives on in the
        // file.
        ASSERT_EQ(mac::PtrToHand(data.data(), &h, int32_t(data.size())), mac::noErr);
        mac::AddResourceToFile(h, shell::kPropertySetType, id, nullptr);
    }
    mac::CloseResourceFile(ref);
    // Closing and opening again makes the build read what was written to disk, through the
    // conversion installed above, and not the handles just added. The file has to stay open until
    // the sets are built.
    ref = mac::OpenResourceFile(path);
    shell::BuildPropertySets();
    const auto& sets = shell::PropertySets();
    ASSERT_TRUE(sets.sets[0]);
    // A set is as long as its highest number: 3 and 600 give 600 entries, of which two are true.
    EXPECT_EQ(sets.sets[0]->GetCount(), 600);
    EXPECT_TRUE(sets.sets[0]->GetBoolean(3));
    EXPECT_TRUE(sets.sets[1]->GetBoolean(600));
    EXPECT_FALSE(sets.sets[1]->GetBoolean(4));
    EXPECT_FALSE(sets.sets[2]);
    // The set with id 2000 is built but its name is not listed; the names begin with 2001.
    EXPECT_EQ(Texts(sets.setNames.get()), std::vector<std::string>{"Colours"});
    mac::CloseResourceFile(ref);
}

TEST_F(PropertySetsTest, CountsAreCutToTheDataAndNumbersOutsideTheRangeSkipped) {
    // The count claims 30000 but seven numbers are stored, so reading must end with the data. Of
    // those, 0, -4, 32768 and 70000 lie outside the range, and 1, 12 and 32767 remain.
    FakeResources()[{shell::kPropertySetType, 2000}] = PropertySet("A", 30000, {1, 0, -4, 32767, 32768, 70000, 12});
    FakeResources()[{shell::kPropertySetType, 2002}] = PropertySet("Short", -3, {5});
    Bytes cut = PropertySet("Cut", 2, {7, 8});
    // 41 bytes are one short of the 42 that two numbers need, so 7 is read and 8 is dropped.
    cut.resize(34 + 4 + 3);  // the second number does not fit
    FakeResources()[{shell::kPropertySetType, 2003}] = cut;
    // The length byte says 3 but two letters follow, so the name becomes "Ti" and the set gets no
    // numbers.
    FakeResources()[{shell::kPropertySetType, 2004}] = Bytes{3, 'T', 'i'};  // no count at all
    // Sets from 2201 on go to the second group, whose numbers end at 527: 527 is kept and 528 is
    // skipped.
    FakeResources()[{shell::kPropertySetType, 2201}] = PropertySet("Second", 2, {527, 528});
    shell::BuildPropertySets();
    const auto& sets = shell::PropertySets();
    ASSERT_TRUE(sets.sets[0]);
    EXPECT_EQ(sets.sets[0]->GetCount(), 32767);
    for (int32_t n : {1, 12, 32767}) EXPECT_TRUE(sets.sets[0]->GetBoolean(n)) << n;
    // A negative count reads as no numbers at all, but the set itself still exists; otherwise this
    // call would go through a null pointer.
    EXPECT_FALSE(sets.sets[2]->GetBoolean(5));
    EXPECT_TRUE(sets.sets[3]->GetBoolean(7));
    EXPECT_FALSE(sets.sets[3]->GetBoolean(8));
    EXPECT_EQ(Texts(sets.setNames.get()), (std::vector<std::string>{"Short", "Cut", "Ti"}));
    ASSERT_TRUE(sets.secondSets[0]);
    EXPECT_EQ(sets.secondSets[0]->GetCount(), 527);
    EXPECT_TRUE(sets.secondSets[0]->GetBoolean(527));
    EXPECT_FALSE(sets.secondSets[1]);
    EXPECT_EQ(Texts(sets.secondSetNames.get()), std::vector<std::string>{"Second"});
    EXPECT_EQ(Texts(sets.noneList.get()), std::vector<std::string>{"<None>"});
    ASSERT_TRUE(sets.emptyWords);
    EXPECT_EQ(sets.emptyLongs->GetCount(), 0);
}

TEST_F(PropertySetsTest, NamedGroupsTakeSetNamesAndPluginNames) {
    // The ids make the names S1 to S40, so a set's name shows its position in the list.
    for (int16_t id = 2001; id <= 2040; ++id)
        FakeResources()[{shell::kPropertySetType, id}] = PropertySet("S" + std::to_string(id - 2000), 0, {});
    FakePluginNames() = {"PlugA", "PlugB"};
    shell::BuildPropertySets();
    const auto& sets = shell::PropertySets();
    EXPECT_EQ(Texts(sets.pluginNames.get()), (std::vector<std::string>{"PlugA", "PlugB"}));
    // The plug-in names follow the 40 set names, which puts PlugA at 41 and PlugB at 42.
    EXPECT_EQ(sets.setNames->GetCount(), 42);
    EXPECT_EQ(sets.pluginSetNumbers, (std::vector<int16_t>{35, 100, 101, -1}));
    EXPECT_EQ(Texts(sets.namedGroups[0].get()), (std::vector<std::string>{"S1", "S2", "S3", "S9"}));
    EXPECT_EQ(Texts(sets.namedGroups[5].get()), (std::vector<std::string>{"S25", "S26", "S37"}));
    // 100 and 101 name positions 40 and 41: the last set and the first plug-in.
    EXPECT_EQ(Texts(sets.namedGroups[8].get()), (std::vector<std::string>{"S35", "S40", "PlugA"}));
    const int16_t beyond[] = {2, 500, 0, -1};
    // -1 ends the numbers. 500 is beyond the list and 0 is below its first position, so both are
    // passed over and S2 alone is left.
    EXPECT_EQ(Texts(shell::MakeSetNameGroup(beyond).get()), std::vector<std::string>{"S2"});
    const int16_t empty[] = {-1};
    // A group without a single name is no list at all, not an empty one, so callers have to expect
    // null.
    EXPECT_EQ(shell::MakeSetNameGroup(empty), nullptr);
    shell::FreePropertySets();
    // The reference still names the same structure after the freeing, so its members can be
    // checked and must be empty.
    EXPECT_FALSE(sets.setNames);
    EXPECT_FALSE(sets.sets[1]);
}

// A synonym group has no count of its own: its length is the resource's size divided by four.
Bytes Keys(const std::vector<int32_t>& keys) {
    Bytes data(4 * keys.size());
    std::memcpy(data.data(), keys.data(), data.size());
    return data;
}

TEST_F(PropertySetsTest, SynonymGroupsResolveToChosenDefaultAndUnused) {
    FakeResources()[{shell::kSynonymGroupType, 10}] = Keys({101, 102});
    FakeResources()[{shell::kSynonymGroupType, 20}] = Keys({201, 202, 203});
    shell::CSynonymProperties synonyms;
    synonyms.Load();
    // Each group gives its id as a head entry, then its keys, then a separator: 1 + 2 + 1 for
    // group 10 and 1 + 3 + 1 for group 20 make nine. Entry 3 is therefore the first separator.
    ASSERT_EQ(synonyms.GetCount(), 9);
    EXPECT_EQ(synonyms.GetEntry(0).key, 10);
    EXPECT_EQ(synonyms.GetEntry(3).key, shell::kSynonymSeparator);
    FakeResources()[{shell::kSynonymGroupType, 30}] = Keys({301});
    synonyms.Load();  // read once only
    EXPECT_EQ(synonyms.GetCount(), 9);

    synonyms.ChooseKey(202);
    EXPECT_EQ(synonyms.GetState(202), shell::kSynonymChosen);
    // An unknown key is reported as undecided, the same as a known one nobody has chosen; FindKey
    // tells them apart with -1.
    EXPECT_EQ(synonyms.GetState(999), shell::kSynonymUndecided);
    EXPECT_EQ(synonyms.FindKey(999), -1);
    // Group 10 has no chosen key, so its head becomes the default and its keys unused. In group 20
    // the choice of 202 stands, which makes the head and the other keys unused.
    synonyms.ResolveGroups();
    EXPECT_EQ(synonyms.GetState(10), shell::kSynonymGroupDefault);
    EXPECT_EQ(synonyms.GetState(101), shell::kSynonymUnused);
    EXPECT_EQ(synonyms.GetState(20), shell::kSynonymUnused);
    EXPECT_EQ(synonyms.GetState(202), shell::kSynonymChosen);
    EXPECT_EQ(synonyms.GetState(203), shell::kSynonymUnused);
    synonyms.LoadAllUndecided();
    // Even a key that was chosen outright goes back to undecided.
    EXPECT_EQ(synonyms.GetState(202), shell::kSynonymUndecided);
}

}  // namespace
