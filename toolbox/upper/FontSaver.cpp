// The port text-style saver.
#include "toolbox/upper/FontSaver.h"

#include "platform/toolbox/QuickDrawText.h"

FontSaver::FontSaver(bool save) {
    if (!save) return;
    fPort = mac::GetPort();
    fFont = mac::GetPortTextFont(fPort);
    fSize = mac::GetPortTextSize(fPort);
    fFace = mac::GetPortTextFace(fPort);
}

FontSaver::~FontSaver() { Restore(); }

void FontSaver::Restore() {
    // A routine that left another port current must not have that port's
    // text changed behind its back.
    if (fPort && mac::GetPort() == fPort) {
        if (mac::GetPortTextFont(fPort) != fFont) mac::SetPortTextFont(fFont);
        if (mac::GetPortTextSize(fPort) != fSize) mac::SetPortTextSize(fSize);
        if (mac::GetPortTextFace(fPort) != fFace) mac::SetPortTextFace(fFace);
    }
    fPort = nullptr;
}
