// Logins: the default user without a password, the Shift key, the password
// dialog driven step by step (its forms, its list, refusals, "bSave",
// cancelling), the headless dialog, the login through the module, and the
// form dialog installed at start-up.
#include <gtest/gtest.h>

#include <string>

#include "database/security/Login.h"
#include "engine/resources/PseudoResManager.h"
#include "language/values/DialogObjects.h"
#include "language/values/DialogVariables.h"
#include "language/values/FormDialogs.h"
#include "platform/toolbox/DebugMessage.h"
#include "platform/toolbox/SystemLayer.h"
#include "tests/database/security/SecurityFixture.h"
#include "tests/support/DialogFixtures.h"

namespace {

using namespace security_test;

// A dialog that plays the steps a test gives it; past the last it cancels.
struct LoginScript {
    std::vector<PasswordDialogState> steps;
    size_t next = 0;
    int opens = 0, refusals = 0, closes = 0;
    PasswordDialogSetup setup;
};
LoginScript gLoginScript;

class ScriptedPasswordDialog : public PasswordDialog {
public:
    bool Open(const PasswordDialogSetup& setup) override {
        gLoginScript.setup = setup;
        ++gLoginScript.opens;
        return true;
    }
    void Step(PasswordDialogState& state) override {
        if (gLoginScript.next < gLoginScript.steps.size()) {
            state = gLoginScript.steps[gLoginScript.next++];
        } else {
            state.ended = state.cancelled = true;
        }
    }
    void Refuse() override { ++gLoginScript.refusals; }
    void Close() override { ++gLoginScript.closes; }
};

std::unique_ptr<PasswordDialog> MakeScriptedDialog() { return std::make_unique<ScriptedPasswordDialog>(); }

PasswordDialogState Step(const std::string& name, const std::string& password, bool ended, bool save = false) {
    PasswordDialogState s;
    PutPString(s.name, name, 31);
    PutPString(s.password, password, 255);
    s.ended = ended;
    s.savePressed = save;
    return s;
}

std::string NameOf(const uint8_t* p) { return std::string(reinterpret_cast<const char*>(p + 1), p[0]); }

class LoginTest : public SecurityTest {
protected:
    void SetUp() override {
        SecurityTest::SetUp();
        gLoginScript = LoginScript{};
        mac::ResetKeyboardState();
        StorePasswordResource(0, NewFormBody({{"Admin", "boss"}, {"Guest"}, {"Gone", "", "", kDeletedUserState}}, {}));
        StorePasswordResource(1, NewFormBody({{"Remote", "far"}}, {}));
    }
    void TearDown() override {
        mac::ResetKeyboardState();
        SecurityTest::TearDown();
    }
    void Open() { ASSERT_EQ(VSecurityManager::InstallProvider(false), 0); }
    // Login in a process; answers its status and the user it then runs as.
    static std::pair<int16_t, int16_t> LoginInProcess(bool allowDefault) {
        std::pair<int16_t, int16_t> answer{1234, 1234};
        RunAsProcess([&] {
            answer.first = Login(allowDefault);
            answer.second = VSecurityManager::GetCurrentUserID();
        });
        return answer;
    }
};

TEST_F(LoginTest, DefaultUserWithoutPasswordLogsInSilently) {
    Open();
    SetPasswordDialogFactory(&MakeScriptedDialog);
    SetDefaultLoginUser(2);
    EXPECT_EQ(LoginInProcess(true), std::make_pair(int16_t(0), int16_t(2)));
    EXPECT_EQ(gLoginScript.opens, 0);
}

TEST_F(LoginTest, ShiftBringsTheDialogWhichHeadlessIsCancelledAndLogged) {
    Open();
    SetDefaultLoginUser(2);
    std::vector<std::string> logged;
    mac::DebugMessageHook previous = mac::SetDebugMessageHook([&](std::string_view t) { logged.emplace_back(t); });
    mac::SetKeyDown(0x10, true);
    EXPECT_EQ(LoginInProcess(true), std::make_pair(kLoginCancelled, int16_t(0)));
    mac::SetDebugMessageHook(previous);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find("PassBootList"), std::string::npos);
    EXPECT_NE(logged[0].find("cancel"), std::string::npos);
}

TEST_F(LoginTest, DefaultUserWithPasswordAsksForItByName) {
    Open();
    SetPasswordDialogFactory(&MakeScriptedDialog);
    SetDefaultLoginUser(1);
    gLoginScript.steps = {Step("Admin", "wrong", true), Step("Admin", "boss", true)};
    EXPECT_EQ(LoginInProcess(true), std::make_pair(int16_t(0), int16_t(1)));
    EXPECT_FALSE(gLoginScript.setup.showList);
    EXPECT_FALSE(gLoginScript.setup.nameEditable);
    EXPECT_TRUE(gLoginScript.setup.focusPassword);
    EXPECT_EQ(NameOf(gLoginScript.setup.name), "Admin");
    EXPECT_EQ(gLoginScript.refusals, 1);
    EXPECT_EQ(gLoginScript.closes, 1);
}

TEST_F(LoginTest, DialogListsLiveUsersAndFollowsTheHeader) {
    Open();
    SetPasswordDialogFactory(&MakeScriptedDialog);
    gLoginScript.steps = {Step("Remote", "far", true)};
    EXPECT_EQ(LoginInProcess(false), std::make_pair(int16_t(0), int16_t(-11)));
    EXPECT_TRUE(gLoginScript.setup.showList);
    EXPECT_FALSE(gLoginScript.setup.showChange);
    EXPECT_FALSE(gLoginScript.setup.refreshList);
    std::vector<std::pair<int16_t, std::string>> listed;
    for (const LoginUserItem& item : gLoginScript.setup.users) listed.emplace_back(item.id, NameOf(item.name));
    EXPECT_EQ(listed, (std::vector<std::pair<int16_t, std::string>>{{1, "Admin"}, {2, "Guest"}, {-11, "Remote"}}));

    std::vector<uint8_t> header(78, 0);
    header[2] = 0x02;
    header[7] = 1;
    header[70] = 1;
    WriteHeader(header);
    gLoginScript = LoginScript{};
    gLoginScript.steps = {Step("Guest", "", true)};
    EXPECT_EQ(LoginInProcess(false), std::make_pair(int16_t(0), int16_t(2)));
    EXPECT_FALSE(gLoginScript.setup.showList);
    EXPECT_TRUE(gLoginScript.setup.nameEditable);
    EXPECT_TRUE(gLoginScript.setup.showChange);
    EXPECT_TRUE(gLoginScript.setup.users.empty());
}

TEST_F(LoginTest, SaveBuildsATokenWithoutEndingAndCancelKeepsTheUser) {
    Open();
    SetPasswordDialogFactory(&MakeScriptedDialog);
    gLoginScript.steps = {Step("Admin", "boss", false, true), Step("Nobody", "x", true), Step("Admin", "boss", false)};
    EXPECT_EQ(LoginInProcess(false), std::make_pair(kLoginCancelled, int16_t(0)));
    EXPECT_EQ(gLoginScript.refusals, 1);
    EXPECT_EQ(gLoginScript.next, 3u);
    // Nothing kept beyond the cache's own reference.
    VSecurityToken* admin = VSecurityManager::GetToken(1, nullptr, false);
    EXPECT_EQ(admin->GetRefCount(), 2);
    admin->Release();
}

TEST_F(LoginTest, MissingDefaultUserChangesNothing) {
    Open();
    SetPasswordDialogFactory(&MakeScriptedDialog);
    SetDefaultLoginUser(40);
    EXPECT_EQ(LoginInProcess(true), std::make_pair(int16_t(0), int16_t(0)));
    EXPECT_EQ(gLoginScript.opens, 0);
}

TEST_F(LoginTest, ModuleLogsItsOwnUserIn) {
    PlaceModule(Q7_TEST_PASSCODE7_PATH);
    Open();
    ASSERT_TRUE(PasswordModuleLoaded());
    SetPasswordDialogFactory(&MakeScriptedDialog);
    EXPECT_EQ(LoginInProcess(false), std::make_pair(int16_t(0), int16_t(5)));
    EXPECT_EQ(gLoginScript.opens, 0);
}

// The dialog the login runs at start-up: the form found by name in the
// structure, driven through its variables.
class FormLoginTest : public LoginTest {
protected:
    void AddForm(const char* name, int16_t id) {
        const char data[] = "form";
        ASSERT_TRUE(PseudoAddResourceData(data, sizeof data, lang::kFormResourceType, id, 0));
        uint8_t pascal[32];
        PutPString(pascal, name, 31);
        ASSERT_TRUE(PseudoSetResName(lang::kFormResourceType, id, pascal));
    }
    static lang::DialogObject Object(const char* name, const char* variable) {
        lang::DialogObject o;
        PutPString(o.objectName, name, 31);
        PutPString(o.variableName, variable, 31);
        return o;
    }
    static const lang::DialogObject* FindObject(const lang::FormDialogContext& d, const char* name) {
        for (const lang::DialogObject& o : d.entry.objects)
            if (NameOf(o.objectName) == name) return &o;
        return nullptr;
    }
    static std::string TextOf(lang::FormDialogContext& d, const char* variable) {
        uint8_t name[32], text[256];
        PutPString(name, variable, 31);
        lang::GetDialogTextVariable(&d, name, text);
        return NameOf(text);
    }
    static void Enter(lang::FormDialogContext& d, const char* password, bool accept) {
        uint8_t name[32], text[256];
        PutPString(name, "password", 31);
        PutPString(text, password, 255);
        lang::SetDialogTextVariable(&d, name, text);
        if (accept) lang::EndFormDialog(&d, true);
    }
};

TEST_F(FormLoginTest, TheNameFormAsksForThePasswordAndGoesOnAfterARefusal) {
    Open();
    AddForm("PassBootNoList", 7);
    SetDefaultLoginUser(1);
    test_support::ScriptedDialogPresenter presenter;
    presenter.objects = {Object("username", "username"), Object("password", "password"), Object("bChange", ""),
                         Object("bSave", "")};
    std::string shownName;
    bool changeHidden = false;
    presenter.Play(mac::kMouseDown, [&](lang::FormDialogContext& d, const mac::EventRecord*) {
        shownName = TextOf(d, "username");
        const lang::DialogObject* change = FindObject(d, "bChange");
        changeHidden = change && change->hidden;
        Enter(d, "wrong", true);
    });
    presenter.Play(mac::kMouseDown,
                   [&](lang::FormDialogContext& d, const mac::EventRecord*) { Enter(d, "boss", true); });
    EXPECT_EQ(LoginInProcess(true), std::make_pair(int16_t(0), int16_t(1)));
    EXPECT_EQ(shownName, "Admin");
    EXPECT_TRUE(changeHidden);
}

TEST_F(FormLoginTest, TheListFormTakesTheSelectedUserAndCancellingKeepsNobody) {
    Open();
    AddForm("PassBootList", 8);
    test_support::ScriptedDialogPresenter presenter;
    presenter.objects = {Object("listpass", "listpass"), Object("password", "password")};
    std::vector<std::string> listed;
    presenter.Play(mac::kMouseDown, [&](lang::FormDialogContext& d, const mac::EventRecord*) {
        uint8_t name[32];
        PutPString(name, "listpass", 31);
        lang::DialogHList* list = lang::DialogVariableHList(&d, name);
        ASSERT_NE(list, nullptr);
        for (lang::DialogHListItem& item : list->items) {
            listed.push_back(NameOf(item.text));
            item.selected = item.reference == -11;
        }
        list->selected = 0;
        for (size_t i = 0; i < list->items.size(); ++i)
            if (list->items[i].selected) list->selected = int32_t(i + 1);
        Enter(d, "far", true);
    });
    EXPECT_EQ(LoginInProcess(false), std::make_pair(int16_t(0), int16_t(-11)));
    EXPECT_EQ(listed, (std::vector<std::string>{"Admin", "Guest", "Remote"}));
    // No form events left: the next run ends cancelled, as headless.
    EXPECT_EQ(LoginInProcess(false).first, kLoginCancelled);
}

TEST_F(FormLoginTest, WithoutItsFormTheDialogIsLoggedAndCancelled) {
    Open();
    std::vector<std::string> logged;
    mac::DebugMessageHook previous = mac::SetDebugMessageHook([&](std::string_view t) { logged.emplace_back(t); });
    EXPECT_EQ(LoginInProcess(false).first, kLoginCancelled);
    mac::SetDebugMessageHook(previous);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find("\"PassBootList\" (answered cancel)"), std::string::npos);
}

}  // namespace
