// The tip's requests and state.
#include "ui/view/VTip.h"

#include "engine/objects/EngineBinding.h"
#include "engine/objects/VEngine.h"
#include "ui/view/VFrame.h"

// Sends the engine a request for a tip over a frame, then records text, rectangle and shown state
// through Show, which by itself does not reach the engine.
void VTip::Show(const VString& text, const Area& area) {
    fText.CopyFrom(text);
    fArea = area;
    fShown = true;
}

void VTip::ShowTip(const VString& text, VFrame* frame, const VPoint* where) {
    VEngine* engine = GetLayerEngine();
    // Without an engine or a frame nothing is recorded either, so the state of the previous tip
    // stays as it was.
    if (!engine || !frame) return;
    int32_t x = 0, y = 0;
    frame->GetWindowOrigin(&x, &y);
    EngineRect rect;
    rect.top = int16_t(y);
    rect.left = int16_t(x);
    rect.bottom = int16_t(y + frame->GetHeight());
    rect.right = int16_t(x + frame->GetWidth());
    EnginePoint origin;
    origin.x = x;
    origin.y = y;
    EnginePoint at;
    if (where) {
        at.x = where->GetX();
        at.y = where->GetY();
    }
    engine->CreateTip(text, rect, origin, where ? &at : nullptr);
    Show(text, Area{rect.top, rect.left, rect.bottom, rect.right});
}
