// The exported serial-port functions (see SerialPorts.h). A record is kept
// per key for the program's life, as plug-ins expect; closing a port frees
// its descriptor and the record is used again by the next opening. Every
// transfer is non-blocking: a write that meets a full line waits for room
// through the scheduler, so one slow device never holds the other
// processes up.
#include "server/SerialPorts.h"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <new>

#include "engine/process/SchedulerControl.h"
#include "platform/os/Paths.h"
#include "platform/os/SerialLine.h"
#include "server/ShellServices.h"

namespace shell {
namespace {

// The texts of the error state, as plug-ins read them.
constexpr const char* kNotSetUpText = "Pas set channel";
constexpr const char* kOpenText = "Ouverture du port";
constexpr const char* kCloseText = " FermePortSerie";
constexpr const char* kReadText = "SerRead";
constexpr const char* kWriteText = "SerWrite";
constexpr const char* kBufferText = "SerGetBuf";
constexpr const char* kSetBreakText = "SerSetBrk";
constexpr const char* kClearBreakText = "SerClrBrk";
constexpr const char* kResetText = "SerReset";
constexpr const char* kErrorText = "SerError";
constexpr const char* kEmptyText = "";

// The channel value that only closes the port.
constexpr int32_t kCloseOnlyChannel = 11;
constexpr const char* kPortSettingKey = "serial port ";
constexpr const char* kReceivedValueLimitKey = "MAXRECEIVEDVALUE";

enum class PortHandle : uint8_t { kNone, kOpen, kInvalid };

struct PortRecord {
    int16_t key = 0;
    PortRecord* next = nullptr;
    PortHandle handle = PortHandle::kNone;
    int32_t fd = -1;
    int32_t channel = 0;
    int32_t configuration = 0;
    // The descriptor the last kept wait on the port was for: let go by
    // number at the end of the transfer, even once the port is closed.
    int32_t waitedFd = -1;
    // The error counters at the last query: the flags are what grew since.
    os::SerialLineCounts counts;
};

struct ErrorState {
    int32_t operation = 0;
    int32_t error = 0;
    const char* name = nullptr;
};

struct SerialState {
    PortRecord* head = nullptr;
    ErrorState error;
    ~SerialState() { Forget(); }
    void Forget() {
        while (head) {
            PortRecord* next = head->next;
            if (head->handle == PortHandle::kOpen) os::CloseSerialLine(head->fd);
            delete head;
            head = next;
        }
        error = {};
    }
};

SerialState& State() {
    static SerialState state;
    return state;
}

void SetError(int32_t operation, int32_t error, const char* name) { State().error = {operation, error, name}; }
void ClearError() { State().error = {}; }

PortRecord* FindRecord(int16_t key) {
    for (PortRecord* r = State().head; r; r = r->next)
        if (r->key == key) return r;
    return nullptr;
}

PortRecord* FindOrCreateRecord(int16_t key) {
    if (PortRecord* r = FindRecord(key)) return r;
    auto* r = new (std::nothrow) PortRecord;
    if (!r) return nullptr;
    r->key = key;
    r->next = State().head;
    State().head = r;
    return r;
}

int32_t OpenFd(const PortRecord& r) { return r.handle == PortHandle::kOpen ? r.fd : -1; }

lang::PortWait WriteWaiting(short key, const uint8_t* data, uint32_t count, uint32_t maxTicks, uint32_t* written);

// An invalid handle (after a failed opening) is left as it is; closing a
// port that is not open fails, as the system's close of no handle does.
void ClosePort(PortRecord& r) {
    if (r.handle == PortHandle::kInvalid) return;
    // The running process's kept wait holds a duplicate of the descriptor.
    if (r.handle == PortHandle::kOpen) ReleaseKeptDescriptor(r.fd);
    r.waitedFd = -1;
    const bool closed = r.handle == PortHandle::kOpen && os::CloseSerialLine(r.fd) == 0;
    r.handle = PortHandle::kNone;
    r.fd = -1;
    if (closed)
        SetError(0, 0, nullptr);
    else
        SetError(0, kSerialPortFailed, kCloseText);
}

os::SerialFlowControl HandshakeOf(int32_t digit) {
    // Other digits (class 4 among them) name no handshake: none.
    switch (digit) {
        case 2: return os::SerialFlowControl::kXonXoff;
        case 3: return os::SerialFlowControl::kHardware;
        default: return os::SerialFlowControl::kNone;
    }
}

struct ConfigurationRow {
    uint32_t mask;
    uint32_t value;
    int32_t setting;  // 0 speed, 1 data bits, 2 parity, 3 stop bits
    int32_t result;
};

constexpr ConfigurationRow kConfigurationRows[] = {
    {0x3FF, 380, 0, 300},        {0x3FF, 189, 0, 600},        {0x3FF, 94, 0, 1200},      {0x3FF, 62, 0, 1800},
    {0x3FF, 46, 0, 2400},        {0x3FF, 30, 0, 3600},        {0x3FF, 22, 0, 4800},      {0x3FF, 14, 0, 7200},
    {0x3FF, 10, 0, 9600},        {0x3FF, 4, 0, 19200},        {0x3FF, 2, 0, 28800},      {0x3FF, 1, 0, 38400},
    {0x3FF, 0, 0, 57600},        {0x3FF, 0x3FE, 0, 115200},   {0x3FF, 0x3FD, 0, 230400}, {0xC00, 0x800, 1, 6},
    {0xC00, 0x400, 1, 7},        {0xC00, 0xC00, 1, 8},        {0x3000, 0x1000, 2, 1},    {0x3000, 0x3000, 2, 2},
    {0xC000, 0x4000, 3, 0},      {0xC000, 0x8000, 3, 1},      {0xC000, 0xC000, 3, 2},
};

}  // namespace

SerialPortRequest DecodeSerialRequest(int32_t channel, int32_t configuration) {
    SerialPortRequest r;
    if (channel >= 100) {
        r.port = channel % 100;
        r.settings.flow = HandshakeOf((channel / 100) % 10);
    } else if (channel >= 0) {
        const int32_t units = channel % 10;
        r.port = units == 0 ? 2 : units;
        r.settings.flow = HandshakeOf(channel / 10);
    }
    // Settings that no row names stay 0: no speed, no data bits, which no
    // line takes (the opening refuses them).
    int32_t values[4] = {0, 0, 0, 0};
    for (const ConfigurationRow& row : kConfigurationRows)
        if ((uint32_t(configuration) & row.mask) == row.value) values[row.setting] = row.result;
    r.settings.speed = values[0];
    r.settings.dataBits = values[1];
    r.settings.parity = os::SerialParity(values[2]);
    r.settings.stopBits = os::SerialStopBits(values[3]);
    return r;
}

std::string SerialPortDevice(int32_t number) {
    if (number < 1 || number > os::kMaxSerialPorts) return std::string();
    const std::string key = kPortSettingKey + std::to_string(number);
    std::string path = GetServerProfileText(key.c_str());
    if (!path.empty()) return path;
    return os::SerialPortDevicePath(number);
}

std::vector<os::SerialPort> ListSerialPortsWithSettings() {
    std::vector<os::SerialPort> machine = os::ListSerialPorts();
    std::vector<os::SerialPort> ports;
    for (int32_t n = 1; n <= os::kMaxSerialPorts; ++n) {
        const std::string key = kPortSettingKey + std::to_string(n);
        std::string path = GetServerProfileText(key.c_str());
        if (path.empty()) {
            for (const os::SerialPort& p : machine)
                if (p.number == n) path = p.devicePath;
        } else if (os::PathInfo info; os::GetPathInfo(path.c_str(), &info) != 0) {
            path.clear();
        }
        if (path.empty()) continue;
        char name[16];
        std::snprintf(name, sizeof name, "COM%d", int(n));
        ports.push_back(os::SerialPort{n, name, path});
    }
    return ports;
}

// A transfer waits on its port again and again: the scheduler keeps the
// registration between the waits until EndSerialPortWaits lets it go.
lang::PortWait WaitForSerialPort(short key, bool forWriting, uint32_t maxTicks) {
    PortRecord* r = FindRecord(key);
    const int32_t fd = r ? OpenFd(*r) : -1;
    if (fd < 0) return lang::PortWait::kFailed;
    r->waitedFd = fd;
    switch (WaitForKeptDescriptor(fd, forWriting, maxTicks)) {
        case 0: return lang::PortWait::kReady;
        case 1: return lang::PortWait::kStopped;
        case 2: return lang::PortWait::kTimedOut;
        default: return lang::PortWait::kFailed;
    }
}

void EndSerialPortWaits(short key) {
    PortRecord* r = FindRecord(key);
    if (!r || r->waitedFd < 0) return;
    ReleaseKeptDescriptor(r->waitedFd);
    r->waitedFd = -1;
}

lang::PortWait WriteSerialPort(short key, const uint8_t* data, uint32_t count, uint32_t maxTicks, uint32_t* written) {
    *written = 0;
    if (!FindRecord(key)) return lang::PortWait::kFailed;
    const lang::PortWait wait = WriteWaiting(key, data, count, maxTicks, written);
    EndSerialPortWaits(key);
    return wait;
}

namespace {

lang::PortWait WriteWaiting(short key, const uint8_t* data, uint32_t count, uint32_t maxTicks, uint32_t* written) {
    for (;;) {
        // Looked up again after every wait: another process may have closed it.
        PortRecord* r = FindRecord(key);
        const int32_t fd = r ? OpenFd(*r) : -1;
        size_t done = 0;
        const int32_t e = fd < 0 ? EBADF : os::WriteSerialLine(fd, data + *written, count - *written, &done);
        if (e != 0) {
            SetError(kSerialWriteOperation, e, kWriteText);
            return lang::PortWait::kFailed;
        }
        *written += uint32_t(done);
        if (*written >= count) {
            ClearError();
            return lang::PortWait::kReady;
        }
        // A line that took part of the bytes is full: a write now would
        // only be refused, the wait says when it has room again.
        const lang::PortWait wait = WaitForSerialPort(key, true, maxTicks);
        if (wait == lang::PortWait::kFailed) {
            SetError(kSerialWriteOperation, EIO, kWriteText);
            return wait;
        }
        if (wait != lang::PortWait::kReady) return wait;
    }
}

}  // namespace

void InstallSerialPorts() {
    lang::ChannelHooks hooks;
    hooks.openPort = SerOpenN;
    hooks.closePort = SerCloseN;
    hooks.readPort = SerReadN;
    hooks.bytesWaiting = SerGetBufN;
    hooks.portError = GetErreurPortSerieN;
    hooks.clearPortError = ClearError;
    hooks.writePort = WriteSerialPort;
    hooks.waitForPort = WaitForSerialPort;
    hooks.endPortWaits = EndSerialPortWaits;
    hooks.listPorts = ListSerialPortsWithSettings;
    // Read once, as the program's other settings are, at its start.
    static int32_t limit = lang::kDefaultReceivedValueLimit;
    limit = GetServerProfileInt(kReceivedValueLimitKey, lang::kDefaultReceivedValueLimit);
    if (limit <= 0) limit = lang::kDefaultReceivedValueLimit;
    hooks.receivedValueLimit = [] { return limit; };
    lang::SetChannelHooks(hooks);
}

void ResetSerialPorts() {
    State().Forget();
    lang::SetChannelHooks({});
}

}  // namespace shell

using shell::PortHandle;
using shell::PortRecord;

extern "C" __attribute__((visibility("default"))) void SerOpenN(short key, int channel, int configuration) {
    if (PortRecord* existing = shell::FindRecord(key)) shell::ClosePort(*existing);
    if (channel == shell::kCloseOnlyChannel) return;
    PortRecord* r = shell::FindOrCreateRecord(key);
    if (!r) {
        shell::SetError(0, shell::kSerialPortNotSetUp, shell::kNotSetUpText);
        return;
    }
    r->channel = channel;
    r->configuration = configuration;
    const shell::SerialPortRequest request = shell::DecodeSerialRequest(channel, configuration);
    const std::string device = shell::SerialPortDevice(request.port);
    int32_t fd = -1;
    int32_t e = device.empty() ? ENOENT : os::OpenSerialLine(device, &fd);
    // A combination the line cannot take is refused, never replaced by the
    // line's own settings.
    if (e == 0) {
        e = os::ConfigureSerialLine(fd, request.settings);
        if (e != 0) os::CloseSerialLine(fd);
    }
    if (e != 0) {
        r->handle = PortHandle::kInvalid;
        r->fd = -1;
        shell::SetError(0, e, shell::kOpenText);
        return;
    }
    r->handle = PortHandle::kOpen;
    r->fd = fd;
    os::ReadSerialLineCounts(fd, &r->counts);
    shell::SetError(0, 0, nullptr);
}

extern "C" __attribute__((visibility("default"))) void SerCloseN(short key) {
    if (PortRecord* r = shell::FindRecord(key)) shell::ClosePort(*r);
}

extern "C" __attribute__((visibility("default"))) void SerReadN(short key, unsigned long* count, char* buffer) {
    PortRecord* r = shell::FindRecord(key);
    if (!r || !count) return;
    const int32_t fd = shell::OpenFd(*r);
    size_t done = 0;
    const int32_t e = fd < 0 ? EBADF : os::ReadSerialLine(fd, buffer, size_t(*count), &done);
    *count = (unsigned long)done;
    if (e != 0)
        shell::SetError(shell::kSerialReadOperation, e, shell::kReadText);
    else
        shell::ClearError();
}

extern "C" __attribute__((visibility("default"))) long SerWriteN(short key, unsigned long* count, char* buffer) {
    if (!shell::FindRecord(key)) return -1;
    if (!count) return 0;
    const uint32_t wanted = *count > UINT32_MAX ? UINT32_MAX : uint32_t(*count);
    uint32_t written = 0;
    // A plug-in's write goes whole, however long the line holds it off,
    // unless its process is asked to stop.
    const lang::PortWait wait =
        shell::WriteSerialPort(key, reinterpret_cast<const uint8_t*>(buffer), wanted, 0, &written);
    *count = written;
    if (wait == lang::PortWait::kReady) return long(written);
    if (wait == lang::PortWait::kStopped) shell::SetError(shell::kSerialWriteOperation, EINTR, shell::kWriteText);
    return 0;
}

extern "C" __attribute__((visibility("default"))) void SerGetBufN(short key, unsigned long* count) {
    PortRecord* r = shell::FindRecord(key);
    if (!r || !count) return;
    const int32_t fd = shell::OpenFd(*r);
    size_t waiting = 0;
    if (fd < 0 || os::SerialBytesWaiting(fd, &waiting) != 0) {
        shell::SetError(0, shell::kSerialPortFailed, shell::kBufferText);
        return;
    }
    *count = (unsigned long)waiting;
    shell::SetError(0, 0, nullptr);
}

namespace {

void SetBreak(short key, bool on) {
    PortRecord* r = shell::FindRecord(key);
    if (!r) return;
    const int32_t fd = shell::OpenFd(*r);
    if (fd < 0 || os::SetSerialBreak(fd, on) != 0)
        shell::SetError(0, shell::kSerialPortFailed, on ? shell::kSetBreakText : shell::kClearBreakText);
    else
        shell::SetError(0, 0, nullptr);
}

uint32_t Grown(uint32_t now, uint32_t before) { return now != before ? 1 : 0; }

}  // namespace

extern "C" __attribute__((visibility("default"))) void SerSetBrkN(short key) { SetBreak(key, true); }
extern "C" __attribute__((visibility("default"))) void SerClrBrkN(short key) { SetBreak(key, false); }

extern "C" __attribute__((visibility("default"))) void SerResetN(short key) {
    PortRecord* r = shell::FindRecord(key);
    if (!r) return;
    const int32_t fd = shell::OpenFd(*r);
    const int32_t e = fd < 0 ? EBADF : os::FlushSerialLine(fd);
    if (e != 0)
        shell::SetError(shell::kSerialWriteOperation, e, shell::kResetText);
    else
        shell::ClearError();
}

extern "C" __attribute__((visibility("default"))) unsigned long SerErrorN(short key, unsigned long mask) {
    PortRecord* r = shell::FindRecord(key);
    if (!r) return 0;
    const int32_t fd = shell::OpenFd(*r);
    os::SerialLineCounts now;
    const int32_t e = fd < 0 ? EBADF : os::ReadSerialLineCounts(fd, &now);
    // A line that keeps no counters has none to report.
    if (e == ENOTTY || e == EINVAL) now = r->counts;
    if (e != 0 && e != ENOTTY && e != EINVAL) {
        shell::SetError(0, shell::kSerialPortFailed, shell::kErrorText);
        return 0;
    }
    const os::SerialLineCounts& was = r->counts;
    unsigned long flags = 0;
    if (Grown(now.bufferOverrun, was.bufferOverrun)) flags |= shell::kSerialReceiveOverflow;
    if (Grown(now.overrun, was.overrun)) flags |= shell::kSerialOverrun;
    if (Grown(now.parity, was.parity)) flags |= shell::kSerialParityError;
    if (Grown(now.frame, was.frame)) flags |= shell::kSerialFrameError;
    if (Grown(now.breaks, was.breaks)) flags |= shell::kSerialBreak;
    r->counts = now;
    shell::SetError(0, 0, shell::kEmptyText);
    return flags & (mask == 0 ? shell::kSerialDefaultErrorMask : mask);
}

extern "C" __attribute__((visibility("default"))) int SerEstEnvoiN(short) {
    shell::SetError(0, 0, shell::kEmptyText);
    return 1;
}

extern "C" __attribute__((visibility("default"))) int GetErreurPortSerieN(int* operation, int* error, char** name) {
    const shell::ErrorState& s = shell::State().error;
    if (operation) *operation = s.operation;
    if (error) *error = s.error;
    // The texts are constants; the pointer type is the one plug-ins declare.
    if (name) *name = const_cast<char*>(s.name);
    return s.operation != 0 || s.error != 0 ? 1 : 0;
}

extern "C" __attribute__((visibility("default"))) void AfficheConfigN(short) {}
