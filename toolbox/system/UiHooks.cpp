// The installed table of interface-toolkit hooks.
#include "toolbox/system/UiHooks.h"

namespace {
const UiHooks kNoHooks{};
const UiHooks* gHooks = nullptr;
}  // namespace

const UiHooks& GetUiHooks() { return gHooks ? *gHooks : kNoHooks; }

const UiHooks* InstallUiHooks(const UiHooks* hooks) {
    const UiHooks* previous = gHooks;
    gHooks = hooks;
    return previous;
}
