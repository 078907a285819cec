// The dialog requests through the executor: the engine object layer's
// modal sequence, headless; opening flags; names refused rather than cut;
// getters that clear their answers; variables, arrays, lists and the
// table-and-field list without a database; the save record; the formula
// requests without and with a runtime.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/process/ProcessRecords.h"
#include "language/enginecalls/EngineCallExecutor.h"
#include "language/enginecalls/FormulaRequests.h"
#include "language/values/ArrayValueHelpers.h"
#include "language/values/DialogVariables.h"
#include "language/values/FormDialogs.h"
#include "language/values/LangValueOps.h"
#include "platform/toolbox/DebugMessage.h"
#include "platform/toolbox/ObjectRegistry.h"
#include "platform/toolbox/Windows.h"
#include "tests/support/DialogFixtures.h"
#include "tests/support/PascalStrings.h"

namespace {

using test_support::PascalText;

// Requests go out negated: Send(201, f) calls the executor with -201. The block is passed by
// address, so the answer comes back in the same fields that carried the question, and a test that
// must tell the two apart presets the answer field first.
void Send(int16_t request, EngineFrame& frame) { ExecuteEngineCall(int16_t(-request), &frame.block); }

// A frame whose every byte is 0x5A, so that a field left alone shows.
EngineFrame DirtyFrame() {
    // Only the block is overwritten, after the frame has been constructed. An untouched 32-bit
    // field then reads 0x5A5A5A5A, which cannot be mistaken for an answer of 0, 1 or -1. Inputs
    // have to be set after this call.
    EngineFrame frame;
    std::memset(&frame.block, 0x5A, sizeof frame.block);
    return frame;
}

void SetStringValue(EngineBlock& b, const std::string& name) {
    // Zeroing first gives a short name its terminating NUL and wipes any filler from DirtyFrame. A
    // name that is as long as the field or longer is clipped to it and leaves no NUL at all, a
    // state the 82-character case below depends on.
    std::memset(b.stringValue, 0, sizeof b.stringValue);
    std::memcpy(b.stringValue, name.data(), std::min<size_t>(name.size(), sizeof b.stringValue));
}

void SetName(EngineBlock& b, const std::string& text) {
    // The name field is a Pascal string: the length in byte 0, the characters from byte 1, no
    // terminator. "Backup" gives 6 followed by six letters. The text has to be short enough for a
    // one-byte length.
    b.name[0] = uint8_t(text.size());
    std::memcpy(b.name + 1, text.data(), text.size());
}

class DialogRequestsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps gtest from running the test body, so no test goes on
        // without the structure. The form added here must keep the name that NewAndOpen asks for.
        ASSERT_TRUE(fStructure.Ok());
        ASSERT_TRUE(fStructure.AddForm("Backup", 12));
    }
    // 200, then 201 on that context; answers the reference.
    uint32_t NewAndOpen(bool marker = false, uint8_t second = 0) {
        // The context answered by 200 goes into both param1 and param4 of 201, and 201 then
        // answers the dialog reference in param1. That reference is 0 when the form could not be
        // opened, so callers assert on it before using it.
        EngineFrame f;
        Send(200, f);
        const int32_t context = f.block.param1;
        EngineFrame open;
        open.block.param1 = context;
        open.block.param4 = context;
        SetName(open.block, "Backup");
        open.block.manyToOne = 1;
        open.block.oneToMany = second;
        // The tag is four bare characters at byte 304 of the block, with no NUL. It decides
        // whether the flag in oneToMany counts: second = 1 without the tag opens a visible window,
        // and the same flag with the tag opens a hidden one.
        if (marker) std::memcpy(open.block.Bytes() + 304, "5656", 4);
        Send(201, open);
        return uint32_t(open.block.param1);
    }
    // Builds the usual question about one variable: the dialog reference in param1 and the name in
    // stringValue. The tests take a new frame for nearly each request, because answers overwrite
    // fields such as param2 that the next request would read as input.
    EngineFrame Named(uint32_t dialog, const std::string& name) {
        EngineFrame f;
        f.block.param1 = int32_t(dialog);
        SetStringValue(f.block, name);
        return f;
    }
    // As a fixture member the structure is built anew for each TEST_F, so forms and dialogs of one
    // test do not rest on another's structure.
    test_support::StructureWithForms fStructure;
};

// The engine object layer's sequence for a modal dialog, headless: it ends
// in one step, cancelled, and is logged.
TEST_F(DialogRequestsTest, TheModalSequenceEndsInOneStepHeadless) {
    std::vector<std::string> log;
    // The hook writes into the local vector by reference. The previous hook is kept so that it can
    // be put back before that vector goes out of scope.
    mac::DebugMessageHook old = mac::SetDebugMessageHook([&](std::string_view t) { log.emplace_back(t); });
    int32_t steps = 0;
    bool cancelled = false;
    // An ASSERT inside the lambda leaves only the lambda, not the test. The outer assertion checks
    // that the process was run, and the results travel out through the captured steps and
    // cancelled, which are compared afterwards.
    ASSERT_TRUE(test_support::RunInDialogProcess([&] {
        const uint32_t dialog = NewAndOpen();
        ASSERT_NE(dialog, 0u);
        EngineFrame window;
        window.block.param1 = int32_t(dialog);
        Send(262, window);
        // Unary plus makes a promoted temporary of the field. The gtest macros take their
        // arguments by reference, and this keeps them from binding to a field inside the block.
        EXPECT_NE(+window.block.param2, 0);
        EngineFrame hand;
        hand.block.param1 = 5;
        hand.block.param2 = 6;
        Send(408, hand);
        // Each 203 is one step of the modal loop. A nonzero oneToMany means the dialog has ended,
        // and only then does manyToOne tell whether it was cancelled. The frame is new on each
        // turn, so no flag is carried over from the step before.
        for (;;) {
            EngineFrame step;
            step.block.param1 = int32_t(dialog);
            Send(203, step);
            ++steps;
            if (step.block.oneToMany) {
                cancelled = step.block.manyToOne == 1;
                break;
            }
            // Turns a dialog that does not end into a failure instead of a hang. The end is tested
            // first, so this line is reached only after an unfinished step, and the tenth such
            // step fails.
            ASSERT_LT(steps, 10);
        }
        hand.block.manyToOne = 1;
        Send(408, hand);
        EngineFrame close;
        close.block.param1 = int32_t(dialog);
        Send(202, close);
        // Once 202 has closed the dialog its reference resolves to null, so a late request with an
        // old reference finds no context.
        EXPECT_EQ(lang::FormDialogFromRef(dialog), nullptr);
    }));
    mac::SetDebugMessageHook(old);
    EXPECT_EQ(steps, 1);
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(log.size(), 1u);
}

TEST_F(DialogRequestsTest, OpeningAnswersZeroForAMissingFormAndReadsTheSecondFlagOnlyBehindTheTag) {
    EngineFrame missing;
    SetName(missing.block, "NoSuchForm");
    Send(201, missing);
    EXPECT_EQ(+missing.block.param1, 0);

    // The two openings pass the same second flag, 1, and differ only in the tag. Whatever differs
    // between the windows therefore comes from the tag: the first is visible, the second hidden.
    const uint32_t plain = NewAndOpen(false, 1);
    lang::FormDialogContext* visible = lang::FormDialogFromRef(plain);
    ASSERT_NE(visible, nullptr);
    EXPECT_TRUE(mac::IsWindowVisible(visible->entry.window));
    EXPECT_TRUE(mac::HasGoAwayBox(visible->entry.window));
    const uint32_t tagged = NewAndOpen(true, 1);
    lang::FormDialogContext* hidden = lang::FormDialogFromRef(tagged);
    ASSERT_NE(hidden, nullptr);
    EXPECT_FALSE(mac::IsWindowVisible(hidden->entry.window));

    // 261 goes the other way, from a window to its dialog reference. Two dialogs are open at this
    // point, so an answer that simply took the first one would not equal tagged.
    EngineFrame fromWindow;
    fromWindow.block.param2 = int32_t(hidden->entry.window);
    Send(261, fromWindow);
    EXPECT_EQ(uint32_t(+fromWindow.block.param1), tagged);
    // The block carries 32-bit values, so the port's pointer travels as a registry id. 261 has to
    // accept this id as well as the window reference itself, and the id is given back once the
    // answer has been checked.
    const uint32_t portId = mac::RegisterPointer(mac::GetWindowPort(hidden->entry.window));
    EngineFrame fromPort;
    fromPort.block.param2 = int32_t(portId);
    Send(261, fromPort);
    EXPECT_EQ(uint32_t(+fromPort.block.param1), tagged);
    mac::UnregisterPointer(portId);
}

TEST_F(DialogRequestsTest, NamesOver80CharactersAreRefusedAndNeverCut) {
    const uint32_t dialog = NewAndOpen();
    ASSERT_NE(dialog, 0u);
    EngineFrame full = Named(dialog, std::string(82, 'n'));  // no NUL in the field
    full.block.longValue = 9;
    Send(208, full);
    // A 40-character name is no variable's: nothing is cut to 31 characters.
    const std::string name40(40, 'n');
    EngineFrame forty = Named(dialog, name40);
    forty.block.longValue = 9;
    Send(208, forty);
    lang::FormDialogContext* context = lang::FormDialogFromRef(dialog);
    // Reads the variable table directly instead of asking a getter. Had either 208 stored its 9
    // under a shortened name, the count would be at least 1.
    EXPECT_EQ(context->variables->Count(), 0u);
    EngineFrame get = Named(dialog, name40);
    // Presetting 77 shows that 207 writes a 0 for the unknown name rather than leaving the field
    // as it was.
    get.block.longValue = 77;
    Send(207, get);
    EXPECT_EQ(+get.block.longValue, 0);
}

TEST_F(DialogRequestsTest, GettersClearTheirAnswersForAnUnknownObjectOrVariable) {
    const uint32_t dialog = NewAndOpen();
    ASSERT_NE(dialog, 0u);
    // The starting values are nonzero so that clearing can be seen. 222 answers into this caller's
    // rectangle through the registered id in param2, not into the block.
    int16_t rect[4] = {1, 2, 3, 4};
    const uint32_t rectId = mac::RegisterPointer(reinterpret_cast<uint8_t*>(rect));
    // Each request gets a new dirty frame, and its inputs are then laid over the filler. Only 222
    // and 219 need a param2 of their own: the rectangle's id, and an element number.
    for (int16_t request : {int16_t(207), int16_t(209), int16_t(211), int16_t(231), int16_t(309), int16_t(339),
                            int16_t(242), int16_t(219), int16_t(405), int16_t(222), int16_t(447)}) {
        EngineFrame f = DirtyFrame();
        f.block.param1 = int32_t(dialog);
        SetStringValue(f.block, "unknown");
        if (request == 222) f.block.param2 = int32_t(rectId);
        if (request == 219) f.block.param2 = 1;
        Send(request, f);
        const EngineBlock& b = f.block;
        // The cleared answer sits in a different field for each request and is not 0 throughout:
        // 242, the array size, answers -1 for a name it does not know, which keeps that apart from
        // an empty array of size 0. Fields joined with | are zero together only if each one is
        // zero.
        switch (request) {
            case 207:
            case 339: EXPECT_EQ(+b.longValue, 0) << request; break;
            case 209: EXPECT_EQ(+b.realValue, 0.0); break;
            case 211:
            case 405: EXPECT_EQ(b.name[0], 0) << request; break;
            case 231: EXPECT_EQ(+b.day | +b.month | +b.year, 0); break;
            case 309: EXPECT_EQ(+b.handle, 0u); break;
            case 242: EXPECT_EQ(+b.param2, -1); break;
            case 219: EXPECT_EQ(+b.param3, 0); break;
            case 222: EXPECT_EQ(rect[0] | rect[1] | rect[2] | rect[3], 0); break;
            case 447: EXPECT_EQ(b.manyToOne, 0); break;
        }
    }
    mac::UnregisterPointer(rectId);
}

TEST_F(DialogRequestsTest, ScalarsTravelThroughTheBlockAndTextHandlesAreSizedToTheText) {
    ASSERT_TRUE(test_support::RunInDialogProcess([&] {
        const uint32_t dialog = NewAndOpen();
        ASSERT_NE(dialog, 0u);
        EngineFrame set = Named(dialog, "vCount");
        set.block.longValue = 42;
        Send(208, set);
        EngineFrame get = Named(dialog, "vCount");
        Send(207, get);
        EXPECT_EQ(+get.block.longValue, 42);

        EngineFrame text = Named(dialog, "vText");
        const std::string kilobyte(1024, 'k');
        text.block.handle = mac::NewHandle(1024);
        std::memcpy(mac::HandleData(text.block.handle), kilobyte.data(), 1024);
        Send(308, text);
        EngineFrame back = Named(dialog, "vText");
        Send(309, back);
        ASSERT_NE(+back.block.handle, 0u);
        EXPECT_EQ(mac::GetHandleSize(+back.block.handle), 1024);
        // The handle answered by 309 belongs to the caller, who disposes it after use.
        mac::DisposeHandle(back.block.handle);
        EngineFrame asString = Named(dialog, "vText");
        Send(211, asString);
        // A Pascal string has a one-byte length, so the 1024 characters that 309 returned whole
        // come back from 211 as 255.
        EXPECT_EQ(asString.block.name[0], 255);

        EngineFrame date = Named(dialog, "vDate");
        date.block.day = 3;
        date.block.month = 4;
        date.block.year = 2026;
        Send(230, date);
        EngineFrame readDate = Named(dialog, "vDate");
        Send(231, readDate);
        EXPECT_EQ(+readDate.block.year, 2026);

        // 221 sets the "#" variable whatever Param2 holds.
        EngineFrame area = Named(dialog, "plugin");
        // The name sent is "plugin" but the value lands in a variable called "plugin#", which is
        // why the read-back below asks for that longer name.
        area.block.longValue = 17;
        area.block.param2 = 1;
        Send(221, area);
        EngineFrame hash = Named(dialog, "plugin#");
        Send(207, hash);
        EXPECT_EQ(+hash.block.longValue, 17);
    }));
}

TEST_F(DialogRequestsTest, ArraysAndSearchesFollowTheExecutorsAnswers) {
    const uint32_t dialog = NewAndOpen();
    ASSERT_NE(dialog, 0u);
    EngineFrame make = Named(dialog, "aNames");
    Send(331, make);
    for (const char* text : {"alpha", "beta"}) {
        EngineFrame add = Named(dialog, "aNames");
        // 32767 as the element number appends. Starting from the empty array, "alpha" becomes
        // element 1 and "beta" element 2.
        add.block.param2 = 32767;
        SetName(add.block, text);
        Send(229, add);
    }
    EngineFrame replace = Named(dialog, "aNames");
    // Element 0 can be written and read but is not counted: the size stays 2 after "zero" has been
    // stored there.
    replace.block.param2 = 0;
    SetName(replace.block, "zero");
    Send(229, replace);
    EngineFrame size = Named(dialog, "aNames");
    Send(242, size);
    EXPECT_EQ(+size.block.param2, 2);
    EngineFrame element0 = Named(dialog, "aNames");
    element0.block.param2 = 0;
    Send(218, element0);
    EXPECT_EQ(PascalText(element0.block.name), "zero");

    EngineFrame found = Named(dialog, "aNames");
    SetName(found.block, "beta");
    // For 516, param2 is the element to start from on the way in and the element found on the way
    // out. From 1 the search reaches "beta" at 2. From 3, past the last element, it answers -1,
    // although "beta" is in the array.
    found.block.param2 = 1;
    Send(516, found);
    EXPECT_EQ(+found.block.param2, 2);
    EngineFrame beyond = Named(dialog, "aNames");
    SetName(beyond.block, "beta");
    beyond.block.param2 = 3;
    Send(516, beyond);
    EXPECT_EQ(+beyond.block.param2, -1);

    EngineFrame numbers = Named(dialog, "aLongs");
    Send(239, numbers);
    EngineFrame longs = Named(dialog, "aLongs");
    longs.block.param2 = 32767;
    longs.block.param3 = 5;
    Send(240, longs);
    // The array holds a single 5. 398 looks for the whole number 6 from longValue, and 399 for 1.5
    // from realValue. Neither is there, so both answer -1 in param2.
    EngineFrame none = Named(dialog, "aLongs");
    none.block.longValue = 6;
    none.block.param2 = 1;
    Send(398, none);
    EXPECT_EQ(+none.block.param2, -1);
    EngineFrame real = Named(dialog, "aLongs");
    real.block.realValue = 1.5;
    real.block.param2 = 1;
    Send(399, real);
    EXPECT_EQ(+real.block.param2, -1);

    EngineFrame bools = Named(dialog, "aBools");
    Send(589, bools);
    EngineFrame bit = Named(dialog, "aBools");
    bit.block.param2 = 32767;
    // 590 takes the Boolean to store from disposeOldValue, while 594 gives it back in param3. The
    // two requests do not share a value field.
    bit.block.disposeOldValue = 1;
    Send(590, bit);
    EngineFrame readBit = Named(dialog, "aBools");
    readBit.block.param2 = 1;
    Send(594, readBit);
    EXPECT_EQ(+readBit.block.param3, 1);

    // 333 fills the caller's handle, emptied first.
    EngineFrame text = Named(dialog, "aNames");
    text.block.param2 = 1;
    // The handle starts at 50 bytes, so a size of 5 shows that it was fitted to "alpha". Asking
    // for element 9 of two then empties it, so the earlier text does not pass for an answer. The
    // handle stays the caller's throughout.
    text.block.handle = mac::NewHandle(50);
    Send(333, text);
    EXPECT_EQ(mac::GetHandleSize(+text.block.handle), 5);
    text.block.param2 = 9;
    Send(333, text);
    EXPECT_EQ(mac::GetHandleSize(+text.block.handle), 0);
    mac::DisposeHandle(text.block.handle);

    // Mode 4 gives an empty text array.
    EngineFrame cut = Named(dialog, "aCut");
    cut.block.handle = mac::NewHandle(3);
    cut.block.param2 = 4;
    Send(241, cut);
    mac::DisposeHandle(cut.block.handle);
    EngineFrame cutSize = Named(dialog, "aCut");
    Send(242, cutSize);
    // A size of 0 and not -1 means that the array was created, since 242 answers -1 for an unknown
    // name.
    EXPECT_EQ(+cutSize.block.param2, 0);
}

TEST_F(DialogRequestsTest, WithoutADatabaseTheStructureListsAreEmpty) {
    const uint32_t dialog = NewAndOpen();
    ASSERT_NE(dialog, 0u);
    for (int16_t request : {int16_t(224), int16_t(225)}) {
        // Both requests must leave a real array behind even with nothing to list: 242 then answers
        // 0 where a name that was not created would give -1.
        EngineFrame fill = Named(dialog, "aList");
        fill.block.tableNumber = 1;
        Send(request, fill);
        EngineFrame size = Named(dialog, "aList");
        Send(242, size);
        EXPECT_EQ(+size.block.param2, 0) << request;
    }
    EngineFrame build = Named(dialog, "hList");
    Send(235, build);
    EngineFrame count = Named(dialog, "hList");
    count.block.param2 = 9;
    Send(517, count);
    EXPECT_EQ(+count.block.param2, 0);
    // The list has no current entry, so 238 has to clear the table, the field and the handle. The
    // filler makes a field that was skipped stand out.
    EngineFrame current = DirtyFrame();
    current.block.param1 = int32_t(dialog);
    SetStringValue(current.block, "hList");
    Send(238, current);
    EXPECT_EQ(+current.block.tableNumber, 0);
    EXPECT_EQ(+current.block.fieldNumber, 0);
    EXPECT_EQ(+current.block.handle, 0u);
    struct Case {
        int16_t table, field, error;
    };
    // Table 0 gives 4001 even with a plausible field number. With table 1 the answer is 4003, for
    // field -1 and field 1 alike, as there is no database to find them in.
    for (const Case& c : {Case{0, 1, 4001}, Case{1, -1, 4003}, Case{1, 1, 4003}}) {
        EngineFrame select = Named(dialog, "hList");
        select.block.tableNumber = c.table;
        select.block.fieldNumber = c.field;
        Send(263, select);
        EXPECT_EQ(+select.block.error, c.error) << c.table << "," << c.field;
    }
}

TEST_F(DialogRequestsTest, BoundsTakeOnlyTheirKindsAndTheNullDialogAnswersZeros) {
    // The script is filled in before the dialog is opened, so that the opened dialog has vIn as
    // its object 0. The checks below read that object straight from the context.
    test_support::ScriptedDialogPresenter presenter;
    lang::DialogObject entry;
    entry.variableName[0] = 3;
    std::memcpy(entry.variableName + 1, "vIn", 3);
    presenter.objects = {entry};
    const uint32_t dialog = NewAndOpen();
    ASSERT_NE(dialog, 0u);
    lang::FormDialogContext* context = lang::FormDialogFromRef(dialog);
    EngineFrame longBound = Named(dialog, "vIn");
    // param2 is the kind of bound. 252 sets the minimum and does not take kind 9, so the minimum
    // keeps kind 0. 253 sets the maximum and takes kind 1 with its real value, then kind 5, which
    // replaces it.
    longBound.block.param2 = 9;
    Send(252, longBound);
    EXPECT_EQ(context->entry.objects[0].minimum.kind, 0);
    EngineFrame realBound = Named(dialog, "vIn");
    realBound.block.param2 = 1;
    realBound.block.realValue = 2.5;
    Send(253, realBound);
    EXPECT_EQ(context->entry.objects[0].maximum.kind, 1);
    EngineFrame removed = Named(dialog, "vIn");
    removed.block.param2 = 5;
    Send(253, removed);
    EXPECT_EQ(context->entry.objects[0].maximum.kind, 5);

    // A copy of the objects by value, compared byte for byte after 341, so that a change to any
    // field of vIn would be noticed and not just one to its bounds.
    const std::vector<lang::DialogObject> before = context->entry.objects;
    EngineFrame ignored = Named(dialog, "vIn");
    Send(341, ignored);
    EXPECT_EQ(std::memcmp(before.data(), context->entry.objects.data(), sizeof(lang::DialogObject)), 0);

    // With reference 0 there is no dialog to ask. The filler in param2 to param4 shows that 396
    // writes zeros there instead of returning early with the block untouched.
    EngineFrame limits = DirtyFrame();
    limits.block.param1 = 0;
    Send(396, limits);
    EXPECT_EQ(+limits.block.param1 | +limits.block.param2 | +limits.block.param3 | +limits.block.param4, 0);
}

TEST_F(DialogRequestsTest, TheSaveRecordMakesTheDialogsTableCurrentUntilItIsGivenBack) {
    ASSERT_TRUE(test_support::RunInDialogProcess([&] {
        taskuser* record = CurrentProcessRecord();
        // The process's own variable table is noted first, because 215 switches processVariables
        // to the dialog's table and 216 must bring back exactly this value.
        const uint32_t own = record->processVariables;
        const uint32_t dialog = NewAndOpen();
        ASSERT_NE(dialog, 0u);
        EngineFrame save;
        save.block.param1 = int32_t(dialog);
        Send(215, save);
        ASSERT_NE(+save.block.param2, 0);
        EXPECT_EQ(record->processVariables, lang::FormDialogFromRef(dialog)->variables->Id());
        EngineFrame restore;
        restore.block.param1 = int32_t(dialog);
        // 216 needs the record that 215 answered in param2. The same frame is sent twice, and the
        // repeat must not disturb the table already restored.
        restore.block.param2 = save.block.param2;
        Send(216, restore);
        EXPECT_EQ(record->processVariables, own);
        Send(216, restore);  // a second give-back finds no record
        EXPECT_EQ(record->processVariables, own);
    }));
}

TEST_F(DialogRequestsTest, CancelValidateEndsTheDialogAndUserDataTravels) {
    const uint32_t dialog = NewAndOpen();
    ASSERT_NE(dialog, 0u);
    EngineFrame user;
    user.block.param1 = int32_t(dialog);
    user.block.param2 = 1234;
    Send(258, user);
    EngineFrame read;
    read.block.param1 = int32_t(dialog);
    Send(259, read);
    EXPECT_EQ(+read.block.param2, 1234);
    EngineFrame end;
    // 425 takes the dialog from handle, where the other requests here use param1. param1 holds the
    // outcome instead: 1 ends the dialog as validated, finished but not cancelled. The context can
    // still be read, since ending a dialog does not close it.
    end.block.handle = dialog;
    end.block.param1 = 1;
    Send(425, end);
    lang::FormDialogContext* context = lang::FormDialogFromRef(dialog);
    EXPECT_TRUE(context->entry.finished);
    EXPECT_FALSE(context->entry.cancelled);
    EngineFrame step;
    step.block.param1 = int32_t(dialog);
    Send(203, step);  // a new step starts unfinished: headless it cancels
    EXPECT_EQ(step.block.oneToMany, 1);
}

// 553: the dialog's arrays sorted together, the first key descending.
TEST_F(DialogRequestsTest, ArraysOfTheDialogSortTogether) {
    ASSERT_TRUE(test_support::RunInDialogProcess([&] {
        const uint32_t dialog = NewAndOpen();
        ASSERT_NE(dialog, 0u);
        EngineFrame names = Named(dialog, "aNames");
        Send(331, names);
        EngineFrame numbers = Named(dialog, "aRanks");
        Send(239, numbers);
        // The ranks 1, 3, 2 in descending order put the texts as high, mid, low. Sorting the texts
        // themselves would give high, low, mid or its reverse, so the expected order can come only
        // from the ranks.
        const char* texts[] = {"low", "high", "mid"};
        const int32_t ranks[] = {1, 3, 2};
        for (int i = 0; i < 3; ++i) {
            EngineFrame text = Named(dialog, "aNames");
            text.block.param2 = 32767;
            SetName(text.block, texts[i]);
            Send(229, text);
            EngineFrame rank = Named(dialog, "aRanks");
            rank.block.param2 = 32767;
            rank.block.param3 = ranks[i];
            Send(240, rank);
        }
#pragma pack(push, 2)
        // 553 reads on past the block: a count, then entries of 50 bytes each. Packing to 2 bytes
        // keeps padding from shifting them. There is room for three entries, and two are used.
        struct SortFrame {
            EngineBlock block;
            int16_t count;
            uint8_t entries[3][50];
        } frame;
#pragma pack(pop)
        std::memset(static_cast<void*>(&frame), 0, sizeof frame);
        frame.block.param1 = int32_t(dialog);
        frame.count = 2;
        // Fills one entry by byte offset: scope at 2, element at 4, order at 6, name length at 8,
        // characters from 9. "aRanks" puts 6 at byte 8 and its letters in bytes 9 to 14. Bytes 0,
        // 1 and 7 keep the zero from the memset.
        auto entry = [&](int i, const char* name, uint8_t order) {
            const uint16_t scope = 1;
            std::memcpy(frame.entries[i] + 2, &scope, 2);
            const int16_t element = -1;
            std::memcpy(frame.entries[i] + 4, &element, 2);
            frame.entries[i][6] = order;
            frame.entries[i][8] = uint8_t(std::strlen(name));
            std::memcpy(frame.entries[i] + 9, name, std::strlen(name));
        };
        entry(0, "aRanks", 3);  // descending
        entry(1, "aNames", 0);
        ExecuteEngineCall(-553, &frame.block);
        EXPECT_EQ(+frame.block.error, 0);
        std::vector<std::string> sorted;
        for (int16_t i = 1; i <= 3; ++i) {
            EngineFrame get = Named(dialog, "aNames");
            get.block.param2 = i;
            Send(218, get);
            sorted.push_back(PascalText(get.block.name));
        }
        EXPECT_EQ(sorted, (std::vector<std::string>{"high", "mid", "low"}));
        // Only the second entry is rewritten; the count and the ranks entry stay. The new name is
        // longer than "aNames" and covers it completely. One name that is no array is enough for
        // the request to answer 52.
        entry(1, "vNotAnArray", 0);
        ExecuteEngineCall(-553, &frame.block);
        EXPECT_EQ(+frame.block.error, 52);
    }));
}

struct ModelessCalls {
    // The callback is a plain function with no state of its own, so the count is static. It
    // outlives a test, which is why the test resets it first.
    static inline int32_t count = 0;
};

bool CountingModeless(uint32_t, const mac::EventRecord* event) {
    ++ModelessCalls::count;
    // The callback claims key-down events only. 360 passes that verdict on in param2, so the key
    // event below is answered with 1.
    return event->what == mac::kKeyDown;
}

TEST_F(DialogRequestsTest, ModelessDialogsRegisterFilterAndDispatchThroughTheRequests) {
    ModelessCalls::count = 0;
    const uint32_t dialog = NewAndOpen();
    ASSERT_NE(dialog, 0u);
    const uint32_t callback = mac::RegisterPointer(&CountingModeless);
    EngineFrame reg;
    reg.block.param1 = int32_t(dialog);
    reg.block.param2 = int32_t(callback);
    reg.block.param3 = 0;
    reg.block.param4 = 0x444C5137;
    Send(358, reg);
    mac::EventRecord key;
    key.what = mac::kKeyDown;
    const uint32_t keyId = mac::RegisterPointer(&key);
    EngineFrame filter;
    filter.block.handle = keyId;
    Send(360, filter);
    EXPECT_EQ(+filter.block.param2, 1);
    EXPECT_EQ(ModelessCalls::count, 1);

    // 385: the form takes the click; headless, it ends cancelled.
    mac::EventRecord click;
    click.what = mac::kMouseDown;
    const uint32_t clickId = mac::RegisterPointer(&click);
    lang::FormDialogContext* context = lang::FormDialogFromRef(dialog);
    // The dispatch answers in five fields at once, and starting from filler shows that each was
    // written, including the string, whose first byte must become 0.
    EngineFrame dispatch = DirtyFrame();
    dispatch.block.param1 = int32_t(dialog);
    dispatch.block.param2 = 0;
    dispatch.block.param3 = int32_t(clickId);
    Send(385, dispatch);
    EXPECT_EQ(+dispatch.block.longValue, 1);
    EXPECT_EQ(+dispatch.block.shortValue, 1);
    EXPECT_EQ(dispatch.block.manyToOne, 1);  // finished
    EXPECT_EQ(dispatch.block.oneToMany, 1);  // cancelled
    EXPECT_EQ(dispatch.block.stringValue[0], 0);

    EngineFrame close;
    close.block.param1 = int32_t(dialog);
    // The window is copied out before 359, because the context must not be read once its dialog
    // has been closed.
    const mac::WindowRef window = context->entry.window;
    Send(359, close);
    EXPECT_FALSE(mac::IsWindow(window));
    EXPECT_EQ(lang::FirstModelessDialog(), nullptr);
    // The frame still holds the 1 from the earlier call, so the 0 expected here has to be written
    // by this one, now that no modeless dialog is left to ask.
    Send(360, filter);
    EXPECT_EQ(+filter.block.param2, 0);
    for (uint32_t id : {callback, keyId, clickId}) mac::UnregisterPointer(id);
}

TEST_F(DialogRequestsTest, FormulasWithoutARuntimeAnswerNothingAndWithOneReachIt) {
    EngineFrame tokenize;
    tokenize.block.handle = mac::NewHandle(4);
    tokenize.block.param1 = 99;
    Send(82, tokenize);
    EXPECT_EQ(+tokenize.block.param1, 0);
    lang::LangValue result;
    // The filler stands for an old value. Even when 84 fails it must set the result to undefined,
    // so that the caller does not read leftovers.
    std::memset(result.bytes, 0x5A, sizeof result.bytes);
    const uint32_t resultId = mac::RegisterPointer(&result);
    EngineFrame run;
    run.block.handle = tokenize.block.handle;
    run.block.param1 = int32_t(resultId);
    Send(84, run);
    EXPECT_EQ(+run.block.error, kFormulaNoTokens);
    EXPECT_EQ(result.Kind(), lang::kKindUndefined);
    EngineFrame text;
    // 185 takes its tokens from param1, because handle is where it answers the text. 82, 84 and
    // 162 take theirs from handle.
    text.block.param1 = int32_t(tokenize.block.handle);
    Send(185, text);
    EXPECT_EQ(+text.block.error, kFormulaNoTokens);
    EXPECT_EQ(+text.block.handle, 0u);
    EngineFrame swap;
    swap.block.handle = tokenize.block.handle;
    Send(162, swap);
    EXPECT_EQ(+swap.block.error, kFormulaConversionFailed);

    FormulaRuntime runtime;
    runtime.tokenize = [](Handle) { return mac::NewHandle(32); };
    runtime.runAsFunction = [](Handle, lang::LangValue& value) -> int16_t {
        lang::SetValueToReal(value, 2.5);
        return 0;
    };
    SetFormulaRuntime(runtime);
    Send(82, tokenize);
    ASSERT_NE(+tokenize.block.param1, 0);
    mac::DisposeHandle(Handle(uint32_t(tokenize.block.param1)));
    // The frame is the one that failed before, with the same tokens and result id. The error must
    // therefore go from kFormulaNoTokens to 0, and the undefined result must become 2.5.
    Send(84, run);
    EXPECT_EQ(+run.block.error, 0);
    EXPECT_EQ(result.Real(lang::kOffPayload), 2.5);
    mac::UnregisterPointer(resultId);
    mac::DisposeHandle(tokenize.block.handle);
}

}  // namespace
