// Sending off the engine thread: the bytes a server connection sends are
// queued for one of a few sender threads, which write them to the socket
// (through a descriptor of their own) in the order they came. A send on
// loopback does the receiving side's work and wakes its reader inside the
// call, so with many clients the sends were most of the engine thread's
// time; the engine thread now only queues. The engine's state is never
// touched by the senders: they see only the queued bytes and a descriptor.
#pragma once

#include <cstdint>
#include <memory>

namespace tcp {

struct Outbox;

// One socket's queue. A failed write makes every later send fail.
class SendQueue {
public:
    // Takes a duplicate of fd; Valid() is false when none could be made.
    explicit SendQueue(int fd);
    ~SendQueue();
    SendQueue(const SendQueue&) = delete;
    SendQueue& operator=(const SendQueue&) = delete;
    bool Valid() const;

    // 0 queued, 1 the queue is full (try again later), -1 the socket failed.
    int32_t Send(const uint8_t* data, int32_t n);
    // Waits (at most maxMs) until every queued byte is written; false when
    // bytes were left.
    bool Drain(int32_t maxMs);
    bool Failed() const;

private:
    std::shared_ptr<Outbox> fOutbox;
};

// Bytes queued on one socket beyond which a send waits.
inline constexpr int64_t kMostQueuedBytes = 1 << 20;

// Whether server connections send through the workers (off by default).
void SetSendWorkersEnabled(bool on);
bool SendWorkersEnabled();

}  // namespace tcp
