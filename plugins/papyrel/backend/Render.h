// The backend's format step: a job's PDF drawn through poppler onto cairo
// surfaces and written as PNG, JPEG (4:4:4, 4:2:2 or 4:1:1; grey at 8
// bits), TIFF (one file or one page a file, uncompressed, PackBits, LZW or
// CCITT), SVG or EPS into memory, from
// where the backend puts it into the slot's folder; and the two merges of
// a job into an earlier one's file, PDF through qpdf and TIFF by adding
// its pages.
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

// The pages of a PDF; 0 when it cannot be read.
int PageCount(const Bytes& pdf);
// The pages of first, then those of second, as one PDF; false when either
// cannot be read.
bool MergePdf(const Bytes& first, const Bytes& second, Bytes* out);
// The job's pages added after those of a TIFF of the format (one written
// here with multi-page on); false when either cannot be read.
bool AppendTiff(const Bytes& pdf, int format, int dpi, int bitsPerPixel, Bytes* tiff);

}  // namespace q7pyr
