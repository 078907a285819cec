// The documents the program was launched with: the program's arguments that
// name files, kept in order, counted, read and cleared one by one (1-based),
// as the shell hands them over once at start-up.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace mac {

// Every argument after the program's name that does not start with '-'.
void SetLaunchDocuments(std::span<const char* const> arguments);
int16_t CountLaunchDocuments();
// Empty for a cleared document or an index out of range.
std::string GetLaunchDocument(int16_t index);
void ClearLaunchDocument(int16_t index);
void ResetLaunchDocuments();

}  // namespace mac
