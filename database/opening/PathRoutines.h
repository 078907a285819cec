// Small routines the opening and the form objects share: a path shortened
// to a pixel width for a list, a file of any type asked for, the character
// set of a Pascal string converted, a rectangle highlighted, and whether a
// rectangle mostly shows the background.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "platform/toolbox/QuickDrawText.h"

namespace opening {

// The path itself when it fits or holds no "\"; else its first element,
// "..." and as many of its last elements as fit, or "..." and the last
// element alone. width measures a text (missing: the drawing layer's).
std::string ShortenPathToWidth(const std::string& path, int16_t pixels, int16_t (*width)(const std::string&) = nullptr);

// 3 cancelled, 1 no file, 2 a file (*path set). The dialog comes through
// the hook (missing: cancelled).
inline constexpr int16_t kChoiceCancelled = 3, kChoiceNoFile = 1, kChoiceMade = 2;
int16_t ChooseFileWithAnyType(std::string* path, bool (*askFileToOpen)(uint32_t type, std::string* path) = nullptr);

// A non-empty Pascal string converted in place between the Windows and
// the toolbox character sets, cut to maxLength.
void ConvertPStringCharset(uint8_t* text, bool toToolbox, uint8_t maxLength);

// The port's colours back to black on white, then the rectangle inverted.
void HighlightRect(const mac::Rect& rect, bool useHighlightColor);

// More than five of the pixels (blue, green, red) equal the background or
// the second colour.
struct PixelColor {
    uint8_t blue = 0, green = 0, red = 0;
    bool operator==(const PixelColor&) const = default;
};
bool PixelsShowBackground(std::span<const PixelColor> pixels, PixelColor background, PixelColor second);

}  // namespace opening
