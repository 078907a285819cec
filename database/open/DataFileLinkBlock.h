// The preferences block of a data file read straight from its first
// segment, without opening the data file: the launch of a data file needs
// only the structure path its link names, and nothing may be written to a
// file that is not opened yet.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace openfolders {

// The block's bytes (the link's XML text, blanks after it); false when the
// file is not a data file, has no block, or the block lies outside the
// first segment or past the file's end.
bool ReadDataFilePrefsBlock(const std::string& dataPath, std::vector<uint8_t>* block);

}  // namespace openfolders
