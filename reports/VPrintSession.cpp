// The print session in least form (see VPrintSession.h).
#include "reports/VPrintSession.h"

#include "platform/gdi/Gdi.h"

// Releases the context that GetInformationContext makes on first use; a session never asked for
// one has nothing to release.
VPrintSession::~VPrintSession() {
    if (fInformationContext) gdi::DeleteDC(fInformationContext);
}

gdi::HDC VPrintSession::GetInformationContext() {
    if (!fInformationContext) {
        gdi::DeviceMetrics printer;
        printer.horzRes = kPageWidth;
        printer.vertRes = kPageHeight;
        printer.horzSizeMm = kPageWidthMm;
        printer.vertSizeMm = kPageHeightMm;
        // The constants agree with each other: 2550 / 300 is 8.5 inches, about 216 mm, and 3300 /
        // 300 is 11 inches, about 279 mm.
        printer.logPixelsX = printer.logPixelsY = kDotsPerInch;
        printer.technology = gdi::kTechnologyRasterPrinter;
        fInformationContext = gdi::CreateInformationContext(printer);
        gdi::SelectObject(fInformationContext, gdi::GetStockObject(gdi::kSystemFont));
    }
    return fInformationContext;
}

// True tells the caller that the painter really changed.
bool VPrintSession::SetCurrentPainter(VPainter* painter) {
    if (painter == fCurrentPainter) return false;
    fCurrentPainter = painter;
    return true;
}
