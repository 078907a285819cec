// The format identifiers the backend writes, shared by the plug-in (which
// installs a printer only for these) and the backend's format step.
#pragma once

#include <cstddef>
#include <cstdint>

namespace q7pyr {

// PDF as it comes from the job (1300, 146); PNG (75); JPEG 4:4:4, 4:2:2 and
// 4:1:1 (10, 23, 21); TIFF uncompressed, PackBits, LZW and CCITT (3, 87,
// 17, 25, 27, 28, 29); SVG (247) and EPS (16).
inline constexpr int32_t kWrittenFormats[] = {1300, 146, 75, 10, 23, 21, 3, 87, 17, 25, 27, 28, 29, 247, 16};
inline constexpr int32_t kPdfFormats[] = {1300, 146};
inline constexpr int32_t kTiffFormats[] = {3, 87, 17, 25, 27, 28, 29};

template <size_t N>
constexpr bool IsOneOf(int32_t format, const int32_t (&list)[N]) {
    for (const int32_t f : list)
        if (f == format) return true;
    return false;
}
constexpr bool IsPdfFormat(int32_t format) { return IsOneOf(format, kPdfFormats); }
// Whether the format writes every page of a job into one file (PDF, and
// TIFF with multi-page on), so that jobs merged go into that file.
constexpr bool HoldsAllPages(int32_t format, bool multiPage) {
    return IsPdfFormat(format) || (multiPage && IsOneOf(format, kTiffFormats));
}

}  // namespace q7pyr
