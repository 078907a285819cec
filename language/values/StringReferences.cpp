// The installed resolver of string references.
#include "language/values/StringReferences.h"

namespace lang {
namespace {

StringReferenceResolver gStringReferenceResolver = nullptr;

}  // namespace

void SetStringReferenceResolver(StringReferenceResolver resolver) { gStringReferenceResolver = resolver; }

void ResolveStringReference(uint8_t* text) {
    if (text && gStringReferenceResolver) gStringReferenceResolver(text);
}

}  // namespace lang
