// Start-up and reset of the package table (see PackagesStart.h).
#include "database/packages/PackagesStart.h"

#include "database/packages/PackageTable.h"
#include "database/packages/PluginLoader.h"

namespace packages {

void StartPackages() { InstallPackageLookups(); }

void ResetPackages() {
    ResetPackageTable();
    ResetPluginLoader();
}

}  // namespace packages
