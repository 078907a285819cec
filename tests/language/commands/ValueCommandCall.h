// A command call of the value commands built in a test: arguments given as
// values, the result slot preset to the kind the caller asks for, and what
// the result and the arguments own freed at the end.
#pragma once

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "language/commands/ValueArguments.h"
#include "language/values/CommandCall.h"
#include "language/values/LangValueOps.h"
#include "tests/support/LangValues.h"

namespace lang::test_values {

inline LangValue DateValue(int16_t day, int16_t month, int16_t year) {
    LangValue v = UndefinedValue();
    v.SetKind(kKindDate);
    v.SetI16(kOffDateDay, day);
    v.SetI16(kOffDateMonth, month);
    v.SetI16(kOffDateYear, year);
    return v;
}

inline LangValue TimeValue(int32_t seconds) {
    LangValue v = Longint(seconds);
    v.SetKind(kKindTime);
    return v;
}

inline LangValue StringValue(uint8_t capacity, const std::string& s) {
    LangValue v = UndefinedValue();
    SetValueToString(v, capacity, P(s).data());
    return v;
}

inline LangValue Slot(uint8_t kind) {
    LangValue v = UndefinedValue();
    v.SetKind(kind);
    return v;
}

class ValueCall {
public:
    ValueCall(int16_t number, std::initializer_list<LangValue> arguments, uint8_t resultKind = kKindReal)
        : fArguments(arguments), fResult(Slot(resultKind)) {
        for (LangValue& a : fArguments) fPointers.push_back(&a);
        fCall.commandNumber = number;
        fCall.result = &fResult;
        fCall.arguments = fPointers.data();
        fCall.argumentCount = int16_t(fPointers.size());
    }
    ~ValueCall() {
        for (LangValue& a : fArguments) ClearValue(a);
        ClearValue(fResult);
    }
    ValueCall(const ValueCall&) = delete;
    ValueCall& operator=(const ValueCall&) = delete;

    ValueCall& Run(void (*body)(CommandCall&)) {
        body(fCall);
        return *this;
    }
    const LangValue& Result() const { return fResult; }
    // The slot itself, to preset a string of some capacity.
    LangValue& ResultSlot() { return fResult; }
    double Real() const { return fResult.Real(kOffPayload); }
    int32_t Long() const { return fResult.I32(kOffPayload); }
    std::string Text() const { return TextOfValue(fResult); }
    LangValue& Argument(int32_t n) { return fArguments[size_t(n - 1)]; }
    // The block itself, for what a caller adds to it (where outputs were found).
    CommandCall& Block() { return fCall; }

private:
    std::vector<LangValue> fArguments;
    std::vector<LangValue*> fPointers;
    LangValue fResult;
    CommandCall fCall;
};

}  // namespace lang::test_values
