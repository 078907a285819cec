// The interface toolkit's texts: items of its string lists, from the
// engine's resource file when one is set and holds the list, else the
// built-in texts of resources/ui/strings.txt.
#pragma once

#include <cstdint>
#include <string_view>

class VResourceFile;
class VString;

// The file asked first (null: the built-in texts only). Not owned.
void SetToolkitResourceFile(VResourceFile* file);
VResourceFile* GetToolkitResourceFile();
// Item index of 'STR#' list into out; empty when neither has it.
void GetToolkitString(VString& out, int16_t list, int16_t index);
// The built-in text (UTF-8), empty when there is none.
std::string_view BuiltInToolkitString(int16_t list, int16_t index);
