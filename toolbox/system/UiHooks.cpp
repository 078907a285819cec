// The installed tables of interface-toolkit and look hooks.
#include "toolbox/system/UiHooks.h"

namespace {
const UiHooks kNoHooks{};
// Not owned and not copied: an installed table must stay alive until another one, or null,
// replaces it.
const UiHooks* gHooks = nullptr;
const LookHooks kNoLookHooks{};
const LookHooks* gLookHooks = nullptr;
}  // namespace

const UiHooks& GetUiHooks() { return gHooks ? *gHooks : kNoHooks; }

// Installing B over A returns A, and passing A back restores it; null means none was installed.
const UiHooks* InstallUiHooks(const UiHooks* hooks) {
    const UiHooks* previous = gHooks;
    gHooks = hooks;
    return previous;
}

const LookHooks& GetLookHooks() { return gLookHooks ? *gLookHooks : kNoLookHooks; }

const LookHooks* InstallLookHooks(const LookHooks* hooks) {
    const LookHooks* previous = gLookHooks;
    gLookHooks = hooks;
    return previous;
}
