// Helper threads made with every signal blocked (see Threads.h).
#include "platform/os/Threads.h"

#include <pthread.h>
#include <signal.h>

#include <system_error>
#include <utility>

namespace os {

std::thread StartSignalFreeThread(std::function<void()> body) {
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    std::thread thread;
    try {
        thread = std::thread(std::move(body));
    } catch (const std::system_error&) {
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return thread;
}

}  // namespace os
