// Runs test bodies as real engine processes (fibers under the scheduler) and
// drives scheduling rounds from the test, on a clock the test moves.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>

#include "engine/process/ProcessHooks.h"
#include "engine/process/ProcessRecords.h"
#include "engine/process/ProcessTable.h"
#include "engine/process/Scheduler.h"
#include "engine/process/SchedulerControl.h"

class ProcessHarness {
public:
    ProcessHarness() : fSavedHooks(GetProcessHooks()) {
        Clock() = 1000000;
        SetSchedulerClock([] { return Clock(); });
        InitScheduler();
    }
    ~ProcessHarness() {
        SetSchedulerQuitFlag(true);
        RunUntil([] { return false; }, 20);
        SetSchedulerQuitFlag(false);
        DisposeSchedulerTables();
        DisposeProcessRecords();
        // The hooks of before: the ones a test set on the harness go, the
        // libraries' own stay.
        SetProcessHooks(fSavedHooks);
        SetSchedulerClock(nullptr);
        Bodies().clear();
    }
    ProcessHarness(const ProcessHarness&) = delete;
    ProcessHarness& operator=(const ProcessHarness&) = delete;

    // Starts a process running body; answers its process number (0 on
    // failure). The stack is the smallest unless one is asked for (a body
    // that draws text needs what a real process gets).
    int16_t Launch(std::function<void()> body, const char* name = "test", int32_t stack = 0) {
        uint8_t pascal[32] = {};
        size_t n = 0;
        while (name[n] && n < 30) {
            pascal[n + 1] = uint8_t(name[n]);
            ++n;
        }
        pascal[0] = uint8_t(n);
        Pending() = std::move(body);
        Started() = 0;
        int16_t slot = LaunchProcess(&Entry, -1, stack, pascal, false, kOrdinaryProcessKind);
        if (slot == 0) return 0;
        // The first slice may already have run inside LaunchProcess.
        if (Started() != 0) return Started();
        TaskUserBasic* record = GetProcessRecordBySlot(slot);
        int16_t process = record ? int16_t(record->processNumber) : 0;
        Bodies()[process] = std::move(Pending());
        return process;
    }

    // Runs rounds until done answers true; false after maxRounds.
    bool RunUntil(const std::function<bool()>& done, int32_t maxRounds = 200) {
        for (int32_t i = 0; i < maxRounds; ++i) {
            if (done()) return true;
            RunSchedulerRound(false);
        }
        return done();
    }

    // Moves the scheduler's clock on by ticks.
    static void AdvanceTicks(uint32_t ticks) { Clock() += uint64_t(ticks) * 1000 / 60 + 1; }

    // Inside a process: gives the processor up until done answers true.
    static void WaitUntil(const std::function<bool()>& done) {
        while (!done()) YieldAbsolute();
    }

private:
    ProcessHooks fSavedHooks;
    static uint64_t& Clock() {
        static uint64_t ms = 0;
        return ms;
    }
    static std::map<int16_t, std::function<void()>>& Bodies() {
        static std::map<int16_t, std::function<void()>> bodies;
        return bodies;
    }
    static int16_t& Started() {
        static int16_t started = 0;
        return started;
    }
    static std::function<void()>& Pending() {
        static std::function<void()> pending;
        return pending;
    }
    static void Entry() {
        {
            int16_t me = int16_t(GetCurrentProcessNumber());
            auto it = Bodies().find(me);
            // A body launched but not yet filed under its number is the pending one.
            std::function<void()> body = it != Bodies().end() ? it->second : std::move(Pending());
            Started() = me;
            // The first slice runs inside LaunchProcess, before the record is
            // bound to its process number: bodies start on the next one.
            YieldAbsolute();
            if (body) body();
        }  // the fiber never unwinds past EndCurrentProcess
        EndCurrentProcess();
    }
};
