// The bridge between the engine's language values (a type byte and its
// payload, handles for texts, pictures and array elements) and the object
// layer's values: a new value made of a language value, a value written into
// a language value, and picture values as the engine's picture handles.
#pragma once

#include <cstdint>

#include "platform/toolbox/Memory.h"
#include "toolbox/values/LangValueLayout.h"

class VValue;

// A new value holding lv's content; null for the types without one and when
// memory is out. release: lv's text, picture, blob and element handles are
// disposed once copied and their fields zeroed. convertPictures: a picture
// comes as the engine's EMF conversion of it (request 254) instead of as
// PICT data; null when the engine makes none.
// Handles are read within their size only.
VValue* NewValueFromLangValue(lang::LangValue& lv, bool release, bool convertPictures);

// Writes the value into lv, keeping lv's type; an undefined lv takes the
// type of the value's kind (not while the engine object reports compiled
// code, when it is left alone). A block that cannot be had leaves lv as it was.
void CopyValueToLangValue(const VValue& value, lang::LangValue& lv);

// The picture's data as a PICT handle without trailer: a copy when
// duplicate, else taken from the picture. 0 without data and for EMF data,
// which this build does not convert.
Handle PictureToEngineHandle(VValue& picture, bool duplicate, bool drawDirectly);
// The PICT of an EMF; 0, as this build does not play metafiles.
Handle EmfToPict(Handle emf);
