// Installs the picture and blob values behind the factories of the layers
// below: the toolbox's reader of picture values and the engine object
// layer's blob and picture table. Called once at start-up; the toolbox's and
// the engine's resets take them out again. It also reports the media
// layer's version to the toolbox layer and registers its exporters as the
// picture export formats.
#pragma once

void InstallPictureValues();
