// The printed pages of a document, each the picture the toolbox layer
// recorded while the page was open on the print port, their rendering into
// one PDF by cairo (rectangles, lines, colours, and text in DejaVu Sans),
// and the submission of that PDF as a job to the local spooler's default
// destination.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The recorded picture's bytes: its header in host order, as the toolbox
// layer records it.
using PrintedPage = std::vector<uint8_t>;

// Recorded pictures keep no text size: text is set at this many points.
inline constexpr double kPrintedTextPoints = 12.0;

struct PrintedDocument {
    // The page's extent in its pixels and how many of them an inch holds.
    int32_t width = 612;
    int32_t height = 792;
    int32_t dotsPerInch = 72;
    std::vector<PrintedPage> pages;
};

// Writes the pages as a PDF at the path; false when it could not be written
// or a page's picture is damaged.
bool RenderDocumentToPdf(const PrintedDocument& document, const std::string& path);

// Only a scheduler on this machine receives the clinic's documents: its
// socket, or localhost and the loopback addresses with or without a port.
bool IsLocalSpooler(std::string_view server);

// Submits the PDF to the default destination of the local spooler (its
// socket or the loopback address only) as a job named by the title; answers
// the job's number, 0 when there is no default destination or the spooler
// refused it.
int32_t SubmitPdfToDefaultDestination(const std::string& path, const std::string& title);
