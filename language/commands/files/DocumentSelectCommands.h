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
// The remembered folders: a table for the open database, made empty when it
// opens (or at the first numbered choice without one) and gone, with every
// folder in it, when it closes; nothing of it is written to disk.
void CreateRememberedDocumentFolders();
void ForgetRememberedDocumentFolders();
bool HasRememberedDocumentFolders();
// The folder remembered under the number; empty (the dialog's own start)
// when none is.
std::string RememberedDocumentFolder(int32_t number);
void RememberDocumentFolder(int32_t number, const std::string& folder);

std::span<const CommandBodyEntry> DocumentSelectCommandBodies();

}  // namespace lang
