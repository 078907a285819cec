// The printing layer: which process holds the printer, a job's pages, the
// end of a process ending its job, and a one-page document that reaches the
// default destination of a scheduler of the test's own as a PDF read back
// by pdfinfo and pdftotext.
#include <cups/cups.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>

#include "reports/PrintingState.h"
#include "tests/support/PrivateCups.h"

namespace {

using test_support::PrivateCups;

// A process whose waiting is scripted by the test. Its status starts at -1, so a 0 (failed or
// aborted) or 1 (printed) written at the end of a job can be told from no report at all.
struct FakeProcess : PrintProcess {
    explicit FakeProcess(int16_t n) : number(n) {}
    int16_t Number() const override { return number; }
    bool StopRequested() const override { return stop; }
    void SetStatus(int16_t s) override { status = s; }
    // Lets the other process act; without it the wait is given up.
    void SleepAndYield() override {
        ++sleeps;
        if (onSleep) {
            onSleep();
        } else {
            // The tests run on one thread, so nobody else could free the printer during this
            // sleep; the stop request is what ends the wait.
            stop = true;
        }
    }
    int16_t number;
    int16_t status = -1;
    bool stop = false;
    int sleeps = 0;
    std::function<void()> onSleep;
};

class Printing : public ::testing::Test {
protected:
    // The printing state is shared by the whole program, so an owner, open page or pending name
    // left by one test would otherwise reach the next.
    void TearDown() override { ResetPrintingState(); }
    PrintingState& s = ThePrintingState();
};

// One scheduler for the program; each test that prints adds its queue.
PrivateCups& Cups() {
    // Built at the first call and kept until the program ends. Job documents are kept because the
    // last test reads the submitted PDF back from the spool.
    static PrivateCups cups{{.backend = {}, .keepJobDocuments = true, .forThisProcess = true}};
    return cups;
}

// Up before any test: the spooler's client keeps the first server it was given.
const bool kCupsUp = Cups().Running();

std::string Tool(const std::string& command) { return Cups().Run(command); }

// Text drawn through the toolbox layer into the current port.
void Draw(int16_t h, int16_t v, const std::string& text) {
    // The horizontal position comes first. The length is narrowed to 16 bits, so a text must stay
    // under 32768 bytes.
    mac::MoveTo(h, v);
    mac::DrawText(reinterpret_cast<const uint8_t*>(text.data()), 0, int16_t(text.size()));
}

std::string JobTitle(int32_t id) {
    cups_job_t* jobs = nullptr;
    // Asks for the jobs of all users and in every state, since the job looked for has already
    // completed. On failure the count is -1, the loop does not run and the title stays empty.
    const int count = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, "Files", 0, CUPS_WHICHJOBS_ALL);
    std::string title;
    for (int i = 0; i < count; ++i)
        if (jobs[i].id == id && jobs[i].title) title = jobs[i].title;
    cupsFreeJobs(count, jobs);
    return title;
}

TEST_F(Printing, TheOwnerIsNegatedUntilTheFirstPageThenPositive) {
    FakeProcess p(3);
    OpenPrinterForProcess(p);
    // The sign of the owner carries the stage: process 3 reserves the printer as -3, and opening
    // its first page turns that into 3.
    EXPECT_EQ(s.owner, -3);
    EXPECT_NE(s.printRecord, 0);
    OpenPrintPage(p, &s.printPort);
    EXPECT_EQ(s.owner, 3);
    EXPECT_FALSE(s.noPageOpen);
    EXPECT_EQ(s.pageNumber, 1);
    EXPECT_TRUE(p.documentOpen);
    EXPECT_TRUE(IsDrawingToPrintPort(&p));
    EXPECT_NE(s.recordedPage, 0);
    Draw(72, 72, "Audiogram");
    ClosePrintPage(p, &s.printPort);
    EXPECT_TRUE(s.noPageOpen);
    // A page is recorded while it is open; closing it ends the recording and adds its bytes to the
    // document, where the drawn text can be found as it stands.
    EXPECT_EQ(s.recordedPage, 0);
    ASSERT_EQ(s.document.pages.size(), 1u);
    EXPECT_NE(std::string(s.document.pages[0].begin(), s.document.pages[0].end()).find("Audiogram"),
              std::string::npos);
    OpenPrintPage(p, &s.printPort);
    EXPECT_EQ(s.pageNumber, 2);
    ClosePrintPage(p, &s.printPort);
    EXPECT_EQ(s.document.pages.size(), 2u);
    ReleasePrinterIfOwner(p);
    EXPECT_EQ(s.owner, 0);
}

TEST_F(Printing, ASecondProcessWaitsUntilTheFirstHasEndedItsJob) {
    FakeProcess first(1), second(2);
    OpenPrintPage(first, &s.printPort);
    ASSERT_EQ(s.owner, 1);
    // Given up: the second process was asked to stop while waiting.
    OpenPrintPage(second, &s.printPort);
    EXPECT_EQ(s.owner, 1);
    EXPECT_FALSE(second.documentOpen);
    // One sleep sufficed: it set the stop request, and the wait ended without touching the first
    // process's ownership.
    EXPECT_EQ(second.sleeps, 1);
    // This time the first one's job ends (its process dies) while the second sleeps.
    second.stop = false;
    // The first job ends from inside the second's wait, so the second finds the printer free on
    // waking and reserves it as -2.
    second.onSleep = [&] { EndPrintJob(first); };
    OpenPrinterForProcess(second);
    EXPECT_EQ(s.owner, -2);
    EXPECT_FALSE(first.documentOpen);
    EXPECT_EQ(mac::PrintDocumentsOpen(), 0);
    // Another process's end or finish leaves the owner's printer alone.
    EndPrintJob(first);
    // The first process no longer owns the printer, so neither call may change the -2.
    FinishPrintJobIfOwner(first);
    EXPECT_EQ(s.owner, -2);
    EXPECT_TRUE(RunPrintJobDialog(second, s.printRecord));
}

TEST_F(Printing, TheEndOfAProcessClosesItsPageAndDocumentAndFreesThePrinter) {
    FakeProcess p(5);
    OpenPrintPage(p, &s.printPort);
    ASSERT_EQ(mac::PrintDocumentsOpen(), 1);
    // The page is still open here; this single call has to close the page and the document and
    // then free the printer.
    FinishPrintJobIfOwner(p);
    EXPECT_EQ(s.owner, 0);
    EXPECT_TRUE(s.noPageOpen);
    EXPECT_EQ(s.printPort, nullptr);
    EXPECT_EQ(mac::PrintDocumentsOpen(), 0);
    EXPECT_FALSE(p.documentOpen);
    EXPECT_FALSE(IsDrawingToPrintPort(&p));
}

TEST_F(Printing, TheDocumentNameOptionWinsAndThePendingNameIsUsedOnce) {
    SetPrintDocumentName("Report");
    EXPECT_EQ(ApplyPrintDocumentName(nullptr), "Report");
    EXPECT_EQ(ApplyPrintDocumentName(nullptr), "");
    SetPrintDocumentName("Pending");
    s.docNameOption = "Chosen";
    s.hasDocNameOption = true;
    EXPECT_EQ(ApplyPrintDocumentName(nullptr), "Chosen");
    // The pending name is used up even when the option wins, so it cannot turn up on a later job.
    EXPECT_TRUE(s.pendingDocName.empty());
}

TEST(PrintedPages, OnlyTheLocalSchedulerReceivesDocuments) {
    for (const char* local : {"/run/cups/cups.sock", "localhost", "localhost:631", "127.0.0.1:631", "[::1]:631"})
        EXPECT_TRUE(IsLocalSpooler(local)) << local;
    for (const char* remote : {"", "printers.example", "localhost.example:631", "127.0.0.2", "[::1]x", "10.0.0.1"})
        EXPECT_FALSE(IsLocalSpooler(remote)) << remote;
}

TEST_F(Printing, AnAbortedJobIsNotSubmitted) {
    FakeProcess p(6);
    OpenPrintPage(p, &s.printPort);
    Draw(72, 72, "stopped");
    AbortPrintJob();
    // Closes the document with its page still open. The abort came first, so no job is submitted
    // and the last job number stays 0.
    ClosePrintDocument(p, &s.printPort);
    EXPECT_EQ(p.status, 0);
    EXPECT_EQ(GetPrintError(), kPrintErrorAborted);
    EXPECT_EQ(s.lastJobId, 0);
}

TEST_F(Printing, WithNoDefaultDestinationTheJobFailsWithOkZero) {
    ASSERT_TRUE(kCupsUp);
    // Removes the queue in case another test left it, so the result does not depend on the order
    // of the tests; the tool's complaint about an absent queue is ignored.
    Tool("lpadmin -x Files");
    FakeProcess p(4);
    OpenPrintPage(p, &s.printPort);
    Draw(72, 72, "nowhere");
    ClosePrintDocument(p, &s.printPort);
    EXPECT_EQ(p.status, 0);
    EXPECT_EQ(GetPrintError(), kPrintErrorNotSubmitted);
    EXPECT_FALSE(p.documentOpen);
}

TEST_F(Printing, AOnePageReportBecomesAPdfJobOfTheDefaultDestination) {
    ASSERT_TRUE(kCupsUp);
    // The device throws the output away, so the job can complete without a printer. Here -E
    // follows -p, which makes the queue enabled and accepting jobs.
    Tool("lpadmin -p Files -v file:/dev/null -E");
    Tool("lpadmin -d Files");
    ASSERT_NE(Tool("lpstat -d").find("Files"), std::string::npos) << Tool("lpstat -d");
    FakeProcess p(2);
    SetPrintDocumentName("Report");
    OpenPrinterForProcess(p);
    OpenPrintPage(p, &s.printPort);
    Draw(72, 100, "Pure-tone audiogram");
    Draw(72, 130, "Right ear 25 dB HL");
    // The sides are top, left, bottom, right: the frame runs from 80 to 140 down the page and so
    // encloses both baselines, 100 and 130.
    mac::FrameRect(mac::Rect{80, 60, 140, 400});
    ClosePrintPage(p, &s.printPort);
    ClosePrintDocument(p, &s.printPort);
    EndPrintJobDisplay(p);
    ReleasePrinterIfOwner(p);
    EXPECT_EQ(p.status, 1);
    EXPECT_EQ(GetPrintError(), kPrintNoError);
    EXPECT_GT(s.lastJobId, 0);
    EXPECT_EQ(s.owner, 0);
    // Submission only queues the job, so its completion is awaited before the title and the
    // spooled document are read.
    ASSERT_TRUE(Cups().WaitFor("lpstat -W completed -o Files", "Files-" + std::to_string(s.lastJobId)));
    EXPECT_EQ(JobTitle(s.lastJobId), "Report");
    const std::string file = Cups().JobDocument(s.lastJobId);
    EXPECT_NE(Tool("pdfinfo " + file).find("Pages:           1"), std::string::npos) << Tool("pdfinfo " + file);
    const std::string text = Tool("pdftotext " + file + " -");
    EXPECT_NE(text.find("Pure-tone audiogram"), std::string::npos) << text;
    EXPECT_NE(text.find("Right ear 25 dB HL"), std::string::npos) << text;
    // Takes the default destination away again, for the tests that need none.
    Tool("lpadmin -x Files");
}

}  // namespace
