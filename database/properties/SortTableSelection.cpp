// Sort table selection (see SortTableSelection.h).
#include "database/properties/SortTableSelection.h"

#include "engine/resources/PseudoResManager.h"
#include "platform/toolbox/Resources.h"
#include "platform/toolbox/ScriptManager.h"

namespace properties {

namespace {

constexpr uint32_t kStartupResourceType = 0x42524F4D;  // 'BROM'
constexpr int16_t kDefaultNameStringList = 8;

struct SortSelectionState {
    SortTableSlot application;
    SortTableSlot structure;
    SortTableSlot current;
    bool structureTableFlag = false;
    int16_t nameStringList = 0;
    SortSelectionHooks hooks;
};

SortSelectionState& SortSelection() {
    static SortSelectionState state;
    return state;
}

// The current resource files (pseudo and toolbox) as they were, again at
// the end of a routine.
class ResourceFilesKept {
public:
    ResourceFilesKept() : fPseudo(PseudoCurResFile()), fToolbox(mac::CurResFile()) {}
    ~ResourceFilesKept() {
        PseudoUseResFile(fPseudo);
        mac::UseResFile(fToolbox);
    }
    ResourceFilesKept(const ResourceFilesKept&) = delete;
    ResourceFilesKept& operator=(const ResourceFilesKept&) = delete;

private:
    int16_t fPseudo;
    int16_t fToolbox;
};

// The side's word, the structure's read with the database's file current.
uint16_t SideWord(bool useStructure) {
    if (useStructure) {
        if (CPseudoResFile* file = StructureFile()) PseudoUseResFile(file->GetFileRef());
    }
    return structure::GetSortTableWord(useStructure);
}

void ResortNames() {
    if (SortSelection().hooks.resortNameTables) SortSelection().hooks.resortNameTables();
}

}  // namespace

SortTableSlot ApplicationSortSlot() { return SortSelection().application; }
SortTableSlot StructureSortSlot() { return SortSelection().structure; }
SortTableSlot CurrentSortSlot() { return SortSelection().current; }
bool StructureTableFlag() { return SortSelection().structureTableFlag; }
int16_t NameStringList() { return SortSelection().nameStringList; }

void SetSortSelectionHooks(const SortSelectionHooks& hooks) { SortSelection().hooks = hooks; }
const SortSelectionHooks& GetSortSelectionHooks() { return SortSelection().hooks; }

uint16_t SelectSortTable(bool useStructure) {
    ResourceFilesKept kept;
    const uint16_t word = SideWord(useStructure);
    SortTableSlot& slot = useStructure ? SortSelection().structure : SortSelection().application;
    if (word != slot.word || slot.tables == nullptr) {
        structure::LoadSortTables(int16_t(word), useStructure);
        slot.word = word;
        slot.tables = useStructure ? &structure::StructureSortTables() : &structure::EngineSortTables();
    }
    SortSelection().current = slot;
    return slot.word;
}

void UseStructureSortTable(bool useStructure) {
    {
        ResourceFilesKept kept;
        const bool applies = SideWord(useStructure) != 0 && !mac::CurrentScriptIsDoubleByte();
        if (applies) {
            SelectSortTable(useStructure);
            SortSelection().structureTableFlag = true;
        } else {
            SortSelection().current.word = 0;
            SortSelection().current.tables = nullptr;
            SortSelection().structureTableFlag = false;
        }
    }
    ResortNames();
}

void InitSortTables() {
    ResourceFilesKept kept;
    SortSelection().nameStringList = kDefaultNameStringList;
    SortSelection().current = SortTableSlot{};
    SortSelection().structureTableFlag = false;
    if (const Handle startup = mac::GetResource(kStartupResourceType, 128)) {
        if (mac::IsEmptyHandle(startup)) mac::LoadResourceData(startup);
    }
    if (SortSelection().hooks.setUpCharacterTables) SortSelection().hooks.setUpCharacterTables();
    const bool applies = SideWord(false) != 0 && !mac::CurrentScriptIsDoubleByte();
    if (applies) SelectSortTable(false);
    SortSelection().structureTableFlag = applies;
    ResortNames();
}

void ResetSortTableSelection() { SortSelection() = SortSelectionState{}; }

}  // namespace properties
