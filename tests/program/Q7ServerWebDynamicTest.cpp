// The q7server program's dynamic pages and web methods, reached with curl
// on loopback: tag expansion of the web folder's pages, methods run from
// "/Q7ACTION/" URLs and method tags, posted form values (URL-encoded and
// multipart) and what they may never reach, and the web authentication.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <span>
#include <string>
#include <thread>
#include <unistd.h>

#include "platform/media/MediaLayer.h"
#include "tests/program/ProgramDatabase.h"
#include "tests/program/ProgramRunner.h"
#include "tests/support/PasswordSystem.h"
#include "tests/support/WebClient.h"

namespace q7server_web_dynamic {

using namespace program_test;

constexpr Ms kWithin{20000};

void WriteFile(const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string RunShell(const std::string& command) {
    std::string out;
    FILE* f = ::popen((command + " 2>/dev/null").c_str(), "r");
    if (!f) return out;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) out.append(buffer, n);
    ::pclose(f);
    return out;
}

// The server of a database made from layout, with the pages in its web folder.
class DynamicSite {
public:
    DynamicSite(const DatabaseLayout& layout, const std::vector<std::pair<std::string, std::string>>& pages,
                const std::vector<password_system::User>& users = {})
        : folder_("q7server-web-dynamic") {
        const std::string var = folder_.Join("var");
        for (const auto& [name, bytes] : pages) WriteFile(var + "/WebFolder/" + name, bytes);
        if (!InstallProgram(folder_.Join("bin"))) return;
        MakeDatabase(var + "/Base.Q7B", layout);
        if (!users.empty() && !password_system::GivePasswordSystem(var + "/Base.Q7B", users)) return;
        server_ = std::make_unique<RunningProgram>(folder_.Join("bin"), std::vector<std::string>{var + "/Base.Q7B"},
                                                   std::vector<std::string>{"Q7_SERVER_PORT=0", "Q7_WEB_PORT=0"});
        if (!server_->WaitForLine("ready:", kWithin)) return;
        std::smatch m;
        static const std::regex serving("web server: serving on [0-9.]+:([0-9]+)");
        const std::string output = server_->Output();
        if (std::regex_search(output, m, serving)) port_ = std::stoi(m[1].str());
    }
    ~DynamicSite() {
        if (!server_) return;
        server_->Signal(SIGTERM);
        EXPECT_EQ(server_->WaitForExit(kWithin), std::optional<int>(0)) << server_->Output();
    }
    int Port() const { return port_; }
    std::string Folder() const { return folder_.Join(""); }
    std::string Output() const { return server_ ? server_->Output() : std::string(); }
    bool WaitForLine(const std::string& text) { return server_ && server_->WaitForLine(text, kWithin); }
    // curl's answer body; with status, "code:" and the status first.
    std::string Curl(const std::string& arguments, const std::string& url, bool status = false) const {
        const std::string base = "http://127.0.0.1:" + std::to_string(port_);
        return RunShell("curl -s -g " + std::string(status ? "-w 'code:%{http_code}' -o /dev/null " : "") +
                        arguments + " '" + base + url + "'");
    }
    std::string Page(const std::string& url) const { return Curl("", url); }
    std::string Status(const std::string& url, const std::string& arguments = {}) const {
        return Curl(arguments, url, true);
    }

private:
    ScratchFolder folder_;
    std::unique_ptr<RunningProgram> server_;
    int port_ = 0;
};

DatabaseLayout ClinicLayout() {
    DatabaseLayout layout;
    layout.tables = {{"Patient", {{"Name", FieldType::alpha}, {"Number", FieldType::longInteger}}}};
    layout.startupMethod = "<>v:=\"x<y\"\n<>t:=\"text\"\n<>ip:=\"orig\"\n<>counted:=0\n<>got:=\"\"\n<>gotV:=\"\"\n"
                           "Create record([Patient])\n[Patient]Name:=\"Cy\"\n[Patient]Number:=3\nSave record([Patient])\n"
                           "Create record([Patient])\n[Patient]Name:=\"Al\"\n[Patient]Number:=1\nSave record([Patient])\n"
                           "Create record([Patient])\n[Patient]Name:=\"Bo\"\n[Patient]Number:=2\nSave record([Patient])\n"
                           "Unload record([Patient])";
    layout.projectMethods = {
        {"Hello", "$0:=\"hi\"+$1"},
        {"Keep", "<>got:=$1"},
        {"Closed", "<>counted:=<>counted+1\n$0:=\"closed\"", 0x08},
        {"Counter", "<>counted:=<>counted+1\n$0:=False"},
        {"Method31CharactersLongAbcdefghi", "<>got:=\"long\""},
        {"SelectPatients", "All records([Patient])\nOrder by([Patient];[Patient]Number;>)"},
        {"Posted", "<>gotV:=v\n<>gotX:=img_x\n<>gotY:=img_y\n<>ok:=OK\n<>gotH:=h"},
        {"COMPILER_WEB", "Set BLOB size(file;0)"},
        {"Grouped", "<>gotV:=\"grouped\"", 0, 1},
        {"Upload", "<>size:=BLOB size(file)\n<>head:=BLOB to text(file;3;0;40)"},
    };
    return layout;
}

TEST(Q7ServerWebDynamic, ExpandsValueConditionLoopIncludeAndMethodTags) {
    const std::string plain = "<html><body>Opening hours: 9 to 5 [no tags] <!-- a comment --></body></html>\r\n";
    const std::string tags = "A<!--q7var <>v-->B<!--Q7HTMLVAR <>v-->C<!--Q7VAR vNothing-->D"
                             "<!--Q7IF False--><!--Q7LOOP Counter-->X<!--Q7ENDLOOP--><!--Q7ENDIF-->E"
                             "<!--Q7LOOP <>t-->L<!--Q7ENDLOOP-->F<!--Q7INCLUDE tags.shtml-->";
    const std::string table = "<!--Q7SCRIPT/SelectPatients-->[<!--Q7LOOP [Patient]--><!--Q7VAR [Patient]Name-->,"
                              "<!--Q7ENDLOOP-->]<!--Q7VAR Is record loaded([Patient])-->";
    const std::string methods = "<!--Q7SCRIPT/Hello/x-->|<!--Q7SCRIPT/Closed-->|<!--Q7VAR <>counted-->|"
                                "<!--Q7INCLUDE inner.shtml-->";
    DynamicSite site(ClinicLayout(), {{"plain.shtml", plain},
                                      {"tags.shtml", tags},
                                      {"table.shtml", table},
                                      {"methods.shtml", methods},
                                      {"inner.shtml", "in<!--Q7INCLUDE plain.shtml-->"},
                                      {"show.shtml", "<!--Q7VAR <>got-->"},
                                      {"count.shtml", "<!--Q7SCRIPT/Counter-->:<!--Q7VAR <>counted-->"}});
    ASSERT_NE(site.Port(), 0) << site.Output();
    EXPECT_EQ(site.Page("/plain.shtml"), plain);
    const std::string unknown = "&lt;!--Q7VAR vNothing--&gt; : ";
    const std::string page = site.Page("/tags.shtml");
    EXPECT_EQ(page.substr(0, 13 + unknown.size()), "Ax&#60;yBx<yC" + unknown) << page;
    EXPECT_NE(page.find("DE&lt;!--Q7LOOP"), std::string::npos) << page;  // the IF dropped its loop
    EXPECT_NE(page.find("&lt;!--Q7LOOP &#60;&#62;t--&gt; : The variable is not an array.F"), std::string::npos)
        << page;
    EXPECT_NE(page.find("&lt;!--Q7INCLUDE tags.shtml--&gt; : The page cannot be included."), std::string::npos)
        << page;
    EXPECT_EQ(site.Page("/table.shtml"), "[Al,Bo,Cy,]False");
    // The loop's method never ran inside the false IF; a closed method runs from no tag.
    EXPECT_EQ(site.Page("/methods.shtml"),
              "hi/x|&#60;!--Q7SCRIPT/Closed--&#62; : The method was not found or is not available from the web.|0|"
              "in&lt;!--Q7INCLUDE --&gt; : The page cannot be included.");
    // Pages are kept once read: their values are read again at every
    // request, their loops visit the selection every time, and a file
    // rewritten is read again at once.
    EXPECT_EQ(site.Page("/count.shtml"), "False:1");
    EXPECT_EQ(site.Page("/count.shtml"), "False:2");
    for (int i = 0; i < 3; ++i) EXPECT_EQ(site.Page("/table.shtml"), "[Al,Bo,Cy,]False");
    WriteFile(site.Folder() + "/var/WebFolder/table.shtml", "new:<!--Q7VAR <>v-->");
    EXPECT_EQ(site.Page("/table.shtml"), "new:x&#60;y");
}

// A field's tag shows what an expression holding the field's value shows:
// entities, a leading byte 1, brackets and characters above 126 alike.
TEST(Q7ServerWebDynamic, AFieldsTagShowsWhatItsValueShows) {
    DatabaseLayout layout;
    layout.tables = {{"Note",
                      {{"Title", FieldType::alpha},
                       {"Body", FieldType::text},
                       {"Count", FieldType::longInteger},
                       {"Price", FieldType::real},
                       {"Seen", FieldType::date},
                       {"Done", FieldType::boolean}}}};
    layout.startupMethod = "Create record([Note])\n[Note]Title:=\"x<y&\"+Character(34)+\"=%[z]\"\n"
                           "[Note]Count:=-1234567\n[Note]Price:=2.5\n[Note]Seen:=!03/15/2024!\n[Note]Done:=True\n"
                           "[Note]Body:=\"a\"+Character(34)+\"b<c>\"+Character(142)\nSave record([Note])\n"
                           "Create record([Note])\n[Note]Title:=Character(1)+\"<b>[b]</b>\"\n"
                           "[Note]Body:=Character(1)+\"<i>\"+Character(142)\nSave record([Note])\n"
                           "Create record([Note])\nSave record([Note])\nUnload record([Note])";
    layout.projectMethods = {{"SelectNotes", "All records([Note])"}};
    std::string row;
    for (const char* field : {"[Note]Title", "[Note]Body"})
        for (const char* tag : {"Q7VAR", "Q7HTMLVAR"})
            row += "<!--" + std::string(tag) + " " + field + "-->|<!--" + tag + " " + field + "+\"\"-->|";
    for (const char* field : {"[Note]Count", "[Note]Price", "[Note]Seen"})
        row += "<!--Q7VAR " + std::string(field) + "-->|<!--Q7VAR " + field + "+0-->|";
    row += "<!--Q7VAR [Note]Done-->|<!--Q7VAR [Note]Done=True-->|";
    DynamicSite site(layout, {{"notes.shtml", "<!--Q7SCRIPT/SelectNotes--><!--Q7LOOP [Note]-->" + row +
                                                  "\n<!--Q7ENDLOOP-->.<!--Q7VAR [Note]Title-->."}});
    ASSERT_NE(site.Port(), 0) << site.Output();
    const std::string rows[] = {
        "x&#60;y&#38;&#34;&#61;&#37;[z]|x&#60;y&#38;&#34;&#61;&#37;[z]|x<y&\"=%[z]|x<y&\"=%[z]|"
        "a&#34;b&#60;c&#62;&#142;|a&#34;b&#60;c&#62;&#142;|a\"b<c>\x8E|a\"b<c>\x8E|"
        "-1234567|-1234567|2.5|2.5|03/15/2024|03/15/2024|True|True|\n",
        "<b>[b]</b>|<b>[b]</b>|\x01<b>[b]</b>|\x01<b>[b]</b>|<i>\x8E|<i>\x8E|\x01<i>\x8E|\x01<i>\x8E|"
        "0|0|0|0|00/00/00|00/00/00|False|False|\n",
        "||||||||0|0|0|0|00/00/00|00/00/00|False|False|\n",
    };
    EXPECT_EQ(site.Page("/notes.shtml"), rows[0] + rows[1] + rows[2] + "..");
}

// A loop whose body shows only its table's fields reads them from the
// records' cached images; it must show, and leave, what loading each
// record shows and leaves: the same loop with a tag that needs the record
// loaded is the yardstick (records of one layout and of others in turn).
// A load trigger is run either way.
TEST(Q7ServerWebDynamic, ALoopOfFieldsShowsAndLeavesWhatLoadingEachRecordDoes) {
    DatabaseLayout layout;
    const std::vector<FieldLayout> fields = {
        {"Name", FieldType::alpha},     {"Count", FieldType::longInteger}, {"Small", FieldType::integer},
        {"Big", FieldType::number8},    {"Price", FieldType::real},        {"Seen", FieldType::date},
        {"At", FieldType::time},        {"Done", FieldType::boolean}};
    TableLayout logged{"Logged", {{"Name", FieldType::alpha}}};
    logged.loadTrigger = "If (Database event=4)\n[Logged]Name:=\"seen \"+[Logged]Name\nEnd if";
    layout.tables = {{"Item", fields}, logged};
    layout.startupMethod =
        "Create record([Item])\n[Item]Name:=\"x<y&\"+Character(34)+\"[z]\"\n[Item]Count:=-1234567\n[Item]Small:=-12\n"
        "[Item]Big:=123456\n[Item]Price:=2.5\n[Item]Seen:=!03/15/2024!\n[Item]At:=?10:20:30?\n[Item]Done:=True\n"
        "Save record([Item])\nCreate record([Item])\n[Item]Name:=\"ab\"\n[Item]Count:=7\n[Item]Price:=-20\n"
        "[Item]Big:=-5000000000\nSave record([Item])\nCreate record([Item])\n[Item]Name:=\"abc\"\n[Item]Count:=8\n"
        "[Item]Done:=True\n[Item]Big:=1099511627776\n[Item]Small:=32767\n"
        "[Item]Price:=1234567\nSave record([Item])\n"
        "Create record([Item])\n[Item]Name:=Character(1)+\"<b>\"+Character(142)\n"
        "[Item]Price:=-0.125\nSave record([Item])\nCreate record([Item])\nSave record([Item])\n"
        "Create record([Logged])\n[Logged]Name:=\"a\"\nSave record([Logged])\n"
        "Create record([Logged])\n[Logged]Name:=\"b\"\nSave record([Logged])\nUnload record([Item])\n"
        "Unload record([Logged])";
    layout.projectMethods = {{"SelectAll", "All records([Item])\nAll records([Logged])"}};
    std::string row;
    for (const FieldLayout& f : fields)
        for (const char* tag : {"Q7VAR", "Q7HTMLVAR"}) row += "<!--" + std::string(tag) + " [Item]" + f.name + "-->|";
    const std::string left = "<!--Q7VAR Selected record number([Item])-->|<!--Q7VAR Record number([Item])-->|"
                             "<!--Q7VAR Locked([Item])-->|<!--Q7VAR Modified record([Item])-->";
    DynamicSite site(layout,
                     {{"items.shtml", "<!--Q7SCRIPT/SelectAll--><!--Q7LOOP [Item]-->" + row + "\n<!--Q7ENDLOOP-->" +
                                          left + "@<!--Q7SCRIPT/SelectAll--><!--Q7LOOP [Item]-->" + row +
                                          "<!--Q7VAR \"\"-->\n<!--Q7ENDLOOP-->" + left},
                      {"logged.shtml", "<!--Q7SCRIPT/SelectAll--><!--Q7LOOP [Logged]--><!--Q7VAR [Logged]Name-->|"
                                       "<!--Q7ENDLOOP-->"}});
    ASSERT_NE(site.Port(), 0) << site.Output();
    const std::string page = site.Page("/items.shtml");
    const size_t mark = page.find('@');
    ASSERT_NE(mark, std::string::npos) << page;
    EXPECT_EQ(page.substr(0, mark), page.substr(mark + 1));
    EXPECT_EQ(page.substr(0, mark),
              "x&#60;y&#38;&#34;[z]|x<y&\"[z]|-1234567|-1234567|-12|-12|123456|123456|2.5|2.5|03/15/2024|03/15/2024|"
              "10:20:30|10:20:30|True|True|\n"
              "ab|ab|7|7|0|0|-5000000000|-5000000000|-20|-20|00/00/00|00/00/00|00:00:00|00:00:00|False|False|\n"
              "abc|abc|8|8|32767|32767|1099511627776|1099511627776|1234567|1234567|00/00/00|00/00/00|00:00:00|"
              "00:00:00|True|True|\n"
              "<b>\x8E|\x01<b>\x8E|0|0|0|0|0|0|-0.125|-0.125|00/00/00|00/00/00|00:00:00|00:00:00|False|False|\n"
              "||0|0|0|0|0|0|0|0|00/00/00|00/00/00|00:00:00|00:00:00|False|False|\n"
              "5|-1|False|False");
    for (int pass = 0; pass < 2; ++pass) EXPECT_EQ(site.Page("/logged.shtml"), "seen a|seen b|") << pass;
}

// A kept page's variable tag shows the variable as it is at each request:
// missing, made, changed, cleared, of another kind, after others are made
// and cleared.
TEST(Q7ServerWebDynamic, AVariableTagFollowsItsVariableAcrossRequests) {
    DatabaseLayout layout = ClinicLayout();
    layout.projectMethods.push_back({"SetW", "<>w:=\"a\""});
    layout.projectMethods.push_back({"DropW", "Clear variable(<>w)"});
    layout.projectMethods.push_back({"OtherW", "<>x1:=1\n<>x2:=2\n<>w:=5"});
    layout.projectMethods.push_back({"DropX", "Clear variable(<>x1)\nClear variable(<>x2)\n<>w:=True"});
    DynamicSite site(layout, {{"w.shtml", "<!--Q7VAR <>w-->|<!--Q7HTMLVAR <>w-->"}});
    ASSERT_NE(site.Port(), 0) << site.Output();
    EXPECT_EQ(site.Page("/w.shtml").substr(0, 31), "&lt;!--Q7VAR &#60;&#62;w--&gt; ");
    struct Case {
        const char *method, *shown;
    };
    for (const Case& k : {Case{"SetW", "a|a"}, Case{"DropW", "|"}, Case{"OtherW", "5|5"}, Case{"SetW", "a|a"},
                          Case{"DropX", "True|True"}, Case{"DropW", "|"}, Case{"SetW", "a|a"}}) {
        site.Status(std::string("/Q7ACTION/") + k.method);
        EXPECT_EQ(site.Page("/w.shtml"), k.shown) << k.method;
    }
}

// A variable tag written like one before it shows what the variable holds
// after whatever ran between them: an expression, a condition, a method
// tag, a loop over a method, an included page, a pass of a loop.
TEST(Q7ServerWebDynamic, AVariableTagLikeAnEarlierOneShowsWhatRanBetween) {
    const std::string shown = "<!--Q7VAR <>counted-->|";
    const std::string page = shown + shown + "<!--Q7VAR Counter-->|" + shown + "<!--Q7IF Counter--><!--Q7ENDIF-->" +
                             shown + "<!--Q7SCRIPT/Counter-->|" + shown + "<!--Q7LOOP Counter--><!--Q7ENDLOOP-->" +
                             shown + "<!--Q7INCLUDE count.shtml-->|" + shown +
                             "<!--Q7SCRIPT/SelectPatients--><!--Q7LOOP [Patient]--><!--Q7VAR <>counted-->,"
                             "<!--Q7VAR Counter-->;<!--Q7ENDLOOP-->" + shown;
    DynamicSite site(ClinicLayout(),
                     {{"again.shtml", page}, {"count.shtml", "<!--Q7SCRIPT/Counter-->:<!--Q7VAR <>counted-->"}});
    ASSERT_NE(site.Port(), 0) << site.Output();
    const auto expected = [](int n) {
        const auto at = [n](int k) { return std::to_string(n + k); };
        return at(0) + "|" + at(0) + "|False|" + at(1) + "|" + at(2) + "|False|" + at(3) + "|" + at(4) + "|False:" +
               at(5) + "|" + at(5) + "|" + at(5) + ",False;" + at(6) + ",False;" + at(7) + ",False;" + at(8) + "|";
    };
    // The second request runs the page as kept.
    EXPECT_EQ(site.Page("/again.shtml"), expected(0));
    EXPECT_EQ(site.Page("/again.shtml"), expected(8));
}

// The next request of a kept-alive connection sent while its web process
// sleeps in the page's method: the server saw that request's arrival while
// the process did not wait on the socket, and must still read it at once.
TEST(Q7ServerWebDynamic, ARequestSentWhileThePageBeforeItSleepsIsAnsweredAtOnce) {
    DatabaseLayout layout = ClinicLayout();
    layout.projectMethods.push_back({"Slow", "Delay process(Current process;30)\n<>counted:=<>counted+1\n$0:=\"slept\""});
    DynamicSite site(layout, {{"slow.shtml", "<!--Q7SCRIPT/Slow-->"}, {"count.shtml", "<!--Q7VAR <>counted-->"}});
    ASSERT_NE(site.Port(), 0) << site.Output();
    test_web::WebConnection c(uint16_t(site.Port()));
    ASSERT_TRUE(c.ok());
    for (int round = 1; round <= 2; ++round) {
        ASSERT_TRUE(c.Write("GET /slow.shtml HTTP/1.1\r\nHost: x\r\n\r\n"));
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        ASSERT_TRUE(c.Write("GET /count.shtml HTTP/1.1\r\nHost: x\r\n\r\n"));
        const auto slow = c.Read(5000);
        ASSERT_TRUE(slow) << round;
        EXPECT_EQ(slow->body, "slept");
        // Well within the keep-alive time-out, which would end the wait of a
        // process that missed the request.
        const auto count = c.Read(3000);
        ASSERT_TRUE(count) << round;
        EXPECT_EQ(count->body, std::to_string(round));
    }
}

TEST(Q7ServerWebDynamic, RunsMethodsFromUrlsAndAssignsOnlyPostedVariables) {
    DynamicSite site(ClinicLayout(),
                     {{"show.shtml", "<!--Q7VAR <>got-->"},
                      {"posted.shtml", "<!--Q7VAR <>gotV-->|<!--Q7VAR <>gotX-->|<!--Q7VAR <>gotY-->|<!--Q7VAR <>ok-->|"
                                       "<!--Q7VAR <>ip-->|<!--Q7VAR <>gotH-->|<!--Q7VAR <>counted-->"},
                      {"upload.shtml", "<!--Q7VAR <>size-->|<!--Q7VAR <>head-->"}});
    ASSERT_NE(site.Port(), 0) << site.Output();
    site.Status("/Q7ACTION/Keep/a/b?c=1");
    EXPECT_EQ(site.Page("/show.shtml"), "/a/b?c&#61;1");
    site.Status("/Q7ACTION/Method31CharactersLongAbcdefghiJKLMNOPQR");
    EXPECT_EQ(site.Page("/show.shtml"), "long");
    EXPECT_EQ(site.Status("/Q7ACTION/Closed"), "code:404");
    EXPECT_EQ(site.Status("/Q7ACTION/Missing"), "code:404");
    // An unidentified visitor is a guest in no group.
    EXPECT_TRUE(site.WaitForLine("unidentified web requests run as a guest in no group")) << site.Output();

    // Decoded values, an image button, OK; the refused names change nothing.
    site.Status("/Q7ACTION/Posted",
                "-d 'v=%41+b&img.x=3&img.y=4&OK=1&a{1}:=Quit&<>ip=changed&[Patient]Name=z&Counter(1)=2'"
                " -d 'h=%01<!--Q7SCRIPT/Counter-->'");
    EXPECT_EQ(site.Page("/posted.shtml"), "A b|3|4|1|orig|&#60;!--Q7SCRIPT/Counter--&#62;|0");

    const std::string file = ::testing::TempDir() + "/q7-upload-" + std::to_string(::getpid()) + ".bin";
    WriteFile(file, std::string("\x01\x02upload bytes", 14));
    site.Status("/Q7ACTION/Upload", "-F 'file=@" + file + ";filename=scan.bin'");
    std::remove(file.c_str());
    const std::string upload = site.Page("/upload.shtml");
    EXPECT_NE(upload.find("filename&#61;&#34;scan.bin&#34;"), std::string::npos) << upload;
    EXPECT_GT(std::stoi(upload.substr(0, upload.find('|'))), 14 + 40) << upload;
}

// A posted number takes the kind of the variable it lands in: a long
// integer keeps what stands before the decimal separator.
TEST(Q7ServerWebDynamic, APostedNumberTakesTheKindOfItsVariable) {
    DatabaseLayout layout = ClinicLayout();
    for (DatabaseLayout::ProjectMethod& m : layout.projectMethods)
        if (m.name == "COMPILER_WEB") m.text += "\nDeclare longint(n)\nr:=0.5";
    layout.projectMethods.push_back({"Number", "<>gotN:=n\n<>gotR:=r"});
    DynamicSite site(layout, {{"number.shtml", "<!--Q7VAR <>gotN-->|<!--Q7VAR <>gotR-->"}});
    ASSERT_NE(site.Port(), 0) << site.Output();
    struct Case {
        const char *posted, *shown;
    };
    for (const Case& k : {Case{"n=12.5&r=12.5", "12|12.5"}, Case{"n=-7.9&r=2", "-7|2"}, Case{"n=40&r=-0.25", "40|-0.25"}}) {
        site.Status("/Q7ACTION/Number", std::string("-d '") + k.posted + "'");
        EXPECT_EQ(site.Page("/number.shtml"), k.shown) << k.posted;
    }
}

TEST(Q7ServerWebDynamic, AuthenticatesBeforeAnyValueIsAssigned) {
    DatabaseLayout layout = ClinicLayout();
    layout.settingLongs = {{"wpas", -1, 1}, {"wpas", -2, 1}};
    DynamicSite site(layout, {{"show.shtml", "<!--Q7VAR <>gotV-->"}},
                     {{"Designer", "root"}, {"Administrator", "admin"}, {"clerk", "pw"}});
    ASSERT_NE(site.Port(), 0) << site.Output();
    // A wrong password: refused, counted, and the posted value never assigned.
    EXPECT_EQ(site.Status("/Q7ACTION/Posted", "-u clerk:bad -d 'v=wrong'"), "code:401");
    EXPECT_EQ(site.Page("/show.shtml"), "");
    EXPECT_EQ(site.Status("/Q7ACTION/Posted", "-d 'v=anonymous'"), "code:401");
    // The third refusal at an address is answered after a wait.
    EXPECT_EQ(site.Status("/Q7ACTION/Posted", "-u clerk:bad2"), "code:401");
    const auto start = Clock::now();
    EXPECT_EQ(site.Status("/Q7ACTION/Posted", "-u clerk:bad3"), "code:401");
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(900));
    EXPECT_EQ(site.Status("/Q7ACTION/Posted", "-u clerk:pw -d 'v=right'"), "code:404");
    EXPECT_EQ(site.Page("/show.shtml"), "right");
    // A method of a group the user is not in is refused.
    EXPECT_EQ(site.Status("/Q7ACTION/Grouped", "-u clerk:pw"), "code:404");
    EXPECT_EQ(site.Page("/show.shtml"), "right");
    EXPECT_TRUE(site.WaitForLine("refused login of \"clerk\" from 127.0.0.1")) << site.Output();
    EXPECT_EQ(site.Output().find("bad"), std::string::npos) << site.Output();
}

TEST(Q7ServerWebDynamic, BracketTagsLeaveScriptsAloneAndInsertedBracketsInert) {
    DatabaseLayout layout = ClinicLayout();
    layout.settingLongs = {{"wvar", -1, 0}};
    layout.startupMethod += "\n<>br:=\"[<>v]\"";
    DynamicSite site(layout, {{"b.shtml", "<script>var a=[1];</script>[<>v]<!--Q7VAR <>v-->[<>br]"}});
    ASSERT_NE(site.Port(), 0) << site.Output();
    EXPECT_EQ(site.Page("/b.shtml"), "<script>var a=[1];</script>x&#60;y<!--Q7VAR <>v-->&#91;&#60;&#62;v&#93;");
}

// An unidentified visitor is in none of the groups of a structure with
// users: a loop over a table of a group shows none of its records, only the
// refusal, and a method of a group does not run from a tag; the same loop
// over an open table runs.
TEST(Q7ServerWebDynamic, AVisitorReachesNoTableOrMethodOfAGroup) {
    DatabaseLayout layout = ClinicLayout();
    TableLayout guarded{"Record", {{"Secret", FieldType::alpha}}};
    guarded.loadGroup = 1;
    layout.tables.push_back(guarded);
    layout.startupMethod += "\nCreate record([Record])\n[Record]Secret:=\"hidden\"\nSave record([Record])\n"
                            "Unload record([Record])";
    layout.projectMethods.push_back({"SelectRecords", "All records([Record])"});
    DynamicSite site(layout, {{"guarded.shtml", "<!--Q7SCRIPT/SelectRecords--><!--Q7LOOP [Record]-->"
                                                "<!--Q7VAR [Record]Secret--><!--Q7ENDLOOP-->|"
                                                "<!--Q7SCRIPT/SelectPatients--><!--Q7LOOP [Patient]-->"
                                                "<!--Q7VAR [Patient]Name-->,<!--Q7ENDLOOP-->|"
                                                "<!--Q7SCRIPT/Grouped-->|<!--Q7VAR <>gotV-->."}},
                     {{"Designer", "root"}, {"Administrator", "admin"}, {"clerk", "pw"}});
    ASSERT_NE(site.Port(), 0) << site.Output();
    const std::string page = site.Page("/guarded.shtml");
    EXPECT_EQ(page.find("hidden"), std::string::npos) << page;
    EXPECT_NE(page.find("&lt;!--Q7LOOP [Record]--&gt; : "), std::string::npos) << page;
    EXPECT_NE(page.find("|Al,Bo,Cy,|"), std::string::npos) << page;
    EXPECT_NE(page.find("|."), std::string::npos) << page;
    EXPECT_EQ(page.find("grouped"), std::string::npos) << page;
}

// A picture in a value tag becomes an image element whose URL names the
// field and record; the image URL of a record without a picture, of a
// field of another type or of a picture variable answers not found.
TEST(Q7ServerWebDynamic, PicturesInValueTagsBecomeImageElementsOfTheirRecords) {
    DatabaseLayout layout = ClinicLayout();
    layout.tables.push_back({"Scan", {{"Photo", FieldType::picture}, {"Label", FieldType::alpha}}});
    layout.startupMethod += "\nDeclare picture(<>pic)\nCreate record([Scan])\n[Scan]Label:=\"empty\"\n"
                            "Save record([Scan])\nUnload record([Scan])";
    layout.projectMethods.push_back({"SelectScans", "All records([Scan])"});
    DynamicSite site(layout, {{"pictures.shtml", "<!--Q7VAR <>pic-->|<!--Q7SCRIPT/SelectScans-->"
                                                 "<!--Q7LOOP [Scan]--><!--Q7VAR [Scan]Photo--><!--Q7ENDLOOP-->"}});
    ASSERT_NE(site.Port(), 0) << site.Output();
    const std::string page = site.Page("/pictures.shtml");
    static const std::regex element("<IMG SRC=\"(/Q7ImgField/0\\.0\\.-1-[0-9]+)\" alt=\"Image Field\">\\|"
                                    "<IMG SRC=\"(/Q7ImgField/2\\.1\\.0-[0-9]+)\" alt=\"Image Field\">");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(page, m, element)) << page;
    EXPECT_EQ(site.Status(m[1].str()), "code:404");
    EXPECT_EQ(site.Status(m[2].str()), "code:404");
    EXPECT_EQ(site.Status("/Q7ImgField/2.2.0-1"), "code:404");
    EXPECT_EQ(site.Status("/Q7ImgField/2.1"), "code:404");
}

// A value tag naming a command alone shows what the command answers, not a
// variable of that name.
TEST(Q7ServerWebDynamic, AValueTagNamingACommandShowsItsAnswer) {
    DynamicSite site(ClinicLayout(), {{"date.shtml", "<!--Q7VAR Current date-->|<!--Q7VAR <>v-->"}});
    ASSERT_NE(site.Port(), 0) << site.Output();
    const std::string page = site.Page("/date.shtml");
    EXPECT_TRUE(std::regex_match(page, std::regex("[0-9]+/[0-9]+/[0-9]+\\|x&#60;y"))) << page;
}

// A drawn picture kept in a record's field is sent to a browser as a JPEG
// of its pixels: left half red, right half blue; the same picture of a
// table the visitor's groups may not load is not sent.
TEST(Q7ServerWebDynamic, ADrawnPictureInAFieldIsSentAsAJpegOfItsPixels) {
    media::Image image;
    image.width = 32;
    image.height = 16;
    image.pixels.resize(size_t(image.width) * size_t(image.height));
    for (int32_t y = 0; y < image.height; ++y)
        for (int32_t x = 0; x < image.width; ++x)
            image.At(x, y) = x < 16 ? media::MakeArgb(255, 255, 0, 0) : media::MakeArgb(255, 0, 0, 255);
    std::vector<uint8_t> pict;
    ASSERT_EQ(media::ImageToPict(image, &pict), media::kMediaNoError);
    ASSERT_EQ(media::SubtypeOfPictureBytes(pict), 0u) << "the picture must be one the server draws";
    DatabaseLayout layout = ClinicLayout();
    layout.tables.push_back({"Scan", {{"Photo", FieldType::picture}}});
    // The same picture in a table only a group may load.
    TableLayout vault{"Vault", {{"Photo", FieldType::picture}}};
    vault.loadGroup = 1;
    layout.tables.push_back(vault);
    layout.startupMethod += "\nDeclare BLOB(vB)\nDocument to BLOB(\"scan.pct\";vB)\nSet clipboard data(\"PICT\";vB)\n"
                            "Get picture from clipboard(vP)\nCreate record([Scan])\n[Scan]Photo:=vP\n"
                            "Save record([Scan])\nUnload record([Scan])\nCreate record([Vault])\n[Vault]Photo:=vP\n"
                            "Save record([Vault])\nUnload record([Vault])";
    DynamicSite site(layout, {{"../scan.pct", std::string(pict.begin(), pict.end())}},
                     {{"Designer", "root"}, {"Administrator", "admin"}, {"clerk", "pw"}});
    ASSERT_NE(site.Port(), 0) << site.Output();
    // A visitor outside the vault's group gets the not-found page.
    EXPECT_EQ(site.Status("/Q7ImgField/3.1.0-1"), "code:404") << site.Output();
    EXPECT_EQ(site.Status("/Q7ImgField/2.1.0-1", "-D " + site.Folder() + "/headers"), "code:200") << site.Output();
    std::ifstream headers(site.Folder() + "/headers");
    const std::string head((std::istreambuf_iterator<char>(headers)), std::istreambuf_iterator<char>());
    EXPECT_NE(head.find("Content-Type: image/jpeg"), std::string::npos) << head;
    const std::string jpeg = site.Curl("", "/Q7ImgField/2.1.0-1");
    const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(jpeg.data()), jpeg.size());
    ASSERT_EQ(media::SubtypeOfPictureBytes(bytes), media::kSubtypeJpeg);
    std::vector<uint8_t> back;
    ASSERT_EQ(media::ImportPictureBytes(media::kSubtypeJpeg, bytes, &back), media::kMediaNoError);
    media::Image seen;
    ASSERT_EQ(media::PictToImage(back, &seen), media::kMediaNoError);
    ASSERT_EQ(seen.width, 32);
    ASSERT_EQ(seen.height, 16);
    const auto near = [](media::Argb p, int r, int b) {
        return std::abs(media::RedOf(p) - r) < 40 && media::GreenOf(p) < 40 && std::abs(media::BlueOf(p) - b) < 40;
    };
    EXPECT_TRUE(near(seen.At(4, 8), 255, 0)) << std::hex << seen.At(4, 8);
    EXPECT_TRUE(near(seen.At(27, 8), 0, 255)) << std::hex << seen.At(27, 8);
}

// A browser runs a page whose script posts its own form to a method and
// then shows the page the method's work made.
TEST(Q7ServerWebDynamic, ABrowserPostsItsFormToAMethodAndShowsTheAnswer) {
    if (RunShell("command -v chromium").empty()) GTEST_SKIP() << "chromium is not installed (scripts/install-deps adds it)";
    const std::string form =
        "<html><body><form id=\"f\" action=\"/Q7ACTION/Posted\" method=\"post\">"
        "<input name=\"v\" value=\"sent by the browser\"></form><div id=\"answer\">waiting</div><script>"
        "const f=document.getElementById('f');"
        "fetch(f.action,{method:'POST',body:new URLSearchParams(new FormData(f))})"
        ".then(()=>fetch('/show.shtml')).then(r=>r.text())"
        ".then(t=>{document.getElementById('answer').textContent='answer:'+t;});"
        "</script></body></html>";
    DynamicSite site(ClinicLayout(), {{"form.html", form}, {"show.shtml", "<!--Q7VAR <>gotV-->"}});
    ASSERT_NE(site.Port(), 0) << site.Output();
    ScratchFolder profile("chromium");
    const std::string dom = RunShell("HOME='" + profile.Path() + "' timeout 90 chromium --headless --no-sandbox "
                                     "--disable-gpu --no-first-run --virtual-time-budget=10000 --user-data-dir='" +
                                     profile.Join("data") + "' --dump-dom http://127.0.0.1:" +
                                     std::to_string(site.Port()) + "/form.html");
    EXPECT_NE(dom.find("<div id=\"answer\">answer:sent by the browser</div>"), std::string::npos) << dom;
}

TEST(Q7ServerWebDynamic, AnAuthenticationMethodAnsweringFalseRefuses) {
    DatabaseLayout layout = ClinicLayout();
    layout.databaseMethods = {{8, "$0:=($5=\"friend\")"}};
    layout.settingLongs = {{"wpas", -2, 1}};
    DynamicSite site(layout, {{"show.shtml", "<!--Q7VAR <>got-->"}});
    ASSERT_NE(site.Port(), 0) << site.Output();
    EXPECT_EQ(site.Status("/Q7ACTION/Keep/no", "-u stranger:x"), "code:401");
    EXPECT_EQ(site.Page("/show.shtml"), "");
    EXPECT_EQ(site.Status("/Q7ACTION/Keep/yes", "-u friend:x"), "code:404");
    EXPECT_EQ(site.Page("/show.shtml"), "/yes");
}

// With the debug log on, a request's URL, and the web authentication and
// web connection methods run for it, are entries of their own.
TEST(Q7ServerWebDynamic, TheDebugLogRecordsTheWebCalls) {
    DatabaseLayout layout = ClinicLayout();
    layout.startupMethod += "\nSet database parameter([Patient];34;1)";
    layout.databaseMethods = {{6, "<>got:=$1"}, {8, "$0:=(1=1)"}};
    std::string log;
    {
        DynamicSite site(layout, {{"show.shtml", "<!--Q7VAR <>got-->"}});
        ASSERT_NE(site.Port(), 0) << site.Output();
        site.Page("/Q7CGI/hello");
        EXPECT_EQ(site.Page("/show.shtml"), "/Q7CGI/hello");
        std::ifstream in(std::filesystem::path(site.Folder()) / "var" / "Q7DebugLog.txt", std::ios::binary);
        log.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    static const std::regex connection(
        "[0-9]+ \\[[0-9]+\\] webUrl: /Q7CGI/hello\r\n"
        "[0-9]+ \\[[0-9]+\\] onWebAuthentificationCall: /Q7CGI/hello\r\n"
        "[0-9]+ \\[[0-9]+\\] end_onWebAuthentificationCall\r\n"
        "[0-9]+ \\[[0-9]+\\] onWebConnectionCall: /Q7CGI/hello\r\n"
        "[0-9]+ \\[[0-9]+\\] end_onWebConnectionCall\r\n"
        "[0-9]+ \\[[0-9]+\\] end_webUrl\r\n");
    EXPECT_TRUE(std::regex_search(log, connection)) << log;
}


// Contextual sessions: the first request starts a session process, which
// runs the web connection method and keeps its process variables; later
// requests name it by its id and page serial ("/%23%23id.page") and run in
// it. A session answers only the client that made it.
class WebSession : public ::testing::Test {
protected:
    static DatabaseLayout Layout() {
        DatabaseLayout layout = ClinicLayout();
        layout.settingLongs = {{"wcgi", -1, 0}};
        layout.databaseMethods = {{6, "vVisits:=100"}};
        layout.projectMethods.push_back({"Visit", "vVisits:=vVisits+1\nSend HTML text(\"visits=\"+Value to text(vVisits))"});
        layout.projectMethods.push_back({"Shut", "vVisits:=-1", 0x08});
        return layout;
    }
    // The id of the session a first request started: its redirection.
    static std::string SessionOfAnswer(const std::string& headers) {
        std::smatch m;
        static const std::regex location("Location: /Q7[A-Za-z]+/[^\r\n]*%23%23([0-9]+)\\.0");
        return std::regex_search(headers, m, location) ? m[1].str() : std::string();
    }
    static std::string Suffix(const std::string& id, int page) {
        return "/%23%23" + id + "." + std::to_string(page);
    }
};

TEST_F(WebSession, ASessionRunsItsRequestsAndKeepsItsVariables) {
    DynamicSite site(Layout(), {{"index.html", "home"}, {"show.shtml", "[<!--Q7VAR vVisits-->]"}});
    ASSERT_NE(site.Port(), 0) << site.Output();
    // "/" opens a session and sends the browser to its home.
    const std::string first = site.Curl("-i", "/");
    const std::string id = SessionOfAnswer(first);
    ASSERT_FALSE(id.empty()) << first << site.Output();
    EXPECT_EQ(first.substr(0, 12), "HTTP/1.1 302") << first;
    EXPECT_EQ(site.Page("/Q7Home" + Suffix(id, 0)), "home");
    // Methods run in the session: its connection method's value grows.
    EXPECT_EQ(site.Page("/Q7Method/Visit" + Suffix(id, 0)), "visits=101");
    EXPECT_EQ(site.Page("/Q7Method/Visit" + Suffix(id, 1)), "visits=102");
    // A page's tags read the session's variables.
    EXPECT_EQ(site.Page("/Q7file/show.shtml" + Suffix(id, 2)), "[102]");
    // An old page serial answers the out-of-sequence page; the method still ran.
    EXPECT_EQ(site.Status("/Q7Method/Visit" + Suffix(id, 0)), "code:200");
    EXPECT_EQ(site.Page("/Q7file/show.shtml" + Suffix(id, 3)), "[103]");
    // A method closed to the web runs in no session, and the session stays.
    EXPECT_EQ(site.Status("/Q7Method/Shut" + Suffix(id, 4)), "code:404");
    EXPECT_EQ(site.Page("/Q7file/show.shtml" + Suffix(id, 4)), "[103]");

    // Another browser has a session of its own, with its own variables.
    const std::string other = SessionOfAnswer(site.Curl("-i", "/"));
    ASSERT_FALSE(other.empty());
    EXPECT_NE(other, id);
    EXPECT_EQ(site.Page("/Q7Method/Visit" + Suffix(other, 0)), "visits=101");
    EXPECT_EQ(site.Page("/Q7file/show.shtml" + Suffix(id, 5)), "[103]");
    // A method URL without a session opens one at that URL.
    const std::string direct = site.Curl("-i", "/Q7Method/Visit");
    const std::string third = SessionOfAnswer(direct);
    ASSERT_FALSE(third.empty()) << direct;
    EXPECT_NE(direct.find("Location: /Q7Method/Visit/%23%23" + third + ".0"), std::string::npos) << direct;
}

TEST_F(WebSession, ASessionAnswersOnlyTheClientThatMadeIt) {
    DynamicSite site(Layout(), {{"index.html", "home"}, {"show.shtml", "[<!--Q7VAR vVisits-->]"}});
    ASSERT_NE(site.Port(), 0) << site.Output();
    const std::string owner = "-u friend:right";
    const std::string id = SessionOfAnswer(site.Curl("-i " + owner, "/"));
    ASSERT_FALSE(id.empty()) << site.Output();
    // Another address, user or password naming the session gets a session
    // of its own (its first answer sends it there), and this one is untouched.
    for (const std::string& intruder : {std::string("--interface 127.0.0.2 -u friend:right"),
                                        std::string("-u other:right"), std::string("-u friend:wrong"),
                                        std::string("")}) {
        const std::string answer = site.Curl("-i " + intruder, "/Q7Method/Visit" + Suffix(id, 0));
        const std::string theirs = SessionOfAnswer(answer);
        EXPECT_FALSE(theirs.empty()) << intruder << ": " << answer;
        EXPECT_NE(theirs, id) << intruder;
    }
    EXPECT_EQ(site.Curl(owner, "/Q7file/show.shtml" + Suffix(id, 0)), "[100]");
}

// A session starts only for a request its authentication grants, and what
// it was refused for reaches no session.
TEST_F(WebSession, ARefusedRequestOpensNoSessionAndReachesNone) {
    DatabaseLayout layout = Layout();
    layout.databaseMethods = {{6, "vVisits:=100"}, {8, "$0:=($5=\"friend\")"}};
    layout.settingLongs.push_back({"wpas", -2, 1});
    DynamicSite site(layout, {{"index.html", "home"}, {"show.shtml", "[<!--Q7VAR vVisits-->]"}});
    ASSERT_NE(site.Port(), 0) << site.Output();
    EXPECT_EQ(site.Status("/", "-u stranger:x"), "code:401");
    const std::string id = SessionOfAnswer(site.Curl("-i -u friend:x", "/"));
    ASSERT_FALSE(id.empty()) << site.Output();
    EXPECT_EQ(site.Page("/Q7Method/Visit" + Suffix(id, 0)).find("visits"), std::string::npos);
    EXPECT_EQ(site.Curl("-u friend:x", "/Q7Method/Visit" + Suffix(id, 0)), "visits=101");
    EXPECT_EQ(site.Status("/Q7Method/Visit" + Suffix(id, 1), "-u stranger:x"), "code:401");
    EXPECT_EQ(site.Curl("-u friend:x", "/Q7file/show.shtml" + Suffix(id, 1)), "[101]");
}

// A form posted to a session is applied to the session's variables before
// its method runs there; a session that hears nothing for its time-out
// ('tim!', in ticks) ends, and its id then names nothing.
TEST_F(WebSession, APostedFormRunsInTheSessionWhichEndsAtItsTimeOut) {
    DatabaseLayout layout = Layout();
    layout.settingLongs.push_back({"tim!", -1, 90});
    DynamicSite site(layout, {{"index.html", "home"}});
    ASSERT_NE(site.Port(), 0) << site.Output();
    const std::string id = SessionOfAnswer(site.Curl("-i", "/"));
    ASSERT_FALSE(id.empty()) << site.Output();
    EXPECT_EQ(site.Curl("-d 'vVisits=40'", "/Q7Method/Visit" + Suffix(id, 0)), "visits=41");
    EXPECT_EQ(site.Page("/Q7Method/Visit" + Suffix(id, 1)), "visits=42");
    // The statistics count the session's end.
    std::string statistics;
    for (int i = 0; i < 200; ++i) {
        statistics = site.Page("/Q7STATS");
        if (statistics.find("Context processes ended: 1") != std::string::npos) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_NE(statistics.find("Context processes started: 1"), std::string::npos) << statistics;
    EXPECT_NE(statistics.find("Context processes ended: 1"), std::string::npos) << statistics;
    // Its id names nothing now: the request opens a new session.
    const std::string again = SessionOfAnswer(site.Curl("-i", "/Q7Method/Visit" + Suffix(id, 2)));
    EXPECT_FALSE(again.empty());
    EXPECT_NE(again, id);
}

// A session's page keeps the browser in the session: its links to pages
// name them through "/Q7file/" with the session's suffix, its pictures come
// through "/Q7Bin/", and other sites and mail are left alone. Known by its
// cookie (the default), the page's links are relative under a base that
// names the session.
TEST_F(WebSession, ASessionsLinksKeepTheBrowserInTheSession) {
    const std::string page = "<html><head><title>t</title></head><body><a href=\"next.html#top\">n</a>"
                             "<img src=\"/img/a.gif\"><a href=\"mailto:desk@clinic\">m</a>"
                             "<a href=\"http://example.org/\">o</a><a href=\"/Q7METHOD/Visit\">v</a></body></html>";
    const std::vector<std::pair<std::string, std::string>> pages = {
        {"index.html", "home"}, {"dir/page.html", page}, {"dir/next.html", "next"}, {"img/a.gif", "GIF89a-bytes"}};
    for (const bool cookies : {false, true}) {
        DatabaseLayout layout = Layout();
        if (!cookies) layout.settingLongs.push_back({"cook", -1, 0});
        DynamicSite site(layout, pages);
        ASSERT_NE(site.Port(), 0) << site.Output();
        const std::string id = SessionOfAnswer(site.Curl("-i", "/"));
        ASSERT_FALSE(id.empty()) << site.Output();
        const std::string written = site.Page("/Q7file/dir/page.html" + Suffix(id, 0));
        const std::string links = "<a href=\"mailto:desk@clinic\">m</a><a href=\"http://example.org/\">o</a>";
        if (!cookies) {
            EXPECT_EQ(written, "<html><head><title>t</title></head><body><a href=\"/Q7file/dir/next.html" +
                                   Suffix(id, 1) + "#top\">n</a><img src=\"/Q7Bin/_/img/a.gif\">" + links +
                                   "<a href=\"/Q7METHOD/Visit" + Suffix(id, 1) + "\">v</a></body></html>")
                << written;
            EXPECT_EQ(site.Page("/Q7file/dir/next.html" + Suffix(id, 1)), "next");
            EXPECT_EQ(site.Page("/Q7METHOD/Visit" + Suffix(id, 2)), "visits=101");
        } else {
            const std::string base = "http://127.0.0.1:" + std::to_string(site.Port()) + Suffix(id, 1) + "/";
            EXPECT_EQ(written, "<html><head><BASE HREF=\"" + base + "\">\r\n<title>t</title></head><body>"
                                   "<a href=\"Q7file/dir/next.html#top\">n</a><img src=\"Q7Bin/_/img/a.gif\">" +
                                   links + "<a href=\"Q7METHOD/Visit\">v</a></body></html>")
                << written;
            // What the browser makes of them under the base.
            EXPECT_EQ(site.Page(Suffix(id, 1) + "/Q7file/dir/next.html"), "next");
            EXPECT_EQ(site.Page(Suffix(id, 2) + "/Q7METHOD/Visit"), "visits=101");
            EXPECT_EQ(site.Page(Suffix(id, 3) + "/Q7Bin/_/img/a.gif"), "GIF89a-bytes");
        }
        // A picture of a page needs no session, and opens none.
        EXPECT_EQ(site.Page("/Q7Bin/_/img/a.gif"), "GIF89a-bytes");
        EXPECT_EQ(site.Curl("--path-as-is", "/Q7Bin/_/../../etc/passwd").find("root:"), std::string::npos);
        EXPECT_EQ(site.Status("/Q7Bin/_/../../img/a.gif", "--path-as-is"), "code:200");
    }
}

// A session's pages read its data with the rights of the user who opened
// it: the same page of a table and a method of a group shows the guarded
// record and runs the method for the Designer's session only.
TEST_F(WebSession, ASessionsPageHasTheRightsOfItsUser) {
    DatabaseLayout layout = Layout();
    TableLayout guarded{"Record", {{"Secret", FieldType::alpha}}};
    guarded.loadGroup = 1;
    layout.tables.push_back(guarded);
    layout.startupMethod += "\nCreate record([Record])\n[Record]Secret:=\"hidden\"\nSave record([Record])\n"
                            "Unload record([Record])";
    layout.projectMethods.push_back({"SelectRecords", "All records([Record])"});
    layout.settingLongs.push_back({"wpas", -1, 1});
    layout.settingLongs.push_back({"wpas", -2, 1});
    DynamicSite site(layout,
                     {{"index.html", "home"},
                      {"guarded.shtml", "<!--Q7SCRIPT/SelectRecords--><!--Q7LOOP [Record]-->"
                                        "<!--Q7VAR [Record]Secret--><!--Q7ENDLOOP-->|"
                                        "<!--Q7SCRIPT/Grouped-->|<!--Q7VAR <>gotV-->."}},
                     {{"Designer", "root"}, {"Administrator", "admin"}, {"clerk", "pw"}});
    ASSERT_NE(site.Port(), 0) << site.Output();
    const std::string clerk = SessionOfAnswer(site.Curl("-i -u clerk:pw", "/"));
    ASSERT_FALSE(clerk.empty()) << site.Output();
    const std::string refused = site.Curl("-u clerk:pw", "/Q7file/guarded.shtml" + Suffix(clerk, 0));
    EXPECT_EQ(refused.find("hidden"), std::string::npos) << refused;
    EXPECT_EQ(refused.find("grouped"), std::string::npos) << refused;
    const std::string designer = SessionOfAnswer(site.Curl("-i -u Designer:root", "/"));
    ASSERT_FALSE(designer.empty()) << site.Output();
    const std::string shown = site.Curl("-u Designer:root", "/Q7file/guarded.shtml" + Suffix(designer, 0));
    EXPECT_NE(shown.find("hidden|"), std::string::npos) << shown;
    EXPECT_NE(shown.find("|grouped."), std::string::npos) << shown;
}

}  // namespace q7server_web_dynamic
