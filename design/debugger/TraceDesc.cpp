// The shared descriptor part of breaks and catches: identifier, condition,
// skip count, disabled flag, their record and the stop test.
#include "design/debugger/TraceDesc.h"

#include <cstring>

#include "design/debugger/ABreakManager.h"
#include "design/debugger/ExpressionText.h"
#include "design/debugger/TraceStreamForm.h"
#include "language/values/LangValueOps.h"

namespace {

// Holds what breaks and catches share: the hooks, the record fields and the stop test. ShouldStop
// evaluates the condition through the installed hook and then counts down the skips. Reading and
// writing go through the TraceStreamForm helpers.
TraceHooks gTraceHooks;

}  // namespace

void SetTraceHooks(const TraceHooks& hooks) { gTraceHooks = hooks; }

const TraceHooks& GetTraceHooks() { return gTraceHooks; }

Handle TraceLineHandle(const TraceCodeContext& context, int16_t line) {
    if (!context.lines || line < 1 || line > context.lineCount) return 0;
    int32_t offset = int32_t(line - 1) * 4;
    if (offset + 4 > mac::GetHandleSize(context.lines)) return 0;
    uint32_t id = 0;
    std::memcpy(&id, mac::HandleData(context.lines) + offset, 4);
    return Handle(id);
}

ATraceDesc::ATraceDesc() : fIdentifier(GetBreakManager() ? GetBreakManager()->TakeIdentifier() : 0) {}

ATraceDesc::~ATraceDesc() {
    if (fCondition) mac::DisposeHandle(fCondition);
}

void ATraceDesc::SetCondition(Handle code) {
    // Setting the handle already held must not free it, or fCondition would be left dangling.
    if (fCondition && fCondition != code) mac::DisposeHandle(fCondition);
    fCondition = code;
}

void ATraceDesc::SetSkipCount(int16_t count) {
    fSkipCount = count;
    fRemainingSkips = count;
}

int32_t ATraceDesc::WriteToVIT(VStreamVIT& stream) {
    // The field order here must match ReadFromVIT.
    if (int32_t err = WriteTraceWord(stream, fReserved)) return err;
    if (int32_t err = WriteTraceWord(stream, fDisabled ? 1 : 0)) return err;
    if (int32_t err = WriteTraceWord(stream, fSkipCount)) return err;
    return WriteTraceCode(stream, fCondition);
}

int32_t ATraceDesc::ReadFromVIT(VStreamVIT& stream, int32_t) {
    // Locals hold the fields until ReadTraceCode, the last step that can fail, has succeeded; no
    // member changes before that.
    int16_t reserved = 0, disabled = 0, skipCount = 0;
    if (int32_t err = ReadTraceWord(stream, &reserved)) return err;
    if (int32_t err = ReadTraceWord(stream, &disabled)) return err;
    if (int32_t err = ReadTraceWord(stream, &skipCount)) return err;
    Handle condition = 0;
    if (int32_t err = ReadTraceCode(stream, &condition)) return err;
    fReserved = reserved;
    fDisabled = disabled != 0;
    // The stored count is kept as read; the skips start again only when the
    // count is next set.
    fSkipCount = skipCount;
    fRemainingSkips = 0;
    SetCondition(condition);
    return 0;
}

int16_t ATraceDesc::GetIconID() const { return fDisabled ? kTraceIconDisabled : kTraceIconEnabled; }

void ATraceDesc::GetConditionText(uint8_t* out, int16_t max) {
    out[0] = 0;
    if (!fCondition || max <= 0) return;
    Handle text = 0;
    int32_t length = 0;
    ExpressionCodeToText(0, fCondition, &text, &length);
    CopyTextHandleToPString(text, length, out, max > 255 ? 255 : max);
    if (text) mac::DisposeHandle(text);
}

bool ATraceDesc::ShouldStop(const TraceCodeContext& context) {
    bool result = true;
    if (fCondition) {
        lang::LangValue value;
        // The value is cleared below even when no evaluation ran, so it needs a defined state
        // first.
        value.MakeUndefined();
        if (!gTraceHooks.evaluateInFrame || gTraceHooks.evaluateInFrame(context, fCondition, &value) != 0)
            result = false;
        else if (value.Kind() == lang::kKindBoolean)
            result = value.U8(lang::kOffPayload) != 0;
        lang::ClearValue(value);
    }
    if (!result) return false;
    // Only hits whose condition held use up a skip. After SetSkipCount(2) two such hits pass and
    // the third stops, as do later ones, since the remaining count stays at 0 until set again.
    if (fSkipCount > 0 && fRemainingSkips > 0) {
        --fRemainingSkips;
        return false;
    }
    return true;
}

int32_t ATraceDescArray::FindIdentifier(uint32_t identifier) const {
    // Descriptors made without a break manager share identifier 0; among equals the last one is
    // found.
    for (int32_t i = GetCount() - 1; i >= 0; --i) {
        ATraceDesc* desc = GetDesc(i);
        if (desc && desc->GetIdentifier() == identifier) return i;
    }
    return -1;
}
