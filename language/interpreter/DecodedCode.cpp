// The decoded form of method lines: the decoder, which walks a line's
// tokens with the evaluator's own reader and state so that each operand
// keeps the token the evaluator would report an error at, the running of
// decoded lines, and the cache of decoded methods.
#include "language/interpreter/DecodedCode.h"
#include "language/interpreter/ErrorMethod.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <unordered_map>

#include "engine/cache/CacheZone.h"
#include "engine/process/ProcessRecords.h"
#include "engine/process/Scheduler.h"
#include "engine/records/RecordImages.h"
#include "language/dispatch/CommandDispatcher.h"
#include "language/dispatch/CommandTable.h"
#include "language/dispatch/SyntaxResource.h"
#include "language/interpreter/DecodedProgram.h"
#include "language/interpreter/FlatCode.h"
#include "language/interpreter/Fields.h"
#include "language/interpreter/NumberFolds.h"
#include "language/interpreter/QuickLines.h"
#include "language/values/LangValueOps.h"
#include "language/values/RuntimeErrors.h"
#include "language/values/RuntimeState.h"
#include "language/values/VQ7Variables.h"
#include "language/values/ValueHelpers.h"
#include "language/values/VariableRefs.h"
#include "platform/toolbox/BlockChanges.h"
#include "platform/toolbox/ByteOrder.h"
#include "platform/toolbox/ShortCopy.h"
#include "toolbox/intl/NumberRoutines.h"

namespace lang {

// CallMethodInPlace once its caller found the stack deep enough for both its guards, by more
// than the frames between them take: the caller's measure, made above its own frame, is
// kCallInPlaceFrame short (several times CallFoundOf's frame, scaled as the guards are for the
// sanitizer's larger frames).
inline constexpr int32_t kCallInPlaceFrame = 2048 * kStackGuardScale;
void CallMethodInPlaceClear(MethodCallFrame* caller, const ResolvedCall& found, Handle parameters, int16_t count,
                            LangValue& result);

namespace decoded {

inline bool IsLoneCommand(const LineProgram& p, const Expression& x);

inline constexpr int32_t kMaxNameLength = 31;
inline constexpr int16_t kSubstringCommand = 12;
inline constexpr int16_t kPositionCommand = 15;
inline constexpr int16_t kLengthCommand = 16;
inline constexpr int16_t kReplaceTextCommand = 233;
// Document commands that read their path before they write anything (an output argument of
// the same variable included).
inline constexpr int16_t kGetDocumentPropertiesCommand = 477;
inline constexpr int16_t kGetDocumentSizeCommand = 479;
inline constexpr int16_t kQueryByCriteriaCommand = 277;
inline constexpr int16_t kQueryByCriteriaInSelectionCommand = 341;
// Deeper nesting runs from the tokens, where the evaluator guards the stack.
inline constexpr int32_t kMaxDecodedDepth = 32;

bool IsVariableKind(uint8_t kind) {
    return kind == tkProcessVariable || kind == tkLocalVariable || kind == tkInterprocessVariable;
}

uint8_t ScopeOf(uint8_t kind) {
    return kind == tkLocalVariable ? kScopeLocal : kind == tkInterprocessVariable ? kScopeInterprocess : kScopeProcess;
}

void CopyName(uint8_t* out, const uint8_t* in) {
    const int32_t n = std::min<int32_t>(in[0], kMaxNameLength);
    std::memset(out, 0, 32);
    out[0] = uint8_t(n);
    std::memcpy(out + 1, in + 1, size_t(n));
}

void LayOutCallArgument(LineProgram& p, Expression& x);

// Walks the tokens as the evaluator and the statement reader do; false
// when the line uses anything the decoded form does not hold.
class Decoder {
public:
    Decoder(LineProgram& program, CodeCursor& cursor) : fP(program), fC(cursor) {}

    bool Condition() {
        fP.kind = LineProgram::kCondition;
        return Root();
    }

    bool Statement() {
        int16_t after = 0;
        const uint8_t* first = PeekToken(fC, after);
        const uint8_t kind = TokenKind(first);
        if (kind == tkField) {
            // A field's assignment, its target read as the reference parser reads it; an element,
            // a character or anything else before ":=" is the token reader's.
            Skip(fC);
            if (TokenKind(NextToken(fC)) != tkAssign) return false;
            fP.kind = LineProgram::kAssignField;
            fP.target = Field(first);
            return Root();
        }
        if (kind == tkCommand) {
            // A command whose token may begin a target is the token reader's.
            if (IsTargetCommand(first)) return false;
            fP.kind = LineProgram::kCommandStatement;
            return Command(NextToken(fC), fP.target);
        }
        if (kind == tkMethodCall) return CallStatement();
        if (kind == tkPluginCommand) {
            // As the statement reader reads it: the command, then its arguments; the rest is not read.
            fP.kind = LineProgram::kPluginStatement;
            return Plugin(NextToken(fC), fP.target);
        }
        if (IsVariableKind(kind)) {
            uint8_t name[32];
            CopyName(name, first + kTokOffName);
            Skip(fC);
            // An element or a character is the token reader's.
            const uint8_t next = TokenKind(PeekToken(fC, after));
            if (next == tkPointer) return PointedTarget(Slot(ScopeOf(kind), name), false);
            if (next == tkOpenElement) return false;
            fP.kind = LineProgram::kAssignVariable;
            fP.target = Slot(ScopeOf(kind), name);
        } else if (kind == tkParameter) {
            const int16_t n = TokenWord(first, kTokOffParameter);
            if (n == kIndirectParameter) return false;
            Skip(fC);
            if (TokenKind(PeekToken(fC, after)) == tkPointer) return PointedTarget(n, true);
            fP.kind = LineProgram::kAssignParameter;
            fP.target = n;
        } else {
            return false;
        }
        if (TokenKind(NextToken(fC)) != tkAssign) return false;
        return Root();
    }

private:
    // What the pointer of a variable or a parameter designates as the target, ":=" right
    // behind its "->" (an element or another "->" is the token reader's).
    bool PointedTarget(int32_t holder, bool byParameter) {
        Skip(fC);
        if (TokenKind(NextToken(fC)) != tkAssign) return false;
        fP.assignStart = fC.tokenStart;
        fP.assignEnd = fC.position;
        fP.kind = LineProgram::kAssignPointed;
        fP.target = holder;
        fP.byParameter = byParameter;
        MarkPointed();
        return Root();
    }

    // A dereference is read as the evaluator reads it and may reach a field: the line runs as
    // its method.
    void MarkPointed() {
        fP.pointed = true;
        fP.engine = true;
    }

    // The operand just read, a variable's or a parameter's value, made what its pointer
    // designates: "->" at the cursor and nothing the value decides behind it (an element, a
    // character, another "->").
    bool Pointed(Term& term, bool byParameter) {
        CodeCursor probe = fC;
        Skip(probe);
        int16_t beyond = 0;
        const uint8_t next = TokenKind(PeekToken(probe, beyond));
        if (next == tkPointer || next == tkOpenElement || next == tkOpenCharRef) return false;
        Skip(fC);
        term.kind = TermKind::kPointed;
        term.inner = byParameter ? 1 : 0;
        term.behind = fC.position;
        MarkPointed();
        return true;
    }

    // A method's call as the whole line. The statement reader reads nothing after the call but
    // a pointer's target, which is the token reader's (a dereference ends the decoding); a line
    // that goes on after the call is the token reader's too.
    bool CallStatement() {
        fP.kind = LineProgram::kCallStatement;
        fRoot = true;
        if (!Expr(fP.root) || fEndKind != tkEnd) return false;
        const Expression& e = fP.expressions[size_t(fP.root)];
        if (e.count != 1) return false;
        const Term& t = fP.terms[size_t(e.first)];
        return t.kind == TermKind::kCall && t.op == kOpTimes && !t.negate;
    }

    // The line's own expression: a command's call among its operands may
    // leave the rest of it to the tokens (see Evaluate). One that is a
    // parenthesis alone (as a condition mostly is) is read in its place, the
    // parenthesis's own as the line's, so that its calls are decoded too.
    bool Root() {
        fRoot = true;
        if (!OneParenthesis()) return Expr(fP.root);
        NextToken(fC);
        int32_t inner = 0;
        if (!Expr(inner) || !fP.expressions[size_t(inner)].closing) return false;
        if (TokenKind(NextToken(fC)) != tkEnd) return false;
        Expression e = fP.expressions[size_t(inner)];
        e.endTokenStart = fC.tokenStart;
        e.separator = false;
        e.closing = false;
        e.parenthesis = true;
        fP.root = int32_t(fP.expressions.size());
        fP.expressions.push_back(e);
        return true;
    }

    // Whether the expression at the cursor is one parenthesis, the line's end behind it.
    bool OneParenthesis() const {
        CodeCursor probe = fC;
        if (TokenKind(NextToken(probe)) != tkOpenParen) return false;
        for (int32_t depth = 1; depth > 0;) {
            const uint8_t kind = TokenKind(NextToken(probe));
            if (kind == tkEnd) return false;
            if (kind == tkOpenParen) ++depth;
            if (kind == tkCloseParen) --depth;
        }
        return TokenKind(NextToken(probe)) == tkEnd;
    }

    int32_t Slot(uint8_t scope, const uint8_t* name) {
        for (size_t i = 0; i < fP.slots.size(); ++i)
            if (fP.slots[i].scope == scope && std::memcmp(fP.slots[i].name, name, 32) == 0) return int32_t(i);
        VariableSlot slot;
        slot.scope = scope;
        std::memcpy(slot.name, name, 32);
        fP.slots.push_back(slot);
        return int32_t(fP.slots.size() - 1);
    }

    // One expression, as EvaluateExpression reads it.
    bool Expr(int32_t& index) {
        if (++fDepth > kMaxDecodedDepth) return false;
        const bool outer = fInRoot;
        fInRoot = fRoot;
        fRoot = false;
        std::vector<Term> terms;
        uint8_t pending = kOpTimes;
        bool expectOperand = true;
        bool negate = false;
        bool first = true;
        uint8_t last = tkEnd;
        bool end = false;
        while (!end) {
            const uint8_t* token = NextToken(fC);
            const uint8_t kind = TokenKind(token);
            last = kind;
            switch (kind) {
                case tkEnd:
                case tkSeparator:
                case tkCloseParen:
                case tkCloseElement:
                case tkCloseCharRef: end = true; break;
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
                case tkUnresolved: return false;
                default: {
                    if (!IsOperandToken(kind)) {
                        end = true;
                        break;
                    }
                    Term term;
                    if (!Operand(token, term)) return false;
                    // What the evaluator looks at after an operand (a dereference, a character or a
                    // BLOB byte) depends on the value: the tokens decide.
                    int16_t after = 0;
                    const uint8_t next = TokenKind(PeekToken(fC, after));
                    if (next == tkPointer || next == tkOpenCharRef || next == tkOpenElement) return false;
                    term.op = pending;
                    term.negate = negate;
                    term.tokenStart = fC.tokenStart;
                    terms.push_back(term);
                    pending = kOpTimes;
                    negate = false;
                    expectOperand = false;
                    break;
                }
            }
            first = false;
        }
        Expression e;
        e.first = int32_t(fP.terms.size());
        e.count = int32_t(terms.size());
        if (terms.size() == 1 && terms[0].kind == TermKind::kNested && terms[0].op == kOpTimes && !terms[0].negate) {
            // An expression that is one parenthesis, as a condition mostly is: its value is the
            // parenthesis's, so its operands are read in its place.
            const Expression& inner = fP.expressions[size_t(terms[0].index)];
            e.first = inner.first;
            e.count = inner.count;
            terms.clear();
        }
        fEndKind = last;
        e.endTokenStart = fC.tokenStart;
        e.separator = last == tkSeparator;
        e.closing = last == tkCloseParen;
        fP.terms.insert(fP.terms.end(), terms.begin(), terms.end());
        // A lone constant keeps the head its token gave it: Evaluate moves it.
        const auto isRead = [](TermKind k) { return k == TermKind::kVariable || k == TermKind::kParameter; };
        e.numbers = e.count > 1 || (e.count == 1 && isRead(fP.terms[size_t(e.first)].kind));
        if (e.count == 1) {
            const Term& t = fP.terms[size_t(e.first)];
            e.lone = (t.kind == TermKind::kText || t.kind == TermKind::kPointer) && t.op == kOpTimes && !t.negate;
        }
        for (int32_t i = 0; i < e.count; ++i) {
            const Term& t = fP.terms[size_t(e.first + i)];
            if (t.kind == TermKind::kNested) {
                e.nests = true;
                // A parenthesis of numbers folds in its place.
                const Expression& inner = fP.expressions[size_t(t.index)];
                const bool alone = inner.count == 1 && fP.terms[size_t(inner.first)].kind == TermKind::kNumber;
                if (!inner.numbers && !alone) e.numbers = false;
            } else if (t.kind != TermKind::kNumber && !isRead(t.kind)) {
                e.numbers = false;
            }
        }
        index = int32_t(fP.expressions.size());
        fP.expressions.push_back(e);
        --fDepth;
        fInRoot = outer;
        return true;
    }

    bool Operand(const uint8_t* token, Term& term) {
        const uint8_t kind = TokenKind(token);
        switch (kind) {
            case tkConstant:
                if (token[kTokOffValueKind] == kKindAlpha) {
                    const uint8_t* text = token + kTokOffText;
                    term.kind = TermKind::kText;
                    term.index = int32_t(fP.texts.size());
                    fP.texts.emplace_back(text, text + 1 + text[0]);
                } else {
                    LangValue v;
                    ReadConstantToken(token, v);
                    term.kind = TermKind::kNumber;
                    std::memcpy(term.head, v.bytes, kValueHeadBytes);
                }
                return true;
            case tkProcessVariable:
            case tkLocalVariable:
            case tkInterprocessVariable: {
                uint8_t name[32];
                CopyName(name, token + kTokOffName);
                term.kind = TermKind::kVariable;
                term.index = Slot(ScopeOf(kind), name);
                int16_t after = 0;
                const uint8_t next = TokenKind(PeekToken(fC, after));
                if (next == tkPointer) return Pointed(term, false);
                if (next != tkOpenElement) return true;
                // An element by one index, its expression ending at its "}"; a second index (or
                // anything else behind it that the value decides) stays the tokens'.
                Skip(fC);
                term.kind = TermKind::kElement;
                // An index out of range is raised in the running method: the line runs as it.
                fP.engine = true;
                if (!Expr(term.inner) || fEndKind != tkCloseElement) return false;
                term.lends = RunsNoCode(term.inner);
                return true;
            }
            case tkParameter: {
                const int16_t n = TokenWord(token, kTokOffParameter);
                if (n == kIndirectParameter) return false;
                term.kind = TermKind::kParameter;
                term.index = n;
                int16_t after = 0;
                if (TokenKind(PeekToken(fC, after)) == tkPointer) return Pointed(term, true);
                return true;
            }
            case tkOpenParen: term.kind = TermKind::kNested; return Expr(term.index);
            case tkPointer: {
                // A pointer to a variable named alone: the designator's walk reads nothing of it.
                int16_t after = 0;
                const uint8_t* t = PeekToken(fC, after);
                if (!IsVariableKind(TokenKind(t))) return false;
                CodeCursor probe = fC;
                probe.position = after;
                int16_t beyond = 0;
                const uint8_t next = TokenKind(PeekToken(probe, beyond));
                if (next == tkOpenElement || next == tkPointer) return false;
                Skip(fC);
                uint8_t name[32];
                CopyName(name, t + kTokOffName);
                term.kind = TermKind::kPointer;
                term.index = Slot(ScopeOf(TokenKind(t)), name);
                return true;
            }
            case tkField:
                term.kind = TermKind::kField;
                term.index = Field(token);
                return true;
            case tkCommand: {
                term.kind = TermKind::kCommand;
                if (!Command(token, term.index)) return false;
                if (fInRoot) return true;
                // Deeper, a call must end where its list does: the tokens go on only from the line's
                // own expression. So must it still with the syntax loaded when it runs.
                const CommandCall& call = fP.commands[size_t(term.index)];
                const uint32_t generation =
                    call.parenthesized ? ValuesFillSyntax(call.number, int32_t(call.arguments.size())) : 0;
                if (generation == 0 || (fP.syntaxGeneration != 0 && fP.syntaxGeneration != generation)) return false;
                fP.syntaxGeneration = generation;
                return true;
            }
            case tkMethodCall: {
                Call call;
                CopyName(call.name, token + kTokOffName);
                call.nameTokenStart = fC.tokenStart;
                // As the call reads its arguments.
                int16_t after = 0;
                if (TokenKind(PeekToken(fC, after)) == tkOpenParen) {
                    fC.tokenStart = fC.position;
                    fC.position = after;
                    if (TokenKind(PeekToken(fC, after)) == tkCloseParen) {
                        fC.position = after;
                    } else {
                        for (;;) {
                            int32_t argument = 0;
                            if (!Expr(argument)) return false;
                            call.arguments.push_back(argument);
                            if (!fP.expressions[size_t(argument)].separator) break;
                        }
                    }
                }
                call.straight = !call.arguments.empty();
                for (const int32_t argument : call.arguments) {
                    Expression& x = fP.expressions[size_t(argument)];
                    if (!x.numbers) call.numbers = false;
                    if (!x.numbers && !x.lone) {
                        if (IsLoneCommand(fP, x))
                            call.commands = true;
                        else
                            call.straight = false;
                    }
                    if (x.numbers) LayOutCallArgument(fP, x);
                }
                term.kind = TermKind::kCall;
                term.index = int32_t(fP.calls.size());
                fP.calls.push_back(std::move(call));
                return true;
            }
            default: return false;
        }
    }

    int32_t Field(const uint8_t* token) {
        fP.engine = true;
        fP.fields.push_back(FieldNodeOfToken(token));
        return int32_t(fP.fields.size() - 1);
    }

    // A built-in command's call, its token just read: each argument an
    // expression ending at ";" or ")", as the argument parser reads a value.
    [[gnu::noinline]] bool Command(const uint8_t* token, int32_t& index) {
        CommandCall call;
        call.number = TokenWord(token, kTokOffCommand);
        call.tokenStart = fC.tokenStart;
        call.after = fC.position;
        int16_t after = 0;
        call.afterKind = TokenKind(PeekToken(fC, after));
        call.afterEnd = after;
        if (call.afterKind == tkOpenParen) {
            call.parenthesized = true;
            fC.tokenStart = fC.position;
            fC.position = after;
            if (TokenKind(PeekToken(fC, after)) == tkCloseParen) {
                fC.tokenStart = fC.position;
                fC.position = after;
            } else {
                for (;;) {
                    CommandArgument argument;
                    argument.start = fC.position;
                    int16_t behind = 0;
                    const uint8_t* t = PeekToken(fC, behind);
                    const bool parameter =
                        TokenKind(t) == tkParameter && TokenWord(t, kTokOffParameter) != kIndirectParameter;
                    const bool variable = IsVariableKind(TokenKind(t));
                    if (TokenKind(t) == tkField || parameter || variable) {
                        CodeCursor probe = fC;
                        probe.position = behind;
                        int16_t beyond = 0;
                        const uint8_t next = TokenKind(PeekToken(probe, beyond));
                        if (next == tkSeparator || next == tkCloseParen) {
                            if (parameter) {
                                // A parameter that is no pointer is the parameter itself.
                                fP.fields.push_back(ParameterDesignator(TokenWord(t, kTokOffParameter)));
                                argument.field = int32_t(fP.fields.size() - 1);
                            } else if (variable) {
                                fP.fields.push_back(VariableDesignatorOfToken(t));
                                argument.field = int32_t(fP.fields.size() - 1);
                            } else {
                                argument.field = Field(t);
                            }
                            argument.fieldEnd = behind;
                            argument.behindKind = next;
                            argument.behindEnd = beyond;
                        }
                    }
                    if (!Expr(argument.expression)) return false;
                    const Expression& e = fP.expressions[size_t(argument.expression)];
                    if (!e.separator && !e.closing) return false;
                    argument.end = fC.position;
                    call.arguments.push_back(argument);
                    if (e.closing) break;
                }
            }
        }
        call.end = fC.position;
        MarkLentTexts(call);
        MarkTextsInValue(call);
        fP.engine = true;
        index = int32_t(fP.commands.size());
        fP.commands.push_back(std::move(call));
        return true;
    }

    // Whether an expression's operands are constants, variables, parameters
    // and parentheses of them: reading it runs no code that could change a
    // variable.
    bool RunsNoCode(int32_t expression) const {
        const Expression& e = fP.expressions[size_t(expression)];
        for (int32_t i = 0; i < e.count; ++i) {
            const Term& t = fP.terms[size_t(e.first + i)];
            if (t.kind == TermKind::kNested ? !RunsNoCode(t.index)
                                            : t.kind != TermKind::kNumber && t.kind != TermKind::kText &&
                                                  t.kind != TermKind::kVariable && t.kind != TermKind::kParameter)
                return false;
        }
        return true;
    }

    // Substring, Position, Length and Replace text only read their texts,
    // in place: a variable standing alone, read where its copy would be
    // taken, is lent to them instead of copied when the arguments after it
    // run no code, nothing being able to change it before the call ends.
    void MarkLentTexts(CommandCall& call) const {
        if (call.number != kSubstringCommand && call.number != kPositionCommand && call.number != kLengthCommand &&
            call.number != kReplaceTextCommand && call.number != kGetDocumentPropertiesCommand &&
            call.number != kGetDocumentSizeCommand)
            return;
        bool restRunsNoCode = true;
        for (size_t k = call.arguments.size(); k-- > 0;) {
            CommandArgument& argument = call.arguments[k];
            const Expression& e = fP.expressions[size_t(argument.expression)];
            const Term& t = fP.terms[size_t(e.first)];
            argument.lendsText =
                restRunsNoCode && e.count == 1 && t.kind == TermKind::kVariable && t.op == kOpTimes && !t.negate;
            if (!RunsNoCode(argument.expression)) restRunsNoCode = false;
        }
    }

    // A query line's comparator, a text constant behind its field, is only read: it is given
    // in the value itself, no block made and freed at each call of a query in a loop.
    void MarkTextsInValue(CommandCall& call) const {
        if (call.number != kQueryByCriteriaCommand && call.number != kQueryByCriteriaInSelectionCommand) return;
        for (size_t k = 1; k < call.arguments.size(); ++k) {
            CommandArgument& argument = call.arguments[k];
            const Expression& e = fP.expressions[size_t(argument.expression)];
            if (call.arguments[k - 1].field < 0 || e.count != 1) continue;
            const Term& t = fP.terms[size_t(e.first)];
            argument.textInValue = t.kind == TermKind::kText && t.op == kOpTimes && !t.negate;
        }
    }

    // A plug-in call, its command's token just read: its arguments as the
    // call reads them; false when one ends neither at ";" nor at ")".
    bool Plugin(const uint8_t* token, int32_t& index) {
        PluginCall call;
        const uint8_t* name = token + kTokOffPayload;
        std::memcpy(call.name, name, std::min<size_t>(size_t(name[0]) + 1, sizeof call.name));
        call.tokenStart = fC.tokenStart;
        call.after = fC.position;
        int16_t after = 0;
        if (TokenKind(PeekToken(fC, after)) == tkOpenParen) {
            call.parenthesized = true;
            call.openParenStart = fC.position;
            fC.tokenStart = fC.position;
            fC.position = after;
            const uint8_t* first = PeekToken(fC, after);
            if (TokenKind(first) == tkCloseParen) {
                fC.position = after;
            } else {
                bool separator = true;
                while (separator) {
                    DecodedPluginArgument argument;
                    int32_t at = 0;
                    const uint8_t* t = PeekToken(fC, after);
                    int16_t beyond = 0;
                    CodeCursor probe = fC;
                    probe.position = after;
                    const uint8_t next = TokenKind(PeekToken(probe, beyond));
                    if (IsVariableKind(TokenKind(t)) && (next == tkSeparator || next == tkCloseParen)) {
                        // The token holds the name's own bytes only, as the call keeps them.
                        uint8_t variable[32] = {};
                        const uint8_t length = std::min<uint8_t>(t[kTokOffName], kMaxNameLength);
                        variable[0] = length;
                        std::memcpy(variable + 1, t + kTokOffName + 1, length);
                        argument.alone = true;
                        argument.scope = ScopeOf(TokenKind(t));
                        argument.variableStart = fC.position;
                        argument.endStart = after;
                        argument.endKind = next;
                        at = Slot(argument.scope, variable);
                        fC.tokenStart = after;
                        fC.position = beyond;
                        separator = next == tkSeparator;
                    } else {
                        if (!Expr(at)) return false;
                        const Expression& e = fP.expressions[size_t(at)];
                        if (!e.separator && !e.closing) return false;
                        separator = e.separator;
                    }
                    call.arguments.push_back(argument);
                    call.indexes.push_back(at);
                }
            }
        }
        call.allAlone = call.parenthesized && !call.arguments.empty() &&
                        std::all_of(call.arguments.begin(), call.arguments.end(),
                                    [](const DecodedPluginArgument& a) { return a.alone; });
        index = int32_t(fP.plugins.size());
        fP.plugins.push_back(std::move(call));
        return true;
    }

    LineProgram& fP;
    CodeCursor& fC;
    int32_t fDepth = 0;
    bool fRoot = false;    // the next expression is the line's own
    bool fInRoot = false;  // the expression being read is
    uint8_t fEndKind = tkEnd;  // the token the last expression read ended at
};

// A variable first, not negated, then longint and real constants: the numbers RunLeanNumbers folds.
bool LeanNumbers(const LineProgram& p) {
    const Expression& x = p.expressions[size_t(p.root)];
    if (!x.numbers || x.count < 1) return false;
    const Term* terms = p.terms.data() + x.first;
    if (terms[0].kind != TermKind::kVariable || terms[0].op != kOpTimes || terms[0].negate) return false;
    for (int32_t k = 1; k < x.count; ++k)
        if (terms[k].kind != TermKind::kNumber ||
            (terms[k].head[kOffKind] != kKindLongint && terms[k].head[kOffKind] != kKindReal))
            return false;
    return true;
}

// The text commands whose bodies read their arguments and make their answer, and change
// nothing else: called while a text is joined to a variable, none can change that variable.
bool AnswersOnly(int16_t command) {
    return (command >= 10 && command <= 16) || command == 90 || command == 91 || (command >= 231 && command <= 234);
}

// The commands whose calls run from a kept argument plan (see ValuePlan): those above, the
// value functions of numbers and dates the quick steps compute, which only answer too, and the
// document's size, which answers and sets OK.
bool RunsFromPlan(int16_t command) {
    return AnswersOnly(command) || quick::QuickFunctionArity(command) != 0 || command == kGetDocumentSizeCommand;
}

// The text commands whose bodies read a text constant given in the value itself, as a quick
// line gives it them, instead of in a block of its own.
bool TakesConstantInValue(int16_t command) {
    return command == quick::kSubstringCommand || command == quick::kInsertTextCommand ||
           command == quick::kDeleteTextCommand || command == quick::kReplaceTextCommand ||
           command == quick::kOverwriteTextCommand;
}

// A line's program of the wanted kind, or null when its tokens hold more.
LineProgram* Decode(const DecodedLine& line, bool asStatement) {
    if (line.code == 0 || line.bytes.size() < size_t(kCodeHeaderSize)) return nullptr;
    const int16_t used = int16_t(uint16_t(line.bytes[kCodeOffUsed]) | uint16_t(line.bytes[kCodeOffUsed + 1]) << 8);
    if (used <= 0) return nullptr;  // compiled code or nothing
    auto program = std::make_unique<LineProgram>();
    CodeCursor cursor;
    cursor.code = line.code;
    const int8_t lockState = mac::HGetState(line.code);
    mac::HLock(line.code);
    BindCursorTokens(cursor);
    Decoder decoder(*program, cursor);
    const bool decoded = asStatement ? decoder.Statement() : decoder.Condition();
    mac::HSetState(line.code, lockState);
    if (!decoded) return nullptr;
    // A call or a command could change what a pointer is held in while the line runs; a
    // condition or a value through pointers is the tokens' (see LineProgram::pointed).
    if (program->pointed && (!asStatement || !program->calls.empty() || !program->plugins.empty() ||
                             !program->commands.empty()))
        return nullptr;
    if (program->kind == LineProgram::kAssignVariable) {
        const Expression& root = program->expressions[size_t(program->root)];
        const Term* t = program->terms.data() + root.first;
        program->join = root.count == 2 && t[0].kind == TermKind::kVariable && t[0].op == kOpTimes && !t[0].negate &&
                        t[1].kind == TermKind::kText && t[1].op == kOpPlus && !t[1].negate;
        const Term* last = root.count == 1 || root.count == 2 ? &t[root.count - 1] : nullptr;
        program->sumsCall = last != nullptr && !root.parenthesis && last->kind == TermKind::kCall && !last->negate &&
                            (root.count == 1 ? last->op == kOpTimes
                                             : (last->op == kOpPlus || last->op == kOpMinus) &&
                                                   t[0].kind == TermKind::kVariable && t[0].op == kOpTimes &&
                                                   !t[0].negate);
        program->append = root.count == 2 && !root.parenthesis && t[0].kind == TermKind::kVariable &&
                          t[0].index == program->target && t[0].op == kOpTimes && !t[0].negate &&
                          t[1].kind == TermKind::kCommand && t[1].op == kOpPlus && !t[1].negate &&
                          program->calls.empty() && program->plugins.empty() &&
                          std::all_of(program->commands.begin(), program->commands.end(),
                                      [](const CommandCall& c) { return AnswersOnly(c.number); });
    }
    program->plain = asStatement &&
                     (program->kind == LineProgram::kAssignVariable || program->kind == LineProgram::kAssignParameter) &&
                     program->calls.empty() && program->plugins.empty() && !program->engine;
    if (program->plain && program->kind == LineProgram::kAssignVariable)
        program->lean = program->join           ? LineProgram::kLeanJoin
                        : LeanNumbers(*program) ? LineProgram::kLeanNumbers
                                                : LineProgram::kNotLean;
    if (program->pointed) {
        program->pointedKind = program->kind;
        program->kind = LineProgram::kAssignField;
    }
    return program.release();
}

// ---- running a decoded line

void Evaluate(LineProgram& p, int32_t e, LangValue& result, CodeCursor& cursor, CallTables& tables);
void EvaluateLoneCommand(LineProgram& p, const Expression& x, LangValue& result, CodeCursor& cursor,
                         CallTables& tables, bool stackClear);
// Evaluate where the caller knows whether the stack is clear of the expression guard.
void EvaluateKnowing(LineProgram& p, const Expression& x, LangValue& result, CodeCursor& cursor, CallTables& tables,
                     bool stackClear);
// Whether the expression is a built-in command's call alone, which EvaluateLoneCommand reads.
inline bool IsLoneCommand(const LineProgram& p, const Expression& x) {
    if (x.count != 1 || x.parenthesis) return false;
    const Term& term = p.terms[size_t(x.first)];
    return term.kind == TermKind::kCommand && term.op == kOpTimes && !term.negate;
}
inline void EndExpression(const Expression& x, CodeCursor& cursor);
bool CallFound(LineProgram& p, const Call& call, LangValue& out, CodeCursor& cursor, CallTables& tables);
// CallFound, the numbers of the arguments that fold given (see CallFoundOf).
bool CallFoundGiven(LineProgram& p, const Call& call, LangValue& out, CodeCursor& cursor, CallTables& tables,
                    const GivenNumbers& given);

// A call's arguments from their decoded expressions.
class DecodedArguments final : public CallArgumentReader {
public:
    DecodedArguments(LineProgram& p, const Call& call, CodeCursor& cursor, CallTables& tables)
        : fP(p), fCall(call), fCursor(cursor), fTables(tables) {}
    int32_t Expected() const override { return int32_t(fCall.arguments.size()); }
    void Read(Handle parameters, int16_t& count) override {
        for (const int32_t argument : fCall.arguments) {
            LangValue value;
            Evaluate(fP, argument, value, fCursor, fTables);
            if (parameters != 0 && PlaceParameter(parameters, count + 1, value))
                ++count;
            else
                ClearValue(value);
            if (!fCursor.separator || ErrorPending()) break;
        }
    }

private:
    LineProgram& fP;
    const Call& fCall;
    CodeCursor& fCursor;
    CallTables& fTables;
};

// A plug-in call's decoded arguments, read at the line's cursor and tables.
class DecodedPluginArguments final : public PluginCallArguments {
public:
    DecodedPluginArguments(LineProgram& p, const PluginCall& call, CodeCursor& cursor, CallTables& tables)
        : PluginCallArguments(call.arguments.data(), int16_t(call.arguments.size()), call.allAlone, call.parenthesized,
                              call.openParenStart),
          fP(p),
          fCall(call),
          fCursor(cursor),
          fTables(tables) {}
    const uint8_t* AloneName(int16_t i) const override { return fP.slots[size_t(fCall.indexes[size_t(i)])].name; }
    Handle AloneRecord(int16_t i) override { return SlotRecord(fP.slots[size_t(fCall.indexes[size_t(i)])], fTables); }
    void Evaluate(int16_t i, LangValue& value) override {
        decoded::Evaluate(fP, fCall.indexes[size_t(i)], value, fCursor, fTables);
    }

private:
    LineProgram& fP;
    const PluginCall& fCall;
    CodeCursor& fCursor;
    CallTables& fTables;
};

// A plug-in call statement; one that only its tokens can read is read from
// them, the line being locked while it runs. (Only statements are decoded:
// a call in an expression that fails to find its command leaves the rest of
// its line to be read from the token after the command's.)
void RunPluginStatement(LineProgram& p, PluginCall& call, CodeCursor& cursor, CallTables& tables) {
    cursor.tokenStart = call.tokenStart;
    DecodedPluginArguments arguments(p, call, cursor, tables);
    if (!CallPluginStatementDecoded(cursor, call.name, arguments, call.resolved)) {
        BindCursorTokens(cursor);
        cursor.position = call.after;
        if (cursor.tokens != nullptr)
            CallPluginStatement(cursor, cursor.tokens + call.tokenStart);
        else
            RaiseAt(cursor, kErrUnknownPluginCommand);
    }
    tables.Refresh();
}

bool LendText(LineProgram& p, int32_t e, LangValue& out, CodeCursor& cursor, CallTables& tables, bool& lent);
void ReadTextInValue(LineProgram& p, int32_t e, LangValue& out, CodeCursor& cursor, CallTables& tables);

// A command's arguments that its decoded expressions give the parser.
class DecodedCommandArguments final : public DecodedCommandValues {
public:
    DecodedCommandArguments(LineProgram& p, const CommandCall& call, CallTables& tables)
        : fP(p), fCall(call), fTables(tables) {}
    bool Evaluate(LangValue& out, CodeCursor& cursor, bool& lent) override {
        lent = false;
        const CommandArgument* argument = ArgumentAt(cursor.position);
        if (argument == nullptr) return false;
        if (argument->textInValue)
            ReadTextInValue(fP, argument->expression, out, cursor, fTables);
        else if (!argument->lendsText || !LendText(fP, argument->expression, out, cursor, fTables, lent))
            decoded::Evaluate(fP, argument->expression, out, cursor, fTables);
        cursor.position = argument->end;
        return true;
    }
    const LangValue* FieldNode(CodeCursor& cursor) override {
        const CommandArgument* argument = ArgumentAt(cursor.position);
        if (argument == nullptr || argument->field < 0) return nullptr;
        // As the reference parser starts and reads a field, a parameter or a variable (whose
        // scope it leaves pending).
        const LangValue& node = fP.fields[size_t(argument->field)];
        if (IsProcessVariableNode(node))
            SetPendingReference(PendingReference{node.U8(kOffPtrScope), kWholeVariable, kWholeVariable});
        else
            ResetPendingIndexes();
        cursor.tokenStart = argument->start;
        cursor.position = argument->fieldEnd;
        fLastField = argument;
        return &node;
    }
    bool TokenAt(int16_t position, uint8_t& kind, int16_t& after) const override {
        if (position == fCall.after) {
            kind = fCall.afterKind;
            after = fCall.afterEnd;
            return true;
        }
        // Most often behind the field just read.
        if (fLastField != nullptr && fLastField->fieldEnd == position) {
            kind = fLastField->behindKind;
            after = fLastField->behindEnd;
            return true;
        }
        for (const CommandArgument& argument : fCall.arguments) {
            if (argument.field < 0 || argument.fieldEnd != position) continue;
            kind = argument.behindKind;
            after = argument.behindEnd;
            return true;
        }
        return false;
    }
    bool FieldStartsAt(int16_t position) const override {
        const std::vector<CommandArgument>& arguments = fCall.arguments;
        if (fNext < arguments.size() && arguments[fNext].start == position) return arguments[fNext].field >= 0;
        for (const CommandArgument& argument : arguments)
            if (argument.start == position) return argument.field >= 0;
        return false;
    }
    RecordedWalk* Walk() override { return &fCall.walk; }
    VariablePlace* FieldPlace() override {
        if (fLastField == nullptr || !IsProcessVariableNode(fP.fields[size_t(fLastField->field)])) return nullptr;
        return &fLastField->place;
    }

private:
    // The argument that starts there (no two start at one token): most often the one after
    // the last one found, the walk taking them in turn.
    const CommandArgument* ArgumentAt(int16_t position) {
        const std::vector<CommandArgument>& arguments = fCall.arguments;
        if (fNext < arguments.size() && arguments[fNext].start == position) return &arguments[fNext++];
        for (size_t i = 0; i < arguments.size(); ++i)
            if (arguments[i].start == position) {
                fNext = i + 1;
                return &arguments[i];
            }
        return nullptr;
    }

    LineProgram& fP;
    const CommandCall& fCall;
    CallTables& fTables;
    size_t fNext = 0;
    const CommandArgument* fLastField = nullptr;  // the field, parameter or variable alone read last
};

inline bool ReadNumberConstant(const Term& term, uint8_t& kind, int32_t& i, double& d);

// The value FoldValueArguments makes of an argument that is one constant, made once for the
// plan: a longint or a real folded as its fold makes it, any other constant its head copied.
void PlanConstantArgument(const LineProgram& p, const CommandCall& call, int32_t i) {
    ValuePlan& plan = call.plan;
    const Expression& x = p.expressions[size_t(call.arguments[size_t(i)].expression)];
    const Term& first = p.terms[size_t(x.first)];
    if (x.count != 1 || first.kind != TermKind::kNumber || first.op != kOpTimes || first.negate) return;
    if (plan.needsSeparator[i] && !x.separator && !x.closing) {
        plan.read[i] = ValuePlan::kRefused;
        return;
    }
    LangValue v;
    std::memset(v.bytes, 0, size_t(kValueHeadBytes));  // the same bytes at every call
    uint8_t kind;
    int32_t n = 0;
    double d = 0;
    if (x.numbers && ReadNumberConstant(first, kind, n, d)) {
        Number folded;
        FoldOperand(folded, true, kOpTimes, false, kind, n, d);
        NumberValue(folded, v);
    } else {
        std::memcpy(v.bytes, first.head, kValueHeadBytes);
    }
    // A constant is no string: its node's match makes no block.
    if (!AcceptsValue(plan.kinds[i], v)) {
        plan.read[i] = ValuePlan::kRefused;
        return;
    }
    v.SetU8(kOffFlags, 0);
    std::memcpy(plan.heads[i], v.bytes, kValueHeadBytes);
    plan.read[i] = ValuePlan::kConstant;
}

// A constant's step, its sign applied as FoldOperand applies it; false for a constant that is
// no longint or real.
bool ConstantStep(const Term& term, bool first, uint8_t op, FoldStep& s) {
    if (!ReadNumberConstant(term, s.kind, s.i, s.d)) return false;
    if (term.negate) {
        s.i = int32_t(0u - uint32_t(s.i));
        s.d = -s.d;
    }
    s.real = s.kind == kKindReal ? s.d : double(s.i);
    s.source = FoldStep::kConstant;
    s.first = first;
    s.op = op;
    return true;
}

// The steps of a chain of numbers (see FoldStep), its parentheses' in their place; false for a
// chain the fold refuses whatever its variables hold (left to that fold, which refuses it at
// each call as before) or one nested deeper than the steps go. Folded left to right, a chain
// that opens with a parenthesis followed by more is that parenthesis's chain going on (an
// inner answer that is no number fails the next pair as it fails the parenthesis's end), and
// a constant plus or times a parenthesis folds as the parenthesis plus or times the constant
// (the pairs of both are the same either way round, and a constant reads nothing).
bool LayOutFold(const LineProgram& p, const Expression& x, int32_t depth, std::vector<FoldStep>& steps) {
    if (x.count < 1 || depth >= FoldStep::kMostChains) return false;
    const Term* terms = p.terms.data() + x.first;
    if (terms[0].op != kOpTimes) return false;
    int32_t k = 0;
    if (x.count > 1 && terms[0].kind == TermKind::kNested && !terms[0].negate) {
        if (!LayOutFold(p, p.expressions[size_t(terms[0].index)], depth, steps)) return false;
        k = 1;
    } else if (x.count > 1 && terms[0].kind == TermKind::kNumber && terms[1].kind == TermKind::kNested &&
               !terms[1].negate && (terms[1].op == kOpPlus || terms[1].op == kOpTimes)) {
        FoldStep constant;
        if (!ConstantStep(terms[0], false, terms[1].op, constant) ||
            !LayOutFold(p, p.expressions[size_t(terms[1].index)], depth, steps))
            return false;
        steps.push_back(constant);
        k = 2;
    }
    for (; k < x.count; ++k) {
        const Term& term = terms[k];
        FoldStep s;
        s.first = k == 0;
        s.op = term.op;
        s.negate = term.negate;
        switch (term.kind) {
            case TermKind::kNumber:
                if (!ConstantStep(term, s.first, term.op, s)) return false;
                s.negate = false;
                break;
            case TermKind::kParameter:
                s.source = FoldStep::kParameter;
                s.index = term.index;
                break;
            case TermKind::kVariable:
                s.source = FoldStep::kVariable;
                s.index = term.index;
                break;
            case TermKind::kNested:
                if (!LayOutFold(p, p.expressions[size_t(term.index)], depth + 1, steps)) return false;
                s.source = FoldStep::kClose;
                break;
            default: return false;
        }
        steps.push_back(s);
    }
    return true;
}

// A call's argument of numbers laid out once (Expression::steps), and, when it opens with a
// variable followed by constants, parameters and parentheses, the moves of the date that
// variable may hold (Expression::moves, as FoldMovedDate reads them: each operand folded
// alone, a parenthesis's inner answer a number). A shape either fold refuses whatever its
// variables hold, or one nested deeper than the steps go, is left to the terms.
void LayOutCallArgument(LineProgram& p, Expression& x) {
    std::vector<FoldStep>& steps = p.argumentSteps;
    const size_t before = steps.size();
    if (LayOutFold(p, x, 0, steps) && steps.size() - before <= size_t(INT16_MAX)) {
        x.steps = int32_t(before);
        x.stepCount = int16_t(steps.size() - before);
    } else {
        steps.resize(before);
    }
    const Term* terms = p.terms.data() + x.first;
    if (x.count < 2 || terms[0].kind != TermKind::kVariable || terms[0].op != kOpTimes ||
        terms[0].negate)
        return;
    const size_t stepsBefore = steps.size();
    std::vector<DateMove> moves;
    for (int32_t k = 1; k < x.count; ++k) {
        const Term& term = terms[k];
        DateMove move;
        move.op = term.op;
        move.negate = term.negate;
        move.first = int32_t(steps.size());
        FoldStep s;
        s.first = true;
        s.op = kOpTimes;
        bool laid = true;
        switch (term.kind) {
            case TermKind::kNumber:
                // Read as it stands: its sign goes with the move.
                laid = ReadNumberConstant(term, s.kind, s.i, s.d);
                s.real = s.kind == kKindReal ? s.d : double(s.i);
                s.source = FoldStep::kConstant;
                if (laid) steps.push_back(s);
                break;
            case TermKind::kParameter:
                s.source = FoldStep::kParameter;
                s.index = term.index;
                steps.push_back(s);
                break;
            case TermKind::kNested: laid = LayOutFold(p, p.expressions[size_t(term.index)], 0, steps); break;
            // A variable may hold a date, whose days between the move takes.
            default: laid = false;
        }
        if (!laid || steps.size() - size_t(move.first) > size_t(INT16_MAX)) {
            steps.resize(stepsBefore);
            return;
        }
        move.count = int16_t(steps.size() - size_t(move.first));
        moves.push_back(move);
    }
    if (moves.size() > size_t(INT16_MAX)) {
        steps.resize(stepsBefore);
        return;
    }
    x.moves = int32_t(p.dateMoves.size());
    x.moveCount = int16_t(moves.size());
    p.dateMoves.insert(p.dateMoves.end(), moves.begin(), moves.end());
}

// How an argument that is no constant is read (see ValuePlan::read): its separator, as its
// node asks, and the shape of its expression do not change between calls.
void PlanArgumentRead(const LineProgram& p, const CommandCall& call, int32_t i) {
    ValuePlan& plan = call.plan;
    if (plan.read[i] != ValuePlan::kRead) return;
    const Expression& x = p.expressions[size_t(call.arguments[size_t(i)].expression)];
    const Term& first = p.terms[size_t(x.first)];
    if (plan.needsSeparator[i] && !x.separator && !x.closing) {
        plan.read[i] = ValuePlan::kRefused;
    } else if (x.numbers && !call.arguments[size_t(i)].lendsText) {
        // A variable lent as a text is a text the body reads: it is not folded as a number.
        plan.read[i] = ValuePlan::kFolded;
        const size_t before = plan.steps.size();
        if (LayOutFold(p, x, 0, plan.steps) && plan.steps.size() <= size_t(INT16_MAX)) {
            plan.stepFirst[i] = int16_t(before);
            plan.stepCount[i] = int16_t(plan.steps.size() - before);
            plan.oneChain[i] = std::all_of(plan.steps.begin() + ptrdiff_t(before) + 1, plan.steps.end(),
                                           [](const FoldStep& s) { return !s.first && s.source != FoldStep::kClose; });
        } else {
            plan.steps.resize(before);
        }
    } else if (TakesConstantInValue(call.number) && plan.kinds[i] == 3 && x.lone && first.kind == TermKind::kText)
        plan.read[i] = ValuePlan::kTextInValue;
}

// Whether each argument of the call is one FoldValueArguments may read, as its plan holds it.
bool PlanFolds(const CommandCall& call) {
    const ValuePlan& plan = call.plan;
    for (int32_t i = 0; i < plan.count; ++i)
        if (plan.read[i] == ValuePlan::kRead || plan.read[i] == ValuePlan::kRefused) return false;
    return true;
}

// The plan of a call (see ValuePlan) for the syntax of that generation.
void MakeValuePlan(const LineProgram& p, const CommandCall& call, uint32_t generation) {
    ValuePlan& plan = call.plan;
    plan = ValuePlan{};
    plan.generation = generation;
    const int32_t count = int32_t(call.arguments.size());
    if (!RunsFromPlan(call.number) || count < 1 || count > ValuePlan::kMost || call.afterKind != tkOpenParen ||
        ValuesFillSyntax(call.number, count) != generation)
        return;
    // The arguments follow each other from behind the parenthesis, as the walk meets them.
    for (int32_t i = 0; i < count; ++i)
        if (call.arguments[size_t(i)].start != (i == 0 ? call.afterEnd : call.arguments[size_t(i - 1)].end)) return;
    const CommandTraits& traits = CommandTraitsOf(call.number);
    // A guarded body is guarded where the plan's call dispatches it, as where the walk's does.
    if (traits.kind != CommandClass::kBody || !traits.keepsCode || traits.abortSkip ||
        InstalledCommandBody(traits.body) == nullptr)
        return;
    syntax::SyntaxEntryHeader* entry = syntax::SyntaxEntryFor(call.number);
    for (int32_t i = 0; i < count; ++i) {
        const syntax::SyntaxNode* node = syntax::SyntaxNodeAt(entry, i + 1);
        plan.kinds[i] = node->kind;
        plan.needsSeparator[i] = node->needsSeparator;
    }
    plan.count = count;
    for (int32_t i = 0; i < count; ++i) {
        PlanConstantArgument(p, call, i);
        PlanArgumentRead(p, call, i);
    }
    plan.folds = PlanFolds(call);
    const CommandArgument& last = call.arguments[size_t(count - 1)];
    const Expression& x = p.expressions[size_t(last.expression)];
    plan.end = last.end;
    plan.endTokenStart = x.endTokenStart;
    plan.endSeparator = x.separator ? 1 : 0;
    plan.endClosing = x.closing ? 1 : 0;
    plan.entry = entry;
    plan.traits = &traits;
    plan.usable = true;
}

// A text constant made a string value holding its characters, which owns nothing: no block
// to make and free for a text that is only read.
inline void StringOfTextConstant(const LineProgram& p, const Term& term, LangValue& v) {
    const uint8_t* text = p.texts[size_t(term.index)].data();
    SetUndefinedFast(v);
    v.SetKind(kKindString);
    std::memcpy(v.bytes + kOffStringText, text, size_t(text[0]) + 1);
}

// A call's arguments read without the walk (defined with the folds).
bool FoldValueArguments(LineProgram& p, const CommandCall& call, LangValue* values, CodeCursor& cursor,
                        CallTables& tables);

// RunCommand of a call its plan holds for, no error pending: each argument evaluated, matched
// against its node, failed and freed as the walk over the chain matches, fails and frees it,
// then the body dispatched; false (nothing done) for any other call.
[[gnu::noinline]] bool RunValueCommand(LineProgram& p, const CommandCall& call, LangValue& result,
                                       CodeCursor& cursor, CallTables& tables, uint32_t generation) {
    const ValuePlan& plan = call.plan;
    if (plan.generation != generation) MakeValuePlan(p, call, generation);
    if (!plan.usable || ErrorPending()) return false;
    MethodCallFrame* const frame = cursor.frame;
    SetCurrentCommandNumber(call.number);
    // Behind the parenthesis that opens the list.
    cursor.tokenStart = call.after;
    cursor.position = call.afterEnd;
    LangValue values[ValuePlan::kMost];
    bool owned[ValuePlan::kMost] = {};
    LangValue* pointers[ValuePlan::kMost] = {};
    int32_t taken = 0;
    bool run = true;
    const bool constantsInValue = TakesConstantInValue(call.number);
    // Every argument starts at this depth: the expression guard is measured once for them.
    const bool stackClear = FreeStackSpaceHere() >= ExpressionStackGuard(false) + kPlainStatementRoom;
    // An argument that does not fold would end the folds there: none is tried then.
    if (stackClear && plan.folds && FoldValueArguments(p, call, values, cursor, tables)) {
        // Plain values, none of them to free.
        for (int32_t i = 0; i < plan.count; ++i) pointers[i] = &values[i];
        taken = plan.count;
    } else {
        ++plan.entry->busyCount;
        for (int32_t i = 0; i < plan.count; ++i) {
            const CommandArgument& argument = call.arguments[size_t(i)];
            LangValue& v = values[i];
            bool lent = false;
            const Expression& x = p.expressions[size_t(argument.expression)];
            if (constantsInValue && plan.kinds[i] == 3 && x.lone &&
                p.terms[size_t(x.first)].kind == TermKind::kText) {
                // The evaluator's start and end around the constant, made in the value: no block.
                bool referenceMode = false;
                if (BeginEvaluationKnowing(stackClear, tables.Current(), v, cursor, referenceMode)) {
                    StringOfTextConstant(p, p.terms[size_t(x.first)], v);
                    EndExpression(x, cursor);
                }
                lent = true;  // nothing of it to free
            } else if (IsLoneCommand(p, x)) {
                EvaluateLoneCommand(p, x, v, cursor, tables, stackClear);
            } else if (!argument.lendsText || !LendText(p, argument.expression, v, cursor, tables, lent)) {
                EvaluateKnowing(p, x, v, cursor, tables, stackClear);
            }
            cursor.position = argument.end;
            const bool separator = cursor.separator != 0, closing = cursor.closing != 0;
            if (ErrorPending() || !AcceptsValue(plan.kinds[i], v)) {
                if (!lent) ClearValue(v);
                if (!ErrorPending()) RaiseAt(cursor, kErrSyntax);
                run = false;
                break;
            }
            v.SetU8(kOffFlags, 0);
            pointers[i] = &v;
            owned[i] = !lent;
            ++taken;
            if (plan.needsSeparator[i] && !separator && !closing) {
                RaiseAt(cursor, i + 1 == plan.count ? kErrLastSeparator : kErrSeparator);
                run = false;
                break;
            }
        }
        --plan.entry->busyCount;
    }
    if (run && !ErrorPending())
        DispatchMadeBody(*plan.traits, call.number, pointers, int16_t(taken), result, frame);
    else
        CurrentLanguageState().currentFrame = frame;
    for (int32_t i = 0; i < taken; ++i)
        if (owned[i] && !IsPlainScalar(pointers[i]->Kind())) ClearValue(*pointers[i]);
    return true;
}

// The call as the statement reader and the evaluator make it, the cursor
// just behind the command's token; the line's tokens are bound first.
[[gnu::noinline]] void RunCommand(LineProgram& p, const CommandCall& call, LangValue& result, CodeCursor& cursor,
                                  CallTables& tables) {
    cursor.tokenStart = call.tokenStart;
    // A plan already made for this syntax and found unusable stays so: most
    // commands are not value commands, and RunValueCommand's frame is large.
    const uint32_t generation = syntax::SyntaxGeneration();
    const bool planless = call.plan.generation == generation && !call.plan.usable;
    if (!planless && RunValueCommand(p, call, result, cursor, tables, generation)) {
        tables.Refresh();
        return;
    }
    // A walk kept reads no token: what reads them after it reads them through the code. The
    // plan's making may have loaded the syntax: the generation is read again after it.
    const bool kept = WalkKeptFor(call.walk, call.number, planless ? generation : syntax::SyntaxGeneration());
    if (cursor.tokens == nullptr && !kept) BindCursorTokens(cursor);
    cursor.tokenStart = call.tokenStart;
    cursor.position = call.after;
    SetCurrentCommandNumber(call.number);
    // A walk of fields alone reads none of the decoded values: the call is made from it straight.
    if (kept && !ErrorPending()) {
        CallCommandFromKeptWalk(call.walk, cursor, result, cursor.frame, call.number);
        tables.Refresh();
        return;
    }
    DecodedCommandArguments arguments(p, call, tables);
    CallCommandDecoded(cursor, result, cursor.frame, arguments);
    tables.Refresh();
}

// Whether RunCommand would make the call from its kept walk, and that walk took only tables' and
// fields' nodes, none of them a variable's place: the plan found unusable for the syntax loaded,
// the command's traits giving it a body, no scope left pending and no error pending. The
// commands a loop repeats most (Create record, Save record, Next record...) take a table alone.
[[gnu::always_inline]] inline bool KeptNodesHold(const CommandCall& call) {
    const RecordedWalk& walk = call.walk;
    const uint32_t generation = syntax::SyntaxGeneration();
    if (call.plan.generation != generation || call.plan.usable || !WalkKeptFor(walk, call.number, generation) ||
        walk.body == nullptr || walk.pendingScope >= 0 || walk.valuesThenFields || ErrorPending())
        return false;
    assert(walk.count >= 0 && walk.count <= RecordedWalk::kMaxFields);
    for (int32_t i = 0; i < walk.count; ++i)
        if (walk.fields[size_t(i)]->Kind() != kKindReference || walk.places[size_t(i)] != nullptr) return false;
    return true;
}

// The call CallCommandFromKeptWalk makes from such a walk (the pending indexes, the cursor and the
// call state as it leaves them), without RunCommand's steps around it; state: the process's.
[[gnu::always_inline]] inline void CallKeptNodes(LanguageProcessState& state, const CommandCall& call, LangValue& result,
                                                 CodeCursor& cursor, CallTables& tables) {
    assert(&state == &CurrentLanguageState());
    const RecordedWalk& walk = call.walk;
    std::array<LangValue, RecordedWalk::kMaxFields> values;
    std::array<LangValue*, RecordedWalk::kMaxFields> pointers;
    const int32_t count = walk.count;
    for (int32_t i = 0; i < count; ++i) {
        // A table's or a field's node, read no further than a pointer's record, as the walk
        // copies it.
        LangValue& a = values[size_t(i)];
        std::memcpy(a.bytes, walk.fields[size_t(i)]->bytes, size_t(kPointerRecordSize));
        a.SetU8(kOffFlags, 1);
        pointers[size_t(i)] = &a;
    }
    if (walk.resetPending) ResetPendingIndexes();
    cursor.position = walk.position;
    cursor.tokenStart = walk.tokenStart;
    DispatchBodyOfState(state, *walk.body, call.number, count != 0 ? pointers.data() : nullptr, int16_t(count), result,
                        cursor.frame);
    tables.Refresh();
}

// Kept out of the line runner, whose hot assignments inline the rest.
[[gnu::noinline]] void RunCommandStatement(LineProgram& p, const CommandCall& call, CodeCursor& cursor,
                                           CallTables& tables) {
    // Never looked at but for what a body makes of it: an undefined head, as a call's statement makes it.
    LangValue result;
    SetUndefinedFast(result);
    if (KeptNodesHold(call))
        CallKeptNodes(CurrentLanguageState(), call, result, cursor, tables);
    else
        RunCommand(p, call, result, cursor, tables);
    // Most bodies leave it so: no call, whose switch is cold after a logged line's write.
    if (result.Kind() != kKindUndefined) ClearValue(result);
}

// A method's call standing alone, as the statement reader calls it: its result is dropped.
// Given (see CallFoundOf): the numbers of the call's arguments folded before, and the declared
// flag of the last variable they read (-1: none).
[[gnu::noinline]] void RunCallStatement(LineProgram& p, CodeCursor& cursor, CallTables& tables,
                                        const GivenNumbers* given = nullptr, int32_t declared = -1) {
    Call& call = p.calls[size_t(p.terms[size_t(p.expressions[size_t(p.root)].first)].index)];
    LangValue result;
    SetUndefinedFast(result);
    cursor.tokenStart = call.nameTokenStart;
    if (given != nullptr) {
        // The folds' reads noted as they would have been.
        if (declared >= 0) NoteRead(tables.Current(), declared != 0);
        if (!CallFoundGiven(p, call, result, cursor, tables, *given)) {
            DecodedArguments arguments(p, call, cursor, tables);
            CallMethodWithArguments(cursor, call.name, result, arguments, &call.resolved);
        }
    } else if (!CallFound(p, call, result, cursor, tables)) {
        DecodedArguments arguments(p, call, cursor, tables);
        CallMethodWithArguments(cursor, call.name, result, arguments, &call.resolved);
    }
    // A method without $0 leaves it so: its result was never set.
    if (result.Kind() != kKindUndefined) ClearValue(result);
    tables.Refresh();
}

// An element term's operand; with lendText, one of texts sharing the array's block (true).
bool ReadElement(LineProgram& p, const Term& term, LangValue& out, CodeCursor& cursor, CallTables& tables,
                 bool lendText) {
    SetUndefinedFast(out);
    LangValue index;
    SetUndefinedFast(index);
    Evaluate(p, term.inner, index, cursor, tables);
    VariableSlot& slot = p.slots[size_t(term.index)];
    return VariableElementOperand(cursor, slot.scope, slot.name, SlotRecord(slot, tables), index, out, false, lendText);
}

namespace {

// A pointer operand's record, naming the variable whole, made in the cleared block h (its
// data at record: setting the pending reference moves no block).
void PointerTermIn(LineProgram& p, const Term& term, Handle h, uint8_t* record, LangValue& out) {
    const VariableSlot& slot = p.slots[size_t(term.index)];
    SetPendingReference(PendingReference{slot.scope, kWholeVariable, kWholeVariable});
    record[kOffPtrKind] = tkProcessVariable;
    std::memcpy(record + kOffPtrName, slot.name, 32);
    const int32_t whole = kWholeVariable;
    std::memcpy(record + kOffPtrElement, &whole, 4);
    record[kOffPtrScope] = slot.scope;
    out.SetKind(kKindPointer);
    out.SetHandleAt(kOffPayload, h);
}

// ReadTerm of a text constant or a pointer into a block an ended call's argument left; false
// (nothing done) when none is kept. In line: a call's text and pointer arguments take it.
[[gnu::always_inline]] inline bool ReadTermInKeptBlock(LineProgram& p, const Term& term, LangValue& out) {
    if (term.kind == TermKind::kText) {
        const uint8_t* text = p.texts[size_t(term.index)].data();
        uint8_t* data;
        const Handle h = TakeKeptValueBlock(text[0], data);
        if (h == 0) return false;
        // SetValueToText's value, in that block.
        SetUndefinedFast(out);
        // A short text as a few moves: a copy of a count below 256 is otherwise a string move,
        // slow to start.
        if (text[0] <= mac::kShortCopyLongest)
            mac::CopyShortBytes(data, text + 1, text[0]);
        else
            std::memcpy(data, text + 1, text[0]);
        out.SetKind(kKindText);
        out.SetU16(kOffTextLength, text[0]);
        out.SetHandleAt(kOffTextHandle, h);
        return true;
    }
    uint8_t* data;
    const Handle h = TakeKeptValueBlock(kPointerRecordSize, data);
    if (h == 0) return false;
    // A pointer's value is its kind and its record's block: the head alone is cleared.
    SetUndefinedFast(out);
    std::memset(data, 0, size_t(kPointerRecordSize));
    PointerTermIn(p, term, h, data, out);
    return true;
}

}  // namespace

// The pointer record a pointer value holds, as the evaluator finds it (null: none).
const uint8_t* PointerRecordIn(const LangValue& pointer) {
    const Handle h = pointer.HandleAt(kOffPayload);
    if (h == 0 || mac::GetHandleSize(h) < kPointerRecordSize) return nullptr;
    return mac::HandleData(h);
}

// ReadTerm of a dereference, its holder found holding a pointer (PointersHeld): what the pointer
// designates read as the evaluator reads it behind the "->". A parameter's pointer is read
// where it lies, the evaluator's copy of it being only read and freed. Cold, so that the reads
// of the other terms lie as they did without it.
[[gnu::noinline, gnu::cold]] void ReadPointed(LineProgram& p, const Term& term, LangValue& out, CodeCursor& cursor,
                                              CallTables& tables) {
    if (term.inner != 0) {
        const LangValue* parameter = ParameterSlot(cursor.frame, term.index);
        cursor.tokenStart = term.tokenStart;
        cursor.position = term.behind;
        DereferencePointerRecord(cursor, parameter != nullptr ? PointerRecordIn(*parameter) : nullptr, out);
        return;
    }
    // A variable's too: its read notes only whether it is declared.
    const mac::HandleBytes bytes = mac::BytesOfHandle(SlotRecord(p.slots[size_t(term.index)], tables));
    const uint8_t* record = nullptr;
    if (bytes.data != nullptr && bytes.size >= kOffVarValue + kOffPayload + 4) {
        NoteRead(CurrentProcessRecord(), RecordDeclared(bytes.data));
        LangValue pointer;
        SetUndefinedFast(pointer);
        std::memcpy(pointer.bytes, bytes.data + kOffVarValue, kOffPayload + 4);
        record = PointerRecordIn(pointer);
    }
    cursor.tokenStart = term.tokenStart;
    cursor.position = term.behind;
    DereferencePointerRecord(cursor, record, out);
}

// ReadTerm of a project method's call.
[[gnu::always_inline]] inline void ReadCallTerm(LineProgram& p, const Term& term, LangValue& out, CodeCursor& cursor,
                                                CallTables& tables) {
    Call& call = p.calls[size_t(term.index)];
    cursor.tokenStart = call.nameTokenStart;
    if (!CallFound(p, call, out, cursor, tables)) {
        DecodedArguments arguments(p, call, cursor, tables);
        CallMethodWithArguments(cursor, call.name, out, arguments, &call.resolved);
    }
    tables.Refresh();
}

void ReadTerm(LineProgram& p, const Term& term, LangValue& out, CodeCursor& cursor, CallTables& tables) {
    switch (term.kind) {
        case TermKind::kNumber: std::memcpy(out.bytes, term.head, kValueHeadBytes); return;
        case TermKind::kText:
            SetUndefinedFast(out);
            SetValueToText(p.texts[size_t(term.index)].data(), out);
            return;
        case TermKind::kVariable: {
            SetUndefinedFast(out);
            VariableSlot& slot = p.slots[size_t(term.index)];
            ReadWholeVariable(slot.scope, slot.name, SlotRecord(slot, tables), out);
            return;
        }
        case TermKind::kParameter:
            SetUndefinedFast(out);
            ReadParameter(cursor.frame, term.index, out);
            return;
        case TermKind::kNested:
            SetUndefinedFast(out);
            Evaluate(p, term.index, out, cursor, tables);
            return;
        case TermKind::kElement: ReadElement(p, term, out, cursor, tables, false); return;
        case TermKind::kCall: ReadCallTerm(p, term, out, cursor, tables); return;
        case TermKind::kField: {
            SetUndefinedFast(out);
            cursor.tokenStart = term.tokenStart;
            const uint16_t error =
                ReadFieldByReference(p.fields[size_t(term.index)], out, cursor.frame ? cursor.frame->recordContext : 0);
            if (error != 0) RaiseAt(cursor, int16_t(error));
            return;
        }
        case TermKind::kCommand:
            SetUndefinedFast(out);
            RunCommand(p, p.commands[size_t(term.index)], out, cursor, tables);
            return;
        case TermKind::kPointer: {
            // As the pointer operand makes it: a new record naming the variable, whole.
            out.MakeUndefined();
            const Handle h = mac::NewHandleClear(kPointerRecordSize);
            if (h == 0) return;
            PointerTermIn(p, term, h, mac::HandleData(h), out);
            return;
        }
        case TermKind::kPointed: ReadPointed(p, term, out, cursor, tables); return;
    }
}

// The most characters the value operators join into one text.
inline constexpr int32_t kMaxJoinedText = 32000;

int32_t TextLengthOf(const LangValue& v) {
    const Handle h = v.HandleAt(kOffTextHandle);
    return h ? std::min<int32_t>(v.U16(kOffTextLength), mac::GetHandleSize(h)) : 0;
}

// The accumulator, a text whose block is its own, joined in place with n
// characters (of the source block, or at chars when it has none) as the
// value operators join two texts into a new one; false when its block
// cannot grow, and the operators decide.
bool AppendToText(LangValue& accumulator, Handle source, const uint8_t* chars, int32_t n) {
    const Handle h = accumulator.HandleAt(kOffTextHandle);
    if (h == 0) return false;
    int32_t na = TextLengthOf(accumulator), nb = n;
    if (na > kMaxJoinedText)
        na = kMaxJoinedText, nb = 0;
    else if (na + nb > kMaxJoinedText)
        nb = kMaxJoinedText - na;
    const int32_t total = na + nb;
    if (mac::GetHandleSize(h) != total) {
        mac::SetHandleSize(h, total);
        if (mac::GetHandleSize(h) != total) return false;
    }
    if (nb > 0) std::memcpy(mac::HandleData(h) + na, source != 0 ? mac::HandleData(source) : chars, size_t(nb));
    SetUndefinedFast(accumulator);
    accumulator.SetKind(kKindText);
    accumulator.SetU16(kOffTextLength, uint16_t(total));
    accumulator.SetHandleAt(kOffTextHandle, h);
    return true;
}

// A text constant or a text variable joined to the accumulating text
// without a value of its own; false when the operand is anything else.
// The text a text variable's slot holds, its block shared instead of copied, as the operand
// would read it; false when the variable holds no text.
bool ReadSharedTextVariable(LineProgram& p, const Term& variable, CallTables& tables, LangValue& shared) {
    VariableSlot& slot = p.slots[size_t(variable.index)];
    const Handle record = SlotRecord(slot, tables);
    if (record == 0 || VariableRecordKind(record) != kKindText) return false;
    bool declared = false;
    return ReadVariableRecord(record, shared, declared);
}

bool JoinText(LineProgram& p, const Term& term, LangValue& accumulator, CallTables& tables) {
    if (term.kind == TermKind::kText) {
        const std::vector<uint8_t>& text = p.texts[size_t(term.index)];
        return AppendToText(accumulator, 0, text.data() + 1, text[0]);
    }
    if (term.kind != TermKind::kVariable) return false;
    // Nothing of the shared text is kept.
    LangValue shared;
    if (!ReadSharedTextVariable(p, term, tables, shared)) return false;
    const Handle block = shared.HandleAt(kOffTextHandle);
    return AppendToText(accumulator, block, nullptr, block != 0 ? TextLengthOf(shared) : 0);
}

// The text of a (its block shared) joined with nb characters (of the block b, or at chars)
// in a new block, as the value operators join two texts; false when no block can be had.
bool JoinTwoTexts(const LangValue& a, Handle b, const uint8_t* chars, int32_t nb, LangValue& accumulator) {
    const Handle source = a.HandleAt(kOffTextHandle);
    int32_t na = source != 0 ? TextLengthOf(a) : 0;
    if (na > kMaxJoinedText)
        na = kMaxJoinedText, nb = 0;
    else if (na + nb > kMaxJoinedText)
        nb = kMaxJoinedText - na;
    const Handle h = mac::NewHandle(na + nb);
    if (h == 0) return false;
    uint8_t* out = mac::HandleData(h);
    if (na > 0) std::memcpy(out, mac::HandleData(source), size_t(na));
    if (nb > 0) std::memcpy(out + na, b != 0 ? mac::HandleData(b) : chars, size_t(nb));
    SetUndefinedFast(accumulator);
    accumulator.SetKind(kKindText);
    accumulator.SetU16(kOffTextLength, uint16_t(na + nb));
    accumulator.SetHandleAt(kOffTextHandle, h);
    return true;
}

// A text variable followed by a text constant to join to it: the joined
// text made at once, as reading the variable's text (a copy of it) and
// joining the constant would make it; false when the variable holds no
// text or the block cannot be had.
bool JoinVariableAndText(LineProgram& p, const Term& variable, const Term& text, LangValue& accumulator,
                         CallTables& tables) {
    LangValue shared;
    if (!ReadSharedTextVariable(p, variable, tables, shared)) return false;
    const std::vector<uint8_t>& chars = p.texts[size_t(text.index)];
    return JoinTwoTexts(shared, 0, chars.data() + 1, chars[0], accumulator);
}

// ---- plain numbers and texts straight in their variables' records

// A parameter held as a number as its block's slot holds it ($0 not yet set: undefined).
inline void SlotValue(const Number& n, LangValue& out) {
    if (n.kind == kKindUndefined)
        SetUndefinedFast(out);
    else
        NumberValue(n, out);
}

// The parameters a fold reads: a frame's block, as ReadParameter reads it; a missing one,
// or one holding no longint or real, is left to it (false).
struct FrameParameters {
    MethodCallFrame* frame;
    void PutInBlock() {}
    [[gnu::always_inline]] bool Read(int32_t n, uint8_t& kind, int32_t& i, double& d) const {
        const LangValue* slot = ParameterSlot(frame, n);
        if (slot == nullptr) return false;
        kind = slot->Kind();
        if (kind == kKindLongint)
            i = slot->I32(kOffPayload);
        else if (kind == kKindReal)
            d = slot->Real(kOffPayload);
        else
            return false;
        return true;
    }
};

// The parameters of a call of a method of numbers (see MethodLines::RunsOnNumbers), held
// as numbers from $0 to $count until something only a block can answer needs them: then
// they go into a block of the frame (PutInBlock), read from it from there on.
struct NumberParameters {
    // Only $0 is made undefined: $1 to $count are filled by the call before anything reads
    // them, and no slot behind $count is read.
    NumberParameters() { std::construct_at(&slots[0]); }
    union {
        Number slots[detail::CallStorage::kSizes];
    };
    int16_t count = 0;
    MethodCallFrame* frame = nullptr;
    bool inBlock = false;
    [[gnu::always_inline]] bool Read(int32_t n, uint8_t& kind, int32_t& i, double& d) const {
        if (inBlock) return FrameParameters{frame}.Read(n, kind, i, d);
        if (n < 0 || n > count) return false;
        kind = slots[n].kind;
        if (kind == kKindLongint)
            i = slots[n].i;
        else if (kind == kKindReal)
            d = slots[n].d;
        else
            return false;
        return true;
    }
    // The parameter's value as ReadParameter reads it from the block.
    void ReadValue(int32_t n, LangValue& out) {
        if (inBlock || n < 0 || n > count)
            ReadParameter(frame, n, out);
        else
            SlotValue(slots[n], out);
    }
    void PutInBlock();
};

// The parameters a call's arguments fold with, and the number record a variable of the
// caller was last found in: folding runs no code and moves no block, so the record stays
// where it was found (and of its kind) until an argument is evaluated (everything evaluated
// is put in the block first, PutInBlock) or a block grows (Forget). A variable the folded
// arguments read again is then found once.
template <class Parameters>
struct ArgumentParameters {
    Parameters& own;
    int32_t keptSlot = -1;
    uint8_t keptKind = 0;
    uint8_t* kept = nullptr;
    [[gnu::always_inline]] bool Read(int32_t n, uint8_t& kind, int32_t& i, double& d) const {
        return own.Read(n, kind, i, d);
    }
    [[gnu::always_inline]] uint8_t* KeptRecord(int32_t slot, uint8_t& kind) const {
        if (slot != keptSlot) return nullptr;
        kind = keptKind;
        return kept;
    }
    [[gnu::always_inline]] void Keep(int32_t slot, uint8_t* record, uint8_t kind) {
        keptSlot = slot;
        kept = record;
        keptKind = kind;
    }
    // After anything that may move blocks (a block grown, an argument evaluated).
    void Forget() { keptSlot = -1; }
    void PutInBlock() {
        Forget();
        own.PutInBlock();
    }
};

// An expression of constants, variables, parameters and parentheses of
// them holding longints and reals, folded as Evaluate folds it (the number
// pairs of ApplyNumberOperator), without a value per operand; false
// (nothing done) when an operand holds anything else or a pair is not the
// number pairs'. target (when not null) receives the record of the
// variable in slot targetSlot when an operand read it; declared, the last
// variable read's flag (-1 while none was read).
template <class Parameters>
bool FoldNested(LineProgram& p, const Expression& x, Number& n, CallTables& tables, Parameters& parameters,
                int32_t targetSlot, uint8_t** target, int32_t& declared);

// A number constant's value as a longint or a real; false for a constant of any other kind.
[[gnu::always_inline]] inline bool ReadNumberConstant(const Term& term, uint8_t& kind, int32_t& i, double& d) {
    kind = term.head[kOffKind];
    if (kind == kKindLongint)
        std::memcpy(&i, term.head + kOffPayload, 4);
    else if (kind == kKindReal)
        std::memcpy(&d, term.head + kOffPayload, 8);
    else
        return false;
    return true;
}

template <bool nests, class Parameters>
[[gnu::always_inline]] inline bool FoldChain(LineProgram& p, const Expression& x, Number& n, CallTables& tables,
                                             Parameters& parameters, int32_t targetSlot, uint8_t** target,
                                             int32_t& declared);

// One operand of a fold read as a longint or a real (FoldChain's operands); false for anything
// else. Without nests, the operand is known to be no parenthesis.
template <bool nests = true, class Parameters>
[[gnu::always_inline]] inline bool ReadFoldOperand(LineProgram& p, const Term& term, CallTables& tables,
                                                   Parameters& parameters, int32_t targetSlot, uint8_t** target,
                                                   int32_t& declared, uint8_t& kind, int32_t& i, double& d) {
    if (term.kind == TermKind::kNumber) {
        if (!ReadNumberConstant(term, kind, i, d)) return false;
    } else if (term.kind == TermKind::kParameter) {
        if (!parameters.Read(term.index, kind, i, d)) return false;
    } else if (term.kind == TermKind::kNested) {
        if constexpr (!nests) return false;
        // Its operands are read where it stands, and a comparison is no number. One of no
        // parenthesis is folded here, without a call of its own.
        Number inner;
        const Expression& nested = p.expressions[size_t(term.index)];
        if (!(nested.nests ? FoldNested(p, nested, inner, tables, parameters, targetSlot, target, declared)
                           : FoldChain<false>(p, nested, inner, tables, parameters, targetSlot, target, declared)) ||
            (inner.kind != kKindLongint && inner.kind != kKindReal))
            return false;
        kind = inner.kind;
        i = inner.i;
        d = inner.d;
    } else {
        uint8_t* r;
        if constexpr (requires { parameters.KeptRecord(term.index, kind); }) {
            r = parameters.KeptRecord(term.index, kind);
            if (r == nullptr) {
                r = NumberRecord(SlotRecord(p.slots[size_t(term.index)], tables), kind);
                if (r != nullptr) parameters.Keep(term.index, r, kind);
            }
        } else {
            r = NumberRecord(SlotRecord(p.slots[size_t(term.index)], tables), kind);
        }
        if (r == nullptr) return false;
        if (term.index == targetSlot) *target = r;
        if (kind == kKindLongint)
            std::memcpy(&i, r + kOffVarValue + kOffPayload, 4);
        else
            std::memcpy(&d, r + kOffVarValue + kOffPayload, 8);
        declared = RecordDeclared(r) ? 1 : 0;
    }
    return true;
}

// An expression of constants, variables, parameters and parentheses of
// them holding longints and reals, folded as Evaluate folds it (the number
// pairs of ApplyNumberOperator), without a value per operand; false
// (nothing done) when an operand holds anything else or a pair is not the
// number pairs'. target (when not null) receives the record of the
// variable in slot targetSlot when an operand read it; declared, the last
// variable read's flag (-1 while none was read).
template <bool nests = true, class Parameters>
[[gnu::always_inline]] inline bool FoldChain(LineProgram& p, const Expression& x, Number& n, CallTables& tables,
                                             Parameters& parameters, int32_t targetSlot, uint8_t** target,
                                             int32_t& declared) {
    const Term* terms = p.terms.data() + x.first;
    const int32_t count = x.count;
    if (count < 1) return true;
    // The first operand apart: only times takes it (nothing yet), and the loop folds the others.
    {
        const Term& term = terms[0];
        uint8_t kind;
        int32_t i = 0;
        double d = 0;
        // (A chain's first operand follows no operator: the decoder gives it times.)
        if (term.op != kOpTimes ||
            !ReadFoldOperand<nests>(p, term, tables, parameters, targetSlot, target, declared, kind, i, d))
            return false;
        FoldOperand(n, true, kOpTimes, term.negate, kind, i, d);
    }
    for (int32_t k = 1; k < count; ++k) {
        const Term& term = terms[k];
        uint8_t kind;
        int32_t i = 0;
        double d = 0;
        if (!ReadFoldOperand<nests>(p, term, tables, parameters, targetSlot, target, declared, kind, i, d))
            return false;
        if (!FoldOperand(n, false, term.op, term.negate, kind, i, d)) return false;
    }
    return true;
}

template <class Parameters>
bool FoldNested(LineProgram& p, const Expression& x, Number& n, CallTables& tables, Parameters& parameters,
                int32_t targetSlot, uint8_t** target, int32_t& declared) {
    return FoldChain(p, x, n, tables, parameters, targetSlot, target, declared);
}

template <class Parameters>
[[gnu::always_inline]] inline bool FoldNumbersOf(LineProgram& p, const Expression& x, Number& n, CallTables& tables,
                                                 Parameters& parameters, int32_t targetSlot = -1,
                                                 uint8_t** target = nullptr) {
    int32_t declared = -1;
    if (!FoldChain(p, x, n, tables, parameters, targetSlot, target, declared)) return false;
    if (declared >= 0) NoteRead(tables.Current(), declared != 0);
    return true;
}

template <class Parameters>
[[gnu::always_inline]] inline bool FoldLaidOutSteps(LineProgram& p, const FoldStep* s, const FoldStep* end, Number& n,
                                                    CallTables& tables, Parameters& parameters, int32_t& declared);

// An argument that moves a date variable by numbers ($d+1, $d-($i%7)), or takes the days
// between it and another, folded as the flat walk folds dates (the value operators' moves
// and differences) after FoldNumbersOf found its first operand no number; false (nothing
// done) for anything else, which the evaluator reads.
template <class Parameters>
[[gnu::noinline, gnu::hot]] bool FoldMovedDate(LineProgram& p, const Expression& x, Number& n, CallTables& tables,
                                               Parameters& parameters) {
    const Term* terms = p.terms.data() + x.first;
    if (x.count < 2 || terms[0].kind != TermKind::kVariable || terms[0].op != kOpTimes || terms[0].negate)
        return false;
    const uint8_t* r = DateVariableRecord(SlotRecord(p.slots[size_t(terms[0].index)], tables));
    if (r == nullptr) return false;
    n.kind = kKindDate;
    std::memcpy(&n.i, r + kOffVarValue + kOffDateDay, 4);
    std::memcpy(&n.year, r + kOffVarValue + kOffDateYear, 2);
    int32_t declared = RecordDeclared(r) ? 1 : 0;
    if (x.moveCount > 0) {
        // Laid out when decoded: no operand of them can be a date.
        const DateMove* const moves = p.dateMoves.data() + x.moves;
        const FoldStep* const steps = p.argumentSteps.data();
        for (int32_t k = 0; k < x.moveCount; ++k) {
            const DateMove& move = moves[k];
            Number v;
            if (!FoldLaidOutSteps(p, steps + move.first, steps + move.first + move.count, v, tables, parameters,
                                  declared) ||
                (v.kind != kKindLongint && v.kind != kKindReal))
                return false;
            if (!(n.kind == kKindDate ? quick::FoldDatesInLine(n, move.op, move.negate, v)
                                      : quick::Fold(n, move.op, move.negate, v)))
                return false;
        }
        NoteRead(tables.Current(), declared != 0);
        return true;
    }
    for (int32_t k = 1; k < x.count; ++k) {
        const Term& term = terms[k];
        Number v;
        const uint8_t* other = nullptr;
        if (term.kind == TermKind::kVariable && !term.negate &&
            (other = DateVariableRecord(SlotRecord(p.slots[size_t(term.index)], tables))) != nullptr) {
            v.kind = kKindDate;
            std::memcpy(&v.i, other + kOffVarValue + kOffDateDay, 4);
            std::memcpy(&v.year, other + kOffVarValue + kOffDateYear, 2);
            declared = RecordDeclared(other) ? 1 : 0;
        } else if (!ReadFoldOperand(p, term, tables, parameters, -1, nullptr, declared, v.kind, v.i, v.d)) {
            return false;
        }
        // A date's fold in line (Fold's own first choice): a call's date argument moves it so.
        if (!(n.kind == kKindDate || v.kind == kKindDate ? quick::FoldDatesInLine(n, term.op, term.negate, v)
                                                         : quick::Fold(n, term.op, term.negate, v)))
            return false;
    }
    NoteRead(tables.Current(), declared != 0);
    return true;
}

// A constant or a parameter held as a number, as FoldChain reads it; false for anything else.
[[gnu::always_inline]] inline bool ReadHeld(const Term& term, const NumberParameters& own, uint8_t& kind, int32_t& i,
                                            double& d) {
    if (term.kind == TermKind::kParameter && term.index >= 0 && term.index <= own.count) {
        const Number& held = own.slots[term.index];
        kind = held.kind;
        if (kind == kKindLongint)
            i = held.i;
        else if (kind == kKindReal)
            d = held.d;
        else
            return false;
        return true;
    }
    return term.kind == TermKind::kNumber && ReadNumberConstant(term, kind, i, d);
}
// FoldChain of constants and parameters held as numbers (no variable, no parenthesis),
// which reads nothing it could note; false (the general fold answers) for anything else.
[[gnu::always_inline]] inline bool FoldHeld(const LineProgram& p, const Expression& x, Number& n,
                                            const NumberParameters& own) {
    if (own.inBlock || x.count < 1) return false;
    const Term* terms = p.terms.data() + x.first;
    {
        uint8_t kind;
        int32_t i = 0;
        double d = 0;
        if (!ReadHeld(terms[0], own, kind, i, d) || !FoldOperand(n, true, terms[0].op, terms[0].negate, kind, i, d))
            return false;
    }
    for (int32_t k = 1; k < x.count; ++k) {
        const Term& term = terms[k];
        uint8_t kind;
        int32_t i = 0;
        double d = 0;
        if (!ReadHeld(term, own, kind, i, d) || !FoldOperand(n, false, term.op, term.negate, kind, i, d)) return false;
    }
    return true;
}

// FoldChain and FoldNumbersOf for what FoldHeld leaves to them (parentheses) in a straight
// call: kept out of its steps, which stay small enough for their own helpers to be inlined.
[[gnu::noinline]] static bool FoldChainApart(LineProgram& p, const Expression& x, Number& n, CallTables& tables,
                                             NumberParameters& own, int32_t& declared) {
    return FoldChain(p, x, n, tables, own, -1, nullptr, declared);
}
[[gnu::noinline]] static bool FoldNumbersApart(LineProgram& p, const Expression& x, Number& n, CallTables& tables,
                                               NumberParameters& own) {
    return FoldNumbersOf(p, x, n, tables, own);
}

[[gnu::always_inline]] inline bool FoldNumbers(LineProgram& p, const Expression& x, Number& n, CallTables& tables,
                                               MethodCallFrame* frame, int32_t targetSlot = -1,
                                               uint8_t** target = nullptr) {
    FrameParameters parameters{frame};
    return FoldNumbersOf(p, x, n, tables, parameters, targetSlot, target);
}

// An argument's numbers folded from the steps laid out with its plan, as FoldNumbersOf folds
// its terms: the same variables and parameters read in the same order, the same pairs folded;
// false where that fold answers false. declared receives the last variable read's flag (left
// as it was when none is read), which FoldLaidOut notes as that fold notes it.
template <class Parameters>
[[gnu::always_inline]] inline bool FoldLaidOutSteps(LineProgram& p, const FoldStep* s, const FoldStep* end, Number& n,
                                                    CallTables& tables, Parameters& parameters, int32_t& declared) {
    Number chain;  // the innermost chain open
    // The chains around it, each kept there while a parenthesis of it is folded (none before).
    union Outer {
        Outer() {}
        Number chains[FoldStep::kMostChains - 1];
    } outer;
    int32_t open = 0;
    for (; s != end; ++s) {
        uint8_t kind;
        int32_t i = 0;
        double d = 0;
        switch (s->source) {
            case FoldStep::kConstant:
                // A real and a constant, met most: FoldOperand's pairs of reals at once.
                if (chain.kind == kKindReal && !s->first) {
                    if (s->op == kOpPlus) {
                        chain.d += s->real;
                        continue;
                    }
                    if (s->op == kOpModulo) {
                        chain.d = RealModulo(chain.d, s->real);
                        continue;
                    }
                    if (s->op == kOpTimes) {
                        chain.d *= s->real;
                        continue;
                    }
                    if (s->op == kOpMinus) {
                        chain.d -= s->real;
                        continue;
                    }
                }
                kind = s->kind;
                i = s->i;
                d = s->d;
                break;
            case FoldStep::kVariable: {
                uint8_t* r = parameters.KeptRecord(s->index, kind);
                if (r == nullptr) {
                    r = NumberRecord(SlotRecord(p.slots[size_t(s->index)], tables), kind);
                    if (r == nullptr) return false;
                    parameters.Keep(s->index, r, kind);
                }
                if (kind == kKindLongint)
                    std::memcpy(&i, r + kOffVarValue + kOffPayload, 4);
                else
                    std::memcpy(&d, r + kOffVarValue + kOffPayload, 8);
                declared = RecordDeclared(r) ? 1 : 0;
                break;
            }
            case FoldStep::kParameter:
                if (!parameters.Read(s->index, kind, i, d)) return false;
                break;
            default:
                // A parenthesis ends: what it folded into is an operand of the chain around it,
                // which it starts when it comes first there.
                if (chain.kind != kKindLongint && chain.kind != kKindReal) return false;
                kind = chain.kind;
                i = chain.i;
                d = chain.d;
                if (!s->first) {
                    assert(open >= 2);
                    --open;
                    chain = outer.chains[open - 1];
                }
                if (!FoldOperand(chain, s->first, s->op, s->negate, kind, i, d)) return false;
                continue;
        }
        if (s->first) {
            if (open > 0) outer.chains[open - 1] = chain;
            ++open;
            assert(open <= FoldStep::kMostChains);
        }
        if (!FoldOperand(chain, s->first, s->op, s->negate, kind, i, d)) return false;
    }
    n = chain;
    return true;
}
template <class Parameters>
[[gnu::always_inline]] inline bool FoldLaidOut(LineProgram& p, const FoldStep* s, const FoldStep* end, Number& n,
                                               CallTables& tables, Parameters& parameters) {
    int32_t declared = -1;
    if (!FoldLaidOutSteps(p, s, end, n, tables, parameters, declared)) return false;
    if (declared >= 0) NoteRead(tables.Current(), declared != 0);
    return true;
}

// FoldLaidOutSteps of steps that are one chain (ValuePlan::oneChain): the same operands read
// and folded in the same order, with no chain around it to keep.
template <class Parameters>
[[gnu::always_inline]] inline bool FoldOneChain(LineProgram& p, const FoldStep* s, const FoldStep* end, Number& n,
                                                CallTables& tables, Parameters& parameters, int32_t& declared) {
    Number chain;
    for (; s != end; ++s) {
        uint8_t kind;
        int32_t i = 0;
        double d = 0;
        switch (s->source) {
            case FoldStep::kConstant:
                if (chain.kind == kKindReal && !s->first) {
                    if (s->op == kOpPlus) {
                        chain.d += s->real;
                        continue;
                    }
                    if (s->op == kOpModulo) {
                        chain.d = RealModulo(chain.d, s->real);
                        continue;
                    }
                    if (s->op == kOpTimes) {
                        chain.d *= s->real;
                        continue;
                    }
                    if (s->op == kOpMinus) {
                        chain.d -= s->real;
                        continue;
                    }
                }
                kind = s->kind;
                i = s->i;
                d = s->d;
                break;
            case FoldStep::kVariable: {
                uint8_t* r = parameters.KeptRecord(s->index, kind);
                if (r == nullptr) {
                    r = NumberRecord(SlotRecord(p.slots[size_t(s->index)], tables), kind);
                    if (r == nullptr) return false;
                    parameters.Keep(s->index, r, kind);
                }
                if (kind == kKindLongint)
                    std::memcpy(&i, r + kOffVarValue + kOffPayload, 4);
                else
                    std::memcpy(&d, r + kOffVarValue + kOffPayload, 8);
                declared = RecordDeclared(r) ? 1 : 0;
                break;
            }
            case FoldStep::kParameter:
                if (!parameters.Read(s->index, kind, i, d)) return false;
                break;
            default: assert(false); return false;
        }
        if (!FoldOperand(chain, s->first, s->op, s->negate, kind, i, d)) return false;
    }
    n = chain;
    return true;
}

// The values of a call's arguments (see RunValueCommand) when each is one its walk would read
// without running anything, as its plan tells (ValuePlan::read): numbers that fold, a constant
// alone, or a text constant alone that the command takes in the value; each matched against
// its node as the walk matches it, and the cursor left as the walk over them leaves it; false,
// with nothing done that the walk does not do again (the folds change nothing), for any other
// list. A variable several arguments read is found once: only making a text of a string
// moves a block.
[[gnu::noinline]] bool FoldValueArguments(LineProgram& p, const CommandCall& call, LangValue* values,
                                          CodeCursor& cursor, CallTables& tables) {
    const ValuePlan& plan = call.plan;
    FrameParameters frame{cursor.frame};
    ArgumentParameters<FrameParameters> arguments{frame};
    for (int32_t i = 0; i < plan.count; ++i) {
        LangValue& v = values[i];
        switch (plan.read[i]) {
            case ValuePlan::kConstant: std::memcpy(v.bytes, plan.heads[i], kValueHeadBytes); continue;
            case ValuePlan::kTextInValue: {
                // A string is what a text node takes: nothing to match.
                const Expression& x = p.expressions[size_t(call.arguments[size_t(i)].expression)];
                StringOfTextConstant(p, p.terms[size_t(x.first)], v);
                v.SetU8(kOffFlags, 0);
                continue;
            }
            case ValuePlan::kFolded: {
                Number n;
                if (const int16_t count = plan.stepCount[i]; count > 0) {
                    const FoldStep* first = plan.steps.data() + plan.stepFirst[i];
                    if (plan.oneChain[i]) {
                        int32_t declared = -1;
                        if (!FoldOneChain(p, first, first + count, n, tables, arguments, declared)) return false;
                        if (declared >= 0) NoteRead(tables.Current(), declared != 0);
                    } else if (!FoldLaidOut(p, first, first + count, n, tables, arguments)) {
                        return false;
                    }
                } else if (!FoldNumbersOf(p, p.expressions[size_t(call.arguments[size_t(i)].expression)], n, tables,
                                          arguments)) {
                    return false;
                }
                NumberValue(n, v);
                // A real for a node of numbers or reals, met most, is taken as it is.
                if (const uint8_t node = plan.kinds[i]; n.kind != kKindReal || (node != 1 && node != 2)) {
                    if (!AcceptsValue(node, v)) return false;
                    if (node == 4) arguments.Forget();  // a string made a text in a block of its own
                }
                v.SetU8(kOffFlags, 0);
                continue;
            }
            default: return false;
        }
    }
    // What each argument's start and end leave, the last one's last.
    detail::gReferenceMode = false;
    if (taskuser* const process = tables.Current()) process->pendingSecondIndex = -1;
    cursor.tokenStart = plan.endTokenStart;
    cursor.separator = plan.endSeparator;
    cursor.closing = plan.endClosing;
    cursor.position = plan.end;
    return true;
}

// A longint or a real put over a variable holding a longint or a real, as
// AssignToVariableRecord puts it: the same kind (declared or not) in place,
// another kind converted when the variable's kind is declared; false
// (nothing done) for anything else. r: the variable's record when the
// operands read it (nothing moved it since), else null.
[[gnu::always_inline]] inline bool AssignNumber(uint8_t* r, VariableSlot& slot, const Number& n, CallTables& tables) {
    if (n.kind != kKindLongint && n.kind != kKindReal) return false;
    uint8_t stored = 0;
    if (r != nullptr)
        stored = r[kOffVarValue + kOffKind];
    else if (r = NumberRecord(SlotRecord(slot, tables), stored); r == nullptr)
        return false;
    const bool declared = RecordDeclared(r);
    int32_t i = n.i;
    double d = n.d;
    if (stored != n.kind) {
        if (!declared) return false;  // the variable takes the value's kind: the by-name write makes it anew
        // As ConvertValueToDeclaredType converts it.
        if (stored == kKindLongint)
            i = int32_t(uint32_t(uint64_t(RealRoundedToInt64(n.d))));
        else
            d = double(n.i);
    }
    NoteRead(tables.Current(), declared);
    mac::StoreLE32(r + kOffVarChangeCount, mac::LoadLE32(r + kOffVarChangeCount) + 1);
    if (stored == kKindLongint)
        std::memcpy(r + kOffVarValue + kOffPayload, &i, 4);
    else
        std::memcpy(r + kOffVarValue + kOffPayload, &d, 8);
    r[kOffVarValue + kOffFlags] = 0;
    return true;
}

// A copy between blocks that do not overlap, of up to 32 bytes in at most four moves: a copy of
// a length unknown here would be a call that takes longer to start than the bytes take.
[[gnu::always_inline]] inline void CopyFewBytes(uint8_t* to, const uint8_t* from, size_t n) {
    const auto pair = [&](auto word) {
        decltype(word) head, tail;
        std::memcpy(&head, from, sizeof head);
        std::memcpy(&tail, from + n - sizeof tail, sizeof tail);
        std::memcpy(to, &head, sizeof head);
        std::memcpy(to + n - sizeof tail, &tail, sizeof tail);
    };
    struct Sixteen {
        uint64_t a, b;
    };
    if (n > 32)
        std::memcpy(to, from, n);
    else if (n >= 16)
        pair(Sixteen{});
    else if (n >= 8)
        pair(uint64_t{});
    else if (n >= 4)
        pair(uint32_t{});
    else
        for (size_t k = 0; k < n; ++k) to[k] = from[k];
}

// target := variable + "text" with both variables holding texts: the
// joined text made in the target's own block, as making it anew, freeing
// the old text and storing the new one would leave the variable; false
// (nothing done) when either holds anything else or the block cannot grow.
[[gnu::noinline]] bool AssignJoinedText(LineProgram& p, CallTables& tables) {
    static constexpr int32_t kTextRecordSize = kVariableRecordFixedSize + 6;  // kind, flags, length, block
    const Expression& x = p.expressions[size_t(p.root)];
    const Term* terms = p.terms.data() + x.first;
    const Handle target = SlotRecord(p.slots[size_t(p.target)], tables);
    const Handle source = SlotRecord(p.slots[size_t(terms[0].index)], tables);
    if (target == 0 || source == 0) return false;
    mac::HandleBytes t = mac::BytesOfHandle(target);
    mac::HandleBytes s = mac::BytesOfHandle(source);
    if (t.data == nullptr || s.data == nullptr || t.size != kTextRecordSize || s.size < kTextRecordSize ||
        t.data[kOffVarValue + kOffKind] != kKindText || s.data[kOffVarValue + kOffKind] != kKindText)
        return false;
    Handle into = 0, from = 0;
    std::memcpy(&into, t.data + kOffVarValue + kOffTextHandle, 4);
    std::memcpy(&from, s.data + kOffVarValue + kOffTextHandle, 4);
    const mac::detail::MasterPointer* block = into != 0 ? mac::detail::Lookup(into) : nullptr;
    if (block == nullptr || block->data == nullptr) return false;
    uint16_t length = 0;
    std::memcpy(&length, s.data + kOffVarValue + kOffTextLength, 2);
    const std::vector<uint8_t>& chars = p.texts[size_t(terms[1].index)];
    const mac::HandleBytes f = from != 0 ? mac::BytesOfHandle(from) : mac::HandleBytes{};
    int32_t na = std::min<int32_t>(length, f.size), nb = chars[0];
    if (na > kMaxJoinedText)
        na = kMaxJoinedText, nb = 0;
    else if (na + nb > kMaxJoinedText)
        nb = kMaxJoinedText - na;
    const bool sourceDeclared = RecordDeclared(s.data);
    uint8_t* out = block->data;
    const uint8_t* joined = f.data;
    uint8_t* r = t.data;
    // The memory error word ends as the joins' size asks leave it.
    if (block->size != na + nb) {
        // The source's text, when it is the target's own, keeps its first na characters.
        mac::SetHandleSize(into, na + nb);
        if (mac::GetHandleSize(into) != na + nb) return false;
        // Making room may have moved blocks: they are looked at again.
        out = mac::BytesOfHandle(into).data;
        if (na > 0 && from != into) joined = mac::BytesOfHandle(from).data;
        r = mac::BytesOfHandle(target).data;
    } else {
        mac::detail::gHandleTable.lastError = mac::noErr;
    }
    if (na > 0 && from != into) CopyFewBytes(out, joined, size_t(na));
    CopyFewBytes(out + na, chars.data() + 1, size_t(nb));
    // The reads as made: the source's, then the old text's; the store counts as a change.
    taskuser* process = tables.Current();
    NoteRead(process, sourceDeclared);
    NoteRead(process, RecordDeclared(r));
    mac::StoreLE32(r + kOffVarChangeCount, mac::LoadLE32(r + kOffVarChangeCount) + 1);
    r[kOffVarValue + kOffFlags] = 0;
    const uint16_t total = uint16_t(na + nb);
    std::memcpy(r + kOffVarValue + kOffTextLength, &total, 2);
    return true;
}

// The cursor as an expression leaves it once it ended without an error.
inline void EndExpression(const Expression& x, CodeCursor& cursor) {
    cursor.tokenStart = x.endTokenStart;
    cursor.separator = x.separator ? 1 : 0;
    cursor.closing = x.closing ? 1 : 0;
}

// The cursor and the value as an expression's walk leaves them: at its end
// only when it ran to it (else where the walk stopped), its separator and
// closing either way.
inline void LeaveExpression(const Expression& x, CodeCursor& cursor, bool atEnd, LangValue& result,
                            LangValue& accumulator) {
    if (atEnd) cursor.tokenStart = x.endTokenStart;
    cursor.separator = x.separator ? 1 : 0;
    cursor.closing = x.closing ? 1 : 0;
    MoveValueFast(result, accumulator);
}

// EvaluateExpression over the decoded operands, past its start (which read
// the reference mode a command operand's tokens go on with).
void EvaluateStarted(LineProgram& p, const Expression& x, LangValue& result, CodeCursor& cursor, CallTables& tables,
                     bool referenceMode);

void Evaluate(LineProgram& p, int32_t e, LangValue& result, CodeCursor& cursor, CallTables& tables) {
    bool referenceMode = false;
    if (!BeginEvaluationIn(tables.Current(), result, cursor, referenceMode)) return;
    EvaluateStarted(p, p.expressions[size_t(e)], result, cursor, tables, referenceMode);
}

void EvaluateKnowing(LineProgram& p, const Expression& x, LangValue& result, CodeCursor& cursor, CallTables& tables,
                     bool stackClear) {
    bool referenceMode = false;
    if (!BeginEvaluationKnowing(stackClear, tables.Current(), result, cursor, referenceMode)) return;
    EvaluateStarted(p, x, result, cursor, tables, referenceMode);
}

// The evaluator's start for a lent value: true when the start itself
// answered (a refusal, or a pending error the general path reports).
[[gnu::always_inline]] inline bool LendingAnswered(LineProgram& p, const Expression& x, LangValue& out,
                                                   CodeCursor& cursor, CallTables& tables) {
    bool referenceMode = false;
    if (!BeginEvaluationIn(tables.Current(), out, cursor, referenceMode)) return true;
    if (!ErrorPending()) return false;
    EvaluateStarted(p, x, out, cursor, tables, referenceMode);
    return true;
}

// Evaluate of a variable standing alone that holds a text: the value read
// as the operand is, its block shared instead of copied (lent set); false
// (nothing done) when the variable holds anything else or no block, which
// the copy would make or refuse otherwise.
bool LendText(LineProgram& p, int32_t e, LangValue& out, CodeCursor& cursor, CallTables& tables, bool& lent) {
    const Expression& x = p.expressions[size_t(e)];
    const Handle record = SlotRecord(p.slots[size_t(p.terms[size_t(x.first)].index)], tables);
    const mac::HandleBytes bytes = record != 0 ? mac::BytesOfHandle(record) : mac::HandleBytes{};
    if (bytes.data == nullptr || bytes.size < kOffVarValue + kOffTextHandle + 4 ||
        bytes.data[kOffVarValue + kOffKind] != kKindText)
        return false;
    Handle text = 0;
    std::memcpy(&text, bytes.data + kOffVarValue + kOffTextHandle, 4);
    if (text == 0 || !mac::IsValidHandle(text)) return false;
    if (LendingAnswered(p, x, out, cursor, tables)) return true;
    // ReadVariableRecord's shallow copy, made here: the record was looked at already.
    SetUndefinedFast(out);
    out.SetKind(kKindText);
    std::memcpy(out.bytes + kOffTextLength, bytes.data + kOffVarValue + kOffTextLength, 2);
    out.SetHandleAt(kOffTextHandle, text);
    NoteRead(tables.Current(), RecordDeclared(bytes.data));
    EndExpression(x, cursor);
    lent = true;
    return true;
}

// Evaluate of a text constant standing alone, made a string value holding its characters
// (which owns nothing) instead of a text in a block of its own.
void ReadTextInValue(LineProgram& p, int32_t e, LangValue& out, CodeCursor& cursor, CallTables& tables) {
    const Expression& x = p.expressions[size_t(e)];
    if (LendingAnswered(p, x, out, cursor, tables)) return;
    StringOfTextConstant(p, p.terms[size_t(x.first)], out);
    EndExpression(x, cursor);
}

// The operand read for a term folded into the accumulator by the term's operator, as the
// evaluator folds it; true when the value operators did it (and may have raised).
[[gnu::always_inline]] inline bool CombineTerm(const Term& term, LangValue& accumulator, LangValue& operand,
                                               CodeCursor& cursor) {
    if (accumulator.Kind() == kKindUndefined && term.op == kOpTimes) {
        if (term.negate) NegateNumber(operand);
        MoveValueFast(accumulator, operand);
        accumulator.bytes[kOffFlags] = 0;
    } else if (term.op == kOpPlus && accumulator.Kind() == kKindText && operand.Kind() == kKindText &&
               AppendToText(accumulator, operand.HandleAt(kOffTextHandle), nullptr, TextLengthOf(operand))) {
        // A text made for the operand joined in place, as the operators join two texts.
        ClearValue(operand);
    } else if (!ApplyNumberOperator(accumulator, operand, term.op, term.negate)) {
        CombineByOperators(accumulator, operand, term.op, term.negate, cursor);
        return true;
    }
    return false;
}

// Evaluate past its start.
void EvaluateStarted(LineProgram& p, const Expression& x, LangValue& result, CodeCursor& cursor, CallTables& tables,
                     bool referenceMode) {
    LangValue accumulator;
    if (Number n; x.numbers && !ErrorPending() && FoldNumbers(p, x, n, tables, cursor.frame)) {
        EndExpression(x, cursor);
        NumberValue(n, result);
        return;
    }
    const Term* terms = p.terms.data() + x.first;
    if (x.count == 1 && terms[0].kind == TermKind::kNumber && terms[0].op == kOpTimes && !terms[0].negate &&
        !ErrorPending()) {
        // A constant alone: its value as the loop below moves it.
        std::memcpy(result.bytes, terms[0].head, kValueHeadBytes);
        result.bytes[kOffFlags] = 0;
        EndExpression(x, cursor);
        return;
    }
    SetUndefinedFast(accumulator);
    bool stopped = false;
    // Reading a constant, a variable or a parameter and the number pairs raise nothing: the
    // pending error is looked at again only after what can raise.
    bool mayHaveRaised = true;
    for (int32_t i = 0; i < x.count; ++i) {
        if (mayHaveRaised && ErrorPending()) {
            stopped = true;
            break;
        }
        mayHaveRaised = false;
        const Term& term = terms[i];
        if (term.op == kOpPlus && accumulator.Kind() == kKindText && JoinText(p, term, accumulator, tables)) {
            cursor.tokenStart = term.tokenStart;
            continue;
        }
        if (term.kind == TermKind::kVariable && term.op == kOpTimes && accumulator.Kind() == kKindUndefined &&
            i + 1 < x.count && terms[i + 1].kind == TermKind::kText && terms[i + 1].op == kOpPlus &&
            JoinVariableAndText(p, term, terms[i + 1], accumulator, tables)) {
            cursor.tokenStart = terms[++i].tokenStart;
            continue;
        }
        if (term.kind == TermKind::kVariable && term.op == kOpTimes && accumulator.Kind() == kKindUndefined &&
            i + 1 < x.count && terms[i + 1].kind == TermKind::kElement && terms[i + 1].op == kOpPlus &&
            !terms[i + 1].negate && terms[i + 1].lends) {
            VariableSlot& slot = p.slots[size_t(term.index)];
            const Handle record = SlotRecord(slot, tables);
            LangValue shared;
            bool declared = false;
            if (record != 0 && VariableRecordKind(record) == kKindText && ReadVariableRecord(record, shared, declared)) {
                // A text variable and an element of texts joined: both read in turn as their
                // operands are, their blocks shared (the element's index runs no code that could
                // change the variable), the joined text made at once.
                cursor.tokenStart = term.tokenStart;
                const Term& element = terms[++i];
                LangValue operand;
                const bool lent = ReadElement(p, element, operand, cursor, tables, true);
                if (lent && JoinTwoTexts(shared, operand.HandleAt(kOffTextHandle), nullptr, TextLengthOf(operand),
                                         accumulator)) {
                    cursor.tokenStart = element.tokenStart;
                    continue;
                }
                // Else as the general way: the variable's text copied, the element folded in.
                WholeVariableOperand(shared, accumulator);
                accumulator.bytes[kOffFlags] = 0;
                if (lent) {
                    const LangValue held = operand;
                    DuplicateValue(held, operand);
                }
                cursor.tokenStart = element.tokenStart;
                if (ErrorPending()) {
                    ClearValue(operand);
                    stopped = true;
                    break;
                }
                if (CombineTerm(element, accumulator, operand, cursor)) mayHaveRaised = true;
                continue;
            }
        }
        LangValue operand;
        // An element of texts joined to the text before it is joined from its own block.
        bool lent = false;
        if (term.kind == TermKind::kElement)
            lent = ReadElement(p, term, operand, cursor, tables,
                               term.op == kOpPlus && !term.negate && accumulator.Kind() == kKindText);
        else
            ReadTerm(p, term, operand, cursor, tables);
        if (lent) {
            cursor.tokenStart = term.tokenStart;
            if (AppendToText(accumulator, operand.HandleAt(kOffTextHandle), nullptr, TextLengthOf(operand))) continue;
            // The operators take a copy of their own.
            const LangValue shared = operand;
            DuplicateValue(shared, operand);
        }
        if (term.kind == TermKind::kCommand && cursor.position != p.commands[size_t(term.index)].end) {
            // The parser left the call's list elsewhere (more arguments than the syntax takes, or
            // an error the method goes on after): the tokens go on from there, as they would.
            EvaluateAfterOperand(accumulator, operand, term.op, term.negate, tkCommand, cursor, referenceMode);
            if (x.parenthesis) {
                // Read in its parenthesis: the line's own expression goes on behind it.
                LangValue outer;
                SetUndefinedFast(outer);
                EvaluateAfterOperand(outer, accumulator, kOpTimes, false, tkOpenParen, cursor, referenceMode);
                MoveValueFast(result, outer);
                return;
            }
            MoveValueFast(result, accumulator);
            return;
        }
        cursor.tokenStart = term.tokenStart;
        if ((term.kind == TermKind::kNested || term.kind == TermKind::kCall || term.kind == TermKind::kField ||
             term.kind == TermKind::kCommand || term.kind == TermKind::kElement) &&
            ErrorPending()) {
            ClearValue(operand);
            stopped = true;
            break;
        }
        if (CombineTerm(term, accumulator, operand, cursor)) mayHaveRaised = true;
    }
    LeaveExpression(x, cursor, !stopped && !(mayHaveRaised && ErrorPending()), result, accumulator);
}

// Substring of a string answers in a block of its own, made at each call and freed with the
// value it went to: a block an ended call's argument left is lent it instead (kLentTextBlock).
// The block lent, or 0.
[[gnu::always_inline]] inline Handle LendKeptBlockToSubstring(const CommandCall& call, int32_t count,
                                                              const LangValue* values, LangValue& result) {
    detail::CallStorage& kept = detail::gCallStorage;
    if (call.number != kSubstringCommand || count < 1 || values[0].Kind() != kKindString ||
        kept.valueBlockCount == 0 || result.Kind() != kKindUndefined)
        return 0;
    const Handle block = kept.valueBlocks[--kept.valueBlockCount];
    LendTextBlock(result, block);
    return block;
}
// A block lent the body and left unused goes back to the kept ones.
inline void TakeBackUnusedLoan(LangValue& result) {
    const Handle block = TakeLentTextBlock(result);
    if (block == 0) return;
    detail::CallStorage& kept = detail::gCallStorage;
    if (kept.valueBlockCount < detail::CallStorage::kKeptValueBlocks)
        kept.valueBlocks[kept.valueBlockCount++] = block;
    else
        mac::DisposeHandle(block);
}

// RunCommand of a call its plan holds for (see RunValueCommand) whose arguments all fold or
// are constants, no error pending, the stack clear for them: the body dispatched on the
// folded values at once, as RunValueCommand dispatches them; false, with nothing done that
// RunCommand does not do again, for any other call. Kept out of line: the room of its values
// stays out of the frames of a recursion through a command's arguments.
[[gnu::noinline]] bool RunFoldedCommand(LineProgram& p, const CommandCall& call, LangValue& result, CodeCursor& cursor,
                                        CallTables& tables) {
    const ValuePlan& plan = call.plan;
    if (!plan.folds || plan.generation != syntax::SyntaxGeneration()) return false;
    // Behind the parenthesis that opens the list.
    cursor.tokenStart = call.after;
    cursor.position = call.afterEnd;
    LangValue values[ValuePlan::kMost];
    if (!FoldValueArguments(p, call, values, cursor, tables)) return false;
    LangValue* const pointers[ValuePlan::kMost] = {&values[0], &values[1], &values[2], &values[3]};
    const Handle lent = LendKeptBlockToSubstring(call, plan.count, values, result);
    DispatchMadeBody(*plan.traits, call.number, pointers, int16_t(plan.count), result, cursor.frame);
    if (lent != 0) TakeBackUnusedLoan(result);
    tables.Refresh();
    return true;
}

// Evaluate of an expression that is a built-in command's call alone (IsLoneCommand): the
// call's answer made straight in the value, as the walk over its one operand leaves it (its
// flags cleared, the cursor at the end, or where the tokens go on when the parser left the
// list elsewhere).
void EvaluateLoneCommand(LineProgram& p, const Expression& x, LangValue& result, CodeCursor& cursor,
                         CallTables& tables, bool stackClear) {
    const Term& term = p.terms[size_t(x.first)];
    bool referenceMode = false;
    if (!BeginEvaluationKnowing(stackClear, tables.Current(), result, cursor, referenceMode)) return;
    if (ErrorPending()) {
        EvaluateStarted(p, x, result, cursor, tables, referenceMode);
        return;
    }
    SetUndefinedFast(result);
    // The caller's clear stack holds for the arguments' starts (kPlainStatementRoom).
    if (const CommandCall& call = p.commands[size_t(term.index)];
        !stackClear || !RunFoldedCommand(p, call, result, cursor, tables))
        RunCommand(p, call, result, cursor, tables);
    if (cursor.position != p.commands[size_t(term.index)].end) {
        LangValue accumulator;
        SetUndefinedFast(accumulator);
        EvaluateAfterOperand(accumulator, result, term.op, term.negate, tkCommand, cursor, referenceMode);
        MoveValueFast(result, accumulator);
        return;
    }
    cursor.tokenStart = term.tokenStart;
    if (ErrorPending()) {
        ClearValue(result);
        SetUndefinedFast(result);
        cursor.separator = x.separator ? 1 : 0;
        cursor.closing = x.closing ? 1 : 0;
        return;
    }
    result.bytes[kOffFlags] = 0;
    EndExpression(x, cursor);
}

// Evaluate of an argument that is one text constant or one pointer standing alone, which
// makes a block: the operand read straight into the value as the evaluator's walk reads it,
// and the cursor left as it leaves it; false (nothing done) for any other expression.
// (Told when the expression was decoded: its terms do not change after.)
[[gnu::always_inline]] inline bool IsLoneOperand(const Expression& x) { return x.lone; }
// In line: a call's arguments read two of them on the way to a block, and a call of its own
// would cost about as much as its work.
[[gnu::always_inline]] inline bool ReadLoneOperand(LineProgram& p, const Expression& x, LangValue& value, CodeCursor& cursor,
                            CallTables& tables, bool stackClear) {
    if (!IsLoneOperand(x)) return false;
    const Term& term = p.terms[size_t(x.first)];
    bool referenceMode = false;
    if (!BeginEvaluationKnowing(stackClear, tables.Current(), value, cursor, referenceMode)) return true;
    if (ErrorPending()) {
        EvaluateStarted(p, x, value, cursor, tables, referenceMode);
        return true;
    }
    // Neither read raises: the walk would end at the expression's end with the operand moved
    // in, its flags cleared.
    if (!ReadTermInKeptBlock(p, term, value)) ReadTerm(p, term, value, cursor, tables);
    value.bytes[kOffFlags] = 0;
    EndExpression(x, cursor);
    return true;
}

// CopyValueShallow of a text or a pointer, the kinds an argument standing alone makes in a
// block of its own (the block goes with it); false (nothing done) for any other kind.
[[gnu::always_inline]] inline bool CopyTextOrPointerShallow(const LangValue& source, LangValue& target) {
    const uint8_t kind = source.Kind();
    if (kind == kKindText) {
        target.SetU16(kOffTextLength, source.U16(kOffTextLength));
        target.SetHandleAt(kOffTextHandle, source.HandleAt(kOffTextHandle));
    } else if (kind == kKindPointer) {
        target.SetHandleAt(kOffPayload, source.HandleAt(kOffPayload));
    } else {
        return false;
    }
    if (&source != &target) target.SetKind(kind);
    return true;
}

// An argument's numbers from the steps laid out when its call was decoded, else from its terms.
template <class Parameters>
[[gnu::always_inline]] inline bool FoldArgumentNumbers(LineProgram& p, const Expression& x, Number& n,
                                                       CallTables& tables, Parameters& own) {
    if (x.stepCount > 0) {
        const FoldStep* const first = p.argumentSteps.data() + x.steps;
        return FoldLaidOut(p, first, first + x.stepCount, n, tables, own);
    }
    return FoldNumbersOf(p, x, n, tables, own);
}

// An argument's numbers folded, or the date it moves: a fold that fails does nothing, and
// the two fail on a first operand of the other's kind, so that the one that last answered is
// tried first.
template <class Parameters>
[[gnu::always_inline]] inline bool FoldArgument(LineProgram& p, Expression& x, Number& n, CallTables& tables,
                                                Parameters& own) {
    if (x.movesDate) {
        if (FoldMovedDate(p, x, n, tables, own)) return true;
        x.movesDate = false;
        return FoldArgumentNumbers(p, x, n, tables, own);
    }
    if (FoldArgumentNumbers(p, x, n, tables, own)) return true;
    x.movesDate = FoldMovedDate(p, x, n, tables, own);
    return x.movesDate;
}

// Whether the method found runs on numbers at this epoch with the call's count of
// parameters (it reads none beyond them); its call, the arguments numbers held as such.
bool RunsOnNumbersWith(const ResolvedCall& found, int16_t count);
void CallNumbersInPlace(MethodCallFrame* caller, const ResolvedCall& found, NumberParameters& own, LangValue& result);

// Numbers held for the arguments, the longints and reals that a method of numbers takes.
inline bool ArgumentsAreNumbers(const Number* numbers, int16_t count) {
    for (int32_t i = 1; i <= count; ++i)
        if (numbers[i].kind != kKindLongint && numbers[i].kind != kKindReal) return false;
    return true;
}

// The arguments of a straight call (each one folding, standing alone or a built-in command's
// call alone) read into the slots of the parameters' block, which has room for them all, in the
// order the walk below reads them, without each one's start and end: what a start leaves the
// next one's leaves again (the pending second index, cleared once: a fold reads nothing that
// sets it, and a pointer standing alone names its variable whole, which leaves it cleared) and
// the cursor is left once, as the last one read leaves it. A command runs code: it is evaluated
// as the general way evaluates it, apart, then put in its slot of the block found again, and what
// its start leaves is made again for the next. Answers where the walk goes on: behind the last,
// at an argument whose fold failed (evaluated there, with nothing left of this try; failed says
// which), or behind a command put in no slot (the block then as the general way leaves it), the
// cursor as the one before it left it. Nothing here but a command moves a block. The numbers
// given (see CallFoundOf) are taken for their arguments' folds.
template <bool withGiven, bool withCommands, class Parameters>
[[gnu::always_inline]] inline size_t ReadStraightArguments(LineProgram& p, const Call& call, Handle parameters,
                                                           mac::HandleBytes& block, CodeCursor& cursor,
                                                           CallTables& tables,
                                                           ArgumentParameters<Parameters>& arguments,
                                                           int16_t& count, size_t& failed, const GivenNumbers* given) {
    assert(count == 0 && !call.arguments.empty());
    const int32_t* const indexes = call.arguments.data();
    Expression* const expressions = p.expressions.data();
    // A command first goes the general way, from the start it leaves as it was.
    if (const Expression& first = expressions[indexes[0]]; withCommands && !first.lone && !first.numbers) return 0;
    const size_t n = call.arguments.size();
    // Taken once: a slot's bytes written below may alias anything, so the given arrays read
    // through given would be read again at each argument.
    const Number* const givenNumbers = withGiven ? given->numbers : nullptr;
    const uint8_t* const givenOf = withGiven ? given->of : nullptr;
    taskuser* process = tables.Current();
    const bool referenceMode = detail::gReferenceMode;
    detail::gReferenceMode = false;
    LangValue* slots = reinterpret_cast<LangValue*>(block.data);
    // The last argument read was a command's, which left the cursor as it ends.
    bool commandLast = false;
    if (process != nullptr) process->pendingSecondIndex = -1;
    // Argument a goes in slot a + 1, and count is set where the reads end: kept in registers.
    for (size_t a = 0; a < n; ++a) {
        Expression& x = expressions[indexes[a]];
        LangValue& slot = slots[a + 1];
        if (x.lone) {
            arguments.own.PutInBlock();
            // Either read makes the slot undefined first.
            const Term& term = p.terms[size_t(x.first)];
            if (!ReadTermInKeptBlock(p, term, slot)) ReadTerm(p, term, slot, cursor, tables);
            slot.bytes[kOffFlags] = 0;
            if constexpr (withCommands) commandLast = false;
            if (ErrorPending()) [[unlikely]] {
                count = int16_t(a + 1);
                EndExpression(x, cursor);
                return n;
            }
            continue;
        }
        if (withCommands && !x.numbers) {
            // A command's call alone (the only other straight argument, never the first): as the
            // general way reads it, after what the arguments before it left.
            assert(IsLoneCommand(p, x) && a > 0);
            if (!commandLast) EndExpression(expressions[indexes[a - 1]], cursor);
            arguments.PutInBlock();
            LangValue value;
            EvaluateLoneCommand(p, x, value, cursor, tables, true);
            commandLast = true;
            block = mac::BytesOfHandle(parameters);
            slots = reinterpret_cast<LangValue*>(block.data);
            if (block.data == nullptr || block.size < int32_t(a + 2) * kLangValueSize) [[unlikely]] {
                arguments.Forget();  // the block may grow
                if (parameters != 0 && PlaceParameter(parameters, int32_t(a + 1), value)) {
                    count = int16_t(a + 1);
                } else {
                    ClearValue(value);
                    count = int16_t(a);
                }
                block = mac::BytesOfHandle(parameters);
                failed = SIZE_MAX;
                return cursor.separator && !ErrorPending() ? a + 1 : n;
            }
            LangValue& placed = slots[a + 1];
            SetUndefinedFast(placed);
            if (!CopyScalarShallow(value, placed) && !CopyTextOrPointerShallow(value, placed))
                CopyValueShallow(value, placed);
            if (!cursor.separator || ErrorPending()) {
                count = int16_t(a + 1);
                return n;
            }
            // The next argument's start as the general way makes it.
            detail::gReferenceMode = false;
            process = tables.Current();
            if (process != nullptr) process->pendingSecondIndex = -1;
            continue;
        }
        Number v;
        if constexpr (withGiven) {
            v = givenNumbers[givenOf[a]];
        } else if (!FoldArgument(p, x, v, tables, arguments)) [[unlikely]] {
            count = int16_t(a);
            failed = a;
            if (a > 0) {
                if (!(withCommands && commandLast)) EndExpression(expressions[indexes[a - 1]], cursor);
            } else {
                detail::gReferenceMode = referenceMode;
            }
            return a;
        }
        NumberValue(v, slot);
        if constexpr (withCommands) commandLast = false;
    }
    count = int16_t(n);
    if (!(withCommands && commandLast)) EndExpression(expressions[indexes[n - 1]], cursor);
    return n;
}

// CallMethodWithArguments for a call whose method was found at this epoch,
// the arguments evaluated straight into their slots; false (nothing done)
// when the name must be looked for again or the debugger may follow.
// Arguments that are numbers are held as numbers until the block is made
// (folding them runs no code): a method of numbers takes them without one.
// Given (by argument), the numbers of the arguments that do not stand alone, folded already.
template <class Parameters, bool withGiven = false>
[[gnu::hot]] bool CallFoundOf(LineProgram& p, const Call& call, LangValue& out, CodeCursor& cursor, CallTables& tables,
                              Parameters& own, const GivenNumbers* given = nullptr) {
    assert((given != nullptr) == withGiven);
    const int32_t expected = int32_t(call.arguments.size());
    if (call.resolved.epoch != CodeEpoch() || DebuggerInstalled() || expected >= detail::CallStorage::kSizes)
        return false;
    // Copied: a deeper call of the same line may find the method again while the arguments are read.
    const ResolvedCall found = call.resolved;
    SetUndefinedFast(out);
    bool held = call.numbers;
    // Held where the method of numbers called takes them; made only for a call that holds them.
    union Held {
        Held() {}
        NumberParameters parameters;
    } heldNumbers;
    static_assert(std::is_trivially_destructible_v<NumberParameters>, "left unmade, it is not destroyed either");
    if (held) std::construct_at(&heldNumbers.parameters);
    NumberParameters& callee = heldNumbers.parameters;
    Number* const numbers = callee.slots;
    // Folding numbers moves no block: the block is looked up again only after an argument
    // that may have run code.
    mac::HandleBytes block{};
    Handle parameters = held ? Handle(0) : TakeParameterArray(expected, block);
    int16_t count = 0;
    // Every argument starts at this depth: the expression guard is measured once for them, and
    // the method's call from here too.
    const int32_t freeStack = FreeStackSpaceHere();
    const bool stackClear = freeStack >= ExpressionStackGuard(false) + kPlainStatementRoom;
    ArgumentParameters<Parameters> arguments{own};
    size_t from = 0;
    // The argument whose fold the straight reads found failing, not tried again below.
    size_t foldFailed = SIZE_MAX;
    if (call.straight && !held && stackClear && block.data != nullptr &&
        block.size >= (expected + 1) * kLangValueSize && !ErrorPending()) {
        // Apart for calls with commands, so that the others' reads keep their registers.
        from = call.commands ? ReadStraightArguments<withGiven, true>(p, call, parameters, block, cursor, tables,
                                                                      arguments, count, foldFailed, given)
                             : ReadStraightArguments<withGiven, false>(p, call, parameters, block, cursor, tables,
                                                                       arguments, count, foldFailed, given);
    }
    for (size_t a = from; a < call.arguments.size(); ++a) {
        const int32_t argument = call.arguments[a];
        const Expression& x = p.expressions[size_t(argument)];
        if constexpr (withGiven) {
            // A number given among arguments that do not all read straight: the steps below
            // for it (its evaluation's start, its fold, its slot), with nothing else to test.
            if (x.numbers && !x.lone && !held && stackClear && a != foldFailed && block.data != nullptr &&
                block.size >= (count + 2) * kLangValueSize && !ErrorPending()) {
                detail::gReferenceMode = false;
                if (taskuser* const process = tables.Current(); process != nullptr) process->pendingSecondIndex = -1;
                EndExpression(x, cursor);
                NumberValue(given->numbers[given->of[a]], reinterpret_cast<LangValue*>(block.data)[++count]);
                if (!cursor.separator) break;
                continue;
            }
        }
        LangValue value;
        Number n;
        bool folded = false;
        // Its block is new or one kept, and making it moves no other: the parameters' block and
        // the variable the folded arguments found stay where they were.
        const bool lone = x.lone;
        if (lone && !held && block.data != nullptr && block.size >= (count + 2) * kLangValueSize) {
            // Read in its slot, as the copy below would leave it: making its block moves none.
            arguments.own.PutInBlock();
            LangValue& slot = reinterpret_cast<LangValue*>(block.data)[count + 1];
            SetUndefinedFast(slot);
            ReadLoneOperand(p, x, slot, cursor, tables, stackClear);
            ++count;
            if (!cursor.separator || ErrorPending()) break;
            continue;
        }
        if (lone) {
            arguments.own.PutInBlock();
            ReadLoneOperand(p, x, value, cursor, tables, stackClear);
        } else if (!x.numbers) {
            arguments.PutInBlock();
            if (IsLoneCommand(p, x))
                EvaluateLoneCommand(p, x, value, cursor, tables, stackClear);
            else
                Evaluate(p, argument, value, cursor, tables);
        } else if (bool referenceMode = false;
                   BeginEvaluationKnowing(stackClear, tables.Current(), value, cursor, referenceMode)) {
            // Evaluate's numbers, the number then made in its slot.
            if (!ErrorPending() && a != foldFailed &&
                (withGiven ? (n = given->numbers[given->of[a]], true)
                           : FoldArgument(p, p.expressions[size_t(argument)], n, tables, arguments))) {
                EndExpression(x, cursor);
                folded = true;
            } else {
                arguments.PutInBlock();
                // The fold failed before it ran anything: it is not tried again.
                Expression unfolded = x;
                unfolded.numbers = false;
                EvaluateStarted(p, unfolded, value, cursor, tables, referenceMode);
            }
        }
        if (held && folded) {
            numbers[++count] = n;
            if (!cursor.separator || ErrorPending()) break;
            continue;
        }
        if (held) {
            // An argument that is no folded number: the block, with the numbers before it.
            held = false;
            parameters = TakeParameterArray(expected);
            block = mac::BytesOfHandle(parameters);
            if (block.data == nullptr) count = 0;  // no block: none of them went in
            for (int32_t i = 1; i <= count; ++i) NumberValue(numbers[i], reinterpret_cast<LangValue*>(block.data)[i]);
        }
        if (!folded && !lone) block = mac::BytesOfHandle(parameters);
        if (block.data != nullptr && block.size >= (count + 2) * kLangValueSize) {
            // PlaceParameter's copy, in the slot already there.
            LangValue& slot = reinterpret_cast<LangValue*>(block.data)[count + 1];
            if (folded) {
                NumberValue(n, slot);
            } else {
                SetUndefinedFast(slot);
                if (!CopyScalarShallow(value, slot) && !CopyTextOrPointerShallow(value, slot))
                    CopyValueShallow(value, slot);
            }
            ++count;
            if (!cursor.separator || ErrorPending()) break;
            continue;
        }
        if (folded) NumberValue(n, value);
        arguments.Forget();  // the block may grow
        if (parameters != 0 && PlaceParameter(parameters, count + 1, value))
            ++count;
        else
            ClearValue(value);
        block = mac::BytesOfHandle(parameters);
        if (!cursor.separator || ErrorPending()) break;
    }
    MethodCallFrame* const caller = cursor.frame;
    const bool inPlace = !DebuggerInstalled() && caller != nullptr && caller->object == 0 && found.lineCount < 0 &&
                         !CompiledCodeLoaded();
    if (held) {
        if (ErrorPending()) {
            // As the block taken for them would have been given back.
            mac::detail::gHandleTable.lastError = mac::noErr;
            return true;
        }
        if (inPlace && ArgumentsAreNumbers(numbers, count) && RunsOnNumbersWith(found, count)) {
            callee.count = count;
            CallNumbersInPlace(caller, found, callee, out);
            return true;
        }
        parameters = TakeParameterArray(expected);
        block = mac::BytesOfHandle(parameters);
        if (block.data == nullptr) return true;  // no block: no call, as when it was missing from the start
        for (int32_t i = 1; i <= count; ++i) NumberValue(numbers[i], reinterpret_cast<LangValue*>(block.data)[i]);
    }
    if (parameters != 0 && count < expected && mac::GetHandleSize(parameters) > (count + 1) * kLangValueSize)
        mac::SetHandleSize(parameters, (count + 1) * kLangValueSize);
    if (ErrorPending() || parameters == 0) {
        FinishParameterArray(parameters, count, nullptr);
        return true;
    }
    if (inPlace) {
        // CallFoundMethod's own choice: the method runs in place. Clear of its guards by more
        // than its own frame takes, it need not measure again.
        if (freeStack >= ObjectCallStackGuard() + kExtraStackRoom + kCallInPlaceFrame)
            CallMethodInPlaceClear(caller, found, parameters, count, out);
        else
            CallMethodInPlace(caller, found, parameters, count, out);
        return true;
    }
    CallFoundMethod(cursor, found, parameters, count, out);
    return true;
}

bool CallFound(LineProgram& p, const Call& call, LangValue& out, CodeCursor& cursor, CallTables& tables) {
    FrameParameters own{cursor.frame};
    return CallFoundOf(p, call, out, cursor, tables, own);
}
bool CallFoundGiven(LineProgram& p, const Call& call, LangValue& out, CodeCursor& cursor, CallTables& tables,
                    const GivenNumbers& given) {
    FrameParameters own{cursor.frame};
    return CallFoundOf<FrameParameters, true>(p, call, out, cursor, tables, own, &given);
}

// The evaluated value put in the assignment's target.
// A longint or a real (a call's result among them) over a variable holding one: stored as
// the fold's result is, which is what AssignToVariableRecord leaves; false (nothing done) as
// AssignNumber. Apart, so that an assignment of anything else carries none of it.
[[gnu::noinline]] bool AssignNumberValue(VariableSlot& slot, const LangValue& value, CallTables& tables) {
    Number n;
    n.kind = value.Kind();
    if (n.kind == kKindLongint)
        n.i = value.I32(kOffPayload);
    else
        n.d = value.Real(kOffPayload);
    return AssignNumber(nullptr, slot, n, tables);
}

void StoreAssigned(LineProgram& p, LangValue& value, CodeCursor& cursor, CallTables& tables) {
    if (ErrorPending()) {
        ClearValue(value);
        return;
    }
    if (p.kind == LineProgram::kAssignVariable) {
        VariableSlot& slot = p.slots[size_t(p.target)];
        if (const uint8_t kind = value.Kind();
            (kind == kKindLongint || kind == kKindReal) && value.Flags() == 0 && AssignNumberValue(slot, value, tables))
            return;
        AssignToVariableRecord(slot.scope, slot.name, 0, SlotRecord(slot, tables), value, cursor);
    } else if (LangValue* slot = ParameterSlot(cursor.frame, p.target);
               slot != nullptr && IsPlainScalar(slot->Kind()) && IsPlainScalar(value.Kind()) &&
               (slot->Flags() == 0 || slot->Kind() == value.Kind())) {
        // A number over a number: what AssignToParameterNumber leaves, the slot owning nothing to clear.
        MoveValueFast(*slot, value);
        SetUndefinedFast(value);
    } else {
        AssignToParameterNumber(p.target, -1, value, cursor);
    }
}

// A parameter's assignment of numbers, as Evaluate and StoreAssigned make
// it: the folded number made in the parameter's slot when it puts a number
// over a number.
[[gnu::noinline]] void AssignParameterNumbers(LineProgram& p, const Expression& root, CodeCursor& cursor,
                                              CallTables& tables) {
    bool referenceMode = false;
    LangValue value;
    if (!BeginEvaluationIn(tables.Current(), value, cursor, referenceMode)) {
        StoreAssigned(p, value, cursor, tables);
        return;
    }
    if (Number n; !ErrorPending() && FoldNumbers(p, root, n, tables, cursor.frame)) {
        EndExpression(root, cursor);
        if (LangValue* slot = ParameterSlot(cursor.frame, p.target);
            slot != nullptr && IsPlainScalar(slot->Kind()) && (slot->Flags() == 0 || slot->Kind() == n.kind)) {
            NumberValue(n, *slot);
            return;
        }
        NumberValue(n, value);
    } else {
        EvaluateStarted(p, root, value, cursor, tables, referenceMode);
    }
    StoreAssigned(p, value, cursor, tables);
}

// The evaluator's walk and StoreAssigned for a call assigned alone, or added to or taken from a
// variable holding a longint or a real (LineProgram::sumsCall), made without the walk's general
// steps: the variable read as its operand is, before the call (which may change it), and a
// number made of the two stored in place. A pending error or a variable holding anything else
// leaves it to the walk.
// In line where a line with calls assigns (AssignDecoded<true>): its call's own frame would
// cost about as much as its steps.
// Given (see CallFoundOf): the call's arguments' numbers, folded before, and the declared flag of
// the last variable they read (-1: none).
[[gnu::always_inline]] inline void AssignCallSum(LineProgram& p, const Expression& root, CodeCursor& cursor,
                                                 CallTables& tables, const GivenNumbers* given = nullptr,
                                                 int32_t declared = -1) {
    LangValue value;
    bool referenceMode = false;
    if (!BeginEvaluationIn(tables.Current(), value, cursor, referenceMode)) {
        StoreAssigned(p, value, cursor, tables);
        return;
    }
    const Term* terms = p.terms.data() + root.first;
    Number n;
    const uint8_t* r = nullptr;
    if (!ErrorPending() && root.count == 2)
        r = NumberRecord(SlotRecord(p.slots[size_t(terms[0].index)], tables), n.kind);
    if (ErrorPending() || (root.count == 2 && r == nullptr)) {
        EvaluateStarted(p, root, value, cursor, tables, referenceMode);
        StoreAssigned(p, value, cursor, tables);
        return;
    }
    if (r != nullptr) {
        if (n.kind == kKindLongint)
            std::memcpy(&n.i, r + kOffVarValue + kOffPayload, 4);
        else
            std::memcpy(&n.d, r + kOffVarValue + kOffPayload, 8);
        NoteRead(tables.Current(), RecordDeclared(r));
        cursor.tokenStart = terms[0].tokenStart;
    }
    const Term& call = terms[root.count - 1];
    LangValue operand;
    const uint64_t changes = mac::BlockChanges();
    // The last term of such a sum is the call (sumsCall).
    if (given == nullptr) {
        ReadCallTerm(p, call, operand, cursor, tables);
    } else {
        // ReadCallTerm's, the folds' reads noted as they would have been after the variable's.
        if (declared >= 0) NoteRead(tables.Current(), declared != 0);
        Call& called = p.calls[size_t(call.index)];
        cursor.tokenStart = called.nameTokenStart;
        FrameParameters own{cursor.frame};
        if (!CallFoundOf<FrameParameters, true>(p, called, operand, cursor, tables, own, given)) {
            DecodedArguments arguments(p, called, cursor, tables);
            CallMethodWithArguments(cursor, called.name, operand, arguments, &called.resolved);
        }
        tables.Refresh();
    }
    cursor.tokenStart = call.tokenStart;
    // The walk's value before the call, made only where the sum is not stored in place (a
    // refused fold leaves n as it was).
    LangValue accumulator;
    const auto makeAccumulator = [&] {
        SetUndefinedFast(accumulator);
        if (r != nullptr) NumberValue(n, accumulator);
    };
    if (ErrorPending()) {
        // The walk stops behind the call: nothing is stored.
        ClearValue(operand);
        makeAccumulator();
        LeaveExpression(root, cursor, false, value, accumulator);
        StoreAssigned(p, value, cursor, tables);
        return;
    }
    const uint8_t kind = operand.Kind();
    if (kind == kKindLongint || kind == kKindReal) {
        const int32_t i = kind == kKindLongint ? operand.I32(kOffPayload) : 0;
        const double d = kind == kKindReal ? operand.Real(kOffPayload) : 0;
        if (FoldOperand(n, r == nullptr, r == nullptr ? uint8_t(kOpTimes) : call.op, false, kind, i, d)) {
            EndExpression(root, cursor);
            // The variable read before the call is the target: its record lies where it was found
            // when the call moved or resized no block (a variable retyped or remade moves one), and
            // it holds a number still when its kind says so.
            uint8_t* const target =
                r != nullptr && p.target == terms[0].index && mac::BlockChanges() == changes &&
                        (r[kOffVarValue + kOffKind] == kKindLongint || r[kOffVarValue + kOffKind] == kKindReal)
                    ? const_cast<uint8_t*>(r)
                    : nullptr;
            if (AssignNumber(target, p.slots[size_t(p.target)], n, tables)) return;
            NumberValue(n, value);
            StoreAssigned(p, value, cursor, tables);
            return;
        }
    }
    makeAccumulator();
    const bool mayHaveRaised = CombineTerm(call, accumulator, operand, cursor);
    LeaveExpression(root, cursor, !(mayHaveRaised && ErrorPending()), value, accumulator);
    StoreAssigned(p, value, cursor, tables);
}
[[gnu::noinline]] void AssignCallSumApart(LineProgram& p, const Expression& root, CodeCursor& cursor,
                                         CallTables& tables) {
    AssignCallSum(p, root, cursor, tables);
}

// The text a variable's record holds in a block of its own: the block and the length the
// record gives it (nothing noted, nothing copied); false for anything else.
struct RecordText {
    Handle block = 0;
    uint16_t length = 0;
};
bool TextOfRecord(Handle record, RecordText& text) {
    static constexpr int32_t kTextRecordSize = kVariableRecordFixedSize + 6;  // kind, flags, length, block
    const mac::HandleBytes r = record != 0 ? mac::BytesOfHandle(record) : mac::HandleBytes{};
    if (r.data == nullptr || r.size != kTextRecordSize || r.data[kOffVarValue + kOffKind] != kKindText) return false;
    std::memcpy(&text.block, r.data + kOffVarValue + kOffTextHandle, 4);
    const mac::detail::MasterPointer* block = text.block != 0 ? mac::detail::Lookup(text.block) : nullptr;
    if (block == nullptr || block->data == nullptr) return false;
    std::memcpy(&text.length, r.data + kOffVarValue + kOffTextLength, 2);
    return true;
}

// The answer's text joined in the variable's own block, as joining it to the copy its read
// made and storing the join in place of the old text leave the variable; false (nothing
// done) when the block cannot grow.
bool AppendInRecord(Handle record, const RecordText& text, const LangValue& answer, taskuser* process) {
    const Handle from = answer.HandleAt(kOffTextHandle);
    const mac::detail::MasterPointer* source = from != 0 ? mac::detail::Lookup(from) : nullptr;
    const mac::detail::MasterPointer* block = mac::detail::Lookup(text.block);
    int32_t na = std::min<int32_t>(text.length, block->size);
    int32_t nb = source != nullptr ? std::min<int32_t>(answer.U16(kOffTextLength), source->size) : 0;
    if (na > kMaxJoinedText)
        na = kMaxJoinedText, nb = 0;
    else if (na + nb > kMaxJoinedText)
        nb = kMaxJoinedText - na;
    const int32_t total = na + nb;
    if (block->size != total) {
        mac::SetHandleSize(text.block, total);
        block = mac::detail::Lookup(text.block);
        if (block == nullptr || block->size != total) return false;
    }
    if (nb > 0) std::memcpy(block->data + na, mac::detail::Lookup(from)->data, size_t(nb));
    // The store reads the old text first, counts as a change and clears the flag byte; freeing
    // the copy's old block leaves the memory error word clear.
    uint8_t* r = mac::BytesOfHandle(record).data;
    NoteRead(process, RecordDeclared(r));
    mac::StoreLE32(r + kOffVarChangeCount, mac::LoadLE32(r + kOffVarChangeCount) + 1);
    r[kOffVarValue + kOffFlags] = 0;
    const uint16_t length = uint16_t(total);
    std::memcpy(r + kOffVarValue + kOffTextLength, &length, 2);
    mac::detail::gHandleTable.lastError = mac::noErr;
    return true;
}

// target := target + a command that only answers (see LineProgram::append), as Evaluate and
// StoreAssigned make it: the variable read (its read noted, its text left where it lies, as
// nothing the command does can change it), the command run, and its text joined in the
// variable's own block, which the copy a read makes would only have carried there. Anything
// else (no text in a block of its own: false, nothing done; an answer that is no text, a list
// the parser left elsewhere) goes on as the general way, from a copy of the variable's text.
[[gnu::noinline]] bool AppendCommandText(LineProgram& p, CodeCursor& cursor, CallTables& tables, bool stackClear) {
    const Expression& x = p.expressions[size_t(p.root)];
    const Term* terms = p.terms.data() + x.first;
    VariableSlot& slot = p.slots[size_t(p.target)];
    const Handle record = SlotRecord(slot, tables);
    RecordText text;
    if (!TextOfRecord(record, text)) return false;
    bool referenceMode = false;
    LangValue value;
    if (!BeginEvaluationKnowing(stackClear, tables.Current(), value, cursor, referenceMode)) {
        StoreAssigned(p, value, cursor, tables);
        return true;
    }
    NoteRead(tables.Current(), RecordDeclared(mac::BytesOfHandle(record).data));
    cursor.tokenStart = terms[0].tokenStart;
    const Term& term = terms[1];
    const CommandCall& call = p.commands[size_t(term.index)];
    LangValue answer;
    SetUndefinedFast(answer);
    RunCommand(p, call, answer, cursor, tables);
    const bool listEnded = cursor.position == call.end;
    if (listEnded) {
        cursor.tokenStart = term.tokenStart;
        if (ErrorPending()) {
            // The general way stops here and stores nothing.
            ClearValue(answer);
            cursor.separator = x.separator ? 1 : 0;
            cursor.closing = x.closing ? 1 : 0;
            return true;
        }
        // Nothing the command did changed the variable (its record is read again all the same).
        if (answer.Kind() == kKindText && TextOfRecord(record, text) &&
            text.block != answer.HandleAt(kOffTextHandle) && AppendInRecord(record, text, answer, tables.Current())) {
            ClearValue(answer);
            EndExpression(x, cursor);
            return true;
        }
    }
    // The copy the variable's read would have made (its text is as it was then).
    LangValue variable, accumulator;
    SetUndefinedFast(variable);
    variable.SetKind(kKindText);
    variable.SetU16(kOffTextLength, text.length);
    variable.SetHandleAt(kOffTextHandle, text.block);
    SetUndefinedFast(accumulator);
    WholeVariableOperand(variable, accumulator);
    accumulator.bytes[kOffFlags] = 0;
    if (!listEnded) {
        EvaluateAfterOperand(accumulator, answer, term.op, term.negate, tkCommand, cursor, referenceMode);
        StoreAssigned(p, accumulator, cursor, tables);
        return true;
    }
    const bool mayHaveRaised = CombineTerm(term, accumulator, answer, cursor);
    LeaveExpression(x, cursor, !(mayHaveRaised && ErrorPending()), value, accumulator);
    StoreAssigned(p, value, cursor, tables);
    return true;
}

// (withCalls: the line has calls, and a call summed is made in line.)
template <bool withCalls = false>
[[gnu::always_inline]] inline void AssignDecoded(LineProgram& p, CodeCursor& cursor, CallTables& tables,
                                                 bool stackClear = false) {
    // The target is parsed first, as a reference: the pending indexes go back to none.
    if (taskuser* record = tables.Current(); record != nullptr) {
        if (p.kind == LineProgram::kAssignVariable) record->pendingScope = p.slots[size_t(p.target)].scope;
        record->pendingIndex = kWholeVariable;
        record->pendingSecondIndex = kWholeVariable;
    } else if (p.kind == LineProgram::kAssignVariable) {
        PendingReference pending;
        pending.scope = p.slots[size_t(p.target)].scope;
        SetPendingReference(pending);
    } else {
        ResetPendingIndexes();
    }
    const Expression& root = p.expressions[size_t(p.root)];
    if (p.kind == LineProgram::kAssignParameter && root.numbers) {
        AssignParameterNumbers(p, root, cursor, tables);
        return;
    }
    if (p.append && AppendCommandText(p, cursor, tables, stackClear)) return;
    const bool numbers = root.numbers && p.kind == LineProgram::kAssignVariable;
    if (p.join || numbers) {
        // Evaluate's start, then the value made straight in the variable when it can be.
        bool referenceMode = false;
        LangValue value;
        if (!BeginEvaluationKnowing(stackClear, tables.Current(), value, cursor, referenceMode)) {
            StoreAssigned(p, value, cursor, tables);
            return;
        }
        if (p.join && AssignJoinedText(p, tables)) {
            EndExpression(root, cursor);
            return;
        }
        uint8_t* target = nullptr;
        FrameParameters parameters{cursor.frame};
        int32_t declared = -1;
        if (Number n; numbers && FoldChain(p, root, n, tables, parameters, p.target, &target, declared)) {
            EndExpression(root, cursor);
            // The store notes its own read over the fold's, which nothing reads in between.
            if (AssignNumber(target, p.slots[size_t(p.target)], n, tables)) return;
            if (declared >= 0) NoteRead(tables.Current(), declared != 0);
            NumberValue(n, value);
            StoreAssigned(p, value, cursor, tables);
            return;
        }
        // Evaluate begins again, with the reference mode it would have found.
        SetReferenceMode(referenceMode);
    }
    if (p.sumsCall) {
        if constexpr (withCalls)
            AssignCallSum(p, root, cursor, tables);
        else
            AssignCallSumApart(p, root, cursor, tables);
        return;
    }
    LangValue value;
    Evaluate(p, p.root, value, cursor, tables);
    StoreAssigned(p, value, cursor, tables);
}

// Evaluate of a field assignment's value that is a parameter standing alone holding a text:
// the parameter's text lent (lent set) instead of copied, as the field's write only reads it
// and nothing runs between; false (nothing done) for any other value.
bool LendParameterText(LineProgram& p, LangValue& out, CodeCursor& cursor, CallTables& tables, bool& lent) {
    const Expression& x = p.expressions[size_t(p.root)];
    if (x.count != 1) return false;
    const Term& term = p.terms[size_t(x.first)];
    if (term.kind != TermKind::kParameter || term.op != kOpTimes || term.negate) return false;
    const LangValue* slot = ParameterSlot(cursor.frame, term.index);
    if (slot == nullptr || slot->Kind() != kKindText) return false;
    const Handle text = slot->HandleAt(kOffTextHandle);
    if (text == 0 || !mac::IsValidHandle(text)) return false;
    if (LendingAnswered(p, x, out, cursor, tables)) return true;
    // The evaluator's copy, its flags cleared, but sharing the block.
    MoveValueFast(out, *slot);
    out.bytes[kOffFlags] = 0;
    EndExpression(x, cursor);
    lent = true;
    return true;
}

void AssignThroughPointers(LineProgram& p, CodeCursor& cursor, CallTables& tables);

// The field's assignment as the statement reader makes it: the target
// parsed first (the pending indexes back to none), then the value. A statement that reads or
// assigns through pointers comes this way too (see LineProgram::pointed).
[[gnu::noinline]] void AssignFieldDecoded(LineProgram& p, CodeCursor& cursor, CallTables& tables) {
    if (p.pointed) {
        AssignThroughPointers(p, cursor, tables);
        return;
    }
    if (taskuser* record = tables.Current(); record != nullptr) {
        record->pendingIndex = kWholeVariable;
        record->pendingSecondIndex = kWholeVariable;
    } else {
        ResetPendingIndexes();
    }
    LangValue value;
    bool lent = false;
    if (!LendParameterText(p, value, cursor, tables, lent)) Evaluate(p, p.root, value, cursor, tables);
    if (ErrorPending()) {
        if (!lent) ClearValue(value);
        return;
    }
    AssignValueToField(p.fields[size_t(p.target)], value, cursor.frame ? cursor.frame->recordContext : 0);
    // The value goes here (a lent text stays the parameter's): a number owns nothing to free.
    if (!lent && !IsPlainScalar(value.Kind())) ClearValue(value);
}

// A program decoded with calls deep in its expressions holds while the syntax they were read
// against is loaded; with another, its line runs from the tokens.
inline LineProgram* HeldProgram(LineProgram* program) {
    return program != nullptr && program->syntaxGeneration != 0 &&
                   program->syntaxGeneration != syntax::SyntaxGeneration()
               ? nullptr
               : program;
}

inline LineProgram* ProgramOf(DecodedLine& line, bool asStatement) {
    if (asStatement) {
        if (!line.statementTried) {
            line.statementTried = true;
            line.statement = Decode(line, true);
        }
        return HeldProgram(line.statement);
    }
    if (!line.expressionTried) {
        line.expressionTried = true;
        line.expression = Decode(line, false);
    }
    return HeldProgram(line.expression);
}

bool gUseDecoded = true;

// Condition's answer for a line RunLine<false> runs: 1 true, 0 false, -1 no
// boolean; a line that calls nothing has its numbers folded without a value.
int32_t RunCondition(DecodedLine& line, MethodCallFrame* frame, CallTables& tables);

// Made once for a statement and once for a condition, so that each runs
// without the other's tests.
// A line's start as RunCode makes it: its frame current at the line. False, the
// caller's frame current again, when the process is aborted or an error is pending.
[[gnu::always_inline]] inline bool EnterLine(LanguageProcessState& state, MethodCallFrame* caller, DecodedLine& line,
                                             MethodCallFrame* frame, CallTables& tables) {
    state.currentFrame = frame;
    frame->code = line.code;
    const taskuser* record = tables.Current();
    if (record != nullptr && record->abortFlag != 0) {
        SetPendingRuntimeError(kErrWebAbort);
        state.currentFrame = caller;
        return false;
    }
    if (ErrorPending()) {
        state.currentFrame = caller;
        return false;
    }
    return true;
}

// A plain statement (see LineProgram::plain) past its line's start: nothing but this line runs
// until it ends and nothing reads its tokens, so neither the lock nor the running method's mark
// could be seen, and no block moves (only texts are made, and making one moves no other).
[[gnu::always_inline]] inline void AssignPlain(LineProgram& program, DecodedLine& line, MethodCallFrame* frame,
                                               CallTables& tables, LanguageProcessState& state,
                                               MethodCallFrame* caller, bool stackClear = false) {
    CodeCursor cursor;
    cursor.code = line.code;
    cursor.frame = frame;
    AssignDecoded(program, cursor, tables, stackClear);
    state.currentFrame = caller;
}

// A line with calls runs locked and as the running method, as RunCode runs it; LetGoOfLine puts
// back what HoldLine found.
struct HeldLine {
    int8_t lockState = 0;
    int32_t savedMethod = 0;
};
[[gnu::always_inline]] inline HeldLine HoldLine(CodeHandle code) {
    HeldLine held;
    // HGetState and HLock in one look at the block.
    if (mac::detail::MasterPointer* mp = mac::detail::StateOf(code)) {
        held.lockState = mp->flags;
        mp->flags = int8_t(mp->flags | mac::kHandleLocked);
    }
    held.savedMethod = RunningMethodRef();
    SetRunningMethodRef(int32_t(code));
    return held;
}
[[gnu::always_inline]] inline void LetGoOfLine(CodeHandle code, const HeldLine& held) {
    SetRunningMethodRef(held.savedMethod);
    mac::HSetState(code, held.lockState);
}

// A statement's evaluation started over a target parsed as a reference, as the statement reader
// and BeginEvaluationIn leave it with the stack known clear: the pending indexes back to none
// (the second left at -1) and the reference mode off.
[[gnu::always_inline]] inline void StartStatementEvaluation(taskuser* record) {
    if (record != nullptr) {
        record->pendingIndex = kWholeVariable;
        record->pendingSecondIndex = -1;
    } else {
        ResetPendingIndexes();
    }
    detail::gReferenceMode = false;
}

// Whether each variable and parameter the line reads through holds a pointer: the evaluator
// reads any other value and the "->" behind it in its own way. Nothing the line runs before
// such a read can change them (it calls nothing).
[[gnu::noinline]] bool PointersHeld(LineProgram& p, MethodCallFrame* frame, CallTables& tables) {
    for (const Term& term : p.terms) {
        if (term.kind != TermKind::kPointed) continue;
        if (term.inner != 0) {
            const LangValue* parameter = ParameterSlot(frame, term.index);
            if (parameter == nullptr || parameter->Kind() != kKindPointer) return false;
        } else if (const Handle record = SlotRecord(p.slots[size_t(term.index)], tables);
                   record == 0 || VariableRecordKind(record) != kKindPointer) {
            return false;
        }
    }
    return true;
}

// The target of an assignment through the pointer its variable or parameter holds, when that
// pointer names a variable or a field, resolved as the reference parser resolves it: the
// pending reference and the holder's read noted as it leaves them, the cursor behind the ":=".
// False, nothing done, for anything else, which the parser reads.
bool PointedTarget(LineProgram& p, CodeCursor& cursor, CallTables& tables, Reference& target) {
    const uint8_t* record = nullptr;
    bool variable = false, declared = false;
    if (p.byParameter) {
        const LangValue* parameter = ParameterSlot(cursor.frame, p.target);
        if (parameter == nullptr || parameter->Kind() != kKindPointer) return false;
        record = PointerRecordIn(*parameter);
    } else {
        const mac::HandleBytes bytes = mac::BytesOfHandle(SlotRecord(p.slots[size_t(p.target)], tables));
        if (bytes.data == nullptr || bytes.size < kOffVarValue + kOffPayload + 4 ||
            bytes.data[kOffVarValue + kOffKind] != kKindPointer)
            return false;
        LangValue pointer;
        SetUndefinedFast(pointer);
        std::memcpy(pointer.bytes, bytes.data + kOffVarValue, kOffPayload + 4);
        record = PointerRecordIn(pointer);
        variable = true;
        declared = RecordDeclared(bytes.data);
    }
    if (record == nullptr) return false;
    if (variable) NoteRead(CurrentProcessRecord(), declared);
    cursor.tokenStart = p.assignStart;
    cursor.position = p.assignEnd;
    if (record[kOffPtrKind] == 0) {
        // The parser's designator keeps the holder's scope, or the process's for a parameter.
        target.kind = kRefField;
        target.node.MakeUndefined();
        target.node.SetKind(kKindReference);
        target.node.SetU8(kOffFlags, 1);
        std::memcpy(target.node.bytes + kOffNodeField, record + kOffPtrField, kPointerRecordSize - kOffPtrField);
        const uint8_t scope = variable ? p.slots[size_t(p.target)].scope : uint8_t(kScopeProcess);
        SetPendingReference(PendingReference{scope, -1, -1});
        return true;
    }
    VariableRef ref;
    MakeVariableRef(std::span<const uint8_t, kPointerRecordSize>(record, kPointerRecordSize), ref);
    target.kind = kRefVariable;
    std::memcpy(target.name, ref.name, 32);
    target.scope = ref.scope;
    target.index = ref.index;
    target.secondIndex = -1;
    target.frameKey = ref.frameKey;
    target.parameter = false;
    SetPendingReference(PendingReference{ref.scope, ref.index, -1});
    return true;
}

// A statement that reads or assigns through pointers, the line held (AssignFieldDecoded). An
// assignment through a pointer as the statement reader makes it: its target parsed from the
// tokens, then its value from the decoded operands. A pointer read held no more, or a target
// from which the statement reader goes on in another way, has the line run by it.
[[gnu::noinline]] void AssignThroughPointers(LineProgram& p, CodeCursor& cursor, CallTables& tables) {
    if (!PointersHeld(p, cursor.frame, tables)) {
        BindCursorTokens(cursor);
        ExecuteStatement(cursor);
        return;
    }
    if (p.pointedKind != LineProgram::kAssignPointed) {
        // Run as a statement of its target's kind; nothing it runs looks at its program.
        p.kind = p.pointedKind;
        p.pointed = false;
        if (p.kind == LineProgram::kAssignField)
            AssignFieldDecoded(p, cursor, tables);
        else
            AssignDecoded<true>(p, cursor, tables);
        p.pointed = true;
        p.kind = LineProgram::kAssignField;
        return;
    }
    Reference target;
    if (!PointedTarget(p, cursor, tables, target)) {
        BindCursorTokens(cursor);
        if (!ParseAssignmentTarget(cursor, target)) {
            ExecuteStatement(cursor);
            return;
        }
        if (ErrorPending()) return;
    }
    LangValue value;
    Evaluate(p, p.root, value, cursor, tables);
    AssignToReference(target, value, cursor);
}

template <bool noResult>
[[gnu::always_inline]] inline void RunLine(DecodedLine& line, MethodCallFrame* frame, CallTables& tables,
                                           LangValue* result) {
    LineProgram* program = !gUseDecoded || CompiledCodeLoaded() ? nullptr : ProgramOf(line, noResult);
    if (program == nullptr) {
        RunCode(frame->recordContext, frame->formContext, line.code, noResult, result, int16_t(frame->tableNumber),
                frame->flags, frame->objectInterface, frame->parameterCount, frame->parameters, frame);
        return;
    }
    // As RunCode runs interpreted code at a frame; a statement's result is never looked at.
    LangValue ignored;
    LangValue& out = noResult ? ignored : *result;
    if (!noResult) SetUndefinedFast(out);
    LanguageProcessState& state = CurrentLanguageState();
    MethodCallFrame* caller = state.currentFrame;
    if (!EnterLine(state, caller, line, frame, tables)) return;
    if constexpr (noResult) {
        if (program->plain) {
            AssignPlain(*program, line, frame, tables, state, caller);
            return;
        }
    }
    CodeCursor cursor;
    cursor.code = line.code;
    cursor.frame = frame;
    if (program->calls.empty() && program->plugins.empty() && !program->engine) {
        // Nothing but this line runs until it ends and nothing reads its tokens: neither the
        // lock nor the running method's mark could be seen.
        if constexpr (noResult)
            AssignDecoded(*program, cursor, tables);
        else
            Evaluate(*program, program->root, out, cursor, tables);
        // No block moved: only texts were made, and making one moves no other.
        state.currentFrame = caller;
        return;
    }
    const HeldLine held = HoldLine(line.code);
    if constexpr (noResult) {
        if (program->kind == LineProgram::kPluginStatement)
            RunPluginStatement(*program, program->plugins[size_t(program->target)], cursor, tables);
        else if (program->kind == LineProgram::kAssignField)
            AssignFieldDecoded(*program, cursor, tables);
        else if (program->kind == LineProgram::kCommandStatement)
            RunCommandStatement(*program, program->commands[size_t(program->target)], cursor, tables);
        else if (program->kind == LineProgram::kCallStatement)
            RunCallStatement(*program, cursor, tables);
        else
            AssignDecoded<true>(*program, cursor, tables);
    } else {
        Evaluate(*program, program->root, out, cursor, tables);
    }
    LetGoOfLine(line.code, held);
    CurrentLanguageState().currentFrame = caller;
}

// RunLine's steps for a condition line that calls nothing, its numbers folded over the
// parameters given; any other line, or a value no fold makes, needs the parameters in a block.
template <class Parameters>
int32_t RunConditionOver(DecodedLine& line, MethodCallFrame* frame, CallTables& tables, Parameters& parameters) {
    LangValue result;
    LineProgram* program = !gUseDecoded || CompiledCodeLoaded() ? nullptr : ProgramOf(line, false);
    // A line that reaches fields or commands runs locked and as its method, as RunLine makes it.
    if (program == nullptr || !program->calls.empty() || !program->plugins.empty() || program->engine) {
        parameters.PutInBlock();
        RunLine<false>(line, frame, tables, &result);
        return result.Kind() == kKindBoolean ? (result.U8(kOffPayload) ? 1 : 0) : NotBooleanCondition(result);
    }
    // Its undefined value when it stops is no boolean.
    SetUndefinedFast(result);
    LanguageProcessState& state = CurrentLanguageState();
    MethodCallFrame* caller = state.currentFrame;
    if (!EnterLine(state, caller, line, frame, tables)) return NotBooleanCondition(result);
    CodeCursor cursor;
    cursor.code = line.code;
    cursor.frame = frame;
    const Expression& x = program->expressions[size_t(program->root)];
    bool referenceMode = false;
    Number n;
    if (!BeginEvaluationIn(tables.Current(), result, cursor, referenceMode)) {
        state.currentFrame = caller;
        return NotBooleanCondition(result);
    }
    if (x.numbers && !ErrorPending() && FoldNumbersOf(*program, x, n, tables, parameters)) {
        state.currentFrame = caller;
        if (n.kind == kKindBoolean) return n.b ? 1 : 0;
        NumberValue(n, result);
        return NotBooleanCondition(result);
    }
    parameters.PutInBlock();
    EvaluateStarted(*program, x, result, cursor, tables, referenceMode);
    state.currentFrame = caller;
    return result.Kind() == kKindBoolean ? (result.U8(kOffPayload) ? 1 : 0) : NotBooleanCondition(result);
}

int32_t RunCondition(DecodedLine& line, MethodCallFrame* frame, CallTables& tables) {
    FrameParameters parameters{frame};
    return RunConditionOver(line, frame, tables, parameters);
}

// ---- the lines of a method of numbers, its parameters held as numbers

// RunCondition for an If line of a method of numbers.
int32_t RunNumbersCondition(DecodedLine& line, MethodCallFrame* frame, CallTables& tables, NumberParameters& own) {
    return RunConditionOver(line, frame, tables, own);
}

// StoreAssigned into a parameter held as a number: a longint, a real or a boolean (made as
// the number pairs make one) is held as such, anything else goes to the block.
void StoreNumbersParameter(LineProgram& p, LangValue& value, CodeCursor& cursor, CallTables& tables,
                           NumberParameters& own) {
    if (ErrorPending()) {
        ClearValue(value);
        return;
    }
    if (!own.inBlock && p.target >= 0 && p.target <= own.count) {
        const uint8_t kind = value.Kind();
        Number n;
        n.kind = kind;
        if (kind == kKindLongint)
            n.i = value.I32(kOffPayload);
        else if (kind == kKindReal)
            n.d = value.Real(kOffPayload);
        else if (kind == kKindBoolean)
            n.b = value.U8(kOffPayload) != 0;
        LangValue same;
        if (kind == kKindLongint || kind == kKindReal || kind == kKindBoolean) {
            NumberValue(n, same);
            if (std::memcmp(same.bytes, value.bytes, kValueHeadBytes) == 0) {
                // The slot, a number owning nothing, takes the value as MoveValueFast would.
                own.slots[p.target] = n;
                SetUndefinedFast(value);
                return;
            }
        }
    }
    own.PutInBlock();
    StoreAssigned(p, value, cursor, tables);
}

// EvaluateStarted over a chain of numbers, parameters and calls (no constant alone, no
// numbers only), the parameters read where they are held: its loop from term i on, the
// terms before it folded into the accumulator.
void EvaluateNumbersChainFrom(LineProgram& p, const Expression& x, int32_t i, LangValue& accumulator,
                              bool mayHaveRaised, LangValue& result, CodeCursor& cursor, CallTables& tables,
                              NumberParameters& own) {
    const Term* terms = p.terms.data() + x.first;
    bool stopped = false;
    for (; i < x.count; ++i) {
        if (mayHaveRaised && ErrorPending()) {
            stopped = true;
            break;
        }
        mayHaveRaised = false;
        const Term& term = terms[i];
        LangValue operand;
        if (term.kind == TermKind::kNumber) {
            std::memcpy(operand.bytes, term.head, kValueHeadBytes);
        } else if (term.kind == TermKind::kParameter) {
            SetUndefinedFast(operand);
            own.ReadValue(term.index, operand);
        } else {
            Call& call = p.calls[size_t(term.index)];
            cursor.tokenStart = call.nameTokenStart;
            if (!CallFoundOf(p, call, operand, cursor, tables, own)) {
                own.PutInBlock();
                DecodedArguments arguments(p, call, cursor, tables);
                CallMethodWithArguments(cursor, call.name, operand, arguments, &call.resolved);
            }
            tables.Refresh();
        }
        cursor.tokenStart = term.tokenStart;
        if (term.kind == TermKind::kCall && ErrorPending()) {
            ClearValue(operand);
            stopped = true;
            break;
        }
        if (CombineTerm(term, accumulator, operand, cursor)) mayHaveRaised = true;
    }
    LeaveExpression(x, cursor, !stopped && !(mayHaveRaised && ErrorPending()), result, accumulator);
}

// Far enough from the call's guard that no guard of the call's own steps is near.
inline constexpr int32_t kStraightStackMargin = 2048;
// Whether a call of a method of numbers may run straight (CallNumbersStraight): the stack
// well clear of the call's guard, no abort, no hook to call, no handler call waiting, the
// lines run decoded.
[[gnu::always_inline]] inline bool CanCallStraight(const LanguageProcessState& state) {
    if (FreeStackSpaceHere() < ObjectCallStackGuard() + kStraightStackMargin) return false;
    if (const taskuser* record = CurrentProcessRecord(); record != nullptr && record->abortFlag != 0) return false;
    if (DebuggerInstalled() || state.handlerCall != 0 || !gUseDecoded || CompiledCodeLoaded()) return false;
    const InterpreterHooks& hooks = GetInterpreterHooks();
    return hooks.logMethodStart == nullptr && hooks.logMethodEnd == nullptr;
}
// The decoded lines of the method found when it runs on numbers at this epoch with that
// many parameters (see MethodRunsOnNumbers), else null; asked where CanCallStraight holds.
// Inline: every straight call asks.
[[gnu::always_inline]] inline DecodedMethod* NumbersMethodOf(const ResolvedCall& found, int16_t count);
// CallNumbersInPlace where CanCallStraight holds, for the method's lines: true, $0 a
// longint or a real held in number (result as it was) and no error pending; false, $0 in
// result.
bool CallNumbersStraight(LanguageProcessState& state, MethodCallFrame* caller, const ResolvedCall& found,
                         DecodedMethod* method, NumberParameters& own, LangValue& result, Number& number);

// CallFoundOf for a call in a method of numbers' chain whose arguments all fold into
// numbers: the folds read nothing they change, so they are made before the call's steps
// and anything else is left to CallFoundOf from its start.
// 0 the name must be looked for again, 1 the call's value in out, 2 the call's $0 held in
// number (out undefined).
[[gnu::always_inline]] inline int32_t CallNumbersTerm(LanguageProcessState& state, LineProgram& p, const Call& call,
                                                      LangValue& out, Number& number, CodeCursor& cursor,
                                                      CallTables& tables, NumberParameters& own) {
    MethodCallFrame* const caller = cursor.frame;
    NumberParameters callee;
    int16_t count = 0;
    int8_t declared[detail::CallStorage::kSizes];
    const Expression* last = nullptr;
    DecodedMethod* method = nullptr;
    if (call.resolved.epoch == CodeEpoch() && int32_t(call.arguments.size()) < detail::CallStorage::kSizes &&
        !own.inBlock && caller != nullptr && caller->object == 0 && CanCallStraight(state)) {
        bool folded = true;
        for (const int32_t argument : call.arguments) {
            const Expression& x = p.expressions[size_t(argument)];
            Number& n = callee.slots[count + 1];
            int32_t read = -1;
            if (!x.numbers || !(FoldHeld(p, x, n, own) || FoldChainApart(p, x, n, tables, own, read)) ||
                (n.kind != kKindLongint && n.kind != kKindReal)) {
                folded = false;
                break;
            }
            declared[++count] = int8_t(read);
            last = &x;
            if (!x.separator) break;
        }
        if (folded) method = NumbersMethodOf(call.resolved, count);
    }
    if (method == nullptr) return CallFoundOf(p, call, out, cursor, tables, own) ? 1 : 0;
    // Copied: a deeper call of the same line may find the method again.
    const ResolvedCall found = call.resolved;
    // What the arguments' evaluations leave: each one's start, its reads, its end (out is
    // made undefined by the call when it is to hold the value).
    taskuser* const record = tables.Current();
    for (int32_t k = 1; k <= count; ++k) {
        detail::gReferenceMode = false;
        if (record != nullptr) record->pendingSecondIndex = -1;
        if (declared[k] >= 0) NoteRead(record, declared[k] != 0);
    }
    if (last != nullptr) EndExpression(*last, cursor);
    callee.count = count;
    return CallNumbersStraight(state, caller, found, method, callee, out, number) ? 2 : 1;
}

// EvaluateNumbersChain's rest once a term is no longint or real (or its pair no number
// pair's): the terms before i folded into n, the one at i read into operand when read, the
// pending error to be looked at when mayHaveRaised. Apart from the chain's steps, which stay
// small enough for their own helpers to be inlined.
[[gnu::noinline]] static void NumbersChainAsValues(LineProgram& p, const Expression& x, int32_t i, const Number& n,
                                                   bool mayHaveRaised, bool read, LangValue& operand,
                                                   LangValue& result, CodeCursor& cursor, CallTables& tables,
                                                   NumberParameters& own) {
    const Term* terms = p.terms.data() + x.first;
    // The rest as values, the numbers so far their accumulator.
    LangValue accumulator;
    if (i == 0) {
        SetUndefinedFast(accumulator);
    } else if (i == 1 && terms[0].kind == TermKind::kNumber) {
        // A constant moved alone keeps the head its token gave it.
        std::memcpy(accumulator.bytes, terms[0].head, kValueHeadBytes);
        if (terms[0].negate) NegateNumber(accumulator);
        accumulator.bytes[kOffFlags] = 0;
    } else {
        NumberValue(n, accumulator);
    }
    if (read) {
        // The operand at i read: the general loop goes on after it.
        const Term& term = terms[i];
        cursor.tokenStart = term.tokenStart;
        if (term.kind == TermKind::kCall && ErrorPending()) {
            ClearValue(operand);
            LeaveExpression(x, cursor, false, result, accumulator);
            return;
        }
        mayHaveRaised = CombineTerm(term, accumulator, operand, cursor);
        ++i;
    }
    EvaluateNumbersChainFrom(p, x, i, accumulator, mayHaveRaised, result, cursor, tables, own);
}

// EvaluateNumbersChainFrom from its start, the terms folded as numbers while each is a
// longint or a real (the number pairs make the value operators' answer for them): true,
// the value the number n; false, the value in result.
[[gnu::always_inline]] inline bool EvaluateNumbersChain(LanguageProcessState& state, LineProgram& p,
                                                       const Expression& x, LangValue& result, CodeCursor& cursor,
                                                       CallTables& tables, NumberParameters& own, Number& n) {
    const Term* terms = p.terms.data() + x.first;
    // The loop looks at the pending error first; number pairs raise nothing after it.
    bool mayHaveRaised = true;
    int32_t i = 0;
    LangValue operand;
    bool read = false;  // the term at i read into operand, not yet folded
    for (; i < x.count; ++i) {
        if (mayHaveRaised && ErrorPending()) break;
        mayHaveRaised = false;
        const Term& term = terms[i];
        uint8_t kind = kKindUndefined;
        int32_t v = 0;
        double d = 0;
        Number held;
        if (term.kind == TermKind::kNumber) {
            if (!ReadNumberConstant(term, kind, v, d)) break;
        } else if (term.kind == TermKind::kParameter) {
            if (!own.Read(term.index, kind, v, d)) break;
        } else if (term.kind == TermKind::kCall) {
            Call& call = p.calls[size_t(term.index)];
            cursor.tokenStart = call.nameTokenStart;
            const int32_t found = CallNumbersTerm(state, p, call, operand, held, cursor, tables, own);
            if (found == 0) {
                own.PutInBlock();
                DecodedArguments arguments(p, call, cursor, tables);
                CallMethodWithArguments(cursor, call.name, operand, arguments, &call.resolved);
            }
            tables.Refresh();
            if (found != 2) {
                read = true;
                break;
            }
            cursor.tokenStart = term.tokenStart;
            kind = held.kind;
            v = held.i;
            d = held.d;
        } else {
            break;
        }
        if (!FoldOperand(n, i == 0, term.op, term.negate, kind, v, d)) {
            // No pair of theirs (a method of numbers' chain has none): the operand as a value.
            if (term.kind == TermKind::kNumber) {
                std::memcpy(operand.bytes, term.head, kValueHeadBytes);
            } else if (term.kind == TermKind::kParameter) {
                SetUndefinedFast(operand);
                own.ReadValue(term.index, operand);
            } else {
                NumberValue(held, operand);
            }
            read = true;
            break;
        }
        cursor.tokenStart = term.tokenStart;
    }
    if (i == x.count) {
        EndExpression(x, cursor);
        return true;
    }
    NumbersChainAsValues(p, x, i, n, mayHaveRaised, read, operand, result, cursor, tables, own);
    return false;
}

// AssignDecoded for $0's assignment in a method of numbers.
void AssignNumbersParameter(LineProgram& p, CodeCursor& cursor, CallTables& tables, NumberParameters& own) {
    if (taskuser* record = tables.Current(); record != nullptr) {
        record->pendingIndex = kWholeVariable;
        record->pendingSecondIndex = kWholeVariable;
    } else {
        ResetPendingIndexes();
    }
    const Expression& root = p.expressions[size_t(p.root)];
    bool referenceMode = false;
    LangValue value;
    if (!BeginEvaluationIn(tables.Current(), value, cursor, referenceMode)) {
        StoreNumbersParameter(p, value, cursor, tables, own);
        return;
    }
    if (root.numbers) {
        // AssignParameterNumbers: the folded number put in the slot.
        if (Number n; !ErrorPending() && FoldNumbersOf(p, root, n, tables, own)) {
            EndExpression(root, cursor);
            if (!own.inBlock && p.target >= 0 && p.target <= own.count) {
                own.slots[p.target] = n;
                return;
            }
            NumberValue(n, value);
        } else {
            own.PutInBlock();
            EvaluateStarted(p, root, value, cursor, tables, referenceMode);
        }
    } else if (own.inBlock) {
        EvaluateStarted(p, root, value, cursor, tables, referenceMode);
    } else if (Number n; EvaluateNumbersChain(CurrentLanguageState(), p, root, value, cursor, tables, own, n)) {
        // StoreNumbersParameter of the number as the value operators would have made it.
        if (ErrorPending()) return;
        if (!own.inBlock && p.target >= 0 && p.target <= own.count) {
            own.slots[p.target] = n;
            return;
        }
        NumberValue(n, value);
    }
    StoreNumbersParameter(p, value, cursor, tables, own);
}

// RunLine<true> for a statement of a method of numbers.
void RunNumbersStatement(DecodedLine& line, MethodCallFrame* frame, CallTables& tables, NumberParameters& own) {
    LineProgram* program = !gUseDecoded || CompiledCodeLoaded() ? nullptr : ProgramOf(line, true);
    if (program == nullptr || program->kind != LineProgram::kAssignParameter || !program->plugins.empty() ||
        program->engine) {
        own.PutInBlock();
        RunLine<true>(line, frame, tables, nullptr);
        return;
    }
    LanguageProcessState& state = CurrentLanguageState();
    MethodCallFrame* caller = state.currentFrame;
    if (!EnterLine(state, caller, line, frame, tables)) return;
    CodeCursor cursor;
    cursor.code = line.code;
    cursor.frame = frame;
    if (program->calls.empty()) {
        AssignNumbersParameter(*program, cursor, tables, own);
        state.currentFrame = caller;
        return;
    }
    const HeldLine held = HoldLine(line.code);
    AssignNumbersParameter(*program, cursor, tables, own);
    LetGoOfLine(line.code, held);
    CurrentLanguageState().currentFrame = caller;
}

// ---- the lines of a method of numbers called straight (see CanCallStraight)

// RunNumbersCondition while the parameters are held as numbers, the method known to run
// on numbers (its condition lines call nothing): the stack is well clear of the
// evaluation's guard, and the frame is current.
[[gnu::always_inline]] inline int32_t StraightCondition(LanguageProcessState& state, DecodedLine& line,
                                                        MethodCallFrame* frame, CallTables& tables,
                                                        NumberParameters& own) {
    if (!gUseDecoded || CompiledCodeLoaded()) return RunNumbersCondition(line, frame, tables, own);
    LineProgram* const program = line.expression;
    assert(line.expressionTried && program != nullptr && !own.inBlock && program->calls.empty() &&
           program->plugins.empty() && !program->engine);
    // RunConditionOver's steps.
    MethodCallFrame* const caller = state.currentFrame;
    assert(caller == frame);
    if (!EnterLine(state, caller, line, frame, tables)) {
        LangValue result;
        SetUndefinedFast(result);
        return NotBooleanCondition(result);
    }
    // BeginEvaluationIn's steps, the stack known to be clear of its guard.
    const bool referenceMode = detail::gReferenceMode;
    detail::gReferenceMode = false;
    if (taskuser* record = tables.Current(); record != nullptr) record->pendingSecondIndex = -1;
    const Expression& x = program->expressions[size_t(program->root)];
    if (Number n; x.numbers && (FoldHeld(*program, x, n, own) || FoldNumbersApart(*program, x, n, tables, own))) {
        state.currentFrame = caller;
        if (n.kind == kKindBoolean) return n.b ? 1 : 0;
        LangValue result;
        NumberValue(n, result);
        return NotBooleanCondition(result);
    }
    LangValue result;
    SetUndefinedFast(result);
    CodeCursor cursor;
    cursor.code = line.code;
    cursor.frame = frame;
    own.PutInBlock();
    EvaluateStarted(*program, x, result, cursor, tables, referenceMode);
    state.currentFrame = caller;
    return result.Kind() == kKindBoolean ? (result.U8(kOffPayload) ? 1 : 0) : NotBooleanCondition(result);
}

// RunNumbersStatement while the parameters are held as numbers, the method known to run
// on numbers (its statements assign $0 numbers, or a chain with calls): the stack is well
// clear of the evaluation's guard, and the frame is current.
[[gnu::always_inline]] inline void StraightStatement(LanguageProcessState& state, DecodedLine& line,
                                                     MethodCallFrame* frame, CallTables& tables,
                                                     NumberParameters& own) {
    if (!gUseDecoded || CompiledCodeLoaded()) {
        RunNumbersStatement(line, frame, tables, own);
        return;
    }
    LineProgram* const program = line.statement;
    assert(line.statementTried && program != nullptr && !own.inBlock &&
           program->kind == LineProgram::kAssignParameter && program->plugins.empty() && !program->engine &&
           program->calls.empty() == program->expressions[size_t(program->root)].numbers);
    MethodCallFrame* const caller = state.currentFrame;
    assert(caller == frame);
    if (!EnterLine(state, caller, line, frame, tables)) return;
    CodeCursor cursor;
    cursor.code = line.code;
    cursor.frame = frame;
    LineProgram& p = *program;
    const bool calls = !p.calls.empty();
    // A line that calls runs locked and as its method.
    HeldLine held;
    if (calls) held = HoldLine(line.code);
    // AssignNumbersParameter's steps, BeginEvaluationIn's with the stack known to be clear.
    taskuser* const record = tables.Current();
    const bool referenceMode = detail::gReferenceMode;
    StartStatementEvaluation(record);
    const Expression& root = p.expressions[size_t(p.root)];
    LangValue value;
    Number n;
    bool number = false;
    if (!calls) {
        if (FoldHeld(p, root, n, own) || FoldNumbersApart(p, root, n, tables, own)) {
            EndExpression(root, cursor);
            number = true;
        } else {
            own.PutInBlock();
            EvaluateStarted(p, root, value, cursor, tables, referenceMode);
        }
    } else {
        number = EvaluateNumbersChain(state, p, root, value, cursor, tables, own, n);
    }
    if (!number) {
        StoreNumbersParameter(p, value, cursor, tables, own);
    } else if (!ErrorPending()) {
        if (!own.inBlock && p.target >= 0 && p.target <= own.count) {
            own.slots[p.target] = n;
        } else {
            NumberValue(n, value);
            StoreNumbersParameter(p, value, cursor, tables, own);
        }
    }
    if (calls) LetGoOfLine(line.code, held);
    state.currentFrame = caller;
}

// ---- a method of numbers compiled: its lines' work over the held parameters, laid out
// once per decoding so that a straight call walks it without reading the decoded lines'
// general forms (see CompileNumbers)

// An operand of a compiled chain: a longint or real constant, a parameter held as a number,
// or (in a statement's chain) a call, with the operator and sign it is folded in by.
struct NumbersOperand {
    enum Kind : uint8_t { kConstant, kParameter, kCall };
    Kind kind = kConstant;
    uint8_t op = kOpTimes;
    bool negate = false;  // a constant's sign is applied to it already
    int16_t index = 0;    // the parameter, or the call
    Number constant;
};

// Operands [first, first + count) folded left to right (operands: the first of them, once
// the program is laid out).
struct NumbersFold {
    const NumbersOperand* operands = nullptr;
    // The fold made for its operands' shape (see ChooseFold).
    void (*fold)(const NumbersOperand* operands, int32_t count, const Number* held, Number& n) = nullptr;
    int32_t first = 0;
    int32_t count = 0;
    // The shapes met most, folded in place (reals with reals and longints with longints only):
    // a parameter alone, a parameter plus or minus a constant (kept as what it adds), a
    // parameter below a real constant.
    enum Shape : uint8_t { kAny, kParameter, kParameterPlus, kParameterBelow };
    Shape shape = kAny;
    int16_t parameter = 0;
    Number constant;
};

// A call of a chain whose arguments are folds of constants and parameters.
struct NumbersCall {
    Call* call = nullptr;
    const Expression* last = nullptr;  // the last argument folded: the cursor is left at its end
    const NumbersFold* arguments = nullptr;
    int32_t first = 0;  // its arguments' folds
    int16_t count = 0;
    // The decoded lines NumbersMethodOf last found for it, at that epoch and with the cache's
    // methods dropped that many times: found again while both hold (its resolution stays).
    mutable DecodedMethod* found = nullptr;
    mutable uint64_t foundEpoch = UINT64_MAX;
    mutable uint32_t foundDrops = 0;
};

// One line. kOtherCondition, kOtherStatement: an If or a statement whose expression is
// none of the folds here (a parenthesis, a condition that may be no boolean), run as the
// decoded walk runs it.
struct NumbersStep {
    enum Kind : uint8_t { kPass, kElse, kIf, kAssign, kAssignCalls, kOtherCondition, kOtherStatement, kStop };
    Kind kind = kStop;
    int16_t number = 0;  // the line's
    int16_t jump = 0;
    // Where an If that is not true and an Else go: the step of the line, or the stop after the
    // last line for a place outside the lines (where the walk ends all the same). An If's, and
    // the step after the line, are past the lines that run nothing (Else, End if), which a
    // chain of steps goes over at once.
    const NumbersStep* jumpStep = nullptr;
    const NumbersStep* next = nullptr;
    CodeHandle code = 0;
    DecodedLine* line = nullptr;
    LineProgram* program = nullptr;
    NumbersFold fold;  // the condition, $0's numbers, or $0's chain with its calls
};

struct NumbersProgram {
    // Line n's step at n; a stop at 0 and behind the last line.
    std::vector<NumbersStep> steps;
    std::vector<NumbersOperand> operands;
    std::vector<NumbersFold> arguments;
    std::vector<NumbersCall> calls;
};

}  // namespace decoded

// ---- the cache of decoded methods

class DecodedMethod;

// The methods keeping replaced programs, so that the end of a call looks
// at those alone and not at the whole cache.
namespace {
std::vector<DecodedMethod*> gHolding;
}

// The decoded lines of one line list. The calls running it count
// themselves, so that what is replaced while one runs (a line's program,
// or the whole method when the cache lets it go) lives until the last of
// them ends.
class DecodedMethod {
public:
    explicit DecodedMethod(int32_t count) : lines(size_t(count)) {}
    ~DecodedMethod() {
        if (holding) std::erase(gHolding, this);
        for (DecodedLine& line : lines) {
            delete line.statement;
            delete line.expression;
        }
    }
    DecodedMethod(const DecodedMethod&) = delete;
    DecodedMethod& operator=(const DecodedMethod&) = delete;
    void Retire(LineProgram*& program) {
        if (program != nullptr) {
            replaced.emplace_back(program);
            Hold();
        }
        program = nullptr;
    }
    std::vector<DecodedLine> lines;
    int32_t users = 0;
    bool retired = false;  // no longer in the cache: freed when its last call ends
    uint64_t checkedEpoch = UINT64_MAX;  // when its lines were last held to their tokens
    bool jumpsKnown = false;
    int8_t withoutLocals = -1;  // RunsWithoutLocals's answer; -1 not yet known
    int8_t plain = -1;          // RunsPlain's answer; -1 not yet known
    int8_t numbers = -1;        // RunsOnNumbers's answer; -1 not yet known
    int32_t numbersReads = 0;   // the highest parameter its lines read
    std::vector<std::unique_ptr<LineProgram>> replaced;
    bool holding = false;  // listed in gHolding
    // Its lines compiled while it runs on numbers (null until a straight call compiles
    // them); a compiled form replaced while calls run it lives until the last of them ends.
    std::unique_ptr<decoded::NumbersProgram> program;
    std::vector<std::unique_ptr<decoded::NumbersProgram>> replacedPrograms;
    void RetireProgram() {
        if (program != nullptr) {
            replacedPrograms.push_back(std::move(program));
            Hold();
        }
        if (flat != nullptr) {
            replacedFlat.push_back(std::move(flat));
            Hold();
        }
    }
    std::unique_ptr<flat::Program> flat;
    std::vector<std::unique_ptr<flat::Program>> replacedFlat;

private:
    void Hold() {
        if (!holding) gHolding.push_back(this);
        holding = true;
    }
};

namespace {

struct DecodedCache {
    static constexpr size_t kMostMethods = 2048;
    static constexpr size_t kFirstSweep = 64;
    std::unordered_map<uint64_t, std::unique_ptr<DecodedMethod>> methods;
    uint64_t lastKey = 0;
    DecodedMethod* last = nullptr;
    std::vector<std::unique_ptr<DecodedMethod>> retired;
    size_t sweepAt = kFirstSweep;  // the size at which entries of disposed line lists are looked for
    uint32_t drops = 0;  // how many times methods went (all, or those of disposed line lists)
};
DecodedCache gCache;

uint64_t KeyOf(Handle lines, int32_t count) { return uint64_t(lines) << 32 | uint32_t(count); }
// The count in the key of a block of code run alone (a query's formula), keyed by the block
// itself: no line list has that many lines.
constexpr int32_t kCodeAloneCount = 0x40000000;

// Every method goes: those running are kept until their last call ends.
void DropMethods() {
    DecodedCache& c = gCache;
    for (auto& [key, method] : c.methods) {
        if (method->users > 0) {
            method->retired = true;
            c.retired.push_back(std::move(method));
        }
    }
    c.methods.clear();
    c.last = nullptr;
    c.lastKey = 0;
    c.sweepAt = DecodedCache::kFirstSweep;
    ++c.drops;
}

// The entries of line lists disposed since they were called go, and none
// runs: the one called last at once (a method made, run once and disposed
// is the common case, and its programs are still in the caches), the
// others when the cache has doubled since it was last swept.
void DropGoneMethods() {
    DecodedCache& c = gCache;
    // Only the toolbox layer's own handles are looked at: a cache zone's (its top bit set) stays.
    const auto gone = [](uint64_t key, const DecodedMethod& method) {
        const Handle lines = Handle(key >> 32);
        return method.users == 0 && (lines & kCacheHandleBit) == 0 && !mac::IsValidHandle(lines);
    };
    if (c.last != nullptr && gone(c.lastKey, *c.last)) {
        c.methods.erase(c.lastKey);
        c.last = nullptr;
        c.lastKey = 0;
        ++c.drops;
    }
    if (c.methods.size() < c.sweepAt) return;
    if (std::erase_if(c.methods, [&](const auto& entry) { return gone(entry.first, *entry.second); }) > 0)
        ++c.drops;
    c.last = nullptr;
    c.lastKey = 0;
    c.sweepAt = std::max(DecodedCache::kFirstSweep, 2 * c.methods.size());
}

DecodedMethod* DecodedMethodFound(Handle lines, int32_t count);

[[gnu::always_inline]] inline DecodedMethod* DecodedMethodOf(Handle lines, int32_t count) {
    DecodedCache& c = gCache;
    const uint64_t key = KeyOf(lines, count);
    if (c.last != nullptr && c.lastKey == key) return c.last;
    return DecodedMethodFound(lines, count);
}

DecodedMethod* DecodedMethodFound(Handle lines, int32_t count) {
    DecodedCache& c = gCache;
    const uint64_t key = KeyOf(lines, count);
    auto found = c.methods.find(key);
    if (found == c.methods.end()) {
        DropGoneMethods();
        if (c.methods.size() >= DecodedCache::kMostMethods) DropMethods();
        found = c.methods.emplace(key, std::make_unique<DecodedMethod>(count == kCodeAloneCount ? 1 : count)).first;
    }
    c.lastKey = key;
    c.last = found->second.get();
    return c.last;
}

// A line that is new or whose tokens changed: read again from them.
void Refresh(DecodedMethod& method, DecodedLine& line, CodeHandle code, const mac::HandleBytes& bytes) {
    const int32_t size = bytes.size;
    const uint8_t* data = size > 0 ? bytes.data : nullptr;
    line.filled = true;
    method.jumpsKnown = false;
    method.withoutLocals = -1;
    method.plain = -1;
    method.numbers = -1;
    method.RetireProgram();
    method.Retire(line.statement);
    method.Retire(line.expression);
    line.statementTried = line.expressionTried = false;
    line.code = code;
    line.bytes.assign(data, data + (size > 0 ? size : 0));
    line.keyword = code ? ReadLineKeyword(code) : uint8_t(tkEnd);
    line.condition = size > kCodeOffCondition && data[kCodeOffCondition] == 1;
    line.next = line.trueNext = 0;
    if (size >= kCodeHeaderSize) {
        std::memcpy(&line.next, data, 2);
        std::memcpy(&line.trueNext, data + kCodeOffTrueNext, 2);
    }
}

// The line read again from its tokens when they are not those it was decoded from.
bool HoldsBytes(const DecodedLine& line, CodeHandle code, const mac::HandleBytes& bytes) {
    const size_t size = size_t(std::max(bytes.size, 0));
    return line.filled && line.code == code && line.bytes.size() == size &&
           (size == 0 || std::memcmp(line.bytes.data(), bytes.data, size) == 0);
}

void HoldLineToTokens(DecodedMethod& method, DecodedLine& line, CodeHandle code) {
    const mac::HandleBytes bytes = code != 0 ? mac::BytesOfHandle(code) : mac::HandleBytes{};
    if (!HoldsBytes(line, code, bytes)) Refresh(method, line, code, bytes);
}

}  // namespace

bool LineHoldsTokensOf(const DecodedLine& line, CodeHandle code) {
    return HoldsBytes(line, code, code != 0 ? mac::BytesOfHandle(code) : mac::HandleBytes{});
}

MethodLines::MethodLines(Handle lines, int32_t count)
    : fCount(count), fMethod(DecodedMethodOf(lines, count)), fLines(fMethod->lines.data()) {
    ++fMethod->users;
    // Held to their tokens at this epoch already: nothing could have changed them.
    const uint64_t epoch = CodeEpoch();
    if (fMethod->checkedEpoch == epoch && !DebuggerInstalled()) return;
    HoldToTokens(lines, epoch);
}

void MethodLines::HoldToTokens(Handle lines, uint64_t epoch) {
    const int32_t count = fCount;
    fMethod->checkedEpoch = epoch;
    const mac::HandleBytes list = mac::BytesOfHandle(lines);
    for (int32_t i = 0; i < count; ++i) {
        CodeHandle code = 0;
        if (int64_t(i + 1) * 4 <= list.size) {
            uint32_t h;
            std::memcpy(&h, list.data + i * 4, 4);
            code = CodeHandle(h);
        }
        HoldLineToTokens(*fMethod, fLines[i], code);
    }
}

MethodLines::MethodLines(CodeHandle code)
    : fCount(1), fMethod(DecodedMethodOf(code, kCodeAloneCount)), fLines(fMethod->lines.data()) {
    ++fMethod->users;
    // Such a block may be freed and another made where it was at any time: its bytes are
    // looked at every time, whatever the epoch.
    fMethod->checkedEpoch = CodeEpoch();
    HoldLineToTokens(*fMethod, fLines[0], code);
}

MethodLines::~MethodLines() {
    if (--fMethod->users > 0) return;
    // Nothing was replaced while it ran (replacing holds it) and it is still cached: nothing to free.
    if (!fMethod->holding && !fMethod->retired) return;
    LastCallEnded();
}

void MethodLines::LastCallEnded() {
    fMethod->replaced.clear();
    fMethod->replacedPrograms.clear();
    fMethod->replacedFlat.clear();
    if (fMethod->retired) {
        auto& retired = gCache.retired;
        for (auto it = retired.begin(); it != retired.end(); ++it) {
            if (it->get() == fMethod) {
                retired.erase(it);
                break;
            }
        }
    }
}

bool MethodLines::JumpsKnown() const { return fMethod->jumpsKnown; }
flat::Program* MethodLines::Flat() const { return fMethod->flat.get(); }
void MethodLines::SetFlat(std::unique_ptr<flat::Program> program) { fMethod->flat = std::move(program); }
void MethodLines::SetJumpsKnown() { fMethod->jumpsKnown = true; }

namespace {

// A package may read the caller's variables by name through the engine.
bool NamesNoLocal(const LineProgram* program) {
    if (program == nullptr || !program->plugins.empty()) return false;
    // A command may run code that names them, and a pointer made to a local of the caller names
    // it in the running call's table (as an error when the call has none of that name).
    if (!program->commands.empty() || program->pointed) return false;
    for (const VariableSlot& slot : program->slots)
        if (slot.scope == kScopeLocal) return false;
    return true;
}

}  // namespace

bool MethodLines::RunsWithoutLocals() {
    if (!decoded::gUseDecoded || CompiledCodeLoaded()) return false;
    if (fMethod->withoutLocals < 0) FindWhetherWithoutLocals();
    return fMethod->withoutLocals != 0;
}

// Apart: a call asks every time, and the answer is found once for the lines as they are.
[[gnu::noinline]] void MethodLines::FindWhetherWithoutLocals() {
    bool without = true;
    for (int32_t n = 0; n < fCount && without; ++n) {
        DecodedLine& line = fLines[n];
        switch (line.keyword) {
            case tkEnd:
            case tkComment:
            case tkElse:
            case tkEndIf:
            case tkCaseOf:
            case tkEndCase:
            case tkEndWhile:
            case tkRepeat: break;
            case tkIf:
            case tkWhile:
            case tkUntil:
            case tkCaseBranch: without = NamesNoLocal(decoded::ProgramOf(line, false)); break;
            // A For line and its counter run from the tokens.
            default: without = !IsControlKeyword(line.keyword) && NamesNoLocal(decoded::ProgramOf(line, true));
        }
    }
    fMethod->withoutLocals = without ? 1 : 0;
}

bool MethodLines::RunsPlain() {
    if (fMethod->plain < 0) {
        bool plain = true;
        for (int32_t n = 0; n < fCount && plain; ++n) {
            const uint8_t k = fLines[n].keyword;
            plain = k == tkEnd || k == tkComment || k == tkIf || k == tkElse || k == tkEndIf || !IsControlKeyword(k);
        }
        fMethod->plain = plain ? 1 : 0;
    }
    return fMethod->plain != 0;
}

namespace {

// RunPlainLines from line n on.
void WalkPlainLines(MethodLines& l, MethodCallFrame* frame, CallTables& tables, int16_t n) {
    KnowJumps(l);
    const int32_t count = l.Count();
    while (n >= 1 && n <= count && PendingError() == 0 &&
           !(tables.Current() != nullptr && tables.Current()->abortFlag != 0)) {
        Yield();
        tables.Refresh();
        SetEditRequestWord(0);
        DecodedLine& line = l.Line(n);
        const uint8_t kind = line.keyword;
        if (PendingError() != 0) {
            RunLineErrorHandler();
            ++n;
            continue;
        }
        int32_t next = n + 1;
        bool statement = false;
        switch (kind) {
            case tkEnd:
            case tkEndIf:
            case tkComment: break;
            case tkIf:
                if (decoded::RunCondition(line, frame, tables) != 1 && PendingError() == 0) next = line.jump;
                break;
            case tkElse: next = line.jump; break;
            default: {
                if (IsControlKeyword(kind)) {
                    // The line became another control keyword while the method ran: the scanned walk takes over.
                    ResumeScannedLines(l, frame, tables, n);
                    return;
                }
                statement = true;
                decoded::RunLine<true>(line, frame, tables, nullptr);
                // CheckLineInterruptIn finds nothing to do without a kill or an edit request.
                if (const taskuser* record = tables.Current();
                    (record != nullptr && record->killRequested != 0) || EditRequestWord() != 0)
                    CheckLineInterruptIn(record);
                break;
            }
        }
        if (PendingError() != 0 && RunLineErrorHandler() && statement) CheckLineInterruptIn(tables.Current());
        n = int16_t(next);
    }
    if (const auto& d = GetDebuggerHooks(); d.endMethodLines) d.endMethodLines(0);
}

// RunPlainLines over a method of numbers, its parameters held as numbers: the same steps
// at each line. Once they went into the block (something needed them there, or an error
// is to be handled), the walk goes on as RunPlainLines. A straight call walks its lines
// compiled (see WalkCompiledLines).
[[gnu::always_inline]] inline void WalkNumberLines(MethodLines& l, MethodCallFrame* frame, CallTables& tables,
                                                   decoded::NumberParameters& own) {
    KnowJumps(l);
    const int32_t count = l.Count();
    int16_t n = 1;
    while (n >= 1 && n <= count && PendingError() == 0 &&
           !(tables.Current() != nullptr && tables.Current()->abortFlag != 0)) {
        if (!l.KnownToRunOnNumbers()) {
            // Its lines changed while it ran.
            own.PutInBlock();
            WalkPlainLines(l, frame, tables, n);
            return;
        }
        Yield();
        tables.Refresh();
        SetEditRequestWord(0);
        DecodedLine& line = l.Line(n);
        const uint8_t kind = line.keyword;
        if (PendingError() != 0) {
            own.PutInBlock();
            RunLineErrorHandler();
            WalkPlainLines(l, frame, tables, int16_t(n + 1));
            return;
        }
        int32_t next = n + 1;
        bool statement = false;
        // Its lines are If, Else, End if, empty or comments, and statements.
        if (kind == tkIf) {
            const int32_t answer = decoded::RunNumbersCondition(line, frame, tables, own);
            if (answer != 1 && PendingError() == 0) next = line.jump;
        } else if (kind == tkElse) {
            next = line.jump;
        } else if (kind != tkEnd && kind != tkEndIf && kind != tkComment) {
            statement = true;
            decoded::RunNumbersStatement(line, frame, tables, own);
            if (const taskuser* record = tables.Current();
                (record != nullptr && record->killRequested != 0) || EditRequestWord() != 0)
                CheckLineInterruptIn(record);
        }
        if (PendingError() != 0) {
            own.PutInBlock();
            if (RunLineErrorHandler() && statement) CheckLineInterruptIn(tables.Current());
            WalkPlainLines(l, frame, tables, int16_t(next));
            return;
        }
        if (own.inBlock) {
            WalkPlainLines(l, frame, tables, int16_t(next));
            return;
        }
        n = int16_t(next);
    }
    if (const auto& d = GetDebuggerHooks(); d.endMethodLines) d.endMethodLines(0);
}

}  // namespace

void RunPlainLines(MethodLines& l, MethodCallFrame* frame, CallTables& tables) { WalkPlainLines(l, frame, tables, 1); }

namespace {

bool IsArithmetic(uint8_t op) {
    return op == kOpPlus || op == kOpMinus || op == kOpTimes || op == kOpDivide || op == kOpModulo;
}
bool IsComparison(uint8_t op) {
    return op == kOpLess || op == kOpGreater || op == kOpEqual || op == kOpNotEqual || op == kOpLessOrEqual ||
           op == kOpGreaterOrEqual;
}

// An expression a method of numbers holds: longint and real constants, parameters past $0,
// parentheses of them, and (when calls) calls whose arguments are such numbers, joined by
// the operators the number pairs answer for any two numbers; a comparison only last, when
// comparisonLast. reads receives the highest parameter read.
bool NumbersExpression(const LineProgram& p, const decoded::Expression& x, bool comparisonLast, bool calls,
                       int32_t& reads) {
    if (x.count < 1) return false;
    for (int32_t k = 0; k < x.count; ++k) {
        const decoded::Term& t = p.terms[size_t(x.first + k)];
        const bool last = k == x.count - 1;
        if (k == 0 ? t.op != kOpTimes : !(IsArithmetic(t.op) || (comparisonLast && last && IsComparison(t.op))))
            return false;
        switch (t.kind) {
            case decoded::TermKind::kNumber:
                if (t.head[kOffKind] != kKindLongint && t.head[kOffKind] != kKindReal) return false;
                break;
            case decoded::TermKind::kParameter:
                if (t.index < 1) return false;
                reads = std::max(reads, t.index);
                break;
            case decoded::TermKind::kNested:
                if (calls || !NumbersExpression(p, p.expressions[size_t(t.index)], false, false, reads)) return false;
                break;
            case decoded::TermKind::kCall: {
                const decoded::Call& call = p.calls[size_t(t.index)];
                if (!calls || int32_t(call.arguments.size()) >= detail::CallStorage::kSizes) return false;
                for (const int32_t a : call.arguments) {
                    const decoded::Expression& argument = p.expressions[size_t(a)];
                    if (!argument.numbers || !NumbersExpression(p, argument, false, false, reads)) return false;
                }
                break;
            }
            default: return false;
        }
    }
    return true;
}

bool NumbersLine(DecodedLine& line, int32_t& reads) {
    switch (line.keyword) {
        case tkEnd:
        case tkComment:
        case tkElse:
        case tkEndIf: return true;
        case tkIf: {
            const LineProgram* p = decoded::ProgramOf(line, false);
            if (p == nullptr || !p->calls.empty() || !p->plugins.empty() || p->engine) return false;
            const decoded::Expression& x = p->expressions[size_t(p->root)];
            return x.numbers && NumbersExpression(*p, x, true, false, reads);
        }
        default: {
            if (IsControlKeyword(line.keyword)) return false;
            const LineProgram* p = decoded::ProgramOf(line, true);
            if (p == nullptr || p->kind != LineProgram::kAssignParameter || p->target != 0 || !p->plugins.empty() ||
                p->engine)
                return false;
            const decoded::Expression& x = p->expressions[size_t(p->root)];
            // Numbers only are folded; anything else has a call (a constant alone is no such line).
            if (x.numbers) return NumbersExpression(*p, x, false, false, reads);
            return !p->calls.empty() && NumbersExpression(*p, x, false, true, reads);
        }
    }
}

}  // namespace

bool MethodLines::RunsOnNumbers() {
    if (fMethod->numbers < 0) {
        int32_t reads = 0;
        bool numbers = RunsWithoutLocals() && RunsPlain();
        for (int32_t n = 0; n < fCount && numbers; ++n) numbers = NumbersLine(fLines[n], reads);
        fMethod->numbersReads = reads;
        fMethod->numbers = numbers ? 1 : 0;
    }
    return fMethod->numbers != 0;
}

bool MethodLines::KnownToRunOnNumbers() const { return fMethod->numbers == 1; }

bool MethodRunsOnNumbers(Handle lines, int32_t count, int32_t parameters) {
    DecodedMethod* method = DecodedMethodOf(lines, count);
    // Held to its tokens at this epoch: its lines are what they were found to be.
    if (method->checkedEpoch != CodeEpoch() || DebuggerInstalled()) return false;
    if (method->numbers < 0) {
        MethodLines l(lines, count);
        l.RunsOnNumbers();
    }
    return method->numbers == 1 && method->numbersReads <= parameters;
}

namespace decoded {

inline DecodedMethod* NumbersMethodOf(const ResolvedCall& found, int16_t count) {
    if (found.lineCount >= 0) return nullptr;
    const int32_t lines = -int32_t(found.lineCount);
    DecodedMethod* const method = DecodedMethodOf(found.lines, lines);
    // Its callers ask while CanCallStraight holds: no debugger.
    assert(!DebuggerInstalled());
    if (method->checkedEpoch != CodeEpoch()) return nullptr;
    if (method->numbers < 0 && !MethodRunsOnNumbers(found.lines, lines, count)) return nullptr;
    return method->numbers == 1 && method->numbersReads <= count ? method : nullptr;
}

}  // namespace decoded

MethodLines::MethodLines(DecodedMethod* method, int32_t count)
    : fCount(count), fMethod(method), fLines(method->lines.data()) {
    assert(int32_t(method->lines.size()) == count && method->checkedEpoch == CodeEpoch() && !DebuggerInstalled());
    ++fMethod->users;
}

namespace {

// RunMethodLines of a scanned list while no debugger hook is set: its entry
// hook is none, as every hook is.
void RunPlainLinesOf(MethodLines& l, MethodCallFrame* frame, CallTables& tables, decoded::FrameParameters&) {
    RunPlainLines(l, frame, tables);
}
void RunPlainLinesOf(MethodLines& l, MethodCallFrame* frame, CallTables& tables, decoded::NumberParameters& own) {
    WalkNumberLines(l, frame, tables, own);
}

template <class Parameters>
[[gnu::always_inline]] inline void RunScannedMethod(LanguageProcessState& state, Handle lines, MethodCallFrame* frame,
                                                    int16_t methodNumber, int16_t lineCount, Parameters& own) {
    taskuser* record = CurrentProcessRecord();
    RunMethodCode(state, record, methodNumber, [&] {
        MethodLines l(lines, -int32_t(lineCount));
        const bool withoutLocals = l.RunsWithoutLocals();
        VQ7Variables* locals = withoutLocals ? CallWithoutLocalTable() : TakeLocalTable();
        const uint32_t previous = record ? record->variables : 0;
        // SetLocalVariablesOf's step in line: every call of a method with locals makes it.
        if (record && !withoutLocals) record->variables = locals != nullptr ? locals->Id() : 0;
        int16_t line = 0;
        {
            CallTables tables(record, locals);
            if (withoutLocals && l.RunsPlain()) {
                RunPlainLinesOf(l, frame, tables, own);
            } else {
                own.PutInBlock();
                RunScannedLines(l, frame, tables, line);
            }
        }
        if (record) record->variables = previous;
        // With no table and other calls running, giving back only counts this call out; a table
        // left empty that nobody else holds is kept as GiveBackLocalTable keeps it.
        if (detail::CallStorage& kept = detail::gCallStorage; locals == nullptr && kept.running > 1) {
            --kept.running;
        } else if (locals != nullptr && kept.running > 1 && locals->Count() == 0 && locals->GetRefCount() == 1 &&
                   kept.tableCount < detail::CallStorage::kKept) {
            --kept.running;
            kept.tables[kept.tableCount++] = locals;
        } else {
            GiveBackLocalTable(locals);
        }
        const auto& d = GetDebuggerHooks();
        if (d.leaveMethod) d.leaveMethod();
    });
}

}  // namespace

namespace {

// A called method's frame: its caller's record, table (as a positive number),
// object and form contexts and flags, and its own parameters.
[[gnu::always_inline]] inline void FillCalleeFrame(MethodCallFrame& frame, const MethodCallFrame& caller, int16_t count,
                                                   Handle parameters, int16_t method) {
    frame.recordContext = caller.recordContext;
    const int16_t table = int16_t(caller.tableNumber);
    frame.tableNumber = uint16_t(table < 0 ? -table : table);
    frame.object = caller.objectInterface;
    frame.formContext = caller.formContext;
    frame.objectInterface = caller.objectInterface;
    frame.flags = caller.flags;
    frame.parameterCount = count;
    frame.parameters = parameters;
    frame.code = 0;
    frame.methodNumber = method;
}

}  // namespace

namespace {

// CallMethodInPlace's steps once the stack is found deep enough for the call (stackClear: found
// clear of the extra stack's room, which lies above the object call's guard, so that the guard
// need not be measured again).
template <bool stackClear>
[[gnu::always_inline]] inline void RunMethodInPlace(MethodCallFrame* caller, const ResolvedCall& found,
                                                    Handle parameters, int16_t count, LangValue& result) {
    static_assert(kExtraStackRoom > 1024, "a frame of this call lies between the two measures");
    LanguageProcessState& state = CurrentLanguageState();
    const uint32_t savedWord = state.callWord;
    state.callWord = 0;
    if (!stackClear && ObjectCallStackShort()) {
        ReportStackOverflow();
    } else if (const taskuser* record = CurrentProcessRecord(); record == nullptr || record->abortFlag == 0) {
        const uint8_t savedByte = state.savedCallByte;
        state.savedCallByte = 0;
        MethodCallFrame frame;
        FillCalleeFrame(frame, *caller, count, parameters, found.method);
        MethodCallFrame* const outer = state.currentFrame;
        state.currentFrame = &frame;
        decoded::FrameParameters own{&frame};
        RunScannedMethod(state, found.lines, &frame, found.method, found.lineCount, own);
        // The process's state is its locked block, and the call ends in the process it began in.
        state.currentFrame = outer;
        state.savedCallByte = savedByte;
    }
    state.callWord = savedWord;
    state.currentFrame = caller;
    FinishCallParameterArray(parameters, count, result);
}

// The call near the object call's guard: on a further stack when the process may take one.
[[gnu::noinline]] void CallMethodInPlaceDeep(MethodCallFrame* caller, const ResolvedCall& found, Handle parameters,
                                             int16_t count, LangValue& result) {
    auto call = [&] { RunMethodInPlace<false>(caller, found, parameters, count, result); };
    if (RunOnExtraStack(call)) return;
    call();
}

}  // namespace

// Hot, as are the other steps every call of a method from a method's line takes (the argument
// reads, CallFoundOf, the callee's flat walk and declarations, the parameters given back): the
// compiler lays them out together, and the whole path then fits the instruction cache better
// than spread among the code that runs rarely. The stack is measured once, for both guards.
[[gnu::hot]] void CallMethodInPlace(MethodCallFrame* caller, const ResolvedCall& found, Handle parameters,
                                    int16_t count, LangValue& result) {
    if (FreeStackSpaceHere() < ObjectCallStackGuard() + kExtraStackRoom) [[unlikely]] {
        CallMethodInPlaceDeep(caller, found, parameters, count, result);
        return;
    }
    RunMethodInPlace<true>(caller, found, parameters, count, result);
}
[[gnu::hot]] void CallMethodInPlaceClear(MethodCallFrame* caller, const ResolvedCall& found, Handle parameters,
                                         int16_t count, LangValue& result) {
    assert(FreeStackSpaceHere() >= ObjectCallStackGuard() + kExtraStackRoom);
    RunMethodInPlace<true>(caller, found, parameters, count, result);
}

namespace decoded {

void NumberParameters::PutInBlock() {
    if (inBlock) return;
    inBlock = true;
    const Handle block = TakeParameterArray(count);
    if (const mac::HandleBytes bytes = mac::BytesOfHandle(block); bytes.data != nullptr)
        for (int32_t n = 0; n <= count; ++n) SlotValue(slots[n], reinterpret_cast<LangValue*>(bytes.data)[n]);
    frame->parameters = block;
}

bool RunsOnNumbersWith(const ResolvedCall& found, int16_t count) {
    return found.lineCount < 0 && MethodRunsOnNumbers(found.lines, -int32_t(found.lineCount), count);
}

// ---- a method of numbers compiled, walked by its straight calls

namespace {

bool CompileOperands(LineProgram& p, const Expression& x, bool calls, NumbersProgram& out, NumbersFold& fold);

// A call of a chain whose arguments are folds of constants and parameters (CallNumbersTerm's
// folds, which end at the first argument that ends at no ";").
bool CompileCall(LineProgram& p, Call& call, NumbersProgram& out, int16_t& index) {
    NumbersCall c;
    c.call = &call;
    std::vector<NumbersFold> folds;
    for (const int32_t argument : call.arguments) {
        const Expression& x = p.expressions[size_t(argument)];
        NumbersFold fold;
        if (!x.numbers || !CompileOperands(p, x, false, out, fold)) return false;
        folds.push_back(fold);
        c.last = &x;
        if (!x.separator) break;
    }
    if (folds.size() >= size_t(detail::CallStorage::kSizes)) return false;
    c.first = int32_t(out.arguments.size());
    c.count = int16_t(folds.size());
    out.arguments.insert(out.arguments.end(), folds.begin(), folds.end());
    index = int16_t(out.calls.size());
    out.calls.push_back(c);
    return true;
}

// The operands of x when each is a longint or real constant, a parameter past $0 or (calls)
// a call of such arguments; false for anything else (a parenthesis), left to the decoded walk.
bool CompileOperands(LineProgram& p, const Expression& x, bool calls, NumbersProgram& out, NumbersFold& fold) {
    if (x.count < 1) return false;
    std::vector<NumbersOperand> chain;
    for (int32_t k = 0; k < x.count; ++k) {
        const Term& t = p.terms[size_t(x.first + k)];
        // Nothing yet times the first operand is the operand.
        if (k == 0 && t.op != kOpTimes) return false;
        NumbersOperand o;
        o.op = t.op;
        o.negate = t.negate;
        if (t.kind == TermKind::kNumber) {
            Number& c = o.constant;
            c.kind = t.head[kOffKind];
            if (c.kind == kKindLongint)
                std::memcpy(&c.i, t.head + kOffPayload, 4);
            else if (c.kind == kKindReal)
                std::memcpy(&c.d, t.head + kOffPayload, 8);
            else
                return false;
            // As FoldOperand signs an operand.
            if (o.negate) {
                c.i = int32_t(0u - uint32_t(c.i));
                c.d = -c.d;
                o.negate = false;
            }
        } else if (t.kind == TermKind::kParameter) {
            if (t.index < 1 || t.index >= detail::CallStorage::kSizes) return false;
            o.kind = NumbersOperand::kParameter;
            o.index = int16_t(t.index);
        } else if (t.kind == TermKind::kCall && calls) {
            if (!CompileCall(p, p.calls[size_t(t.index)], out, o.index)) return false;
            o.kind = NumbersOperand::kCall;
        } else {
            return false;
        }
        chain.push_back(o);
    }
    fold.first = int32_t(out.operands.size());
    fold.count = int32_t(chain.size());
    out.operands.insert(out.operands.end(), chain.begin(), chain.end());
    return true;
}

void ChooseFold(NumbersFold& fold);

// The lines of a method that runs on numbers (their jumps known), compiled.
void CompileNumbers(MethodLines& l, DecodedMethod& method) {
    auto program = std::make_unique<NumbersProgram>();
    const int32_t count = l.Count();
    program->steps.resize(size_t(count + 2));
    program->steps[size_t(count + 1)].number = int16_t(count + 1);
    for (int32_t n = 1; n <= count; ++n) {
        DecodedLine& line = l.Line(n);
        NumbersStep& step = program->steps[size_t(n)];
        step.number = int16_t(n);
        step.code = line.code;
        step.line = &line;
        step.jump = line.jump;
        switch (line.keyword) {
            case tkEnd:
            case tkComment:
            case tkEndIf: step.kind = NumbersStep::kPass; break;
            case tkElse: step.kind = NumbersStep::kElse; break;
            case tkIf: {
                // A chain ending in a comparison folds into a boolean.
                step.program = ProgramOf(line, false);
                const Expression& x = step.program->expressions[size_t(step.program->root)];
                const bool compares =
                    x.count >= 2 && IsComparison(step.program->terms[size_t(x.first + x.count - 1)].op);
                step.kind = compares && CompileOperands(*step.program, x, false, *program, step.fold)
                                ? NumbersStep::kIf
                                : NumbersStep::kOtherCondition;
                break;
            }
            default: {
                step.program = ProgramOf(line, true);
                const Expression& x = step.program->expressions[size_t(step.program->root)];
                if (x.numbers)
                    step.kind = CompileOperands(*step.program, x, false, *program, step.fold)
                                    ? NumbersStep::kAssign
                                    : NumbersStep::kOtherStatement;
                else
                    step.kind = CompileOperands(*step.program, x, true, *program, step.fold)
                                    ? NumbersStep::kAssignCalls
                                    : NumbersStep::kOtherStatement;
                break;
            }
        }
    }
    // Laid out: what each part finds where.
    for (NumbersFold& fold : program->arguments) {
        fold.operands = program->operands.data() + fold.first;
        ChooseFold(fold);
    }
    for (NumbersCall& call : program->calls) call.arguments = program->arguments.data() + call.first;
    for (NumbersStep& step : program->steps) {
        step.fold.operands = program->operands.data() + step.fold.first;
        if (step.kind == NumbersStep::kIf || step.kind == NumbersStep::kAssign) ChooseFold(step.fold);
        // The scans that found the jumps start behind the line after theirs.
        assert((step.kind != NumbersStep::kIf && step.kind != NumbersStep::kElse) || step.jump > step.number + 1 ||
               step.jump < 1);
        step.jumpStep = &program->steps[size_t(step.jump > step.number && step.jump <= count ? step.jump : count + 1)];
    }
    // The jumps go forward only: each of these ends.
    const auto past = [](const NumbersStep* step) {
        for (;;) {
            if (step->kind == NumbersStep::kPass)
                ++step;
            else if (step->kind == NumbersStep::kElse)
                step = step->jumpStep;
            else
                return step;
        }
    };
    for (int32_t n = 1; n <= count; ++n) {
        NumbersStep& step = program->steps[size_t(n)];
        step.next = past(&step + 1);
        if (step.kind == NumbersStep::kIf) step.jumpStep = past(step.jumpStep);
    }
    method.program = std::move(program);
}

// A compiled operand's number: a parameter's as it is held, or the constant.
[[gnu::always_inline]] inline const Number& OperandNumber(const NumbersOperand& o, const Number* held) {
    return o.kind == NumbersOperand::kParameter ? held[o.index] : o.constant;
}

// FoldOperand past the first operand, the pairs met most (reals with reals, longints with
// longints, their arithmetic, no sign) folded at once.
[[gnu::always_inline]] inline void FoldCompiledOperand(Number& n, uint8_t op, bool negate, const Number& v) {
    if (!negate) {
        if (n.kind == kKindReal && v.kind == kKindReal) {
            switch (op) {
                case kOpPlus: n.d = n.d + v.d; return;
                case kOpMinus: n.d = n.d - v.d; return;
                case kOpTimes: n.d = n.d * v.d; return;
                case kOpDivide: n.d = n.d / v.d; return;
                default: break;
            }
        } else if (n.kind == kKindLongint && v.kind == kKindLongint) {
            const uint32_t a = uint32_t(n.i), c = uint32_t(v.i);
            switch (op) {
                case kOpPlus: n.i = int32_t(a + c); return;
                case kOpMinus: n.i = int32_t(a - c); return;
                case kOpTimes: n.i = int32_t(a * c); return;
                default: break;
            }
        }
    }
    [[maybe_unused]] const bool folded = FoldOperand(n, false, op, negate, v.kind, v.i, v.d);
    assert(folded);
}

// The first operand of a chain as FoldOperand takes it (nothing yet times it).
[[gnu::always_inline]] inline void FoldCompiledFirst(Number& n, const NumbersOperand& o, const Number& v) {
    n = v;
    if (o.negate) {
        n.i = int32_t(0u - uint32_t(n.i));
        n.d = -n.d;
    }
}

// A fold of any operands: FoldOperand's steps, the pairs met most at once.
void FoldAny(const NumbersOperand* o, int32_t count, const Number* held, Number& n) {
    FoldCompiledFirst(n, o[0], OperandNumber(o[0], held));
    for (int32_t k = 1; k < count; ++k) FoldCompiledOperand(n, o[k].op, o[k].negate, OperandNumber(o[k], held));
}

// A fold of one operand, a parameter or a constant, unsigned.
template <bool parameter>
void FoldOne(const NumbersOperand* o, int32_t, const Number* held, Number& n) {
    n = parameter ? held[o[0].index] : o[0].constant;
}

// a op b, unsigned, each a parameter or a constant: reals with reals and longints with
// longints as FoldOperand folds them, anything else by FoldOperand itself.
template <uint8_t op, bool aParameter, bool bParameter>
void FoldTwo(const NumbersOperand* o, int32_t, const Number* held, Number& n) {
    const Number& a = aParameter ? held[o[0].index] : o[0].constant;
    const Number& b = bParameter ? held[o[1].index] : o[1].constant;
    if (a.kind == kKindReal && b.kind == kKindReal) {
        const double x = a.d, y = b.d;
        n = a;
        if constexpr (op == kOpPlus) n.d = x + y;
        if constexpr (op == kOpMinus) n.d = x - y;
        if constexpr (op == kOpTimes) n.d = x * y;
        if constexpr (op == kOpDivide) n.d = x / y;
        if constexpr (op == kOpLess) n.b = RealBelowBeyondEpsilon(&x, &y);
        if constexpr (op == kOpGreater) n.b = RealAboveBeyondEpsilon(&x, &y);
        if constexpr (op == kOpEqual) n.b = EqualReals(&x, &y);
        if constexpr (op == kOpNotEqual) n.b = !EqualReals(&x, &y);
        if constexpr (op == kOpLessOrEqual) n.b = RealLessOrEqual(&x, &y);
        if constexpr (op == kOpGreaterOrEqual) n.b = RealGreaterOrEqual(&x, &y);
        if constexpr (op > kOpTimes) n.kind = kKindBoolean;
        return;
    }
    if constexpr (op != kOpDivide) {
        if (a.kind == kKindLongint && b.kind == kKindLongint) {
            const int32_t x = a.i, y = b.i;
            n = a;
            if constexpr (op == kOpPlus) n.i = int32_t(uint32_t(x) + uint32_t(y));
            if constexpr (op == kOpMinus) n.i = int32_t(uint32_t(x) - uint32_t(y));
            if constexpr (op == kOpTimes) n.i = int32_t(uint32_t(x) * uint32_t(y));
            if constexpr (op > kOpTimes) {
                [[maybe_unused]] const bool compared = CompareLongints(op, x, y, n.b);
                assert(compared);
                n.kind = kKindBoolean;
            }
            return;
        }
    }
    FoldAny(o, 2, held, n);
}

template <uint8_t op>
auto ChooseTwo(bool aParameter, bool bParameter) {
    if (aParameter) return bParameter ? &FoldTwo<op, true, true> : &FoldTwo<op, true, false>;
    return bParameter ? &FoldTwo<op, false, true> : &FoldTwo<op, false, false>;
}

// The fold for a fold's operands, none a call: one or two unsigned ones folded by the
// operator they name, any other by FoldAny.
void ChooseFold(NumbersFold& fold) {
    const NumbersOperand* o = fold.operands;
    fold.fold = &FoldAny;
    if (fold.count == 1 && !o[0].negate) {
        fold.fold = o[0].kind == NumbersOperand::kParameter ? &FoldOne<true> : &FoldOne<false>;
        if (o[0].kind == NumbersOperand::kParameter) {
            fold.shape = NumbersFold::kParameter;
            fold.parameter = int16_t(o[0].index);
        }
        return;
    }
    if (fold.count != 2 || o[0].negate || o[1].negate) return;
    const bool a = o[0].kind == NumbersOperand::kParameter, b = o[1].kind == NumbersOperand::kParameter;
    if (a && !b) {
        fold.parameter = int16_t(o[0].index);
        fold.constant = o[1].constant;
        const uint8_t kind = fold.constant.kind;
        if ((o[1].op == kOpPlus || o[1].op == kOpMinus) && (kind == kKindReal || kind == kKindLongint)) {
            fold.shape = NumbersFold::kParameterPlus;
            // x - y is x + -y, for reals as for longints that wrap.
            if (o[1].op == kOpMinus) {
                fold.constant.d = -fold.constant.d;
                fold.constant.i = int32_t(0u - uint32_t(fold.constant.i));
            }
        } else if (o[1].op == kOpLess && kind == kKindReal) {
            fold.shape = NumbersFold::kParameterBelow;
        }
    }
    switch (o[1].op) {
        case kOpPlus: fold.fold = ChooseTwo<kOpPlus>(a, b); break;
        case kOpMinus: fold.fold = ChooseTwo<kOpMinus>(a, b); break;
        case kOpTimes: fold.fold = ChooseTwo<kOpTimes>(a, b); break;
        case kOpDivide: fold.fold = ChooseTwo<kOpDivide>(a, b); break;
        case kOpLess: fold.fold = ChooseTwo<kOpLess>(a, b); break;
        case kOpGreater: fold.fold = ChooseTwo<kOpGreater>(a, b); break;
        case kOpEqual: fold.fold = ChooseTwo<kOpEqual>(a, b); break;
        case kOpNotEqual: fold.fold = ChooseTwo<kOpNotEqual>(a, b); break;
        case kOpLessOrEqual: fold.fold = ChooseTwo<kOpLessOrEqual>(a, b); break;
        case kOpGreaterOrEqual: fold.fold = ChooseTwo<kOpGreaterOrEqual>(a, b); break;
        default: break;
    }
}

// A compiled fold over the held parameters: the number pairs always answer (a method of
// numbers' chains hold longints and reals, and a comparison only last).
[[gnu::always_inline]] inline void FoldCompiled(const NumbersFold& fold, const Number* held, Number& n) {
    fold.fold(fold.operands, fold.count, held, n);
}

// FoldCompiled for a number, its shapes met most folded here.
[[gnu::always_inline]] inline void FoldCompiledNumber(const NumbersFold& fold, const Number* held, Number& n) {
    if (fold.shape == NumbersFold::kParameterPlus) {
        const Number& a = held[fold.parameter];
        if (a.kind == fold.constant.kind) {
            n = a;
            if (a.kind == kKindReal)
                n.d = a.d + fold.constant.d;
            else
                n.i = int32_t(uint32_t(a.i) + uint32_t(fold.constant.i));
            return;
        }
    } else if (fold.shape == NumbersFold::kParameter) {
        n = held[fold.parameter];
        return;
    }
    FoldCompiled(fold, held, n);
}

// FoldCompiled for a condition: whether it is true.
[[gnu::always_inline]] inline bool FoldCompiledCondition(const NumbersFold& fold, const Number* held) {
    if (fold.shape == NumbersFold::kParameterBelow) {
        const Number& a = held[fold.parameter];
        if (a.kind == kKindReal) return RealBelowBeyondEpsilon(&a.d, &fold.constant.d);
    }
    Number c;
    FoldCompiled(fold, held, c);
    return c.b;
}

// StraightStatement's store of a chain's number that $0 cannot hold as such (the
// parameters went into the block), the line's cursor at the chain's end.
[[gnu::noinline]] void StoreChainApart(const NumbersStep& step, const Number& n, MethodCallFrame* frame,
                                       CallTables& tables, NumberParameters& own) {
    LineProgram& p = *step.program;
    CodeCursor cursor;
    cursor.code = step.code;
    cursor.frame = frame;
    EndExpression(p.expressions[size_t(p.root)], cursor);
    LangValue value;
    NumberValue(n, value);
    StoreNumbersParameter(p, value, cursor, tables, own);
}

[[gnu::noinline]] int32_t ConditionAsDecoded(LanguageProcessState& state, DecodedLine& line, MethodCallFrame* frame,
                                             CallTables& tables, NumberParameters& own) {
    return StraightCondition(state, line, frame, tables, own);
}
[[gnu::noinline]] void StatementAsDecoded(LanguageProcessState& state, DecodedLine& line, MethodCallFrame* frame,
                                          CallTables& tables, NumberParameters& own) {
    StraightStatement(state, line, frame, tables, own);
}

// The cursor of a compiled chain's line as its walk leaves it at operand k's call: each
// call before it, made straight, left it at its last argument's end, and k's call starts at
// its name. Only the steps apart from the chain read it.
CodeCursor ChainCursor(const NumbersProgram& program, const NumbersStep& step, MethodCallFrame* frame, int32_t k) {
    CodeCursor cursor;
    cursor.code = step.code;
    cursor.frame = frame;
    const NumbersOperand* o = step.fold.operands;
    for (int32_t j = 0; j < k; ++j)
        if (o[j].kind == NumbersOperand::kCall)
            if (const NumbersCall& c = program.calls[size_t(o[j].index)]; c.count > 0) EndExpression(*c.last, cursor);
    cursor.tokenStart = program.calls[size_t(o[k].index)].call->nameTokenStart;
    return cursor;
}

// CallNumbersTerm's rest, and EvaluateNumbersChain's, when operand k's call of a compiled
// chain is not made straight (found -1: CallFoundOf's; 1: made straight, its value no number
// held, in operand): the chain goes on as values from operand k, the folds before it in n,
// and its value is stored in $0.
[[gnu::noinline]] void ChainGoesOnAsValues(const NumbersProgram& program, const NumbersStep& step, int32_t k,
                                           int32_t found, const Number& n, LangValue& operand,
                                           MethodCallFrame* frame, CallTables& tables, NumberParameters& own) {
    LineProgram& p = *step.program;
    const NumbersCall& c = program.calls[size_t(step.fold.operands[k].index)];
    Call& call = *c.call;
    CodeCursor cursor = ChainCursor(program, step, frame, k);
    if (found < 0)
        found = CallFoundOf(p, call, operand, cursor, tables, own) ? 1 : 0;
    else if (c.count > 0)
        EndExpression(*c.last, cursor);
    if (found == 0) {
        own.PutInBlock();
        DecodedArguments arguments(p, call, cursor, tables);
        CallMethodWithArguments(cursor, call.name, operand, arguments, &call.resolved);
    }
    tables.Refresh();
    LangValue value;
    NumbersChainAsValues(p, p.expressions[size_t(p.root)], k, n, false, true, operand, value, cursor, tables, own);
    StoreNumbersParameter(p, value, cursor, tables, own);
}

// The rest of a call's steps after its lines ran with $0 no longer a number held (it went
// into the block, or the number is no longint or real, or an error is pending).
[[gnu::noinline]] bool CallEndedApart(int16_t count, Handle parameters, NumberParameters& own, LangValue& result) {
    if (own.inBlock) {
        SetUndefinedFast(result);
        if (!FinishScalarParameterArray(parameters, count, &result)) FinishParameterArrayOfValues(parameters, count, &result);
        return false;
    }
    mac::detail::gHandleTable.lastError = mac::noErr;
    SlotValue(own.slots[0], result);
    return false;
}

// The walk's ends apart from its steps: the lines changed, an error to handle, the
// parameters in the block.
[[gnu::noinline]] void WalkGoesOnPlain(MethodLines& l, MethodCallFrame* frame, CallTables& tables,
                                       NumberParameters& own, int16_t n) {
    own.PutInBlock();
    WalkPlainLines(l, frame, tables, n);
}
[[gnu::noinline]] void WalkGoesOnAfterError(MethodLines& l, MethodCallFrame* frame, CallTables& tables,
                                            NumberParameters& own, int16_t next, bool statement) {
    own.PutInBlock();
    if (RunLineErrorHandler() && statement) CheckLineInterruptIn(tables.Current());
    WalkPlainLines(l, frame, tables, next);
}
[[gnu::noinline]] void WalkEndsForDebugger() {
    if (const auto& d = GetDebuggerHooks(); d.endMethodLines) d.endMethodLines(0);
}
[[gnu::noinline]] NumbersProgram* CompiledNow(MethodLines& l, DecodedMethod& method) {
    KnowJumps(l);
    CompileNumbers(l, method);
    return method.program.get();
}

// StraightCall<true>, apart: the one function a straight call's compiled lines recurse through.
[[gnu::noinline]] bool NestedStraightCall(LanguageProcessState& state, int16_t methodNumber, int16_t lineCount,
                                          DecodedMethod* method, NumberParameters& own, LangValue& result);

// CallNumbersTerm for a call of a compiled chain: 2 the call's $0 held in number, 1 its
// value in out; -1 not made straight (nothing done).
[[gnu::always_inline]] inline int32_t CallCompiled(LanguageProcessState& state, const NumbersCall& c,
                                                   MethodCallFrame* frame, LangValue& out, Number& number,
                                                   CallTables& tables, const NumberParameters& own) {
    const Call& call = *c.call;
    const uint64_t epoch = CodeEpoch();
    if (call.resolved.epoch != epoch || own.inBlock || frame->object != 0 || !CanCallStraight(state)) return -1;
    // The folds read nothing they change: made before the call's steps.
    NumberParameters callee;
    if (c.count > 0) {
        FoldCompiledNumber(c.arguments[0], own.slots, callee.slots[1]);
        for (int32_t k = 1; k < c.count; ++k) FoldCompiled(c.arguments[k], own.slots, callee.slots[k + 1]);
    }
    // At the same epoch, the lines found stay held to their tokens; their answer on numbers
    // may go.
    DecodedMethod* method = c.found;
    if (c.foundEpoch != epoch || c.foundDrops != gCache.drops || method->numbers != 1 ||
        method->numbersReads > c.count) [[unlikely]] {
        method = NumbersMethodOf(call.resolved, c.count);
        if (method == nullptr) return -1;
        c.found = method;
        c.foundEpoch = epoch;
        c.foundDrops = gCache.drops;
    }
    // Read now: a deeper call of the same line may find the method again.
    const int16_t methodNumber = call.resolved.method;
    const int16_t lineCount = call.resolved.lineCount;
    // What the arguments' evaluations leave: their starts (the cursor at the last one's end is
    // left to ChainCursor).
    if (c.count > 0) {
        detail::gReferenceMode = false;
        if (taskuser* const record = tables.Current(); record != nullptr) record->pendingSecondIndex = -1;
    }
    callee.count = c.count;
    if (!NestedStraightCall(state, methodNumber, lineCount, method, callee, out)) return 1;
    number = callee.slots[0];
    return 2;
}

// StraightStatement's steps for a compiled chain with calls, the line entered: the lock and
// the running method as RunLine makes them, the chain folded while its calls run straight
// (the line's cursor is made by the steps apart from it, which alone read it).
[[gnu::always_inline]] inline void AssignCompiledChain(LanguageProcessState& state, const NumbersProgram& program,
                                                       const NumbersStep& step, MethodCallFrame* frame,
                                                       taskuser* record, CallTables& tables, NumberParameters& own) {
    const HeldLine line = HoldLine(step.code);
    StartStatementEvaluation(record);
    // EvaluateNumbersChain's steps (no error is pending at its start).
    const NumbersOperand* operands = step.fold.operands;
    Number v;
    bool held = true;
    for (int32_t k = 0; k < step.fold.count; ++k) {
        const NumbersOperand& o = operands[k];
        Number number;
        if (o.kind == NumbersOperand::kCall) {
            const NumbersCall& c = program.calls[size_t(o.index)];
            LangValue operand;
            const int32_t found = CallCompiled(state, c, frame, operand, number, tables, own);
            if (found != 2) [[unlikely]] {
                ChainGoesOnAsValues(program, step, k, found, v, operand, frame, tables, own);
                held = false;
                break;
            }
            tables.Refresh();
        } else {
            number = OperandNumber(o, own.slots);
        }
        if (k == 0)
            FoldCompiledFirst(v, o, number);
        else
            FoldCompiledOperand(v, o.op, o.negate, number);
    }
    if (held) {
        if (!ErrorPending() && !own.inBlock) [[likely]] {
            own.slots[0] = v;
        } else if (!ErrorPending()) {
            StoreChainApart(step, v, frame, tables, own);
        }
    }
    LetGoOfLine(step.code, line);
    state.currentFrame = frame;
}

// A straight call's steps for a line, as the decoded walk takes them (the lines are run from
// their tokens, or compiled code is loaded): the next line.
[[gnu::noinline]] int32_t LineAsDecoded(LanguageProcessState& state, MethodLines& l, MethodCallFrame* frame,
                                        CallTables& tables, NumberParameters& own, int32_t n, bool& statement) {
    DecodedLine& line = l.Line(n);
    const uint8_t kind = line.keyword;
    int32_t next = n + 1;
    if (kind == tkIf) {
        if (StraightCondition(state, line, frame, tables, own) != 1 && PendingError() == 0) next = line.jump;
    } else if (kind == tkElse) {
        next = line.jump;
    } else if (kind != tkEnd && kind != tkEndIf && kind != tkComment) {
        statement = true;
        StraightStatement(state, line, frame, tables, own);
        if (const taskuser* record = tables.Current();
            (record != nullptr && record->killRequested != 0) || EditRequestWord() != 0)
            CheckLineInterruptIn(record);
    }
    return next;
}

// After a statement: CheckLineInterruptIn finds nothing to do without a kill or an edit
// request. True when it was asked.
[[gnu::always_inline]] inline bool CheckedLineInterrupt(const CallTables& tables) {
    const taskuser* record = tables.Current();
    if ((record != nullptr && record->killRequested != 0) || EditRequestWord() != 0) [[unlikely]] {
        CheckLineInterruptIn(record);
        return true;
    }
    return false;
}

// WalkNumberLines for a straight call, over the method's compiled lines: the same steps at
// each line, each line's work laid out once. A line that runs no other code (an Else, an End if, a compiled
// If or assignment of numbers) changes nothing the next line's start looks at (no error is
// raised, nothing yields or is aborted, the lines, the process and the decoded lines' switch
// stay, the edit request stays cleared): the line after it runs at once. Every line starts
// with the call's frame current (each deeper path makes it current again).
[[gnu::always_inline]] inline void WalkCompiledLines(LanguageProcessState& state, MethodLines& l,
                                                     DecodedMethod& method, MethodCallFrame* frame,
                                                     CallTables& tables, NumberParameters& own) {
    KnowJumps(l);
    const int32_t count = l.Count();
    int32_t n = 1;
    for (;;) {
        if (uint32_t(n - 1) >= uint32_t(count) || PendingError() != 0) break;
        if (const taskuser* record = tables.Current(); record != nullptr && record->abortFlag != 0) break;
        if (method.numbers != 1) [[unlikely]] {
            // Its lines changed while it ran.
            WalkGoesOnPlain(l, frame, tables, own, int16_t(n));
            return;
        }
        // A straight call yields once: with no loop in its lines, its work up to the next
        // call's yield is bounded by their count.
        if (n == 1) Yield();
        tables.Refresh();
        SetEditRequestWord(0);
        if (PendingError() != 0) [[unlikely]] {
            WalkGoesOnAfterError(l, frame, tables, own, int16_t(n + 1), false);
            return;
        }
        int32_t next;
        bool statement = false;
        // The step after a statement of the compiled lines.
        const NumbersStep* after = nullptr;
        if (!gUseDecoded || CompiledCodeLoaded()) [[unlikely]] {
            next = LineAsDecoded(state, l, frame, tables, own, n, statement);
        } else {
            const NumbersProgram* program = method.program.get();
            if (program == nullptr) [[unlikely]]
                program = CompiledNow(l, method);
            // The line's start is made: only an abort (in a yield) could stop its EnterLine
            // now, and no line of the chain changes that.
            taskuser* const record = tables.Current();
            if (record != nullptr && record->abortFlag != 0) [[unlikely]] {
                next = LineAsDecoded(state, l, frame, tables, own, n, statement);
                goto ran;
            }
            const NumbersStep* step = &program->steps[size_t(n)];
            for (;;) {
                switch (step->kind) {
                    // Past the last line: nothing ran since the last line's start.
                    case NumbersStep::kStop: goto done;
                    case NumbersStep::kPass: ++step; continue;
                    case NumbersStep::kElse: step = step->jumpStep; continue;
                    case NumbersStep::kIf: {
                        // StraightCondition's steps: EnterLine's, then BeginEvaluationIn's with the
                        // stack known to be clear of its guard.
                        state.currentFrame = frame;
                        frame->code = step->code;
                        detail::gReferenceMode = false;
                        if (record != nullptr) record->pendingSecondIndex = -1;
                        step = FoldCompiledCondition(step->fold, own.slots) ? step->next : step->jumpStep;
                        continue;
                    }
                    case NumbersStep::kAssign: {
                        // StraightStatement's steps.
                        state.currentFrame = frame;
                        frame->code = step->code;
                        StartStatementEvaluation(record);
                        FoldCompiledNumber(step->fold, own.slots, own.slots[0]);
                        if (CheckedLineInterrupt(tables)) {
                            next = step->number + 1;
                            statement = true;
                            goto ran;
                        }
                        step = step->next;
                        continue;
                    }
                    case NumbersStep::kAssignCalls: {
                        state.currentFrame = frame;
                        frame->code = step->code;
                        AssignCompiledChain(state, *program, *step, frame, record, tables, own);
                        CheckedLineInterrupt(tables);
                        next = step->number + 1;
                        after = step->next;
                        statement = true;
                        goto ran;
                    }
                    case NumbersStep::kOtherCondition:
                        next = ConditionAsDecoded(state, *step->line, frame, tables, own) != 1 && PendingError() == 0
                                   ? step->jump
                                   : step->number + 1;
                        goto ran;
                    case NumbersStep::kOtherStatement:
                        StatementAsDecoded(state, *step->line, frame, tables, own);
                        CheckedLineInterrupt(tables);
                        next = step->number + 1;
                        after = step->next;
                        statement = true;
                        goto ran;
                }
            }
        }
    ran:
        if (PendingError() != 0) [[unlikely]] {
            WalkGoesOnAfterError(l, frame, tables, own, int16_t(next), statement);
            return;
        }
        if (own.inBlock) [[unlikely]] {
            WalkPlainLines(l, frame, tables, int16_t(next));
            return;
        }
        // Only lines that run nothing left, their lines as they were: of their starts' steps,
        // only the cleared edit request outlasts the walk (an abort or an error ends it as the
        // lines' end does; no yield is due).
        if (after != nullptr && after->kind == NumbersStep::kStop && method.numbers == 1) {
            SetEditRequestWord(0);
            goto done;
        }
        n = next;
    }
done:
    // A debugger hook is set only while the debugger is installed.
    if (DebuggerInstalled()) [[unlikely]]
        WalkEndsForDebugger();
}

// CallNumbersStraight's steps, $0 left in own's slot 0. Nested: the call is made from a line
// of a straight call's compiled lines, where the caller's frame is current and the call word
// and byte are clear (each call that clears them puts back what it found): there is
// nothing of theirs to keep or put back.
template <bool nested>
[[gnu::always_inline]] inline bool StraightCall(LanguageProcessState& state, MethodCallFrame* caller,
                                                int16_t methodNumber, int16_t lineCount, DecodedMethod* method,
                                                NumberParameters& own, LangValue& result) {
    uint32_t savedWord = 0;
    uint8_t savedByte = 0;
    if constexpr (!nested) {
        savedWord = state.callWord;
        state.callWord = 0;
        savedByte = state.savedCallByte;
        state.savedCallByte = 0;
    }
    assert(!nested || (state.callWord == 0 && state.savedCallByte == 0 && state.currentFrame == caller));
    MethodCallFrame frame;
    own.frame = &frame;
    const int16_t count = own.count;
    FillCalleeFrame(frame, *caller, count, 0, methodNumber);
    MethodCallFrame* const outer = nested ? caller : state.currentFrame;
    state.currentFrame = &frame;
    {
        // RunScannedMethod's steps with no hook set: a method of numbers takes no local
        // table, and no handler call waits.
        taskuser* const record = CurrentProcessRecord();
        MethodLines l(method, -int32_t(lineCount));
        assert(l.KnownToRunOnNumbers());
        VQ7Variables* const locals = CallWithoutLocalTable();
        const uint32_t previous = record ? record->variables : 0;
        {
            CallTables tables(record, locals);
            WalkCompiledLines(state, l, *method, &frame, tables, own);
        }
        if (record) record->variables = previous;
        if (detail::CallStorage& kept = detail::gCallStorage; kept.running > 1)
            --kept.running;
        else
            GiveBackLocalTable(locals);
        // A debugger hook is set only while the debugger is installed.
        if (DebuggerInstalled())
            if (const DebuggerHooks& d = GetDebuggerHooks(); d.leaveMethod) d.leaveMethod();
        if (const InterpreterHooks& hooks = GetInterpreterHooks(); hooks.logMethodEnd) hooks.logMethodEnd(methodNumber);
    }
    state.currentFrame = outer;
    if constexpr (!nested) {
        state.savedCallByte = savedByte;
        state.callWord = savedWord;
        state.currentFrame = caller;
    }
    const Number& zero = own.slots[0];
    if (own.inBlock || (zero.kind != kKindLongint && zero.kind != kKindReal) || ErrorPending()) [[unlikely]]
        return CallEndedApart(count, frame.parameters, own, result);
    // FinishScalarParameterArray's copy of $0, and the memory error its look at the block leaves.
    mac::detail::gHandleTable.lastError = mac::noErr;
    return true;
}

bool NestedStraightCall(LanguageProcessState& state, int16_t methodNumber, int16_t lineCount, DecodedMethod* method,
                        NumberParameters& own, LangValue& result) {
    return StraightCall<true>(state, state.currentFrame, methodNumber, lineCount, method, own, result);
}

}  // namespace

bool CallNumbersStraight(LanguageProcessState& state, MethodCallFrame* caller, const ResolvedCall& found,
                         DecodedMethod* method, NumberParameters& own, LangValue& result, Number& number) {
    if (!StraightCall<false>(state, caller, found.method, found.lineCount, method, own, result)) return false;
    number = own.slots[0];
    return true;
}

// CallMethodInPlace with the arguments held as numbers: $0 and the parameters are held as
// such while the method runs, and $0 is read back as the block would give it.
void CallNumbersInPlace(MethodCallFrame* caller, const ResolvedCall& found, NumberParameters& own, LangValue& result) {
    LanguageProcessState& state = CurrentLanguageState();
    if (DecodedMethod* method = CanCallStraight(state) ? NumbersMethodOf(found, own.count) : nullptr) {
        if (Number number; CallNumbersStraight(state, caller, found, method, own, result, number))
            NumberValue(number, result);
        return;
    }
    const uint32_t savedWord = state.callWord;
    state.callWord = 0;
    MethodCallFrame frame;
    own.frame = &frame;
    const int16_t count = own.count;
    if (ObjectCallStackShort()) {
        ReportStackOverflow();
    } else if (const taskuser* record = CurrentProcessRecord(); record == nullptr || record->abortFlag == 0) {
        const uint8_t savedByte = state.savedCallByte;
        state.savedCallByte = 0;
        FillCalleeFrame(frame, *caller, count, 0, found.method);
        MethodCallFrame* const outer = state.currentFrame;
        state.currentFrame = &frame;
        RunScannedMethod(state, found.lines, &frame, found.method, found.lineCount, own);
        state.currentFrame = outer;
        state.savedCallByte = savedByte;
    }
    state.callWord = savedWord;
    state.currentFrame = caller;
    if (own.inBlock) {
        const Handle parameters = frame.parameters;
        if (!FinishScalarParameterArray(parameters, count, &result)) FinishParameterArrayOfValues(parameters, count, &result);
        return;
    }
    // FinishScalarParameterArray's copy of $0, and the memory error its look at the block leaves.
    if (own.slots[0].kind != kKindUndefined) NumberValue(own.slots[0], result);
    mac::detail::gHandleTable.lastError = mac::noErr;
}

// The target's pending reference and the evaluation's start as the general way leaves them
// (the indexes back to none, then the second one to -1 again).
[[gnu::always_inline]] inline void StartLean(const LineProgram& p, DecodedLine& line, MethodCallFrame* frame,
                                             taskuser* record) {
    frame->code = line.code;
    record->pendingScope = p.slots[size_t(p.target)].scope;
    StartStatementEvaluation(record);
}

// A lean numbers statement (see LeanNumbers) with every test of the general way made before
// anything changes: false, nothing done, sends it that way. The running frame is set and put
// back around the line there; here nothing between could look at it.
[[gnu::always_inline]] inline bool RunLeanNumbers(LineProgram& p, DecodedLine& line, MethodCallFrame* frame,
                                                  CallTables& tables, taskuser* record) {
    const Expression& x = p.expressions[size_t(p.root)];
    const Term* terms = p.terms.data() + x.first;
    uint8_t kind = 0;
    uint8_t* source = NumberRecord(SlotRecord(p.slots[size_t(terms[0].index)], tables), kind);
    if (source == nullptr) return false;
    Number n;
    n.kind = kind;
    if (kind == kKindLongint)
        std::memcpy(&n.i, source + kOffVarValue + kOffPayload, 4);
    else
        std::memcpy(&n.d, source + kOffVarValue + kOffPayload, 8);
    for (int32_t k = 1; k < x.count; ++k) {
        const Term& term = terms[k];
        const uint8_t constant = term.head[kOffKind];
        int32_t i = 0;
        double d = 0;
        if (constant == kKindLongint)
            std::memcpy(&i, term.head + kOffPayload, 4);
        else
            std::memcpy(&d, term.head + kOffPayload, 8);
        if (!FoldOperand(n, false, term.op, term.negate, constant, i, d)) return false;
    }
    if (n.kind != kKindLongint && n.kind != kKindReal) return false;
    uint8_t* target = source;
    uint8_t stored = kind;
    if (p.target != terms[0].index) {
        target = NumberRecord(SlotRecord(p.slots[size_t(p.target)], tables), stored);
        if (target == nullptr) return false;
    }
    // Another kind is converted only into a declared variable.
    if (stored != n.kind && !RecordDeclared(target)) return false;
    StartLean(p, line, frame, record);
    const bool stores = AssignNumber(target, p.slots[size_t(p.target)], n, tables);
    assert(stores);
    (void)stores;
    return true;
}

// A lean join: false when AssignJoinedText cannot make it, the reference mode as it was (the
// general way makes the rest of the start again as it is).
[[gnu::always_inline]] inline bool RunLeanJoin(LineProgram& p, DecodedLine& line, MethodCallFrame* frame,
                                               CallTables& tables, taskuser* record) {
    const bool referenceMode = detail::gReferenceMode;
    StartLean(p, line, frame, record);
    if (AssignJoinedText(p, tables)) return true;
    detail::gReferenceMode = referenceMode;
    return false;
}

// How the call of a line CallLineArguments answers for reads argument x.
inline CallArgument HowCallReads(const Expression& x) {
    return x.lone ? CallArgument::kAlone : x.numbers ? CallArgument::kNumbers : CallArgument::kCommand;
}

// The call of a line CallLineArguments answers for: its statement's one call standing alone,
// or summed into its variable by AssignDecoded's own way (no fold of its numbers, no join or
// append tried before it), each argument folding, standing alone or a command's call alone,
// every command of the line one that only answers (a line reaching them is held as a line
// with calls is, engine or not); null for any other statement.
inline Call* CallOfCallLine(LineProgram& p) {
    if (p.plain || p.calls.size() != 1 || !p.plugins.empty() ||
        !std::all_of(p.commands.begin(), p.commands.end(),
                     [](const CommandCall& c) { return RunsFromPlan(c.number); }))
        return nullptr;
    const Expression& root = p.expressions[size_t(p.root)];
    if (p.kind == LineProgram::kAssignVariable) {
        if (!p.sumsCall || p.join || p.append || root.numbers) return nullptr;
    } else if (p.kind != LineProgram::kCallStatement || root.count != 1) {
        return nullptr;
    }
    const Term& last = p.terms[size_t(root.first + root.count - 1)];
    if (last.kind != TermKind::kCall) return nullptr;
    Call& call = p.calls[size_t(last.index)];
    if (call.arguments.empty()) return nullptr;
    for (const int32_t argument : call.arguments) {
        const Expression& x = p.expressions[size_t(argument)];
        if (HowCallReads(x) == CallArgument::kCommand && !IsLoneCommand(p, x)) return nullptr;
    }
    return &call;
}

}  // namespace decoded

[[gnu::hot]] void RunLineStatement(DecodedLine& line, MethodCallFrame* frame, CallTables& tables) {
    decoded::RunLine<true>(line, frame, tables, nullptr);
}

int32_t CallLineArguments(DecodedLine& line, CallArgument* how, int32_t most) {
    using namespace decoded;
    LineProgram* program = !gUseDecoded || CompiledCodeLoaded() ? nullptr : ProgramOf(line, true);
    const Call* call = program != nullptr ? CallOfCallLine(*program) : nullptr;
    if (call == nullptr || call->arguments.size() > size_t(most)) return 0;
    for (size_t a = 0; a < call->arguments.size(); ++a)
        how[a] = HowCallReads(program->expressions[size_t(call->arguments[a])]);
    return int32_t(call->arguments.size());
}

bool CallLineReady(const DecodedLine& line, const LineProgram* statement) {
    using namespace decoded;
    return statement != nullptr && line.statement == statement && decoded::gUseDecoded && !CompiledCodeLoaded() &&
           HeldProgram(line.statement) != nullptr;
}

// RunLine<true>'s steps for such a line, down to RunCallStatement's or AssignDecoded's, with
// the numbers given.
[[gnu::hot]] void RunCallLine(DecodedLine& line, MethodCallFrame* frame, CallTables& tables,
                              const decoded::GivenNumbers& given, int32_t declared) {
    using namespace decoded;
    LineProgram* program = line.statement;
    assert(program != nullptr && CallOfCallLine(*program) != nullptr);
    LanguageProcessState& state = CurrentLanguageState();
    MethodCallFrame* caller = state.currentFrame;
    if (!EnterLine(state, caller, line, frame, tables)) return;
    CodeCursor cursor;
    cursor.code = line.code;
    cursor.frame = frame;
    const HeldLine held = HoldLine(line.code);
    // The process's state is its locked block, and the call ends in the process it began in:
    // the state found above is still the running one after the call.
    if (program->kind == LineProgram::kCallStatement) {
        RunCallStatement(*program, cursor, tables, &given, declared);
        LetGoOfLine(line.code, held);
        state.currentFrame = caller;
        return;
    }
    // The target parsed first, as a reference: the pending indexes go back to none.
    const uint8_t scope = program->slots[size_t(program->target)].scope;
    if (taskuser* record = tables.Current(); record != nullptr) {
        record->pendingScope = scope;
        record->pendingIndex = kWholeVariable;
        record->pendingSecondIndex = kWholeVariable;
    } else {
        PendingReference pending;
        pending.scope = scope;
        SetPendingReference(pending);
    }
    AssignCallSum(*program, program->expressions[size_t(program->root)], cursor, tables, &given, declared);
    LetGoOfLine(line.code, held);
    state.currentFrame = caller;
}

[[gnu::hot]] bool RunKeptCommandLine(DecodedLine& line, MethodCallFrame* frame, CallTables& tables) {
    if (!decoded::gUseDecoded || CompiledCodeLoaded() || !line.statementTried) return false;
    LineProgram* const program = decoded::HeldProgram(line.statement);
    if (program == nullptr || program->kind != LineProgram::kCommandStatement || program->plain ||
        !program->calls.empty() || !program->plugins.empty() || !program->engine)
        return false;
    const decoded::CommandCall& call = program->commands[size_t(program->target)];
    if (!decoded::KeptNodesHold(call)) return false;
    // RunLine's steps for the statement, RunCommandStatement's for its call.
    LanguageProcessState& state = CurrentLanguageState();
    MethodCallFrame* const caller = state.currentFrame;
    if (!decoded::EnterLine(state, caller, line, frame, tables)) return true;
    CodeCursor cursor;
    cursor.code = line.code;
    cursor.frame = frame;
    const decoded::HeldLine held = decoded::HoldLine(line.code);
    LangValue result;
    SetUndefinedFast(result);
    // Nothing since the line was entered could have run another process.
    decoded::CallKeptNodes(state, call, result, cursor, tables);
    if (result.Kind() != kKindUndefined) ClearValue(result);
    decoded::LetGoOfLine(line.code, held);
    // The state is the process's own, where it was (its block is locked).
    state.currentFrame = caller;
    return true;
}

namespace {

// RunPlainStatement's general way, apart so that the lean shapes run without its frame.
[[gnu::noinline]] void RunPlainGenerally(DecodedLine& line, MethodCallFrame* frame, CallTables& tables,
                                         bool stackClear) {
    if (!decoded::gUseDecoded || CompiledCodeLoaded()) {
        RunLineStatement(line, frame, tables);
        return;
    }
    LanguageProcessState& state = CurrentLanguageState();
    MethodCallFrame* caller = state.currentFrame;
    if (!decoded::EnterLine(state, caller, line, frame, tables)) return;
    decoded::AssignPlain(*line.statement, line, frame, tables, state, caller, stackClear);
}

}  // namespace

void RunPlainStatement(DecodedLine& line, MethodCallFrame* frame, CallTables& tables, bool stackClear) {
    LineProgram& program = *line.statement;
    // The lean shapes need the stack known clear (the general way measures it) and a start
    // that raises nothing.
    if (taskuser* record = tables.Current(); program.lean != LineProgram::kNotLean && stackClear && record != nullptr &&
                                             record->abortFlag == 0 && !ErrorPending() && decoded::gUseDecoded &&
                                             !CompiledCodeLoaded()) {
        if (program.lean == LineProgram::kLeanNumbers ? decoded::RunLeanNumbers(program, line, frame, tables, record)
                                                      : decoded::RunLeanJoin(program, line, frame, tables, record))
            return;
    }
    RunPlainGenerally(line, frame, tables, stackClear);
}

void RunLineExpression(DecodedLine& line, MethodCallFrame* frame, CallTables& tables, LangValue& result) {
    decoded::RunLine<false>(line, frame, tables, &result);
}

bool ExpressionReadsOnlyNumberFields(DecodedLine& line, int16_t table) {
    RecordAccess* access = GetRecordAccess();
    const LineProgram* p = access != nullptr ? decoded::ProgramOf(line, false) : nullptr;
    if (p == nullptr || !p->calls.empty() || !p->plugins.empty() || !p->commands.empty()) return false;
    const uint32_t descriptor = access->TableDescriptor(table);
    const int16_t fields = descriptor != 0 ? access->FieldCount(descriptor) : int16_t(0);
    for (const decoded::Term& term : p->terms) {
        if (term.kind == decoded::TermKind::kNumber || term.kind == decoded::TermKind::kNested) continue;
        if (term.kind != decoded::TermKind::kField || term.index < 0 || size_t(term.index) >= p->fields.size())
            return false;
        const LangValue& node = p->fields[size_t(term.index)];
        const int16_t field = node.I16(kOffNodeField);
        if (node.Kind() != kKindReference || node.I16(kOffNodeTable) != table || node.I16(kOffNodeDepth) > 0 ||
            field < 1 || field > fields)
            return false;
        switch (access->FieldType(descriptor, field)) {
            case kFieldReal:
            case kFieldInteger:
            case kFieldLongint:
            case kFieldTime:
            case kFieldDate:
            case kFieldBoolean:
            case kFieldInt64: break;
            default: return false;
        }
    }
    return true;
}

namespace {

// Expression e of the program taken into the formula's steps; false for an operand the formula
// does not take.
bool TakeFormulaSteps(const LineProgram& p, int32_t e, RecordAccess& access, uint32_t descriptor,
                      NumberFieldFormula& f, int32_t depth) {
    if (e < 0 || size_t(e) >= p.expressions.size() || depth >= NumberFieldFormula::kMostDepth) return false;
    const decoded::Expression& x = p.expressions[size_t(e)];
    if (x.count < 1 || x.first < 0 || size_t(x.first) + size_t(x.count) > p.terms.size()) return false;
    for (int32_t k = 0; k < x.count; ++k) {
        const decoded::Term& t = p.terms[size_t(x.first + k)];
        NumberFieldFormula::Step s;
        s.op = t.op;
        s.negate = t.negate;
        s.first = k == 0;
        // Nothing yet by another operator than times: the operators' affair.
        if (s.first && s.op != kOpTimes) return false;
        if (t.kind == decoded::TermKind::kNumber) {
            LangValue v;
            std::memcpy(v.bytes, t.head, kValueHeadBytes);
            s.what = NumberFieldFormula::Step::kConstant;
            s.kind = v.Kind();
            if (s.kind == kKindLongint)
                s.longint = v.I32(kOffPayload);
            else if (s.kind == kKindReal)
                s.real = v.Real(kOffPayload);
            else
                return false;
        } else if (t.kind == decoded::TermKind::kField) {
            if (t.index < 0 || size_t(t.index) >= p.fields.size()) return false;
            const LangValue& node = p.fields[size_t(t.index)];
            s.what = NumberFieldFormula::Step::kField;
            s.field = node.I16(kOffNodeField);
            if (node.Kind() != kKindReference || node.I16(kOffNodeTable) != f.table || node.I16(kOffNodeDepth) > 0 ||
                s.field < 1 || s.field > access.FieldCount(descriptor))
                return false;
            s.type = access.FieldType(descriptor, s.field);
            switch (s.type) {
                case kFieldReal: s.width = 10; break;
                case kFieldInteger:
                case kFieldBoolean: s.width = 2; break;
                case kFieldLongint: s.width = 4; break;
                case kFieldInt64: s.width = 8; break;
                default: return false;
            }
        } else if (t.kind == decoded::TermKind::kNested) {
            if (!TakeFormulaSteps(p, t.index, access, descriptor, f, depth + 1)) return false;
            s.what = NumberFieldFormula::Step::kParenthesis;
        } else {
            return false;
        }
        f.steps.push_back(s);
    }
    return true;
}

// A boolean folded into n (nothing yet when first) by the value operators' and, or, equality
// and difference; false for any other pair, and for a sign, which the operators are left.
inline bool FoldBoolean(decoded::Number& n, const decoded::Number& v, const NumberFieldFormula::Step& s) {
    if (v.kind != kKindBoolean || s.negate) return false;
    if (s.first) {
        n.kind = kKindBoolean;
        n.b = v.b;
        return true;
    }
    if (n.kind != kKindBoolean) return false;
    switch (s.op) {
        case kOpAnd: n.b = n.b && v.b; return true;
        case kOpOr: n.b = n.b || v.b; return true;
        case kOpEqual: n.b = n.b == v.b; return true;
        case kOpNotEqual: n.b = n.b != v.b; return true;
        default: return false;
    }
}

// The steps folded left to right as the evaluator folds each chain: numbers by the number pairs,
// booleans by FoldBoolean; fields read as ReadFieldByReference reads them into a new value (numbers
// as reals). False where the evaluator would answer otherwise than these, which it is left to.
template <typename ReadField>
[[gnu::always_inline]] inline bool FoldFormulaSteps(const NumberFieldFormula& f, ReadField readField,
                                                    decoded::Number& out) {
    // Each open chain's value, the innermost last: made as each chain starts, not all at each run.
    union Chain {
        Chain() {}
        decoded::Number n;
    } open[NumberFieldFormula::kMostDepth + 1];
    int32_t top = -1;
    for (const NumberFieldFormula::Step& s : f.steps) {
        decoded::Number v;
        if (s.what == NumberFieldFormula::Step::kConstant) {
            v.kind = s.kind;
            v.i = s.longint;
            v.d = s.real;
        } else if (s.what == NumberFieldFormula::Step::kField) {
            if (!readField(s, v)) return false;
            fields_detail::gLastResolvedField = s.field;
        } else {
            // A parenthesis ended: its value is the operand.
            if (top < 0) return false;
            v = open[top--].n;
        }
        if (s.first) {
            if (top + 1 > NumberFieldFormula::kMostDepth) return false;
            decoded::Number& n = open[++top].n;
            n = decoded::Number{};
            if (v.kind == kKindBoolean ? !FoldBoolean(n, v, s)
                                       : !decoded::FoldOperand(n, true, s.op, s.negate, v.kind, v.i, v.d))
                return false;
            continue;
        }
        if (top < 0) return false;
        decoded::Number& n = open[top].n;
        if (v.kind == kKindBoolean || n.kind == kKindBoolean ? !FoldBoolean(n, v, s)
                                                             : !decoded::FoldOperand(n, false, s.op, s.negate,
                                                                                     v.kind, v.i, v.d))
            return false;
    }
    if (top != 0) return false;
    out = open[0].n;
    return true;
}

enum FormulaOpCode : uint8_t {
    kOpReadReal,
    kOpReadWord,
    kOpReadLongint,
    kOpReadInt64,
    kOpNegateReal,
    kOpNegateLongint,
    kOpAddLongints,
    kOpSubtractLongints,
    kOpMultiplyLongints,
    kOpModuloLongints,
    kOpDivideLongints,
    kOpCompareLongints,
    kOpAddReals,
    kOpSubtractReals,
    kOpMultiplyReals,
    kOpDivideReals,
    kOpModuloReals,
    kOpRealBelow,
    kOpRealAbove,
    kOpRealsEqual,
    kOpRealsDiffer,
    kOpRealAtMost,
    kOpRealAtLeast,
    kOpBothTrue,
    kOpEitherTrue,
    kOpSameBoolean,
    kOpOtherBoolean,
    kOpFalseUnless,  // an and's left side: when false, the and is false and its right side passed over
    kOpTrueIf,       // an or's left side: when true, the or is true and its right side passed over
};

// The steps taken into operations on slots, by the kinds FoldFormulaSteps would find: false, none
// made, where some pair is not folded there (which is then left to it as it stands).
bool CompileFormulaSteps(NumberFieldFormula& f) {
    using Op = NumberFieldFormula::Op;
    using Slot = NumberFieldFormula::Slot;
    enum Kind : uint8_t { kLongint, kReal, kBoolean };
    struct Chain {
        uint16_t slot;
        Kind kind;
        size_t start;  // where its operations begin
    } open[NumberFieldFormula::kMostDepth + 1];
    int32_t top = -1;
    std::vector<Op> reads, ops;
    std::vector<Slot> slots;
    constexpr size_t kMostSlots = 4096;
    const auto slot = [&] {
        slots.push_back(Slot{});
        return uint16_t(slots.size() - 1);
    };
    for (const NumberFieldFormula::Step& s : f.steps) {
        if (slots.size() + 2 > kMostSlots) return false;
        uint16_t v = 0;
        Kind kind = kReal;
        size_t inner = 0;  // a parenthesis's: where its operations began
        // Where this operand's own operations begin: a chain it starts begins there, so that an
        // and or an or passing over the chain passes over its first parenthesis too.
        size_t began = ops.size();
        if (s.what == NumberFieldFormula::Step::kConstant) {
            v = slot();
            Slot& c = slots[v];
            kind = s.kind == kKindLongint ? kLongint : kReal;
            if (kind == kLongint) {
                c.i = s.negate ? int32_t(0u - uint32_t(s.longint)) : s.longint;
                c.d = double(c.i);
            } else {
                c.d = s.negate ? -s.real : s.real;
            }
        } else {
            if (s.what == NumberFieldFormula::Step::kField) {
                v = slot();
                Op o;
                o.code = s.type == kFieldReal                                  ? kOpReadReal
                         : s.type == kFieldInteger || s.type == kFieldBoolean ? kOpReadWord
                         : s.type == kFieldLongint                            ? kOpReadLongint
                                                                              : kOpReadInt64;
                o.type = s.type;
                o.width = s.width;
                o.field = s.field;
                o.to = v;
                reads.push_back(o);
                kind = s.type == kFieldBoolean ? kBoolean : kReal;
                f.lastField = s.field;
            } else {
                if (top < 0) return false;
                v = open[top].slot;
                kind = open[top].kind;
                began = inner = open[top].start;
                --top;
            }
            if (s.negate) {
                if (kind == kBoolean) return false;
                Op o;
                o.code = kind == kLongint ? kOpNegateLongint : kOpNegateReal;
                o.a = v;
                o.to = v = slot();
                ops.push_back(o);
            }
        }
        if (s.first) {
            // Nothing yet times the operand is the operand (a boolean's sign was refused above).
            if (top + 1 > NumberFieldFormula::kMostDepth) return false;
            open[++top] = Chain{v, kind, began};
            continue;
        }
        if (top < 0) return false;
        Chain& n = open[top];
        Op o;
        o.a = n.slot;
        o.b = v;
        Kind made = kBoolean;
        // Where the right side's own operations begin (a parenthesis's), none: there are none.
        size_t passed = ops.size();
        if (kind == kBoolean || n.kind == kBoolean) {
            if (kind != kBoolean || n.kind != kBoolean) return false;
            switch (s.op) {
                case kOpAnd: o.code = kOpBothTrue; break;
                case kOpOr: o.code = kOpEitherTrue; break;
                case kOpEqual: o.code = kOpSameBoolean; break;
                case kOpNotEqual: o.code = kOpOtherBoolean; break;
                default: return false;
            }
            if ((s.op == kOpAnd || s.op == kOpOr) && s.what == NumberFieldFormula::Step::kParenthesis) passed = inner;
        } else if (n.kind == kLongint && kind == kLongint) {
            made = kLongint;
            bool unused = false;
            switch (s.op) {
                case kOpPlus: o.code = kOpAddLongints; break;
                case kOpMinus: o.code = kOpSubtractLongints; break;
                case kOpTimes: o.code = kOpMultiplyLongints; break;
                case kOpModulo: o.code = kOpModuloLongints; break;
                case kOpDivide:
                    o.code = kOpDivideLongints;
                    made = kReal;
                    break;
                default:
                    if (!CompareLongints(s.op, 0, 0, unused)) return false;
                    o.code = kOpCompareLongints;
                    o.op = s.op;
                    made = kBoolean;
                    break;
            }
        } else {
            made = kReal;
            switch (s.op) {
                case kOpPlus: o.code = kOpAddReals; break;
                case kOpMinus: o.code = kOpSubtractReals; break;
                case kOpTimes: o.code = kOpMultiplyReals; break;
                case kOpDivide: o.code = kOpDivideReals; break;
                case kOpModulo: o.code = kOpModuloReals; break;
                default:
                    made = kBoolean;
                    switch (s.op) {
                        case kOpLess: o.code = kOpRealBelow; break;
                        case kOpGreater: o.code = kOpRealAbove; break;
                        case kOpEqual: o.code = kOpRealsEqual; break;
                        case kOpNotEqual: o.code = kOpRealsDiffer; break;
                        case kOpLessOrEqual: o.code = kOpRealAtMost; break;
                        case kOpGreaterOrEqual: o.code = kOpRealAtLeast; break;
                        default: return false;
                    }
            }
        }
        o.to = slot();
        if (passed < ops.size()) {
            // The left side tested before the right side's operations: the answer it may give
            // alone goes to this one's slot, all up to it passed over.
            Op test;
            test.code = o.code == kOpBothTrue ? kOpFalseUnless : kOpTrueIf;
            test.a = o.a;
            test.to = o.to;
            test.skip = uint16_t(ops.size() - passed + 1);
            ops.insert(ops.begin() + ptrdiff_t(passed), test);
        }
        ops.push_back(o);
        n.slot = o.to;
        n.kind = made;
    }
    if (top != 0) return false;
    f.result = open[0].slot;
    f.resultBoolean = open[0].kind == kBoolean;
    reads.insert(reads.end(), ops.begin(), ops.end());
    f.ops = std::move(reads);
    f.slots = std::move(slots);
    return true;
}

// Where a field of a plain image holds its value as ReadScalarImageField reads it (null: the
// empty value); false when the image does not hold it in the type it was taken in.
[[gnu::always_inline]] inline bool ImageFieldBytes(const PlainStoredImage& image, const NumberFieldFormula::Op& o,
                                                   const uint8_t** p) {
    if (o.field > image.count) return false;
    const uint8_t* entry = image.image + kImageHeaderSize + kImageEntrySize * (o.field - 1);
    if (entry[0] != o.type) return false;
    int16_t offset;
    std::memcpy(&offset, entry + 2, 2);
    *p = offset < 0 || offset + o.width > image.fixed ? nullptr : image.data + offset;
    return true;
}

// The whole number a field of a plain image holds (0 for the empty value); false as for
// ImageFieldBytes.
template <typename T>
[[gnu::always_inline]] inline bool ImageFieldNumber(const PlainStoredImage& image, const NumberFieldFormula::Op& o,
                                                    T* number) {
    const uint8_t* p;
    if (!ImageFieldBytes(image, o, &p)) return false;
    *number = 0;
    if (p != nullptr) std::memcpy(number, p, sizeof(T));
    return true;
}

// The compiled operations run on a record's image, reals compared within epsilon. Inlined: a walk
// runs them for every record it passes.
[[gnu::always_inline]] inline bool RunFormulaOps(const NumberFieldFormula& f, const PlainStoredImage& image, double epsilon) {
    NumberFieldFormula::Slot* const slots = f.slots.data();
    const NumberFieldFormula::Op* const end = f.ops.data() + f.ops.size();
    for (const NumberFieldFormula::Op* at = f.ops.data(); at != end; ++at) {
        const NumberFieldFormula::Op& o = *at;
        NumberFieldFormula::Slot& to = slots[o.to];
        // The operands' slots found only by the operations that read them (a field's read has none).
        const auto first = [&]() -> const NumberFieldFormula::Slot& { return slots[o.a]; };
        const auto second = [&]() -> const NumberFieldFormula::Slot& { return slots[o.b]; };
        switch (o.code) {
            // Numbers read as reals, as the current record's read gives them.
            case kOpReadReal: {
                const uint8_t* p;
                if (!ImageFieldBytes(image, o, &p)) return false;
                to.d = 0;
                if (p != nullptr) ReadNormalExtended(p, &to.d);
                break;
            }
            case kOpReadWord: {
                int16_t word;
                if (!ImageFieldNumber(image, o, &word)) return false;
                to.d = double(int32_t(word));
                to.b = uint16_t(word) == 1;
                break;
            }
            case kOpReadLongint: {
                int32_t number;
                if (!ImageFieldNumber(image, o, &number)) return false;
                to.d = double(number);
                break;
            }
            case kOpReadInt64: {
                int64_t number;
                if (!ImageFieldNumber(image, o, &number)) return false;
                to.d = double(number);
                break;
            }
            case kOpNegateReal: to.d = -first().d; break;
            case kOpNegateLongint:
                to.i = int32_t(0u - uint32_t(first().i));
                to.d = double(to.i);
                break;
            case kOpAddLongints:
                to.i = int32_t(uint32_t(first().i) + uint32_t(second().i));
                to.d = double(to.i);
                break;
            case kOpSubtractLongints:
                to.i = int32_t(uint32_t(first().i) - uint32_t(second().i));
                to.d = double(to.i);
                break;
            case kOpMultiplyLongints:
                to.i = int32_t(uint32_t(first().i) * uint32_t(second().i));
                to.d = double(to.i);
                break;
            case kOpModuloLongints:
                to.i = int32_t(LongintModulo(uint32_t(first().i), uint32_t(second().i)));
                to.d = double(to.i);
                break;
            case kOpDivideLongints: to.d = double(first().i) / double(second().i); break;
            case kOpCompareLongints: CompareLongints(o.op, first().i, second().i, to.b); break;
            case kOpAddReals: to.d = first().d + second().d; break;
            case kOpSubtractReals: to.d = first().d - second().d; break;
            case kOpMultiplyReals: to.d = first().d * second().d; break;
            case kOpDivideReals: to.d = first().d / second().d; break;
            case kOpModuloReals: to.d = RealModulo(first().d, second().d); break;
            // The comparisons of reals (RealBelowBeyondEpsilon and the rest), made here.
            case kOpRealBelow: to.b = second().d - first().d > epsilon; break;
            case kOpRealAbove: to.b = first().d - second().d > epsilon; break;
            case kOpRealsEqual: to.b = std::fabs(second().d - first().d) <= epsilon; break;
            case kOpRealsDiffer: to.b = !(std::fabs(second().d - first().d) <= epsilon); break;
            case kOpRealAtMost: to.b = !(first().d > second().d); break;
            case kOpRealAtLeast: to.b = !(first().d < second().d); break;
            case kOpBothTrue: to.b = first().b && second().b; break;
            case kOpEitherTrue: to.b = first().b || second().b; break;
            case kOpSameBoolean: to.b = first().b == second().b; break;
            case kOpOtherBoolean: to.b = first().b != second().b; break;
            case kOpFalseUnless:
                if (!first().b) {
                    to.b = false;
                    at += o.skip;
                }
                break;
            case kOpTrueIf:
                if (first().b) {
                    to.b = true;
                    at += o.skip;
                }
                break;
            default: return false;
        }
    }
    return true;
}

}  // namespace

std::unique_ptr<NumberFieldFormula> NumberFieldFormulaOf(DecodedLine& line, int16_t table) {
    RecordAccess* access = GetRecordAccess();
    const LineProgram* p = access != nullptr ? decoded::ProgramOf(line, false) : nullptr;
    if (p == nullptr || table <= 0 || !p->calls.empty() || !p->plugins.empty() || !p->commands.empty()) return nullptr;
    const uint32_t descriptor = access->TableDescriptor(table);
    if (descriptor == 0) return nullptr;
    auto formula = std::make_unique<NumberFieldFormula>();
    formula->table = table;
    if (!TakeFormulaSteps(*p, p->root, *access, descriptor, *formula, 0)) return nullptr;
    CompileFormulaSteps(*formula);
    return formula;
}

bool NumberFieldFormulaValue(const NumberFieldFormula& formula, LangValue& result) {
    RecordAccess* access = GetRecordAccess();
    taskuser* record = CurrentProcessRecord();
    if (access == nullptr || KeepKindSwitch() || ErrorPending() || (record != nullptr && record->abortFlag != 0))
        return false;
    decoded::Number n;
    // Fields read as ReadFieldByReference reads them into a new value (numbers as reals).
    const auto readCurrent = [&](const NumberFieldFormula::Step& s, decoded::Number& v) {
        FieldContent content{FieldContent::Fresh{}};
        uint8_t type = 0;
        if (!access->ReadCurrentScalarField(formula.table, s.field, type, content)) return false;
        v.kind = kKindReal;
        switch (type) {
            case kFieldReal: v.d = content.real; break;
            case kFieldInteger: v.d = double(int32_t(content.integer)); break;
            case kFieldLongint: v.d = double(content.longint); break;
            case kFieldInt64: v.d = double(content.int8); break;
            case kFieldBoolean:
                v.kind = kKindBoolean;
                v.b = content.boolean == 1;
                break;
            default: return false;
        }
        return true;
    };
    if (!FoldFormulaSteps(formula, readCurrent, n)) return false;
    // What the evaluation's start leaves behind it.
    detail::gReferenceMode = false;
    if (record != nullptr) record->pendingSecondIndex = -1;
    decoded::NumberValue(n, result);
    return true;
}

bool NumberFieldFormulaImageTest(const NumberFieldFormula& formula, const PlainStoredImage& image, bool* value) {
    taskuser* record = CurrentProcessRecord();
    if (GetRecordAccess() == nullptr || KeepKindSwitch() || ErrorPending() ||
        (record != nullptr && record->abortFlag != 0))
        return false;
    bool read = false;
    // A field as ReadScalarImageField and the current record's read give it (numbers as reals); one the
    // image does not hold in the type it was taken in is the current record's read's.
    const auto readImage = [&](const NumberFieldFormula::Step& s, decoded::Number& v) {
        if (s.field > image.count) return false;
        const uint8_t* entry = image.image + kImageHeaderSize + kImageEntrySize * (s.field - 1);
        if (entry[0] != s.type) return false;
        int16_t offset;
        std::memcpy(&offset, entry + 2, 2);
        const uint8_t* p = offset < 0 || offset + s.width > image.fixed ? nullptr : image.data + offset;
        read = true;
        v.kind = kKindReal;
        switch (s.type) {
            case kFieldReal:
                v.d = 0;
                if (p != nullptr) ReadNormalExtended(p, &v.d);
                return true;
            case kFieldInteger:
            case kFieldBoolean: {
                int16_t word = 0;
                if (p != nullptr) std::memcpy(&word, p, 2);
                if (s.type == kFieldInteger) {
                    v.d = double(int32_t(word));
                } else {
                    v.kind = kKindBoolean;
                    v.b = uint16_t(word) == 1;
                }
                return true;
            }
            case kFieldLongint: {
                int32_t number = 0;
                if (p != nullptr) std::memcpy(&number, p, 4);
                v.d = double(number);
                return true;
            }
            case kFieldInt64: {
                int64_t number = 0;
                if (p != nullptr) std::memcpy(&number, p, 8);
                v.d = double(number);
                return true;
            }
            default: return false;
        }
    };
    decoded::Number n;
    if (!formula.ops.empty()) {
        formula.epsilon = NumberTextState().realEpsilon;
        if (!RunFormulaOps(formula, image, formula.epsilon)) return false;
        const NumberFieldFormula::Slot& answer = formula.slots[formula.result];
        n.kind = formula.resultBoolean ? kKindBoolean : kKindReal;
        n.b = answer.b;
        read = formula.lastField != 0;
        if (read) fields_detail::gLastResolvedField = formula.lastField;
    } else if (!FoldFormulaSteps(formula, readImage, n)) {
        return false;
    }
    // What the reads and the evaluation's start leave behind them.
    if (read) SetLastToolboxError(uint16_t(mac::noErr));
    detail::gReferenceMode = false;
    if (record != nullptr) record->pendingSecondIndex = -1;
    *value = n.kind == kKindBoolean && n.b;
    return true;
}

bool NumberFieldFormulaImageTestAgain(const NumberFieldFormula& formula, const PlainStoredImage& image, bool* value) {
    if (formula.ops.empty()) return NumberFieldFormulaImageTest(formula, image, value);
    if (!RunFormulaOps(formula, image, formula.epsilon)) return false;
    *value = formula.resultBoolean && formula.slots[formula.result].b;
    return true;
}

bool NumberFieldFormulaTypesHold(const NumberFieldFormula& formula) {
    RecordAccess* access = GetRecordAccess();
    const uint32_t descriptor = access != nullptr ? access->TableDescriptor(formula.table) : 0;
    if (descriptor == 0) return false;
    const int16_t fields = access->FieldCount(descriptor);
    for (const NumberFieldFormula::Step& s : formula.steps)
        if (s.what == NumberFieldFormula::Step::kField &&
            (s.field > fields || access->FieldType(descriptor, s.field) != s.type))
            return false;
    return true;
}

int32_t RunLineCondition(DecodedLine& line, MethodCallFrame* frame, CallTables& tables) {
    return decoded::RunCondition(line, frame, tables);
}

void UseDecodedLines(bool on) { decoded::gUseDecoded = on; }
bool UsesDecodedLines() { return decoded::gUseDecoded; }

void ReleaseRetiredDecodedCode() {
    // No call runs: nothing replaced is in use.
    std::erase_if(gCache.retired, [](const std::unique_ptr<DecodedMethod>& m) { return m->users == 0; });
    std::erase_if(gHolding, [](DecodedMethod* method) {
        if (method->users == 0) {
            method->replaced.clear();
            method->replacedPrograms.clear();
            method->replacedFlat.clear();
        }
        if (!method->replaced.empty() || !method->replacedPrograms.empty() || !method->replacedFlat.empty())
            return false;
        method->holding = false;
        return true;
    });
}

void ForgetDecodedCode() { DropMethods(); }

// ---- variables

CallTables::CallTables(taskuser* process, VQ7Variables* locals)
    : fCurrent(CurrentProcessRecord()), fProcess(process), fLocals(locals), fLocalsId(locals ? locals->Id() : 0) {}

void CallTables::Refresh() { fCurrent = CurrentProcessRecord(); }

CallTables::~CallTables() {
    if (fProcessTable != nullptr) fProcessTable->Release();
}

VQ7Variables* CallTables::OtherTable(uint8_t scope) {
    taskuser* record = fCurrent;
    switch (scope) {
        case kScopeLocal:
            if (record == fProcess && record != nullptr && fLocals != nullptr && record->variables == fLocalsId)
                return fLocals;
            return LocalVariablesOf(record);
        case kScopeProcess:
            if (record != fProcess || record == nullptr) return ProcessVariablesOf(record);
            if (!fProcessAsked) {
                fProcessAsked = true;
                fProcessTable = ProcessVariablesOf(record);
                if (fProcessTable != nullptr) {
                    fProcessTable->Retain();
                    fProcessId = fProcessTable->Id();
                }
            }
            if (fProcessTable != nullptr && record->processVariables == fProcessId) return fProcessTable;
            return ProcessVariablesOf(record);
        case kScopeInterprocess: return InterprocessVariables();
        default: return nullptr;
    }
}

bool AppendToTextVariable(Handle record, const LangValue& text, taskuser* process) {
    decoded::RecordText own;
    return text.Kind() == kKindText && decoded::TextOfRecord(record, own) &&
           own.block != text.HandleAt(kOffTextHandle) && decoded::AppendInRecord(record, own, text, process);
}

Handle FindSlotRecord(VariableSlot& slot, VQ7Variables* table) {
    if (table == nullptr) return 0;
    const Handle record = FindVariableRecord(table, slot.name);
    // A missing variable is looked for again: the next line may make it.
    slot.table = record != 0 ? table : nullptr;
    slot.generation = table->Generation();
    slot.record = record;
    return record;
}

}  // namespace lang
