// A resource looked up the way the engine's resource chain goes now that
// the structure lives in the pseudo resource layer: a toolbox file given
// first (a plug-in's own), then the structure itself, then the toolbox
// chain (the structure's companion ".RSR", then the program's resources).
#pragma once

#include <cstdint>
#include <vector>

namespace structure {

inline constexpr int16_t kNoFirstFile = -1;

// A copy of the first resource of the type and id found; false (bytes
// empty) when none holds it. The current files of both layers are left
// as they were.
bool ChainResourceBytes(uint32_t type, int16_t id, std::vector<uint8_t>* bytes, int16_t firstFile = kNoFirstFile);
bool ChainHasResource(uint32_t type, int16_t id, int16_t firstFile = kNoFirstFile);
// The structure's own resource (pseudo layer), else its companion's (a
// toolbox file, kNoFirstFile for none); never a plug-in's or the program's.
bool StructureResourceBytes(uint32_t type, int16_t id, std::vector<uint8_t>* bytes, int16_t companion);

}  // namespace structure
