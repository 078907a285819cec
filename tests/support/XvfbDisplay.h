// A display of the test program's own: Xvfb started with -displayfd so that
// it chooses a free display, DISPLAY set to it for this program, stopped by
// its pid (SIGTERM, then waited for). Tests that need a screen skip, saying
// why, only when no X server can start. Also the witnesses of what is on
// it: commands run with their output, and an XWD image (xwd's output) read.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace test_support {

class XvfbDisplay {
public:
    XvfbDisplay() { Start(); }
    ~XvfbDisplay() { Stop(); }
    XvfbDisplay(const XvfbDisplay&) = delete;
    XvfbDisplay& operator=(const XvfbDisplay&) = delete;

    bool Available() const { return fPid > 0 && !fName.empty(); }
    const std::string& Why() const { return fWhy; }
    const std::string& Name() const { return fName; }  // ":N"
    pid_t Pid() const { return fPid; }

    // Kills the server at once (the tests of a lost connection).
    void Kill() {
        if (fPid <= 0) return;
        ::kill(fPid, SIGKILL);
        int status = 0;
        ::waitpid(fPid, &status, 0);
        fPid = -1;
    }

    void Stop() {
        if (fPid <= 0) return;
        ::kill(fPid, SIGTERM);
        int status = 0;
        ::waitpid(fPid, &status, 0);
        fPid = -1;
    }

private:
    void Start() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) {
            fWhy = "no pipe for Xvfb";
            return;
        }
        // The write end, inherited by Xvfb, is where it writes its number.
        // Without -noreset the server starts over whenever its last client
        // leaves (a tool's short connection, a test's closed display), and a
        // test connecting meanwhile can have its socket shut under it (SIGPIPE).
        const int inherited = ::fcntl(fds[1], F_DUPFD, 3);
        const std::string fd = std::to_string(inherited);
        const char* argv[] = {"Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1920x1200x24", "-screen", "1", "1024x768x24", "-nolisten", "tcp",
                              "-noreset", nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Neither of its outputs is the test's: a server outliving a test that
        // died must not hold the test runner's pipe open.
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        if (posix_spawnp(&fPid, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ) != 0) fPid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(inherited);
        ::close(fds[1]);
        if (fPid <= 0) {
            ::close(fds[0]);
            fWhy = "Xvfb cannot be started (is the package xvfb installed?)";
            return;
        }
        std::string number;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < until) {
            pollfd p{fds[0], POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            char buffer[32];
            const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
            if (n <= 0) break;
            number.append(buffer, size_t(n));
        }
        ::close(fds[0]);
        if (number.find('\n') == std::string::npos) {
            fWhy = "Xvfb started but gave no display";
            Stop();
            return;
        }
        fName = ":" + number.substr(0, number.find('\n'));
        ::setenv("DISPLAY", fName.c_str(), 1);
    }

    pid_t fPid = -1;
    std::string fName;
    std::string fWhy;
};

// The program's one display, started on first use.
inline XvfbDisplay& ProgramDisplay() {
    static XvfbDisplay display;
    return display;
}

// Runs a shell command line (the tests build it from fixed words and
// numbers) and answers its standard output, nullopt when it failed. Its
// first command is ended after 30 s: a tool stuck waiting on the display
// fails its test instead of stopping the whole run.
inline std::optional<std::string> CommandOutput(const std::string& line) {
    FILE* pipe = ::popen(("timeout -k 2 30 env " + line + " 2>/dev/null").c_str(), "r");
    if (!pipe) return std::nullopt;
    std::string out;
    char buffer[4096];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    const int status = ::pclose(pipe);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return out;
}

// An XWD image (as `xwd` writes it) of a 24- or 32-bit TrueColor window:
// its pixels as 0x00RRGGBB.
struct XwdImage {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint32_t> pixels;
    uint32_t At(int32_t x, int32_t y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};

inline std::optional<XwdImage> ReadXwd(const std::string& bytes) {
    const auto field = [&](size_t i) {
        const auto* p = reinterpret_cast<const unsigned char*>(bytes.data()) + i * 4;
        return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
    };
    if (bytes.size() < 100) return std::nullopt;
    const uint32_t headerSize = field(0);
    const uint32_t format = field(2);  // 2: ZPixmap
    const uint32_t width = field(4);
    const uint32_t height = field(5);
    const uint32_t byteOrder = field(7);  // 0: least significant byte first
    const uint32_t bitsPerPixel = field(11);
    const uint32_t bytesPerLine = field(12);
    const uint32_t redMask = field(14);
    const uint32_t greenMask = field(15);
    const uint32_t blueMask = field(16);
    const uint32_t colours = field(19);
    if (format != 2 || bitsPerPixel != 32 || width == 0 || height == 0) return std::nullopt;
    const size_t start = size_t(headerSize) + size_t(colours) * 12;
    if (bytes.size() < start + size_t(bytesPerLine) * height) return std::nullopt;
    const auto shiftOf = [](uint32_t mask) {
        int s = 0;
        while (mask && !(mask & 1)) {
            mask >>= 1;
            ++s;
        }
        return s;
    };
    XwdImage image;
    image.width = int32_t(width);
    image.height = int32_t(height);
    image.pixels.resize(size_t(width) * height);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            const auto* p = reinterpret_cast<const unsigned char*>(bytes.data()) + start + size_t(y) * bytesPerLine +
                            size_t(x) * 4;
            const uint32_t v = byteOrder == 0 ? (uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0])
                                              : (uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]);
            const uint32_t r = (v & redMask) >> shiftOf(redMask);
            const uint32_t g = (v & greenMask) >> shiftOf(greenMask);
            const uint32_t b = (v & blueMask) >> shiftOf(blueMask);
            image.pixels[size_t(y) * width + x] = (r << 16) | (g << 8) | b;
        }
    }
    return image;
}

}  // namespace test_support
