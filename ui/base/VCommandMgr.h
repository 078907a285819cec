// The commands of one context in least form: a table indexed by command
// number (entry number - 1), filled from an 'XCOM' resource through the
// toolbox's command reader. The manager owns its commands.
#pragma once

#include <cstdint>
#include <vector>

#include "toolbox/objects/VObject.h"

class VCommand;
class VResourceFile;
class VString;

class VCommandMgr : public VObject {
public:
    // With a file, loads 'XCOM' id from it.
    VCommandMgr(VResourceFile* file, int16_t id);
    ~VCommandMgr() override;
    VCommandMgr(const VCommandMgr&) = delete;
    VCommandMgr& operator=(const VCommandMgr&) = delete;

    // Replaces the commands by those of 'XCOM' id (the members of a group
    // command after it, from the 'XCOM' its name names); an absent resource
    // leaves none. The table ends at the largest number read.
    void LoadCommands(VResourceFile& file, int16_t id);
    // The command numbered number (1..count), null when none.
    VCommand* GetCommand(int32_t number) const;
    // A new command at number; null when number < 1 or it is taken.
    VCommand* AddCommand(int32_t number, const VString& name);
    // The command at number, made when absent; null when number < 1.
    VCommand* NewCommand(int32_t number, const VString& name);
    void DeleteCommand(int32_t number);
    // Grows the table to count entries (never shrinks).
    void SetCapacity(int32_t count);
    int32_t CountCommands() const { return int32_t(fTable.size()); }
    void Clear();

private:
    std::vector<VCommand*> fTable;
    // Commands read twice under one number: owned, out of the table, so
    // that the sub-command lists that refer to them stay valid.
    std::vector<VCommand*> fUnlisted;
};
