// The outside password module: a shared library "PassCode.386" exporting
// "PassMain", which answers who the user is and what the user may do by
// selectors in a parameter block. It is loaded from the program's folder
// only; the structure's folder is searched too only when a setting allows
// it. A structure that was once used with a module keeps the module's
// binding code ('PWxx' 0) and opens only with a module returning it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The block handed to PassMain. +12 and +16 hold the offsets, from the
// block's start, of the name buffer and of the id word that follow the
// fixed 20 bytes (never addresses, which a 32-bit slot cannot hold).
#pragma pack(push, 2)
struct PasswordModuleBlock {
    int16_t selector;
    int16_t first;    // user id, entry index or result
    int16_t second;   // group
    int16_t cleared;  // 0 for the opening call
    int16_t binding;  // binding code out of selector 1
    int16_t unused;
    uint32_t nameOffset;  // kPasswordModuleNameOffset
    uint32_t idOffset;    // kPasswordModuleIdOffset
    uint8_t name[80];     // Pascal string
    int16_t id;
};
#pragma pack(pop)
inline constexpr uint32_t kPasswordModuleNameOffset = 20;
inline constexpr uint32_t kPasswordModuleIdOffset = 100;
static_assert(offsetof(PasswordModuleBlock, first) == 2);
static_assert(offsetof(PasswordModuleBlock, second) == 4);
static_assert(offsetof(PasswordModuleBlock, cleared) == 6);
static_assert(offsetof(PasswordModuleBlock, binding) == 8);
static_assert(offsetof(PasswordModuleBlock, nameOffset) == 12);
static_assert(offsetof(PasswordModuleBlock, idOffset) == 16);
static_assert(offsetof(PasswordModuleBlock, name) == kPasswordModuleNameOffset);
static_assert(offsetof(PasswordModuleBlock, id) == kPasswordModuleIdOffset);
static_assert(sizeof(PasswordModuleBlock) == 102);

using PasswordModuleEntryPoint = int16_t (*)(PasswordModuleBlock* block);

inline constexpr int16_t kModuleOpen = 1, kModuleClose = 2, kModuleLogin = 3, kModuleInGroup = 4, kModuleEntryCount = 5,
                         kModuleEntry = 6, kModuleFullRights = 7;
inline constexpr int16_t kModuleNoUser = -1;  // 0xFFFF from selector 3
inline constexpr int16_t kPasswordModuleRefused = -9936;
inline constexpr uint32_t kPasswordBindingType = 0x50577878;  // 'PWxx'
inline constexpr const char* kPasswordModuleFileName = "PassCode.386";

// Where the module is looked for. programFolder empty: the running program's
// folder. allowStructureFolder: also beside the structure (off by default,
// since the structure's folder is the database's and not the program's).
struct PasswordModuleSettings {
    std::string programFolder;
    bool allowStructureFolder = false;
};
void SetPasswordModuleSettings(const PasswordModuleSettings& settings);
const PasswordModuleSettings& GetPasswordModuleSettings();
// The file looked for first: the program folder's "PassCode.386".
std::string PasswordModuleProgramPath();

// Loads and opens the module for the current structure: 0 (with or
// without a module), the module's own status, or kPasswordModuleRefused
// when a binding code is stored and no module with that code opened.
int16_t LoadPasswordModule(bool newDatabase);
// Selector 2, unload, both flags cleared.
void ClosePasswordModule();
bool PasswordModuleLoaded();
bool PasswordModuleActive();

// Calls the loaded module (its offsets filled in); -1 when none is loaded.
int16_t CallPasswordModule(PasswordModuleBlock& block);
// Selectors by name; false or 0 without a module.
bool PasswordModuleFullRights(int16_t user);
bool PasswordModuleUserInGroup(int16_t user, int32_t groupIndex);
int16_t PasswordModuleEntryCount();
bool PasswordModuleEntry(int16_t index, uint8_t* name, int16_t* id);
int16_t PasswordModuleLogin(int16_t* user);

void ResetPasswordModule();
