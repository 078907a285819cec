// The format step of the backend (see Render.h).
#include "plugins/papyrel/backend/Render.h"

#include <cairo-ps.h>
#include <cairo-svg.h>
#include <cairo.h>
#include <jpeglib.h>
#include <poppler.h>
// qpdf asks its users to say they use std::shared_ptr, not its old holder.
#define POINTERHOLDER_TRANSITION 4
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <type_traits>

namespace q7pyr {

namespace {

// Turns a PDF held in memory into documents of other formats, also in memory, choosing the path by
// a format number looked up in kFormats. Render returns a PDF as it came, sends TIFF through Tiff,
// and makes one file a page for the rest: PNG and JPEG from the pixels Raster draws, SVG and EPS
// drawn by cairo straight into the file. AppendTiff and MergePdf add pages behind an existing
// document and change their output only on success. Each call opens its own document, and the one
// thing shared is the constant table.
enum Kind { kPdf, kPng, kTiff, kSvg, kEps, kJpeg };

// The order of the fields matters, because kFormats fills them by position. The compression fields
// are read for TIFF only, the chroma fields for JPEG only.
struct Format {
    Kind kind;
    const char* extension;
    int tiffCompression = COMPRESSION_NONE;
    bool bilevel = false;  // the compression holds one bit a pixel only
    bool twoDimensional = false;
    int chromaWidth = 1;   // JPEG: colour samples a row's luma samples share
    int chromaHeight = 1;  // and a column's
};

// A number that is not here is refused by IsWritten, Render and AppendTiff. Several numbers share
// an extension, so the extension alone does not identify a format. The JPEG rows with 2, 1 and 4,
// 1 spell out the TIFF fields just to reach the chroma ones.
const std::map<int, Format> kFormats = {
    {1300, {kPdf, "pdf"}},
    {146, {kPdf, "pdf"}},
    {75, {kPng, "png"}},
    {3, {kTiff, "tif", COMPRESSION_NONE}},
    {87, {kTiff, "tif", COMPRESSION_PACKBITS}},
    {17, {kTiff, "tif", COMPRESSION_LZW}},
    {25, {kTiff, "tif", COMPRESSION_CCITTRLE, true}},
    {27, {kTiff, "tif", COMPRESSION_CCITTFAX3, true}},
    {28, {kTiff, "tif", COMPRESSION_CCITTFAX3, true, true}},
    {29, {kTiff, "tif", COMPRESSION_CCITTFAX4, true}},
    {10, {kJpeg, "jpg"}},
    {23, {kJpeg, "jpg", COMPRESSION_NONE, false, false, 2, 1}},
    {21, {kJpeg, "jpg", COMPRESSION_NONE, false, false, 4, 1}},
    {247, {kSvg, "svg"}},
    {16, {kEps, "eps"}},
};

// At 300 dots per inch this allows a side of about 66 inches, at 1600 one of 12.5.
constexpr int kMaxPixels = 20000;  // a side, so that a page never asks for gigabytes

struct GObjectDeleter {
    void operator()(void* p) const { g_object_unref(p); }
};
struct SurfaceDeleter {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct ContextDeleter {
    void operator()(cairo_t* c) const { cairo_destroy(c); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;
using Context = std::unique_ptr<cairo_t, ContextDeleter>;

// Cairo's stream callback: the closure is the Bytes that collects the file, so it must outlive the
// surface that writes to it.
cairo_status_t Append(void* closure, const unsigned char* data, unsigned int length) {
    auto* bytes = static_cast<Bytes*>(closure);
    bytes->insert(bytes->end(), data, data + length);
    return CAIRO_STATUS_SUCCESS;
}

// The page drawn on white at the resolution.
Surface Raster(PopplerPage* page, int dpi) {
    double width = 0, height = 0;
    poppler_page_get_size(page, &width, &height);
    // Page sizes are in points, 72 to the inch: 612 by 792 at 300 dpi becomes 2550 by 3300 pixels.
    // Rounding up keeps a partly covered last row or column.
    const int w = int(std::ceil(width * dpi / 72.0)), h = int(std::ceil(height * dpi / 72.0));
    if (w < 1 || h < 1 || w > kMaxPixels || h > kMaxPixels) return nullptr;
    // RGB24 holds a pixel in 32 bits as 0x00RRGGBB in the machine's byte order, which is how the
    // encoders below take it apart.
    Surface surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
    Context cr(cairo_create(surface.get()));
    // A new image surface is all zero, that is black, and a page paints only its own marks, so the
    // paper has to be painted first.
    cairo_set_source_rgb(cr.get(), 1, 1, 1);
    cairo_paint(cr.get());
    cairo_scale(cr.get(), dpi / 72.0, dpi / 72.0);
    poppler_page_render_for_printing(page, cr.get());
    // The encoders read the pixels directly, so pending drawing must reach memory before the
    // surface is handed on.
    cairo_surface_flush(surface.get());
    return surface;
}

bool AddTiffPage(TIFF* tiff, cairo_surface_t* s, const Format& f, int bitsPerPixel, int page, int pages) {
    const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
    const int stride = cairo_image_surface_get_stride(s);
    const unsigned char* data = cairo_image_surface_get_data(s);
    // The format wins over the depth: a fax compression gives one bit a pixel even when 24 is
    // asked for. Otherwise 1 is black and white, 2 to 8 is grey, and anything else, 0 included, is
    // RGB.
    const bool bilevel = f.bilevel || bitsPerPixel == 1;
    const bool grey = !bilevel && bitsPerPixel > 1 && bitsPerPixel <= 8;
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, uint32_t(w));
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, uint32_t(h));
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, uint16_t(bilevel || grey ? 1 : 3));
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, uint16_t(bilevel ? 1 : 8));
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC,
                 bilevel ? PHOTOMETRIC_MINISWHITE
                 : grey  ? PHOTOMETRIC_MINISBLACK
                         : PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, uint16_t(f.tiffCompression));
    // Group 3 two-dimensional coding where the format asks for it.
    if (f.tiffCompression == COMPRESSION_CCITTFAX3 && f.bilevel)
        TIFFSetField(tiff, TIFFTAG_GROUP3OPTIONS, uint32_t(f.twoDimensional ? GROUP3OPT_2DENCODING : 0));
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // A black and white page is one strip of all its rows; the others are cut into strips of 16
    // rows.
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, uint32_t(bilevel ? h : 16));
    TIFFSetField(tiff, TIFFTAG_SUBFILETYPE, uint32_t(FILETYPE_PAGE));
    // The page number counts from 0, beside the total. Pages already in a file that is appended to
    // keep the total they were written with.
    TIFFSetField(tiff, TIFFTAG_PAGENUMBER, uint16_t(page), uint16_t(pages));
    // Sized for RGB, the widest case; grey uses the first w bytes and black and white one byte for
    // 8 pixels.
    std::vector<unsigned char> row(size_t(w) * 3);
    for (int y = 0; y < h; ++y) {
        // Rows lie stride bytes apart, which cairo chooses and which may be more than 4 * w.
        const auto* px = reinterpret_cast<const uint32_t*>(data + size_t(y) * size_t(stride));
        if (bilevel) {
            // The loop only sets bits, so those of the row before must be cleared.
            std::fill(row.begin(), row.end(), 0);
            for (int x = 0; x < w; ++x) {
                const uint32_t p = px[x];
                const int luma =
                    (int((p >> 16) & 0xFF) * 299 + int((p >> 8) & 0xFF) * 587 + int(p & 0xFF) * 114) / 1000;
                // A set bit is black, as MINISWHITE says, and the leftmost pixel is the highest
                // bit: x = 10 sets 0x20 in byte 1. Pure red has luma 76 and turns black, pure
                // green has 149 and stays white.
                if (luma < 128) row[size_t(x / 8)] |= uint8_t(0x80 >> (x % 8));
            }
        } else {
            for (int x = 0; x < w; ++x) {
                const uint32_t p = px[x];
                const uint8_t r = uint8_t(p >> 16), g = uint8_t(p >> 8), b = uint8_t(p);
                if (grey)
                    row[size_t(x)] = uint8_t((r * 299 + g * 587 + b * 114) / 1000);
                else {
                    row[size_t(x) * 3] = r;
                    row[size_t(x) * 3 + 1] = g;
                    row[size_t(x) * 3 + 2] = b;
                }
            }
        }
        if (TIFFWriteScanline(tiff, row.data(), uint32_t(y), 0) < 0) return false;
    }
    // Ends this page's directory, so that the tags set next belong to a new page.
    return TIFFWriteDirectory(tiff) != 0;
}

// libjpeg reports a failure by calling error_exit, which must not return:
// it jumps back to the encoder, which gives the page up. Everything the
// encoder changes lives in the caller's JpegWork, so nothing it needs
// after the jump is a local of the function that called setjmp.
struct JpegError {
    jpeg_error_mgr manager;  // first: libjpeg hands its address back
    std::jmp_buf back;
};
// Standard layout guarantees that the address of the first member is that of the whole struct, on
// which the cast in JpegExit rests.
static_assert(std::is_standard_layout_v<JpegError>);
struct JpegWork {
    jpeg_compress_struct info{};
    JpegError error{};
    // Allocated by libjpeg with malloc, since it starts as null; hence free in the destructor,
    // which runs whether or not the page succeeded.
    unsigned char* memory = nullptr;
    unsigned long size = 0;
    std::vector<unsigned char> row;
    ~JpegWork() { std::free(memory); }
};
// The jump runs no destructors, so Jpeg must not hold a local that needs one while libjpeg is at
// work.
[[noreturn]] void JpegExit(j_common_ptr info) { std::longjmp(reinterpret_cast<JpegError*>(info->err)->back, 1); }
// Drops warnings and trace messages, which libjpeg would otherwise print to stderr.
void JpegQuiet(j_common_ptr, int) {}

// One page as a JPEG of the format's chroma sampling; grey at 8 bits a
// pixel or fewer.
bool Jpeg(cairo_surface_t* s, const Format& f, int bitsPerPixel, int dpi, JpegWork* work, Bytes* out) {
    const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
    const int stride = cairo_image_surface_get_stride(s);
    const unsigned char* data = cairo_image_surface_get_data(s);
    const bool grey = bitsPerPixel <= 8;
    work->row.assign(size_t(w) * 3, 0);
    jpeg_compress_struct& info = work->info;
    // The error handlers must be in place before jpeg_create_compress, which can itself report a
    // failure.
    info.err = jpeg_std_error(&work->error.manager);
    work->error.manager.error_exit = JpegExit;
    work->error.manager.emit_message = JpegQuiet;
    // Gives 0 when the jump point is set and 1 when JpegExit comes back here.
    if (setjmp(work->error.back) != 0) {
        jpeg_destroy_compress(&work->info);
        return false;
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, &work->memory, &work->size);
    info.image_width = JDIMENSION(w);
    info.image_height = JDIMENSION(h);
    info.input_components = grey ? 1 : 3;
    info.in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
    // Needs the input colour space, and sets the sampling factors itself, so it stands after the
    // one and before the other.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 90, TRUE);
    info.density_unit = 1;  // dots per inch
    info.X_density = info.Y_density = UINT16(std::clamp(dpi, 1, 65535));
    if (!grey) {
        // Luma takes the format's factors and both colour parts stay at 1: with 2 and 1 there is
        // one colour sample for two pixels of a row, with 1 and 1 one for each.
        info.comp_info[0].h_samp_factor = f.chromaWidth;
        info.comp_info[0].v_samp_factor = f.chromaHeight;
        for (int c = 1; c < 3; ++c) info.comp_info[c].h_samp_factor = info.comp_info[c].v_samp_factor = 1;
    }
    jpeg_start_compress(&info, TRUE);
    for (int y = 0; y < h; ++y) {
        const auto* px = reinterpret_cast<const uint32_t*>(data + size_t(y) * size_t(stride));
        unsigned char* row = work->row.data();
        for (int x = 0; x < w; ++x) {
            const uint32_t p = px[x];
            const uint8_t r = uint8_t(p >> 16), g = uint8_t(p >> 8), b = uint8_t(p);
            if (grey) {
                row[x] = uint8_t((r * 299 + g * 587 + b * 114) / 1000);
            } else {
                row[size_t(x) * 3] = r;
                row[size_t(x) * 3 + 1] = g;
                row[size_t(x) * 3 + 2] = b;
            }
        }
        jpeg_write_scanlines(&info, &row, 1);
    }
    // Writes out what is still buffered and sets the final address and size, so the copy into out
    // has to come later.
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    out->assign(reinterpret_cast<const char*>(work->memory), reinterpret_cast<const char*>(work->memory) + work->size);
    return true;
}

// A file in memory that libtiff writes and seeks in.
struct MemoryFile {
    Bytes bytes;
    size_t at = 0;
};

tsize_t MemoryRead(thandle_t h, tdata_t data, tsize_t n) {
    auto* f = static_cast<MemoryFile*>(h);
    const size_t take = f->at < f->bytes.size() ? std::min(size_t(n), f->bytes.size() - f->at) : 0;
    std::memcpy(data, f->bytes.data() + f->at, take);
    f->at += take;
    return tsize_t(take);
}
tsize_t MemoryWrite(thandle_t h, tdata_t data, tsize_t n) {
    auto* f = static_cast<MemoryFile*>(h);
    if (f->at + size_t(n) > f->bytes.size()) f->bytes.resize(f->at + size_t(n));
    std::memcpy(f->bytes.data() + f->at, data, size_t(n));
    f->at += size_t(n);
    return n;
}
toff_t MemorySeek(thandle_t h, toff_t offset, int whence) {
    auto* f = static_cast<MemoryFile*>(h);
    const int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? int64_t(f->at) : int64_t(f->bytes.size());
    // The offset type may be unsigned, so the sum is made in signed 64 bits, where a step back
    // works. A target before the start is refused and leaves the position alone.
    const int64_t to = base + int64_t(offset);
    if (to < 0) return toff_t(-1);
    f->at = size_t(to);
    return toff_t(to);
}
// Nothing to release: the bytes belong to Tiff, which still needs them after TIFFClose.
int MemoryClose(thandle_t) { return 0; }
toff_t MemorySize(thandle_t h) { return toff_t(static_cast<MemoryFile*>(h)->bytes.size()); }
// 0 says that mapping is not available, so libtiff goes through MemoryRead.
int MemoryMap(thandle_t, tdata_t*, toff_t*) { return 0; }
void MemoryUnmap(thandle_t, tdata_t, toff_t) {}

// A TIFF of pages first to last; after the pages of *out when appending.
bool Tiff(PopplerDocument* doc, int first, int last, const Format& f, int dpi, int bitsPerPixel, Bytes* out,
          bool append = false) {
    MemoryFile file;
    int before = 0;
    if (append) {
        // Works on a copy, so that a failure leaves *out as it was.
        file.bytes = *out;
        TIFF* old = TIFFClientOpen("q7pyr", "r", &file, MemoryRead, MemoryWrite, MemorySeek, MemoryClose, MemorySize,
                                   MemoryMap, MemoryUnmap);
        if (old == nullptr) return false;
        // The count of pages already there is needed before the first new one is numbered.
        before = TIFFNumberOfDirectories(old);
        TIFFClose(old);
        file.at = 0;
    }
    TIFF* tiff = TIFFClientOpen("q7pyr", append ? "a" : "w", &file, MemoryRead, MemoryWrite, MemorySeek, MemoryClose,
                                MemorySize, MemoryMap, MemoryUnmap);
    bool ok = tiff != nullptr && before >= 0;
    for (int i = first; ok && i <= last; ++i) {
        std::unique_ptr<PopplerPage, GObjectDeleter> page(poppler_document_get_page(doc, i));
        Surface s = page ? Raster(page.get(), dpi) : nullptr;
        // With 3 pages present and pages 0 to 1 added, the new ones are numbered 3 and 4 of 5.
        ok = s && AddTiffPage(tiff, s.get(), f, bitsPerPixel, before + i - first, before + last - first + 1);
    }
    // Closing may still write through the callbacks, so it comes before the bytes are moved out,
    // and it is done after a failure too.
    if (tiff) TIFFClose(tiff);
    if (ok) *out = std::move(file.bytes);
    return ok;
}

using Document = std::unique_ptr<PopplerDocument, GObjectDeleter>;

Document OpenPdf(const Bytes& pdf) {
    GBytes* bytes = g_bytes_new(pdf.data(), pdf.size());
    // Null when the data cannot be opened as a PDF, or needs a password, as none is given. The
    // document holds its own reference to the bytes, so ours can go at once.
    Document doc(poppler_document_new_from_bytes(bytes, nullptr, nullptr));
    g_bytes_unref(bytes);
    return doc;
}

}  // namespace

bool IsWritten(int format, std::string* extension) {
    const auto f = kFormats.find(format);
    if (f == kFormats.end()) return false;
    *extension = f->second.extension;
    return true;
}

// The output is reset once the format is known. On false it may hold the pages finished so far, so
// it is of use only after true.
bool Render(const Bytes& pdf, int format, int dpi, int bitsPerPixel, bool multiPage, Output* out) {
    const auto found = kFormats.find(format);
    if (found == kFormats.end()) return false;
    const Format& f = found->second;
    out->extension = f.extension;
    out->files.clear();
    if (f.kind == kPdf) {
        out->files.push_back(pdf);
        return true;
    }
    const Document doc = OpenPdf(pdf);
    if (!doc) return false;
    const int pages = poppler_document_get_n_pages(doc.get());
    if (pages < 1) return false;
    if (f.kind == kTiff) {
        // Multi-page: one file of every page; else a file a page.
        for (int i = 0; i < pages; ++i) {
            const int last = multiPage ? pages - 1 : i;
            Bytes file;
            if (!Tiff(doc.get(), i, last, f, dpi, bitsPerPixel, &file)) return false;
            out->files.push_back(std::move(file));
            // Skips the pages just written: with three pages and multiPage, last is 2 and the loop
            // ends after one file; otherwise last equals i and this changes nothing.
            i = last;
        }
        return true;
    }
    for (int i = 0; i < pages; ++i) {
        std::unique_ptr<PopplerPage, GObjectDeleter> page(poppler_document_get_page(doc.get(), i));
        if (!page) return false;
        Bytes file;
        if (f.kind == kPng) {
            Surface s = Raster(page.get(), dpi);
            if (!s || cairo_surface_write_to_png_stream(s.get(), Append, &file) != CAIRO_STATUS_SUCCESS) return false;
        } else if (f.kind == kJpeg) {
            Surface s = Raster(page.get(), dpi);
            // Lives here and not in Jpeg, so that it is intact after a jump and its destructor
            // runs.
            JpegWork work;
            if (!s || !Jpeg(s.get(), f, bitsPerPixel, dpi, &work, &file)) return false;
        } else {
            double width = 0, height = 0;
            // The size in points is used as it is, since these formats are not drawn at a
            // resolution; dpi has no effect on them.
            poppler_page_get_size(page.get(), &width, &height);
            Surface s(f.kind == kSvg ? cairo_svg_surface_create_for_stream(Append, &file, width, height)
                                     : cairo_ps_surface_create_for_stream(Append, &file, width, height));
            // Has to be set before anything is drawn on the surface.
            if (f.kind == kEps) cairo_ps_surface_set_eps(s.get(), 1);
            {
                Context cr(cairo_create(s.get()));
                poppler_page_render_for_printing(page.get(), cr.get());
                cairo_show_page(cr.get());
            }
            // Finishing writes the rest of the file through Append, so it must come before the
            // status is read and the file is moved away.
            cairo_surface_finish(s.get());
            if (cairo_surface_status(s.get()) != CAIRO_STATUS_SUCCESS) return false;
        }
        out->files.push_back(std::move(file));
    }
    return true;
}

// An unreadable PDF counts as 0 pages, the same as an empty one.
int PageCount(const Bytes& pdf) {
    const Document doc = OpenPdf(pdf);
    return doc ? std::max(0, poppler_document_get_n_pages(doc.get())) : 0;
}

bool MergePdf(const Bytes& first, const Bytes& second, Bytes* out) {
    try {
        QPDF a, b;
        a.setSuppressWarnings(true);
        b.setSuppressWarnings(true);
        // qpdf reads from the caller's memory without copying it, so both inputs must stay
        // unchanged until the writer is done.
        a.processMemoryFile("first", first.data(), first.size());
        b.processMemoryFile("second", second.data(), second.size());
        QPDFPageDocumentHelper to(a);
        // A page of another document is copied in with what it uses.
        for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(b).getAllPages()) to.addPage(page, false);
        QPDFWriter writer(a);
        writer.setOutputMemory();
        // The streams of copied pages may be fetched from b only now, so b must still be alive.
        writer.write();
        const std::shared_ptr<Buffer> buffer = writer.getBufferSharedPointer();
        const char* data = reinterpret_cast<const char*>(buffer->getBuffer());
        out->assign(data, data + buffer->getSize());
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// Adds every page of the PDF to the one file, and refuses a format that is not a TIFF.
bool AppendTiff(const Bytes& pdf, int format, int dpi, int bitsPerPixel, Bytes* tiff) {
    const auto found = kFormats.find(format);
    if (found == kFormats.end() || found->second.kind != kTiff) return false;
    const Document doc = OpenPdf(pdf);
    if (!doc) return false;
    const int pages = poppler_document_get_n_pages(doc.get());
    if (pages < 1) return false;
    Bytes merged = *tiff;
    if (!Tiff(doc.get(), 0, pages - 1, found->second, dpi, bitsPerPixel, &merged, true)) return false;
    *tiff = std::move(merged);
    return true;
}

}  // namespace q7pyr
