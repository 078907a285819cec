// Selection file names, the base-path marker of stored paths and the log
// file, over the engine's installed services.
#include "toolbox/intl/EngineFiles.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "toolbox/intl/EngineDataHooks.h"
#include "toolbox/intl/PascalStrings.h"

namespace {

// Decimal text of a number as a Pascal string, "-" first for negatives.
void PStringOfNumber(uint8_t* out, int32_t value) {
    char text[16];
    int n = std::snprintf(text, sizeof text, "%d", int(value));
    out[0] = uint8_t(n);
    std::memcpy(out + 1, text, size_t(n));
}

}  // namespace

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
    const uint8_t* base = GetEngineDataHooks().engineBasePath ? GetEngineDataHooks().engineBasePath() : nullptr;
    const int32_t baseLength = base ? base[0] : 0;
    const int32_t restLength = path[0] - 1;
    uint8_t result[256];
    std::memcpy(result + 1, base ? base + 1 : result, size_t(baseLength));
    const int32_t take = std::min<int32_t>(restLength, 255 - baseLength);
    std::memcpy(result + 1 + baseLength, path + 2, size_t(take));
    result[0] = uint8_t(baseLength + take);
    std::memcpy(path, result, size_t(result[0]) + 1);
}

int16_t OpenOrCreateLogFile(int32_t argument) {
    if (!GetEngineDataHooks().openLogFile) return kNoLogService;
    return GetEngineDataHooks().openLogFile(argument, false);
}
