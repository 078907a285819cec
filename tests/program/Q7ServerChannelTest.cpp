// The channel and document commands run by the real q7server's start-up
// method: documents opened, written through the output map and read back
// through the input map, checked byte by byte; variables frames and
// variables documents; a serial channel on a pseudo-terminal the test holds
// the other end of (the port named in "Q7.INI"), its speed and framing read
// back with tcgetattr; a record sent by one process and received by another
// over two pseudo-terminals the test joins; and a C plug-in driving a port
// through the serial functions the program exports.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "tests/program/ProgramDatabase.h"
#include "tests/program/ProgramRunner.h"
#include "platform/toolbox/FourCharCode.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"
#include "tests/support/PseudoTerminal.h"
#include "tests/support/PluginBundles.h"

// A namespace of its own: the tests of this folder compile in one batch.
namespace q7server_channel {

using namespace program_test;

constexpr int32_t kDone = -1234567;

#ifdef Q7_SANITIZED
constexpr int kSlowness = 8;
#else
constexpr int kSlowness = 1;
#endif
Ms Within(int ms) { return Ms(ms * kSlowness); }

std::vector<uint8_t> Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<int32_t> Longs(const std::string& path) {
    const std::vector<uint8_t> bytes = Bytes(path);
    std::vector<int32_t> out(bytes.size() / 4);
    if (!out.empty()) std::memcpy(out.data(), bytes.data(), out.size() * 4);
    return out;
}

// The bytes as od prints them: two hexadecimal digits each, spaced.
std::string Dump(const std::vector<uint8_t>& bytes) {
    std::string out;
    for (const uint8_t b : bytes) {
        char two[4];
        std::snprintf(two, sizeof two, "%02x", b);
        if (!out.empty()) out += ' ';
        out += two;
    }
    return out;
}
std::string Dump(const std::string& text) { return Dump(std::vector<uint8_t>(text.begin(), text.end())); }

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Lines that append 1 or 0 as the condition holds, or a number.
std::string Put(const std::string& condition) {
    return "If (" + condition + ")\nLongint to BLOB(1;vOut;2;*)\nElse\nLongint to BLOB(0;vOut;2;*)\nEnd if\n";
}
std::string PutLong(const std::string& expression) { return "Longint to BLOB(" + expression + ";vOut;2;*)\n"; }
// The results so far written out, and the last line.
std::string Flush(const std::string& results) { return "BLOB to document(\"" + results + "\";vOut)\n"; }
std::string Finish(const std::string& results) { return PutLong(std::to_string(kDone)) + Flush(results); }

std::string Replace(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) text.replace(at, from.size(), to);
    return text;
}

// A database in a scratch folder, its program beside it, its method's
// results file, and the "Q7.INI" of its settings.
struct Site {
    explicit Site(const std::string& name) : folder(name) {
        EXPECT_TRUE(InstallProgram(Bin()));
        std::filesystem::create_directories(folder.Join("db"));
        std::filesystem::create_directories(folder.Join("ini"));
        std::filesystem::create_directories(Out());
    }
    std::string Bin() const { return folder.Join("bin"); }
    std::string Structure() const { return folder.Join("db/Clinic.Q7B"); }
    std::string Results() const { return folder.Join("results.bin"); }
    std::string Out() const { return folder.Join("out"); }
    void Settings(const std::string& lines) const {
        std::ofstream(folder.Join("ini/Q7.INI")) << "[Q7_Server]\n" << lines;
    }
    std::vector<std::string> Environment() const {
        return {"Q7_SERVER_ADDRESS=127.0.0.1", "Q7_SERVER_PORT=0", "Q7_INI_DIR=" + folder.Join("ini")};
    }
    ScratchFolder folder;
};

// The method's results once it wrote its last one; empty when the program
// ended or the time passed first.
std::vector<int32_t> AwaitResults(RunningProgram& server, const std::string& path, Ms within) {
    const auto end = Clock::now() + within;
    while (Clock::now() < end) {
        const std::vector<int32_t> longs = Longs(path);
        if (!longs.empty() && longs.back() == kDone) return longs;
        if (!server.WaitForLine("\x01", Ms(20)) && server.WaitForExit(Ms(0))) break;
    }
    return {};
}

void Stop(RunningProgram& server) {
    server.Signal(SIGTERM);
    EXPECT_EQ(server.WaitForExit(Within(20000)), std::optional<int>(0)) << server.Stderr();
}

DatabaseLayout Clinic() {
    DatabaseLayout layout;
    layout.tables = {{"Patient", {{"Name", FieldType::alpha}, {"Age", FieldType::longInteger}, {"Notes", FieldType::text}}},
                     {"Visit", {{"Day", FieldType::longInteger}}}};
    // The error handler keeps the code of the last error.
    layout.projectMethods = {{"Catcher", "<>vErr:=Error\n"}};
    return layout;
}

// --- documents ------------------------------------------------------------------

// A translation map: the identity but for the pairs given.
std::vector<uint8_t> Map(std::initializer_list<std::pair<uint8_t, uint8_t>> changes) {
    std::vector<uint8_t> map(256);
    for (int i = 0; i < 256; ++i) map[size_t(i)] = uint8_t(i);
    for (const auto& [from, to] : changes) map[from] = to;
    return map;
}

const char* const kDocumentsMethod = R"(Declare BLOB(vOut)
On err call("Catcher")
<>vErr:=0
Send packet("")
PUT(OK=1)
vDoc:=Create document("DIR/t.txt")
PUTLONG(OK)
PUTLONG(vDoc)
Send packet(vDoc;"abc"+Character(13)+Character(10)+"xyz")
PUT(OK=1)
Close document(vDoc)
vDoc:=Open document("DIR/t.txt")
Receive packet(vDoc;vT;Character(13)+Character(10))
PUT((OK=1) & (vT="abc"))
Receive packet(vDoc;vT;"")
PUT((OK=1) & (vT=""))
Receive packet(vDoc;vT;3)
PUT((OK=1) & (vT="xyz"))
Receive packet(vDoc;vT;Character(13))
PUT((OK=0) & (vT=""))
Close document(vDoc)
vDoc:=Open document("DIR/t.txt";3)
PUTLONG(OK)
PUTLONG(vDoc)
Use ASCII map("DIR/out.map";0)
PUT(OK=1)
Use ASCII map("DIR/in.map";1)
PUT(OK=1)
vDoc:=Create document("DIR/m.txt")
Send packet(vDoc;"abc")
Close document(vDoc)
vDoc:=Open document("DIR/m.txt")
Receive packet(vDoc;vT;3)
PUT(vT="abc")
Close document(vDoc)
Use ASCII map(*;1)
vDoc:=Open document("DIR/m.txt")
Receive packet(vDoc;vT;3)
PUT(vT="Abc")
Close document(vDoc)
vDoc:=Create document("DIR/t.txt")
PUT(OK=1)
Close document(vDoc)
Delete document("DIR/none.txt")
PUTLONG(OK)
PUTLONG(<>vErr)
<>vErr:=0
Map file types("ABCD";"abcd")
PUTLONG(<>vErr)
<>vErr:=0
vDoc:=Open document("")
PUTLONG(OK)
PUTLONG(vDoc)
vDoc:=Append document("DIR/m.txt")
Send packet(vDoc;"d")
Close document(vDoc)
PUTLONG(<>vErr)
)";

std::string MethodOf(const char* text, const Site& site) {
    std::string m = Replace(text, "DIR", site.Out());
    std::string out;
    for (const std::string& line : method_runner::SplitLines(m)) {
        if (line.rfind("PUTLONG(", 0) == 0)
            out += PutLong(line.substr(8, line.size() - 9));
        else if (line.rfind("PUT(", 0) == 0)
            out += Put(line.substr(4, line.size() - 5));
        else if (line == "FLUSH")
            out += Flush(site.Results());
        else if (!line.empty())
            out += line + "\n";
    }
    return out + Finish(site.Results());
}

TEST(Q7ServerChannel, DocumentsPassTheirTextsThroughTheMapsAndCloseWhereTheyShould) {
    Site site("q7server-channel-documents");
    WriteFile(site.Out() + "/out.map", Map({{'a', 'A'}}));
    WriteFile(site.Out() + "/in.map", Map({{'A', 'a'}}));
    DatabaseLayout layout = Clinic();
    layout.startupMethod = MethodOf(kDocumentsMethod, site);
    MakeDatabase(site.Structure(), layout);
    RunningProgram server(site.Bin(), {site.Structure()}, site.Environment());
    std::vector<int32_t> got = AwaitResults(server, site.Results(), Within(30000));
    // A document reference is a file reference: not 0, whichever it is.
    if (got.size() > 2 && got[2] > 0) got[2] = 1;
    const std::vector<int32_t> expected{1,            // an empty text needs no channel
                                        1, 1, 1,      // created, its reference, written
                                        1, 1, 1, 1,   // up to the terminator, none, by count, the end
                                        1, 0,         // chosen only: no reference
                                        1, 1,         // the maps loaded
                                        1,            // back through the input map
                                        1,            // the input map alone reset
                                        1,            // replaced
                                        0, -43,       // deleting a missing document
                                        66,           // a four-character extension
                                        0, 0,         // the dialog cancelled
                                        0,            // appended
                                        kDone};
    EXPECT_EQ(got, expected) << server.Stderr();
    // The output map wrote the bytes; the replaced document is empty.
    EXPECT_EQ(Dump(Bytes(site.Out() + "/m.txt")), "41 62 63 64");
    EXPECT_TRUE(Bytes(site.Out() + "/t.txt").empty());
    EXPECT_TRUE(server.WaitForLine("Copying or deleting a document : err# -43", Within(30000))) << server.Stderr();
    Stop(server);
}


// --- a serial channel on a pseudo-terminal -------------------------------------

using Terminal = PseudoTerminal;

const char* const kSerialMethod = R"(Declare BLOB(vOut)
On err call("Catcher")
<>vErr:=0
Get serial port mapping(aNumbers;aNames)
PUTLONG(OK)
vAt:=Find in array(aNumbers;1)
PUT(vAt>0)
PUT(aNames{vAt}="COM1")
Set channel(7)
PUTLONG(OK)
PUTLONG(<>vErr)
<>vErr:=0
Set channel(1;10+3072+16384)
PUTLONG(OK)
Send packet("ready"+Character(13))
Set timeout(20)
Receive packet(vT;Character(13)+Character(10))
PUT((OK=1) & (vT="abc"))
Receive packet(vT;3)
PUT((OK=1) & (vT="xyz"))
Set timeout(2)
Receive packet(vT;Character(13))
PUTLONG(OK)
PUTLONG(<>vErr)
<>vErr:=0
Declare longint(vL)
vL:=258
Send variable(vL)
Declare BLOB(vB)
Set BLOB size(vB;1;165)
Send variable(vB)
Declare string(20;vS)
vS:="ab"
Send variable(vS)
Send packet("done"+Character(13))
PUTLONG(OK)
Set channel(11)
PUTLONG(OK)
Set channel(103;10+3072+16384)
PUTLONG(OK)
PUTLONG(<>vErr)
)";

TEST(Q7ServerChannel, AMethodTalksToADeviceOnASerialPort) {
    Site site("q7server-channel-serial");
    Terminal line;
    ASSERT_FALSE(line.Name().empty());
    site.Settings("serial port 1=" + line.Name() + "\nserial port 3=" + site.Out() + "/no-such-tty\n");
    DatabaseLayout layout = Clinic();
    layout.startupMethod = MethodOf(kSerialMethod, site);
    MakeDatabase(site.Structure(), layout);
    RunningProgram server(site.Bin(), {site.Structure()}, site.Environment());
    EXPECT_EQ(line.ReadUntil("ready\r", Within(30000)), "ready\r") << server.Stderr();
    // 9600 baud, 8 data bits, no parity, one stop bit, no flow control, raw.
    const termios t = line.Settings();
    EXPECT_EQ(::cfgetospeed(&t), speed_t(B9600));
    EXPECT_EQ(t.c_cflag & CSIZE, tcflag_t(CS8));
    EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB | CRTSCTS), tcflag_t(0));
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF | ICRNL), tcflag_t(0));
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO), tcflag_t(0));
    const auto waited = Clock::now();
    line.Write("abc\r\nxyz");
    const std::string frames = line.ReadUntil("done\r", Within(30000));
    // The receive that got nothing waited its two seconds first: 120 ticks,
    // counted from the tick it began in, so up to one tick (16.7 ms) less.
    EXPECT_GE(Clock::now() - waited, std::chrono::milliseconds(2000 - 17));
    // A long 258, a BLOB of the one byte 0xA5 ("JE"), a string of capacity
    // 20 holding "ab": each a tag, then its length and payload encoded.
    EXPECT_EQ(Dump(frames), Dump(std::string("\x07@@@H@@@@@A@B") + "\x10@@@@@@@BJE" + "\x09@@@J" +
                             "@@AD@B" + "FAFB" + "done\r"));
    const std::vector<int32_t> got = AwaitResults(server, site.Results(), Within(30000));
    const std::vector<int32_t> expected{1, 1, 1,      // COM1 listed
                                        0, 29,        // code 7
                                        1,            // the port opened
                                        1, 1,         // up to the terminator, then by count
                                        0, -9990,     // nothing within the time-out
                                        1,            // the last send
                                        1,            // closed
                                        0, 2,         // a device that is not there
                                        kDone};
    EXPECT_EQ(got, expected) << server.Stderr();
    // The output is read as it is waited for: wait for the line rather than
    // look into what happens to have been read.
    EXPECT_TRUE(server.WaitForLine("Using the channel : err# -9990", Within(30000))) << server.Stderr();
    Stop(server);
}


// --- variables in frames and in variables documents --------------------------

const char* const kVariablesMethod = R"(Declare BLOB(vOut)
On err call("Catcher")
<>vErr:=0
Set channel(12;"DIR/frames.bin")
Declare longint(vL)
vL:=258
Send variable(vL)
Declare string(20;vS)
vS:="ab"
Send variable(vS)
PUTLONG(OK)
Set channel(11)
Set channel(10;"DIR/frames.bin")
Declare longint(vA)
Declare text(vB)
Receive variable(vA;vB)
PUT((OK=1) & (vA=258) & (vB="ab"))
Set channel(10;"DIR/tag12.bin")
vX:="kept"
Receive variable(vX;vY)
PUT((OK=1) & (vX="kept") & (vY=5) & (Type(vY)=9))
Set channel(10;"DIR/real.bin")
Declare date(vD)
vD:=!2024-05-17!
Receive variable(vD)
PUTLONG(<>vErr)
PUT(vD=!2024-05-17!)
<>vErr:=0
Set channel(10;"DIR/big.bin")
vT:="kept"
Receive variable(vT)
PUTLONG(OK)
PUTLONG(<>vErr)
PUT(vT="kept")
<>vErr:=0
Set channel(11)
Declare longint(vOne)
vOne:=1
vTrue:=True
Save variables("DIR/v.var";vOne;vTrue)
PUTLONG(OK)
Declare string(5;vFive)
vFive:="ab"
Save variables("DIR/s.var";vFive)
vC:="kept"
Load variables("DIR/v.var";vP;vQ;vC)
PUT((OK=1) & (vP=1) & (vQ=True) & (vC="kept"))
vR:=0
Load variables("DIR/cut.var";vP;vR)
PUTLONG(OK)
PUTLONG(<>vErr)
PUT((vP=7) & (vR=0))
)";

TEST(Q7ServerChannel, VariablesTravelAsFramesAndLiveInVariablesDocuments) {
    Site site("q7server-channel-variables");
    // A tag without a value passes its argument over.
    WriteFile(site.Out() + "/tag12.bin", {0x0C, 0x07, 0x00, 0x04, 0x00, 0x00, 0x00, 0x05});
    // A real (1.5) where a date is.
    WriteFile(site.Out() + "/real.bin", {0x02, 0x00, 0x0A, 0x3F, 0xFF, 0xC0, 0, 0, 0, 0, 0, 0, 0});
    // A text announcing more than the document holds.
    WriteFile(site.Out() + "/big.bin", {0x04, 0xFF, 0xF0, 'a', 'b', 'c'});
    // A long integer 7, then the document ends without its end entry.
    WriteFile(site.Out() + "/cut.var", {0x09, 0x00, 0x00, 0x00, 0x00, 0x07});
    DatabaseLayout layout = Clinic();
    layout.startupMethod = MethodOf(kVariablesMethod, site);
    MakeDatabase(site.Structure(), layout);
    RunningProgram server(site.Bin(), {site.Structure()}, site.Environment());
    const std::vector<int32_t> got = AwaitResults(server, site.Results(), Within(30000));
    const std::vector<int32_t> expected{1,          // sent
                                        1,          // received back
                                        1,          // tag 12 consumed alone, a new variable made
                                        54, 1,      // a real refused by a date, the date kept
                                        0, -39, 1,  // a frame beyond the document refused
                                        1,          // saved
                                        1,          // loaded, the extra variable kept
                                        0, -39, 1,  // a document without its end entry
                                        kDone};
    EXPECT_EQ(got, expected) << server.Stderr();
    // A long 258, then a string of capacity 20 holding "ab".
    EXPECT_EQ(Dump(Bytes(site.Out() + "/frames.bin")), "07 00 04 00 00 01 02 09 00 05 00 14 02 61 62");
    // 9 x 0 0 0 1, 6 x 1 y, 5 x.
    EXPECT_EQ(Dump(Bytes(site.Out() + "/v.var")), "09 00 00 00 00 01 06 00 01 00 05 00");
    // 24 x 0 5, then six bytes: the length, the characters, the rest of the buffer.
    const std::vector<uint8_t> five = Bytes(site.Out() + "/s.var");
    ASSERT_EQ(five.size(), 12u);
    EXPECT_EQ(Dump(std::vector<uint8_t>(five.begin(), five.begin() + 7)), "18 00 00 05 02 61 62");
    EXPECT_EQ(Dump(std::vector<uint8_t>(five.end() - 2, five.end())), "05 00");
    Stop(server);
}

// --- a record between two processes ------------------------------------------

// Copies what comes out of one terminal into the other, until stopped.
class Relay {
public:
    Relay(int from, int to) : fThread([this, from, to] { Run(from, to); }) {}
    ~Relay() {
        fStop = true;
        fThread.join();
    }
    Relay(const Relay&) = delete;
    Relay& operator=(const Relay&) = delete;

private:
    void Run(int from, int to) {
        while (!fStop) {
            pollfd p{from, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            char buffer[4096];
            const ssize_t n = ::read(from, buffer, sizeof buffer);
            for (ssize_t done = 0; n > 0 && done < n && !fStop;) {
                const ssize_t w = ::write(to, buffer + done, size_t(n - done));
                if (w > 0) done += w;
                else ::poll(nullptr, 0, 1);
            }
        }
    }
    std::atomic<bool> fStop{false};
    std::thread fThread;
};

// Processes run once the start-up method has ended: it starts both.
const char* const kStartBothMethod = R"(<>vReady:=0
vP:=New process("Receiver";0)
vP:=New process("Sender";0)
)";

const char* const kSenderMethod = R"(Declare BLOB(vOut)
On err call("Catcher")
<>vErr:=0
vWait:=0
While ((<>vReady=0) & (vWait<3000))
Delay process(Current process;1)
vWait:=vWait+1
End while
Set channel(1;10+3072+16384)
PUTLONG(OK)
Create record([Patient])
[Patient]Name:="Ann"
[Patient]Age:=42
[Patient]Notes:="Hears 40 dB at 4 kHz"
Send record([Patient])
PUTLONG(OK)
Set channel(12;"DIR/visit.rec")
Create record([Visit])
[Visit]Day:=3
Send record([Visit])
Set channel(11)
Create record([Patient])
[Patient]Name:="Kept"
Set channel(10;"DIR/visit.rec")
Receive record([Patient])
PUTLONG(OK)
PUT([Patient]Name="Kept")
Set channel(11)
)";

const char* const kReceiverMethod = R"(Declare BLOB(vOut)
Set channel(0;10+3072+16384)
Set timeout(30)
<>vReady:=1
Receive record([Patient])
PUTLONG(OK)
PUT(([Patient]Name="Ann") & ([Patient]Age=42) & ([Patient]Notes="Hears 40 dB at 4 kHz"))
PUT(Modified record([Patient]))
PUT(Records in table([Patient])=0)
)";

TEST(Q7ServerChannel, ARecordSentByOneProcessIsReceivedByAnotherAndMarkedChanged) {
    Site site("q7server-channel-records");
    Terminal one, two;
    ASSERT_FALSE(one.Name().empty());
    ASSERT_FALSE(two.Name().empty());
    site.Settings("serial port 1=" + one.Name() + "\nserial port 2=" + two.Name() + "\n");
    const std::string received = site.folder.Join("received.bin");
    DatabaseLayout layout = Clinic();
    layout.startupMethod = kStartBothMethod;
    layout.projectMethods.push_back({"Sender", MethodOf(kSenderMethod, site)});
    layout.projectMethods.push_back({"Receiver", Replace(MethodOf(kReceiverMethod, site), site.Results(), received)});
    MakeDatabase(site.Structure(), layout);
    const Relay relay(one.Near(), two.Near());
    RunningProgram server(site.Bin(), {site.Structure()}, site.Environment());
    EXPECT_EQ(AwaitResults(server, site.Results(), Within(30000)), (std::vector<int32_t>{1, 1, 0, 1, kDone}))
        << server.Stderr();
    EXPECT_EQ(AwaitResults(server, received, Within(30000)), (std::vector<int32_t>{1, 1, 1, 1, kDone}))
        << server.Stderr();
    Stop(server);
}


// --- document references between processes ---------------------------------------

// A document opened by the start-up method is written by one process and
// closed by another; a process that ends with a channel document open has
// it closed: a writer that refuses other writers may open it again.
const char* const kSharedStartMethod = R"(<>vShared:=Create document("DIR/shared.txt")
vP:=New process("Leaver";0)
)";

// A new process may run before its creator has the number: each names itself.
const char* const kLeaverMethod = R"(<>vLeaver:=Current process
Send packet(<>vShared;"shared")
Set channel(12;"DIR/left.txt")
Send packet("left")
vP:=New process("Checker";0)
)";

const char* const kCheckerMethod = R"(Declare BLOB(vOut)
vWait:=0
While ((Process state(<>vLeaver)>=0) & (vWait<3000))
Delay process(Current process;1)
vWait:=vWait+1
End while
Close document(<>vShared)
vDoc:=Append document("DIR/shared.txt")
PUTLONG(OK)
Send packet(vDoc;"+")
Close document(vDoc)
vDoc:=Append document("DIR/left.txt")
PUTLONG(OK)
Close document(vDoc)
)";

TEST(Q7ServerChannel, ADocumentReferenceServesEveryProcessAndAChannelDocumentClosesWithItsProcess) {
    Site site("q7server-channel-shared");
    DatabaseLayout layout = Clinic();
    layout.startupMethod = MethodOf(kSharedStartMethod, site);
    layout.projectMethods.push_back({"Leaver", MethodOf(kLeaverMethod, site)});
    layout.projectMethods.push_back({"Checker", MethodOf(kCheckerMethod, site)});
    // Only the checker writes the results.
    layout.startupMethod = Replace(layout.startupMethod, Finish(site.Results()), "");
    layout.projectMethods[1].text = Replace(layout.projectMethods[1].text, Finish(site.Results()), "");
    MakeDatabase(site.Structure(), layout);
    RunningProgram server(site.Bin(), {site.Structure()}, site.Environment());
    EXPECT_EQ(AwaitResults(server, site.Results(), Within(30000)), (std::vector<int32_t>{1, 1, kDone}))
        << server.Stderr();
    EXPECT_EQ(Bytes(site.Out() + "/shared.txt"), (std::vector<uint8_t>{'s', 'h', 'a', 'r', 'e', 'd', '+'}));
    EXPECT_EQ(Dump(Bytes(site.Out() + "/left.txt")), Dump(std::string("left")));
    Stop(server);
}

// --- a plug-in on the serial functions the program exports ------------------

constexpr int16_t kSerialPackageId = 12300;

// The plug-in as a bundle of the database's "Plugins" folder: its library
// and the resource file that names its commands.
void MakeSerialBundle(const std::string& pluginsFolder) {
    ASSERT_TRUE(StartSystem());
    test_support::MakePluginBundle(pluginsFolder, "Serial", Q7_SERIAL_PLUGIN, kSerialPackageId,
                                   {"Serial open:L", "Serial waiting:L", "Serial echo:L", "Serial checks:L"});
    ResetSystem();
}

// Each command is called once, into a variable: an argument may be
// evaluated more than once while its command's syntax is matched.
const char* const kPluginMethod = R"(Declare BLOB(vOut)
vR:=Serial open
PUTLONG(vR)
vWait:=0
While ((Serial waiting<5) & (vWait<3000))
Delay process(Current process;1)
vWait:=vWait+1
End while
vR:=Serial echo
PUTLONG(vR)
vR:=Serial checks
PUTLONG(vR)
)";

TEST(Q7ServerChannel, APluginDrivesPortsThroughTheFunctionsTheProgramExports) {
    Site site("q7server-channel-plugin");
    Terminal one, five, twelve;
    ASSERT_FALSE(one.Name().empty());
    site.Settings("DATABASECODE=1\nserial port 1=" + one.Name() + "\nserial port 5=" + five.Name() +
                  "\nserial port 12=" + twelve.Name() + "\nserial port 3=" + site.Out() + "/no-such-tty\n");
    DatabaseLayout layout = Clinic();
    layout.pluginCommands = {"Serial open", "Serial waiting", "Serial echo", "Serial checks"};
    // In a process of its own, whose delays wait: the start-up method runs
    // in one of the first two processes, which Delay process leaves alone.
    layout.startupMethod = "vP:=New process(\"Driver\";0)\n";
    layout.projectMethods.push_back({"Driver", MethodOf(kPluginMethod, site)});
    MakeDatabase(site.Structure(), layout);
    MakeSerialBundle(site.folder.Join("db/Plugins"));
    RunningProgram server(site.Bin(), {site.Structure()}, site.Environment());
    EXPECT_EQ(one.ReadUntil("ready\r", Within(30000)), "ready\r") << server.Stderr();
    // SerOpenN(7, 1, 10 + 0xC00 + 0x4000): COM1 at 9600 baud, 8N1, no handshake.
    const termios t = one.Settings();
    EXPECT_EQ(::cfgetospeed(&t), speed_t(B9600));
    EXPECT_EQ(t.c_cflag & (CSIZE | PARENB | CSTOPB | CRTSCTS), tcflag_t(CS8));
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF), tcflag_t(0));
    one.Write("hello");
    const std::vector<int32_t> got = AwaitResults(server, site.Results(), Within(30000));
    EXPECT_EQ(got, (std::vector<int32_t>{6, 9, 0xFFF, kDone})) << server.Stderr();
    // Channel 205 is COM5 with XON/XOFF, 312 port 12 with hardware flow control.
    const termios x = five.Settings();
    EXPECT_EQ(x.c_iflag & (IXON | IXOFF), tcflag_t(IXON | IXOFF));
    EXPECT_EQ(x.c_cflag & CRTSCTS, tcflag_t(0));
    const termios h = twelve.Settings();
    EXPECT_EQ(h.c_cflag & CRTSCTS, tcflag_t(CRTSCTS));
    EXPECT_EQ(h.c_iflag & (IXON | IXOFF), tcflag_t(0));
    // The answer, then what the port opened again wrote.
    EXPECT_EQ(one.ReadUntil("again\r", Within(30000)), "got:helloagain\r");
    Stop(server);
}

}  // namespace q7server_channel
