// Constant lists: item grammar and loading from the resource chain into a
// recording stand-in of the language's constants table.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "engine/core/ConstantLists.h"
#include "platform/toolbox/DebugMessage.h"
#include "platform/toolbox/Resources.h"
#include "tests/support/TempFolder.h"

namespace {

struct Recorded {
    ConstantValue value;
    int32_t listId = 0;
    // Counted from 1: the second item of a list has index 2.
    int16_t index = 0;
};

// Points at the running test's map between SetUp and TearDown. The loader creates the table
// through a function without arguments, so the map can't be handed over any other way.
std::map<std::string, Recorded>* gConstants = nullptr;

// Keeps 31 characters of a name, as the language's table does.
class RecordingTable : public ConstantsTable {
public:
    // A name defined twice keeps one entry whose value is replaced; the origin stays until
    // SetOrigin changes it.
    bool Add(const std::string& name, const ConstantValue& value) override {
        (*gConstants)[name.substr(0, kMaxStoredConstantName)].value = value;
        return true;
    }
    bool SetOrigin(const std::string& name, int32_t listId, int16_t itemIndex) override {
        // The name is looked up as given, without cutting. A caller that passes more than 31
        // characters finds nothing and gets false, so it must shorten the name first.
        auto it = gConstants->find(name);
        if (it == gConstants->end()) return false;
        it->second.listId = listId;
        it->second.index = itemIndex;
        return true;
    }
};

ConstantsTable* NewRecordingTable() { return new RecordingTable; }
char gSeparator = '.';
char Separator() { return gSeparator; }

// The item is passed as bytes and a length, without the length byte that precedes it in a list.
bool Parse(const std::string& item, std::string* name, ConstantValue* value, char separator = '.') {
    return ParseConstantItem(reinterpret_cast<const uint8_t*>(item.data()), int32_t(item.size()), separator, name,
                             value);
}

TEST(ConstantItemTest, TypeLettersChooseTheValue) {
    // Fields that don't apply to a type are 0 or empty and are compared too, so a conversion that
    // also filled another field would fail.
    struct Case {
        const char* item;
        char separator;
        int16_t type;
        int32_t longValue;
        double realValue;
        const char* text;
    };
    // The number rules by example: in "1-2x3" the x is skipped and the minus counts wherever it
    // stands, giving -123. A real accepts the point or the comma whatever the separator is, and
    // "12e3x" is 12000. For "a:b:t" the text ends at the next colon, while the type is the t at
    // the end.
    const Case cases[] = {
        {"Count:-12", '.', kConstantLong, -12, 0, ""},
        {"Count:-12:L", '.', kConstantLong, -12, 0, ""},
        {"Odd:1-2x3:i", '.', kConstantLong, -123, 0, ""},
        {"Pi:3.14159:r", '.', kConstantReal, 0, 3.14159, ""},
        {"Pi:3,14159:R", '.', kConstantReal, 0, 3.14159, ""},
        {"Pi:3.14159:r", ',', kConstantReal, 0, 3.14159, ""},
        {"Big:12e3x:r", '.', kConstantReal, 0, 12000, ""},
        {"Title:Hello world:s", '.', kConstantString, 0, 0, "Hello world"},
        {"Note:a:b:t", '.', kConstantText, 0, 0, "a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        // Fresh for each case, so a value left by the previous item can't hide a field that was
        // not set.
        std::string name;
        ConstantValue value;
        ASSERT_TRUE(Parse(c.item, &name, &value, c.separator));
        EXPECT_EQ(name, std::string(c.item).substr(0, std::string(c.item).find(':')));
        EXPECT_EQ(value.type, c.type);
        EXPECT_EQ(value.longValue, c.longValue);
        EXPECT_DOUBLE_EQ(value.realValue, c.realValue);
        EXPECT_EQ(value.text, c.text);
    }

    std::string name;
    ConstantValue value;
    ASSERT_TRUE(Parse("Long:" + std::string(100, 'x') + ":s", &name, &value));
    EXPECT_EQ(value.text.size(), 80u);
    // No type letter here, so the item is a long. The name is cut from 90 to 80 characters, which
    // is a wider limit than the table's 31.
    ASSERT_TRUE(Parse(std::string(90, 'n') + ":1", &name, &value));
    EXPECT_EQ(name.size(), 80u);
    // Nothing is defined without ':' or with an unknown letter.
    EXPECT_FALSE(Parse("NoColon", &name, &value));
    EXPECT_FALSE(Parse("Odd:5:q", &name, &value));
    // A second colon with no letter after it is refused, whereas leaving out the second colon
    // means a long.
    EXPECT_FALSE(Parse("Odd:5:", &name, &value));
}

class ConstantListsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fFolder.Ok());
        // Set before a list is loaded, because the table writes through this pointer without
        // checking it.
        gConstants = &fConstants;
        SetConstantListHooks({NewRecordingTable, nullptr, Separator});
        fOldHook = mac::SetDebugMessageHook([this](std::string_view text) { fMessages.emplace_back(text); });
    }
    void TearDown() override {
        for (int16_t ref : fFiles) mac::CloseResourceFile(ref);
        ReleaseConstantsTable();
        SetConstantListHooks({});
        mac::SetDebugMessageHook(fOldHook);
        // Cleared after the table is released, so no table is left that could write through the
        // null pointer.
        gConstants = nullptr;
    }

    // A new resource file, current, holding one list per (id, items).
    void AddFile(const std::string& name, const std::vector<std::pair<int16_t, std::vector<std::string>>>& lists) {
        const std::string path = fFolder.Join(name);
        mac::CreateResourceFile(path);
        // The file opened last becomes the current one, so the order of AddFile calls decides
        // which file is searched first.
        const int16_t ref = mac::OpenResourceFile(path);
        ASSERT_GT(ref, 0);
        fFiles.push_back(ref);
        for (const auto& [id, items] : lists) {
            std::string bytes(2, '\0');
            // Builds the list as it lies in memory: a two-byte count in machine order, then a
            // length byte and the characters of each item. {"A:1", "B:2"} gives 2 + 4 + 4 = 10
            // bytes. An item must stay below 256 characters to fit its length byte.
            const auto count = int16_t(items.size());
            std::memcpy(bytes.data(), &count, 2);
            for (const std::string& item : items) bytes += char(item.size()) + item;
            Handle h = 0;
            ASSERT_EQ(mac::PtrToHand(bytes.data(), &h, int32_t(bytes.size())), mac::noErr);
            const uint8_t noName[1] = {0};
            mac::AddResourceToFile(h, kConstantListType, id, noName);
            ASSERT_EQ(mac::ResError(), mac::noErr);
        }
    }

    TempFolder fFolder{"constants"};
    std::map<std::string, Recorded> fConstants;
    std::vector<int16_t> fFiles;
    std::vector<std::string> fMessages;
    mac::DebugMessageHook fOldHook;
};

TEST_F(ConstantListsTest, ListsBelow15000AreTakenOnceSharedListsFromEveryFile) {
    AddFile("Engine.rsrc", {{200, {"Old:1"}}, {15000, {"Shared:1", "FromEngine:2"}}});
    AddFile("Plugin.rsrc", {{200, {"New:2"}}, {15000, {"Shared:3"}}, {-5, {"Neg:7"}}});
    LoadConstantLists();
    ASSERT_NE(TheConstantsTable(), nullptr);
    // Both files have a list 200, and exactly one of them may be used; the next line says which.
    EXPECT_EQ(fConstants.count("Old") + fConstants.count("New"), 1u);
    EXPECT_EQ(fConstants.count("New"), 1u);  // the current file comes first
    EXPECT_EQ(fConstants.count("FromEngine"), 1u);
    // A map holds a key once, so this shows that Shared was defined, not whether 1 or 3 was kept.
    ASSERT_EQ(fConstants.count("Shared"), 1u);
    EXPECT_EQ(fConstants["FromEngine"].listId, 15000);
    EXPECT_EQ(fConstants["FromEngine"].index, 2);
    // Negative list numbers are loaded like the others and keep their sign in the origin.
    EXPECT_EQ(fConstants["Neg"].listId, -5);
    EXPECT_TRUE(fMessages.empty());

    ReleaseConstantsTable();
    EXPECT_EQ(TheConstantsTable(), nullptr);
}

TEST_F(ConstantListsTest, LongNamesAreKnownByTheirFirst31Characters) {
    const std::string name(40, 'k');
    // "Skip" has no colon and the last item is empty: both are passed over and define nothing.
    AddFile("Engine.rsrc", {{300, {name + ":5", "Skip", ""}}});
    LoadConstantLists();
    ASSERT_EQ(fConstants.size(), 1u);
    const Recorded& r = fConstants[name.substr(0, 31)];
    EXPECT_EQ(r.value.longValue, 5);
    // The origin is there, so the loader gave SetOrigin the shortened name; the full 40 characters
    // would not have been found.
    EXPECT_EQ(r.listId, 300);
    EXPECT_EQ(r.index, 1);
    // One message, for the long name. The two skipped items are not reported.
    ASSERT_EQ(fMessages.size(), 1u);
    EXPECT_EQ(fMessages[0], "Constant Too Long !");
}

TEST_F(ConstantListsTest, DamagedListsStopAtTheirEnd) {
    AddFile("Engine.rsrc", {{400, {"A:1", "B:2"}}});
    // Claim more items than the list holds, and an item running past the end.
    Handle h = mac::GetResource(kConstantListType, 400);
    ASSERT_NE(h, 0u);
    const int16_t many = 1000;
    std::memcpy(mac::HandleData(h), &many, 2);
    // Offset 6 is the second item's length byte: two bytes of count, then four for "A:1" with its
    // length. It now claims 200 characters where three are left.
    mac::HandleData(h)[2 + 4] = 200;
    LoadConstantLists();
    // The item before the damage is kept; reading stops at the one that runs past the end,
    // whatever the count says.
    EXPECT_EQ(fConstants.size(), 1u);
    EXPECT_EQ(fConstants.count("A"), 1u);
}

}  // namespace
