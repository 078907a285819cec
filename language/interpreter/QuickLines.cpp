// Quick lines: the reader that makes a line's tokens steps. It follows the
// evaluator's and the statement reader's walk over the tokens: operands
// folded left to right in the order they are read, a target's indexes read
// before its value.
#include "language/interpreter/QuickLines.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <string_view>

#include "engine/query/QueryLines.h"
#include "language/dispatch/CommandTable.h"
#include "language/dispatch/SyntaxResource.h"
#include "language/interpreter/Fields.h"
#include "language/values/DeclaredKinds.h"
#include "language/values/LangValueOps.h"
#include "platform/toolbox/HandleLock.h"

namespace lang::quick {

namespace {

using flat::Op;
using flat::Step;

inline constexpr int32_t kMaxNameLength = 31;

bool IsVariableToken(uint8_t kind) {
    return kind == tkProcessVariable || kind == tkLocalVariable || kind == tkInterprocessVariable;
}

uint8_t ScopeOfToken(uint8_t kind) {
    return kind == tkLocalVariable ? kScopeLocal : kind == tkInterprocessVariable ? kScopeInterprocess : kScopeProcess;
}

// The node of a command's syntax when it is its only one and stands alone (no alternative, no
// group, nothing after it); null for any other syntax.
const syntax::SyntaxNode* LoneSyntaxNode(int16_t command) {
    const syntax::SyntaxEntryHeader* entry = syntax::SyntaxEntryFor(command);
    if (entry == nullptr || entry->nodeCount != 1) return nullptr;
    const syntax::SyntaxNode* node = syntax::SyntaxNodeAt(entry, 1);
    if (node == nullptr || node->alternative != syntax::kNoNode || node->groupRole != syntax::kRolePlain ||
        node->next != syntax::kNoNode)
        return nullptr;
    return node;
}

class Reader {
public:
    Reader(flat::Program& program, CodeCursor& cursor) : fP(program), fC(cursor) {}

    bool Statement() {
        int16_t after = 0;
        const uint8_t* first = PeekToken(fC, after);
        const uint8_t kind = TokenKind(first);
        uint8_t last = tkEnd;
        bool throughParameter = false;
        if (kind == tkParameter && ParameterThroughPointer(first)) {
            CodeCursor probe = fC;
            Skip(probe);
            throughParameter = TokenKind(PeekToken(probe, after)) == tkPointer;
        }
        if (IsVariableToken(kind) || throughParameter) {
            int32_t slot = throughParameter ? -1 : Slot(ScopeOfToken(kind), first + kTokOffName);
            Skip(fC);
            bool dereference = false;
            if (TokenKind(PeekToken(fC, after)) == tkPointer) {
                // What the pointer designates is the target: the reference parser reads it first.
                Skip(fC);
                slot = throughParameter ? DereferenceSlot(-1, TokenWord(first, kTokOffParameter))
                                        : DereferenceSlot(slot, -1);
                dereference = true;
            }
            if (TokenKind(PeekToken(fC, after)) == tkOpenElement) {
                // The target's indexes are read first, as the reference parser reads them.
                Skip(fC);
                if (!Expr(0, last) || last != tkCloseElement) return false;
                bool two = false;
                if (TokenKind(PeekToken(fC, after)) == tkOpenElement) {
                    if (dereference) return false;
                    Skip(fC);
                    if (!Expr(1, last) || last != tkCloseElement) return false;
                    two = true;
                }
                if (TokenKind(NextToken(fC)) != tkAssign) return false;
                const uint8_t value = two ? 2 : 1;
                if (!Expr(value, last) || last != tkEnd) return false;
                Emit({.op = two ? Op::kStoreElement2 : Op::kStoreElement, .a = value, .b = 0, .c = 1, .x = slot});
                return true;
            }
            if (TokenKind(NextToken(fC)) != tkAssign) return false;
            if (!dereference && (AppendedCharacter(slot) || TextCallStored(slot))) return true;
            if (!Expr(0, last) || last != tkEnd) return false;
            Emit({.op = Op::kStoreVariable, .a = 0, .x = slot});
            return true;
        }
        if (kind == tkParameter) {
            const int16_t n = TokenWord(first, kTokOffParameter);
            if (n == kIndirectParameter || n < 0) return false;
            Skip(fC);
            if (TokenKind(NextToken(fC)) != tkAssign) return false;
            if (!Expr(0, last) || last != tkEnd) return false;
            Emit({.op = Op::kStoreParameter, .a = 0, .x = n});
            return true;
        }
        if (kind == tkCommand) return Declaration(TokenWord(first, kTokOffCommand));
        if (kind == tkField) {
            // A table's own field: an element or a character before ":=" is the token reader's.
            int32_t x = 0;
            if (!TableField(first, x)) return false;
            Skip(fC);
            if (TokenKind(NextToken(fC)) != tkAssign) return false;
            if (!Expr(0, last) || last != tkEnd) return false;
            Emit({.op = Op::kStoreField, .a = 0, .x = x});
            return true;
        }
        return false;
    }

    bool Condition() {
        uint8_t last = tkEnd;
        return Expr(0, last) && last == tkEnd;
    }

    // The counter of a For line: its slot, or -1 when the line names none in place.
    int32_t ForCounter() {
        Skip(fC);  // the For keyword
        if (TokenKind(NextToken(fC)) != tkOpenParen) return -1;
        const uint8_t* token = NextToken(fC);
        const uint8_t kind = TokenKind(token);
        int16_t after = 0;
        if (!IsVariableToken(kind) || TokenKind(PeekToken(fC, after)) != tkSeparator) return -1;
        return Slot(ScopeOfToken(kind), token + kTokOffName);
    }

    // A command statement of variables named alone: "command(v1;v2;...)" and nothing more.
    bool CommandOfVariables(int16_t& command, std::vector<VariableSlot>& variables) {
        const uint8_t* first = NextToken(fC);
        if (TokenKind(first) != tkCommand) return false;
        command = TokenWord(first, kTokOffCommand);
        if (TokenKind(NextToken(fC)) != tkOpenParen) return false;
        for (;;) {
            const uint8_t* token = NextToken(fC);
            if (!IsVariableToken(TokenKind(token))) return false;
            VariableSlot v;
            NameOf(ScopeOfToken(TokenKind(token)), token + kTokOffName, v);
            variables.push_back(v);
            const uint8_t after = TokenKind(NextToken(fC));
            if (after == tkCloseParen) break;
            if (after != tkSeparator) return false;
        }
        return TokenKind(NextToken(fC)) == tkEnd;
    }

    // "Command([T];[T]f;"op";value)" of a query command whose body is installed.
    bool QueryLine() {
        const uint8_t* first = NextToken(fC);
        if (TokenKind(first) != tkCommand) return false;
        flat::QueryCall call;
        call.command = TokenWord(first, kTokOffCommand);
        const CommandTraits& traits = CommandTraitsOf(call.command);
        if ((call.command != kQueryByCriteriaCommand && call.command != kQueryInSelectionCommand) ||
            traits.kind != CommandClass::kBody || traits.abortSkip || traits.folderGuard ||
            InstalledCommandBody(traits.body) == nullptr || TokenKind(NextToken(fC)) != tkOpenParen)
            return false;
        const uint8_t* table = NextToken(fC);
        if (TokenKind(table) != tkField || TokenKind(NextToken(fC)) != tkSeparator) return false;
        const LangValue tableNode = FieldNodeOfToken(table);
        if (tableNode.I16(kOffNodeTable) < 1 || tableNode.I16(kOffNodeField) != 0 || tableNode.I16(kOffNodeDepth) != 0)
            return false;
        const uint8_t* field = NextToken(fC);
        if (TokenKind(field) != tkField || TokenKind(NextToken(fC)) != tkSeparator) return false;
        const LangValue fieldNode = FieldNodeOfToken(field);
        if (fieldNode.I16(kOffNodeTable) < 1 || fieldNode.I16(kOffNodeField) < 1 || fieldNode.I16(kOffNodeDepth) != 0)
            return false;
        const uint8_t* comparator = NextToken(fC);
        if (TokenKind(comparator) != tkConstant || comparator[kTokOffValueKind] != kKindAlpha ||
            TokenKind(NextToken(fC)) != tkSeparator)
            return false;
        call.comparator.MakeUndefined();
        call.comparator.SetKind(kKindString);
        std::memcpy(call.comparator.bytes + kOffStringText, comparator + kTokOffText,
                    size_t(comparator[kTokOffText]) + 1);
        // The command reads no more of it than its first two characters.
        call.op = QueryComparatorOfText(std::string_view(reinterpret_cast<const char*>(comparator + kTokOffText + 1),
                                                         std::min<size_t>(comparator[kTokOffText], 2)));
        uint8_t last = tkEnd;
        if (!Expr(0, last) || last != tkCloseParen || TokenKind(NextToken(fC)) != tkEnd) return false;
        fP.queryCalls.push_back(call);
        Emit({.op = Op::kQueryLine, .a = 0, .x = int32_t(fP.queryCalls.size() - 1)});
        return true;
    }

    // The tokens of a line whose decoded statement is a project method's call (its arguments'
    // count and how it reads each known): the numbers of each argument of numbers into the
    // register of its place, then the call's step.
    bool CallLine(const CallArgument* how, int32_t count, const LineProgram* statement) {
        if (count < 1 || count > flat::CallLine::kMost || count + 2 >= kRegisters) return false;
        // The call is the statement's last operand: the tokens before it are the target and
        // the variable it is summed with, if any.
        for (;;) {
            const uint8_t kind = TokenKind(NextToken(fC));
            if (kind == tkMethodCall) break;
            if (kind == tkEnd) return false;
        }
        if (TokenKind(NextToken(fC)) != tkOpenParen) return false;
        flat::CallLine call;
        call.count = count;
        call.statement = statement;
        for (int32_t a = 0; a < count; ++a) {
            const uint8_t end = a + 1 == count ? tkCloseParen : tkSeparator;
            uint8_t last = tkEnd;
            if (how[a] == CallArgument::kAlone) {
                // Read by the call itself: one operand, passed over.
                call.registers[a] = flat::CallLine::kStandsAlone;
                do {
                    last = TokenKind(NextToken(fC));
                    if (last == tkEnd || last == tkOpenParen || last == tkOpenElement) return false;
                } while (last != tkSeparator && last != tkCloseParen);
            } else if (how[a] == CallArgument::kCommand) {
                // Evaluated by the call itself: a command and its arguments, passed over.
                call.registers[a] = flat::CallLine::kStandsAlone;
                int32_t depth = 0;
                for (;;) {
                    last = TokenKind(NextToken(fC));
                    if (last == tkEnd) return false;
                    if (last == tkOpenParen || last == tkOpenElement || last == tkOpenCharRef) {
                        ++depth;
                    } else if (depth > 0 &&
                               (last == tkCloseParen || last == tkCloseElement || last == tkCloseCharRef)) {
                        --depth;
                    } else if (depth == 0 && (last == tkSeparator || last == tkCloseParen)) {
                        break;
                    }
                }
            } else {
                call.registers[a] = uint8_t(a);
                if (!Expr(uint8_t(a), last)) return false;
            }
            if (last != end) return false;
        }
        if (TokenKind(NextToken(fC)) != tkEnd) return false;
        // Numbers only, read where they lie: nothing a line's end would have to leave beside
        // what the call's own line leaves.
        for (const Step& s : fSteps) {
            const bool fold = s.op >= Op::kAddR && s.op <= Op::kModV;
            const bool readsSlot = s.op == Op::kVariable || (fold && (int32_t(s.op) - int32_t(Op::kAddR)) % 3 == 2);
            if (!(fold || readsSlot || s.op == Op::kConstant || s.op == Op::kParameter || s.op == Op::kNegate ||
                  s.op == Op::kFold || s.op == Op::kFoldConstant || s.op == Op::kModK) ||
                (readsSlot && fP.slots[size_t(s.x)].Dereference()))
                return false;
        }
        fP.callLines.push_back(call);
        Emit({.op = Op::kCallLine, .x = int32_t(fP.callLines.size() - 1)});
        return true;
    }

    std::vector<Step>& Steps() { return fSteps; }

private:
    void Emit(const Step& step) { fSteps.push_back(step); }

    // A variable's name as its token holds it, cut as a record keeps it.
    static void NameOf(uint8_t scope, const uint8_t* tokenName, VariableSlot& v) {
        std::memset(v.name, 0, sizeof v.name);
        const int32_t n = std::min<int32_t>(tokenName[0], kMaxNameLength);
        v.name[0] = uint8_t(n);
        std::memcpy(v.name + 1, tokenName + 1, size_t(n));
        v.scope = scope;
    }

    int32_t Slot(uint8_t scope, const uint8_t* tokenName) {
        flat::Slot slot;
        NameOf(scope, tokenName, slot.variable);
        for (size_t i = 0; i < fP.slots.size(); ++i) {
            const VariableSlot& v = fP.slots[i].variable;
            if (v.scope == scope && std::memcmp(v.name, slot.variable.name, 32) == 0) return int32_t(i);
        }
        fP.slots.push_back(slot);
        return int32_t(fP.slots.size() - 1);
    }

    // The slot of what the pointer held by the variable of slot holder (or by the parameter)
    // designates.
    int32_t DereferenceSlot(int32_t holder, int16_t parameter) {
        for (size_t i = 0; i < fP.slots.size(); ++i)
            if (fP.slots[i].holder == holder && fP.slots[i].holderParameter == parameter) return int32_t(i);
        flat::Slot slot;
        slot.holder = holder;
        slot.holderParameter = parameter;
        slot.dereference = holder >= 0 || parameter >= 0;
        fP.slots.push_back(slot);
        return int32_t(fP.slots.size() - 1);
    }

    // A parameter of its own number followed by "->".
    bool ParameterThroughPointer(const uint8_t* token) const {
        const int16_t n = TokenWord(token, kTokOffParameter);
        return n != kIndirectParameter && n >= 0;
    }

    int32_t Constant(Number n) {
        if (n.kind == kKindReal && std::floor(n.d) == n.d && std::fabs(n.d) <= double(INT32_MAX)) {
            // A whole real keeps its value in whole for the modulo (see ModuloByWhole).
            n.i = int32_t(n.d);
            n.b = true;
        }
        for (size_t i = 0; i < fP.constants.size(); ++i) {
            const Number& c = fP.constants[i];
            if (c.kind == n.kind && c.i == n.i && c.b == n.b && c.year == n.year && std::memcmp(&c.d, &n.d, 8) == 0)
                return int32_t(i);
        }
        fP.constants.push_back(n);
        return int32_t(fP.constants.size() - 1);
    }

    // A longint, real or date constant's token as a number; false for any other constant.
    static bool ConstantOf(const uint8_t* token, Number& n) {
        if (TokenKind(token) != tkConstant) return false;
        n = Number{};
        switch (token[kTokOffValueKind]) {
            case kKindLongint:
                n.kind = kKindLongint;
                std::memcpy(&n.i, token + kTokOffValue, 4);
                return true;
            case kKindReal:
                n.kind = kKindReal;
                std::memcpy(&n.d, token + kTokOffValue, 8);
                return true;
            case kKindDate:
                n.kind = kKindDate;
                std::memcpy(&n.i, token + kTokOffValue, 4);
                std::memcpy(&n.year, token + kTokOffValue + 4, 2);
                return true;
            default: return false;
        }
    }

    // What the evaluator looks at behind an operand (a dereference, a character or a BLOB
    // byte) depends on the value: such an operand is not the reader's.
    bool PlainBehind() const {
        int16_t after = 0;
        const uint8_t next = TokenKind(PeekToken(fC, after));
        return next != tkPointer && next != tkOpenCharRef && next != tkOpenElement;
    }

    // One expression into r[reg], as EvaluateExpression reads it; last: the token that ended it.
    bool Expr(uint8_t reg, uint8_t& last) {
        if (reg + 2 >= kRegisters) return false;
        uint8_t pending = kOpTimes;
        bool expectOperand = true, negate = false, first = true;
        int32_t count = 0;
        for (;;) {
            const uint8_t* token = NextToken(fC);
            const uint8_t kind = TokenKind(token);
            last = kind;
            switch (kind) {
                case tkEnd:
                case tkSeparator:
                case tkCloseParen:
                case tkCloseElement:
                case tkCloseCharRef: return count > 0;
                case tkAssign:
                    if (!first) return false;
                    break;
                case tkOperator: {
                    const uint8_t op = token[kTokOffOperator];
                    if (expectOperand) {
                        if (op == kOpMinus)
                            negate = !negate;
                        else if (op != kOpTimes)
                            return false;
                    } else {
                        pending = op;
                        expectOperand = true;
                    }
                    break;
                }
                default: {
                    if (!IsOperandToken(kind)) return false;
                    Number constant;
                    if (count > 0 && ConstantOf(token, constant)) {
                        if (!PlainBehind()) return false;
                        if (negate) {
                            // As the fold signs its operand.
                            constant.i = int32_t(0u - uint32_t(constant.i));
                            constant.d = -constant.d;
                        }
                        const Op op = flat::NumberFoldOp(pending, 1);
                        Emit({.op = op != Op::kExit ? op : Op::kFoldConstant, .a = reg, .fold = pending,
                              .x = Constant(constant)});
                    } else if (count > 0 && !negate && IsVariableToken(kind) && PlainBehind() &&
                               flat::NumberFoldOp(pending, 2) != Op::kExit) {
                        Emit({.op = flat::NumberFoldOp(pending, 2), .a = reg,
                              .x = Slot(ScopeOfToken(kind), token + kTokOffName)});
                    } else {
                        const uint8_t into = count == 0 ? reg : uint8_t(reg + 1);
                        if (!Operand(token, into) || !PlainBehind()) return false;
                        if (count == 0) {
                            if (negate) Emit({.op = Op::kNegate, .a = reg});
                        } else {
                            const Op op = negate ? Op::kExit : flat::NumberFoldOp(pending, 0);
                            Emit({.op = op != Op::kExit ? op : Op::kFold, .a = reg, .b = into, .fold = pending,
                                  .negate = negate});
                        }
                    }
                    pending = kOpTimes;
                    negate = false;
                    expectOperand = false;
                    ++count;
                    break;
                }
            }
            first = false;
        }
    }

    bool Operand(const uint8_t* token, uint8_t reg) {
        const uint8_t kind = TokenKind(token);
        uint8_t last = tkEnd;
        if (Number n; ConstantOf(token, n)) {
            Emit({.op = Op::kConstant, .a = reg, .x = Constant(n)});
            return true;
        }
        int16_t after = 0;
        const bool throughParameter = kind == tkParameter && TokenKind(PeekToken(fC, after)) == tkPointer;
        if (IsVariableToken(kind) || throughParameter) {
            int32_t slot = throughParameter ? -1 : Slot(ScopeOfToken(kind), token + kTokOffName);
            bool dereference = false;
            if (TokenKind(PeekToken(fC, after)) == tkPointer) {
                if (throughParameter && !ParameterThroughPointer(token)) return false;
                // The operand is what the pointer designates.
                Skip(fC);
                slot = throughParameter ? DereferenceSlot(-1, TokenWord(token, kTokOffParameter))
                                        : DereferenceSlot(slot, -1);
                dereference = true;
            }
            if (TokenKind(PeekToken(fC, after)) != tkOpenElement) {
                Emit({.op = Op::kVariable, .a = reg, .x = slot});
                return true;
            }
            Skip(fC);
            if (!Expr(reg, last) || last != tkCloseElement) return false;
            if (TokenKind(PeekToken(fC, after)) != tkOpenElement) {
                Emit({.op = Op::kElement, .a = reg, .b = reg, .x = slot});
                return true;
            }
            // A row of an array a pointer designates is the evaluator's.
            if (dereference) return false;
            Skip(fC);
            if (!Expr(uint8_t(reg + 1), last) || last != tkCloseElement) return false;
            Emit({.op = Op::kElement2, .a = reg, .b = reg, .c = uint8_t(reg + 1), .x = slot});
            return true;
        }
        if (kind == tkParameter) {
            const int16_t n = TokenWord(token, kTokOffParameter);
            if (n == kIndirectParameter || n < 0) return false;
            Emit({.op = Op::kParameter, .a = reg, .x = n});
            return true;
        }
        if (kind == tkOpenParen) return Expr(reg, last) && last == tkCloseParen;
        if (kind == tkCommand) return Function(TokenWord(token, kTokOffCommand), reg);
        if (int32_t x = 0; kind == tkField && TableField(token, x)) {
            Emit({.op = Op::kField, .a = reg, .x = x});
            return true;
        }
        return false;
    }

    // The field slot of a field token naming a table's own field (no sub-table path).
    bool TableField(const uint8_t* token, int32_t& x) {
        const LangValue node = FieldNodeOfToken(token);
        const int16_t table = node.I16(kOffNodeTable), field = node.I16(kOffNodeField);
        if (table < 1 || field < 1 || node.I16(kOffNodeDepth) != 0) return false;
        for (size_t i = 0; i < fP.fields.size(); ++i)
            if (fP.fields[i].table == table && fP.fields[i].field == field) {
                x = int32_t(i);
                return true;
            }
        flat::FieldSlot slot;
        slot.table = table;
        slot.field = field;
        for (size_t i = fP.fields.size(); i-- > 0;)
            if (fP.fields[i].table == table) {
                slot.beside = int32_t(i);
                break;
            }
        fP.fields.push_back(slot);
        x = int32_t(fP.fields.size() - 1);
        return true;
    }

    // A value function of numbers or dates called as an operand, its token just read: its
    // arguments, each ending at ";" or at the ")" after the last, as its syntax (a chain of
    // number and date nodes) takes them; false for any other command, syntax or list.
    bool Function(int16_t command, uint8_t reg) {
        if (command == kTextLengthCommand) return TextLength(reg);
        if (command == kTextPositionCommand) return TextPosition(reg);
        if (command == kSelectionCountCommand) return SelectionCount(reg);
        const int32_t arity = QuickFunctionArity(command);
        const CommandTraits& traits = CommandTraitsOf(command);
        if (arity == 0 || reg + arity + 2 >= kRegisters || traits.kind != CommandClass::kBody || !traits.keepsCode ||
            traits.abortSkip || traits.folderGuard || InstalledCommandBody(traits.body) == nullptr)
            return false;
        const syntax::SyntaxEntryHeader* entry = syntax::SyntaxEntryFor(command);
        if (entry == nullptr || entry->nodeCount != arity) return false;
        uint8_t kinds[4] = {};
        for (int32_t i = 0; i < arity; ++i) {
            const syntax::SyntaxNode* node = syntax::SyntaxNodeAt(entry, i + 1);
            // A date node (5) for a date, a number node (1 or 2) for a number.
            const bool date = i == 0 && QuickFunctionTakesDate(command);
            if (node == nullptr || (date ? node->kind != 5 : node->kind != 1 && node->kind != 2) || node->optional ||
                node->alternative != syntax::kNoNode || node->groupRole != syntax::kRolePlain ||
                node->next != (i + 1 == arity ? syntax::kNoNode : uint16_t(i + 2)))
                return false;
            kinds[i] = node->kind;
        }
        int16_t after = 0;
        if (TokenKind(PeekToken(fC, after)) != tkOpenParen) return false;
        Skip(fC);
        for (int32_t i = 0; i < arity; ++i) {
            uint8_t last = tkEnd;
            if (!Expr(uint8_t(reg + i), last) || last != (i + 1 == arity ? tkCloseParen : tkSeparator)) return false;
        }
        fP.syntaxGeneration = syntax::SyntaxGeneration();
        Emit({.op = Op::kFunction, .a = reg, .b = kinds[0], .c = kinds[1], .x = command});
        return true;
    }

    // Length of a variable named alone, its token just read, when its syntax is the one node
    // of its text: the length of the text the variable holds.
    bool TextLength(uint8_t reg) {
        const CommandTraits& traits = CommandTraitsOf(kTextLengthCommand);
        if (traits.kind != CommandClass::kBody || !traits.keepsCode || traits.abortSkip || traits.folderGuard ||
            InstalledCommandBody(traits.body) == nullptr)
            return false;
        const syntax::SyntaxNode* node = LoneSyntaxNode(kTextLengthCommand);
        if (node == nullptr || node->optional) return false;
        int16_t after = 0;
        if (TokenKind(PeekToken(fC, after)) != tkOpenParen) return false;
        Skip(fC);
        const uint8_t* token = NextToken(fC);
        if (TokenKind(token) == tkParameter) {
            const int16_t n = TokenWord(token, kTokOffParameter);
            if (n == kIndirectParameter || n < 0 || !PlainBehind() || TokenKind(NextToken(fC)) != tkCloseParen)
                return false;
            fP.syntaxGeneration = syntax::SyntaxGeneration();
            Emit({.op = Op::kTextLength, .a = reg, .b = 1, .x = n});
            return true;
        }
        if (!IsVariableToken(TokenKind(token)) || !PlainBehind()) return false;
        const int32_t slot = Slot(ScopeOfToken(TokenKind(token)), token + kTokOffName);
        if (TokenKind(NextToken(fC)) != tkCloseParen) return false;
        fP.syntaxGeneration = syntax::SyntaxGeneration();
        Emit({.op = Op::kTextLength, .a = reg, .x = slot});
        return true;
    }

    // Records in selection of a table named alone, its token just read, when its syntax is the one
    // table node of its table: the count of the table's selection, read from its entry.
    bool SelectionCount(uint8_t reg) {
        const CommandTraits& traits = CommandTraitsOf(kSelectionCountCommand);
        if (traits.kind != CommandClass::kBody || traits.abortSkip || traits.folderGuard ||
            InstalledCommandBody(traits.body) == nullptr)
            return false;
        const syntax::SyntaxNode* node = LoneSyntaxNode(kSelectionCountCommand);
        if (node == nullptr || node->kind != kTableNode) return false;
        int16_t after = 0;
        if (TokenKind(PeekToken(fC, after)) != tkOpenParen) return false;
        Skip(fC);
        const uint8_t* token = NextToken(fC);
        if (TokenKind(token) != tkField) return false;
        const LangValue table = FieldNodeOfToken(token);
        if (table.I16(kOffNodeTable) < 1 || table.I16(kOffNodeField) != 0 || table.I16(kOffNodeDepth) != 0 ||
            TokenKind(NextToken(fC)) != tkCloseParen)
            return false;
        fP.syntaxGeneration = syntax::SyntaxGeneration();
        const uint8_t notesCode = traits.keepsCode ? 0 : 1;
        Emit({.op = Op::kSelectionCount, .a = reg, .b = notesCode, .x = table.I16(kOffNodeTable)});
        return true;
    }

    // Position of two texts each a text constant, a variable or a parameter named alone, its
    // token just read, when its syntax is a chain of text values that a list of two fills and
    // its body reads the evaluator's byte from no selector.
    bool TextPosition(uint8_t reg) {
        const CommandTraits& traits = CommandTraitsOf(kTextPositionCommand);
        if (traits.kind != CommandClass::kBody || !traits.keepsCode || traits.abortSkip || traits.folderGuard ||
            traits.stateSelector >= 0 || InstalledCommandBody(traits.body) == nullptr ||
            ValuesFillSyntax(kTextPositionCommand, 2) != syntax::SyntaxGeneration())
            return false;
        const syntax::SyntaxEntryHeader* entry = syntax::SyntaxEntryFor(kTextPositionCommand);
        for (int32_t i = 1; i <= 2; ++i) {
            const syntax::SyntaxNode* node = syntax::SyntaxNodeAt(entry, i);
            if (node == nullptr || (node->kind != 3 && node->kind != 4)) return false;
        }
        int16_t after = 0;
        if (TokenKind(PeekToken(fC, after)) != tkOpenParen) return false;
        Skip(fC);
        flat::TextPosition position;
        uint8_t characters = 0;
        for (int32_t k = 0; k < 2; ++k) {
            flat::TextPosition::Operand& operand = position.operands[k];
            const uint8_t* token = NextToken(fC);
            const uint8_t kind = TokenKind(token);
            if (kind == tkConstant && token[kTokOffValueKind] == kKindAlpha) {
                // The constant's characters as a string value: its body reads them as the text's.
                const uint8_t* text = token + kTokOffText;
                operand.source = flat::TextPosition::kConstant;
                operand.constant.MakeUndefined();
                operand.constant.SetKind(kKindString);
                std::memcpy(operand.constant.bytes + kOffStringText, text, size_t(text[0]) + 1);
            } else if (kind == tkParameter) {
                const int16_t n = TokenWord(token, kTokOffParameter);
                if (n == kIndirectParameter || n < 0) return false;
                operand.source = flat::TextPosition::kParameter;
                operand.index = n;
            } else if (IsVariableToken(kind)) {
                operand.source = flat::TextPosition::kVariable;
                operand.index = Slot(ScopeOfToken(kind), token + kTokOffName);
            } else if (kind == tkCommand && TokenWord(token, kTokOffCommand) == kCharacterCommand) {
                // Its code into a register of its own, read before the other operand.
                const uint8_t into = uint8_t(reg + 1 + k);
                uint8_t last = tkEnd;
                if (into + 2 >= kRegisters || !CharacterNode(operand.node) ||
                    TokenKind(PeekToken(fC, after)) != tkOpenParen)
                    return false;
                Skip(fC);
                if (!Expr(into, last) || last != tkCloseParen) return false;
                operand.source = flat::TextPosition::kCharacter;
                operand.index = into;
                ++characters;
            } else {
                return false;
            }
            if (!PlainBehind() || TokenKind(NextToken(fC)) != (k == 0 ? tkSeparator : tkCloseParen)) return false;
        }
        fP.syntaxGeneration = syntax::SyntaxGeneration();
        fP.textPositions.push_back(position);
        Emit({.op = Op::kTextPosition, .a = reg, .b = characters, .x = int32_t(fP.textPositions.size() - 1)});
        return true;
    }

    // "v:=v+Character(code)" of a variable v named alone, its ":=" just read, when Character's
    // body is one a quick step may call: the code's steps into r[0], then the join; false (the
    // cursor and the steps as they were) for anything else.
    bool AppendedCharacter(int32_t slot) {
        return Tried([&] { return AppendedCharacterSteps(slot); });
    }
    // Whether the steps a reader emits were made; where not, the cursor and the steps as they were.
    template <class Reader>
    bool Tried(Reader read) {
        const CodeCursor saved = fC;
        const size_t steps = fSteps.size();
        if (read()) return true;
        fC = saved;
        fSteps.resize(steps);
        return false;
    }
    bool AppendedCharacterSteps(int32_t slot) {
        const uint8_t* token = NextToken(fC);
        const uint8_t kind = TokenKind(token);
        if (!IsVariableToken(kind) || Slot(ScopeOfToken(kind), token + kTokOffName) != slot || !PlainBehind())
            return false;
        const uint8_t* plus = NextToken(fC);
        if (TokenKind(plus) != tkOperator || plus[kTokOffOperator] != kOpPlus) return false;
        const uint8_t* command = NextToken(fC);
        uint8_t node = 0;
        int16_t after = 0;
        if (TokenKind(command) != tkCommand || TokenWord(command, kTokOffCommand) != kCharacterCommand ||
            !CharacterNode(node) || TokenKind(PeekToken(fC, after)) != tkOpenParen)
            return false;
        Skip(fC);
        uint8_t last = tkEnd;
        if (!Expr(0, last) || last != tkCloseParen || !PlainBehind() || TokenKind(NextToken(fC)) != tkEnd)
            return false;
        fP.syntaxGeneration = syntax::SyntaxGeneration();
        Emit({.op = Op::kAppendCharacter, .a = 0, .b = node, .x = slot});
        return true;
    }

    // "v:=Command(…)" of a variable v named alone and a text command whose body reads its texts
    // where they lie and answers in a block of its own, its syntax a chain of values its list
    // fills: its numbers' steps, then the call and the store; false (the cursor and the steps
    // as they were) for anything else.
    bool TextCallStored(int32_t slot) {
        return Tried([&] { return TextCallSteps(slot); });
    }
    static bool AnswersTextInPlace(int16_t command) {
        switch (command) {
            case kSubstringCommand:
            case kInsertTextCommand:
            case kDeleteTextCommand:
            case kReplaceTextCommand:
            case kOverwriteTextCommand: return true;
            default: return false;
        }
    }
    bool TextCallSteps(int32_t slot) {
        const uint8_t* token = NextToken(fC);
        if (TokenKind(token) != tkCommand) return false;
        flat::TextCall call;
        call.command = TokenWord(token, kTokOffCommand);
        const CommandTraits& traits = CommandTraitsOf(call.command);
        if (!AnswersTextInPlace(call.command) || traits.kind != CommandClass::kBody || !traits.keepsCode ||
            traits.abortSkip || traits.folderGuard || traits.stateSelector >= 0 ||
            InstalledCommandBody(traits.body) == nullptr)
            return false;
        int16_t after = 0;
        if (TokenKind(PeekToken(fC, after)) != tkOpenParen) return false;
        Skip(fC);
        const syntax::SyntaxEntryHeader* entry = syntax::SyntaxEntryFor(call.command);
        for (uint8_t last = tkSeparator; last == tkSeparator;) {
            if (call.count == flat::TextCall::kMost || entry == nullptr || call.count >= entry->nodeCount) return false;
            const syntax::SyntaxNode* node = syntax::SyntaxNodeAt(entry, call.count + 1);
            flat::TextCall::Operand& operand = call.operands[call.count];
            if (node->kind == 1 || node->kind == 2) {
                const uint8_t into = uint8_t(1 + call.count);
                if (!Expr(into, last) || (last != tkSeparator && last != tkCloseParen)) return false;
                operand.source = flat::TextCall::kNumber;
                operand.index = into;
                operand.node = node->kind;
            } else if (node->kind == 3 || node->kind == 4) {
                const uint8_t* text = NextToken(fC);
                const uint8_t kind = TokenKind(text);
                if (kind == tkConstant && text[kTokOffValueKind] == kKindAlpha && node->kind == 3) {
                    operand.source = flat::TextCall::kConstant;
                    operand.constant.MakeUndefined();
                    operand.constant.SetKind(kKindString);
                    std::memcpy(operand.constant.bytes + kOffStringText, text + kTokOffText,
                                size_t(text[kTokOffText]) + 1);
                } else if (kind == tkParameter) {
                    const int16_t n = TokenWord(text, kTokOffParameter);
                    if (n == kIndirectParameter || n < 0) return false;
                    operand.source = flat::TextCall::kParameter;
                    operand.index = n;
                } else if (IsVariableToken(kind)) {
                    operand.source = flat::TextCall::kVariable;
                    operand.index = Slot(ScopeOfToken(kind), text + kTokOffName);
                } else {
                    return false;
                }
                if (!PlainBehind()) return false;
                last = TokenKind(NextToken(fC));
                if (last != tkSeparator && last != tkCloseParen) return false;
            } else {
                return false;
            }
            ++call.count;
        }
        if (TokenKind(NextToken(fC)) != tkEnd || ValuesFillSyntax(call.command, call.count) != syntax::SyntaxGeneration())
            return false;
        fP.syntaxGeneration = syntax::SyntaxGeneration();
        fP.textCalls.push_back(call);
        Emit({.op = Op::kStoreText, .x = slot, .other = int32_t(fP.textCalls.size() - 1)});
        return true;
    }

    // Whether Character's body is one a quick step may call with a number, its syntax the
    // one number node a list of one fills: that node's kind.
    static bool CharacterNode(uint8_t& node) {
        const CommandTraits& traits = CommandTraitsOf(kCharacterCommand);
        if (traits.kind != CommandClass::kBody || !traits.keepsCode || traits.abortSkip || traits.folderGuard ||
            traits.stateSelector >= 0 || InstalledCommandBody(traits.body) == nullptr ||
            ValuesFillSyntax(kCharacterCommand, 1) != syntax::SyntaxGeneration())
            return false;
        const syntax::SyntaxNode* first = syntax::SyntaxNodeAt(syntax::SyntaxEntryFor(kCharacterCommand), 1);
        if (first == nullptr || (first->kind != 1 && first->kind != 2)) return false;
        node = first->kind;
        return true;
    }

    // A type declaration whose list names only parameters, each alone ($n, n >= 0), the
    // command's token just peeked; false for any other command or list. (A string's takes a
    // capacity first: it is not one of them.)
    bool Declaration(int16_t command) {
        const uint8_t kind = DeclaredKindOfCommand(command);
        const CommandTraits& traits = CommandTraitsOf(command);
        if (kind == 0 || command == kDeclareStringCommand || traits.kind != CommandClass::kBody ||
            !traits.keepsCode || traits.abortSkip || traits.folderGuard ||
            InstalledCommandBody(traits.body) == nullptr || syntax::SyntaxEntryFor(command) == nullptr)
            return false;
        Skip(fC);
        if (TokenKind(NextToken(fC)) != tkOpenParen) return false;
        flat::Declaration d;
        d.command = command;
        d.kind = kind;
        LangValue probe;
        d.emptyScalar = EmptyDeclaredScalar(kind, probe);
        for (;;) {
            const uint8_t* token = NextToken(fC);
            if (TokenKind(token) != tkParameter || d.count == flat::Declaration::kMost) return false;
            const int16_t n = TokenWord(token, kTokOffParameter);
            if (n == kIndirectParameter || n < 0) return false;
            d.parameters[d.count++] = n;
            d.highest = std::max(d.highest, n);
            const uint8_t behind = TokenKind(NextToken(fC));
            if (behind == tkCloseParen) break;
            if (behind != tkSeparator) return false;
        }
        if (TokenKind(NextToken(fC)) != tkEnd) return false;
        fP.syntaxGeneration = syntax::SyntaxGeneration();
        fP.declarations.push_back(d);
        Emit({.op = Op::kDeclare, .x = int32_t(fP.declarations.size() - 1)});
        return true;
    }

    flat::Program& fP;
    CodeCursor& fC;
    std::vector<Step> fSteps;
};

// The reader over the line's tokens, their block locked while it reads; false when the line
// holds no tokens.
template <typename Read>
bool WithReader(flat::Program& program, const DecodedLine& line, Read read) {
    if (line.code == 0 || line.bytes.size() < size_t(kCodeHeaderSize)) return false;
    const int16_t used = int16_t(uint16_t(line.bytes[kCodeOffUsed]) | uint16_t(line.bytes[kCodeOffUsed + 1]) << 8);
    if (used <= 0) return false;  // compiled code or nothing
    CodeCursor cursor;
    cursor.code = line.code;
    const int8_t lockState = mac::HGetState(line.code);
    mac::HLock(line.code);
    BindCursorTokens(cursor);
    Reader reader(program, cursor);
    const bool answer = read(reader);
    mac::HSetState(line.code, lockState);
    return answer;
}

// The line's tokens read by the reader; its steps appended to out when it read them all.
bool Read(flat::Program& program, const DecodedLine& line, bool statement, std::vector<Step>& out) {
    return WithReader(program, line, [&](Reader& reader) {
        if (!(statement ? reader.Statement() : reader.Condition())) return false;
        out.insert(out.end(), reader.Steps().begin(), reader.Steps().end());
        return true;
    });
}

}  // namespace

int32_t ReadForCounter(flat::Program& program, const DecodedLine& line) {
    int32_t slot = -1;
    WithReader(program, line, [&](Reader& reader) {
        slot = reader.ForCounter();
        return true;
    });
    return slot;
}

bool ReadCommandOfVariables(flat::Program& program, const DecodedLine& line, int16_t& command,
                            std::vector<VariableSlot>& variables) {
    variables.clear();
    return WithReader(program, line, [&](Reader& reader) { return reader.CommandOfVariables(command, variables); });
}

bool ReadQueryLine(flat::Program& program, const DecodedLine& line, std::vector<flat::Step>& out) {
    return WithReader(program, line, [&](Reader& reader) {
        if (!reader.QueryLine()) return false;
        out.insert(out.end(), reader.Steps().begin(), reader.Steps().end());
        return true;
    });
}

bool ReadCallLine(flat::Program& program, DecodedLine& line, std::vector<flat::Step>& out) {
    CallArgument how[flat::CallLine::kMost] = {};
    const int32_t count = CallLineArguments(line, how, flat::CallLine::kMost);
    if (count == 0) return false;
    const size_t slots = program.slots.size(), constants = program.constants.size();
    const bool read = WithReader(program, line, [&](Reader& reader) {
        if (!reader.CallLine(how, count, line.statement)) return false;
        out.insert(out.end(), reader.Steps().begin(), reader.Steps().end());
        return true;
    });
    if (!read) {
        // Nothing of a line left as before stays: its slots would be found for nothing.
        program.slots.resize(slots);
        program.constants.resize(constants);
    }
    return read;
}

bool ReadStatement(flat::Program& program, const DecodedLine& line, std::vector<flat::Step>& out) {
    return Read(program, line, true, out);
}
bool ReadCondition(flat::Program& program, const DecodedLine& line, std::vector<flat::Step>& out) {
    return Read(program, line, false, out);
}

// A command's installed body run on values already made, as the dispatcher hands them over;
// false when no body is installed (nothing done).
static bool RunInstalledBody(int16_t number, std::span<LangValue*> arguments, MethodCallFrame* frame, LangValue& result) {
    const CommandTraits& traits = CommandTraitsOf(number);
    const CommandBody body = InstalledCommandBody(traits.body);
    if (body == nullptr) return false;
    CommandCall call;
    call.commandNumber = number;
    call.result = &result;
    call.frame = frame;
    call.arguments = arguments.data();
    call.argumentCount = int16_t(arguments.size());
    body(call, std::span<const int32_t>(traits.selectors.data(), traits.selectorCount));
    return true;
}

bool RunTextBody(int16_t command, std::span<LangValue*> arguments, MethodCallFrame* frame, LangValue& answer) {
    return RunInstalledBody(command, arguments, frame, answer);
}

void MakeCharacter(const Number& code, uint8_t node, MethodCallFrame* frame, LangValue& text) {
    // The number as its node takes it: a longint made a real for a node of reals.
    LangValue number;
    SetUndefinedFast(number);
    if (code.kind == kKindLongint && node == 1)
        SetValueToLongint(number, code.i);
    else
        SetValueToReal(number, code.kind == kKindLongint ? double(code.i) : code.d);
    SetUndefinedFast(text);
    LangValue* arguments[1] = {&number};
    RunInstalledBody(kCharacterCommand, arguments, frame, text);
}

bool FindTextPosition(const LangValue* const texts[2], MethodCallFrame* frame, Number& answer) {
    LangValue result;
    SetUndefinedFast(result);
    LangValue* arguments[2] = {const_cast<LangValue*>(texts[0]), const_cast<LangValue*>(texts[1])};
    if (!RunInstalledBody(kTextPositionCommand, arguments, frame, result)) return false;
    if (result.Kind() == kKindReal) {
        answer.kind = kKindReal;
        answer.d = result.Real(kOffPayload);
        return true;
    }
    if (result.Kind() == kKindLongint) {
        answer.kind = kKindLongint;
        answer.i = result.I32(kOffPayload);
        return true;
    }
    return false;
}

}  // namespace lang::quick
