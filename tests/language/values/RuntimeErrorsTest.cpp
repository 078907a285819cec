// Tests of run-time errors: the first error wins, negative codes are stored
// as 1000 - code, the record-only paths, the dialog's choices through a
// scripted presenter, the messages from the string lists, the entry points
// for commands and methods, and a pending word of its own per process.
#include "language/values/RuntimeErrors.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/ResourceStrings.h"
#include "engine/process/ProcessRecords.h"
#include "language/values/RuntimeState.h"
#include "platform/toolbox/Resources.h"
#include "tests/support/PascalStrings.h"
#include "tests/support/ProcessHarness.h"
#include "tests/support/StringLists.h"
#include "tests/support/TempFolder.h"

namespace {

using test_support::PascalText;
using test_support::StringListBytes;

using namespace lang;

// What the scripted dialog saw and will answer.
struct Script {
    std::vector<ErrorDialogHit> hits;  // answered in turn, then kNothing
    size_t next = 0;
    int32_t opens = 0, closes = 0, steps = 0;
    std::string message, place;
    int32_t methodRef = 0, position = 0;
    bool trace = false;
    int32_t debuggerReason = 0;
    int32_t chainDepth = 0;
    bool failOpen = false;
    taskuser* stopAfterSteps = nullptr;  // sets its stop byte after 3 turns
};
// The presenter hooks are plain functions without a context argument, so what they see and answer
// lives in this global. SetUp replaces it whole, while InstallPresenter resets the hits, the turn
// counters and the debugger reason but leaves failOpen, stopAfterSteps and chainDepth as they
// were.
Script gScript;

bool Open(const uint8_t* message, int32_t methodRef, int32_t position, const uint8_t* place, bool trace) {
    ++gScript.opens;
    gScript.message = PascalText(message);
    gScript.place = PascalText(place);
    gScript.methodRef = methodRef;
    gScript.position = position;
    gScript.trace = trace;
    return !gScript.failOpen;
}
ErrorDialogHit Step() {
    ++gScript.steps;
    // The third turn sets the stop byte and still returns a hit, so the caller must look at the
    // byte after the step. If it did not, a dialog with no scripted answer would turn forever.
    if (gScript.stopAfterSteps && gScript.steps == 3) gScript.stopAfterSteps->stop = 1;
    return gScript.next < gScript.hits.size() ? gScript.hits[gScript.next++] : ErrorDialogHit::kNothing;
}
void Close() { ++gScript.closes; }
bool CompiledName(uint8_t* name, int32_t* number) {
    // Eight bytes are the length byte 7 and the seven letters; the C terminator is not part of a
    // Pascal string and is left out.
    std::memcpy(name, "\x07Invoice", 8);
    *number = 42;
    return true;
}
int32_t ChainDepth(uint32_t) { return gScript.chainDepth; }
void RequestDebugger(int32_t reason) { gScript.debuggerReason = reason; }

bool TableName(int16_t table, uint8_t* name) {
    // Table 3 is the one table with a name. Other numbers fail and leave the name buffer
    // unwritten, which lets the tests check that a message keeps its "^".
    if (table != 3) return false;
    std::memcpy(name,
                "\x08"
                "Invoices",
                9);
    return true;
}

// Each test gets a resource file of its own with known string lists, a current process record and
// cleared error state. No presenter is installed by SetUp, so a raise is recorded without a dialog
// until the test calls InstallPresenter.
class RuntimeErrors : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fFolder.Ok());
        const std::string path = fFolder.Join("errors.RSR");
        mac::CreateResourceFile(path);
        fFile = mac::OpenResourceFile(path);
        ASSERT_GT(fFile, 0);
        // The string lists are cached, so text read from an earlier test's file must be dropped
        // before this file's lists are used.
        ResetStringListCache();
        Add(kPositiveErrorList, 54, "Wrong kind of value for the array.");
        Add(kNegativeErrorList, 9986, "The table ^ is locked.");
        AddList(kExpectedTokensList, {"", "", "Expected: ", ".", ", "});
        AddList(kTokenNamesList, {"", "", "", "a number", "", "", "a name"});
        AddList(kCompiledPlaceList, {"", "", "Method: ", "Line: "});
        gScript = Script{};
        // A depth of 0 would switch off the trace choice, as the trace test shows, so the default
        // script starts with one call on the chain.
        gScript.chainDepth = 1;
        ClearPendingRuntimeError();
        SetEditRequestWord(0);
        ResetRuntimeState();
        SetTableNameSource(TableName);
        fRecord.handlerArmed = 0;
        SetCurrentProcessRecord(&fRecord);
    }
    void TearDown() override {
        // The record is a member of the fixture, so the global pointer to it has to go before the
        // fixture is destroyed. The hooks and words reset below are global too and would carry
        // over into the next test.
        SetCurrentProcessRecord(nullptr);
        SetRuntimeErrorPresenter(RuntimeErrorPresenter{});
        SetTableNameSource(nullptr);
        ClearPendingRuntimeError();
        ResetRuntimeState();
        mac::CloseResourceFile(fFile);
        ResetStringListCache();
    }
    // List id with items 1..index-1 empty and the text at index.
    void Add(int16_t list, int16_t index, const std::string& text) {
        // String list items count from 1: index 54 gives 53 empty items and the text as the 54th.
        // The index must be at least 1, since back() needs an element.
        std::vector<std::string> items(size_t(index), "");
        items.back() = text;
        AddList(list, items);
    }
    void AddList(int16_t list, const std::vector<std::string>& items) {
        // The lookup below searches the current file, so the fixture's file is made current first.
        // A list already there under the same id is removed and disposed of, which lets a test
        // replace a list halfway through.
        mac::UseResFile(fFile);
        if (Handle old = mac::GetResourceFromCurrentFile(kStringListType, list); old != 0) {
            mac::RemoveResourceFromFile(old);
            mac::DisposeHandle(old);
        }
        const std::vector<uint8_t> data = StringListBytes(items);
        Handle h = 0;
        // A failed assertion here returns from AddList alone; the calling test carries on without
        // the list.
        ASSERT_EQ(mac::PtrToHand(data.data(), &h, int32_t(data.size())), mac::noErr);
        const uint8_t noName[1] = {0};
        mac::AddResourceToFile(h, kStringListType, list, noName);
        // Without this reset a list replaced during a test could still be answered from the cache
        // with its old items.
        ResetStringListCache();
    }
    // Hits are answered in order, one for each dialog turn, and the counters restart here so that
    // a loop over cases can check exact numbers of turns and closes.
    void InstallPresenter(std::vector<ErrorDialogHit> hits) {
        gScript.hits = std::move(hits);
        gScript.next = 0;
        gScript.steps = gScript.opens = gScript.closes = 0;
        gScript.debuggerReason = 0;
        RuntimeErrorPresenter p;
        p.open = Open;
        p.step = Step;
        p.close = Close;
        p.compiledPlace = CompiledName;
        p.callChainDepth = ChainDepth;
        p.requestDebugger = RequestDebugger;
        SetRuntimeErrorPresenter(p);
    }

    TempFolder fFolder{"runtimeerrors"};
    int16_t fFile = 0;
    taskuser fRecord;
};

TEST_F(RuntimeErrors, StoredCodesAndTheFirstErrorWins) {
    struct Case {
        int16_t code;
        int16_t stored;
    };
    // The stored word is 16 bits wide: -9986 becomes 1000 + 9986 = 10986, but -32768 would give
    // 33768 and is held at 32767. Zero and positive codes pass unchanged.
    for (const Case c : {Case{0, 0}, Case{53, 53}, Case{-9986, 10986}, Case{-1000, 2000}, Case{-32768, 32767}})
        EXPECT_EQ(StoredErrorCode(c.code), c.stored) << c.code;

    // The arguments are the code, the table number, the method reference, the position in the
    // method (-1 for none), and the expected token bytes with their count. The result is the word
    // left pending, not the code passed in.
    EXPECT_EQ(RaiseRuntimeError(-9986, 0, 0, -1, nullptr, 0), 10986);
    EXPECT_EQ(PendingRuntimeError(), 10986);
    ClearPendingRuntimeError();

    EXPECT_EQ(RaiseRuntimeError(54, 0, 0, -1, nullptr, 0), 54);
    // The second raise returns 54, the error already pending, and its own 53 is dropped.
    EXPECT_EQ(RaiseRuntimeError(53, 0, 0, -1, nullptr, 0), 54);
    EXPECT_EQ(PendingRuntimeError(), 54);

    // A negative word stored directly is converted by the next raise.
    SetPendingRuntimeError(-5);
    // The pending -5 is turned into 1000 + 5 = 1005 and still counts as the first error, so 53 is
    // dropped here as well.
    EXPECT_EQ(RaiseRuntimeError(53, 0, 0, -1, nullptr, 0), 1005);
    EXPECT_EQ(PendingRuntimeError(), 1005);
}

TEST_F(RuntimeErrors, ProcessesThatMayNotShowTheDialogOnlyRecord) {
    InstallPresenter({ErrorDialogHit::kContinue});
    struct Case {
        uint8_t armed;
        uint8_t shows;
        uint16_t noDialog;
    };
    // Each case has a single reason to stay silent: an armed handler, a record that shows no
    // dialogs, or a nonzero no-dialog counter. Any one of them must be enough, and the error must
    // still be stored.
    for (const Case c : {Case{1, 1, 0}, Case{0, 0, 0}, Case{0, 1, 2}}) {
        fRecord.handlerArmed = c.armed;
        fRecord.showsDialogs = c.shows;
        fRecord.noDialogCounter = c.noDialog;
        ClearPendingRuntimeError();
        EXPECT_EQ(RaiseRuntimeError(-9986, 0, 7, 3, nullptr, 0), 10986);
        EXPECT_EQ(PendingRuntimeError(), 10986);
    }
    EXPECT_EQ(gScript.opens, 0);
    EXPECT_EQ(taskuser().showsDialogs, 1);  // a new record may show it

    // No presenter, or one that cannot open: recorded as well.
    fRecord.handlerArmed = 0;
    // The loop ended with a nonzero counter. All three fields are now set to allow a dialog, so
    // that the presenter is the sole reason none appears.
    fRecord.showsDialogs = 1;
    fRecord.noDialogCounter = 0;
    SetRuntimeErrorPresenter(RuntimeErrorPresenter{});
    ClearPendingRuntimeError();
    EXPECT_EQ(RaiseRuntimeError(54, 0, 0, -1, nullptr, 0), 54);
    InstallPresenter({ErrorDialogHit::kContinue});
    gScript.failOpen = true;
    ClearPendingRuntimeError();
    EXPECT_EQ(RaiseRuntimeError(54, 0, 0, -1, nullptr, 0), 54);
    // An open that fails must not leave the record marked as modal.
    EXPECT_EQ(fRecord.modal, 0);
}

TEST_F(RuntimeErrors, TheDialogsChoicesDecideWhetherTheErrorStaysPending) {
    struct Case {
        ErrorDialogHit hit;
        int16_t pending;
        uint16_t edit;
        int32_t debugger;
    };
    // Continue and trace drop the error, and trace also asks for the debugger with reason 2. Edit
    // keeps the error and sets the edit word, while closing keeps it and sets nothing.
    for (const Case c : {Case{ErrorDialogHit::kContinue, 0, 0, 0}, Case{ErrorDialogHit::kTrace, 0, 0, 2},
                         Case{ErrorDialogHit::kEdit, 10986, 1, 0}, Case{ErrorDialogHit::kClosed, 10986, 0, 0}}) {
        // The leading kNothing makes the first turn undecided, so the dialog has to loop once
        // more; hence the two steps and the single close expected below.
        InstallPresenter({ErrorDialogHit::kNothing, c.hit});
        ClearPendingRuntimeError();
        SetEditRequestWord(0);
        EXPECT_EQ(RaiseRuntimeError(-9986, 3, 12, 40, nullptr, 0), c.pending);
        EXPECT_EQ(PendingRuntimeError(), c.pending);
        EXPECT_EQ(EditRequestWord(), c.edit);
        EXPECT_EQ(gScript.debuggerReason, c.debugger);
        EXPECT_EQ(gScript.steps, 2);
        EXPECT_EQ(gScript.closes, 1);
        EXPECT_EQ(gScript.message, "The table Invoices is locked.");
        EXPECT_EQ(gScript.methodRef, 12);
        EXPECT_EQ(gScript.position, 40);
        EXPECT_EQ(fRecord.modal, 0);
    }
    // The stop byte ends a dialog that nobody answers; the error stays.
    InstallPresenter({});
    // This comes after InstallPresenter, whose zeroed step counter decides which turn sets the
    // byte.
    gScript.stopAfterSteps = &fRecord;
    ClearPendingRuntimeError();
    EXPECT_EQ(RaiseRuntimeError(54, 0, 0, -1, nullptr, 0), 54);
    EXPECT_EQ(gScript.steps, 3);
}

TEST_F(RuntimeErrors, TraceNeedsInterpretedCodeAndACallChain) {
    struct Case {
        bool compiled;
        uint32_t chain;
        int32_t depth;
        bool trace;
    };
    // The first case meets all three conditions: interpreted code, a nonzero call chain and a
    // depth above 0. Each later case breaks exactly one of them.
    for (const Case c :
         {Case{false, 9, 1, true}, Case{false, 0, 1, false}, Case{false, 9, 0, false}, Case{true, 9, 1, false}}) {
        InstallPresenter({ErrorDialogHit::kContinue});
        SetCompiledCodeLoaded(c.compiled);
        fRecord.callChain = c.chain;
        gScript.chainDepth = c.depth;
        ClearPendingRuntimeError();
        RaiseRuntimeError(54, 0, 0, -1, nullptr, 0);
        EXPECT_EQ(gScript.trace, c.trace);
    }
}

TEST_F(RuntimeErrors, MessagesComeFromTheStringLists) {
    uint8_t out[256];
    ComposeRuntimeErrorMessage(54, 0, nullptr, 0, out);
    EXPECT_EQ(PascalText(out), "Wrong kind of value for the array.");
    ComposeRuntimeErrorMessage(-9986, 3, nullptr, 0, out);
    EXPECT_EQ(PascalText(out), "The table Invoices is locked.");
    // Table 0 means no table, so the placeholder stays in the text. The same happens below for
    // table 5, whose name the source does not know.
    ComposeRuntimeErrorMessage(-9986, 0, nullptr, 0, out);
    EXPECT_EQ(PascalText(out), "The table ^ is locked.");
    ComposeRuntimeErrorMessage(-9986, 5, nullptr, 0, out);  // no name known
    EXPECT_EQ(PascalText(out), "The table ^ is locked.");
    // The negative list ends at item 9986, so this code has no text and the result is an empty
    // string, not leftover buffer content.
    ComposeRuntimeErrorMessage(-32768, 0, nullptr, 0, out);
    EXPECT_EQ(PascalText(out), "");

    const uint8_t expected[] = {4, 0, 7, 4};
    // Each byte is an item number in the token name list: 4 is "a number" and 7 is "a name". A
    // count of 3 covers the bytes 4, 0 and 7, so the last 4 is not read. The expected tokens
    // replace the error's own text.
    ComposeRuntimeErrorMessage(54, 0, expected, 3, out);  // the zero is skipped, the count holds
    EXPECT_EQ(PascalText(out), "Expected: a number, a name.");

    ComposeCompiledPlace(reinterpret_cast<const uint8_t*>("\x07Invoice"), 42, out);
    EXPECT_EQ(PascalText(out), "Method: Invoice\rLine: 42");
    // With an empty method name the whole place is empty, and the line number is not shown on its
    // own.
    ComposeCompiledPlace(reinterpret_cast<const uint8_t*>("\x00"), 42, out);
    EXPECT_EQ(PascalText(out), "");

    // Long token names stop at 255 characters.
    AddList(kTokenNamesList, {std::string(200, 'x'), std::string(200, 'y')});
    const uint8_t two[] = {1, 2};
    // "Expected: " takes 10 characters, the first name 200 and the separator 2, so 43 of the
    // second name fit before the limit of 255, the most a Pascal length byte can hold.
    ComposeRuntimeErrorMessage(54, 0, two, 2, out);
    EXPECT_EQ(out[0], 255);
}

TEST(RuntimeErrorSelection, AnEmptySelectionBecomesOneCharacter) {
    struct Case {
        int32_t length, start, end, wantStart, wantEnd;
    };
    // The switch to the character before comes ahead of the very end: in a text of 10, position 3
    // gives 3 to 4, but position 8 already gives 7 to 8. An empty text stays at 0 to 0.
    const Case cases[] = {
        {10, 3, 3, 3, 4},                      // the next character
        {10, 10, 10, 9, 10},                   // at the very end: the one before
        {10, 8, 8, 7, 8},    {0, 0, 0, 0, 0},  // nothing to select
        {10, 2, 5, 2, 5},                      // kept
    };
    for (const Case& c : cases) {
        int32_t start = c.start, end = c.end;
        ErrorLocationSelection(c.length, &start, &end);
        EXPECT_EQ(start, c.wantStart) << c.start;
        EXPECT_EQ(end, c.wantEnd) << c.start;
    }
}

TEST_F(RuntimeErrors, EntryPointsPlaceTheErrorInTheRunningMethod) {
    // One hit for each of the three raises below that open a dialog. Edit is used because it
    // leaves the error pending, where it can be checked.
    InstallPresenter({ErrorDialogHit::kEdit, ErrorDialogHit::kEdit, ErrorDialogHit::kEdit});
    RaiseErrorInMethod(53);  // no method runs
    RaiseErrorInCommand(53);
    EXPECT_EQ(PendingRuntimeError(), 0);
    EXPECT_EQ(gScript.opens, 0);

    SetRunningMethodRef(12);
    RaiseErrorInMethod(53);
    EXPECT_EQ(PendingRuntimeError(), 53);
    EXPECT_EQ(gScript.methodRef, 12);
    EXPECT_EQ(gScript.position, -1);

    ClearPendingRuntimeError();
    // The code is given as a positive number and negated before raising: 9986 becomes -9986 and is
    // stored as 10986.
    RaiseNegatedErrorInCommand(9986, 3);
    EXPECT_EQ(PendingRuntimeError(), 10986);
    EXPECT_EQ(gScript.message, "The table Invoices is locked.");

    // Compiled code: no method text, the compiled place instead.
    SetCompiledCodeLoaded(true);
    ClearPendingRuntimeError();
    RaiseErrorInCommand(54);
    EXPECT_EQ(PendingRuntimeError(), 54);
    // Method 12 is still set as running, yet compiled code passes 0, and the place text from the
    // compiledPlace hook stands in for it.
    EXPECT_EQ(gScript.methodRef, 0);
    EXPECT_EQ(gScript.place, "Method: Invoice\rLine: 42");
}

TEST_F(RuntimeErrors, AProcessCarryingTheForbidByteMayNotRun) {
    SetRunningMethodRef(3);
    EXPECT_TRUE(CheckProcessMayRun());
    EXPECT_EQ(PendingRuntimeError(), 0);
    fRecord.forbidsCommands = 1;
    EXPECT_FALSE(CheckProcessMayRun());
    EXPECT_EQ(PendingRuntimeError(), kErrCommandForbidden);
    // Without a current record there is no forbid byte to find, so the check lets the caller run.
    SetCurrentProcessRecord(nullptr);
    EXPECT_TRUE(CheckProcessMayRun());
}

TEST(RuntimeErrorsPerProcess, EachProcessHasItsOwnPendingError) {
    ClearPendingRuntimeError();
    ProcessHarness harness;
    // -1 marks a value not yet read. The pending words expected here are 0 or positive, so
    // RunUntil below can tell when the first process has finished.
    int16_t seenByB = -1, keptByA = -1;
    bool aRaised = false, bDone = false;
    harness.Launch([&] {
        RaiseRuntimeError(53, 0, 0, -1, nullptr, 0);
        aRaised = true;
        // The first process reads its word only after the second has raised 54. With one shared
        // word the second would have seen 53 on its first read, before its own raise.
        ProcessHarness::WaitUntil([&] { return bDone; });
        keptByA = PendingRuntimeError();
    });
    harness.Launch([&] {
        ProcessHarness::WaitUntil([&] { return aRaised; });
        seenByB = PendingRuntimeError();
        RaiseRuntimeError(54, 0, 0, -1, nullptr, 0);
        bDone = true;
    });
    ASSERT_TRUE(harness.RunUntil([&] { return keptByA != -1; }));
    EXPECT_EQ(seenByB, 0);
    EXPECT_EQ(keptByA, 53);
    EXPECT_EQ(PendingRuntimeError(), 0);  // the main fiber keeps its own
}

}  // namespace

namespace {

// The place object of the error dialog, as a form dialog would hold it.
class RecordedPlace : public ErrorPlaceObject {
public:
    void SetText(const uint8_t* chars, int32_t length) override {
        // The length bounds the copy, as the characters come from a handle or a Pascal string and
        // need no terminator.
        text.assign(reinterpret_cast<const char*>(chars), size_t(length));
    }
    void FocusAndSelect(int32_t s, int32_t e) override {
        focused = true;
        start = s, end = e;
    }
    std::string text;
    bool focused = false;
    int32_t start = -1, end = -1;
};

TEST_F(RuntimeErrors, ShowErrorLocationFillsThePlace) {
    const std::string method = "a:=1\rb:=2";
    Handle text = 0;
    ASSERT_EQ(mac::PtrToHand(method.data(), &text, int32_t(method.size())), mac::noErr);
    struct Case {
        int32_t start, end, wantStart, wantEnd;
    };
    // The text has 9 characters, the return counting as one. An empty selection at 2 grows to 2 to
    // 3, one at the end falls back to 8 to 9, and a real selection is kept.
    for (const Case c : {Case{2, 2, 2, 3}, Case{9, 9, 8, 9}, Case{1, 4, 1, 4}}) {
        RecordedPlace place;
        const ErrorTextRecord record{text, int32_t(method.size()), c.start, c.end};
        ShowErrorLocation(place, &record);
        EXPECT_EQ(place.text, method);
        EXPECT_TRUE(place.focused);
        EXPECT_EQ(place.start, c.wantStart);
        EXPECT_EQ(place.end, c.wantEnd);
    }
    // The test still owns the handle: the record lends it to each of the three calls, and none may
    // dispose of it.
    mac::DisposeHandle(text);
    // Without a text: the compiled method's place in compiled mode, nothing
    // in interpreted mode.
    InstallPresenter({});
    RecordedPlace interpreted;
    ShowErrorLocation(interpreted, nullptr);
    EXPECT_EQ(interpreted.text, "");
    SetCompiledCodeLoaded(true);
    RecordedPlace compiled;
    ShowErrorLocation(compiled, nullptr);
    EXPECT_EQ(compiled.text, "Method: Invoice\rLine: 42");
    // The compiled place is a description and not method text, so there is nothing in it to select
    // and the object is not focused.
    EXPECT_FALSE(compiled.focused);
}

}  // namespace
