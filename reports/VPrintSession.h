// The print session in least form: the information context of its printer
// (a 300-dpi page, the stock system font selected), made on first use and
// kept, and the painter whose font is selected into it.
#pragma once

#include "ui/graphics/VPrintReference.h"

class VPrintSession : public VPrintReference {
public:
    // The page of the session's printer: US Letter at 300 pixels an inch.
    static constexpr int32_t kDotsPerInch = 300;
    static constexpr int32_t kPageWidth = 2550;
    static constexpr int32_t kPageHeight = 3300;
    static constexpr int32_t kPageWidthMm = 216;
    static constexpr int32_t kPageHeightMm = 279;

    VPrintSession() = default;
    ~VPrintSession() override;
    VPrintSession(const VPrintSession&) = delete;
    VPrintSession& operator=(const VPrintSession&) = delete;

    gdi::HDC GetInformationContext() override;
    bool SetCurrentPainter(VPainter* painter) override;
    VPainter* GetCurrentPainter() const override { return fCurrentPainter; }

private:
    gdi::HDC fInformationContext = 0;
    VPainter* fCurrentPainter = nullptr;
};
