// What every family of the client library shares, written from the protocol
// as a client sees it and over ClientLink.h alone: request data built in
// the server's byte order (little-endian numbers, four-character codes as
// 32-bit numbers with the first character in the high byte, Pascal strings
// in fixed slots, 10-byte extended reals most significant byte first),
// replies read back with every read bounded by what came, a logged-in
// client of its own connection, and the progress exchange through which
// the long requests deliver their result as raw data after the reply.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/ClientLink.h"

namespace test_client {

inline constexpr uint32_t FourCC(const char (&code)[5]) {
    return uint32_t(uint8_t(code[0])) << 24 | uint32_t(uint8_t(code[1])) << 16 | uint32_t(uint8_t(code[2])) << 8 |
           uint32_t(uint8_t(code[3]));
}

// A real as the wire's extended: sign and 15-bit exponent (bias 16,383),
// then the 64-bit significand with its integer bit, high byte first.
inline void PutExtended(uint8_t* out, double value) {
    uint64_t bits = std::bit_cast<uint64_t>(value);
    const bool negative = bits >> 63;
    const int exponent = int(bits >> 52) & 0x7FF;
    const uint64_t fraction = bits & ((uint64_t(1) << 52) - 1);
    uint16_t head = negative ? 0x8000 : 0;
    uint64_t significand = 0;
    if (exponent == 0x7FF) {
        head |= 0x7FFF;
        significand = uint64_t(1) << 63 | fraction << 11;
    } else if (exponent != 0) {
        head |= uint16_t(exponent - 1023 + 16383);
        significand = uint64_t(1) << 63 | fraction << 11;
    } else if (fraction != 0) {
        significand = fraction << 11;
        const int lead = std::countl_zero(significand);
        significand <<= lead;
        head |= uint16_t(16383 - 1023 + 1 - lead);
    }
    out[0] = uint8_t(head >> 8);
    out[1] = uint8_t(head);
    for (int i = 0; i < 8; ++i) out[2 + i] = uint8_t(significand >> (56 - 8 * i));
}

// The extended back as a double (exact for what a double holds).
inline double GetExtended(const uint8_t* in) {
    const uint16_t head = uint16_t(in[0] << 8 | in[1]);
    uint64_t significand = 0;
    for (int i = 0; i < 8; ++i) significand = significand << 8 | in[2 + i];
    const int exponent = head & 0x7FFF;
    const double sign = (head & 0x8000) ? -1.0 : 1.0;
    if (exponent == 0 && significand == 0) return sign * 0.0;
    if (exponent == 0x7FFF) return (significand << 1) == 0 ? sign * INFINITY : NAN;
    return sign * std::ldexp(double(significand), exponent - 16383 - 63);
}

// Request data, field by field.
class RequestData {
public:
    RequestData& Byte(uint8_t v) {
        fBytes.push_back(v);
        return *this;
    }
    RequestData& Word(int16_t v) {
        fBytes.push_back(uint8_t(uint16_t(v)));
        fBytes.push_back(uint8_t(uint16_t(v) >> 8));
        return *this;
    }
    RequestData& Long(int32_t v) {
        for (int i = 0; i < 4; ++i) fBytes.push_back(uint8_t(uint32_t(v) >> (8 * i)));
        return *this;
    }
    RequestData& Long8(int64_t v) {
        for (int i = 0; i < 8; ++i) fBytes.push_back(uint8_t(uint64_t(v) >> (8 * i)));
        return *this;
    }
    RequestData& Code(uint32_t fourCC) { return Long(int32_t(fourCC)); }
    RequestData& Extended(double v) {
        uint8_t e[10];
        PutExtended(e, v);
        fBytes.insert(fBytes.end(), e, e + 10);
        return *this;
    }
    // A Pascal string of text's length (at most 255).
    RequestData& PString(const std::string& text) {
        const std::vector<uint8_t> p = Pascal(text);
        fBytes.insert(fBytes.end(), p.begin(), p.end());
        return *this;
    }
    // A Pascal string in a slot of size bytes (cut to fit, zeros after).
    RequestData& PStringSlot(const std::string& text, size_t size) {
        std::vector<uint8_t> slot(size, 0);
        const size_t n = std::min(text.size(), size - 1);
        slot[0] = uint8_t(n);
        std::memcpy(slot.data() + 1, text.data(), n);
        fBytes.insert(fBytes.end(), slot.begin(), slot.end());
        return *this;
    }
    RequestData& Bytes(const std::vector<uint8_t>& bytes) {
        fBytes.insert(fBytes.end(), bytes.begin(), bytes.end());
        return *this;
    }
    RequestData& Zeros(size_t n) {
        fBytes.insert(fBytes.end(), n, 0);
        return *this;
    }
    size_t Size() const { return fBytes.size(); }
    const std::vector<uint8_t>& Get() const { return fBytes; }
    operator std::vector<uint8_t>() const { return fBytes; }

private:
    std::vector<uint8_t> fBytes;
};

// Reply data read in order; a read past the end answers zeros and clears ok.
class ReplyData {
public:
    explicit ReplyData(const std::vector<uint8_t>& bytes, size_t at = 0) : fBytes(bytes), fAt(at) {}
    uint8_t Byte() { return Take(1) ? fBytes[fAt - 1] : 0; }
    int16_t Word() { return Take(2) ? int16_t(Little16(&fBytes[fAt - 2])) : 0; }
    int32_t Long() { return Take(4) ? int32_t(Little32(&fBytes[fAt - 4])) : 0; }
    int64_t Long8() {
        if (!Take(8)) return 0;
        return int64_t(uint64_t(Little32(&fBytes[fAt - 8])) | uint64_t(Little32(&fBytes[fAt - 4])) << 32);
    }
    double Extended() { return Take(10) ? GetExtended(&fBytes[fAt - 10]) : 0.0; }
    std::string PString() {
        const uint8_t n = Byte();
        if (!Take(n)) return {};
        return std::string(reinterpret_cast<const char*>(&fBytes[fAt - n]), n);
    }
    // A Pascal string in a slot of size bytes.
    std::string PStringSlot(size_t size) {
        if (!Take(size)) return {};
        const uint8_t* slot = &fBytes[fAt - size];
        return std::string(reinterpret_cast<const char*>(slot + 1), std::min<size_t>(slot[0], size - 1));
    }
    std::vector<uint8_t> Bytes(size_t n) {
        if (!Take(n)) return {};
        return std::vector<uint8_t>(fBytes.begin() + std::ptrdiff_t(fAt - n), fBytes.begin() + std::ptrdiff_t(fAt));
    }
    void Skip(size_t n) { Take(n); }
    size_t Left() const { return fAt <= fBytes.size() ? fBytes.size() - fAt : 0; }
    size_t At() const { return fAt; }
    bool AtEnd() const { return fAt == fBytes.size(); }
    bool ok = true;

private:
    bool Take(size_t n) {
        if (!ok || n > fBytes.size() - fAt) {
            ok = false;
            return false;
        }
        fAt += n;
        return true;
    }
    const std::vector<uint8_t>& fBytes;
    size_t fAt;
};

// A client on its own connection, logged in (the placeholder user of a
// database without passwords, or a user and password).
class LoggedInClient {
public:
    explicit LoggedInClient(uint16_t port, const std::string& user = {}, const std::string& password = {},
                            int timeoutMs = 15000)
        : connection(port, timeoutMs), session(connection, 1) {
        if (!connection.ok || !session.Open() || session.ReadAdmission() != std::optional<int16_t>(-1)) return;
        const auto login = session.Identify(user.empty() ? PlaceholderUser() : Pascal(user), Pascal(password));
        loginStatus = login ? login->status : int16_t(-9999);
        ok = login && login->status == 0;
    }
    std::optional<Reply> Request(int16_t code, const std::vector<uint8_t>& data = {}) {
        return session.Request(code, data);
    }
    TransportConnection connection;
    ClientSession session;
    int16_t loginStatus = -9999;
    bool ok = false;
};

// What a long request (search, sort, join...) delivers to a networked
// client: the reply (status 0 and no data when it ended within its first
// second; else the 4-byte maximum, progress messages the client answers and
// a final message carrying the engine's error), then, when neither the
// reply nor the final message carried an error, its result as raw data.
struct ProgressedAnswer {
    Reply reply;
    int32_t maximum = -1;             // -1: no progress was reported
    int32_t progressMessages = 0;     // value messages answered
    int16_t finalError = 0;           // the final message's error word
    std::vector<uint8_t> result;      // the raw data after the exchange
    bool resultCame = false;
};

// Follows the exchange after the reply; stop answers the first progress
// message with 0xFFFF. rawMessages: how many raw messages the request
// sends after the exchange (0 for a request whose answer is the reply).
inline std::optional<ProgressedAnswer> FollowProgress(TransportConnection& connection, uint16_t link, Reply reply,
                                                      int rawMessages, bool stop = false) {
    ProgressedAnswer a;
    a.reply = std::move(reply);
    if (a.reply.status == 0 && a.reply.data.size() == 4) {
        a.maximum = int32_t(Little32(a.reply.data.data()));
        for (;;) {
            const auto m = connection.ReadMessage(link);
            if (!m || m->size() != 6) return std::nullopt;
            const bool last = Little32(m->data() + 2) == 0xFFFFFFFFu;
            const uint8_t answer = (stop && !last && a.progressMessages == 0) ? 0xFF : 0;
            if (!connection.SendMessages(link, {{answer, answer}})) return std::nullopt;
            if (last) {
                a.finalError = int16_t(Little16(m->data()));
                break;
            }
            ++a.progressMessages;
        }
    }
    // A refused or failed request sends no result.
    if (a.reply.status != 0 || a.finalError != 0) return a;
    for (int i = 0; i < rawMessages; ++i) {
        const auto m = connection.ReadMessage(link);
        if (!m) return std::nullopt;
        a.result.insert(a.result.end(), m->begin(), m->end());
        a.resultCame = true;
    }
    return a;
}

inline std::optional<ProgressedAnswer> RequestWithProgress(LoggedInClient& client, int16_t code,
                                                           const std::vector<uint8_t>& data, int rawMessages,
                                                           bool stop = false) {
    auto reply = client.Request(code, data);
    if (!reply) return std::nullopt;
    return FollowProgress(client.connection, 1, std::move(*reply), rawMessages, stop);
}

// Raw data after a reply, until count bytes came (the blocks a request
// streams); empty when the connection failed first.
inline std::optional<std::vector<uint8_t>> ReadRawBytes(TransportConnection& connection, uint16_t link,
                                                        size_t count, std::vector<size_t>* pieces = nullptr) {
    std::vector<uint8_t> out;
    while (out.size() < count) {
        const auto m = connection.ReadMessage(link);
        if (!m) return std::nullopt;
        if (pieces) pieces->push_back(m->size());
        out.insert(out.end(), m->begin(), m->end());
    }
    return out;
}

}  // namespace test_client
