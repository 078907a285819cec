// The shell's request handlers and their table.
#include "server/ShellRequestTable.h"

#include <algorithm>

#include "engine/objects/EngineBlock.h"
#include "platform/toolbox/ObjectRegistry.h"
#include "server/KeyboardMapping.h"
#include "toolbox/intl/registry/VKeyboards.h"

namespace shell {

namespace {

// 591: the older settings object, registered in the handle field (the
// caller's, with its id).
void KeyboardSettingsObject(EngineBlock& block) { block.handle = mac::RegisterPointer(NewKeyboardSettingsFromFile()); }

// 592: writes the settings object named by the handle field; no answer.
void StoreKeyboardSettings(EngineBlock& block) {
    if (const VKeyboardSettingsV2* settings = mac::PointerFromId<VKeyboardSettingsV2>(block.handle))
        SaveKeyboardMapping(settings);
}

// 598: the settings record handle (the caller's).
void KeyboardSettingsRecord(EngineBlock& block) { block.handle = ReadKeyboardMappingFile(); }

constexpr ShellRequestEntry kTable[] = {
    {kRequestKeyboardSettingsObject, KeyboardSettingsObject},
    {kRequestStoreKeyboardSettings, StoreKeyboardSettings},
    {kRequestKeyboardSettingsRecord, KeyboardSettingsRecord},
};

}  // namespace

std::span<const ShellRequestEntry> ShellRequestTable() { return kTable; }

bool HandleShellRequest(int16_t request, EngineBlock& block) {
    const auto* entry = std::find_if(std::begin(kTable), std::end(kTable),
                                     [&](const ShellRequestEntry& e) { return e.request == request; });
    if (entry == std::end(kTable)) return false;
    entry->handler(block);
    return true;
}

}  // namespace shell
