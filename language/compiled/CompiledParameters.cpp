// Converting a compiled method's parameters to its descriptor.
#include "language/compiled/CompiledParameters.h"

#include <algorithm>
#include <cstring>

#include "language/compiled/SmallRoutines.h"

namespace compiled {
namespace {

using lang::LangValue;

constexpr int32_t kTemporaryWord = 8;

bool PassesUnchanged(uint8_t kind) { return kind == 8 || (kind >= 25 && kind <= 29); }

bool Convert(LangValue& slot, uint16_t declared, PreparedParameter* out) {
    const uint8_t to = uint8_t(declared >> 8);
    const uint8_t from = slot.Kind();
    out->slot = &slot;
    if (from == to) {
        slot.bytes[1] = 3;
        if (from == lang::kKindUndefined) std::memset(slot.bytes + 2, 0, 10);
        if (from == lang::kKindText) slot.SetU32(kTemporaryWord, 0);
        return true;
    }
    if (from == lang::kKindReal && (to == lang::kKindLongint || to == lang::kKindTime)) {
        slot.SetI32(2, RoundRealToLong(slot.Real(2)));
        slot.SetKind(to);
        return true;
    }
    if ((from == lang::kKindLongint || from == lang::kKindTime) && to == lang::kKindReal) {
        slot.SetReal(2, double(slot.I32(2)));
        slot.SetKind(to);
        return true;
    }
    if ((from == lang::kKindLongint && to == lang::kKindTime) ||
        (from == lang::kKindTime && to == lang::kKindLongint)) {
        slot.SetKind(to);
        return true;
    }
    if (from == lang::kKindText && to == lang::kKindString) {
        const uint8_t capacity = uint8_t(declared);
        const Handle text = slot.HandleAt(lang::kOffTextHandle);
        const int32_t available =
            text ? std::min<int32_t>(slot.I16(lang::kOffTextLength), mac::GetHandleSize(text)) : 0;
        const uint8_t length = uint8_t(std::min<int32_t>(std::max(available, 0), capacity));
        const Handle block = mac::NewHandleClear(capacity + 5);
        if (!block) return false;
        uint8_t* b = mac::HandleData(block);
        b[0] = lang::kKindString;
        b[1] = 3;
        b[2] = capacity;
        b[4] = length;
        if (length) std::memcpy(b + 5, mac::HandleData(text), length);
        slot.SetU32(kTemporaryWord, uint32_t(block));
        out->temporary = block;
        return true;
    }
    if (from == lang::kKindString && to == lang::kKindText) {
        const uint8_t length = slot.bytes[lang::kOffStringText];
        Handle h = 0;
        if (mac::PtrToHand(slot.bytes + lang::kOffStringText + 1, &h, length) != mac::noErr) return false;
        slot.SetKind(lang::kKindText);
        slot.bytes[1] = 3;
        slot.SetI16(lang::kOffTextLength, length);
        slot.SetHandleAt(lang::kOffTextHandle, h);
        slot.SetU32(kTemporaryWord, 0);
        return true;
    }
    // Everything else (alpha, references, dates, pictures, arrays...) does
    // not convert.
    return PassesUnchanged(from);
}

}  // namespace

bool PrepareCompiledParameters(std::span<const uint8_t> segment, const ParameterDescriptor& descriptor,
                               std::span<LangValue> slots, std::vector<PreparedParameter>* prepared) {
    prepared->clear();
    if (slots.empty()) return false;
    LangValue& result = slots[0];
    if (result.Kind() == lang::kKindUndefined) {
        const uint8_t type = uint8_t(descriptor.resultType >> 8);
        std::memset(result.bytes, 0, lang::kValueHeadSize + 2);
        result.SetKind(type);
        result.bytes[1] = 3;
        if (type == lang::kKindString) result.SetU16(lang::kOffStringCapacity, uint8_t(descriptor.resultType));
    }
    PreparedParameter p;
    bool ok = Convert(result, descriptor.resultType, &p);
    prepared->push_back(p);
    for (size_t i = 1; ok && i < slots.size(); ++i) {
        const uint32_t n = uint32_t(i - 1);
        const uint16_t declared = n < descriptor.declaredCount ? descriptor.SpecAt(segment, n) : descriptor.restType;
        ok = Convert(slots[i], declared, &p);
        prepared->push_back(p);
    }
    if (!ok) ReleaseCompiledParameters(*prepared);
    return ok;
}

void ReleaseCompiledParameters(std::vector<PreparedParameter>& prepared) {
    for (PreparedParameter& p : prepared) {
        if (p.temporary) mac::DisposeHandle(p.temporary);
        if (p.slot && p.slot->Kind() == lang::kKindText) p.slot->SetU32(kTemporaryWord, 0);
        p.temporary = 0;
    }
    prepared.clear();
}

}  // namespace compiled
