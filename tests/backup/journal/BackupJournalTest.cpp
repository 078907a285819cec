// The backup journal: numbered files continued from the folder, CR LF
// lines in CP1252 (read back through iconv), rotation past 10 MiB with the
// file ten back deleted, the lines of each kind of entry, and sizes.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "backup/journal/BackupJournal.h"
#include "tests/support/TempFolder.h"

namespace {

using backup::VBackupJournal;

// Binary mode keeps each CR LF as the two bytes on disk. A file that cannot be opened reads as an
// empty string, not as an error.
std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

VDateRecord Day() { return VDateRecord{5, 3, 2026}; }

// Stands in for the clock in entries whose calls pass no date, so their text does not depend on
// when the test runs.
void FixedNow(VDateRecord* date, int32_t* time) {
    *date = Day();
    *time = 3600;
}

TEST(BackupJournalTest, FirstEntryMakesFileOneWithCrLfLines) {
    TempFolder folder("journal");
    ASSERT_TRUE(folder.Ok());
    VBackupJournal journal(folder.Join("Journal.txt"));
    EXPECT_FALSE(std::filesystem::exists(folder.Join("Journal[001].txt"))) << "nothing before the first entry";
    EXPECT_EQ(journal.WriteNewLogFileEntry(Day(), 0), 0);
    const std::string path = folder.Join("Journal[001].txt");
    const std::string bytes = Read(path);
    // Stops the test on a shorter file: size() - 4 below would wrap around and substr would throw.
    ASSERT_GE(bytes.size(), 4u);
    // rfind with position 0 tries only the start of the text, so this is a prefix test; the time
    // after "Starting : " is left unchecked.
    EXPECT_EQ(bytes.rfind("*** New log file created.\r\nStarting : ", 0), 0u) << bytes;
    EXPECT_EQ(bytes.substr(bytes.size() - 4), "\r\n\r\n") << "the entry ends with an empty line";
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_FALSE(std::filesystem::exists(path + ".new"));
}

TEST(BackupJournalTest, ContinuesTheHighestNumberAndRotatesPastTenMiB) {
    TempFolder folder("journal-rotate");
    ASSERT_TRUE(folder.Ok());
    // Only the first two names count. Journal2[099] has another stem and Journal[1e5] a number
    // that is not all digits, so 7 must win over 99.
    for (const char* name : {"Journal[007].txt", "Journal[005].txt", "Journal2[099].txt", "Journal[1e5].txt"})
        std::ofstream(folder.Join(name)) << "";
    {
        // The number is taken from the folder when a journal is constructed. This one goes out of
        // scope before file 12 is made, and the second journal then finds 12.
        VBackupJournal journal(folder.Join("Journal.txt"));
        EXPECT_EQ(journal.FileNumber(), 7);
    }
    std::filesystem::resize_file(folder.Join("Journal[005].txt"), 0);
    std::ofstream(folder.Join("Journal[012].txt")) << "";
    std::filesystem::resize_file(folder.Join("Journal[012].txt"), backup::kJournalRotationBytes);
    VBackupJournal journal(folder.Join("Journal.txt"));
    journal.SetNowSource(FixedNow);
    EXPECT_EQ(journal.FileNumber(), 12);
    // The size is tested before an entry is written, and only a file larger than the bound is
    // left. This entry goes into 12 and pushes it over, so the next one opens 13.
    EXPECT_EQ(journal.WriteSchedulerStartedEntry(), 0);
    EXPECT_EQ(journal.FileNumber(), 12) << "exactly 10 MiB takes one more entry";
    EXPECT_GT(std::filesystem::file_size(folder.Join("Journal[012].txt")), uint64_t(backup::kJournalRotationBytes));
    // 13, 14, 15 by growing each past the bound again.
    for (int next = 13; next <= 15; ++next) {
        EXPECT_EQ(journal.WriteTriesReachedEntry(), 0);
        EXPECT_EQ(journal.FileNumber(), next);
        // One byte past the bound is needed, since a file of exactly the bound would take the next
        // entry too. After the last round 15 is over, which sends the entry below the loop to 16.
        std::filesystem::resize_file(journal.NumberedPath(next), backup::kJournalRotationBytes + 1);
    }
    EXPECT_EQ(journal.WriteTriesReachedEntry(), 0);
    EXPECT_EQ(journal.FileNumber(), 16);
    EXPECT_FALSE(std::filesystem::exists(folder.Join("Journal[005].txt"))) << "moving to 15 deletes 5";
    // Moving to file n deletes n - 10: 13 to 16 take 3 to 6, so 7 would go only with 17.
    EXPECT_TRUE(std::filesystem::exists(folder.Join("Journal[007].txt")));
    EXPECT_FALSE(std::filesystem::exists(folder.Join("Journal[006].txt")));
}

TEST(BackupJournalTest, EntryLines) {
    TempFolder folder("journal-lines");
    ASSERT_TRUE(folder.Ok());
    VBackupJournal journal(folder.Join("Journal.txt"));
    journal.SetNowSource(FixedNow);
    const std::string path = folder.Join("Journal[001].txt");

    EXPECT_EQ(journal.WriteIntegrationAbortedEntry({"Invoices"}, {3}), 0);
    // The leading CR LF in the pattern proves that the table has a line of its own. Names and
    // counts are parallel lists: the first count belongs to the first name.
    EXPECT_NE(Read(path).find("\r\n\tTable \"Invoices\" have 3 locked record(s).\r\nAt "), std::string::npos);

    // Each removal lets the next entry stand alone in the file. The same journal object goes on
    // and must create file 1 again under its number.
    std::filesystem::remove(path);
    EXPECT_EQ(journal.WriteFullBackupEntry("/d/Base[0002].QBK", {"a.qbk", "b.qbk", "c.qbk"}, "", {"x.qbl"},
                                           {"Base.Q7D"}, {"2048"}, Day(), 0, Day(), 0, Day(), 60),
              0);
    const std::string full = Read(path);
    EXPECT_NE(full.find("*** Full Backup\r\nCreating archive : /d/Base[0002].QBK\r\n"
                        "Deleting old archive :\r\n\ta.qbk\r\n\tb.qbk\r\n\tc.qbk\r\n"
                        "Deleting old log backup : x.qbl\r\nArchive content :\r\n\tBase.Q7D\t\t2KB\r\nScheduled : "),
              std::string::npos)
        << full;
    EXPECT_EQ(full.find("Creating log backup"), std::string::npos) << "an empty text leaves its line out";

    std::filesystem::remove(path);
    // Errors are held as pairs of path and message until an aborted entry writes them, each part
    // on its own line, right after the heading.
    journal.AddErrors({{"/d/Base[0003].QBK", "No space left on device"}});
    EXPECT_EQ(journal.WriteBackupAbortedEntry("", Day(), 0, Day(), 0, Day(), 0), 0);
    const std::string aborted = Read(path);
    EXPECT_EQ(aborted.rfind("*** Full Backup aborted\r\n/d/Base[0003].QBK\r\nNo space left on device\r\nScheduled", 0),
              0u)
        << aborted;
    std::filesystem::remove(path);
    // The same call without AddErrors before it: text left over from the entry above would show
    // here.
    EXPECT_EQ(journal.WriteBackupAbortedEntry("", Day(), 0, Day(), 0, Day(), 0), 0);
    EXPECT_EQ(Read(path).find("No space"), std::string::npos) << "pending errors go with the entry that took them";
}

TEST(BackupJournalTest, LinesAreCp1252AndCutAt2047Bytes) {
    TempFolder folder("journal-charset");
    ASSERT_TRUE(folder.Ok());
    VBackupJournal journal(folder.Join("Journal.txt"));
    const std::string path = folder.Join("Journal[001].txt");
    EXPECT_EQ(journal.WriteManualRestoreEntry("/d/Données.QBK", Day(), 0, Day(), 0), 0);
    const std::string bytes = Read(path);
    // The literal is split after \xE9 because the e that follows is a hex digit and would be read
    // as part of the escape.
    EXPECT_NE(bytes.find("Donn\xE9" "es.QBK\r\n"), std::string::npos) << "one byte for é";
    const std::string command = "iconv -f CP1252 -t UTF-8 '" + path + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string utf8;
    char buffer[512];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) utf8.append(buffer, n);
    // A zero status means that iconv converted the whole file, so no byte in it was invalid in
    // CP1252.
    EXPECT_EQ(::pclose(pipe), 0);
    EXPECT_NE(utf8.find("Archive restored : /d/Données.QBK\r\n"), std::string::npos);

    std::filesystem::remove(path);
    // "Log file : " takes 11 bytes, so of the 3000 letters 2036 remain in a line of 2047. With its
    // CR LF cut off too, "Starting :" follows directly, and the distance between both labels is
    // the length kept.
    EXPECT_EQ(journal.WriteAutoLogIntegrationEntry(std::string(3000, 'a'), Day(), 0, Day(), 0), 0);
    const std::string cut = Read(path);
    const size_t start = cut.find("Log file : ");
    ASSERT_NE(start, std::string::npos);
    const size_t end = cut.find("Starting :", start);
    EXPECT_EQ(end - start, size_t(backup::kJournalLineBytes - 1)) << "the long line loses its end and its break";
}

TEST(BackupJournalTest, FormatSize) {
    // A unit is used only above its bound: 1024 stays in bytes, 1025 / 1024 = 1.0009 gives 1.00KB,
    // and 1536 / 1024 is exactly 1.5 and prints without a padding zero.
    const std::pair<const char*, const char*> cases[] = {
        {"1024", "1024B"}, {"1025", "1.00KB"}, {"1536", "1.5KB"}, {"1048577", "1.00MB"}, {"1073741825", "1.00GB"},
        {"0", "0B"},
    };
    for (const auto& [in, out] : cases) {
        // FormatSize replaces the digits in the string it is given, so each case needs a copy it
        // can change.
        std::string size = in;
        VBackupJournal::FormatSize(size);
        EXPECT_EQ(size, out) << in;
    }
}

TEST(BackupJournalTest, NoFileAnswers213) {
    // Construction succeeds even though the folder is missing; the failure shows only in the
    // result of the first write.
    VBackupJournal journal("/nonexistent-folder-q7/Journal.txt");
    EXPECT_EQ(journal.WriteNewLogFileEntry(Day(), 0), backup::kJournalNoFile);
    // An empty path gives the same answer from each kind of entry tried, whether it is passed its
    // date or not.
    VBackupJournal none("");
    EXPECT_EQ(none.WriteNewLogFileEntry(Day(), 0), backup::kJournalNoFile);
    EXPECT_EQ(none.WriteSchedulerStartedEntry(), backup::kJournalNoFile);
    EXPECT_EQ(none.WriteIntegrationAbortedEntry({"T"}, {1}), backup::kJournalNoFile);
}

}  // namespace
