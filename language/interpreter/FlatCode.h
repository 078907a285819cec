// A scanned method's lines as one list of steps: each line's start (the
// yield and the tests the walk makes at every line), its control keyword
// with the lines it goes to found once, and its statement or condition,
// either quick (QuickLines.h: typed steps over registers, with the line as
// before to fall back on) or run as before. The flat walk runs them as the
// scanned walk runs the lines, with the same loop records, and hands the
// rest of a call to the scanned walk when a line changed under it or a
// debugger hook was set.
#pragma once

#include <cassert>
#include <cstdint>
#include <iterator>
#include <vector>

#include "language/interpreter/DecodedCode.h"
#include "language/interpreter/NumberFolds.h"
#include "language/interpreter/RecordAccess.h"

namespace lang {

namespace flat {

// The steps, in the order of Op (the walk's dispatch table follows it).
#define Q7_FLAT_STEPS(X)                                                                                 \
    /* the walk's steps */                                                                               \
    X(kLine)       /* a line's start; bail: its line as before, when quick steps may not run; x: its */ \
                   /* value functions, other: 1 when it makes the yields of the lines counted */      \
    X(kStatement)  /* a statement's line as before, its kill and edit checks and the handler after it; */ \
                   /* x: kKeepsSlots when the slots found may still hold after it; next: the next */    \
                   /* line's start */                                                                    \
    X(kNothing)    /* empty, a comment, End if, End case; next: the next line's start */                  \
    X(kIf)         /* x: where a condition that is not true goes */                                      \
    X(kGoto)       /* Else and a case branch reached after its lines: x, next: its start */              \
    X(kWhile)      /* x: past its End while */                                                           \
    X(kEndWhile)   /* other: its While's line (-1: none known), next: that line's start */              \
    X(kRepeat)                                                                                           \
    X(kUntil)                                                                                            \
    X(kFor)                                                                                              \
    X(kEndFor)     /* x: the slot of its For's counter (-1: none), other: the line after its For, */     \
                   /* next: that line's start */                                                         \
    X(kUntilOpen)  /* an Until line's quick steps go on only with a loop open */                         \
    X(kArm)        /* a Case of branch whose condition is quick; bail: its condition as before */        \
    X(kCaseBranch) /* a Case of branch's condition as before: next when true, other when not */          \
    X(kExit)       /* past the last line */                                                              \
    /* quick steps (bail: their line as before) */                                                       \
    X(kConstant)     /* r[a] := constants[x] */                                                          \
    X(kVariable)     /* r[a] := the variable of slot x */                                                \
    X(kParameter)    /* r[a] := $x */                                                                    \
    X(kElement)      /* r[a] := element r[b] of the array of slot x */                                   \
    X(kElement2)     /* r[a] := element r[c] of row r[b] of the array of slot x */                       \
    X(kNegate)       /* r[a] := -r[a] */                                                                 \
    X(kFold)         /* r[a] := r[a] fold (-)r[b] */                                                     \
    X(kFoldConstant) /* r[a] := r[a] fold constants[x] (its sign already in it) */                       \
    /* r[a] := r[a] op r[b] (R), constants[x] (K) or the variable of slot x (V), for the number */       \
    /* operators in the order of kNumberOperators */                                                     \
    X(kAddR) X(kAddK) X(kAddV)                                                                           \
    X(kSubR) X(kSubK) X(kSubV)                                                                           \
    X(kDivR) X(kDivK) X(kDivV)                                                                           \
    X(kMulR) X(kMulK) X(kMulV)                                                                           \
    X(kLtR) X(kLtK) X(kLtV)                                                                              \
    X(kGtR) X(kGtK) X(kGtV)                                                                              \
    X(kEqR) X(kEqK) X(kEqV)                                                                              \
    X(kNeR) X(kNeK) X(kNeV)                                                                              \
    X(kLeR) X(kLeK) X(kLeV)                                                                              \
    X(kGeR) X(kGeK) X(kGeV)                                                                              \
    X(kModR) X(kModK) X(kModV)                                                                           \
    X(kStoreVariable)  /* the variable of slot x := r[a], then next */                                   \
    X(kStoreParameter) /* $x := r[a], then next */                                                       \
    X(kStoreElement)   /* element r[b] of the array of slot x := r[a], then next */                      \
    X(kStoreElement2)  /* element r[c] of row r[b] of the array of slot x := r[a], then next */          \
    X(kIfTest)         /* r[a] a boolean: next when true, other when false */                            \
    X(kWhileTest)      /* the same, its loop opened when true */                                         \
    X(kUntilTest)      /* r[a] a boolean: the loop's next pass when false, next (it closed) when true */ \
                       /* (x: its Repeat's line, -1: none known; other: the start of the line after) */ \
    X(kCaseTest)       /* r[a] a boolean: next when true, other (the next branch) when false */ \
    X(kFunction)       /* r[a] := value function x of r[a] (and r[a+1]), taken as nodes b (and c) */ \
    X(kField)          /* r[a] := the number field of field slot x */                                    \
    X(kStoreField)     /* the number field of field slot x := r[a], then next */                         \
    X(kDeclare)        /* declaration x of parameters standing alone that hold its kind, then next; */ \
                       /* other: 1 + the run of declaration lines it starts (0: none) */           \
    X(kCaseTable)      /* a Case of whose branches all test the longint of slot x against whole */     \
                       /* constants: case table other; bail: its branches one after the other */       \
    X(kBumpVariable)   /* kVariable, first of the three steps of "v:=v+c" (c whole: other, signed): */ \
                       /* the three at once on a longint, else kVariable itself */                    \
    X(kCompareVariable) /* kVariable before a condition's step comparing its register (fold: the */   \
                        /* operator, c: its answers below, at and above) with constant other (b 1; */ \
                        /* 3: a whole real under the tolerance) or slot other (b 2): two longints */ \
                        /* compared at once, else kVariable */                                        \
    X(kCompareAlone)    /* kCompareVariable that is the whole of its condition: its test (two steps */ \
                        /* on, an If's or a Case of branch's) answered at once by two longints, */    \
                        /* else kCompareVariable */                                                   \
    X(kVariableModK)    /* kVariable before a kModK of its register: a longint taken modulo the */    \
                        /* whole constant at once, else kVariable itself; c: added to a register */   \
                        /* stored next, its remainder left a longint when a declared one is stored */ \
    X(kTextLength)      /* r[a] := Length of the text the variable of slot x holds, as kFunction */ \
    X(kTextPosition)    /* r[a] := Position of one text in another (textPositions[x]), as kFunction; */ \
                        /* b: the Characters among its operands, each a value function before it */ \
    X(kElementOfVariable) /* kVariable before a kElement indexed by its register: element of the */ \
                          /* array of slot other at the longint at once, else kVariable itself */ \
    X(kElement2OfVariables) /* kVariable, kVariable before a kElement2 indexed by their registers: */ \
                            /* its element at the two longints at once, else kVariable itself */     \
    X(kVariableMovedByK) /* kVariable before a kAddK (or a kSubK: negate) of real constant other on */ \
                         /* its register: a longint's or a real's sum at once, else kVariable */      \
    X(kWholeDivK)        /* kFoldConstant of the integer division by constant x, whole and not zero */ \
                         /* (other): a longint's floor of the quotient at once, else kFoldConstant */ \
    X(kSelectionCount)   /* r[a] := Records in selection of table x, as kFunction (b 1: its body */ \
                         /* is not known to keep the code) */                                         \
    X(kAppendCharacter)  /* the text variable of slot x := itself + Character(r[a]) (its node b), */  \
                         /* the character joined in the variable's own block, then next */            \
    X(kStoreText)        /* the text variable of slot x := the text command textCalls[other] of its */ \
                         /* operands, then next */                                                     \
    X(kVariableScaledByK) /* kVariableMovedByK of a kMulK (or a kDivK: negate): the product (quotient) */ \
    X(kAccumulate)       /* the kAddR of "v:=v+(...)" before its store, the read of v first dropped: */ \
                         /* r[a] := the variable of slot x + r[b], two longints or reals stored at */ \
                         /* once, else read, added and stored by the store next */                   \
    X(kCompareRemainder) /* kCompareVariable of the variable taken modulo a whole constant (s[1], a */ \
                         /* kModK) and compared (s[2]) with a whole constant other, the tolerance */ \
                         /* below one: a longint's remainder compared at once (negate: the modulus */ \
                         /* a power of two above 1), else kVariable */                              \
    X(kAccumulateField)  /* the kAddR of "[T]f:=[T]f+(...)" before its store, the field's read first */ \
                         /* dropped: the number field of field slot x given its sum with r[b] of a */ \
                         /* longint or a real at once, and its line ended */                        \
    X(kAccumulateElement) /* the kAddR of "a{v}:=a{v}+(...)" before its store, the element's read */ \
                          /* first dropped: element r[c] of the array of slot x given its sum with */ \
                          /* r[b] (into r[a]) at once, and its line ended */                       \
    X(kStoreElement2AtVariables) /* kStoreElement2 at the indexes slots b and c hold, their reads */   \
                                 /* first dropped */                                            \
    X(kWholeModK)        /* kModK of a whole constant stored into an element at once: a longint's */ \
                         /* remainder left whole */                                                 \
    X(kParameterToField) /* kParameter of "[T]f:=$x", the store next: a text given to an alpha */  \
                         /* field, or a number, date or boolean to its cell, at once and its line */ \
                         /* ended, else kParameter itself */                                       \
    X(kScaleVariable)    /* kVariable, first of the four steps of "v:=(v*m)+k" (m whole, at most */  \
                         /* 2^20 either way; k whole and signed: other; b: bit 0 m a real, bit 1 k */ \
                         /* a real): the four at once on a longint, declared when the sum is a real, */ \
                         /* else kVariable itself */                                                \
    X(kDivideVariable)   /* kVariable, first of the three steps of "v:=v\d" (d whole, not zero: */  \
                         /* other; b: its power of two when it is one above 1, else 0): the three */ \
                         /* at once on a declared longint, else kVariable itself */                \
    X(kAccumulateRemainder) /* kVariableModK of "v:=v+(w%k)", its remainder left whole: the four */ \
                            /* steps at once on longints, v declared, else kVariableModK itself */ \
    X(kCompareAloneWhile)   /* kCompareAlone before a kWhileTest */                              \
    X(kCompareAloneUntil)   /* kCompareAlone before a kUntilTest */                              \
    X(kStoreRemainder)      /* kVariableModK of "v:=w%k" (b 0) or "v:=(w%k)+c" (b 1, c whole: s[2], */ \
                            /* negate: minus), v declared: the steps at once on longints, else */ \
                            /* kVariableModK itself */                                             \
    X(kStoreElementAtVariable) /* kStoreElement at the index slot other holds, its read first */     \
                               /* dropped */                                                     \
    X(kAccumulateElementAtVariable) /* kAccumulateElement at the index slot other holds, its */    \
                                    /* read first dropped */                                       \
    X(kVariableWithVariable) /* kVariable before a kAddV, kSubV or kMulV (fold: its operator) of */ \
                             /* slot other on its register: two longints' answer at once, else */ \
                             /* kVariable itself */                                           \
    X(kFunctionOfVariable) /* kVariable before a kFunction of its register, the square root or an */ \
                           /* elementary function (fold 1: the square root): a longint's or a */   \
                           /* real's answer at once, else kVariable itself */                     \
    X(kQueryLine)          /* a query line's call of queryCalls[x] on the value in r[a], made as its */ \
                           /* line's kept walk makes it, then its line ended as a statement's; */      \
                           /* bail: its line as before, until that walk is kept; next: the next */ \
                           /* line's start */ \
    X(kCallLine)           /* "m(...)", "v:=m(...)" or "v:=v+m(...)" (or minus) of a project method */ \
                           /* m: the call of callLines[x], its arguments of numbers in the registers */ \
                           /* the steps before it filled, then its line ended as a statement's; */ \
                           /* bail: its line as before; next: the next line's start */ \
    X(kParameterTest)      /* kParameter, the whole of an If's or a Case of branch's condition: a */ \
                           /* boolean's test (the next step) answered at once, else kParameter */ \
    X(kDatePartOfParameter) /* kParameter before a kFunction taking a part of the date in its */ \
                            /* register: a date's part at once, else kParameter itself */

enum class Op : uint8_t {
#define Q7_FLAT_STEP_ENUM(name) name,
    Q7_FLAT_STEPS(Q7_FLAT_STEP_ENUM)
#undef Q7_FLAT_STEP_ENUM
};

// The operators with steps of their own, their first step's op, and the step of an operator's
// operand source (0 a register, 1 a constant, 2 a variable); kExit for any other operator.
inline constexpr uint8_t kNumberOperators[] = {kOpPlus, kOpMinus, kOpDivide, kOpTimes, kOpLess, kOpGreater,
                                               kOpEqual, kOpNotEqual, kOpLessOrEqual, kOpGreaterOrEqual, kOpModulo};
inline constexpr Op NumberFoldOp(uint8_t op, int32_t source) {
    for (size_t k = 0; k < std::size(kNumberOperators); ++k)
        if (kNumberOperators[k] == op) return Op(uint8_t(Op::kAddR) + 3 * k + size_t(source));
    return Op::kExit;
}
static_assert(NumberFoldOp(kOpModulo, 2) == Op::kModV && NumberFoldOp(kOpLessOrEqual, 0) == Op::kLeR);

struct Step {
    Op op = Op::kExit;
    uint8_t a = 0, b = 0, c = 0;  // registers
    uint8_t fold = 0;             // the operator
    bool negate = false;
    int16_t line = 0;
    int32_t x = 0;      // a constant, a slot or a parameter; the line a walk step goes to
    int32_t next = 0;   // the step where the walk goes on
    int32_t other = 0;  // the step when a test is false
    int32_t bail = 0;   // the step that runs the line (or the branch's condition) as before
    Handle code = 0;    // the line's code, for the frame's current code
    // Bit 0 (next), bit 1 (other): where that goes is the start of a line that makes no
    // yields, which a quick step going there in a clean run makes itself. Bit 4 (next), bit 5
    // (other): the start of a line that makes the yields counted and calls no value function
    // (a loop's end), which such a step makes itself while the room lasts. kOnlyDeclaredLeft
    // and kIndexLeft, on a line's last quick step: see there.
    uint32_t plain = 0;
};
// Of a line's last quick step: its line's steps read no element, no dereference and call no
// value function, so that they leave its end nothing but the last read's declared flag (no
// index or scope pending, no yield), and the line's state only that to make fresh again.
inline constexpr uint32_t kOnlyDeclaredLeft = 4;
// The same, but for elements read among them (none through a pointer): the last one's index is
// pending too, and that flag is set.
inline constexpr uint32_t kIndexLeft = 8;
static_assert(sizeof(Step) == 32, "a step is found by a shift");
// Of a kStatement: its line is a command that changes only variables no slot names, and
// reads and moves nothing a slot holds, so that when nothing else ran and it left nothing to
// test the next line's start goes on with the slots as found.
inline constexpr int32_t kKeepsSlots = 1;

// A variable quick steps name, with its record found once for each epoch (see
// Program::epoch): no block moves while only quick steps run, so its bytes, and those of
// the elements of the array it holds, stay where they were found. Its steps read it
// without a look at the epoch: a slot not yet found in it is one forgotten.
struct alignas(128) Slot {  // found by a shift
    // The variable: named by the line, or (a dereference) by the pointer that the variable of
    // slot holder or the parameter holds, read again for each epoch.
    VariableSlot variable;
    int32_t holder = -1;
    int16_t holderParameter = -1;
    bool dereference = false;  // either holder is set: read at every read's note
    bool Dereference() const {
        assert(dereference == (holder >= 0 || holderParameter >= 0));
        return dereference;
    }
    uint64_t epoch = 0;
    uint8_t* data = nullptr;  // null: no record
    int32_t size = 0;
    uint8_t* block = nullptr;  // an array's elements (null: none)
    int32_t blockSize = 0;
    // What a variable of a longint, a real or a boolean holds (kind 0: anything else), which
    // only a step that bails out could change.
    uint8_t kind = 0;
    bool declared = false;
    // The array's kind and how many of its elements (or a two-dimensional one's rows), from 0,
    // lie within its block: fixed while its block is, as only lines run as before resize it.
    uint8_t arrayKind = 0;
    int32_t elements = 0;
    uint8_t* value = nullptr;  // its value's head
    // A two-dimensional array's row last read or written (-1: none, and then no elements: a
    // row index of -1 is taken for the row held), its kind, its elements within its block and
    // that block, fixed while only quick steps run.
    int32_t row = -1;
    int32_t rowElements = 0;
    uint8_t* rowBlock = nullptr;
    uint8_t rowKind = 0;
    // Made to hold no record until found again: every read of a slot tests its record, its
    // kind or its array's elements first, and fails on these.
    void Forget() {
        data = nullptr;
        block = nullptr;
        kind = 0;
        elements = 0;
        row = -1;
        rowElements = 0;
    }
};
static_assert(sizeof(Slot) == 256, "the name, what the steps read, a row");

// A table's number field quick steps name, found once for each epoch as a slot's record is.
struct FieldSlot {
    int16_t table = 0;
    int16_t field = 0;
    int32_t beside = -1;  // the slot named before of the same table (-1: none), whose record it shares
    uint64_t epoch = 0;
    bool found = false;
    QuickFieldCell cell;
};

// A type declaration of parameters standing alone (each $n, n >= 0): the command, the kind it
// gives, and the parameters in the order the line names them.
struct Declaration {
    static constexpr int32_t kMost = 6;  // as many as a walk of fields alone keeps
    int16_t command = 0;
    uint8_t kind = 0;
    bool emptyScalar = false;  // its kind's empty value is a scalar's (EmptyDeclaredScalar)
    // Its line's kept walk found to be the declaration's (see kDeclare), and whether that walk
    // resets the pending indexes.
    bool walkChecked = false;
    bool resetPending = false;
    int32_t count = 0;
    int16_t parameters[kMost] = {};
    int16_t highest = 0;  // the highest of them
};

// Declaration lines that follow each other, each one declaration and nothing else, no
// parameter named twice among them: once every line's walk is known (see kDeclare), a call
// whose parameters all hold their declared kinds (or are undefined, of a kind whose empty
// value is a scalar) has them checked, emptied and counted at once, the later lines' starts
// included, as the lines one after the other would leave them.
struct DeclarationRun {
    struct Entry {
        int32_t at = 0;  // where its parameter's value lies in the block, by bytes
        uint8_t kind = 0;
        bool emptyScalar = false;
        LangValue& In(LangValue* values) const {
            return *reinterpret_cast<LangValue*>(reinterpret_cast<uint8_t*>(values) + at);
        }
    };
    struct Line {
        int32_t declaration = 0;  // its declaration
        int32_t step = 0;         // and that declaration's step
        uint32_t functions = 0;   // its start's value functions (x)
        int32_t entriesEnd = 0;   // past its parameters' entries
        bool resetThrough = false;  // whether it or a line before it resets the pending indexes
    };
    static constexpr int32_t kMostEntries = 32;  // one bit each
    std::vector<Entry> entries;  // the lines' parameters, line after line
    std::vector<Line> lines;
    int16_t highest = 0;   // the highest parameter named
    bool checked = false;  // every line's walk found to be its declaration's
    int32_t laterFunctions = -1;  // the value functions of each start after the first, when alike (-1: not)
    // The kinds of $0 to the highest, a byte each ($0 lowest), that its lines last
    // met whole (when kindsMet), and the entries those left to empty and to convert, by bit.
    static constexpr int32_t kMostKnown = 7;  // a highest above it keeps no kinds (8 bytes hold them)
    bool kindsMet = false;
    uint64_t metKinds = 0;
    uint32_t metEmpty = 0, metConverted = 0;
};

// A Case of whose branches each compare one variable with a whole constant, ($k=3): the
// branch a value takes (the first of its constant), found at once instead of by testing
// each branch in turn.
struct CaseTable {
    struct Branch {
        int32_t value = 0;
        int32_t line = 0;  // the branch's line: its lines start after it
        Handle code = 0;
    };
    std::vector<Branch> branches;  // by value, each value once
    Handle lastCode = 0;           // the last branch's line, tested last when none is taken
    int32_t after = 0;             // the step where the walk goes on when none is taken
    const Branch* Find(int32_t value) const {
        size_t low = 0, high = branches.size();
        while (low < high) {
            const size_t mid = (low + high) / 2;
            if (branches[mid].value < value)
                low = mid + 1;
            else
                high = mid;
        }
        return low < branches.size() && branches[low].value == value ? &branches[low] : nullptr;
    }
};

// Position of one text in another, its two operands each a text constant (held as a string
// value, which its body reads as the text it would be given), a text variable or a text
// parameter named alone, or the character of a number (its code in a register).
struct TextPosition {
    enum Source : uint8_t { kConstant, kVariable, kParameter, kCharacter };
    struct Operand {
        Source source = kConstant;
        int32_t index = 0;  // the slot, the parameter or the register
        uint8_t node = 0;   // a Character's node: the kind of number it takes
        LangValue constant;
    };
    Operand operands[2];
};

// A text command answering a text, its answer put in a text variable (kStoreText): one of
// those whose bodies read their texts where they lie and answer in a block of their own, each
// operand a text constant (held as a string value) for a node of texts or strings, a text
// variable or a text parameter named alone for a node of texts, or a number in a register
// for a node of numbers (1: taken as it is, 2: a longint made a real).
struct TextCall {
    static constexpr int32_t kMost = 4;
    enum Source : uint8_t { kConstant, kVariable, kParameter, kNumber };
    struct Operand {
        Source source = kConstant;
        int32_t index = 0;  // the slot, the parameter or the register
        uint8_t node = 0;   // a number node's kind
        LangValue constant;
    };
    int16_t command = 0;
    int32_t count = 0;
    Operand operands[kMost];
};

// A query line, "Query by criteria([T];[T]f;"op";value)" or its form within the selection: its
// command and its comparator, a text constant, held as the string value the argument parser
// makes of it. The nodes of its table and field are those its line's kept walk holds.
struct QueryCall {
    int16_t command = 0;
    uint8_t op = 0;  // the comparator its text names, as the command reads it
    LangValue comparator;
};

// A line whose statement is a project method's call, alone or summed into a variable
// (kCallLine): the register each argument's numbers are in, or kStandsAlone for an argument
// the call reads itself (a text constant, a pointer, a command's call), as the line's decoded
// call orders them.
struct CallLine {
    static constexpr uint8_t kStandsAlone = 0xFF;
    static constexpr int32_t kMost = 8;  // below CallStorage::kSizes
    int32_t count = 0;
    uint8_t registers[kMost] = {};
    const LineProgram* statement = nullptr;  // its line's decoded statement when made
};

struct Program {
    std::vector<Step> steps;
    std::vector<int32_t> starts;  // the step of each line's start, from line 1; then the exit
    int32_t count = 0;
    std::vector<decoded::Number> constants;
    std::vector<Slot> slots;
    std::vector<FieldSlot> fields;
    std::vector<Declaration> declarations;
    std::vector<DeclarationRun> declarationRuns;
    std::vector<CaseTable> caseTables;
    std::vector<TextPosition> textPositions;
    std::vector<TextCall> textCalls;
    std::vector<QueryCall> queryCalls;
    std::vector<CallLine> callLines;
    // Whether a step compares whole numbers under the tolerance (kCompareVariable's b 3, a
    // kCompareRemainder), which a clean run then finds small enough or not once.
    bool comparesWholes = false;
    // The commands' syntax the value functions' and the declarations' steps were read
    // against: they run only while it is the one loaded.
    uint32_t syntaxGeneration = 0;
    // Moved each time a walk's quick steps start again after anything else ran (a line as
    // before, a slow yield): a slot's record is found again once for the new epoch.
    uint64_t epoch = 1;
    // No slot reads through a pointer: after a line calling a project method (keepsOverCalls), or
    // any other statement's line run as before when there are slots (keepsOverStatements), the
    // slots found may be kept when the checks of StepKeepingSlotsOverStatement hold (the fields
    // found again).
    bool keepsOverCalls = false;
    bool keepsOverStatements = false;
    // The step where line n starts; past either end, the exit.
    int32_t Start(int32_t n) const { return n >= 1 && n <= count ? starts[size_t(n - 1)] : starts[size_t(count)]; }
};

}  // namespace flat

// Whether the scanned lines of a call may run flat: no debugger hook, no
// compiled code, decoded lines in use.
bool FlatWalkAllowed();
// The scanned walk of a call's lines, made flat (its frame current, its
// locals installed); line follows the current line as the walk's does.
void RunFlatLines(MethodLines& l, MethodCallFrame* frame, CallTables& tables, int16_t& line);

}  // namespace lang
