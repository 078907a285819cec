// Tests of the command bodies' argument readers, result setters and output
// arguments.
#include "language/values/CommandArguments.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/CheckedMemory.h"
#include "engine/process/ProcessRecords.h"
#include "language/values/ActionErrors.h"
#include "language/values/LangValueOps.h"
#include "language/values/RuntimeErrors.h"
#include "language/values/RuntimeState.h"
#include "language/values/VQ7Variables.h"
#include "platform/toolbox/Memory.h"
#include "tests/support/LangValues.h"

namespace lang {
namespace {

using test_values::ActionReport;
using test_values::Real;
using test_values::RecordActionError;
using test_values::Text;
// The report that RecordActionError fills in. It is shared by all users of the test support, so
// SetUp clears it before each test.
ActionReport& gReport = test_values::gActionReport;

// Builds a length byte and the characters in a zeroed buffer of 256 bytes, so a callee may treat
// it as a full Pascal string. The text can have at most 255 characters, which is what the length
// byte and the buffer hold. Calls of the form PascalOf(s).data() give a pointer that lives until
// the end of the full expression.
std::vector<uint8_t> PascalOf(const std::string& s) {
    std::vector<uint8_t> p(256, 0);
    p[0] = uint8_t(s.size());
    std::memcpy(p.data() + 1, s.data(), s.size());
    return p;
}
std::string PascalStringOf(const uint8_t* pascal) {
    return std::string(reinterpret_cast<const char*>(pascal + 1), pascal[0]);
}

// The block is exactly as long as the text, without a length or a terminator. The caller owns it
// and has to dispose of it, or the block count in TearDown is off.
Handle BlockOf(const std::string& s) {
    const Handle h = mac::NewHandle(int32_t(s.size()));
    std::memcpy(mac::HandleData(h), s.data(), s.size());
    return h;
}

LangValue Long(int32_t n) {
    LangValue v = UndefinedValue();
    SetValueToLongint(v, n);
    return v;
}
// The characters lie inside the value itself and no block is allocated, so such a value can be
// passed around without being freed.
LangValue String(uint8_t capacity, const std::string& s) {
    LangValue v = UndefinedValue();
    SetValueToString(v, capacity, PascalOf(s).data());
    return v;
}
// Takes the length from the value and not from the size of the block. Without a block the text is
// empty.
std::string TextBlockOf(const LangValue& v) {
    const Handle h = v.HandleAt(kOffTextHandle);
    if (!h) return {};
    return std::string(reinterpret_cast<const char*>(mac::HandleData(h)), v.U16(kOffTextLength));
}

// Builds by hand the argument through which a command finds a variable: the name as a Pascal
// string, the element and the scope. Index -1 stands for the variable itself, and Designator("a",
// 2) for element 2 of the array in a. The bytes are cleared first so that nothing is left over
// behind a short name.
LangValue Designator(const char* name, int32_t index = -1, uint8_t scope = kScopeLocal) {
    LangValue d = UndefinedValue();
    std::memset(d.bytes, 0, sizeof d.bytes);
    d.SetKind(1);
    d.SetU8(kOffFlags, 1);
    d.SetU8(kOffPtrName, uint8_t(std::strlen(name)));
    std::memcpy(d.bytes + kOffPtrName + 1, name, std::strlen(name));
    d.SetI32(kOffPtrElement, index);
    d.SetU8(kOffPtrScope, scope);
    return d;
}
// A placeholder for an argument that was left out. It takes up a position in the list, but the
// optional readers treat it as absent.
LangValue Marker() {
    LangValue m = UndefinedValue();
    m.SetKind(0);
    m.SetU8(kOffFlags, 1);
    m.SetU16(kOffPayload, 3);
    return m;
}

// A call over a list of argument values.
class Call {
public:
    // The pointers are taken once fValues has its final size, because a vector that grows moves
    // its elements. They point into this object, so a copied Call would still refer to the values
    // of the original. The result belongs to the caller and stays null for calls that have none.
    explicit Call(std::vector<LangValue> arguments, LangValue* result = nullptr) : fValues(std::move(arguments)) {
        for (LangValue& v : fValues) fPointers.push_back(&v);
        fCall.arguments = fPointers.data();
        fCall.argumentCount = int16_t(fPointers.size());
        fCall.result = result;
    }
    const CommandCall& operator*() const { return fCall; }

private:
    // Nothing here clears these values, so a text argument needs another owner, which is what Own
    // is for.
    std::vector<LangValue> fValues;
    std::vector<LangValue*> fPointers;
    CommandCall fCall;
};

// A process with local and process variables; every block is accounted for.
class CommandArgumentsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetRuntimeState();
        ClearPendingRuntimeError();
        gReport = {};
        fPreviousReporter = SetActionErrorReporter(RecordActionError);
        // Counted before the tables are created, so that their blocks are part of the balance
        // checked in TearDown.
        fBlocksBefore = mac::LiveHandleCount();
        fRecord = std::make_unique<taskuser>();
        // The setters under test get no table as an argument; they reach the variables through the
        // current process record, so it has to be in place with both tables attached.
        SetCurrentProcessRecord(fRecord.get());
        fLocals = VQ7Variables::Create();
        fProcessVariables = VQ7Variables::Create();
        ASSERT_TRUE(fLocals && fProcessVariables);
        SetLocalVariablesOf(fRecord.get(), fLocals);
        SetProcessVariablesOf(fRecord.get(), fProcessVariables);
    }
    void TearDown() override {
        // The order matters here: the tables are detached from the record before they are
        // released, the record stops being current before it is destroyed, and the blocks are
        // counted when everything has been freed. Values stored in the tables go with them; the
        // tests do not free those.
        for (LangValue& v : fOwned) ClearValue(v);
        SetLocalVariablesOf(fRecord.get(), nullptr);
        SetProcessVariablesOf(fRecord.get(), nullptr);
        fLocals->Release();
        fProcessVariables->Release();
        SetCurrentProcessRecord(nullptr);
        fRecord.reset();
        ClearPendingRuntimeError();
        ResetRuntimeState();
        SetActionErrorReporter(fPreviousReporter);
        EXPECT_EQ(mac::LiveHandleCount(), fBlocksBefore) << "a block was leaked or lost";
    }

    // Frees v when the test ends.
    LangValue& Own(const LangValue& v) {
        // The deque keeps references to its elements valid while others are appended, so a test
        // may hold the result and let a command fill it later. TearDown then frees what the
        // command put there.
        fOwned.push_back(v);
        return fOwned.back();
    }
    // The table takes over the value with its blocks, so a stored text must not go through Own as
    // well. A test that stores over a text clears the old value first.
    void Store(const char* name, const LangValue& value, VQ7Variables* table = nullptr) {
        ASSERT_TRUE(WriteTableVariable(table ? table : fLocals, PascalOf(name).data(), &value, nullptr, nullptr));
    }
    // The result shares its blocks with the variable and must not be cleared unless the variable
    // is overwritten right after. For a name the table does not hold, the value stays undefined.
    LangValue Load(const char* name, VQ7Variables* table = nullptr) {
        LangValue v = UndefinedValue();
        ReadTableVariable(table ? table : fLocals, PascalOf(name).data(), &v, nullptr, nullptr, nullptr);
        return v;
    }

    std::unique_ptr<taskuser> fRecord;
    VQ7Variables* fLocals = nullptr;
    VQ7Variables* fProcessVariables = nullptr;
    std::deque<LangValue> fOwned;
    int32_t fBlocksBefore = 0;
    ActionErrorReporter fPreviousReporter = nullptr;
};

// --- reading arguments

TEST_F(CommandArgumentsTest, LongParameterRoundsRealsAndTakesIntegersAsTheyAre) {
    LangValue time = UndefinedValue();
    time.SetKind(kKindTime);
    time.SetU32(kOffPayload, 3723);
    LangValue integer = UndefinedValue();
    integer.SetKind(kKindInteger);
    integer.SetI16(kOffPayload, -3);
    // Reals are rounded, 2.5 to 2 and -7.6 to -8, while the time gives its seconds and the integer
    // its signed value.
    Call call({Real(2.5), Long(7), time, integer, Real(-7.6)});
    EXPECT_EQ(GetLongParameter(*call, 1), 2);  // to nearest, ties to even
    EXPECT_EQ(GetLongParameter(*call, 2), 7);
    EXPECT_EQ(GetLongParameter(*call, 3), 3723);
    EXPECT_EQ(GetLongParameter(*call, 4), -3);
    EXPECT_EQ(GetLongParameter(*call, 5), -8);

    int32_t out = 99;
    EXPECT_TRUE(GetOptionalLongParameter(*call, 2, out));
    EXPECT_EQ(out, 7);
    out = 99;
    // An absent argument leaves the output alone, so a caller can set its default beforehand; 99
    // shows this.
    EXPECT_FALSE(GetOptionalLongParameter(*call, 6, out));
    EXPECT_EQ(out, 99);
}

TEST_F(CommandArgumentsTest, StringArgumentsAndTheMarker) {
    Call call({String(20, "hello"), Own(Text("world")), Marker(), Long(5)});
    uint8_t buffer[256];
    // The same reader serves a fixed string and a text with a block; both arrive as a Pascal
    // string.
    GetStringArgument(*call, 1, buffer);
    EXPECT_EQ(PascalStringOf(buffer), "hello");
    GetStringArgument(*call, 2, buffer);
    EXPECT_EQ(PascalStringOf(buffer), "world");

    EXPECT_TRUE(GetOptionalStringArgument(*call, 2, buffer));
    EXPECT_FALSE(GetOptionalStringArgument(*call, 3, buffer));  // the marker counts as absent
    EXPECT_FALSE(GetOptionalStringArgument(*call, 5, buffer));
    EXPECT_FALSE(GetOptionalStringArgument(*call, 4, buffer));  // no text in a number

    EXPECT_TRUE(IsMarkerArgument(*call, 3));
    EXPECT_FALSE(IsMarkerArgument(*call, 1));
    // A position past the end of the list is not a marker, although the optional readers treat
    // both as absent.
    EXPECT_FALSE(IsMarkerArgument(*call, 9));
}

TEST_F(CommandArgumentsTest, TextParameterAsANewHandle) {
    Call call({String(20, "abc"), Own(Text("defg")), Long(1)});
    for (const auto& [n, want] : std::vector<std::pair<int16_t, std::string>>{{1, "abc"}, {2, "defg"}}) {
        // Each call gives a new block that the caller disposes of, with a size equal to the length
        // of the text.
        const Handle h = GetTextParameterAsHandle(*call, n);
        ASSERT_NE(h, 0u);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(mac::HandleData(h)), size_t(mac::GetHandleSize(h))), want);
        mac::DisposeHandle(h);
    }
    // A number and a position past the end both give 0, and no block is left behind.
    EXPECT_EQ(GetTextParameterAsHandle(*call, 3), 0u);
    EXPECT_EQ(GetTextParameterAsHandle(*call, 4), 0u);
}

TEST_F(CommandArgumentsTest, TimeAndDateArguments) {
    LangValue time = UndefinedValue();
    time.SetKind(kKindTime);
    // 12309 seconds, which has to come apart as 3:25:09.
    time.SetU32(kOffPayload, 3 * 3600 + 25 * 60 + 9);
    LangValue date = UndefinedValue();
    date.SetKind(kKindDate);
    date.SetU16(kOffDateDay, 14);
    date.SetU16(kOffDateMonth, 7);
    date.SetU16(kOffDateYear, 1999);
    Call call({time, date, Long(1)});

    DateTimeRec rec;
    // The reader writes hour, minute and second only; the 5 shows that the date fields keep their
    // content.
    rec.year = 5;
    GetTimeArgument(*call, 1, rec);
    EXPECT_EQ(rec.hour, 3);
    EXPECT_EQ(rec.minute, 25);
    EXPECT_EQ(rec.second, 9);
    EXPECT_EQ(rec.year, 5);
    DateTimeRec untouched;
    untouched.hour = 8;
    // The result says that the argument is there, not that it is a time. A longint gives true and
    // leaves the record as it was.
    EXPECT_TRUE(GetOptionalTimeArgument(*call, 3, untouched));
    EXPECT_EQ(untouched.hour, 8);
    EXPECT_FALSE(GetOptionalTimeArgument(*call, 4, untouched));

    uint16_t ymd[3] = {0, 0, 0};
    // The array comes back as year, month, day, whatever the order of the fields inside the value.
    EXPECT_TRUE(GetOptionalDateArgument(*call, 2, ymd));
    EXPECT_EQ(ymd[0], 1999);
    EXPECT_EQ(ymd[1], 7);
    EXPECT_EQ(ymd[2], 14);
    EXPECT_FALSE(GetOptionalDateArgument(*call, 4, ymd));
}

// --- results

TEST_F(CommandArgumentsTest, ResultsFollowTheKindTheCallerPreset) {
    // The kind already in the result decides how the command answers. Here it is a string of
    // capacity 10, so of the 100 characters the first ten remain.
    LangValue stringResult = String(10, "");
    Call toString({}, &stringResult);
    const Handle hundred = BlockOf(std::string(100, 'x').replace(0, 3, "abc"));
    ReturnTextHandle(*toString, hundred);
    EXPECT_EQ(PascalStringOf(stringResult.bytes + kOffStringText), "abcxxxxxxx");

    // An undefined result becomes a text with a block of its own, which Own frees in TearDown.
    LangValue& textResult = Own(UndefinedValue());
    Call toText({}, &textResult);
    ReturnTextHandle(*toText, hundred);
    EXPECT_EQ(textResult.Kind(), kKindText);
    EXPECT_EQ(TextBlockOf(textResult).size(), 100u);
    // This has to be a copy: hundred is disposed of next and textResult is cleared in TearDown, so
    // a shared block would be freed twice.
    EXPECT_NE(textResult.HandleAt(kOffTextHandle), hundred);
    mac::DisposeHandle(hundred);
    LangValue emptyResult = UndefinedValue();
    Call toEmpty({}, &emptyResult);
    // A null handle gives an empty text without a block, which is why emptyResult needs no owner.
    ReturnTextHandle(*toEmpty, 0);
    EXPECT_EQ(emptyResult.Kind(), kKindText);
    EXPECT_EQ(emptyResult.U16(kOffTextLength), 0);
    EXPECT_EQ(emptyResult.HandleAt(kOffTextHandle), 0u);

    std::vector<uint8_t> pascal = PascalOf("abcdefghijklmnop");
    ReturnPString(*toString, pascal.data());
    EXPECT_EQ(PascalStringOf(pascal.data()), "abcdefghij");  // cut in place
    EXPECT_EQ(PascalStringOf(stringResult.bytes + kOffStringText), "abcdefghij");

    LangValue longResult = Long(0);
    Call toLong({}, &longResult);
    ReturnLongResult(*toLong, 123456789);
    EXPECT_EQ(longResult.Kind(), kKindLongint);
    EXPECT_EQ(longResult.I32(kOffPayload), 123456789);
    LangValue other = UndefinedValue();
    Call toReal({}, &other);
    // Only a result preset as longint stays one; an undefined result takes the number as a real.
    ReturnLongResult(*toReal, -5);
    EXPECT_EQ(other.Kind(), kKindReal);
    EXPECT_EQ(other.Real(kOffPayload), -5.0);
}

// --- output arguments

TEST_F(CommandArgumentsTest, NumbersKeepALongintVariableAndMakeOthersReal) {
    Store("t", Text("some text"));
    Store("n", Long(1));
    Call call({Designator("t"), Designator("n")});
    SetOutputArgumentToLong(*call, 1, 42);
    EXPECT_EQ(Load("t").Kind(), kKindReal);  // and the text block was freed
    EXPECT_EQ(Load("t").Real(kOffPayload), 42.0);
    SetOutputArgumentToLong(*call, 2, 43);
    EXPECT_EQ(Load("n").Kind(), kKindLongint);
    EXPECT_EQ(Load("n").I32(kOffPayload), 43);
    // The longint variable keeps its kind, so 9.75 is rounded to 10, while the real in t takes it
    // unchanged below.
    SetOutputArgumentToReal(*call, 2, 9.75);
    EXPECT_EQ(Load("n").I32(kOffPayload), 10);
    SetOutputArgumentToReal(*call, 1, 9.75);
    EXPECT_EQ(Load("t").Real(kOffPayload), 9.75);
}

TEST_F(CommandArgumentsTest, OtherTypedWriters) {
    // No variable a exists yet. The first setter creates it, and each later one replaces both kind
    // and content.
    Call call({Designator("a")});
    SetOutputArgumentToBoolean(*call, 1, 1);
    EXPECT_EQ(Load("a").Kind(), kKindBoolean);
    EXPECT_EQ(Load("a").U8(kOffPayload), 1);

    DateTimeRec when;
    when.hour = 2;
    when.minute = 3;
    when.second = 4;
    when.day = 9;
    when.month = 11;
    when.year = 2004;
    SetOutputArgumentToTime(*call, 1, when);
    EXPECT_EQ(Load("a").Kind(), kKindTime);
    // 2 * 3600 + 3 * 60 + 4 = 7384. The time setter uses the clock fields of the record, the date
    // setter below the calendar fields of the same record.
    EXPECT_EQ(Load("a").U32(kOffPayload), 7384u);
    SetOutputArgumentToDate(*call, 1, when);
    const LangValue date = Load("a");
    EXPECT_EQ(date.Kind(), kKindDate);
    EXPECT_EQ(date.U16(kOffDateDay), 9);
    EXPECT_EQ(date.U16(kOffDateMonth), 11);
    EXPECT_EQ(date.U16(kOffDateYear), 2004);

    SetOutputArgumentToText(*call, 1, PascalOf("hello").data());
    EXPECT_EQ(TextBlockOf(Load("a")), "hello");
}

TEST_F(CommandArgumentsTest, TextOutputsKeepAStringsCapacityAndCapTexts) {
    Store("s", String(5, "old"));
    Store("t", Text("old"));
    Call call({Designator("s"), Designator("t")});
    // Longer than either variable can take: the string keeps its capacity of 5, and the text is
    // cut at kMaxOutputTextLength.
    const Handle big = BlockOf(std::string(40000, 'q'));
    SetOutputArgumentToTextHandle(*call, 1, big);
    SetOutputArgumentToTextHandle(*call, 2, big);
    // The setters copy the characters, so the source can go while both variables are still read
    // below.
    mac::DisposeHandle(big);
    EXPECT_EQ(Load("s").Kind(), kKindString);
    EXPECT_EQ(Load("s").U16(kOffStringCapacity), 5);
    EXPECT_EQ(PascalStringOf(Load("s").bytes + kOffStringText), "qqqqq");
    EXPECT_EQ(TextBlockOf(Load("t")).size(), size_t(kMaxOutputTextLength));

    SetOutputArgumentToTextHandle(*call, 2, 0);  // writes nothing
    // A null pointer writes nothing either, even with a length of 4.
    SetOutputArgumentToTextBuffer(*call, 2, nullptr, 4);
    EXPECT_EQ(TextBlockOf(Load("t")).size(), size_t(kMaxOutputTextLength));
    const uint8_t run[] = {'r', 'u', 'n'};
    SetOutputArgumentToTextBuffer(*call, 2, run, 3);
    EXPECT_EQ(TextBlockOf(Load("t")), "run");
}

// A variable that cannot be created keeps nothing and loses nothing: the
// text built for it is freed (the fixture counts every block).
TEST_F(CommandArgumentsTest, AnOutputThatCannotBeStoredFreesWhatWasBuilt) {
    const uint8_t run[] = {'r', 'u', 'n'};
    Call call({Designator("fresh")});
    bool someFailed = false;
    // Each pass lets a later allocation fail, so the failure reaches the steps of the output one
    // after another, until the passes in which the output succeeds.
    for (int32_t n = 1; n <= 8; ++n) {
        {
            // The failure lasts for this block only; the checks and the deletion below run with
            // memory available again.
            mac::ScopedAllocationFailure failure(n);
            SetOutputArgumentToTextBuffer(*call, 1, run, 3);
        }
        const LangValue stored = Load("fresh");
        if (stored.Kind() == kKindText) {
            // Without a block for the characters the text is stored empty.
            EXPECT_TRUE(TextBlockOf(stored) == "run" || TextBlockOf(stored).empty()) << n;
            // Deleted with its text, so that the next pass has to create the variable once more.
            DeleteVariable(fLocals, PascalOf("fresh").data());
        } else {
            someFailed = true;
        }
    }
    // Without at least one failed store the loop would have shown nothing about freeing.
    EXPECT_TRUE(someFailed);
}

// An existing variable whose record cannot grow for the new content keeps
// its old content whole, and what was built for it is freed; a process
// variable is written in its own table.
TEST_F(CommandArgumentsTest, AnExistingVariableThatCannotTakeTheOutputKeepsItsOldContent) {
    const uint8_t run[] = {'r', 'u', 'n'};
    Store("n", Long(1));
    Store("p", Long(2), fProcessVariables);
    Call call({Designator("n"), Designator("p", -1, kScopeProcess)});
    bool someFailed = false;
    for (int32_t n = 1; n <= 8; ++n) {
        {
            mac::ScopedAllocationFailure failure(n);
            SetOutputArgumentToTextBuffer(*call, 1, run, 3);
        }
        const LangValue stored = Load("n");
        if (stored.Kind() == kKindText) {
            EXPECT_TRUE(TextBlockOf(stored) == "run" || TextBlockOf(stored).empty()) << n;
            // The successful write left a text in n. It is freed before the longint goes back in,
            // so that the next pass starts from the same state.
            LangValue old = stored;
            ClearValue(old);
            Store("n", Long(1));
        } else {
            someFailed = true;
            EXPECT_EQ(stored.Kind(), kKindLongint) << n;
            EXPECT_EQ(stored.I32(kOffPayload), 1) << n;
        }
    }
    EXPECT_TRUE(someFailed);
    // The scope in the designator selects the table: p turns boolean among the process variables,
    // and no local p comes into being.
    SetOutputArgumentToBoolean(*call, 2, 1);
    EXPECT_EQ(Load("p", fProcessVariables).Kind(), kKindBoolean);
    EXPECT_EQ(Load("p").Kind(), kKindUndefined);
}

// Numbers, dates, times and booleans written over variables holding one, declared or not:
// the kind and value each takes, its change count and the last read's flag.
TEST_F(CommandArgumentsTest, ScalarOutputsOverVariablesHoldingScalars) {
    // Builds a value of the given kind from up to three numbers: day, month and year for a date, a
    // + 0.5 for a real, so that 1 gives 1.5, and a alone for the others.
    const auto scalar = [](uint8_t kind, int32_t a, int32_t b = 0, int32_t c = 0) {
        LangValue v = UndefinedValue();
        v.SetKind(kind);
        if (kind == kKindReal) {
            v.SetReal(kOffPayload, a + 0.5);
        } else if (kind == kKindDate) {
            v.SetU16(kOffDateDay, uint16_t(a));
            v.SetU16(kOffDateMonth, uint16_t(b));
            v.SetU16(kOffDateYear, uint16_t(c));
        } else if (kind == kKindBoolean) {
            v.SetU8(kOffPayload, uint8_t(a));
        } else {
            v.SetU32(kOffPayload, uint32_t(a));
        }
        return v;
    };
    const LangValue befores[] = {scalar(kKindLongint, 1), scalar(kKindReal, 1), scalar(kKindBoolean, 1),
                                 scalar(kKindDate, 3, 4, 2001), scalar(kKindTime, 3600)};
    DateTimeRec when;
    when.year = 2024, when.month = 2, when.day = 29, when.hour = 13, when.minute = 14, when.second = 15;
    const std::function<void(const CommandCall&)> setters[] = {
        [](const CommandCall& c) { SetOutputArgumentToLong(c, 1, 5); },
        [](const CommandCall& c) { SetOutputArgumentToReal(c, 1, 2.5); },
        [](const CommandCall& c) { SetOutputArgumentToBoolean(c, 1, 1); },
        [&](const CommandCall& c) { SetOutputArgumentToDate(c, 1, when); },
        [&](const CommandCall& c) { SetOutputArgumentToTime(c, 1, when); },
    };
    // Puts everything compared into one string: the kind, the eight payload bytes, the change
    // count after c and the last-read flag after r. A longint 5 over an undeclared variable reads
    // 9:5.0.0.0.0.0.0.0. c2 r0.
    const auto describe = [&](const char* name) {
        const LangValue v = Load(name);
        const Handle record = FindVariableRecord(fLocals, PascalOf(name).data());
        std::string out = std::to_string(v.Kind()) + ":";
        for (int32_t i = kOffPayload; i < kOffPayload + 8; ++i) out += std::to_string(v.U8(i)) + ".";
        return out + " c" + std::to_string(VariableRecordChangeCount(record)) + " r" +
               std::to_string(LastReadDeclared(fRecord.get()));
    };
    Call call({Designator("v")});
    std::vector<std::string> seen;
    for (const bool declared : {false, true})
        for (const LangValue& before : befores) {
            std::string row;
            for (const auto& set : setters) {
                // The variable is made anew for each setter, so its change count starts over;
                // otherwise the expected c2 would grow from one setter to the next.
                DeleteVariable(fLocals, PascalOf("v").data());
                Store("v", before);
                if (declared) {
                    const Handle record = FindVariableRecord(fLocals, PascalOf("v").data());
                    // The flag is added to those already set, so the rest of the record's flags
                    // stay as Store left them.
                    SetVariableRecordFlags(record, uint16_t(VariableRecordFlags(record) | kVarDeclaredType));
                }
                // Preset to the opposite of what is expected, so the right flag afterwards can
                // only come from the setter.
                SetLastReadDeclared(fRecord.get(), !declared);
                set(*call);
                // A pending error would add an e that no expected row contains. It is cleared next
                // so that it cannot mark the setters that follow.
                row += describe("v") + (PendingRuntimeError() != 0 ? " e" : "") + " | ";
                ClearPendingRuntimeError();
            }
            seen.push_back(row);
        }
    // Over a longint a number stays a longint (2.5 rounded to even); over anything else it is
    // a real (5 and 2.5); a boolean, a date (29/2/2024) and a time (47655 s) take their kind.
    const auto expected = [](bool overLongint, bool declared) {
        const std::string r = declared ? " c2 r1 | " : " c2 r0 | ";
        // The payload bytes are in machine order, low byte first. The real 5 ends in 20.64 and 2.5
        // in 4.64, the year 2024 is 232.7 (232 + 7 * 256), and 47655 seconds are 39.186 (39 + 186
        // * 256).
        return (overLongint ? "9:5.0.0.0.0.0.0.0." + r + "9:2.0.0.0.0.0.0.0." + r
                            : "1:0.0.0.0.0.0.20.64." + r + "1:0.0.0.0.0.0.4.64." + r) +
               "6:1.0.0.0.0.0.0.0." + r + "4:29.0.2.0.232.7.0.0." + r + "11:39.186.0.0.0.0.0.0." + r;
    };
    size_t k = 0;
    // The same nesting as above, so k meets the rows in the order in which they were recorded.
    for (const bool declared : {false, true})
        for (const LangValue& before : befores) {
            ASSERT_LT(k, seen.size());
            EXPECT_EQ(seen[k++], expected(before.Kind() == kKindLongint, declared)) << int(before.Kind()) << " " << declared;
        }
}

TEST_F(CommandArgumentsTest, AnArgumentThatNamesNoVariableIsError30) {
    SetRunningMethodRef(7);
    Store("n", Long(1));
    Call call({Long(3), Designator("n")});
    // A plain longint is present as an argument but names no variable, which is an error, unlike
    // the position past the end checked below.
    SetOutputArgumentToLong(*call, 1, 5);
    EXPECT_EQ(PendingRuntimeError(), 30);
    ClearPendingRuntimeError();
    EXPECT_EQ(BeginOutputArgument(*call, 3), nullptr);  // beyond the count: no error
    EXPECT_EQ(PendingRuntimeError(), 0);
    EXPECT_EQ(Load("n").I32(kOffPayload), 1);

    // Compiled code names variables by longint nodes only, and places the
    // error without a method.
    SetRunningMethodRef(0);
    // From here on a designator by name, through which the other tests write, no longer counts as
    // naming a variable. ResetRuntimeState in TearDown takes the setting back.
    SetCompiledCodeLoaded(true);
    SetOutputArgumentToLong(*call, 2, 5);
    EXPECT_EQ(PendingRuntimeError(), 30);
    ClearPendingRuntimeError();
    EXPECT_EQ(Load("n").I32(kOffPayload), 1);
}

TEST_F(CommandArgumentsTest, ReadingAnOutputAsANumberLeavesTheVariable) {
    Store("r", Real(6.5));
    Store("t", Text("keep me"));
    Call call({Designator("r"), Designator("t")});
    int32_t n = -1;
    EXPECT_TRUE(GetOutputArgumentAsLong(*call, 1, n));
    // 6.5 is rounded to the even neighbour, 6.
    EXPECT_EQ(n, 6);
    n = -1;
    // A text gives no number: the result is false and n keeps the -1 set before.
    EXPECT_FALSE(GetOutputArgumentAsLong(*call, 2, n));
    EXPECT_EQ(n, -1);
    EXPECT_EQ(TextBlockOf(Load("t")), "keep me");
}

TEST_F(CommandArgumentsTest, AnElementOfAnArrayVariableIsWrittenInPlace) {
    LangValue array = UndefinedValue();
    array.SetKind(kKindLongintArray);
    array.SetI32(kOffArrayCount, 3);
    // Sixteen bytes for a count of 3, because the block also has an element 0 that the count
    // leaves out.
    array.SetHandleAt(kOffArrayBlock, mac::NewHandleClear(16));
    Store("a", array);
    Call call({Designator("a", 2)});
    SetOutputArgumentToLong(*call, 1, 77);
    const LangValue a = Load("a");
    ASSERT_EQ(a.Kind(), kKindLongintArray);
    int32_t element = 0;
    // Element n lies at 4 * n, so element 2 is at 8.
    std::memcpy(&element, mac::HandleData(a.HandleAt(kOffArrayBlock)) + 8, 4);
    EXPECT_EQ(element, 77);
}

// --- text-array output

TEST_F(CommandArgumentsTest, TextArrayOutputBuildsAndCommits) {
    Store("a", Text("replaced"));
    Call call({Designator("a")});
    // -1 tells a variable that is no array from an array with 0 elements.
    EXPECT_EQ(GetTextArrayArgumentCount(*call, 1), -1);
    // The array is built in the argumentValue of the process record, so the element calls take no
    // argument number. Prepare, fill and commit therefore have to follow each other in this order,
    // one array at a time.
    PrepareTextArrayArgument(*call, 1, 0);
    for (const char* s : {"one", "", "three"}) AppendTextArrayArgumentElement(PascalOf(s).data());
    // Element 2 was appended empty and is replaced in place; the count stays 3.
    SetTextArrayArgumentElement(2, PascalOf("two").data());
    uint8_t buffer[256];
    GetTextArrayArgumentElement(3, buffer);
    EXPECT_EQ(PascalStringOf(buffer), "three");
    GetTextArrayArgumentElement(9, buffer);  // outside the array: empty
    EXPECT_EQ(buffer[0], 0);
    CommitTextArrayArgument(*call, 1);

    const LangValue a = Load("a");
    ASSERT_EQ(a.Kind(), kKindTextArray);
    EXPECT_EQ(a.I32(kOffArrayCount), 3);
    EXPECT_EQ(GetTextArrayArgumentCount(*call, 1), 3);
    const uint8_t* block = mac::HandleData(a.HandleAt(kOffArrayBlock));
    EXPECT_EQ(std::vector<uint8_t>(block, block + 6), std::vector<uint8_t>(6, 0));  // element 0 empty
    Handle second = 0;
    // An element takes six bytes with its handle at offset 2, so the handle of element 2 is at 12
    // + 2.
    std::memcpy(&second, block + 12 + 2, 4);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(mac::HandleData(second)), 3), "two");
}

TEST_F(CommandArgumentsTest, StringArrayOutputKeepsItsElementSize) {
    LangValue strings = UndefinedValue();
    strings.SetKind(kKindStringArray);
    strings.SetI32(kOffArrayCount, 1);
    // The block starts with a word for the element size, followed by elements 0 and 1 of four
    // bytes each.
    const Handle block = mac::NewHandleClear(2 + 2 * 4);
    const int16_t size = 4;
    std::memcpy(mac::HandleData(block), &size, 2);
    strings.SetHandleAt(kOffArrayBlock, block);
    Store("s", strings);
    Call call({Designator("s")});
    // Two elements are prepared and one is appended, which gives the count of 3 checked below.
    PrepareTextArrayArgument(*call, 1, 2);
    SetTextArrayArgumentElement(1, PascalOf("abcdef").data());
    AppendTextArrayArgumentElement(PascalOf("xy").data());
    CommitTextArrayArgument(*call, 1);
    const LangValue s = Load("s");
    ASSERT_EQ(s.Kind(), kKindStringArray);
    EXPECT_EQ(s.I32(kOffArrayCount), 3);
    // The size word and four elements, 0 to 3, of four bytes: 18 bytes in all.
    ASSERT_EQ(mac::GetHandleSize(s.HandleAt(kOffArrayBlock)), 2 + 4 * 4);
    const uint8_t* data = mac::HandleData(s.HandleAt(kOffArrayBlock));
    // Four bytes hold the length and three characters, so abcdef is cut to abc. Element 1 is at 2
    // + 4, element 3 at 2 + 12.
    EXPECT_EQ(PascalStringOf(data + 2 + 4), "abc");
    EXPECT_EQ(PascalStringOf(data + 2 + 12), "xy");
}

TEST_F(CommandArgumentsTest, TextArrayOutputOutOfMemoryReportsAction62) {
    Store("a", Text("old"));
    Call call({Designator("a")});
    PrepareTextArrayArgument(*call, 1, 0);
    AppendTextArrayArgumentElement(PascalOf("kept").data());
    {
        mac::ScopedAllocationFailure failure(1);
        AppendTextArrayArgumentElement(PascalOf("lost").data());
    }
    // Memory is available again, but after one failed append the array takes no more, so no later
    // element can slip into the place of the lost one.
    AppendTextArrayArgumentElement(PascalOf("after").data());  // nothing more is appended
    EXPECT_EQ(fRecord->argumentValue.I32(kOffArrayCount), 1);
    // The failure is reported here, once. The variable ends up undefined, with neither the old
    // text nor the partial array.
    CommitTextArrayArgument(*call, 1);
    EXPECT_EQ(gReport.calls, 1);
    EXPECT_EQ(gReport.action, kActionMemory);
    EXPECT_EQ(gReport.error, mac::memFullErr);
    EXPECT_EQ(Load("a").Kind(), kKindUndefined);
}

// --- number-array output

TEST_F(CommandArgumentsTest, NumberArrayOutput) {
    Store("l", Long(0));
    LangValue longs = UndefinedValue();
    longs.SetKind(kKindLongintArray);
    longs.SetI32(kOffArrayCount, 1);
    longs.SetHandleAt(kOffArrayBlock, mac::NewHandleClear(8));
    Store("k", longs);
    Call call({Designator("l"), Designator("k")});
    EXPECT_EQ(GetNumberArrayArgumentCount(*call, 1, nullptr), -1);
    EXPECT_EQ(GetNumberArrayArgumentCount(*call, 2, nullptr), 1);

    LangValue work = UndefinedValue();
    // True would mean that no array could be made. The variable holds a plain longint and no
    // array, so the kind chosen is a real array.
    ASSERT_FALSE(PrepareNumberArrayArgument(*call, 1, 3, work));
    EXPECT_EQ(work.Kind(), kKindRealArray);
    SetNumberArrayElement(work, 3, 12);
    SetNumberArrayElement(work, 4, 99);  // outside: ignored
    EXPECT_EQ(GetNumberArrayElementAsLong(work, 3), 12);
    // Reading outside the array gives 0, which cannot be told from an element that holds 0.
    EXPECT_EQ(GetNumberArrayElementAsLong(work, 4), 0);
    // The commit passes the block on to the variable, so work is prepared again below without
    // being cleared.
    CommitNumberArrayArgument(*call, 1, work);
    EXPECT_EQ(Load("l").Kind(), kKindRealArray);
    EXPECT_EQ(GetNumberArrayArgumentCount(*call, 1, nullptr), 3);

    ASSERT_FALSE(PrepareNumberArrayArgument(*call, 2, 5, work));
    // An existing longint array keeps its kind, and its new block holds elements 0 to 5 of four
    // bytes each.
    EXPECT_EQ(work.Kind(), kKindLongintArray);
    EXPECT_EQ(mac::GetHandleSize(work.HandleAt(kOffArrayBlock)), 6 * 4);
    // Too large for 16 bits, so the element has to be kept at its full width.
    SetNumberArrayElement(work, 5, -70000);
    CommitNumberArrayArgument(*call, 2, work);
    LangValue k = Load("k");
    EXPECT_EQ(GetNumberArrayElementAsLong(k, 5), -70000);
}

// --- status

TEST_F(CommandArgumentsTest, OkAndDocumentVariables) {
    // OK is a process variable and holds a real, 1 or 0, not a boolean.
    SetOK(true);
    const LangValue ok = Load("OK", fProcessVariables);
    EXPECT_EQ(ok.Kind(), kKindReal);
    EXPECT_EQ(ok.Real(kOffPayload), 1.0);
    SetOK(false);
    EXPECT_EQ(Load("OK", fProcessVariables).Real(kOffPayload), 0.0);

    SetDocumentVariable(PascalOf("first.txt").data());
    SetDocumentVariable(PascalOf("second.txt").data());  // the first text is freed
    EXPECT_EQ(TextBlockOf(Load("DOCUMENT", fProcessVariables)), "second.txt");
    // The old text is freed by hand because Store is about to put a string in its place.
    LangValue old = Load("DOCUMENT", fProcessVariables);
    ClearValue(old);
    Store("DOCUMENT", String(4, ""), fProcessVariables);
    SetDocumentVariable(PascalOf("third.txt").data());
    // A variable that already is a string keeps its capacity of 4, so the name is cut to it.
    EXPECT_EQ(PascalStringOf(Load("DOCUMENT", fProcessVariables).bytes + kOffStringText), "thir");
}

}  // namespace
}  // namespace lang
