// Serial lines on a pseudo-terminal: raw both ways (no byte changed, no
// signal, no echo), the bytes waiting, a read that finds nothing, and a path
// that is no terminal refused with nothing left open.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/os/SerialLine.h"
#include "tests/support/PseudoTerminal.h"
#include "tests/support/TempFolder.h"

namespace {

TEST(SerialLine, ALineInRawModePassesEveryByteUnchangedBothWays) {
    PseudoTerminal terminal;
    ASSERT_FALSE(terminal.Name().empty());
    int32_t fd = -1;
    ASSERT_EQ(os::OpenSerialLine(terminal.Name(), &fd), 0);
    ASSERT_EQ(os::ConfigureSerialLine(fd, os::SerialLineSettings{}), 0);
    // Carriage return, Ctrl-C, XON, a byte with the high bit, line feed.
    const std::string bytes("a\r\x03\x11\xff\n", 6);
    size_t done = 0;
    ASSERT_EQ(os::WriteSerialLine(fd, bytes.data(), bytes.size(), &done), 0);
    EXPECT_EQ(done, bytes.size());
    EXPECT_EQ(terminal.ReadUntil("\n", std::chrono::milliseconds(5000)), bytes);
    char buffer[16] = {};
    EXPECT_EQ(os::ReadSerialLine(fd, buffer, sizeof buffer, &done), 0);
    EXPECT_EQ(done, 0u);
    terminal.Write(bytes);
    size_t waiting = 0;
    for (int i = 0; i < 500 && waiting < bytes.size(); ++i) {
        ASSERT_EQ(os::SerialBytesWaiting(fd, &waiting), 0);
        if (waiting < bytes.size()) ::usleep(1000);
    }
    EXPECT_EQ(waiting, bytes.size());
    ASSERT_EQ(os::ReadSerialLine(fd, buffer, sizeof buffer, &done), 0);
    EXPECT_EQ(std::string(buffer, done), bytes);
    // Nothing came back: the line does not echo.
    EXPECT_EQ(terminal.ReadNow(), "");
    EXPECT_EQ(os::CloseSerialLine(fd), 0);
}

TEST(SerialLine, APathThatIsNoTerminalIsRefusedWithNothingLeftOpen) {
    TempFolder folder("serial-line");
    ASSERT_TRUE(WriteWholeFile(folder.Join("plain"), "x"));
    const int before = ::open("/dev/null", O_RDONLY);
    ::close(before);
    int32_t fd = 7;
    EXPECT_EQ(os::OpenSerialLine(folder.Join("plain"), &fd), ENOTTY);
    EXPECT_EQ(fd, -1);
    EXPECT_EQ(os::OpenSerialLine(folder.Join("missing"), &fd), ENOENT);
    // The next descriptor is the one that was free before: none leaked.
    const int after = ::open("/dev/null", O_RDONLY);
    EXPECT_EQ(after, before);
    ::close(after);
}

}  // namespace
