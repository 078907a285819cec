// The tip's state.
#include "ui/view/VTip.h"

void VTip::Show(const VString& text, const Area& area) {
    fText.CopyFrom(text);
    fArea = area;
    fShown = true;
}
