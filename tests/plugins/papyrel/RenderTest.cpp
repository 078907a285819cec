// The backend's format step on a two-page job: each written format's
// signature, one file of both pages or a file a page, the CCITT and grey
// forms of TIFF read back through libtiff, and JPEG's sampling through
// libjpeg.
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <fstream>
#include <string>

#include "plugins/papyrel/backend/Render.h"
#include "plugins/papyrel/backend/WrittenFormats.h"

#if defined(__SANITIZE_ADDRESS__)
// fontconfig, which poppler and cairo use for the pages' fonts, keeps
// one-time allocations past exit; they are the library's, not ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
#endif

// A namespace of its own: the tests of this folder compile in one batch.
namespace render_tests {

// Builds the job in memory so that every byte offset is known. Element i of the list becomes
// object i + 1: 1 is the catalog, 2 the page list, 3 and 5 the pages, 4 and 6 their contents, 7
// the font. The references are written out as text, so an object added or moved here means
// changing those numbers too.
q7pyr::Bytes TwoPages() {
    std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>",
                                        "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 >>"};
    for (int i = 0; i < 2; ++i) {
        const std::string content = "BT /F1 24 Tf 72 700 Td (Page " + std::to_string(i + 1) + ") Tj ET";
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Contents " +
                          std::to_string(4 + 2 * i) + " 0 R /Resources << /Font << /F1 7 0 R >> >> >>");
        objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
    }
    objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    std::string pdf = "%PDF-1.4\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < objects.size(); ++i) {
        // Taken before the object is appended, so the offset points at the first digit of its
        // number, which is where a cross-reference entry must lead.
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const size_t xref = pdf.size();
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (const size_t at : offsets) {
        char line[24];
        // A cross-reference entry has a fixed width of 20 bytes: 10 digits, a space, 5 digits, a
        // space, the letter, a space and the line end. The buffer of 24 holds that and the
        // terminator.
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", at);
        pdf += line;
    }
    // Size counts entry 0 as well, so seven objects give 8. The number after startxref is the
    // offset of the word xref, saved before the table was appended.
    pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return q7pyr::Bytes(pdf.begin(), pdf.end());
}

// What ReadTiff found. The tag values come from the first page only; pages stays 0 when libtiff
// cannot open the file.
struct Tiff {
    int pages = 0;
    uint16_t compression = 0, bits = 0, samples = 0;
    uint32_t width = 0;
};

Tiff ReadTiff(const q7pyr::Bytes& bytes) {
    // libtiff opens the file by its path here, so the bytes go through a temporary file. The
    // process id in the name keeps test programs that run side by side from sharing it.
    const std::string path = testing::TempDir() + "render-" + std::to_string(::getpid()) + ".tif";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before TIFFOpen reads it.
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    Tiff t;
    if (TIFF* tiff = TIFFOpen(path.c_str(), "r")) {
        TIFFGetField(tiff, TIFFTAG_COMPRESSION, &t.compression);
        TIFFGetField(tiff, TIFFTAG_BITSPERSAMPLE, &t.bits);
        TIFFGetField(tiff, TIFFTAG_SAMPLESPERPIXEL, &t.samples);
        TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &t.width);
        // TIFFOpen has already loaded the first directory, so it is counted before moving on: two
        // pages give 1, then 2, and then the read of a third fails.
        do ++t.pages;
        while (TIFFReadDirectory(tiff));
        TIFFClose(tiff);
    }
    std::remove(path.c_str());
    return t;
}

TEST(BackendRender, EachFormatIsWrittenInItsOwnForm) {
    // With a job of two pages, files is 1 when the format keeps them together and 2 when each page
    // gets its own file.
    struct Case {
        int format;
        bool multiPage;
        const char* extension;
        size_t files;
        std::string signature;
    };
    const Case cases[] = {
        {1300, false, "pdf", 1, "%PDF-"}, {146, true, "pdf", 1, "%PDF-"},
        {75, true, "png", 2, "\x89PNG"},  // a PNG holds one page
        {247, false, "svg", 2, "<?xml"},  {16, false, "eps", 2, "%!PS-Adobe-3.0 EPSF"},
        {3, true, "tif", 1, "II*"},       {3, false, "tif", 2, "II*"},
    };
    const q7pyr::Bytes job = TwoPages();
    for (const Case& c : cases) {
        q7pyr::Output out;
        ASSERT_TRUE(q7pyr::Render(job, c.format, 72, 24, c.multiPage, &out)) << c.format;
        EXPECT_EQ(out.extension, c.extension) << c.format;
        ASSERT_EQ(out.files.size(), c.files) << c.format;
        // The length is held to the file's own size, so a file shorter than the signature fails
        // the comparison and is not read past its end.
        for (const q7pyr::Bytes& file : out.files)
            EXPECT_EQ(std::string(file.data(), std::min(file.size(), c.signature.size())), c.signature) << c.format;
    }
}

TEST(BackendRender, TiffsCarryTheirCompressionAndDepth) {
    struct Case {
        int format, depth;
        uint16_t compression, bits, samples;
    };
    // The depth asked for is not always the depth written: format 25 is asked for 24 bits and
    // still expects 1 bit and 1 sample, as CCITT coding holds only black and white. Format 17
    // appears twice to show that its depth does follow the request.
    const Case cases[] = {
        {3, 24, COMPRESSION_NONE, 8, 3},      {87, 24, COMPRESSION_PACKBITS, 8, 3},
        {17, 8, COMPRESSION_LZW, 8, 1},       {25, 24, COMPRESSION_CCITTRLE, 1, 1},
        {27, 1, COMPRESSION_CCITTFAX3, 1, 1}, {28, 1, COMPRESSION_CCITTFAX3, 1, 1},
        {29, 1, COMPRESSION_CCITTFAX4, 1, 1}, {17, 1, COMPRESSION_LZW, 1, 1},
    };
    const q7pyr::Bytes job = TwoPages();
    for (const Case& c : cases) {
        q7pyr::Output out;
        ASSERT_TRUE(q7pyr::Render(job, c.format, 144, c.depth, true, &out)) << c.format;
        ASSERT_EQ(out.files.size(), 1u);
        const Tiff t = ReadTiff(out.files[0]);
        EXPECT_EQ(t.pages, 2) << c.format;
        EXPECT_EQ(t.compression, c.compression) << c.format;
        EXPECT_EQ(t.bits, c.bits) << c.format;
        EXPECT_EQ(t.samples, c.samples) << c.format;
        EXPECT_EQ(t.width, 400u) << c.format;  // 200 points at 144 dpi
    }
}

struct Jpeg {
    int width = 0, height = 0, components = 0, lumaWidth = 0, lumaHeight = 0, dpi = 0;
};

// The header of a JPEG, read by libjpeg (whose default error handler
// ends the test program on a damaged file, which a test then shows).
Jpeg ReadJpeg(const q7pyr::Bytes& bytes) {
    jpeg_decompress_struct info{};
    jpeg_error_mgr error{};
    // The error handler has to be in place before jpeg_create_decompress, which already reports
    // its own failures through it.
    info.err = jpeg_std_error(&error);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned long>(bytes.size()));
    Jpeg j;
    if (jpeg_read_header(&info, TRUE) == JPEG_HEADER_OK) {
        j.width = int(info.image_width);
        j.height = int(info.image_height);
        j.components = info.num_components;
        // Component 0 is the luminance. With the chroma factors at 1, a width factor of 2 means
        // that chroma keeps half the columns, and 4 a quarter.
        j.lumaWidth = info.comp_info[0].h_samp_factor;
        j.lumaHeight = info.comp_info[0].v_samp_factor;
        // Unit 1 is dots per inch. Another unit gives 0, so a density that is missing or counted
        // in centimetres cannot pass for 144.
        j.dpi = info.density_unit == 1 ? info.X_density : 0;
    }
    jpeg_destroy_decompress(&info);
    return j;
}

TEST(BackendRender, JpegsAreAPageAFileWithTheFormatsSampling) {
    struct Case {
        int format, depth, components, lumaWidth;
    };
    // The three colour cases differ only in the luminance width, 1, 2 or 4. The last repeats
    // format 10 at depth 8 and expects a single grey component.
    const Case cases[] = {{10, 24, 3, 1}, {23, 24, 3, 2}, {21, 24, 3, 4}, {10, 8, 1, 1}};
    for (const Case& c : cases) {
        q7pyr::Output out;
        ASSERT_TRUE(q7pyr::Render(TwoPages(), c.format, 144, c.depth, true, &out)) << c.format;
        EXPECT_EQ(out.extension, "jpg");
        ASSERT_EQ(out.files.size(), 2u) << c.format;  // a JPEG holds one page
        for (const q7pyr::Bytes& file : out.files) {
            const Jpeg j = ReadJpeg(file);
            EXPECT_EQ(j.width, 400) << c.format;  // 200 by 100 points at 144 dpi
            EXPECT_EQ(j.height, 200) << c.format;
            EXPECT_EQ(j.components, c.components) << c.format;
            EXPECT_EQ(j.lumaWidth, c.lumaWidth) << c.format;
            EXPECT_EQ(j.lumaHeight, 1) << c.format;
            EXPECT_EQ(j.dpi, 144) << c.format;
        }
    }
}

// Jobs merged: a PDF holds the pages of both jobs in order, and a
// multi-page TIFF gains the second job's pages after its own.
TEST(BackendRender, MergedJobsAddTheirPagesToOneFile) {
    const q7pyr::Bytes job = TwoPages();
    q7pyr::Bytes merged;
    ASSERT_TRUE(q7pyr::MergePdf(job, job, &merged));
    EXPECT_EQ(q7pyr::PageCount(merged), 4);
    q7pyr::Bytes three;
    // The merged file is itself an input here, so a third job can join: 4 pages and 2 more give 6.
    ASSERT_TRUE(q7pyr::MergePdf(merged, job, &three));
    EXPECT_EQ(q7pyr::PageCount(three), 6);
    // The junk has the PDF signature but nothing behind it. The 'k' put into the output beforehand
    // shows that a failed merge leaves the caller's bytes alone.
    q7pyr::Bytes junk = {'%', 'P', 'D', 'F', '-', 'x'}, untouched = {'k'};
    EXPECT_FALSE(q7pyr::MergePdf(job, junk, &untouched));
    EXPECT_EQ(untouched, q7pyr::Bytes{'k'});

    // A PDF holds all pages even with the multi-page switch off, a TIFF only with it on, and a PNG
    // not even then.
    EXPECT_TRUE(q7pyr::HoldsAllPages(1300, false));
    EXPECT_TRUE(q7pyr::HoldsAllPages(17, true));
    EXPECT_FALSE(q7pyr::HoldsAllPages(17, false));
    EXPECT_FALSE(q7pyr::HoldsAllPages(75, true));
    q7pyr::Output out;
    ASSERT_TRUE(q7pyr::Render(job, 17, 72, 24, true, &out));
    q7pyr::Bytes tiff = out.files.at(0);
    // AppendTiff renders the job and grows the given bytes in place, so the two pages already
    // there become four.
    ASSERT_TRUE(q7pyr::AppendTiff(job, 17, 72, 24, &tiff));
    const Tiff t = ReadTiff(tiff);
    EXPECT_EQ(t.pages, 4);
    EXPECT_EQ(t.compression, COMPRESSION_LZW);
    q7pyr::Bytes notTiff = {'x'};
    EXPECT_FALSE(q7pyr::AppendTiff(job, 17, 72, 24, &notTiff));
    EXPECT_EQ(notTiff, q7pyr::Bytes{'x'});
    // The target is a good TIFF this time; it is the format, a PNG, that is refused.
    EXPECT_FALSE(q7pyr::AppendTiff(job, 75, 72, 24, &tiff));
}

TEST(BackendRender, WhatIsNotWrittenHereOrNoPdfFails) {
    q7pyr::Output out;
    std::string extension;
    // The plug-in's list and the backend's formats are one set.
    const auto listed = [](int format) {
        return std::find(std::begin(q7pyr::kWrittenFormats), std::end(q7pyr::kWrittenFormats), format) !=
               std::end(q7pyr::kWrittenFormats);
    };
    // Comparing the two answers for each number catches a difference in either direction: a format
    // listed but not written, and one written but not listed.
    for (int format = 0; format <= 2000; ++format)
        EXPECT_EQ(q7pyr::IsWritten(format, &extension), listed(format)) << format;
    // IsWritten and Render have to refuse the same formats. 9999 also covers a number beyond the
    // sweep above.
    for (const int format : {5, 165, 167, 177, 315, 1301, 145, 171, 9999}) {
        EXPECT_FALSE(q7pyr::IsWritten(format, &extension)) << format;
        EXPECT_FALSE(q7pyr::Render(TwoPages(), format, 72, 24, true, &out)) << format;
    }
    const q7pyr::Bytes notPdf = {'%', 'P', 'D', 'F', '-', 'x'};
    EXPECT_FALSE(q7pyr::Render(notPdf, 75, 72, 24, true, &out));
}

}  // namespace render_tests
