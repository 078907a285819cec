// The selection, report and array-sort request objects over a recording
// engine: the 504 request block and its answer read within its size, the
// fields and tags of the report requests and what a refusing engine leaves,
// and the records of arrays sorted together.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/objects/EngineRequestObjects.h"
#include "platform/toolbox/ByteOrder.h"
#include "platform/toolbox/FourCharCode.h"
#include "tests/support/HandleBytes.h"
#include "tests/support/RecordingEngine.h"
#include "tests/support/ToolboxTexts.h"

namespace {

using namespace lang;
using test_support::AnsiText;
using test_support::HandleBytes;
using test_support::MakeHandle;

class RequestObjectsTest : public recording_engine::RecordingEngineTest {
protected:
    // The requests sent with the number, in order.
    std::vector<EngineBlock> SentWith(int16_t request) {
        // The blocks are copied out, so a vector already returned does not change when more
        // requests are sent.
        std::vector<EngineBlock> out;
        for (const auto& s : SentRequests())
            if (s.request == request) out.push_back(s.block);
        return out;
    }
};

// An answer of 504 with one entry per (type, count, elements).
Handle ResultOf(const std::vector<std::tuple<uint8_t, uint32_t, Handle>>& arrays) {
    // The layout is a 2-byte number of arrays, then 10 bytes per entry with the type at 0, the
    // count at 2 and the handle at 6. The first entry starts at 2, so its count is at 4 and its
    // handle at 8. The handles are stored as they are, so the answer owns the element blocks and
    // DisposeResult frees them with it.
    std::vector<uint8_t> bytes(2 + 10 * arrays.size());
    mac::StoreLE16(bytes.data(), uint16_t(arrays.size()));
    for (size_t i = 0; i < arrays.size(); ++i) {
        mac::StoreLE16(bytes.data() + 2 + 10 * i, std::get<0>(arrays[i]));
        mac::StoreLE32(bytes.data() + 4 + 10 * i, std::get<1>(arrays[i]));
        mac::StoreLE32(bytes.data() + 8 + 10 * i, std::get<2>(arrays[i]));
    }
    return MakeHandle(bytes);
}

TEST_F(RequestObjectsTest, FieldEntriesOfTheRequestBlock) {
    VSelectionToArrayRequest request(3);
    EXPECT_EQ(request.GetFieldCount(), 0);
    request.AddField(3, 1);
    request.AddField(4, 7);
    EXPECT_EQ(request.GetFieldCount(), 2);
    // Eight bytes for the range come first, still zero before Execute, then table 3 and the count
    // 2, then each field with its second argument. That makes 12 + 2 * 4 = 20 bytes.
    EXPECT_EQ(HandleBytes(request.GetFieldBlock()),
              (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 2, 0, 3, 0, 1, 0, 4, 0, 7, 0}));
    // Fields belong to the table they were added for, so setting a table drops the block and the
    // count restarts at 0.
    request.SetTable(5);
    EXPECT_EQ(request.GetFieldCount(), 0);
    EXPECT_EQ(request.GetFieldBlock(), 0u);
    {
        // When the allocation fails, the count must stay at 0 rather than announce a field that
        // has no block behind it.
        mac::ScopedAllocationFailure fail(1);
        request.AddField(5, 1);
    }
    EXPECT_EQ(request.GetFieldCount(), 0);
}

TEST_F(RequestObjectsTest, ExecuteSendsTheRangeAndAdoptsTheAnswer) {
    VSelectionToArrayRequest request(2);
    request.AddField(2, 1);
    std::vector<uint8_t> seen;
    const Handle answer = ResultOf({{kKindLongintArray, 2, MakeHandle(std::vector<uint8_t>(12, 0))}});
    Recorder().answers[504] = [&](EngineBlock& b) {
        const uint8_t* p = mac::PointerFromId<uint8_t>(b.handle);
        ASSERT_NE(p, nullptr);
        // b.handle still names the request's own block here, so its bytes must be copied before
        // the next line puts the answer in its place.
        seen.assign(p, p + 16);
        b.handle = answer;
    };
    const Handle result = request.Execute(5, 10);
    EXPECT_EQ(result, answer);
    // A failing ASSERT in the lambda returns from the lambda alone, so the size is checked before
    // seen is read.
    ASSERT_EQ(seen.size(), 16u);
    EXPECT_EQ(mac::LoadLE32(seen.data()), 5u);
    EXPECT_EQ(mac::LoadLE32(seen.data() + 4), 10u);
    VSelectionToArrayRequest::DisposeResult(result);

    // This answer leaves the request's block in b.handle, so Execute has to look at the error and
    // return 0 instead of handing that block out as a result.
    Recorder().answers[504] = [](EngineBlock& b) { b.error = 4003; };
    EXPECT_EQ(request.Execute(0, 0), 0u);
}

TEST_F(RequestObjectsTest, ResultsAreReadWithinTheAnswer) {
    const Handle texts = MakeHandle(std::vector<uint8_t>(3 * 6, 0));
    const Handle t1 = MakeHandle({'a'});
    // Element 1 begins at 6, after element 0, with its length at 6 and its text handle at 8.
    mac::StoreLE16(mac::HandleData(texts) + 6, 1);
    mac::StoreLE32(mac::HandleData(texts) + 8, t1);
    const Handle longs = MakeHandle(std::vector<uint8_t>(3 * 4, 0));
    const Handle result = ResultOf({{kKindTextArray, 2, texts}, {kKindLongintArray, 2, longs}});
    // Offsets 12, 14 and 18 hold the second array's type, count and handle.
    EXPECT_EQ(mac::LoadLE16(mac::HandleData(result) + 12), kKindLongintArray);
    LangValue array;
    array.MakeUndefined();
    // A stale current element, to show that GetResult sets it back to 0.
    array.SetI16(kOffArrayCurrent, 9);
    uint8_t type = 0;
    ASSERT_TRUE(VSelectionToArrayRequest::GetResult(result, 2, &type, array));
    EXPECT_EQ(type, kKindLongintArray);
    EXPECT_EQ(array.I32(kOffArrayCount), 2);
    EXPECT_EQ(array.HandleAt(kOffArrayBlock), longs);
    EXPECT_EQ(array.I16(kOffArrayCurrent), 0);
    EXPECT_FALSE(VSelectionToArrayRequest::GetResult(result, 3, &type, array));
    // An answer that announces more arrays than it holds is read as far as it goes.
    mac::StoreLE16(mac::HandleData(result), 40);
    EXPECT_FALSE(VSelectionToArrayRequest::GetResult(result, 3, &type, array));
    const int32_t live = mac::LiveHandleCount();
    VSelectionToArrayRequest::DisposeResult(result);
    EXPECT_EQ(mac::LiveHandleCount(), live - 4);  // the answer, two element blocks, one text
    VSelectionToArrayRequest::DisposeResult(0);
}

TEST_F(RequestObjectsTest, ReportRequestsCarryTheirTags) {
    Recorder().answers[526] = [](EngineBlock& b) { b.handle = 77; };
    VEngineReport report;
    report.SetTable(4);
    report.ShowColumn(1, true);  // no report yet: nothing is sent
    EXPECT_TRUE(SentWith(530).empty());
    // The first column creates the report through 526 and then goes out with 527, so ShowColumn
    // has a report to work on from here.
    report.AddColumn(4, 2, 1, 0);
    EXPECT_EQ(report.GetReport(), 77u);
    ASSERT_EQ(SentWith(527).size(), 1u);
    EXPECT_EQ(SentWith(527)[0].fieldNumber, 2);
    EXPECT_EQ(uint32_t(SentWith(527)[0].handle), 77u);  // a copy: the field is not 4-aligned
    EXPECT_EQ(SentWith(527)[0].manyToOne, 1);
    report.ShowColumn(3, true);
    report.ShowColumn(3, false);
    report.SetColumnTotals(1, 2, 3);
    report.SetColumnTotals(1, 2, 9);
    report.SetRepeatedValues(2, true);
    report.SetReportTitle(0, 1, AnsiText("Visits"));
    // The six requests stand in call order: two from ShowColumn, two from SetColumnTotals, one for
    // the repeated values and one for the title.
    const std::vector<EngineBlock> options = SentWith(530);
    ASSERT_EQ(options.size(), 6u);
    EXPECT_EQ(uint32_t(options[0].param1), mac::FourCharCode("SHOW"));
    EXPECT_EQ(int32_t(options[0].param2), 3);
    EXPECT_EQ(uint32_t(options[1].param1), mac::FourCharCode("HIDE"));
    EXPECT_EQ(uint32_t(options[2].param1), mac::FourCharCode("STAT"));
    EXPECT_EQ(int32_t(options[2].param4), 8);
    EXPECT_EQ(int32_t(options[3].param4), 0);  // an unknown kind leaves it unset
    EXPECT_EQ(int32_t(options[4].param3), 1);
    EXPECT_EQ(recording_engine::PascalToString(options[5].name, 256), "Visits");
}

TEST_F(RequestObjectsTest, ARefusingEngineLeavesNoReport) {
    for (int16_t r : {519, 520, 521, 522, 526, 527, 530}) Recorder().answers[r] = [](EngineBlock& b) { b.error = -1; };
    {
        // The enclosing block ends the report's life before the sent requests are checked, so a
        // release sent by its destructor would be seen.
        VEngineReport report;
        EXPECT_FALSE(report.OpenReport());
        EXPECT_FALSE(report.LoadReport(1234, 1));
        EXPECT_EQ(report.GetReport(), 0u);  // never the caller's data
        VText text = AnsiText("kept");
        EXPECT_FALSE(report.GetReportText(text));
        // Adding a column tries to create the report first; with 526 refused there is still none.
        report.AddColumn(1, 1, 0, 0);
        EXPECT_EQ(report.GetReport(), 0u);
    }
    EXPECT_TRUE(SentWith(521).empty());  // nothing to release
}

TEST_F(RequestObjectsTest, ReportTextComesInAHandleThatIsFreed) {
    const Handle text = test_support::TextHandle("Total: 3");
    Recorder().answers[522] = [&](EngineBlock& b) { b.param1 = int32_t(text); };
    VEngineReport report;
    VText out;
    ASSERT_TRUE(report.GetReportText(out));
    EXPECT_EQ(test_support::Narrow(out), "Total: 3");
    // GetReportText disposes the engine's handle once the characters are copied, so the caller is
    // left with the text alone.
    EXPECT_FALSE(mac::IsValidHandle(text));
}

TEST_F(RequestObjectsTest, ArraySortRecords) {
    VArraySortList list;
    // With kScopeFromName the prefix picks the scope: "<>names" gives scope 2 and is stored as
    // "names", "$ages" gives scope 0. The order is reduced to its sign, so 5 becomes 1, -3 becomes
    // -1 and 0 stays 0.
    list.AddArraySort(AnsiText("<>names"), kScopeFromName, 5);
    list.AddArraySort(AnsiText("$ages"), kScopeFromName, -3);
    list.AddArraySort(AnsiText("ids"), kScopeProcess, 0);
    ASSERT_EQ(list.GetCount(), 3);
    EXPECT_EQ(list.GetAt(1).order, 1);
    EXPECT_EQ(list.GetAt(1).scope, 2u);
    EXPECT_EQ(recording_engine::PascalToString(list.GetAt(1).name, 32), "names");
    EXPECT_EQ(list.GetAt(2).order, -1);
    EXPECT_EQ(list.GetAt(2).scope, 0u);
    EXPECT_EQ(list.GetAt(3).order, 0);
    EXPECT_EQ(list.GetAt(3).scope, 1u);
    list.RemoveAllArraySorts();
    EXPECT_EQ(list.GetCount(), 0);
}

}  // namespace
