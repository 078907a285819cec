// Transfer lists: the client's description and values requests (short or
// overlong ones ignored) and the description reply, the tables a list
// names, the common array size, variables written back, the destructor's
// chain list, and the indexed-field test.
#include "engine/selection/ACVCritArray.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <string>

#include "platform/toolbox/ByteOrder.h"
#include "tests/support/RecordImageBuilders.h"
#include "tests/support/TrackedObject.h"

namespace {

using lang::LangValue;

// Copies the bytes into a new handle of exactly their size, so the vector may be a temporary. The
// caller disposes of the handle.
Handle Request(const std::vector<uint8_t>& bytes) {
    const Handle h = mac::NewHandle(int32_t(bytes.size()));
    std::memcpy(mac::HandleData(h), bytes.data(), bytes.size());
    return h;
}

// Appends the low byte first, whatever the byte order of the host: 44 becomes 2C 00.
void Put16(std::vector<uint8_t>& b, int16_t v) {
    b.push_back(uint8_t(v & 0xFF));
    b.push_back(uint8_t((v >> 8) & 0xFF));
}
// Low word first, which together with Put16 gives four little-endian bytes: 1234 (0x04D2) becomes
// D2 04 00 00.
void Put32(std::vector<uint8_t>& b, int32_t v) {
    Put16(b, int16_t(v & 0xFFFF));
    Put16(b, int16_t((v >> 16) & 0xFFFF));
}

// Builds a header of 12 bytes (7, 9, the word 3 and the entry count), then four words per entry,
// then zeros up to the smallest size a request may have. countBias makes the count disagree with
// the entries: one entry with a bias of 5 claims six.
std::vector<uint8_t> Description(std::initializer_list<std::array<int16_t, 4>> entries, int16_t countBias = 0) {
    std::vector<uint8_t> b;
    Put32(b, 7);
    Put32(b, 9);
    Put16(b, 3);
    Put16(b, int16_t(entries.size() + size_t(countBias)));
    for (const auto& e : entries)
        for (int16_t w : e) Put16(b, w);
    while (b.size() < size_t(kDescriptionRequestMinimum)) b.push_back(0);
    return b;
}

TEST(ACVCritArray, ADescriptionRequestMakesBoundEntriesAndTheReplyDescribesThem) {
    ACVCritArray list(1);
    const Handle request = Request(Description({{3, 1, kNoArrayElementType, 0}, {5, 2, lang::kKindLongintArray, 0}}));
    int32_t first = 0, second = 0;
    list.ReadDescriptionRequest(request, &first, &second);
    EXPECT_EQ(first, 7);
    EXPECT_EQ(second, 9);
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.Entry(0).value.Kind(), lang::kKindUndefined);
    EXPECT_EQ(list.Entry(1).value.Kind(), lang::kKindLongintArray);
    EXPECT_EQ(list.Entry(1).value.I32(lang::kOffArrayCount), 0);
    EXPECT_EQ(list.Entry(1).bound, 1);
    EXPECT_EQ(list.GetTable(), 3);
    const Handle reply = list.BuildDescriptionReply();
    // The reply is a two-byte count followed by the entries. The kinds at offsets 2 and 12 put
    // them ten bytes apart; in an entry the element count follows at +2 and the block at +6, hence
    // 14 and 18 for the second.
    ASSERT_EQ(mac::GetHandleSize(reply), 2 + 2 * kDescriptionReplyEntryBytes);
    const uint8_t* p = mac::HandleData(reply);
    EXPECT_EQ(mac::LoadLE16(p), 2);
    EXPECT_EQ(mac::LoadLE16(p + 2), lang::kKindUndefined);
    EXPECT_EQ(mac::LoadLE16(p + 12), lang::kKindLongintArray);
    EXPECT_EQ(mac::LoadLE32(p + 14), 0u);  // its element count
    EXPECT_EQ(mac::LoadLE32(p + 18), list.Entry(1).value.U32(lang::kOffArrayBlock));
    mac::DisposeHandle(reply);
    mac::DisposeHandle(request);
    // The reply named the array's block by number and did not own it, so the block is still the
    // list's to free after the reply is disposed of.
    list.FreeValues();
}

TEST(ACVCritArray, ShortOrOverlongRequestsAreIgnored) {
    ACVCritArray list(1);
    // Description writes 7 and 9 here, so a -1 that survives proves that the outputs were not
    // touched.
    int32_t first = -1, second = -1;
    std::vector<uint8_t> shortOne = Description({});
    shortOne.resize(19);
    const Handle a = Request(shortOne);
    list.ReadDescriptionRequest(a, &first, &second);
    EXPECT_EQ(first, -1);
    // A count that needs more bytes than the request holds.
    const Handle b = Request(Description({{1, 1, 12, 0}}, 5));
    list.ReadDescriptionRequest(b, &first, &second);
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(first, -1);
    const Handle c = Request({1, 0, 1, 0, 0, 0, 0});  // values request under 8 bytes
    int16_t word = -1;
    list.ReadValuesRequest(c, &word);
    EXPECT_EQ(word, -1);
    EXPECT_EQ(list.Count(), 0);
    for (Handle h : {a, b, c}) mac::DisposeHandle(h);
}

TEST(ACVCritArray, AValuesRequestReadsValuesUntilTheFirstError) {
    CritArrayHooks hooks;
    // Stands in for the reader of one value: a kind byte and four little-endian bytes. It reports
    // the five bytes it took through used, which tells the list where the next value starts. The
    // size is tested first, so that bytes is not read past its end.
    hooks.readValue = [](const uint8_t* bytes, int32_t size, int32_t* used, LangValue& out) -> int16_t {
        if (size < 5 || bytes[0] != lang::kKindLongint) return -50;
        out.MakeUndefined();
        out.SetKind(lang::kKindLongint);
        out.SetI32(lang::kOffPayload, int32_t(mac::LoadLE32(bytes + 1)));
        *used = 5;
        return 0;
    };
    SetCritArrayHooks(hooks);
    // Three header words (the entry count 3, the table 2, the word 44), then a table and field
    // pair per entry, then the values one after the other.
    std::vector<uint8_t> b;
    Put16(b, 3);
    Put16(b, 2);
    Put16(b, 44);
    for (int16_t f : {1, 2, 3}) {
        Put16(b, 2);
        Put16(b, f);
    }
    b.push_back(lang::kKindLongint);
    Put32(b, 1234);
    // The hook answers -50 here, so reading stops at the second value. The three entries stay in
    // the list with their fields, but just the first is bound; there are no bytes at all for the
    // third.
    b.push_back(99);  // a kind the stream does not know
    Put32(b, 0);
    const Handle request = Request(b);
    ACVCritArray list(1);
    int16_t word = 0;
    list.ReadValuesRequest(request, &word);
    EXPECT_EQ(word, 44);
    ASSERT_EQ(list.Count(), 3);
    EXPECT_EQ(list.Entry(0).bound, 1);
    EXPECT_EQ(list.Entry(0).value.I32(lang::kOffPayload), 1234);
    EXPECT_EQ(list.Entry(1).bound, 0);
    EXPECT_EQ(list.Entry(2).bound, 0);
    EXPECT_EQ(list.Entry(2).field, 3);
    LangValue v;
    EXPECT_TRUE(list.GetValue(0, &v));
    // v still holds 1234 from the call before; asking for an unbound entry has to fail and also
    // clear it.
    EXPECT_FALSE(list.GetValue(1, &v));
    EXPECT_EQ(v.Kind(), lang::kKindUndefined);
    mac::DisposeHandle(request);
    // The hooks outlast the test, so they are put back before another list uses them.
    ResetCritArrayHooks();
}

TEST(ACVCritArray, TablesCommonSizeAndOtherTables) {
    ACVCritArray list(9);
    EXPECT_EQ(list.GetTable(), 9);
    ASSERT_TRUE(list.SetCount(2));
    // A copy: changes to it reach the list when SetEntry puts it back.
    FieldVariableEntry e = list.Entry(0);
    e.table = 3;
    e.bound = 1;
    ASSERT_TRUE(CritArrayHooks{}.resizeArray == nullptr);
    list.SetEntry(0, e);
    e = list.Entry(1);
    e.table = 5;
    e.bound = 1;
    list.SetEntry(1, e);
    // One bit per table, set unless the list names it. Tables 3 and 5 clear bits 3 and 5 of the
    // last byte, which leaves 0xD7; the other 31 bytes stay 0xFF.
    uint8_t mask[32];
    bool other = false;
    list.GetTables(3, mask, &other);
    EXPECT_TRUE(other);
    EXPECT_EQ(mask[31], uint8_t(~((1u << 3) | (1u << 5))));
    for (int32_t i = 0; i < 31; ++i) EXPECT_EQ(mask[i], 0xFF);
    EXPECT_TRUE(list.HasOtherTable(3));
    // The list's own table 4 differs from 3, yet without entries there is no other table to
    // report.
    EXPECT_FALSE(ACVCritArray(4).HasOtherTable(3));
    list.SetTable(7);
    EXPECT_EQ(list.GetTable(), 7);
    // Entries without a field get long arrays; the first array's size counts.
    ASSERT_TRUE(list.ResizeArrays(4));
    e = list.Entry(1);
    ASSERT_EQ(e.value.Kind(), lang::kKindLongintArray);
    // The entry is about to be overwritten with a made-up array, so the block that ResizeArrays
    // gave it is released first or nothing would refer to it any more.
    mac::DisposeHandle(e.value.HandleAt(lang::kOffArrayBlock));
    e.value.MakeUndefined();
    e.value.SetKind(lang::kKindLongintArray);
    // Entry 1 now claims 9 elements against the 4 of entry 0, so a size of 4 can come from the
    // first array alone.
    e.value.SetI32(lang::kOffArrayCount, 9);
    list.SetEntry(1, e);
    int32_t size = 0;
    EXPECT_TRUE(list.GetCommonArraySize(&size));
    EXPECT_EQ(size, 4);
    list.FreeValues();
}

struct Variables {
    std::map<std::string, LangValue> values;
    std::vector<Handle> freed;
};
// The hooks below capture nothing and share their state through this static, which is why the test
// starts by emptying it.
Variables& Vars() {
    static Variables v;
    return v;
}

TEST(ACVCritArray, StoringAnInterprocessArrayReplacesAndFreesTheOldOne) {
    Vars() = Variables{};
    CritArrayHooks hooks;
    hooks.getVariable = [](CritVariableRef& ref, LangValue& out) {
        // The name is a Pascal string: its length in byte 0, the characters from byte 1.
        auto it = Vars().values.find(std::string(reinterpret_cast<char*>(ref.name + 1), ref.name[0]));
        if (it == Vars().values.end()) return false;
        // Copies the value with its handle number, not the block behind it. The list has to make a
        // block of its own, which the test checks after loading.
        out = it->second;
        return true;
    };
    hooks.setVariable = [](CritVariableRef& ref, LangValue& value) {
        // Overwrites without freeing, so the old array's block can reach the freed list through
        // freeValue alone.
        Vars().values[std::string(reinterpret_cast<char*>(ref.name + 1), ref.name[0])] = value;
        return true;
    };
    // Notes the handle before disposing of it, and leaves the value undefined so that a second
    // call finds nothing to free.
    hooks.freeValue = [](LangValue& value) {
        if (lang::IsArrayKind(value.Kind()) && value.HandleAt(lang::kOffArrayBlock)) {
            Vars().freed.push_back(value.HandleAt(lang::kOffArrayBlock));
            mac::DisposeHandle(value.HandleAt(lang::kOffArrayBlock));
        }
        value.MakeUndefined();
    };
    SetCritArrayHooks(hooks);
    LangValue old;
    old.MakeUndefined();
    old.SetKind(lang::kKindLongintArray);
    old.SetHandleAt(lang::kOffArrayBlock, mac::NewHandleClear(4));
    Vars().values["<>a"] = old;
    ACVCritArray list(1);
    ASSERT_TRUE(list.SetCount(1));
    FieldVariableEntry e = list.Entry(0);
    std::memcpy(e.variable.name, "\x03<>a", 4);
    e.variable.scope = kCritScopeInterprocess;
    list.SetEntry(0, e);
    list.LoadVariables();
    ASSERT_EQ(list.Entry(0).bound, 1);
    // A copy of its own: the variable's block is not shared.
    EXPECT_NE(list.Entry(0).value.HandleAt(lang::kOffArrayBlock), old.HandleAt(lang::kOffArrayBlock));
    ASSERT_TRUE(list.ResizeArrays(3));
    list.StoreVariables();
    // The variable's old block went; the one written is the list's.
    EXPECT_NE(std::find(Vars().freed.begin(), Vars().freed.end(), old.HandleAt(lang::kOffArrayBlock)),
              Vars().freed.end());
    EXPECT_EQ(Vars().values["<>a"].I32(lang::kOffArrayCount), 3);
    // The block written belongs to the variable now, so it is released through the map and the
    // list is not told to free its values.
    mac::DisposeHandle(Vars().values["<>a"].HandleAt(lang::kOffArrayBlock));
    ResetCritArrayHooks();
}

TEST(ACVCritArray, DestroyingFreesTheChainLinksButNoneOfTheirObjects) {
    int deaths = 0;
    // Both objects are on the stack and outlive the list; a list that deleted them would raise
    // deaths and free memory that was never allocated.
    test_support::Tracked a(&deaths), b(&deaths);
    {
        ACVCritArray list(1);
        list.ChainList().Add(&a);
        list.ChainList().Add(&b);
        ASSERT_TRUE(list.SetCount(3));
        EXPECT_EQ(list.ChainList().GetCount(), 2);
    }
    EXPECT_EQ(deaths, 0);
}

TEST(ACVCritArray, AnIndexedFieldIsFoundAlsoInSubtables) {
    const Handle sub = record_test::MakeDefinitions({{FieldType::longInteger, 0}}, 4);
    const Handle defs = record_test::MakeDefinitions({{FieldType::text, 0}, {FieldType::subtable, 0, sub}}, 8);
    EXPECT_FALSE(HasIndexedField(defs, true));
    FieldDefinition d;
    std::memcpy(&d, mac::HandleData(sub) + FieldDefinitionOffset(1), sizeof d);
    d.attributes = kFieldIndexed;
    std::memcpy(mac::HandleData(sub) + FieldDefinitionOffset(1), &d, sizeof d);
    EXPECT_TRUE(HasIndexedField(defs, true));
    // With false the subtable is not looked into, and its field is the one indexed so far.
    EXPECT_FALSE(HasIndexedField(defs, false));
    // A text field's flag does not count.
    std::memcpy(&d, mac::HandleData(defs) + FieldDefinitionOffset(1), sizeof d);
    d.attributes = kFieldIndexed;
    std::memcpy(mac::HandleData(defs) + FieldDefinitionOffset(1), &d, sizeof d);
    std::memcpy(&d, mac::HandleData(sub) + FieldDefinitionOffset(1), sizeof d);
    // Takes the subtable's flag away again, so that the text field's flag is the only one left for
    // the last check.
    d.attributes = 0;
    std::memcpy(mac::HandleData(sub) + FieldDefinitionOffset(1), &d, sizeof d);
    EXPECT_FALSE(HasIndexedField(defs, true));
    mac::DisposeHandle(defs);
    mac::DisposeHandle(sub);
}

}  // namespace
