// The resource chain over both layers (see ResourceChain.h).
#include "database/structure/ResourceChain.h"

#include "engine/resources/PseudoResFile.h"
#include "engine/resources/PseudoResManager.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"

namespace structure {

namespace {

// Finds a resource by type and id across the pseudo layer and the toolbox files and copies its
// bytes out, so callers hold no handle. ChainResourceBytes and StructureResourceBytes clear the
// output, then try their sources in turn, and the first source that has the resource ends the
// search. The structure is the file StructureFile gives, or else the pseudo manager's current file
// when there is a manager.
CPseudoResFile* Structure() {
    if (CPseudoResFile* file = StructureFile()) return file;
    CPseudoResManager* manager = CurrentPseudoResManager();
    return manager != nullptr ? manager->CurrentFile() : nullptr;
}

bool CopyOut(Handle h, std::vector<uint8_t>* bytes) {
    if (!h) return false;
    if (mac::IsEmptyHandle(h)) mac::LoadResourceData(h);
    const uint8_t* data = mac::HandleData(h);
    const int32_t size = mac::GetHandleSize(h);
    // A resource that is found but holds no data still answers true with bytes left empty, so the
    // search stops at it.
    if (data && size > 0) bytes->assign(data, data + size);
    return true;
}

// The toolbox file alone, the current file restored afterwards.
bool FromToolboxFile(int16_t file, uint32_t type, int16_t id, std::vector<uint8_t>* bytes) {
    const int16_t saved = mac::CurResFile();
    mac::UseResFile(file);
    // If the switch to the file did not take, the lookup would read another file, so that counts
    // as not found.
    const bool found = mac::CurResFile() == file && CopyOut(mac::GetResourceFromCurrentFile(type, id), bytes);
    mac::UseResFile(saved);
    return found;
}

bool FromStructure(uint32_t type, int16_t id, std::vector<uint8_t>* bytes) {
    CPseudoResFile* file = Structure();
    if (file == nullptr) return false;
    const Handle h = file->Get1Resource(type, id, true);
    if (!h) return false;
    const uint8_t* data = mac::HandleData(h);
    const int32_t size = mac::GetHandleSize(h);
    if (data && size > 0) bytes->assign(data, data + size);
    // Comes after the copy, because a purgeable block's data may be discarded.
    file->MakePurgeable(h);
    return true;
}

}  // namespace

bool ChainResourceBytes(uint32_t type, int16_t id, std::vector<uint8_t>* bytes, int16_t firstFile) {
    bytes->clear();
    if (firstFile != kNoFirstFile && FromToolboxFile(firstFile, type, id, bytes)) return true;
    if (FromStructure(type, id, bytes)) return true;
    return CopyOut(mac::GetResource(type, id), bytes);
}

bool StructureResourceBytes(uint32_t type, int16_t id, std::vector<uint8_t>* bytes, int16_t companion) {
    bytes->clear();
    return FromStructure(type, id, bytes) || (companion != kNoFirstFile && FromToolboxFile(companion, type, id, bytes));
}

bool ChainHasResource(uint32_t type, int16_t id, int16_t firstFile) {
    std::vector<uint8_t> bytes;
    return ChainResourceBytes(type, id, &bytes, firstFile);
}

}  // namespace structure
