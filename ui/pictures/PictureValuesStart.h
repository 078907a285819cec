// Installs the picture and blob values behind the factories of the layers
// below: the toolbox's reader of picture values and the engine object
// layer's blob and picture table. Called once at start-up; the toolbox's and
// the engine's resets take them out again.
#pragma once

void InstallPictureValues();
