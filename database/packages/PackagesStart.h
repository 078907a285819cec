// Start-up and reset of the package table and the plug-in walk.
#pragma once

namespace packages {

// The language's lookups read the package and command tables.
void StartPackages();
// Tables freed, libraries unloaded, hooks cleared.
void ResetPackages();

}  // namespace packages
