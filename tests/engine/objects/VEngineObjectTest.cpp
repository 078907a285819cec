// Engine objects and selection sorts over a recording engine that tokenises
// a formula into its own bytes, detokenises them back and swaps tokens by
// reversing them: the stream forms in both byte orders, damaged streams,
// display values by kind and format, the braces part of a name, and the
// OrderBy block a sort sends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/objects/VEngineObject.h"
#include "engine/objects/VSelectionSort.h"
#include "platform/toolbox/ByteOrder.h"
#include "platform/toolbox/Memory.h"
#include "tests/support/HandleBytes.h"
#include "tests/support/RecordingEngine.h"
#include "tests/support/StreamBytes.h"
#include "tests/support/ToolboxTexts.h"
#include "toolbox/streams/VPtrStream.h"
#include "toolbox/strings/VValue.h"

namespace {

using namespace recording_engine;
using test_support::AnsiText;
using test_support::HandleBytes;
using test_support::MakeHandle;
using test_support::Narrow;

using Bytes = std::vector<uint8_t>;

// Tests how engine objects are built, saved, loaded and turned into display values, and what a
// selection sort sends. The fixture installs fake tokenising, detokenising and swapping answers
// plus one table, so the expected bytes and texts can be worked out by hand. Formulas pass through
// the tokens in both directions, while field references take their text from the table. Stream
// tests save an object to bytes, alter or keep them, load them again and compare. A test that
// needs a refusal replaces the matching answer after the fixture's set-up.
class EngineObjectTest : public RecordingEngineTest {
protected:
    void SetUp() override {
        RecordingEngineTest::SetUp();
        // Tokens are the formula's bytes behind a marker byte; the text comes
        // back from them; a swap reverses them.
        Recorder().answers[-82] = [](EngineBlock& b) {
            Bytes tokens = HandleBytes(Handle(b.handle));
            // The marker shows which way round the tokens are: "12" becomes A5 '1' '2', and after
            // a swap the A5 stands last.
            tokens.insert(tokens.begin(), 0xA5);
            b.param1 = int32_t(MakeHandle(tokens));
        };
        Recorder().answers[-185] = [](EngineBlock& b) {
            Bytes tokens = HandleBytes(Handle(b.param1));
            // Tokens still in swapped order fail here, so a forgotten swap shows up as a missing
            // text and not as a reversed one.
            if (tokens.empty() || tokens[0] != 0xA5) {
                b.error = -109;
                return;
            }
            tokens.erase(tokens.begin());
            b.handle = MakeHandle(tokens);
        };
        Recorder().answers[-162] = [](EngineBlock& b) {
            Handle h = Handle(b.handle);
            uint8_t* p = mac::HandleData(h);
            // Reversing in place keeps the size and undoes itself, so a second swap would bring
            // back the first order.
            std::reverse(p, p + mac::GetHandleSize(h));
        };
        Table clients;
        clients.name = "Clients";
        Field name;
        name.name = "Name";
        name.type = 0;
        name.text = "Ada";
        Field paid;
        paid.name = "Paid";
        paid.type = 6;
        paid.shortValue = 1;
        Field seen;
        seen.name = "Seen";
        seen.type = 4;
        seen.day = 9;
        seen.month = 3;
        seen.year = 2021;
        // The order gives the field numbers used in the tests, counted from 1: Name is 1, Paid is
        // 2 and Seen is 3.
        clients.fields = {name, paid, seen};
        Recorder().tables = {clients};
    }
    int32_t CountSent(int16_t request) {
        int32_t n = 0;
        for (const auto& s : SentRequests()) n += s.request == request ? 1 : 0;
        return n;
    }
    // Takes the field number as the engine counts it, from 1, and does no range check, so it must
    // be 1 to 3 here.
    void SetField(int16_t field, int16_t shortValue) {
        Recorder().tables[0].fields[size_t(field - 1)].shortValue = shortValue;
    }
};

// A failed save is reported but the bytes written so far still come back, so a caller should check
// the size before reading at an offset.
Bytes SavedEngineObject(VEngineObject& object, int32_t streamOrder) {
    return WrittenBytes(streamOrder, kByteOrderLittle, [&](VStream& s) { EXPECT_EQ(object.SaveToStream(s, 0), 0); });
}

// Tokens are compared by content and not by handle, since two objects hold separate handles with
// equal bytes.
void ExpectSameObject(const VEngineObject& a, const VEngineObject& b) {
    EXPECT_EQ(a.GetTable(), b.GetTable());
    EXPECT_EQ(a.GetField(), b.GetField());
    EXPECT_EQ(Narrow(a.GetText()), Narrow(b.GetText()));
    EXPECT_EQ(Narrow(a.GetFormat()), Narrow(b.GetFormat()));
    EXPECT_EQ(a.GetDateFormat(), b.GetDateFormat());
    EXPECT_EQ(a.GetTimeFormat(), b.GetTimeFormat());
    EXPECT_EQ(HandleBytes(a.GetTokens()), HandleBytes(b.GetTokens()));
}

// Tokens must be 0, meaning no handle at all; a handle of size zero would not pass.
void ExpectEmpty(const VEngineObject& o) {
    EXPECT_EQ(o.GetTable(), 0);
    EXPECT_EQ(o.GetField(), 0);
    EXPECT_EQ(o.GetTokens(), 0u);
    EXPECT_TRUE(o.GetText().IsEmpty());
    EXPECT_TRUE(o.GetFormat().IsEmpty());
    EXPECT_EQ(o.GetDateFormat(), 0);
    EXPECT_EQ(o.GetTimeFormat(), 0);
}

TEST_F(EngineObjectTest, FormulaAndFieldTexts) {
    VEngineObject formula(AnsiText("Sum(1;2)"));
    EXPECT_TRUE(formula.IsFormula());
    EXPECT_EQ(HandleBytes(formula.GetTokens()), (Bytes{0xA5, 'S', 'u', 'm', '(', '1', ';', '2', ')'}));
    EXPECT_EQ(Narrow(formula.GetText()), "Sum(1;2)");

    VEngineObject field(1, 2, false);
    EXPECT_TRUE(field.IsFieldReference());
    // The text is put together from the table and field names the recorder answers with; no
    // formula is involved.
    EXPECT_EQ(Narrow(field.GetText()), "[Clients]Paid");

    // A refused tokenisation leaves no tokens and no text.
    Recorder().answers[-82] = [](EngineBlock& b) { b.error = -1; };
    VEngineObject refused(AnsiText("1+"));
    EXPECT_EQ(refused.GetTokens(), 0u);
    // The text is empty although the constructor was given "1+", so the source text is not kept
    // apart from the tokens.
    EXPECT_TRUE(refused.GetText().IsEmpty());
}

TEST_F(EngineObjectTest, CurrentFormRoundTripsInBothByteOrders) {
    VEngineObject original(AnsiText("[Clients]Name+\"!\""));
    original.SetFormat(AnsiText("###,##0"));
    original.SetDateFormat(5);
    original.SetTimeFormat(-3);
    const Bytes little = SavedEngineObject(original, kByteOrderLittle);
    // Stops before the tag is read, because reading it needs four bytes.
    ASSERT_GE(little.size(), 4u);
    EXPECT_EQ(mac::LoadLE32(little.data()), kEngineObjectTag);

    VPtrStream in(little.data(), int32_t(little.size()));
    ASSERT_EQ(in.OpenReading(), 0);
    VEngineObject copy(in);
    ExpectSameObject(original, copy);
    // Stream and reader have the same byte order, so the tokens must be taken over without a swap
    // request.
    EXPECT_EQ(CountSent(-162), 0);

    // Written the other way round, with the tokens in that order as well: the
    // tag reads as 'JBO5', the rest reads the same and the tokens are swapped
    // back once.
    VEngineObject turned(MakeHandle(HandleBytes(original.GetTokens())), true);
    turned.SetFormat(original.GetFormat());
    turned.SetDateFormat(5);
    turned.SetTimeFormat(-3);
    const Bytes big = SavedEngineObject(turned, kByteOrderBig);
    EXPECT_EQ(mac::LoadLE32(big.data()), kEngineObjectSwappedTag);
    // Cleared here so that the count below covers the loading alone, not the building or saving of
    // the turned object.
    SentRequests().clear();
    VEngineObject fromBig(big.data(), int32_t(big.size()));
    ExpectSameObject(original, fromBig);
    EXPECT_EQ(CountSent(-162), 1);

    // A field reference keeps its numbers and shows its name again.
    VEngineObject field(1, 1, false);
    const Bytes fieldBytes = SavedEngineObject(field, kByteOrderLittle);
    // This constructor reads the same form straight from memory, without a stream set up by the
    // caller.
    VEngineObject fieldCopy(fieldBytes.data(), int32_t(fieldBytes.size()));
    ExpectSameObject(field, fieldCopy);
    EXPECT_EQ(Narrow(fieldCopy.GetText()), "[Clients]Name");
}

// The older form: one format code instead of the two formats.
Bytes OldForm(int16_t code) {
    // Eighteen bytes: the tag at 0, table at 4, field at 6, format code at 8, and from 10 on eight
    // zero bytes for the format and the token size.
    Bytes b(18, 0);
    mac::StoreLE32(b.data(), kEngineObjectOldTag);
    // Table 1, field 3 is Seen, so the object loads as a field reference and needs no tokens.
    mac::StoreLE16(b.data() + 4, 1);
    mac::StoreLE16(b.data() + 6, 3);
    mac::StoreLE16(b.data() + 8, uint16_t(code));
    // An empty format, then no tokens.
    return b;
}

TEST_F(EngineObjectTest, OldFormCodeGivesOneFormat) {
    struct Case {
        int16_t code;
        int32_t date;
        int32_t time;
    };
    // The hundreds choose the format and the rest is its number: 150 gives date 50 and 250 gives
    // time 50. 100 leaves nothing over, 199 does not become 99, and 42 lies below both ranges, so
    // these give 0 for both.
    for (const Case c : {Case{150, 50, 0}, Case{250, 0, 50}, Case{100, 0, 0}, Case{199, 0, 0}, Case{42, 0, 0}}) {
        const Bytes b = OldForm(c.code);
        VEngineObject o(b.data(), int32_t(b.size()));
        EXPECT_EQ(o.GetDateFormat(), c.date) << c.code;
        EXPECT_EQ(o.GetTimeFormat(), c.time) << c.code;
        // The field still has its name for the codes that give no format, so an unusable code does
        // not make the load fail.
        EXPECT_EQ(Narrow(o.GetText()), "[Clients]Seen") << c.code;
    }
}

TEST_F(EngineObjectTest, DamagedStreamsLeaveAnEmptyObject) {
    VEngineObject original(AnsiText("Current date"));
    original.SetFormat(AnsiText("0.00"));
    original.SetDateFormat(3);
    const Bytes good = SavedEngineObject(original, kByteOrderLittle);

    // Loading over a full object empties it first.
    auto load = [&](const Bytes& b, int32_t* error) {
        // Starts from an object with table, field and format set, so that ExpectEmpty would catch
        // anything left over from before the load.
        VEngineObject o(1, 2, false);
        o.SetFormat(AnsiText("x"));
        VPtrStream in(b.data(), int32_t(b.size()));
        EXPECT_EQ(in.OpenReading(), 0);
        *error = o.LoadFromStream(in, 0);
        ExpectEmpty(o);
    };
    int32_t error = 0;
    Bytes other = good;
    // Only the first four bytes differ from the good stream, so the tag alone decides the refusal.
    mac::StoreLE32(other.data(), 0x57584F4A);
    load(other, &error);
    EXPECT_EQ(error, kStreamErrDamaged);

    // Every cut short of the end is refused.
    for (size_t cut = 0; cut < good.size(); ++cut) {
        // Begins with an empty stream and ends one byte short of the whole. Only a nonzero error
        // is asked for, as the code may depend on where the cut falls.
        load(Bytes(good.begin(), good.begin() + long(cut)), &error);
        EXPECT_NE(error, 0) << cut;
    }

    // A token size beyond the stream allocates nothing.
    Bytes huge = good;
    // The token bytes end the stream and their four-byte size stands just before them. "Current
    // date" makes 12 bytes plus the marker, so the size begins 13 + 4 = 17 bytes before the end.
    const size_t sizeAt = good.size() - size_t(mac::GetHandleSize(original.GetTokens())) - 4;
    mac::StoreLE32(huge.data() + sizeAt, 0x7FFFFFF0);
    {
        // An attempt to allocate would end in the memory error, as it does further down; getting
        // the end-of-data error shows that the size is checked against the stream first.
        mac::ScopedAllocationFailure fail(1);
        load(huge, &error);
    }
    EXPECT_EQ(error, kStreamErrEndOfData);
    // With all bits set the size is -1 if read as signed, and it must be refused the same way as
    // one that is too large.
    mac::StoreLE32(huge.data() + sizeAt, 0xFFFFFFFF);
    load(huge, &error);
    EXPECT_EQ(error, kStreamErrEndOfData);

    // A format that is not a stored string.
    Bytes badFormat = good;
    mac::StoreLE32(badFormat.data() + 14, 77);
    load(badFormat, &error);
    EXPECT_EQ(error, kStreamErrDamaged);

    // Tokens that cannot be had, or swapped back.
    {
        VPtrStream in(good.data(), int32_t(good.size()));
        ASSERT_EQ(in.OpenReading(), 0);
        VEngineObject o(nullptr, 0);
        // Set up after the stream and the object exist, so that the failing allocation is one made
        // by the load.
        mac::ScopedAllocationFailure fail(1);
        EXPECT_EQ(o.LoadFromStream(in, 0), kStreamErrMemory);
        ExpectEmpty(o);
    }
    const Bytes big = SavedEngineObject(original, kByteOrderBig);
    // The stream is in the other byte order, so loading has to ask for a swap. The engine's -50 is
    // not passed on: the caller sees a damaged stream, and the tokens already read are dropped.
    Recorder().answers[-162] = [](EngineBlock& b) { b.error = -50; };
    VPtrStream in(big.data(), int32_t(big.size()));
    ASSERT_EQ(in.OpenReading(), 0);
    VEngineObject o(nullptr, 0);
    EXPECT_EQ(o.LoadFromStream(in, 0), kStreamErrDamaged);
    ExpectEmpty(o);
}

TEST_F(EngineObjectTest, BooleanFormats) {
    struct Case {
        const char* format;
        int16_t value;
        const char* shown;
    };
    // The part before the semicolon shows true and the part after it false. With "Yes" alone there
    // is no second part, so false gives an empty string, still a value and not null.
    for (const Case c :
         {Case{"Yes;No", 1, "Yes"}, Case{"Yes;No", 0, "No"}, Case{"Yes", 1, "Yes"}, Case{"Yes", 0, ""}}) {
        SetField(2, c.value);
        VEngineObject paid(1, 2, false);
        paid.SetFormat(AnsiText(c.format));
        VValue* v = paid.GetDisplayValue(false);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->GetValueKind(), kValueKindString);
        EXPECT_EQ(Narrow(*static_cast<VString*>(v)), c.shown) << c.format << " " << c.value;
        // The caller owns the display value and has to delete it.
        delete v;
    }
    // Without a format, the strings' own boolean text.
    SetField(2, 1);
    VEngineObject paid(1, 2, false);
    VValue* v = paid.GetDisplayValue(false);
    ASSERT_NE(v, nullptr);
    // The expected text comes from the string class itself, so the test does not depend on its
    // wording.
    VStr<15> expected;
    expected.FromBoolean(true, -1);
    EXPECT_EQ(Narrow(*static_cast<VString*>(v)), Narrow(expected));
    delete v;
}

TEST_F(EngineObjectTest, DisplayValuesByKind) {
    // A formula's longint, itself without a format and as text with one.
    Recorder().functionResult = 1234;
    VEngineObject formula(AnsiText("1234"));
    VValue* plain = formula.GetDisplayValue(true);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->GetValueKind(), kValueKindLong);
    EXPECT_EQ(plain->GetLong(-1), 1234);
    delete plain;
    // The same object now answers with another kind, so a caller must ask for the kind before
    // casting the value.
    formula.SetFormat(AnsiText("###0"));
    VValue* formatted = formula.GetDisplayValue(true);
    ASSERT_NE(formatted, nullptr);
    EXPECT_EQ(formatted->GetValueKind(), kValueKindString);
    delete formatted;
    // Both evaluations above must have cleared their result record, or it would be left behind in
    // the engine.
    EXPECT_GE(Recorder().clearedRecords, 2);

    // A date in the object's date format.
    VEngineObject seen(1, 3, false);
    seen.SetDateFormat(1);
    VValue* date = seen.GetDisplayValue(false);
    ASSERT_NE(date, nullptr);
    VStr<80> expected;
    // The members are day, month and year, matching the values the fixture gives Seen.
    const VDateRecord d{9, 3, 2021};
    expected.FromDateWithFormat(&d, 1);
    EXPECT_EQ(Narrow(*static_cast<VString*>(date)), Narrow(expected));
    delete date;

    // Errors and empty objects give no value.
    Recorder().functionError = -1;
    EXPECT_EQ(formula.GetDisplayValue(true), nullptr);
    VEngineObject empty(nullptr, 0);
    EXPECT_EQ(empty.GetDisplayValue(true), nullptr);
    // The table has three fields, so number 9 refers to nothing.
    VEngineObject missing(1, 9, false);
    EXPECT_EQ(missing.GetDisplayValue(true), nullptr);
}

TEST_F(EngineObjectTest, FormulaNumberOfTheBracesEndingAName) {
    Recorder().functionResult = 2;
    auto text = AnsiText("aMatrix{2}");
    // The text is changed in place: on success it is cut at the opening brace, leaving the bare
    // name.
    EXPECT_EQ(VEngineObject::ExtractFormulaNumber(text), 2);
    EXPECT_EQ(Narrow(text), "aMatrix");
    // Searches the whole list because other requests surround this one. Only the part inside the
    // braces is tokenised, so "2" arrives as A5 '2'.
    bool formulaSent = false;
    for (const auto& s : SentRequests())
        if (s.request == -84 && s.pointed == Bytes{0xA5, '2'}) formulaSent = true;
    EXPECT_TRUE(formulaSent);

    Recorder().functionResult = 7;
    auto sum = AnsiText("x{3+4}");
    // The 7 is the recorder's set result, so the number comes from evaluating the formula and not
    // from reading digits out of the text.
    EXPECT_EQ(VEngineObject::ExtractFormulaNumber(sum), 7);
    EXPECT_EQ(Narrow(sum), "x");

    // Anything but one braces part ending the text: -1, unchanged, nothing sent.
    for (const char* name : {"aMatrix", "a{2}b", "a{1}{2}", "a}{2}", "a{{2}", "a{}", "{2", "2}"}) {
        // Cleared for each name so that the emptiness check concerns this name alone. "a{1}{2}" is
        // refused even though it ends in a well-formed part.
        SentRequests().clear();
        auto t = AnsiText(name);
        EXPECT_EQ(VEngineObject::ExtractFormulaNumber(t), -1) << name;
        EXPECT_EQ(Narrow(t), name);
        EXPECT_TRUE(SentRequests().empty()) << name;
    }
    // A formula without a value changes nothing.
    Recorder().functionError = -1;
    auto failing = AnsiText("a{bad}");
    // Here the braces are well formed and only the evaluation fails, so the text may be cut only
    // after a number has been obtained.
    EXPECT_EQ(VEngineObject::ExtractFormulaNumber(failing), -1);
    EXPECT_EQ(Narrow(failing), "a{bad}");
}

TEST_F(EngineObjectTest, SortSendsTheOrderByBlock) {
    // Holds copies of the values, because the block belongs to the request and is read only while
    // the answer runs.
    struct Seen {
        uint16_t table;
        uint8_t otherTable;
        uint8_t byte9;
        uint16_t count;
        std::vector<std::tuple<uint16_t, uint16_t, uint8_t>> entries;
    };
    std::vector<Seen> seen;
    // Captures the local list by reference, so this answer must not be used after the test
    // function returns.
    Recorder().answers[13] = [&](EngineBlock& b) {
        const uint8_t* p = b.Bytes();
        // Offsets into the raw block: the table at 0, two single bytes at 8 and 9, and the number
        // of entries at 400.
        Seen s{mac::LoadLE16(p), p[8], p[9], mac::LoadLE16(p + 400), {}};
        for (uint16_t i = 0; i < s.count; ++i) {
            // Entries start at 402 and are 50 bytes apart, so the second begins at 452.
            const uint8_t* e = p + 402 + 50 * i;
            EXPECT_EQ(e[0], 0);
            s.entries.emplace_back(mac::LoadLE16(e + 2), mac::LoadLE16(e + 4), e[6]);
        }
        seen.push_back(s);
    };
    VSelectionSort sort(4);
    sort.Sort();
    // A sort with no entries sends nothing, so the engine never gets a block with count 0.
    EXPECT_EQ(CountSent(13), 0);

    sort.AddSort(4, 2, true);
    sort.AddSort(4, 5, false);
    sort.Sort();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].table, 4);
    EXPECT_EQ(seen[0].otherTable, 0);
    EXPECT_EQ(seen[0].byte9, 0);
    // An entry reads field, table, direction: true gives 3 and false gives 5. Entries keep the
    // order in which they were added.
    EXPECT_EQ(seen[0].entries, (std::vector<std::tuple<uint16_t, uint16_t, uint8_t>>{{2, 4, 3}, {5, 4, 5}}));

    sort.AddSort(7, 1, false);
    sort.Sort();
    ASSERT_EQ(seen.size(), 2u);
    // Table 7 differs from the sort's own table 4, and one such entry is enough to set this byte.
    EXPECT_EQ(seen[1].otherTable, 1);
    // Sorting does not use up the entries: the two from before are sent again with the new one.
    EXPECT_EQ(seen[1].count, 3);

    sort.RemoveAllSorts();
    sort.Sort();
    EXPECT_EQ(seen.size(), 2u);
    // No block, no request.
    sort.AddSort(4, 1, true);
    {
        // With the allocation failing, Sort has to return quietly, and the recorded blocks stay at
        // two.
        mac::ScopedAllocationFailure fail(1);
        sort.Sort();
    }
    EXPECT_EQ(seen.size(), 2u);
}

}  // namespace
