// Tests of the alerts: what each form is given and answers through the
// interface hooks, the headless answers and their log, the quitting
// process, the text prompt's copy-back, the record-busy process name and the
// stack-exhausted notice.
#include "engine/core/Alerts.h"

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/ResourceStrings.h"
#include "platform/toolbox/DebugMessage.h"
#include "platform/toolbox/Resources.h"
#include "tests/support/PascalStrings.h"
#include "tests/support/ProcessHarness.h"
#include "tests/support/TempFolder.h"
#include "toolbox/system/memory/CheckedMemory.h"

namespace {

using test_support::Pascal;
using test_support::PascalText;

// What the interface saw of the last run, and how it answers.
struct FormLog {
    std::string form;
    std::map<std::string, std::string> texts;
    // Copied from the run, so a test can tell a form given the value 0 from a form given no value.
    bool hasUserValue = false;
    int32_t userValue = 0;
    // Counts the forms shown through runForm; a count that doesn't move proves that an alert was
    // answered without the interface.
    int runs = 0;
    // Returned by runForm as it stands: true means the user cancelled, so confirmations answer the
    // reverse of it.
    bool cancel = false;
    std::string edited;  // set into "Ent0" when not empty
    std::vector<uint32_t> portsSet;
    std::vector<uint32_t> focusSet;
    std::vector<int16_t> toolboxDialogs;
    int16_t currentError = 0;
    bool quitting = false;
};
// Global because the hooks capture nothing and can be installed from a test body. It adds up over
// a whole test; SetUp is what resets it.
FormLog gLog;

// Leaves the headless hook unset, so alerts go to runForm. The headless test adds that hook
// itself.
AlertHooks InteractiveHooks() {
    AlertHooks hooks;
    hooks.runForm = [](AlertFormRun& run) {
        ++gLog.runs;
        gLog.form = std::string(run.form);
        // Without this, a "mess1" left by the previous form could satisfy an expectation about the
        // current one.
        gLog.texts.clear();
        for (AlertTextObject& o : run.objects) {
            // Recorded before the edit below, so the log keeps the text the form was given while
            // the caller receives the edited one.
            gLog.texts[o.name] = PascalText(o.text);
            if (std::string(o.name) == "Ent0" && !gLog.edited.empty()) {
                // Writes a Pascal string: "final" becomes the length byte 5 and then its five
                // characters. Nothing is checked here, so edited must fit the object's text
                // buffer.
                o.text[0] = uint8_t(gLog.edited.size());
                std::copy(gLog.edited.begin(), gLog.edited.end(), o.text + 1);
            }
        }
        gLog.hasUserValue = run.hasUserValue;
        gLog.userValue = run.userValue;
        return gLog.cancel;
    };
    hooks.runToolboxDialog = [](int16_t id, const uint8_t*) { gLog.toolboxDialogs.push_back(id); };
    hooks.processQuitting = [] { return gLog.quitting; };
    // The fixed numbers 11 here and 5 for the focused window let a test recognise the same value
    // when it comes back through setPort or setFocusedWindow.
    hooks.currentPort = [] { return uint32_t(11); };
    hooks.setPort = [](uint32_t port) { gLog.portsSet.push_back(port); };
    hooks.focusedWindow = [] { return uint32_t(5); };
    hooks.setFocusedWindow = [](uint32_t w) { gLog.focusSet.push_back(w); };
    hooks.setCurrentError = [](int16_t code) { gLog.currentError = code; };
    return hooks;
}

class Alerts : public ::testing::Test {
protected:
    void SetUp() override {
        gLog = FormLog();
        // A string list remembered from one test must not answer in the next, where its resource
        // file may already be closed.
        ResetStringListCache();
        SetAlertHooks(InteractiveHooks());
        // The hook captures this fixture, so TearDown has to put the old one back before the
        // fixture is destroyed.
        fOldLog = mac::SetDebugMessageHook([this](std::string_view line) { fLogged.emplace_back(line); });
    }
    void TearDown() override {
        SetAlertHooks(AlertHooks{});
        mac::SetDebugMessageHook(fOldLog);
    }
    std::vector<std::string> fLogged;
    mac::DebugMessageHook fOldLog;
};

TEST_F(Alerts, FormsGetTheirTexts) {
    ShowAlertMessage(Pascal("Disk full").data());
    EXPECT_EQ(gLog.form, "attention");
    EXPECT_EQ(gLog.texts["mess0"], "Disk full");
    EXPECT_EQ(gLog.focusSet, std::vector<uint32_t>{5});
    EXPECT_FALSE(gLog.hasUserValue);

    // Item 3 of the list and two empty lines.
    ShowAlertStrings(149, 3, 0, 0);
    EXPECT_EQ(gLog.form, "attention2");
    // The leading space belongs to the list item; the alert doesn't trim it. Item number 0 gives
    // the empty lines that follow.
    EXPECT_EQ(gLog.texts["mess0"], " second");
    EXPECT_EQ(gLog.texts["mess1"], "");
    EXPECT_EQ(gLog.texts["mess2"], "");

    ShowNumberAlert(-42);
    EXPECT_EQ(gLog.form, "attention3");
    EXPECT_EQ(gLog.texts["mess0"], "-42");
    // Three alerts have run by now, but the port was set just twice, both times to the 11 that
    // currentPort answered.
    EXPECT_EQ(gLog.portsSet, (std::vector<uint32_t>{11, 11}));
    EXPECT_TRUE(fLogged.empty());
}

TEST_F(Alerts, ConfirmationsAnswerNotCancelled) {
    EXPECT_TRUE(ShowConfirmDialog(77, Pascal("Delete?").data()));
    EXPECT_EQ(gLog.form, "daccord");
    EXPECT_TRUE(gLog.hasUserValue);
    EXPECT_EQ(gLog.userValue, 77);
    // From here the same call gives the opposite answer: runForm returns true, so
    // ShowConfirmDialog returns false.
    gLog.cancel = true;
    EXPECT_FALSE(ShowConfirmDialog(77, Pascal("Delete?").data()));
    EXPECT_FALSE(AskAreYouSure(3));
    EXPECT_EQ(gLog.form, "areyousur");
    gLog.cancel = false;
    EXPECT_TRUE(AskAreYouSure(3));

    // A quitting process is not asked: cancelled at once.
    gLog.quitting = true;
    // Taken before the call, because the earlier confirmations have already raised the counter.
    const int runs = gLog.runs;
    EXPECT_FALSE(ShowConfirmDialog(1, Pascal("Quit?").data()));
    EXPECT_EQ(gLog.runs, runs);
}

TEST_F(Alerts, FormattedConfirmationFillsTheCodes) {
    TempFolder folder("alerts");
    const std::string path = folder.Join("texts.RSR");
    mac::CreateResourceFile(path);
    const int16_t file = mac::OpenResourceFile(path);
    ASSERT_GT(file, 0);
    const std::string item = "Delete %S records (100%%)?%S";
    // A string list in memory: a two-byte count, low byte first (1, 0 is one item), then a length
    // byte and the characters for each item. This item has 28 characters, so the list takes 31
    // bytes.
    std::vector<uint8_t> list = {1, 0, uint8_t(item.size())};
    list.insert(list.end(), item.begin(), item.end());
    Handle h = 0;
    ASSERT_EQ(mac::PtrToHand(list.data(), &h, int32_t(list.size())), mac::noErr);
    const uint8_t noName[1] = {0};
    mac::AddResourceToFile(h, kStringListType, 500, noName);

    // A Pascal string of length 2, so the first "%S" becomes "12". The second "%S" in the item has
    // no argument left.
    static const uint8_t kCount[] = {2, '1', '2'};
    const uint8_t* args[] = {kCount};
    EXPECT_TRUE(ShowConfirmDialogFormatted(0, 500, 1, args));
    EXPECT_EQ(gLog.form, "daccord");
    // "%%" is one percent sign; a code beyond the arguments gives nothing.
    EXPECT_EQ(gLog.texts["mess0"], "Delete 12 records (100%)?");
    mac::CloseResourceFile(file);
}

TEST_F(Alerts, AskTextCopiesTheEditedTextBackEvenWhenCancelled) {
    // "draft" and "final" both have five characters, so the copy-back can't outgrow the text made
    // here.
    auto text = Pascal("draft");
    gLog.edited = "final";
    gLog.cancel = true;
    AskText(Pascal("Name:").data(), text.data(), 9);
    EXPECT_EQ(gLog.form, "Ask2");
    EXPECT_EQ(gLog.texts["mess0"], "Name:");
    EXPECT_EQ(gLog.texts["Ent0"], "draft");
    EXPECT_EQ(PascalText(text.data()), "final");
    // The edited text is returned even on cancel, so a caller can't tell from the text whether to
    // use it and has to ask here. The answer follows the latest AskText.
    EXPECT_TRUE(AskTextCancelled());
    gLog.cancel = false;
    AskText(Pascal("Name:").data(), text.data(), 9);
    EXPECT_FALSE(AskTextCancelled());
}

TEST_F(Alerts, HeadlessDialogsAnswerTheirDefaultAndAreLogged) {
    // Two ways to be headless: no hooks at all, or a complete set whose headless hook answers
    // true. The second round shows that headless wins over a runForm that is present.
    for (bool noInterface : {true, false}) {
        AlertHooks hooks;
        if (!noInterface) {
            hooks = InteractiveHooks();
            hooks.headless = [] { return true; };
        }
        SetAlertHooks(hooks);
        fLogged.clear();
        ShowAlertMessage(Pascal("Server started").data());
        // Without a user, a confirmation counts as refused, so nothing is deleted or started on an
        // unseen question.
        EXPECT_FALSE(ShowConfirmDialog(0, Pascal("Really?").data()));
        EXPECT_FALSE(AskAreYouSure(0));
        auto text = Pascal("kept");
        AskText(Pascal("Name:").data(), text.data(), 0);
        EXPECT_EQ(PascalText(text.data()), "kept");
        EXPECT_TRUE(AskTextCancelled());
        ShowTextDialog(Pascal("Network components failed to load").data());
        // One line per dialog, in call order: message, confirmation, are-you-sure, text prompt,
        // text dialog. It must be an ASSERT because the lines below index into the log.
        ASSERT_EQ(fLogged.size(), 5u);
        EXPECT_NE(fLogged[0].find("attention"), std::string::npos);
        EXPECT_NE(fLogged[0].find("Server started"), std::string::npos);
        EXPECT_NE(fLogged[1].find("cancel"), std::string::npos);
        EXPECT_NE(fLogged[4].find("Network components"), std::string::npos);
        EXPECT_EQ(gLog.runs, 0);
    }
}

TEST_F(Alerts, StackFullAlertAnswersItsError) {
    // Cleared first, so that an error left by earlier code can't pass for the one this alert sets.
    SetLastToolboxError(0);
    EXPECT_EQ(ShowStackFullAlert(), -9996);
    // Compared as a signed 16-bit number; the same bits read as unsigned would be 55540.
    EXPECT_EQ(int16_t(LastToolboxError()), -9996);
    EXPECT_EQ(gLog.currentError, -9996);
    EXPECT_EQ(gLog.toolboxDialogs, std::vector<int16_t>{kStackFullDialogId});
    EXPECT_EQ(gLog.portsSet, std::vector<uint32_t>{11});
    // Headless too.
    SetAlertHooks(AlertHooks{});
    EXPECT_EQ(ShowStackFullAlert(), -9996);
    // The first call went to runToolboxDialog and logged nothing, so the single line comes from
    // the headless call.
    EXPECT_EQ(fLogged.size(), 1u);
}

TEST_F(Alerts, RecordBusyShowsTheHoldersName) {
    ProcessHarness harness;
    static bool released = false;
    // The static outlives the test, so a repeated run would otherwise start with the holder
    // already released.
    released = false;
    // The process stays in its wait until released is set, so its name can still be looked up
    // while the dialogs are shown.
    const int16_t holder = harness.Launch([] { ProcessHarness::WaitUntil([] { return released; }); }, "Importer");
    ASSERT_GT(holder, 0);
    const std::string longMessage(120, 'm');
    ShowRecordBusyDialog(Pascal(longMessage).data(), holder);
    EXPECT_EQ(gLog.form, "messdejaoccupe2");
    // The message is cut from 120 to 80 characters.
    EXPECT_EQ(gLog.texts["mess0"], std::string(80, 'm'));
    EXPECT_EQ(gLog.texts["mess3"], "Importer");
    // Process number 0 stands for no holder: the form still runs, with an empty name.
    ShowRecordBusyDialog(Pascal("Busy").data(), 0);
    EXPECT_EQ(gLog.texts["mess3"], "");
    released = true;
    // Gives the holder time to see released and finish before the harness goes away. The condition
    // never holds, so the limit of 5 ends the run.
    harness.RunUntil([] { return false; }, 5);
}

}  // namespace
