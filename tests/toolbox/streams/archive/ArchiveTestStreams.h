// Helpers of the archive filter tests: a growable memory stream that a
// filter can sit on, which keeps its bytes and its read position across
// closes as the segment stream does, and patterned or random test data.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "platform/toolbox/ByteOrder.h"
#include "tests/support/RandomData.h"
#include "toolbox/streams/VStream.h"

class ArchiveMemoryStream : public VStream {
public:
    std::vector<uint8_t> bytes;
    size_t readPos = 0;
    int openMode = 0;  // 0 closed, 1 reading, 2 writing

    int16_t OpenReading() override { return Open(1); }
    int16_t OpenWriting() override { return Open(2); }
    int16_t CloseReading() override { return Close(1); }
    int16_t CloseWriting(bool) override { return Close(2); }
    int16_t DoPutData(const void* p, int32_t count) override {
        if (openMode != 2) return kStreamErrNotWriting;
        auto* b = static_cast<const uint8_t*>(p);
        if (count > 0) bytes.insert(bytes.end(), b, b + count);
        return kStreamNoErr;
    }
    int16_t DoGetData(void* p, int32_t* count) override {
        if (openMode != 1) {
            *count = 0;
            return kStreamErrNotOpen;
        }
        size_t want = *count > 0 ? size_t(*count) : 0;
        size_t n = std::min(want, bytes.size() - readPos);
        if (n > 0) std::memcpy(p, bytes.data() + readPos, n);
        readPos += n;
        *count = int32_t(n);
        return n == want ? kStreamNoErr : kStreamErrEndOfData;
    }
    int32_t GetSize() override { return int32_t(bytes.size()); }
    int32_t GetPos() override { return int32_t(readPos); }
    int16_t SetSize(int32_t) override { return kStreamErrNotSupported; }
    int16_t SetPos(int32_t pos) override {
        readPos = size_t(pos);
        return kStreamNoErr;
    }
    int16_t SetPosByOffset(int32_t) override { return kStreamErrNotSupported; }
    int32_t FindByte(uint8_t) override { return 0; }
    int32_t FindWord(uint16_t) override { return 0; }
    int32_t FindLong(uint32_t) override { return 0; }

private:
    int16_t Open(int mode) {
        if (openMode != 0) return kStreamErrAlreadyOpen;
        openMode = mode;
        fError = kStreamNoErr;
        return kStreamNoErr;
    }
    int16_t Close(int mode) {
        if (openMode != mode) return openMode == 0 ? kStreamErrNotOpen : kStreamErrOpenForWriting;
        openMode = 0;
        int16_t held = fError;
        fError = kStreamErrNotOpen;
        return held;
    }
};

// Bytes that compress well: short runs of a slowly changing pattern.
inline std::vector<uint8_t> PatternBytes(size_t n) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = uint8_t((i / 7) % 23 + 'a');
    return v;
}

using test_support::RandomBytes;

inline uint32_t LoadLE32(const std::vector<uint8_t>& v, size_t at) { return mac::LoadLE32(v.data() + at); }

// Writes all bytes through the stream in pieces of the given size and closes.
inline int16_t WriteAllAndClose(VStream& s, const std::vector<uint8_t>& data, size_t piece) {
    int16_t err = s.OpenWriting();
    if (err != kStreamNoErr) return err;
    for (size_t at = 0; at < data.size() && err == kStreamNoErr; at += piece) {
        size_t n = std::min(piece, data.size() - at);
        err = s.DoPutData(data.data() + at, int32_t(n));
    }
    int16_t closed = s.CloseWriting(true);
    return err != kStreamNoErr ? err : closed;
}

// Reads n bytes in pieces of the given size; *error gets the first failure.
inline std::vector<uint8_t> ReadInPieces(VStream& s, size_t n, size_t piece, int16_t* error) {
    std::vector<uint8_t> out(n);
    size_t done = 0;
    *error = kStreamNoErr;
    while (done < n) {
        int32_t count = int32_t(std::min(piece, n - done));
        int16_t err = s.DoGetData(out.data() + done, &count);
        done += size_t(count);
        if (err != kStreamNoErr) {
            *error = err;
            break;
        }
    }
    out.resize(done);
    return out;
}

// Opens the stream for reading, reads n bytes as ReadInPieces does and closes
// it; *error gets the opening's error or the first failure.
inline std::vector<uint8_t> ReadAll(VStream& s, size_t n, size_t piece, int16_t* error) {
    *error = s.OpenReading();
    if (*error != kStreamNoErr) return {};
    std::vector<uint8_t> out = ReadInPieces(s, n, piece, error);
    s.CloseReading();
    return out;
}
