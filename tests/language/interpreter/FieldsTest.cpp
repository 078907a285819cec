// Fields read and assigned from code: conversions by field type, the kinds
// a field does not take (error 18, the record still marked modified), text
// cut to an alpha field's length, large pictures, the internal
// operation of compiled code that assigns through a node, and fields
// through pointers decoded as through their tokens.
#include <cstring>
#include <sstream>

#include "language/interpreter/DecodedCode.h"
#include "language/interpreter/Fields.h"
#include "language/parser/ParserLookups.h"
#include "tests/language/interpreter/FakeRecords.h"
#include "tests/language/interpreter/InterpreterFixture.h"

namespace interpreter_test {
namespace {

// [People]: 1 Age (integer), 2 Weight (real), 3 Photo (picture), 4 Name
// (alpha 20), 5 Notes (text), 6 Visits (longint), 7 Born (date).
const char* const kFieldNames[] = {"Age", "Weight", "Photo", "Name", "Notes", "Visits", "Born"};

// The name comes as a length byte followed by its characters, so the text starts at p + 1 and p[0]
// gives its length.
bool Named(const uint8_t* p, const char* s) { return std::string(reinterpret_cast<const char*>(p + 1), p[0]) == s; }

class Fields : public InterpreterTest {
protected:
    void SetUp() override {
        InterpreterTest::SetUp();
        ParserLookupHooks hooks;
        hooks.findTable = [](const uint8_t* name, bool) -> int16_t { return Named(name, "People") ? 1 : 0; };
        // Field numbers count from 1, so index 0 in kFieldNames answers 1 for Age and index 6
        // answers 7 for Born. An unknown name, or a table other than 1, answers 0.
        hooks.findField = [](int16_t table, const uint8_t* name, bool, bool* sub) -> int16_t {
            *sub = false;
            for (int16_t i = 0; i < 7 && table == 1; ++i)
                if (Named(name, kFieldNames[i])) return int16_t(i + 1);
            return 0;
        };
        hooks.tableCount = [] { return int16_t(1); };
        hooks.fieldCount = [](int16_t) { return int16_t(7); };
        SetParserLookupHooks(hooks);
        FakeTable& t = fRecords.Table(1);
        // The position here is the field number less one, so the order must stay that of
        // kFieldNames. A swap would make a name resolve to a field of another type.
        t.fields = {{kFieldInteger, 0}, {kFieldReal, 0},    {kFieldPicture, 0}, {kFieldAlpha, 20},
                    {kFieldText, 0},    {kFieldLongint, 0}, {kFieldDate, 0}};
        fRecords.AddRecord(1, 0);
        SetRecordAccess(&fRecords);
    }
    void TearDown() override {
        // Texts and pictures leave blocks that belong to the record, so they are disposed of here,
        // before the base class is torn down.
        for (auto& content : fRecords.Table(1).records[0])
            if (content.handle) mac::DisposeHandle(content.handle);
        SetRecordAccess(nullptr);
        SetParserLookupHooks({});
        InterpreterTest::TearDown();
    }
    // Takes the field number used in code, counted from 1: Field(5) is Notes, at index 4.
    const FieldContent& Field(int16_t n) { return fRecords.Table(1).records[0][size_t(n - 1)]; }

    static FakeRecords fRecords;
};
FakeRecords Fields::fRecords;

TEST_F(Fields, NumbersConvertToTheFieldsType) {
    fProcesses.Run([] {
        // 3.6 is rounded to 4; cutting off the fraction would give 3.
        RunMethodText("[People]Age:=3.6");
        EXPECT_EQ(fRecords.Table(1).records[0][0].integer, 4);
        RunMethodText("[People]Age:=70000\n[People]Visits:=70000\n[People]Weight:=2.5");
        // An integer field keeps the low 16 bits: 70000 - 65536 = 4464, with no error raised. The
        // longint field holds 70000 whole.
        EXPECT_EQ(fRecords.Table(1).records[0][0].integer, 4464);
        EXPECT_EQ(fRecords.Table(1).records[0][5].longint, 70000);
        EXPECT_EQ(fRecords.Table(1).records[0][1].real, 2.5);
        RunMethodText("a:=[People]Age\nv:=[People]Visits");
        EXPECT_EQ(Real("a"), 4464.0);  // the interpreter reads numbers as reals
        EXPECT_EQ(Real("v"), 70000.0);
        EXPECT_EQ(PendingRuntimeError(), 0);
    });
}

TEST_F(Fields, AKindTheFieldDoesNotTakeRaises18AndLeavesTheFieldAsItWas) {
    fProcesses.Run([] {
        // 9.5 is there to show an unwanted write, and modified is cleared so that only the refused
        // assignment can set it again.
        fRecords.Table(1).records[0][1].real = 9.5;
        fRecords.Table(1).modified = false;
        RunMethodText("[People]Weight:=!01/02/2003!");
        EXPECT_EQ(PendingRuntimeError(), kErrFieldKind);
        ClearPendingRuntimeError();
        EXPECT_EQ(fRecords.Table(1).records[0][1].real, 9.5);
        // The refusal spares the value but not the marks: the record counts as modified and field
        // 2 as changed, although nothing was stored.
        EXPECT_TRUE(fRecords.Table(1).modified);
        EXPECT_TRUE(fRecords.Table(1).changedFields.count(2));
        // The same through the compiled code's internal operation.
        LangValue node = MakeFieldNode(1, 1);
        LangValue date = UndefinedValue();
        date.SetKind(kKindDate);
        // The operation takes a single argument, the address of this record cast to a value
        // pointer. The record itself points to node and date, so all three must stay alive until
        // DispatchCommand returns.
        InternalOperationRecord record{&node, &date, 0, 0};
        LangValue* argument = reinterpret_cast<LangValue*>(&record);
        SetCurrentCommandNumber(-2050);
        // The dispatch is made directly and not from a method's text, so the test sets the running
        // method reference itself and puts it back to 0 afterwards.
        SetRunningMethodRef(1);
        DispatchCommand(&argument, 1);
        SetRunningMethodRef(0);
        EXPECT_EQ(PendingRuntimeError(), kErrFieldKind);
        ClearPendingRuntimeError();
        // Undefined values and booleans into a longint store nothing, quietly or not.
        RunMethodText("[People]Visits:=nothing");
        EXPECT_EQ(PendingRuntimeError(), 0);
        RunMethodText("[People]Visits:=True");
        EXPECT_EQ(PendingRuntimeError(), kErrFieldKind);
        ClearPendingRuntimeError();
    });
}

TEST_F(Fields, TextsAndPictures) {
    fProcesses.Run([] {
        RunMethodText("[People]Name:=\"" + std::string(100, 'n') + "\"\n[People]Notes:=\"long notes\"");
        // alpha[0] is the length byte: of the 100 characters given, the field keeps the 20 it is
        // declared for.
        EXPECT_EQ(fRecords.Table(1).records[0][3].alpha[0], 20);
        EXPECT_EQ(fRecords.Table(1).records[0][4].length, 10);
        // Characters count from 1 in code, and the length byte takes index 0 of the buffer, so
        // character 2 is alpha[2].
        RunMethodText("[People]Name[[2]]:=\"X\"\nn:=[People]Notes");
        EXPECT_EQ(fRecords.Table(1).records[0][3].alpha[2], 'X');
        uint8_t text[256];
        GetValueString255(Variable("n"), text);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(text + 1), text[0]), "long notes");
        LangValue picture = UndefinedValue();
        picture.SetKind(kKindPicture);
        const Handle h = mac::NewHandleClear(40000);
        picture.SetI32(kOffBlockSize, 40000);
        picture.SetHandleAt(kOffBlockHandle, h);
        SetVariable(kScopeProcess, *PName("pic"), &picture, 0);
        RunMethodText("[People]Photo:=pic");
        const FieldContent& photo = fRecords.Table(1).records[0][2];
        // For a block of this size the length holds the mark kLargeBlockLength, and the real size
        // must be asked of the handle.
        EXPECT_EQ(photo.length, kLargeBlockLength);
        ASSERT_NE(photo.handle, 0u);
        // The field holds a block of its own, not the variable's, so the two can be changed or
        // disposed of separately.
        EXPECT_NE(photo.handle, h);
        EXPECT_EQ(mac::GetHandleSize(photo.handle), 40000);
        RunMethodText("p:=[People]Photo");
        // Reading gives the value the block's real size, not the mark kept in the field's length.
        EXPECT_EQ(Variable("p").I32(kOffBlockSize), 40000);
        EXPECT_EQ(PendingRuntimeError(), 0);
    });
}

// The field's block is the record's: reading an empty one gives an empty
// value, and one character replaced goes into a copy the field takes.
TEST_F(Fields, EmptyBlocksReadEmptyAndOneCharacterOfATextIsReplaced) {
    fProcesses.Run([this] {
        RunMethodText("p:=[People]Photo\nn:=[People]Notes");
        const LangValue p = Variable("p");
        // The kind follows from the field's type even when there is no block: the value is a
        // picture of size 0 with a null handle, not an undefined one.
        EXPECT_EQ(p.Kind(), kKindPicture);
        EXPECT_EQ(p.I32(kOffBlockSize), 0);
        EXPECT_EQ(p.HandleAt(kOffBlockHandle), 0u);
        EXPECT_EQ(Variable("n").Kind(), kKindText);
        RunMethodText("[People]Notes:=\"abc\"\n[People]Notes[[2]]:=\"X\"");
        ASSERT_NE(Field(5).handle, 0u);
        // The block of a text has no length byte, so character 2 is at index 1 and the three bytes
        // compared start at the block's first.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(mac::HandleData(Field(5).handle)), 3), "aXc");
        EXPECT_EQ(PendingRuntimeError(), 0);
    });
}

TEST_F(Fields, ATextOrPictureWithoutRoomKeepsTheFieldAndRaisesTheMemoryError) {
    fProcesses.Run([this] {
        // Notes gets a block before the failure and Photo stays empty, so the loop below covers
        // both a field with something to lose and one with nothing.
        RunMethodText("[People]Notes:=\"kept notes\"\nt:=\"new notes\"");
        const Handle kept = Field(5).handle;
        ASSERT_NE(kept, 0u);
        const LangValue& text = Variable("t");
        LangValue picture = UndefinedValue();
        picture.SetKind(kKindPicture);
        const Handle h = mac::NewHandleClear(100);
        picture.SetI32(kOffBlockSize, 100);
        picture.SetHandleAt(kOffBlockHandle, h);
        // Each value is of a kind its field takes, so the failed allocation is what makes the
        // assignment return false.
        const struct {
            int16_t field;
            const LangValue* value;
        } cases[] = {{5, &text}, {3, &picture}};
        SetRunningMethodRef(1);
        for (const auto& c : cases) {
            const Handle before = Field(c.field).handle;
            const uint16_t length = Field(c.field).length;
            // The failure is armed just before the assignment and reset right after it, so that it
            // strikes the assignment and not the checks that follow.
            mac::FailAllocationAfter(1);
            EXPECT_FALSE(AssignValueToField(MakeFieldNode(1, c.field), *c.value, 0, -1, -1)) << c.field;
            mac::FailAllocationAfter(0);
            EXPECT_NE(PendingRuntimeError(), 0) << c.field;  // the memory error, as the method sees it
            ClearPendingRuntimeError();
            // The same handle and length as before mean that the old block may be given up only
            // once the new one has been obtained.
            EXPECT_EQ(Field(c.field).handle, before) << c.field;
            EXPECT_EQ(Field(c.field).length, length) << c.field;
        }
        SetRunningMethodRef(0);
        EXPECT_EQ(Field(5).handle, kept);
        // Neither assignment took the picture's block, so it is still the test's to dispose of.
        mac::DisposeHandle(h);
    });
}

TEST_F(Fields, AFieldWithoutALoadedRecordReadsEmptyAndTakesNothing) {
    fProcesses.Run([] {
        // Without a loaded record, Age reads as 0 and the 5 is dropped, both without an error.
        fRecords.Table(1).loaded = false;
        RunMethodText("a:=[People]Age\n[People]Age:=5");
        EXPECT_EQ(Real("a"), 0.0);
        EXPECT_EQ(fRecords.Table(1).records[0][0].integer, 0);
        EXPECT_EQ(PendingRuntimeError(), 0);
        // Later tests use the same static table, so the record must count as loaded again.
        fRecords.Table(1).loaded = true;
    });
}

// Fields read and assigned through pointers leave, decoded, what their tokens leave: numbers,
// texts, in conditions, through a local and a process variable, and a kind the field refuses.
TEST_F(Fields, ThroughPointersLeaveWhatTheirTokensLeave) {
    fProcesses.Run([this] {
        // With the starting values set below, the first program leaves Weight 9.5 + 1.5 = 11 and a
        // 22, the second Name "Bobxy" and a "Bobxy!", the third Visits 4 * 3 + 3 = 15 and a 14.
        // The last gives a date to a real field, which refuses it.
        const char* const programs[] = {
            "p:=->[People]Weight\np->:=p->+1.5\na:=p->*2",
            "p:=->[People]Name\np->:=p->+\"xy\"\nIf (p->=\"Bobxy\")\na:=p->+\"!\"\nEnd if",
            "$p:=->[People]Visits\n$p->:=$p->*3+[People]Age\na:=$p->-1",
            "p:=->[People]Weight\np->:=!01/02/2003!\na:=p->",
        };
        for (const char* program : programs) {
            // Index 0 holds what the tokens leave and index 1 what the decoded lines leave.
            std::string outcome[2];
            for (int decoded = 0; decoded < 2; ++decoded) {
                UseDecodedLines(decoded != 0);
                FieldContent& weight = fRecords.Table(1).records[0][1];
                FieldContent& name = fRecords.Table(1).records[0][3];
                FieldContent& visits = fRecords.Table(1).records[0][5];
                // The programs change these fields, so both passes must start again from the same
                // values.
                weight.real = 9.5;
                // The literal is split because B is a hexadecimal digit and would otherwise be
                // read as part of the escape. The 4 bytes are the length and the three letters.
                std::memcpy(name.alpha, "\x03"
                                        "Bob",
                            4);
                visits.longint = 4;
                fRecords.Table(1).records[0][0].integer = 3;
                // Without this, a second pass that failed to assign a would still show the first
                // pass's value and the outcomes would agree wrongly.
                DeleteVariable(ProcessVariablesOf(CurrentProcessRecord()), *PName("a"));
                RunMethodText(program);
                uint8_t a[256] = {};
                const LangValue v = Variable("a");
                // The buffer starts zeroed, so a value that is no text is written out as an empty
                // string.
                if (v.Kind() == kKindText) GetValueString255(v, a);
                std::ostringstream out;
                // The pending error is part of the outcome, so it is read here before being
                // cleared below.
                out << PendingRuntimeError() << " a " << int(v.Kind()) << ":"
                    << (v.Kind() == kKindReal ? v.Real(kOffPayload) : 0.0) << ":"
                    << std::string(reinterpret_cast<const char*>(a + 1), a[0]) << " weight " << weight.real
                    << " name " << std::string(reinterpret_cast<const char*>(name.alpha + 1), name.alpha[0])
                    << " visits " << visits.longint;
                outcome[decoded] = out.str();
                ClearPendingRuntimeError();
            }
            UseDecodedLines(true);
            EXPECT_EQ(outcome[1], outcome[0]) << program;
        }
    });
}

}  // namespace
}  // namespace interpreter_test
