// Instrument capture in the real q7server: a GSI device simulator (Python,
// on the near end of a pseudo-terminal) sends records; the program's
// start-up method opens the audio menu and audiogram areas of ZRN_Tonemap
// in plug-in windows, reads the port named in "Q7.INI" a byte at a time
// with the language's serial commands, hands each byte to the capture
// command and answers the instrument through the method it bound. The
// method writes what the command answered, the messages and the stored
// fields (or the pictures an area shows) into documents; the simulator
// writes what it received.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/media/Codecs.h"
#include "tests/plugins/tonemap/HostStructure.h"
#include "tests/program/ProgramDatabase.h"
#include "tests/program/ProgramRunner.h"
#include "tests/support/PseudoTerminal.h"

// A namespace of its own: the tests of this folder compile in one batch.
namespace q7server_serial_capture {

using namespace program_test;

#ifdef Q7_SANITIZED
constexpr int kSlowness = 8;
#else
constexpr int kSlowness = 1;
#endif

std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Starts the instrument: the named simulator on the near end of the line,
// writing what it hears to `received` and playing `plan`, one argument a
// phase. The child is reaped by AwaitInstrumentThenLog.
pid_t StartInstrument(const char* simulatorFile, const PseudoTerminal& line, const std::string& received,
                      const std::vector<std::string>& plan) {
    const std::string simulator = test_support::InBuild(std::string(Q7_SOURCE_DIR "/tests/support/") + simulatorFile);
    const std::string fd = std::to_string(line.Near());
    std::vector<const char*> argv = {"python3", simulator.c_str(), fd.c_str(), received.c_str()};
    for (const std::string& phase : plan) argv.push_back(phase.c_str());
    argv.push_back(nullptr);
    const pid_t device = ::fork();
    if (device == 0) {
        ::execvp("python3", const_cast<char* const*>(argv.data()));
        ::_exit(127);
    }
    return device;
}

// The program on the folder's database, its serial port named by the
// folder's "Q7.INI".
std::vector<std::string> ServerEnvironment(const ScratchFolder& folder) {
    return {"Q7_SERVER_ADDRESS=127.0.0.1", "Q7_SERVER_PORT=0", "Q7_INI_DIR=" + folder.Join("ini")};
}

// Serves until the instrument has played its plan (killed at the
// deadline), then until the method's log is whole ("END"); answers the
// deadline for the waits that follow.
Clock::time_point AwaitInstrumentThenLog(RunningProgram& server, pid_t device, const std::string& log) {
    int status = -1;
    const auto until = Clock::now() + Ms(30000 * kSlowness);
    while (::waitpid(device, &status, WNOHANG) == 0 && Clock::now() < until) server.WaitForLine("\x01", Ms(20));
    if (!WIFEXITED(status)) {
        ::kill(device, SIGKILL);
        ::waitpid(device, &status, 0);
    }
    while (!FileText(log).ends_with("END") && Clock::now() < until) server.WaitForLine("\x01", Ms(20));
    return until;
}

// The plug-in's three host tables.
DatabaseLayout HostLayout() {
    DatabaseLayout layout;
    for (const tonemap_host::HostTable& t : tonemap_host::AllTables()) {
        TableLayout table{t.name, {}};
        for (const tonemap_host::HostField& f : t.fields) table.fields.push_back({f.name, FieldType(f.type)});
        layout.tables.push_back(table);
    }
    return layout;
}

// ZRN_Tonemap (with the bridge beside it) and the SDK's area plug-in in the
// database's "Plugins" folder.
void InstallPlugins(const ScratchFolder& folder) {
    const std::filesystem::path tonemap =
        std::filesystem::path(test_support::InBuild(Q7_TONEMAP_BUNDLE_LIBRARY)).parent_path().parent_path().parent_path();
    std::filesystem::copy(tonemap, folder.Join("db/Plugins/ZRN_Tonemap.bundle"),
                          std::filesystem::copy_options::recursive);
    std::filesystem::copy(test_support::InBuild(Q7_SDK_PLUGIN_BUNDLES) + "/TestPA.bundle",
                          folder.Join("db/Plugins/TestPA.bundle"), std::filesystem::copy_options::recursive);
}

// One phase: every byte up to the simulator's "~" goes to the capture
// command; a call that answers or reports is logged with its answer.
const char* const kPhase = R"M(vT:=""
While (vT#"~")
Receive packet(vT;1)
If (OK=0)
vT:="~"
vLog:=vLog+"timeout"+Character(10)
End if
If (vT#"~")
vR:=TM_InterpretSerialDevice(vMenu;vT)
vE:=TM_GetTonemapErrs
If ((vR#0) | (vE#""))
vLog:=vLog+Character(48+vR)+"|"+vE+Character(10)
End if
End if
End while
Send packet("next"+Character(13))
)M";

std::string Method(const std::string& logPath) {
    std::string m = R"M(Declare BLOB(vOpts)
vLog:=""
vMenu:=SDK Open area("%TM_AudioMenu")
vArea:=SDK Open area("%TM_AudioArea")
Declare BLOB(vOut)
Longint to BLOB(vMenu;vOut;2;*)
Longint to BLOB(vArea;vOut;2;*)
CREATE RECORD([Audiogram])
TM_Reinit_AllPureToneFields(0)
TM_InitAudioMenu(vMenu;vOpts;"GSI 16 "+Character(92)+"GSI 61";1;vArea;0;0;0;0)
vPacket:=""
TM_BindSendPacketMethod("SendToPort";"vPacket")
Set channel(1;10+3072+16384)
Set timeout(20)
Send packet("ready"+Character(13))
)M";
    m += kPhase;
    m += R"M(Longint to BLOB([Audiogram]PureTone_AUR_01000;vOut;2;*)
Longint to BLOB([Audiogram]PureTone_AMR_01000;vOut;2;*)
Longint to BLOB([Audiogram]PureTone_AUL_02000;vOut;2;*)
Longint to BLOB([Audiogram]PureTone_AUR_02000;vOut;2;*)
vLog:=vLog+[Audiogram]MaskInfoText+Character(10)
TM_SetSerialDeviceSelection(vMenu;"GSI 38 "+Character(92)+"GSI 39 (A)")
)M";
    m += kPhase;
    m += R"M(Longint to BLOB([Audiogram]PureTone_AUR_00125;vOut;2;*)
SAVE RECORD([Audiogram])
CREATE RECORD([Tympanogram])
TM_Set_a_Reflex_dB(vArea;1;95)
TM_Set_a_ReflexAbsent_Flag(vArea;1;1)
TM_Set_a_Reflex_dB(0;2;90)
Longint to BLOB([Tympanogram]AcReflex_Stim_R_Contra_0250;vOut;2;*)
Longint to BLOB([Tympanogram]@SECOND_REFLEX@;vOut;2;*)
SAVE RECORD([Tympanogram])
Set channel(11)
vDoc:=Create document("LOG")
Send packet(vDoc;vLog+"END")
Close document(vDoc)
BLOB to document("VALUES";vOut)
)M";
    const tonemap_host::HostTable tymp = tonemap_host::TympanogramTable();
    const int16_t first = tonemap_host::FieldNumber(tymp, "AcReflex_Stim_R_Contra_0250");
    m.replace(m.find("@SECOND_REFLEX@"), 15, tymp.fields[size_t(first)].name);
    m.replace(m.find("\"VALUES\""), 8, "\"" + logPath + ".bin\"");
    m.replace(m.find("\"LOG\""), 5, "\"" + logPath + "\"");
    return m;
}

TEST(Q7ServerSerialCapture, RecordsFromAnInstrumentOnAPortAreStoredOrRefusedWithTheirMessage) {
    ScratchFolder folder("q7server-serial-capture");
    ASSERT_TRUE(InstallProgram(folder.Join("bin")));
    std::filesystem::create_directories(folder.Join("db/Plugins"));
    std::filesystem::create_directories(folder.Join("ini"));
    PseudoTerminal line;
    ASSERT_FALSE(line.Name().empty());
    std::ofstream(folder.Join("ini/Q7.INI")) << "[Q7_Server]\nDATABASECODE=1\nserial port 1=" << line.Name() << "\n";

    DatabaseLayout layout = HostLayout();
    layout.pluginCommands = {"SDK Open area",         "TM_InitAudioMenu",           "TM_BindSendPacketMethod",
                             "TM_InterpretSerialDevice", "TM_GetTonemapErrs",       "TM_SetSerialDeviceSelection",
                             "TM_Reinit_AllPureToneFields", "TM_Set_a_Reflex_dB", "TM_Set_a_ReflexAbsent_Flag"};
    const std::string log = folder.Join("capture.txt");
    layout.startupMethod = Method(log);
    layout.projectMethods.push_back({"SendToPort", "Send packet(vPacket)\n"});
    MakeDatabase(folder.Join("db/Clinic.Q7B"), layout);
    InstallPlugins(folder);

    // The instrument: noise, a threshold, the same with a spoiled checksum
    // and another level, a masked threshold, a record without its CR, a
    // left threshold; then, as a GSI 38, a threshold, a record with a
    // wrong checksum and one without its CR.
    const std::string received = folder.Join("received.bin");
    const std::vector<std::string> plan = {
        "noise,g16:0:1:0:5:2:0350:0000:01000,g16!:0:1:0:5:2:0700:0000:01000,g16:0:1:2:5:2:0350:0650:01000,"
        "g16/:0:1:0:5:1:0600:0000:02000,g16:0:1:0:5:1:0450:0000:02000",
        "y:02:00C8,y-bad,y/:01:0050"};
    const pid_t device = StartInstrument("GsiDeviceSimulator.py", line, received, plan);
    ASSERT_GE(device, 0);
    RunningProgram server(folder.Join("bin"), {folder.Join("db/Clinic.Q7B")}, ServerEnvironment(folder));
    const auto until = AwaitInstrumentThenLog(server, device, log);
    EXPECT_EQ(FileText(log),
              "1|\n"
              "0|GSI audiometric record checksum incorrect.\r\n"
              "1|\n"
              "0|GSI audiometric record missing carriage return.\r\n"
              "1|\n"
              "[Pure Tone Masking Values]: \rPureTone_AMR_01000 65 dB; \n"
              "2|\n"
              "0|GSI audiometric/tympanogram record checksum incorrect.\r\n"
              "0|GSI audiometric/tympanogram record missing carriage return.\r\n"
              "END")
        << server.Stderr();
    // Both areas opened; the stored thresholds after the first phase: the
    // refused record left the first as it was, the one without its CR
    // stored nothing; then the GSI 38 threshold.
    // The method writes the values after the log: wait for them too.
    // Last, the reflex commands: the first reflex through the audiogram
    // area (95 dB, then absent), the second straight into the record.
    while (FileText(log + ".bin").size() < 36 && Clock::now() < until) server.WaitForLine("\x01", Ms(20));
    const std::string values = FileText(log + ".bin");
    ASSERT_EQ(values.size(), 36u);
    std::vector<int32_t> v(9);
    std::memcpy(v.data(), values.data(), 36);
    EXPECT_NE(v[0], 0);
    EXPECT_NE(v[1], 0);
    EXPECT_EQ(std::vector<int32_t>(v.begin() + 2, v.end()),
              (std::vector<int32_t>{35, 35, 45, -32767, 100, -95, 90}));
    // What the instrument heard: the host's "ready", each phase's "next",
    // the two acknowledgements of the GSI 38 threshold and the refusals of
    // the damaged and the cut record.
    EXPECT_EQ(FileText(received), "ready\rnext\r\x06\x06\x0f\x0fnext\r");
    server.Signal(SIGTERM);
    EXPECT_EQ(server.WaitForExit(Ms(20000 * kSlowness)), std::optional<int>(0)) << server.Stderr();
}

// A GSI 33 and then a TympStar on the port: the program's method binds a
// tympanogram area to the audio menu, and each finished test the
// instrument sends is answered, stored as a record set in the
// "Tympanogram" record and written into its fields; a damaged record is
// refused with its message and changes nothing.
TEST(Q7ServerSerialCapture, TympanometryTestsAreStoredAsRecordSetsWithTheirFieldsOrRefused) {
    ScratchFolder folder("q7server-tympanometry");
    ASSERT_TRUE(InstallProgram(folder.Join("bin")));
    std::filesystem::create_directories(folder.Join("db/Plugins"));
    std::filesystem::create_directories(folder.Join("ini"));
    PseudoTerminal line;
    ASSERT_FALSE(line.Name().empty());
    std::ofstream(folder.Join("ini/Q7.INI")) << "[Q7_Server]\nDATABASECODE=1\nserial port 1=" << line.Name() << "\n";
    DatabaseLayout layout = HostLayout();
    layout.pluginCommands = {"SDK Open area",           "TM_InitAudioMenu",  "TM_BindSendPacketMethod",
                             "TM_InterpretSerialDevice", "TM_GetTonemapErrs", "TM_SetSerialDeviceSelection"};
    const std::string log = folder.Join("tymp.txt");
    std::string method = R"M(Declare BLOB(vOpts)
Declare BLOB(vOut)
vLog:=""
vMenu:=SDK Open area("%TM_AudioMenu")
vArea:=SDK Open area("%TM_AudioArea")
vTymp:=SDK Open area("%TM_TympArea")
CREATE RECORD([Audiogram])
CREATE RECORD([Tympanogram])
TM_InitAudioMenu(vMenu;vOpts;"GSI 33";2;vArea;vTymp;0;0;0)
vPacket:=""
TM_BindSendPacketMethod("SendToPort";"vPacket")
Set channel(1;10+3072+16384)
Set timeout(20)
Send packet("ready"+Character(13))
)M";
    method += kPhase;
    method += "TM_SetSerialDeviceSelection(vMenu;\"GSI TympStar\")\n";
    method += kPhase;
    method += "TM_SetSerialDeviceSelection(vMenu;\"GSI 38 \"+Character(92)+\"GSI 39 (T)\")\n";
    method += kPhase;
    method += R"M(Longint to BLOB(Int([Tympanogram]EarCanalVolume_L*1000);vOut;2;*)
Longint to BLOB([Tympanogram]ProbeToneTymp_R;vOut;2;*)
Longint to BLOB([Tympanogram]PeakPressure_R;vOut;2;*)
Longint to BLOB([Tympanogram]Gradient_R;vOut;2;*)
Longint to BLOB([Tympanogram]ProbeToneTymp_L;vOut;2;*)
Longint to BLOB([Tympanogram]PeakPressure_L;vOut;2;*)
Longint to BLOB(Int([Tympanogram]EarCanalVolume_R*1000);vOut;2;*)
vLog:=vLog+[Tympanogram]GradientKind_R+"|"+[Tympanogram]Tympanogram_TypesSaved+Character(10)
SAVE RECORD([Tympanogram])
Set channel(11)
BLOB to document("SETS";[Tympanogram]TympanogramRecordInfoBlob)
BLOB to document("VALUES";vOut)
vDoc:=Create document("LOG")
Send packet(vDoc;vLog+"END")
Close document(vDoc)
)M";
    method.replace(method.find("\"SETS\""), 6, "\"" + log + ".sets\"");
    method.replace(method.find("\"VALUES\""), 8, "\"" + log + ".bin\"");
    method.replace(method.find("\"LOG\""), 5, "\"" + log + "\"");
    layout.startupMethod = method;
    layout.projectMethods.push_back({"SendToPort", "Send packet(vPacket)\n"});
    MakeDatabase(folder.Join("db/Clinic.Q7B"), layout);
    InstallPlugins(folder);

    // The GSI 33: noise, a diagnostic test of the right ear in four
    // records (one continuation repeated), then a first record with a
    // spoiled checksum; the TympStar: a screening test of the left ear; the
    // GSI 38: a tympanogram of the left ear, then one of both ears at once.
    const std::string received = folder.Join("received.bin");
    const std::vector<std::string> plan = {"noise,tf:3:8:00:R,tc:3:2:02:3,tc:3:2:02:3,tc:3:3:03:0,tf!:3:1:01:R",
                                           "tf:T:1:01:L", "x:01,x:03"};
    const pid_t device = StartInstrument("GsiDeviceSimulator.py", line, received, plan);
    ASSERT_GE(device, 0);
    RunningProgram server(folder.Join("bin"), {folder.Join("db/Clinic.Q7B")}, ServerEnvironment(folder));
    const auto until = AwaitInstrumentThenLog(server, device, log);
    const std::string gsi38 = "GSI38_GSI39__Tympanogram_Screening___L";
    const std::string diagnostic = "GSI33_TympStar__Tympanogram_Diagnostic___R";
    const std::string screening = "GSI33_TympStar__Tympanogram_Screening___L";
    EXPECT_EQ(FileText(log), "3|[-" + diagnostic + "-] was received (select a display).\r\n" +
                                 "0|GSI audiometric/tympanogram record checksum incorrect.\r\n" + "3|[-" + screening +
                                 "-] was received (select a display).\r\n" + "3|[-" + gsi38 +
                                 "-] was received (select a display).\r\n" +
                                 "0|GSI 38 audiometry rec has invalid 'side' information.\r\n" + "TW|" + diagnostic +
                                 "\r" + screening + "\r" + gsi38 + "\r\nEND")
        << server.Stderr();
    while (FileText(log + ".bin").size() < 28 && Clock::now() < until) server.WaitForLine("\x01", Ms(20));
    const std::string values = FileText(log + ".bin");
    ASSERT_EQ(values.size(), 28u);
    std::vector<int32_t> v(7);
    std::memcpy(v.data(), values.data(), 28);
    // The GSI 38's left ear (volume 1 ml, pressure -75 + 25 daPa) over the
    // TympStar's; the GSI 33's right ear.
    EXPECT_EQ(v, (std::vector<int32_t>{1000, 226, -50, 85, 226, -50, 1200}));
    // The stored form: both names, two sets, the first one the diagnostic
    // test's summary with the three points of its continuation, kept once.
    const std::string sets = FileText(log + ".sets");
    ASSERT_GT(sets.size(), 40u);
    const size_t n = size_t(uint8_t(sets[0])) << 8 | uint8_t(sets[1]);
    EXPECT_EQ(sets.substr(2, n), "\r" + diagnostic + "\r" + screening + "\r" + gsi38 + "\r");
    const size_t points = sets.find("<Graph_XY>"), end = sets.find("</Graph_XY>");
    ASSERT_NE(points, std::string::npos);
    EXPECT_EQ(end - points - 10, 3u * 4u);
    EXPECT_NE(sets.find("<Summary>:80100 R"), std::string::npos);
    // What the instruments heard: each GSI 33 record acknowledged, the
    // damaged one refused; the TympStar's record acknowledged in its own
    // words; the GSI 38's stored one acknowledged twice, the other refused.
    EXPECT_EQ(FileText(received),
              "ready\r:22\r\n:22\r\n:22\r\n:22\r\n:23\r\nnext\r|1200\r\nnext\r\x06\x06\x0f\x0fnext\r");
    server.Signal(SIGTERM);
    EXPECT_EQ(server.WaitForExit(Ms(20000 * kSlowness)), std::optional<int>(0)) << server.Stderr();
}

// A held picture written out as a resource (its header in host order),
// played into its frame.
media::Image PlayedPicture(const std::string& bytes) {
    std::vector<uint8_t> picture(bytes.begin(), bytes.end());
    media::Image image;
    if (picture.size() < 10) return image;
    for (size_t i = 0; i < 10; i += 2) std::swap(picture[i], picture[i + 1]);
    EXPECT_EQ(media::DecodePict(picture, &image), 0);
    return image;
}
uint32_t Rgb(const media::Image& image, int32_t h, int32_t v) { return image.At(h, v) & 0xFFFFFF; }

// A GSI 33 diagnostic test of the right ear captured into a tympanogram
// area that shows that set: the area's picture holds the curve over its
// axes, and so does the current record's picture in another size.
TEST(Q7ServerSerialCapture, ACapturedTympanogramIsShownByItsAreaAsAPictureOfItsCurve) {
    ScratchFolder folder("q7server-tympanogram-graph");
    ASSERT_TRUE(InstallProgram(folder.Join("bin")));
    std::filesystem::create_directories(folder.Join("db/Plugins"));
    std::filesystem::create_directories(folder.Join("ini"));
    PseudoTerminal line;
    ASSERT_FALSE(line.Name().empty());
    std::ofstream(folder.Join("ini/Q7.INI")) << "[Q7_Server]\nDATABASECODE=1\nserial port 1=" << line.Name() << "\n";
    DatabaseLayout layout = HostLayout();
    layout.pluginCommands = {"SDK Open area",           "TM_InitAudioMenu",           "TM_BindSendPacketMethod",
                             "TM_InterpretSerialDevice", "TM_GetTonemapErrs",          "TM_SetTympDisplayRecordType",
                             "TM_GetTympAreaPICT",       "TM_CreateTympGraphPICT_wSize"};
    const std::string log = folder.Join("graph.txt");
    std::string method = R"M(Declare BLOB(vOpts)
vLog:=""
vMenu:=SDK Open area("%TM_AudioMenu")
vArea:=SDK Open area("%TM_AudioArea")
vTymp:=SDK Open area("%TM_TympArea")
CREATE RECORD([Tympanogram])
TM_InitAudioMenu(vMenu;vOpts;"GSI 33";2;vArea;vTymp;0;0;0)
TM_SetTympDisplayRecordType(vTymp;"GSI33_TympStar__Tympanogram_Diagnostic___R")
vPacket:=""
TM_BindSendPacketMethod("SendToPort";"vPacket")
Set channel(1;10+3072+16384)
Set timeout(20)
Send packet("ready"+Character(13))
)M";
    method += kPhase;
    method += R"M(SAVE RECORD([Tympanogram])
Declare picture(vShown)
Declare picture(vSmall)
vShown:=TM_GetTympAreaPICT(vTymp)
vSmall:=TM_CreateTympGraphPICT_wSize("GSI33_TympStar__Tympanogram_Diagnostic___R";0;120;160)
$r:=Create resource file("RSR")
Set picture resource(129;vShown;$r)
Set picture resource(130;vSmall;$r)
Declare BLOB(vOut)
Get resource("PICT";129;vOut;$r)
BLOB to document("SHOWN";vOut)
Get resource("PICT";130;vOut;$r)
BLOB to document("SMALL";vOut)
Close resource file($r)
Set channel(11)
vDoc:=Create document("LOG")
Send packet(vDoc;vLog+"END")
Close document(vDoc)
)M";
    method.replace(method.find("\"RSR\""), 5, "\"" + log + ".rsr\"");
    method.replace(method.find("\"SHOWN\""), 7, "\"" + log + ".shown\"");
    method.replace(method.find("\"SMALL\""), 7, "\"" + log + ".small\"");
    method.replace(method.find("\"LOG\""), 5, "\"" + log + "\"");
    layout.startupMethod = method;
    layout.projectMethods.push_back({"SendToPort", "Send packet(vPacket)\n"});
    MakeDatabase(folder.Join("db/Clinic.Q7B"), layout);
    InstallPlugins(folder);

    const std::string received = folder.Join("received.bin");
    const pid_t device = StartInstrument("GsiDeviceSimulator.py", line, received, {"tf:3:8:00:R,tp:3:02,tc:3:3:03:0"});
    ASSERT_GE(device, 0);
    RunningProgram server(folder.Join("bin"), {folder.Join("db/Clinic.Q7B")}, ServerEnvironment(folder));
    AwaitInstrumentThenLog(server, device, log);
    // Stored and shown: no "select a display".
    EXPECT_EQ(FileText(log), "3|\nEND") << server.Stderr();
    EXPECT_EQ(FileText(received), "ready\r:22\r\n:22\r\n:22\r\nnext\r");

    // The layout: graph 0's origin at (50, 190); -400..200 daPa over 240
    // pixels; 0..1.5 ml above the ear canal's volume over 160 pixels.
    const media::Image shown = PlayedPicture(FileText(log + ".shown"));
    ASSERT_EQ(shown.width, 320);
    ASSERT_EQ(shown.height, 240);
    EXPECT_EQ(Rgb(shown, 194, 110), 0u);      // the peak: 0.75 ml at -40 daPa
    EXPECT_EQ(Rgb(shown, 130, 183), 0u);      // 0.067 ml at -200 daPa
    EXPECT_EQ(Rgb(shown, 194, 100), 0xFFFFFFu);
    EXPECT_EQ(Rgb(shown, 170, 191), 0u);      // the pressure axis
    EXPECT_EQ(Rgb(shown, 49, 100), 0u);       // the compliance axis
    const media::Image small = PlayedPicture(FileText(log + ".small"));
    ASSERT_EQ(small.width, 160);
    ASSERT_EQ(small.height, 120);
    EXPECT_EQ(Rgb(small, 97, 55), 0u);
    EXPECT_EQ(Rgb(small, 97, 45), 0xFFFFFFu);
    server.Signal(SIGTERM);
    EXPECT_EQ(server.WaitForExit(Ms(20000 * kSlowness)), std::optional<int>(0)) << server.Stderr();
}

// One AC40 download: the capture is started, then every byte read, or an
// empty chunk when the port was silent for a second, goes to the capture
// command until it stores the set or gives up with a message. The answer
// is logged as text of the command's longint, under the method's error
// handler, as a clinic's method logs it.
const char* const kAc40Download = R"M(TM_InitSerialPortDataCapture(vMenu;1)
vR:=0
vE:=""
vQuiet:=0
While ((vR=0) & (vE="") & (vQuiet<15))
Receive packet(vT;1)
If (OK=0)
vT:=""
vQuiet:=vQuiet+1
<>vErr:=0
End if
vR:=TM_InterpretSerialDevice(vMenu;vT)
vE:=TM_GetTonemapErrs
End while
vLog:=vLog+Value to text(vR)+"|"+vE+Character(10)
)M";

// The AC40 sends nothing unasked: the program asks for each data group in
// turn through the method it bound, the simulator answers (the right
// phone's thresholds carry two values), leaves the second request
// unanswered once (the program asks again after the time-out and goes on)
// and, in a second download, twice (the program gives up with a message
// and the first download's values stay).
TEST(Q7ServerSerialCapture, AnAc40IsAskedForItsSetAskedAgainWhenSilentAndGivenUpOnWithAMessage) {
    ScratchFolder folder("q7server-ac40");
    ASSERT_TRUE(InstallProgram(folder.Join("bin")));
    std::filesystem::create_directories(folder.Join("db/Plugins"));
    std::filesystem::create_directories(folder.Join("ini"));
    PseudoTerminal line;
    ASSERT_FALSE(line.Name().empty());
    std::ofstream(folder.Join("ini/Q7.INI")) << "[Q7_Server]\nDATABASECODE=1\nserial port 1=" << line.Name() << "\n";
    DatabaseLayout layout = HostLayout();
    layout.pluginCommands = {"SDK Open area",           "TM_InitAudioMenu",  "TM_BindSendPacketMethod",
                             "TM_InterpretSerialDevice", "TM_GetTonemapErrs", "TM_InitSerialPortDataCapture",
                             "TM_Reinit_AllPureToneFields"};
    const std::string log = folder.Join("ac40.txt");
    std::string method = R"M(On err call("Catcher")
Declare BLOB(vOpts)
Declare BLOB(vOut)
vLog:=""
vMenu:=SDK Open area("%TM_AudioMenu")
vArea:=SDK Open area("%TM_AudioArea")
CREATE RECORD([Audiogram])
TM_Reinit_AllPureToneFields(0)
TM_InitAudioMenu(vMenu;vOpts;"Interacoustics AC40";1;vArea;0;0;0;0)
vPacket:=""
TM_BindSendPacketMethod("SendToPort";"vPacket")
Set channel(1;10+3072+16384)
Set timeout(1)
)M";
    method += kAc40Download;
    method += kAc40Download;
    method += R"M(Longint to BLOB([Audiogram]PureTone_AUR_01000;vOut;2;*)
Longint to BLOB([Audiogram]PureTone_AUR_02000;vOut;2;*)
Send packet("done"+Character(13))
Set channel(11)
BLOB to document("LOG.bin";vOut)
vDoc:=Create document("LOG")
Send packet(vDoc;vLog+"END")
Close document(vDoc)
)M";
    method.replace(method.find("\"LOG.bin\""), 9, "\"" + log + ".bin\"");
    method.replace(method.find("\"LOG\""), 5, "\"" + log + "\"");
    layout.startupMethod = method;
    layout.projectMethods = {{"SendToPort", "Send packet(vPacket)\n"}, {"Catcher", "<>vErr:=Error\n"}};
    MakeDatabase(folder.Join("db/Clinic.Q7B"), layout);
    InstallPlugins(folder);

    const std::string received = folder.Join("received.bin");
    // Requests 1 to 15 are the first download (14 headers, one asked
    // twice); 16 to 18 the second.
    const pid_t device = StartInstrument("Ac40DeviceSimulator.py", line, received,
                                         {"2,17,18", "GTRP00=1000:35:2000:40"});
    ASSERT_GE(device, 0);
    RunningProgram server(folder.Join("bin"), {folder.Join("db/Clinic.Q7B")}, ServerEnvironment(folder));
    AwaitInstrumentThenLog(server, device, log);
    EXPECT_EQ(FileText(log),
              "2|\n"
              "0|The Interacoustics AC40 did not answer the request for \"GTF105\": the download was stopped.\r\n"
              "END")
        << server.Stderr();
    const std::string values = FileText(log + ".bin");
    ASSERT_EQ(values.size(), 8u);
    int32_t v[2] = {};
    std::memcpy(v, values.data(), 8);
    EXPECT_EQ(v[0], 35);
    EXPECT_EQ(v[1], 40);
    // What the instrument heard: each header in turn, the silent one twice,
    // then the second download's first header and its silent one twice.
    auto request = [](const std::string& header) {
        return std::string("\x02rt\x1fsr\x1f\x0f\x01", 9) + header + "\x1f\x1f\x04";
    };
    EXPECT_EQ(request("GTF100"), std::string("\x02\x72\x74\x1f\x73\x72\x1f\x0f\x01\x47\x54\x46\x31\x30\x30\x1f\x1f\x04", 18));
    std::string heard;
    for (const char* h : {"GTF100", "GTF105", "GTF105", "GTF200", "GTF205", "GTLB00", "GTLB05", "GTLP00", "GTLP01",
                          "GTLP05", "GTRB00", "GTRB05", "GTRP00", "GTRP01", "GTRP05", "GTF100", "GTF105", "GTF105"})
        heard += request(h);
    EXPECT_EQ(FileText(received), heard + "done\r");
    server.Signal(SIGTERM);
    EXPECT_EQ(server.WaitForExit(Ms(20000 * kSlowness)), std::optional<int>(0)) << server.Stderr();
}

// The device bridge beside the plug-in in the program, on the simulator an
// XML file describes: an instrument of type 1 that never sends results.
// Each answer of the bridge command is written to a document of its own.
TEST(Q7ServerSerialCapture, TheDeviceBridgeAnswersThroughThePluginInTheProgram) {
    ScratchFolder folder("q7server-device-bridge");
    ASSERT_TRUE(InstallProgram(folder.Join("bin")));
    std::filesystem::create_directories(folder.Join("db/Plugins"));
    std::filesystem::create_directories(folder.Join("ini"));
    std::ofstream(folder.Join("ini/Q7.INI")) << "[Q7_Server]\nDATABASECODE=1\n";
    const std::string simulator = folder.Join("iac.xml");
    std::ofstream(simulator) << "<IacSimulator version=\"1.0.2.0\"><Type number=\"1\" name=\"AT235\"/>"
                                "<Type number=\"2\" name=\"Titan\"/><Instrument type=\"1\"/></IacSimulator>\n";
    DatabaseLayout layout = HostLayout();
    layout.pluginCommands = {"SDK Open area", "TM_ExtDevice_WSIcallOption"};
    const std::string out = folder.Join("answer");
    // Before any instance, connect, a wrong type, silence, the version, the
    // end of the instance, the version again.
    const std::vector<std::string> calls = {"1;2;1", "1;0;0", "2;2;1", "1;2;1", "0;1;0", "0;-1;0", "0;1;0"};
    std::string method = "vArea:=SDK Open area(\"%TM_AudioArea\")\n";
    for (size_t i = 0; i < calls.size(); ++i)
        method += "vB:=TM_ExtDevice_WSIcallOption(vArea;" + calls[i] + ")\nBLOB to document(\"" + out +
                  std::to_string(i) + "\";vB)\n";
    layout.startupMethod = method;
    MakeDatabase(folder.Join("db/Clinic.Q7B"), layout);
    InstallPlugins(folder);
    RunningProgram server(folder.Join("bin"), {folder.Join("db/Clinic.Q7B")},
                          {"Q7_SERVER_ADDRESS=127.0.0.1", "Q7_SERVER_PORT=0", "Q7_INI_DIR=" + folder.Join("ini"),
                           "Q7_IAC_SIMULATOR=" + simulator});
    const std::string last = out + std::to_string(calls.size() - 1);
    const auto until = Clock::now() + Ms(30000 * kSlowness);
    while (!std::filesystem::exists(last) && Clock::now() < until) server.WaitForLine("\x01", Ms(20));
    std::vector<std::string> answers;
    for (size_t i = 0; i < calls.size(); ++i) answers.push_back(FileText(out + std::to_string(i)));
    EXPECT_EQ(answers, (std::vector<std::string>{"", "", "err:Incorrect Device Connected", "err:Time out", "1.0.2.0",
                                                 "", ""}))
        << server.Stderr();
    server.Signal(SIGTERM);
    EXPECT_EQ(server.WaitForExit(Ms(20000 * kSlowness)), std::optional<int>(0)) << server.Stderr();
}

}  // namespace q7server_serial_capture
