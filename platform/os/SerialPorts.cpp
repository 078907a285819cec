// Serial-port listing over the sysfs tty class.
#include "platform/os/SerialPorts.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace os {

namespace {

// Turns the tty entries of sysfs into a list of ports numbered from 1. Each entry is classified by
// name, kept only if a device stands behind it, sorted by group and index, and then named by its
// place in the list. Nothing is cached, so a number holds only while the set of devices stays the
// same.
struct Candidate {
    int group;   // 0 ttyS, 1 ttyUSB, 2 ttyACM
    long index;  // the number after the prefix
    std::string entry;
};

// The group of an entry name and its number; false for other ttys.
bool Classify(const std::string& name, int* group, long* index) {
    static const char* const kPrefixes[] = {"ttyS", "ttyUSB", "ttyACM"};
    for (int g = 0; g < 3; ++g) {
        const std::string prefix = kPrefixes[g];
        if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
        const std::string digits = name.substr(prefix.size());
        // Rejects names such as ttySAC0, where letters follow the prefix; at most six digits also
        // keeps the conversion well within range.
        if (digits.size() > 6 || digits.find_first_not_of("0123456789") != std::string::npos) return false;
        *group = g;
        *index = std::strtol(digits.c_str(), nullptr, 10);
        return true;
    }
    return false;
}

// A platform UART slot that has no chip behind it reports type 0.
bool HasKnownUartType(const std::string& entryPath) {
    std::ifstream in(entryPath + "/type");
    // Only a readable 0 rules a slot out; a missing or unreadable type file keeps the port.
    if (!in) return true;
    long type = 0;
    if (!(in >> type)) return true;
    return type != 0;
}

}  // namespace

std::vector<SerialPort> ListSerialPorts(const std::string& sysRoot) {
    std::vector<SerialPort> ports;
    const std::string classPath = sysRoot + "/class/tty";
    DIR* dir = opendir(classPath.c_str());
    if (!dir) return ports;
    std::vector<Candidate> found;
    while (dirent* e = readdir(dir)) {
        const std::string name = e->d_name;
        Candidate c{0, 0, name};
        if (!Classify(name, &c.group, &c.index)) continue;
        const std::string entryPath = classPath + "/" + name;
        struct stat st {};
        // Entries without a device link have no hardware behind them and are skipped.
        if (stat((entryPath + "/device").c_str(), &st) != 0) continue;
        if (c.group == 0 && !HasKnownUartType(entryPath)) continue;
        found.push_back(c);
    }
    closedir(dir);
    // Indexes compare as numbers, so ttyUSB2 comes before ttyUSB10.
    std::sort(found.begin(), found.end(), [](const Candidate& a, const Candidate& b) {
        return a.group != b.group ? a.group < b.group : a.index < b.index;
    });
    for (const Candidate& c : found) {
        if (int32_t(ports.size()) >= kMaxSerialPorts) break;
        SerialPort port;
        // Numbers have no gaps: ttyS0, ttyUSB2 and ttyUSB10 become COM1, COM2 and COM3.
        port.number = int32_t(ports.size()) + 1;
        char name[16];
        std::snprintf(name, sizeof name, "COM%d", int(port.number));
        port.name = name;
        port.devicePath = "/dev/" + c.entry;
        ports.push_back(std::move(port));
    }
    return ports;
}

// Lists the ports afresh on each call; an unknown number gives an empty string.
std::string SerialPortDevicePath(int32_t number, const std::string& sysRoot) {
    for (const SerialPort& port : ListSerialPorts(sysRoot))
        if (port.number == number) return port.devicePath;
    return std::string();
}

}  // namespace os
