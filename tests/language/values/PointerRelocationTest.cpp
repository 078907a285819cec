// Tests of the relocation switch and of a variable reference's packed record,
// through the byte buffer as the runtime installs it.
#include "language/values/PointerRelocation.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/toolbox/Memory.h"
#include "toolbox/values/PackedValues.h"

using namespace lang;

namespace {

PackedPointerRecord Bound(uint8_t binding, uint32_t address, uint8_t scope) {
    VariableRef ref;
    ref.name[0] = kBoundRefMark;
    ref.name[kOffRefBinding] = binding;
    std::memcpy(ref.name + kOffRefAddress, &address, 4);
    ref.index = 3;
    ref.scope = scope;
    ref.frameKey = 0x00C0FFEE;
    PackedPointerRecord r;
    VariableRefToPackedRecord(ref, &r);
    return r;
}

class PointerRelocationTest : public ::testing::Test {
protected:
    void SetUp() override {
        InstallPointerRelocation();
        SetPointerRelocationBases({0x10000, 0x20000});
    }
    void TearDown() override {
        ResetPointerRelocation();
        SetPointerRelocationHooks(PointerRelocationHooks{});
    }
};

TEST_F(PointerRelocationTest, AbsoluteBindingsBecomeOffsetsFromTheirTable) {
    struct Case {
        bool switchOn;
        uint8_t binding, scope;
        uint32_t address;
        uint8_t bindingAfter;
        uint32_t addressAfter;
    };
    const Case cases[] = {
        {true, kBindingAbsolute, kScopeInterprocess, 0x10040, kBindingInterprocessOffset, 0x40},
        {true, kBindingAbsolute, kScopeProcess, 0x20040, kBindingProcessOffset, 0x40},
        {true, kBindingAbsolute, kScopeLocal, 0x20008, kBindingProcessOffset, 0x8},
        {true, kBindingProcessOffset, kScopeProcess, 0x40, kBindingProcessOffset, 0x40},
        {false, kBindingAbsolute, kScopeProcess, 0x20040, kBindingAbsolute, 0x20040},
    };
    for (const Case& c : cases) {
        SetPointerRelocationSwitch(c.switchOn);
        PackedPointerRecord r = Bound(c.binding, c.address, c.scope);
        RelocatePointerRecord(&r);
        EXPECT_EQ(r.bytes[kOffRefBinding], c.bindingAfter) << int(c.binding) << " scope " << int(c.scope);
        EXPECT_EQ(r.U32(kOffRefAddress), c.addressAfter);
    }
    // A name is never taken for a binding.
    SetPointerRelocationSwitch(true);
    VariableRef named;
    named.name[0] = 3;
    std::memcpy(named.name + 1, "vA1", 3);
    PackedPointerRecord r;
    VariableRefToPackedRecord(named, &r);
    PackedPointerRecord before = r;
    RelocatePointerRecord(&r);
    EXPECT_EQ(std::memcmp(r.bytes, before.bytes, 46), 0);
}

TEST_F(PointerRelocationTest, ReferencesRoundTripThroughTheBuffer) {
    for (bool on : {false, true}) {
        for (uint8_t swap : {0, 1}) {
            SetPointerRelocationSwitch(on);
            CBufferTemp buffer(swap);
            PackedPointerRecord r = Bound(kBindingAbsolute, 0x10044, kScopeInterprocess);
            ASSERT_EQ(BufferTempPutPointerRecord(buffer.Record(), &r, nullptr), 0);
            BufferTempRec reader;
            BufferTempInitOnHandle(&reader, swap, buffer.GetHandle());
            PackedPointerRecord got;
            ASSERT_EQ(BufferTempGetPointerRecord(&reader, &got, nullptr), 0);
            VariableRef ref;
            PackedRecordToVariableRef(got, ref);
            EXPECT_EQ(ref.name[kOffRefBinding], on ? kBindingInterprocessOffset : kBindingAbsolute);
            uint32_t address;
            std::memcpy(&address, ref.name + kOffRefAddress, 4);
            EXPECT_EQ(address, on ? 0x44u : 0x10044u) << "switch " << on << " swap " << int(swap);
            EXPECT_EQ(ref.index, 3);
            EXPECT_EQ(ref.secondIndex, kWholeVariable);
            EXPECT_EQ(ref.scope, kScopeInterprocess);
            EXPECT_EQ(ref.frameKey, 0x00C0FFEEu);
        }
    }
}

TEST(PackedVariableRefTest, LayoutAndReceivedNamesAreBounded) {
    VariableRef ref;
    ref.name[0] = 2;
    ref.name[1] = 'v';
    ref.name[2] = 'X';
    ref.index = -1;
    ref.secondIndex = 7;
    ref.scope = kScopeProcess;
    ref.frameKey = 0x01020304;
    PackedPointerRecord r;
    VariableRefToPackedRecord(ref, &r);
    EXPECT_EQ(r.bytes[0], 2);
    EXPECT_EQ(r.U32(kOffRefIndex), 0xFFFFFFFFu);
    EXPECT_EQ(r.U32(kOffRefSecondIndex), 7u);
    EXPECT_EQ(r.U16(kOffRefScope), 1u);
    EXPECT_EQ(r.U32(kOffRefFrameKey), 0x01020304u);

    r.bytes[0] = 200;  // a length its 32 bytes cannot hold
    r.SetU16(kOffRefScope, 0x0302);
    VariableRef back;
    PackedRecordToVariableRef(r, back);
    EXPECT_EQ(back.name[0], 31);
    EXPECT_EQ(back.scope, 2);
}

}  // namespace
