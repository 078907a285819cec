// A real server on 127.0.0.1 for the tests: RunServer on the test's main
// thread over a structure file made on disk, with the built-in TCP/IP
// component on a free port and connection methods the test chooses; the
// test's clients run on other threads and reach the server's state only
// through OnServer, which runs a function inside a server process between
// requests.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/process/ProcessRecords.h"
#include "engine/process/Scheduler.h"
#include "engine/process/SchedulerControl.h"
#include "engine/resources/PseudoResManager.h"
#include "server/ClientTable.h"
#include "server/NetworkHost.h"
#include "server/ServerHooks.h"
#include "server/ServerMain.h"
#include "tests/support/ProcessHarness.h"
#include "tests/support/StructureFiles.h"

namespace spine_test {

// One driver serves one Run: fPort, fDone and fAgentGone are not reset afterwards. The test sets
// its hooks and flags first, then calls Run, and the body given to Run talks to the server through
// OnServer.
class ServerDriver {
public:
    ServerDriver() : fStructure("spine") {
        // The hooks below are lambdas without captures, so they find their driver through
        // Current(). Two drivers alive at once would share the later one's settings.
        Current() = this;
        SetSchedulerClock(nullptr);
        InitPseudoResManager();
        fStructure.Create();
        SetStructureFile(FindPseudoFileByRef(fStructure.Ref()));
        hooks.chooseDatabase = [](const std::string&) { return true; };
        // The startup method is reported as present whatever the test chooses, because running it
        // is what launches the agent. Without the agent no port is published and body is not
        // called.
        hooks.hasDatabaseMethod = [](int16_t kind) {
            return kind == clientserver::kServerStartupMethod ||
                   (kind == clientserver::kOpenConnectionMethod && Current()->openMethod) ||
                   (kind == clientserver::kCloseConnectionMethod && Current()->closeMethod);
        };
        hooks.runDatabaseMethod = [](int16_t kind, std::span<const int32_t>) -> int32_t {
            ServerDriver* d = Current();
            if (kind == clientserver::kServerStartupMethod) d->StartAgent();
            if (kind == clientserver::kOpenConnectionMethod) return d->openResult.load();
            if (kind == clientserver::kCloseConnectionMethod) ++d->closeMethodRuns;
            return 0;
        };
        hooks.countTables = [] { return int16_t(7); };
        hooks.passwordsOn = [] { return Current()->passwordsOn; };
        // Both arguments are Pascal strings: the first byte is the length and the text starts one
        // byte further, so "Carol" arrives with 5 in user[0].
        hooks.logInUser = [](const uint8_t* user, const uint8_t* password) {
            return std::string(reinterpret_cast<const char*>(user + 1), user[0]) == "Carol" &&
                   std::string(reinterpret_cast<const char*>(password + 1), password[0]) == "pw3";
        };
        hooks.logInDefaultUser = [] {};
        // Runs on the server's side while client threads may be calling Events(), hence the lock
        // around the list.
        hooks.logEvent = [](const char* text) {
            std::lock_guard<std::mutex> lock(Current()->fMutex);
            Current()->events.push_back(text);
        };
    }
    ~ServerDriver() {
        SetStructureFile(nullptr);
        fStructure.Close();
        ShutdownPseudoResManager();
        SetSchedulerClock(nullptr);
        Current() = nullptr;
    }
    ServerDriver(const ServerDriver&) = delete;
    ServerDriver& operator=(const ServerDriver&) = delete;

    // Serves while body runs with the port on a client thread; body's end
    // raises the quit flag.
    void Run(const std::function<void(uint16_t port)>& body) {
        clientserver::SetServerHooks(hooks);
        ASSERT_TRUE(LoadNetworkComponentsFrom(""));
        NetSetOption(1, FourChar("port"), 0);
        NetSetOption(1, FourChar("brst"), 0);
        // Started before RunServer, which keeps this thread busy until the server quits. The loop
        // waits for the agent to publish a port; fGiveUp ends it when RunServer returns without
        // one, so the join below can't hang on it.
        std::thread clients([&] {
            while (fPort.load() == 0 && !fGiveUp.load()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
            if (fPort.load() != 0) body(uint16_t(fPort.load()));
            fDone = true;
        });
        clientserver::RunServer("");
        fGiveUp = true;
        clients.join();
    }

    // Runs fn inside the server (in its agent process) and waits for it.
    void OnServer(std::function<void()> fn) {
        // Each call takes a ticket. If two tasks were posted before, target is 3 and the wait ends
        // once fRun reaches 3; tasks run in posting order, so fn is among them. When the agent has
        // gone the wait also ends, and fn may not have run. A task must not call OnServer itself:
        // the agent would wait for its own progress.
        std::unique_lock<std::mutex> lock(fMutex);
        fTasks.push_back(std::move(fn));
        const size_t target = ++fPosted;
        fDoneCv.wait(lock, [&] { return fRun >= target || fAgentGone; });
    }

    std::vector<std::string> Events() {
        std::lock_guard<std::mutex> lock(fMutex);
        return events;
    }

    clientserver::ServerHooks hooks;
    // This flag and the next two are plain bools read on the server's side, so they are set before
    // Run. The atomics below may change while clients are running.
    bool openMethod = false;
    bool closeMethod = false;
    bool passwordsOn = false;
    std::atomic<int32_t> openResult{0};
    std::atomic<int32_t> closeMethodRuns{0};

private:
    static ServerDriver*& Current() {
        static ServerDriver* driver = nullptr;
        return driver;
    }
    void StartAgent() {
        const uint8_t name[] = {5, 'a', 'g', 'e', 'n', 't'};
        LaunchProcess(&AgentMain, -1, 0, name, false, kOrdinaryProcessKind);
    }
    static void AgentMain() {
        ServerDriver* d = Current();
        int32_t port = 0;
        NetGetOption(1, FourChar("port"), &port);
        // Storing the port releases the client thread, which is polling for a value other than
        // zero.
        d->fPort = port;
        const taskuser* self = CurrentProcessRecord();
        while (!d->fDone.load() && !(self && self->stopRequested)) {
            std::vector<std::function<void()>> tasks;
            {
                std::lock_guard<std::mutex> lock(d->fMutex);
                // The swap takes the whole batch out, so the tasks run with fMutex free. A task
                // that leads to logEvent locks it again, and a std::mutex can't be locked twice by
                // one thread.
                tasks.swap(d->fTasks);
            }
            for (auto& t : tasks) {
                t();
                std::lock_guard<std::mutex> lock(d->fMutex);
                // Counted after each task, not after the batch, so the caller of the first one
                // needn't wait for the rest.
                ++d->fRun;
                d->fDoneCv.notify_all();
            }
            PutProcessToSleep(int16_t(GetCurrentProcessNumber()), 1);
            YieldAbsolute();
        }
        {
            std::lock_guard<std::mutex> lock(d->fMutex);
            // Set under the lock, so that a caller between its test of fAgentGone and its wait
            // can't miss the wake-up.
            d->fAgentGone = true;
            d->fDoneCv.notify_all();
        }
        clientserver::RequestServerQuit();
        EndCurrentProcess();
    }

    ProcessHarness fHarness;
    test_support::StructureFile fStructure;
    std::mutex fMutex;
    std::condition_variable fDoneCv;
    std::vector<std::function<void()>> fTasks;
    size_t fPosted = 0;
    size_t fRun = 0;
    bool fAgentGone = false;
    std::atomic<int32_t> fPort{0};
    std::atomic<bool> fDone{false};
    std::atomic<bool> fGiveUp{false};
    std::vector<std::string> events;
};

}  // namespace spine_test
