// The record stream over a recording engine: reads that run past the
// field's data, positions and searches, writes that grow the block by 1,024
// bytes, what the engine receives on close (sizes above 32,767 as -1), and
// the refusals of the open and close operations.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/objects/VRecordStream.h"
#include "tests/support/HandleBytes.h"
#include "tests/support/RecordingEngine.h"

namespace {

using recording_engine::Field;
using recording_engine::Sent;
using recording_engine::Table;

class VRecordStreamTest : public recording_engine::RecordingEngineTest {
protected:
    void SetUp() override {
        RecordingEngineTest::SetUp();
        Field text;
        text.name = "Notes";
        text.type = 2;
        text.text = "abcd";
        Field number;
        number.name = "Count";
        number.type = 9;
        Field empty;
        empty.name = "Empty";
        empty.type = 2;
        Field blob;
        blob.name = "Data";
        blob.type = 30;
        Recorder().tables.push_back(Table{"Visits", true, {text, number, empty, blob}});
        // The record's data that each answer hands out belongs to the
        // "record", which lets it go when the test ends.
        Recorder().answers[-17] = [this](EngineBlock& b) { fRecordData.push_back(Handle(b.valueHandle)); };
    }
    void TearDown() override {
        for (Handle h : fRecordData)
            if (h && mac::IsValidHandle(h)) mac::DisposeHandle(h);
        RecordingEngineTest::TearDown();
    }

    std::vector<Handle> fRecordData;

    // The last SetFieldValue the engine received.
    const EngineBlock* LastStore() {
        for (auto it = SentRequests().rbegin(); it != SentRequests().rend(); ++it)
            if (it->request == -18) return &it->block;
        return nullptr;
    }
};

TEST_F(VRecordStreamTest, ReadingPastTheDataStopsAtIt) {
    VRecordStream s(1, 1, false);
    ASSERT_EQ(s.OpenReading(), 0);
    EXPECT_EQ(s.GetSize(), 4);
    char buffer[10] = {};
    int32_t count = 10;
    EXPECT_EQ(s.GetData(buffer, &count), 200);
    EXPECT_EQ(count, 4);
    EXPECT_EQ(std::string(buffer, 4), "abcd");
    EXPECT_EQ(s.GetPos(), 4);
    // The position clears the end of data and reading starts again.
    EXPECT_EQ(s.SetPos(0), 0);
    count = 2;
    EXPECT_EQ(s.GetData(buffer, &count), 0);
    EXPECT_EQ(std::string(buffer, 2), "ab");
    // A second open is refused and leaves it open.
    EXPECT_EQ(s.OpenReading(), 202);
    EXPECT_EQ(s.GetPos(), 2);
    EXPECT_EQ(s.CloseWriting(true), 205);
    EXPECT_EQ(s.CloseReading(), 0);
    EXPECT_EQ(s.GetPos(), -1);
    // The request named the field on the real structure.
    const Sent& get = SentRequests().back();
    EXPECT_EQ(get.request, -17);
    EXPECT_EQ(get.block.fieldNumber, 1);
    EXPECT_EQ(int32_t(get.block.param4), 0);
}

TEST_F(VRecordStreamTest, SearchesLookFromThePosition) {
    VRecordStream s(1, 1, true);
    ASSERT_EQ(s.OpenReading(), 0);
    EXPECT_EQ(int32_t(SentRequests().back().block.param4), 911);
    EXPECT_EQ(s.FindByte('c'), 3);
    EXPECT_EQ(s.FindWord(uint16_t('c' | ('d' << 8))), 3);
    EXPECT_EQ(s.FindLong(0x64636261), 1);
    s.SetPos(3);
    EXPECT_EQ(s.FindWord(uint16_t('d' | ('x' << 8))), 0);  // one byte left: no word fits
    EXPECT_EQ(s.FindByte('a'), 0);
    EXPECT_EQ(s.GetPos(), 3);
    s.CloseReading();
}

TEST_F(VRecordStreamTest, OnlyTextPictureAndBlobFieldsWithDataOpen) {
    for (int16_t field : {2, 3, 4, 9}) {
        VRecordStream s(1, field, false);
        EXPECT_EQ(s.OpenReading(), 208) << field;
        EXPECT_EQ(s.GetPos(), -1);
    }
}

TEST_F(VRecordStreamTest, WritingGrowsByTheStepAndStoresWhatWasWritten) {
    VRecordStream s(1, 1, false);
    ASSERT_EQ(s.OpenWriting(), 0);
    // The raw read is refused (through the typed layer the refusal would
    // become the stream's kept error).
    char buffer[4];
    int32_t count = 4;
    EXPECT_EQ(s.DoGetData(buffer, &count), 206);
    EXPECT_EQ(count, 0);
    ASSERT_EQ(s.PutByte('z'), 0);
    EXPECT_EQ(s.GetSize(), 1);
    EXPECT_EQ(s.CloseReading(), 206);
    EXPECT_EQ(s.CloseWriting(false), 0);
    // Unshrunk, the engine gets the whole grown block: 1 + 1,024 bytes.
    EXPECT_EQ(Recorder().setFieldData.size(), 1025u);
    EXPECT_EQ(LastStore()->valueLength, 1);

    ASSERT_EQ(s.OpenWriting(), 0);
    s.PutByte('y');
    EXPECT_EQ(s.CloseWriting(true), 0);
    EXPECT_EQ(Recorder().setFieldData, std::vector<uint8_t>{'y'});
    EXPECT_EQ(s.GetPos(), -1);
}

TEST_F(VRecordStreamTest, LargeDataGoesWithSizeMinusOne) {
    VRecordStream s(1, 4, false);
    ASSERT_EQ(s.OpenWriting(), 0);
    const std::vector<uint8_t> data(40000, 0x5A);
    ASSERT_EQ(s.PutData(data.data(), int32_t(data.size())), 0);
    EXPECT_EQ(s.CloseWriting(true), 0);
    ASSERT_TRUE(LastStore());
    EXPECT_EQ(LastStore()->valueLength, -1);
    EXPECT_EQ(Recorder().setFieldData.size(), 40000u);
}

TEST_F(VRecordStreamTest, RefusedStoresAndGrowthFailures) {
    // A field that is no longer streamable: the data is disposed, 212.
    VRecordStream s(1, 2, false);
    ASSERT_EQ(s.OpenWriting(), 0);
    s.PutByte(1);
    const int32_t live = mac::LiveHandleCount();
    EXPECT_EQ(s.CloseWriting(true), 212);
    EXPECT_EQ(mac::LiveHandleCount(), live - 1);

    // A block that cannot grow: 203, and the stream refuses what follows.
    VRecordStream t(1, 1, false);
    ASSERT_EQ(t.OpenWriting(), 0);
    {
        mac::ScopedAllocationFailure fail(1);
        EXPECT_EQ(t.PutByte(1), 203);
    }
    EXPECT_EQ(t.PutByte(2), 203);
    EXPECT_EQ(t.GetPos(), -1);
    EXPECT_EQ(t.CloseWriting(true), 203);

    // Sizes are changed only while writing.
    VRecordStream r(1, 1, false);
    ASSERT_EQ(r.OpenReading(), 0);
    EXPECT_EQ(r.SetSize(10), 207);
    EXPECT_EQ(r.PutByte(1), 205);
}

TEST_F(VRecordStreamTest, DestroyingAReadingStreamLeavesTheRecordsData) {
    {
        VRecordStream s(1, 1, false);
        ASSERT_EQ(s.OpenReading(), 0);
        ASSERT_EQ(fRecordData.size(), 1u);
        EXPECT_NE(mac::HGetState(fRecordData[0]) & mac::kHandleLocked, 0);
    }
    const Handle record = fRecordData[0];
    ASSERT_TRUE(mac::IsValidHandle(record));
    EXPECT_EQ(mac::HGetState(record) & mac::kHandleLocked, 0);
    EXPECT_EQ(test_support::HandleBytes(record), (std::vector<uint8_t>{'a', 'b', 'c', 'd'}));
}

}  // namespace
