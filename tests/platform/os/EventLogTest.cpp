// The event log against a real datagram socket in a scratch folder.
#include "platform/os/EventLog.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <regex>
#include <string>

#include "tests/support/TempFolder.h"

namespace {

// A bound datagram socket standing in for the system's log.
class LogSocketListener {
public:
    // Binding creates the socket's entry at the path, so the path must not exist yet. A failed
    // bind is only recorded; a test has to assert Bound() before it relies on Receive().
    explicit LogSocketListener(const std::string& path) {
        fFd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The address was zeroed and the copy stops one byte short, so the path stays terminated
        // even when it is cut.
        std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
        fBound = ::bind(fFd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
        // Two seconds at most for a receive: a datagram that never comes then fails the test
        // instead of hanging it.
        timeval wait{2, 0};
        ::setsockopt(fFd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof(wait));
    }
    ~LogSocketListener() {
        if (fFd >= 0) ::close(fFd);
    }
    bool Bound() const { return fBound; }
    // Takes one datagram per call, so events must be received in the order they were reported. A
    // timeout or an error gives an empty string, which fails the comparisons made on it.
    std::string Receive() {
        char buffer[4096];
        // The socket is of datagram type, so one call returns one whole record, never parts of
        // two.
        const ssize_t n = ::recv(fFd, buffer, sizeof(buffer), 0);
        return n > 0 ? std::string(buffer, size_t(n)) : std::string();
    }

private:
    int fFd = -1;
    bool fBound = false;
};

TEST(EventLogTest, SendsRfc3164DatagramsToTheSocketOfTheSetting) {
    TempFolder folder("eventlog");
    ASSERT_TRUE(folder.Ok());
    const std::string socketPath = folder.Join("log");
    LogSocketListener listener(socketPath);
    ASSERT_TRUE(listener.Bound());
    // The default has to be read before the next line replaces it.
    EXPECT_EQ(os::EventLogSocketPath(), "/dev/log");
    os::SetEventLogSocketPath(socketPath.c_str());

    os::EventSource* source = os::RegisterEventSource(nullptr, "Q7 Server");
    ASSERT_NE(source, nullptr);
    const char* texts[] = {"database opened", "line\nforged"};
    // The 2 is the number of texts; they arrive joined by one blank. The event number 7 does not
    // appear in the expected record.
    ASSERT_TRUE(os::ReportEvent(source, os::kEventLogError, 0, 7, 2, texts));
    const std::string datagram = listener.Receive();
    // Error is severity 3 of the user facility; the blank in the name and the
    // line break in the text cannot pass into the record.
    const std::regex form(
        R"(<11>[A-Z][a-z]{2} [ 1-3][0-9] [0-2][0-9]:[0-5][0-9]:[0-6][0-9] [^ ]+ Q7_Server\[[0-9]+\]: )"
        R"(database opened line forged)");
    // regex_match needs the whole datagram to fit, so a trailing line break or anything extra
    // would fail here. Priority 11 is facility 1 times 8 plus severity 3.
    EXPECT_TRUE(std::regex_match(datagram, form)) << datagram;

    const char* info[] = {"x"};
    ASSERT_TRUE(os::ReportEvent(source, os::kEventLogInformation, 0, 1, 1, info));
    // Information is severity 6: 1 * 8 + 6 = 14.
    EXPECT_EQ(listener.Receive().substr(0, 4), "<14>");
    EXPECT_TRUE(os::DeregisterEventSource(source));
    EXPECT_FALSE(os::DeregisterEventSource(nullptr));
}

TEST(EventLogTest, LongTextsAreCutAndAMissingLogLosesTheEventWithoutWaiting) {
    const std::string longText(3000, 'a');
    const char* texts[] = {longText.c_str()};
    // The text alone has 3000 characters, and the header comes on top; the result must have
    // exactly the largest allowed size, not merely stay below it.
    EXPECT_EQ(os::FormatEventLogDatagram("q7", os::kEventLogWarning, 0, 0, 1, texts).size(),
              size_t(os::kEventLogMaxDatagram));

    TempFolder folder("eventlog");
    ASSERT_TRUE(folder.Ok());
    // No socket is bound under this name, so the send has no receiver and the report must return
    // false. Registering still succeeds, since the source does not depend on a listener.
    os::SetEventLogSocketPath(folder.Join("nobody").c_str());
    os::EventSource* source = os::RegisterEventSource("", "q7");
    ASSERT_NE(source, nullptr);
    EXPECT_FALSE(os::ReportEvent(source, os::kEventLogWarning, 0, 0, 1, texts));
    os::DeregisterEventSource(source);
    // A null or an empty machine name is accepted in these tests; another host is refused with
    // null.
    EXPECT_EQ(os::RegisterEventSource("otherhost", "q7"), nullptr);
    // The settings outlive a test, so they are put back to the defaults for whatever runs next in
    // the process.
    os::ResetEventLog();
    EXPECT_EQ(os::EventLogSocketPath(), "/dev/log");
}

TEST(EventLogTest, SourcesTakeTheFacilityOfTheSettingAndSuccessIsANotice) {
    TempFolder folder("eventlog");
    ASSERT_TRUE(folder.Ok());
    const std::string socketPath = folder.Join("log");
    LogSocketListener listener(socketPath);
    ASSERT_TRUE(listener.Bound());
    os::SetEventLogSocketPath(socketPath.c_str());
    EXPECT_EQ(os::EventLogFacility(), os::kEventLogUserFacility);
    os::SetEventLogFacility(os::kEventLogDaemonFacility);
    os::EventSource* daemon = os::RegisterEventSource(nullptr, "q7server");
    // 99 is no valid facility and falls back to the user facility. The source was registered
    // before this call, so the priorities below also prove that a source keeps the facility it was
    // registered under.
    os::SetEventLogFacility(99);
    EXPECT_EQ(os::EventLogFacility(), os::kEventLogUserFacility);
    ASSERT_NE(daemon, nullptr);
    const char* texts[] = {"x"};
    // Daemon (3) times 8, plus the severity: notice 5, info 6, err 3.
    const struct {
        uint16_t type;
        const char* priority;
    } cases[] = {{os::kEventLogSuccess, "<29>"}, {os::kEventLogInformation, "<30>"}, {os::kEventLogError, "<27>"}};
    // For example, success gives 3 * 8 + 5 = 29. Each report is received before the next one is
    // sent, which keeps the answers matched to their cases.
    for (const auto& c : cases) {
        ASSERT_TRUE(os::ReportEvent(daemon, c.type, 0, 2, 1, texts));
        EXPECT_EQ(listener.Receive().substr(0, 4), c.priority);
    }
    os::DeregisterEventSource(daemon);
    os::ResetEventLog();
    EXPECT_EQ(os::EventLogFacility(), os::kEventLogUserFacility);
}

TEST(EventLogTest, EntriesAreFoundByNameInTheModule) {
    EXPECT_EQ(os::OpenEventLogModule("kernel32.dll"), nullptr);
    const void* module = os::OpenEventLogModule("advapi32.dll");
    ASSERT_NE(module, nullptr);
    // The addresses must be those of the real functions, since a caller casts the pointer back and
    // calls through it.
    EXPECT_EQ(os::FindEventLogEntry(module, "ReportEventA"), reinterpret_cast<void*>(&os::ReportEvent));
    EXPECT_EQ(os::FindEventLogEntry(module, "RegisterEventSourceA"), reinterpret_cast<void*>(&os::RegisterEventSource));
    EXPECT_EQ(os::FindEventLogEntry(module, "DeregisterEventSource"),
              reinterpret_cast<void*>(&os::DeregisterEventSource));
    // A name without an entry and a null module both answer null, so a caller can probe for a
    // function.
    EXPECT_EQ(os::FindEventLogEntry(module, "ClearEventLogA"), nullptr);
    EXPECT_EQ(os::FindEventLogEntry(nullptr, "ReportEventA"), nullptr);
}

}  // namespace
