// Path, file and drawing routines (see PathRoutines.h).
#include "database/opening/PathRoutines.h"

#include <algorithm>
#include <cstring>

#include "platform/toolbox/QuickDrawPorts.h"
#include "toolbox/intl/VIntlCodecs.h"

namespace opening {

namespace {

// Shortens paths, asks for a file, converts Pascal strings, and inverts or samples pixels, each in
// a routine that stands alone. Nothing is kept between calls. A caller may pass its own width
// measure, and has to pass the file dialog for a choice to be made at all.
constexpr uint32_t kAnyFileType = 0x2F2F2F2F;  // '////'
constexpr int32_t kMostBackgroundPixels = 5;

int16_t LayerWidth(const std::string& text) {
    // The Pascal length byte counts to 255 at most, so a longer text is measured by its first 255
    // bytes.
    const std::string cut = text.substr(0, 255);
    uint8_t p[256] = {uint8_t(cut.size())};
    std::memcpy(p + 1, cut.data(), cut.size());
    return mac::TextWidth(p, 1, int16_t(cut.size()));
}

}  // namespace

std::string ShortenPathToWidth(const std::string& path, int16_t pixels, int16_t (*width)(const std::string&)) {
    const auto measure = width ? width : LayerWidth;
    if (measure(path) <= pixels) return path;
    const size_t first = path.find('\\');
    if (first == std::string::npos) return path;
    const std::string head = path.substr(0, first + 1);
    std::string rest = path.substr(first + 1);
    // Each turn drops one more leading element. With "C:\a\b\c", the tries are "C:\...b\c" and
    // then "C:\...c"; if neither fits, "...c" is returned without being measured, so the answer
    // can still be wider than pixels.
    for (;;) {
        const size_t next = rest.find('\\');
        if (next == std::string::npos) return "..." + rest;
        rest = rest.substr(next + 1);
        const std::string shortened = head + "..." + rest;
        if (measure(shortened) <= pixels) return shortened;
    }
}

int16_t ChooseFileWithAnyType(std::string* path, bool (*askFileToOpen)(uint32_t type, std::string* path)) {
    path->clear();
    if (!askFileToOpen) return kChoiceCancelled;
    std::string chosen;
    if (!askFileToOpen(kAnyFileType, &chosen)) return kChoiceCancelled;
    if (chosen.empty()) return kChoiceNoFile;
    *path = chosen;
    return kChoiceMade;
}

void ConvertPStringCharset(uint8_t* text, bool toToolbox, uint8_t maxLength) {
    if (text == nullptr || text[0] == 0) return;
    uint8_t converted[256] = {};
    const uint8_t* src = text + 1;
    uint8_t* dst = converted;
    if (toToolbox)
        AnsiToMacBytes(&src, &dst, converted + sizeof converted, text[0]);
    else
        MacToAnsiBytes(&src, &dst, converted + sizeof converted, text[0]);
    // The conversion may change the length, so the length byte is set anew; text needs room for
    // maxLength bytes after it.
    const uint8_t length = uint8_t(std::min<ptrdiff_t>(dst - converted, maxLength));
    text[0] = length;
    std::memcpy(text + 1, converted, length);
}

void HighlightRect(const mac::Rect& rect, bool useHighlightColor) {
    (void)useHighlightColor;  // the headless layer inverts in one colour
    mac::RGBForeColor(mac::RGBColor{0, 0, 0});
    mac::RGBBackColor(mac::RGBColor{0xFFFF, 0xFFFF, 0xFFFF});
    mac::InvertRect(rect);
}

bool PixelsShowBackground(std::span<const PixelColor> pixels, PixelColor background, PixelColor second) {
    int32_t count = 0;
    // Counting stops at the sixth match, so a large rectangle of background is settled early.
    for (const PixelColor& p : pixels)
        if ((p == background || p == second) && ++count > kMostBackgroundPixels) return true;
    return false;
}

}  // namespace opening
