// The server's side of the file commands (see FileCommandServices.h).
#include "server/FileCommandServices.h"

#include "language/commands/files/EnvironmentCommands.h"
#include "language/commands/files/FileCommandHooks.h"
#include "language/commands/files/ResourceCommands.h"
#include "server/EngineStartup.h"
#include "server/EventLogger.h"
#include "web/WebCommands.h"

namespace shell {

namespace {

void ReportLanguageEvent(uint32_t messageId, const uint8_t* message) {
    ReportToEventLog(messageId, {EventInsert(message)});
}

bool IsProgramResourceFile(int16_t reference) {
    const EngineStartupState& s = EngineStartup();
    return reference >= 0 && (reference == s.engineResFile || reference == s.helpTextResFile);
}

}  // namespace

void InstallFileCommandServices() {
    lang::FileCommandHooks hooks;
    hooks.reportEvent = ReportLanguageEvent;
    hooks.isProgramResourceFile = IsProgramResourceFile;
    lang::SetFileCommandHooks(hooks);
}

void ResetFileCommandServices() {
    lang::CloseOpenResourceFiles();
    lang::ResetLaunchEnvironments();
    lang::SetFileCommandHooks({});
    web::ResetWebCommandDefaults();
}

}  // namespace shell
