// A client fetches a plug-in file it lacks from the engine's plug-in
// folders (request code 144): the file of that name and, for the Mac file
// type, its companion ".rsr" file, read from the folder itself only.
#pragma once

#include <cstdint>
#include <string>

namespace clientserver {

inline constexpr int16_t kFileFinderRequest = 144;
inline constexpr int32_t kFileFinderReplySize = 24;
inline constexpr int32_t kFileFinderBlock = 2048;
inline constexpr uint32_t kFileFinderWindowsBit = 0x10;
inline constexpr size_t kFileFinderNameLimit = 63;

// The companion of a Mac plug-in file: its name with the extension "rsr".
std::string CompanionFileName(const std::string& name);
void HandleFileFinder();

}  // namespace clientserver
