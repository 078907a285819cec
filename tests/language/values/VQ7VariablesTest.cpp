// Variable tables: creation on write, the sorted lookup, the change counter,
// value ownership, the three scopes, frames and allocation failures.
#include "language/values/VQ7Variables.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "engine/process/ProcessHooks.h"
#include "engine/process/ProcessRecords.h"
#include "language/tokens/TokenizedCode.h"
#include "language/values/LangValueOps.h"
#include "language/values/NameComparison.h"
#include "language/values/RuntimeState.h"
#include "language/values/ValueHelpers.h"
#include "platform/toolbox/Memory.h"
#include "tests/support/LangValues.h"

namespace lang {
namespace {

using test_values::Longint;
using test_values::P;
using test_values::Text;
using test_values::TextOf;

using test_values::PString;

std::string NameAt(VQ7Variables* table, uint32_t position) {
    uint8_t name[kVarNameSize];
    GetVariableRecordName(table->RecordAt(position), name);
    return std::string(reinterpret_cast<const char*>(name + 1), name[0]);
}

struct ReportedError {
    int16_t item = 0;
    int16_t code = 0;
};
ReportedError gReportedError;

// The frame tables a fake call chain answers by key.
struct FakeChain {
    uint32_t key = 0;
    VQ7Variables* table = nullptr;
};
FakeChain gChain;

class VariablesTest : public ::testing::Test {
protected:
    void SetUp() override {
        baselineHandles_ = mac::LiveHandleCount();
        gReportedError = {};
        gChain = {};
        VariableHooks hooks;
        hooks.reportEngineError = [](int16_t item, int16_t code) { gReportedError = {item, code}; };
        hooks.findFrameVariables = [](uint32_t, uint32_t key) -> VQ7Variables* {
            return key == gChain.key ? gChain.table : nullptr;
        };
        SetVariableHooks(hooks);
        ASSERT_TRUE(StartInterprocessVariables());
        for (taskuser& record : records_) {
            SetProcessVariablesOf(&record, VQ7Variables::Create());
            SetLocalVariablesOf(&record, VQ7Variables::Create());
        }
        SetCurrentProcessRecord(&records_[0]);
        table_ = VQ7Variables::Create();
        ASSERT_NE(table_, nullptr);
    }

    void TearDown() override {
        table_->Release();
        for (taskuser& record : records_) {
            ProcessVariablesOf(&record)->Release();
            LocalVariablesOf(&record)->Release();
        }
        SetCurrentProcessRecord(nullptr);
        CloseInterprocessVariables(true);
        SetVariableHooks(VariableHooks{});
        ResetRuntimeState();
        EXPECT_EQ(mac::LiveHandleCount(), baselineHandles_);
    }

    bool Write(const std::string& name, const LangValue& v) {
        return WriteTableVariable(table_, P(name).data(), &v, nullptr, nullptr);
    }
    LangValue Read(const std::string& name, bool* found = nullptr) {
        LangValue v;
        const bool ok = ReadTableVariable(table_, P(name).data(), &v, nullptr, nullptr, nullptr);
        if (found) *found = ok;
        return v;
    }
    uint32_t Count(const std::string& name) {
        uint32_t count = 0;
        ReadTableVariable(table_, P(name).data(), nullptr, nullptr, nullptr, &count);
        return count;
    }

    int32_t baselineHandles_ = 0;
    taskuser records_[2];
    VQ7Variables* table_ = nullptr;
};

TEST_F(VariablesTest, WritesCreateSortedRecordsAndTheArrayGrowsByBlocks) {
    for (const char* name : {"b", "a", "c"}) ASSERT_TRUE(Write(name, Longint(1)));
    ASSERT_EQ(table_->Count(), 3u);
    EXPECT_EQ(NameAt(table_, 1), "a");
    EXPECT_EQ(NameAt(table_, 2), "b");
    EXPECT_EQ(NameAt(table_, 3), "c");
    EXPECT_EQ(mac::GetHandleSize(table_->Records()), kFirstRecordArraySlots * 4);

    for (const char* name : {"h", "e", "g", "f", "i"}) ASSERT_TRUE(Write(name, Longint(2)));
    EXPECT_EQ(mac::GetHandleSize(table_->Records()), kFirstRecordArraySlots * 4);
    ASSERT_TRUE(Write("d", Longint(3)));  // the ninth
    EXPECT_EQ(mac::GetHandleSize(table_->Records()), kRecordArrayStep * 4);
    for (uint32_t i = 1; i <= 9; ++i) EXPECT_EQ(NameAt(table_, i), std::string(1, char('a' + i - 1)));

    // Each record is exactly as long as its value needs.
    EXPECT_EQ(mac::GetHandleSize(FindVariableRecord(table_, P("d").data())), 44);
    uint32_t position = 0;
    EXPECT_FALSE(FindVariablePosition(table_, P("bb").data(), &position));
    EXPECT_EQ(position, 3u);
    EXPECT_TRUE(FindVariablePosition(table_, P("g").data(), &position));
    EXPECT_EQ(position, 7u);
    EXPECT_EQ(table_->LastPosition(), 7u);
}

// The positions remembered by name must follow records that come and go
// in front of them, in a table larger than the remembered ways at first.
TEST_F(VariablesTest, ManyNamesFoundAgainStayRightAsRecordsComeAndGo) {
    std::vector<std::string> names;
    for (int i = 0; i < 600; ++i) names.push_back("v" + std::to_string(i * 7919 % 1000));
    for (size_t i = 0; i < names.size(); ++i) {
        ASSERT_TRUE(Write(names[i], Longint(int32_t(i))));
        // Found again at once and after a few others, while the table grows.
        for (size_t back : {size_t(0), size_t(1), size_t(9)})
            if (back <= i) {
                EXPECT_EQ(Read(names[i - back]).I32(kOffPayload), int32_t(i - back)) << names[i - back];
            }
    }
    for (int round = 0; round < 2; ++round)
        for (size_t i = 0; i < names.size(); ++i) {
            uint32_t position = 0;
            ASSERT_TRUE(FindVariablePosition(table_, P(names[i]).data(), &position));
            EXPECT_EQ(NameAt(table_, position), names[i]);
        }
    // Deleting every third name moves the rest; each is still found where it now is.
    for (size_t i = 0; i < names.size(); i += 3) DeleteVariable(table_, P(names[i]).data());
    for (size_t i = 0; i < names.size(); ++i) {
        bool found = false;
        const LangValue v = Read(names[i], &found);
        EXPECT_EQ(found, i % 3 != 0) << names[i];
        if (found) {
            EXPECT_EQ(v.I32(kOffPayload), int32_t(i));
        }
    }
    // A new name in front of all moves every position by one.
    ASSERT_TRUE(Write("a", Longint(-1)));
    for (size_t i = 1; i < names.size(); i += 3) EXPECT_EQ(Read(names[i]).I32(kOffPayload), int32_t(i));
    EXPECT_EQ(Read("a").I32(kOffPayload), -1);
}

TEST_F(VariablesTest, ReadsOfMissingOrEmptyNamesGiveUndefined) {
    uint32_t position = 99;
    EXPECT_FALSE(FindVariablePosition(table_, P("x").data(), &position));
    EXPECT_EQ(position, 0u);  // an empty table is not searched

    ASSERT_TRUE(Write("x", Longint(5)));
    for (const char* name : {"y", ""}) {
        LangValue v = Longint(7);
        bool declared = true, disabled = true;
        uint32_t count = 9;
        EXPECT_FALSE(ReadTableVariable(table_, P(name).data(), &v, &declared, &disabled, &count)) << name;
        EXPECT_EQ(v.Kind(), kKindUndefined);
        EXPECT_FALSE(declared);
        EXPECT_FALSE(disabled);
        EXPECT_EQ(count, 0u);
    }
    // No value pointer: presence and flags only.
    SetVariableRecordFlags(FindVariableRecord(table_, P("x").data()), kVarDeclaredType);
    bool declared = false;
    EXPECT_TRUE(ReadTableVariable(table_, P("x").data(), nullptr, &declared, nullptr, nullptr));
    EXPECT_TRUE(declared);
    // An empty name writes nothing.
    LangValue v = Longint(1);
    EXPECT_FALSE(WriteTableVariable(table_, P("").data(), &v, nullptr, nullptr));
    EXPECT_EQ(table_->Count(), 1u);
}

TEST_F(VariablesTest, ChangeCounterFollowsEffectiveChanges) {
    ASSERT_TRUE(Write("n", Longint(4)));
    const Handle record = FindVariableRecord(table_, P("n").data());
    EXPECT_EQ(Count("n"), 1u);

    const LangValue same = Longint(4);
    EXPECT_TRUE(StoreVariableValue(record, &same, false, nullptr, nullptr));
    EXPECT_EQ(Count("n"), 1u);
    EXPECT_TRUE(StoreVariableValue(record, &same, true, nullptr, nullptr));
    EXPECT_EQ(Count("n"), 2u);
    ASSERT_TRUE(Write("n", same));  // writes always count
    EXPECT_EQ(Count("n"), 3u);

    // Only the disabled state changes: counted, and the bit follows.
    const bool on = true;
    EXPECT_TRUE(StoreVariableValue(record, nullptr, false, &on, nullptr));
    EXPECT_EQ(Count("n"), 4u);
    EXPECT_TRUE(VariableRecordFlags(record) & kVarDisabled);
    EXPECT_TRUE(StoreVariableValue(record, nullptr, false, &on, nullptr));  // no change
    EXPECT_EQ(Count("n"), 4u);
    const uint32_t given = 100;
    EXPECT_TRUE(StoreVariableValue(record, &same, true, nullptr, &given));
    EXPECT_EQ(Count("n"), 100u);

    // Equal texts still count as a change.
    LangValue text = Text("abc");
    ASSERT_TRUE(Write("t", text));
    const LangValue equal = Read("t");
    EXPECT_TRUE(StoreVariableValue(FindVariableRecord(table_, P("t").data()), &equal, false, nullptr, nullptr));
    EXPECT_EQ(Count("t"), 2u);
}

// One record taken through kinds whose stored parts differ in length (an
// alpha and a string reach past a value's head, the others do not): each
// store leaves the record sized for its value, reads back every stored
// byte, and an equal store not forced counts no change (but of an integer).
TEST_F(VariablesTest, ARecordChangingKindKeepsEachValueWhole) {
    const auto alpha = [](const std::string& s) {
        LangValue v = UndefinedValue();
        v.SetKind(kKindAlpha);
        v.SetU8(kOffPayload, uint8_t(s.size()));
        std::memcpy(v.bytes + kOffPayload + 1, s.data(), s.size());
        return v;
    };
    const auto string = [](const std::string& s) {
        LangValue v = UndefinedValue();
        v.SetKind(kKindString);
        v.SetU16(kOffStringCapacity, 80);
        v.SetU8(kOffStringText, uint8_t(s.size()));
        std::memcpy(v.bytes + kOffStringText + 1, s.data(), s.size());
        return v;
    };
    const auto date = [](uint16_t d, uint16_t m, uint16_t y) {
        LangValue v = UndefinedValue();
        v.SetKind(kKindDate);
        v.SetU16(kOffDateDay, d);
        v.SetU16(kOffDateMonth, m);
        v.SetU16(kOffDateYear, y);
        return v;
    };
    const auto boolean = [](bool b) {
        LangValue v = UndefinedValue();
        v.SetKind(kKindBoolean);
        v.SetU8(kOffPayload, b ? 1 : 0);
        return v;
    };
    const std::vector<LangValue> values = {
        Longint(7),           alpha(std::string(200, 'a')), Longint(-8),      string(std::string(70, 's')),
        test_values::Real(2.5), date(3, 4, 2001),            alpha("b"),        boolean(true),
        string("short"),      test_values::Integer(12),     Longint(1 << 30), date(31, 12, 1999),
    };
    ASSERT_TRUE(Write("v", Longint(0)));
    const Handle record = FindVariableRecord(table_, P("v").data());
    for (size_t i = 0; i < values.size(); ++i) {
        SCOPED_TRACE(i);
        const LangValue& value = values[i];
        const uint32_t before = Count("v");
        ASSERT_TRUE(StoreVariableValue(record, &value, false, nullptr, nullptr));
        EXPECT_EQ(Count("v"), before + 1);
        const size_t payload = size_t(VariableRecordSize(value) - kVariableRecordFixedSize);
        EXPECT_EQ(size_t(mac::GetHandleSize(record)), kOffVarValue + 2 + payload);
        const LangValue read = Read("v");
        EXPECT_EQ(std::memcmp(read.bytes + kOffPayload, value.bytes + kOffPayload, payload), 0);
        EXPECT_EQ(read.Kind(), value.Kind());
        // The same value again, not forced: counted only where equal values of the kind are not
        // told apart (an integer), nothing moved.
        ASSERT_TRUE(StoreVariableValue(record, &value, false, nullptr, nullptr));
        EXPECT_EQ(Count("v"), before + (value.Kind() == kKindInteger ? 2 : 1));
        const LangValue again = Read("v");
        EXPECT_EQ(again.Kind(), value.Kind());
        EXPECT_EQ(std::memcmp(again.bytes + kOffPayload, value.bytes + kOffPayload, payload), 0);
    }
}

TEST_F(VariablesTest, WritesTakeOverHandlesAndReadsShareThem) {
    LangValue text = Text("first");
    const Handle owned = text.HandleAt(kOffTextHandle);
    ASSERT_TRUE(Write("t", text));
    LangValue read = Read("t");
    EXPECT_EQ(read.HandleAt(kOffTextHandle), owned);
    EXPECT_EQ(read.Flags(), 0);
    EXPECT_EQ(TextOf(read), "first");

    // The writer's pattern: read, clear (frees the old handles), build, write.
    const int32_t live = mac::LiveHandleCount();
    ClearValue(read);
    LangValue next = Text("second, longer");
    ASSERT_TRUE(Write("t", next));
    EXPECT_EQ(mac::LiveHandleCount(), live);
    EXPECT_EQ(TextOf(Read("t")), "second, longer");

    // A type change by assignment frees the old value.
    LangValue number = Longint(3);
    ASSERT_TRUE(AssignTableVariable(table_, P("t").data(), &number, false, true, nullptr, nullptr));
    EXPECT_EQ(mac::LiveHandleCount(), live - 1);
    EXPECT_EQ(Read("t").Kind(), kKindLongint);

    // Deletion frees the value; the table's release frees the rest.
    ASSERT_TRUE(Write("u", Text("gone")));
    DeleteVariable(table_, P("u").data());
    EXPECT_EQ(mac::LiveHandleCount(), live - 1);
    EXPECT_EQ(table_->LastPosition(), 0u);
    bool found = true;
    Read("u", &found);
    EXPECT_FALSE(found);
    ASSERT_TRUE(Write("w", Text("freed with the table")));
}

TEST_F(VariablesTest, AssignConvertsToTheVariableTypeOrRefuses) {
    ASSERT_TRUE(Write("d", Longint(1)));
    SetVariableRecordFlags(FindVariableRecord(table_, P("d").data()), kVarDeclaredType);
    ASSERT_TRUE(Write("u", Longint(1)));

    LangValue real = UndefinedValue();
    SetValueToReal(real, 42.0);
    EXPECT_TRUE(AssignTableVariable(table_, P("d").data(), &real, false, false, nullptr, nullptr));
    LangValue v = Read("d");
    EXPECT_EQ(v.Kind(), kKindLongint);
    EXPECT_EQ(v.I32(kOffPayload), 42);

    // A text does not convert to a number: refused by the declared
    // variable, taken (with a new type) by the other.
    LangValue text = Text("12");
    EXPECT_FALSE(AssignTableVariable(table_, P("d").data(), &text, false, false, nullptr, nullptr));
    EXPECT_EQ(Read("d").I32(kOffPayload), 42);
    EXPECT_TRUE(AssignTableVariable(table_, P("u").data(), &text, false, false, nullptr, nullptr));
    EXPECT_EQ(TextOf(Read("u")), "12");
    EXPECT_NE(Read("u").HandleAt(kOffTextHandle), text.HandleAt(kOffTextHandle));  // a duplicate

    // The variable's own value assigned back to it stays intact.
    const LangValue own = Read("u");
    EXPECT_TRUE(AssignTableVariable(table_, P("u").data(), &own, false, true, nullptr, nullptr));
    EXPECT_EQ(TextOf(Read("u")), "12");

    // An absent variable is created from a duplicate.
    EXPECT_TRUE(AssignTableVariable(table_, P("new").data(), &text, false, false, nullptr, nullptr));
    EXPECT_EQ(TextOf(Read("new")), "12");
    ClearValue(text);
}

TEST_F(VariablesTest, LongNamesFindTheRecordTheirFirstWriteMade) {
    const std::string longName(40, 'q');
    ASSERT_TRUE(Write(longName, Longint(1)));
    ASSERT_TRUE(Write(longName, Longint(2)));
    EXPECT_EQ(table_->Count(), 1u);
    EXPECT_EQ(NameAt(table_, 1), std::string(kMaxVarNameLength, 'q'));
    EXPECT_EQ(Read(longName).I32(kOffPayload), 2);
}

// A by-name read leaves nothing of what its value held before: the value
// read, or an undefined value, and its flags cleared, whether the name is
// there, missing or empty, in the process, local or interprocess scope.
TEST_F(VariablesTest, AReadReplacesTheWholeValueItIsGiven) {
    const LangValue stored = Longint(77);
    for (const uint8_t scope : {kScopeProcess, kScopeLocal, kScopeInterprocess})
        ASSERT_TRUE(SetVariableInContext(nullptr, scope, P("vThere").data(), &stored, nullptr, nullptr));
    LangValue undefined;
    undefined.MakeUndefined();
    struct Case {
        const char* name;
        bool found;
    };
    const Case cases[] = {{"vThere", true}, {"vMissing", false}, {"", false}};
    for (const uint8_t scope : {kScopeProcess, kScopeLocal, kScopeInterprocess}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " in scope " + std::to_string(scope));
            const LangValue& expected = c.found ? stored : undefined;
            LangValue value;
            std::memset(value.bytes, 0xEE, sizeof value.bytes);
            bool declared = true, disabled = true;
            uint32_t changes = 99;
            EXPECT_EQ(GetVariableInContext(nullptr, scope, P(c.name).data(), &value, &declared, &disabled, &changes),
                      c.found);
            EXPECT_EQ(std::memcmp(value.bytes, expected.bytes, sizeof value.bytes), 0);
            EXPECT_FALSE(declared);
            EXPECT_FALSE(disabled);
            if (!c.found) {
                EXPECT_EQ(changes, 0u);
            }
            std::memset(value.bytes, 0xEE, sizeof value.bytes);
            EXPECT_EQ(GetVariable(scope, P(c.name).data(), &value, 0), c.found);
            EXPECT_EQ(std::memcmp(value.bytes, expected.bytes, sizeof value.bytes), 0);
        }
    }
}

// A write over a record of the value's kind keeps the value's payload alone
// (a clear flag byte, zero past the payload) and counts one change.
TEST_F(VariablesTest, AWriteOverTheSameKindStoresThePayloadAndCountsAChange) {
    struct Case {
        LangValue value;
        int32_t recordSize;
    };
    LangValue undefined;
    undefined.MakeUndefined();
    LangValue boolean = UndefinedValue();
    SetValueToBoolean(boolean, true);
    const Case cases[] = {{Longint(5), kOffVarValue + 6}, {boolean, kOffVarValue + 4}, {undefined, kOffVarValue + 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.value.Kind()));
        const auto name = P("vSame");
        ASSERT_TRUE(WriteTableVariable(table_, name.data(), &c.value, nullptr, nullptr));
        const Handle record = FindVariableRecord(table_, name.data());
        const uint32_t changes = VariableRecordChangeCount(record);
        LangValue junk = c.value;
        junk.SetU8(kOffFlags, 7);
        std::memset(junk.bytes + c.recordSize - kOffVarValue, 0xEE, sizeof junk.bytes - size_t(c.recordSize - kOffVarValue));
        if (c.value.Kind() == kKindBoolean) junk.bytes[kOffPayload + 1] = 0xEE;
        ASSERT_TRUE(WriteTableVariable(table_, name.data(), &junk, nullptr, nullptr));
        ASSERT_EQ(mac::GetHandleSize(record), c.recordSize);
        EXPECT_EQ(VariableRecordChangeCount(record), changes + 1);
        LangValue expected = c.value;
        expected.SetU8(kOffFlags, 0);
        EXPECT_EQ(std::memcmp(mac::HandleData(record) + kOffVarValue, expected.bytes, size_t(c.recordSize - kOffVarValue)), 0);
        DeleteVariable(table_, name.data());
    }
}

TEST_F(VariablesTest, AllocationFailuresLeaveTheTableAsItWas) {
    struct Case {
        const char* what;
        int32_t variablesBefore;
        int32_t failingAllocation;
    };
    // A new record; the array of the first record; the growth of a full array.
    const Case cases[] = {{"record", 0, 1}, {"first array", 0, 2}, {"growth", 8, 2}};
    for (const Case& c : cases) {
        VQ7Variables* table = VQ7Variables::Create();
        for (int32_t i = 0; i < c.variablesBefore; ++i) {
            const LangValue v = Longint(i);
            ASSERT_TRUE(WriteTableVariable(table, P("v" + std::to_string(i)).data(), &v, nullptr, nullptr));
        }
        const int32_t live = mac::LiveHandleCount();
        gReportedError = {};
        LangValue text = Text("kept by the caller");
        {
            mac::ScopedAllocationFailure failure(c.failingAllocation);
            EXPECT_FALSE(WriteTableVariable(table, P("new").data(), &text, nullptr, nullptr)) << c.what;
        }
        EXPECT_EQ(gReportedError.item, kErrVariableCreate) << c.what;
        EXPECT_EQ(gReportedError.code, mac::memFullErr) << c.what;
        EXPECT_EQ(table->Count(), uint32_t(c.variablesBefore)) << c.what;
        EXPECT_EQ(mac::LiveHandleCount(), live + 1) << c.what;  // only the text
        ClearValue(text);
        table->Release();
    }

    // A store that must grow its record.
    const PString name = P("s");
    LangValue shortString = UndefinedValue();
    SetValueToString(shortString, 80, P("ab").data());
    ASSERT_TRUE(WriteTableVariable(table_, name.data(), &shortString, nullptr, nullptr));
    LangValue longString = UndefinedValue();
    SetValueToString(longString, 80, P(std::string(60, 'z')).data());
    const Handle record = FindVariableRecord(table_, name.data());
    {
        mac::ScopedAllocationFailure failure(1);
        EXPECT_FALSE(StoreVariableValue(record, &longString, true, nullptr, nullptr));
    }
    EXPECT_EQ(gReportedError.item, kErrVariableResize);
    EXPECT_EQ(Count("s"), 1u);
    uint8_t read[256];
    GetValueString255(Read("s"), read);
    EXPECT_EQ(read[0], 2);
}

TEST_F(VariablesTest, ProcessesHaveTheirOwnProcessTablesAndShareInterprocess) {
    const PString name = P("v");
    for (int i = 0; i < 2; ++i) {
        SetCurrentProcessRecord(&records_[i]);
        LangValue mine = Longint(10 + i);
        ASSERT_TRUE(SetVariable(kScopeProcess, name.data(), &mine, 0));
        LangValue local = Longint(20 + i);
        ASSERT_TRUE(SetVariable(kScopeLocal, name.data(), &local, 0));
    }
    LangValue shared = Longint(99);
    ASSERT_TRUE(SetVariable(kScopeInterprocess, name.data(), &shared, 0));
    for (int i = 0; i < 2; ++i) {
        SetCurrentProcessRecord(&records_[i]);
        LangValue v;
        ASSERT_TRUE(GetVariable(kScopeProcess, name.data(), &v, 0));
        EXPECT_EQ(v.I32(kOffPayload), 10 + i);
        ASSERT_TRUE(GetVariable(kScopeLocal, name.data(), &v, 0));
        EXPECT_EQ(v.I32(kOffPayload), 20 + i);
        ASSERT_TRUE(GetVariable(kScopeInterprocess, name.data(), &v, 0));
        EXPECT_EQ(v.I32(kOffPayload), 99);
    }
    EXPECT_EQ(GetVariableTable(nullptr, 3), nullptr);
    LangValue v = Longint(1);
    EXPECT_FALSE(SetVariable(3, name.data(), &v, 0));
    EXPECT_FALSE(GetVariable(3, name.data(), &v, 0));
    EXPECT_EQ(v.Kind(), kKindUndefined);

    // The interprocess table is replaced by an empty one when the database
    // closes, and goes when the server quits.
    CloseInterprocessVariables(false);
    ASSERT_NE(InterprocessVariables(), nullptr);
    EXPECT_FALSE(GetVariable(kScopeInterprocess, name.data(), &v, 0));
    CloseInterprocessVariables(true);
    EXPECT_EQ(InterprocessVariables(), nullptr);
}

TEST_F(VariablesTest, FrameKeysReachTheLocalsOfAnotherCall) {
    taskuser& record = records_[0];
    record.callChain = 1;
    gChain = {7, VQ7Variables::Create()};
    const PString name = P("x");
    LangValue v = Longint(5);
    ASSERT_TRUE(SetVariable(kScopeLocal, name.data(), &v, 7));
    LangValue read;
    EXPECT_TRUE(GetVariable(kScopeLocal, name.data(), &read, 7));
    EXPECT_EQ(read.I32(kOffPayload), 5);
    EXPECT_FALSE(GetVariable(kScopeLocal, name.data(), &read, 0));  // not in the running call
    LangValue real = UndefinedValue();
    SetValueToReal(real, 6.0);
    EXPECT_TRUE(AssignVariableInContext(nullptr, kScopeLocal, name.data(), 7, &real, false, false, nullptr, nullptr));
    GetVariable(kScopeLocal, name.data(), &read, 7);
    EXPECT_EQ(read.I32(kOffPayload), 6);

    // A frame not on the chain: the written value is freed, reads are
    // undefined and count as declared.
    const int32_t live = mac::LiveHandleCount();
    LangValue text = Text("dropped");
    EXPECT_FALSE(SetVariable(kScopeLocal, name.data(), &text, 8));
    EXPECT_EQ(text.Kind(), kKindUndefined);
    EXPECT_EQ(mac::LiveHandleCount(), live);
    EXPECT_FALSE(GetVariable(kScopeLocal, name.data(), &read, 8));
    EXPECT_EQ(read.Kind(), kKindUndefined);
    EXPECT_TRUE(LastReadDeclared(&record));
    EXPECT_FALSE(AssignVariableInContext(nullptr, kScopeLocal, name.data(), 8, &real, false, false, nullptr, nullptr));
    // No call chain at all.
    record.callChain = 0;
    EXPECT_FALSE(GetVariable(kScopeLocal, name.data(), &read, 7));
    gChain.table->Release();
}

TEST_F(VariablesTest, OKAndERRORKeepIntegerTypesOrBecomeReals) {
    taskuser& record = records_[0];
    const PString ok = P("OK");
    SetProcessStatusWord(&record, 1);
    UpdateOKVariable();
    LangValue v;
    ASSERT_TRUE(GetVariable(kScopeProcess, ok.data(), &v, 0));
    EXPECT_EQ(v.Kind(), kKindReal);
    EXPECT_EQ(v.Real(kOffPayload), 1.0);

    LangValue longint = Longint(0);
    ASSERT_TRUE(SetVariable(kScopeProcess, ok.data(), &longint, 0));
    SetProcessStatusWord(&record, 1);
    UpdateOKVariable();
    GetVariable(kScopeProcess, ok.data(), &v, 0);
    EXPECT_EQ(v.Kind(), kKindLongint);
    EXPECT_EQ(v.I32(kOffPayload), 1);

    // A text held in "ERROR" is freed when the number replaces it.
    LangValue text = Text("old");
    ASSERT_TRUE(SetVariable(kScopeProcess, P("ERROR").data(), &text, 0));
    const int32_t live = mac::LiveHandleCount();
    SetErrorVariable(-43);
    EXPECT_EQ(mac::LiveHandleCount(), live - 1);
    GetVariable(kScopeProcess, P("ERROR").data(), &v, 0);
    EXPECT_EQ(v.Real(kOffPayload), -43.0);

    // Whatever number-like value the variable holds: an 8-byte integer and a longint keep
    // their kind, anything else becomes a real; every update counts as a change.
    LangValue int64 = UndefinedValue();
    int64.SetKind(kKindInt64);
    LangValue date = UndefinedValue();
    date.SetKind(kKindDate);
    date.SetU16(kOffDateDay, 9);
    LangValue boolean = UndefinedValue();
    boolean.SetKind(kKindBoolean);
    const struct {
        LangValue held;
        uint8_t kind;
    } cases[] = {{int64, kKindInt64}, {Longint(5), kKindLongint}, {test_values::Real(2.5), kKindReal},
                 {date, kKindReal},   {boolean, kKindReal},       {test_values::Integer(3), kKindReal}};
    for (const auto& c : cases) {
        LangValue held = c.held;
        ASSERT_TRUE(SetVariable(kScopeProcess, P("ERROR").data(), &held, 0));
        const Handle found = FindVariableRecord(ProcessVariablesOf(&record), P("ERROR").data());
        const uint32_t before = VariableRecordChangeCount(found);
        SetErrorVariable(-7);
        SetErrorVariable(-7);
        EXPECT_EQ(VariableRecordChangeCount(found), before + 2);
        GetVariable(kScopeProcess, P("ERROR").data(), &v, 0);
        ASSERT_EQ(v.Kind(), c.kind) << int(c.held.Kind());
        int64_t n = 0;
        std::memcpy(&n, v.bytes + kOffPayload, 8);
        EXPECT_EQ(c.kind == kKindReal ? v.Real(kOffPayload) : c.kind == kKindInt64 ? double(n) : v.I32(kOffPayload), -7.0);
        EXPECT_EQ(size_t(mac::GetHandleSize(found)), size_t(kOffVarValue + 2 + (VariableRecordSize(v) - kVariableRecordFixedSize)));
    }
}

// A value that owns nothing written in place leaves each record as the forced store does,
// byte for byte and with the change counted; any other pair is refused and left alone.
TEST_F(VariablesTest, AScalarWrittenInPlaceLeavesTheRecordAStoreLeaves) {
    // A new value each time: a store takes over what a text owns.
    const auto make = [](uint8_t kind, uint8_t fill) {
        if (kind == kKindText) return Text("text");
        LangValue v = UndefinedValue();
        if (kind == kKindUndefined) return v;
        v.SetKind(kind);
        for (int32_t i = kOffPayload; i < kValueHeadSize; ++i) v.SetU8(i, uint8_t(fill + i));
        v.SetU8(kOffFlags, 1);
        return v;
    };
    const uint8_t kinds[] = {kKindReal, kKindLongint, kKindInt64, kKindInteger, kKindBoolean, kKindDate, kKindTime};
    std::vector<std::pair<uint8_t, uint8_t>> cases;
    for (const uint8_t held : kinds)
        for (const uint8_t given : kinds) cases.push_back({held, given});
    cases.insert(cases.end(), {{kKindText, kKindLongint}, {kKindLongint, kKindText}, {kKindUndefined, kKindReal}});
    for (const auto& [heldKind, givenKind] : cases) {
        SCOPED_TRACE(std::to_string(heldKind) + " <- " + std::to_string(givenKind));
        ASSERT_TRUE(Write("a", make(heldKind, 10)));
        ASSERT_TRUE(Write("b", make(heldKind, 10)));
        LangValue given = make(givenKind, 40);
        const Handle a = FindVariableRecord(table_, P("a").data());
        const Handle b = FindVariableRecord(table_, P("b").data());
        const std::vector<uint8_t> before(mac::HandleData(a), mac::HandleData(a) + mac::GetHandleSize(a));
        const bool inPlace = StoreOwnerlessValue(a, given);
        EXPECT_EQ(inPlace, heldKind == givenKind && givenKind != kKindText);
        if (!inPlace) {
            EXPECT_EQ(std::vector<uint8_t>(mac::HandleData(a), mac::HandleData(a) + mac::GetHandleSize(a)), before);
            ClearValue(given);
        } else {
            ASSERT_TRUE(StoreVariableValue(b, &given, true, nullptr, nullptr));
            // Past the name, which differs.
            const int32_t size = mac::GetHandleSize(b);
            ASSERT_EQ(mac::GetHandleSize(a), size);
            EXPECT_EQ(std::vector<uint8_t>(mac::HandleData(a) + kOffVarFlags, mac::HandleData(a) + size),
                      std::vector<uint8_t>(mac::HandleData(b) + kOffVarFlags, mac::HandleData(b) + size));
            EXPECT_EQ(VariableRecordChangeCount(a), 2u);
        }
        DeleteVariable(table_, P("a").data());
        DeleteVariable(table_, P("b").data());
    }
}

// OK over each kind it may hold: a longint or an 8-byte integer keeps its kind, anything else
// becomes a real, and the record ends as a forced store of that number leaves one.
TEST_F(VariablesTest, OKTakesItsNumberAsAStoreOfItOverTheKindItHeld) {
    VQ7Variables* process = ProcessVariablesOf(&records_[0]);
    const auto held = [](uint8_t kind) {
        if (kind == kKindText) return Text("held");
        LangValue v = UndefinedValue();
        if (kind == kKindUndefined) return v;
        v.SetKind(kind);
        for (int32_t i = kOffPayload; i < kValueHeadSize; ++i) v.SetU8(i, uint8_t(0x30 + i));
        return v;
    };
    for (const uint8_t kind : {kKindReal, kKindLongint, kKindInt64, kKindInteger, kKindBoolean, kKindDate, kKindTime,
                               kKindText, kKindUndefined}) {
        SCOPED_TRACE(int(kind));
        LangValue old = held(kind);
        ASSERT_TRUE(WriteTableVariable(process, P("OK").data(), &old, nullptr, nullptr));
        ASSERT_TRUE(Write("b", held(kind)));
        SetProcessStatusWord(&records_[0], 1);
        UpdateOKVariable();
        LangValue expected = UndefinedValue();
        if (kind == kKindLongint)
            SetValueToLongint(expected, 1);
        else if (kind == kKindInt64) {
            const int64_t one = 1;
            expected.SetKind(kKindInt64);
            std::memcpy(expected.bytes + kOffPayload, &one, 8);
        } else
            SetValueToReal(expected, 1);
        const Handle b = FindVariableRecord(table_, P("b").data());
        LangValue replaced = Read("b");
        ASSERT_TRUE(StoreVariableValue(b, &expected, true, nullptr, nullptr));
        ClearValue(replaced);
        const Handle ok = FindVariableRecord(process, P("OK").data());
        const int32_t size = mac::GetHandleSize(b);
        ASSERT_EQ(mac::GetHandleSize(ok), size);
        EXPECT_EQ(std::vector<uint8_t>(mac::HandleData(ok) + kOffVarFlags, mac::HandleData(ok) + size),
                  std::vector<uint8_t>(mac::HandleData(b) + kOffVarFlags, mac::HandleData(b) + size));
        DeleteVariable(process, P("OK").data());
        DeleteVariable(table_, P("b").data());
    }
}

// OK is written where it was found last only while its table keeps that generation: once
// removed, its record's handle number may come back for another block, which is left alone.
TEST_F(VariablesTest, OKRemovedIsMadeAgainNotWrittenWhereItsNumberCameBack) {
    VQ7Variables* table = ProcessVariablesOf(&records_[0]);
    SetProcessStatusWord(&records_[0], 0);
    UpdateOKVariable();
    UpdateOKVariable();
    const Handle old = FindVariableRecord(table, P("OK").data());
    ASSERT_NE(old, 0u);
    const int32_t size = mac::GetHandleSize(old);
    DeleteVariable(table, P("OK").data());
    Handle other = 0;
    for (int32_t i = 0; i < 1000 && other != old; ++i) {
        if (other != 0) mac::DisposeHandle(other);
        other = mac::NewHandle(size);
    }
    ASSERT_EQ(other, old);
    // A record of a real, as OK's was.
    std::memset(mac::HandleData(other), 0x5A, size_t(size));
    mac::HandleData(other)[kOffVarValue + kOffKind] = kKindReal;
    const std::vector<uint8_t> bytes(mac::HandleData(other), mac::HandleData(other) + size);
    SetProcessStatusWord(&records_[0], 1);
    UpdateOKVariable();
    EXPECT_EQ(std::vector<uint8_t>(mac::HandleData(other), mac::HandleData(other) + size), bytes);
    LangValue v;
    ASSERT_TRUE(GetVariable(kScopeProcess, P("OK").data(), &v, 0));
    EXPECT_EQ(v.Real(kOffPayload), 1.0);
    mac::DisposeHandle(other);
}

// OK written where it was found last leaves the memory error as the look at its record
// leaves it when it is searched for: cleared, whatever the command before left there.
TEST_F(VariablesTest, OKWrittenWhereItWasFoundLastLeavesTheMemoryErrorCleared) {
    SetProcessStatusWord(&records_[0], 1);
    for (int32_t round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        mac::GetHandleSize(0);
        ASSERT_NE(mac::MemError(), mac::noErr);
        UpdateOKVariable();
        EXPECT_EQ(mac::MemError(), mac::noErr);
    }
    LangValue v;
    ASSERT_TRUE(GetVariable(kScopeProcess, P("OK").data(), &v, 0));
    EXPECT_EQ(v.Real(kOffPayload), 1.0);
}

// OK and ERROR written where they are found again, after a method wrote the variable a value
// of another kind in its record (no record came or went): each status leaves the record as a
// forced store of that number does, the change counted once; a text it held is freed (the
// fixture's count of blocks tells).
TEST_F(VariablesTest, AStatusOverWhatAMethodWroteIsAForcedStoreOfIt) {
    taskuser& record = records_[0];
    VQ7Variables* process = ProcessVariablesOf(&record);
    const auto int64 = [](int64_t n) {
        LangValue v = UndefinedValue();
        v.SetKind(kKindInt64);
        std::memcpy(v.bytes + kOffPayload, &n, 8);
        return v;
    };
    LangValue date = UndefinedValue();
    date.SetKind(kKindDate);
    date.SetU16(kOffDateDay, 9);
    const struct {
        const char* name;
        LangValue written;  // by a method, over the variable found once already
        uint8_t kind;       // what the statuses keep or make of it
    } cases[] = {{"OK", test_values::Real(7.5), kKindReal},    {"OK", Longint(7), kKindLongint},
                 {"OK", int64(int64_t(1) << 40), kKindInt64},            {"OK", test_values::Integer(7), kKindReal},
                 {"OK", date, kKindReal},                       {"OK", Text("text"), kKindReal},
                 {"ERROR", Longint(7), kKindLongint},           {"ERROR", int64(-9), kKindInt64},
                 {"ERROR", Text("text"), kKindReal}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.written.Kind()));
        const bool ok = std::string(c.name) == "OK";
        const auto status = [&](int16_t n) {
            if (!ok) return SetErrorVariable(n);
            SetProcessStatusWord(&record, n);
            UpdateOKVariable();
        };
        status(3);
        status(4);
        LangValue written = c.written;
        // A text of its own for the twin: a store takes over what a text owns.
        const LangValue copyForTwin = c.written.Kind() == kKindText ? Text("text") : c.written;
        ASSERT_TRUE(SetVariable(kScopeProcess, P(c.name).data(), &written, 0));
        ASSERT_TRUE(Write("b", copyForTwin));
        const Handle found = FindVariableRecord(process, P(c.name).data());
        const Handle b = FindVariableRecord(table_, P("b").data());
        for (const int16_t n : {int16_t(0), int16_t(1), int16_t(-1), int16_t(32767), int16_t(-32768)}) {
            SCOPED_TRACE(n);
            const uint32_t count = VariableRecordChangeCount(found);
            status(n);
            EXPECT_EQ(VariableRecordChangeCount(found), count + 1);
            LangValue expected = UndefinedValue();
            expected.SetKind(c.kind);
            SetValueToShort(n, expected);
            LangValue replaced = Read("b");
            ASSERT_TRUE(StoreVariableValue(b, &expected, true, nullptr, nullptr));
            ClearValue(replaced);
            const int32_t size = mac::GetHandleSize(b);
            ASSERT_EQ(mac::GetHandleSize(found), size);
            EXPECT_EQ(std::vector<uint8_t>(mac::HandleData(found) + kOffVarValue, mac::HandleData(found) + size),
                      std::vector<uint8_t>(mac::HandleData(b) + kOffVarValue, mac::HandleData(b) + size));
            EXPECT_EQ(VariableRecordFlags(found), VariableRecordFlags(b));
            LangValue v;
            ASSERT_TRUE(GetVariable(kScopeProcess, P(c.name).data(), &v, 0));
            EXPECT_EQ(GetValueAsLong(v), n);
        }
        DeleteVariable(process, P(c.name).data());
        DeleteVariable(table_, P("b").data());
    }
}

// Each process's OK is its own and follows the table its process holds now: two processes in
// turn, a table grown past the room it had, one put in its place and one made where an ended
// process's table was freed.
TEST_F(VariablesTest, OKFollowsEachProcessAndTheTableItHoldsNow) {
    const PString ok = P("OK");
    const auto update = [&](int i, int16_t n) {
        SetCurrentProcessRecord(&records_[i]);
        SetProcessStatusWord(&records_[i], n);
        UpdateOKVariable();
    };
    const auto read = [&](int i) {
        SetCurrentProcessRecord(&records_[i]);
        LangValue v;
        EXPECT_TRUE(GetVariable(kScopeProcess, ok.data(), &v, 0));
        return GetValueAsLong(v);
    };
    for (int16_t round = 0; round < 3; ++round) {
        update(0, int16_t(1 + round));
        update(1, int16_t(-1 - round));
        EXPECT_EQ(read(0), 1 + round);
        EXPECT_EQ(read(1), -1 - round);
    }

    // Grown: records come in front of OK and after it, the handle array moves.
    VQ7Variables* first = ProcessVariablesOf(&records_[0]);
    for (int i = 0; i < 100; ++i) {
        LangValue v = Longint(i);
        ASSERT_TRUE(WriteTableVariable(first, P((i % 2 ? "A" : "Z") + std::to_string(i)).data(), &v, nullptr, nullptr));
        if (i % 25 == 0) {
            update(0, int16_t(i));
            EXPECT_EQ(read(0), i);
        }
    }
    EXPECT_EQ(read(1), -3);

    // Another table in the process's place (as a form dialog's), then its own again.
    const std::vector<uint8_t> kept(mac::HandleData(FindVariableRecord(first, ok.data())),
                                    mac::HandleData(FindVariableRecord(first, ok.data())) + kVariableRecordFixedSize + 8);
    VQ7Variables* other = VQ7Variables::Create();
    ASSERT_NE(other, nullptr);
    SetProcessVariablesOf(&records_[0], other);
    update(0, 5);
    update(0, 6);
    EXPECT_EQ(read(0), 6);
    const Handle firstOK = FindVariableRecord(first, ok.data());
    EXPECT_EQ(std::vector<uint8_t>(mac::HandleData(firstOK), mac::HandleData(firstOK) + kept.size()), kept);
    SetProcessVariablesOf(&records_[0], first);
    update(0, 7);
    EXPECT_EQ(read(0), 7);
    LangValue v;
    ASSERT_TRUE(ReadTableVariable(other, ok.data(), &v, nullptr, nullptr, nullptr));
    EXPECT_EQ(GetValueAsLong(v), 6);
    other->Release();

    // The second process ends and a new one starts with a table made afresh.
    ProcessVariablesOf(&records_[1])->Release();
    SetProcessVariablesOf(&records_[1], VQ7Variables::Create());
    SetCurrentProcessRecord(&records_[1]);
    EXPECT_FALSE(GetVariable(kScopeProcess, ok.data(), &v, 0));
    update(1, 8);
    update(1, 9);
    EXPECT_EQ(read(1), 9);
    EXPECT_EQ(read(0), 7);
}

TEST_F(VariablesTest, EmptyNamesAndCompiledVariables) {
    LangValue v = Longint(3);
    SetLastReadDeclared(&records_[0], true);
    EXPECT_FALSE(GetVariable(kScopeProcess, P("").data(), &v, 0));
    EXPECT_EQ(v.Kind(), kKindUndefined);
    EXPECT_FALSE(LastReadDeclared(&records_[0]));
    v = Longint(3);
    EXPECT_FALSE(SetVariable(kScopeProcess, P("").data(), &v, 0));
    EXPECT_EQ(ProcessVariablesOf(&records_[0])->Count(), 0u);

    // Compiled code, when loaded, answers for the variables it knows.
    VariableHooks hooks = GetVariableHooks();
    hooks.getCompiledVariable = [](uint32_t, uint8_t, const uint8_t* name, LangValue* value) -> int32_t {
        if (name[0] != 1 || name[1] != 'c') return -1;
        SetValueToLongint(*value, 77);
        return 1;
    };
    SetVariableHooks(hooks);
    LangValue table = Longint(5);
    ASSERT_TRUE(SetVariable(kScopeProcess, P("c").data(), &table, 0));
    SetCompiledCodeLoaded(true);
    bool declared = false;
    EXPECT_TRUE(GetVariableInContext(nullptr, kScopeProcess, P("c").data(), &v, &declared, nullptr, nullptr));
    EXPECT_EQ(v.I32(kOffPayload), 77);
    EXPECT_TRUE(declared);
    // Unknown to the compiled code: the table answers.
    ASSERT_TRUE(SetVariable(kScopeProcess, P("d").data(), &table, 0));
    EXPECT_TRUE(GetVariable(kScopeProcess, P("d").data(), &v, 0));
    EXPECT_EQ(v.I32(kOffPayload), 5);
}

TEST_F(VariablesTest, ProcessHooksCreateAndReleaseProcessTables) {
    const ProcessHooks saved = GetProcessHooks();
    InstallProcessVariableHooks();
    const ProcessHooks& hooks = GetProcessHooks();
    ASSERT_NE(hooks.newProcessVariables, nullptr);
    const uint32_t id = hooks.newProcessVariables();
    VQ7Variables* table = VQ7Variables::FromId(id);
    ASSERT_NE(table, nullptr);
    const LangValue v = Text("owned by the process table");
    ASSERT_TRUE(WriteTableVariable(table, P("t").data(), &v, nullptr, nullptr));
    hooks.disposeProcessVariables(id);
    EXPECT_EQ(VQ7Variables::FromId(id), nullptr);
    SetProcessHooks(saved);
}

// An ending record gives back the value a command was building and a table
// saved around a form dialog; what it only shares is left alone.
TEST_F(VariablesTest, AnEndingRecordReleasesTheRuntimeState) {
    const ProcessHooks saved = GetProcessHooks();
    InstallProcessVariableHooks();
    const int32_t blocksBefore = mac::LiveHandleCount();
    taskuser record;
    record.argumentValue = Text("being built");
    const LangValue shared = Text("still the variable's");
    record.argumentCurrent = shared;
    VQ7Variables* savedTable = VQ7Variables::Create();
    ASSERT_NE(savedTable, nullptr);
    record.savedProcessVariables = savedTable->Id();
    GetProcessHooks().releaseLanguageState(record);
    EXPECT_EQ(record.argumentValue.Kind(), kKindUndefined);
    EXPECT_EQ(record.savedProcessVariables, 0u);
    LangValue stillOwned = shared;
    ClearValue(stillOwned);  // would be a double free had the hook freed it
    EXPECT_EQ(mac::LiveHandleCount(), blocksBefore);
    SetProcessHooks(saved);
}

TEST(VariableTokensTest, SameVariableNameComparesBoundNamesByteForByte) {
    const CodeToken a = MakeNameToken(tkProcessVariable, P("Total").data());
    EXPECT_TRUE(SameVariableName(a, MakeNameToken(tkLocalVariable, P("Total").data())));
    EXPECT_FALSE(SameVariableName(a, MakeNameToken(tkProcessVariable, P("total").data())));
    EXPECT_FALSE(SameVariableName(a, MakeNameToken(tkProcessVariable, P("Totals").data())));
}

TEST(NameComparisonTest, NamesCompareByCollationOrByAddress) {
    EXPECT_EQ(CompareNames(P("abc").data(), P("abc").data()), kOrderEqual);
    EXPECT_EQ(CompareNames(P("abd").data(), P("abc").data()), kOrderGreater);
    EXPECT_EQ(CompareNames(P("ab").data(), P("abc").data()), kOrderLess);
    // "@" is an ordinary character in a name.
    EXPECT_NE(CompareNames(P("abc").data(), P("a@").data()), kOrderEqual);

    // Encoded names of kind 1 are offsets from the compiled code's base.
    auto encoded = [](uint8_t kind, uint32_t number) {
        PString p{};
        p[0] = 5;
        p[1] = kind;
        std::memcpy(p.data() + 2, &number, 4);
        return p;
    };
    NameAddressBases bases;
    bases.compiledCodeBase = []() -> uint32_t { return 1000; };
    SetNameAddressBases(bases);
    EXPECT_EQ(CompareNamesByAddress(encoded(1, 10).data(), encoded(3, 1010).data()), kOrderEqual);
    EXPECT_EQ(CompareNamesByAddress(encoded(1, 10).data(), encoded(3, 1000).data()), kOrderGreater);
    EXPECT_EQ(CompareNamesByAddress(encoded(1, 10).data(), encoded(1, 11).data()), kOrderLess);
    // Without the switch an encoded name is plain text.
    EXPECT_NE(CompareNames(encoded(1, 10).data(), encoded(3, 1010).data()), kOrderEqual);
    SetNameAddressBases(NameAddressBases{});

    // A text without a handle is empty whatever its length says.
    LangValue empty = UndefinedValue();
    empty.SetKind(kKindText);
    empty.SetU16(kOffTextLength, 12);
    LangValue none = UndefinedValue();
    none.SetKind(kKindText);
    EXPECT_EQ(CompareTextValues(empty, none), kOrderEqual);
}

}  // namespace
}  // namespace lang
