// The server's side of the channel and document commands (see
// ChannelServices.h).
#include "server/ChannelServices.h"

#include "language/commands/channel/DocumentCommands.h"
#include "language/commands/channel/Documents.h"
#include "language/commands/channel/TransferCommands.h"
#include "language/commands/support/errors/ErrorReporters.h"
#include "language/dispatch/CommandDispatcher.h"
#include "server/SerialPorts.h"

namespace shell {

void InstallChannelServices() {
    InstallSerialPorts();
    lang::DispatcherServices services = lang::GetDispatcherServices();
    // 267 closes only what the document commands opened, in any process.
    services.closeProcessDocument = lang::CloseDocumentReference;
    lang::SetDispatcherServices(services);
    ErrorReportHooks reports = GetErrorReportHooks();
    reports.recordImageRedirection = lang::RecordTransferInProgress;
    SetErrorReportHooks(reports);
}

void ResetChannelServices() {
    lang::CloseAllDocuments();
    ResetSerialPorts();
}

}  // namespace shell
