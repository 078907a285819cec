// The engine-object dialog run through the engine object layer over the
// fake form-dialog engine: nothing without the toolkit, the headless answer
// (cancelled, the object untouched), a formula edited and validated on the
// formula page, a field chosen and validated on the field page, and a
// cancelled formula editor.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "engine/objects/EngineObjectDialog.h"
#include "engine/objects/VEngineObject.h"
#include "tests/support/FakeDialogEngine.h"
#include "tests/support/HandleBytes.h"
#include "tests/support/ToolboxTexts.h"
#include "ui/dialogs/VEngineObjectDialog.h"

namespace {

using fake_dialogs::Step;
using test_support::AnsiText;
using test_support::HandleBytes;
using test_support::MakeHandle;
using test_support::Narrow;

using Bytes = std::vector<uint8_t>;

// Runs the engine object dialog against a fake engine and checks what becomes of the object. SetUp
// installs an answer for each numbered engine call the tests rely on and then installs the dialog
// itself. The dialog's variables live in fTexts under their object names, where engine calls and
// scripted steps both read or change them. A test sets the steps and the page first, runs the
// dialog, and then compares the object's tokens, texts and formats.
class EngineObjectDialogTest : public fake_dialogs::FakeDialogEngineTest {
protected:
    void SetUp() override {
        FakeDialogEngineTest::SetUp();
        auto& a = Recorder().answers;
        // Tokens are the text behind a marker byte, and back.
        a[-82] = [](EngineBlock& b) {
            // The text comes in through the handle and the tokens go out as a new handle in
            // param1: "1+1" becomes 0xA5 followed by the same three characters.
            Bytes tokens = HandleBytes(Handle(b.handle));
            tokens.insert(tokens.begin(), 0xA5);
            b.param1 = int32_t(MakeHandle(tokens));
        };
        a[-185] = [](EngineBlock& b) {
            Bytes tokens = HandleBytes(Handle(b.param1));
            // Leaves the answer's handle as it was; with no marker byte to skip, the range below
            // would start past the end.
            if (tokens.empty()) return;
            b.handle = MakeHandle(Bytes(tokens.begin() + 1, tokens.end()));
        };
        // The dialog's texts and strings by object name.
        a[-308] = [this](EngineBlock& b) {
            Bytes text = HandleBytes(Handle(b.handle));
            // Cuts the text at its first zero byte, or takes all of it if there is none.
            fTexts[fake_dialogs::CName(b)] = std::string(text.begin(), std::find(text.begin(), text.end(), 0));
            // This call takes over the handle it is given, so it is disposed once its text is
            // copied.
            mac::DisposeHandle(Handle(b.handle));
        };
        a[-309] = [this](EngineBlock& b) {
            // A name not stored before is entered with an empty text, so the answer is an empty
            // handle and not an error.
            const std::string& t = fTexts[fake_dialogs::CName(b)];
            b.handle = MakeHandle(Bytes(t.begin(), t.end()));
        };
        a[-212] = [this](EngineBlock& b) {
            fTexts[fake_dialogs::CName(b)] = recording_engine::PascalToString(b.name, 256);
        };
        a[-211] = [this](EngineBlock& b) { fake_dialogs::PutPascal(b.name, fTexts[fake_dialogs::CName(b)], 256); };
        // Reads the two fields when the call arrives, so a test can choose the selected row after
        // SetUp has run.
        a[-238] = [this](EngineBlock& b) {
            b.tableNumber = fListTable;
            b.fieldNumber = fListField;
        };
        recording_engine::Table clients;
        clients.name = "Clients";
        // Fields are numbered from 1 in this order, which makes "Seen" field 3.
        for (const char* n : {"Name", "Paid", "Seen"}) {
            recording_engine::Field f;
            f.name = n;
            clients.fields.push_back(f);
        }
        Recorder().tables = {clients};
        InstallEngineObjectDialog();
    }
    // The formula editor: accepted with this text, or cancelled.
    void FormulaEditorAnswers(bool accept, const std::string& text) {
        // The text is captured by value because the answer is called long after this method has
        // returned.
        Recorder().answers[-248] = [accept, text](EngineBlock& b) {
            // A cancelled editor leaves both the handle and param1 untouched; 1 in param1 is what
            // reports acceptance.
            if (!accept) return;
            Handle h = Handle(b.handle);
            // The handle is resized before its data pointer is taken, since resizing may move the
            // data. The text is written without a closing zero.
            mac::SetHandleSize(h, int32_t(text.size()));
            std::memcpy(mac::HandleData(h), text.data(), text.size());
            b.param1 = 1;
        };
    }

    std::map<std::string, std::string> fTexts;
    int16_t fListTable = 0;
    int16_t fListField = 0;
};

TEST_F(EngineObjectDialogTest, WithoutTheToolkitNothingIsShown) {
    // Undoes the installation made in SetUp, so the run has no dialog to create and neither of the
    // two engine calls is sent.
    SetEngineObjectDialogFactory(nullptr);
    VEngineObject object(1, 2, false);
    EXPECT_FALSE(RunEngineObjectDialog(object));
    EXPECT_EQ(CountSent(-201), 0);
    EXPECT_EQ(CountSent(-203), 0);
}

TEST_F(EngineObjectDialogTest, HeadlessTheDialogIsCancelledAndTheObjectKept) {
    VEngineObject object(AnsiText("Current date"));
    object.SetFormat(AnsiText("0.00"));
    // Keeps a copy of the bytes, not the handle, so a change made in place would show as well.
    const Bytes tokens = HandleBytes(object.GetTokens());
    // No steps are scripted, so the fake takes its single headless step and the dialog ends as
    // cancelled.
    EXPECT_FALSE(RunEngineObjectDialog(object));
    EXPECT_EQ(TheFormsOf().headlessSteps, 1);
    EXPECT_EQ(HandleBytes(object.GetTokens()), tokens);
    EXPECT_EQ(Narrow(object.GetFormat()), "0.00");
    // It opened on the formula page with the object's texts.
    EXPECT_EQ(fTexts["vFormula"], "Current date");
    EXPECT_EQ(fTexts["vFormat"], "0.00");
    EXPECT_EQ(CountSent(-233), 1);
}

TEST_F(EngineObjectDialogTest, AFormulaEditedAndValidatedOnTheFormulaPage) {
    // Starts as a reference to table 1, field 2, so the test also covers the change from a field
    // to a formula.
    VEngineObject object(1, 2, false);
    object.SetDateFormat(4);
    FormulaEditorAnswers(true, "Sum(1;2)");
    Step format("vFormat", false, false);
    // Changes the variable behind the format directly, as if the user had typed it.
    format.action = [this] { fTexts["vFormat"] = "###0"; };
    // The steps run in this order: the format, the formula editor, then OK, which ends the dialog.
    TheFormsOf().steps = {format, Step("bEdit", false, false), Step("bOK", true, false)};
    TheFormsOf().page = 2;
    EXPECT_TRUE(RunEngineObjectDialog(object));
    EXPECT_TRUE(object.IsFormula());
    // The table is 0 once the object holds a formula, while the date format set before the run is
    // kept.
    EXPECT_EQ(object.GetTable(), 0);
    EXPECT_EQ(HandleBytes(object.GetTokens()), (Bytes{0xA5, 'S', 'u', 'm', '(', '1', ';', '2', ')'}));
    EXPECT_EQ(Narrow(object.GetText()), "Sum(1;2)");
    EXPECT_EQ(Narrow(object.GetFormat()), "###0");
    EXPECT_EQ(object.GetDateFormat(), 4);
    EXPECT_EQ(fTexts["vFormula"], "Sum(1;2)");
}

TEST_F(EngineObjectDialogTest, AFieldChosenAndValidatedOnTheFieldPage) {
    VEngineObject object(AnsiText("1+1"));
    fListTable = 1;
    fListField = 3;
    // The editor is cancelled, so the bEdit step brings no formula and the field chosen next
    // decides the result.
    FormulaEditorAnswers(false, "");
    TheFormsOf().steps = {Step("bEdit", false, false), Step("vFields", false, false), Step("bOK", true, false)};
    TheFormsOf().page = 1;
    EXPECT_TRUE(RunEngineObjectDialog(object));
    EXPECT_TRUE(object.IsFieldReference());
    EXPECT_EQ(object.GetField(), 3);
    // A field reference has no tokens; those of the earlier formula "1+1" are gone, and the text
    // is built from the table and field names.
    EXPECT_EQ(object.GetTokens(), 0u);
    EXPECT_EQ(Narrow(object.GetText()), "[Clients]Seen");
}

TEST_F(EngineObjectDialogTest, ACancelledFormulaEditorKeepsTheFormula) {
    VEngineObject object(AnsiText("1+1"));
    const Bytes tokens = HandleBytes(object.GetTokens());
    FormulaEditorAnswers(false, "");
    TheFormsOf().steps = {Step("bEdit", false, false), Step("bOK", true, false)};
    TheFormsOf().page = 2;
    // True because the dialog itself was accepted with OK; cancelling the editor inside it just
    // leaves the formula as it was.
    EXPECT_TRUE(RunEngineObjectDialog(object));
    EXPECT_EQ(HandleBytes(object.GetTokens()), tokens);
    EXPECT_EQ(Narrow(object.GetText()), "1+1");
}

}  // namespace
