// Resource-file and handle-lock scopes.
#include "engine/resources/ResourceScopes.h"

#include "platform/toolbox/Resources.h"

namespace {

ResourceFileScopeHooks gHooks;

uint16_t AsScopeFile(int16_t reference) { return reference < 0 ? kNoScopeFile : uint16_t(reference); }

bool DataFileKnown() { return gHooks.dataFileKnown != nullptr && gHooks.dataFileKnown(); }

uint16_t OpenDataResourceFile() {
    return gHooks.openDataResourceFile != nullptr ? AsScopeFile(gHooks.openDataResourceFile()) : kNoScopeFile;
}

}  // namespace

void SetResourceFileScopeHooks(const ResourceFileScopeHooks& hooks) { gHooks = hooks; }

AUseRsrcFile::AUseRsrcFile(int16_t kind, bool create) : fKind(kind), fSavedFile(uint16_t(mac::CurResFile())) {
    if (kind == kScopeDataResourceFile) {
        if (DataFileKnown()) fUsedFile = OpenDataResourceFile();
        if (fUsedFile == kNoScopeFile && create && DataFileKnown() && gHooks.createDataResourceFile != nullptr) {
            gHooks.createDataResourceFile(0);
            fUsedFile = OpenDataResourceFile();
        }
    } else if (kind == kScopeStructureResourceFile && gHooks.structureResourceFile != nullptr) {
        fUsedFile = AsScopeFile(gHooks.structureResourceFile());
    }
    if (fUsedFile != kNoScopeFile) mac::UseResFile(int16_t(fUsedFile));
}

AUseRsrcFile::~AUseRsrcFile() {
    if (fKind == kScopeDataResourceFile && fUsedFile != kNoScopeFile) mac::CloseResourceFile(int16_t(fUsedFile));
    mac::UseResFile(int16_t(fSavedFile));
}

void AUseRsrcFile::FlushFile() {
    if (fUsedFile != kNoScopeFile) mac::FlushResourceFile(int16_t(fUsedFile));
}

StHandleLocker::StHandleLocker(Handle h) : fHandle(h), fSavedState(mac::HGetState(h)) { mac::HLock(h); }

StHandleLocker::~StHandleLocker() { mac::HSetState(fHandle, fSavedState); }
