// Readers of the keyboard-shortcut ('XKEY') and command-list ('XCOM')
// resources, which turn them into the interface toolkit's shortcut and
// command objects.
//
// The objects are made through the toolkit's hooks (UiHooks.h). Without
// installed hooks nothing can be made: a present resource still empties the
// list, which then stays empty.
#pragma once

#include <cstdint>

#include "toolbox/containers/VListOf.h"
#include "toolbox/resources/VResourceFile.h"

class VObject;

inline constexpr uint32_t kResTypeShortcuts = mac::FourCharCode("XKEY");
inline constexpr uint32_t kResTypeCommands = mac::FourCharCode("XCOM");

// Replaces the list's content by the shortcuts of 'XKEY' id; an absent
// resource leaves the list as it was. The list owns what it receives.
void ReadShortcuts(VResourceFile& file, int16_t id, VListOf<VObject*>& list);

// Replaces the list's content by the commands of 'XCOM' id, each command with
// sub-commands followed by the commands of the 'XCOM' its text names (one
// level only). An absent resource leaves the list as it was.
void ReadCommands(VListOf<VObject*>& list, VResourceFile& file, int16_t id);
