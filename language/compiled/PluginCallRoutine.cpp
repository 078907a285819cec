// Routine 33: plug-in commands and areas called from compiled code.
#include <cstring>
#include <vector>

#include "language/compiled/ArrayElementAccess.h"
#include "language/compiled/CompiledErrors.h"
#include "language/compiled/CompiledFormats.h"
#include "language/compiled/CompiledHooks.h"
#include "language/compiled/CompiledRuntime.h"
#include "language/compiled/RuntimeRoutines.h"

namespace compiled {
namespace {

constexpr uint8_t kDesignatorKind = 9;
constexpr int16_t kNoAnswer = -1;

void CountChange(CompiledAddress address) {
    const uint8_t* v = AreaBytes(address, 2);
    uint8_t* prefix = v && v[1] != kMarkUntracked ? AreaBytes(address - 6, 6) : nullptr;
    if (prefix) StoreU32(prefix + 2, LoadU32(prefix + 2) + 1);
}

CompiledAddress DesignatedAddress(const uint8_t* v) {
    uint32_t number = 0;
    std::memcpy(&number, v + 4, 4);
    switch (v[3]) {
        case 1: return HeaderAddress() + number;
        case 3: return number;
        case 7: return CurrentProcessBlock() ? CurrentProcessBlock() + number : 0;
        default: return 0;
    }
}

// A row of a two-dimensional array lent to the plug-in as a copy.
struct LentRow {
    uint8_t copy[lang::kValueHeadSize] = {};
    uint8_t* row = nullptr;
};

}  // namespace

void CallPluginFromCompiled(const uint8_t* target, LangValue* result, std::span<const PluginParameter> parameters) {
    CallBlock().pluginCount = uint16_t(parameters.size());
    int32_t cell[2] = {kNoAnswer, 0};
    void* resultAddress = cell;
    int32_t answerKind = 0;
    if (result) {
        switch (result->Kind()) {
            case lang::kKindBoolean:
            case lang::kKindInteger: answerKind = cell[0] = 1; break;
            case lang::kKindLongint:
            case lang::kKindPicture:
            case lang::kKindTime:
            case lang::kKindBlob: answerKind = cell[0] = 2; break;
            case lang::kKindString: resultAddress = result->bytes + lang::kOffStringText; break;
            default: resultAddress = result->bytes + lang::kOffPayload; break;
        }
    }
    std::vector<void*> addresses;
    std::vector<LentRow> rows(parameters.size());
    for (size_t i = 0; i < parameters.size(); ++i) {
        const PluginParameter& p = parameters[i];
        uint8_t* v = AreaBytes(p.value, lang::kValueHeadSize);
        if (!v) {
            addresses.push_back(nullptr);
            continue;
        }
        const uint8_t kind = v[0];
        // A designator shares kind 9 and mark 1 with a tracked interprocess
        // longint; its encoded name tells it apart.
        const bool designator =
            kind == kDesignatorKind && v[1] == 1 && v[2] == 5 && (v[3] == 1 || v[3] == 3 || v[3] == 7);
        if (designator) {
            const CompiledAddress address = DesignatedAddress(v);
            uint8_t* variable = address ? AreaBytes(address, lang::kValueHeadSize) : nullptr;
            int32_t element = -1;
            std::memcpy(&element, v + lang::kOffPtrElement, 4);
            if (!variable) {
                addresses.push_back(nullptr);
                continue;
            }
            if (p.passing == kPassWholeArray && element == -1) {
                CountChange(address);
                addresses.push_back(variable);
                continue;
            }
            // An element: only the rows of a two-dimensional array are slots
            // of a value's size.
            int32_t count = 0;
            Handle block = 0;
            std::memcpy(&count, variable + lang::kOffArrayCount, 4);
            std::memcpy(&block, variable + lang::kOffArrayBlock, 4);
            const bool inside = variable[0] == lang::kKindArray2D && block && element >= 0 && element <= count &&
                                int64_t(element + 1) * lang::kValueHeadSize <= mac::GetHandleSize(block);
            if (!inside) {
                if (RangeChecking()) {
                    RaiseCompiledError(kErrIndexRange);
                    if (uint8_t* f = ProcessBlockFields(CurrentProcessBlock())) f[kPbAbortFlag] = 1;
                    return;
                }
                addresses.push_back(nullptr);
                continue;
            }
            rows[i].row = mac::HandleData(block) + int64_t(element) * lang::kValueHeadSize;
            std::memcpy(rows[i].copy, rows[i].row, lang::kValueHeadSize);
            addresses.push_back(rows[i].copy);
            continue;
        }
        switch (kind) {
            case lang::kKindAlpha:
            case lang::kKindUndefined:
            case 12: addresses.push_back(v); break;
            case lang::kKindBoolean:
                StoreU16(v + 2, v[2] ? 1 : 0);
                addresses.push_back(v + 2);
                break;
            case lang::kKindPicture:
            case lang::kKindBlob: addresses.push_back(v + lang::kOffBlockHandle); break;
            case lang::kKindString: addresses.push_back(v + lang::kOffStringText); break;
            case lang::kKindPointer: {
                Handle h = 0;
                std::memcpy(&h, v + 2, 4);
                const bool designatesVariable = h && mac::GetHandleSize(h) > 0 && mac::HandleData(h)[0] != 0;
                if (!designatesVariable) CountChange(p.value);
                addresses.push_back(v);
                break;
            }
            default:
                if (kind >= lang::kKindArray2D && kind <= lang::kKindBooleanArray) {
                    CountChange(p.value);
                    addresses.push_back(v);
                } else if (kind <= lang::kKindTime) {
                    addresses.push_back(v + 2);
                }
                break;  // 8-byte integers and the kinds after them pass nothing
        }
    }
    const uint8_t* t = target + 4;
    int32_t valueField = -1;
    if ((t[0] == 5 || t[0] == 7) && t[1] == 2) {
        if (t[0] == 7) valueField = LoadU16(t + 6);
        if (GetRoutineHooks().pluginCommand)
            GetRoutineHooks().pluginCommand(int16_t(LoadU16(t + 2)), int16_t(LoadU16(t + 4)), valueField, addresses,
                                            resultAddress);
    } else if (GetRoutineHooks().pluginArea) {
        GetRoutineHooks().pluginArea(t, addresses, resultAddress);
    }
    CallBlock().value = uint32_t(valueField);
    if (result && answerKind) {
        switch (result->Kind()) {
            case lang::kKindBoolean: result->SetU16(2, uint16_t(cell[0] & 1)); break;
            case lang::kKindInteger: result->SetI16(2, int16_t(cell[0])); break;
            case lang::kKindPicture:
            case lang::kKindBlob: {
                const Handle h = Handle(uint32_t(cell[0]));
                // A cell still holding its preset code got no handle.
                const bool valid = cell[0] != answerKind && mac::IsValidHandle(h);
                result->SetHandleAt(lang::kOffBlockHandle, valid ? h : 0);
                result->SetI32(lang::kOffBlockSize, valid ? mac::GetHandleSize(h) : 0);
                break;
            }
            default: result->SetI32(2, cell[0]); break;
        }
    }
    for (size_t i = 0; i < parameters.size(); ++i) {
        if (rows[i].row) std::memcpy(rows[i].row, rows[i].copy, lang::kValueHeadSize);
        const PluginParameter& p = parameters[i];
        if (!p.receiver) continue;
        uint8_t* v = AreaBytes(p.value, lang::kValueHeadSize);
        if (!v) continue;
        const uint32_t length = v[0] == lang::kKindString ? 5u + v[4] : uint32_t(lang::kValueHeadSize);
        if (!(v = AreaBytes(p.value, length))) continue;
        lang::LangValue value = lang::UndefinedValue();
        std::memcpy(value.bytes, v, length);
        AccessArrayElement(1, &value, p.receiver, {});
    }
}

}  // namespace compiled
