// The structure properties' header ('PRQ7' 0 before its table list), the
// first resources of a structure file a plug-in creates, the settings a new
// database receives, and the scramble of the user and group lists (which
// the security manager reads and writes).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace structure {

#pragma pack(push, 2)
struct StructurePropertiesHeader {
    int16_t tableCount;
    uint16_t flags;          // the properties dialog's flags word
    uint8_t passwordFormat;  // below 15: the old scramble rule
    uint8_t version;
    uint8_t setting6;
    uint8_t usersNotListed;
    uint8_t compatibleDialogsOff;
    uint8_t triggerSetting;
    int16_t setting10;
    int16_t rects[4][4];  // top, left, bottom, right
    int32_t autoSavePeriod;
    int32_t structureAccessGroup;
    int32_t setting52;
    uint8_t progressDisplay;
    uint8_t setting57;
    int16_t rect58[4];
    int16_t openGroup;
    uint16_t serverPort;
    uint8_t usersSorted;
    uint8_t startOptions[4];
    uint8_t pictureOptions[3];
};
#pragma pack(pop)
static_assert(sizeof(StructurePropertiesHeader) == 78);
static_assert(offsetof(StructurePropertiesHeader, tableCount) == 0);
static_assert(offsetof(StructurePropertiesHeader, flags) == 2);
static_assert(offsetof(StructurePropertiesHeader, passwordFormat) == 4);
static_assert(offsetof(StructurePropertiesHeader, version) == 5);
static_assert(offsetof(StructurePropertiesHeader, setting6) == 6);
static_assert(offsetof(StructurePropertiesHeader, usersNotListed) == 7);
static_assert(offsetof(StructurePropertiesHeader, compatibleDialogsOff) == 8);
static_assert(offsetof(StructurePropertiesHeader, triggerSetting) == 9);
static_assert(offsetof(StructurePropertiesHeader, setting10) == 10);
static_assert(offsetof(StructurePropertiesHeader, rects) == 12);
static_assert(offsetof(StructurePropertiesHeader, autoSavePeriod) == 44);
static_assert(offsetof(StructurePropertiesHeader, structureAccessGroup) == 48);
static_assert(offsetof(StructurePropertiesHeader, setting52) == 52);
static_assert(offsetof(StructurePropertiesHeader, progressDisplay) == 56);
static_assert(offsetof(StructurePropertiesHeader, setting57) == 57);
static_assert(offsetof(StructurePropertiesHeader, rect58) == 58);
static_assert(offsetof(StructurePropertiesHeader, openGroup) == 66);
static_assert(offsetof(StructurePropertiesHeader, serverPort) == 68);
static_assert(offsetof(StructurePropertiesHeader, usersSorted) == 70);
static_assert(offsetof(StructurePropertiesHeader, startOptions) == 71);
static_assert(offsetof(StructurePropertiesHeader, pictureOptions) == 75);

// The header of a new structure (no tables).
StructurePropertiesHeader NewStructurePropertiesHeader();

// The first resources of a new structure file; the former current file is
// current again after it. False at the first resource-layer error. The
// scheduler's settings go through the access StartDatabaseStructure gives it.
bool CreateStructureResources(int16_t file);

// What a new database hands over to the network package and the design
// environment; missing entries do nothing.
struct NewDatabaseHooks {
    void (*publication)(const uint8_t* name, bool publish) = nullptr;
    void (*serverPort)(int32_t port) = nullptr;
    void (*rereadCustomizerOption)() = nullptr;
};
void SetNewDatabaseHooks(const NewDatabaseHooks& hooks);
const NewDatabaseHooks& GetNewDatabaseHooks();
// The engine's client/server port, as the new database set it.
int32_t EngineServerPort();
inline constexpr int32_t kDefaultServerPort = 19813;

// The settings of a newly created database, into its structure (current).
void ApplyNewDatabaseSettings();

// The whole-resource scramble of the password lists (its own inverse).
void ScramblePasswordList(std::span<uint8_t> bytes);

}  // namespace structure
