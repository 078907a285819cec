// The installed block compressors of the archive filters.
#include "toolbox/streams/archive/BlockCodecHooks.h"

namespace {
const VBlockCodecTable* gBlockCodecs = nullptr;
}

void SetBlockCodecTable(const VBlockCodecTable* table) { gBlockCodecs = table; }

const VBlockCodecTable* GetBlockCodecTable() { return gBlockCodecs; }

int32_t EngineCompressBlock(int32_t method, const void* source, int32_t length, void* destination, int32_t capacity) {
    if (!gBlockCodecs || !gBlockCodecs->compress || !source || !destination || length <= 0 || capacity <= 0) return 0;
    int32_t n = gBlockCodecs->compress(method, source, length, destination, capacity);
    // A result that is not smaller, or does not fit, is stored instead.
    return n > 0 && n < length && n <= capacity ? n : 0;
}

int32_t EngineExpandBlock(int32_t method, const void* source, int32_t storedLength, void* destination,
                          int32_t expectedLength) {
    if (!gBlockCodecs || !gBlockCodecs->expand || !source || !destination || storedLength <= 0 || expectedLength < 0)
        return 0;
    return gBlockCodecs->expand(method, source, storedLength, destination, expectedLength);
}
