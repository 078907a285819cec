// Renders recorded pages with cairo and hands the PDF to CUPS.
#include "reports/PrintedPages.h"

#include <cairo-ft.h>
#include <cairo-pdf.h>
#include <cairo.h>
#include <cups/cups.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstring>
#include <memory>
#include <string_view>

#include "platform/toolbox/MacRoman.h"
#include "platform/toolbox/PictPlayback.h"

namespace {

// The face comes straight from Debian's fonts-dejavu-core: cairo's font
// lookup would go through fontconfig, whose caches outlive every job.
constexpr const char* kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// FreeType's library, made once: cairo may keep a face for a while after a
// job, and every face needs its library. Jobs are rendered on the language
// processes' fibers, one at a time, so the library is never used at once.
FT_Library FreeTypeLibrary() {
    // Runs on the first call only, and a failed start is kept too: the pointer then stays null and
    // each later NewDejaVuFontFace fails.
    static FT_Library library = [] {
        FT_Library made = nullptr;
        return FT_Init_FreeType(&made) == 0 ? made : nullptr;
    }();
    return library;
}

// Cairo tells user data apart by the key's address, so the content does not matter, but the key
// must outlive the faces.
const cairo_user_data_key_t kFaceKey{};

// A cairo font face over DejaVu Sans that frees its FreeType face when cairo
// lets go of it; null when the font cannot be read.
cairo_font_face_t* NewDejaVuFontFace() {
    FT_Face face = nullptr;
    if (FreeTypeLibrary() == nullptr || FT_New_Face(FreeTypeLibrary(), kDejaVuSans, 0, &face) != 0) return nullptr;
    cairo_font_face_t* font = cairo_ft_font_face_create_for_ft_face(face, 0);
    // Cairo does not own an FT_Face handed to it, so the face is hung on the font as user data and
    // freed with the font's last reference. If that fails, no callback is attached and the face is
    // freed by hand, after the font that points at it.
    if (cairo_font_face_set_user_data(font, &kFaceKey, face, [](void* f) { FT_Done_Face(FT_Face(f)); }) !=
        CAIRO_STATUS_SUCCESS) {
        cairo_font_face_destroy(font);
        FT_Done_Face(face);
        return nullptr;
    }
    return font;
}

std::string Utf8Of(std::string_view macRoman) {
    std::string out;
    for (const char32_t c :
         mac::MacRomanTextToUnicode(reinterpret_cast<const uint8_t*>(macRoman.data()), int32_t(macRoman.size()))) {
        // One to three bytes a character: e acute (U+00E9) becomes C3 A9, the bullet (U+2022) E2
        // 80 A2. Mac Roman has nothing above U+FFFF, so no four-byte form is needed.
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// A page's picture drawn onto the cairo context, in the page's pixels.
class CairoPageSink : public mac::PictSink {
public:
    CairoPageSink(cairo_t* cr, double textSize) : fCr(cr), fTextSize(textSize) {}
    // Opaque pixels: their source part scaled into the destination.
    void Pixels(const mac::PictPixels& pixels, const mac::PictRect& bounds, const mac::PictRect& source,
                const mac::PictRect& destination) override {
        // Empty sources must stop here, as their sizes are divisors in the scale below.
        if (pixels.width <= 0 || pixels.height <= 0 || source.Width() <= 0 || source.Height() <= 0) return;
        // RGB24 takes four bytes a pixel and ignores the top one, so any alpha in argb has no
        // effect.
        cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, pixels.width, pixels.height);
        const std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> owned(image, &cairo_surface_destroy);
        if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS) return;
        cairo_surface_flush(image);
        uint8_t* data = cairo_image_surface_get_data(image);
        const int stride = cairo_image_surface_get_stride(image);
        // Copied row by row, since cairo's stride may be wider than the picture's rows. Cairo
        // needs the flush before its memory is written directly and the dirty mark after.
        for (int32_t y = 0; y < pixels.height; ++y)
            std::memcpy(data + size_t(y) * stride, pixels.argb.data() + size_t(y) * pixels.width,
                        size_t(pixels.width) * 4);
        cairo_surface_mark_dirty(image);
        cairo_save(fCr);
        // The clip is set in page pixels, before the axes are moved and scaled, and cuts off the
        // image parts that lie outside source.
        cairo_rectangle(fCr, destination.left, destination.top, destination.Width(), destination.Height());
        cairo_clip(fCr);
        cairo_translate(fCr, destination.left, destination.top);
        cairo_scale(fCr, double(destination.Width()) / source.Width(), double(destination.Height()) / source.Height());
        // Places the image so that source's corner meets destination's. With bounds.left 0, source
        // 10 to 60 and destination 50 to 150, the scale is 2 and column 10 lands at 50.
        cairo_set_source_surface(fCr, image, bounds.left - source.left, bounds.top - source.top);
        cairo_paint(fCr);
        // Also brings back the drawing colour, which the image had replaced as cairo's source.
        cairo_restore(fCr);
    }
    void Rectangle(mac::PictVerb verb, const mac::PictRect& r) override {
        if (verb == mac::PictVerb::kInvert) return;
        cairo_save(fCr);
        if (verb == mac::PictVerb::kErase) cairo_set_source_rgb(fCr, fBack[0], fBack[1], fBack[2]);
        if (verb == mac::PictVerb::kFrame) {
            // Set in by half a pixel, a one-pixel stroke covers whole pixels: a frame from 10 to
            // 20 is traced from 10.5 to 19.5 and inks exactly 10 to 20.
            cairo_rectangle(fCr, r.left + 0.5, r.top + 0.5, r.Width() - 1.0, r.Height() - 1.0);
            cairo_set_line_width(fCr, 1.0);
            cairo_stroke(fCr);
        } else {
            cairo_rectangle(fCr, r.left, r.top, r.Width(), r.Height());
            cairo_fill(fCr);
        }
        cairo_restore(fCr);
    }
    void Line(const mac::PictPoint& from, const mac::PictPoint& to) override {
        cairo_move_to(fCr, from.h + 0.5, from.v + 0.5);
        cairo_line_to(fCr, to.h + 0.5, to.v + 0.5);
        cairo_set_line_width(fCr, 1.0);
        cairo_stroke(fCr);
    }
    // Set without a save, because the colour has to last for the shapes and text that follow; the
    // restore at the end of the page undoes it.
    void ForeColour(uint8_t r, uint8_t g, uint8_t b) override { cairo_set_source_rgb(fCr, r / 255.0, g / 255.0, b / 255.0); }
    void BackColour(uint8_t r, uint8_t g, uint8_t b) override {
        fBack[0] = r / 255.0;
        fBack[1] = g / 255.0;
        fBack[2] = b / 255.0;
    }
    void Text(int32_t h, int32_t v, std::string_view macRoman) override {
        cairo_set_font_size(fCr, fTextSize);
        // The point is the left end of the baseline, not the top of the text.
        cairo_move_to(fCr, h, v);
        cairo_show_text(fCr, Utf8Of(macRoman).c_str());
    }

private:
    cairo_t* fCr;
    // In page pixels, not points.
    double fTextSize;
    // Cairo holds one source colour, so the background is kept here for erasing. It starts white
    // on each page, as each page has its own sink.
    double fBack[3] = {1.0, 1.0, 1.0};
};

// Images on a page hold at most this many pixels all told (a full page at
// 600 dots an inch).
constexpr int64_t kMostPagePixels = int64_t(5100) * 6600;

bool DrawPages(cairo_t* cr, const PrintedDocument& document, cairo_font_face_t* font) {
    cairo_set_font_face(cr, font);
    for (const PrintedPage& page : document.pages) {
        cairo_save(cr);
        cairo_set_source_rgb(cr, 0, 0, 0);
        // Points turned into page pixels: at 300 dots an inch 12 points would be 50 pixels, which
        // the context's scale brings back to 12 points.
        CairoPageSink sink(cr, kPrintedTextPoints * document.dotsPerInch / 72.0);
        mac::PictRect frame;
        // The pixel limit is passed afresh for each page. One page that does not play through
        // fails the whole document.
        const int32_t played = mac::PlayPict(page, true, kMostPagePixels, sink, &frame);
        cairo_restore(cr);
        if (played != mac::kPictPlayed) return false;
        cairo_show_page(cr);
    }
    // A cairo context keeps its first error and ignores later drawing, so one check here covers
    // the pages before it.
    return cairo_status(cr) == CAIRO_STATUS_SUCCESS;
}

}  // namespace

bool IsLocalSpooler(std::string_view server) {
    // A leading slash means a path to a domain socket on this machine.
    if (server.starts_with("/")) return true;
    // A port may follow the host; an address in brackets keeps its colons.
    if (server.starts_with("[")) {
        const size_t close = server.find(']');
        if (close == std::string_view::npos) return false;
        const std::string_view rest = server.substr(close + 1);
        if (!rest.empty() && !rest.starts_with(":")) return false;
        // "[::1]:631" becomes "::1"; in the branch below, "localhost:631" becomes "localhost".
        server = server.substr(1, close - 1);
    } else if (const size_t colon = server.find(':'); colon != std::string_view::npos) {
        server = server.substr(0, colon);
    }
    return server == "localhost" || server == "127.0.0.1" || server == "::1";
}

bool RenderDocumentToPdf(const PrintedDocument& document, const std::string& path) {
    if (document.dotsPerInch <= 0 || document.width <= 0 || document.height <= 0) return false;
    cairo_font_face_t* font = NewDejaVuFontFace();
    if (font == nullptr) return false;
    const std::unique_ptr<cairo_font_face_t, decltype(&cairo_font_face_destroy)> ownedFont(font,
                                                                                          &cairo_font_face_destroy);
    // PDF surfaces are measured in points: 2550 pixels at 300 dots an inch, times 0.24, make 612
    // points or 8.5 inches.
    const double scale = 72.0 / document.dotsPerInch;
    cairo_surface_t* surface =
        cairo_pdf_surface_create(path.c_str(), document.width * scale, document.height * scale);
    const std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> ownedSurface(surface,
                                                                                          &cairo_surface_destroy);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) return false;
    cairo_t* cr = cairo_create(surface);
    // The owners let go in reverse order: context, then surface, then font.
    const std::unique_ptr<cairo_t, decltype(&cairo_destroy)> ownedContext(cr, &cairo_destroy);
    cairo_scale(cr, scale, scale);
    const bool drawn = DrawPages(cr, document, font);
    // Finishing writes out the rest of the file, so a write error may first show in the status
    // read after it; the two must stay in this order.
    cairo_surface_finish(surface);
    return drawn && cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS;
}

int32_t SubmitPdfToDefaultDestination(const std::string& path, const std::string& title) {
    // A result of 0 means no job: the spooler is not local, there is no default destination, or
    // CUPS did not take the file.
    if (!IsLocalSpooler(cupsServer() ? cupsServer() : "")) return 0;
    cups_dest_t* dests = nullptr;
    const int count = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
    // With no name given, CUPS picks the default destination, or null if there is none. The result
    // points into dests, so that list is freed only after the job is sent.
    const cups_dest_t* dest = cupsGetDest(nullptr, nullptr, count, dests);
    int32_t job = 0;
    if (dest != nullptr) {
        cups_option_t* options = nullptr;
        int optionCount = cupsAddOption("document-format", "application/pdf", 0, &options);
        job = cupsPrintFile2(CUPS_HTTP_DEFAULT, dest->name, path.c_str(), title.c_str(), optionCount, options);
        cupsFreeOptions(optionCount, options);
    }
    cupsFreeDests(count, dests);
    return job;
}
