// The serial ports present, found without opening any of them (opening a
// port can toggle the lines of an attached instrument): the tty class of
// sysfs lists them, numbered 1, 2, ... and named "COM1", "COM2", ...
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace os {

struct SerialPort {
    int32_t number = 0;      // 1..99
    std::string name;        // "COM<number>"
    std::string devicePath;  // "/dev/ttyS0", "/dev/ttyUSB0", ...
};

inline constexpr int32_t kMaxSerialPorts = 99;

// Ports under <sysRoot>/class/tty: ttyS* (only those whose UART type is
// known), then ttyUSB*, then ttyACM*, each group by its device number, each
// entry only when it has a device link. At most kMaxSerialPorts.
std::vector<SerialPort> ListSerialPorts(const std::string& sysRoot = "/sys");

// The device path of port number n; empty when there is no such port.
std::string SerialPortDevicePath(int32_t number, const std::string& sysRoot = "/sys");

}  // namespace os
