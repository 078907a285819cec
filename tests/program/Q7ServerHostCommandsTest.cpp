// The host-side commands inside the q7server program, run by methods that
// "/Q7ACTION/" URLs name and read back with curl: Base64 against coreutils,
// a raw web answer and tag expansion, BLOB compression on real documents,
// and external programs (coreutils) started without a shell while the
// server goes on answering other requests.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <chrono>
#include <functional>
#include <random>
#include <regex>
#include <string>
#include <thread>

#include "platform/media/Codecs.h"
#include "tests/program/ProgramDatabase.h"
#include "tests/program/ProgramRunner.h"
#include "tests/support/ImageMagick.h"
#include "tests/support/TestIcons.h"

namespace q7server_host_commands {

using namespace program_test;

// One limit of 20,000 ms serves the wait for start-up, the wait for the exit after SIGTERM and the
// polling of the browser's log.
constexpr Ms kWithin{20000};

// Runs the command through the shell and gives back its standard output. The exit status and the
// error stream are dropped, so a command that fails without output looks the same as one that
// prints nothing; callers have to compare the text they get.
std::string RunShell(const std::string& command) {
    std::string out;
    FILE* f = ::popen((command + " 2>/dev/null").c_str(), "r");
    if (!f) return out;
    char buffer[4096];
    // Appending by count keeps NUL bytes, which decoded or raw output may hold; fread gives 0 at
    // the end of the output or on an error.
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) out.append(buffer, n);
    ::pclose(f);
    return out;
}

// A file that is missing or cannot be opened reads as an empty string. The browser test relies on
// this while its log does not exist yet.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces the file's content. The stream is a temporary, closed at the end of the statement, so
// the bytes are written out before the caller sends a request that reads them. A failed write is
// not reported here.
void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

// The program serving a database whose methods the layout function makes
// from the folder of the test's documents.
class HostSite {
public:
    // A constructor cannot use gtest's ASSERT macros, so a failed step returns early and leaves
    // the port at 0. A test must therefore check Port() before its first request.
    explicit HostSite(const std::function<DatabaseLayout(const std::string&)>& layout,
                      const std::vector<std::string>& environment = {})
        : folder_("q7server-host-commands") {
        // Docs() is built from var_, so this must be set before the layout function and the
        // environment loop ask for the folder.
        var_ = folder_.Join("var");
        std::filesystem::create_directories(var_ + "/WebFolder");
        std::filesystem::create_directories(var_ + "/docs");
        if (!InstallProgram(folder_.Join("bin"))) return;
        // The layout function runs here, with the documents folder made and the server not yet
        // started, so it may put absolute paths into method texts and prepare files that a startup
        // method needs.
        MakeDatabase(var_ + "/Base.Q7B", layout(Docs()));
        // Port 0 asks the system for a free port, so runs side by side do not collide; the port
        // really taken is read from the program's output below.
        std::vector<std::string> env{"Q7_SERVER_PORT=0", "Q7_WEB_PORT=0"};
        for (std::string e : environment) {
            // The scratch folder is unknown to the caller, so "@DOCS@" stands for it. The first
            // occurrence in an entry is replaced, 6 being the length of the mark.
            if (const size_t at = e.find("@DOCS@"); at != std::string::npos) e.replace(at, 6, Docs());
            env.push_back(e);
        }
        server_ = std::make_unique<RunningProgram>(folder_.Join("bin"), std::vector<std::string>{var_ + "/Base.Q7B"}, env);
        // The output is searched once, after this line has come, so the web server's line has to
        // be printed before "ready:".
        if (!server_->WaitForLine("ready:", kWithin)) return;
        std::smatch m;
        static const std::regex serving("web server: serving on [0-9.]+:([0-9]+)");
        // The match keeps iterators into the searched string, so the output needs a named copy
        // that lives until the port is read from m[1].
        const std::string output = server_->Output();
        if (std::regex_search(output, m, serving)) port_ = std::stoi(m[1].str());
    }
    // Every test that got as far as a running server also checks here that SIGTERM ends it with
    // status 0, even when an ASSERT left the test early. The pointer is null when the program
    // could not be installed.
    ~HostSite() {
        if (!server_) return;
        server_->Signal(SIGTERM);
        EXPECT_EQ(server_->WaitForExit(kWithin), std::optional<int>(0)) << server_->Output();
    }
    int Port() const { return port_; }
    std::string Docs() const { return var_ + "/docs"; }
    std::string Output() const { return server_ ? server_->Output() : std::string(); }
    // Gives the header and body together (-i), with curl's own reading of brackets and braces
    // turned off (-g). The URL stands between single quotes for the shell, so it must not contain
    // one.
    std::string Answer(const std::string& url) const {
        return RunShell("curl -s -i -g 'http://127.0.0.1:" + std::to_string(port_) + url + "'");
    }
    // Cuts after the first blank line. An answer without one, such as the empty text of a failed
    // curl, gives an empty body, so a match with a non-empty text also shows that a header came
    // first.
    std::string Body(const std::string& url) const {
        const std::string answer = Answer(url);
        const size_t end = answer.find("\r\n\r\n");
        return end == std::string::npos ? std::string() : answer.substr(end + 4);
    }

private:
    // Declared first and so destroyed last: the RunningProgram object is gone before the folder it
    // worked in.
    ScratchFolder folder_;
    std::string var_;
    std::unique_ptr<RunningProgram> server_;
    int port_ = 0;
};

// A language text constant holding s (no quotes inside).
std::string Quoted(const std::string& s) { return "\"" + s + "\""; }

// Makes one table and the methods the tests call by URL. A method does its work on documents under
// docs and sends a short text, often with the values of OK joined in call order, so one string
// comparison checks several steps. The paths are fixed when the database is made.
DatabaseLayout HostLayout(const std::string& docs) {
    // Joins a double quote into a text expression of the language by its code, 34, where Quoted
    // cannot help because it escapes nothing. LaunchWords uses it to hand over a quoted word.
    const std::string q = "+Character(34)+";
    DatabaseLayout layout;
    layout.tables = {{"Visit", {{"Name", FieldType::alpha}}}};
    layout.projectMethods = {
        {"Catcher", "<>vErr:=Error\n"},
        {"Ping", "Send HTML text(\"pong\")"},
        // Base64 of a BLOB and of a text variable, and back.
        {"B64", "Declare BLOB(vB)\nText to BLOB(\"abc\";vB;3)\nBase64 encode(vB)\nvE:=BLOB to text(vB;3)\n"
                "Base64 decode(vB)\nvT:=\"abc\"\nBase64 encode(vT)\n"
                "Send HTML text(vE+\"|\"+BLOB to text(vB;3)+\"|\"+vT)"},
        {"B64File", "Declare BLOB(vB)\nDocument to BLOB(" + Quoted(docs + "/b64.bin") + ";vB)\nBase64 encode(vB)\n"
                    "BLOB to document(" + Quoted(docs + "/b64.txt") + ";vB)\nBase64 decode(vB)\n"
                    "BLOB to document(" + Quoted(docs + "/b64.back") + ";vB)\nSend HTML text(\"done\")"},
        {"Raw", "Send HTTP raw data(\"HTTP/1.1 201 Created\"+Character(13)+Character(10)+\"Content-Type: text/plain\""
                "+Character(13)+Character(10)+\"X-Own: raw\"+Character(13)+Character(10)+Character(13)+Character(10)"
                "+\"raw body \"+Character(142))"},
        // Values of other kinds go out as their text.
        {"RawLong", "vL:=42\nSend HTTP raw data(vL)"},
        {"RawReal", "vR:=2.5\nSend HTTP raw data(vR)"},
        {"RawDate", "vD:=!05/17/2024!\nSend HTTP raw data(vD)"},
        {"RawExpression", "Send HTTP raw data(6*7)"},
        {"TagsLong", "vL:=-7\nProcess HTML tags(vL;vOut)\nSend HTML text(vOut+\"|\"+Value to text(OK))"},
        {"Tags", "vV:=\"clinic\"\nProcess HTML tags(\"<p><!--Q7VAR vV--></p>\";vOut)\n"
                 "Send HTML text(vOut+\"|\"+Value to text(OK))"},
        // 254 bytes stay as they are; 255 compress; twice changes nothing.
        {"Sizes", "Declare BLOB(vB)\nSet BLOB size(vB;254;65)\nCompress BLOB(vB)\n"
                  "vR:=Value to text(OK)+\":\"+Value to text(BLOB size(vB))\nSet BLOB size(vB;255;65)\n"
                  "Compress BLOB(vB)\nvR:=vR+\"|\"+Value to text(OK)\nvS:=BLOB size(vB)\nCompress BLOB(vB;2)\n"
                  "vR:=vR+\"|\"+Value to text(OK)+\":\"+Value to text(BLOB size(vB)-vS)\nExpand BLOB(vB)\n"
                  "vR:=vR+\"|\"+Value to text(OK)+\":\"+Value to text(BLOB size(vB))\nSend HTML text(vR)"},
        {"Chunks", "Declare BLOB(vB)\nSet BLOB size(vB;64000;65)\nCompress BLOB(vB)\nBLOB to document(" +
                       Quoted(docs + "/c64000") + ";vB)\nSet BLOB size(vB;0)\nSet BLOB size(vB;64001;65)\n"
                       "Compress BLOB(vB;2)\nBLOB to document(" + Quoted(docs + "/c64001") +
                       ";vB)\nSend HTML text(\"done\")"},
        // Expanding what is no container reports it and changes nothing.
        {"Plain", "On err call(\"Catcher\")\n<>vErr:=0\nDeclare BLOB(vB)\nText to BLOB(\"not packed\";vB;3)\n"
                  "Expand BLOB(vB)\nSend HTML text(Value to text(OK)+\":\"+Value to text(<>vErr)+\":\"+"
                  "BLOB to text(vB;3))"},
        {"Bomb", "On err call(\"Catcher\")\n<>vErr:=0\nDeclare BLOB(vB)\nDocument to BLOB(" + Quoted(docs + "/bomb") +
                     ";vB)\nExpand BLOB(vB)\nSend HTML text(Value to text(OK)+\":\"+Value to text(<>vErr)+\":\"+"
                     "Value to text(BLOB size(vB)))"},
        {"Round", "Declare BLOB(vB)\nvR:=\"\"\nFor ($m;1;2)\nDocument to BLOB(" + Quoted(docs + "/corpus") +
                      ";vB)\nCompress BLOB(vB;$m)\nvR:=vR+Value to text(OK)\nBLOB to document(" +
                      Quoted(docs + "/packed") + "+Value to text($m);vB)\nExpand BLOB(vB)\nvR:=vR+Value to text(OK)\n"
                      "BLOB to document(" + Quoted(docs + "/back") + "+Value to text($m);vB)\nEnd for\nSend HTML text(vR)"},
        {"Formats", "Array text(aC;0)\nArray text(aN;0)\nArray text(aOne;0)\nArray text(aKept;1)\n"
                    "aKept{1}:=\"kept\"\nPicture export formats(aC;aN)\nPicture export formats(aOne)\n"
                    "vAll:=\"\"\nFor ($i;1;Size of array(aC))\nvAll:=vAll+aC{$i}+\",\"\nEnd for\n"
                    "Send HTML text(aC{1}+\"/\"+aN{1}+\"/\"+Value to text(Size of array(aC))+\"/\"+aOne{1}+\"/\"+"
                    "Value to text(Size of array(aOne))+\"/\"+aKept{1}+\"/\"+vAll)"},
        // A colour icon drawn into a picture, written out as a resource's bytes.
        {"Icon", "Document to BLOB(" + Quoted(docs + "/icon.cicn") + ";vB)\n$r:=Create resource file(" +
                     Quoted(docs + "/icons.rsr") + ")\nSet resource(\"cicn\";128;vB;$r)\n"
                     "Get icon resource(128;vP;$r)\nvOK:=OK\nSet picture resource(129;vP;$r)\n"
                     "vOK:=vOK+OK\nDeclare BLOB(vOut)\nGet resource(\"PICT\";129;vOut;$r)\nvOK:=vOK+OK\nClose resource file($r)\nBLOB to document(" +
                     Quoted(docs + "/icon.pict") + ";vOut)\nSend HTML text(Value to text(vOK))"},
        {"Shortcuts",
         "vT:=\"\"\nvF:=\"x\"\nCreate shortcut(" + Quoted(docs + "/target.txt") + ";" + Quoted(docs + "/report") +
             ")\nvR:=Value to text(OK)\nCreate shortcut(" + Quoted(docs + "/target.txt") + ";" +
             Quoted(docs + "/data.LNK") + ")\nvR:=vR+Value to text(OK)\nCreate shortcut(" + Quoted(docs + "/sub") + ";" +
             Quoted(docs + "/folder") + ")\nvR:=vR+Value to text(OK)\nCreate shortcut(" + Quoted(docs + "/missing") +
             ";" + Quoted(docs + "/none") + ")\nvR:=vR+Value to text(OK)\nCreate shortcut(" +
             Quoted(docs + "/sub") + ";" + Quoted(docs + "/report") + ")\nvR:=vR+Value to text(OK)\n"
             "Resolve shortcut(" + Quoted(docs + "/report") + ";vT)\nvR:=vR+Value to text(OK)\nResolve shortcut(" +
             Quoted(docs + "/folder") + ";vF)\nvR:=vR+Value to text(OK)\nSend HTML text(vR+\"|\"+vT+\"|\"+vF)"},
        {"Pick", "vN:=Select document(\"\";\".xml;TEXT\";\"Which?\";1;aP)\n"
                 "Send HTML text(\"[\"+vN+\"]\"+Value to text(OK)+Value to text(Size of array(aP)))"},
        // External programs.
        {"LaunchOne", "Launch external process(\"true\")\nvA:=OK\nLaunch external process(\"q7-no-such-program\")\n"
                      "Send HTML text(Value to text(vA)+Value to text(OK))"},
        {"Launch5000", "Declare BLOB(vOut)\nLaunch external process(\"head -c 5000 /dev/zero\";\"\";vOut)\n"
                       "Send HTML text(Value to text(OK)+\":\"+Value to text(BLOB size(vOut)))"},
        {"LaunchOptions",
         "Set environment variable(\"_Q7_OPTION_CURRENT_DIRECTORY\";" + Quoted(docs) + ")\n"
         "Set environment variable(\"_Q7_OPTION_HIDE_CONSOLE\";\"true\")\n"
         "Launch external process(\"realpath .\";\"\";vDir)\n"
         "Set environment variable(\"_Q7_OPTION_CURRENT_DIRECTORY\";" + Quoted(docs) + ")\n"
         "Set environment variable(\"_Q7_OPTION_HIDE_CONSOLE\";\"true\")\n"
         "Set environment variable(\"Q7_SEEN\";\"yes\")\n"
         "Launch external process(\"env\";\"\";vEnv)\nLaunch external process(\"env\";\"\";vAgain)\n"
         "Send HTML text(vDir+\"|\"+Value to text(Position(\"Q7_SEEN=yes\";vEnv))+\"|\"+"
         "Value to text(Position(\"_Q7_OPTION\";vEnv))+\"|\"+Value to text(Position(\"Q7_SEEN\";vAgain)))"},
        {"LaunchWords", "Launch external process(\"echo a; rm " + docs + "/x '$HOME' \"" + q + "\"a  b\"" + q +
                            "\" $HOME | cat\";\"\";vT)\nSend HTML text(vT)"},
        {"LaunchBig", "Declare BLOB(vIn)\nDeclare BLOB(vOut)\nDeclare BLOB(vErr)\nSet BLOB size(vIn;1048576;65)\n"
                      "Launch external process(\"tee /dev/stderr\";vIn;vOut;vErr)\n"
                      "Send HTML text(Value to text(OK)+\":\"+Value to text(BLOB size(vOut))+\":\"+"
                      "Value to text(BLOB size(vErr)))"},
        {"LaunchWait", "Launch external process(\"cat " + docs + "/fifo\";\"\";vT)\nSend HTML text(vT)"},
    };
    return layout;
}

// The caller must make sure that four bytes follow at. Going through uint8_t stops a byte above
// 0x7F from being sign-extended: 0x94 would otherwise become 0xFFFFFF94 and spoil the higher
// bytes.
uint32_t BigEndian32(const std::string& s, size_t at) {
    return uint32_t(uint8_t(s[at])) << 24 | uint32_t(uint8_t(s[at + 1])) << 16 | uint32_t(uint8_t(s[at + 2])) << 8 |
           uint32_t(uint8_t(s[at + 3]));
}

// The blocks of a compressed BLOB, walked by their stored lengths; -1 when
// they do not end with the data.
int CountBlocks(const std::string& packed) {
    // Blocks start after a 12-byte header, and each has a 16-byte head whose first four bytes give
    // the length of its data. For the 32-byte BLOB built in the compression test, 12 + 16 + 4 =
    // 32, which is one block.
    size_t at = 12;
    int blocks = 0;
    // The test leaves room for a whole block head, so the length can be read without running past
    // the data.
    while (at + 16 <= packed.size()) {
        at += 16 + BigEndian32(packed, at);
        ++blocks;
    }
    // A length that is too large carries at beyond the end, and a stray tail of under 16 bytes
    // leaves it short; both give -1. So does an empty string, as 12 is not 0, which covers a file
    // that was never written.
    return at == packed.size() ? blocks : -1;
}

TEST(Q7ServerHostCommands, Base64RawAnswersAndTagsRunInARequest) {
    HostSite site(HostLayout);
    ASSERT_NE(site.Port(), 0) << site.Output();

    // The three parts are the encoded BLOB, the same BLOB decoded again, and the text variable
    // encoded in place.
    EXPECT_EQ(site.Body("/Q7ACTION/B64"), "YWJj|abc|YWJj");
    // 200 bytes of every value: lines of 76 as coreutils writes them, less
    // the final line feed, and back again.
    std::string bytes;
    // 7 and 256 share no factor, so the 200 bytes are all different and many lie above 127.
    for (int i = 0; i < 200; ++i) bytes += char(i * 7 + 3);
    WriteFile(site.Docs() + "/b64.bin", bytes);
    EXPECT_EQ(site.Body("/Q7ACTION/B64File"), "done");
    // 200 bytes make 67 groups of four characters, 268 in all: three lines of 76 and a last one of
    // 40, so the line breaks are tested too.
    std::string expected = RunShell("base64 -w76 " + site.Docs() + "/b64.bin");
    // Without this check an empty result would make pop_back undefined.
    ASSERT_FALSE(expected.empty());
    expected.pop_back();
    EXPECT_EQ(ReadFile(site.Docs() + "/b64.txt"), expected);
    EXPECT_EQ(ReadFile(site.Docs() + "/b64.back"), bytes);
    // The coreutils decoder reads the program's text, so the check does not rest on the program's
    // own decoder alone.
    EXPECT_EQ(RunShell("base64 -d " + site.Docs() + "/b64.txt"), bytes);

    // The method's bytes are the answer, after the header they begin with;
    // the text went out in the 8-bit set as it stands.
    const std::string raw = site.Answer("/Q7ACTION/Raw");
    // The 13 characters end after the status number; the words that follow it are left unchecked.
    EXPECT_EQ(raw.substr(0, 13), "HTTP/1.1 201 ") << raw;
    EXPECT_NE(raw.find("\r\nX-Own: raw\r\n"), std::string::npos) << raw;
    // Character(142) must arrive as the single byte 0x8E; a conversion to UTF-8 would make it two
    // bytes.
    EXPECT_EQ(raw.substr(raw.find("\r\n\r\n") + 4), "raw body \x8E") << raw;

    EXPECT_EQ(site.Body("/Q7ACTION/Tags"), "<p>clinic</p>|1");
    const struct {
        const char* method;
        const char* body;
    } kValues[] = {{"RawLong", "42"}, {"RawReal", "2.5"}, {"RawDate", "2024-05-17T00:00:00"},
                   {"RawExpression", "42"}, {"TagsLong", "-7|1"}};
    // The date is written month first in the method and goes out in ISO form with a zero time.
    // RawExpression passes a computed value instead of a variable.
    for (const auto& v : kValues) EXPECT_EQ(site.Body(std::string("/Q7ACTION/") + v.method), v.body) << v.method;

    // Shortcuts are links named ".lnk"; only a file is given back.
    WriteFile(site.Docs() + "/target.txt", "t");
    std::filesystem::create_directories(site.Docs() + "/sub");
    // The digits are OK after each call: three shortcuts made, then 0 for a missing target, 0 for
    // the name "report" already taken, 1 for resolving the file and 0 for resolving the folder.
    // The last part is empty, so the failed resolve cleared the "x" that vF held.
    EXPECT_EQ(site.Body("/Q7ACTION/Shortcuts"), "1110010|" + site.Docs() + "/target.txt|");
    // The link still leads to the file, so the later refused call with "/sub" did not replace it.
    EXPECT_EQ(RunShell("readlink " + site.Docs() + "/report.lnk"), site.Docs() + "/target.txt\n");
    // A name that already ends in the extension, here in capitals, gets no second one.
    EXPECT_EQ(RunShell("readlink " + site.Docs() + "/data.LNK"), site.Docs() + "/target.txt\n");
    EXPECT_EQ(RunShell("readlink " + site.Docs() + "/folder.lnk"), site.Docs() + "/sub\n");
    EXPECT_FALSE(std::filesystem::exists(site.Docs() + "/none.lnk"));

    // Without a display the document dialog answers a cancel at once.
    EXPECT_EQ(site.Body("/Q7ACTION/Pick"), "[]00");

    // The web's picture writer, then the media layer's exporters.
    EXPECT_EQ(site.Body("/Q7ACTION/Formats"), "WBMP/WBMP/7/WBMP/7/kept/WBMP,PICT,JPEG,PNGf,GIFf,TIFF,BMPf,");

    // The icon's picture plays back as its pixels: red and blue columns.
    const std::vector<uint8_t> icon = test_support::ColourIconBytes({0xFF, 0xFF, 0xFF, 0xFF}, {0, 0, 0, 0});
    WriteFile(site.Docs() + "/icon.cicn", std::string(icon.begin(), icon.end()));
    // The method adds OK after drawing the icon, after storing the picture and after reading it
    // back, so 3 means one from each step.
    EXPECT_EQ(site.Body("/Q7ACTION/Icon"), "3");
    const std::string pict = ReadFile(site.Docs() + "/icon.pict");
    std::vector<uint8_t> picture(pict.begin(), pict.end());
    ASSERT_GT(picture.size(), 10u);
    // Five 16-bit values fill these ten bytes, the picture's size and the four sides of its frame;
    // the rest is left as it is.
    for (size_t i = 0; i < 10; i += 2) std::swap(picture[i], picture[i + 1]);  // the header in host order
    media::Image image;
    ASSERT_EQ(media::DecodePict(picture, &image), 0);
    ASSERT_EQ(image.width, 16);
    ASSERT_EQ(image.height, 2);
    // Pixels lie row by row, 16 to a row, so 16 + x is the second row. The mask drops the top byte
    // and leaves red, green and blue.
    for (int32_t x = 0; x < 16; ++x)
        EXPECT_EQ(image.pixels[size_t(16 + x)] & 0xFFFFFF, x % 2 == 0 ? 0xFF0000u : 0x0000FFu) << x;
    // ImageMagick, an independent reader, sees the same pixels.
    if (test_support::ImageMagickTool().empty()) {
        std::fprintf(stderr, "ImageMagick is not installed (scripts/install-deps): its read-back skipped\n");
    } else {
        const test_support::MagickPixels theirs = test_support::ReadPictWithImageMagick(picture);
        ASSERT_EQ(theirs.width, 16);
        ASSERT_EQ(theirs.height, 2);
        for (int32_t y = 0; y < 2; ++y)
            for (int32_t x = 0; x < 16; ++x) EXPECT_EQ(theirs.At(x, y), image.pixels[size_t(y * 16 + x)] & 0xFFFFFF);
    }
}

TEST(Q7ServerHostCommands, BlobsCompressAndExpandInPlace) {
    HostSite site(HostLayout);
    ASSERT_NE(site.Port(), 0) << site.Output();

    // In order: 254 bytes give OK 0 and keep their size; 255 give OK 1; the second compression
    // gives OK 0 and a size difference of 0; expanding gives OK 1 and 255 bytes again.
    EXPECT_EQ(site.Body("/Q7ACTION/Sizes"), "0:254|1|0:0|1:255");
    EXPECT_EQ(site.Body("/Q7ACTION/Chunks"), "done");
    // The counts fit 32,000 source bytes to a block: 64,000 fill two, and one byte more needs a
    // third.
    EXPECT_EQ(CountBlocks(ReadFile(site.Docs() + "/c64000")), 2);
    EXPECT_EQ(CountBlocks(ReadFile(site.Docs() + "/c64001")), 3);
    // The error number reaches the page through Catcher, which copies Error into <>vErr; the
    // method had set it to 0 beforehand.
    EXPECT_EQ(site.Body("/Q7ACTION/Plain"), "0:-10600:not packed");

    // A header claiming 2,000,000,000 bytes over one small block is refused
    // before anything grows, and the BLOB keeps its 32 bytes.
    std::string bomb = "DaRuLZSS";
    // 0x77359400 is 2,000,000,000. The explicit count is needed because the text ends in a NUL
    // byte, which would otherwise be lost.
    bomb += std::string("\x77\x35\x94\x00", 4);
    // The block itself is well formed, its length of 4 matching "abcd", so the claimed total is
    // what does not fit. The sum is 8 + 4 + 16 + 4 = 32 bytes.
    bomb += std::string("\0\0\0\x04", 4) + std::string(12, '\0') + "abcd";
    WriteFile(site.Docs() + "/bomb", bomb);
    EXPECT_EQ(site.Body("/Q7ACTION/Bomb"), "0:-10600:" + std::to_string(bomb.size()));

    // A mixed corpus (text, XML, random bytes) of 10 MB through both methods.
    std::string corpus;
    // A fixed seed repeats the same random sequence, so a failure can be run again.
    std::mt19937 random(78);
    while (corpus.size() < 10 * 1024 * 1024) {
        corpus += "Patient " + std::to_string(random() % 100000) + " seen on ward " + std::to_string(random() % 40) +
                  "; notes follow.\n<visit id=\"" + std::to_string(random()) + "\"><dose unit=\"mg\">" +
                  std::to_string(random() % 500) + "</dose></visit>\n";
        // The 64 random bytes hardly compress while the text around them repeats itself, so both
        // kinds of data meet within a block.
        for (int i = 0; i < 64; ++i) corpus += char(random());
    }
    WriteFile(site.Docs() + "/corpus", corpus);
    // Two digits for each method, OK after compressing and OK after expanding.
    EXPECT_EQ(site.Body("/Q7ACTION/Round"), "1111");
    for (const char* m : {"1", "2"}) {
        EXPECT_LT(std::filesystem::file_size(site.Docs() + "/packed" + m), corpus.size()) << m;
        // Compared inside EXPECT_TRUE so that a failure does not print two texts of 10 MB.
        EXPECT_TRUE(ReadFile(site.Docs() + "/back" + m) == corpus) << m;
    }
}

TEST(Q7ServerHostCommands, ExternalProgramsRunWithoutAShell) {
    HostSite site(HostLayout);
    ASSERT_NE(site.Port(), 0) << site.Output();

    // A program that exists gives OK 1; one that cannot be found gives OK 0, and the method still
    // runs on to send its answer.
    EXPECT_EQ(site.Body("/Q7ACTION/LaunchOne"), "10");
    // The output is all zero bytes, so a copy that stopped at the first NUL would show a size of
    // 0.
    EXPECT_EQ(site.Body("/Q7ACTION/Launch5000"), "1:5000");

    // The options serve one launch and never reach the child's variables.
    const std::string options = site.Body("/Q7ACTION/LaunchOptions");
    // realpath in the child resolves links, so the expected path must be resolved too, in case the
    // scratch folder lies behind one.
    const std::string docs = std::filesystem::canonical(site.Docs()).string();
    // The line feed is realpath's own, kept in vDir. The ASSERT also guards the two substr calls
    // below, which need at least this much text.
    ASSERT_EQ(options.substr(0, docs.size() + 2), docs + "\n|") << options;
    EXPECT_NE(options.substr(docs.size() + 2, 2), "0|") << options;
    // The first 0 says that the child saw no option variable; the second that Q7_SEEN, set for the
    // launch before, was gone in the next one.
    EXPECT_EQ(options.substr(options.size() - 4), "|0|0") << options;

    // Every character after the program is a word of its own.
    WriteFile(site.Docs() + "/x", "kept");
    // The quotes are taken off and group words, keeping the two spaces in "a  b", while ";", "|"
    // and $HOME reach echo unchanged.
    EXPECT_EQ(site.Body("/Q7ACTION/LaunchWords"), "a; rm " + site.Docs() + "/x $HOME a  b $HOME | cat\n");
    // A shell would have run the rm and deleted this file.
    EXPECT_TRUE(std::filesystem::exists(site.Docs() + "/x"));

    // A child reading 1 MB while it writes 1 MB on each stream completes.
    EXPECT_EQ(site.Body("/Q7ACTION/LaunchBig"), "1:1048576:1048576");

    // While a child waits, another request is answered.
    const std::string fifo = site.Docs() + "/fifo";
    // The FIFO must exist before the request, or cat would fail at once instead of waiting.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string waited;
    std::thread waiting([&] { waited = site.Body("/Q7ACTION/LaunchWait"); });
    // Opening blocks until the child has opened its end.
    const int fd = ::open(fifo.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(site.Body("/Q7ACTION/Ping"), "pong");
    // cat goes on reading until end of file, so these bytes alone do not finish the request;
    // closing this writing end does.
    ASSERT_EQ(::write(fd, "done", 4), 4);
    ::close(fd);
    // The thread writes waited, so it may be read only after the join.
    waiting.join();
    EXPECT_EQ(waited, "done");
}

// The browser BROWSER names gets web and file addresses as one word each,
// and nothing else.
TEST(Q7ServerHostCommands, UrlsOpenInTheBrowserTheEnvironmentNames) {
    const auto layout = [](const std::string& docs) {
        std::filesystem::create_directories(docs);
        const std::string script = docs + "/browser";
        // The script logs the number of its arguments and the first one, so a line starting "1|"
        // proves that the address came as a single word.
        WriteFile(script, "#!/bin/sh\nprintf '%s|%s\\n' \"$#\" \"$1\" >> " + docs + "/browser.log\n");
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        DatabaseLayout l = HostLayout(docs);
        l.startupMethod = "Open URL(\"ftp://example.com/x\")\nOpen URL(\"mailto:a@example.com\")\n"
                          "Open URL(\"http://example.com/a b;rm x\")\nOpen URL(\"file:///tmp/q7 x\";*)";
        return l;
    };
    // The quotes keep the script's path together and %1 marks the place of the address.
    HostSite site(layout, {"BROWSER=\"@DOCS@/browser\" %1", "DISPLAY=:78"});
    ASSERT_NE(site.Port(), 0) << site.Output();
    const std::string log = site.Docs() + "/browser.log";
    const auto deadline = std::chrono::steady_clock::now() + kWithin;
    std::string lines;
    // The browser is a separate process, so its log is polled. The comma reads the file afresh
    // before each count, and two line feeds mean that both entries are complete.
    while ((lines = ReadFile(log), std::count(lines.begin(), lines.end(), '\n') < 2) &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Without the star the spaces are encoded as %20 and the semicolon is passed on as it is; the
    // file address, opened with the star, keeps its space.
    EXPECT_NE(lines.find("1|http://example.com/a%20b;rm%20x\n"), std::string::npos) << lines;
    EXPECT_NE(lines.find("1|file:///tmp/q7 x\n"), std::string::npos) << lines;
    EXPECT_EQ(lines.find("ftp:"), std::string::npos) << lines;
    EXPECT_EQ(lines.find("mailto:"), std::string::npos) << lines;
}

}  // namespace q7server_host_commands
