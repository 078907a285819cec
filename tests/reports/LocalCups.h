// A CUPS scheduler of the test's own for the printing layer: cupsd in the
// foreground as the test's user, configuration, spool and logs in a folder
// of its own, a Unix socket as its only door (CUPS_SERVER names it for this
// process and the client tools), file: devices allowed, and each job's
// document kept in its spool as it was received. Stopped by its pid when
// the object goes.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace reports_test {

class LocalCups {
public:
    LocalCups() {
        char pattern[] = "/tmp/q7-prcups-XXXXXX";  // a socket's path holds at most 107 bytes
        if (::mkdtemp(pattern) == nullptr) return;
        fRoot = pattern;
        for (const char* d : {"conf", "bin/backend", "bin/filter", "bin/daemon", "cache", "state", "spool", "tmp",
                              "log"})
            std::filesystem::create_directories(fRoot + "/" + d);
        std::ofstream(fRoot + "/conf/cupsd.conf") << "Listen " << Socket() << "\n"
                                                  << "LogLevel warn\nWebInterface No\nBrowsing No\nPreserveJobFiles Yes\n"
                                                     "DefaultPolicy default\n<Policy default>\n<Limit All>\n"
                                                     "Order allow,deny\nAllow all\n</Limit>\n</Policy>\n"
                                                     "<Location />\nOrder allow,deny\nAllow all\n</Location>\n";
        std::ofstream(fRoot + "/conf/cups-files.conf")
            << "ServerRoot " << fRoot << "/conf\nServerBin " << fRoot << "/bin\nDataDir /usr/share/cups\n"
            << "CacheDir " << fRoot << "/cache\nStateDir " << fRoot << "/state\nRequestRoot " << fRoot << "/spool\n"
            << "TempDir " << fRoot << "/tmp\nAccessLog " << fRoot << "/log/access_log\nErrorLog " << fRoot
            << "/log/error_log\nPageLog " << fRoot << "/log/page_log\nFileDevice Yes\n";
        std::filesystem::create_symlink("/usr/lib/cups/daemon/cups-exec", fRoot + "/bin/daemon/cups-exec");
        ::setenv("CUPS_SERVER", Socket().c_str(), 1);
        const std::string conf = fRoot + "/conf/cupsd.conf", files = fRoot + "/conf/cups-files.conf";
        std::vector<std::string> argv = {"/usr/sbin/cupsd", "-f", "-c", conf, "-s", files};
        std::vector<char*> args;
        for (std::string& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        if (::posix_spawn(&fPid, argv[0].c_str(), nullptr, nullptr, args.data(), environ) != 0) fPid = -1;
        for (int i = 0; i < 500 && fPid > 0 && !std::filesystem::exists(Socket()); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ~LocalCups() {
        if (fPid > 0) {
            ::kill(fPid, SIGTERM);
            int status = 0;
            ::waitpid(fPid, &status, 0);
        }
        std::error_code ec;
        if (!fRoot.empty()) std::filesystem::remove_all(fRoot, ec);
    }
    LocalCups(const LocalCups&) = delete;
    LocalCups& operator=(const LocalCups&) = delete;

    bool Running() const { return fPid > 0 && std::filesystem::exists(Socket()); }
    std::string Socket() const { return fRoot + "/cups.sock"; }
    // The document of a job as the scheduler received it.
    std::string JobDocument(int32_t job) const {
        char name[32];
        std::snprintf(name, sizeof name, "/spool/d%05d-001", int(job));
        return fRoot + name;
    }
    // A tool's output (stderr too), the tool pointed at this scheduler.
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
    std::string fRoot;
    pid_t fPid = -1;
};

}  // namespace reports_test
