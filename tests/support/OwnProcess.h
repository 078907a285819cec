// Runs a test body as an engine process of its own in the started system, as
// a client's request or a method runs, and schedules until it ends.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <utility>

#include "engine/process/ProcessRecords.h"
#include "engine/process/Scheduler.h"

namespace own_process {

inline std::function<void()>& Body() {
    static std::function<void()> body;
    return body;
}

inline bool& BodyDone() {
    static bool done = false;
    return done;
}

}  // namespace own_process

// name: the process's name as a Pascal string.
inline void RunInOwnProcess(std::function<void()> body, const char* name = "\x04test") {
    own_process::Body() = std::move(body);
    own_process::BodyDone() = false;
    ASSERT_NE(LaunchProcess(
                  [] {
                      own_process::Body()();
                      own_process::BodyDone() = true;
                      EndCurrentProcess();
                  },
                  -1, 512 * 1024, reinterpret_cast<const uint8_t*>(name), false, kOrdinaryProcessKind),
              0);
    while (!own_process::BodyDone()) RunSchedulerRound(false);
}
