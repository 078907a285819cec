// What the parser asks of the subsystems that own the names it resolves:
// the structure (tables, fields, sub-tables), the built-in command names,
// project methods, plug-in commands and the language's constants. Each
// owner installs its entry at start-up. Missing entries: commands, methods
// and plug-in commands are looked up in the language's own tables
// (CommandLookups); the structure and the constants find nothing, so a
// parser without them still reads literals, operators and variables.
#pragma once

#include <cstdint>
#include <span>

#include "platform/toolbox/Memory.h"

// The caller's acceptance object (the formula editor's): whether a built-in
// command or a project method may be used. The default accepts everything.
class CParserFilter {
public:
    virtual ~CParserFilter() = default;
    virtual bool AcceptsCommand(int16_t number);
    // name: Pascal string.
    virtual bool AcceptsMethod(const uint8_t* name);
};

// Every name below is a Pascal string in the engine's 8-bit character set.
struct ParserLookupHooks {
    // ---- the structure
    // Table number of the table so named (by its custom title when useTitles
    // is on and titles exist), 0 when none.
    int16_t (*findTable)(const uint8_t* name, bool useTitles) = nullptr;
    // Field number of a field of the table, 0 when none; subTable tells
    // whether the field is a sub-table.
    int16_t (*findField)(int16_t table, const uint8_t* name, bool useTitles, bool* subTable) = nullptr;
    // A field of the context field list; table receives the list's table.
    int16_t (*findContextField)(Handle contextFields, const uint8_t* name, bool useTitles, int16_t* table,
                                bool* subTable) = nullptr;
    // A field of the sub-table reached by path (field numbers, outermost
    // first) from a field of table.
    int16_t (*findSubField)(int16_t table, std::span<const int16_t> path, const uint8_t* name,
                            bool* subTable) = nullptr;
    // Counts used to tell valid field references in the display.
    int16_t (*tableCount)() = nullptr;
    int16_t (*fieldCount)(int16_t table) = nullptr;

    // ---- names
    // Number of the built-in command so named (at most 80 characters), 0.
    int16_t (*findCommand)(const uint8_t* name) = nullptr;
    // A project method so named: true, with the method's own spelling (32
    // bytes) in spelling.
    bool (*findMethod)(const uint8_t* name, uint8_t methodMode, uint8_t* spelling) = nullptr;
    // A command of a loaded plug-in: true, with the token payload (the
    // encoded reference or the name, 32 bytes) in payload.
    bool (*findPluginCommand)(const uint8_t* name, uint8_t* payload) = nullptr;
    // A constant of the language: the payload (32 bytes, the name on entry)
    // becomes the encoded reference, or keeps the name; false when unknown.
    bool (*findConstant)(uint8_t* payload) = nullptr;
};
void SetParserLookupHooks(const ParserLookupHooks& hooks);
const ParserLookupHooks& GetParserLookupHooks();

// The language's own look-ups, used where no hook is installed.
namespace parser_defaults {
int16_t FindCommand(const uint8_t* name);
bool FindMethod(const uint8_t* name, uint8_t methodMode, uint8_t* spelling);
bool FindPluginCommand(const uint8_t* name, uint8_t* payload);
}  // namespace parser_defaults
