// The maintenance entry that compiles the engine's "List syntax" from its
// extensions folder into a resource file beside it, "SYNT.QXR", holding
// 'SYNT' 0, 'GRAM' 1 and the command-name list 'STR#' 8. Nothing of the
// system calls it; the build makes the program's own copies.
#pragma once

#include <string>

namespace syntax {

inline constexpr const char* kSyntaxSourceName = "List syntax";
inline constexpr const char* kSyntaxResultName = "SYNT.QXR";

// Nothing happens without an extensions folder or a readable "List
// syntax" in it. A text that does not compile leaves no result file.
void BuildSyntaxResources();
// The same from a given folder ('/'-terminated); false when no result was
// written.
bool BuildSyntaxResourcesIn(const std::string& folder);

}  // namespace syntax
