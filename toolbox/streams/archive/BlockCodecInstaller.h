// Installs the engine's two block compressors as the toolbox's archive block
// codecs: method 1 the fast codec, any other method the compact one.
#pragma once

void InstallBlockCodecs();
