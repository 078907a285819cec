// Case changes of the unaccented Latin letters.
#include "platform/toolbox/TextTransliteration.h"

#include <cstring>

namespace mac {

namespace {

// Changes the case of a to z and A to Z by arithmetic and leaves other bytes alone, accented
// letters included. TransliterateText works on a handle's whole text, LowercaseText on a plain
// buffer.
uint8_t UpperLatin(uint8_t c) { return c >= 'a' && c <= 'z' ? uint8_t(c - 'a' + 'A') : c; }
uint8_t LowerLatin(uint8_t c) { return c >= 'A' && c <= 'Z' ? uint8_t(c - 'A' + 'a') : c; }

}  // namespace

OSErr TransliterateText(Handle source, Handle destination, int16_t target, int32_t) {
    // The target is tested before the handles, so an unknown target with null handles answers
    // kTransliterationRefused.
    if (target != kTransliterateUpperCase && target != kTransliterateLowerCase) return kTransliterationRefused;
    if (!source || !destination) return nilHandleErr;
    const int32_t size = GetHandleSize(source);
    // With one handle for both, the text changes in place without a resize.
    if (source != destination) {
        SetHandleSize(destination, size);
        if (MemError() != noErr) return MemError();
        if (size > 0) std::memcpy(HandleData(destination), HandleData(source), size_t(size));
    }
    uint8_t* text = HandleData(destination);
    for (int32_t i = 0; i < size; ++i)
        text[i] = target == kTransliterateUpperCase ? UpperLatin(text[i]) : LowerLatin(text[i]);
    return noErr;
}

void LowercaseText(uint8_t* text, int16_t length) {
    for (int16_t i = 0; text && i < length; ++i) text[i] = LowerLatin(text[i]);
}

}  // namespace mac
