// The request data of the running client process read field by field, each
// read bounded by what came, and the small replies every handler family
// sends. A handler checks the fixed part it reads (Has) before any work, so
// that data cut short answers -50 with nothing done.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "server/ClientTable.h"
#include "server/ReplyPath.h"

namespace clientserver {

// Request data shorter than the fixed part its code reads.
inline constexpr int16_t kShortRequestData = -50;

// The engine's errors the data requests answer.
inline constexpr int16_t kBadTableError = -9972;
inline constexpr int16_t kBadFieldError = -9971;
inline constexpr int16_t kNoCurrentRecordError = -9982;
inline constexpr int16_t kFieldTypeError = -9966;
inline constexpr int16_t kReadOnlyDataError = -9976;
inline constexpr int16_t kBadRecordError = -9963;
inline constexpr int16_t kRecordLockedError = -9986;
inline constexpr int16_t kCurrentLockedError = -9967;
inline constexpr int16_t kRecordNotFoundError = -10011;
inline constexpr int16_t kRecordPastEndError = -39;
inline constexpr int16_t kMemoryError = -108;
inline constexpr int16_t kNoIndexError = -9970;
inline constexpr int16_t kBadPositionError = -9968;
inline constexpr int16_t kSavedByTrigger = -4444;

class ArgumentReader {
public:
    explicit ArgumentReader(std::span<const uint8_t> data) : fData(data) {}
    // The running process's request.
    static ArgumentReader Current() {
        const ClientProcessState* p = CurrentClientState();
        return ArgumentReader(p ? std::span<const uint8_t>(p->requestData) : std::span<const uint8_t>());
    }

    size_t Size() const { return fData.size(); }
    // At least n bytes came.
    bool Has(size_t n) const { return fData.size() >= n; }
    bool Has(size_t at, size_t n) const { return at <= fData.size() && n <= fData.size() - at; }
    uint8_t Byte(size_t at) const { return Has(at, 1) ? fData[at] : 0; }
    int16_t Word(size_t at) const {
        if (!Has(at, 2)) return 0;
        return int16_t(uint16_t(fData[at] | fData[at + 1] << 8));
    }
    int32_t Long(size_t at) const {
        if (!Has(at, 4)) return 0;
        uint32_t v = 0;
        for (int i = 3; i >= 0; --i) v = v << 8 | fData[at + size_t(i)];
        return int32_t(v);
    }
    int64_t Long8(size_t at) const {
        if (!Has(at, 8)) return 0;
        return int64_t(uint64_t(uint32_t(Long(at))) | uint64_t(uint32_t(Long(at + 4))) << 32);
    }
    // A four-character code: a 32-bit number in the server's order.
    uint32_t Code(size_t at) const { return uint32_t(Long(at)); }
    // n bytes from at, or null when they did not all come.
    const uint8_t* At(size_t at, size_t n = 1) const { return Has(at, n) ? fData.data() + at : nullptr; }
    std::span<const uint8_t> Span(size_t at, size_t n) const {
        return Has(at, n) ? fData.subspan(at, n) : std::span<const uint8_t>();
    }
    std::span<const uint8_t> Rest(size_t at) const {
        return at <= fData.size() ? fData.subspan(at) : std::span<const uint8_t>();
    }

private:
    std::span<const uint8_t> fData;
};

// A reply's data built in the server's order; the vector grows by doubling.
class ReplyBytes {
public:
    ReplyBytes& Byte(uint8_t v) {
        fBytes.push_back(v);
        return *this;
    }
    ReplyBytes& Word(int16_t v) {
        fBytes.push_back(uint8_t(uint16_t(v)));
        fBytes.push_back(uint8_t(uint16_t(v) >> 8));
        return *this;
    }
    ReplyBytes& Long(int32_t v) {
        for (int i = 0; i < 4; ++i) fBytes.push_back(uint8_t(uint32_t(v) >> (8 * i)));
        return *this;
    }
    ReplyBytes& Long8(int64_t v) {
        for (int i = 0; i < 8; ++i) fBytes.push_back(uint8_t(uint64_t(v) >> (8 * i)));
        return *this;
    }
    ReplyBytes& Bytes(const void* p, size_t n) {
        const auto* b = static_cast<const uint8_t*>(p);
        fBytes.insert(fBytes.end(), b, b + n);
        return *this;
    }
    ReplyBytes& Bytes(std::span<const uint8_t> bytes) { return Bytes(bytes.data(), bytes.size()); }
    // Writes a 32-bit value over bytes already put.
    void PatchLong(size_t at, int32_t v) {
        for (int i = 0; i < 4; ++i) fBytes[at + size_t(i)] = uint8_t(uint32_t(v) >> (8 * i));
    }
    void PatchWord(size_t at, int16_t v) {
        fBytes[at] = uint8_t(uint16_t(v));
        fBytes[at + 1] = uint8_t(uint16_t(v) >> 8);
    }
    size_t Size() const { return fBytes.size(); }
    bool Empty() const { return fBytes.empty(); }
    std::vector<uint8_t>& Vector() { return fBytes; }
    void Send(int16_t status = 0) const { SendReply(fBytes.data(), int32_t(fBytes.size()), status); }

private:
    std::vector<uint8_t> fBytes;
};

inline void ReplyStatus(int16_t status) { SendReply(nullptr, 0, status); }
inline void ReplyWordValue(int16_t value, int16_t status = 0) { ReplyBytes().Word(value).Send(status); }
inline void ReplyLongValue(int32_t value, int16_t status = 0) { ReplyBytes().Long(value).Send(status); }

}  // namespace clientserver
