// A CUPS scheduler of the test's own: cupsd in the foreground as the test's
// user, with its configuration, spool and logs in a folder of its own, a
// Unix socket as its only door, file: devices allowed, and the client tools
// (lpstat, lp) pointed at it through CUPS_SERVER. Our backend q7pyr (with
// its format module) goes into its backend folder when given. Stopped by
// its pid when the object goes.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace test_support {

struct PrivateCupsOptions {
    // The built q7pyr to install as a backend; none when empty.
    std::string backend;
    // Each job's document kept in the spool as the scheduler received it.
    bool keepJobDocuments = false;
    // CUPS_SERVER names the scheduler for this process too (the spooler's
    // client keeps the first server it was given).
    bool forThisProcess = false;
};

class PrivateCups {
public:
    explicit PrivateCups(const PrivateCupsOptions& options) {
        // A short folder: a socket's path holds at most 107 bytes.
        char pattern[] = "/tmp/q7-cups-XXXXXX";
        if (::mkdtemp(pattern) == nullptr) return;
        fRoot = pattern;
        for (const char* d :
             {"conf", "bin/backend", "bin/filter", "bin/daemon", "cache", "state", "spool", "tmp", "log"})
            std::filesystem::create_directories(fRoot + "/" + d);
        std::ofstream(fRoot + "/conf/cupsd.conf")
            << "Listen " << Socket() << "\n"
            << "LogLevel warn\nWebInterface No\nBrowsing No\n"
            << (options.keepJobDocuments ? "PreserveJobFiles Yes\n" : "")
            << "DefaultPolicy default\n<Policy default>\n<Limit All>\nOrder allow,deny\nAllow all\n</Limit>\n"
               "</Policy>\n<Location />\nOrder allow,deny\nAllow all\n</Location>\n";
        std::ofstream(fRoot + "/conf/cups-files.conf")
            << "ServerRoot " << fRoot << "/conf\nServerBin " << fRoot << "/bin\nDataDir /usr/share/cups\n"
            << "CacheDir " << fRoot << "/cache\nStateDir " << fRoot << "/state\nRequestRoot " << fRoot << "/spool\n"
            << "TempDir " << fRoot << "/tmp\nAccessLog " << fRoot << "/log/access_log\nErrorLog " << fRoot
            << "/log/error_log\nPageLog " << fRoot << "/log/page_log\nFileDevice Yes\n";
        if (!options.backend.empty()) InstallBackend(options.backend);
        std::filesystem::create_symlink("/usr/lib/cups/daemon/cups-exec", fRoot + "/bin/daemon/cups-exec");
        if (options.forThisProcess) ::setenv("CUPS_SERVER", Socket().c_str(), 1);
        const std::string conf = fRoot + "/conf/cupsd.conf", files = fRoot + "/conf/cups-files.conf";
        std::vector<std::string> argv = {"/usr/sbin/cupsd", "-f", "-c", conf, "-s", files};
        std::vector<char*> args;
        for (std::string& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        if (::posix_spawn(&fPid, argv[0].c_str(), nullptr, nullptr, args.data(), environ) != 0) fPid = -1;
        for (int i = 0; i < 500 && fPid > 0 && !std::filesystem::exists(Socket()); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ~PrivateCups() {
        if (fPid > 0) {
            ::kill(fPid, SIGTERM);
            int status = 0;
            ::waitpid(fPid, &status, 0);
        }
        std::error_code ec;
        if (!fRoot.empty()) std::filesystem::remove_all(fRoot, ec);
    }
    PrivateCups(const PrivateCups&) = delete;
    PrivateCups& operator=(const PrivateCups&) = delete;

    bool Running() const { return fPid > 0 && std::filesystem::exists(Socket()); }
    std::string Socket() const { return fRoot + "/cups.sock"; }
    std::string Log() const {
        std::ifstream in(fRoot + "/log/error_log");
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // The document of a job as the scheduler received it (kept documents).
    std::string JobDocument(int32_t job) const {
        char name[32];
        std::snprintf(name, sizeof name, "/spool/d%05d-001", int(job));
        return fRoot + name;
    }
    // A client tool's output (stderr too), run against this scheduler.
    std::string Run(const std::string& command) const {
        std::string out;
        FILE* p = ::popen(("CUPS_SERVER='" + Socket() + "' " + command + " 2>&1").c_str(), "r");
        if (p == nullptr) return out;
        char buffer[512];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
        ::pclose(p);
        return out;
    }
    // Waits (bounded) until the tool's output holds the text.
    bool WaitFor(const std::string& command, const std::string& text) const {
        for (int i = 0; i < 1000; ++i) {
            if (Run(command).find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

private:
    // 0700: the scheduler runs the backend as the user it runs as. Its
    // format module goes beside it, not executable, so that the scheduler
    // does not take it for a backend.
    void InstallBackend(const std::string& backend) {
        const std::string installed = fRoot + "/bin/backend/q7pyr";
        std::filesystem::copy_file(backend, installed);
        ::chmod(installed.c_str(), 0700);
        const std::filesystem::path module = std::filesystem::path(backend).parent_path() / "q7pyr-render.so";
        const std::string installedModule = fRoot + "/bin/backend/q7pyr-render.so";
        std::filesystem::copy_file(module, installedModule);
        ::chmod(installedModule.c_str(), 0600);
    }

    std::string fRoot;
    pid_t fPid = -1;
};

}  // namespace test_support
