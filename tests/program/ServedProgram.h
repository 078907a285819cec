// The real q7server serving a database the test made (ServedClinic.h) on
// 127.0.0.1 with a port from the kernel: installed in a scratch folder of
// its own, started, stopped by SIGTERM (which flushes and closes the
// database) and started again on the same files.
#pragma once

#include <signal.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "tests/program/ProgramRunner.h"
#include "tests/support/ServedClinic.h"

namespace program_test {

class ServedProgram {
public:
    explicit ServedProgram(const std::string& name) : fFolder(name) {
        if (!InstallProgram(fFolder.Join("bin"))) return;
        std::filesystem::create_directories(fFolder.Join("var"));
        fDatabase = served_clinic::MakeServedClinic(fFolder.Join("var"));
    }
    ~ServedProgram() { Stop(); }

    bool Made() const { return !fDatabase.empty(); }
    const std::string& Database() const { return fDatabase; }
    // The data file beside the structure.
    std::string DataFile() const {
        for (const auto& e : std::filesystem::directory_iterator(fFolder.Join("var")))
            if (e.path().extension() == ".Q7D") return e.path().string();
        return {};
    }
    const ScratchFolder& Folder() const { return fFolder; }

    // Starts the program; its port, 0 when it did not get ready.
    uint16_t Start(const std::vector<std::string>& environment = {}) {
        std::vector<std::string> env = {"Q7_SERVER_PORT=0"};
        env.insert(env.end(), environment.begin(), environment.end());
        fProgram = std::make_unique<RunningProgram>(fFolder.Join("bin"), std::vector<std::string>{fDatabase}, env);
        fPort = fProgram->WaitForReadyPort(Ms(30000));
        return fPort;
    }
    // SIGTERM and the exit status (nullopt: it did not end in time).
    std::optional<int> Stop() {
        if (!fProgram) return std::nullopt;
        fProgram->Signal(SIGTERM);
        const std::optional<int> status = fProgram->WaitForExit(Ms(30000));
        fOutput = fProgram->Output();
        fProgram.reset();
        return status;
    }
    // A signal sent without waiting for the exit, and a line of its output
    // waited for (a test that steps the program through its stop).
    void Signal(int signal) const {
        if (fProgram) fProgram->Signal(signal);
    }
    bool WaitForLine(const std::string& text, Ms within) { return fProgram && fProgram->WaitForLine(text, within); }
    // SIGKILL: nothing of the program runs after it.
    void Kill() {
        if (!fProgram) return;
        fProgram->Signal(SIGKILL);
        fProgram->WaitForExit(Ms(30000));
        fOutput = fProgram->Output();
        fProgram.reset();
    }
    std::string Output() const { return fProgram ? fProgram->Output() : fOutput; }
    uint16_t Port() const { return fPort; }

private:
    ScratchFolder fFolder;
    std::string fDatabase;
    std::unique_ptr<RunningProgram> fProgram;
    std::string fOutput;
    uint16_t fPort = 0;
};

inline std::vector<uint8_t> FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace program_test
