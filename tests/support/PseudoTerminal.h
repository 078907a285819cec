// A pseudo-terminal standing for a serial device: the code under test opens
// its far end by name as a port, the test holds the near end and reads and
// writes what a device would. The far end stays open in the test too, so
// the line keeps its settings between the openings of the code under test.
// Header-only, standard library and POSIX only.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>

class PseudoTerminal {
public:
    PseudoTerminal() {
        char name[256] = {};
        if (::openpty(&fNear, &fFar, name, nullptr, nullptr) != 0) return;
        fName = name;
        ::fcntl(fNear, F_SETFL, ::fcntl(fNear, F_GETFL) | O_NONBLOCK);
        // No echo and no translation until the code under test sets the line.
        termios t{};
        ::tcgetattr(fNear, &t);
        ::cfmakeraw(&t);
        ::tcsetattr(fNear, TCSANOW, &t);
    }
    ~PseudoTerminal() {
        if (fNear >= 0) ::close(fNear);
        if (fFar >= 0) ::close(fFar);
    }
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    // The far end's device path; empty when no terminal could be had.
    const std::string& Name() const { return fName; }
    int Near() const { return fNear; }
    // The line's settings as the code under test left them.
    termios Settings() const {
        termios t{};
        ::tcgetattr(fFar, &t);
        return t;
    }
    void Write(const std::string& text) const {
        size_t done = 0;
        while (done < text.size()) {
            const ssize_t n = ::write(fNear, text.data() + done, text.size() - done);
            if (n > 0)
                done += size_t(n);
            else
                ::poll(nullptr, 0, 1);
        }
    }
    // What comes until it ends with end (or the time passes); what was
    // read is handed over.
    std::string ReadUntil(const std::string& end, std::chrono::milliseconds within) {
        const auto until = std::chrono::steady_clock::now() + within;
        while (!fRead.ends_with(end) && std::chrono::steady_clock::now() < until) ReadSome(20);
        std::string got;
        got.swap(fRead);
        return got;
    }
    // Whatever is there now.
    std::string ReadNow() {
        while (ReadSome(0)) {
        }
        std::string got;
        got.swap(fRead);
        return got;
    }

private:
    bool ReadSome(int timeoutMs) {
        pollfd p{fNear, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0) return false;
        char buffer[4096];
        const ssize_t n = ::read(fNear, buffer, sizeof buffer);
        if (n <= 0) return false;
        fRead.append(buffer, size_t(n));
        return true;
    }

    int fNear = -1;
    int fFar = -1;
    std::string fName;
    std::string fRead;
};
