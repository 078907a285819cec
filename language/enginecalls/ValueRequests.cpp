// The value requests: a value of the block formatted as text (47) and text
// read back into a value (61) with the engine's own conversions, language
// variables read and written by name (125, 126), the names and numbers of
// language commands and project methods (117, 506 to 509), and the field
// aggregates run as built-in commands (510).
#include <cstring>

#include "engine/core/DateTimeText.h"
#include "engine/core/NumberText.h"
#include "engine/objects/EngineBlock.h"
#include "language/enginecalls/EngineCallExecutor.h"
#include "language/enginecalls/EngineCallFamilies.h"
#include "language/values/CommandLookups.h"
#include "language/values/DisplayFormats.h"
#include "language/values/LangValueOps.h"
#include "language/values/VQ7Variables.h"
#include "platform/toolbox/ObjectRegistry.h"

namespace {

// Value kinds of 47 and 61.
constexpr int32_t kKindAlpha = 0, kKindReal = 1, kKindDate = 4, kKindInteger = 8, kKindLongint = 9, kKindTime = 11;
// The date format that stands for another.
constexpr int16_t kDateFormatAlias = 4, kDateFormatAliasTarget = 7;
constexpr uint8_t kStringValueCapacity = 80;
// The variables of the current process, as 125 and 126 name them.
constexpr uint8_t kProcessScope = 2;
constexpr int32_t kFirstAggregate = 1, kLastAggregate = 4;

void CopyPascalCapped(const uint8_t* source, uint8_t* target, uint8_t capacity) {
    const uint8_t length = source[0] > capacity ? capacity : source[0];
    target[0] = length;
    std::memcpy(target + 1, source + 1, length);
}

// The number's text in text (256 bytes), formatted by the number format
// held in StringValue, back into StringValue.
void FormatNumberText(EngineBlock& b, uint8_t* text, const double* number) {
    uint8_t format[256] = {};
    CopyPascalCapped(b.stringValue, format, kStringValueCapacity);
    lang::ApplyNumberFormat(text, format, number);
    CopyPascalCapped(text, b.stringValue, kStringValueCapacity);
}

void FormatValue(EngineBlock& b) {
    uint8_t text[256] = {};
    switch (b.param1) {
        case kKindAlpha: {
            uint8_t format[256] = {};
            CopyPascalCapped(b.name, format, kStringValueCapacity);
            CopyPascalCapped(b.stringValue, text, kStringValueCapacity);
            lang::ApplyTextFormat(text, format);
            CopyPascalCapped(text, b.stringValue, kStringValueCapacity);
            return;
        }
        case kKindReal: {
            const double value = b.realValue;
            RealToText(&value, text, false);
            FormatNumberText(b, text, &value);
            return;
        }
        case kKindInteger:
        case kKindLongint: {
            const int32_t value = b.param1 == kKindInteger ? b.shortValue : b.longValue;
            const double number = value;
            PStringFromNumber(text, value);
            FormatNumberText(b, text, &number);
            return;
        }
        case kKindDate: {
            int16_t format = int16_t(b.param2 & 0xFFFF);
            if (format == kDateFormatAlias) format = kDateFormatAliasTarget;
            DateRecord date{};
            date.day = b.day;
            date.month = b.month;
            date.year = b.year;
            DateToText(&date, text, format);
            CopyPascalCapped(text, b.stringValue, kStringValueCapacity);
            return;
        }
        case kKindTime:
            TimeToText(b.longValue, text, int16_t(b.param2 & 0xFFFF));
            CopyPascalCapped(text, b.stringValue, kStringValueCapacity);
            return;
        default: return;  // 8-byte integers have no text form here
    }
}

void EvaluateText(EngineBlock& b) {
    uint8_t text[256] = {};
    CopyPascalCapped(b.stringValue, text, kStringValueCapacity);
    switch (b.param1) {
        case kKindReal: {
            double value = 0;
            TextToReal(text, &value, false);
            b.realValue = value;
            return;
        }
        case kKindDate: {
            DateRecord date{};
            TextToDate(text, &date);
            b.day = date.day;
            b.month = date.month;
            b.year = date.year;
            return;
        }
        case kKindInteger: b.shortValue = int16_t(PStringToLong(text)); return;
        case kKindLongint: b.longValue = PStringToLong(text); return;
        case kKindTime: {
            uint32_t seconds = 0;
            TextToTime(text, &seconds);
            b.longValue = int32_t(seconds);
            return;
        }
        default: return;
    }
}

// 125 and 126: the language value the block names by registry id; an id
// that names none answers -1, never followed.
void ReadVariable(EngineBlock& b) {
    lang::LangValue* value = mac::PointerFromId<lang::LangValue>(b.handle);
    if (!value) {
        b.error = kEngineCallUnknown;
        return;
    }
    bool declared = false;
    lang::GetVariableInContext(nullptr, kProcessScope, b.name, value, &declared, nullptr, nullptr);
}

void WriteVariable(EngineBlock& b) {
    const lang::LangValue* value = mac::PointerFromId<lang::LangValue>(b.handle);
    if (!value) {
        b.error = kEngineCallUnknown;
        return;
    }
    if (b.disposeOldValue != 0) {
        lang::LangValue old;
        bool declared = false;
        if (lang::GetVariableInContext(nullptr, kProcessScope, b.name, &old, &declared, nullptr, nullptr))
            lang::ClearValue(old);
    }
    lang::SetVariableInContext(nullptr, kProcessScope, b.name, value, nullptr, nullptr);
}

// 507: a command's name from the command-name list, empty below 1.
void AnswerCommandName(EngineBlock& b) {
    b.stringValue[0] = 0;
    if (b.shortValue < 1) return;
    uint8_t name[256] = {};
    lang::GetCommandName(b.shortValue, name);
    CopyPascalCapped(name, b.stringValue, kStringValueCapacity);
}

// 508 and 509 over the structure's method list.
void AnswerMethodNumber(EngineBlock& b) {
    const lang::MethodSource& source = lang::GetMethodSource();
    const Handle methods = source.methodList ? source.methodList() : 0;
    const int16_t count = source.methodCount ? source.methodCount() : 0;
    b.param1 = methods ? lang::FindMethodByName(methods, count, b.name, true) : 0;
}

void AnswerMethodName(EngineBlock& b) {
    b.stringValue[0] = 0;
    const lang::MethodSource& source = lang::GetMethodSource();
    const Handle methods = source.methodList ? source.methodList() : 0;
    const int16_t count = source.methodCount ? source.methodCount() : 0;
    if (!methods || b.shortValue < 1 || b.shortValue > count) return;
    const int32_t offset = (int32_t(b.shortValue) - 1) * lang::kMethodEntrySize;
    if (offset + lang::kMethodEntrySize > mac::GetHandleSize(methods)) return;
    const uint8_t* entry = mac::HandleData(methods) + offset + lang::kMethodOffName;
    uint8_t name[32] = {};
    CopyPascalCapped(entry, name, 31);
    CopyPascalCapped(name, b.stringValue, kStringValueCapacity);
}

// 510: the aggregate commands, through the runtime the interpreter
// installs; anything but a number comes back as 0.
void AnswerAggregate(EngineBlock& b) {
    b.realValue = 0;
    const EngineCallHooks& hooks = GetEngineCallHooks();
    if (b.param1 < kFirstAggregate || b.param1 > kLastAggregate || !hooks.runAggregate) return;
    double result = 0;
    if (hooks.runAggregate(int16_t(b.param1), b.tableNumber, b.fieldNumber, &result)) b.realValue = result;
}

}  // namespace

bool RunValueRequest(int16_t request, EngineBlock& b) {
    switch (request) {
        case 47: FormatValue(b); return true;
        case 61: EvaluateText(b); return true;
        case 125: ReadVariable(b); return true;
        case 126: WriteVariable(b); return true;
        case 506: b.param1 = lang::FindCommandByName(b.name); return true;
        case 507: AnswerCommandName(b); return true;
        case 117:
        case 508: AnswerMethodNumber(b); return true;
        case 509: AnswerMethodName(b); return true;
        case 510: AnswerAggregate(b); return true;
        default: return false;
    }
}
