// Tests of section "All" of "Q7.INI" and of the journal header checks.
#include "server/IniOptions.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TempFolder.h"

namespace {

// fFolder must be declared before fIniDir, whose initializer reads its path; in reverse order at
// the end, the variable is dealt with before the folder. Write replaces the whole file, and its
// stream is closed, so flushed, by the time it returns.
class IniOptionsTest : public ::testing::Test {
protected:
    void Write(const std::string& text) { std::ofstream(fFolder.Join("Q7.INI")) << text; }
    TempFolder fFolder{"ini"};
    ScopedEnvironment fIniDir{"Q7_INI_DIR", fFolder.Path().c_str()};
};

TEST_F(IniOptionsTest, TheLastDrawingKeySetWins) {
    Write("[All]\nDIB=1\nDIB8=1\nDelayClipConversion=0\nClipPrintLayout=0\nPrintEPS=0\nPostScriptDontErase=3\n");
    shell::ReadClipboardOptions();
    // A reference to the options the reader fills: the second read below is seen through it
    // without asking again.
    const shell::IniOptions& o = shell::GetIniOptions();
    EXPECT_EQ(o.dibFlags, 0x0400u);
    EXPECT_EQ(o.layerDrawingFlags & 0x1000u, 0u);
    // Of the two bits 0x1000 and 0x0400 just the one of the winning key stays set, here that of
    // DIB8.
    EXPECT_EQ(o.layerDrawingFlags & 0x1400u, 0x0400u);
    EXPECT_FALSE(o.delayClipConversion);
    EXPECT_FALSE(o.clipPrintLayout);
    EXPECT_FALSE(o.printEps);
    EXPECT_EQ(o.layerOption157, 3);

    // The keys left out go back to their defaults, as PrintEPS shows, and DIB8 under another
    // section does not count: it would have given 0x0400.
    Write("[All]\nDIB16=1\nDelayClipConversion=-1\n[Other]\nDIB8=1\n");
    shell::ReadClipboardOptions();
    EXPECT_EQ(o.dibFlags, 0x1000u);
    EXPECT_FALSE(o.delayClipConversion);  // only a value above 0 delays
    EXPECT_TRUE(o.printEps);
}

TEST_F(IniOptionsTest, WithoutTheFileTheDefaultsHold) {
    shell::ReadClipboardOptions();
    const shell::IniOptions& o = shell::GetIniOptions();
    EXPECT_EQ(o.dibFlags, 0x1000u);
    EXPECT_EQ(o.layerDrawingFlags, 0x1000u);
    EXPECT_TRUE(o.delayClipConversion);
    EXPECT_TRUE(o.clipPrintLayout);
    EXPECT_TRUE(o.printEps);
    EXPECT_EQ(o.layerOption157, 0);
}

// The database's id is compared first, then the sequence number, then the first stamp and last the
// second. A difference found early decides, whatever the later parts hold.
TEST(JournalCheckTest, HeadersCompareInTheirOrder) {
    const shell::JournalIdentity database{7, 10, {5, 100}, {5, 200}};
    struct Case {
        shell::JournalIdentity header;
        int16_t expected;
    };
    // A header one ahead in sequence is accepted on its first stamp, the second being 0 there.
    // With the first stamp later, the answer is 3 when the second is later too and 4 when it is
    // equal.
    const Case cases[] = {
        {{8, 10, {5, 100}, {5, 200}}, 1},          // another database
        {{7, 12, {5, 100}, {5, 200}}, 2},          // two ahead, even with equal stamps
        {{7, 11, {5, 100}, {0, 0}}, 0},            // same first stamp
        {{7, 9, {5, 99}, {9, 9}}, 5},              // first stamp earlier
        {{7, 10, {-1, 0xFFFFFFFF}, {9, 9}}, 5},    // the high word is signed
        {{7, 10, {5, 0x80000000u}, {5, 201}}, 3},  // the low word unsigned; second later
        {{7, 10, {6, 0}, {5, 200}}, 4},
    };
    for (const Case& c : cases) EXPECT_EQ(shell::CompareLogWithDatabase(c.header, database), c.expected);
    // One past 0xFFFFFFFF is 0 in 32 bits, so a header numbered 0 is not taken as far behind.
    const shell::JournalIdentity sequenceMax{7, 0xFFFFFFFF, {5, 100}, {5, 200}};
    EXPECT_EQ(shell::CompareLogWithDatabase({7, 0, {5, 100}, {5, 200}}, sequenceMax), 0);
    // Without an open database every header belongs to another one.
    EXPECT_EQ(shell::CompareLogWithDatabase(database), 1);
    // The form with one argument gets the open database's identity from this hook; 12 against its
    // 10 is two ahead, so 2.
    shell::ShellForwardHooks hooks;
    hooks.databaseJournal = [](shell::JournalIdentity* out) {
        *out = {7, 10, {5, 100}, {5, 200}};
        return true;
    };
    shell::SetShellForwardHooks(hooks);
    EXPECT_EQ(shell::CompareLogWithDatabase({7, 12, {5, 100}, {5, 200}}), 2);
    EXPECT_FALSE(shell::ChooseDatabaseQuietly());
    EXPECT_FALSE(shell::IsAnyTransactionOpen());
}

}  // namespace
