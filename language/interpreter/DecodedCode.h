// The decoded form of a method's lines, a cache kept beside the tokens:
// each line's keyword and header words are read once, and the lines met
// most (a condition, an assignment to a plain variable or to a parameter,
// made of constants, variables, parameters, parentheses, operators and
// project method calls) become lists of operands whose variables are
// looked up once per table generation instead of by name at every pass.
// The tokens stay what is stored and what every other line runs from; each
// call checks a line against its tokens the first time it meets it, and a
// line whose tokens changed is decoded again. A decoded line does what its
// tokens do: the same values, the same errors at the same token.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "language/interpreter/InterpreterInternal.h"

class taskuser;

namespace lang {

class VQ7Variables;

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
    VQ7Variables* Table(uint8_t scope);

private:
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
// The record PlainVariableRecord answers for the slot's variable; looked
// for again only when the table or its generation changed. 0 when missing.
Handle SlotRecord(VariableSlot& slot, CallTables& tables);

struct LineProgram;

// One line of a method as it was when decoded.
struct DecodedLine {
    bool filled = false;
    CodeHandle code = 0;
    std::vector<uint8_t> bytes;  // the code's bytes, header and tokens
    uint8_t keyword = tkEnd;     // the first token's kind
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

// One call's view of its method's lines (lines 1..count).
class MethodLines {
public:
    MethodLines(Handle lines, int32_t count);
    int32_t Count() const { return fCount; }
    DecodedLine& Line(int32_t line) {
        const uint32_t i = uint32_t(line - 1);
        if ((fChecked[i / 64] >> (i % 64) & 1) == 0) Check(i);
        return fLines[i];
    }
    CodeHandle At(int32_t line) { return InRange(line) ? Line(line).code : 0; }
    uint8_t Keyword(int32_t line) { return InRange(line) ? Line(line).keyword : uint8_t(tkEnd); }

private:
    bool InRange(int32_t line) const { return line >= 1 && line <= fCount; }
    void Check(uint32_t index);
    Handle fList;
    int32_t fCount;
    DecodedMethod* fMethod;
    DecodedLine* fLines;
    uint64_t fFew[1] = {};
    std::vector<uint64_t> fMany;
    uint64_t* fChecked;
};

// Runs a line as RunCode runs it at the frame: as a statement, or as an
// expression into result; from its decoded form when it has one.
void RunLineStatement(DecodedLine& line, MethodCallFrame* frame, CallTables& tables);
void RunLineExpression(DecodedLine& line, MethodCallFrame* frame, CallTables& tables, LangValue& result);

// Whether lines run from their decoded form (the default); the tests that
// hold the decoded form to the tokens turn it off for the tokens' answers.
void UseDecodedLines(bool on);

// Decoded code replaced while methods ran is freed once none runs.
void ReleaseRetiredDecodedCode();
// Forgets every decoded method (the interpreter's reset).
void ForgetDecodedCode();

}  // namespace lang
