// Bound variable references: the offset, address and name forms and the
// conversions between them.
#include "language/values/VariableBinding.h"

#include <algorithm>
#include <cstring>

#include "engine/core/TextComparison.h"

namespace lang {
namespace {

VariableBindingHooks gBindingHooks;

constexpr uint8_t kFirstNameCode = 8;
constexpr uint8_t kBoundCodeLimit = 10;
constexpr int32_t kMaxBoundName = 31;

bool CompiledMode() { return gBindingHooks.findVariable != nullptr; }

uint32_t Base(uint8_t code) {
    if (code == kBindInterprocessOffset) return gBindingHooks.interprocessBlock ? gBindingHooks.interprocessBlock() : 0;
    return gBindingHooks.processBlock ? gBindingHooks.processBlock() : 0;
}

void CopyName(const uint8_t* from, uint8_t* to) {
    const uint8_t n = uint8_t(std::min<int32_t>(from[0], kMaxBoundName));
    std::memset(to, 0, kVariableRefNameSize);
    to[0] = n;
    std::memcpy(to + 1, from + 1, n);
}

}  // namespace

void SetVariableBindingHooks(const VariableBindingHooks& hooks) { gBindingHooks = hooks; }
const VariableBindingHooks& GetVariableBindingHooks() { return gBindingHooks; }

bool IsBoundForm(const uint8_t* name, uint8_t* code, uint32_t* number) {
    if (name[0] != kBoundFormLength || name[1] >= kBoundCodeLimit) return false;
    if (code) *code = name[1];
    if (number) std::memcpy(number, name + 2, 4);
    return true;
}

void MakeBoundForm(uint8_t* name, uint8_t code, uint32_t number) {
    std::memset(name, 0, kVariableRefNameSize);
    name[0] = kBoundFormLength;
    name[1] = code;
    std::memcpy(name + 2, &number, 4);
}

int32_t BindVariableToken(const VariableRef& source, VariableRef& target, bool interprocess) {
    if (!CompiledMode()) {
        CopyName(source.name, target.name);
        return 0;
    }
    const uint8_t code = source.name[0] == 0 ? kFirstNameCode : source.name[1];
    if (code == kBindInterprocessOffset || code == kBindProcessOffset) {
        uint32_t offset = 0;
        std::memcpy(&offset, source.name + 2, 4);
        MakeBoundForm(target.name, kBindAddress, offset + Base(code));
        return 0;
    }
    if (code < kFirstNameCode) {
        std::memcpy(target.name, source.name, kVariableRefNameSize);
        return 0;
    }
    uint8_t name[kVariableRefNameSize];
    CopyName(source.name, name);
    // Names are held as the current script compares them on double-byte systems.
    if (TextComparisonState().doubleByteSystem) name[0] = uint8_t(ConvertTextForScript(name + 1, name[0]));
    uint32_t address = 0;
    const int32_t answer =
        gBindingHooks.findVariable(interprocess ? kFindInterprocessVariable : kFindProcessVariable, name, &address);
    MakeBoundForm(target.name, kBindAddress, address);
    return answer;
}

uint8_t GetBoundVariableScope(const VariableRef& ref) {
    uint8_t code = 0;
    if (!CompiledMode() || !IsBoundForm(ref.name, &code)) return ref.scope;
    switch (code) {
        case kBindInterprocessOffset: return kScopeInterprocess;
        case kBindProcessOffset: return kScopeProcess;
        case kBindAddress: return ref.scope;
        default: return kScopeInterprocess;
    }
}

void UnbindVariableReference(VariableRef& ref) {
    uint8_t code = 0;
    uint32_t address = 0;
    if (!CompiledMode() || !IsBoundForm(ref.name, &code, &address) || code != kBindAddress) return;
    const uint8_t offsetCode = ref.scope == kScopeInterprocess ? kBindInterprocessOffset : kBindProcessOffset;
    MakeBoundForm(ref.name, offsetCode, address - Base(offsetCode));
}

}  // namespace lang
