// The installed services of VSystem for the folders below it.
#include "toolbox/system/hooks/SystemServiceHooks.h"

namespace {

SystemServiceHooks& ServiceHooks() {
    static SystemServiceHooks hooks;
    return hooks;
}

}  // namespace

void SetSystemServiceHooks(const SystemServiceHooks& hooks) { ServiceHooks() = hooks; }

const SystemServiceHooks& GetSystemServiceHooks() { return ServiceHooks(); }
