// Server discovery over UDP datagrams, address resolution (names looked up
// on the resolver thread, the wait given to the scheduler) and
// find-by-name, which waits for answers for two seconds without holding
// the processor.
#include <algorithm>
#include <cstring>

#include "engine/process/SchedulerControl.h"
#include "platform/net/NameLookup.h"
#include "platform/net/NetAddress.h"
#include "platform/net/NetErrors.h"
#include "platform/net/Sockets.h"
#include "platform/os/Clock.h"
#include "server/tcp/TcpContext.h"
#include "toolbox/intl/VIntlCodecs.h"

namespace tcp {

namespace {

// Find-by-name waits two seconds of real time for its answers.
constexpr uint64_t kFindWaitMs = 2000;
// Each wait uses up a round, even one that comes back early without data, so a failing wait ends
// the find after 64 rounds.
constexpr int32_t kFindWaitRounds = 64;

// Names cross the wire in the Windows set on the servers' side and in the
// Mac set on the clients'; the bytes below 128 are the same in both.
std::string AnsiToMac(std::string text) {
    for (char& ch : text) ch = char(AnsiToMacByte(uint8_t(ch)));
    return text;
}

std::string MacToAnsi(std::string text) {
    for (char& ch : text) ch = char(MacToAnsiByte(uint8_t(ch)));
    return text;
}

std::string ComputerName() {
    std::string name = net::HostName();
    // The cut to 31 bytes is the limit PrepareAnswers also puts on the database name.
    if (name.size() > 31) name.resize(31);
    return name;
}

// Published names must not carry tabs, because FindServerByName splits its text at a tab and
// passes over an answer whose field 0 is a lone tab.
void ReplaceTabs(std::array<uint8_t, kDatagramSize>& d) {
    for (uint8_t& b : d)
        if (b == '\t') b = '_';
}

// Takes the port in host order and swaps it here; the address goes in as GetDiscoveryTarget gives
// it.
sockaddr_in DiscoveryTarget(uint16_t port) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = GetDiscoveryTarget();
    return to;
}

// Waits, giving the processor up, until fd is readable or the time runs
// out; false when the time ran out.
bool WaitReadable(int fd, uint64_t milliseconds) {
    net::WakeSet wait;
    if (!wait.Valid()) return false;
    wait.Arm(fd, net::kWantRead, 1);
    wait.ArmDeadlineIn(std::max<uint64_t>(1, milliseconds));
    if (WaitForDescriptor(wait.Descriptor(), false) != 0) return false;
    bool readable = false;
    // The wait ends for data and for the deadline alike. The callback runs for a reported
    // descriptor, which tells the two apart.
    wait.Drain([&](uint64_t, uint32_t) { readable = true; });
    return readable;
}

// Broadcasts one query and gathers answers until the time or the rounds run out. The first
// matching answer is kept as a fallback, so true may mean another computer than the one asked for.
// Only an answer from the wanted computer ends the gathering early.
bool FindServerByName(TcpContext& c, const std::string& name, net::NetAddress* out) {
    const size_t tab = name.find('\t');
    const std::string wantedDatabase = name.substr(0, tab);
    // "Sales\tDesk" asks for database Sales on computer Desk; plain "Sales" leaves the computer
    // empty, and the first server to answer is taken.
    const std::string wantedComputer = tab == std::string::npos ? std::string() : name.substr(tab + 1);
    SockGen socket;
    if (socket.Open(2) != 0) return false;
    net::SetBroadcast(socket.Slot(), true);
    Datagram query;
    query.fields[0] = "\t";
    query.fields[1] = c.findName;
    query.fields[2] = AnsiToMac(wantedDatabase);
    const auto bytes = WriteDatagram(query);
    if (net::SendDatagram(socket.Slot(), bytes, DiscoveryTarget(c.serverPort)) != kDatagramSize) return false;
    const uint64_t start = os::MonotonicMilliseconds();
    bool found = false;
    for (int32_t round = 0; round < kFindWaitRounds; ++round) {
        const uint64_t elapsed = os::MonotonicMilliseconds() - start;
        if (elapsed >= kFindWaitMs) break;
        // Only the time left is waited for: with 500 ms gone, at most 1500 more.
        if (!WaitReadable(socket.Descriptor(), kFindWaitMs - elapsed)) continue;
        for (int32_t i = 0; i < 64; ++i) {
            // One byte of room beyond a datagram lets an oversized one show as 97 bytes instead of
            // being cut to a plausible 96.
            uint8_t in[kDatagramSize + 1];
            sockaddr_in from{};
            const int64_t n = net::ReceiveDatagram(socket.Slot(), in, &from);
            if (n < 0) break;
            Datagram d;
            if (!ReadDatagram(std::span<const uint8_t>(in, size_t(n)), &d)) continue;
            d.fields[0] = AnsiToMac(d.fields[0]);
            if (d.fields[1] != c.findName || d.fields[0] == "\t") continue;
            // If Desk is wanted and Attic answers first, Attic is stored, then overwritten when
            // Desk answers.
            if (!found || d.fields[0] == wantedComputer) {
                *out = net::NetAddress{};
                // The address comes from the datagram's sender, not from its contents.
                out->address = from.sin_addr.s_addr;
                out->port = htons(c.serverPort);
                out->portCopy = c.serverPort;
                found = true;
                if (!wantedComputer.empty() && d.fields[0] == wantedComputer) return true;
            }
        }
    }
    return found;
}

}  // namespace

// Builds both answers ahead of time. AnswerQueries sends and compares with these stored bytes, so
// a change to the published or database name shows only after another call.
void PrepareAnswers(TcpContext& c) {
    Datagram d;
    d.fields[0] = AnsiToMac(ComputerName());
    d.fields[1] = c.publishedName;
    d.fields[2] = c.databaseName.substr(0, 31);
    c.answer = WriteDatagram(d);
    // Tabs are replaced before the copy, so the refusing answer is covered too.
    ReplaceTabs(c.answer);
    c.refusedAnswer = c.answer;
    static const char kRefused[] = "!!! ACCES DENIED BY :";
    static_assert(sizeof kRefused == 22);
    // The text and its closing zero, 22 bytes, overwrite bytes 64 to 85, inside the 96 of the
    // datagram.
    std::memcpy(c.refusedAnswer.data() + 64, kRefused, sizeof kRefused);
}

// Does nothing when discovery is already open. The socket is stored in the context only after a
// successful bind, so a failed call leaves no half-open state and can be repeated.
int32_t OpenDiscovery(TcpContext& c) {
    if (c.discovery) return 0;
    auto* s = new SockGen;
    if (s->Open(2) != 0) {
        delete s;
        return kNetFailed;
    }
    net::SetBroadcast(s->Slot(), true);
    const int one = 1;
    // This has to come before the bind to have any effect on it.
    setsockopt(s->Descriptor(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (net::BindSocket(s->Slot(), 0, htons(c.serverPort)) != 0) {
        delete s;
        return kNetLost;
    }
    c.discovery = s;
    // Nothing is read until DrainWakeSet sees the socket reported and sets this flag.
    c.discoveryReady = false;
    c.wake.Arm(s->Descriptor(), net::kWantRead, kDiscoveryKey);
    return 0;
}

void AnswerQueries(TcpContext& c) {
    if (!c.discovery || !c.discoveryReady) return;
    Datagram ours;
    // Queries are compared with the names as published, after the cut to 31 bytes and the tab
    // replacement.
    ReadDatagram(c.answer, &ours);
    for (int32_t i = 0; i < 64; ++i) {
        uint8_t in[kDatagramSize + 1];
        sockaddr_in from{};
        const int64_t n = net::ReceiveDatagram(c.discovery->Slot(), in, &from);
        if (n < 0) break;
        // Anything but a whole 96-byte query is ignored.
        Datagram q;
        if (!ReadDatagram(std::span<const uint8_t>(in, size_t(n)), &q)) continue;
        if (q.fields[1] != ours.fields[1]) continue;
        // An empty database field matches every database, which is how BrowseSend asks; the find
        // fills it in.
        if (!q.fields[2].empty() && q.fields[2] != ours.fields[2]) continue;
        // While refusing, queries are still read off the socket but get no answer at all.
        if (c.discovery->refuse) continue;
        // The range check takes host order. A sender outside the ranges gets the refusing answer,
        // not silence.
        const bool admitted = InDiscoveryRanges(ntohl(from.sin_addr.s_addr));
        net::SendDatagram(c.discovery->Slot(), admitted ? c.answer : c.refusedAnswer, from);
    }
    // Watched again (one-shot): queries left after a full round report at once.
    c.discoveryReady = false;
    c.wake.Arm(c.discovery->Descriptor(), net::kWantRead, kDiscoveryKey);
}

// Reads a Pascal string of host and optional port, then tries a dotted address, a name lookup and,
// if broadcasting is on, the find. A malformed port fails at once, before any of these.
void ResolveAddress(TcpContext& c, NetworkCallBlock* b) {
    const uint8_t* text = mac::PointerFromId<uint8_t>(b->text);
    if (!text || text[0] == 0) {
        b->result = kNetUnresolved;
        return;
    }
    std::string all(reinterpret_cast<const char*>(text + 1), text[0]);
    size_t split = all.find(',');
    // A colon separates the port only when there is no comma.
    if (split == std::string::npos) split = all.find(':');
    uint16_t port = c.serverPort;
    std::string host = all.substr(0, split);
    if (split != std::string::npos) {
        const std::string digits = all.substr(split + 1);
        uint32_t value = 0;
        bool ok = !digits.empty() && digits.size() <= 5;
        // With five digits at most, value cannot overflow: "70000" reaches 7000, then fails at
        // 70000. Once ok is false, the remaining digits are not added.
        for (char ch : digits) ok = ok && ch >= '0' && ch <= '9' && (value = value * 10 + uint32_t(ch - '0')) <= 65535;
        if (!ok) {
            b->result = kNetUnresolved;
            return;
        }
        port = uint16_t(value);
    }
    auto address = std::make_unique<net::NetAddress>();
    address->port = htons(port);
    address->portCopy = htons(port);
    bool resolved = false;
    const uint32_t dotted = net::ParseDottedAddress(host.c_str());
    if (dotted != 0xFFFFFFFFu && dotted != 0) {
        address->address = dotted;
        resolved = true;
    } else if (host.find('\t') == std::string::npos && !host.empty()) {
        // Text with a tab names a database and computer, so it skips the lookup and is left to the
        // find.
        net::NameLookup lookup(host);
        if (!lookup.Done() && lookup.Descriptor() >= 0) WaitForDescriptor(lookup.Descriptor(), false);
        const std::vector<uint32_t> found = lookup.Addresses();
        if (!found.empty()) {
            address->address = found.front();
            resolved = true;
        }
    }
    // The find gets the whole text, separator included, and on success replaces the port set above
    // with the server port.
    if (!resolved && c.broadcast) resolved = FindServerByName(c, all, address.get());
    if (!resolved) {
        b->result = kNetUnresolved;
        return;
    }
    // From here the object belongs to whoever holds the id; on the failing paths the unique_ptr
    // frees it.
    b->address = mac::RegisterPointer(address.release());
    b->result = 0;
}

namespace {

// A browse handle: its own datagram socket and the answers of one gathering.
struct BrowseHandle {
    SockGen socket;
    std::string name;
    uint16_t port = 0;
    // Holds three Pascal strings for each answer. The registered id points into this storage, so
    // it must be renewed whenever the vector is refilled.
    std::vector<uint8_t> answers;
    mac::PointerId answersId = 0;
    mac::PointerId registryId = 0;
};

constexpr int32_t kBrowseMaxDatagrams = 256;

// Writes a length byte and then the text, cut at 255 because the length has one byte: "abc"
// becomes 3, a, b, c.
void AppendPascal(std::vector<uint8_t>& out, const std::string& text) {
    const size_t n = std::min<size_t>(text.size(), 255);
    out.push_back(uint8_t(n));
    out.insert(out.end(), text.begin(), text.begin() + std::ptrdiff_t(n));
}

}  // namespace

void BrowseOpen(TcpContext& c, NetworkCallBlock* b) {
    auto handle = std::make_unique<BrowseHandle>();
    if (handle->socket.Open(2) != 0 || net::SetBroadcast(handle->socket.Slot(), true) != 0 ||
        net::BindSocket(handle->socket.Slot(), 0, 0) != 0) {
        b->result = -1;
        return;
    }
    // Name and port are copied because sending and receiving get only the call block, not the
    // context.
    handle->name = c.browseName;
    handle->port = c.serverPort;
    handle->registryId = mac::RegisterPointer(handle.get());
    b->address = handle->registryId;
    // Ownership is let go only once the id is registered and handed out; BrowseClose deletes the
    // handle.
    handle.release();
}

void BrowseClose(NetworkCallBlock* b) {
    auto* handle = mac::PointerFromId<BrowseHandle>(b->address);
    if (!handle) return;
    // Both ids are withdrawn before the delete, so neither outlives the memory it names.
    if (handle->answersId) mac::UnregisterPointer(handle->answersId);
    mac::UnregisterPointer(handle->registryId);
    delete handle;
    b->address = 0;
}

void BrowseSend(NetworkCallBlock* b) {
    auto* handle = mac::PointerFromId<BrowseHandle>(b->address);
    if (!handle) {
        b->result = -1;
        return;
    }
    Datagram query;
    query.fields[1] = handle->name;
    const auto bytes = WriteDatagram(query);
    // Only a failure writes the result; otherwise it keeps the value it came with.
    if (net::SendDatagram(handle->socket.Slot(), bytes, DiscoveryTarget(handle->port)) != kDatagramSize) b->result = -1;
}

// Collects answers until a receive fails or 256 datagrams are read, with no call to WaitReadable.
// Each call starts afresh and drops the previous list.
void BrowseReceive(NetworkCallBlock* b) {
    auto* handle = mac::PointerFromId<BrowseHandle>(b->address);
    if (!handle) {
        b->result = -1;
        return;
    }
    handle->answers.clear();
    int32_t count = 0;
    for (int32_t i = 0; i < kBrowseMaxDatagrams; ++i) {
        uint8_t in[kDatagramSize + 1];
        sockaddr_in from{};
        const int64_t n = net::ReceiveDatagram(handle->socket.Slot(), in, &from);
        if (n < 0) break;
        Datagram d;
        if (!ReadDatagram(std::span<const uint8_t>(in, size_t(n)), &d) || d.fields[1] != handle->name) continue;
        // The order in the list is database, computer, address; the caller has to read it in
        // threes.
        AppendPascal(handle->answers, MacToAnsi(d.fields[2]));
        AppendPascal(handle->answers, MacToAnsi(d.fields[0]));
        AppendPascal(handle->answers, net::DottedAddress(from.sin_addr.s_addr));
        ++count;
    }
    // Refilling may have moved the vector's storage, so the old id is dropped and a new one made.
    // With no answers the id is 0.
    if (handle->answersId) mac::UnregisterPointer(handle->answersId);
    handle->answersId = handle->answers.empty() ? 0 : mac::RegisterPointer(handle->answers.data());
    b->buffer = handle->answersId;
    // The length counts answers, not bytes: two servers give 2, with six strings in the buffer.
    b->length = count;
}

}  // namespace tcp
