// Name lookups of the language: built-in commands by name and by number
// (the engine's command-name list), project methods by name and by id with
// the structure's sorted indexes, plug-in packages and their commands (by
// name or by an encoded reference that survives renaming), the method name
// table of compiled code, and the pool of reals converted for peeked tokens.
// The structure's method list and the package and command tables belong to
// subsystems above or beside this one; they are reached through the sources
// installed here, which answer "nothing" until installed.
#pragma once

#include <cstdint>
#include <string_view>

#include "language/tokens/TokenizedCode.h"
#include "platform/toolbox/Memory.h"

namespace lang {

// --- built-in commands
// 'STR#' lists of command names (item k names command k).
constexpr int16_t kCommandNameList = 8;
constexpr int16_t kAlternateCommandNameList = 1008;
constexpr int32_t kMaxCommandNameLength = 80;
// The language's commands are numbered 1 to 971.
constexpr int32_t kLastCommandNumber = 971;
// The list the engine names commands with (8 until a structure selects 1008).
int16_t CommandNameListId();
void SetCommandNameListId(int16_t listId);
// Reads the items of the current list (a built-in list up to its last named
// command: numbers without a name are skipped, not an end) and keeps a
// name-sorted index; a missing index falls back to a scan.
int16_t FindCommandByName(const uint8_t* pname);
// The name of command number (empty for 0 or less, or beyond the list);
// from the name index (built on first use), else read from the list.
void GetCommandName(int16_t command, uint8_t* pnameOut /* 256 bytes */);
// GetCommandName's name as the index holds it, without a copy: valid until
// the index is dropped; empty when the index has none for the number (the
// list is then read by GetCommandName).
std::string_view IndexedCommandName(int16_t command);
// Changes whenever the index is dropped: a name IndexedCommandName gave
// under one generation stands for its number while the generation holds.
// Inline: the debug log asks for it at each command's line.
namespace detail {
extern uint32_t gCommandIndexGeneration;
}
inline uint32_t CommandNameIndexGeneration() { return detail::gCommandIndexGeneration; }
// Drops the index (when the list id or the resources change).
void ReleaseCommandNameIndex();
// Back to the state at load: every index freed, no method or plug-in
// source, no decoder, the default command list.
void ResetCommandLookups();

// --- project methods
// An entry of the structure's method list (1-based).
constexpr int32_t kMethodEntrySize = 44;
constexpr int32_t kMethodOffName = 0, kMethodNameField = 32, kMethodOffId = 32;
// The group whose members may run the method (0: everybody), carried over
// from the older 28-byte entries' word 20.
constexpr int32_t kMethodOffAccessGroup = 36;
// The structure's methods: its list, the count, and whether a method has
// compiled code. Missing entries: no list; compiled code when the module
// manager holds a 'CCQ7' entry with the method's id.
struct MethodSource {
    Handle (*methodList)() = nullptr;
    int16_t (*methodCount)() = nullptr;
    bool (*hasCompiledCode)(int16_t methodId) = nullptr;
};
void SetMethodSource(const MethodSource& source);
const MethodSource& GetMethodSource();

// The method number (1-based) of the name, 0 when none; with all false only
// methods with compiled code count.
int16_t FindMethodByName(Handle methods, int16_t count, const uint8_t* pname, bool all);
// The access group of method number (1-based) of the list; 0 for a number
// outside it.
int16_t MethodAccessGroup(Handle methods, int16_t count, int16_t number);
// The first method number of the current structure with that id, 0 when none.
int16_t FindMethodById(Handle methods, int16_t id);
// Frees both indexes; with build, builds them for the current structure.
void BuildMethodIndexes(bool build);

// --- plug-ins
constexpr uint16_t kNoPackageKey = 65535;
constexpr uint16_t kAnyPackageKey = 65534;
struct PackageInfo {
    int16_t id = 0;
    uint16_t key = 0;
    int16_t firstCommand = 0;  // position of the package's first command, less one
};
constexpr int32_t kPluginCommandNameField = 32;
// The package table, the command table and the structure's plug-in list.
// Missing entries: empty tables.
struct PluginSource {
    int16_t (*packageCount)() = nullptr;
    bool (*package)(int16_t position, PackageInfo* out) = nullptr;  // 1-based
    int16_t (*commandCount)() = nullptr;
    // Name (Pascal, at most 31 characters) and 1-based package position.
    bool (*command)(int16_t position, uint8_t* pnameOut /* 32 bytes */, int16_t* package) = nullptr;
    int16_t (*structurePluginCount)() = nullptr;
    uint16_t (*structurePluginKey)(int16_t position) = nullptr;  // 0-based
};
void SetPluginSource(const PluginSource& source);
const PluginSource& GetPluginSource();

int16_t FindPlugInIndex(int16_t packageId);
int16_t FindPlugInIndexByKey(int16_t packageId, uint16_t key);
uint16_t GetPlugInKey(int16_t position);
// The command position (1-based) of a name or an encoded reference, 0 when
// none. With convert, the table's names (in the Windows set, as plug-ins
// give them) are converted to the Mac set before they are compared.
int16_t FindPluginCommand(const uint8_t* pname, bool convert);
// Dropped when the database closes, and whenever a command is declared.
void ReleasePluginCommandIndex();
namespace detail {
inline uint64_t gPluginCommandGeneration = 0;
}  // namespace detail
// Moves whenever the commands' names, places or declarations may have
// changed (the index is dropped, the source or the call hooks replaced): a
// command found by name at the same generation is still that command.
inline uint64_t PluginCommandGeneration() { return detail::gPluginCommandGeneration; }
inline void NotePluginCommandsChanged() { ++detail::gPluginCommandGeneration; }
// Plug-ins whose commands code refers to by encoded reference.
constexpr int16_t kFirstReferencedPluginId = 10000, kLastReferencedPluginId = 14999;
// The token payload for command position `command` (32 bytes): the encoded
// reference (plug-in id, command index) for a plug-in whose id lies from
// 10,000 to 14,999, else the command's name; empty for no such command.
void PluginCommandPayload(uint8_t* payloadOut, int16_t command);

// --- the method name table of compiled code
// Entry: name (32-byte field), method id, count and code handle.
constexpr int32_t kMethodNameEntrySize = 40;
constexpr int32_t kNameEntryOffName = 0, kNameEntryOffId = 32, kNameEntryOffCount = 34, kNameEntryOffCode = 36;
// Turns a method's 'CCQ7' resource into the kept code handle and count;
// missing: entries stay undecoded.
using MethodCodeDecoder = Handle (*)(Handle resource, int16_t* countOut);
void SetMethodCodeDecoder(MethodCodeDecoder decoder);
// From 'TPQ7' id 0; 0 when the resource is missing or memory runs out.
Handle LoadMethodNameTable();
void DisposeMethodNameTable(Handle table);
// The code of the named method (decoded on first use), or 0 with count and id 0.
Handle FindMethodCode(Handle table, const uint8_t* pname, int16_t* countOut, int16_t* methodIdOut);

}  // namespace lang
