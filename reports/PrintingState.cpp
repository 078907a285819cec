// The printing state's operations: owner arbitration between processes,
// jobs, documents and pages, headless.
#include "reports/PrintingState.h"

#include <unistd.h>

#include <cassert>
#include <cstdlib>
#include <cstring>

namespace {

// Runs print jobs for several processes on one shared state, which this accessor builds on its
// first call. OpenPrinterForProcess claims the printer, OpenPrintPage begins job and document as
// needed and records a picture, CloseOpenPage copies that picture into the document, and
// ClosePrintDocument sends the pages to the spooler. An error or abort stays in the state and is
// checked when the document closes.
PrintingState& State() {
    static PrintingState state;
    return state;
}

int16_t Absolute(int16_t n) { return n < 0 ? int16_t(-n) : n; }

// The sign of the owner is ignored: both -3 and 3 belong to process 3. Zero is tested first, so a
// free printer is nobody's.
bool OwnedBy(const PrintProcess& process) { return State().owner != 0 && Absolute(State().owner) == process.Number(); }

// The print settings of a job nobody chose any for: US Letter at 72 dots an inch.
Handle DefaultPrintRecord() {
    const Handle h = mac::NewHandleClear(mac::kPrintRecordSize);
    if (h == 0) return 0;
    mac::PrintRecord record{};
    record.info.verticalResolution = record.info.horizontalResolution = 72;
    // The order is top, left, bottom, right: 792 / 72 is 11 inches high, 612 / 72 is 8.5 inches
    // wide.
    record.info.page = mac::Rect{0, 0, 792, 612};
    record.paper = record.info.page;
    record.job.firstPage = 1;
    record.job.lastPage = 9999;
    record.job.copies = 1;
    std::memcpy(mac::HandleData(h), &record, sizeof record);
    return h;
}

bool ReadPrintRecord(Handle h, mac::PrintRecord* record) {
    if (h == 0 || mac::GetHandleSize(h) < mac::kPrintRecordSize) return false;
    std::memcpy(record, mac::HandleData(h), sizeof *record);
    return true;
}

void BeginPrintJobDisplay() {
    // No progress window and no idle handling: the pages are counted as
    // they open.
    PrintingState& s = State();
    ++s.jobDepth;
    s.pageNumber = 0;
    s.interrupted = false;
    s.progressValue = 0;
}

// A fresh document on the print record's page.
void StartDocument(const std::string& name) {
    PrintingState& s = State();
    s.document = PrintedDocument{};
    s.documentName = name;
    mac::PrintRecord record{};
    // A missing or short record, a resolution of 0 or an empty page leaves the defaults of
    // PrintedDocument in place.
    if (ReadPrintRecord(s.printRecord, &record) && record.info.verticalResolution > 0 &&
        record.info.page.right > record.info.page.left && record.info.page.bottom > record.info.page.top) {
        s.document.width = record.info.page.right - record.info.page.left;
        s.document.height = record.info.page.bottom - record.info.page.top;
        s.document.dotsPerInch = record.info.verticalResolution;
    }
}

// Renders the document's pages and submits them; the spooler's answer goes
// to the print error.
void SubmitDocument() {
    PrintingState& s = State();
    // Cleared first because 0 at the end is the sign of failure, whether the rendering or the
    // spooler failed. A document without pages leaves on the next line with no error set.
    s.lastJobId = 0;
    if (s.document.pages.empty()) return;
    char path[] = "/tmp/q7-print-XXXXXX";
    const int fd = ::mkstemp(path);
    if (fd < 0) {
        s.printError = kPrintErrorNotSubmitted;
        return;
    }
    ::close(fd);
    const std::string title = s.documentName.empty() ? std::string("Q7 document") : s.documentName;
    if (RenderDocumentToPdf(s.document, path)) s.lastJobId = SubmitPdfToDefaultDestination(path, title);
    ::unlink(path);
    if (s.lastJobId == 0) s.printError = kPrintErrorNotSubmitted;
}

void CloseOpenPage() {
    PrintingState& s = State();
    // ClosePrintPage, ClosePrintDocument and EndPrintJob all come through here; this test keeps a
    // page from being added to the document twice.
    if (s.noPageOpen) return;
    if (s.printPort != nullptr) {
        mac::SetPort(&s.printPort->port);
        if (s.recordedPage != 0) {
            mac::ClosePicture();
            const uint8_t* bytes = mac::HandleData(s.recordedPage);
            // The bytes are copied out before KillPicture frees the picture that holds them.
            s.document.pages.emplace_back(bytes, bytes + mac::GetHandleSize(s.recordedPage));
            mac::KillPicture(s.recordedPage);
            s.recordedPage = 0;
        }
        mac::PrClosePage(s.printPort);
    }
    s.noPageOpen = true;
    s.progressValue = 0;
}

}  // namespace

// Headless: the dialog is taken as accepted with the current settings.
static bool RunHeadlessDialog(PrintProcess& process, Handle printRecord) {
    PrintingState& s = State();
    if (s.dialogOwner != 0) WaitWhilePrinterBusy(process, s.dialogOwner);
    // The wait also ends when the process is asked to stop; a dialog still owned by then is
    // answered as not accepted.
    if (s.dialogOwner != 0) return false;
    return printRecord != 0;
}

PrintingState& ThePrintingState() { return State(); }

void ResetPrintingState() {
    PrintingState& s = State();
    if (s.printPort != nullptr) mac::PrCloseDoc(s.printPort);
    if (s.recordedPage != 0) {
        mac::ClosePicture();
        mac::KillPicture(s.recordedPage);
    }
    // The state holds plain handles and pointers, so the assignment below would drop them without
    // freeing anything.
    if (s.printRecord != 0) mac::DisposeHandle(s.printRecord);
    s = PrintingState{};
}

// The word is taken by reference because other processes change it during the sleep; a copy would
// never become 0. Callers must test the word again afterwards, since a stop request ends the wait
// too.
void WaitWhilePrinterBusy(PrintProcess& process, const int16_t& word) {
    while (word != 0 && !process.StopRequested()) process.SleepAndYield();
}

void OpenPrinterForProcess(PrintProcess& process) {
    PrintingState& s = State();
    if (s.owner != 0 && Absolute(s.owner) != process.Number()) WaitWhilePrinterBusy(process, s.owner);
    // Process 3 is entered as -3, and OpenPrintPage makes it 3 when the job begins. After a wait
    // cut short by a stop, the other owner stays.
    if (s.owner == 0) s.owner = int16_t(-process.Number());
    if (s.printRecord == 0) s.printRecord = DefaultPrintRecord();
    s.printError = s.printRecord == 0 ? kPrintErrorNoMemory : kPrintNoError;
}

void ReleasePrinterIfOwner(PrintProcess& process) {
    if (!OwnedBy(process)) return;
    State().owner = 0;
}

bool RunPageSetupDialog(PrintProcess& process, Handle printRecord) { return RunHeadlessDialog(process, printRecord); }

bool RunPrintJobDialog(PrintProcess& process, Handle printRecord) { return RunHeadlessDialog(process, printRecord); }

void OpenPrintPage(PrintProcess& process, mac::PrintPort** pport) {
    assert(pport != nullptr);
    PrintingState& s = State();
    // Read before the wait and the opening below can change the owner. For process 3 and a free
    // printer it is true: the owner goes from 0 to -3, the job begins, the owner becomes 3. On the
    // next page the owner is already 3, so the job and its page count carry on.
    const bool notJobOwnerAtEntry = s.owner != process.Number();
    if (s.owner != 0 && !OwnedBy(process)) {
        WaitWhilePrinterBusy(process, s.owner);
        if (s.owner != 0 && !OwnedBy(process)) return;
    }
    if (s.owner == 0) OpenPrinterForProcess(process);
    if (notJobOwnerAtEntry || s.owner < 0) {
        BeginPrintJobDisplay();
        s.owner = process.Number();
    }
    if (!process.documentOpen || *pport == nullptr) {
        StartDocument(ApplyPrintDocumentName(nullptr));
        *pport = s.printRecord != 0 ? mac::PrOpenDoc(s.printRecord) : nullptr;
        s.printError = *pport != nullptr ? kPrintNoError : kPrintErrorNoMemory;
    }
    if (*pport == nullptr) return;
    const mac::Rect page{0, 0, int16_t(s.document.height), int16_t(s.document.width)};
    (*pport)->port.portRect = page;
    mac::PrOpenPage(*pport, &page);
    // ClipRect and OpenPicture work on the current port, so the print port has to be made current
    // before them.
    mac::SetPort(&(*pport)->port);
    mac::ClipRect(page);
    // Another picture being recorded leaves this page blank.
    s.recordedPage = mac::OpenPicture(page);
    s.noPageOpen = false;
    s.printPosition = 0;
    ++s.pageNumber;
    s.progressValue = 0;
    process.documentOpen = true;
}

void ClosePrintPage(PrintProcess& process, mac::PrintPort** pport) {
    (void)process;
    (void)pport;
    assert(pport == &State().printPort);
    CloseOpenPage();
}

void ClosePrintDocument(PrintProcess& process, mac::PrintPort** pport) {
    assert(pport == &State().printPort);
    PrintingState& s = State();
    // The page still open must join the document's pages before they are submitted.
    CloseOpenPage();
    if (*pport != nullptr) {
        mac::PrCloseDoc(*pport);
        *pport = nullptr;
        if (s.printError == kPrintNoError && !s.interrupted) SubmitDocument();
        // Tested again because SubmitDocument may have set the error in between. Status 1
        // therefore needs both an undisturbed job and a submission without error.
        process.SetStatus(s.printError == kPrintNoError && !s.interrupted ? 1 : 0);
    }
    s.document = PrintedDocument{};
    process.documentOpen = false;
}

void EndPrintJobDisplay(PrintProcess& process) {
    (void)process;
    PrintingState& s = State();
    if (s.jobDepth > 0) --s.jobDepth;
    s.pageNumber = 0;
}

void EndPrintJob(PrintProcess& process) {
    PrintingState& s = State();
    if (!OwnedBy(process)) return;
    // An error from before the closing steps is put back at the end if those steps leave none of
    // their own.
    const int16_t remembered = s.printError;
    CloseOpenPage();
    if (s.printPort != nullptr) ClosePrintDocument(process, &s.printPort);
    s.printPort = nullptr;
    EndPrintJobDisplay(process);
    ReleasePrinterIfOwner(process);
    process.documentOpen = false;
    if (s.printError == kPrintNoError) s.printError = remembered;
}

// Compares with the positive number only: a process that opened the printer but began no job (-n)
// is left as it is.
void FinishPrintJobIfOwner(PrintProcess& process) {
    if (State().owner == process.Number()) EndPrintJob(process);
}

bool IsPrintPortCurrent() { return State().printPort != nullptr && mac::GetPort() == &State().printPort->port; }

bool IsDrawingToPrintPort(const PrintProcess* current) {
    return current != nullptr && current->documentOpen && IsPrintPortCurrent();
}

// Closes nothing itself. The marks take effect in ClosePrintDocument, which then skips the
// submission and sets status 0.
void AbortPrintJob() {
    State().printError = kPrintErrorAborted;
    State().interrupted = true;
}

int16_t GetPrintError() { return State().printError; }

void SetPrintDocumentName(std::string_view name) { State().pendingDocName.assign(name.substr(0, 255)); }

std::string ApplyPrintDocumentName(const std::string* name) {
    PrintingState& s = State();
    std::string given;
    if (s.hasDocNameOption) {
        given = s.docNameOption;
    } else if (name != nullptr) {
        given = name->substr(0, 255);
    } else {
        given = s.pendingDocName;
    }
    // Emptied even when another name won, so a pending name serves one document at most. With the
    // option "Labels" and the pending name "Invoice", the answer is "Labels" and "Invoice" is
    // gone.
    s.pendingDocName.clear();
    return given;
}

void ReplacePrintRecord(const mac::PrintRecord& record) {
    const Handle h = mac::NewHandleClear(mac::kPrintRecordSize);
    // The new handle is made before the old one is disposed of, so a lack of memory keeps the
    // settings in force.
    if (h == 0) return;
    std::memcpy(mac::HandleData(h), &record, sizeof record);
    if (State().printRecord != 0) mac::DisposeHandle(State().printRecord);
    State().printRecord = h;
}
