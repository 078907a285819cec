// Tests of the list commands on live lists of a process: making, filling,
// counting, reading and selecting items, sub-lists kept or removed, copies,
// the errors on numbers that name no list, lists stored in BLOBs and read
// back (also damaged), and the structure's choice lists in a resource file
// of the test's own: created by copying an array, read back whole after a
// restart of the directory, refused while open in the editor.
#include "language/commands/lists/ListCommands.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "database/open/ChoiceListResources.h"
#include "database/open/SettingResources.h"
#include "database/open/StructureUpgrade.h"
#include "database/structure/StructureState.h"
#include "engine/resources/PseudoResManager.h"
#include "forms/objects/HListOperations.h"
#include "language/commands/BlobCommands.h"
#include "language/commands/lists/ChoiceLists.h"
#include "language/values/ActionErrors.h"
#include "language/values/ArrayValueHelpers.h"
#include "language/values/LangValueOps.h"
#include "language/values/RuntimeErrors.h"
#include "language/values/VQ7Variables.h"
#include "platform/toolbox/FourCharCode.h"
#include "platform/toolbox/Memory.h"
#include "tests/support/LangValues.h"
#include "tests/support/ProcessVariables.h"
#include "tests/support/TempFolder.h"

namespace lang {
namespace {

using namespace test_values;
using Bytes = std::vector<uint8_t>;

// Builds an argument that names a local variable: the name is stored behind its length byte and
// the scope is local. The name must fit in the room the value has after that byte, and the tests
// use one or two letters.
LangValue Designator(const char* name) {
    LangValue d = UndefinedValue();
    std::memset(d.bytes, 0, sizeof d.bytes);
    d.SetKind(1);
    // The non-zero flags tell Run that this argument is not the call's to free.
    d.SetU8(kOffFlags, 1);
    d.SetU8(kOffPtrName, uint8_t(std::strlen(name)));
    std::memcpy(d.bytes + kOffPtrName + 1, name, std::strlen(name));
    d.SetI32(kOffPtrElement, -1);
    d.SetU8(kOffPtrScope, kScopeLocal);
    return d;
}

// An operator is a zeroed value with its code in the payload. Like a designator it has flags 1, so
// Run leaves it alone after the call.
LangValue Operator(uint8_t code) {
    LangValue d = UndefinedValue();
    std::memset(d.bytes, 0, sizeof d.bytes);
    d.SetU8(kOffFlags, 1);
    d.SetU16(kOffPayload, code);
    return d;
}
LangValue Star() { return Operator(3); }

LangValue Boolean(bool on) {
    LangValue v = UndefinedValue();
    SetValueToBoolean(v, on);
    return v;
}

class ListCommandsTest : public ProcessVariablesTest {
protected:
    // Clears the variables the tests use by name. ClearValue works on a loaded copy, so the slot
    // is then set to undefined and no longer refers to the freed content. A new test that stores
    // into another name has to add it here.
    void TearDown() override {
        for (const char* name : {"a", "r", "t", "s", "e", "b", "o", "at", "al"}) {
            LangValue v = Load(name);
            ClearValue(v);
            Store(name, UndefinedValue());
        }
        // Every list a test made goes, with its items.
        for (const int32_t list : fLists) DeleteHList(HListFromReference(list));
        ProcessVariablesTest::TearDown();
    }

    // Runs a command; arguments that are not designators or operators are
    // the call's and freed with it.
    LangValue Run(int16_t number, std::vector<LangValue> arguments, uint8_t resultKind = kKindLongint) {
        // The pointers go into the argument vector itself, so that vector must not grow between
        // here and the end of the call.
        std::vector<LangValue*> pointers;
        for (LangValue& a : arguments) pointers.push_back(&a);
        LangValue result = UndefinedValue();
        // The result's kind is set before the call. A number without an entry in the table runs
        // nothing and leaves the result with just this kind.
        result.SetKind(resultKind);
        CommandCall call;
        call.commandNumber = number;
        call.result = &result;
        call.arguments = pointers.data();
        call.argumentCount = int16_t(pointers.size());
        for (const CommandBodyEntry& b : ListCommandBodies())
            if (b.number == number) b.body(call);
        // Only values with flags 0 are cleared, which covers texts and numbers made for this call.
        // What a designator names stays in the process for the test to read.
        for (LangValue& a : arguments)
            if (a.Flags() == 0) ClearValue(a);
        return result;
    }
    // Reads a numeric result by its kind, because the payload holds either a 32-bit integer or a
    // real. Not for commands that return text.
    int32_t RunLong(int16_t number, std::vector<LangValue> arguments) {
        const LangValue r = Run(number, std::move(arguments));
        return r.Kind() == kKindLongint ? r.I32(kOffPayload) : int32_t(r.Real(kOffPayload));
    }
    // Creates a list and notes its reference, so that TearDown deletes it even when the test stops
    // early.
    int32_t NewList() {
        const int32_t list = RunLong(375, {});
        fLists.push_back(list);
        return list;
    }
    void Append(int32_t list, const std::string& text, int32_t reference) {
        Run(376, {Longint(list), Text(text), Longint(reference)});
    }
    // The sub-list then belongs to the item. Callers take its reference out of fLists so that it
    // is deleted through its parent only.
    void AppendWithSub(int32_t list, const std::string& text, int32_t reference, int32_t sub, bool expanded) {
        Run(376, {Longint(list), Text(text), Longint(reference), Longint(sub), Boolean(expanded)});
    }
    // An output variable that was undefined receives a real.
    int32_t LongVar(const char* name) {
        const LangValue v = Load(name);
        return v.Kind() == kKindLongint ? v.I32(kOffPayload) : int32_t(v.Real(kOffPayload));
    }
    std::string TextVar(const char* name) { return TextOfValue(Load(name)); }
    // Reference and text of the item at a row.
    std::pair<int32_t, std::string> ItemAt(int32_t list, int32_t row) {
        // The two outputs land in the variables r and t, so each call overwrites what an earlier
        // read left there.
        Run(378, {Longint(list), Longint(row), Designator("r"), Designator("t")});
        return {LongVar("r"), TextVar("t")};
    }
    // A variable given a new value frees what it held.
    void Replace(const char* name, const LangValue& value) {
        // The old content is freed before the new value takes the slot. The variable then owns the
        // blocks of the value passed in, so the caller must not clear it.
        LangValue old = Load(name);
        ClearValue(old);
        Store(name, value);
    }
    void StoreTextArray(const char* name, const std::vector<std::string>& texts) {
        LangValue array = UndefinedValue();
        // A failed ASSERT leaves only this helper. The test goes on with whatever the variable
        // held before.
        ASSERT_TRUE(NewTextArrayValue(array));
        for (const std::string& t : texts) AppendTextToArray(array, P(t).data());
        Replace(name, array);
    }
    void StoreLongArray(const char* name, const std::vector<int32_t>& numbers) {
        LangValue array = UndefinedValue();
        ASSERT_TRUE(NewLongArrayValue(array));
        for (const int32_t n : numbers) AppendNumberToArray(array, n);
        Replace(name, array);
    }
    std::vector<std::string> TextArray(const char* name) {
        const LangValue array = Load(name);
        std::vector<std::string> out;
        // Array elements count from 1, so the loop runs up to and including the size.
        for (int32_t i = 1; i <= GetArrayValueSize(array); ++i) {
            // A Pascal string: one length byte and up to 255 characters, hence 256 bytes.
            uint8_t text[256];
            GetArrayElementText(array, i, text, 255);
            out.emplace_back(reinterpret_cast<char*>(text + 1), text[0]);
        }
        return out;
    }
    std::vector<int32_t> LongArray(const char* name) {
        const LangValue array = Load(name);
        std::vector<int32_t> out;
        for (int32_t i = 1; i <= GetArrayValueSize(array); ++i) out.push_back(GetArrayElementNumber(array, i));
        return out;
    }
    Bytes BlobBytes(const char* name) {
        Bytes bytes;
        const LangValue v = Load(name);
        // A variable that is no BLOB, or a BLOB without a block, gives an empty vector, so the
        // tests check the size before they index.
        if (v.Kind() != kKindBlob || !v.HandleAt(kOffBlockHandle)) return bytes;
        const Handle h = v.HandleAt(kOffBlockHandle);
        bytes.assign(mac::HandleData(h), mac::HandleData(h) + mac::GetHandleSize(h));
        return bytes;
    }
    void StoreBlob(const char* name, const Bytes& bytes) {
        LangValue v = UndefinedValue();
        v.SetKind(kKindBlob);
        // The size is kept in the value beside the handle, so both have to be set from the same
        // bytes.
        v.SetU32(kOffBlockSize, uint32_t(bytes.size()));
        // An empty BLOB has size 0 and no block at all.
        Handle block = 0;
        if (!bytes.empty()) {
            block = mac::NewHandle(int32_t(bytes.size()));
            std::memcpy(mac::HandleData(block), bytes.data(), bytes.size());
        }
        v.SetHandleAt(kOffBlockHandle, block);
        Replace(name, v);
    }
    // A list read back from a BLOB joins the lists the test frees.
    int32_t Adopt(int32_t list) {
        // 0 means that no list was read back, so there is nothing to delete later.
        if (list != 0) fLists.push_back(list);
        return list;
    }

    // References of the lists that TearDown deletes. The order matters: tests hand a list over to
    // a parent with pop_back, which works only while that list is the last one added. A list the
    // test disposed of itself may stay here, as its reference then yields null.
    std::vector<int32_t> fLists;
};

TEST_F(ListCommandsTest, ListsAreLiveFromCreationToDisposal) {
    const int32_t a = NewList();
    const int32_t b = NewList();
    EXPECT_NE(a, b);
    EXPECT_NE(HListFromReference(a), nullptr);
    EXPECT_NE(HListFromReference(b), nullptr);
    // From here on b is a number that once named a list, which the loop below gives to each
    // command.
    Run(377, {Longint(b)});
    EXPECT_EQ(HListFromReference(b), nullptr);
    // Every command on a number that names no list raises 68.
    for (const int16_t command : {376, 377, 378, 380, 385, 386, 387, 391, 629, 630, 631, 632, 633, 624, 625, 626}) {
        // Cleared on every pass, otherwise the 68 of one command would hide that the next raised
        // nothing.
        ClearPendingRuntimeError();
        // The same four arguments go to every command, whatever it expects. Only the first one,
        // the dead reference, matters for the result.
        Run(command, {Longint(b), Longint(1), Text("x"), Longint(1)});
        EXPECT_EQ(PendingRuntimeError(), 68) << command;
    }
    ClearPendingRuntimeError();
}

TEST_F(ListCommandsTest, ItemsAreCountedReadAndDesignated) {
    const int32_t list = NewList();
    const int32_t sub = NewList();
    Append(sub, "child one", 11);
    Append(sub, "child two", 12);
    fLists.pop_back();  // the sub-list goes with its parent
    AppendWithSub(list, "parent", 1, sub, false);
    Append(list, "second", 2);
    // Two collapsed items show two rows; "*" counts every item.
    EXPECT_EQ(RunLong(380, {Longint(list)}), 2);
    // The parent, its two children and the second item make four.
    EXPECT_EQ(RunLong(380, {Longint(list), Star()}), 4);
    // The children are collapsed and take no rows, so "second" is at row 2.
    EXPECT_EQ(ItemAt(list, 2), std::make_pair(2, std::string("second")));
    // The outputs are reset for a row outside the list. They would otherwise still show 2 and
    // "second" from the read above.
    for (const int32_t outside : {0, 3, -1}) EXPECT_EQ(ItemAt(list, outside), std::make_pair(0, std::string()));
    // Item 0 is the last appended at the top level.
    Run(385, {Longint(list), Longint(0), Text("renamed"), Longint(22)});
    EXPECT_EQ(ItemAt(list, 2), std::make_pair(22, std::string("renamed")));
    // The row of a collapsed child once its parent shows it; the selection
    // is back on the item it was on.
    Run(630, {Longint(list), Longint(22)});
    // Once the parent is open the rows are parent 1, child one 2, child two 3 and the renamed item
    // 4, so item 12 is at row 3.
    EXPECT_EQ(RunLong(629, {Longint(list), Longint(12)}), 3);
    // With "*" the selection comes back as an item reference. Without it the command answers with
    // a row.
    EXPECT_EQ(RunLong(379, {Longint(list), Star()}), 22);
    // Item 12 lies under the item with reference 1. An item at the top level, such as 22, gives 0.
    EXPECT_EQ(RunLong(633, {Longint(list), Longint(12)}), 1);
    EXPECT_EQ(RunLong(633, {Longint(list), Longint(22)}), 0);
    // The sub-list's reference and the expanded state come with an item.
    Run(378, {Longint(list), Longint(1), Designator("r"), Designator("t"), Designator("s"), Designator("e")});
    EXPECT_EQ(LongVar("s"), sub);
    // The parent was appended collapsed. It reads as expanded now because asking for the row of
    // its child opened it.
    EXPECT_EQ(Load("e").U8(kOffPayload), 1);
}

TEST_F(ListCommandsTest, SubListsAreKeptRemovedAndOutliveTheirParentWhenAsked) {
    const int32_t list = NewList();
    const int32_t sub = NewList();
    Append(sub, "inner", 5);
    fLists.pop_back();
    AppendWithSub(list, "outer", 1, sub, true);
    // The parent is expanded, so its child counts as a visible row even without "*".
    EXPECT_EQ(RunLong(380, {Longint(list)}), 2);
    // -1 keeps the sub-list; 0 removes it (the sub-list itself stays live).
    Run(385, {Longint(list), Longint(1), Text("outer"), Longint(1), Longint(-1), Boolean(true)});
    EXPECT_EQ(RunLong(380, {Longint(list), Star()}), 2);
    Run(385, {Longint(list), Longint(1), Text("outer"), Longint(1), Longint(0)});
    EXPECT_EQ(RunLong(380, {Longint(list), Star()}), 1);
    // Detached, the sub-list has no parent to delete it, so the test takes it back into fLists.
    EXPECT_NE(HListFromReference(sub), nullptr);
    fLists.push_back(sub);
    // A list cannot become its own sub-list, nor hold one twice.
    Run(385, {Longint(list), Longint(1), Text("outer"), Longint(1), Longint(list), Boolean(true)});
    EXPECT_EQ(RunLong(380, {Longint(list), Star()}), 1);
    Run(385, {Longint(list), Longint(1), Text("outer"), Longint(1), Longint(sub), Boolean(true)});
    // The sub-list hangs under "outer" again and leaves the lists the test deletes.
    fLists.pop_back();
    AppendWithSub(list, "again", 2, sub, true);
    // The three are "outer", "inner" and "again". A fourth would mean that the sub-list was
    // attached a second time, under "again".
    EXPECT_EQ(RunLong(380, {Longint(list), Star()}), 3);
    // Disposed with a second argument, the sub-lists stay live.
    Run(377, {Longint(list), Longint(1)});
    fLists.pop_back();
    EXPECT_EQ(HListFromReference(list), nullptr);
    // The parent is gone and the sub-list is still live, so from here the test has to delete it.
    EXPECT_NE(HListFromReference(sub), nullptr);
    fLists.push_back(sub);
}

TEST_F(ListCommandsTest, SelectionCopiesAndDeletion) {
    const int32_t list = NewList();
    // References are ten times the row (10, 20, 30, 40), so a row can't be mistaken for a
    // reference in the checks below.
    for (int32_t i = 1; i <= 4; ++i) Append(list, "item " + std::to_string(i), i * 10);
    // A single-selection list given an array selects only the item given.
    StoreLongArray("al", {20, 30});
    Run(630, {Longint(list), Longint(40), Designator("al")});
    // Item 40 is the fourth row. The array's 20 and 30 were ignored.
    EXPECT_EQ(RunLong(379, {Longint(list)}), 4);
    Run(379, {Longint(list), Designator("al")});
    // The output array was emptied first: it held two numbers and now holds the one selected row.
    EXPECT_EQ(LongArray("al"), (std::vector<int32_t>{4}));
    // With multiple selection allowed, the array's items are selected.
    Run(387, {Longint(list), Longint(1), Longint(0), Longint(0), Boolean(false), Longint(1)});
    // Filled again, since the read above replaced its content with rows.
    StoreLongArray("al", {20, 30});
    Run(630, {Longint(list), Longint(40), Designator("al")});
    Run(379, {Longint(list), Designator("al"), Star()});
    // With "*" the array receives references. Item 40 is missing: when an array is given in this
    // mode, its items are selected and not the single one.
    EXPECT_EQ(LongArray("al"), (std::vector<int32_t>{20, 30}));
    // A copy is a list of its own.
    const int32_t copy = Adopt(RunLong(626, {Longint(list)}));
    // Deleting from the original must not reach the copy, so the counts part: 3 against 4.
    Run(624, {Longint(list), Longint(20)});
    EXPECT_EQ(RunLong(380, {Longint(list)}), 3);
    EXPECT_EQ(RunLong(380, {Longint(copy)}), 4);
    EXPECT_EQ(ItemAt(copy, 2), std::make_pair(20, std::string("item 2")));
    // Inserted before the current item.
    Run(381, {Longint(copy), Longint(1)});
    // "*" stands for the current item, which the call before set to row 1 of the copy. The new
    // item therefore becomes row 1.
    Run(625, {Longint(copy), Star(), Text("first"), Longint(5)});
    EXPECT_EQ(ItemAt(copy, 1), std::make_pair(5, std::string("first")));
    // The properties read back as set.
    Run(386, {Longint(copy), Longint(5), Boolean(false), Longint(7), Longint(99), Longint(1234)});
    Run(631, {Longint(copy), Longint(5), Designator("e"), Designator("r"), Designator("s"), Designator("o")});
    EXPECT_EQ(Load("e").U8(kOffPayload), 0);
    EXPECT_EQ(LongVar("r"), 7);
    EXPECT_EQ(LongVar("s"), 99);
    EXPECT_EQ(LongVar("o"), 1234);
    // Without a list value, the appearance chooses one.
    Run(387, {Longint(list), Longint(1)});
    Run(632, {Longint(list), Designator("r"), Designator("s"), Designator("o"), Designator("e"), Designator("t")});
    EXPECT_EQ(LongVar("r"), 1);
    EXPECT_EQ(LongVar("s"), 140);
    // The second call stopped after the appearance, yet this value and the next still read false
    // and 1, as the first call set them.
    EXPECT_EQ(Load("e").U8(kOffPayload), 0);
    EXPECT_EQ(LongVar("t"), 1);
}

TEST_F(ListCommandsTest, ListsGoIntoBlobsAndComeBackWhole) {
    const int32_t list = NewList();
    const int32_t sub = NewList();
    // The texts differ much in length, 40 and 255 characters. The second is the longest a Pascal
    // string can hold.
    const std::string longText(40, 'L');
    Append(sub, longText, 11);
    fLists.pop_back();
    AppendWithSub(list, "parent", 1, sub, true);
    Append(list, std::string(255, 'x'), 2);
    Run(386, {Longint(list), Longint(2), Boolean(false), Longint(3), Longint(4)});
    // Two bytes are already in the BLOB. "*" appends behind them, so the stored list starts at
    // offset 2.
    StoreBlob("b", {9, 9});
    Run(556, {Longint(list), Designator("b"), Star()});
    const Bytes stored = BlobBytes("b");
    // In front of the first item lie the 2 old bytes, 4 more and then 44. The check also makes
    // sure that offset 50, changed further down, exists.
    ASSERT_GT(stored.size(), 2u + 4 + 44);
    Store("o", Longint(2));
    const int32_t back = Adopt(RunLong(557, {Designator("b"), Designator("o")}));
    ASSERT_NE(back, 0);
    // After a good read the offset variable points just past the list, here the end of the BLOB.
    EXPECT_EQ(LongVar("o"), int32_t(stored.size()));
    EXPECT_EQ(RunLong(380, {Longint(back), Star()}), 3);
    // Without "*" the count is 3 as well, which shows that the parent came back expanded.
    EXPECT_EQ(RunLong(380, {Longint(back)}), 3);
    EXPECT_EQ(ItemAt(back, 1), std::make_pair(1, std::string("parent")));
    EXPECT_EQ(ItemAt(back, 2), std::make_pair(11, longText));
    EXPECT_EQ(ItemAt(back, 3), std::make_pair(2, std::string(255, 'x')));
    Run(631, {Longint(back), Longint(2), Designator("e")});
    EXPECT_EQ(Load("e").U8(kOffPayload), 0);
    // The child with reference 11 is again under the item with reference 1.
    EXPECT_EQ(RunLong(633, {Longint(back), Longint(11)}), 1);
    // Offsets leaving fewer than four bytes, and damage anywhere, make no list.
    for (const int32_t offset : {int32_t(stored.size()) - 3, int32_t(stored.size()) + 5, -1}) {
        Store("o", Longint(offset));
        EXPECT_EQ(RunLong(557, {Designator("b"), Designator("o")}), 0) << offset;
        // A refused read leaves the offset variable as it was.
        EXPECT_EQ(LongVar("o"), offset);
    }
    // The cuts run 2, 9, 16 and so on. The first leaves no byte of the list and none reaches the
    // full size.
    for (size_t cut = 2; cut < stored.size(); cut += 7) {
        Bytes damaged(stored.begin(), stored.begin() + ptrdiff_t(cut));
        StoreBlob("b", damaged);
        // The offset is set again on each pass, so every read starts at the list and fails because
        // of the cut.
        Store("o", Longint(2));
        EXPECT_EQ(RunLong(557, {Designator("b"), Designator("o")}), 0) << cut;
    }
    Bytes flipped = stored;
    // Offset 50 is where the first entry begins. The rest of the data is intact, so only the
    // unknown marker can cause the refusal.
    flipped[2 + 4 + 44] = 7;  // neither an item nor a level's end
    StoreBlob("b", flipped);
    Store("o", Longint(2));
    EXPECT_EQ(RunLong(557, {Designator("b"), Designator("o")}), 0);
}

// --- choice lists in a structure of the test's own

class ChoiceListsTest : public ListCommandsTest {
protected:
    void SetUp() override {
        // The process variables come first, since the tests of this class use them too. A failed
        // ASSERT below skips the test body, but TearDown still runs.
        ListCommandsTest::SetUp();
        ASSERT_TRUE(fFolder.Ok());
        InitPseudoResManager();
        fPath = fFolder.Join("Base.Q7B");
        fRef = PseudoCreateResFileAt(fPath.c_str(), mac::FourCharCode("BAS5"), mac::FourCharCode("Q7>6"));
        ASSERT_GT(fRef, 0);
        // The new file has to be the current one before the directory is loaded, as the resources
        // are then looked up in it.
        PseudoUseResFile(fRef);
        ASSERT_EQ(openfolders::LoadChoiceListDirectory(), 0);
    }
    // Taken down in the opposite order: first the directory, then the file, then the resource
    // manager and at last the variables and lists.
    void TearDown() override {
        structure::SetChoiceListDirectory(0);
        // fRef is not positive when SetUp or Reopen failed to get the file, and then there is
        // nothing to close.
        if (fRef > 0) PseudoCloseResFile(fRef, true);
        ShutdownPseudoResManager();
        ListCommandsTest::TearDown();
    }
    // The file closed and opened again, the directory made afresh.
    void Reopen() {
        structure::SetChoiceListDirectory(0);
        PseudoCloseResFile(fRef, true);
        // The file may come back under another reference number, so fRef is replaced.
        fRef = PseudoOpenResFileAt(fPath.c_str());
        ASSERT_GT(fRef, 0);
        PseudoUseResFile(fRef);
        ASSERT_EQ(openfolders::LoadChoiceListDirectory(), 0);
    }
    // Members are destroyed after TearDown, so the folder goes only once the file in it is closed.
    TempFolder fFolder{"choicelists"};
    std::string fPath;
    int16_t fRef = 0;
};

TEST_F(ChoiceListsTest, AnArrayMakesAChoiceListThatOutlivesTheDirectory) {
    const std::string longText(40, 'w');
    StoreTextArray("at", {"Cardiology", longText, "Radiology"});
    Run(287, {Designator("at"), Text("Wards")});
    // 1 reports success. The refused write in the next test gives 0.
    EXPECT_EQ(ProcessStatusWord(fRecord.get()), 1);
    EXPECT_EQ(lists::ChoiceListCount(), 1);
    // What is checked from here on must come from the file, as the directory in memory was
    // dropped.
    Reopen();
    EXPECT_EQ(lists::ChoiceListCount(), 1);
    std::string name;
    int16_t id = 0;
    // Entries of the directory count from 1.
    ASSERT_TRUE(lists::ChoiceListNameAndId(1, &name, &id));
    EXPECT_EQ(name, "Wards");
    EXPECT_TRUE(openfolders::HasSetting(lists::kChoiceListResource, id));
    Run(288, {Text("Wards"), Designator("a"), Designator("al")});
    EXPECT_EQ(TextArray("a"), (std::vector<std::string>{"Cardiology", longText, "Radiology"}));
    // No reference array was given, so the items are numbered by their position.
    EXPECT_EQ(LongArray("al"), (std::vector<int32_t>{1, 2, 3}));
    const int32_t loaded = Adopt(RunLong(383, {Text("Wards")}));
    ASSERT_NE(loaded, 0);
    EXPECT_EQ(ItemAt(loaded, 2), std::make_pair(2, longText));
    // A list of the language stored under a name replaces the stored items.
    Run(385, {Longint(loaded), Longint(2), Text("Surgery"), Longint(77)});
    Run(384, {Longint(loaded), Text("Wards")});
    Run(288, {Text("Wards"), Designator("a"), Designator("al")});
    // Only the second item was changed in the loaded list. The others come back with their texts
    // and their numbers 1 and 3.
    EXPECT_EQ(TextArray("a"), (std::vector<std::string>{"Cardiology", "Surgery", "Radiology"}));
    EXPECT_EQ(LongArray("al"), (std::vector<int32_t>{1, 77, 3}));
}

TEST_F(ChoiceListsTest, UnknownNamesEmptyArraysAndTheEditorRefusesAWrite) {
    // Both arrays start with content, so the empty results below prove that they were cleared and
    // not just left alone.
    StoreTextArray("a", {"stale"});
    StoreLongArray("al", {9});
    Run(288, {Text("Nothing"), Designator("a"), Designator("al")});
    EXPECT_TRUE(TextArray("a").empty());
    EXPECT_TRUE(LongArray("al").empty());
    EXPECT_EQ(gActionReport.action, 0);
    EXPECT_EQ(RunLong(383, {Text("Nothing")}), 0);
    // An unknown name gives no list but raises no error either.
    EXPECT_EQ(PendingRuntimeError(), 0);
    // With a reference array the items take its numbers.
    StoreTextArray("at", {"one", "two"});
    StoreLongArray("al", {100, 200});
    Run(287, {Designator("at"), Text("Units"), Designator("al")});
    const int16_t id = lists::ChoiceListIdByName("Units");
    // -1 is the answer for a name that no choice list has.
    ASSERT_NE(id, -1);
    // The mark is set just around the one write that has to be refused.
    lists::SetChoiceListInEditor(id, true);
    StoreTextArray("at", {"three"});
    Run(287, {Designator("at"), Text("Units")});
    lists::SetChoiceListInEditor(id, false);
    EXPECT_EQ(ProcessStatusWord(fRecord.get()), 0);
    EXPECT_EQ(gActionReport.action, 77);
    EXPECT_EQ(gActionReport.error, -9957);
    // The refused write left the stored list whole: the old texts with the old numbers, and no
    // "three".
    Run(288, {Text("Units"), Designator("a"), Designator("al")});
    EXPECT_EQ(TextArray("a"), (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(LongArray("al"), (std::vector<int32_t>{100, 200}));
}

TEST_F(ChoiceListsTest, DamagedStoredListsBuildNothing) {
    StoreTextArray("at", {"a", std::string(60, 'b'), "c"});
    Run(287, {Designator("at"), Text("Kept")});
    const int16_t id = lists::ChoiceListIdByName("Kept");
    Bytes stored;
    ASSERT_TRUE(openfolders::ReadSetting(lists::kChoiceListResource, id, &stored));
    // This list is made directly and has no entry in fLists, so the test deletes it itself.
    HListRecord* list = NewHList(255);
    // Cuts at 0, 5, 10 and so on, always short of the full length, so no pass stores a complete
    // list.
    for (size_t cut = 0; cut < stored.size(); cut += 5) {
        ASSERT_EQ(openfolders::WriteSetting(lists::kChoiceListResource, id, Bytes(stored.begin(), stored.begin() + ptrdiff_t(cut))),
                  0);
        EXPECT_NE(lists::ReadChoiceList(id, list, true), 0) << cut;
        // Nothing read before the damage may stay in the list. That also lets the next pass start
        // with the same empty list.
        EXPECT_EQ(HListCountAllItems(list), 0);
    }
    DeleteHList(list);
}

// An older structure's list: entries of a 32-bit value and a Pascal text in
// 30 bytes.
Bytes OlderEntries(const std::vector<std::pair<uint32_t, std::string>>& items) {
    Bytes entries;
    for (const auto& [value, text] : items) {
        // The entry starts as zeros, so the bytes behind a text stay 0. For {100, "Ward A"} bytes
        // 0 to 3 hold 100, byte 4 holds 6, bytes 5 to 10 the text and 11 to 29 zeros. A text may
        // have at most 25 characters to fit.
        Bytes entry(lists::kOlderEntrySize, 0);
        std::memcpy(entry.data(), &value, 4);
        entry[4] = uint8_t(text.size());
        std::memcpy(entry.data() + 5, text.data(), text.size());
        entries.insert(entries.end(), entry.begin(), entry.end());
    }
    return entries;
}

TEST_F(ChoiceListsTest, AnOlderListBecomesAChoiceListUnderItsIdOnlyWhenItComesBackWhole) {
    const mac::ResType older = lists::kEnumerationListResource;
    // The conversion reaches the choice lists through these two hooks, one to store a list and one
    // to read it back.
    openfolders::UpgradeHooks hooks;
    hooks.storeChoiceList = lists::StoreOlderChoiceList;
    hooks.readChoiceList = lists::ReadOlderChoiceList;
    openfolders::SetUpgradeHooks(hooks);
    ASSERT_EQ(openfolders::WriteSetting(older, 5, OlderEntries({{100, "Ward A"}, {101, "Ward B"}})), 0);
    ASSERT_EQ(openfolders::WriteSettingName(older, 5, "Old wards"), 0);
    EXPECT_EQ(openfolders::ConvertChoiceListResources(), 0);
    // The older resource is removed once the conversion has succeeded.
    EXPECT_FALSE(openfolders::HasSetting(older, 5));
    Reopen();
    ASSERT_EQ(lists::ChoiceListIdByName("Old wards"), 5);
    const int32_t loaded = Adopt(RunLong(383, {Text("Old wards")}));
    EXPECT_EQ(ItemAt(loaded, 1), std::make_pair(100, std::string("Ward A")));
    EXPECT_EQ(ItemAt(loaded, 2), std::make_pair(101, std::string("Ward B")));
    Bytes back;
    ASSERT_TRUE(lists::ReadOlderChoiceList(5, &back));
    // Reading the choice list back in the older form gives the same bytes as were stored.
    EXPECT_EQ(back, OlderEntries({{100, "Ward A"}, {101, "Ward B"}}));
    // Damaged entries, or bytes after a text that no list keeps: the older
    // list stays as it is and no choice list is made.
    Bytes tooLong = OlderEntries({{1, "x"}});
    // A length of 40 runs past the entry, which has 25 bytes for its text.
    tooLong[4] = 40;
    Bytes trailing = OlderEntries({{1, "x"}});
    // The text "x" ends at byte 5, so byte 20 lies in the zero filling. A list keeps only number
    // and text, and this byte would be lost.
    trailing[20] = 'z';
    Bytes cut = OlderEntries({{1, "x"}});
    // 20 bytes are less than one whole entry of 30.
    cut.resize(20);
    for (const Bytes& damaged : {tooLong, trailing, cut}) {
        // Id 6 is used by no choice list, so the refusal comes from the bytes and not from the id.
        ASSERT_EQ(openfolders::WriteSetting(older, 6, damaged), 0);
        EXPECT_NE(openfolders::ConvertChoiceListResources(), 0);
        Bytes kept;
        ASSERT_TRUE(openfolders::ReadSetting(older, 6, &kept));
        EXPECT_EQ(kept, damaged);
        EXPECT_FALSE(openfolders::HasSetting(lists::kChoiceListResource, 6));
    }
    // Nor does one whose id a choice list holds already.
    ASSERT_EQ(openfolders::WriteSetting(older, 6, OlderEntries({{1, "x"}})), 0);
    ASSERT_EQ(openfolders::WriteSetting(older, 5, OlderEntries({{1, "y"}})), 0);
    // With 6 gone, only 5 is left to convert, and that id belongs to "Old wards". The entry itself
    // is sound, so the clash alone makes the conversion fail.
    openfolders::RemoveSetting(older, 6);
    EXPECT_NE(openfolders::ConvertChoiceListResources(), 0);
    EXPECT_TRUE(openfolders::HasSetting(older, 5));
    // The hooks were set outside the fixture, so they are reset by hand for the tests that follow.
    openfolders::SetUpgradeHooks({});
}

TEST_F(ChoiceListsTest, AListOfTheSecondKindTakesAnIdNoListOfEitherKindHas) {
    int16_t id = 0, entry = 0;
    ASSERT_EQ(lists::AddChoiceList({}, "First", &id, &entry), 0);
    // Kept aside, because id is used again as an output at the end.
    const int16_t first = id;
    // The id of the choice list is taken for the second kind too.
    int16_t second = first, secondEntry = 0;
    // The id passed in is a wish and the one used comes back in the same variable. It goes in
    // equal to the first list's id and must come out different.
    ASSERT_EQ(lists::AddEnumerationList(OlderEntries({{1, "a"}}), "Second", &second, &secondEntry), 0);
    EXPECT_NE(second, first);
    // Both kinds share one directory, so this list is its second entry.
    EXPECT_EQ(secondEntry, 2);
    EXPECT_TRUE(openfolders::HasSetting(lists::kEnumerationListResource, second));
    EXPECT_FALSE(openfolders::HasSetting(lists::kChoiceListResource, second));
    EXPECT_EQ(lists::FindChoiceListByName("Second"), 2);
    std::string name;
    ASSERT_TRUE(lists::ChoiceListNameAndId(2, &name, &id));
    EXPECT_EQ(std::make_pair(name, id), std::make_pair(std::string("Second"), second));
}

}  // namespace
}  // namespace lang
