// The channel and its serial functions in engine processes under a clock the
// test moves: a time-out counted in ticks of waiting alone, a wait without
// limit that a stop ends, numbers on a serial line and in a document, frames
// beyond the bound on a received value refused before anything is
// assigned, and the serial functions' decoding, error flags and refusals of
// what a line cannot take. The documents methods open close with the
// database.
#include <gtest/gtest.h>

#include <termios.h>

#include <cstring>
#include <random>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "database/open/NewDatabase.h"
#include "database/opening/OpenDatabase.h"
#include "engine/process/ProcessRecords.h"
#include "engine/process/SchedulerControl.h"
#include "language/commands/ValueArguments.h"
#include "language/commands/channel/Channel.h"
#include "language/commands/channel/ChannelHooks.h"
#include "language/commands/channel/Documents.h"
#include "platform/os/SerialLine.h"
#include "platform/toolbox/FileManager.h"
#include "server/CommandBodies.h"
#include "server/SerialPorts.h"
#include "server/SystemStart.h"
#include "toolbox/system/VFileDialogs.h"
#include "tests/support/MethodRunner.h"
#include "tests/support/PseudoTerminal.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TempFolder.h"

namespace channel_commands_test {
namespace {

using namespace method_runner;

// The decoding table further down reads this word as 9600 baud, 8 data bits, no parity and one
// stop bit.
constexpr int kNineSixty8N1 = 10 + 0xC00 + 0x4000;

// Reads in binary so that zero bytes and line ends come back as stored. A file that cannot be
// opened gives an empty string, so a comparison with expected contents then fails.
std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Runs method text in the interpreter with serial port 1 tied to a pseudo-terminal. The tests play
// the device at the far end through fLine, while the methods see an ordinary port.
class ChannelMethods : public InterpreterTest {
protected:
    void SetUp() override {
        InterpreterTest::SetUp();
        ASSERT_TRUE(fFolder.Ok());
        ASSERT_FALSE(fLine.Name().empty());
        // Port 1 must name this test's own pseudo-terminal before a method sets the channel to it.
        // The settings file is found through the folder that fIni puts in the environment.
        ASSERT_TRUE(WriteWholeFile(fFolder.Join("Q7.INI"), "[Q7_Server]\nserial port 1=" + fLine.Name() + "\n"));
        shell::InstallCommandBodies();
        shell::InstallSerialPorts();
        Done() = false;
    }
    void TearDown() override {
        // Ports, documents, the counts source and the pending error outlive a single test, so each
        // is cleared here before the base class takes its harness down.
        shell::ResetSerialPorts();
        CloseAllDocuments();
        os::SetSerialCountsSourceForTests(nullptr);
        ClearPendingRuntimeError();
        ResetDispatcher();
        InterpreterTest::TearDown();
    }

    // One flag shared by the process under test, the ticking process and the scheduling loop. It
    // is static, so the ticking lambda reaches it without a capture, and it has to be set back to
    // false before each run.
    static bool& Done() {
        static bool done = false;
        return done;
    }
    // Runs body in a process while another moves the clock a tick a round,
    // so that waits end on the moved clock without the scheduler sleeping.
    void RunWithTicking(std::function<void()> body, std::function<void(int32_t round)> each = {}) {
        Done() = false;
        // The interpreter runs in it: a stack of the size methods get.
        fHarness.Launch(
            [body] {
                body();
                Done() = true;
            },
            "reader", 1 << 20);
        // The ticking process gives up its turn after each tick, so the body gets to run between
        // ticks, and it returns once it sees Done().
        fHarness.Launch([] {
            while (!Done()) {
                ProcessHarness::AdvanceTicks(1);
                YieldAbsolute();
            }
        });
        // The limit turns a body that never ends into a failed assertion instead of a hanging
        // test. The optional callback runs outside both processes, before each round.
        for (int32_t round = 0; round < 5000 && !Done(); ++round) {
            if (each) each(round);
            RunSchedulerRound(false);
        }
        ASSERT_TRUE(Done());
        // The condition never holds, so this runs to its limit of 5. The ticking process may still
        // need a turn to see Done() and return.
        fHarness.RunUntil([] { return false; }, 5);
    }
    std::string Path(const std::string& name) const { return fFolder.Join(name); }
    // Only adds the quotes. The text goes into method source as it is, so it must not contain a
    // quote itself.
    static std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

    // The order of these members matters: fIni is built from fFolder's path, so fFolder has to be
    // declared, and therefore constructed, first.
    TempFolder fFolder{"channel"};
    ScopedEnvironment fIni{"Q7_INI_DIR", fFolder.Path().c_str()};
    PseudoTerminal fLine;
};

TEST_F(ChannelMethods, ATimeOutCountsTicksOfWaitingOnThePortAndANegativeOneMeansNone) {
    // The body captures nothing and leaves its findings in statics, which are checked once its
    // process is done.
    static uint64_t elapsed = 0;
    static int16_t error = 0;
    static int32_t timeouts[2] = {};
    RunWithTicking([] {
        RunMethodText("Set timeout(-5)");
        // A negative time-out is stored as 0, which stands for no limit.
        timeouts[0] = CurrentProcessRecord()->channelTimeout;
        RunMethodText("Set channel(1;" + std::to_string(kNineSixty8N1) + ")\nSet timeout(2)");
        // The record holds ticks, 60 to the second, so 2 seconds become 120.
        timeouts[1] = CurrentProcessRecord()->channelTimeout;
        // Taken after the port is set up, so that only the wait for the packet is measured.
        // Nothing is written to the line, so the receive can only time out.
        const uint64_t start = SchedulerTicks();
        RunMethodText("Receive packet(vT;3)");
        elapsed = SchedulerTicks() - start;
        error = PendingRuntimeError();
        ClearPendingRuntimeError();
    });
    EXPECT_EQ(timeouts[0], 0);
    EXPECT_EQ(timeouts[1], 120);
    EXPECT_EQ(error, kErrChannelTimeout);
    // The wait may not end before its 120 ticks. Two more are allowed because the reader notices
    // the end only when it gets its turn.
    EXPECT_GE(elapsed, 120u);
    EXPECT_LE(elapsed, 122u);
}

TEST_F(ChannelMethods, AReceiveWithoutTimeOutEndsWhenItsProcessIsAskedToStop) {
    static int16_t error = 0;
    static int16_t reader = 0;
    RunWithTicking(
        [] {
            // Published for the callback, which runs outside this process and needs the number to
            // find its record.
            reader = int16_t(GetCurrentProcessNumber());
            // No time-out is set here, so nothing but the stop request can end this receive: no
            // byte ever arrives on the line.
            RunMethodText("Set channel(1;" + std::to_string(kNineSixty8N1) + ")\nReceive packet(vT;3)\nvOK:=OK");
            error = PendingRuntimeError();
            ClearPendingRuntimeError();
        },
        [](int32_t round) {
            // Long after any time-out would have ended it.
            if (round != 1000) return;
            // As the quit asks a process to end.
            if (taskuser* r = GetProcessRecordByNumber(reader)) r->stopRequested = 1;
            // The flag is set before this call, so the reader finds it when it next runs. The
            // receive then ends with the interrupted error, not the time-out error.
            PutProcessToSleep(reader, 0);
        });
    EXPECT_EQ(error, kErrChannelInterrupted);
}

TEST_F(ChannelMethods, NumbersGoBigEndianEncodedOnALineAndAsBytesIntoADocument) {
    const std::string document = Path("numbers.bin");
    static std::string line;
    static int16_t back = 0;
    PseudoTerminal* terminal = &fLine;
    fProcesses.Run([&] {
        RunMethodText("Set channel(1;" + std::to_string(kNineSixty8N1) + ")");
        EXPECT_TRUE(ChannelWriteShort(0x1234));
        // Read before the channel moves to the document, so it holds only what the first write
        // sent. Each half byte goes out as one character counted from '@': 0x1234 becomes A, B, C,
        // D.
        line = terminal->ReadNow();
        // In this sequence 12 opens the document for writing, 10 opens it for reading and 11
        // closes it. The same write call now stores plain bytes, because the form follows the kind
        // of channel.
        RunMethodText("Set channel(12;" + Quoted(document) + ")");
        EXPECT_TRUE(ChannelWriteShort(0x1234));
        EXPECT_TRUE(ChannelWriteLong(258));
        RunMethodText("Set channel(10;" + Quoted(document) + ")");
        // Takes just the first two bytes. The long behind them is checked through the file's
        // contents.
        EXPECT_TRUE(ChannelReadShort(&back));
        RunMethodText("Set channel(11)");
    });
    EXPECT_EQ(line, "ABCD");
    EXPECT_EQ(back, 0x1234);
    // The short gives 12 34 and the long 258 gives 00 00 01 02. The explicit length of 6 is
    // needed, since the literal would otherwise end at its first zero byte.
    EXPECT_EQ(FileText(document), std::string("\x12\x34\x00\x00\x01\x02", 6));
}

TEST_F(ChannelMethods, AFrameBeyondTheBoundOnAReceivedValueIsRefusedAndAssignsNothing) {
    ChannelHooks hooks = GetChannelHooks();
    // Lowers the bound to 64 so that a text of 100 bytes is already too long. The other hooks are
    // kept by changing a copy of the current set.
    hooks.receivedValueLimit = [] { return int32_t(64); };
    SetChannelHooks(hooks);
    static int16_t errors[2] = {};
    static std::string kept[2];
    PseudoTerminal* terminal = &fLine;
    fProcesses.Run([terminal] {
        // A text of 100 bytes (200 characters on the line).
        terminal->Write(std::string("\x04@@LH") + std::string(200, '@'));
        // The variable gets a known value first, so finding it unchanged afterwards shows that the
        // refused frame assigned nothing.
        RunMethodText("Set channel(1;" + std::to_string(kNineSixty8N1) + ")\nvT:=\"kept\"\nReceive variable(vT)");
        errors[0] = PendingRuntimeError();
        ClearPendingRuntimeError();
        kept[0] = TextOfValue(Variable("vT"));
        // Takes what is left of the refused text off the line. Otherwise the next receive would
        // read those characters as the start of its frame.
        RunMethodText("Receive buffer(vJunk)");
        // A BLOB announcing nearly 2 GB is refused on its length alone.
        terminal->Write("\x10GOOOOOON");
        RunMethodText("vB:=\"kept\"\nReceive variable(vB)");
        errors[1] = PendingRuntimeError();
        ClearPendingRuntimeError();
        kept[1] = TextOfValue(Variable("vB"));
    });
    // A frame over the bound is reported with the same error as a document that ends too early,
    // even though it came from a serial line.
    EXPECT_EQ(errors[0], kErrEndOfDocument);
    EXPECT_EQ(kept[0], "kept");
    EXPECT_EQ(errors[1], kErrEndOfDocument);
    EXPECT_EQ(kept[1], "kept");
}

TEST_F(ChannelMethods, AVariablesDocumentWithAShortEntryAssignsNothingFromIt) {
    const std::string document = Path("short.var");
    // A string of capacity 5 whose buffer stops after two of its six bytes.
    ASSERT_TRUE(WriteWholeFile(document, std::string("\x18\x00\x00\x05\x02\x61", 6)));
    static int16_t error = 0;
    static std::string kept;
    fProcesses.Run([document] {
        // As with the frames above, the preset value shows whether the broken entry was assigned
        // in part.
        RunMethodText("vS:=\"kept\"\nLoad variables(" + Quoted(document) + ";vS)");
        error = PendingRuntimeError();
        ClearPendingRuntimeError();
        kept = TextOfValue(Variable("vS"));
    });
    EXPECT_EQ(error, kErrEndOfDocument);
    EXPECT_EQ(kept, "kept");
}

// Documents of random bytes (tags and kinds the readers know, sizes of any
// kind) read as frames and as variables documents: every one ends, with
// at most an error, and nothing is read outside what the document holds.
TEST_F(ChannelMethods, RandomFramesAndVariablesDocumentsEndWithAtMostAnError) {
    // The fixed seed gives the same documents on every run, so a failing round can be repeated.
    std::mt19937 random(71);
    const std::string document = Path("random.bin");
    static const uint8_t kHeads[] = {2, 3, 4, 5, 6, 7, 8, 9, 12, 16, 1, 11, 24, 30, 10};
    for (int32_t round = 0; round < 120; ++round) {
        std::string bytes;
        const int32_t entries = int32_t(random() % 4) + 1;
        // A document has one to four entries, each a known first byte followed by 0 to 11 random
        // ones, so it is 48 bytes at most. Sizes read from such bytes will often reach past the
        // end.
        for (int32_t e = 0; e < entries; ++e) {
            bytes += char(kHeads[random() % sizeof kHeads]);
            const int32_t tail = int32_t(random() % 12);
            for (int32_t i = 0; i < tail; ++i) bytes += char(random() % 256);
        }
        ASSERT_TRUE(WriteWholeFile(document, bytes));
        fProcesses.Run([&] {
            // The same bytes go through both readers. The error is cleared in between so that the
            // second starts without the first one's failure.
            RunMethodText("Set channel(10;" + Quoted(document) + ")\nReceive variable(v1;v2;v3)");
            ClearPendingRuntimeError();
            RunMethodText("Set channel(11)");
            RunMethodText("Load variables(" + Quoted(document) + ";v4;v5;v6)");
            ClearPendingRuntimeError();
        });
    }
    // Checked after all the rounds: neither reader may leave its document open when it stops on an
    // error.
    EXPECT_EQ(OpenDocumentCount(), 0);
}

// With no name the file dialog chooses: the path a person picks (here the
// test) is opened and named in DOCUMENT; a cancel opens nothing.
TEST_F(ChannelMethods, WithoutANameTheDialogChoosesTheDocument) {
    // Static so that the dialog hook and the process body can use it without capturing it.
    static std::string chosen;
    chosen = Path("picked.txt");
    ASSERT_TRUE(WriteWholeFile(chosen, "picked"));
    FileDialogHooks dialogs;
    dialogs.runDialog = [](const FileDialogRequest& request, FileDialogAnswer& answer) {
        // Only the dialog for opening is accepted. The one that Create document brings up is
        // answered as a cancel, which is told by this flag and not by the return value.
        answer.accepted = request.kind == FileDialogKind::kOpen;
        if (answer.accepted) answer.paths = {chosen};
        return true;
    };
    SetFileDialogHooks(dialogs);
    static int32_t results[4] = {};
    static std::string document;
    fProcesses.Run([] {
        // OK is copied at once, because the commands that follow may set it again. The packet
        // length 6 is the whole of "picked".
        RunMethodText("vDoc:=Open document(\"\")\nvOK:=OK\nReceive packet(vDoc;vT;6)\nClose document(vDoc)");
        results[0] = int32_t(Variable("vOK").Real(kOffPayload));
        results[1] = TextOfValue(Variable("vT")) == "picked";
        // Read before Create document runs, so it shows what the accepted dialog left there.
        document = TextOfValue(Variable("DOCUMENT"));
        RunMethodText("vDoc:=Create document(\"\")\nvOK:=OK");
        results[2] = int32_t(Variable("vOK").Real(kOffPayload));
        // A cancelled creation must leave a reference of 0, which names no document.
        results[3] = DocumentReferenceOfValue(Variable("vDoc"));
    });
    SetFileDialogHooks({});
    EXPECT_EQ(results[0], 1);
    EXPECT_EQ(results[1], 1);
    EXPECT_EQ(document, chosen);
    EXPECT_EQ(results[2], 0);  // the save dialog was cancelled
    EXPECT_EQ(results[3], 0);
}

// --- the serial functions themselves --------------------------------------------

struct Decoded {
    // The first two fields are the input of a case and the others are what decoding it must give.
    int32_t channel;
    int32_t configuration;
    int32_t port;
    int32_t speed;
    int32_t dataBits;
    os::SerialParity parity;
    os::SerialStopBits stopBits;
    os::SerialFlowControl flow;
};

TEST(SerialPorts, TheChannelValueAndTheConfigurationWordDecodeAsTheClassicDriverDid) {
    using P = os::SerialParity;
    using S = os::SerialStopBits;
    using F = os::SerialFlowControl;
    // In these rows a channel value below 100 has the port in its units, 1 for port 1 and 0 for
    // port 2, and the flow control in its tens: 21 is port 1 with XON/XOFF, 30 is port 2 with
    // hardware flow. From 101 on the hundreds choose the flow control and the rest is the port, so
    // 312 is port 12 with hardware flow.
    const Decoded cases[] = {
        {1, kNineSixty8N1, 1, 9600, 8, P::kNone, S::kOne, F::kNone},
        {0, kNineSixty8N1, 2, 9600, 8, P::kNone, S::kOne, F::kNone},
        {21, kNineSixty8N1, 1, 9600, 8, P::kNone, S::kOne, F::kXonXoff},
        {30, kNineSixty8N1, 2, 9600, 8, P::kNone, S::kOne, F::kHardware},
        {41, kNineSixty8N1, 1, 9600, 8, P::kNone, S::kOne, F::kNone},
        {205, kNineSixty8N1, 5, 9600, 8, P::kNone, S::kOne, F::kXonXoff},
        {312, kNineSixty8N1, 12, 9600, 8, P::kNone, S::kOne, F::kHardware},
        {101, 380 + 0x400 + 0x3000 + 0xC000, 1, 300, 7, P::kEven, S::kTwo, F::kNone},
        {101, 0x3FE + 0x800 + 0x1000 + 0x8000, 1, 115200, 6, P::kOdd, S::kOneAndHalf, F::kNone},
        {101, 0 + 0xC00 + 0x2000, 1, 57600, 8, P::kNone, S::kOne, F::kNone},
        // Nothing names 5 data bits or a speed of 500: they stay 0.
        {101, 500, 1, 0, 0, P::kNone, S::kOne, F::kNone},
    };
    // Port and flow control depend on the channel value and the other settings on the
    // configuration word, so each failure message prints the input that matters to it.
    for (const Decoded& c : cases) {
        const shell::SerialPortRequest r = shell::DecodeSerialRequest(c.channel, c.configuration);
        EXPECT_EQ(r.port, c.port) << c.channel;
        EXPECT_EQ(r.settings.speed, c.speed) << c.configuration;
        EXPECT_EQ(r.settings.dataBits, c.dataBits) << c.configuration;
        EXPECT_EQ(r.settings.parity, c.parity) << c.configuration;
        EXPECT_EQ(r.settings.stopBits, c.stopBits) << c.configuration;
        EXPECT_EQ(r.settings.flow, c.flow) << c.channel;
    }
}

// Calls the serial functions directly, without the interpreter, on the same kind of
// pseudo-terminal set up as port 1.
class SerialFunctions : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fFolder.Ok());
        ASSERT_TRUE(WriteWholeFile(fFolder.Join("Q7.INI"), "[Q7_Server]\nserial port 1=" + fLine.Name() + "\n"));
    }
    void TearDown() override {
        shell::ResetSerialPorts();
        os::SetSerialCountsSourceForTests(nullptr);
    }
    // Outputs that are not wanted are passed as null. Tests call this and then Name(), so reading
    // the number must leave the name in place.
    static int Error() {
        int error = 0;
        GetErreurPortSerieN(nullptr, &error, nullptr);
        return error;
    }
    // The substitute text keeps a missing name apart from an empty one, which is what the flags
    // test expects after a normal call.
    static std::string Name() {
        char* name = nullptr;
        GetErreurPortSerieN(nullptr, nullptr, &name);
        return name ? name : "(none)";
    }

    TempFolder fFolder{"serial"};
    ScopedEnvironment fIni{"Q7_INI_DIR", fFolder.Path().c_str()};
    PseudoTerminal fLine;
};

TEST_F(SerialFunctions, ASettingTheLineCannotTakeIsRefusedNeverReplaced) {
    // 7 data bits (a pseudo-terminal keeps 8 only), 1.5 stop bits, no speed.
    for (const int configuration : {10 + 0x400 + 0x4000, 10 + 0xC00 + 0x8000, 500 + 0xC00}) {
        SerOpenN(3, 1, configuration);
        EXPECT_EQ(Error(), EINVAL) << configuration;
        EXPECT_EQ(Name(), "Ouverture du port") << configuration;
        // A refused opening must not leave a usable port behind: the write of one byte through the
        // same record gives 0.
        unsigned long count = 1;
        char byte = 'x';
        EXPECT_EQ(SerWriteN(3, &count, &byte), 0) << configuration;
    }
    // The record is used again by an opening that works.
    SerOpenN(3, 1, kNineSixty8N1);
    EXPECT_EQ(GetErreurPortSerieN(nullptr, nullptr, nullptr), 0);
    // Asks the terminal itself, so this shows that the speed reached the line and was not merely
    // recorded.
    const termios t = fLine.Settings();
    EXPECT_EQ(::cfgetospeed(&t), speed_t(B9600));
}

TEST_F(SerialFunctions, TheErrorFlagsAreWhatTheLineCountedSinceTheLastAskMaskedBy1046WhenTheMaskIs0) {
    static os::SerialLineCounts counts;
    // The counts start at zero and are raised only after the port is open, so every raised count
    // is new to the port.
    counts = {};
    os::SetSerialCountsSourceForTests([](int32_t, os::SerialLineCounts* out) {
        *out = counts;
        return int32_t(0);
    });
    SerOpenN(4, 1, kNineSixty8N1);
    ASSERT_EQ(GetErreurPortSerieN(nullptr, nullptr, nullptr), 0);
    // The counts are running totals and a flag means that its total has grown. The mask 1046 is
    // 0x416, which lets 0x2, 0x4 and 0x10 through but drops 0x8 for framing and 0x1 for the full
    // buffer.
    counts.frame = counts.overrun = counts.parity = counts.breaks = counts.bufferOverrun = 1;
    // Overrun, parity and break; not the framing error nor the full buffer.
    EXPECT_EQ(SerErrorN(4, 0), 0x2u | 0x4u | 0x10u);
    EXPECT_EQ(Name(), "");
    // The totals still stand at 1, yet nothing is reported: asking takes note of all of them,
    // including the two that the mask had hidden.
    EXPECT_EQ(SerErrorN(4, 0xFFFF), 0u);  // asked and cleared
    // Going from 1 to 2 raises just these two flags again. The totals left at 1 stay silent even
    // under the full mask.
    counts.frame = 2;
    counts.bufferOverrun = 2;
    EXPECT_EQ(SerErrorN(4, 0xFFFF), 0x8u | 0x1u);
    // No port was opened under 99, so there is nothing to report.
    EXPECT_EQ(SerErrorN(99, 0), 0u);
}

// --- documents and the database ------------------------------------------------

TEST(ChannelDocuments, TheDocumentsMethodsOpenedCloseWithTheDatabase) {
    ASSERT_TRUE(StartSystem());
    TempFolder folder("documents");
    ASSERT_EQ(openfolders::CreateNewDatabase({}, true, folder.Join("Clinic"), 0), 0);
    ASSERT_TRUE(opening::IsDatabaseOpen());
    ASSERT_TRUE(WriteWholeFile(folder.Join("note.txt"), "note"));
    int16_t reference = 0;
    // The document is left open on purpose, so that closing the database is the only thing that
    // can close it.
    ASSERT_EQ(OpenDocumentFile(folder.Join("note.txt"), mac::fsRdPerm, &reference), 0);
    EXPECT_TRUE(IsOpenDocument(reference));
    opening::CloseOpenedDatabase();
    EXPECT_EQ(OpenDocumentCount(), 0);
    EXPECT_FALSE(IsOpenDocument(reference));
    // The file manager must have let go of the number as well, not just the list of open
    // documents.
    EXPECT_LT(mac::GetRefNumHandle(reference), 0);
    ResetSystem();
}

TEST(ChannelDocuments, EachOpeningOfAReferenceIsToldFromTheOthers) {
    ASSERT_TRUE(StartSystem());
    TempFolder folder("openings");
    ASSERT_TRUE(WriteWholeFile(folder.Join("note.txt"), "note"));
    int16_t first = 0, second = 0;
    ASSERT_EQ(OpenDocumentFile(folder.Join("note.txt"), mac::fsRdPerm, &first), 0);
    // An opening has a nonzero number of its own as long as the document is open. It reads as 0
    // after the close.
    const uint32_t opening = DocumentOpening(first);
    EXPECT_NE(opening, 0u);
    EXPECT_EQ(CloseDocument(first), 0);
    EXPECT_EQ(DocumentOpening(first), 0u);
    // The same file under the same reference again: another opening.
    ASSERT_EQ(OpenDocumentFile(folder.Join("note.txt"), mac::fsRdPerm, &second), 0);
    // The test depends on the reference being reused. With a different one, unequal opening
    // numbers would not show that a stale reference can be told from a new one.
    ASSERT_EQ(second, first);
    EXPECT_NE(DocumentOpening(second), 0u);
    EXPECT_NE(DocumentOpening(second), opening);
    EXPECT_EQ(DocumentOpening(0), 0u);
    EXPECT_EQ(CloseDocument(second), 0);
    ResetSystem();
}

}  // namespace
}  // namespace channel_commands_test
