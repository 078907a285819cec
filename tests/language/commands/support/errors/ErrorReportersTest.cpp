// The error texts, the dialog's form choice, and what the reporters record
// with the dialogs on and off, headless (every dialog ends cancelled).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/ResourceStrings.h"
#include "language/commands/support/errors/ErrorReporters.h"
#include "language/values/ActionErrors.h"
#include "language/values/RuntimeErrors.h"
#include "platform/toolbox/Memory.h"

namespace {

// Turns a length-prefixed string into a std::string: p[0] holds the count and the characters start
// at p + 1, so {1, 'x'} gives "x". No terminator is looked for.
std::string Str(const uint8_t* p) { return std::string(reinterpret_cast<const char*>(p + 1), p[0]); }

// The buffer holds the length byte and up to 255 characters. It starts zeroed, so an item for
// which nothing is written reads back as an empty string.
std::string Item(int16_t list, int16_t item) {
    uint8_t s[256] = {};
    GetResourceString(s, list, item);
    return Str(s);
}

std::string TextOf(int32_t code) {
    uint8_t s[256] = {};
    ErrorCodeToText(code, s);
    return Str(s);
}

// The hooks, the dialog switch and the pending error outlive a single test, so they are reset on
// both sides of each one. Only TearDown clears the pending error; a test that needs it clear
// partway through does that itself.
class ErrorReporters : public ::testing::Test {
protected:
    void SetUp() override { ResetErrorReporters(); }
    void TearDown() override {
        ResetErrorReporters();
        lang::ClearPendingRuntimeError();
    }
};

TEST_F(ErrorReporters, ErrorCodesChooseTheirListAndItem) {
    // Checked first because the next comparison would also hold with an empty item, as "12345" on
    // both sides.
    EXPECT_FALSE(Item(90, 1).empty());
    EXPECT_EQ(TextOf(12345), Item(90, 1) + "12345");
    struct Case {
        int32_t code;
        int16_t list, item;
    } cases[] = {{9912, 90, 96}, {-9912, 90, 96}, {9930, 90, 88},  {43, 90, 9},     {-43, 90, 9},
                 {108, 90, 23},  {9760, 196, 12}, {9759, 600, 10}, {9850, 14903, 2}};
    for (const Case& c : cases) EXPECT_EQ(TextOf(c.code), Item(c.list, c.item)) << c.code;
    // 9851 to 9869: item 3 of list 14903 with its placeholder filled.
    const std::string pattern = Item(14903, 3);
    // replace() throws when given npos, so the assertion has to stop the test first. The
    // placeholder is two characters long and takes the code's distance from 9850: 9855 gives "5".
    const size_t at = pattern.find('%');
    ASSERT_NE(at, std::string::npos);
    std::string expected = pattern;
    expected.replace(at, 2, "5");
    EXPECT_EQ(TextOf(9855), expected);
}

// Two independent choices make up the name: a third text of non-zero length picks Runtime over
// Action, and code 9999 of either sign adds the "1".
TEST_F(ErrorReporters, TheFormDependsOnTheThirdTextAndTheAddSegmentCode) {
    const uint8_t none[1] = {0};
    const uint8_t some[2] = {1, 'x'};
    EXPECT_STREQ(ErrorDialogFormName(none, -9999), "ErrorAction1");
    EXPECT_STREQ(ErrorDialogFormName(none, 9999), "ErrorAction1");
    EXPECT_STREQ(ErrorDialogFormName(some, -9999), "ErrorRuntime1");
    EXPECT_STREQ(ErrorDialogFormName(none, -43), "ErrorAction");
    EXPECT_STREQ(ErrorDialogFormName(some, 12), "ErrorRuntime");
}

TEST_F(ErrorReporters, HeadlessTheDialogAnswersFalse) {
    const uint8_t text[6] = {5, 'S', 'a', 'v', 'e', '!'};
    EXPECT_FALSE(RunErrorDialog(text, nullptr, nullptr, -43));
    ErrorReportHooks hooks;
    hooks.silentErrors = [] { return true; };
    SetErrorReportHooks(hooks);
    EXPECT_FALSE(RunErrorDialog(text, nullptr, nullptr, -43));
}

TEST_F(ErrorReporters, TheCodeIsRecordedWithTheDialogsOnOrOff) {
    // Static, so that the hook's lambda can write to it without a capture. It keeps its value if
    // the test is run again in the same process, hence the separate assignment.
    static int32_t sLast;
    sLast = 0;
    ErrorReportHooks hooks;
    hooks.errorHandlerInstalled = [] { return true; };
    hooks.setLastError = [](int32_t code) { sLast = code; };
    SetErrorReportHooks(hooks);
    for (int16_t on : {int16_t(1), int16_t(0)}) {
        SetErrorDialogsOn(on);
        lang::ClearPendingRuntimeError();
        // The pending error is not cleared between the next three reports, so the checks also show
        // that a later code replaces an earlier one: -43, then -9999, then -36.
        ReportActionError(22, -43);
        EXPECT_EQ(lang::PendingRuntimeError(), -43) << on;
        EXPECT_EQ(sLast, -43);
        ReportDatabaseError(22, 9999, 1, 3, true);
        EXPECT_EQ(lang::PendingRuntimeError(), -9999);  // 9999 is recorded as -9999
        ShowActionErrorSetCode(5, -36);
        EXPECT_EQ(lang::PendingRuntimeError(), -36);
        // The show-only reporters record nothing.
        lang::ClearPendingRuntimeError();
        ShowActionErrorDialog(5, -36);
        ShowActionErrorWithNumber(5, -36, 4);
        EXPECT_EQ(lang::PendingRuntimeError(), 0);
    }
}

// A database error marks its record damaged for the damage codes, the
// damaged-file code and the lock codes, unless quiet; a lock code first
// updates the process's locked-record state; a record number outside the
// table, or none, is never marked.
TEST_F(ErrorReporters, ADatabaseErrorMarksOnlyAStoredRecordDamaged) {
    static std::vector<std::pair<int16_t, int32_t>> sMarked;
    static std::vector<std::pair<int16_t, int16_t>> sLockStates;
    sMarked.clear();
    sLockStates.clear();
    ErrorReportHooks hooks;
    hooks.markRecordDamaged = [](int16_t table, int32_t record) { sMarked.emplace_back(table, record); };
    hooks.updateLockedState = [](int16_t code, int16_t table) { sLockStates.emplace_back(code, table); };
    SetErrorReportHooks(hooks);
    SetErrorDialogsOn(0);
    struct Case {
        int32_t code;
        int32_t record;
        bool quiet;
        bool marked;
        bool lockState;
    };
    // Marking and the lock state vary separately. -10500 marks without touching the lock state,
    // while -10503 updates the lock state without marking. For -10502, being quiet or having
    // record -1 stops the marking but not the update. -10499 lies just outside the range and does
    // neither.
    const Case cases[] = {
        {-10500, 7, false, true, false},  {-10502, 7, false, true, true},   {-10504, 7, false, true, true},
        {-10501, 7, false, true, true},   {-39, 7, false, true, false},     {-10502, 7, true, false, true},
        {-10503, 7, false, false, true},  {-10502, -1, false, false, true}, {-43, 7, false, false, false},
        {-10499, 7, false, false, false}, {9999, 7, false, false, false},
    };
    for (const Case& c : cases) {
        sMarked.clear();
        sLockStates.clear();
        ReportDatabaseError(22, c.code, 2, c.record, c.quiet);
        EXPECT_EQ(sMarked.size(), c.marked ? 1u : 0u) << c.code << " " << c.record;
        // EXPECT_EQ does not end the test, and front() on an empty vector is undefined, so
        // emptiness is tested again here.
        if (c.marked && !sMarked.empty()) {
            EXPECT_EQ(sMarked.front(), std::make_pair(int16_t(2), c.record));
        }
        EXPECT_EQ(sLockStates.size(), c.lockState ? 1u : 0u) << c.code;
        if (c.lockState && !sLockStates.empty()) {
            // The two hooks order their arguments differently: this one gets the code and then the
            // table, the marking hook the table and then the record.
            EXPECT_EQ(sLockStates.front(), std::make_pair(int16_t(c.code), int16_t(2)));
        }
        EXPECT_EQ(lang::PendingRuntimeError(), c.code == 9999 ? -9999 : c.code) << c.code;
        lang::ClearPendingRuntimeError();
    }
}

TEST_F(ErrorReporters, TheLanguagesActionErrorsReachTheReporter) {
    // The call below enters through the language's own function, not the reporter used directly in
    // the other tests, so the reporters must be installed before it.
    InstallErrorReporters();
    lang::ReportActionError(lang::kActionMemory, -108);
    EXPECT_EQ(lang::PendingRuntimeError(), -108);
}

TEST_F(ErrorReporters, CompiledCodeErrorsStoreMinusTwentyThousandMinusTheCode) {
    // -20000 - 5 gives -20005. A negative code stores nothing, so -5 leaves 0, which proves
    // something only because the first result is cleared in between.
    ReportCompiledCodeError(5, nullptr, 0);
    EXPECT_EQ(lang::PendingRuntimeError(), -20005);
    lang::ClearPendingRuntimeError();
    ReportCompiledCodeError(-5, nullptr, 0);
    EXPECT_EQ(lang::PendingRuntimeError(), 0);
}

TEST_F(ErrorReporters, XsltOdbcAndHttpClientErrors) {
    ReportXsltError(false, 0, 1, 1);
    EXPECT_EQ(lang::PendingRuntimeError(), 0);
    ReportXsltError(true, 0, 3, 4);
    EXPECT_EQ(lang::PendingRuntimeError(), kXsltErrorCode);
    // A numbered ODBC error puts its text into the message handle.
    Handle message = mac::NewHandle(0);
    // The handle's size equals the item's character count, so the text is stored without a length
    // byte. The code stays positive here, unlike 9999 in a database error.
    ReportOdbcError(9903, message, "", 0);
    EXPECT_EQ(mac::GetHandleSize(message), int32_t(Item(49, 2).size()));
    EXPECT_EQ(lang::PendingRuntimeError(), 9903);
    ReportOdbcError(9900, 0, "HY000", 7);  // no message handle: an empty text
    mac::DisposeHandle(message);
    // The work handle keeps the composed text.
    Handle work = mac::NewHandle(0);
    const uint8_t text[] = "timeout";
    // The array has eight bytes with its terminator; passing 7 keeps the terminator out of the
    // composed text.
    ReportHttpClientError(1, 30, text, 7, work);
    const std::string composed(reinterpret_cast<const char*>(mac::HandleData(work)), size_t(mac::GetHandleSize(work)));
    EXPECT_EQ(composed, Item(94, 1) + " : timeout");
    mac::DisposeHandle(work);
}

// Accepting a damaged record's removal frees only its slot, and only in a
// transaction; headless nothing is removed.
TEST_F(ErrorReporters, ADamagedRecordIsNeverRemovedHeadless) {
    static int sFreed;
    sFreed = 0;
    ErrorReportHooks hooks;
    // With a transaction reported as open, the refusal must come from the dialog, which answers
    // false when headless. The error code is still recorded.
    hooks.inTransaction = [] { return true; };
    hooks.freeDamagedRecordSlot = [](int16_t, int32_t) { ++sFreed; };
    SetErrorReportHooks(hooks);
    EXPECT_FALSE(ReportDamagedRecordError(22, -10500, 1, 7));
    EXPECT_EQ(sFreed, 0);
    EXPECT_EQ(lang::PendingRuntimeError(), -10500);
}

// There is no result to compare, so the test passes if both calls return.
TEST_F(ErrorReporters, AListAlertWithAnEmptyItemShowsNothing) {
    ShowListAlert(31999, true, false);  // no such list: nothing shown, no crash
    ShowListAlert(90, false, true);
    SUCCEED();
}

}  // namespace
