// What the window system tells the looks: its colours by index (the
// classic scheme), its metrics, the fonts of menus, messages and icon
// titles, the user's highlight colour and the user's language.
#pragma once

#include <cstdint>

#include "platform/gdi/GdiTypes.h"

namespace gdi {

inline constexpr int32_t kColorScrollBar = 0;
inline constexpr int32_t kColorMenu = 4;
inline constexpr int32_t kColorWindow = 5;
inline constexpr int32_t kColorMenuText = 7;
inline constexpr int32_t kColorWindowText = 8;
inline constexpr int32_t kColorCaptionText = 9;
inline constexpr int32_t kColorHighlight = 13;
inline constexpr int32_t kColorHighlightText = 14;
inline constexpr int32_t kColorButtonFace = 15;
inline constexpr int32_t kColorButtonShadow = 16;
inline constexpr int32_t kColorGrayText = 17;
inline constexpr int32_t kColorButtonText = 18;
inline constexpr int32_t kColorButtonHighlight = 20;
inline constexpr int32_t kColor3dDarkShadow = 21;
inline constexpr int32_t kColor3dLight = 22;
inline constexpr int32_t kColorInfoText = 23;
inline constexpr int32_t kColorInfoBackground = 24;
// COLORREF of an index; black for one the scheme does not know.
COLORREF GetSysColor(int32_t index);

inline constexpr int32_t kMetricVScrollWidth = 2;
inline constexpr int32_t kMetricHScrollHeight = 3;
inline constexpr int32_t kMetricCaptionHeight = 4;
inline constexpr int32_t kMetricHThumbWidth = 10;
inline constexpr int32_t kMetricMenuHeight = 15;
inline constexpr int32_t kMetricHScrollWidth = 21;
// 0 for a metric the layer does not know.
int32_t GetSystemMetrics(int32_t index);

// The fonts of the window system's menus, messages and icon titles.
bool GetNonClientFonts(LogFont* menu, LogFont* message);
bool GetIconTitleFont(LogFont* font);

// The user's highlight colour as three 16-bit components.
void GetHighlightColorRGB(uint16_t* red, uint16_t* green, uint16_t* blue);

// The user's language as a Windows language id (primary language in the
// low 10 bits): from the locale's language, English for C and POSIX, 0
// (neutral) when the environment names none.
uint16_t GetUserDefaultLangID();

}  // namespace gdi
