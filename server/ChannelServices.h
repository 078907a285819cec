// The channel, transfer and document commands joined to the server: the
// serial-port functions behind their channel, the close of a document
// reference (267), the record-transfer flag of the error reports, and the
// documents methods opened, closed when the database closes.
#pragma once

namespace shell {

void InstallChannelServices();
void ResetChannelServices();

}  // namespace shell
