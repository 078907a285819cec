// Strings read from string resources of a resource file: an item of a 'STR#'
// list or a single 'STR ', found by id or by the resource's name. The string
// declares them; they are written over the resource file, so they sit here.
#include "toolbox/resources/VResourceFile.h"
#include "toolbox/strings/VString.h"

void VString::FromResourceString(VResourceFile& file, int16_t resId, int16_t index, const uint8_t* resName) {
    Clear();
    if (resName) {
        resId = file.GetIDByPName(kResTypeStringList, resName);
        if (resId == kNoResID) return;
    }
    file.GetIndString(*this, resId, index);
}

void VString::FromStrResource(VResourceFile& file, int16_t resId, const uint8_t* resName) {
    Clear();
    if (resName) {
        resId = file.GetIDByPName(kResTypeString, resName);
        if (resId == kNoResID) return;
    }
    file.GetIndString(*this, resId, 0);
}
