// The painter looks in least form: the Windows look (its colours from the
// window system's at every call, its fonts and metrics), the XP look over
// it, the Macintosh look and the grey bevelled look with their constant
// tables. None draws an element yet: each declines, and the painter draws
// its default box.
#pragma once

#include <cstdint>

#include "ui/graphics/VLookHandler.h"

class VWinLookHandler : public VLookHandler {
public:
    bool DrawElement(VPainter& painter, int32_t kind, int32_t state, int32_t x, int32_t y, int32_t width,
                     int32_t height, const VString* title, intptr_t param) override;
    gdi::COLORREF GetColor(int16_t index) override;
    bool GetSystemFont(gdi::HDC dc, int16_t kind, VString& name, int16_t& size, bool& bold, bool& italic) override;
    int32_t GetMetric(int32_t kind) override;
};

class VXPLookHandler : public VWinLookHandler {
public:
    bool DrawElement(VPainter& painter, int32_t kind, int32_t state, int32_t x, int32_t y, int32_t width,
                     int32_t height, const VString* title, intptr_t param) override;
    // The themed metrics only while visual styles are in force, which
    // this system has none of: the Windows look's.
    int32_t GetMetric(int32_t kind) override;
};

class VMacLookHandler : public VLookHandler {
public:
    bool DrawElement(VPainter& painter, int32_t kind, int32_t state, int32_t x, int32_t y, int32_t width,
                     int32_t height, const VString* title, intptr_t param) override;
    gdi::COLORREF GetColor(int16_t index) override;
    bool GetSystemFont(gdi::HDC dc, int16_t kind, VString& name, int16_t& size, bool& bold, bool& italic) override;
    int32_t GetMetric(int32_t kind) override;
};

class VCopLookHandler : public VLookHandler {
public:
    bool DrawElement(VPainter& painter, int32_t kind, int32_t state, int32_t x, int32_t y, int32_t width,
                     int32_t height, const VString* title, intptr_t param) override;
    gdi::COLORREF GetColor(int16_t index) override;
    bool GetSystemFont(gdi::HDC dc, int16_t kind, VString& name, int16_t& size, bool& bold, bool& italic) override;
    int32_t GetMetric(int32_t kind) override;
};

// Gives the painter module its looks (the XP look for id 6 on system
// version codes 7 and 8) and the engine's platform interface.
void InstallPainterLooks();
