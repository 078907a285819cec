// Links over transport connections: the server's accept and hello, the
// per-connection service step that moves headers and messages, keep-alive
// and dead-peer detection, the client's open and resume, and the link
// operations of the component's selectors.
#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <new>

#include "engine/process/Scheduler.h"
#include "engine/process/SchedulerControl.h"
#include "platform/net/NetAddress.h"
#include "platform/net/NetErrors.h"
#include "platform/net/Sockets.h"
#include "server/SecurityLibrary.h"
#include "server/tcp/SendWorkers.h"
#include "server/tcp/TcpContext.h"

namespace tcp {

namespace {

// Every link, by its registry id; a link outlives its connection until its
// owner closes it.
std::map<mac::PointerId, std::unique_ptr<TcpLink>>& LinkStore() {
    static std::map<mac::PointerId, std::unique_ptr<TcpLink>> store;
    return store;
}

constexpr int32_t kNothing = 1;
constexpr int32_t kProgress = 44;
constexpr int32_t kDead = 0;
constexpr int32_t kConnectFailed = 22;
// Steps of one connection per pass while it makes progress: what the
// 30,000-byte buffer holds is served without waiting for the descriptor.
constexpr int32_t kStepsPerPass = 64;
// A peer may open at most this many links on one connection, and keep at
// most the message cap in unread messages on a link.
constexpr size_t kMaxLinksPerConnection = 1024;
// How long a failed server connection waits for its client's resume.
constexpr uint64_t kResumeGraceTicks = 60 * 60;
// The most a message's own data grows by at a time.
constexpr int32_t kReceivePiece = 64 << 10;

struct StepResult {
    int32_t code = kNothing;
    TcpLink* handedOut = nullptr;
};

TcpLink* NewLink(TcpConnection* connection, uint16_t id) {
    auto link = std::make_unique<TcpLink>();
    link->connection = connection;
    link->id = id;
    TcpLink* raw = link.get();
    raw->registryId = mac::RegisterPointer(raw);
    LinkStore()[raw->registryId] = std::move(link);
    return raw;
}

void DeleteLink(TcpLink* link) {
    const mac::PointerId id = link->registryId;
    mac::UnregisterPointer(id);
    LinkStore().erase(id);
}

// Messages being read straight into the caller's buffer are read past
// once the caller no longer waits.
void ForgetCallerBuffer(TcpLink* link) {
    if (!link->pendingBuffer) return;
    for (ReceivedMessage& m : link->received)
        if (!m.owned && m.target == link->pendingBuffer) m.target = nullptr;
    link->pendingBuffer = nullptr;
}

// The link's watcher looks at it again.
void WakeWatcher(TcpLink* link) {
    if (link->watcher == 0) return;
    PutProcessToSleep(link->watcher, 0);
    link->watcher = 0;
}

void Answer(TcpLink* link, int32_t result) {
    if (!link->pending) return;
    link->pending->result = result;
    if (link->pending != Globals().currentCall) ++Globals().answered;
    link->pending = nullptr;
    ForgetCallerBuffer(link);
}

void QueueSend(TcpConnection* c, TcpLink* link) {
    if (std::find(c->sendQueue.begin(), c->sendQueue.end(), link) == c->sendQueue.end()) c->sendQueue.push_back(link);
}

void Unqueue(TcpConnection* c, TcpLink* link) {
    c->sendQueue.erase(std::remove(c->sendQueue.begin(), c->sendQueue.end(), link), c->sendQueue.end());
    if (c->currentSend == link) c->currentSend = nullptr;
    if (c->currentReceive == link) c->currentReceive = nullptr;
}

// The connection is gone for good: links the owners hold stay with them.
void FreeLinks(TcpConnection* c) {
    auto closeOut = [c](TcpLink* link) {
        Unqueue(c, link);
        WakeWatcher(link);
        link->connection = nullptr;
        if (link->state == kLinkClosing || link->state == kLinkClosedHere) {
            Answer(link, 0);
            DeleteLink(link);
            return;
        }
        if (link->state != kLinkIdle && link->state != kLinkClosedByPeer && link->state != kLinkClosedOut) {
            Answer(link, kNetLost);
        }
        link->state = kLinkClosedOut;
    };
    for (TcpLink* link : c->links) closeOut(link);
    for (TcpLink* link : c->incoming) closeOut(link);
    c->links.clear();
    c->incoming.clear();
    c->sendQueue.clear();
    c->currentSend = c->currentReceive = nullptr;
}

bool StartResume(TcpConnection* c, bool anyway);

// The transport failed: a client with resume on reconnects; a server whose
// resume option is on keeps the connection a while for its client's
// resume; otherwise the connection ends.
int32_t TransportFailed(TcpConnection* c) {
    c->socket.Close();
    if (c->openedHere && StartResume(c, false)) return kProgress;
    if (!c->openedHere && Globals().resumeOption && !c->links.empty()) {
        c->lost = true;
        c->lostAt = NowTicks();
        c->receiveState = 6;
        c->sendState = 3;
        return kProgress;
    }
    FreeLinks(c);
    return kDead;
}

void Activity(TcpConnection* c) {
    c->keepAlivePhase = 0;
    c->lastActivity = NowTicks();
}

// Sends the control bytes (keep-alive, resume) ahead of everything else.
// 0 done or nothing, 1 pending, -1 failed.
int32_t SendControl(TcpConnection* c) {
    if (c->control.empty()) return 0;
    const int32_t r = c->socket.SendAll(c->control.data(), int32_t(c->control.size()));
    if (r == 0) c->control.clear();
    return r;
}

// One send step of the current send link: 0 all sent, 1 pending, -1 failed.
int32_t SendStep(TcpConnection* c, TcpLink* link) {
    if (!link->sendingLeftover) {
        const int32_t r = c->socket.SendAll(link->sendBuffer.data(), int32_t(link->sendBuffer.size()));
        if (r != 0) return r;
        link->sendingLeftover = true;
    }
    if (link->leftoverLength > 0) {
        const int32_t r = c->socket.SendAll(link->leftover, link->leftoverLength);
        if (r != 0) return r;
    }
    link->sendingLeftover = false;
    link->leftover = nullptr;
    link->leftoverLength = 0;
    link->ownedLeftover.clear();
    link->sendBuffer.clear();
    return 0;
}

void SendCompleted(TcpConnection* c, TcpLink* link) {
    if (link->phase == kLinkClosing) {
        link->id = 0;
        link->state = link->phase = kLinkClosedHere;
        Answer(link, 0);
        c->cleanupWanted = true;
    } else {
        link->state = kLinkIdle;
        link->phase = 0;
        Answer(link, 0);
    }
    c->currentSend = nullptr;
    c->sendState = 3;
}

TcpLink* FindLink(TcpConnection* c, uint16_t id) {
    for (TcpLink* link : c->links)
        if (link->id == id) return link;
    for (TcpLink* link : c->incoming)
        if (link->id == id) return link;
    return nullptr;
}

void QueueMessage(TcpLink* link, int32_t size) {
    ReceivedMessage m;
    m.size = size;
    link->receiveBusy = 1;
    if (link->state == kLinkReceiving) {
        // Straight into the waiting caller's buffer when the sizes agree;
        // a message of another size is read past and the call fails.
        m.target = size == link->pending->length ? link->pendingBuffer : nullptr;
    } else {
        // Room is made as the bytes come (ReceiveStep).
        m.owned = true;
    }
    link->received.push_back(std::move(m));
}

void DeliverCompleted(TcpLink* link) {
    ReceivedMessage& m = link->received.back();
    m.complete = true;
    link->receiveBusy = 0;
    if (link->state != kLinkReceiving || link->received.size() != 1) {
        WakeWatcher(link);
        return;
    }
    const bool sizeMatches = link->pending && m.size == link->pending->length;
    const uint8_t* bytes = m.Bytes();
    if (sizeMatches && bytes != link->pendingBuffer && bytes && m.size > 0)
        std::memcpy(link->pendingBuffer, bytes, size_t(m.size));
    link->state = kLinkIdle;
    Answer(link, sizeMatches && (bytes || m.size == 0) ? 0 : kNetSizeMismatch);
    link->received.pop_back();
}

// What the messages waiting on the connection's links hold, each message
// counting at least its overhead.
uint64_t HeldBytes(const TcpConnection* c) {
    uint64_t held = 0;
    for (const auto* list : {&c->links, &c->incoming})
        for (const TcpLink* link : *list)
            for (const ReceivedMessage& m : link->received) held += std::max<uint64_t>(m.size, kMessageOverhead);
    return held;
}

// A message is whole: its deadline no longer holds.
void MessageDone(TcpConnection* c) { c->messageStart = c->messageDue = 0; }

// The bytes of a message began to come: before a login it must be whole
// by its deadline (a known client on a slow line is left its time, and the
// keep-alive watches it).
void MessageBegun(TcpConnection* c, uint32_t length) {
    if (c->openedHere || c->trusted) return;  // a peer's own pace is watched on its side
    if (c->messageStart == 0) c->messageStart = NowTicks() | 1;
    c->messageDue = c->messageStart + MessageDeadlineTicks(length);
}

// Answers 1 to read the next header, 0 when the header needs no data,
// -1 to drop the connection.
int32_t ProcessHeader(TcpConnection* c) {
    LinkHeader h;
    if (!ReadHeader(std::span<const uint8_t>(c->header, kHeaderSize), &h)) return -1;
    if (h.kind == kKindData && h.length > GetMessageCap()) return -1;
    if (h.kind == kKindResume) {
        c->resumed = true;
        h.kind = kKindOpen;
    }
    if (h.kind == kKindKeepAlive) {
        const int64_t theirs = int64_t(h.length);
        if (theirs == 0 || (c->timeoutTicks != 0 && theirs >= c->timeoutTicks)) return 1;
        c->timeoutTicks = theirs;
        c->keepAlivePhase = int64_t(NowTicks());
        c->lastActivity = NowTicks() - uint64_t(theirs) - 1;
        return 1;
    }
    TcpLink* link = FindLink(c, h.linkId);
    if (link && h.kind == kKindClose) {
        link->state = link->phase = kLinkClosedByPeer;
        WakeWatcher(link);
        Answer(link, kNetFailed);
        c->cleanupWanted = true;
        return 0;
    }
    if (!link && h.kind == kKindOpen && h.linkId != 0) {
        const size_t most = c->trusted || c->openedHere ? kMaxLinksPerConnection : kPreLoginLinks;
        if (c->links.size() + c->incoming.size() >= most) return -1;
        TcpLink* added = NewLink(c, h.linkId);
        c->incoming.push_front(added);  // handed out newest first
        return 0;
    }
    if (h.kind != kKindData) return 0;
    // Before a login the bytes a peer makes the server hold are few,
    // whatever lengths it announces.
    if (link && !c->trusted && !c->openedHere &&
        HeldBytes(c) + std::max<uint64_t>(h.length, kMessageOverhead) > kPreLoginBytes)
        return -1;
    if (h.length == 0) {
        if (link) {
            QueueMessage(link, 0);
            DeliverCompleted(link);
        }
        return 0;
    }
    if (link && link->state != kLinkClosedByPeer) {
        uint64_t unread = std::max<uint64_t>(h.length, kMessageOverhead);
        for (const ReceivedMessage& m : link->received) unread += std::max<uint64_t>(m.size, kMessageOverhead);
        if (unread > GetMessageCap()) return -1;
        QueueMessage(link, int32_t(h.length));
        c->currentReceive = link;
        c->receiveState = 7;
    } else {
        c->skip = h.length;
        c->receiveState = 5;
    }
    return 1;
}

// One receive step; answers the step's code.
int32_t ReceiveStep(TcpConnection* c, int32_t code) {
    switch (c->receiveState) {
        case 2: {
            const int32_t r = c->socket.ReadExact(c->hello.data(), kHelloSize);
            if (r == 1) return code;
            std::string name;
            if (r != 0 || !ReadHello(c->hello, &name)) {
                FreeLinks(c);
                c->socket.Close();
                return kDead;
            }
            std::memcpy(c->helloName, name.data(), std::min<size_t>(name.size(), sizeof c->helloName));
            c->sendState = c->receiveState = 3;
            Activity(c);
            return kProgress;
        }
        case 3:
        case 4: {
            c->receiveState = 4;
            const int32_t r = c->socket.ReadExact(c->header, kHeaderSize);
            if (r == 1) {
                // A header begun is a message begun.
                if (c->socket.Delivered() > 0 && c->messageStart == 0) MessageBegun(c, 0);
                return code;
            }
            if (r != 0) return TransportFailed(c);
            Activity(c);
            c->receiveState = 3;
            if (ProcessHeader(c) < 0) {
                c->socket.Close();
                FreeLinks(c);
                return kDead;
            }
            if (c->receiveState == 3) {
                MessageDone(c);
            } else {
                MessageBegun(c, c->receiveState == 5 ? c->skip : uint32_t(c->currentReceive->received.back().size));
            }
            return kProgress;
        }
        case 5: {
            const int32_t chunk = int32_t(std::min<uint32_t>(c->skip, kReceiveBufferSize));
            const int32_t r = c->socket.ReadExact(nullptr, chunk);
            if (r == 1) return code;
            if (r != 0) return TransportFailed(c);
            Activity(c);
            c->skip -= uint32_t(chunk);
            if (c->skip == 0) {
                c->receiveState = 3;
                MessageDone(c);
            }
            return kProgress;
        }
        case 6: return kDead;
        case 7: {
            TcpLink* link = c->currentReceive;
            if (!link || link->received.empty()) {
                c->receiveState = 3;
                return code;
            }
            ReceivedMessage& m = link->received.back();
            int32_t r = 0;
            if (m.owned) {
                // Room for one piece at a time: the data grows with what came.
                const int32_t piece = std::min<int32_t>(m.size - m.done, kReceivePiece);
                if (m.data.size() < size_t(m.done) + size_t(piece)) {
                    try {
                        m.data.resize(size_t(m.done) + size_t(piece));
                    } catch (const std::bad_alloc&) {
                        // A message the memory left cannot hold ends its
                        // connection, as a lost one does: the server goes on.
                        r = -1;
                    }
                }
                if (r == 0) r = c->socket.ReadExact(m.data.data() + m.done, piece);
                if (r == 0) m.done += piece;
            } else {
                r = c->socket.ReadExact(m.target, m.size);
            }
            if (r == 1) return code;
            if (r != 0) {
                link->receiveBusy = 8;
                Answer(link, kNetLost);
                return TransportFailed(c);
            }
            Activity(c);
            if (m.owned && m.done < m.size) return kProgress;
            DeliverCompleted(link);
            c->currentReceive = nullptr;
            c->receiveState = 3;
            MessageDone(c);
            return kProgress;
        }
        default: return code;
    }
}

// A message that does not come whole by its deadline ends the connection,
// however its bytes trickle.
int32_t DeadlineStep(TcpConnection* c, int32_t code) {
    if (c->messageDue == 0 || NowTicks() <= c->messageDue || !c->socket.IsOpen()) return code;
    c->socket.Close();
    FreeLinks(c);
    return kDead;
}

int32_t KeepAliveStep(TcpConnection* c, int32_t code) {
    if (c->timeoutTicks == 0 || !c->socket.IsOpen()) return code;
    const uint64_t now = NowTicks();
    if (now - c->lastActivity <= uint64_t(c->timeoutTicks)) return code;
    if (c->keepAlivePhase == -1) {
        c->lastActivity = now;
        c->keepAlivePhase = -2;
        return code;
    }
    if (c->keepAlivePhase == -2) return TransportFailed(c);
    if (c->keepAlivePhase == 0) c->keepAlivePhase = int64_t(now);
    // A keep-alive never cuts into a message under way.
    if (c->sendState != 3 || !c->control.empty()) {
        if (now - uint64_t(c->keepAlivePhase) > uint64_t(c->timeoutTicks)) return TransportFailed(c);
        return code;
    }
    c->control.assign(kHeaderSize, 0);
    WriteHeader(c->control.data(), kKindKeepAlive, 0, uint32_t(c->timeoutTicks));
    const int32_t r = SendControl(c);
    if (r < 0) return TransportFailed(c);
    c->lastActivity = now;
    c->keepAlivePhase = -1;
    return code;
}

int32_t CleanupStep(TcpConnection* c, int32_t code) {
    if (!c->cleanupWanted) return code;
    c->cleanupWanted = false;
    for (auto it = c->links.begin(); it != c->links.end();) {
        TcpLink* link = *it;
        if (link->state == kLinkClosedHere) {
            Unqueue(c, link);
            it = c->links.erase(it);
            DeleteLink(link);
        } else if (link->state == kLinkClosedByPeer || link->state == kLinkClosedOut) {
            Unqueue(c, link);
            link->state = kLinkClosedOut;
            link->connection = nullptr;
            it = c->links.erase(it);
        } else {
            ++it;
        }
    }
    if (c->links.empty() && c->incoming.empty()) {
        c->socket.Close();
        c->receiveState = 6;
        c->sendState = 3;
        return kDead;
    }
    return code;
}

StepResult ServiceConnectionOnce(TcpConnection* c, int32_t selector) {
    StepResult out;
    if (selector == 5 && !c->incoming.empty()) {
        TcpLink* link = c->incoming.front();
        c->incoming.pop_front();
        c->links.push_front(link);
        out.handedOut = link;
        return out;
    }
    if (c->lost) return out;
    int32_t code = kNothing;
    // Send side.
    switch (c->sendState) {
        case 0: {
            const int32_t r = c->socket.SendAll(c->hello.data(), kHelloSize);
            if (r == 0) {
                code = kProgress;
                c->sendState = 3;
                Activity(c);
            } else if (r < 0) {
                c->socket.Close();
                FreeLinks(c);
                out.code = kDead;
                return out;
            }
            break;
        }
        case 1: {
            const int32_t r = c->socket.Connect(c->peer, NowTicks());
            if (r == 1) break;
            if (r != 0) {
                c->socket.Close();
                FreeLinks(c);
                out.code = kConnectFailed;
                return out;
            }
            if (c->secure && !c->socket.Secure() &&
                !c->socket.MakeSecure(Globals().security, false, net::DottedAddress(c->peerAddress).c_str())) {
                c->socket.Close();
                FreeLinks(c);
                out.code = kConnectFailed;
                return out;
            }
            Activity(c);
            c->sendState = c->receiveState = 2;
            if (c->resuming) {
                c->control.assign(kHeaderSize, 0);
                WriteHeader(c->control.data(), kKindResume, 1, kResumeLength);
                c->resuming = false;
            }
            code = kProgress;
            break;
        }
        case 2: break;
        case 3:
        case 8: {
            const int32_t control = SendControl(c);
            if (control < 0) {
                out.code = TransportFailed(c);
                return out;
            }
            if (control == 1) break;
            if (c->sendState == 3 && !c->sendQueue.empty()) {
                c->currentSend = c->sendQueue.front();
                c->sendQueue.pop_front();
                c->sendState = 8;
            }
            if (c->sendState == 8 && c->currentSend) {
                TcpLink* link = c->currentSend;
                const int32_t r = SendStep(c, link);
                if (r == 0) {
                    SendCompleted(c, link);
                    Activity(c);
                    code = kProgress;
                } else if (r < 0) {
                    link->phase = 8;
                    Answer(link, kNetLost);
                    out.code = TransportFailed(c);
                    return out;
                }
            } else if (c->sendState == 8) {
                c->sendState = 3;
            }
            break;
        }
        default: break;
    }
    // Receive side.
    code = ReceiveStep(c, code);
    if (code == kDead) {
        out.code = kDead;
        return out;
    }
    code = DeadlineStep(c, code);
    if (code == kDead) {
        out.code = kDead;
        return out;
    }
    code = KeepAliveStep(c, code);
    if (code == kDead || c->lost) {
        out.code = code;
        return out;
    }
    out.code = CleanupStep(c, code);
    return out;
}

// Nothing a further step could move: no bytes to send or take apart, the
// socket known to have none, no link to hand out.
bool Settled(const TcpConnection* c, int32_t selector) {
    return c->sendState == 3 && c->sendQueue.empty() && c->control.empty() && c->socket.Buffered() == 0 &&
           !c->socket.readable && !c->cleanupWanted && !c->lost && (selector != 5 || c->incoming.empty());
}

StepResult ServiceConnection(TcpConnection* c, int32_t selector) {
    StepResult total;
    for (int32_t i = 0; i < kStepsPerPass; ++i) {
        c->socket.ClearWants();
        const StepResult r = ServiceConnectionOnce(c, selector);
        if (r.handedOut || r.code == kDead || r.code == kConnectFailed) return r;
        if (r.code != kProgress) return total;
        total.code = kProgress;
        if (Settled(c, selector)) return total;
    }
    return total;
}

bool SameAddress(const sockaddr_in& a, const net::NetAddress& b) {
    return a.sin_port == b.port && a.sin_addr.s_addr == b.address;
}

bool StartResume(TcpConnection* c, bool anyway) {
    if (!c->openedHere || (!anyway && !Globals().resumeOption)) return false;
    c->socket.Close();
    c->armed = kNotArmed;
    if (c->socket.Open(1) != 0) return false;
    c->sendState = c->receiveState = 1;
    c->resuming = true;
    c->control.clear();
    c->lastActivity = NowTicks();
    c->keepAlivePhase = 0;
    Globals().resumedFlag = true;
    for (TcpLink* link : c->links) {
        Answer(link, kNetResumed);
        link->receiveBusy = 0;
        link->phase = 0;
        link->state = kLinkIdle;
        link->received.clear();
        link->sendBuffer.clear();
        link->leftoverLength = 0;
        link->sendingLeftover = false;
    }
    c->sendQueue.clear();
    c->currentSend = c->currentReceive = nullptr;
    return true;
}

void Destroy(TcpContext& ctx, std::list<std::unique_ptr<TcpConnection>>::iterator it) {
    TcpConnection* c = it->get();
    // No list of the passes may keep it.
    if (c->wanted) std::erase(ctx.wanted, c);
    if (c->touched) std::erase(ctx.touched, c);
    std::replace(ctx.serving.begin(), ctx.serving.end(), c, static_cast<TcpConnection*>(nullptr));
    FreeLinks(c);
    ctx.wake.Forget(c->socket.Descriptor());
    c->socket.Close();
    mac::UnregisterPointer(c->registryId);
    ctx.connections.erase(it);
}

}  // namespace

TcpLink* LinkFromId(mac::PointerId id) { return mac::PointerFromId<TcpLink>(id); }

void WantService(TcpConnection* c) {
    if (!c || c->wanted || !c->owner) return;
    c->wanted = true;
    c->owner->wanted.push_back(c);
}

namespace {

void Touch(TcpContext& ctx, TcpConnection* c) {
    if (c->touched) return;
    c->touched = true;
    ctx.touched.push_back(c);
}

// What a serviced connection leaves for the next pass: bytes read but not
// yet taken apart, links still to hand out, links to clean up.
void WantAgainIfLeft(TcpConnection* c) {
    if (c->socket.Buffered() > 0 || !c->incoming.empty() || c->cleanupWanted) WantService(c);
}

}  // namespace

void DestroyConnection(TcpContext& ctx, TcpConnection* connection) {
    for (auto it = ctx.connections.begin(); it != ctx.connections.end(); ++it) {
        if (it->get() == connection) {
            Destroy(ctx, it);
            return;
        }
    }
}

void FreeContextLinks(TcpContext& ctx) {
    while (!ctx.connections.empty()) Destroy(ctx, ctx.connections.begin());
    // Links closed out and never closed by their owners end with the context.
    for (auto it = LinkStore().begin(); it != LinkStore().end();) {
        if (!it->second->connection) {
            mac::UnregisterPointer(it->first);
            it = LinkStore().erase(it);
        } else {
            ++it;
        }
    }
}

namespace {

bool IsLoopback(uint32_t addressNetworkOrder) { return (ntohl(addressNetworkOrder) >> 24) == 127; }

// Why a new connection from peer is refused by the loopback rule or the
// bounds on connections not logged in; empty when it is not.
std::string RefusalReason(const TcpContext& ctx, uint32_t peer) {
    if (ctx.loopbackOnly && !IsLoopback(peer))
        return "only connections from this machine are accepted (no password system, no address set)";
    int32_t unidentified = 0;
    int32_t fromPeer = 0;
    for (const auto& conn : ctx.connections) {
        if (conn->openedHere || conn->trusted) continue;
        ++unidentified;
        if (conn->peerAddress == peer) ++fromPeer;
    }
    if (ctx.maxUnidentified > 0 && unidentified >= ctx.maxUnidentified)
        return std::to_string(unidentified) + " connections not logged in, the most served at once";
    if (ctx.maxUnidentifiedPerAddress > 0 && fromPeer >= ctx.maxUnidentifiedPerAddress)
        return std::to_string(fromPeer) + " connections not logged in from this address, the most served at once";
    return {};
}

// One line now and then, however many are refused: a flood of peers does
// not flood the log.
void LogRefusal(uint32_t peer, const std::string& why) {
    TcpGlobals& g = Globals();
    if (!g.refusalLog) return;
    constexpr uint64_t kRefusalLinePause = 10 * 60;
    const uint64_t now = NowTicks();
    if (now < g.nextRefusalLine) {
        ++g.refusalsUnlogged;
        return;
    }
    std::string line = "refused a connection from " + net::DottedAddress(peer) + ": " + why;
    if (g.refusalsUnlogged > 0) line += " (and " + std::to_string(g.refusalsUnlogged) + " more since the last line)";
    g.refusalsUnlogged = 0;
    g.nextRefusalLine = now + kRefusalLinePause;
    g.refusalLog(line);
}

}  // namespace

void AcceptConnections(TcpContext& ctx, NetworkCallBlock* b) {
    b->link = b->aux = 0;
    // The reports first: an accept is tried only on a listener reported
    // readable, not on every call.
    DrainWakeSet(ctx);
    // A burst of connections is taken in one call.
    constexpr int32_t kAcceptsPerCall = 64;
    for (int32_t accepted = 0; accepted < kAcceptsPerCall && ctx.serverListener && ctx.listenerReady; ++accepted) {
        sockaddr_in peer{};
        const int32_t slot = net::AcceptSocket(ctx.serverListener->Slot(), &peer, nullptr);
        if (slot < 0) {
            const int32_t e = net::LastSocketError();
            // Running out of descriptors or a peer that gave up is no
            // reason to stop listening.
            if (e != net::kTooManyFiles && e != net::kConnectionAborted && e != net::kNoBuffers) {
                ctx.wake.Forget(ctx.serverListener->Descriptor());
                delete ctx.serverListener;
                ctx.serverListener = nullptr;
                b->result = kNetFailed;
                return;
            }
        } else if (slot > 0) {
            const std::string bound = RefusalReason(ctx, peer.sin_addr.s_addr);
            if (ctx.serverListener->refuse || !CheckAccess(ctx.accessPatterns, peer.sin_addr.s_addr) ||
                !bound.empty()) {
                const uint8_t zeros[8] = {};
                net::SendSocket(slot, zeros);
                net::CloseSocket(slot);
                if (!bound.empty()) LogRefusal(peer.sin_addr.s_addr, bound);
            } else {
                auto conn = std::make_unique<TcpConnection>();
                TcpConnection* c = conn.get();
                c->socket.Attach(slot);
                net::SetNoDelay(slot, Globals().noDelayDefault);
                if (ctx.encryptingServer && Globals().security) {
                    if (c->socket.MakeSecure(Globals().security, true, nullptr, false)) c->secure = true;
                }
                if (ctx.encryptingServer && !c->secure) {
                    // An encrypting server never falls back to plain links.
                    c->socket.Close();
                } else {
                    if (!c->secure && SendWorkersEnabled()) c->socket.SendThroughWorkers();
                    c->hello = MakeHello(ctx.databaseName);
                    c->sendState = 0;
                    c->receiveState = 3;
                    c->timeoutTicks = int64_t(ctx.timeoutThird) * 60;
                    c->lastActivity = NowTicks();
                    c->peer = peer;
                    c->peerAddress = peer.sin_addr.s_addr;
                    c->peerPort = peer.sin_port;
                    c->registryId = mac::RegisterPointer(c);
                    c->owner = &ctx;
                    WantService(c);
                    b->address = peer.sin_addr.s_addr;
                    b->value = int32_t(peer.sin_port);
                    ctx.connections.push_back(std::move(conn));
                }
            }
        }
        // Watched again (one-shot) only once it has nothing more to take.
        if (ctx.serverListener && slot == 0) {
            ctx.listenerReady = false;
            ctx.wake.Arm(ctx.serverListener->Descriptor(), net::kWantRead, kListenerKey);
        }
        if (slot <= 0) break;
    }
    AnswerQueries(ctx);
    ServiceConnections(ctx, b, false);
}

void DrainWakeSet(TcpContext& ctx) {
    ctx.wake.Drain([&ctx](uint64_t key, uint32_t ready) {
        if (key == kListenerKey) {
            ctx.listenerReady = true;
            return;
        }
        if (key == kDiscoveryKey) {
            ctx.discoveryReady = true;
            return;
        }
        const mac::PointerId id = mac::PointerId(key & 0xFFFFFFFFu);
        if ((key >> 32) == (kConnectionKey >> 32)) {
            if (auto* c = mac::PointerFromId<TcpConnection>(id)) {
                if (ready & net::kWantRead) c->socket.readable = true;
                if (ready & net::kWantWrite) c->socket.writable = true;
                WantService(c);
            }
        } else if ((key >> 32) == (kRawKey >> 32)) {
            if (auto* r = mac::PointerFromId<RawConnection>(id)) {
                r->armed = kNotArmed;  // one-shot: reported, so no longer watched
                if (ready & net::kWantRead) r->socket.readable = true;
                if (ready & net::kWantWrite) r->socket.writable = true;
            }
        }
    });
}

void ServiceConnections(TcpContext& ctx, NetworkCallBlock* b, bool drain) {
    if (drain) DrainWakeSet(ctx);
    const bool probe = b->security == uint32_t(kActivityProbe);
    bool progress = false;
    int32_t answer = kNothing;
    const uint64_t now = NowTicks();
    if (now >= ctx.sweepDue) {
        // Time-outs, keep-alives and connects are looked at on every one.
        for (auto& conn : ctx.connections) WantService(conn.get());
        ctx.armAll = true;
    }
    // The pass works on its own copy: servicing may want connections again.
    ctx.serving.swap(ctx.wanted);
    size_t i = 0;
    for (; i < ctx.serving.size(); ++i) {
        TcpConnection* c = ctx.serving[i];
        if (!c) continue;
        c->wanted = false;
        Touch(ctx, c);
        if (c->lost) {
            const uint64_t grace = std::max<uint64_t>(kResumeGraceTicks, uint64_t(c->timeoutTicks) * 3);
            if (now - c->lostAt > grace) {
                DestroyConnection(ctx, c);
                progress = true;
                continue;
            }
            if (c->incoming.empty()) continue;
        }
        const StepResult r = ServiceConnection(c, b->selector);
        if (r.handedOut) {
            b->link = r.handedOut->registryId;
            b->aux = c->registryId;
            answer = 0;
            WantAgainIfLeft(c);
            ++i;
            break;
        }
        if (r.code == kDead || r.code == kConnectFailed) {
            DestroyConnection(ctx, c);
            progress = true;
            ++i;
            break;
        }
        if (r.code == kProgress) progress = true;
        WantAgainIfLeft(c);
    }
    // What the pass did not reach waits for the next one.
    for (; i < ctx.serving.size(); ++i) {
        TcpConnection* c = ctx.serving[i];
        if (!c) continue;
        c->wanted = false;
        WantService(c);
    }
    ctx.serving.clear();
    if (probe) b->security = progress ? 1 : 0;
    b->result = b->link ? 0 : (progress ? kNothing : answer);
    ArmWakeSet(ctx);
}

void ServiceOneConnection(TcpContext& ctx, TcpConnection* connection) {
    if (connection->owner == &ctx) {
        // Serviced now: the next pass need not look at it again.
        if (connection->wanted) {
            connection->wanted = false;
            std::erase(ctx.wanted, connection);
        }
        Touch(ctx, connection);
        if (!connection->lost) {
            const StepResult r = ServiceConnection(connection, 1);
            if (r.code == kDead || r.code == kConnectFailed) {
                DestroyConnection(ctx, connection);
            } else {
                WantAgainIfLeft(connection);
            }
        }
    }
    ArmWakeSet(ctx);
}

namespace {

// Watches the connection for what its next step waits for; answers the
// tick of its next timed check (UINT64_MAX none).
uint64_t ArmConnection(TcpContext& ctx, TcpConnection* c, uint64_t now) {
    uint64_t due = UINT64_MAX;
    const int fd = c->socket.Descriptor();
    if (fd < 0) {
        if (c->lost) due = c->lostAt + kResumeGraceTicks;
        return due;
    }
    // Level-triggered: a connection always reads what arrives.
    uint32_t want = net::kWantRead;
    if (!c->socket.writable || c->sendState == 1) want |= net::kWantWrite;
    if (want != c->armed) {
        ctx.wake.Arm(fd, want, kConnectionKey | c->registryId, false);
        c->armed = want;
    }
    if (c->timeoutTicks > 0) due = std::min(due, c->lastActivity + uint64_t(c->timeoutTicks) + 1);
    if (c->messageDue != 0) due = std::min(due, c->messageDue + 1);
    if (c->sendState == 1) due = std::min(due, now + 60);
    return due;
}

}  // namespace

void ArmWakeSet(TcpContext& ctx) {
    // A call answered for another waiter wakes it.
    if (Globals().answered > 0) {
        Globals().answered = 0;
        if (ctx.waiters > 0) ctx.wake.Poke();
    }
    const uint64_t now = NowTicks();
    uint64_t nextTicks = UINT64_MAX;
    auto due = [&](uint64_t at) { nextTicks = std::min(nextTicks, at > now ? at - now : 0); };
    // Only the connections serviced since the last arming can have changed
    // what they wait for; the others keep their watch and their due time
    // (a due time only moves later with activity, so the sweep may come
    // early, never late).
    if (ctx.armAll) {
        ctx.armAll = false;
        ctx.sweepDue = UINT64_MAX;
        for (auto& conn : ctx.connections) ctx.sweepDue = std::min(ctx.sweepDue, ArmConnection(ctx, conn.get(), now));
    } else {
        for (TcpConnection* c : ctx.touched) ctx.sweepDue = std::min(ctx.sweepDue, ArmConnection(ctx, c, now));
    }
    for (TcpConnection* c : ctx.touched) c->touched = false;
    ctx.touched.clear();
    if (ctx.sweepDue != UINT64_MAX) due(ctx.sweepDue);
    // Work left for the next pass (bytes read ahead, links to hand out).
    if (!ctx.wanted.empty()) due(now);
    for (auto* list : {&ctx.raw, &ctx.secureRaw}) {
        for (auto& r : *list) {
            const int fd = r->socket.Descriptor();
            if (fd < 0) continue;
            // Watched (one-shot) only while not known ready: a stream known
            // ready is simply tried again, and an idle one wakes a waiter
            // at most once.
            uint32_t want = 0;
            if (!r->socket.readable) want |= net::kWantRead;
            if ((r->state == 3 && !r->socket.writable) || r->state == 5) want |= net::kWantWrite;
            if (r->state == 2 || r->state == 3 || r->state == 5) want |= r->socket.Wants();
            if (want != 0 && want != r->armed) {
                ctx.wake.Arm(fd, want, kRawKey | r->registryId);
                r->armed = want;
            }
            if (r->state == 2 || r->state == 3 || r->state == 5) {
                if (r->socket.Buffered() > 0 && r->state == 2) due(now);
                due(now + 60);  // the per-second time-out check
            }
        }
    }
    // The timer is set only when the deadline moves.
    const uint64_t dueAt = nextTicks == UINT64_MAX ? 0 : now + nextTicks;
    if (dueAt != ctx.armedDue || nextTicks == 0) {
        ctx.wake.ArmDeadlineIn(dueAt == 0 ? 0 : std::max<uint64_t>(1, nextTicks * 1000 / 60));
        ctx.armedDue = dueAt;
    }
}

void ResumeCheck(TcpContext& ctx, NetworkCallBlock* b) {
    b->result = 0;
    auto* fresh = mac::PointerFromId<TcpConnection>(b->aux);
    if (!fresh || !fresh->resumed) return;
    for (auto& conn : ctx.connections) {
        TcpConnection* old = conn.get();
        // Only a connection whose transport is gone is taken over.
        if (old == fresh || !old->lost || old->peerAddress != fresh->peerAddress) continue;
        ctx.wake.Forget(fresh->socket.Descriptor());
        old->socket.TakeFrom(fresh->socket);
        old->armed = kNotArmed;
        Touch(ctx, old);
        WantService(old);
        old->lost = false;
        old->resumed = false;
        old->sendState = 0;
        old->receiveState = 3;
        old->hello = fresh->hello;
        old->peerPort = fresh->peerPort;
        Activity(old);
        for (TcpLink* link : fresh->links) DeleteLink(link);
        for (TcpLink* link : fresh->incoming) DeleteLink(link);
        fresh->links.clear();
        fresh->incoming.clear();
        DestroyConnection(ctx, fresh);
        b->result = 1;
        return;
    }
}

void OpenLink(TcpContext& ctx, NetworkCallBlock* b) {
    auto* address = mac::PointerFromId<net::NetAddress>(b->address);
    if (!address) {
        b->result = kNetFailed;
        return;
    }
    TcpConnection* c = nullptr;
    for (auto& conn : ctx.connections)
        if (conn->openedHere && !conn->lost && SameAddress(conn->peer, *address)) c = conn.get();
    if (!c) {
        auto conn = std::make_unique<TcpConnection>();
        c = conn.get();
        c->openedHere = true;
        c->sendState = c->receiveState = 1;
        c->peer = net::SocketAddressOf(*address);
        c->peerAddress = address->address;
        c->peerPort = address->port;
        c->secure = Globals().security && Globals().security->IsClientSslRequested();
        if (c->socket.Open(1) != 0) {
            b->result = kNetLost;
            return;
        }
        c->registryId = mac::RegisterPointer(c);
        c->owner = &ctx;
        ctx.connections.push_back(std::move(conn));
    }
    WantService(c);
    c->timeoutTicks = int64_t(ctx.timeoutThird) * 60;
    c->lastActivity = NowTicks();
    uint16_t id = 1;
    while (FindLink(c, id)) ++id;
    TcpLink* link = NewLink(c, id);
    link->state = link->phase = kLinkOpening;
    link->pending = b;
    link->sendBuffer.assign(kHeaderSize, 0);
    WriteHeader(link->sendBuffer.data(), kKindOpen, id, 0);
    c->links.push_back(link);
    QueueSend(c, link);
    b->link = link->registryId;
    b->aux = c->registryId;
    b->result = 1;
    ServiceConnections(ctx, b);
    if (link->pending == b) b->result = 1;
}

void ReconnectConnection(TcpContext& ctx, NetworkCallBlock* b) {
    auto* address = mac::PointerFromId<net::NetAddress>(b->address);
    for (auto& conn : ctx.connections) {
        if (!address || !conn->openedHere || !SameAddress(conn->peer, *address)) continue;
        if (StartResume(conn.get(), true)) {
            WantService(conn.get());
            b->result = 0;
        } else {
            b->result = kNetFailed;
            DestroyConnection(ctx, conn.get());
        }
        return;
    }
    b->result = kNetFailed;
}

void CloseLink(TcpLink* link, NetworkCallBlock* b) {
    if (link->state == kLinkClosedByPeer) {
        link->state = link->phase = kLinkClosedHere;
        link->id = 0;
        if (link->connection) link->connection->cleanupWanted = true;
        b->result = 0;
        return;
    }
    if (link->state == kLinkClosedOut || !link->connection) {
        b->result = 0;
        DeleteLink(link);
        return;
    }
    TcpConnection* c = link->connection;
    Unqueue(c, link);
    Answer(link, kNetFailed);
    link->sendBuffer.assign(kHeaderSize, 0);
    link->leftoverLength = 0;
    link->sendingLeftover = false;
    WriteHeader(link->sendBuffer.data(), kKindClose, link->id, 0);
    link->state = link->phase = kLinkClosing;
    link->pending = b;
    QueueSend(c, link);
    b->result = 1;
}

void ReceiveOnLink(TcpLink* link, NetworkCallBlock* b) {
    TcpConnection* c = link->connection;
    if (c && Globals().hostVersion >= 0x670) {
        const int32_t seconds = int32_t(b->security);
        if (seconds >= 1) {
            if (link->savedTimeout < 0) link->savedTimeout = int32_t(c->timeoutTicks / 60);
            c->timeoutTicks = int64_t(seconds) * 60;
            c->lastActivity = NowTicks();
        } else if (link->savedTimeout >= 0) {
            c->timeoutTicks = int64_t(link->savedTimeout) * 60;
            link->savedTimeout = -1;
        }
    }
    if (link->state != kLinkIdle) {
        b->result = kNetNotIdle;
        return;
    }
    uint8_t* buffer = CallBuffer(b);
    if (!link->received.empty() && link->received.front().complete) {
        ReceivedMessage& m = link->received.front();
        const bool matches = m.size == b->length;
        if (matches && m.size > 0) {
            if (!buffer) {
                b->result = kNetFailed;
                return;
            }
            std::memcpy(buffer, m.Bytes(), size_t(m.size));
        }
        b->result = matches ? 0 : kNetSizeMismatch;
        link->received.pop_front();
        return;
    }
    if (b->length > 0 && !buffer) {
        b->result = kNetFailed;
        return;
    }
    link->state = kLinkReceiving;
    link->pending = b;
    link->pendingBuffer = buffer;
    b->result = 1;
}

void SendOnLink(TcpLink* link, NetworkCallBlock* b) {
    TcpConnection* c = link->connection;
    const uint8_t* data = CallBuffer(b);
    const bool shortBuffered = link->state == kLinkSending && link->phase == 5;
    if (!c || (link->state != kLinkIdle && !shortBuffered) || b->length < 0 || (b->length > 0 && !data)) {
        b->result = kNetFailed;
        return;
    }
    if (!shortBuffered) link->sendBuffer.clear();
    link->state = kLinkSending;
    link->pending = b;
    const size_t at = link->sendBuffer.size();
    link->sendBuffer.resize(at + kHeaderSize);
    WriteHeader(link->sendBuffer.data() + at, kKindData, link->id, uint32_t(b->length));
    link->phase = 6;
    const int32_t room = std::max<int32_t>(0, kSendBufferSize - int32_t(link->sendBuffer.size()));
    const int32_t copied = std::min(room, b->length);
    link->sendBuffer.insert(link->sendBuffer.end(), data, data + copied);
    link->leftover = data + copied;
    link->leftoverLength = b->length - copied;
    link->sendingLeftover = false;
    QueueSend(c, link);
    b->result = 1;
}

void SendMoreOnLink(TcpLink* link, NetworkCallBlock* b) {
    const uint8_t* data = CallBuffer(b);
    if (!link->connection || link->state != kLinkIdle || b->length > kShortMessageMax || b->length < 0 ||
        (b->length > 0 && !data)) {
        b->result = kNetFailed;
        return;
    }
    link->state = kLinkSending;
    link->phase = 5;
    link->sendBuffer.assign(kHeaderSize, 0);
    WriteHeader(link->sendBuffer.data(), kKindData, link->id, uint32_t(b->length));
    link->sendBuffer.insert(link->sendBuffer.end(), data, data + b->length);
    b->result = 0;
}

int32_t LinkPending(TcpLink* link) {
    // A link the peer closed stays closed once cleaned up (closed out).
    if (link->state == kLinkClosedByPeer || link->state == kLinkClosedOut) return -1;
    if (!link->received.empty() && link->received.front().complete) return link->received.front().size;
    return 0;
}

void CancelCall(TcpContext& ctx, NetworkCallBlock* block) {
    for (auto& entry : LinkStore()) {
        TcpLink* link = entry.second.get();
        if (link->pending != block) continue;
        WantService(link->connection);
        link->pending = nullptr;
        ForgetCallerBuffer(link);
        if (link->state == kLinkReceiving) link->state = kLinkIdle;
        if (link->leftoverLength > 0) {
            link->ownedLeftover.assign(link->leftover, link->leftover + link->leftoverLength);
            link->leftover = link->ownedLeftover.data();
        }
    }
    for (auto* list : {&ctx.raw, &ctx.secureRaw}) {
        for (auto& r : *list) {
            if (r->pending != block) continue;
            r->pending = nullptr;
            if (r->state == 3 && r->buffer) {
                r->ownedData.assign(r->buffer, r->buffer + r->length);
                r->buffer = r->ownedData.data();
            } else if (r->state == 2) {
                // A read cut short: the stream can no longer be trusted.
                r->state = 4;
                r->buffer = nullptr;
            }
        }
    }
}

uint8_t* CallBuffer(const NetworkCallBlock* b) {
    const TcpGlobals& g = Globals();
    return g.directBlock == b ? g.directBuffer : mac::PointerFromId<uint8_t>(b->buffer);
}

uint64_t NowTicks() {
    const uint64_t cached = Globals().callTicks;
    return cached != 0 ? cached : SchedulerTicks();
}

}  // namespace tcp
