// The engine's processes for the printing layer (see PrintingProcesses.h).
// Neither kind waits: ending a job never asks for the printer.
#include "server/PrintingProcesses.h"

#include "engine/process/Scheduler.h"
#include "language/values/CommandArguments.h"
#include "reports/PrintingState.h"

namespace shell {

namespace {

class EnginePrintProcess final : public PrintProcess {
public:
    EnginePrintProcess(int16_t number, bool ending) : fNumber(number), fEnding(ending) {
        const PrintingState& s = ThePrintingState();
        documentOpen = s.printPort != nullptr && s.owner == number;
    }
    int16_t Number() const override { return fNumber; }
    bool StopRequested() const override { return true; }
    // A process that ends has no `OK` left to tell.
    void SetStatus(int16_t status) override {
        if (!fEnding) lang::SetOK(status == 1);
    }
    void SleepAndYield() override {}

private:
    int16_t fNumber;
    bool fEnding;
};

}  // namespace

void EndPrintingOfEndingProcess(int16_t process) {
    EnginePrintProcess ending(process, true);
    EndPrintJob(ending);
}

void FinishPrintJobOfRunningProcess() {
    EnginePrintProcess running(int16_t(GetCurrentProcessNumber()), false);
    FinishPrintJobIfOwner(running);
}

bool PrintJobOpen() { return ThePrintingState().owner > 0; }

}  // namespace shell
