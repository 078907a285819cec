// The appearance test over the engine's installed services.
#include "toolbox/intl/Appearance.h"

#include "platform/toolbox/Memory.h"
#include "toolbox/intl/EngineDataHooks.h"

bool UseSystemAppearance() {
    const EngineDataHooks& hooks = GetEngineDataHooks();
    const bool shellFlag = hooks.shellVersionFlag && hooks.shellVersionFlag();
    Handle look = hooks.lookSetting ? hooks.lookSetting() : 0;
    if (look == 0) return shellFlag;
    // An appearance resource too short to hold its kind byte counts as an
    // unknown kind.
    if (mac::GetHandleSize(look) < 1) return false;
    const uint8_t kind = mac::HandleData(look)[0];
    if (!(kind == 2 || kind == 3 || (kind == 255 && shellFlag))) return false;
    const int16_t process = hooks.currentProcessNumber ? hooks.currentProcessNumber() : 0;
    if (process != 0 && hooks.currentProcessDeclinesAppearance && hooks.currentProcessDeclinesAppearance())
        return false;
    return true;
}
