// The property sets and the synonym groups of the open structure. Each
// 'XPRO' resource is one property set: its name (a Pascal string in 32
// bytes), a signed 16-bit count and that many 32-bit property numbers; the
// registry holds a membership array per set, the lists of set names and
// named groups of sets, and ready empty lists for their users. Each 'Xsyn'
// resource is one synonym group: 32-bit keys filling it; CSynonymProperties
// keeps a key and a state for each.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/objects/VArrayBoolean.h"
#include "engine/objects/VArrayNumbers.h"
#include "engine/objects/VArrayString.h"
#include "toolbox/containers/VArray.h"
#include "toolbox/objects/VObject.h"

namespace shell {

inline constexpr uint32_t kPropertySetType = 0x5850524F;   // 'XPRO'
inline constexpr uint32_t kSynonymGroupType = 0x5873796E;  // 'Xsyn'
inline constexpr int16_t kFirstPropertySetId = 2000, kLastPropertySetId = 2100;
inline constexpr int16_t kSecondPropertySetIds[2] = {2201, 2202};
inline constexpr int32_t kMinPropertyCount = 527;
inline constexpr int32_t kMaxPropertyNumber = 32767;
inline constexpr int16_t kEndOfSetNumbers = -1;

// Where the sets and groups come from. Missing entries: the open
// structure's resources, else the toolbox layer's chain, and no plug-in
// routine takes part.
struct PropertyResourceSource {
    // The data of the resource in this machine's order; false when missing.
    bool (*read)(uint32_t type, int16_t id, std::vector<uint8_t>* out) = nullptr;
    // The ids of the type's resources in index order.
    std::vector<int16_t> (*ids)(uint32_t type) = nullptr;
    // The names of the plug-in routines flagged to take part in the sets.
    std::vector<std::string> (*flaggedPluginNames)() = nullptr;
};
void SetPropertyResourceSource(const PropertyResourceSource& source);
const PropertyResourceSource& GetPropertyResourceSource();

struct PropertySetRegistry {
    // Entry i for id 2000 + i; sized to the highest property number of all of
    // them (at least 527); empty for a missing set.
    std::array<std::unique_ptr<VArrayBoolean>, 101> sets;
    // Ids 2201 and 2202, 527 entries each.
    std::array<std::unique_ptr<VArrayBoolean>, 2> secondSets;
    // Names of the sets 2001..2100 that exist, then the plug-in names.
    std::unique_ptr<VArrayString> setNames;
    std::unique_ptr<VArrayString> secondSetNames;
    std::unique_ptr<VArrayString> pluginNames;
    std::array<std::unique_ptr<VArrayString>, 9> namedGroups;
    std::unique_ptr<VArrayString> emptyTexts;
    std::unique_ptr<VArrayWord> emptyWords;
    std::unique_ptr<VArrayLong> emptyLongs;
    std::unique_ptr<VArrayString> noneList;  // holds "<None>"
    // 35, then 100, 101, ... one per plug-in name, then -1.
    std::vector<int16_t> pluginSetNumbers;
};

// Builds the registry (freeing an earlier one first).
void BuildPropertySets();
void FreePropertySets();
const PropertySetRegistry& PropertySets();
// Frees the registry and puts the default source back, as at load.
void ResetPropertySets();

// The names of the listed sets: a number below 100 is a position of the set
// names, one of 100 or more the position number - 60; positions that hold
// no name are skipped. Null for an empty list.
std::unique_ptr<VArrayString> MakeSetNameGroup(const int16_t* setNumbers);

// Synonym group states.
inline constexpr int32_t kSynonymChosen = 0;
inline constexpr int32_t kSynonymUnused = 1;
inline constexpr int32_t kSynonymGroupDefault = 2;
inline constexpr int32_t kSynonymUndecided = 3;
inline constexpr int32_t kSynonymSeparator = -1;

class CSynonymProperties : public VObject {
public:
    struct Entry {
        int32_t key;
        int32_t state;
    };
    static_assert(sizeof(Entry) == 8);

    CSynonymProperties();
    ~CSynonymProperties() override;

    // Reads the groups the first time only: for each 'Xsyn' resource in index
    // order its id, its keys and a separator, all undecided.
    void Load();
    void LoadAllUndecided();
    // The index of the last entry with the key, or -1.
    int32_t FindKey(int32_t key) const;
    void ChooseKey(int32_t key);
    // kSynonymUndecided for a key that is not there.
    int32_t GetState(int32_t key) const;
    // In each group where nothing was chosen the first entry becomes the
    // group's default; every entry still undecided becomes unused.
    void ResolveGroups();

    int32_t GetCount() const { return fEntries.GetCount(); }
    Entry GetEntry(int32_t index) const;

private:
    void SetState(int32_t index, int32_t state);

    VArray fEntries;
    bool fLoaded = false;
};

}  // namespace shell
