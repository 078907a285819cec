// The print session as a painter sees it: the information context of the
// session's printer, with which screen text is measured and spaced, and the
// painter whose font is selected into that context. The print session
// (reports/) derives from it.
#pragma once

#include "platform/gdi/GdiTypes.h"
#include "toolbox/objects/VObject.h"

class VPainter;

class VPrintReference : public VObject {
public:
    // Made on first use and kept; 0 without a printer.
    virtual gdi::HDC GetInformationContext() = 0;
    // True when the stored painter changed.
    virtual bool SetCurrentPainter(VPainter* painter) = 0;
    virtual VPainter* GetCurrentPainter() const = 0;
};
