// Tests of the packed reference form of pointers: its exact bytes in both
// byte orders, round trips with the relocation switch on and off, the value
// that may follow it, and short data.
#include "toolbox/values/PackedPointerRecord.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/toolbox/ByteOrder.h"
#include "platform/toolbox/Memory.h"
#include "tests/toolbox/values/ValueBytes.h"
#include "toolbox/values/PackedValues.h"

using namespace lang;
using Bytes = std::vector<uint8_t>;

namespace {

using test_support::RecordBytes;

// A stand-in runtime: absolute bindings become offsets from 0x1000.
bool gSwitch = false;
bool SwitchOn() { return gSwitch; }
void Relocate(PackedPointerRecord* r) {
    if (!gSwitch || r->bytes[0] != kBoundRefMark || r->bytes[kOffRefBinding] != kBindingAbsolute) return;
    r->SetU32(kOffRefAddress, r->U32(kOffRefAddress) - 0x1000);
    r->bytes[kOffRefBinding] = kBindingProcessOffset;
}

PackedPointerRecord Bound(uint8_t binding, uint32_t address) {
    PackedPointerRecord r;
    r.bytes[0] = kBoundRefMark;
    r.bytes[kOffRefBinding] = binding;
    r.SetU32(kOffRefAddress, address);
    r.SetU32(kOffRefIndex, 0x01020304);
    r.SetU32(kOffRefSecondIndex, 0xFFFFFFFF);
    r.SetU16(kOffRefScope, 1);
    r.SetU32(kOffRefFrameKey, 0x0A0B0C0D);
    return r;
}

PackedPointerRecord Named(const char* name) {
    PackedPointerRecord r = Bound(0, 0);
    std::memset(r.bytes, 0, kRefNameSize);
    r.bytes[0] = uint8_t(std::strlen(name));
    std::memcpy(r.bytes + 1, name, r.bytes[0]);
    return r;
}

class PointerRecordTest : public ::testing::Test {
protected:
    void SetUp() override {
        PointerRelocationHooks hooks;
        hooks.relocationSwitch = &SwitchOn;
        hooks.relocate = &Relocate;
        SetPointerRelocationHooks(hooks);
    }
    void TearDown() override {
        gSwitch = false;
        SetPointerRelocationHooks(PointerRelocationHooks{});
    }
};

TEST_F(PointerRecordTest, SwapFlagReordersTheNumbersOnly) {
    for (uint8_t swap : {0, 1}) {
        CBufferTemp buffer(swap);
        PackedPointerRecord r = Bound(kBindingProcessOffset, 0x11223344);
        ASSERT_EQ(BufferTempPutPointerRecord(buffer.Record(), &r, nullptr), 0);
        const Bytes out = RecordBytes(*buffer.Record());
        ASSERT_EQ(out.size(), 46u);
        auto load = [&](int32_t off) {
            return swap ? mac::LoadBE32(&out[size_t(off)]) : mac::LoadLE32(&out[size_t(off)]);
        };
        EXPECT_EQ(load(kOffRefIndex), 0x01020304u);
        EXPECT_EQ(load(kOffRefSecondIndex), 0xFFFFFFFFu);
        EXPECT_EQ(load(kOffRefFrameKey), 0x0A0B0C0Du);
        // With the switch off the offset and the scope word go as they are.
        EXPECT_EQ(mac::LoadLE32(&out[kOffRefAddress]), 0x11223344u);
        EXPECT_EQ(mac::LoadLE16(&out[kOffRefScope]), 1u);
        EXPECT_EQ(std::memcmp(r.bytes, Bound(kBindingProcessOffset, 0x11223344).bytes, 46), 0);
    }
}

TEST_F(PointerRecordTest, RoundTripsInBothOrdersWithTheSwitchOnAndOff) {
    struct Case {
        bool switchOn;
        uint8_t swap;
        PackedPointerRecord sent;
        PackedPointerRecord received;  // what the reader ends with
    };
    const Case cases[] = {
        {false, 0, Named("vTotal"), Named("vTotal")},
        {false, 1, Named("vTotal"), Named("vTotal")},
        {false, 1, Bound(kBindingProcessOffset, 0x1234), Bound(kBindingProcessOffset, 0x1234)},
        {true, 0, Bound(kBindingAbsolute, 0x1234), Bound(kBindingProcessOffset, 0x0234)},
        {true, 1, Bound(kBindingAbsolute, 0x1234), Bound(kBindingProcessOffset, 0x0234)},
        {true, 1, Bound(kBindingInterprocessOffset, 0xAABBCCDD), Bound(kBindingInterprocessOffset, 0xAABBCCDD)},
        {true, 1, Named("vTotal"), Named("vTotal")},
    };
    for (const Case& c : cases) {
        gSwitch = c.switchOn;
        CBufferTemp buffer(c.swap);
        PackedPointerRecord sent = c.sent;
        ASSERT_EQ(BufferTempPutPointerRecord(buffer.Record(), &sent, nullptr), 0);
        // The writer's record keeps the relocated form.
        PackedPointerRecord relocated = c.sent;
        Relocate(&relocated);
        EXPECT_EQ(std::memcmp(sent.bytes, relocated.bytes, 46), 0);

        const Bytes out = RecordBytes(*buffer.Record());
        if (c.swap && c.switchOn && relocated.IsRelativeBound()) {
            EXPECT_EQ(mac::LoadBE32(&out[kOffRefAddress]), relocated.U32(kOffRefAddress));
        }

        BufferTempRec reader;
        BufferTempInitOnHandle(&reader, c.swap, buffer.GetHandle());
        PackedPointerRecord got;
        ASSERT_EQ(BufferTempGetPointerRecord(&reader, &got, nullptr), 0);
        EXPECT_EQ(std::memcmp(got.bytes, c.received.bytes, 46), 0)
            << "switch " << c.switchOn << " swap " << int(c.swap) << " binding " << int(c.sent.bytes[1]);
    }
}

TEST_F(PointerRecordTest, ValueFollowsAndShortDataIsRefused) {
    CBufferTemp buffer(1);
    PackedPointerRecord r = Named("v");
    LangValue v;
    v.MakeUndefined();
    v.SetKind(kKindLongint);
    v.SetI32(kOffPayload, 7);
    ASSERT_EQ(BufferTempPutPointerRecord(buffer.Record(), &r, &v), 0);
    EXPECT_EQ(buffer.GetLength(), 46 + 5);

    BufferTempRec reader;
    BufferTempInitOnHandle(&reader, 1, buffer.GetHandle());
    PackedPointerRecord got;
    LangValue back;
    back.MakeUndefined();
    ASSERT_EQ(BufferTempGetPointerRecord(&reader, &got, &back), 0);
    EXPECT_EQ(back.Kind(), kKindLongint);
    EXPECT_EQ(back.I32(kOffPayload), 7);

    // 45 bytes: nothing is read into the record.
    BufferTempRec shortReader;
    BufferTempInitOnHandleWithLength(&shortReader, 1, buffer.GetHandle(), 45);
    PackedPointerRecord untouched = Bound(kBindingAbsolute, 9);
    EXPECT_EQ(BufferTempGetPointerRecord(&shortReader, &untouched, nullptr), kBufferReadPastEnd);
    EXPECT_EQ(std::memcmp(untouched.bytes, Bound(kBindingAbsolute, 9).bytes, 46), 0);

    // A pending error: the record is still relocated, nothing is written.
    gSwitch = true;
    CBufferTemp failed(0);
    failed.Record()->error = kBufferReadPastEnd;
    PackedPointerRecord bound = Bound(kBindingAbsolute, 0x1001);
    EXPECT_EQ(BufferTempPutPointerRecord(failed.Record(), &bound, &v), kBufferReadPastEnd);
    EXPECT_EQ(bound.bytes[kOffRefBinding], kBindingProcessOffset);
    EXPECT_EQ(failed.GetLength(), 0);
}

TEST(PointerRecordWithoutRuntimeTest, SwitchIsOffAndNothingIsRelocated) {
    EXPECT_FALSE(PointerRelocationIsOn());
    PackedPointerRecord r = Bound(kBindingAbsolute, 0x1234);
    RelocateThroughHooks(&r);
    EXPECT_EQ(std::memcmp(r.bytes, Bound(kBindingAbsolute, 0x1234).bytes, 46), 0);
    CBufferTemp buffer(1);
    ASSERT_EQ(BufferTempPutPointerRecord(buffer.Record(), &r, nullptr), 0);
    EXPECT_EQ(r.bytes[kOffRefBinding], kBindingAbsolute);
}

}  // namespace
