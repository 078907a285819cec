// The user's own profile, "Q7/profile.ini" in the user's configuration
// folder (XDG_CONFIG_HOME, else ~/.config): the settings the program keeps
// per user, such as the main window's placement. Written whole through a
// temporary file and a rename, readable by the user only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace shell {

// The profile's path; empty when no configuration folder can be named.
std::string UserProfilePath();

int32_t GetUserProfileInt(std::string_view section, std::string_view key, int32_t defaultValue);
std::string GetUserProfileString(std::string_view section, std::string_view key, std::string_view defaultValue);
// Sets key in section (both made when missing). False, the file unchanged,
// for a name or value that would break the file's lines, or a failed write.
bool WriteUserProfileString(std::string_view section, std::string_view key, std::string_view value);

}  // namespace shell
