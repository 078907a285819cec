// Plug-in commands called from code: the arguments turned into the slots a
// package expects (by the kinds its declaration gives), the call through
// the package's entry, and the slots turned back into values, written back
// to the variables given alone. The package table lies above the language:
// the commands' declarations and the call come through the hooks installed
// here.
#pragma once

#include <cstdint>

#include "language/interpreter/Interpreter.h"

namespace lang {

inline constexpr int16_t kErrUnknownPluginCommand = 21;
inline constexpr int16_t kErrPluginFunctionAsStatement = 38;
inline constexpr int16_t kErrPluginProcedureInExpression = 40;
inline constexpr int32_t kMaxPluginCallParameters = 25;
// The result area: its first 32-bit word preset to -1, large enough for
// every result kind (a string of 255 characters at most).
inline constexpr int32_t kPluginResultBytes = 256;

struct PluginCommandInfo {
    int16_t parameterCount = 0;
    uint8_t parameterKinds[kMaxPluginCallParameters] = {};
    uint8_t resultKind = 0;  // 0: a procedure
};

struct PluginCallHooks {
    // The declaration of command position (1-based); false for none.
    bool (*commandInfo)(int16_t command, PluginCommandInfo* out) = nullptr;
    // Calls the command: the slot pointers, their count and the result area.
    void (*callCommand)(int16_t command, void** parameters, int16_t count, void* result) = nullptr;
};
void SetPluginCallHooks(const PluginCallHooks& hooks);
const PluginCallHooks& GetPluginCallHooks();

// Kinds 18, 19 and 20 are read as 14, 15 and 1.
uint8_t EffectivePluginKind(uint8_t kind);

// The cursor is after the command's token; the arguments follow it.
void CallPluginStatement(CodeCursor& cursor, const uint8_t* token);
void CallPluginFunction(CodeCursor& cursor, const uint8_t* token, LangValue& result);

// One argument of a plug-in call as decoded beside its tokens: a variable
// standing alone before ";" or ")" (read from its record and written back
// after the call), or an expression; with the token positions the token
// reader would leave in the cursor.
struct DecodedPluginArgument {
    bool alone = false;
    uint8_t scope = 0;
    int16_t variableStart = 0;  // alone: the variable's token
    int16_t endStart = 0;       // alone: the token after it, of endKind
    uint8_t endKind = 0;
};
// The decoded arguments of one call, read by the line that holds them: what
// they are is plain data, their variables and values are the line's to find.
class PluginCallArguments {
public:
    int16_t Count() const { return fCount; }
    // Every argument is a variable standing alone (and there are some, in parentheses).
    bool AllAlone() const { return fAllAlone; }
    bool Parenthesized() const { return fParenthesized; }
    int16_t OpenParenStart() const { return fOpenParenStart; }
    const DecodedPluginArgument& At(int16_t i) const { return fArguments[i]; }
    // An argument standing alone: its variable's name and record as found now.
    virtual const uint8_t* AloneName(int16_t i) const = 0;
    virtual Handle AloneRecord(int16_t i) = 0;
    // Evaluates an expression argument, leaving the cursor as the evaluator does.
    virtual void Evaluate(int16_t i, LangValue& value) = 0;

protected:
    PluginCallArguments(const DecodedPluginArgument* arguments, int16_t count, bool allAlone, bool parenthesized,
                        int16_t openParenStart)
        : fArguments(arguments),
          fCount(count),
          fAllAlone(allAlone),
          fParenthesized(parenthesized),
          fOpenParenStart(openParenStart) {}
    ~PluginCallArguments() = default;

private:
    const DecodedPluginArgument* fArguments;
    int16_t fCount;
    bool fAllAlone;
    bool fParenthesized;
    int16_t fOpenParenStart;
};
// The statement calling the command of that name (a token's name) with
// decoded arguments, the cursor's last token the command's: what
// CallPluginStatement does over the tokens. False, with nothing read or
// raised, when a parameter takes its argument by reference: then only the
// tokens can say what is given.
// resolved keeps the command the name was found to be.
struct PluginResolution {
    uint64_t generation = UINT64_MAX;
    int16_t command = 0;
    PluginCommandInfo info;
    bool longints = false;  // every parameter is a longint
};
bool CallPluginStatementDecoded(CodeCursor& cursor, const uint8_t* name, PluginCallArguments& arguments,
                                PluginResolution& resolved);

}  // namespace lang
