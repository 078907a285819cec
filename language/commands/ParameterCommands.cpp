// The database parameter commands over the database layer's parameters.
#include "language/commands/ParameterCommands.h"

#include <array>
#include <cstring>
#include <string>

#include "language/commands/DataArguments.h"
#include "language/commands/VariableArguments.h"
#include "language/values/CommandArguments.h"
#include "language/values/LangValueOps.h"

namespace lang {
namespace {

constexpr int16_t kParameterTextA = 36, kParameterTextB = 666;
constexpr int16_t kErrNotNumericVariable = 7;

ParameterCommandHooks& ParameterHooks() {
    static ParameterCommandHooks hooks;
    return hooks;
}

}  // namespace

void SetParameterCommandHooks(const ParameterCommandHooks& hooks) { ParameterHooks() = hooks; }

void DatabaseParameterCommand(CommandCall& call) {
    const bool set = call.commandNumber == 642;
    int32_t n = 1;
    int16_t table = 0;
    if (IsTableArgument(call, 1)) {
        table = DesignatorTable(*CommandArgument(call, 1));
        if (table == 0) table = ProcessDefaultTable();
        n = 2;
    } else {
        table = ProcessDefaultTable();
        if (table == 0) table = 1;
    }
    const int16_t selector = int16_t(GetLongParameter(call, int16_t(n)));
    const bool textual = selector == kParameterTextA || selector == kParameterTextB;
    uint8_t text[256] = {};
    int32_t value = 0;
    if (set && CommandArgument(call, n + 1)) {
        if (textual) {
            const std::string t = TextArgument(call, n + 1, 255);
            text[0] = uint8_t(t.size());
            std::memcpy(text + 1, t.data(), t.size());
        } else {
            value = GetLongParameter(call, int16_t(n + 1));
        }
    }
    const ParameterCommandHooks& hooks = ParameterHooks();
    const int32_t result = hooks.databaseParameter ? hooks.databaseParameter(table, selector, set, value, text) : 0;
    if (!set && selector == kParameterTextA) {
        if (const LangValue* a = CommandArgument(call, n + 1); a && IsVariableDesignator(*a)) {
            VariableArgument v(*a);
            ClearValue(v.Value());
            SetValueToText(text, v.Value());
            v.Write();
        }
    }
    ReturnLongResult(call, result);
}

void SegmentUnavailableCommand(CommandCall& call) {
    const ParameterCommandHooks& hooks = ParameterHooks();
    if (call.result) SetValueToBoolean(*call.result, hooks.segmentUnavailable && hooks.segmentUnavailable());
}

// The forms of tables are not loaded here: the form is not found, and
// property 0 answers 1 as for a form without it.
void FormPropertyCommand(CommandCall& call) {
    int32_t n = 1;
    int16_t table = 0;
    if (IsTableArgument(call, 1)) {
        table = DesignatorTable(*CommandArgument(call, 1));
        n = 2;
    }
    if (table == 0) table = ProcessDefaultTable();
    if (table == 0) return;
    if (GetLongParameter(call, int16_t(n + 1)) != 0) return;
    const LangValue* a = CommandArgument(call, n + 2);
    if (!a || !IsVariableDesignator(*a)) return;
    VariableArgument v(*a);
    const uint8_t kind = v.Value().Kind();
    if (kind != kKindReal && kind != kKindInteger && kind != kKindLongint && kind != kKindInt64 && kind != 27 &&
        kind != 28) {
        RaiseDataError(kErrNotNumericVariable);
        return;
    }
    if (kind == kKindReal) {
        SetValueToReal(v.Value(), 1);
    } else if (kind == kKindInt64) {
        const int64_t one = 1;
        std::memcpy(v.Value().bytes + kOffPayload, &one, 8);
    } else if (kind == kKindInteger) {
        v.Value().SetI16(kOffPayload, 1);
    } else {
        v.Value().SetI32(kOffPayload, 1);
    }
    v.Write();
}

std::span<const CommandBodyEntry> ParameterCommandBodies() {
    static constexpr std::array<CommandBodyEntry, 4> kBodies{{
        {642, DatabaseParameterCommand},
        {643, DatabaseParameterCommand},
        {716, SegmentUnavailableCommand},
        {969, FormPropertyCommand},
    }};
    return kBodies;
}

}  // namespace lang
