// The installed table of engine requests and its neutral answers.
#include "toolbox/system/hooks/EngineCallbacks.h"

#include "platform/toolbox/DebugMessage.h"
#include "toolbox/strings/VUniString.h"

namespace {

// Holds one table of engine functions and sends requests through it, testing an entry before
// calling it, so that an empty table gives a neutral answer.
EngineCallbacks& Callbacks() {
    static EngineCallbacks callbacks;
    return callbacks;
}

}  // namespace

void SetEngineCallbacks(const EngineCallbacks& callbacks) { Callbacks() = callbacks; }
const EngineCallbacks& GetEngineCallbacks() { return Callbacks(); }

void EngineAlert(const VString& text) {
    if (Callbacks().alert) {
        Callbacks().alert(text);
        return;
    }
    // One length byte and at most 255 characters just fill the 256 bytes.
    uint8_t message[256];
    text.ToPString(message, 255, kCharSetMac);
    mac::ShowDebugMessage(message);
}

bool EngineCall362(int16_t mask, UiEventRecord* event) {
    // The tests stop at the first failure, so the engine is not called with a null event.
    return Callbacks().pendingEvent && event && Callbacks().pendingEvent(mask, event);
}

bool WaitNextEvent(int16_t mask, UiEventRecord* event) {
    return Callbacks().waitNextEvent && event && Callbacks().waitNextEvent(mask, event);
}

void EngineYield(int32_t count) {
    if (count > 0) {
        // Without a yield entry a positive count does nothing; yieldAbsolute does not stand in.
        if (!Callbacks().yield) return;
        for (int32_t i = 0; i < count; ++i) Callbacks().yield();
    } else if (Callbacks().yieldAbsolute) {
        Callbacks().yieldAbsolute();
    }
}
