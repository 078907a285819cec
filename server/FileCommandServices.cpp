// The server's side of the file commands (see FileCommandServices.h).
#include "server/FileCommandServices.h"

#include <memory>

#include "language/commands/files/EnvironmentCommands.h"
#include "language/commands/files/FileCommandHooks.h"
#include "language/commands/files/ResourceCommands.h"
#include "server/EngineStartup.h"
#include "server/EventLogger.h"
#include "platform/toolbox/Memory.h"
#include "toolbox/resources/VMemResFile.h"
#include "toolbox/strings/VUniString.h"
#include "toolbox/system/memory/VMemoryMgr.h"
#include "ui/graphics/PainterModule.h"
#include "ui/graphics/VIcon.h"
#include "ui/graphics/VPainterKinds.h"
#include "ui/pictures/OffscreenPict.h"
#include "web/WebCommands.h"

namespace shell {

namespace {

// The message becomes the first insert, so it fills "%1" of the text that messageId selects;
// without a logger the event is dropped.
void ReportLanguageEvent(uint32_t messageId, const uint8_t* message) {
    ReportToEventLog(messageId, {EventInsert(message)});
}

// Negative references are ruled out first, so a state field that holds a negative number never
// matches one.
bool IsProgramResourceFile(int16_t reference) {
    const EngineStartupState& s = EngineStartup();
    return reference >= 0 && (reference == s.engineResFile || reference == s.helpTextResFile);
}

// The icon is read as the painters read icons, from a resource file of its
// own in memory, then drawn into an off-screen painter of its size and
// written as a PICT.
bool IconToPicture(std::span<const uint8_t> data, std::vector<uint8_t>* picture) {
    // The size limit also keeps the later cast to uint32_t from cutting the length.
    if (!IsPainterModuleStarted() || data.size() > size_t(INT32_MAX)) return false;
    VMemoryMgr* memory = DefaultMemoryMgr();
    const Handle store = memory->NewBlock(0, 0);
    if (!store) return false;
    bool drawn = false;
    {
        VMemResFile file(store, true);
        constexpr int16_t kId = 128;
        const VStr<1> noName;
        // Any id other than 128 counts as failure: the result is false and *picture keeps its old
        // content.
        if (file.AddData(VIcon::kResourceType, kId, &noName, data.data(), uint32_t(data.size())) == kId) {
            VIcon icon(nullptr, &file, kId);
            if (icon.GetIconData() && icon.GetWidth() > 0 && icon.GetHeight() > 0) {
                VOffscreenPainter painter(icon.GetWidth(), icon.GetHeight(), 32);
                // The "::" is needed: a plain IconToPicture would find this function, which hides
                // the global one.
                if (const Handle h = ::IconToPicture(painter, icon)) {
                    const auto* bytes = reinterpret_cast<const uint8_t*>(mac::HandleData(h));
                    // The bytes are copied out before the handle is disposed of, so the caller
                    // owns its own copy.
                    if (bytes) picture->assign(bytes, bytes + mac::GetHandleSize(h));
                    mac::DisposeHandle(h);
                    drawn = bytes != nullptr;
                }
            }
        }
    }
    memory->DisposeBlock(store);
    return drawn;
}

}  // namespace

// The hooks are filled in locally and handed over in one call, replacing the whole set.
void InstallFileCommandServices() {
    lang::FileCommandHooks hooks;
    hooks.reportEvent = ReportLanguageEvent;
    hooks.isProgramResourceFile = IsProgramResourceFile;
    hooks.iconToPicture = IconToPicture;
    lang::SetFileCommandHooks(hooks);
}

void ResetFileCommandServices() {
    lang::CloseOpenResourceFiles();
    lang::ResetLaunchEnvironments();
    // Empty hooks replace all three set at installation, so the language side no longer calls into
    // this file until they are installed again.
    lang::SetFileCommandHooks({});
    web::ResetWebCommandDefaults();
}

}  // namespace shell
