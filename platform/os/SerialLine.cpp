// Serial lines over termios (see SerialLine.h).
#include "platform/os/SerialLine.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

namespace os {

namespace {

// Drives a terminal device through plain descriptors that the caller owns from OpenSerialLine to
// CloseSerialLine. ConfigureSerialLine belongs between opening and the first transfer, since
// opening leaves the device's earlier mode in place. Transfers never wait: a line that cannot move
// data now answers 0 with nothing done. The only state kept here is this pointer, which replaces
// the device's error counters for all lines while it is set.
SerialCountsSource gCountsSource = nullptr;

// A failed call must never answer 0, which means success, so an unset errno becomes EIO.
int32_t LastErrno() { return errno != 0 ? errno : EIO; }

struct SpeedCode {
    int32_t baud;
    speed_t code;
};

// The rates the system names; others (3600, 7200, 28800) have no code.
constexpr SpeedCode kSpeeds[] = {
    {50, B50},         {75, B75},         {110, B110},       {134, B134},       {150, B150},
    {200, B200},       {300, B300},       {600, B600},       {1200, B1200},     {1800, B1800},
    {2400, B2400},     {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},
    {57600, B57600},   {115200, B115200}, {230400, B230400}, {460800, B460800}, {921600, B921600},
};

// Only an exact match counts: 9600 gives B9600, while 7200 gives false and leaves *code untouched.
bool SpeedCodeOf(int32_t baud, speed_t* code) {
    for (const SpeedCode& s : kSpeeds)
        if (s.baud == baud) {
            *code = s.code;
            return true;
        }
    return false;
}

bool SizeCodeOf(int32_t bits, tcflag_t* code) {
    switch (bits) {
        case 5: *code = CS5; return true;
        case 6: *code = CS6; return true;
        case 7: *code = CS7; return true;
        case 8: *code = CS8; return true;
        default: return false;
    }
}

// The framing bits the line must hold once set.
constexpr tcflag_t kCheckedControlBits = CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS;

}  // namespace

int32_t OpenSerialLine(const std::string& path, int32_t* fd) {
    *fd = -1;
    int descriptor;
    do {
        // O_NONBLOCK also keeps the open itself from waiting for a modem's carrier signal.
        descriptor = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0) return LastErrno();
    if (!::isatty(descriptor)) {
        ::close(descriptor);
        return ENOTTY;
    }
    *fd = descriptor;
    return 0;
}

int32_t CloseSerialLine(int32_t fd) {
    if (fd < 0) return EBADF;
    // A close interrupted by a signal has still released the descriptor.
    if (::close(fd) != 0 && errno != EINTR) return LastErrno();
    return 0;
}

// Settings are checked before the line is touched, then applied on top of its present state and
// read back. The saved state is put back when the device did not keep them.
int32_t ConfigureSerialLine(int32_t fd, const SerialLineSettings& settings) {
    speed_t speed = 0;
    tcflag_t size = 0;
    if (!SpeedCodeOf(settings.speed, &speed) || !SizeCodeOf(settings.dataBits, &size) ||
        settings.stopBits == SerialStopBits::kOneAndHalf)
        return EINVAL;
    termios before{};
    if (::tcgetattr(fd, &before) != 0) return LastErrno();
    termios t = before;
    ::cfmakeraw(&t);
    // CLOCAL ignores the modem status lines, so a missing carrier does not matter; CREAD turns the
    // receiver on.
    t.c_cflag |= CLOCAL | CREAD;
    // The size is a field of several bits, so the old value must go first: CS7 added onto CS8
    // would still read as CS8. cfmakeraw also leaves the stop-bit and hardware flow bits as they
    // were.
    t.c_cflag &= ~kCheckedControlBits;
    t.c_cflag |= size;
    if (settings.parity != SerialParity::kNone) {
        t.c_cflag |= PARENB;
        // Even parity is PARENB alone; PARODD turns it into odd.
        if (settings.parity == SerialParity::kOdd) t.c_cflag |= PARODD;
        t.c_iflag |= INPCK;
    }
    if (settings.stopBits == SerialStopBits::kTwo) t.c_cflag |= CSTOPB;
    // cfmakeraw clears IXON only, so the other two could survive from an earlier user of the line.
    t.c_iflag &= ~(IXON | IXOFF | IXANY);
    if (settings.flow == SerialFlowControl::kXonXoff) {
        t.c_iflag |= IXON | IXOFF;
        t.c_cc[VSTART] = kSerialXon;
        t.c_cc[VSTOP] = kSerialXoff;
    } else if (settings.flow == SerialFlowControl::kHardware) {
        t.c_cflag |= CRTSCTS;
    }
    // Reads never wait: the callers wait through the scheduler.
    t.c_cc[VMIN] = 0;
    // With both at 0, a read of an empty line may return 0 bytes instead of EAGAIN; ReadSerialLine
    // answers both alike.
    t.c_cc[VTIME] = 0;
    ::cfsetispeed(&t, speed);
    ::cfsetospeed(&t, speed);
    // TCSANOW applies the change without waiting for queued output to leave.
    if (::tcsetattr(fd, TCSANOW, &t) != 0) return LastErrno();
    // tcsetattr succeeds when any part took; a part the device dropped
    // (a pseudo-terminal keeps only 8 data bits and no parity) is refused.
    termios after{};
    if (::tcgetattr(fd, &after) != 0) return LastErrno();
    // Asking a pseudo-terminal for 7 data bits with even parity reads back as 8 without parity;
    // the masked bits differ, so the old state returns and the answer is EINVAL.
    const bool kept = (after.c_cflag & kCheckedControlBits) == (t.c_cflag & kCheckedControlBits) &&
                      ::cfgetospeed(&after) == speed && (after.c_iflag & (IXON | IXOFF)) == (t.c_iflag & (IXON | IXOFF));
    if (!kept) {
        ::tcsetattr(fd, TCSANOW, &before);
        return EINVAL;
    }
    return 0;
}

int32_t SerialBytesWaiting(int32_t fd, size_t* count) {
    *count = 0;
    int n = 0;
    if (::ioctl(fd, FIONREAD, &n) != 0) return LastErrno();
    *count = n > 0 ? size_t(n) : 0;
    return 0;
}

int32_t ReadSerialLine(int32_t fd, void* buffer, size_t count, size_t* done) {
    *done = 0;
    if (count == 0) return 0;
    ssize_t n;
    do {
        n = ::read(fd, buffer, count);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : LastErrno();
    *done = size_t(n);
    return 0;
}

// A write may be partial: if 60 of 100 bytes are taken, *done is 60 and the caller must offer the
// other 40 again.
int32_t WriteSerialLine(int32_t fd, const void* buffer, size_t count, size_t* done) {
    *done = 0;
    if (count == 0) return 0;
    ssize_t n;
    do {
        n = ::write(fd, buffer, count);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : LastErrno();
    *done = size_t(n);
    return 0;
}

// The break lasts until a second call with on false; its length is the caller's to time.
int32_t SetSerialBreak(int32_t fd, bool on) {
    return ::ioctl(fd, on ? TIOCSBRK : TIOCCBRK) == 0 ? 0 : LastErrno();
}

int32_t FlushSerialLine(int32_t fd) { return ::tcflush(fd, TCIOFLUSH) == 0 ? 0 : LastErrno(); }

// The counters are running totals, so new errors show as the difference between two calls. They
// are zeroed first, so a device that keeps none leaves zeros beside its errno.
int32_t ReadSerialLineCounts(int32_t fd, SerialLineCounts* counts) {
    *counts = SerialLineCounts{};
    if (gCountsSource) return gCountsSource(fd, counts);
    serial_icounter_struct c{};
    if (::ioctl(fd, TIOCGICOUNT, &c) != 0) return LastErrno();
    counts->frame = uint32_t(c.frame);
    counts->overrun = uint32_t(c.overrun);
    counts->parity = uint32_t(c.parity);
    counts->breaks = uint32_t(c.brk);
    counts->bufferOverrun = uint32_t(c.buf_overrun);
    return 0;
}

void SetSerialCountsSourceForTests(SerialCountsSource source) { gCountsSource = source; }

}  // namespace os
