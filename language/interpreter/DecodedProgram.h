// The decoded program of one line, shared by the files that decode and run
// it: a line's expressions as chains of operands folded left to right, the
// variable slots they read, the project method calls they make and their
// text constants.
#pragma once

#include <cstdint>
#include <vector>

#include "language/interpreter/DecodedCode.h"
#include "language/interpreter/InterpreterInternal.h"
#include "language/interpreter/PluginCalls.h"
#include "language/values/CommandLookups.h"

namespace lang {

struct CommandTraits;

namespace decoded {

enum class TermKind : uint8_t {
    kNumber,
    kText,
    kVariable,
    kParameter,
    kNested,
    kCall,
    kField,
    kCommand,
    kPointer,
    kElement,  // an element of a variable by one index: its slot, and the index's expression in inner
    // What the pointer a variable (its slot) or a parameter (its number, inner 1) holds
    // designates, read behind its "->" (which tokenStart and behind give).
    kPointed
};

// One operand of a left-to-right chain, with the operator it is folded in by.
struct Term {
    TermKind kind = TermKind::kNumber;
    uint8_t op = kOpTimes;
    bool negate = false;
    bool lends = false;      // an element whose index runs no code: a text variable before it is read shared
    int16_t tokenStart = 0;  // the cursor's last token once the operand is read
    int16_t behind = 0;      // a dereference's: where its "->" ends
    int32_t index = 0;       // slot (a variable's, a pointer's to it), parameter number, nested expression, call or text
    int32_t inner = 0;       // an element's index expression
    uint8_t head[kValueHeadBytes] = {};
};
static_assert(sizeof(Term) == 40, "a chain's terms are read in turn at every run");

struct Expression {
    int32_t first = 0;
    int32_t count = 0;
    int16_t endTokenStart = 0;  // the token that ended it
    bool separator = false;     // it ended at ";"
    bool closing = false;       // it ended at ")"
    bool numbers = false;       // constants and variables only: first tried as plain numbers
    bool parenthesis = false;   // the line's own, read in the one parenthesis it is
    bool nests = false;         // one of its operands is a parenthesis
    bool movesDate = false;     // a call's argument last folded as a date moved (FoldArgument)
    bool lone = false;          // one text constant or one pointer, standing alone (IsLoneOperand)
    // A call's argument laid out once when decoded, folded from its steps at every call
    // instead of from its terms (0 steps: not laid out): its numbers (LineProgram::argumentSteps)
    // and, when it may move a date, the moves after its date (LineProgram::dateMoves).
    int16_t stepCount = 0;
    int16_t moveCount = 0;
    int32_t steps = 0;
    int32_t moves = 0;
};

struct Call {
    uint8_t name[32] = {};
    int16_t nameTokenStart = 0;
    std::vector<int32_t> arguments;  // expressions
    bool numbers = true;             // every argument is first tried as plain numbers
    bool straight = false;           // every argument is tried as numbers, stands alone or is a command alone
    bool commands = false;           // a command's call alone among the arguments
    ResolvedCall resolved;           // the method the name was last found to be
};

// A plug-in command's call statement: its token's name and place, and its
// arguments (each a variable slot when it stands alone, else an expression).
struct PluginCall {
    uint8_t name[kPluginCommandNameField] = {};
    int16_t tokenStart = 0;
    int16_t after = 0;  // behind the command's token, where the token reader goes on
    bool parenthesized = false;
    bool allAlone = false;  // every argument is a variable standing alone
    int16_t openParenStart = 0;
    std::vector<DecodedPluginArgument> arguments;
    std::vector<int32_t> indexes;
    PluginResolution resolved;
};

// A built-in command's call: its token's number and place, and the value
// of each argument (from its start to behind the ";" or ")" that ends it)
// as a decoded expression. The argument parser still walks the tokens.
struct CommandArgument {
    int16_t start = 0;
    int16_t end = 0;
    int32_t expression = 0;
    int32_t field = -1;  // a field, a parameter or a variable standing alone: its node, where its token ends, and the token behind it
    int16_t fieldEnd = 0;
    uint8_t behindKind = 0;
    int16_t behindEnd = 0;
    bool lendsText = false;  // a variable alone, whose text the command reads where it lies
    bool textInValue = false;  // a text constant alone, which the command reads in the value itself
    mutable VariablePlace place;  // where that variable alone was found last
};
// One step of an argument's numbers laid out once with its call's plan: an operand of a chain
// (a constant read at the plan, its sign applied; a variable's slot; a parameter's number) or
// the end of a parenthesis, folded by its operator into the chain it stands in. A chain's first
// step starts it (a parenthesis's first one a chain of its own), as the fold reads them.
struct FoldStep {
    static constexpr int32_t kMostChains = 4;  // deeper parentheses are folded from their terms
    enum Source : uint8_t { kConstant, kVariable, kParameter, kClose };
    uint8_t source = kConstant;
    uint8_t op = kOpTimes;
    bool first = false;
    bool negate = false;
    uint8_t kind = 0;   // a constant's: a longint or a real
    int32_t index = 0;  // a variable's slot, a parameter's number
    int32_t i = 0;
    double d = 0;
    double real = 0;  // a constant's value as a real folds it with a real
};
static_assert(sizeof(FoldStep) == 32, "a plan's steps are read in turn at every call");

// One operand after the date of a call's argument that moves a date ($d+($i%7)): its operator
// and sign, and its number laid out as steps (LineProgram::argumentSteps) that fold it alone.
struct DateMove {
    uint8_t op = kOpPlus;
    bool negate = false;
    int16_t count = 0;
    int32_t first = 0;
};

// A call of a text command that only answers (see AnswersOnly), given a value for each node
// of a syntax that is a chain of values (its last, optional, node may be left out): what its
// argument walk checks of the syntax, made once for the syntax loaded.
struct ValuePlan {
    static constexpr int32_t kMost = 4;
    uint32_t generation = 0;  // the syntax's it was made for (0: not yet made)
    bool usable = false;      // else the call runs as the parser walks it
    int32_t count = 0;
    uint8_t kinds[kMost] = {};
    bool needsSeparator[kMost] = {};
    // How each argument is read, decided once for the plan. One constant gives the same value
    // at every call: made once, as its fold or its head's copy makes it and its node takes it
    // (kConstant), or found refused by its node or its separator (kRefused: the call runs as
    // the parser walks it, as it does for any argument its separator fails). Numbers are
    // folded (kFolded), a text constant alone a text command takes is made in the value
    // (kTextInValue); anything else is evaluated (kRead).
    enum : uint8_t { kRead, kConstant, kRefused, kFolded, kTextInValue };
    uint8_t read[kMost] = {};
    uint8_t heads[kMost][kValueHeadBytes] = {};
    // Where the walk over the arguments leaves the cursor: the last one's end, the token that
    // ended it, and whether that was a ";" or a ")".
    int16_t end = 0;
    int16_t endTokenStart = 0;
    uint8_t endSeparator = 0;
    uint8_t endClosing = 0;
    syntax::SyntaxEntryHeader* entry = nullptr;
    const CommandTraits* traits = nullptr;
    // Every argument one FoldValueArguments may read (kConstant, kFolded or kTextInValue).
    bool folds = false;
    // Whether the steps of each folded argument (below) are one chain, no parenthesis among
    // them: folded without the chains around it. Beside folds, in room the plan has anyway.
    bool oneChain[kMost] = {};
    // The steps of each folded argument, laid out from its terms with the plan (stepCount 0: a
    // shape left to the fold of its terms).
    std::vector<FoldStep> steps;
    int16_t stepFirst[kMost] = {};
    int16_t stepCount[kMost] = {};
};
struct CommandCall {
    int16_t number = 0;
    int16_t tokenStart = 0;
    int16_t after = 0;  // behind the command's token, where the parser starts
    uint8_t afterKind = 0;  // the token there, and where it ends
    int16_t afterEnd = 0;
    int16_t end = 0;  // behind its list, where the decoded operands go on
    bool parenthesized = false;
    std::vector<CommandArgument> arguments;
    // The argument parser's walk, when it read only fields standing alone.
    mutable RecordedWalk walk;
    mutable ValuePlan plan;
};

}  // namespace decoded

struct LineProgram {
    enum Kind : uint8_t {
        kCondition,
        kAssignVariable,
        kAssignParameter,
        kPluginStatement,
        kAssignField,
        kCommandStatement,
        kCallStatement,  // a method's call standing alone: root is the one call
        // What the pointer of a variable (target its slot) or a parameter (target its number,
        // byParameter) designates assigned: its target parsed as the statement reader parses it.
        kAssignPointed
    } kind = kCondition;
    bool byParameter = false;
    int32_t root = 0;    // the expression evaluated
    int32_t target = 0;  // the variable's slot, the parameter's number, the statement's plug-in call, field or command
    bool join = false;   // a variable's assignment of a text variable joined with a text constant
    // A variable's assignment of a project method call, alone or added to or taken from a
    // variable first (AssignCallSum).
    bool sumsCall = false;
    // A variable's assignment of itself joined with the answer of a command that only answers
    // (see AnswersOnly), the line calling nothing else that could change a variable.
    bool append = false;
    std::vector<decoded::Term> terms;
    std::vector<decoded::Expression> expressions;
    std::vector<VariableSlot> slots;
    std::vector<decoded::Call> calls;
    std::vector<decoded::PluginCall> plugins;
    std::vector<std::vector<uint8_t>> texts;
    std::vector<decoded::CommandCall> commands;
    std::vector<LangValue> fields;  // field-reference nodes and the designators of parameters alone
    std::vector<decoded::FoldStep> argumentSteps;  // the calls' arguments laid out (Expression::steps)
    std::vector<decoded::DateMove> dateMoves;
    // It reaches fields, commands or elements of arrays: it runs locked and
    // as its method, like a line with calls.
    bool engine = false;
    // A statement that reads or assigns through pointers (kPointed, kAssignPointed): it calls
    // nothing, and runs decoded only while each of those variables and parameters holds a
    // pointer. Its kind is then kAssignField, which runs apart from the lines run most, and
    // pointedKind its own.
    bool pointed = false;
    Kind pointedKind = kCondition;
    // A kAssignPointed's ":=": where it starts and ends.
    int16_t assignStart = 0;
    int16_t assignEnd = 0;
    // The syntax its calls deeper than its own expression were read against (0: none such).
    uint32_t syntaxGeneration = 0;
    // A statement assigning a variable or a parameter that calls nothing and reaches no field
    // or command (RunPlainStatement runs it).
    bool plain = false;
    // A plain statement of a shape met most, which RunPlainStatement tries first without the
    // general steps: a variable then constants folded into a variable, or a join.
    enum Lean : uint8_t { kNotLean, kLeanNumbers, kLeanJoin } lean = kNotLean;
};

// Whether the line's statement was decoded and is plain.
inline bool PlainStatement(const DecodedLine& line) { return line.statement != nullptr && line.statement->plain; }

}  // namespace lang
