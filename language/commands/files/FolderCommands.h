// The document and folder commands: the volumes (the mount points) and
// their sizes, a folder's sub-folders and documents, folders made and
// deleted, a path tested, a document's locked and hidden state and dates
// read and changed, its size and read/write position, its type by its name
// extension, documents renamed to a type, moved and copied, and a document
// or folder shown in the desktop's file browser.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "language/commands/ValueArguments.h"

namespace lang {

// Action numbers of the reports.
inline constexpr int16_t kActionChangeDocument = 75;
inline constexpr int16_t kActionMakeFolder = 103;
inline constexpr int16_t kActionReadFolder = 104;
inline constexpr int16_t kActionMoveDocument = 109;
inline constexpr int16_t kActionCopyDocument = 110;
// The volume is there but holds no medium (or cannot be reached now).
inline constexpr int16_t kErrVolumeNotReady = -60;

// The mount points of the machine, as /proc/self/mounts lists them (each
// once, octal escapes decoded).
std::vector<std::string> MountPoints();
// The extension of a path's last component as 528 reads it (after its last
// "."), upper-cased, at most four characters; empty when it has none.
std::string ExtensionOfPath(const std::string& path);
// The name after 530's rename: an extension among the last five characters
// removed (a first-character dot stays), then "." and the type's extension
// appended when it is not all blanks.
std::string NameWithTypeExtension(const std::string& name, const std::string& extension);

std::span<const CommandBodyEntry> FolderCommandBodies();

}  // namespace lang
