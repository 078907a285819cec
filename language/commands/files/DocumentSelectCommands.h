// The command that lets the user choose existing documents (905): the
// dialog starts in a folder given by path or in the folder remembered under
// a number, which the open database keeps until it closes; the first
// document's name is the result, its path goes into DOCUMENT, and an array
// may receive every chosen path. The texts only describe the dialog: none
// of them reaches a path or a program.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "language/commands/ValueArguments.h"

namespace lang {

inline constexpr int32_t kCommandSelectDocument = 905;
// Options the dialog reads.
inline constexpr int32_t kSelectMultiple = 1;
inline constexpr int32_t kSelectLinksThemselves = 8;

// The document types of a list separated by ";": items cut to four
// characters, a leading "." dropped; empty items left out.
std::vector<std::string> DocumentTypesOf(std::string_view list);
// The remembered folders end with the database they belong to.
void ForgetRememberedDocumentFolders();

std::span<const CommandBodyEntry> DocumentSelectCommandBodies();

}  // namespace lang
