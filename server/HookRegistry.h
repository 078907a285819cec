// The hook registry: every table through which a lower library reaches a
// higher one (its setter, the header that declares it, its entries), read
// as it stands now, and the one list of the hooks whose owner is not built
// yet ("UnownedHooks.txt", compiled in). After the start-up and the opening
// of a database every entry is installed, or the list names it; the audit
// says where that fails, and the program logs its one-line summary.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

struct HookEntryState {
    const char* name = "";
    bool installed = false;
};

struct HookTableState {
    const char* name = "";
    const char* setter = "";
    const char* header = "";
    std::vector<HookEntryState> entries;
};

// Every table with its entries as they are now.
std::vector<HookTableState> ReadHookRegistry();

// A line of the list: a table or "table.entry", the subsystem that will
// own it and why it cannot be installed yet.
struct UnownedHook {
    std::string hook;
    std::string owner;
    std::string reason;
    int32_t line = 0;
};

struct UnownedHookList {
    std::vector<UnownedHook> hooks;
    // Lines that are neither blank, a comment nor "hook | owner | reason".
    std::vector<int32_t> badLines;
};

UnownedHookList ParseUnownedHooks(std::string_view text);
// The list built into the program.
const UnownedHookList& UnownedHooks();

// The registry held against a list.
struct HookAudit {
    int32_t entries = 0;
    int32_t installed = 0;
    // Empty and listed.
    int32_t unowned = 0;
    // "table.entry" left empty that the list does not name.
    std::vector<std::string> missing;
    // Lines of the list that name an installed entry (or a table with one).
    std::vector<std::string> listedButInstalled;
    // Lines of the list that name no table or entry of the registry.
    std::vector<std::string> listedUnknown;
    std::vector<int32_t> badLines;

    bool Holds() const {
        return missing.empty() && listedButInstalled.empty() && listedUnknown.empty() && badLines.empty();
    }
};

HookAudit AuditHooks(const std::vector<HookTableState>& tables, const UnownedHookList& list);
// The registry now against the built-in list.
HookAudit AuditHooks();

// One short line for the program's log: the counts, and the first names
// at fault when there are any.
std::string HookAuditLine(const HookAudit& audit);

}  // namespace shell
