// Long randomized runs of the engine object's stream reader: streams in both
// byte orders with bits flipped, numbers overwritten, bytes cut off or added.
// Each must give an empty object with an error, or one that writes and reads
// back the same; nothing may be read outside the data.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "engine/objects/VEngineObject.h"
#include "platform/toolbox/Memory.h"
#include "tests/support/HandleBytes.h"
#include "tests/support/RecordingEngine.h"
#include "tests/support/StreamBytes.h"
#include "toolbox/streams/VPtrStream.h"

namespace {

using test_support::HandleBytes;
using test_support::MakeHandle;

using Bytes = std::vector<uint8_t>;

class EngineObjectFuzzTest : public recording_engine::RecordingEngineTest {
protected:
    void SetUp() override {
        RecordingEngineTest::SetUp();
        // The swap reverses the tokens.
        Recorder().answers[-162] = [](EngineBlock& b) {
            // The bytes are reversed in place and the size stays the same. A reversal undoes
            // itself: tokens 1 2 3 become 3 2 1, and a second swap gives 1 2 3 again.
            Handle h = Handle(b.handle);
            uint8_t* p = mac::HandleData(h);
            std::reverse(p, p + mac::GetHandleSize(h));
        };
    }
};

// The seed settles every choice, so the same seed and order build the same object again. Tokens
// run from 0 to 39 bytes; none at all is passed as a null handle.
Bytes EngineObjectSample(int32_t streamOrder, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes tokens(size_t(rng() % 40));
    for (auto& t : tokens) t = uint8_t(rng());
    VEngineObject object(tokens.empty() ? Handle(0) : MakeHandle(tokens), false);
    VStr<255> format;
    format.FromCString(rng() % 2 ? "###,##0.00" : "", kCharSetAnsi);
    object.SetFormat(format);
    object.SetDateFormat(int32_t(rng() % 9));
    object.SetTimeFormat(int32_t(rng() % 7));
    return WrittenBytes(streamOrder, kByteOrderLittle, [&](VStream& s) { object.SaveToStream(s, 0); });
}

// Makes one to three edits, each on the result of the one before. The loop stops once the bytes
// are empty, since taking a remainder by a size of zero is undefined.
void DamageEngineObject(std::mt19937& rng, Bytes& b) {
    const uint32_t interesting[] = {0, 0xFFFFFFFF, 0x7FFFFFFF, 0x80000000, 0xFFFF, 1, 2, 3, 0x10000};
    const int edits = 1 + int(rng() % 3);
    for (int k = 0; k < edits && !b.empty(); ++k) {
        const size_t at = rng() % b.size();
        switch (rng() % 4) {
            case 0: b[at] ^= uint8_t(1u << (rng() % 8)); break;
            case 1: {
                const uint32_t v = interesting[rng() % (sizeof interesting / sizeof interesting[0])];
                // The low byte goes first whatever the stream's order, and the write stops at the
                // end of the data. So 0x10000 is stored as 00 00 01 00, which a big-endian read
                // takes as 0x100.
                for (size_t i = 0; i < 4 && at + i < b.size(); ++i) b[at + i] = uint8_t(v >> (8 * i));
                break;
            }
            // Keeps only the bytes before the chosen position, so at least one is lost and
            // position 0 leaves nothing.
            case 2: b.resize(at); break;
            default: b.push_back(uint8_t(rng())); break;
        }
    }
}

bool IsEmptyObject(const VEngineObject& o) {
    return o.GetTable() == 0 && o.GetField() == 0 && o.GetTokens() == 0 && o.GetFormat().IsEmpty() &&
           o.GetDateFormat() == 0 && o.GetTimeFormat() == 0;
}

// The damage generator runs on from one run to the next, so replaying a failed run means starting
// from run 0; the run number alone rebuilds only the undamaged sample.
TEST_F(EngineObjectFuzzTest, DamagedStreamsAreRefusedOrStable) {
    std::mt19937 rng(0xE0B5);
    int32_t accepted = 0;
    for (int run = 0; run < 4000; ++run) {
        const int32_t order = run % 2 ? kByteOrderBig : kByteOrderLittle;
        Bytes b = EngineObjectSample(order, uint32_t(run));
        DamageEngineObject(rng, b);
        // An exact-size copy, so that a read past the data is seen.
        Bytes exact(b);
        VPtrStream in(exact.data(), int32_t(exact.size()));
        ASSERT_EQ(in.OpenReading(), 0);
        VEngineObject o(nullptr, 0);
        const int32_t error = o.LoadFromStream(in, 0);
        if (error != 0) {
            // A load that fails midway must not leave behind values it had already read.
            EXPECT_TRUE(IsEmptyObject(o)) << run;
            continue;
        }
        ++accepted;
        const Bytes again = WrittenBytes(kByteOrderLittle, kByteOrderLittle, [&](VStream& s) { o.SaveToStream(s, 0); });
        VEngineObject reread(again.data(), int32_t(again.size()));
        EXPECT_EQ(reread.GetTable(), o.GetTable()) << run;
        EXPECT_EQ(reread.GetField(), o.GetField()) << run;
        EXPECT_EQ(reread.GetDateFormat(), o.GetDateFormat()) << run;
        EXPECT_EQ(reread.GetTimeFormat(), o.GetTimeFormat()) << run;
        EXPECT_EQ(HandleBytes(reread.GetTokens()), HandleBytes(o.GetTokens())) << run;
    }
    // Without this, a reader that refused every stream would pass.
    EXPECT_GT(accepted, 0);
}

}  // namespace
