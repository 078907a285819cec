// A painter look as painters use it: standard elements drawn by kind and
// state, colours by index, system fonts by kind and metrics by kind. The
// looks themselves (Windows, XP, Mac and the grey bevelled look) live above
// the painters, in ui/looks; the painter module makes them through the
// factory installed at start-up.
#pragma once

#include <cstdint>

#include "platform/gdi/GdiTypes.h"
#include "toolbox/objects/VObject.h"

class VPainter;
class VString;

// The colour a look has none for.
inline constexpr gdi::COLORREF kNoLookColor = 0xFFFFFFFFu;

class VLookHandler : public VObject {
public:
    // True when the element was drawn into (x, y, width, height), in the
    // painter's coordinates; title may be null.
    virtual bool DrawElement(VPainter& painter, int32_t kind, int32_t state, int32_t x, int32_t y, int32_t width,
                             int32_t height, const VString* title, intptr_t param) = 0;
    // COLORREF, or kNoLookColor for an index without a colour.
    virtual gdi::COLORREF GetColor(int16_t index) = 0;
    // On true, the name (Windows ANSI), the size in points and the style are
    // set; dc may be 0. False leaves them as they were.
    virtual bool GetSystemFont(gdi::HDC dc, int16_t kind, VString& name, int16_t& size, bool& bold,
                               bool& italic) = 0;
    virtual int32_t GetMetric(int32_t kind) = 0;
};
