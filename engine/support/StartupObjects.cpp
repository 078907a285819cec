// The event-log binding and the field companion resources (see
// StartupObjects.h).
#include "engine/support/StartupObjects.h"

#include "engine/records/RecordAddressTables.h"
#include "engine/records/RecordCaches.h"
#include "engine/resources/PseudoResManager.h"

namespace {

// Looks up the three event-log entries through replaceable functions and finds a field's companion
// resource by building its type from the definitions' resource id. The resolver is one
// process-wide value, and each lookup helper tests its own function pointer at every call, so one
// can be replaced while the other still goes to the platform. A new resolver affects later
// bindings only; entries already stored in a binding stay.
EventLogResolver gEventLogResolver;

const void* OpenEventLogModuleResolved(const char* name) {
    return gEventLogResolver.openModule ? gEventLogResolver.openModule(name) : os::OpenEventLogModule(name);
}

void* FindEventLogEntryResolved(const void* module, const char* name) {
    return gEventLogResolver.findEntry ? gEventLogResolver.findEntry(module, name)
                                       : os::FindEventLogEntry(module, name);
}

}  // namespace

void SetEventLogResolver(const EventLogResolver& resolver) { gEventLogResolver = resolver; }

void BindEventLogFunctions(EventLogBinding* logger) {
    // Cleared first, so a binding that is used again does not keep the 1 of an earlier success
    // when the module is not found.
    logger->available = 0;
    logger->module = OpenEventLogModuleResolved(os::kEventLogModuleName);
    if (logger->module == nullptr) return;
    logger->reportEvent =
        reinterpret_cast<os::ReportEventEntry>(FindEventLogEntryResolved(logger->module, "ReportEventA"));
    logger->registerEventSource = reinterpret_cast<os::RegisterEventSourceEntry>(
        FindEventLogEntryResolved(logger->module, "RegisterEventSourceA"));
    logger->deregisterEventSource = reinterpret_cast<os::DeregisterEventSourceEntry>(
        FindEventLogEntryResolved(logger->module, "DeregisterEventSource"));
    if (logger->reportEvent && logger->registerEventSource && logger->deregisterEventSource) logger->available = 1;
}

uint32_t FieldCompanionType(int16_t definitionsId) {
    const uint16_t id = uint16_t(definitionsId);
    // Going through uint16_t keeps a negative id from spreading its sign bits over the two
    // letters: id 128 gives 0x46690080 and id -1 gives 0x4669FFFF.
    return (uint32_t('F') << 24) | (uint32_t('i') << 16) | id;
}

Handle GetFieldCompanionResource(Handle definitions, int16_t field) {
    int16_t id = kNoResInfoId;
    PseudoResType type = kNoResInfoType;
    PseudoGetResInfo(definitions, &id, &type);
    return PseudoGetResource(FieldCompanionType(id), field, true);
}

void ResetEngineSupport() {
    gEventLogResolver = EventLogResolver();
    ResetRecordCaches();
    ResetRecordTables();
}
