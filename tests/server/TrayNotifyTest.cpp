// The tray notice: headless into the event log, with a desktop through the
// test's own notification backend, and its timer.
#include "server/TrayNotify.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "language/values/CommandCall.h"
#include "platform/os/Clock.h"
#include "server/EventLogger.h"
#include "server/SystemCommandServices.h"
#include "tests/support/LangValues.h"
#include "tests/support/TempFolder.h"

namespace {

// The desktop as the tests see it.
struct FakeDesktop {
    // The backend's first function returns this at each call, so a test can turn the desktop off
    // after the backend is installed.
    bool available = true;
    int shows = 0;
    int updates = 0;
    int closes = 0;
    std::string title;
    std::string text;
    // Milliseconds as handed to the backend; a notice of 5 seconds arrives here as 5000.
    int32_t timeout = 0;
};
FakeDesktop gDesktop;
// Only its address matters: show returns it as the notice's handle, and update and close check
// that they get the same pointer back.
int gNoticeToken = 0;

// Puts every counter back to zero and installs a backend that records into gDesktop. The lambdas
// capture nothing and go through the global, so changes a test makes to gDesktop afterwards are
// seen at the next call.
void UseFakeDesktop() {
    gDesktop = FakeDesktop();
    shell::SetTrayNoticeBackend({
        [] { return gDesktop.available; },
        [](const char* title, const char* text, int32_t timeoutMs) -> void* {
            ++gDesktop.shows;
            gDesktop.title = title;
            gDesktop.text = text;
            gDesktop.timeout = timeoutMs;
            return &gNoticeToken;
        },
        [](void* notice, const char* title, const char* text) {
            EXPECT_EQ(notice, &gNoticeToken);
            ++gDesktop.updates;
            gDesktop.title = title;
            gDesktop.text = text;
            return true;
        },
        [](void* notice) {
            EXPECT_EQ(notice, &gNoticeToken);
            ++gDesktop.closes;
        },
    });
}

TEST(TrayNotifyTest, ASecondNoticeReplacesTheTextsWithoutRestartingTheTimer) {
    UseFakeDesktop();
    shell::StartTrayNotice();
    ASSERT_NE(shell::gTrayNotify, nullptr);
    EXPECT_TRUE(shell::gTrayNotify->AutoRemove());
    // Read before the notice is shown, so the deadline must lie between this time plus 5000 and
    // the time after the call plus 5000, however slow the machine is.
    const uint64_t before = os::MonotonicMilliseconds();
    shell::ShowTrayNotice("Backup", "started", 5);
    EXPECT_TRUE(shell::gTrayNotify->Shown());
    EXPECT_EQ(gDesktop.shows, 1);
    EXPECT_EQ(gDesktop.timeout, 5000);
    const uint64_t deadline = shell::gTrayNotify->TimerDeadline();
    EXPECT_GE(deadline, before + 5000);
    EXPECT_LE(deadline, os::MonotonicMilliseconds() + 5000);

    // Asks for 60 seconds while the first notice still has its 5: the backend gets one update and
    // no second show, and the deadline stays where the first call put it.
    shell::ShowTrayNotice("Backup", "finished", 60);
    EXPECT_EQ(gDesktop.shows, 1);
    EXPECT_EQ(gDesktop.updates, 1);
    EXPECT_EQ(gDesktop.text, "finished");
    EXPECT_EQ(shell::gTrayNotify->TimerDeadline(), deadline);

    // The deadline itself counts as expired: one millisecond earlier the notice stays, at exactly
    // the deadline it closes. Passing the time in spares the test a wait of five seconds.
    shell::gTrayNotify->CheckTimer(deadline - 1);
    EXPECT_TRUE(shell::gTrayNotify->Shown());
    shell::gTrayNotify->CheckTimer(deadline);
    EXPECT_FALSE(shell::gTrayNotify->Shown());
    EXPECT_FALSE(shell::gTrayNotify->TimerRunning());
    EXPECT_EQ(gDesktop.closes, 1);
    // Shown again after it ended, it is a new notice.
    shell::ShowTrayNotice("Backup", "again", -1);
    // The call after the end counts as a show and not as an update. Its -1 seconds is replaced by
    // kUntimedNoticeSeconds, which fBalloonTime keeps in milliseconds.
    EXPECT_EQ(gDesktop.shows, 2);
    EXPECT_EQ(shell::gTrayNotify->fBalloonTime, shell::kUntimedNoticeSeconds * 1000);
}

// The command without its seconds keeps the notice 999,999 seconds; with
// a text missing it shows nothing.
TEST(TrayNotifyTest, TheNoticeCommandWithoutSecondsKeepsItAlmostForever) {
    UseFakeDesktop();
    shell::InstallSystemCommandServices();
    // Calls the body registered under number 910 directly, without the interpreter around it. If
    // no entry has that number nothing runs, which the later check for one show would catch.
    auto run = [](std::vector<lang::LangValue*> arguments) {
        for (const lang::CommandBodyEntry& entry : shell::SystemCommandBodies()) {
            if (entry.number != 910) continue;
            lang::CommandCall call;
            call.commandNumber = 910;
            call.arguments = arguments.data();
            call.argumentCount = int16_t(arguments.size());
            entry.body(call);
        }
    };
    lang::LangValue title = lang::test_values::Text("Q7"), text = lang::test_values::Text("Backup done");
    // One argument, so the text is missing and the backend must not be called.
    run({&title});
    EXPECT_EQ(gDesktop.shows, 0);
    run({&title, &text});
    ASSERT_NE(shell::gTrayNotify, nullptr);
    EXPECT_EQ(gDesktop.shows, 1);
    // 999,999 seconds are 999,999,000 milliseconds, which still fits the int32_t timeout (at most
    // 2,147,483,647).
    EXPECT_EQ(gDesktop.timeout, 999999 * 1000);
    lang::ClearValue(title);
    lang::ClearValue(text);
    // The command services and the notice are global and would otherwise stay for the tests that
    // follow in the same process.
    shell::ResetSystemCommandServices();
    shell::ResetTrayNotice();
}

TEST(TrayNotifyTest, TextsAreCutAndAnEmptyTitleShowsNoBalloon) {
    UseFakeDesktop();
    // A notice of its own instead of gTrayNotify, so no title or text is set yet.
    shell::VSystrayNotify notice;
    notice.SetAutoRemove(true);
    notice.ShowIcon();
    EXPECT_TRUE(notice.Shown());
    EXPECT_TRUE(notice.TimerRunning());
    // Without a title the notice counts as shown and its timer runs, yet the backend is never
    // asked to show anything.
    EXPECT_EQ(gDesktop.shows, 0);
    notice.CheckTimer(notice.TimerDeadline());
    EXPECT_FALSE(notice.Shown());

    std::string title;
    // Each of the 100 characters takes two bytes in UTF-8. The cut at 63 characters therefore
    // leaves 126 bytes and does not split a character; the 400-byte text is cut to 255.
    for (int i = 0; i < 100; ++i) title += "\xC3\xA9";
    notice.SetBalloon(title, std::string(400, 't'));
    notice.ShowIcon();
    EXPECT_EQ(notice.ShownTitle().size(), 63u * 2);
    EXPECT_EQ(gDesktop.title, notice.ShownTitle());
    EXPECT_EQ(gDesktop.text, std::string(255, 't'));
    // Showing while shown does nothing.
    notice.ShowIcon();
    EXPECT_EQ(gDesktop.shows, 1);
    // Without auto-remove the timer stops and the notice stays.
    notice.SetAutoRemove(false);
    EXPECT_FALSE(notice.TimerRunning());
    // The largest possible time lies past any deadline, so a timer still running would close the
    // notice here.
    notice.CheckTimer(~uint64_t(0));
    EXPECT_TRUE(notice.Shown());
}

TEST(TrayNotifyTest, HeadlessABalloonBecomesAnEventLogEntry) {
    UseFakeDesktop();
    // Must follow UseFakeDesktop, which sets the flag back to true.
    gDesktop.available = false;
    TempFolder folder("tray");
    ASSERT_TRUE(folder.Ok());
    const std::string path = folder.Join("log");
    // A datagram socket stands in for the system log. It has to be bound to the path before
    // StartEventLogging is given that path.
    const int listener = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Copying one byte less than the array holds leaves the zero from the initialisation as
    // terminator.
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
    // Two seconds at most for each receive, so a missing entry cannot hang the test.
    timeval wait{2, 0};
    ::setsockopt(listener, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof(wait));
    ASSERT_EQ(shell::StartEventLogging(false, path.c_str()), 0);
    auto receive = [&] {
        char buffer[2048];
        const ssize_t n = ::recv(listener, buffer, sizeof buffer, 0);
        const std::string datagram(buffer, size_t(n > 0 ? n : 0));
        // Keeps the four characters of the priority and what follows the first "]: ", and drops
        // the part between them, which the test does not compare.
        return datagram.substr(0, 4) + "|" + datagram.substr(datagram.find("]: ") + 3);
    };

    shell::StartTrayNotice();
    shell::ShowTrayNotice("Backup", "started\nforged", 5);
    // The line break arrives as the four characters \x0a, so a notice's text cannot begin a line
    // of its own in the log.
    EXPECT_EQ(receive(), "<30>|Backup: started\\x0aforged");
    const uint64_t deadline = shell::gTrayNotify->TimerDeadline();
    shell::ShowTrayNotice("Backup", "finished", 5);
    EXPECT_EQ(receive(), "<30>|Backup: finished");
    // Headless, the second notice is logged as well, but as on a desktop it does not move the
    // deadline.
    EXPECT_EQ(shell::gTrayNotify->TimerDeadline(), deadline);
    EXPECT_EQ(gDesktop.shows + gDesktop.updates, 0);
    ::close(listener);
}

}  // namespace
