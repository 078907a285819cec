// Calls of one package (see PackageCalls.h).
#include "forms/plugins/PackageCalls.h"

#include <string>

#include "database/packages/PackageTable.h"
#include "platform/toolbox/Resources.h"

namespace forms {

namespace {

// Finds a package by index, checks that it is enabled and that the user may run it, then calls its
// entry function with the fitting resource file current. CallPluginCommand turns a command number
// into a package index and item number and goes through the same call. User, error and trace
// services come from one shared set of hooks, and a hook left null is passed over.
PackageCallHooks gPackageCalls;

}  // namespace

void SetPackageCallHooks(const PackageCallHooks& hooks) { gPackageCalls = hooks; }
const PackageCallHooks& GetPackageCallHooks() { return gPackageCalls; }

bool CallPackage(int16_t index, int32_t selector, void* params, void* result, bool silent) {
    packages::PackageEntry* entry = packages::GetPackage(index);
    // An index without an entry returns false with nothing reported, whatever silent says.
    if (!entry) return false;
    const bool allowed = entry->accessGroup == 0 ||
                         (gPackageCalls.isCurrentUserInGroup && gPackageCalls.isCurrentUserInGroup(entry->accessGroup));
    packages::PackageEntryFunction* function = packages::PackageEntryOf(index);
    if (!entry->enabled || !allowed || !function) {
        if (!silent && gPackageCalls.reportEngineError) {
            // The name is a Pascal string, its length in byte 0 and its characters from byte 1.
            const std::string name(reinterpret_cast<const char*>(entry->name + 1), entry->name[0]);
            const bool alt = entry->reserved348 != 0;
            gPackageCalls.reportEngineError(alt ? kPackageRefusedAltItem : kPackageRefusedItem, name,
                                            alt ? kPackageRefusedAlt : kPackageRefused);
        }
        return false;
    }
    const int16_t savedFile = mac::CurResFile();
    const packages::PackageCallScope scope(entry->packageId);
    // The package's own file comes first, then the structure's; with neither, the caller's file
    // stays current.
    if (entry->resourceFile != mac::kNoResFile)
        mac::UseResFile(entry->resourceFile);
    else if (gPackageCalls.structureResFile && gPackageCalls.structureResFile() != mac::kNoResFile)
        mac::UseResFile(gPackageCalls.structureResFile());
    if (gPackageCalls.traceCall) gPackageCalls.traceCall(index, selector, params);
    function(selector, params, packages::PackageDataSlot(index), static_cast<int32_t*>(result));
    if (gPackageCalls.traceCallEnd) gPackageCalls.traceCallEnd();
    // Puts the caller's file back, even if the package switched files itself during the call.
    mac::UseResFile(savedFile);
    return true;
}

bool CallPluginCommand(int16_t command, void** params, void* result, bool silent) {
    const packages::PluginCommandEntry* entry = packages::GetPluginCommand(command);
    if (!entry) {
        if (!silent && gPackageCalls.reportEngineError)
            gPackageCalls.reportEngineError(kPackageRefusedItem, "", kNoSuchPluginCommand);
        return false;
    }
    // The command's texts would be converted between character sets here;
    // no declaration asks for it yet.
    return CallPackage(int16_t(entry->packageIndex), int32_t(entry->itemNumber), params, result, silent);
}

}  // namespace forms
