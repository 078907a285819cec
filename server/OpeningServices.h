// What the opening and the libraries around it ask of the subsystems above
// them once the whole system is built: the data file's file questions,
// text widths, conversion question; the creation's and the start-up
// choice's error reports and splash; the open dialog's questions; the
// conversion's alerts and compiled state; the opening's error reports,
// questions, compiled mode and network settings; the structure load's
// reports, conversion state and user; the structure's change notices to
// the clients; the packages' alert switch; the plug-in loader's folder test
// and file types; the server's structure flags; the property sets' plug-in
// routines; the module manager's method table; the structure's resource
// file for the resource scopes.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace shell {

// The structure's address list ('ALDN' -1: 34-byte entries, '+' allow or
// '-' refuse, a zero byte, the pattern as a Pascal string) as the TCP/IP
// component's patterns, in order; none for a list of another size.
std::vector<std::string> AllowedAddressPatterns(std::span<const uint8_t> list);

void InstallOpeningServices();
void ResetOpeningServices();

}  // namespace shell
