// The format step as a module the backend loads only for a job that needs
// it: poppler, cairo and qpdf take about 18 ms to start, more than the
// whole of a PDF job, which the backend writes as it comes without them.
// The module is "q7pyr-render.so" beside the backend, and is used only when
// it is a regular file of the backend's user (or root) that no one else
// may write.
#pragma once

#include <string>

#include "plugins/papyrel/backend/Render.h"

namespace q7pyr {

// The module's calls, the functions of Render.h.
struct RenderCalls {
    bool (*render)(const Bytes& pdf, int format, int dpi, int bitsPerPixel, bool multiPage, Output* out);
    int (*pageCount)(const Bytes& pdf);
    bool (*mergePdf)(const Bytes& first, const Bytes& second, Bytes* out);
    bool (*appendTiff)(const Bytes& pdf, int format, int dpi, int bitsPerPixel, Bytes* tiff);
};

// The entry the module exports.
inline constexpr const char* kRenderEntry = "q7pyr_render_calls";
inline constexpr const char* kRenderModule = "q7pyr-render.so";

// The module's calls, loaded on the first use; null (with why) when it is
// missing or not to be trusted.
const RenderCalls* LoadRender(std::string* why);

}  // namespace q7pyr
