// The backend's format step: a job's PDF drawn through poppler onto cairo
// surfaces and written as PNG, JPEG (4:4:4, 4:2:2 or 4:1:1; grey at 8
// bits), TIFF (one file or one page a file, uncompressed, PackBits, LZW or
// CCITT), SVG or EPS into memory, from
// where the backend puts it into the slot's folder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace q7pyr {

using Bytes = std::vector<char>;

struct Output {
    std::string extension;
    std::vector<Bytes> files;  // one file, or one a page
};

// Whether the format is written here, and its extension.
bool IsWritten(int format, std::string* extension);

// The job's pages in the format, at the resolution (dots per inch) and
// colour depth asked; false when the job cannot be read or written.
bool Render(const Bytes& pdf, int format, int dpi, int bitsPerPixel, bool multiPage, Output* out);

}  // namespace q7pyr
