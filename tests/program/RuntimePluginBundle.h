// The runtime test plug-in (plugin/RuntimePlugin.c) as a bundle of a
// database's "Plugins" folder: its id, its commands in selector order (the
// first is selector 1) and the bundle made from the built library.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/SystemStart.h"
#include "tests/support/PluginBundles.h"

namespace program_test {

inline constexpr int16_t kRuntimePluginId = 12400;
inline const std::vector<std::string> kRuntimeCommands = {"Compute in plugin", "Double in plugin",
                                                          "Begin integration in plugin", "End integration in plugin",
                                                          "Ask the engine in plugin", "Formula in plugin",
                                                          "Method text in plugin"};

inline void MakeRuntimeBundle(const std::string& pluginsFolder) {
    ASSERT_TRUE(StartSystem());
    test_support::MakePluginBundle(pluginsFolder, "Runtime", Q7_RUNTIME_PLUGIN, kRuntimePluginId, kRuntimeCommands,
                                   reinterpret_cast<const uint8_t*>("\x07Runtime"));
    ResetSystem();
}

}  // namespace program_test
