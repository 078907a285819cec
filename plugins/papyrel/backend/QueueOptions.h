// The queue's save options ("q7pyr-<key>-default" attributes), asked of
// the scheduler that runs the backend over the address it hands the
// backend (CUPS_SERVER: its local socket, or localhost). A small IPP
// client of our own: libcups takes longer to start than a PDF job takes.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

namespace q7pyr {

using OptionMap = std::map<std::string, std::string>;

// The Get-Printer-Attributes request for the queue.
std::vector<uint8_t> PrinterAttributesRequest(const std::string& queue);
// The options in an IPP answer's string attributes; false when the answer
// is not a whole successful one.
bool ParseQueueOptions(std::span<const uint8_t> answer, OptionMap* options);
// The options of the queue; false when the scheduler cannot be asked.
bool ReadQueueOptions(const std::string& server, const std::string& queue, OptionMap* options);

}  // namespace q7pyr
