// Renders recorded pages with cairo and hands the PDF to CUPS.
#include "reports/PrintedPages.h"

#include <cairo-ft.h>
#include <cairo-pdf.h>
#include <cairo.h>
#include <cups/cups.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <memory>
#include <string_view>

namespace {

// The face comes straight from Debian's fonts-dejavu-core: cairo's font
// lookup would go through fontconfig, whose caches outlive every job.
constexpr const char* kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// FreeType's library, made once: cairo may keep a face for a while after a
// job, and every face needs its library. Jobs are rendered on the language
// processes' fibers, one at a time, so the library is never used at once.
FT_Library FreeTypeLibrary() {
    static FT_Library library = [] {
        FT_Library made = nullptr;
        return FT_Init_FreeType(&made) == 0 ? made : nullptr;
    }();
    return library;
}

const cairo_user_data_key_t kFaceKey{};

// A cairo font face over DejaVu Sans that frees its FreeType face when cairo
// lets go of it; null when the font cannot be read.
cairo_font_face_t* NewDejaVuFontFace() {
    FT_Face face = nullptr;
    if (FreeTypeLibrary() == nullptr || FT_New_Face(FreeTypeLibrary(), kDejaVuSans, 0, &face) != 0) return nullptr;
    cairo_font_face_t* font = cairo_ft_font_face_create_for_ft_face(face, 0);
    if (cairo_font_face_set_user_data(font, &kFaceKey, face, [](void* f) { FT_Done_Face(FT_Face(f)); }) !=
        CAIRO_STATUS_SUCCESS) {
        cairo_font_face_destroy(font);
        FT_Done_Face(face);
        return nullptr;
    }
    return font;
}

bool DrawPages(cairo_t* cr, const PrintedDocument& document, cairo_font_face_t* font) {
    cairo_set_font_face(cr, font);
    cairo_set_source_rgb(cr, 0, 0, 0);
    for (const PrintedPage& page : document.pages) {
        for (const PrintedText& text : page.texts) {
            cairo_set_font_size(cr, text.size);
            cairo_move_to(cr, text.h, text.v);
            cairo_show_text(cr, text.utf8.c_str());
        }
        cairo_show_page(cr);
    }
    return cairo_status(cr) == CAIRO_STATUS_SUCCESS;
}

}  // namespace

bool IsLocalSpooler(std::string_view server) {
    if (server.starts_with("/")) return true;
    // A port may follow the host; an address in brackets keeps its colons.
    if (server.starts_with("[")) {
        const size_t close = server.find(']');
        if (close == std::string_view::npos) return false;
        const std::string_view rest = server.substr(close + 1);
        if (!rest.empty() && !rest.starts_with(":")) return false;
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
    const double scale = 72.0 / document.dotsPerInch;
    cairo_surface_t* surface =
        cairo_pdf_surface_create(path.c_str(), document.width * scale, document.height * scale);
    const std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> ownedSurface(surface,
                                                                                          &cairo_surface_destroy);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) return false;
    cairo_t* cr = cairo_create(surface);
    const std::unique_ptr<cairo_t, decltype(&cairo_destroy)> ownedContext(cr, &cairo_destroy);
    cairo_scale(cr, scale, scale);
    const bool drawn = DrawPages(cr, document, font);
    cairo_surface_finish(surface);
    return drawn && cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS;
}

int32_t SubmitPdfToDefaultDestination(const std::string& path, const std::string& title) {
    if (!IsLocalSpooler(cupsServer() ? cupsServer() : "")) return 0;
    cups_dest_t* dests = nullptr;
    const int count = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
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
