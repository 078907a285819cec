// The server's event log against the test's own datagram socket.
#include "server/EventLogger.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/os/EventLog.h"
#include "tests/support/TempFolder.h"

namespace {

// A bound datagram socket standing in for the system's log.
class LogListener {
public:
    explicit LogListener(const std::string& path) {
        fFd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        // The address was zeroed and at most one byte less than its size is copied, so the path is
        // ended by a 0; a longer path would be cut. Binding creates the socket's file at that
        // path.
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
        fBound = ::bind(fFd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
        // A receive that gets nothing gives up after two seconds and answers an empty text, so a
        // lost message fails a check and does not hang the run.
        timeval wait{2, 0};
        ::setsockopt(fFd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof(wait));
    }
    ~LogListener() {
        if (fFd >= 0) ::close(fFd);
    }
    bool Bound() const { return fBound; }
    std::string Receive() {
        char buffer[4096];
        const ssize_t n = ::recv(fFd, buffer, sizeof(buffer), 0);
        return n > 0 ? std::string(buffer, size_t(n)) : std::string();
    }
    // The text after the header's "tag[pid]: ".
    static std::string Message(const std::string& datagram) {
        // The three characters of the mark itself are skipped; a datagram without it answers an
        // empty text.
        const size_t colon = datagram.find("]: ");
        return colon == std::string::npos ? std::string() : datagram.substr(colon + 3);
    }

private:
    int fFd = -1;
    bool fBound = false;
};

class EventLoggerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fFolder.Ok());
        ASSERT_TRUE(fListener.Bound());
    }
    // Declared before the listener, whose path is made from it: members are built in this order
    // and destroyed in the reverse.
    TempFolder fFolder{"logger"};
    LogListener fListener{fFolder.Join("log")};
};

// The two highest bits of an id choose the severity. 0x80000006 arrives as a warning, 3 * 8 + 4 =
// 28; 0xC0000009 as an error, 27; 0x40000008 as information, 30; and an id with neither bit as a
// notice, 29.
TEST_F(EventLoggerTest, IdsArriveWithTheirSeverityOfTheDaemonFacility) {
    ASSERT_EQ(shell::StartEventLogging(false, fFolder.Join("log").c_str()), 0);
    ASSERT_NE(shell::gEventLogger, nullptr);
    EXPECT_EQ(shell::gEventLogger->Binding().available, 1);
    EXPECT_EQ(shell::gEventLogger->SourceName(), "q7server");
    const struct {
        uint32_t id;
        const char* priority;  // daemon (3) * 8 + severity
        const char* message;
    } cases[] = {
        {0x40000008, "<30>", "said by the language"},
        {0x80000006, "<28>", "said by the language"},
        {0xC0000009, "<27>", "said by the language"},
        {0x00000002, "<29>", "Database said by the language opened."},
    };
    for (const auto& c : cases) {
        shell::ReportToEventLog(c.id, {shell::EventInsert::Utf8("said by the language")});
        const std::string datagram = fListener.Receive();
        EXPECT_EQ(datagram.substr(0, 4), c.priority) << datagram;
        EXPECT_NE(datagram.find(" q7server[" + std::to_string(::getpid()) + "]: "), std::string::npos) << datagram;
        EXPECT_EQ(LogListener::Message(datagram), c.message);
    }
}

TEST(EventMessageTest, InsertsAreNumbersOrTextsPutInOnceAndEscaped) {
    const uint8_t abc[] = {3, 'a', 'b', 'c'};
    // One insert is a number, the other a text led by its length byte. The number printed for a
    // message without a text leaves out the severity bits: 0x40000063 shows as 99, which is 0x63.
    const shell::EventInsert inserts[] = {12, abc};
    // A message without a text shows its number and inserts.
    EXPECT_EQ(shell::FormatEventMessage(0x40000063, inserts), "Event 99: 12 abc");
    const shell::EventInsert table[] = {300};
    EXPECT_EQ(shell::FormatEventMessage(0x80000001, table), "The record address file of table 300 was rebuilt.");
    // An insert is never a format: its "%2" and "%s" stay as they are, and a
    // line break cannot start a record of its own.
    const shell::EventInsert hostile[] = {shell::EventInsert::Utf8("%2 %s%n\nforged\\"), 7};
    // The line break turns into the four characters \x0a and the backslash is doubled. This
    // message has one place for an insert, so the 7 is dropped; the next message has two and ends
    // in ": 7".
    EXPECT_EQ(shell::FormatEventMessage(0xC0000009, hostile), "%2 %s%n\\x0aforged\\\\");
    EXPECT_EQ(shell::FormatEventMessage(0x4000000A, hostile), "%2 %s%n\\x0aforged\\\\: 7");
    EXPECT_EQ(shell::FormatEventMessage(0xC0000009, {}), "");
}

TEST(EventMessageTest, InsertsAreBoundedWithoutCuttingAnEscapeOrACharacter) {
    const std::string big(10000, 'a');
    EXPECT_EQ(shell::EventInsert::Utf8(big).Text().size(), shell::kEventInsertLimit);
    const std::string breaks(2000, '\n');
    const std::string escaped = shell::EventInsert::Utf8(breaks).Text();
    EXPECT_LE(escaped.size(), shell::kEventInsertLimit);
    // Each line break takes four characters once escaped, so a length that is not a multiple of 4
    // would mean the last escape had been cut.
    EXPECT_EQ(escaped.size() % 4, 0u);
    std::string accents;
    // Each of these characters is two bytes and the limit is odd, so the text ends one byte short
    // of it, on the second byte of a whole character.
    for (int i = 0; i < 3000; ++i) accents += "\xC3\xA9";
    const std::string cut = shell::EventInsert::Utf8(accents).Text();
    EXPECT_EQ(cut.size(), shell::kEventInsertLimit - 1);
    EXPECT_EQ(uint8_t(cut.back()), 0xA9);
}

TEST_F(EventLoggerTest, TheForegroundAlsoWritesToStderr) {
    ASSERT_EQ(shell::StartEventLogging(true, fFolder.Join("log").c_str()), 0);
    EXPECT_TRUE(shell::EventLogForeground());
    int pipeEnds[2];
    // Standard error is pointed at this pipe for the one report and put back before anything is
    // read. The line is far smaller than a pipe holds, so one thread can write it and read it
    // afterwards.
    ASSERT_EQ(::pipe(pipeEnds), 0);
    const int savedStderr = ::dup(STDERR_FILENO);
    ::dup2(pipeEnds[1], STDERR_FILENO);
    shell::ReportToEventLog(0x80000006, {shell::EventInsert::Utf8("disk nearly full")});
    ::dup2(savedStderr, STDERR_FILENO);
    ::close(savedStderr);
    ::close(pipeEnds[1]);
    char buffer[512] = {};
    const ssize_t n = ::read(pipeEnds[0], buffer, sizeof buffer - 1);
    ::close(pipeEnds[0]);
    EXPECT_EQ(std::string(buffer, size_t(n > 0 ? n : 0)), "q7server: warning: disk nearly full\n");
    EXPECT_EQ(LogListener::Message(fListener.Receive()), "disk nearly full");
}

TEST_F(EventLoggerTest, ALoggerWithoutItsEntriesWritesNothing) {
    // Nothing happens without a logger.
    shell::ReportToEventLog(0x40000008, {1});
    // This resolver finds no entry at all: the logger then counts as not available, and both
    // opening and reporting answer -1.
    SetEventLogResolver({[](const char*) -> const void* { return nullptr; }, nullptr});
    os::SetEventLogSocketPath(fFolder.Join("log").c_str());
    shell::CLogger logger;
    EXPECT_EQ(logger.Binding().available, 0);
    const uint8_t name[] = {2, 'q', '7'};
    EXPECT_EQ(logger.Open(name), -1);
    EXPECT_EQ(logger.Report(os::kEventLogError, 0xC0000009, 0, nullptr, {}), -1);
    // The platform's entries again: the logger opens and reports.
    SetEventLogResolver({});
    ASSERT_EQ(shell::CreateEventLogger(name, shell::kEventMessageFile), 0);
    shell::ReportToEventLog(0x40000008, {42});
    // The tag is the name given when the logger was created, here "q7" in place of the server's
    // own.
    EXPECT_NE(fListener.Receive().find(" q7["), std::string::npos);
    shell::DeleteEventLogger();
    EXPECT_EQ(shell::gEventLogger, nullptr);
}

}  // namespace
