// The commands of one context: a table indexed by command id (entry id - 1)
// that owns its commands, filled from an 'XCOM' resource. LoadFromResource
// finds a group's members by the group record's name; LoadCommands reads
// through the toolbox's command reader, which also takes a number there.
#pragma once

#include <cstdint>
#include <vector>

#include "toolbox/objects/VObject.h"

class VCommand;
class VResourceFile;
class VString;

// Ids of the 'XCOM' records end here; larger ones are skipped.
inline constexpr int32_t kLargestCommandId = 32767;
// The table grows this far past an id while loading, then shrinks.
inline constexpr int32_t kCommandTableSlack = 100;

class VCommandMgr : public VObject {
public:
    // With a file, LoadFromResource(file, id).
    VCommandMgr(VResourceFile* file, int16_t id);
    ~VCommandMgr() override;
    VCommandMgr(const VCommandMgr&) = delete;
    VCommandMgr& operator=(const VCommandMgr&) = delete;

    // Replaces the commands by those of 'XCOM' id: a negative id is a group
    // whose members are the records of the 'XCOM' named as the group (a
    // missing one leaves the group empty). The table ends at the largest id.
    void LoadFromResource(VResourceFile& file, int16_t id);
    // The same through the toolbox's reader (members by name or number).
    void LoadCommands(VResourceFile& file, int16_t id);
    // The command with that id (1..capacity), null when none.
    VCommand* GetCommand(int32_t id) const;
    // A new plain command; null when id < 1, taken, or the table cannot grow.
    VCommand* AddCommand(int32_t id, const VString& name);
    // The command at id, made when absent; null when id < 1.
    VCommand* NewCommand(int32_t id, const VString& name);
    void DeleteCommand(int32_t id);
    // Grows the table to count entries (never shrinks); false without memory.
    bool SetCapacity(int32_t count);
    int32_t CountCommands() const { return int32_t(fTable.size()); }
    void Clear();

    // Commands 1 to 7 stand for the text style bits 0 to 6.
    VCommand* GetStyleCommand(int32_t n) const { return GetCommand(n); }
    bool IsStyleCommandEnabled(int32_t n) const;
    // Renames commands 1 and 2, and enables each style command from its bit;
    // false when nothing was to change (and redraw is 0).
    bool SetStyleCommands(int32_t style, const VString* name1, const VString* name2, int32_t redraw);

private:
    // Stores a new command at id, growing the table; false without memory
    // (the command is deleted then).
    bool Place(int32_t id, VCommand* command);

    std::vector<VCommand*> fTable;
    // Commands read twice under one id: owned, out of the table, so that
    // the member lists that refer to them stay valid.
    std::vector<VCommand*> fUnlisted;
};
