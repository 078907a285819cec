// Helper threads that never take a signal: the program waits for its
// signals in a signalfd, which needs them blocked in every thread.
#pragma once

#include <functional>
#include <thread>

namespace os {

// A thread running `body` with every signal blocked (it inherits the mask
// it is made with); not joinable when none can be had.
std::thread StartSignalFreeThread(std::function<void()> body);

}  // namespace os
