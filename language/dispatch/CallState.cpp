// Per-process call state, kept in each process record's language block.
#include "language/dispatch/CallState.h"

#include <cassert>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "engine/process/ProcessRecords.h"

namespace lang {

static_assert(std::is_trivially_copyable_v<LanguageProcessState>);

namespace {

LanguageProcessState gMainState{};

}  // namespace

detail::CallStateCache detail::gCallStateCache{nullptr, 0, &gMainState};

LanguageProcessState& detail::LookUpLanguageState() {
    const taskuser* record = CurrentProcessRecord();
    LanguageProcessState* state = &gMainState;
    if (record != nullptr && record->languageFrame != 0 &&
        mac::GetHandleSize(record->languageFrame) >= int32_t(sizeof(LanguageProcessState))) {
        uint8_t* data = mac::HandleData(record->languageFrame);
        assert(reinterpret_cast<uintptr_t>(data) % alignof(LanguageProcessState) == 0);
        state = reinterpret_cast<LanguageProcessState*>(data);
    }
    gCallStateCache = CallStateCache{record, record ? record->languageFrame : 0, state};
    return *state;
}

void ResetLanguageCallState() {
    if (gMainState.triggerStack) mac::DisposeHandle(gMainState.triggerStack);
    gMainState = LanguageProcessState{};
    detail::gCallStateCache = detail::CallStateCache{nullptr, 0, &gMainState};
}

int16_t RunningParameterCount() {
    const MethodCallFrame* frame = CurrentFrame();
    return frame && frame->parameters != 0 && frame->parameterCount > 0 ? frame->parameterCount : int16_t(0);
}

LangValue* RunningParameter(int32_t n) {
    MethodCallFrame* frame = CurrentFrame();
    if (frame == nullptr || frame->parameters == 0 || n < 0 || n > frame->parameterCount) return nullptr;
    if ((n + 1) * int32_t(sizeof(LangValue)) > mac::GetHandleSize(frame->parameters)) return nullptr;
    return reinterpret_cast<LangValue*>(mac::HandleData(frame->parameters)) + n;
}

}  // namespace lang
