// Small services the engine offers the shell: binding the shell logger's
// event-log functions, and finding the companion resource of a field of a
// table's definitions. (The engine's semaphore list is made by
// CreateSemaphoreList, engine/core/Semaphores.h.)
#pragma once

#include <cstdint>

#include "platform/os/EventLog.h"
#include "platform/toolbox/Memory.h"

// The logger's event-log fields, in the logger's order: the module, the
// event source (the logger's constructor that registers a source sets it),
// the available flag (1 when all three entries were found) and the entries.
struct EventLogBinding {
    const void* module = nullptr;
    os::EventSource* eventSource = nullptr;
    int32_t available = 0;
    os::ReportEventEntry reportEvent = nullptr;
    os::RegisterEventSourceEntry registerEventSource = nullptr;
    os::DeregisterEventSourceEntry deregisterEventSource = nullptr;
};

// How the module and its entries are found; an empty resolver (or an empty
// entry in it) uses the platform's event log (os::OpenEventLogModule,
// os::FindEventLogEntry).
struct EventLogResolver {
    const void* (*openModule)(const char* name) = nullptr;
    void* (*findEntry)(const void* module, const char* name) = nullptr;
};
void SetEventLogResolver(const EventLogResolver& resolver);

// Opens the event-log module (kept in the binding, never released here) and
// looks up "ReportEventA", "RegisterEventSourceA" and
// "DeregisterEventSource" in that order, keeping each answer; available is
// 1 only when all three were found. Without the module, available stays 0
// and the entries are left as they were.
void BindEventLogFunctions(EventLogBinding* logger);

// The companion type of a definitions resource id: 'F', 'i', then the id's
// high and low bytes.
uint32_t FieldCompanionType(int16_t definitionsId);
// The resource of the companion type of the definitions' resource whose id
// is the field number, from the structure's files; 0 when there is none (or
// the handle is not a resource), with the resource layer's error word set.
Handle GetFieldCompanionResource(Handle definitions, int16_t field);

// Back to the platform's resolver; forgets the record tables' and caches' state.
void ResetEngineSupport();
