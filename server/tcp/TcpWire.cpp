// The readers and writers of what crosses the wire: hello, link headers,
// discovery datagrams, and the access patterns' matching.
#include <cstring>

#include "platform/net/NetAddress.h"
#include "server/tcp/TcpContext.h"

namespace tcp {

namespace {

// A header ends with these four bytes: WriteHeader puts them at offset 8, and ReadHeader refuses a
// header that lacks them.
constexpr uint8_t kSignature[4] = {1, 2, 3, 4};

uint32_t gMessageCap = kDefaultMessageCap;
uint32_t gDiscoveryTarget = 0xFFFFFFFFu;
std::vector<DiscoveryRange> gDiscoveryRanges;

void PutBig32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

uint32_t GetBig32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

}  // namespace

// The base deadline covers the first kDeadlineBytesPerSecond bytes; each further block of that
// size, even one just begun, adds 60 ticks. One byte beyond the first block rounds up to one block
// and so adds 60.
uint64_t MessageDeadlineTicks(uint32_t length) {
    const uint64_t beyond = length > kDeadlineBytesPerSecond ? length - kDeadlineBytesPerSecond : 0;
    return kMessageDeadlineTicks + (beyond + kDeadlineBytesPerSecond - 1) / kDeadlineBytesPerSecond * 60;
}

void SetMessageCap(uint32_t bytes) { gMessageCap = bytes; }
uint32_t GetMessageCap() { return gMessageCap; }
void SetDiscoveryTarget(uint32_t addressNetworkOrder) { gDiscoveryTarget = addressNetworkOrder; }
uint32_t GetDiscoveryTarget() { return gDiscoveryTarget; }

void SetDiscoveryRanges(const std::vector<DiscoveryRange>& ranges) {
    gDiscoveryRanges.clear();
    for (const DiscoveryRange& r : ranges)
        if (r.first <= r.last) gDiscoveryRanges.push_back(r);  // an empty range admits no one
}

const std::vector<DiscoveryRange>& GetDiscoveryRanges() { return gDiscoveryRanges; }

// The bounds are compared as numbers and both ends are included, so the address must be in host
// order, unlike the discovery target above.
bool InDiscoveryRanges(uint32_t addressHostOrder) {
    if (gDiscoveryRanges.empty()) return true;
    for (const DiscoveryRange& r : gDiscoveryRanges)
        if (addressHostOrder >= r.first && addressHostOrder <= r.last) return true;
    return false;
}

// The caller provides room for twelve bytes: kind, a zero, the link id high byte first, the
// length, then the signature.
void WriteHeader(uint8_t* out, uint8_t kind, uint16_t linkId, uint32_t length) {
    out[0] = kind;
    out[1] = 0;
    out[2] = uint8_t(linkId >> 8);
    out[3] = uint8_t(linkId);
    if (kind == kKindResume) {
        // The resume header carries its length little-endian.
        out[4] = uint8_t(length);
        out[5] = uint8_t(length >> 8);
        out[6] = uint8_t(length >> 16);
        out[7] = uint8_t(length >> 24);
    } else {
        PutBig32(out + 4, length);
    }
    std::memcpy(out + 8, kSignature, 4);
}

// Only the front of the buffer is examined, so the body may follow in it. On false, header is left
// untouched.
bool ReadHeader(std::span<const uint8_t> in, LinkHeader* header) {
    if (in.size() < size_t(kHeaderSize)) return false;
    if (std::memcmp(in.data() + 8, kSignature, 4) != 0) return false;
    // Kind 7 is folded into kKindKeepAlive, so callers have a single value to test for.
    header->kind = in[0] == 7 ? kKindKeepAlive : in[0];
    header->linkId = uint16_t(in[2] << 8 | in[3]);
    // A resume header's length is reported as 0, not decoded; reading its little-endian bytes with
    // GetBig32 would give a wrong number.
    header->length = header->kind == kKindResume ? 0 : GetBig32(in.data() + 4);
    return true;
}

// The array starts zeroed, so whatever follows a short name is zero. The name is a length byte at
// offset 8 and up to 63 characters from offset 9; a longer one is cut.
std::array<uint8_t, kHelloSize> MakeHello(const std::string& databaseName) {
    std::array<uint8_t, kHelloSize> hello{};
    PutBig32(hello.data(), kHelloSize);
    PutBig32(hello.data() + 4, kProtocolVersion);
    const size_t n = std::min<size_t>(databaseName.size(), 63);
    hello[8] = uint8_t(n);
    std::memcpy(hello.data() + 9, databaseName.data(), n);
    return hello;
}

bool ReadHello(std::span<const uint8_t> in, std::string* name) {
    if (in.size() != size_t(kHelloSize)) return false;
    if (GetBig32(in.data()) != uint32_t(kHelloSize) || GetBig32(in.data() + 4) != uint32_t(kProtocolVersion))
        return false;
    const size_t n = std::min<size_t>(in[8], 63);
    if (name) {
        // The length byte stays in front of the characters, so "abc" comes out as four: 3, a, b,
        // c.
        name->assign(1, char(n));
        name->append(reinterpret_cast<const char*>(in.data() + 9), n);
    }
    return true;
}

bool ReadDatagram(std::span<const uint8_t> in, Datagram* out) {
    if (in.size() != size_t(kDatagramSize)) return false;
    for (int f = 0; f < 3; ++f) {
        const char* field = reinterpret_cast<const char*>(in.data() + 32 * f);
        // Each field has 32 bytes. Stopping at 31 keeps the scan inside the field even when no
        // zero ends it.
        out->fields[f].assign(field, strnlen(field, 31));
    }
    return true;
}

std::array<uint8_t, kDatagramSize> WriteDatagram(const Datagram& d) {
    std::array<uint8_t, kDatagramSize> out{};
    for (int f = 0; f < 3; ++f) {
        // Cutting at 31 leaves the last byte of each field zero, so a terminator always follows
        // the text.
        const size_t n = std::min<size_t>(d.fields[f].size(), 31);
        std::memcpy(out.data() + 32 * f, d.fields[f].data(), n);
    }
    return out;
}

bool PatternMatches(const char* pattern, const char* text) {
    // Iterative wildcard match with one backtrack point: linear in practice
    // and never recursive, whatever the pattern.
    const char* star = nullptr;
    const char* resume = nullptr;
    while (*text) {
        if (*pattern == '*') {
            star = pattern++;
            resume = text;
        } else if (*pattern == '?' || *pattern == *text) {
            ++pattern;
            ++text;
        } else if (star) {
            // On a mismatch the last star takes one more character and matching restarts behind
            // it. With "1*5" on "1.2.5" the star grows over ".", "2" and "." until the 5s meet.
            pattern = star + 1;
            text = ++resume;
        } else {
            return false;
        }
    }
    while (*pattern == '*') ++pattern;
    return *pattern == 0;
}

bool CheckAccess(const std::vector<std::string>& patterns, uint32_t peerNetworkOrder) {
    if (patterns.empty()) return true;
    const std::string dotted = net::DottedAddress(peerNetworkOrder);
    for (const std::string& p : patterns) {
        if (p.empty() || (p[0] != '+' && p[0] != '-')) continue;
        if (PatternMatches(p.c_str() + 1, dotted.c_str())) return p[0] == '+';
    }
    return false;
}

}  // namespace tcp
