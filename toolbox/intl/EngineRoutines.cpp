// Engine routines and the installed table of engine services.
#include "toolbox/intl/EngineRoutines.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "toolbox/intl/PascalStrings.h"

namespace {

EngineDataHooks& Hooks() {
    static EngineDataHooks hooks;
    return hooks;
}

// Decimal text of a number as a Pascal string, "-" first for negatives.
void PStringOfNumber(uint8_t* out, int32_t value) {
    char text[16];
    int n = std::snprintf(text, sizeof text, "%d", int(value));
    out[0] = uint8_t(n);
    std::memcpy(out + 1, text, size_t(n));
}

}  // namespace

void SetEngineDataHooks(const EngineDataHooks& hooks) { Hooks() = hooks; }
const EngineDataHooks& GetEngineDataHooks() { return Hooks(); }

int16_t StructureTableCount() {
    return Hooks().structureTableCount ? Hooks().structureTableCount() : 0;
}

int16_t StructureFieldCount(int16_t table) {
    return Hooks().structureFieldCount ? Hooks().structureFieldCount(table) : 0;
}

void SelectionFileName(int16_t a, int16_t b, uint8_t* dest) {
    static const uint8_t kSuffix[] = {4, '.', 's', 'e', 'l'};
    uint8_t first[16];
    uint8_t second[16];
    PStringOfNumber(first, a);
    PStringOfNumber(second, b);
    ConcatPStringList(dest, 64, {first, '$', second, kSuffix});
}

void ExpandPathMarker(uint8_t* path) {
    if (!path || path[0] < 2 || path[1] != kBasePathMarker) return;
    const uint8_t* base = Hooks().engineBasePath ? Hooks().engineBasePath() : nullptr;
    const int32_t baseLength = base ? base[0] : 0;
    const int32_t restLength = path[0] - 1;
    uint8_t result[256];
    std::memcpy(result + 1, base ? base + 1 : result, size_t(baseLength));
    const int32_t take = std::min<int32_t>(restLength, 255 - baseLength);
    std::memcpy(result + 1 + baseLength, path + 2, size_t(take));
    result[0] = uint8_t(baseLength + take);
    std::memcpy(path, result, size_t(result[0]) + 1);
}

bool UseSystemAppearance() {
    const EngineDataHooks& hooks = Hooks();
    const bool shellFlag = hooks.shellVersionFlag && hooks.shellVersionFlag();
    Handle look = hooks.lookSetting ? hooks.lookSetting() : 0;
    if (look == 0) return shellFlag;
    // An appearance resource too short to hold its kind byte counts as an
    // unknown kind.
    if (mac::GetHandleSize(look) < 1) return false;
    const uint8_t kind = mac::HandleData(look)[0];
    if (!(kind == 2 || kind == 3 || (kind == 255 && shellFlag))) return false;
    const int16_t process = hooks.currentProcessNumber ? hooks.currentProcessNumber() : 0;
    if (process != 0 && hooks.currentProcessDeclinesAppearance &&
        hooks.currentProcessDeclinesAppearance())
        return false;
    return true;
}

int16_t OpenOrCreateLogFile(int32_t argument) {
    if (!Hooks().openLogFile) return kNoLogService;
    return Hooks().openLogFile(argument, false);
}
