// Users and groups: the password resources in both stored forms read from a
// structure on disk and written back, the scrambles, passwords turned into
// hashes, the transfer form, damaged and short buffers, the look-ups and the
// group pop-ups.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/objects/VArrayString.h"
#include "language/values/ActionErrors.h"
#include "language/values/RuntimeErrors.h"
#include "platform/toolbox/DebugMessage.h"
#include "platform/toolbox/Memory.h"
#include "tests/database/security/SecurityFixture.h"
#include "toolbox/strings/VUniString.h"

namespace {

using namespace security_test;

class UsersAndGroupsTest : public SecurityTest {};

std::vector<int16_t> gReportedActions;
void RecordActionError(int16_t action, int16_t) { gReportedActions.push_back(action); }

UserRecord UserOf(int16_t id) {
    UserRecord r{};
    EXPECT_TRUE(ReadUserRecord(GetUserHandle(id), &r)) << id;
    return r;
}

TEST_F(UsersAndGroupsTest, PasswordScrambleTwiceGivesTheTextBackAndLeavesEmptyEmpty) {
    const std::vector<uint8_t> text = PString("Sesame, open! 1234567890");
    uint8_t once[256], twice[256];
    ScramblePassword(once, text.data());
    EXPECT_EQ(once[0], text[0]);
    EXPECT_NE(std::memcmp(once + 1, text.data() + 1, text[0]), 0);
    ScramblePassword(twice, once);
    EXPECT_EQ(std::memcmp(twice, text.data(), text.size()), 0);
    const uint8_t empty[1] = {0};
    ScramblePassword(once, empty);
    EXPECT_EQ(once[0], 0);
}

TEST_F(UsersAndGroupsTest, OldFormIsReadIntoNewRecordsAndSavedInTheNewForm) {
    // Two old 96-byte records: the second's method name claims 20 characters.
    std::vector<uint8_t> body;
    PutWord(body, 2);
    PutWord(body, 1);
    for (int i = 0; i < 2; ++i) {
        uint8_t old[96] = {};
        PutPString(old + 4, i == 0 ? "Designer" : "Nurse", 31);
        PutPString(old + 52, "OnLogin", 15);
        if (i == 1) old[52] = 20;
        for (int b = 68; b < 96; ++b) old[b] = uint8_t(b + 10 * i);
        body.insert(body.end(), old, old + 96);
    }
    PutGroups(body, {{"Staff", {1, 2}}});
    StorePasswordResource(0, body);
    ASSERT_EQ(ReadUsersAndGroups(), 0);
    ASSERT_EQ(CurrentUserGroupLists().primaryUserCount, 2);
    for (int16_t id = 1; id <= 2; ++id) {
        const UserRecord r = UserOf(id);
        EXPECT_LE(r.methodName[0], 15);
        const auto* bytes = reinterpret_cast<const uint8_t*>(&r);
        for (int b = 68; b < 96; ++b) EXPECT_EQ(bytes[b + 16], uint8_t(b + 10 * (id - 1))) << b;
    }
    EXPECT_EQ(GroupMembers(GetGroupHandle(15001)), (std::vector<int16_t>{1, 2}));

    ASSERT_EQ(SaveUsersAndGroups(true), 0);
    std::vector<uint8_t> saved = StoredResource(kPasswordResourceType, 0);
    XorResourceKey(saved);
    ASSERT_GE(saved.size(), 6u + 2 * 112);
    int16_t words[3];
    std::memcpy(words, saved.data(), 6);
    EXPECT_EQ(uint16_t(words[0]), 0xA0A0);
    EXPECT_EQ(words[1], 2);
    EXPECT_EQ(words[2], 1);
    EXPECT_EQ(saved.size(), 6u + 2 * 112 + 2 + 36 + 4);
    // Read back, the records are the same.
    ASSERT_EQ(ReadUsersAndGroups(), 0);
    const UserRecord nurse = UserOf(2);
    EXPECT_EQ(nurse.name[0], 5);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(&nurse)[84], uint8_t(78));
}

TEST_F(UsersAndGroupsTest, ScrambledFieldIsHashedAtOnceAndChecksTheWholeText) {
    StorePasswordResource(0, NewFormBody({{"Admin", "abc"}, {"Nobody", ""}}, {}));
    ASSERT_EQ(ReadUsersAndGroups(), 0);
    // The field now holds the placeholder, the disk a hash.
    EXPECT_TRUE(FieldHoldsPlaceholder(UserOf(1).password));
    EXPECT_EQ(UserOf(2).password[0], 0);
    const std::vector<uint8_t> hashes = StoredResource(kPasswordHashType, 0);
    ASSERT_EQ(hashes.size(), 2u + 130);
    EXPECT_EQ(hashes[0] * 256 + hashes[1], 1);
    EXPECT_EQ(hashes[2] * 256 + hashes[3], 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(hashes.data() + 4), 10), "$argon2id$");
    std::vector<uint8_t> stored = StoredResource(kPasswordResourceType, 0);
    XorResourceKey(stored);
    uint8_t field[16];
    std::memcpy(field, stored.data() + 6 + 36, 16);
    EXPECT_TRUE(FieldHoldsPlaceholder(field));

    RunAsProcess([] {
        EXPECT_TRUE(VerifyUserPassword(1, PString("abc").data(), false));
        EXPECT_TRUE(VerifyUserPassword(1, Scrambled("abc").data(), true));
        EXPECT_FALSE(VerifyUserPassword(1, PString("abcd").data(), false));
        EXPECT_FALSE(VerifyUserPassword(1, PString("ab").data(), false));
        EXPECT_FALSE(VerifyUserPassword(1, PString("").data(), false));
        // Not even the placeholder itself opens it.
        EXPECT_FALSE(VerifyUserPassword(1, kPasswordPlaceholder, false));
        EXPECT_TRUE(VerifyUserPassword(2, PString("").data(), false));
        EXPECT_FALSE(VerifyUserPassword(2, PString("x").data(), false));
        EXPECT_FALSE(VerifyUserPassword(7, PString("").data(), false));
    });
    // Opened again, the hash is read and still checks.
    ASSERT_EQ(ReadUsersAndGroups(), 0);
    EXPECT_TRUE(VerifyUserPassword(1, PString("abc").data(), false));
}

TEST_F(UsersAndGroupsTest, CheckOfAProcessAskedToStopStillAnswers) {
    StorePasswordResource(0, NewFormBody({{"Admin", "abc"}}, {}));
    ASSERT_EQ(ReadUsersAndGroups(), 0);
    RunAsProcess([] {
        CurrentProcessRecord()->stopRequested = 1;
        EXPECT_TRUE(VerifyUserPassword(1, PString("abc").data(), false));
        EXPECT_FALSE(VerifyUserPassword(1, PString("abd").data(), false));
        CurrentProcessRecord()->stopRequested = 0;
    });
}

TEST_F(UsersAndGroupsTest, LongPasswordsAreNeverCut) {
    StorePasswordResource(0, NewFormBody({{"Admin", ""}}, {}));
    ASSERT_EQ(ReadUsersAndGroups(), 0);
    const std::string longer = "correct horse battery staple";
    ASSERT_TRUE(SetUserPassword(1, PString(longer).data()));
    EXPECT_TRUE(VerifyUserPassword(1, PString(longer).data(), false));
    EXPECT_TRUE(VerifyUserPassword(1, Scrambled(longer).data(), true));
    EXPECT_FALSE(VerifyUserPassword(1, PString(longer.substr(0, 15)).data(), false));
}

TEST_F(UsersAndGroupsTest, MissingResourcesGiveEmptyLists) {
    ASSERT_EQ(ReadUsersAndGroups(), 0);
    const UserGroupLists& l = CurrentUserGroupLists();
    EXPECT_EQ(l.primaryUserCount + l.secondaryUserCount + l.primaryGroupCount + l.secondaryGroupCount, 0);
    EXPECT_NE(l.primaryUsers, 0u);
    EXPECT_FALSE(UsersCouldNotBeRead());
}

TEST_F(UsersAndGroupsTest, DamagedResourceIsReportedAndKeepsTheLists) {
    StorePasswordResource(0, NewFormBody({{"Admin", ""}, {"Nurse", ""}}, {}));
    ASSERT_EQ(ReadUsersAndGroups(), 0);
    std::vector<uint8_t> bad = NewFormBody({{"Admin", ""}}, {});
    bad[2] = 9;  // nine users announced, one there
    StorePasswordResource(0, bad);
    gReportedActions.clear();
    const lang::ActionErrorReporter previous = lang::SetActionErrorReporter(&RecordActionError);
    EXPECT_EQ(ReadUsersAndGroups(), kPasswordDataDamaged);
    lang::SetActionErrorReporter(previous);
    EXPECT_EQ(gReportedActions, std::vector<int16_t>{7});
    EXPECT_TRUE(UsersCouldNotBeRead());
    EXPECT_EQ(CurrentUserGroupLists().primaryUserCount, 2);
}

TEST_F(UsersAndGroupsTest, ParseRefusesCountsTheBufferCannotHold) {
    const std::vector<uint8_t> good = NewFormBody({{"A", ""}, {"B", ""}}, {{"G", {1, 2}}});
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> damage;
    };
    const Case cases[] = {
        {"users beyond the end", [](auto& b) { b[2] = 3; }},
        {"negative user count", [](auto& b) { b[3] = 0x80; }},
        {"groups beyond the end", [](auto& b) { b[4] = 2; }},
        {"negative member count", [](auto& b) { b[6 + 224 + 1] = 0x80; }},
        {"member count beyond the end", [](auto& b) { b[6 + 224] = 60; }},
        {"record's own count differs", [](auto& b) { b[6 + 224 + 2 + 32] = 1; }},
        {"cut short", [](auto& b) { b.resize(b.size() - 1); }},
        {"nothing", [](auto& b) { b.clear(); }},
    };
    const int32_t handles = mac::LiveHandleCount();
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = good;
        c.damage(bytes);
        PasswordDataReader reader{bytes, 0, false};
        Handle users = 1, groups = 1;
        int16_t userCount = 1, groupCount = 1;
        EXPECT_EQ(ParseUsersAndGroups(reader, &users, &userCount, &groups, &groupCount), kPasswordDataDamaged)
            << c.what;
        EXPECT_EQ(users | groups, 0u) << c.what;
        EXPECT_EQ(userCount + groupCount, 0) << c.what;
    }
    EXPECT_EQ(mac::LiveHandleCount(), handles);
}

TEST_F(UsersAndGroupsTest, ParseAllocationFailureDisposesWhatWasBuilt) {
    const std::vector<uint8_t> good = NewFormBody({{"A", ""}, {"B", ""}}, {{"G", {1}}, {"H", {2}}});
    int32_t failures = 0;
    for (int32_t n = 1; n <= 8; ++n) {
        const int32_t handles = mac::LiveHandleCount();
        PasswordDataReader reader{good, 0, false};
        Handle users = 0, groups = 0;
        int16_t userCount = 0, groupCount = 0;
        int16_t answer = 0;
        {
            mac::ScopedAllocationFailure failure(n);
            answer = ParseUsersAndGroups(reader, &users, &userCount, &groups, &groupCount);
        }
        if (answer == 0) {
            UserGroupLists lists;
            lists.primaryUsers = users;
            lists.primaryUserCount = userCount;
            lists.primaryGroups = groups;
            lists.primaryGroupCount = groupCount;
            DisposeUserGroupLists(lists);
            continue;
        }
        ++failures;
        EXPECT_EQ(answer, -108) << n;
        EXPECT_EQ(users | groups, 0u);
        EXPECT_EQ(mac::LiveHandleCount(), handles) << n;
    }
    EXPECT_GE(failures, 5);
}

TEST_F(UsersAndGroupsTest, TransferFormSwapsAndNeverCarriesPasswords) {
    StorePasswordResource(0, NewFormBody({{"Admin", "secret", "Start"}, {"Guest", ""}}, {{"Staff", {1, -11, 15001}}}));
    ASSERT_EQ(ReadUsersAndGroups(), 0);
    const UserGroupLists& l = CurrentUserGroupLists();
    PasswordDataWriter writer;
    writer.swap = true;
    ASSERT_EQ(WriteUsersAndGroups(writer, l.primaryUsers, l.primaryUserCount, l.primaryGroups, l.primaryGroupCount), 0);
    ASSERT_GE(writer.data.size(), 6u);
    EXPECT_EQ(writer.data[0], 0xA0);
    EXPECT_EQ(writer.data[3], 2);  // big-endian user count
    PasswordDataReader reader{writer.data, 0, true};
    Handle users = 0, groups = 0;
    int16_t userCount = 0, groupCount = 0;
    ASSERT_EQ(ParseUsersAndGroups(reader, &users, &userCount, &groups, &groupCount), 0);
    ASSERT_EQ(userCount, 2);
    UserRecord admin{}, guest{};
    ReadUserRecord(ListEntry(users, userCount, 0), &admin);
    ReadUserRecord(ListEntry(users, userCount, 1), &guest);
    EXPECT_TRUE(FieldHoldsPlaceholder(admin.password));
    EXPECT_EQ(guest.password[0], 0);
    EXPECT_EQ(admin.methodName[0], 5);
    for (int b = 6; b < 32; ++b) EXPECT_EQ(admin.methodName[b], 0) << b;
    EXPECT_EQ(admin.reserved1[0], -1);
    EXPECT_EQ(GroupMembers(ListEntry(groups, groupCount, 0)), (std::vector<int16_t>{1, -11, 15001}));
    UserGroupLists parsed;
    parsed.primaryUsers = users;
    parsed.primaryUserCount = userCount;
    parsed.primaryGroups = groups;
    parsed.primaryGroupCount = groupCount;
    DisposeUserGroupLists(parsed);
}

TEST_F(UsersAndGroupsTest, ListsSentBackByAClientAreHashedOnInstall) {
    StorePasswordResource(0, NewFormBody({{"Admin", "old"}, {"Nurse", "keep"}}, {}));
    ASSERT_EQ(ReadUsersAndGroups(), 0);
    // The client changed the first password, kept the second, added a third.
    std::vector<uint8_t> fromClient = NewFormBody({{"Admin", "new"}, {"Nurse", ""}, {"Porter", ""}}, {});
    std::memcpy(fromClient.data() + 6 + 112 + 36, UserOf(2).password, 16);
    PasswordDataReader reader{fromClient, 0, false};
    UserGroupLists lists;
    ASSERT_EQ(ParseUsersAndGroups(reader, &lists.primaryUsers, &lists.primaryUserCount, &lists.primaryGroups,
                                  &lists.primaryGroupCount),
              0);
    InstallUserGroupLists(lists);
    EXPECT_TRUE(FieldHoldsPlaceholder(UserOf(1).password));
    EXPECT_TRUE(VerifyUserPassword(1, PString("new").data(), false));
    EXPECT_FALSE(VerifyUserPassword(1, PString("old").data(), false));
    EXPECT_TRUE(VerifyUserPassword(2, PString("keep").data(), false));
    EXPECT_TRUE(VerifyUserPassword(3, PString("").data(), false));
}

TEST_F(UsersAndGroupsTest, LookUpsByIdNameAndState) {
    std::vector<uint8_t> primary = NewFormBody({{"Ann", ""}, {"Bob", "", "", kDeletedUserState}}, {{"G1", {}}});
    StorePasswordResource(0, primary);
    StorePasswordResource(1, NewFormBody({{"Cid", ""}}, {{"S1", {}}, {"S2", {}}}));
    ASSERT_EQ(ReadUsersAndGroups(), 0);
    EXPECT_NE(GetUserHandle(1), 0u);
    EXPECT_NE(GetUserHandle(2), 0u);
    EXPECT_NE(GetUserHandle(-11), 0u);
    for (int16_t id : {0, -1, -10, 3, -12, 15001}) EXPECT_EQ(GetUserHandle(id), 0u) << id;
    EXPECT_NE(GetGroupHandle(15001), 0u);
    EXPECT_NE(GetGroupHandle(-15002), 0u);
    for (int16_t id : {15000, 15002, -15000, -15003, 1}) EXPECT_EQ(GetGroupHandle(id), 0u) << id;
    EXPECT_FALSE(IsUserDeleted(1));
    EXPECT_TRUE(IsUserDeleted(2));
    EXPECT_TRUE(IsUserDeleted(5));
    EXPECT_FALSE(IsUserNameFree(PString("Ann").data(), 0));
    EXPECT_TRUE(IsUserNameFree(PString("Ann").data(), 1));
    EXPECT_TRUE(IsUserNameFree(PString("Bob").data(), 0));  // deleted
    EXPECT_FALSE(IsUserNameFree(PString("Cid").data(), 0));
    EXPECT_TRUE(IsUserNameFree(PString("ann").data(), 0));
    RecordUserLogin(1);
    RecordUserLogin(1);
    EXPECT_EQ(UserOf(1).loginCount, 2);
    EXPECT_GE(UserOf(1).lastLogin[2], 2024);
}

TEST_F(UsersAndGroupsTest, GroupPopupItemsAndIndexesMatch) {
    StorePasswordResource(0, NewFormBody({{"Ann", ""}}, {{"Doctors", {}}, {"Nurses", {}}}));
    StorePasswordResource(1, NewFormBody({}, {{"Visitors", {}}}));
    ASSERT_EQ(ReadUsersAndGroups(), 0);
    VArrayString popup;
    FillGroupPopup(popup);
    ASSERT_EQ(popup.GetCount(), 4);
    VText text;
    const char* expected[] = {"None", "Doctors", "Nurses", "Visitors"};
    for (int32_t i = 1; i <= 4; ++i) {
        popup.GetText(text, nullptr, i);
        uint8_t p[256];
        text.ToPString(p, 255, kCharSetMac);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(p + 1), p[0]), expected[i - 1]);
    }
    const std::pair<int16_t, int32_t> items[] = {{1, 0}, {2, 1}, {3, 2}, {4, -1}};
    for (auto [item, index] : items) {
        EXPECT_EQ(GroupIndexFromPopupItem(item), index) << item;
        EXPECT_EQ(PopupItemFromGroupIndex(index), item) << index;
    }
    EXPECT_EQ(GroupIdFromIndex(2), 15002);
    EXPECT_EQ(GroupIdFromIndex(-1), -15001);
    EXPECT_EQ(GroupIndexFromId(-15001), -1);
}

}  // namespace

namespace {

TEST_F(UsersAndGroupsTest, AccessDeniedShowsBothTextsAndRaisesTheError) {
    std::vector<std::string> logged;
    mac::DebugMessageHook previous = mac::SetDebugMessageHook([&](std::string_view t) { logged.emplace_back(t); });
    RunAsProcess([] {
        lang::ClearPendingRuntimeError();
        ShowAccessDeniedAlert();
        EXPECT_EQ(lang::PendingRuntimeError(), lang::StoredErrorCode(kAccessDeniedError));
    });
    mac::SetDebugMessageHook(previous);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find("You do not have the access rights needed for this operation."), std::string::npos)
        << logged[0];
}

}  // namespace
