// The posted body's pairs (URL-encoded and multipart), the posted names a
// variable may take, the multipart boundary and the browser test.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "web/PageTags.h"
#include "web/WebContext.h"
#include "web/WebLanguage.h"
#include "web/WebMethods.h"
#include "web/WebProcess.h"

namespace {

using namespace web;
using Pairs = std::vector<std::tuple<std::string, std::string, bool>>;

// The parser hands over each pair through a callback, and the helper gathers them in the order
// they came, so a test compares names, values, file flags and order at once. An empty boundary,
// the default, has the body read as URL-encoded; any other has it read as multipart.
Pairs Parse(const std::string& body, const std::string& boundary = {}) {
    Pairs out;
    ParsePostedBody(body, boundary, [&out](const std::string& n, const std::string& v, bool file) {
        out.emplace_back(n, v, file);
    });
    return out;
}

TEST(WebPostedValues, SplitsUrlEncodedBodies) {
    // In the first body %41 becomes "A" and "+" a space, the dot of "img.x" turns into an
    // underscore, and the closing CR LF stays out of the last value. An empty name ends the parse:
    // "=x&a=1" gives nothing, not even the well-formed "a".
    const std::vector<std::pair<std::string, Pairs>> cases = {
        {"v=%41+b&img.x=3&img.y=4\r\n", {{"v", "A b", false}, {"img_x", "3", false}, {"img_y", "4", false}}},
        {"noequals", {}},
        {"=x&a=1", {}},
        // A pair without "=" runs into the next pair's name.
        {"a&b=2", {{"a&b", "2", false}}},
        {"last=", {{"last", "", false}}},
    };
    for (const auto& [body, expected] : cases) EXPECT_EQ(Parse(body), expected) << body;
}

TEST(WebPostedValues, SplitsMultipartBodiesKeepingAFilesHeaders) {
    const std::string body =
        "--XyZ\r\nContent-Disposition: form-data; name=\"note\"\r\n\r\nhello\r\n"
        "--XyZ\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a.bin\"\r\n"
        "Content-Type: application/octet-stream\r\n\r\n\x01\x02zz\r\n--XyZ--\r\n";
    // The boundary is passed bare, as the Content-Type field gives it; the two hyphens before it
    // belong to the body's lines.
    const Pairs pairs = Parse(body, "XyZ");
    ASSERT_EQ(pairs.size(), 2u);
    EXPECT_EQ(pairs[0], std::make_tuple(std::string("note"), std::string("hello"), false));
    EXPECT_EQ(std::get<0>(pairs[1]), "file");
    EXPECT_TRUE(std::get<2>(pairs[1]));
    // A file's value starts at its filename parameter and keeps the remaining part headers, the
    // empty line and the raw bytes. The line break before the closing boundary is not part of it.
    EXPECT_EQ(std::get<1>(pairs[1]),
              std::string("filename=\"a.bin\"\r\nContent-Type: application/octet-stream\r\n\r\n\x01\x02zz"));
    EXPECT_EQ(GetMultipartBoundary("POST / HTTP/1.1\r\nContent-Type: multipart/form-data; boundary=XyZ\r\n\r\n"),
              "XyZ");
    EXPECT_EQ(GetMultipartBoundary("POST / HTTP/1.1\r\nContent-Type: text/plain\r\n\r\n"), "");
}

TEST(WebPostedValues, NamesOnlyEverNameAProcessVariable) {
    struct Case {
        const char* name;
        bool taken;
        const char* variable;
        int32_t index;
    };
    const Case cases[] = {
        {"v", true, "v", 0},          {"a{3}", true, "a", 3},     {"img.x", true, "img_x", 0},
        {"a{1}:=Quit", false, "", 0}, {"<>ip", false, "", 0},     {"[Table]Field", false, "", 0},
        {"M(1)", false, "", 0},       {"a{b}", false, "", 0},     {"x+1", false, "", 0},
        {"", false, "", 0},           {"a{}", false, "", 0},      {"Name with space", true, "Name with space", 0},
    };
    for (const Case& c : cases) {
        std::string variable;
        // Starting at -1 shows that the index is really written, since a name without braces must
        // give 0.
        int32_t index = -1;
        EXPECT_EQ(ReadPostedName(c.name, &variable, &index), c.taken) << c.name;
        // For a refused name only the answer counts; what the two outputs hold then is not
        // promised.
        if (c.taken) {
            EXPECT_EQ(variable, c.variable) << c.name;
            EXPECT_EQ(index, c.index) << c.name;
        }
    }
}

TEST(WebPostedValues, TheBrowserTestAsksForMozilla4Or5) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"User-Agent: Mozilla/4.0 (compatible)\r\n", true},
        {"User-Agent: mozilla/5.0 (X11)\r\n", true},
        {"User-Agent: curl/8.0\r\n", false},
        {"", false},
    };
    for (const auto& [field, passes] : cases) {
        WebProcessState p;
        p.context = std::make_unique<VWebContext>();
        // An empty field leaves a request that ends right after its first line, which is the case
        // of a browser that does not name itself.
        p.context->ParseRequest("GET / HTTP/1.0\r\n" + field + "\r\n");
        EXPECT_EQ(AcceptsPositionedBlocks(p), passes) << field;
    }
}

}  // namespace
