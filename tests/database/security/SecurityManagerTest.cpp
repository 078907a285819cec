// The security manager: tokens and their cache, group membership through
// nested and cyclic groups, tokenless and system processes, several engine
// processes at once, user deletion, password changes, the access group, the
// outside password module's binding, and that a password check lets the
// other processes run.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstring>

#include "engine/core/EngineSecurityHooks.h"
#include "engine/core/EngineUtilities.h"
#include "engine/objects/VArrayString.h"
#include "platform/toolbox/SystemLayer.h"
#include "tests/database/security/SecurityFixture.h"

namespace {

using namespace security_test;

// Users 1..5 (user 5 "Eve" with password "pw5"), groups A (15001) holding
// B, and B (15002) holding A and user 5; one secondary user -11 in group
// -15001.
class SecurityManagerTest : public SecurityTest {
protected:
    void StoreClinic(const std::string& firstPassword) {
        StorePasswordResource(
            0, NewFormBody({{"Admin", firstPassword}, {"Deputy"}, {"Carol", "pw3", "", 0, 33}, {"Dan"}, {"Eve", "pw5"}},
                           {{"A", {15002}}, {"B", {15001, 5}}}));
        StorePasswordResource(1, NewFormBody({{"Remote"}}, {{"Far", {-11}}}));
    }
    void OpenClinic(const std::string& firstPassword = "boss") {
        StoreClinic(firstPassword);
        ASSERT_EQ(VSecurityManager::InstallProvider(false), 0);
        ASSERT_NE(VSecurityManager::GetProvider(), nullptr);
    }
    static void StoreBinding(int16_t code) {
        ASSERT_EQ(WriteResourceBytes(kPasswordBindingType, 0, &code, 2, true), 0);
    }
};

TEST_F(SecurityManagerTest, CyclicGroupsEndAndHoldTheirMembers) {
    OpenClinic();
    VSecurityToken* eve = VSecurityManager::GetToken(5, nullptr, false);
    VSecurityToken* dan = VSecurityManager::GetToken(4, nullptr, false);
    VSecurityToken* remote = VSecurityManager::GetToken(-11, nullptr, false);
    ASSERT_TRUE(eve && dan && remote);
    EXPECT_TRUE(eve->IsInGroup(1));
    EXPECT_TRUE(eve->IsInGroup(2));
    EXPECT_FALSE(eve->IsInGroup(-1));
    EXPECT_FALSE(dan->IsInGroup(1));
    EXPECT_FALSE(dan->IsInGroup(2));
    EXPECT_TRUE(remote->IsInGroup(-1));
    EXPECT_FALSE(remote->IsInGroup(1));
    for (VSecurityToken* t : {eve, dan, remote}) {
        EXPECT_TRUE(t->IsInGroup(0));
        EXPECT_FALSE(t->IsInGroup(3));
        EXPECT_FALSE(t->IsInGroup(-2));
        t->Release();
    }
}

TEST_F(SecurityManagerTest, UsersZeroAndOneAreInEveryGroupAndTwoIsOnlySuper) {
    OpenClinic();
    for (int16_t id : {0, 1}) {
        VSecurityToken* t = VSecurityManager::GetToken(id, nullptr, false);
        ASSERT_NE(t, nullptr);
        for (int32_t index : {1, 2, -1, 40, -40}) EXPECT_TRUE(t->IsInGroup(index)) << id << " " << index;
        EXPECT_TRUE(t->HasFullRights());
        EXPECT_TRUE(t->IsSuperUser());
        t->Release();
    }
    VSecurityToken* deputy = VSecurityManager::GetToken(2, nullptr, false);
    EXPECT_FALSE(deputy->IsInGroup(1));
    EXPECT_TRUE(deputy->IsSuperUser());
    EXPECT_FALSE(deputy->HasFullRights());
    deputy->Release();
}

TEST_F(SecurityManagerTest, CachedTokenWithAWrongPasswordGivesNullAndStays) {
    OpenClinic();
    VSecurityToken* first = VSecurityManager::GetToken(5, PString("pw5").data(), false);
    ASSERT_NE(first, nullptr);
    const int32_t references = first->GetRefCount();
    EXPECT_EQ(VSecurityManager::GetToken(5, PString("wrong").data(), false), nullptr);
    EXPECT_EQ(VSecurityManager::GetToken(5, PString("").data(), false), nullptr);
    EXPECT_EQ(first->GetRefCount(), references);
    VSecurityToken* again = VSecurityManager::GetToken(5, nullptr, false);
    EXPECT_EQ(again, first);
    VSecurityToken* scrambled = VSecurityManager::GetToken(5, Scrambled("pw5").data(), true);
    EXPECT_EQ(scrambled, first);
    EXPECT_EQ(VSecurityManager::GetToken(3, PString("pw5").data(), false), nullptr);
    EXPECT_EQ(VSecurityManager::GetTokenByName(PString("Eve").data(), PString("pw5").data(), false), first);
    EXPECT_EQ(VSecurityManager::GetTokenByName(PString("Nobody").data(), nullptr, false), nullptr);
    for (int i = 0; i < 4; ++i) first->Release();
}

TEST_F(SecurityManagerTest, TokenlessProcessIsUserOneOnlyWhilePasswordsAreOff) {
    OpenClinic("");
    RunAsProcess([] {
        EXPECT_EQ(VSecurityManager::GetCurrentUserID(), 1);
        EXPECT_TRUE(VSecurityManager::IsSuperUser());
        EXPECT_TRUE(IsCurrentUserInGroup(2));
    });
}

TEST_F(SecurityManagerTest, TokenlessProcessIsNobodyWhilePasswordsAreOn) {
    OpenClinic("boss");
    EXPECT_FALSE(VSecurityManager::GetProvider()->ArePasswordsOff());
    RunAsProcess([] {
        EXPECT_EQ(VSecurityManager::GetCurrentUserID(), 0);
        EXPECT_FALSE(VSecurityManager::IsSuperUser());
        EXPECT_FALSE(VSecurityManager::IsFirstUser());
        EXPECT_FALSE(IsCurrentUserInGroup(0));
        EXPECT_FALSE(IsCurrentUserInGroup(2));
        EXPECT_EQ(VSecurityManager::GetCurrentUserValue(), 0);
        EXPECT_EQ(SecurityCurrentUserId(), 0);
    });
}

TEST_F(SecurityManagerTest, EngineAsksThroughItsHooks) {
    OpenClinic("boss");
    RunAsProcess([] {
        uint8_t name[81] = {};
        GetCurrentUserName(name);
        EXPECT_EQ(name[0], 0);
        EXPECT_FALSE(SecurityIsCurrentUserInGroup(2));
        VSecurityToken* eve = VSecurityManager::GetToken(5, PString("pw5").data(), false);
        ASSERT_TRUE(VSecurityManager::SetCurrentToken(eve));
        eve->Release();
        GetCurrentUserName(name);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(name + 1), name[0]), "Eve");
        EXPECT_EQ(SecurityCurrentUserId(), 5);
        EXPECT_TRUE(SecurityIsCurrentUserInGroup(2));
        EXPECT_FALSE(SecurityIsSuperUser());
    });
}

TEST_F(SecurityManagerTest, ProcessNumbersOutsideTheTableAreInNoGroup) {
    OpenClinic("");
    EXPECT_FALSE(IsProcessUserInGroup(0, 0));
    EXPECT_FALSE(IsProcessUserInGroup(1, 0));
    EXPECT_FALSE(IsProcessUserInGroup(1, 999));
    EXPECT_FALSE(IsProcessUserInGroup(1, -3));
}

TEST_F(SecurityManagerTest, SeveralProcessesEachAnswerForTheirOwnUser) {
    OpenClinic("boss");
    ProcessHarness harness;
    int16_t eveProcess = 0, carolProcess = 0, tokenless = 0, system = 0;
    int finished = 0;
    auto user = [&](int16_t id, int16_t* number, int16_t expectedId, bool inB, int32_t value) {
        return [=, &finished] {
            *number = int16_t(GetCurrentProcessNumber());
            if (id > 0) {
                VSecurityToken* t = VSecurityManager::GetTokenByName(PString(id == 5 ? "Eve" : "Carol").data(),
                                                                     PString(id == 5 ? "pw5" : "pw3").data(), false);
                EXPECT_TRUE(VSecurityManager::SetCurrentToken(t));
                if (t) t->Release();
            } else if (id == 0) {
                SecurityGiveSystemToken(*CurrentProcessRecord());
            }
            for (int i = 0; i < 5; ++i) {
                YieldAbsolute();
                EXPECT_EQ(VSecurityManager::GetCurrentUserID(), expectedId);
                EXPECT_EQ(IsCurrentUserInGroup(2), inB);
                EXPECT_EQ(VSecurityManager::GetCurrentUserValue(), value);
            }
            ++finished;
            ProcessHarness::WaitUntil([&] { return finished >= 8; });
        };
    };
    harness.Launch(user(5, &eveProcess, 5, true, 0));
    harness.Launch(user(3, &carolProcess, 3, false, 33));
    harness.Launch(user(-1, &tokenless, 0, false, 0));
    harness.Launch(user(0, &system, 0, true, 0));
    ASSERT_TRUE(ServeProcessesUntil([&] { return finished >= 4; }));
    // Asked from outside, each process answers for its own token.
    EXPECT_TRUE(IsProcessUserInGroup(2, eveProcess));
    EXPECT_FALSE(IsProcessUserInGroup(2, carolProcess));
    EXPECT_FALSE(IsProcessUserInGroup(2, tokenless));
    EXPECT_TRUE(IsProcessUserInGroup(2, system));
    EXPECT_TRUE(IsProcessUserInGroup(0, eveProcess));
    // Their ends release their tokens: the cache keeps one reference.
    VSecurityToken* eve = VSecurityManager::GetToken(5, nullptr, false);
    EXPECT_EQ(eve->GetRefCount(), 3);
    finished = 8;
    harness.RunUntil([&] { return GetProcessCount() == 0 || !IsProcessAlive(eveProcess); });
    for (int i = 0; i < 50; ++i) RunSchedulerRound(false);
    EXPECT_EQ(eve->GetRefCount(), 2);
    eve->Release();
}

TEST_F(SecurityManagerTest, StampChangeRebuildsGroupInfo) {
    OpenClinic();
    VSecurityToken* eve = VSecurityManager::GetToken(5, nullptr, false);
    ASSERT_TRUE(eve->IsInGroup(2));
    // A client's lists take user 5 out of B.
    std::vector<uint8_t> body =
        NewFormBody({{"Admin", ""}, {"Deputy"}, {"Carol"}, {"Dan"}, {"Eve"}}, {{"A", {15002}}, {"B", {15001, 4}}});
    PasswordDataReader reader{body, 0, false};
    UserGroupLists lists;
    ASSERT_EQ(ParseUsersAndGroups(reader, &lists.primaryUsers, &lists.primaryUserCount, &lists.primaryGroups,
                                  &lists.primaryGroupCount),
              0);
    InstallUserGroupLists(lists);
    EXPECT_TRUE(eve->IsInGroup(2));  // the info of before, until the stamp moves
    RaiseMembershipStamp();
    EXPECT_FALSE(eve->IsInGroup(2));
    eve->Release();
}

TEST_F(SecurityManagerTest, DeleteUserNeedsRightsAndDropsTheFirstCachedToken) {
    OpenClinic("boss");
    VSecurityToken* eve = VSecurityManager::GetToken(5, nullptr, false);
    eve->Release();  // the cache's reference remains
    auto as = [](int16_t id, const std::function<void()>& body) {
        RunAsProcess([&] {
            VSecurityToken* t = VSecurityManager::GetToken(id, nullptr, false);
            VSecurityManager::SetCurrentToken(t);
            t->Release();
            body();
            VSecurityManager::Logout();
        });
    };
    as(3, [] { EXPECT_EQ(VSecurityManager::DeleteUser(4), kAccessDeniedError); });
    as(2, [] {
        EXPECT_EQ(VSecurityManager::DeleteUser(4), kAccessDeniedError);
        EXPECT_EQ(VSecurityManager::DeleteUser(-11), 0);
    });
    as(1, [] {
        EXPECT_EQ(VSecurityManager::DeleteUser(99), kUnknownUserError);
        EXPECT_EQ(VSecurityManager::DeleteUser(5), 0);
    });
    EXPECT_TRUE(IsUserDeleted(5));
    EXPECT_NE(GetUserHandle(5), 0u);
    EXPECT_FALSE(VSecurityManager::UserExists(5));
    EXPECT_TRUE(VSecurityManager::UserExists(4));
    // Kept on disk: opened again, the slot is still deleted.
    VSecurityManager::Close();
    ASSERT_EQ(VSecurityManager::InstallProvider(false), 0);
    EXPECT_TRUE(IsUserDeleted(5));
    EXPECT_EQ(VSecurityManager::GetToken(5, PString("pw5").data(), false), nullptr);
}

TEST_F(SecurityManagerTest, ChangePasswordHashesAndKeepsTheFifteenCharacterLimit) {
    OpenClinic();
    VSecurityToken* carol = VSecurityManager::GetToken(3, nullptr, false);
    EXPECT_TRUE(carol->ChangePassword(PString("fresh").data()));
    EXPECT_FALSE(carol->ChangePassword(PString("sixteen chars!!!").data()));
    EXPECT_TRUE(carol->CheckPassword(PString("fresh").data(), false));
    EXPECT_FALSE(carol->CheckPassword(PString("pw3").data(), false));
    carol->Release();
    VSecurityManager::Close();
    ASSERT_EQ(VSecurityManager::InstallProvider(false), 0);
    VSecurityToken* again = VSecurityManager::GetToken(3, PString("fresh").data(), false);
    EXPECT_NE(again, nullptr);
    if (again) again->Release();
}

TEST_F(SecurityManagerTest, AccessGroupOfTheStructureHeader) {
    OpenClinic("boss");
    RunAsProcess([] { EXPECT_FALSE(HasRestrictedAccessRight()); });  // no header
    std::vector<uint8_t> header(78, 0);
    header[4] = 15;
    const int32_t groupB = 2;
    std::memcpy(header.data() + 48, &groupB, 4);
    WriteHeader(header);
    auto check = [](int16_t id, bool expected) {
        RunAsProcess([&] {
            VSecurityToken* t = VSecurityManager::GetToken(id, nullptr, false);
            VSecurityManager::SetCurrentToken(t);
            t->Release();
            EXPECT_EQ(HasRestrictedAccessRight(), expected) << id;
        });
    };
    check(5, true);
    check(4, false);
    check(1, true);
    RunAsProcess([] { EXPECT_FALSE(HasRestrictedAccessRight()); });
}

TEST_F(SecurityManagerTest, UnreadableUsersLetNobodyIn) {
    StoreClinic("boss");
    std::vector<uint8_t> bad = {0xA0, 0xA0, 0x7F, 0x7F};
    StorePasswordResource(0, bad);
    EXPECT_EQ(VSecurityManager::InstallProvider(false), 0);
    EXPECT_TRUE(UsersCouldNotBeRead());
    EXPECT_FALSE(VSecurityManager::GetProvider()->ArePasswordsOff());
    EXPECT_EQ(VSecurityManager::GetToken(1, nullptr, false), nullptr);
    RunAsProcess([] {
        EXPECT_EQ(VSecurityManager::GetCurrentUserID(), 0);
        EXPECT_FALSE(IsCurrentUserInGroup(1));
    });
}

TEST_F(SecurityManagerTest, CloseReleasesTheTokensOfProcesses) {
    OpenClinic("boss");
    RunAsProcess([] {
        LoginAsFirstUser();
        EXPECT_EQ(VSecurityManager::GetCurrentUserID(), 1);
        VSecurityManager::Close();
        EXPECT_EQ(CurrentProcessRecord()->securityToken, 0u);
        EXPECT_EQ(VSecurityManager::GetCurrentUserID(), 1);  // no database: nothing to guard
    });
}

TEST_F(SecurityManagerTest, PasswordCheckLetsOtherProcessesRun) {
    OpenClinic("boss");
    SetPasswordHashCost({crypto_pwhash_OPSLIMIT_INTERACTIVE, 16u << 20});
    ASSERT_TRUE(SetUserPassword(4, PString("slow").data()));
    ProcessHarness harness;
    bool checking = false, done = false;
    int32_t turnsWhileChecking = 0;
    harness.Launch([&] {
        checking = true;
        EXPECT_TRUE(VerifyUserPassword(4, PString("slow").data(), false));
        checking = false;
        done = true;
    });
    harness.Launch([&] {
        while (!done) {
            if (checking) ++turnsWhileChecking;
            YieldAbsolute();
        }
    });
    ASSERT_TRUE(ServeProcessesUntil([&] { return done; }));
    EXPECT_GT(turnsWhileChecking, 2);
}

// --- the outside password module

TEST_F(SecurityManagerTest, ModuleIsLookedForBesideTheProgram) {
    SetPasswordModuleSettings(PasswordModuleSettings{});
    std::string program;
    ASSERT_TRUE(mac::GetApplicationPath(&program));
    EXPECT_EQ(PasswordModuleProgramPath(), program.substr(0, program.rfind('/')) + "/PassCode.386");
}

TEST_F(SecurityManagerTest, BoundStructureOpensOnlyWithItsModule) {
    StoreClinic("boss");
    StoreBinding(7);
    EXPECT_EQ(VSecurityManager::InstallProvider(false), kPasswordModuleRefused);  // none
    EXPECT_EQ(VSecurityManager::GetProvider(), nullptr);
    EXPECT_FALSE(PasswordModuleLoaded());
    PlaceModule(Q7_TEST_PASSCODE8_PATH);
    EXPECT_EQ(VSecurityManager::InstallProvider(false), kPasswordModuleRefused);
    EXPECT_EQ(VSecurityManager::GetProvider(), nullptr);
    EXPECT_FALSE(PasswordModuleLoaded());
    PlaceModule(Q7_TEST_PASSCODE7_PATH);
    EXPECT_EQ(VSecurityManager::InstallProvider(false), 0);
    EXPECT_NE(dynamic_cast<VSecurityProvider_External*>(VSecurityManager::GetProvider()), nullptr);
    EXPECT_TRUE(PasswordModuleLoaded());
    EXPECT_TRUE(PasswordModuleActive());
    VSecurityManager::Close();
    EXPECT_FALSE(PasswordModuleLoaded());
}

TEST_F(SecurityManagerTest, FirstModuleBindsTheStructure) {
    StoreClinic("boss");
    PlaceModule(Q7_TEST_PASSCODE8_PATH);
    EXPECT_EQ(VSecurityManager::InstallProvider(false), 0);
    int16_t code = 0;
    EXPECT_EQ(ReadResourceBytes(kPasswordBindingType, 0, &code, 2, true), 0);
    EXPECT_EQ(code, 8);
    VSecurityManager::Close();
    PlaceModule(Q7_TEST_PASSCODE7_PATH);
    EXPECT_EQ(VSecurityManager::InstallProvider(false), kPasswordModuleRefused);
}

TEST_F(SecurityManagerTest, ModuleBesideTheStructureOnlyBySetting) {
    StoreClinic("boss");
    PlaceModule(Q7_TEST_PASSCODE7_PATH, ".");
    EXPECT_EQ(VSecurityManager::InstallProvider(false), 0);
    EXPECT_FALSE(PasswordModuleLoaded());
    VSecurityManager::Close();
    PasswordModuleSettings settings = GetPasswordModuleSettings();
    settings.allowStructureFolder = true;
    SetPasswordModuleSettings(settings);
    EXPECT_EQ(VSecurityManager::InstallProvider(false), 0);
    EXPECT_TRUE(PasswordModuleLoaded());
}

TEST_F(SecurityManagerTest, ModuleAnswersRightsGroupsAndItsList) {
    StoreClinic("boss");
    PlaceModule(Q7_TEST_PASSCODE7_PATH);
    ASSERT_EQ(VSecurityManager::InstallProvider(false), 0);
    VSecurityToken* five = VSecurityManager::GetToken(5, PString("anything").data(), false);
    VSecurityToken* one = VSecurityManager::GetToken(1, nullptr, false);
    ASSERT_TRUE(five && one);
    EXPECT_TRUE(one->HasFullRights());
    EXPECT_FALSE(five->IsSuperUser());
    EXPECT_TRUE(IsCurrentUserInGroup(1, five));
    EXPECT_FALSE(IsCurrentUserInGroup(2, five));
    EXPECT_TRUE(IsCurrentUserInGroup(0, five));
    EXPECT_TRUE(IsCurrentUserInGroup(2, one));
    EXPECT_FALSE(IsUserDeleted(99));
    EXPECT_EQ(VSecurityManager::DeleteUser(5), kAccessDeniedError);
    VArrayString popup;
    FillGroupPopup(popup);
    EXPECT_EQ(popup.GetCount(), 3);
    EXPECT_EQ(GroupIndexFromPopupItem(3), -1);
    EXPECT_EQ(GroupIndexFromPopupItem(2), 1);
    EXPECT_EQ(PopupItemFromGroupIndex(-1), 3);
    EXPECT_EQ(PopupItemFromGroupIndex(7), 1);
    five->Release();
    one->Release();
}

}  // namespace
