// Raw TCP streams: the web listeners (plain and secure), accepted and
// outgoing streams, the poll that moves their reads and sends, the
// per-stream time-out, and the switch of a stream to a secure one.
#include <algorithm>
#include <cassert>

#include "platform/net/NetAddress.h"
#include "platform/net/NetErrors.h"
#include "platform/net/Sockets.h"
#include "server/SecurityLibrary.h"
#include "server/tcp/TcpContext.h"

namespace tcp {

namespace {

// PollRaw acts on these: nothing goes on to the next stream, progress asks for another pass over
// the list, dead drops the stream, and report hands an incoming stream to the caller. Connected
// matches none of the first three and goes with an outgoing stream, so it is skipped without a new
// pass.
constexpr int32_t kStepNothing = 1;
constexpr int32_t kStepProgress = 44;
constexpr int32_t kStepDead = 0;
constexpr int32_t kStepReport = 2;
constexpr int32_t kStepConnected = 66;

// Whole seconds, rounded down, so a difference can be nearly a second too large: tick 119 gives 1
// and tick 120 gives 2.
int64_t NowSeconds() { return int64_t(NowTicks() / 60); }

using RawList = std::list<std::unique_ptr<RawConnection>>;

// Ends the stream's hold on its call block: the result is written once and pending cleared, so a
// second answer does nothing. The block belongs to the caller and must stay alive until this has
// run.
void AnswerRaw(RawConnection* r, int32_t result) {
    if (!r->pending) return;
    r->pending->result = result;
    // A block answered inside its own call is not counted; the count covers calls that were left
    // waiting and finish later.
    if (r->pending != Globals().currentCall) ++Globals().answered;
    r->pending = nullptr;
}

// A pending read or send fails only after the time-out passed with no byte
// moved.
int32_t TimeoutCheck(RawConnection* r) {
    // Without the waited flag the clock restarts. With start 100 and a time-out of 30, a check at
    // 129 that finds the flag set still waits, and one at 130 gives up.
    if (!r->socket.waited) {
        r->start = NowSeconds();
        return kStepNothing;
    }
    r->socket.waited = false;
    if (NowSeconds() - r->start >= r->timeout) {
        AnswerRaw(r, kNetLost);
        return kStepDead;
    }
    return kStepNothing;
}

// Advances one stream by a single step. State 0 is new and reports once, 1 is idle, 2 reads, 3
// sends, 5 connects, and 4 is ready to be dropped. Socket calls return 0 for done and 1 for not
// yet; other values lose the stream.
int32_t RawStep(RawConnection* r) {
    r->socket.ClearWants();
    switch (r->state) {
        case 0: r->state = 1; return kStepReport;
        case 1: return kStepNothing;
        case 2: {
            NetworkCallBlock* b = r->pending;
            // A read that failed in StepAlone has already been answered but keeps state 2. The
            // next poll arrives here with no block and drops the stream.
            if (!b) return kStepDead;
            int32_t status = 0;
            int32_t n = 0;
            // The requested length picks the kind of read: 0 a line, negative whatever has
            // arrived, positive exactly that many bytes.
            if (b->length == 0) {
                status = r->socket.ReadLine(r->buffer, &n);
            } else if (b->length < 0) {
                status = r->socket.ReadAvailable(r->buffer, &n);
            } else {
                status = r->socket.ReadExact(r->buffer, b->length);
                n = b->length;
            }
            if (status == 0) {
                // Length turns from request into byte count only on completion, because each retry
                // reads it again to pick the kind of read. A request of -1 that gets 300 bytes
                // ends with 300.
                b->length = n;
                r->state = 1;
                r->start = 0;
                AnswerRaw(r, 0);
                return kStepProgress;
            }
            if (status == 1) return TimeoutCheck(r);
            AnswerRaw(r, kNetLost);
            return kStepDead;
        }
        case 3: {
            // Every retry passes the same buffer and length, so the data must stay in place until
            // the send is answered.
            const int32_t status = r->socket.SendAll(r->buffer, r->length);
            if (status == 0) {
                r->state = 1;
                r->start = 0;
                r->ownedData.clear();
                AnswerRaw(r, 0);
                return kStepProgress;
            }
            if (status == 1) return TimeoutCheck(r);
            AnswerRaw(r, kNetLost);
            return kStepDead;
        }
        case 4: return kStepDead;
        case 5: {
            const int32_t status = r->socket.Connect(r->address, NowTicks());
            // A connect in progress does not go through TimeoutCheck; Connect is given the current
            // ticks instead.
            if (status == 1) return kStepNothing;
            if (status == 0 && r->secure && !r->socket.Secure()) {
                // The peer's certificate must name the address connected to.
                const std::string peer =
                    r->peerName.empty() ? net::DottedAddress(r->address.sin_addr.s_addr) : r->peerName;
                if (!r->socket.MakeSecure(Globals().security, false, peer.c_str())) {
                    r->state = 1;
                    AnswerRaw(r, kNetLost);
                    return kStepDead;
                }
            }
            r->state = 1;
            if (status == 0) {
                r->start = 0;
                AnswerRaw(r, 0);
                return kStepConnected;
            }
            AnswerRaw(r, kNetLost);
            return kStepDead;
        }
        default: return kStepNothing;
    }
}

// The order matters: the wake set forgets the descriptor while it is still open, since the system
// may reuse the number after Close, and the id is unregistered before erase frees the stream. A
// pending block is not answered here, so CloseRaw does that first.
void DropRaw(TcpContext& c, RawList& list, RawList::iterator it) {
    RawConnection* r = it->get();
    c.wake.Forget(r->socket.Descriptor());
    r->socket.Close();
    mac::UnregisterPointer(r->registryId);
    list.erase(it);
}

// The list owns the stream, and the returned pointer holds until DropRaw. New streams go to the
// end, which is why callers undo a failed set-up with std::prev(list.end()).
RawConnection* NewRaw(RawList& list, bool secure) {
    list.push_back(std::make_unique<RawConnection>());
    RawConnection* r = list.back().get();
    r->secure = secure;
    r->socket.tracking = true;
    r->registryId = mac::RegisterPointer(r);
    return r;
}

// A listener that is already open counts as success and keeps its port. The pointer is stored only
// after Listen succeeds, so a failure leaves it null.
int32_t OpenListener(TcpContext& c, SockGen** listener, uint16_t* port) {
    if (*listener) return 0;
    auto* s = new SockGen;
    if (s->Open(3) != 0) {
        delete s;
        return kNetFailed;
    }
    const int32_t r = s->Listen(*port, c.webBindAddress);
    if (r != 0) {
        delete s;
        return r;
    }
    *listener = s;
    // Port 0 lets the system choose. The choice is read back in network byte order and kept in the
    // port variable, so reopening after a close asks for the same port again.
    if (*port == 0) {
        uint16_t chosen = 0;
        net::LocalAddressOf(s->Slot(), nullptr, &chosen);
        *port = ntohs(chosen);
    }
    c.wake.Arm(s->Descriptor(), net::kWantRead, 5);
    return 0;
}

// One accept on a listener into a list; -10001 closes the listener.
int32_t AcceptOn(TcpContext& c, SockGen** listener, RawList& list, bool secure, NetworkCallBlock* b) {
    if (!*listener) return 0;
    sockaddr_in peer{};
    sockaddr_in local{};
    // Negative is an error, 0 means no connection is waiting, and a positive value is the new
    // stream's slot.
    const int32_t slot = net::AcceptSocket((*listener)->Slot(), &peer, &local);
    if (slot < 0) {
        const int32_t e = net::LastSocketError();
        // These errors come from a shortage or from one lost connection, not from the listener, so
        // it stays open and is armed for another try.
        if (e == net::kTooManyFiles || e == net::kConnectionAborted || e == net::kNoBuffers) {
            c.wake.Arm((*listener)->Descriptor(), net::kWantRead, 5);
            return 0;
        }
        c.wake.Forget((*listener)->Descriptor());
        delete *listener;
        *listener = nullptr;
        return kNetFailed;
    }
    c.wake.Arm((*listener)->Descriptor(), net::kWantRead, 5);
    if (slot == 0) return 0;
    // A refusing listener still accepts and then closes at once, so the peer sees its connection
    // end instead of waiting in the queue.
    if ((*listener)->refuse) {
        net::CloseSocket(slot);
        return 0;
    }
    RawConnection* r = NewRaw(list, secure);
    r->socket.Attach(slot);
    // A failed switch to secure costs only this stream. The link stays 0, which AcceptRaw reads as
    // no connection.
    if (secure && !r->socket.MakeSecure(Globals().security, true, nullptr)) {
        DropRaw(c, list, std::prev(list.end()));
        return 0;
    }
    b->address = peer.sin_addr.s_addr;
    b->text = local.sin_addr.s_addr;
    // Handed out at once: a later poll (another stream's read) must not
    // take its first report, or the accept would never see it.
    r->state = 1;
    b->link = b->aux = r->registryId;
    return 0;
}

}  // namespace

// The secure listener is tried even when the plain one failed. With the marker set its result goes
// into extra; otherwise the first failure wins, so plain 0 with a secure failure reports the
// secure one.
void OpenWebListeners(TcpContext& c, NetworkCallBlock* b) {
    b->result = OpenListener(c, &c.webListener, &c.webPort);
    SecurityManager* sm = Globals().security;
    if (sm && sm->IsWebSslEnabled()) {
        const int32_t secure = OpenListener(c, &c.secureWebListener, &c.secureWebPort);
        if (Globals().marker) {
            b->extra = secure;
        } else if (b->result == 0) {
            b->result = secure;
        }
    }
}

void CloseWebListeners(TcpContext& c) {
    for (SockGen** l : {&c.webListener, &c.secureWebListener}) {
        if (!*l) continue;
        c.wake.Forget((*l)->Descriptor());
        delete *l;
        *l = nullptr;
    }
}

// Returns 0 with link set when an incoming stream in state 0 is found, otherwise 1 after the
// passes end. Both exits rearm the wake set.
int32_t PollRaw(TcpContext& c, NetworkCallBlock* b, bool secureList, bool drain) {
    if (drain) DrainWakeSet(c);
    RawList& list = secureList ? c.secureRaw : c.raw;
    // For a probe the security field is both request and reply: it is reset to 0 and becomes 1 if
    // a read or send completes.
    const bool probe = b->security == uint32_t(kActivityProbe);
    if (probe) b->security = 0;
    bool progress = true;
    // A completed read or send earns another look at the whole list; the limit of 64 passes keeps
    // busy streams from holding the caller here.
    for (int32_t pass = 0; progress && pass < 64; ++pass) {
        progress = false;
        for (auto it = list.begin(); it != list.end();) {
            RawConnection* r = it->get();
            const int32_t step = RawStep(r);
            if (step == kStepNothing) {
                ++it;
                continue;
            }
            if (step == kStepProgress) {
                progress = true;
                if (probe) b->security = 1;
                ++it;
                continue;
            }
            if (step == kStepDead) {
                // The iterator moves on before the erase, which invalidates only the erased
                // element's iterator in a std::list.
                DropRaw(c, list, it++);
                continue;
            }
            // Outgoing streams are known to their opener already, so only incoming ones are
            // reported.
            if (!r->outgoing) {
                b->link = b->aux = r->registryId;
                b->result = 0;
                ArmWakeSet(c);
                return 0;
            }
            ++it;
        }
    }
    b->result = 1;
    ArmWakeSet(c);
    return 1;
}

// Tries the plain listener, plain streams, secure listener and secure streams in that order,
// stopping at the first stream or listener error. If nothing turns up, the result is the 1 left by
// the last poll.
void AcceptRaw(TcpContext& c, NetworkCallBlock* b) {
    b->link = b->aux = b->address = 0;
    const int32_t plain = AcceptOn(c, &c.webListener, c.raw, false, b);
    if (plain != 0 || b->link != 0) {
        b->result = plain;
        return;
    }
    PollRaw(c, b, false);
    if (b->link == 0 && Globals().security) {
        const int32_t secure = AcceptOn(c, &c.secureWebListener, c.secureRaw, true, b);
        if (secure != 0 || b->link != 0) {
            b->result = secure;
            return;
        }
        PollRaw(c, b, true);
    }
}

// An id counts only if its pointer is found in one of the two lists. On failure secureList is left
// untouched, so callers set it beforehand.
RawConnection* FindRaw(TcpContext& c, mac::PointerId id, bool* secureList) {
    auto* wanted = mac::PointerFromId<RawConnection>(id);
    if (!wanted) return nullptr;
    for (bool secure : {false, true}) {
        for (auto& r : secure ? c.secureRaw : c.raw) {
            if (r.get() != wanted) continue;
            if (secureList) *secureList = secure;
            return wanted;
        }
    }
    return nullptr;
}

void OpenRaw(TcpContext& c, NetworkCallBlock* b) {
    b->link = b->aux = 0;
    auto* address = mac::PointerFromId<net::NetAddress>(b->address);
    if (!address) {
        b->result = kNetFailed;
        return;
    }
    auto* sm = mac::PointerFromId<Security>(b->security);
    const bool secure = sm != nullptr;
    if (secure) Globals().security = dynamic_cast<SecurityManager*>(sm);
    if (secure && !Globals().security) {
        b->result = -1;
        return;
    }
    RawList& list = secure ? c.secureRaw : c.raw;
    RawConnection* r = NewRaw(list, secure);
    if (r->socket.Open(1) != 0) {
        DropRaw(c, list, std::prev(list.end()));
        b->result = kNetFailed;
        return;
    }
    // Keeps PollRaw from reporting this stream as an accepted one.
    r->outgoing = true;
    // The name is a length byte followed by its characters: 3, f, o, o gives "foo".
    if (const uint8_t* peer = mac::PointerFromId<uint8_t>(b->text))
        r->peerName.assign(reinterpret_cast<const char*>(peer + 1), peer[0]);
    r->address = net::SocketAddressOf(*address);
    r->state = 5;
    r->pending = b;
    r->start = NowSeconds();
    b->link = r->registryId;
    if (secure) b->aux = r->registryId;
    b->result = 1;
    // This field held the Security id; PollRaw would compare it with the probe value.
    b->security = 0;
    PollRaw(c, b, secure);
    if (r->pending == b) b->result = 1;
    b->link = r->registryId;
}

void CloseRaw(TcpContext& c, NetworkCallBlock* b) {
    bool secure = false;
    RawConnection* r = FindRaw(c, b->link, &secure);
    if (!r) {
        b->result = kNetLost;
        return;
    }
    RawList& list = secure ? c.secureRaw : c.raw;
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (it->get() == r) {
            // A read or send still waiting is answered as lost before its stream goes away.
            AnswerRaw(r, kNetLost);
            DropRaw(c, list, it);
            break;
        }
    }
    b->result = 0;
}

// A read or send that the stream can finish now is answered without a look
// at the other streams (each of which would cost a system call); false
// leaves it pending for the poll.
namespace {
// A dead step also returns false and does not free the stream, so the caller can still use the
// pointer; dropping is left to PollRaw.
bool StepAlone(RawConnection* r) {
    if (RawStep(r) != kStepProgress) return false;
    assert(r->pending == nullptr);
    return true;
}
}  // namespace

// Gives the descriptor only for an idle, plain stream with nothing buffered, since bytes already
// in the buffer would be missed by reading the descriptor directly. Otherwise the answer is -1.
int PlainRawDescriptor(TcpContext& c, mac::PointerId connection) {
    bool secure = false;
    RawConnection* r = FindRaw(c, connection, &secure);
    if (!r || secure || r->secure || r->state != 1 || r->socket.Buffered() > 0) return -1;
    return r->socket.Descriptor();
}

void ReceiveRaw(TcpContext& c, NetworkCallBlock* b) {
    RawConnection* r = FindRaw(c, b->link, nullptr);
    if (!r) {
        b->result = kNetLost;
        return;
    }
    // One operation at a time: reads and sends share the state, buffer and pending block.
    if (r->state != 1) {
        b->result = kNetNotIdle;
        return;
    }
    uint8_t* buffer = mac::PointerFromId<uint8_t>(b->buffer);
    if (!buffer) {
        b->result = kNetFailed;
        return;
    }
    r->buffer = buffer;
    r->state = 2;
    r->pending = b;
    r->start = NowSeconds();
    r->socket.waited = false;
    b->result = 1;
    // Move what can move now: a read of what has arrived often answers at once.
    if (StepAlone(r)) return;
    // PollRaw writes result and link into the block it is given, so a scratch block protects the
    // caller's own result.
    NetworkCallBlock poll{};
    PollRaw(c, &poll, r->secure, !r->socket.readable);
}

void SendRaw(TcpContext& c, NetworkCallBlock* b) {
    RawConnection* r = FindRaw(c, b->link, nullptr);
    if (!r) {
        b->result = kNetLost;
        return;
    }
    if (r->state != 1) {
        b->result = kNetRawSendBusy;
        return;
    }
    uint8_t* data = mac::PointerFromId<uint8_t>(b->buffer);
    // Null data is accepted when there is nothing to send.
    if (!data && b->length > 0) {
        b->result = kNetFailed;
        return;
    }
    // Only the pointer is kept, not a copy of the bytes.
    r->buffer = data;
    r->length = b->length;
    r->state = 3;
    r->pending = b;
    r->start = NowSeconds();
    r->socket.waited = false;
    b->result = 1;
    if (StepAlone(r)) return;
    NetworkCallBlock poll{};
    PollRaw(c, &poll, r->secure, !r->socket.writable);
}

void StartSecure(TcpContext& c, NetworkCallBlock* b) {
    bool secure = false;
    RawConnection* r = FindRaw(c, b->link, &secure);
    // A stream that is already secure succeeds without change; an unknown one is lost.
    if (!r || secure) {
        b->result = r ? 0 : kNetLost;
        return;
    }
    // With a peer name the stream is the client side (a tunnel's far end)
    // and checks the peer's certificate against that name.
    const uint8_t* peer = mac::PointerFromId<uint8_t>(b->text);
    const std::string peerName = peer ? std::string(reinterpret_cast<const char*>(peer + 1), peer[0]) : std::string();
    if (!r->socket.MakeSecure(Globals().security, peer == nullptr, peer ? peerName.c_str() : nullptr)) {
        b->result = kNetFailed;
        return;
    }
    r->secure = true;
    for (auto it = c.raw.begin(); it != c.raw.end(); ++it) {
        if (it->get() != r) continue;
        // Splice relinks the same element, so the stream's address and registered id stay valid.
        // The list must match the secure flag, because later polls choose the list by it. The loop
        // has to stop here, as the iterator now belongs to the other list.
        c.secureRaw.splice(c.secureRaw.end(), c.raw, it);
        break;
    }
    b->result = 0;
}

void IsSecureRaw(TcpContext& c, NetworkCallBlock* b) {
    RawConnection* r = FindRaw(c, b->link, nullptr);
    // Result tells whether the stream exists (0) or not (1); value tells whether it is secure.
    b->result = r ? 0 : 1;
    b->value = r && r->secure ? 1 : 0;
}

void SetRawTimeout(TcpContext& c, mac::PointerId id, int32_t seconds) {
    // An unknown id is ignored. The new limit also applies to an operation already waiting, from
    // its next check.
    if (RawConnection* r = FindRaw(c, id, nullptr)) r->timeout = seconds;
}

void FreeRaw(TcpContext& c) {
    while (!c.raw.empty()) DropRaw(c, c.raw, c.raw.begin());
    while (!c.secureRaw.empty()) DropRaw(c, c.secureRaw, c.secureRaw.begin());
}

}  // namespace tcp
