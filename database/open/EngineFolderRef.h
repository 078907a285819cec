// The engine's folders by the toolbox's folder kinds (0 plug-ins, 3 the
// program's plug-ins, 4 the client upgrade, 5 the database's plug-ins, 6 to
// 9 the caches), as a volume and a folder id.
#pragma once

#include <cstdint>
#include <string>

namespace openfolders {

inline constexpr int16_t kFolderNotFound = -43;
inline constexpr uint32_t kMacPluginFolderType = 0x4D513758;  // 'MQ7X'

// The engine folder kind of a toolbox kind; -1 for none.
int16_t EngineFolderKindOf(int16_t kind, uint32_t fileType);
// 0 with the folder's volume and id; -43 for a kind without a folder or a
// folder that does not exist.
int16_t FindEngineFolderRef(int16_t kind, uint32_t fileType, int16_t* volume, int32_t* folderId);
// The '/' path of the engine folder of that engine kind, without creating
// it; empty when it does not exist.
std::string EngineFolderPath(int16_t engineKind);

}  // namespace openfolders
