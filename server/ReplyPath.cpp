// The reply path over the network-component host.
#include "server/ReplyPath.h"

#include <algorithm>
#include <ctime>
#include <vector>

#include "backup/log/LogWriter.h"
#include "engine/process/Scheduler.h"
#include "server/ClientTable.h"
#include "server/NetworkHost.h"
#include "server/RequestWire.h"

namespace clientserver {

namespace {

// Every send and receive goes through here: the result is kept, bytes are
// counted, and a failure ends the connection after the current request.
int32_t Sent(ClientProcessState& p, int32_t result, int32_t length) {
    ServerGlobals& s = Server();
    s.lastNetworkError = result;
    if (result == 0) {
        // Only a successful send is counted, and with its full length.
        s.bytesOut += uint64_t(length);
        s.windowBytesOut += uint32_t(length);
        p.bytesSentForRequest += uint32_t(length);
    } else {
        p.endOfConnection = 1;
    }
    return result;
}

int32_t Send(ClientProcessState& p, const uint8_t* data, int32_t length, bool more) {
    // The end mark alone does not stop sending: a request that has asked for the connection to end
    // can still reply while the link is open. Once the link is closed as well, -1 comes back
    // without touching lastNetworkError.
    if (p.endOfConnection && p.link == 0) return -1;
    const int32_t r =
        more ? NetSendMore(p.link, data, length, p.component) : NetSend(p.link, data, length, p.component);
    return Sent(p, r, length);
}

int32_t SendHeader(ClientProcessState& p, int16_t code, int32_t length, bool more) {
    uint8_t bytes[kRequestHeaderSize];
    PutRequestHeader({code, length}, bytes);
    return Send(p, bytes, kRequestHeaderSize, more);
}

// Every process of a client carries its own pending flag, but the client is told once: the first
// of its processes to reply sends the notice and clears the flag for all of them. The value
// travels in the header's length field, and no data follows it.
void SendShortNotice(ClientProcessState& p, ClientEntry* c) {
    if (!p.shortNoticePending) return;
    SendHeader(p, kShortNotice, p.shortNoticeValue, false);
    if (c == nullptr) {
        p.shortNoticePending = 0;
        return;
    }
    for (int16_t other : c->processes)
        if (ClientProcessState* o = ClientStateOf(other)) o->shortNoticePending = 0;
}

void SendResourceNotices(ClientProcessState& p, ClientEntry& c) {
    if (c.notices.empty() || !c.notificationsEnabled) return;
    std::vector<NoticeRecord> queue;
    // Emptying the client's queue before sending means no notice goes out twice. In API mode the
    // queue is dropped here; with notifications disabled it is left to wait.
    queue.swap(c.notices);
    if (p.apiMode) return;
    // A closing record ends the batch, so three queued notices go out as four records. Its type
    // field carries the current time instead of a resource type, and its stamp is that of the
    // first notice.
    NoticeRecord closing;
    closing.type = uint32_t(std::time(nullptr));
    closing.stamp = queue.front().stamp;
    closing.kind = 4;
    queue.push_back(closing);
    std::vector<uint8_t> bytes(queue.size() * kNoticeRecordSize);
    for (size_t i = 0; i < queue.size(); ++i) PutNoticeRecord(queue[i], bytes.data() + i * kNoticeRecordSize);
    // The data follows only if its header went out; otherwise the client would take it for
    // something else.
    if (SendHeader(p, kResourceNotices, int32_t(bytes.size()), true) == 0)
        Send(p, bytes.data(), int32_t(bytes.size()), false);
}

// Follows the same rules as the resource notices, but the bytes were queued in wire form and go
// out as they are, with no closing record.
void SendStructureInfo(ClientProcessState& p, ClientEntry& c) {
    if (c.structureInfo.empty() || !c.notificationsEnabled) return;
    std::vector<uint8_t> queue;
    queue.swap(c.structureInfo);
    if (p.apiMode) return;
    if (SendHeader(p, kStructureInfoNotices, int32_t(queue.size()), true) == 0)
        Send(p, queue.data(), int32_t(queue.size()), false);
}

// Nothing goes on a network in API mode: the code that ran the request
// takes its first reply.
void KeepApiReply(ClientProcessState& p, const uint8_t* data, int32_t length, int16_t status) {
    // The first reply wins; later ones in the same request are ignored.
    if (p.apiReply.answered) return;
    p.apiReply.answered = true;
    p.apiReply.status = status;
    p.apiReply.data.clear();
    if (data != nullptr && length > 0) p.apiReply.data.insert(p.apiReply.data.end(), data, data + length);
}

}  // namespace

// The order is fixed: log sync, pending notices, then the header with the status in its code
// field, then the data. Notices have headers of their own, so they must be complete before the
// reply's header starts.
void SendReply(const uint8_t* data, int32_t length, int16_t status) {
    ClientProcessState* p = CurrentClientState();
    if (p == nullptr) return;
    // Keeps the header from promising bytes that will not follow.
    if (data == nullptr) length = 0;
    // What the reply acknowledges is in the log for good before it leaves.
    backup::SyncLogFile();
    ClientEntry* c = ClientAt(FindClientOfProcess(int16_t(GetCurrentProcessNumber())));
    if (!p->apiMode) SendShortNotice(*p, c);
    // Called in API mode too, where these two only empty the queues. The short notice above stays
    // pending instead.
    if (c != nullptr) {
        SendResourceNotices(*p, *c);
        SendStructureInfo(*p, *c);
    }
    if (p->apiMode) return KeepApiReply(*p, data, length, status);
    if (SendHeader(*p, status, length, length > 0) != 0 || length <= 0) return;
    // A key of 0 means the data goes out plain. The header and the notices are never scrambled.
    if (p->scrambleKey == 0) {
        Send(*p, data, length, false);
        return;
    }
    // The caller's buffer is not ours to change.
    std::vector<uint8_t> copy(data, data + length);
    ScrambleWords(copy, p->scrambleKey);
    Send(*p, copy.data(), length, false);
}

// Sends the bytes as given, without header, notices, scrambling or log sync, and does nothing in
// API mode.
void SendReplyData(const uint8_t* data, int32_t length) {
    ClientProcessState* p = CurrentClientState();
    if (p == nullptr || p->apiMode || data == nullptr || length <= 0) return;
    Send(*p, data, length, false);
}

// Returns -1 when there is no client state or no network behind it. Any other failure also marks
// the connection to end, as a failed send does.
int16_t ReceiveRequestData(uint8_t* buffer, int32_t length) {
    ClientProcessState* p = CurrentClientState();
    if (p == nullptr || p->apiMode) return -1;
    const int32_t r = NetReceive(p->link, buffer, length, p->component);
    Server().lastNetworkError = r;
    if (r == 0) {
        Server().bytesIn += uint64_t(length);
        Server().windowBytesIn += uint32_t(length);
    } else {
        p->endOfConnection = 1;
    }
    return int16_t(r);
}

int16_t CloseClientLink() {
    ClientProcessState* p = CurrentClientState();
    if (p == nullptr || p->link == 0 || p->component <= 0) return 0;
    const int32_t r = NetCloseLink(p->link, p->component);
    Server().lastCloseError = r;
    // The link is forgotten even when closing failed, so a second call returns 0 at once and later
    // sends are refused if the connection is marked as ended.
    p->link = 0;
    p->component = kLostLinkComponent;
    return int16_t(r);
}

void EndConnectionAfterReply() {
    if (ClientProcessState* p = CurrentClientState()) p->endOfConnection = 1;
}

void ReplyAndEndConnection() {
    SendReply(nullptr, 0, 0);
    EndConnectionAfterReply();
}

// Only queues: the notice leaves with the next reply to one of the client's processes. Kind 5
// reaches even clients that do not accept notices.
void NotifyClientOfChange(int16_t client, uint32_t type, int16_t id, uint32_t stamp, uint8_t kind) {
    ClientEntry* c = ClientAt(client);
    if (c == nullptr || (!c->acceptsNotices && kind != 5)) return;
    // Two changes count as the same only if type, id, stamp and kind all agree. Only waiting
    // notices are compared, so the same change can be queued again once the first has been sent.
    const bool queued = std::any_of(c->notices.begin(), c->notices.end(), [&](const NoticeRecord& n) {
        return n.type == type && n.id == id && n.stamp == stamp && n.kind == kind;
    });
    if (queued) return;
    NoticeRecord n;
    n.type = type;
    n.id = id;
    n.stamp = stamp;
    n.kind = kind;
    c->notices.push_back(n);
}

void NotifyOtherClientsOfChange(uint32_t type, int16_t id, uint32_t stamp, uint8_t kind) {
    const int16_t own = FindClientOfProcess(int16_t(GetCurrentProcessNumber()));
    // Client numbers start at 1, hence the inclusive upper bound. Number 1 is passed over, and so
    // is the client that made the change.
    for (int16_t i = 2; i <= int16_t(Server().clients.size()); ++i)
        if (i != own) NotifyClientOfChange(i, type, id, stamp, kind);
}

// Records are exactly 50 bytes and are appended back to back, without a check for duplicates.
void QueueStructureInfo(int16_t client, std::span<const uint8_t, 50> record) {
    if (ClientEntry* c = ClientAt(client))
        c->structureInfo.insert(c->structureInfo.end(), record.begin(), record.end());
}

// Marks every process, since any of them may be the next to reply. A second announcement before
// delivery replaces the value of the first.
void AnnounceShortNotice(int32_t value) {
    for (auto& [number, state] : Server().processes) {
        state.shortNoticePending = 1;
        state.shortNoticeValue = value;
    }
}

}  // namespace clientserver
