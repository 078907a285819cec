// The bundle's library, ZRN_Tonemap.q7x: the plug-in's code comes from
// libq7_tonemap.a and the entry from libq7plugin.a. This reference to the
// command table is what makes the linker take them: through it every
// routine the plug-in serves is pulled in, and the entry with them.
#include "plugins/support/PluginApi.h"

[[gnu::used]] static void (*const gTonemapMain)(int32_t, PA_PluginParameters) = PluginMain;
