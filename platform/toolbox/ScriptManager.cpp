// The current script's byte kinds.
#include "platform/toolbox/ScriptManager.h"

#include <cstdint>

namespace mac {

namespace {

LeadByteTest gLeadByteTest = nullptr;

}  // namespace

void SetCurrentScriptLeadByteTest(LeadByteTest test) { gLeadByteTest = test; }

LeadByteTest CurrentScriptLeadByteTest() { return gLeadByteTest; }

bool CurrentScriptIsDoubleByte() { return gLeadByteTest != nullptr; }

int16_t ByteKindInText(const uint8_t* chars, int32_t length, int32_t offset, LeadByteTest isLead) {
    if (!chars || !isLead || offset < 0 || offset >= length) return kSingleByte;
    for (int32_t i = 0; i <= offset;) {
        const bool pair = i + 1 < length && isLead(chars + i);
        if (i == offset) return pair ? kFirstByte : kSingleByte;
        if (pair && i + 1 == offset) return kSecondByte;
        i += pair ? 2 : 1;
    }
    return kSingleByte;
}

int16_t ByteKindAtOffset(const char* text, int32_t offset, int16_t script) {
    if (script != kCurrentScript || offset < 0 || offset > INT32_MAX - 2) return kSingleByte;
    // One byte past the offset is taken to exist, so that a lead byte at the
    // offset is reported as the start of its character.
    return ByteKindInText(reinterpret_cast<const uint8_t*>(text), offset + 2, offset, gLeadByteTest);
}

}  // namespace mac
