// Name and text comparisons of the language, over the engine's collation.
#include "language/values/NameComparison.h"

#include <algorithm>
#include <cstring>

#include "engine/core/ResourceStrings.h"
#include "engine/core/TextComparison.h"
#include "language/values/CommandLookups.h"
#include "platform/toolbox/HandleLock.h"

namespace lang {
namespace {

NameAddressBases gNameAddressBases;
// Set only for the span of one by-address comparison.
bool gCompareByAddress = false;

constexpr uint8_t kEncodedNameLength = 5;
constexpr uint8_t kEncodedKindLimit = 8;
constexpr uint8_t kKindCodeOffset = 1;
constexpr uint8_t kKindProcessBlockOffset = 7;

bool IsEncodedName(const uint8_t* name) { return name[0] == kEncodedNameLength && name[1] < kEncodedKindLimit; }

// The address an encoded name denotes: its number plus the base of its kind.
int32_t EncodedAddress(const uint8_t* name) {
    uint32_t number;
    std::memcpy(&number, name + 2, 4);
    if (name[1] == kKindCodeOffset && gNameAddressBases.compiledCodeBase)
        number += gNameAddressBases.compiledCodeBase();
    if (name[1] == kKindProcessBlockOffset && gNameAddressBases.processVariableBlock)
        number += gNameAddressBases.processVariableBlock();
    return int32_t(number);
}

uint8_t Order(int16_t result) { return uint8_t(result); }

bool PrintableAscii(uint8_t c) { return c >= 0x20 && c < 0x7F; }
uint8_t Capital(uint8_t c) { return c >= 'a' && c <= 'z' ? uint8_t(c - 32) : c; }

}  // namespace

uint8_t ComparePStringsIntlMode1(const uint8_t* a, const uint8_t* b) { return Order(ComparePStringsIntl(a, b, false)); }

uint8_t CompareTextBuffers(const uint8_t* a, const uint8_t* b, int16_t lengthA, int16_t lengthB) {
    return Order(CompareTexts(a, b, lengthA, lengthB, false));
}

uint8_t CompareTextValues(const LangValue& a, const LangValue& b) {
    const Handle ha = a.HandleAt(kOffTextHandle), hb = b.HandleAt(kOffTextHandle);
    mac::HandleLock lockA(ha), lockB(hb);
    // The length field is trusted only as far as the handle reaches.
    auto length = [](const LangValue& v, Handle h) -> int16_t {
        if (!h) return 0;
        const int32_t size = mac::GetHandleSize(h);
        const int32_t n = v.U16(kOffTextLength);
        return int16_t(n < size ? n : size);
    };
    const uint8_t* pa = lockA.Data();
    const uint8_t* pb = lockB.Data();
    static const uint8_t kEmpty = 0;
    return CompareTextBuffers(pa ? pa : &kEmpty, pb ? pb : &kEmpty, length(a, ha), length(b, hb));
}

uint8_t CompareNames(const uint8_t* a, const uint8_t* b) {
    if (gCompareByAddress && IsEncodedName(a)) {
        // b is read the same way whatever its length, as the designators are.
        uint8_t wideB[6] = {};
        std::memcpy(wideB, b, size_t(b[0] < 5 ? b[0] + 1 : 6));
        wideB[0] = kEncodedNameLength;
        const int32_t x = EncodedAddress(a), y = EncodedAddress(wideB);
        return x == y ? kOrderEqual : (x > y ? kOrderGreater : kOrderLess);
    }
    return ComparePStringsIntlMode1(a, b);
}

void NameInitials::Add(const uint8_t* name) {
    // An empty name equals no word the lookups are asked for.
    if (name[0] == 0) return;
    const uint8_t c = name[1];
    if (!PrintableAscii(c)) {
        fAnyInitial = true;
        return;
    }
    const uint8_t capital = Capital(c);
    fInitials[capital >> 6] |= uint64_t(1) << (capital & 63);
}

bool NameInitials::MayHold(const uint8_t* word) const {
    if (!fKnown || fAnyInitial || word[0] == 0 || !PrintableAscii(word[1])) return true;
    const uint8_t capital = Capital(word[1]);
    if ((fInitials[capital >> 6] >> (capital & 63)) & 1) return true;
    return !AsciiInitialsDecideEquality();
}

uint8_t CompareNamesByAddressInPlace(const uint8_t* a, const uint8_t* b) {
    gCompareByAddress = true;
    const uint8_t result = CompareNames(a, b);
    gCompareByAddress = false;
    return result;
}

uint8_t CompareNamesByAddress(const uint8_t* a, const uint8_t* b) {
    uint8_t copyA[256], copyB[256];
    std::memcpy(copyA, a, size_t(a[0]) + 1);
    std::memcpy(copyB, b, size_t(b[0]) + 1);
    return CompareNamesByAddressInPlace(copyA, copyB);
}

int16_t TextToBoolean(const uint8_t* text, int16_t* out) {
    uint8_t copy[81] = {};
    copy[0] = uint8_t(std::min<int32_t>(text[0], 80));
    std::memcpy(copy + 1, text + 1, copy[0]);
    uint8_t word[256];
    GetResourceString(word, CommandNameListId(), kTrueWordItem);
    const int16_t flag = copy[0] != 0 && ComparePStringsIntlMode1(copy, word) == kOrderEqual ? 1 : 0;
    if (out) *out = flag;
    return flag;
}

void SetNameAddressBases(const NameAddressBases& bases) { gNameAddressBases = bases; }

}  // namespace lang
