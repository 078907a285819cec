// Loading, binding and calling the outside password module (see
// PasswordModule.h).
#include "database/security/PasswordModule.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/core/ResourceValues.h"
#include "engine/resources/PseudoResManager.h"
#include "platform/os/Library.h"
#include "platform/toolbox/FileManager.h"
#include "platform/toolbox/SystemLayer.h"

namespace {

struct PasswordModuleState {
    PasswordModuleSettings settings;
    void* library = nullptr;
    PasswordModuleEntryPoint entry = nullptr;
    bool loaded = false;
    bool active = false;
};

PasswordModuleState& ModuleState() {
    static PasswordModuleState state;
    return state;
}

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

bool IsRegularFile(const std::string& path) {
    struct stat st {};
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string StructureFileFolderPath() {
    CPseudoResManager* manager = CurrentPseudoResManager();
    CPseudoResFile* file = manager ? manager->CurrentFile() : nullptr;
    std::string path;
    if (file == nullptr || mac::GetPathFromToolboxSpec(file->GetFileSpec(), &path) != mac::noErr) return {};
    return FolderOf(path);
}

void UnloadModuleLibrary() {
    PasswordModuleState& s = ModuleState();
    if (s.library != nullptr) os::CloseLibrary(s.library);
    s.library = nullptr;
    s.entry = nullptr;
    s.loaded = s.active = false;
}

// The first file that loads and exports the entry.
bool OpenModuleLibrary(bool newDatabase) {
    PasswordModuleState& s = ModuleState();
    std::vector<std::string> candidates{PasswordModuleProgramPath()};
    if (!newDatabase && s.settings.allowStructureFolder) {
        const std::string folder = StructureFileFolderPath();
        if (!folder.empty()) candidates.push_back(folder + "/" + kPasswordModuleFileName);
    }
    for (const std::string& path : candidates) {
        if (!IsRegularFile(path)) continue;
        // The first existing file wins, loadable or not.
        void* library = os::OpenLibrary(path.c_str(), nullptr);
        if (library == nullptr) return false;
        void* entry = os::FindLibrarySymbol(library, "PassMain");
        if (entry == nullptr) {
            os::CloseLibrary(library);
            return false;
        }
        s.library = library;
        s.entry = reinterpret_cast<PasswordModuleEntryPoint>(entry);
        return true;
    }
    return false;
}

PasswordModuleBlock NewBlock(int16_t selector) {
    PasswordModuleBlock block{};
    block.selector = selector;
    return block;
}

}  // namespace

void SetPasswordModuleSettings(const PasswordModuleSettings& settings) { ModuleState().settings = settings; }
const PasswordModuleSettings& GetPasswordModuleSettings() { return ModuleState().settings; }

std::string PasswordModuleProgramPath() {
    std::string folder = ModuleState().settings.programFolder;
    if (folder.empty()) {
        std::string program;
        if (!mac::GetApplicationPath(&program)) return {};
        folder = FolderOf(program);
    }
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder + "/" + kPasswordModuleFileName;
}

int16_t CallPasswordModule(PasswordModuleBlock& block) {
    PasswordModuleState& s = ModuleState();
    if (s.entry == nullptr) return -1;
    block.nameOffset = kPasswordModuleNameOffset;
    block.idOffset = kPasswordModuleIdOffset;
    const int16_t status = s.entry(&block);
    // What the module left in the name buffer is read as at most 79 characters.
    block.name[0] = std::min<uint8_t>(block.name[0], 79);
    return status;
}

int16_t LoadPasswordModule(bool newDatabase) {
    UnloadModuleLibrary();
    const int16_t savedFile = PseudoCurResFile();
    int16_t stored = 0;
    if (!newDatabase && ReadResourceBytes(kPasswordBindingType, 0, &stored, 2, true) != 0) stored = 0;
    int16_t status = 0;
    if (!OpenModuleLibrary(newDatabase)) {
        status = stored != 0 ? kPasswordModuleRefused : 0;
    } else {
        PasswordModuleBlock block = NewBlock(kModuleOpen);
        block.cleared = 0;
        status = CallPasswordModule(block);
        if (status == 0 && stored != 0 && block.binding != stored) status = kPasswordModuleRefused;
        if (status == 0) {
            ModuleState().loaded = ModuleState().active = true;
            if (stored == 0) WriteResourceBytes(kPasswordBindingType, 0, &block.binding, 2, true);
        } else {
            UnloadModuleLibrary();
        }
    }
    if (savedFile > 0) PseudoUseResFile(savedFile);
    PseudoResError = 0;
    return status;
}

void ClosePasswordModule() {
    if (ModuleState().loaded) {
        PasswordModuleBlock block = NewBlock(kModuleClose);
        CallPasswordModule(block);
    }
    UnloadModuleLibrary();
}

bool PasswordModuleLoaded() { return ModuleState().loaded; }
bool PasswordModuleActive() { return ModuleState().active; }

bool PasswordModuleFullRights(int16_t user) {
    if (!ModuleState().loaded) return false;
    PasswordModuleBlock block = NewBlock(kModuleFullRights);
    block.first = user;
    return CallPasswordModule(block) == 0;
}

bool PasswordModuleUserInGroup(int16_t user, int32_t groupIndex) {
    if (!ModuleState().loaded) return false;
    PasswordModuleBlock block = NewBlock(kModuleInGroup);
    block.first = user;
    block.second = int16_t(groupIndex);
    return CallPasswordModule(block) == 0;
}

int16_t PasswordModuleEntryCount() {
    if (!ModuleState().loaded) return 0;
    PasswordModuleBlock block = NewBlock(kModuleEntryCount);
    return CallPasswordModule(block) == 0 ? std::max<int16_t>(block.first, 0) : 0;
}

bool PasswordModuleEntry(int16_t index, uint8_t* name, int16_t* id) {
    if (!ModuleState().loaded) return false;
    PasswordModuleBlock block = NewBlock(kModuleEntry);
    block.first = index;
    if (CallPasswordModule(block) != 0) return false;
    if (name) std::memcpy(name, block.name, size_t(block.name[0]) + 1);
    if (id) *id = block.id;
    return true;
}

int16_t PasswordModuleLogin(int16_t* user) {
    *user = kModuleNoUser;
    if (!ModuleState().loaded) return -1;
    PasswordModuleBlock block = NewBlock(kModuleLogin);
    const int16_t status = CallPasswordModule(block);
    if (status == 0) *user = block.first;
    return status;
}

void ResetPasswordModule() {
    UnloadModuleLibrary();
    ModuleState().settings = PasswordModuleSettings{};
}
