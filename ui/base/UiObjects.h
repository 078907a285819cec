// Installs the interface toolkit's objects into the toolbox's hook table, so
// that the toolbox can make shortcuts, commands and key switches and read
// clicks, rectangles and windows. Called once at start-up.
#pragma once

void InstallUiObjects();
