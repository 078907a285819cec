// Resource-file and handle-lock scopes.
#include "engine/resources/ResourceScopes.h"

#include "platform/toolbox/Resources.h"

namespace {

ResourceFileScopeHooks gResourceFileScopeHooks;

uint16_t AsScopeFile(int16_t reference) { return reference < 0 ? kNoScopeFile : uint16_t(reference); }

bool DataFileKnown() {
    return gResourceFileScopeHooks.dataFileKnown != nullptr && gResourceFileScopeHooks.dataFileKnown();
}

uint16_t OpenDataResourceFile() {
    return gResourceFileScopeHooks.openDataResourceFile != nullptr
               ? AsScopeFile(gResourceFileScopeHooks.openDataResourceFile())
               : kNoScopeFile;
}

}  // namespace

void SetResourceFileScopeHooks(const ResourceFileScopeHooks& hooks) { gResourceFileScopeHooks = hooks; }
const ResourceFileScopeHooks& GetResourceFileScopeHooks() { return gResourceFileScopeHooks; }

AUseRsrcFile::AUseRsrcFile(int16_t kind, bool create) : fKind(kind), fSavedFile(uint16_t(mac::CurResFile())) {
    if (kind == kScopeDataResourceFile) {
        if (DataFileKnown()) fUsedFile = OpenDataResourceFile();
        if (fUsedFile == kNoScopeFile && create && DataFileKnown() &&
            gResourceFileScopeHooks.createDataResourceFile != nullptr) {
            gResourceFileScopeHooks.createDataResourceFile(0);
            fUsedFile = OpenDataResourceFile();
        }
    } else if (kind == kScopeStructureResourceFile && gResourceFileScopeHooks.structureResourceFile != nullptr) {
        fUsedFile = AsScopeFile(gResourceFileScopeHooks.structureResourceFile());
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
