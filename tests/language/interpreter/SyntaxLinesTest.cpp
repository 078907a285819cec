// Every command's syntax line against the arguments the command takes: a
// call of each form is parsed from method text and run, and the body, a
// probe, is given the arguments of that form in order (tables, fields,
// variables, operators and values of their kinds), with no syntax error.
#include <cstring>
#include <string>
#include <vector>

#include "engine/process/ProcessRecords.h"
#include "language/dispatch/CommandTable.h"
#include "language/interpreter/DecodedCode.h"
#include "language/parser/ParserLookups.h"
#include "language/tokens/TokenizedCode.h"
#include "tests/language/interpreter/InterpreterFixture.h"

namespace interpreter_test {
namespace {

// Compares a Pascal string with a C string, case included. The lengths are compared first, so the
// byte comparison cannot run past the end of the text: "T" matches the bytes 1, 'T'.
bool SameName(const uint8_t* name, const char* text) {
    return name[0] == std::strlen(text) && std::memcmp(name + 1, text, name[0]) == 0;
}

// The sign of a marker: its own, or l for <=, g for >=, p for the range.
char OperatorSign(uint16_t op) {
    switch (op) {
        case kOpTimes: return '*';
        case kOpLess: return '<';
        case kOpGreater: return '>';
        case kOpEqual: return '=';
        case kOpNotEqual: return '#';
        case kOpAnd: return '&';
        case kOpOr: return '|';
        case kOpLessOrEqual: return 'l';
        case kOpGreaterOrEqual: return 'g';
        case kOpPlusMinus: return 'p';
        // An operator without a sign of its own shows as ?, which none of the expected strings
        // holds, so a form that yields one fails instead of passing unnoticed.
        default: return '?';
    }
}

// One letter an argument: f a table, F a field, V a variable, $ a
// parameter, Z a formula left unevaluated (its three slots), an operator by
// its sign, a value by its kind (R number, A text, D date, B boolean, T
// time, U pointer, ? undefined).
std::string Signature(const CommandCall& call) {
    // The letters are added in argument order, so a form's expected string reads like its call:
    // Query by criteria([T];[T]L;"<";5) gives fFAR. The probes call this while the body runs, when
    // the arguments are there to be read.
    std::string out;
    const int16_t count = call.argumentCount;
    for (int16_t i = 1; i <= count; ++i) {
        // Arguments are numbered from 1, hence the loop from 1 up to and including the count.
        const LangValue& a = *CommandArgument(call, i);
        // A nonzero flag marks an argument handed over as a reference or a token, whose kind says
        // what it stands for; with a zero flag the node holds a value. The continues in this
        // switch go on to the next argument, so a flagged node never reaches the switch on value
        // kinds below.
        if (a.Flags() != 0) {
            switch (a.Kind()) {
                // A reference with 0 in its payload names a table as a whole; another number there
                // makes it a field.
                case kKindReference: out += a.I16(kOffPayload) == 0 ? 'f' : 'F'; continue;
                case tkParameter: out += '$'; continue;
                case tkOperator: out += OperatorSign(a.U16(kOffPayload)); continue;
                // A formula begins with a node of the same kind as a process variable, so the two
                // are told apart by what follows. The formula has to be the last thing given:
                // exactly two more slots must remain, which is why i + 2 is compared with the
                // count.
                case tkProcessVariable: {
                    // A formula's slots: its code, its position and 0.
                    const LangValue* position = i + 2 == count ? CommandArgument(call, i + 1) : nullptr;
                    const LangValue* zero = position ? CommandArgument(call, i + 2) : nullptr;
                    // Both following slots must be plain longints and the last one 0. Set BLOB
                    // size(vB;5;0) has the same shape, a variable, a number and 0, and is expected
                    // as VRR, which holds only while its two numbers do not both arrive as
                    // longints.
                    if (zero && position->Flags() == 0 && zero->Flags() == 0 && zero->Kind() == kKindLongint &&
                        position->Kind() == kKindLongint && zero->I32(kOffPayload) == 0) {
                        // The three slots become one letter and are the last of the call, so the
                        // string is complete: Query([T];[T]L>5) has four arguments and gives fZ.
                        out += 'Z';
                        return out;
                    }
                    out += 'V';
                    continue;
                }
                // A flagged kind not known here. No expected string contains !, so it shows up as
                // a failure with the rest of the signature around it.
                default: out += '!'; continue;
            }
        }
        // Values are grouped by what a syntax line distinguishes, not by how they are stored: four
        // number kinds share R and three text kinds share A. A test that cares about the storage,
        // such as the one on text comparators below, has to look at the kind itself.
        switch (a.Kind()) {
            case kKindReal:
            case kKindLongint:
            case kKindInteger:
            case kKindInt64: out += 'R'; break;
            case kKindText:
            case kKindString:
            case kKindAlpha: out += 'A'; break;
            case kKindDate: out += 'D'; break;
            case kKindBoolean: out += 'B'; break;
            case kKindTime: out += 'T'; break;
            case kKindPointer: out += 'U'; break;
            case kKindUndefined: out += '?'; break;
            default: out += '!'; break;
        }
    }
    return out;
}

// What the probe keeps of one call. The signature is built at once, as text, so nothing here
// refers to the arguments after the call is over.
struct ProbedCall {
    int32_t command = 0;
    std::string signature;
};
// The probe is a plain function with no object to write to, so its calls are gathered in this one
// list. The tests share it, and it has to be cleared before each run whose calls are to be looked
// at.
std::vector<ProbedCall>& ProbedCalls() {
    static std::vector<ProbedCall> calls;
    return calls;
}
// Stands in for a command's body: it notes the call and does nothing else, not even setting a
// result. The lines that assign a function's answer are therefore run for their arguments and
// their errors, not for the value assigned.
void Probe(CommandCall& call, std::span<const int32_t>) { ProbedCalls().push_back({call.commandNumber, Signature(call)}); }

// A call of one form and the arguments its command is given.
struct Form {
    int32_t command;
    const char* text;
    // The signature expected, in the letters of Signature; an empty string means that the body
    // runs and is given no arguments.
    const char* arguments;
};

// Supplies names for the parser and runs lines with a probe in place of a command's body, so no
// real table or record is needed for the forms below.
class SyntaxLines : public InterpreterTest {
protected:
    // Two tables, T (1) and U (2), each with the fields L (1), R (2) and A (3). A number of 0
    // tells the parser that the name is unknown, so a form that uses another table or field name
    // is not parsed as meant.
    void SetUp() override {
        InterpreterTest::SetUp();
        ParserLookupHooks names;
        names.findTable = [](const uint8_t* name, bool) {
            return SameName(name, "T") ? int16_t(1) : SameName(name, "U") ? int16_t(2) : int16_t(0);
        };
        // No field is reported as a sub-table, so the sub-table commands in the lists are given
        // ordinary fields such as [T]L. The test that needs real paths puts its own lookups in
        // place of these.
        names.findField = [](int16_t table, const uint8_t* name, bool, bool* subTable) {
            *subTable = false;
            if (table < 1 || table > 2) return int16_t(0);
            if (SameName(name, "L")) return int16_t(1);
            if (SameName(name, "R")) return int16_t(2);
            if (SameName(name, "A")) return int16_t(3);
            return int16_t(0);
        };
        names.tableCount = [] { return int16_t(2); };
        names.fieldCount = [](int16_t) { return int16_t(3); };
        SetParserLookupHooks(names);
    }
    // The lookups and the dispatcher are not part of the fixture object, so they are reset here,
    // before the interpreter's own teardown, to keep these names and any probe still installed out
    // of the next test.
    void TearDown() override {
        SetParserLookupHooks({});
        ResetDispatcher();
        InterpreterTest::TearDown();
    }

    // Each form run; what failed, a line each.
    static std::string RunForms(const std::vector<Form>& forms) {
        // Failures are gathered as text rather than asserted on the spot: one wrong form does not
        // stop the others from running, and the caller compares the whole text with an empty
        // string, so a failure prints the list of bad forms.
        std::string failures;
        for (const Form& f : forms) {
            const CommandTraits& traits = CommandTraitsOf(f.command);
            // A command that is not run through a body, or whose body cannot be replaced, is
            // reported and passed over, as there would be no call to look at.
            if (traits.kind != CommandClass::kBody || !InstallCommandBody(traits.body, &Probe)) {
                failures += std::to_string(f.command) + ": no body to probe\n";
                continue;
            }
            // Emptied for each form; otherwise a form whose body never ran could be credited with
            // the call of the form before it.
            ProbedCalls().clear();
            RunMethodText(f.text);
            // The error is taken and cleared before the next form, so that a form is judged by its
            // own error and not by one left pending.
            const int16_t error = PendingRuntimeError();
            ClearPendingRuntimeError();
            std::string seen;
            // Calls are matched by command number, and the last match counts. A body that never
            // ran leaves the text empty, while one that ran without arguments gives "-", so Relate
            // one without parentheses is told apart from a call that was never made.
            for (const ProbedCall& s : ProbedCalls())
                if (s.command == f.command) seen = s.signature.empty() ? "-" : s.signature;
            const std::string want = *f.arguments ? f.arguments : "-";
            // Both must hold: a form with the right arguments still fails when the line leaves an
            // error pending.
            if (error != 0 || seen != want)
                failures += std::string(f.text) + ": error " + std::to_string(error) + ", given \"" + seen +
                            "\", wanted \"" + want + "\"\n";
            // The probe is taken out before the next form, which installs it again for its own
            // command.
            InstallCommandBody(traits.body, nullptr);
        }
        return failures;
    }

    // The line run three times in a loop with the command's body the probe, so
    // that the second and third calls are the kept line's.
    void RunThriceProbed(int32_t command, const char* line, CommandBody probe) {
        // The assertion inside leaves only this lambda, not the calling test, so after a failed
        // installation the caller goes on and reports its own comparison as well.
        fProcesses.Run([&] {
            const CommandTraits& traits = CommandTraitsOf(command);
            ASSERT_TRUE(InstallCommandBody(traits.body, probe));
            // The three calls come from one line of one method. Running the method three times
            // would not do instead, since the later calls have to meet what was kept from the
            // first pass over that same line.
            RunMethodText(std::string("For ($i;1;3)\n") + line + "\nEnd for");
            EXPECT_EQ(PendingRuntimeError(), 0);
            ClearPendingRuntimeError();
            InstallCommandBody(traits.body, nullptr);
        });
    }
};

// The forms of the commands whose arguments may be left out or given in
// another kind: each form the command's description lists, with the
// arguments it gives the body. A call without parentheses stands for the
// form without arguments.
const std::vector<Form>& FormsWithChoices() {
    // A row is a command number, a call and the arguments expected from it, with the number
    // repeated for another form: 59 runs from "" to fRB**. The range row of command 64 writes its
    // sign as the byte \xB1 and expects p, so [T]L, the sign, 1 and 5 give FpRR. A hex escape
    // takes in all the hex digits after it, so the byte must stay followed by something else, here
    // a semicolon.
    static const std::vector<Form> forms = {
        // Aggregates: a numeric field or a variable.
        {1, "vR:=Sum([T]L)", "F"},
        {1, "vR:=Sum(vX)", "V"},
        {26, "vR:=Std deviation([T]R)", "F"},
        {26, "vR:=Std deviation(vX)", "V"},
        // Text and numbers.
        {10, "vS:=Value to text(5)", "R"},
        {10, "vS:=Value to text(!01/02/2020!)", "D"},
        {10, "vS:=Value to text(5;\"##\")", "RA"},
        {11, "vR:=Text to number(\"5\")", "A"},
        {11, "vR:=Text to number(True)", "B"},
        {12, "vS:=Substring(\"abc\";2)", "AR"},
        {12, "vS:=Substring(\"abc\";2;1)", "ARR"},
        {233, "vS:=Replace text(\"abc\";\"b\";\"x\")", "AAA"},
        {233, "vS:=Replace text(\"abc\";\"b\";\"x\";1)", "AAAR"},
        {392, "Default century(19)", "R"},
        {392, "Default century(19;30)", "RR"},
        {623, "Set real tolerance(0.5)", "R"},
        {623, "Set real tolerance(1)", "R"},
        // Variables.
        {89, "Clear variable(vX)", "V"},
        {89, "Clear variable(\"vX\")", "A"},
        {295, "vN:=Type(vX)", "V"},
        {295, "vN:=Type([T]L)", "F"},
        {295, "vN:=Type($1)", "$"},
        {155, "On err call(\"m\")", "A"},
        {155, "On err call(\"m\";1)", "AR"},
        // Arrays.
        {229, "Sort array(aK)", "V"},
        {229, "Sort array(aK;>)", "V>"},
        {229, "Sort array(aK;aL;<)", "VV<"},
        {230, "vN:=Find in array(aK;5)", "VR"},
        {230, "vN:=Find in array(aK;5;2)", "VRR"},
        {907, "vN:=Count in array(aK;5)", "VR"},
        {907, "vN:=Count in array(aK;5;2)", "VRR"},
        // Tables and fields by number or by pointer.
        {252, "vP:=Table(1)", "R"},
        {252, "vP:=Table(->[T])", "U"},
        {255, "vN:=Count fields(1)", "R"},
        {255, "vN:=Count fields(->[T])", "U"},
        {256, "vS:=Table name(1)", "R"},
        {256, "vS:=Table name(->[T])", "U"},
        {253, "vP:=Field(1;2)", "RR"},
        {253, "vP:=Field(1;2;3)", "RRR"},
        {253, "vN:=Field(->[T]L)", "U"},
        {258, "Get field properties(1;2;vType)", "RRV"},
        {258, "Get field properties(1;2;vType;vLength;vIndexed;vUnique;vInvisible)", "RRVVVVV"},
        {258, "Get field properties(->[T]L;vType)", "UV"},
        {685, "Get field entry properties(1;2;vList)", "RRV"},
        {685, "Get field entry properties(->[T]L;vList;vMandatory;vEnterable;vModifiable)", "UVVVV"},
        {686, "Get relation properties(1;2;vTable)", "RRV"},
        {686, "Get relation properties(->[T]L;vTable;vField;vChoice;vAuto;vAutoMany)", "UVVVVV"},
        {687, "Get table properties(1;vInvisible)", "RV"},
        {687, "Get table properties(->[T];vInvisible;vE1;vE2;vE3;vE4)", "UVVVVV"},
        // Titles.
        {601, "Set table titles(aNames;aNumbers)", "VV"},
        {601, "Set table titles(aNames;aNumbers;*)", "VV*"},
        {601, "Set table titles(aNames;aNumbers;1)", "VVR"},
        {602, "Set field titles([T];aNames;aNumbers)", "fVV"},
        {602, "Set field titles([T];aNames;aNumbers;*)", "fVV*"},
        {803, "Get table titles(aNames;aNumbers)", "VV"},
        {803, "Get table titles(aNames;aNumbers;*)", "VV*"},
        {804, "Get field titles([T];aNames;aNumbers)", "fVV"},
        {804, "Get field titles([T];aNames;aNumbers;*)", "fVV*"},
        {804, "Get field titles([T];aNames;aNumbers;1)", "fVVR"},
        // Database parameters and form properties: the table may be left out.
        {642, "Set database parameter(1;5)", "RR"},
        {642, "Set database parameter([T];1;5)", "fRR"},
        {643, "vR:=Get database parameter(1)", "R"},
        {643, "vR:=Get database parameter(1;vText)", "RV"},
        {643, "vR:=Get database parameter([T];1)", "fR"},
        {643, "vR:=Get database parameter([T];1;vText)", "fRV"},
        {969, "Get form property(\"f\";1;vX)", "ARV"},
        {969, "Get form property([T];\"f\";1;vX)", "fARV"},
        // Queries and sorts.
        {48, "Query([T])", "f"},
        {48, "Query([T];[T]L>5)", "fZ"},
        {207, "Query selection([T])", "f"},
        {207, "Query selection([T];[T]L>5)", "fZ"},
        {277, "Query by criteria", ""},
        {277, "Query by criteria([T])", "f"},
        {277, "Query by criteria([T]L;\"<\";5)", "FAR"},
        {277, "Query by criteria([T]L;\"<\";5;*)", "FAR*"},
        {277, "Query by criteria([T];[T]L;\"<\";5)", "fFAR"},
        {277, "Query by criteria([T];[T]A;\"=\";\"x\";*)", "fFAA*"},
        {277, "Query by criteria(&;[T]L;\"<\";5)", "&FAR"},
        {277, "Query by criteria(|;[T]L;\">=\";5;*)", "|FAR*"},
        {277, "Query by criteria(#;[T]A;\"=\";\"x\")", "#FAA"},
        {277, "Query by criteria([T];&;[T]L;\"<\";5)", "f&FAR"},
        {277, "Query by criteria([T];|;[T]L;\"<\";5;*)", "f|FAR*"},
        {277, "Query by criteria([T];#;[T]R;\"#\";1.5)", "f#FAR"},
        {341, "Query selection by criteria", ""},
        {341, "Query selection by criteria([T])", "f"},
        {341, "Query selection by criteria([T]L;\"<\";5)", "FAR"},
        {341, "Query selection by criteria([T];[T]L;\"<\";5;*)", "fFAR*"},
        {341, "Query selection by criteria(&;[T]L;\"<\";5)", "&FAR"},
        {341, "Query selection by criteria(|;[T]L;\"<\";5;*)", "|FAR*"},
        {341, "Query selection by criteria([T];#;[T]L;\"<\";5)", "f#FAR"},
        {292, "Query by example", ""},
        {292, "Query by example([T])", "f"},
        {292, "Query by example([T];*)", "f*"},
        {292, "Query by example(*)", "*"},
        {300, "Order by formula([T])", "f"},
        {300, "Order by formula([T];[T]L;>)", "fZ"},
        {49, "Order by([T]L)", "F"},
        {49, "Order by([T]L;>)", "F>"},
        {49, "Order by([T]L;<;[T]A;>)", "F<F>"},
        {49, "Order by([T]A;[T]L;<)", "FF<"},
        {49, "Order by([T];[T]L;>)", "fF>"},
        {170, "Order by index([T]L)", "F"},
        {170, "Order by index([T]L;<)", "F<"},
        {64, "Query by index([T]L;=;5)", "F=R"},
        {64, "Query by index([T]A;#;\"x\")", "F#A"},
        {64, "Query by index([T]L;<=;5)", "FlR"},
        {64, "Query by index([T]L;>=;5)", "FgR"},
        {64, "Query by index([T]L;\xB1;1;5)", "FpRR"},
        {64, "Query by index([T]L;>;1;[T]R;<;5)", "F>RF<R"},
        {350, "Select through index([T]L;5)", "FR"},
        {350, "Select through index([T]L;5;<)", "FR<"},
        {653, "vN:=Find in field([T]L;vX)", "FV"},
        {653, "vN:=Find in field([T]L;[T]R)", "FF"},
        {396, "Set query destination(0)", "R"},
        {396, "Set query destination(1;\"n\")", "RA"},
        {396, "Set query destination(3;vCount)", "RV"},
        {661, "Set query limits", ""},
        {661, "Set query limits(5)", "R"},
        // Relations.
        {42, "Relate one", ""},
        {42, "Relate one([T])", "f"},
        {42, "Relate one([T]L)", "F"},
        {42, "Relate one([T]L;[U]L)", "FF"},
        {44, "Old related one", ""},
        {44, "Old related one([T])", "f"},
        {44, "Old related one([T]L)", "F"},
        {44, "Old related one([T]L;[U]L)", "FF"},
        {262, "Relate many", ""},
        {262, "Relate many([T])", "f"},
        {262, "Relate many([T]L)", "F"},
        {263, "Old related many", ""},
        {263, "Old related many([T])", "f"},
        {263, "Old related many([T]L)", "F"},
        {310, "Automatic relations(True)", "B"},
        {310, "Automatic relations(True;False)", "BB"},
        {919, "Set automatic relations([T]L;1;2)", "FRR"},
        {919, "Set automatic relations([T];1;2)", "fRR"},
        {107, "Order subrecords by([T]L;[T]R)", "FF"},
        {107, "Order subrecords by([T]L;[T]R;>)", "FF>"},
        {107, "Order subrecords by([T]L;[T]R;<;[T]A;>)", "FF<F>"},
        // Records and selections: the table may be left out.
        {47, "All records", ""},
        {47, "All records([T])", "f"},
        {50, "First record", ""},
        {50, "First record([T])", "f"},
        {51, "Next record", ""},
        {51, "Next record([T])", "f"},
        {52, "Load record", ""},
        {52, "Load record([T])", "f"},
        {53, "Save record", ""},
        {53, "Save record([T])", "f"},
        {58, "Delete record", ""},
        {58, "Delete record([T])", "f"},
        {66, "Delete selection", ""},
        {66, "Delete selection([T])", "f"},
        {68, "Create record", ""},
        {68, "Create record([T])", "f"},
        {105, "Display record", ""},
        {105, "Display record([T])", "f"},
        {110, "Previous record", ""},
        {110, "Previous record([T])", "f"},
        {176, "Push record", ""},
        {176, "Push record([T])", "f"},
        {177, "Pop record", ""},
        {177, "Pop record([T])", "f"},
        {189, "One record select", ""},
        {189, "One record select([T])", "f"},
        {200, "Last record", ""},
        {200, "Last record([T])", "f"},
        {212, "Unload record", ""},
        {212, "Unload record([T])", "f"},
        {225, "Duplicate record", ""},
        {225, "Duplicate record([T])", "f"},
        {59, "Modify record", ""},
        {59, "Modify record([T])", "f"},
        {59, "Modify record(1)", "R"},
        {59, "Modify record(*)", "*"},
        {59, "Modify record([T];*)", "f*"},
        {59, "Modify record([T];1;True;*;*)", "fRB**"},
        {59, "Modify record([T];2;*)", "fR*"},
        {204, "Add record", ""},
        {204, "Add record([T])", "f"},
        {204, "Add record(2;False)", "RB"},
        {204, "Add record(*;*)", "**"},
        {204, "Add record(1;True;*)", "RB*"},
        {204, "Add record([T];1;True;*;*)", "fRB**"},
        {145, "Read only", ""},
        {145, "Read only([T])", "f"},
        {145, "Read only(*)", "*"},
        {146, "Read write", ""},
        {146, "Read write([T])", "f"},
        {146, "Read write(*)", "*"},
        {662, "Unload locked records", ""},
        {662, "Unload locked records([T])", "f"},
        {662, "Unload locked records(*)", "*"},
        {242, "Goto record(5)", "R"},
        {242, "Goto record([T];5)", "fR"},
        {245, "Goto selected record(5)", "R"},
        {245, "Goto selected record([T];5)", "fR"},
        {351, "Reduce selection(5)", "R"},
        {351, "Reduce selection([T];5)", "fR"},
        // Sets and named selections.
        {116, "Create set(\"s\")", "A"},
        {116, "Create set([T];\"s\")", "fA"},
        {119, "Add to set(\"s\")", "A"},
        {119, "Add to set([T];\"s\")", "fA"},
        {140, "Create empty set(\"s\")", "A"},
        {140, "Create empty set([T];\"s\")", "fA"},
        {561, "Remove from set(\"s\")", "A"},
        {561, "Remove from set([T];\"s\")", "fA"},
        {902, "Highlighted records(\"s\")", "A"},
        {902, "Highlighted records([T];\"s\")", "fA"},
        {185, "Load set(\"s\";\"d\")", "AA"},
        {185, "Load set(\"s\")", "A"},
        {185, "Load set([T];\"s\";\"d\")", "fAA"},
        {117, "Clear set", ""},
        {117, "Clear set(\"s\")", "A"},
        {118, "Use set", ""},
        {118, "Use set(\"s\")", "A"},
        {331, "Copy named selection(\"n\")", "A"},
        {331, "Copy named selection([T];\"n\")", "fA"},
        {334, "Cut named selection(\"n\")", "A"},
        {334, "Cut named selection([T];\"n\")", "fA"},
        {640, "Array to selection(aR)", "V"},
        {640, "Array to selection(aR;\"n\")", "VA"},
        {640, "Array to selection([T];aR)", "fV"},
        {640, "Array to selection([T];aR;\"n\")", "fVA"},
        {641, "Array to set(aR)", "V"},
        {641, "Array to set(aR;\"s\")", "VA"},
        {641, "Array to set([T];aR)", "fV"},
        {641, "Array to set([T];aR;\"s\")", "fVA"},
        {647, "Selection to array(aR)", "V"},
        {647, "Selection to array(aR;\"n\")", "VA"},
        {647, "Selection to array([T];aR)", "fV"},
        {647, "Selection to array([T];aR;\"n\")", "fVA"},
        {646, "Set to array(aR)", "V"},
        {646, "Set to array(aR;\"s\")", "VA"},
        // BLOBs: an offset variable or a star, and a byte order, may follow.
        {532, "Variable to BLOB(vX;vB)", "VV"},
        {532, "Variable to BLOB(vX;vB;vOffset)", "VVV"},
        {532, "Variable to BLOB(vX;vB;*)", "VV*"},
        {533, "BLOB to variable(vB;vX)", "VV"},
        {533, "BLOB to variable(vB;vX;vOffset)", "VVV"},
        {548, "Integer to BLOB(5;vB)", "RV"},
        {548, "Integer to BLOB(5;vB;1)", "RVR"},
        {548, "Integer to BLOB(5;vB;1;vOffset)", "RVRV"},
        {548, "Integer to BLOB(5;vB;1;*)", "RVR*"},
        {550, "Longint to BLOB(5;vB)", "RV"},
        {550, "Longint to BLOB(5;vB;1;vOffset)", "RVRV"},
        {550, "Longint to BLOB(5;vB;1;*)", "RVR*"},
        {552, "Real to BLOB(1.5;vB)", "RV"},
        {552, "Real to BLOB(1.5;vB;1;vOffset)", "RVRV"},
        {552, "Real to BLOB(1.5;vB;1;*)", "RVR*"},
        {549, "vN:=BLOB to integer(vB)", "V"},
        {549, "vN:=BLOB to integer(vB;1)", "VR"},
        {549, "vN:=BLOB to integer(vB;1;vOffset)", "VRV"},
        {551, "vN:=BLOB to longint(vB)", "V"},
        {551, "vN:=BLOB to longint(vB;1;vOffset)", "VRV"},
        {606, "Set BLOB size(vB;5)", "VR"},
        {606, "Set BLOB size(vB;5;0)", "VRR"},
    };
    return forms;
}

// The commands whose arguments are all given, in one form each (and the
// repeated pairs of the process variable commands).
const std::vector<Form>& FormsWithoutChoices() {
    // The rows are built like those above. A few commands still have several rows, such as the
    // aggregates, which take a field or a variable, and Get process variable, whose pairs repeat:
    // RVV for one pair, RVVVV for two.
    static const std::vector<Form> forms = {
        {2, "vR:=Average([T]L)", "F"},
        {2, "vR:=Average(vX)", "V"},
        {3, "vR:=Max([T]L)", "F"},
        {3, "vR:=Max(vX)", "V"},
        {4, "vR:=Min([T]L)", "F"},
        {4, "vR:=Min(vX)", "V"},
        {27, "vR:=Variance([T]R)", "F"},
        {27, "vR:=Variance(vX)", "V"},
        {28, "vR:=Sum squares([T]R)", "F"},
        {28, "vR:=Sum squares(vX)", "V"},
        {8, "vR:=Integer part(1.5)", "R"},
        {9, "vR:=Fractional part(1.5)", "R"},
        {17, "vR:=Sine(0.5)", "R"},
        {18, "vR:=Cosine(0.5)", "R"},
        {19, "vR:=Tangent(0.5)", "R"},
        {20, "vR:=Arctangent(0.5)", "R"},
        {21, "vR:=Exponential(0.5)", "R"},
        {22, "vR:=Logarithm(0.5)", "R"},
        {539, "vR:=Square root(4)", "R"},
        {99, "vR:=Absolute value(-1)", "R"},
        {94, "vR:=Round(1.55;1)", "RR"},
        {95, "vR:=Truncate(1.55;1)", "RR"},
        {98, "vR:=Remainder(7;2)", "RR"},
        {90, "vS:=Character(65)", "R"},
        {676, "vR:=Euro convert(1;\"EUR\";\"FRF\")", "RAA"},
        {13, "vS:=Uppercase(\"a\")", "A"},
        {14, "vS:=Lowercase(\"a\")", "A"},
        {16, "vN:=Length(\"a\")", "A"},
        {91, "vN:=Character code(\"a\")", "A"},
        {15, "vN:=Position(\"b\";\"abc\")", "AA"},
        {231, "vS:=Insert text(\"abc\";\"x\";2)", "AAR"},
        {232, "vS:=Delete text(\"abc\";2;1)", "ARR"},
        {234, "vS:=Overwrite text(\"abc\";\"x\";2)", "AAR"},
        {360, "vS:=Convert character set(\"a\";1;2)", "ARR"},
        {463, "vS:=Mac to Windows(\"a\")", "A"},
        {464, "vS:=Windows to Mac(\"a\")", "A"},
        {519, "vS:=Text to web charset(\"a\")", "A"},
        {520, "vS:=Text from web charset(\"a\")", "A"},
        {23, "vN:=Day of(!01/02/2020!)", "D"},
        {24, "vN:=Month of(!01/02/2020!)", "D"},
        {25, "vN:=Year of(!01/02/2020!)", "D"},
        {114, "vN:=Day number(!01/02/2020!)", "D"},
        {393, "vD:=Add to date(!01/02/2020!;1;2;3)", "DRRR"},
        {102, "vD:=Text to date(\"01/02/2020\")", "A"},
        {179, "vT:=Text to time(\"10:00:00\")", "A"},
        {180, "vS:=Time to text(3600)", "R"},
        {33, "vD:=Current date", ""},
        {178, "vT:=Current time", ""},
        {254, "vN:=Count tables", ""},
        {259, "vN:=Count parameters", ""},
        {308, "vP:=Current object", ""},
        {363, "vP:=Default table pointer", ""},
        {369, "vN:=Database event", ""},
        {684, "vS:=Current method name", ""},
        {704, "vS:=Method called on error", ""},
        {716, "vB:=Is a segment unavailable", ""},
        // Sub-tables: the sub-table field first.
        {7, "vN:=Records in subselection([T]L)", "F"},
        {37, "vB:=End subselection([T]L)", "F"},
        {199, "vB:=Before subselection([T]L)", "F"},
        {61, "First subrecord([T]L)", "F"},
        {62, "Next subrecord([T]L)", "F"},
        {72, "Create subrecord([T]L)", "F"},
        {109, "All subrecords([T]L)", "F"},
        {73, "Apply to subselection([T]L;[T]R+1)", "FZ"},
        {108, "Query subrecords([T]L;[T]R>1)", "FZ"},
        // Records, fields and relations.
        {35, "vX:=Old([T]L)", "F"},
        {43, "Save related one([T]L)", "F"},
        {45, "Save old related one([T]L)", "F"},
        {65, "Create related one([T]L)", "F"},
        {340, "Relate many selection([T]L)", "F"},
        {349, "Relate one selection([T];[U])", "ff"},
        {70, "Apply to selection([T];[T]R+1)", "fZ"},
        {296, "Order by formula disabled([T])", "f"},
        {296, "Order by formula disabled([T];[T]L;>)", "fZ"},
        {257, "vS:=Field name(1;2)", "RR"},
        {257, "vS:=Field name(1;2;3)", "RRR"},
        {257, "vS:=Field name(->[T]L)", "U"},
        {339, "Distinct values([T]L;aValues)", "FV"},
        {644, "Query with key list([T]L;aKeys)", "FV"},
        {701, "Check index([T]L)", "F"},
        // Sets and named selections.
        {120, "Union(\"a\";\"b\";\"c\")", "AAA"},
        {121, "Intersection(\"a\";\"b\";\"c\")", "AAA"},
        {122, "Difference(\"a\";\"b\";\"c\")", "AAA"},
        {600, "Copy set(\"a\";\"b\")", "AA"},
        {184, "Save set(\"s\";\"d\")", "AA"},
        {195, "vN:=Records in set(\"s\")", "A"},
        {273, "vB:=Is in set(\"s\")", "A"},
        {332, "Use named selection(\"n\")", "A"},
        {333, "Clear named selection(\"n\")", "A"},
        // Arrays, pointers and variables.
        {226, "Copy array(aA;aB)", "VV"},
        {274, "vN:=Size of array(aA)", "V"},
        {911, "Append to array(aA;5)", "VR"},
        {460, "Font list(aFonts)", "V"},
        {461, "vN:=Font number(\"Geneva\")", "A"},
        {462, "vS:=Font name(3)", "R"},
        {304, "vP:=Get pointer(\"vX\")", "A"},
        {315, "vB:=Is nil pointer(->vX)", "U"},
        {394, "Resolve pointer(->vX;vName;vTable;vField)", "UVVV"},
        {399, "Database event level(1;vE;vT;vR)", "RVVV"},
        {370, "Set process variable(1;vA;5)", "RVR"},
        {370, "Set process variable(1;vA;5;vB;6)", "RVRVR"},
        {371, "Get process variable(1;vA;vB)", "RVV"},
        {371, "Get process variable(1;vA;vB;vC;vD)", "RVVVV"},
        // BLOBs and documents.
        {525, "Document to BLOB(\"d\";vB)", "AV"},
        {526, "BLOB to document(\"d\";vB)", "AV"},
        {605, "vN:=BLOB size(vB)", "V"},
    };
    return forms;
}

// The forms run inside one process, and the comparison with an empty string makes the failure
// message the list of the forms that went wrong.
TEST_F(SyntaxLines, EachFormOfACommandWithChoicesIsParsedIntoItsArguments) {
    fProcesses.Run([] { EXPECT_EQ(RunForms(FormsWithChoices()), ""); });
}

// Calls of no form of their command are refused before the body runs.
TEST_F(SyntaxLines, ACallOfNoFormIsRefused) {
    // Has no expected arguments, as the body must not be reached; the call's text also serves as
    // the message of a failed check.
    struct Refused {
        int32_t command;
        const char* text;
    };
    // The calls differ in what spoils them: two conjunctions in a row, no value after the
    // comparator, a number where the comparator's text belongs, a table alone where a record
    // number or a set name is required, no operator before the value, and a table where only a
    // star may follow.
    static const Refused refused[] = {
        {277, "Query by criteria([T];&;&;[T]L;\"<\";5)"},
        {277, "Query by criteria([T];[T]L;\"<\")"},
        {277, "Query by criteria([T];[T]L;1;2)"},
        {242, "Goto record([T])"},
        {116, "Create set([T])"},
        {64, "Query by index([T]L;5)"},
        {292, "Query by example([T];[T])"},
    };
    fProcesses.Run([] {
        for (const Refused& r : refused) {
            const CommandTraits& traits = CommandTraitsOf(r.command);
            // The probe is installed even though it must stay silent: without it, an empty list of
            // calls would prove nothing about when the refusal came.
            ASSERT_TRUE(InstallCommandBody(traits.body, &Probe)) << r.text;
            ProbedCalls().clear();
            RunMethodText(r.text);
            // Which error is raised is left open; what matters is that there is one and, two
            // checks on, that the body was not given the call.
            EXPECT_NE(PendingRuntimeError(), 0) << r.text;
            ClearPendingRuntimeError();
            EXPECT_TRUE(ProbedCalls().empty()) << r.text;
            InstallCommandBody(traits.body, nullptr);
        }
    });
}

TEST_F(SyntaxLines, EachCommandWithoutChoicesIsParsedIntoItsArguments) {
    fProcesses.Run([] { EXPECT_EQ(RunForms(FormsWithoutChoices()), ""); });
}

// A form tried and given up starts the walk again from the first argument:
// an argument already evaluated is not evaluated a second time, so a
// method called there runs once.
TEST_F(SyntaxLines, AnArgumentIsEvaluatedOnceWhateverFormsTheWalkTries) {
    // The method leaves a trace of each run in vCalls and answers 5, so a second evaluation would
    // be seen as 2 even though the argument's value came out the same.
    fMethods.Add("Counted", "vCalls:=vCalls+1\n$0:=5");
    fProcesses.Run([] {
        const CommandTraits& traits = CommandTraitsOf(550);
        ASSERT_TRUE(InstallCommandBody(traits.body, &Probe));
        // The three calls begin alike and part at the end: a star, a variable, or nothing after
        // the BLOB. Whichever order the forms are tried in, the star and the variable cannot both
        // fit the first form tried for the fourth place.
        for (const char* text : {"Longint to BLOB(Counted;vB;1;*)", "Longint to BLOB(Counted;vB;1;vOffset)",
                                 "Longint to BLOB(Counted;vB)"}) {
            ProbedCalls().clear();
            // The count is set to 0 in the same method as the call, so each text is counted from
            // the start.
            RunMethodText(std::string("vCalls:=0\n") + text);
            EXPECT_EQ(PendingRuntimeError(), 0) << text;
            ClearPendingRuntimeError();
            // Asserted before the count, because one evaluation for one call is the claim; with no
            // call or several, the count in vCalls would say nothing about it.
            ASSERT_EQ(ProbedCalls().size(), 1u) << text;
            EXPECT_EQ(Real("vCalls"), 1.0) << text;
        }
        InstallCommandBody(traits.body, nullptr);
    });
}

// A walk of fields then values over a syntax with choices, kept after its first pass: what
// the body gets (each argument, the reference left pending) and the errors raised when a
// value no longer fits its node or its reading fails are those of the tokens, and a method
// called for a value runs once a call, with or without decoded lines.
TEST_F(SyntaxLines, AKeptWalkOfFieldsThenValuesReadsEachValueAgainAsItsTokensDo) {
    // Static, so that the probe can write to it without capturing anything. It is emptied before
    // each of the two runs and copied after it.
    static std::vector<std::string> seen;
    auto probe = [](CommandCall& call, std::span<const int32_t>) {
        // The signature alone would not do here: "=" and "<" are both A. The text and the real
        // values are written after it, so that a stale value left from an earlier pass makes the
        // two runs differ.
        std::string one = Signature(call);
        for (int16_t i = 1; i <= call.argumentCount; ++i) {
            const LangValue& a = *CommandArgument(call, i);
            if (a.Flags() == 0 && (a.Kind() == kKindText || a.Kind() == kKindString)) {
                uint8_t text[256];
                GetValueString255(a, text);
                one.append(reinterpret_cast<const char*>(text + 1), text[0]);
            } else if (a.Flags() == 0 && a.Kind() == kKindReal) {
                one += std::to_string(a.Real(kOffPayload));
            }
        }
        const taskuser* record = CurrentProcessRecord();
        // The scope and index of the reference the process still has pending when the body runs.
        // Comparing them shows that a kept walk leaves the same reference pending as a walk over
        // the tokens, not just the same arguments.
        one += " " + std::to_string(record->pendingScope) + "/" + std::to_string(record->pendingIndex);
        seen.push_back(one);
    };
    // Both methods count their runs in vCalls. Counted answers its own argument, so the value
    // changes from pass to pass, while Op supplies the comparator from a method call.
    fMethods.Add("Counted", "vCalls:=vCalls+1\n$0:=$1");
    fMethods.Add("Op", "vCalls:=vCalls+1\n$0:=\"=\"");
    // Each text is the body of a loop with $i from 1 to 4. The trouble comes in later passes, once
    // the walk has been kept: aN has three elements, so aN{$i} fails at 4; vO turns from "<" into
    // the number 3 at pass 3; vV takes the value of vUnset, which nothing assigns, at pass 2 or 3.
    const std::vector<std::string> loops = {
        "Query by criteria([T];[T]L;\"=\";$i)",
        "vE:=aT{$i}\nQuery by criteria([T];[T]L;\"=\";5)",  // the element read before no longer pending
        "Query by criteria([T];[T]L;aT{$i};aN{$i})",  // elements, the last one out of range
        "vO:=\"<\"\nIf ($i=3)\nvO:=3\nEnd if\nQuery by criteria([T];[T]L;vO;$i)",  // no longer fits
        "vV:=$i\nIf ($i=2)\nvV:=vUnset\nEnd if\nQuery by criteria([T];[T]L;\"=\";vV)",
        "Query by criteria([T];[T]L;\"#\";Counted($i))",
        "vV:=$i\nIf ($i=3)\nvV:=vUnset\nEnd if\nQuery by criteria([T];[T]L;Op;vV)",  // read once when it fails
        "Query by criteria([T];&;[T]L;\"=\";$i)",  // a conjunction taken
        "Query by criteria([T];[T]L;\"=\";$i;*)",
    };
    const CommandTraits& traits = CommandTraitsOf(277);
    for (const std::string& loop : loops) {
        SCOPED_TRACE(loop);
        // Index 0 holds the run from the tokens, index 1 the one with decoded lines. The first is
        // the measure for the second, so the test fixes no texts or error numbers of its own.
        std::vector<std::string> runs[2];
        int16_t errors[2] = {};
        double calls[2] = {};
        for (int decoded = 0; decoded < 2; ++decoded) {
            seen.clear();
            fProcesses.Run([&, decoded] {
                ASSERT_TRUE(InstallCommandBody(traits.body, probe));
                // The arrays are made anew inside each process, four comparators and three
                // numbers, and set as its process variables, so neither run sees what the other
                // left. The shorter aN is what puts the last pass of one loop out of range.
                LangValue texts = UndefinedValue(), numbers = UndefinedValue();
                ASSERT_TRUE(ResizeArrayValue(texts, kKindTextArray, 4, true, 0, true));
                ASSERT_TRUE(ResizeArrayValue(numbers, kKindRealArray, 3, true, 0, true));
                SetVariable(kScopeProcess, *PName("aT"), &texts, 0);
                SetVariable(kScopeProcess, *PName("aN"), &numbers, 0);
                // The preparation runs before decoding is switched, so that the loop below is the
                // only text that differs in how it is run. The comparators are all different, so
                // an element read from the wrong pass would show.
                RunMethodText("aT{1}:=\"=\"\naT{2}:=\"<\"\naT{3}:=\"#\"\naT{4}:=\">\"\nvCalls:=0");
                EXPECT_EQ(PendingRuntimeError(), 0);
                UseDecodedLines(decoded != 0);
                // One method holds the whole loop, so the same line comes round four times and
                // passes after the first can use what was kept.
                RunMethodText("For ($i;1;4)\n" + loop + "\nEnd for");
                // Switched on again for both runs, since the setting is not the process's and
                // would otherwise reach the code that runs next.
                UseDecodedLines(true);
                errors[decoded] = PendingRuntimeError();
                ClearPendingRuntimeError();
                // The number of method runs is compared as well: a value read twice could give the
                // same arguments and the same error and still have called Counted or Op once too
                // often.
                calls[decoded] = Real("vCalls");
                InstallCommandBody(traits.body, nullptr);
            });
            runs[decoded] = seen;
        }
        // Without this, two runs that never reached the body would agree with each other and pass.
        // A loop that ends in an error must still have made at least one call before it.
        EXPECT_GE(runs[0].size(), 1u) << errors[0];
        EXPECT_EQ(runs[1], runs[0]);
        EXPECT_EQ(errors[1], errors[0]);
        EXPECT_EQ(calls[1], calls[0]);
    }
}

// A query line's comparator written as a text constant reaches the body in the value itself
// when the line runs decoded, at the walk's first pass and once it is kept: a query in a loop
// makes and frees no block for it. A text given for the value keeps a block of its own.
TEST_F(SyntaxLines, ADecodedQueryLineGivesItsTextComparatorInTheValue) {
    // One string a call and one letter an argument. Here the storage kind is what matters, so
    // Signature, which shows both text kinds as A, is of no use.
    static std::vector<std::string> kinds;
    auto probe = [](CommandCall& call, std::span<const int32_t>) {
        std::string one;
        for (int16_t i = 1; i <= call.argumentCount; ++i) {
            const LangValue& a = *CommandArgument(call, i);
            // A dot is a table, field or operator; s is a text held in the value itself, t one
            // with a block of its own, and n a value of another kind.
            one += a.Flags() != 0 ? '.' : a.Kind() == kKindString ? 's' : a.Kind() == kKindText ? 't' : 'n';
        }
        kinds.push_back(one);
    };
    struct Case {
        int32_t command;
        const char* line;
        const char* kinds;
    };
    // In the second line the field gives a dot, ">=" gives s, "x" gives t and the star a dot,
    // hence .st. for it. Two text constants side by side must therefore come out differently,
    // according to the place they fill in the syntax.
    static const Case cases[] = {
        {277, "Query by criteria([T];[T]L;\"=\";$i)", "..sn"},
        {277, "Query by criteria([T]A;\">=\";\"x\";*)", ".st."},
        {341, "Query selection by criteria([T];[T]A;\"#\";\"x\")", "..st"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        kinds.clear();
        RunThriceProbed(c.command, c.line, probe);
        // Three equal strings: the first is the walk's first pass, the others are the kept line's.
        // One string too few or too many fails too, so the body must have run exactly once a pass.
        EXPECT_EQ(kinds, std::vector<std::string>(3, c.kinds));
    }
}

// A kept walk gives each table or field its numbers and its path through the sub-tables at
// every call, whatever the body did with the arguments of the call before: the probe writes
// over each node it is given past the kind and the flag.
TEST_F(SyntaxLines, AKeptWalkGivesEachFieldItsNumbersAndPathAtEveryCall) {
    // One string a call, with the numbers of the tables and fields given and a space after each;
    // the expected strings below therefore end in a space.
    static std::vector<std::string> seen;
    auto probe = [](CommandCall& call, std::span<const int32_t>) {
        std::string one;
        for (int16_t i = 1; i <= call.argumentCount; ++i) {
            // Taken from the call's own list, which counts from 0, because the probe has to write
            // to the node and not just read it.
            LangValue& a = *call.arguments[i - 1];
            // Values and operators are passed over and left untouched: what is tested is the kept
            // tables and fields.
            if (a.Flags() == 0 || a.Kind() != kKindReference) continue;
            // In a reference the field number lies at byte 2, the table number at 4, the depth at
            // 6 and the path from 8 on, two bytes each. They are printed as table/field/depth and
            // then the path, so field X of K in [T]S gives 1/4/2'1'2.
            const int16_t depth = a.I16(6);
            one += std::to_string(a.I16(4)) + "/" + std::to_string(a.I16(2)) + "/" + std::to_string(depth);
            // The depth is also limited to 5 because it may be read from a node the probe has
            // written over. It would then be 0x5A5A, 23130, and the loop would run far past the
            // node instead of just giving a wrong string.
            for (int16_t d = 0; d < depth && d < 5; ++d) one += "'" + std::to_string(a.I16(8 + 2 * d));
            one += ' ';
            // Done after the numbers are noted, so each call spoils the node for the next one. If
            // a kept walk handed out the same node without filling it in again, the second string
            // would show 23130 in place of the numbers.
            std::memset(a.bytes + 2, 0x5A, sizeof a.bytes - 2);
        }
        seen.push_back(one);
    };
    // Starts from the fixture's lookups, so that the table names stay as they are and only the
    // field lookups change; the untouched copy is put back at the end.
    ParserLookupHooks names = GetParserLookupHooks();
    const ParserLookupHooks plain = names;
    // Field 4 of [T], S, is a sub-table whose field 1, K, is one whose field 2 is X.
    names.findField = [](int16_t table, const uint8_t* name, bool, bool* subTable) {
        *subTable = SameName(name, "S");
        // Table 1 alone has fields here, and of the old ones only L remains: the lines below must
        // not use R, A or a field of U.
        if (table != 1) return int16_t(0);
        return SameName(name, "L") ? int16_t(1) : SameName(name, "S") ? int16_t(4) : int16_t(0);
    };
    // The path grows with the level: with one entry, S, the name K is looked up and found as a
    // further sub-table; with two, S and K, the name is X. K is number 1 in S and X number 2 in K,
    // which gives the path 1, 2.
    names.findSubField = [](int16_t, std::span<const int16_t> path, const uint8_t* name, bool* subTable) {
        *subTable = path.size() == 1 && SameName(name, "K");
        if (path.size() == 1) return SameName(name, "K") ? int16_t(1) : int16_t(0);
        return SameName(name, "X") ? int16_t(2) : int16_t(0);
    };
    // Raised from 3 to 4, so that the count covers S, field number 4.
    names.fieldCount = [](int16_t) { return int16_t(4); };
    SetParserLookupHooks(names);
    struct Case {
        int32_t command;
        const char* line;
        const char* expected;
    };
    // A table alone has field 0 and depth 0, so [T] prints 1/0/0, and [T]L prints 1/1/0. Besides
    // the query with choices, the lines cover a function's argument, a command with just a table
    // and one with just a field.
    static const Case cases[] = {
        {277, "Query by criteria([T];[T]S'K'X;\"=\";$i)", "1/0/0 1/4/2'1'2 "},
        {277, "Query by criteria([T]L;\"=\";$i)", "1/1/0 "},
        {76, "$n:=Records in selection([T])", "1/0/0 "},
        {68, "Create record([T])", "1/0/0 "},
        {42, "Relate one([T]L)", "1/1/0 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        seen.clear();
        RunThriceProbed(c.command, c.line, probe);
        // The first string comes from nodes nothing has touched; the second and third come after
        // the probe has written over them, and must still be the same.
        EXPECT_EQ(seen, std::vector<std::string>(3, c.expected));
    }
    SetParserLookupHooks(plain);
}

}  // namespace
}  // namespace interpreter_test
