// The request table the executor dispatches by, the table check, the
// requests the executor and the value family answer, and the run-time error
// word after every request.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/DateTimeText.h"
#include "engine/objects/EngineBlock.h"
#include "engine/process/ProcessRecords.h"
#include "language/enginecalls/EngineCallExecutor.h"
#include "language/enginecalls/EngineRequestTable.h"
#include "language/enginecalls/FormulaRequests.h"
#include "platform/toolbox/Memory.h"
#include "language/enginecalls/TextEditRecords.h"
#include "language/values/CommandLookups.h"
#include "language/values/LangValue.h"
#include "language/values/RuntimeErrors.h"
#include "platform/toolbox/ObjectRegistry.h"
#include "tests/support/ProcessHarness.h"

namespace {

// Every byte starts as 0x5A, so a field that a request writes, even with zero, stands out from one
// it left alone.
EngineFrame RowFilledFrame() {
    EngineFrame frame;
    std::memset(&frame.block, 0x5A, sizeof frame.block);
    return frame;
}

// Copies the block for a before-and-after comparison, with bytes 270, 271 and 399 blanked so that
// they never count as a difference. The error word has to be among them, because the bad-table
// test expects equal copies although the error has changed.
std::vector<uint8_t> RowBlockBytes(const EngineBlock& b) {
    std::vector<uint8_t> bytes(b.Bytes(), b.Bytes() + sizeof b);
    std::memset(bytes.data() + 270, 0, 2);
    bytes[399] = 0;
    return bytes;
}

void RowSetPascal(uint8_t* out, const char* text) {
    out[0] = uint8_t(std::strlen(text));
    std::memcpy(out + 1, text, out[0]);
}

std::string RowFromPascal(const uint8_t* text) { return std::string(reinterpret_cast<const char*>(text + 1), text[0]); }

TEST(EngineRequestTable, EveryNumberHasItsRowAndNothingOutside) {
    // The rows run from 1 to 607 without a gap. The null check is an ASSERT because the next line
    // reads through the row.
    for (int16_t n = 1; n <= 607; ++n) {
        const EngineRequestRow* row = FindEngineRequest(n);
        ASSERT_NE(row, nullptr) << n;
        EXPECT_EQ(row->number, n);
    }
    EXPECT_EQ(FindEngineRequest(0), nullptr);
    EXPECT_EQ(FindEngineRequest(608), nullptr);
    EXPECT_EQ(FindEngineRequest(-1), nullptr);
    EXPECT_EQ(FindEngineRequest(1)->name, "CreateRecord");
    EXPECT_TRUE(FindEngineRequest(96)->droppedWhenBusy);
    EXPECT_FALSE(FindEngineRequest(9)->droppedWhenBusy);
    EXPECT_EQ(FindEngineRequest(146)->tableCheck, TableCheck::kAllTables);
    EXPECT_EQ(FindEngineRequest(52)->family, RequestFamily::kIgnored);
}

// A bad table number answers 4001 before anything else happens.
TEST(EngineRequestTable, ABadTableNumberAnswers4001AndChangesNothing) {
    for (int16_t table : {int16_t(0), int16_t(1), int16_t(-1), int16_t(300)}) {
        // Requests are tried with both signs: a negative number is dispatched to the row of its
        // positive one, so -96 meets the table check of 96.
        for (int16_t request : {int16_t(1), int16_t(-2), int16_t(17), int16_t(-96)}) {
            EngineFrame frame = RowFilledFrame();
            frame.block.tableNumber = table;
            // Taken after the table number is set, so the copy also proves that the refused number
            // itself stays in the block.
            const std::vector<uint8_t> before = RowBlockBytes(frame.block);
            ExecuteEngineCall(request, &frame.block);
            // The unary plus makes a plain value of a packed field, as the test macros take their
            // arguments by reference and cannot bind to the field itself.
            EXPECT_EQ(+frame.block.error, kEngineCallBadTable) << request << " table " << table;
            EXPECT_EQ(RowBlockBytes(frame.block), before) << request;
        }
    }
    // 146 takes -1 for every table.
    EngineFrame frame = RowFilledFrame();
    frame.block.tableNumber = -1;
    ExecuteEngineCall(-146, &frame.block);
    EXPECT_EQ(+frame.block.error, 0);
    // Zero is still refused, so kAllTables adds -1 to the accepted numbers and does not switch the
    // check off.
    frame.block.tableNumber = 0;
    ExecuteEngineCall(-146, &frame.block);
    EXPECT_EQ(+frame.block.error, kEngineCallBadTable);
}

TEST(EngineRequestTable, TheRunTimeErrorWordIsClearAfterEveryRequest) {
    // The range includes 0 and both 608s, which have no row, so the error word must be cleared for
    // unknown requests too.
    for (int32_t n = -608; n <= 608; ++n) {
        const int32_t request = n < 0 ? -n : n;
        // The requests that yield or end the process run elsewhere.
        if (request == 86 || request == 89 || request == 93 || request == 122 || request == 148 || request == 361)
            continue;
        // The semaphore requests run outside the frame and leave the
        // engine's state as it came.
        if (request >= 602 && request <= 604) continue;
        // 591 hands its caller a new object to free.
        if (request == 591) continue;
        EngineFrame frame;
        // The error is planted again for every request; without it the word would be 0 from the
        // previous round and the check would prove nothing.
        lang::SetPendingRuntimeError(55);
        ExecuteEngineCall(int16_t(n), &frame.block);
        ASSERT_EQ(lang::PendingRuntimeError(), 0) << n;
        // 116 hands its caller a new text-edit record, even after an error.
        if (request == 116) DisposeTextEditRecord(frame.block.handle);
        // 112 and 145 hand their caller the names, 442 the names and ids.
        if (request == 112 || request == 145 || request == 442) mac::DisposeHandle(frame.block.handle);
        // Request 442 answers two handles, the second one as a number in param1, and the caller
        // owns both.
        if (request == 442) mac::DisposeHandle(Handle(uint32_t(frame.block.param1)));
    }
}

// The defaults show only while no century has been set, so they are read first. The answers come
// in the reverse order of the setter's arguments: SetDefaultCentury(20, 50) gives 50 in param1 and
// 20 in param2.
TEST(EngineCallOwnRequests, CenturyWithoutASettingAnswers30And19) {
    EngineFrame frame = RowFilledFrame();
    ExecuteEngineCall(-531, &frame.block);
    EXPECT_EQ(+frame.block.error, 0);
    EXPECT_EQ(+frame.block.param1, 30);
    EXPECT_EQ(+frame.block.param2, 19);
    SetDefaultCentury(20, 50);
    ExecuteEngineCall(531, &frame.block);
    EXPECT_EQ(+frame.block.param1, 50);
    EXPECT_EQ(+frame.block.param2, 20);
}

// A shell request is unknown while no hook is set, and also when the hook returns false, as it
// does here for 20. Only a true return gives error 0 and keeps what the hook wrote.
TEST(EngineCallShellRequests, AnswerThroughTheShellsTableElseMinusOne) {
    EngineFrame frame = RowFilledFrame();
    ExecuteEngineCall(-592, &frame.block);
    EXPECT_EQ(+frame.block.error, kEngineCallUnknown);
    EngineCallHooks hooks;
    hooks.shellRequest = [](int16_t request, EngineBlock& b) {
        if (request != 592) return false;
        b.param1 = 77;
        return true;
    };
    SetEngineCallHooks(hooks);
    ExecuteEngineCall(-592, &frame.block);
    EXPECT_EQ(+frame.block.error, 0);
    EXPECT_EQ(+frame.block.param1, 77);
    ExecuteEngineCall(-20, &frame.block);
    EXPECT_EQ(+frame.block.error, kEngineCallUnknown);
}

TEST(EngineCallValues, FormatValueByKind) {
    EngineFrame frame;
    EngineBlock& b = frame.block;
    b.param1 = 4;
    b.day = 5;
    b.month = 3;
    b.year = 2001;
    b.param2 = 4;
    ExecuteEngineCall(-47, &b);
    const std::string asFour = RowFromPascal(b.stringValue);
    // Formats 4 and 7 must give the same date text. They are compared with each other rather than
    // with a fixed string, and the check for empty text keeps two blank answers from passing.
    b.param2 = 7;
    ExecuteEngineCall(-47, &b);
    EXPECT_EQ(asFour, RowFromPascal(b.stringValue));
    EXPECT_FALSE(asFour.empty());
    b.param1 = 9;
    b.longValue = -1234;
    // stringValue carries the number format in and the text out, so the date left there by the
    // last call has to be cleared first.
    b.stringValue[0] = 0;  // no number format
    ExecuteEngineCall(-47, &b);
    EXPECT_EQ(RowFromPascal(b.stringValue), "-1234");
    // An unknown kind and the 8-byte integer leave the text alone.
    for (int32_t kind : {25, 3}) {
        RowSetPascal(b.stringValue, "kept");
        b.param1 = kind;
        ExecuteEngineCall(-47, &b);
        EXPECT_EQ(RowFromPascal(b.stringValue), "kept");
    }
}

// param1 picks the field that receives the result: 9 fills longValue, 8 shortValue and 1
// realValue. The source text stays in stringValue, so the second call evaluates "70000" again
// without setting it.
TEST(EngineCallValues, EvaluateTextIntoTheSlotOfTheKind) {
    EngineFrame frame;
    EngineBlock& b = frame.block;
    RowSetPascal(b.stringValue, "70000");
    b.param1 = 9;
    ExecuteEngineCall(-61, &b);
    EXPECT_EQ(+b.longValue, 70000);
    b.param1 = 8;
    ExecuteEngineCall(-61, &b);
    // 70000 less 65536 leaves 4464 in the short.
    EXPECT_EQ(+b.shortValue, int16_t(70000));  // cut to 16 bits
    RowSetPascal(b.stringValue, "2.5");
    b.param1 = 1;
    ExecuteEngineCall(-61, &b);
    EXPECT_DOUBLE_EQ(double(b.realValue), 2.5);
}

// One block serves all the steps, so each step sets the fields it needs and relies on nothing left
// by the step before.
TEST(EngineCallValues, NamesAggregatesAndVariablesByRegistryId) {
    EngineFrame frame = RowFilledFrame();
    EngineBlock& b = frame.block;
    b.shortValue = 0;
    ExecuteEngineCall(-507, &b);
    EXPECT_EQ(b.stringValue[0], 0);
    // 506 finds the command that 507 names; an unknown name gives 0.
    for (int16_t command : {int16_t(1), int16_t(46), int16_t(300)}) {
        b.shortValue = command;
        ExecuteEngineCall(-507, &b);
        ASSERT_GT(b.stringValue[0], 0) << command;
        // The extra byte is the length in front of the text; with it the name goes straight from
        // the output of 507 to the input of 506.
        std::memcpy(b.name, b.stringValue, size_t(b.stringValue[0]) + 1);
        ExecuteEngineCall(-506, &b);
        EXPECT_EQ(+b.param1, command) << RowFromPascal(b.name);
    }
    RowSetPascal(b.name, "No such command");
    ExecuteEngineCall(-506, &b);
    EXPECT_EQ(+b.param1, 0);
    // 117 and 508 number a project method by its name alike.
    static Handle sMethods;
    // Two zeroed entries, with the name written into the second. Methods are numbered from 1, so
    // "Triage" must be found as 2. The handle is static so that the lambda can return it without a
    // capture.
    sMethods = mac::NewHandleClear(2 * lang::kMethodEntrySize);
    // Seven bytes are the length 6 and the six letters. The hex escape ends at the T only because
    // T is no hex digit; a name beginning with A to F would be read as part of it.
    std::memcpy(mac::HandleData(sMethods) + lang::kMethodEntrySize + lang::kMethodOffName, "\x06Triage", 7);
    lang::SetMethodSource({[] { return sMethods; }, [] { return int16_t(2); }, nullptr});
    for (int16_t request : {int16_t(117), int16_t(508)}) {
        RowSetPascal(b.name, "Triage");
        ExecuteEngineCall(int16_t(-request), &b);
        EXPECT_EQ(+b.param1, 2) << request;
        RowSetPascal(b.name, "Discharge");
        ExecuteEngineCall(int16_t(-request), &b);
        EXPECT_EQ(+b.param1, 0) << request;
    }
    lang::BuildMethodIndexes(false);
    // The source is taken out before its handle is disposed, because its lambda would otherwise go
    // on returning a dead handle.
    lang::SetMethodSource({});
    mac::DisposeHandle(sMethods);
    // 510 outside 1 to 4 runs nothing and answers 0.
    static int sRuns;
    // Set here and not only at the definition, so that a repeated run in the same process starts
    // from 0 again.
    sRuns = 0;
    EngineCallHooks hooks;
    hooks.runAggregate = [](int16_t command, int16_t, int16_t, double* result) {
        ++sRuns;
        *result = command * 10.0;
        return true;
    };
    SetEngineCallHooks(hooks);
    b.param1 = 5;
    ExecuteEngineCall(-510, &b);
    // The count is needed beside the result: an answer of 0.0 alone would not show that the hook
    // was never called.
    EXPECT_EQ(sRuns, 0);
    EXPECT_DOUBLE_EQ(double(b.realValue), 0.0);
    b.param1 = 2;
    ExecuteEngineCall(-510, &b);
    EXPECT_EQ(sRuns, 1);
    // The hook gives command * 10.0, so 20.0 proves that param1 reached it as 2.
    EXPECT_DOUBLE_EQ(double(b.realValue), 20.0);
    // A registry id that names no language value answers an error.
    for (int16_t request : {int16_t(125), int16_t(126)}) {
        b.handle = 0x7FFF0001u;
        RowSetPascal(b.name, "vText");
        ExecuteEngineCall(int16_t(-request), &b);
        EXPECT_EQ(+b.error, kEngineCallUnknown) << request;
    }
}

}  // namespace

namespace {

// A handle that names nothing is refused before anything reads it.
TEST(EngineCallValues, DamagedTokenHandlesAnswerAnError) {
    for (uint32_t damaged : {0x00012345u, 0xDEADBEEFu}) {
        EngineFrame frame;
        frame.block.handle = damaged;
        ExecuteEngineCall(-162, &frame.block);
        EXPECT_EQ(+frame.block.error, -50);
        frame.block.param1 = int32_t(damaged);
        ExecuteEngineCall(-185, &frame.block);
        EXPECT_EQ(+frame.block.error, -109);
        EXPECT_EQ(uint32_t(frame.block.handle), 0u);
        // Set again so that 116 gets the damaged number whatever 185 left in param1.
        frame.block.param1 = int32_t(damaged);
        ExecuteEngineCall(-116, &frame.block);
        EXPECT_NE(+frame.block.error, 0);
        // An empty text-edit record all the same.
        TextEditRecord record{};
        // Even after an error, 116 leaves a readable record in handle with no text, and the caller
        // has to dispose it.
        ASSERT_TRUE(ReadTextEditRecord(frame.block.handle, &record));
        EXPECT_EQ(+record.text, 0u);
        DisposeTextEditRecord(frame.block.handle);
    }
}

TEST(EngineCallValues, TokensBecomeTheTextOfANewTextEditRecord) {
    FormulaRuntime runtime;
    // Stands in for the real conversion: it ignores the tokens, makes a new text handle and
    // returns 0 for success. The test does not dispose that text itself, since it becomes part of
    // the record.
    runtime.detokenize = [](Handle, Handle* text) {
        *text = mac::NewHandle(3);
        std::memcpy(mac::HandleData(*text), "a+b", 3);
        return int16_t(0);
    };
    SetFormulaRuntime(runtime);
    const Handle tokens = mac::NewHandleClear(8);
    EngineFrame frame;
    frame.block.param1 = int32_t(tokens);
    ExecuteEngineCall(-116, &frame.block);
    EXPECT_EQ(+frame.block.error, 0);
    TextEditRecord record{};
    ASSERT_TRUE(ReadTextEditRecord(frame.block.handle, &record));
    EXPECT_EQ(+record.textLength, 3);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(mac::HandleData(record.text)), 3), "a+b");
    // Rectangles are stored as top, left, bottom, right, so index 3 is the right edge.
    EXPECT_EQ(+record.viewRect[0], 10);  // top
    EXPECT_EQ(+record.viewRect[1], 5);   // left
    EXPECT_EQ(+record.destRect[3], 50);  // right
    DisposeTextEditRecord(frame.block.handle);
    mac::DisposeHandle(tokens);
    // An empty runtime is put back so that later tests do not get "a+b" for their tokens.
    SetFormulaRuntime(FormulaRuntime());
}

}  // namespace

namespace {

TEST(EngineCallServices, BlockCodecsRefuseIdsThatNameNoBuffer) {
    // manyToOne selects the direction, and both must refuse alike, with error -1 and a longValue
    // of 0.
    for (uint8_t compress : {uint8_t(1), uint8_t(0)}) {
        EngineFrame frame;
        frame.block.handle = 1;
        frame.block.manyToOne = compress;
        frame.block.param1 = 0x7FFF0011;
        frame.block.param2 = 16;
        frame.block.param3 = 0x7FFF0012;
        frame.block.param4 = 16;
        ExecuteEngineCall(-441, &frame.block);
        EXPECT_EQ(+frame.block.error, -1) << int(compress);
        EXPECT_EQ(+frame.block.longValue, 0);
    }
}

}  // namespace

namespace {

TEST(EngineCallOwnRequests, WindowHandlesNameTheLayersWindows) {
    EngineFrame frame;
    frame.block.handle = 0;
    ExecuteEngineCall(-161, &frame.block);
    EXPECT_EQ(+frame.block.error, 0);
    // Handle 0 asks for the current window, while a handle that is not 0, such as 42 below, comes
    // back unchanged.
    EXPECT_EQ(uint32_t(frame.block.handle), uint32_t(frame.block.param1));  // no window: the port's, 0
    frame.block.handle = 42;
    ExecuteEngineCall(-161, &frame.block);
    EXPECT_EQ(uint32_t(frame.block.handle), 42u);
}

}  // namespace

namespace {

TEST(EngineCallOwnRequests, DefaultTableIsZeroWithoutAProcess) {
    EngineFrame frame;
    // The 9 is there to be overwritten: the 0 afterwards must come from the request and not from a
    // fresh block.
    frame.block.tableNumber = 9;
    ExecuteEngineCall(-523, &frame.block);
    EXPECT_EQ(+frame.block.error, 0);
    EXPECT_EQ(+frame.block.tableNumber, 0);
    ProcessHarness harness;
    // Static because the launched code captures nothing and runs later, inside the harness. -1
    // means no answer yet, so it is set before the launch and RunUntil waits for it to change.
    static int16_t sAnswer;
    sAnswer = -1;
    harness.Launch([] {
        // Request 523 reads the record of the process that calls it, so the table is set and asked
        // for in the same process.
        CurrentProcessRecord()->defaultTable = 3;
        EngineFrame inProcess;
        ExecuteEngineCall(523, &inProcess.block);
        sAnswer = inProcess.block.tableNumber;
    });
    ASSERT_TRUE(harness.RunUntil([] { return sAnswer != -1; }));
    EXPECT_EQ(sAnswer, 3);
}

}  // namespace
