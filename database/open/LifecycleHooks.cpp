// The lifecycle's hooks (see LifecycleHooks.h).
#include "database/open/LifecycleHooks.h"

namespace openfolders {

namespace {

LifecycleHooks& Installed() {
    static LifecycleHooks hooks;
    return hooks;
}

}  // namespace

void SetLifecycleHooks(const LifecycleHooks& hooks) { Installed() = hooks; }
const LifecycleHooks& GetLifecycleHooks() { return Installed(); }

}  // namespace openfolders
