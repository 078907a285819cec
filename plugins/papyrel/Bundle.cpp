// The bundle's library, TollanPYR.q7x: the plug-in's code comes from
// libq7_papyrel.a and the entry from libq7plugin.a. This reference to the
// dispatcher is what makes the linker take them.
#include "plugins/support/PluginApi.h"

[[gnu::used]] static void (*const gPapyrelMain)(int32_t, PA_PluginParameters) = PluginMain;
