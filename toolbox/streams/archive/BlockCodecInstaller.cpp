// The archive block codecs over the fast and compact codecs.
#include "toolbox/streams/archive/BlockCodecInstaller.h"

#include <cstdint>

#include "language/commands/support/CompactCodec.h"
#include "language/commands/support/FastCodec.h"
#include "toolbox/streams/archive/BlockCodecHooks.h"

namespace {

// Fits two codecs that order their arguments differently to the one pair of signatures in the
// block codec table, with 0 from Compress meaning that the filter keeps the plain block.
constexpr int32_t kFastMethod = 1;

int32_t Compress(int32_t method, const void* source, int32_t length, void* destination, int32_t capacity) {
    auto* src = static_cast<const uint8_t*>(source);
    auto* dst = static_cast<uint8_t*>(destination);
    if (method == kFastMethod) {
        // The fast codec may write its flag word and the whole source.
        if (int64_t(capacity) < int64_t(length) + kFastFlagBytes) return 0;
        int32_t n = CompressFast(src, dst, length);
        // A block the fast codec only copied has grown by its flag word, so it counts as not
        // shrunk.
        return dst[0] == kFastFlagCopied ? 0 : n;
    }
    int32_t n = CompressCompact(src, dst, length, capacity);
    return n > 0 ? n : 0;
}

int32_t Expand(int32_t method, const void* source, int32_t storedLength, void* destination, int32_t expectedLength) {
    auto* src = static_cast<const uint8_t*>(source);
    auto* dst = static_cast<uint8_t*>(destination);
    if (method == kFastMethod) return ExpandFast(src, storedLength, dst, expectedLength);
    return ExpandCompact(src, dst, storedLength, expectedLength);
}

const VBlockCodecTable kCodecs = {Compress, Expand};

}  // namespace

// Only the address is passed on; kCodecs lasts as long as the program, so the pointer stays good.
void InstallBlockCodecs() { SetBlockCodecTable(&kCodecs); }
