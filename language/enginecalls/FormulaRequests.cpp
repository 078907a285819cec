// The formula requests over the installed language runtime.
#include "language/enginecalls/FormulaRequests.h"

#include <cstring>
#include <utility>

#include "engine/objects/EngineBlock.h"
#include "language/enginecalls/CodeRequests.h"
#include "language/enginecalls/EngineCallFamilies.h"
#include "language/enginecalls/TextEditRecords.h"

namespace {

// Serves the numbered formula requests by passing handles between an EngineBlock and the functions
// held in one shared runtime record. RunFormulaRequest picks the path: tokenising adds the
// exported-tokens header to the new code, while turning tokens back to text first makes a bare
// copy with ImportTokens and disposes of it afterwards. Request 162 works on the caller's handle
// in place. Each runtime function is tested for null before its request uses it, so requests can
// arrive before SetFormulaRuntime has been called.
FormulaRuntime gFormulaRuntime;

constexpr int32_t kTagOffset = 0, kVersionOffset = 4, kOwnerOffset = 8;

// The order matters: the size is asked only of a handle already known to be valid.
bool EmptyTokens(Handle tokens) {
    return tokens == 0 || !mac::IsValidHandle(tokens) || mac::GetHandleSize(tokens) == 0;
}

// The caller must know that offset + 4 bytes exist; here StartsWithTag has established that before
// each other use. The copy through memcpy needs no alignment.
uint32_t WordAt(Handle h, int32_t offset) {
    uint32_t word = 0;
    std::memcpy(&word, mac::HandleData(h) + offset, 4);
    return word;
}

// Asks for the whole 32 bytes and not just the tag, so after a true answer all three header words
// can be read. A 31-byte handle counts as having no header.
bool StartsWithTag(Handle tokens, uint32_t tag) {
    return !EmptyTokens(tokens) && mac::GetHandleSize(tokens) >= kExportedTokensHeaderSize &&
           WordAt(tokens, kTagOffset) == tag;
}

// The tokens' text (185, 116) read from the code the importer makes of them.
int16_t DetokenizeExported(Handle tokens, Handle* text) {
    Handle code = 0;
    // On an error code is still 0, so there is nothing to dispose of.
    if (const int16_t error = ImportTokens(tokens, &code); error != 0) return error;
    const int16_t error = gFormulaRuntime.detokenize(code, text);
    mac::DisposeHandle(code);
    return error;
}

// 162 on exported tokens: the code behind the header converted, and a
// header written in the other order made this machine's.
int16_t SwapExportedTokens(Handle tokens) {
    const bool swappedHeader = StartsWithTag(tokens, __builtin_bswap32(kExportedTokensTag));
    // Tokens with the tag in neither order are bare code and are converted as they stand.
    if (!swappedHeader && !StartsWithTag(tokens, kExportedTokensTag)) return gFormulaRuntime.byteSwapTokens(tokens);
    const int32_t size = mac::GetHandleSize(tokens) - kExportedTokensHeaderSize;
    Handle code = 0;
    // The runtime converts a handle from its first byte, so the code is copied out without its
    // header. A handle of exactly 32 bytes has no code and answers -50.
    if (size <= 0 || mac::PtrToHand(mac::HandleData(tokens) + kExportedTokensHeaderSize, &code, size) != 0 || !code)
        return size <= 0 ? kFormulaConversionFailed : kFormulaNoMemory;
    const int16_t error = gFormulaRuntime.byteSwapTokens(code);
    // The converted bytes go back only now, so a failed conversion leaves the caller's tokens and
    // header untouched.
    if (error == 0 && mac::GetHandleSize(code) == size) {
        std::memcpy(mac::HandleData(tokens) + kExportedTokensHeaderSize, mac::HandleData(code), size_t(size));
        if (swappedHeader)
            for (int32_t offset : {kTagOffset, kVersionOffset, kOwnerOffset}) {
                const uint32_t word = __builtin_bswap32(WordAt(tokens, offset));
                std::memcpy(mac::HandleData(tokens) + offset, &word, 4);
            }
    }
    mac::DisposeHandle(code);
    return error;
}

// 82: the text's code, its state kept, given the exported-tokens header.
void Tokenize(EngineBlock& b) {
    const Handle text = b.handle;  // copied: the block's fields are packed
    // Each early return leaves this 0 as the answer; b.error is written only when the header
    // cannot be added.
    b.param1 = 0;
    if (!gFormulaRuntime.tokenize || text == 0 || !mac::IsValidHandle(text)) return;
    const int8_t state = mac::HGetState(text);
    mac::HLock(text);
    const Handle code = gFormulaRuntime.tokenize(text);
    // The earlier state is put back rather than the handle unlocked, so a text the caller had
    // locked stays locked.
    mac::HSetState(text, state);
    if (code == 0) return;
    if (const int16_t error = AddExportedTokensHeader(code); error != 0) {
        mac::DisposeHandle(code);
        b.error = error;
        return;
    }
    // The handle travels as a number; requests 185 and 116 read it back through uint32_t, so a
    // high bit is not sign-extended.
    b.param1 = int32_t(code);
}

}  // namespace

int16_t AddExportedTokensHeader(Handle code) {
    if (code == 0 || !mac::IsValidHandle(code)) return kFormulaNoTokens;
    const int32_t size = mac::GetHandleSize(code);
    mac::SetHandleSize(code, size + kExportedTokensHeaderSize);
    if (mac::MemError() != 0 || mac::GetHandleSize(code) != size + kExportedTokensHeaderSize) {
        // A block that changed size without reaching the full length is set back, since the caller
        // may go on using the code.
        if (mac::GetHandleSize(code) != size) mac::SetHandleSize(code, size);
        return kFormulaNoMemory;
    }
    // The pointer is taken after the resize, which may have moved the block. Code of 10 bytes now
    // fills 32 to 41 of a 42-byte handle; longer code overlaps its old place, hence memmove.
    uint8_t* data = mac::HandleData(code);
    std::memmove(data + kExportedTokensHeaderSize, data, size_t(size));
    // Clears what the move left of the old code, which also gives the zero bytes after the three
    // words.
    std::memset(data, 0, kExportedTokensHeaderSize);
    for (const auto& [offset, word] : {std::pair{kTagOffset, kExportedTokensTag},
                                        std::pair{kVersionOffset, kExportedTokensVersion},
                                        std::pair{kOwnerOffset, kExportedTokensOwner}})
        std::memcpy(data + offset, &word, 4);
    return 0;
}

bool HasExportedTokensHeader(Handle tokens) {
    return StartsWithTag(tokens, kExportedTokensTag) && WordAt(tokens, kOwnerOffset) == kExportedTokensOwner &&
           WordAt(tokens, kVersionOffset) == kExportedTokensVersion;
}

int16_t ImportTokens(Handle tokens, Handle* code) {
    *code = 0;
    if (EmptyTokens(tokens)) return kFormulaNoTokens;
    int32_t from = 0;
    if (StartsWithTag(tokens, kExportedTokensTag)) {
        // The right tag with another owner or version is refused; taken as bare code, its header
        // would be read as tokens.
        if (!HasExportedTokensHeader(tokens)) return kFormulaNoTokens;
        from = kExportedTokensHeaderSize;
    }
    // A 42-byte handle with the header gives 10 bytes of code from offset 32; without it all 42
    // are copied.
    const int32_t size = mac::GetHandleSize(tokens) - from;
    if (size <= 0) return kFormulaNoTokens;
    if (mac::PtrToHand(mac::HandleData(tokens) + from, code, size) != 0 || *code == 0) {
        *code = 0;
        return kFormulaNoMemory;
    }
    return 0;
}

// True means the request number was handled, not that it succeeded: failures are in b.error. For
// 84 the answer is RunCodeRequest's own.
bool RunFormulaRequest(int16_t request, EngineBlock& b) {
    switch (request) {
        case 82: Tokenize(b); return true;
        case 84: return RunCodeRequest(84, b);
        case 185: {
            b.handle = 0;
            const Handle tokens = Handle(uint32_t(b.param1));
            if (EmptyTokens(tokens) || !gFormulaRuntime.detokenize) {
                b.error = kFormulaNoTokens;
                return true;
            }
            Handle text = 0;
            b.error = DetokenizeExported(tokens, &text);
            b.handle = b.error == 0 ? text : 0;
            // A reader may have made a text before it failed; it is not handed out, so it is freed
            // here.
            if (b.error != 0 && text) mac::DisposeHandle(text);
            return true;
        }
        // The tokens' text in a new text-edit record, an empty one after
        // an error.
        case 116: {
            b.handle = 0;
            const Handle tokens = Handle(uint32_t(b.param1));
            Handle text = 0;
            if (EmptyTokens(tokens) || !gFormulaRuntime.detokenize)
                b.error = kFormulaNoTokens;
            else
                b.error = DetokenizeExported(tokens, &text);
            if (b.error != 0 && text) {
                mac::DisposeHandle(text);
                text = 0;
            }
            b.handle = NewTextEditRecord(text);
            // An earlier token error is kept; the memory error is reported only when nothing
            // failed before the record.
            if (!b.handle && b.error == 0) b.error = int16_t(mac::memFullErr);
            return true;
        }
        // The tokens come in b.handle here, not as a number in param1 as for 185 and 116.
        case 162:
            b.error = !EmptyTokens(b.handle) && gFormulaRuntime.byteSwapTokens
                          ? SwapExportedTokens(b.handle)
                          : kFormulaConversionFailed;
            return true;
        default: return false;
    }
}

void SetFormulaRuntime(const FormulaRuntime& runtime) { gFormulaRuntime = runtime; }
const FormulaRuntime& GetFormulaRuntime() { return gFormulaRuntime; }
