// The sender threads (see SendWorkers.h).
#include "server/tcp/SendWorkers.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace tcp {

struct Outbox {
    int fd = -1;
    int32_t worker = 0;  // the one thread that writes this socket, for its order
    std::mutex mutex;
    std::deque<std::vector<uint8_t>> chunks;
    int64_t queued = 0;      // bytes not yet written
    bool scheduled = false;  // on its worker's list
    std::atomic<bool> failed{false};
    std::condition_variable drained;
    ~Outbox() {
        if (fd >= 0) close(fd);
    }
};

namespace {

constexpr int32_t kWorkerCount = 4;
// A worker that just ran looks for more work a while before it sleeps, so
// that a busy server seldom pays for waking it.
constexpr auto kSpinTime = std::chrono::microseconds(200);

// Off unless asked for: the engine keeps to its one thread, and a close
// would wait on that thread for the senders.
std::atomic<bool> gEnabled{false};

class Worker {
public:
    void Schedule(std::shared_ptr<Outbox> box) {
        {
            std::lock_guard<std::mutex> lock(fMutex);
            fReady.push_back(std::move(box));
            fPending.store(true, std::memory_order_release);
        }
        if (fSleeping.load(std::memory_order_acquire)) fWake.notify_one();
    }

    void Run() {
        for (;;) {
            std::shared_ptr<Outbox> box = Next();
            WriteOut(*box);
        }
    }

private:
    std::shared_ptr<Outbox> Next() {
        const auto spinUntil = std::chrono::steady_clock::now() + kSpinTime;
        while (!fPending.load(std::memory_order_acquire) && std::chrono::steady_clock::now() < spinUntil) sched_yield();
        std::unique_lock<std::mutex> lock(fMutex);
        fSleeping.store(true, std::memory_order_release);
        fWake.wait(lock, [&] { return !fReady.empty(); });
        fSleeping.store(false, std::memory_order_release);
        std::shared_ptr<Outbox> box = std::move(fReady.front());
        fReady.pop_front();
        fPending.store(!fReady.empty(), std::memory_order_release);
        return box;
    }

    // Writes whole chunks while the box has any; a socket with no room is
    // waited for here, on this thread only.
    static void WriteOut(Outbox& box) {
        for (;;) {
            std::vector<uint8_t> chunk;
            {
                std::lock_guard<std::mutex> lock(box.mutex);
                if (box.chunks.empty() || box.failed.load()) {
                    box.scheduled = false;
                    box.chunks.clear();
                    box.queued = 0;
                    box.drained.notify_all();
                    return;
                }
                chunk = std::move(box.chunks.front());
                box.chunks.pop_front();
            }
            size_t done = 0;
            while (done < chunk.size() && !box.failed.load()) {
                const ssize_t n = send(box.fd, chunk.data() + done, chunk.size() - done, MSG_NOSIGNAL);
                if (n > 0) {
                    done += size_t(n);
                } else if (n < 0 && errno == EINTR) {
                    continue;
                } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                    pollfd p{box.fd, POLLOUT, 0};
                    poll(&p, 1, 100);
                } else {
                    box.failed.store(true);
                }
            }
            std::lock_guard<std::mutex> lock(box.mutex);
            box.queued -= int64_t(chunk.size());
        }
    }

    std::mutex fMutex;
    std::condition_variable fWake;
    std::deque<std::shared_ptr<Outbox>> fReady;
    std::atomic<bool> fPending{false};
    std::atomic<bool> fSleeping{false};
};

// The workers live as long as the program: a detached thread never ends
// while a queue may still be written.
Worker& WorkerAt(int32_t index) {
    static Worker* workers = [] {
        auto* w = new Worker[kWorkerCount];
        for (int32_t i = 0; i < kWorkerCount; ++i) std::thread([w, i] { w[i].Run(); }).detach();
        return w;
    }();
    return workers[size_t(index) % kWorkerCount];
}

// Sockets are dealt to the workers in turn.
std::atomic<uint32_t> gNextWorker{0};

}  // namespace

SendQueue::SendQueue(int fd) : fOutbox(std::make_shared<Outbox>()) {
    fOutbox->fd = fd >= 0 ? fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1;
    fOutbox->worker = int32_t(gNextWorker.fetch_add(1) % kWorkerCount);
}

SendQueue::~SendQueue() = default;

bool SendQueue::Valid() const { return fOutbox->fd >= 0; }

int32_t SendQueue::Send(const uint8_t* data, int32_t n) {
    Outbox& box = *fOutbox;
    if (box.failed.load()) return -1;
    if (n <= 0) return 0;
    bool schedule = false;
    {
        std::lock_guard<std::mutex> lock(box.mutex);
        if (box.queued + n > kMostQueuedBytes && box.queued > 0) return 1;
        box.chunks.emplace_back(data, data + n);
        box.queued += n;
        if (!box.scheduled) {
            box.scheduled = true;
            schedule = true;
        }
    }
    if (schedule) WorkerAt(box.worker).Schedule(fOutbox);
    return 0;
}

bool SendQueue::Drain(int32_t maxMs) {
    Outbox& box = *fOutbox;
    std::unique_lock<std::mutex> lock(box.mutex);
    return box.drained.wait_for(lock, std::chrono::milliseconds(maxMs),
                                [&] { return box.queued == 0 || box.failed.load(); });
}

bool SendQueue::Failed() const { return fOutbox->failed.load(); }

void SetSendWorkersEnabled(bool on) { gEnabled = on; }
bool SendWorkersEnabled() { return gEnabled.load(); }

}  // namespace tcp
