// The decoded form of a method's lines, a cache kept beside the tokens:
// each line's keyword and header words are read once, and the lines met
// most (a condition, an assignment to a plain variable, a parameter or a
// field, made of constants, variables, parameters, fields, parentheses,
// operators, project method calls and built-in command calls, and a
// command's call statement) become lists of operands whose variables are
// looked up once per table generation instead of by name at every pass.
// The tokens stay what is stored and what every other line runs from; each
// call checks its method's lines against their tokens when it starts, and a
// line whose tokens changed is decoded again. A decoded line does what its
// tokens do: the same values, the same errors at the same token.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/process/ProcessRecords.h"
#include "language/interpreter/InterpreterInternal.h"
#include "language/values/VQ7Variables.h"

struct PlainStoredImage;

namespace lang {

// The variable tables a running call reads through: its own locals (held
// by the call) and the process's table (held from its first use to the
// call's end), each used while the process record still names it.
class CallTables {
public:
    CallTables(taskuser* process, VQ7Variables* locals);
    ~CallTables();
    CallTables(const CallTables&) = delete;
    CallTables& operator=(const CallTables&) = delete;
    // The table GetVariableTable(nullptr, scope) answers.
    [[gnu::always_inline]] VQ7Variables* Table(uint8_t scope) {
        if (scope == kScopeLocal && fCurrent == fProcess && fCurrent != nullptr && fLocals != nullptr &&
            fCurrent->variables == fLocalsId)
            return fLocals;
        if (scope == kScopeProcess && fCurrent == fProcess && fProcessTable != nullptr &&
            fCurrent->processVariables == fProcessId)
            return fProcessTable;
        return OtherTable(scope);
    }
    // The running process's record, read again at each line and after each
    // call (nothing else changes it).
    void Refresh();
    taskuser* Current() const { return fCurrent; }

private:
    VQ7Variables* OtherTable(uint8_t scope);
    taskuser* fCurrent;
    taskuser* fProcess;
    VQ7Variables* fLocals;
    uint32_t fLocalsId;
    VQ7Variables* fProcessTable = nullptr;
    uint32_t fProcessId = 0;
    bool fProcessAsked = false;
};

// A variable named in decoded code, with the record last found for it.
struct VariableSlot {
    uint8_t scope = kScopeProcess;
    uint8_t name[32] = {};
    const VQ7Variables* table = nullptr;
    uint64_t generation = 0;
    Handle record = 0;
};
// The record PlainVariableRecord answers for the slot's variable outside
// compiled code; looked for again only when the table or its generation
// changed. 0 when missing.
Handle FindSlotRecord(VariableSlot& slot, VQ7Variables* table);
[[gnu::always_inline]] inline Handle SlotRecord(VariableSlot& slot, CallTables& tables) {
    if (slot.name[0] == 0) return 0;
    VQ7Variables* table = tables.Table(slot.scope);
    if (table != nullptr && slot.table == table && slot.generation == table->Generation()) return slot.record;
    return FindSlotRecord(slot, table);
}

// A text joined to the text a variable's record holds in a block of its own, in that block,
// as storing the variable joined with it would leave the variable (its reads noted, its change
// counted, the most a text holds, the memory error word); false (nothing done) when the record
// holds no such text, the text is no text or that block cannot grow.
bool AppendToTextVariable(Handle record, const LangValue& text, taskuser* process);

struct LineProgram;
namespace flat {
struct Program;
}  // namespace flat

// One line of a method as it was when decoded.
struct DecodedLine {
    bool filled = false;
    CodeHandle code = 0;
    std::vector<uint8_t> bytes;  // the code's bytes, header and tokens
    uint8_t keyword = tkEnd;     // the first token's kind
    int16_t jump = 0;            // where the scanned control keyword goes (see MethodLines::JumpsKnown)
    bool condition = false;      // a linked list's condition line
    int16_t next = 0;            // a linked list's next line, and after a true condition
    int16_t trueNext = 0;
    // The decoded statement and condition; null when not yet tried or when
    // the line runs from its tokens.
    LineProgram* statement = nullptr;
    LineProgram* expression = nullptr;
    bool statementTried = false;
    bool expressionTried = false;
};

class DecodedMethod;

// One call's view of its method's lines (lines 1..count): each line is
// checked against its tokens when the call starts, and decoded again when
// they changed.
class MethodLines {
public:
    MethodLines(Handle lines, int32_t count);
    // One block of code run alone (a query's formula) as a method of one line, kept
    // decoded while the block holds the same bytes.
    explicit MethodLines(CodeHandle code);
    // The lines of a method found already, held to their tokens at this epoch.
    MethodLines(DecodedMethod* method, int32_t count);
    ~MethodLines();
    MethodLines(const MethodLines&) = delete;
    MethodLines& operator=(const MethodLines&) = delete;
    int32_t Count() const { return fCount; }
    DecodedLine& Line(int32_t line) { return fLines[line - 1]; }
    CodeHandle At(int32_t line) const { return InRange(line) ? fLines[line - 1].code : 0; }
    uint8_t Keyword(int32_t line) const { return InRange(line) ? fLines[line - 1].keyword : uint8_t(tkEnd); }
    // Whether each line's jump holds where its control keyword goes in a
    // scanned list (its lines' keywords alone decide it); false again once
    // a line changed.
    bool JumpsKnown() const;
    void SetJumpsKnown();
    // Whether every line of a scanned list runs decoded (each is decoded
    // now if it was not) and none names a local variable: such a call never
    // looks at a local table.
    bool RunsWithoutLocals();
    // Whether every line is a statement, an If, an Else, an End if, a
    // comment or empty (RunPlainLines walks such a list).
    bool RunsPlain();
    // Whether it runs plain without locals, and its lines are empty, comments, If, Else, End
    // if and assignments of $0, of longint and real constants, parameters past $0, their
    // parentheses and calls with such arguments, joined by the number pairs' operators (a
    // comparison only last in a condition): called with longints and reals, its parameters
    // can be held as numbers. Known: it was found to, and no line changed since.
    bool RunsOnNumbers();
    bool KnownToRunOnNumbers() const;
    // The lines made flat (FlatCode.h): null until made, and again once a line changed (the
    // form replaced lives until the method's last call ends).
    flat::Program* Flat() const;
    void SetFlat(std::unique_ptr<flat::Program> program);

private:
    bool InRange(int32_t line) const { return line >= 1 && line <= fCount; }
    void HoldToTokens(Handle lines, uint64_t epoch);
    void LastCallEnded();
    void FindWhetherWithoutLocals();
    int32_t fCount;
    DecodedMethod* fMethod;
    DecodedLine* fLines;
};

// Runs a line as RunCode runs it at the frame: as a statement, or as an
// expression into result; from its decoded form when it has one.
void RunLineStatement(DecodedLine& line, MethodCallFrame* frame, CallTables& tables);
// RunLineStatement of a line whose statement is a command whose kept walk took only tables' and
// fields' nodes (Create record([T]) in a loop), without the general line's steps; false, nothing
// done, for any other line (a command statement's, LineProgram::kCommandStatement, the one asked).
bool RunKeptCommandLine(DecodedLine& line, MethodCallFrame* frame, CallTables& tables);
void RunLineExpression(DecodedLine& line, MethodCallFrame* frame, CallTables& tables, LangValue& result);
namespace decoded {
struct Number;
// The numbers of a call's arguments folded before it: argument a's is numbers[of[a]].
struct GivenNumbers {
    const Number* numbers = nullptr;
    const uint8_t* of = nullptr;
};
}  // namespace decoded
// How a call line's call reads an argument (see CallLineArguments).
enum class CallArgument : uint8_t {
    kNumbers,  // the numbers of an expression, which its line's steps may fold before the call
    kAlone,    // a text constant or a pointer standing alone, read by the call
    kCommand,  // a command's call standing alone that only answers, evaluated by the call
};
// A line whose statement is a project method's call, "m(...)", or that call summed into a
// variable, "v:=m(...)" or "v:=v+m(...)" (or minus), decoded now if it was not yet: how many
// arguments the call has (0: any other line, or more than most), and how it reads each. Its
// commands, if any, only answer: folding the numbers first changes nothing they read.
int32_t CallLineArguments(DecodedLine& line, CallArgument* how, int32_t most);
// Whether the line's decoded statement is still the one CallLineArguments found (statement),
// held for the syntax loaded, and decoded lines run.
bool CallLineReady(const DecodedLine& line, const LineProgram* statement);
// Such a line's statement (CallLineReady) as RunLineStatement runs it, the numbers of its
// kNumbers arguments given (reading them runs nothing, so they may be read before the line
// starts), with the declared flag of the last variable they read (-1: none).
void RunCallLine(DecodedLine& line, MethodCallFrame* frame, CallTables& tables, const decoded::GivenNumbers& given,
                 int32_t declared);
// Whether the line's decoded expression reads nothing but constant numbers and the number, date
// and boolean fields of the table's own (no call, command, variable, text or sub-table field).
bool ExpressionReadsOnlyNumberFields(DecodedLine& line, int16_t table);
// Such an expression of reals, longints and booleans, its constants, fields and parentheses
// taken out of the line's decoded program once, for a formula tested record after record
// (NumberFieldFormulaValue); null for any other (a date or time field, a constant of another
// kind) or when the line has no decoded expression.
struct NumberFieldFormula {
    // The operands in the order the evaluator reads them, a parenthesis's after its own: each
    // starts its chain's value or is folded into it by its operator and sign.
    struct Step {
        enum What : uint8_t { kConstant, kField, kParenthesis } what = kConstant;
        uint8_t kind = 0;  // a constant's: kKindReal or kKindLongint
        uint8_t op = 0;
        bool negate = false;
        bool first = false;  // its chain's first operand (times, the only operator the first takes)
        int16_t field = 0;
        uint8_t type = 0;   // a field's, as the definitions gave it
        uint8_t width = 0;  // the bytes of that type in a stored image
        int32_t longint = 0;
        double real = 0;
    };
    static constexpr int32_t kMostDepth = 32;  // parentheses within parentheses
    int16_t table = 0;
    std::vector<Step> steps;
    // The steps as operations on slots, the kind of every operand known once taken (fields read
    // as reals or booleans, constants as they are): each writes its own slot, a constant's slot
    // holds it from the start, a longint's slot its real beside it. Empty when some pair of
    // kinds is not the number pairs' or FoldBoolean's (the steps are then folded as they stand).
    // The fields are read first, all of them: a read the image cannot give leaves the record to
    // the evaluator whatever the rest would answer. What follows reads only slots and cannot
    // fail, so the right side of an and already false (an or already true) is passed over.
    struct Op {
        uint8_t code = 0;
        uint8_t op = 0;  // a longint comparison's operator
        uint8_t type = 0;
        uint8_t width = 0;
        int16_t field = 0;
        uint16_t to = 0, a = 0, b = 0;
        uint16_t skip = 0;  // the operations an and or an or already answered passes over
    };
    struct Slot {
        double d = 0;
        int32_t i = 0;
        bool b = false;
    };
    std::vector<Op> ops;
    mutable std::vector<Slot> slots;
    uint16_t result = 0;
    bool resultBoolean = false;
    int16_t lastField = 0;
    // The tolerance of real comparisons as the last test that looked found it.
    mutable double epsilon = 0;
};
std::unique_ptr<NumberFieldFormula> NumberFieldFormulaOf(DecodedLine& line, int16_t table);
// The formula's value on the table's current record, its fields read and its operators folded
// as the evaluator reads and folds them; false, nothing done, where the evaluator answers
// otherwise than the number pairs (the keep-kind switch on, a pending error, a pair of kinds
// they do not fold, a field the current record does not answer).
bool NumberFieldFormulaValue(const NumberFieldFormula& formula, LangValue& result);
// NumberFieldFormulaValue's test (true or not) of a record read in place whose plain image in the
// table's own layout is given, each field read straight from the image; false, nothing done, where
// the evaluator might answer otherwise (as there, and for a field the image does not hold in the
// type it was taken in).
bool NumberFieldFormulaImageTest(const NumberFieldFormula& formula, const PlainStoredImage& image, bool* value);
// The same for the next image of a run with nothing else run since one that answered: the state
// it looked at and what it left hold, and only its compiled operations run (where it has them).
bool NumberFieldFormulaImageTestAgain(const NumberFieldFormula& formula, const PlainStoredImage& image, bool* value);
// Whether the table's fields the formula reads have the types it was taken with.
bool NumberFieldFormulaTypesHold(const NumberFieldFormula& formula);
// Whether the line was decoded from the block as it holds its bytes now.
bool LineHoldsTokensOf(const DecodedLine& line, CodeHandle code);
// RunLineStatement of a line whose decoded statement is plain (LineProgram::plain), its
// program's steps alone. stackClear: the caller's frame has kPlainStatementRoom beyond the
// largest expression guard, which then holds in the statement's frames too.
void RunPlainStatement(DecodedLine& line, MethodCallFrame* frame, CallTables& tables, bool stackClear);
inline constexpr int32_t kPlainStatementRoom = 16384;  // more than those frames take, the sanitizers' too
// A condition line run as an expression: 1 true, 0 false, -1 no boolean
// (error 55 raised when the database wants booleans).
int32_t RunLineCondition(DecodedLine& line, MethodCallFrame* frame, CallTables& tables);

// The scanned walk over lines that RunsPlain and RunsWithoutLocals
// accept, while no debugger hook is set: the same steps at each line, the
// lines run in place.
void RunPlainLines(MethodLines& l, MethodCallFrame* frame, CallTables& tables);
// Whether the method of those lines runs on numbers at this code epoch, with that many
// parameters (it reads none beyond them).
bool MethodRunsOnNumbers(Handle lines, int32_t count, int32_t parameters);
// The steps of the scanned walk that RunPlainLines shares with it: the
// error handler after a line (whether it ran), the kill and edit checks,
// a condition's value that is no boolean (-1, error 55 raised when the
// database wants booleans), and where the control keywords go.
bool RunLineErrorHandler();
void RunScannedLines(MethodLines& l, MethodCallFrame* frame, CallTables& tables, int16_t& line);
// The scanned walk going on at a line whose start was made, no loop open
// (a line changed while the walk ran).
void ResumeScannedLines(MethodLines& l, MethodCallFrame* frame, CallTables& tables, int16_t at);
void CheckLineInterruptIn(const taskuser* record);
int32_t NotBooleanCondition(LangValue& result);
void KnowJumps(MethodLines& l);

// Whether lines run from their decoded form (the default); the tests that
// hold the decoded form to the tokens turn it off for the tokens' answers.
void UseDecodedLines(bool on);
bool UsesDecodedLines();

// Frees what was replaced while methods ran (called when none runs; what
// a call replaced is freed when the method's last call ends anyway).
void ReleaseRetiredDecodedCode();
// Forgets every decoded method (the interpreter's reset); those running
// are freed when their last call ends.
void ForgetDecodedCode();

}  // namespace lang
