// The server window's own state, shared by the process (ServerWindow.cpp)
// and the shutdown it runs (ServerShutdown.cpp); nothing outside them.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/process/ProcessRecords.h"
#include "engine/process/Scheduler.h"
#include "engine/process/SchedulerControl.h"
#include "language/values/FormDialogs.h"
#include "server/ServerWindow.h"

namespace clientserver {

struct WindowState {
    lang::FormDialogContext* window = nullptr;
    bool shown = false;
    lang::FormDialogContext* cache = nullptr;
    uint8_t quitRequest = 0;
    uint8_t usersChanged = 0;
    uint8_t structureChanged = 0;
    uint64_t lastRefresh = 0;
    uint64_t currentRefresh = 0;
    int16_t selectedClient = 0;
    int16_t selectedRow = 0;
    int16_t firstColumn = 0;
    int16_t columns[3] = {};
    bool columnsKnown = false;
    HListRecord* tasks = nullptr;
    std::vector<MonitorRow> rows;
    CacheHitCounters counters;
    std::map<uint32_t, bool> menuEnabled;
    std::map<uint32_t, std::string> menuTexts;
    int32_t lastUnpublishResult = 0;
    // What the chores and the loop did, for the tests and the log.
    uint32_t passes = 0;
    uint32_t refreshes = 0;
    uint32_t userReloads = 0;
    uint32_t structureWrites = 0;
};
WindowState& TheWindowState();

// A form variable's name as the dialogs take it.
struct FormVariable {
    explicit FormVariable(const char* text) { lang::DialogNameToPString(text, bytes); }
    operator const uint8_t*() const { return bytes; }
    uint8_t bytes[32] = {};
};

// The object a dialog's step hit (Pascal) is the one named.
inline bool HitNamed(const uint8_t* hit, const char* name) {
    size_t n = 0;
    while (name[n] != 0) ++n;
    if (hit[0] != n) return false;
    for (size_t i = 0; i < n; ++i)
        if (hit[1 + i] != uint8_t(name[i])) return false;
    return true;
}

inline uint64_t WindowNow() { return SchedulerTicks(); }
inline int16_t WindowSelf() { return int16_t(GetCurrentProcessNumber()); }
inline bool WindowStopAsked() {
    const taskuser* record = CurrentProcessRecord();
    return record != nullptr && record->stopRequested != 0;
}

void CloseShutdownDialog();
void ResetShutdown();
// A new run of the server: no shutdown under way, the setting kept.
void BeginShutdownRun();

}  // namespace clientserver
