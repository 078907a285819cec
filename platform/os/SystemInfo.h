// Names and facts of the machine the program runs on: the computer's and
// the user's names, the temporary folder and the processor type.
#pragma once

#include <cstdint>
#include <string>

namespace os {

// The host name; empty when the system gives none.
std::string ComputerName();
// The login name of the effective user (the password database, else
// $USER); empty when neither names one.
std::string UserName();
// $TMPDIR when it names an existing folder by a full path, else "/tmp";
// never with a trailing '/' (but "/").
std::string TemporaryFolder();
// The processor type number in the style of the Windows system information:
// 8664 for x86-64, 586 for 32-bit x86, 0xAA64 for 64-bit ARM, 0 otherwise.
int32_t ProcessorType();

}  // namespace os
