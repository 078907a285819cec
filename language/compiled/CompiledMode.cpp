// The compiled-mode choice and name binding.
#include "language/compiled/CompiledMode.h"

#include <cstring>

#include "engine/core/ResourceStrings.h"
#include "engine/core/TextComparison.h"
#include "engine/resources/PseudoResManager.h"
#include "language/compiled/CompiledFormats.h"
#include "language/compiled/CompiledHooks.h"
#include "language/compiled/CompiledRuntime.h"

namespace compiled {
namespace {

constexpr int16_t kRememberId = 3;
constexpr int16_t kChoiceId = 4;
constexpr int16_t kOpeningsId = 0;

struct ModeState {
    bool runCompiled = false;
    bool remember = false;
    int16_t savedReference = -1;
};

ModeState& Mode() {
    static ModeState state;
    return state;
}

// Makes a file current for a scope and puts the previous one back.
class CurrentFileScope {
public:
    explicit CurrentFileScope(int16_t reference) : fPrevious(PseudoCurResFile()) { PseudoUseResFile(reference); }
    ~CurrentFileScope() { PseudoUseResFile(fPrevious); }
    CurrentFileScope(const CurrentFileScope&) = delete;
    CurrentFileScope& operator=(const CurrentFileScope&) = delete;

private:
    int16_t fPrevious;
};

int32_t ReadLong(int16_t id) {
    const Handle h = PseudoGet1Resource(kTypeQ7Q7, id);
    if (!h || mac::GetHandleSize(h) < 4) return 0;
    int32_t v = 0;
    std::memcpy(&v, mac::HandleData(h), 4);
    return v;
}

void WriteLong(int16_t id, int32_t value) {
    Handle h = PseudoGet1Resource(kTypeQ7Q7, id);
    if (!h) {
        h = mac::NewHandleClear(4);
        if (!h) return;
        std::memcpy(mac::HandleData(h), &value, 4);
        if (!PseudoAddResource(h, kTypeQ7Q7, id)) mac::DisposeHandle(h);
        return;
    }
    if (mac::GetHandleSize(h) != 4) {
        mac::SetHandleSize(h, 4);
        if (mac::MemError() != mac::noErr) return;
    }
    std::memcpy(mac::HandleData(h), &value, 4);
    PseudoWriteResource(h);
}

}  // namespace

int16_t CompiledCodeState(int16_t fileReference, int16_t) {
    CurrentFileScope scope(fileReference);
    if (!PseudoGet1Resource(kTypeVART, kInterprocessTableId)) return kInterpretedOnly;
    if (PseudoCount1Resources(kTypeCCQ7, true) == 0) return kCompiledOnly;
    return PseudoCount1Resources(kTypeMX86, true) > 0 ? kBothForms : kInterpretedOnly;
}

bool ChooseCompiledMode(int32_t) {
    ModeState& m = Mode();
    const int16_t state = CompiledCodeState(PseudoCurResFile(), 0);
    m.remember = false;
    m.runCompiled = false;
    if (state == kBothForms) m.savedReference = PseudoCurResFile();
    return m.runCompiled;
}

bool RefuseCompiledOnlyStructure(uint8_t* message) {
    message[0] = 0;
    if (CompiledCodeState(PseudoCurResFile(), 0) != kCompiledOnly) return false;
    GetResourceString(message, kOpenRefusalList, kCompiledOnlyItem);
    return true;
}

void SaveCompiledModeChoice() {
    ModeState& m = Mode();
    if (!m.remember) return;
    WriteCompiledModeChoice(m.runCompiled ? 1 : 0);
    m.savedReference = -1;
    m.remember = false;
}

bool RunCompiled() { return Mode().runCompiled; }
int16_t PendingChoiceReference() { return Mode().savedReference; }
int32_t ReadCompiledModeChoice() { return ReadLong(kChoiceId); }

void WriteCompiledModeChoice(int32_t value) {
    WriteLong(kChoiceId, value);
    PseudoUpdateResFile(PseudoCurResFile());
}

int16_t CompiledStateOfFile(const mac::FSSpec& file, int32_t* choice) {
    const int16_t previous = PseudoCurResFile();
    const int16_t reference = PseudoOpenResFile(file, true);
    if (reference <= 0) {
        PseudoUseResFile(previous);
        return kFileDoesNotOpen;
    }
    // A file that opens but holds no resource at all is no structure.
    PseudoUseResFile(reference);
    if (PseudoCount1Types() == 0) {
        PseudoCloseResFile(reference, false);
        PseudoUseResFile(previous);
        return kFileDoesNotOpen;
    }
    const int16_t state = CompiledCodeState(reference, 0);
    if (choice) {
        CurrentFileScope scope(reference);
        *choice = ReadCompiledModeChoice();
    }
    PseudoCloseResFile(reference, false);
    PseudoUseResFile(previous);
    return state;
}

void CountStructureOpenings() {
    WriteLong(kOpeningsId, ReadLong(kOpeningsId) + 1);
    PseudoUpdateResFile(PseudoCurResFile());
}

bool BindRecordVariableName(uint8_t* name, bool interprocess) {
    if (!CodeLoaded() || name[0] == 0) return false;
    uint8_t key[256];
    std::memcpy(key, name, size_t(name[0]) + 1);
    if (TextComparisonState().doubleByteSystem) key[0] = uint8_t(ConvertTextForScript(key + 1, key[0]));
    CallCompiled(interprocess ? kSelFindInterprocessVariable : kSelFindProcessVariable, key);
    const uint32_t address = CallBlock().value;
    if (address == 0) return false;
    const uint8_t first = key[0] ? key[1] : 0;
    name[0] = 5;
    name[1] = 3;
    std::memcpy(name + 2, &address, 4);
    name[6] = first;
    return true;
}

int32_t BindFormObjectVariables(std::span<FormVariableObject> objects) {
    int32_t bound = 0;
    for (FormVariableObject& object : objects)
        if (object.name && object.kind != kUnboundObjectKind &&
            BindRecordVariableName(object.name, object.interprocess))
            ++bound;
    return bound;
}

void ResetCompiledMode() { Mode() = ModeState{}; }

}  // namespace compiled
