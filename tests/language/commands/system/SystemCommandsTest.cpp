// The failed-password throttle on a clock of the test's own, the order of
// the form markers, the user lookup over both lists, and a record's fields
// marked changed through its sub-records.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "database/security/UsersAndGroups.h"
#include "language/commands/system/MaintenanceCommands.h"
#include "language/commands/system/UserCommands.h"
#include "tests/support/RecordImageBuilders.h"


namespace system_commands_test {

// The test's clock and its record of sleeps are globals so that the captureless lambdas installed
// by SetUp can reach them. Tests move the clock by hand, in ticks of a sixtieth of a second, so no
// test really waits.
uint32_t gNow = 0;
std::vector<uint32_t> gSleeps;

class PasswordThrottle : public ::testing::Test {
protected:
    void SetUp() override {
        gNow = 1000;
        gSleeps.clear();
        // The throttle keeps its failure counts outside the fixture, so what an earlier test left
        // has to be dropped here.
        lang::ResetPasswordThrottle();
        lang::SetPasswordThrottleClock({[] { return gNow; }, [](uint32_t ticks) { gSleeps.push_back(ticks); }});
    }
    void TearDown() override { lang::ResetPasswordThrottle(); }
};

TEST_F(PasswordThrottle, TheThirdFailureWithinTenSecondsSleepsThatCallerOnly) {
    const uint64_t clerk = 3, nurse = 4;
    EXPECT_FALSE(lang::ThrottleFailedPassword(clerk));
    gNow += 200;
    EXPECT_FALSE(lang::ThrottleFailedPassword(clerk));
    EXPECT_FALSE(lang::ThrottleFailedPassword(nurse));
    gNow += 300;
    // The clerk fails at ticks 1000, 1200 and 1500. The third comes 500 ticks after the first,
    // inside the 600 that make ten seconds. The nurse's failure at 1200 must not add to the
    // clerk's count.
    EXPECT_TRUE(lang::ThrottleFailedPassword(clerk));
    // The braces build a list holding one sleep of that length; parentheses would build that many
    // zeros.
    EXPECT_EQ(gSleeps, std::vector<uint32_t>{lang::kPasswordThrottleTicks});
    // The count starts again, and the other user was never slowed.
    EXPECT_FALSE(lang::ThrottleFailedPassword(clerk));
    // This is the nurse's second failure, still one short of a sleep.
    EXPECT_FALSE(lang::ThrottleFailedPassword(nurse));
    EXPECT_EQ(gSleeps.size(), 1u);
}

TEST_F(PasswordThrottle, FailuresSpreadOverMoreThanTenSecondsDoNotSleep) {
    for (int i = 0; i < 6; ++i) {
        EXPECT_FALSE(lang::ThrottleFailedPassword(3)) << i;
        // With steps of 301, any three failures in a row span 602 ticks, just over the 600 of ten
        // seconds, although each neighbouring pair lies well inside it.
        gNow += 301;
    }
    EXPECT_TRUE(gSleeps.empty());
}

TEST(FormMarkers, NextMarkerFollowsTheOrderOfTheUsedMarkers) {
    struct Case {
        int32_t marker, p, q, next;
    };
    // The rows read as chains. With 2 and 3 the order runs 1, 13, 14, 15, 2; with 2 and 0 it runs
    // 2, 3, 4 and then 0 for the end. A marker not in use gives -1, such as 5, 16, or 13 when the
    // last input is 0.
    const Case cases[] = {{3, 2, 0, 4},  {4, 2, 0, 0},   {1, 2, 3, 13}, {13, 2, 3, 14}, {14, 2, 3, 15},
                          {15, 2, 3, 2}, {1, 0, 0, 2},   {2, 0, 0, 0},  {2, 2, 0, 3},   {0, 2, 3, -1},
                          {5, 2, 3, -1}, {16, 2, 3, -1}, {13, 2, 0, -1}};
    for (const Case& c : cases) EXPECT_EQ(lang::NextMarker(c.marker, c.p, c.q), c.next) << c.marker << " " << c.p << " " << c.q;
}

// A length byte followed by the characters, with no terminator. The length is cut to eight bits,
// so the text must not exceed 255 characters. Callers pass data() of the temporary, which stays
// valid only until the full expression ends.
std::vector<uint8_t> Pascal(const std::string& text) {
    std::vector<uint8_t> p(text.size() + 1);
    p[0] = uint8_t(text.size());
    std::memcpy(p.data() + 1, text.data(), text.size());
    return p;
}

// Returns void because the ASSERT macros need it. A failed ASSERT leaves this helper only, and the
// calling test goes on.
void AddUser(Handle* list, int16_t* count, const std::string& name) {
    const UserRecord r = NewUserRecord(Pascal(name).data());
    Handle h = 0;
    ASSERT_EQ(mac::PtrToHand(&r, &h, int32_t(sizeof r)), mac::noErr);
    ASSERT_TRUE(AppendListEntry(list, count, h));
}

TEST(UserLookups, ANameInBothListsGivesTheSecondListsNumber) {
    ASSERT_TRUE(MakeEmptyUserGroupLists());
    UserGroupLists& l = CurrentUserGroupLists();
    AddUser(&l.primaryUsers, &l.primaryUserCount, "Designer");
    AddUser(&l.primaryUsers, &l.primaryUserCount, "Ann");
    AddUser(&l.secondaryUsers, &l.secondaryUserCount, "Bob");
    AddUser(&l.secondaryUsers, &l.secondaryUserCount, "Ann");
    // Ann is second in both lists. The primary list numbers its entries 1, 2 and the secondary
    // list -11, -12, so -12 shows that the secondary match wins over 2.
    EXPECT_EQ(lang::FindUserIdByName(Pascal("Ann").data()), -12);
    EXPECT_EQ(lang::FindUserIdByName(Pascal("Designer").data()), 1);
    EXPECT_EQ(lang::FindUserIdByName(Pascal("Bob").data()), -11);
    EXPECT_EQ(lang::FindUserIdByName(Pascal("Nobody").data()), 0);
    ResetUsersAndGroups();
}

// The changed and to-store bits of a buffer's field (both sets).
bool FieldMarked(Handle buffer, int32_t field) {
    // The field number is used directly as the bit index: field 9 would be bit 1 of byte 1. False
    // means that at least one of the two sets lacks the bit, not that both do.
    RecordBufferHeader h{};
    std::memcpy(&h, mac::HandleData(buffer), sizeof h);
    const auto bit = [field](const uint8_t* set) { return (set[field / 8] >> (field % 8) & 1) != 0; };
    return bit(h.changedA) && bit(h.changedB);
}

TEST(RecordFields, EveryFieldIsMarkedChangedAndTheSubrecordsToo) {
    using namespace record_test;
    const Handle sub = MakeDefinitions({{FieldType::longInteger, 0}}, 4);
    const Handle defs = MakeDefinitions({{FieldType::longInteger, 0}, {FieldType::subtable, 4, sub}}, 12);
    ImageWriter w(false);
    w.Field(FieldType::longInteger, 0, 0);
    w.Field(FieldType::subtable, 0, 4);
    w.Data(ImageBytes(12, 0));
    for (int i = 0; i < 2; ++i) {
        ImageWriter s(false);
        s.Field(FieldType::longInteger, 0, 0);
        s.Data(ImageBytes(4, 0));
        w.Sub(s.Bytes(0, 0));
    }
    w.EndSubList();
    const Handle image = UseImage(w.Bytes(0, 1));
    Handle buffer = 0;
    UnpackRecordImage(defs, &buffer, 1, 1);
    mac::DisposeHandle(image);
    ASSERT_NE(buffer, 0u);
    // Without this check, marks already set by unpacking would let the later ones pass.
    EXPECT_FALSE(FieldMarked(buffer, 1));
    lang::MarkRecordFieldsChanged(defs, buffer);
    EXPECT_TRUE(FieldMarked(buffer, 1));
    // The sub-table field itself is reached through its sub-records.
    EXPECT_FALSE(FieldMarked(buffer, 2));
    int subrecords = 0;
    for (Handle r = GetSubrecordList(defs, buffer, 2); r != 0; ++subrecords) {
        EXPECT_TRUE(FieldMarked(r, 1)) << subrecords;
        RecordBufferHeader h{};
        std::memcpy(&h, mac::HandleData(r), sizeof h);
        // The next handle comes from the copied header, and 0 ends the chain.
        r = h.next;
    }
    EXPECT_EQ(subrecords, 2);
    DisposeRecord(defs, buffer);
    mac::DisposeHandle(defs);
    mac::DisposeHandle(sub);
}

}  // namespace system_commands_test
