// The engine's printing layer above the toolbox layer's printing calls: the
// one printing state of the server, which process may use the printer, print
// documents and their pages, and the release of everything when a job ends
// or its process dies. The server runs headless: the page-setup and
// print-job dialogs answer as if accepted with the current settings, and no
// progress window or preview is shown. A closed document's pages become one
// PDF job on the default destination of the local spooler. Drawing on an
// open page is drawing through the toolbox layer into the print port, which
// records it as the page's picture.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/toolbox/Memory.h"
#include "platform/toolbox/PrintRecords.h"
#include "platform/toolbox/QuickDrawPorts.h"
#include "reports/PrintedPages.h"

// The current language process as the printing layer sees it. The engine's
// process record implements it; the operations below are given the current
// one.
class PrintProcess {
public:
    virtual ~PrintProcess() = default;
    virtual int16_t Number() const = 0;
    // The process has been asked to stop, or the server quits: waits end.
    virtual bool StopRequested() const = 0;
    // The status word the language shows as `OK`.
    virtual void SetStatus(int16_t status) = 0;
    // Sleeps a while (300 ticks) letting the other processes run.
    virtual void SleepAndYield() = 0;
    // Set while the process has a print document open.
    bool documentOpen = false;
};

// The printing layer's errors (the toolbox layer's print error word).
inline constexpr int16_t kPrintNoError = 0;
inline constexpr int16_t kPrintErrorAborted = 128;
inline constexpr int16_t kPrintErrorNoMemory = -108;
// The job could not be written or the spooler did not take it.
inline constexpr int16_t kPrintErrorNotSubmitted = -4101;

struct PrintingState {
    // 0 free; +n process n holds the printer with a job begun; -n process
    // n has opened the printing layer and no job has begun yet.
    int16_t owner = 0;
    int16_t dialogOwner = 0;
    Handle printRecord = 0;
    mac::PrintPort* printPort = nullptr;
    bool noPageOpen = true;
    // Where the next printed area lands on the open page (from its top).
    int16_t printPosition = 0;
    int16_t pageNumber = 0;
    int16_t progressValue = 0;
    int16_t jobDepth = 0;
    std::string pendingDocName;
    // Set by the print-option command; used instead of pendingDocName.
    std::string docNameOption;
    bool hasDocNameOption = false;
    // The pages of the open document and the job name it was given; the
    // open page is the picture being recorded on the print port.
    PrintedDocument document;
    mac::PicHandle recordedPage = 0;
    std::string documentName;
    int16_t printError = kPrintNoError;
    bool interrupted = false;
    // The spooler's number of the last submitted job (0 none).
    int32_t lastJobId = 0;
};

// The server's one printing state.
PrintingState& ThePrintingState();
// Back to the state at start-up (frees what a job left).
void ResetPrintingState();

void OpenPrinterForProcess(PrintProcess& process);
void ReleasePrinterIfOwner(PrintProcess& process);
// Waits until the word is 0, the process is asked to stop or the server quits.
void WaitWhilePrinterBusy(PrintProcess& process, const int16_t& word);
bool RunPageSetupDialog(PrintProcess& process, Handle printRecord);
bool RunPrintJobDialog(PrintProcess& process, Handle printRecord);
void OpenPrintPage(PrintProcess& process, mac::PrintPort** pport);
void ClosePrintPage(PrintProcess& process, mac::PrintPort** pport);
void ClosePrintDocument(PrintProcess& process, mac::PrintPort** pport);
void EndPrintJobDisplay(PrintProcess& process);
void EndPrintJob(PrintProcess& process);
void FinishPrintJobIfOwner(PrintProcess& process);
// The process has a document open and the current port is the print port.
bool IsDrawingToPrintPort(const PrintProcess* current);
bool IsPrintPortCurrent();
void AbortPrintJob();
int16_t GetPrintError();
void SetPrintDocumentName(std::string_view name);
// The document-name option wins over a pending name; the pending name is
// empty afterwards. Answers the name the spooler gets.
std::string ApplyPrintDocumentName(const std::string* name);
void ReplacePrintRecord(const mac::PrintRecord& record);
