// The set and named-selection commands: sets from the selection and back,
// their combinations, set files on disk (layout, round trip, short and
// damaged files), sets and selections to and from arrays, and the errors
// of missing sets and named selections.
#include "language/commands/SetCommands.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "engine/selection/NamedSelections.h"
#include "engine/selection/RecordSets.h"
#include "language/values/ArrayValueHelpers.h"
#include "tests/language/commands/DataCommandCall.h"
#include "tests/support/TempFolder.h"

namespace lang::test_data {
namespace {

using test_values::Longint;
using test_values::Text;

class SetCommandsTest : public DataCommandsTest {
protected:
    void SetUp() override {
        DataCommandsTest::SetUp();
        for (int32_t i = 0; i < 10; ++i) W::AddRecord(i);
    }
    // A set of the table holding the records, made through the commands.
    void MakeSet(const std::string& name, const std::vector<int32_t>& records) {
        Select(records);
        ASSERT_EQ(Run(116, {TableArg(kT), Text(name)}), 0);
    }
    std::vector<int32_t> Members(const std::string& name) {
        std::vector<int32_t> out;
        const test_values::PString p = test_values::P(name);
        for (int32_t r = 0; r < 10; ++r)
            if (IsRecordInNamedSet(p.data(), r)) out.push_back(r);
        return out;
    }
    int32_t Count(const std::string& name) { return int32_t(RunReal(195, {Text(name)})); }
};

TEST_F(SetCommandsTest, ASetOfTheSelectionBecomesTheSelectionAgain) {
    Select({7, 2, 5});
    E().currentPosition = 2;  // record 5 is current when the set is made
    ASSERT_EQ(Run(116, {TableArg(kT), Text("A")}), 0);
    EXPECT_EQ(Count("A"), 3);
    EXPECT_EQ(Members("A"), (std::vector<int32_t>{2, 5, 7}));
    Select({0});
    ASSERT_EQ(Run(118, {Text("A")}), 0);
    EXPECT_EQ(Selection(), (std::vector<int32_t>{2, 5, 7}));
    // The saved record is current again.
    EXPECT_EQ(Current(), 5);
    LangValue in = UndefinedValue();
    ASSERT_EQ(Run(273, {Text("A")}, &in), 0);
    EXPECT_EQ(in.Kind(), kKindBoolean);
    EXPECT_EQ(in.U8(kOffPayload), 1);
    // Adding and removing the current record.
    Run(242, {TableArg(kT), Longint(9)});
    ASSERT_EQ(Run(119, {TableArg(kT), Text("A")}), 0);
    EXPECT_EQ(Members("A"), (std::vector<int32_t>{2, 5, 7, 9}));
    Run(242, {TableArg(kT), Longint(2)});
    ASSERT_EQ(Run(561, {TableArg(kT), Text("A")}), 0);
    EXPECT_EQ(Members("A"), (std::vector<int32_t>{5, 7, 9}));
    ASSERT_EQ(Run(140, {TableArg(kT), Text("A")}), 0);
    EXPECT_EQ(Count("A"), 0);
}

TEST_F(SetCommandsTest, MissingSetsAndTheUserSet) {
    // A missing set counts 0 without error; testing or using it raises 39.
    EXPECT_EQ(Count("none"), 0);
    EXPECT_EQ(Run(273, {Text("none")}), kErrSetMissing);
    EXPECT_EQ(Run(118, {Text("none")}), kErrSetMissing);
    EXPECT_EQ(Run(119, {TableArg(kT), Text("none")}), kErrSetMissing);
    EXPECT_EQ(Run(600, {Text("none"), Text("B")}), kErrSetMissing);
    // Without a name 117 and 118 work on "UserSet".
    MakeSet("UserSet", {1, 3});
    Select({});
    ASSERT_EQ(Run(118, {}), 0);
    EXPECT_EQ(Selection(), (std::vector<int32_t>{1, 3}));
    ASSERT_EQ(Run(117, {}), 0);
    EXPECT_EQ(Run(118, {}), kErrSetMissing);
}

TEST_F(SetCommandsTest, CombinationsAndCopies) {
    MakeSet("A", {1, 2, 3, 8});
    MakeSet("B", {2, 3, 4});
    struct Case {
        int16_t command;
        const char* first;
        const char* second;
        std::vector<int32_t> result;
    };
    for (const Case& c : {Case{121, "A", "B", {2, 3}}, Case{120, "A", "B", {1, 2, 3, 4, 8}},
                          Case{122, "A", "B", {1, 8}}, Case{122, "A", "A", {}}}) {
        ASSERT_EQ(Run(c.command, {Text(c.first), Text(c.second), Text("C")}), 0) << c.command;
        EXPECT_EQ(Members("C"), c.result) << c.command;
    }
    EXPECT_EQ(Run(120, {Text("A"), Text("missing"), Text("C")}), kErrSetMissing);
    ASSERT_EQ(Run(600, {Text("B"), Text("D")}), 0);
    EXPECT_EQ(Members("D"), (std::vector<int32_t>{2, 3, 4}));
}

TEST_F(SetCommandsTest, ASetFileHoldsTheSavedRecordTheCountAndTheBits) {
    TempFolder folder("setfile");
    const std::string path = folder.Join("set.sett");
    Select({1, 3, 9});
    E().currentPosition = 1;
    ASSERT_EQ(Run(116, {TableArg(kT), Text("A")}), 0);
    ASSERT_EQ(Run(184, {Text("A"), Text(path)}), 0);
    EXPECT_EQ(OK(), 1);
    const std::string bytes = ReadWholeFile(path);
    // Saved record 3 and 10 bits, big-endian; 10 div 8 + 2 bytes of bits.
    ASSERT_EQ(bytes.size(), 8u + 3u);
    EXPECT_EQ(bytes.substr(0, 8), std::string("\0\0\0\x03\0\0\0\x0a", 8));
    EXPECT_EQ(uint8_t(bytes[8]), 0x0A);  // records 1 and 3
    EXPECT_EQ(uint8_t(bytes[9]), 0x02);  // record 9
    // Saving over an existing file replaces it.
    ASSERT_EQ(Run(184, {Text("A"), Text(path)}), 0);
    EXPECT_EQ(ReadWholeFile(path), bytes);
    ASSERT_EQ(Run(185, {TableArg(kT), Text("L"), Text(path)}), 0);
    EXPECT_EQ(OK(), 1);
    EXPECT_EQ(Members("L"), (std::vector<int32_t>{1, 3, 9}));
    const int32_t saved = ReadSetHeader(FindNamedSet(test_values::P("L").data())).savedRecord;
    EXPECT_EQ(saved, 3);
    // A set saved when the table was larger keeps only the bits it has now.
    const uint8_t bits[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    WriteWholeFile(path, SetFileBytes(-1, 16, bits));
    ASSERT_EQ(Run(185, {TableArg(kT), Text("L"), Text(path)}), 0);
    EXPECT_EQ(Count("L"), 10);
    EXPECT_EQ(Members("L").size(), 10u);
    // No set: OK stays 0 and nothing is written.
    ASSERT_EQ(Run(184, {Text("none"), Text(folder.Join("none"))}), 0);
    EXPECT_EQ(OK(), 0);
    EXPECT_FALSE(std::filesystem::exists(folder.Join("none")));
}

TEST_F(SetCommandsTest, AShortOrDamagedSetFileLeavesTheSetEmpty) {
    TempFolder folder("setfile");
    const std::string path = folder.Join("bad.sett");
    std::vector<uint8_t> bits(4, 0xFF);
    const std::string good = SetFileBytes(2, 10, bits.data());
    std::mt19937 random(38);
    std::vector<std::string> damaged;
    for (size_t n = 0; n < good.size(); ++n) damaged.push_back(good.substr(0, n));  // every short file
    damaged.push_back(good + "x");                                                  // one byte too many
    damaged.push_back(SetFileBytes(2, -8, bits.data()));                            // a negative count
    for (int i = 0; i < 40; ++i) {
        std::string b = good;
        b[size_t(random() % 8)] = char(random());
        int32_t saved = 0, count = 0;
        const uint8_t* p = nullptr;
        if (!ReadSetFileBytes(b, &saved, &count, &p)) damaged.push_back(b);
    }
    for (const std::string& b : damaged) {
        MakeSet("S", {1, 2});
        WriteWholeFile(path, b);
        Report() = {};
        ASSERT_EQ(Run(185, {TableArg(kT), Text("S"), Text(path)}), 0);
        EXPECT_EQ(Report().action, kActionLoadSet) << b.size();
        EXPECT_EQ(Count("S"), 0) << b.size();
    }
    // A file that is not there changes nothing and sets OK to 0.
    MakeSet("S", {1, 2});
    ASSERT_EQ(Run(185, {TableArg(kT), Text("S"), Text(folder.Join("absent"))}), 0);
    EXPECT_EQ(OK(), 0);
    EXPECT_EQ(Count("S"), 2);
}

TEST_F(SetCommandsTest, SetsAndSelectionsToAndFromArrays) {
    MakeSet("A", {0, 4, 9});
    ASSERT_EQ(Run(646, {VariableArg("b"), Text("A")}), 0);
    LangValue b = Load("b");
    // Ten records: nine elements and element 0.
    EXPECT_EQ(b.Kind(), kKindBooleanArray);
    EXPECT_EQ(GetArrayValueSize(b), 9);
    for (int32_t i = 0; i <= 9; ++i) EXPECT_EQ(GetBooleanArrayElement(b, i), i == 0 || i == 4 || i == 9) << i;
    // The boolean array back into a set and into the selection.
    ASSERT_EQ(Run(641, {TableArg(kT), VariableArg("b"), Text("B")}), 0);
    EXPECT_EQ(Members("B"), (std::vector<int32_t>{0, 4, 9}));
    ASSERT_EQ(Run(640, {TableArg(kT), VariableArg("b")}), 0);
    EXPECT_EQ(Selection(), (std::vector<int32_t>{0, 4, 9}));
    Select({6, 2});
    ASSERT_EQ(Run(647, {TableArg(kT), VariableArg("n")}), 0);
    LangValue n = Load("n");
    EXPECT_EQ(n.Kind(), kKindLongintArray);
    ASSERT_EQ(GetArrayValueSize(n), 2);
    EXPECT_EQ(GetArrayElementNumber(n, 0), -1);
    EXPECT_EQ(GetArrayElementNumber(n, 1), 6);
    EXPECT_EQ(GetArrayElementNumber(n, 2), 2);
    // A record number equal to the record count changes nothing.
    SetArrayElementNumber(n, 2, 10);
    Store("n", n);
    Select({1});
    Report() = {};
    ASSERT_EQ(Run(640, {TableArg(kT), VariableArg("n")}), 0);
    EXPECT_EQ(Report().action, kActionRecordList);
    EXPECT_EQ(Report().error, kErrRecordOutOfRange);
    EXPECT_EQ(Selection(), (std::vector<int32_t>{1}));
    // A missing set: an empty array and error 39.
    EXPECT_EQ(Run(646, {VariableArg("b"), Text("none")}), kErrSetMissing);
    EXPECT_EQ(GetArrayValueSize(Load("b")), 0);
    Drop("b");
    Drop("n");
}

TEST_F(SetCommandsTest, NamedSelectionsCopiedCutUsedAndCleared) {
    Select({3, 1, 8});
    ASSERT_EQ(Run(331, {TableArg(kT), Text("copy")}), 0);
    ASSERT_EQ(Run(334, {TableArg(kT), Text("cut")}), 0);
    EXPECT_TRUE(Selection().empty());
    ASSERT_EQ(Run(332, {Text("copy")}), 0);
    EXPECT_EQ(Selection(), (std::vector<int32_t>{3, 1, 8}));
    EXPECT_EQ(Current(), 3);
    Select({});
    ASSERT_EQ(Run(332, {Text("cut")}), 0);
    EXPECT_EQ(Selection(), (std::vector<int32_t>{3, 1, 8}));
    // A cut named selection is used once; a copy stays.
    EXPECT_EQ(FindNamedSelection(test_values::P("cut").data(), nullptr), 0u);
    ASSERT_NE(FindNamedSelection(test_values::P("copy").data(), nullptr), 0u);
    ASSERT_EQ(Run(333, {Text("copy")}), 0);
    // Clearing an unknown name stops the method with -9946.
    Report() = {};
    EXPECT_EQ(Run(333, {Text("copy")}), StoredErrorCode(kNamedSelectionNotFound));
    EXPECT_EQ(Report().action, kActionClearNamedSelection);
    EXPECT_EQ(Report().error, kNamedSelectionNotFound);
    fRecord->defaultTable = 0;
    EXPECT_EQ(Run(331, {Text("x")}), kErrNoTableForSelection);
}

}  // namespace
}  // namespace lang::test_data
