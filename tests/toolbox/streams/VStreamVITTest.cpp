// The record stream base: its header and its 32-bit numbers, over a small
// memory-backed stream.
#include "toolbox/streams/VStreamVIT.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

class MemoryVIT : public VStreamVIT {
public:
    int32_t ReadBytes(void* destination, int32_t n) override {
        // The bounds are checked before copying, so a short read moves nothing, leaves fRead in
        // place and answers 200.
        if (fRead + size_t(n) > fBytes.size()) return 200;
        std::memcpy(destination, fBytes.data() + fRead, size_t(n));
        fRead += size_t(n);
        return 0;
    }
    int32_t WriteBytes(const void* data, int32_t n) override {
        const auto* p = static_cast<const uint8_t*>(data);
        // Writing appends at the end regardless of fRead, so one object can be read and then
        // extended.
        fBytes.insert(fBytes.end(), p, p + n);
        return 0;
    }
    std::vector<uint8_t> fBytes;
    size_t fRead = 0;
};

TEST(VStreamVIT, HeaderAndNumbersInBothOrders) {
    MemoryVIT w;
    EXPECT_EQ(w.GetVersion(), 5);
    EXPECT_EQ(w.GetError(), 0);
    EXPECT_EQ(w.BeginWriting(), 0);
    int32_t v = 0x01020304;
    EXPECT_EQ(w.WriteLong(&v), 0);
    EXPECT_EQ(w.EndWriting(), 0);
    // The header takes four bytes, with version 5 as the little-endian pair 5, 0. The number
    // follows in the machine's order.
    EXPECT_EQ(w.fBytes, (std::vector<uint8_t>{0, 0, 5, 0, 4, 3, 2, 1}));

    MemoryVIT r;
    r.fBytes = w.fBytes;
    EXPECT_EQ(r.BeginReading(), 0);
    EXPECT_FALSE(r.GetSwapFlag());
    int32_t back = 0;
    EXPECT_EQ(r.ReadLong(&back), 0);
    EXPECT_EQ(back, 0x01020304);
    EXPECT_EQ(r.EndReading(), 0);

    // Written by a host of the other order: the flag is set and numbers swap.
    MemoryVIT other;
    // The leading 1, 0 sets the swap flag, and the version bytes 0, 6 then read as 6 rather than
    // 0x0600.
    other.fBytes = {1, 0, 0, 6, 1, 2, 3, 4};
    EXPECT_EQ(other.BeginReading(), 0);
    EXPECT_TRUE(other.GetSwapFlag());
    EXPECT_EQ(other.GetVersion(), 6);
    EXPECT_EQ(other.ReadLong(&back), 0);
    EXPECT_EQ(back, 0x01020304);
    EXPECT_EQ(other.WriteLong(&back), 0);
    // Writing obeys the flag that reading set, so the appended number is reversed too.
    EXPECT_EQ(std::vector<uint8_t>(other.fBytes.end() - 4, other.fBytes.end()), (std::vector<uint8_t>{1, 2, 3, 4}));
}

TEST(VStreamVIT, ReadingStopsAtTheFirstError) {
    MemoryVIT r;
    r.fBytes = {1, 0, 9};  // the version is cut short
    EXPECT_EQ(r.BeginReading(), 200);
    EXPECT_EQ(r.GetError(), 200);
    // The failed header read leaves the version at its initial 5.
    EXPECT_EQ(r.GetVersion(), 5);
    int32_t value = 42;
    EXPECT_EQ(r.ReadLong(&value), 200);
    // ReadLong returns the kept error and leaves the caller's variable alone.
    EXPECT_EQ(value, 42);
}

}  // namespace
