// A serial line as a POSIX terminal: opened without becoming the process's
// controlling terminal and without blocking, put in raw mode with the
// speed, framing and flow control asked for (read back, so that a setting
// the device cannot take is refused rather than dropped), and the
// transfers, the bytes waiting, break, flushing and the line-error
// counters. Every call answers 0 or an errno value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace os {

enum class SerialParity : uint8_t { kNone = 0, kOdd = 1, kEven = 2 };
enum class SerialStopBits : uint8_t { kOne = 0, kOneAndHalf = 1, kTwo = 2 };
enum class SerialFlowControl : uint8_t { kNone = 0, kXonXoff = 1, kHardware = 2 };

struct SerialLineSettings {
    int32_t speed = 9600;  // baud
    int32_t dataBits = 8;  // 5 to 8
    SerialParity parity = SerialParity::kNone;
    SerialStopBits stopBits = SerialStopBits::kOne;
    SerialFlowControl flow = SerialFlowControl::kNone;
};

inline constexpr uint8_t kSerialXon = 17;
inline constexpr uint8_t kSerialXoff = 19;

// Opens the device for reading and writing, non-blocking and close-on-exec.
// A path that is no terminal answers ENOTTY with nothing left open.
int32_t OpenSerialLine(const std::string& path, int32_t* fd);
int32_t CloseSerialLine(int32_t fd);

// Raw mode (no echo, no line editing, no translation of any byte) with the
// settings. EINVAL, the line left as it was, for a speed without a system
// rate, data bits outside 5 to 8, one and a half stop bits, or a setting
// the device does not keep.
int32_t ConfigureSerialLine(int32_t fd, const SerialLineSettings& settings);

// The bytes received and not read yet.
int32_t SerialBytesWaiting(int32_t fd, size_t* count);
// Reads or writes what the line takes now, up to count bytes; *done is 0
// when nothing could move without waiting (not an error).
int32_t ReadSerialLine(int32_t fd, void* buffer, size_t count, size_t* done);
int32_t WriteSerialLine(int32_t fd, const void* buffer, size_t count, size_t* done);

int32_t SetSerialBreak(int32_t fd, bool on);
// Drops what waits in both directions.
int32_t FlushSerialLine(int32_t fd);

// The line's error counters since the device was set up. A device that
// keeps none (a pseudo-terminal, many adapters) answers ENOTTY or EINVAL.
struct SerialLineCounts {
    uint32_t frame = 0;
    uint32_t overrun = 0;
    uint32_t parity = 0;
    uint32_t breaks = 0;
    uint32_t bufferOverrun = 0;
};
int32_t ReadSerialLineCounts(int32_t fd, SerialLineCounts* counts);

// Tests: the counts ReadSerialLineCounts answers for every line from now on
// (a driver's line errors cannot be made on a pseudo-terminal); null goes
// back to the device's own.
using SerialCountsSource = int32_t (*)(int32_t fd, SerialLineCounts* counts);
void SetSerialCountsSourceForTests(SerialCountsSource source);

}  // namespace os
