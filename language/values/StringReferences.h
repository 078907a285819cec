// Labels typed as ":list,index" stand for an item of the open database's
// string lists. The design environment resolves them; the code below it
// that shows labels reaches it through the resolver it installs.
#pragma once

#include <cstdint>

namespace lang {

// Resolves a Pascal text (256 bytes) in place.
using StringReferenceResolver = void (*)(uint8_t* text);
// Installs the resolver (null removes it).
void SetStringReferenceResolver(StringReferenceResolver resolver);
// The text replaced by the item it refers to; unchanged when it is no
// complete reference or no resolver is installed.
void ResolveStringReference(uint8_t* text);

}  // namespace lang
