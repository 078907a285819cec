// The installed tables of interface-toolkit and look hooks.
#include "toolbox/system/hooks/UiHooks.h"

namespace {
// Keeps pointers to the installed tables, not copies, so a table must outlive its installation;
// with none installed the getters answer an all-null table, and installing the returned previous
// pointer again restores it.
const UiHooks kNoHooks{};
const UiHooks* gUiHooks = nullptr;
const LookHooks kNoLookHooks{};
const LookHooks* gLookHooks = nullptr;
}  // namespace

const UiHooks& GetUiHooks() { return gUiHooks ? *gUiHooks : kNoHooks; }

const UiHooks* InstallUiHooks(const UiHooks* hooks) {
    const UiHooks* previous = gUiHooks;
    gUiHooks = hooks;
    return previous;
}

const LookHooks& GetLookHooks() { return gLookHooks ? *gLookHooks : kNoLookHooks; }

const LookHooks* InstallLookHooks(const LookHooks* hooks) {
    const LookHooks* previous = gLookHooks;
    gLookHooks = hooks;
    return previous;
}
