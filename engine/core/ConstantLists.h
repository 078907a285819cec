// Constant lists: the language's named constants come from 'Q7K#' resources
// of the open resource files (the engine's and the plug-ins'). Each item
// reads Name:Value or Name:Value:t, t a type letter (i or l long, r real,
// s string, t text). LoadConstantLists fills one process-wide table; the
// table itself is the language's, installed here as a factory.
#pragma once

#include <cstdint>
#include <string>

inline constexpr uint32_t kConstantListType = 0x51374B23;  // 'Q7K#'
// Lists below this id are taken once, from the first file that has them.
inline constexpr int16_t kFirstSharedConstantList = 15000;
inline constexpr int32_t kMaxConstantNameLength = 80;
inline constexpr int32_t kMaxConstantStringLength = 80;
// What the table keeps of a name.
inline constexpr int32_t kMaxStoredConstantName = 31;

// Language type codes of constant values.
inline constexpr int16_t kConstantLong = 9;
inline constexpr int16_t kConstantReal = 1;
inline constexpr int16_t kConstantString = 24;
inline constexpr int16_t kConstantText = 2;

struct ConstantValue {
    int16_t type = kConstantLong;
    int32_t longValue = 0;
    double realValue = 0;
    std::string text;  // Mac character set; strings and texts
};

// The language's constants table.
class ConstantsTable {
public:
    virtual ~ConstantsTable() = default;
    // Adds or replaces the constant; false without memory.
    virtual bool Add(const std::string& name, const ConstantValue& value) = 0;
    // Stores where the constant of that name came from; false when the
    // table knows no such name.
    virtual bool SetOrigin(const std::string& name, int32_t listId, int16_t itemIndex) = 0;
};

struct ConstantListHooks {
    // A new, empty table (null without memory). Default: none.
    ConstantsTable* (*newTable)() = nullptr;
    // The plug-in resource file found by the plug-in scan; 0 when none.
    int16_t (*pluginResourceFile)() = nullptr;
    // The decimal separator of the current settings. Default '.'.
    char (*decimalSeparator)() = nullptr;
};
void SetConstantListHooks(const ConstantListHooks& hooks);
const ConstantListHooks& GetConstantListHooks();

// Builds a new table from every list of the resource chain (the plug-in
// file's chain when there is one); the previous table is released.
void LoadConstantLists();
// The table, null while no database is open.
ConstantsTable* TheConstantsTable();
// Closing the database releases the table.
void ReleaseConstantsTable();

// One item's parse: false when it defines nothing (no ':' or an unknown
// type letter, which is skipped rather than given an undefined value).
bool ParseConstantItem(const uint8_t* item, int32_t length, char decimalSeparator, std::string* name,
                       ConstantValue* value);
