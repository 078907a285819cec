// The structure's plug-in references ('CPEL' 0): the plug-ins its code and
// forms name, each with the resource file of the loaded plug-in of that
// name (0xFFFF until one is loaded). The language's lookups read them.
#pragma once

#include <cstdint>

namespace opening {

inline constexpr int32_t kPluginReferenceSize = 64;
inline constexpr int32_t kPluginReferenceFileOffset = 62;
inline constexpr uint16_t kNoReferenceFile = 0xFFFF;

// From the open structure; none when the resource is missing or its count
// does not fit it.
void LoadPluginReferences();
void SetPluginReferenceFile(const uint8_t* name, int16_t resourceFile);
int16_t PluginReferenceCount();
uint16_t PluginReferenceFile(int16_t position);  // 0-based; 0xFFFF outside
void ClearPluginReferences();
// Hands them to the language's lookups.
void InstallPluginReferences();

}  // namespace opening
