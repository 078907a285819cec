// The code generator's buffer: doubling growth, the closing NUL and the cut.
#include "web/CodeGenerator.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int32_t kInitialCodeBlock = 1024;

}  // namespace

CodeGenerator::CodeGenerator() {
    fBlock = mac::NewHandle(kInitialCodeBlock);
    fFailed = fBlock == 0;
}

CodeGenerator::~CodeGenerator() {
    if (fBlock) mac::DisposeHandle(fBlock);
}

bool CodeGenerator::PutBytes(const void* bytes, int32_t count) {
    if (count <= 0) return true;
    if (!fBlock || fFailed) return false;
    if (count > INT32_MAX - fUsed) return !(fFailed = true);
    const int32_t needed = fUsed + count;
    if (needed > mac::GetHandleSize(fBlock)) {
        const int32_t grown = needed > INT32_MAX / 2 ? needed : std::max(needed, 2 * mac::GetHandleSize(fBlock));
        mac::SetHandleSize(fBlock, grown);
        if (mac::MemError() != mac::noErr) return !(fFailed = true);
    }
    std::memcpy(mac::HandleData(fBlock) + fUsed, bytes, size_t(count));
    fUsed = needed;
    return true;
}

void CodeGenerator::TerminateText(const char*, int32_t) {
    if (fBlock && !fFailed) {
        const uint8_t nul = 0;
        PutBytes(&nul, 1);
    }
    // Shrinking leaves the block where it is, so its lock state holds.
    if (fBlock) mac::SetHandleSize(fBlock, fUsed);
}
