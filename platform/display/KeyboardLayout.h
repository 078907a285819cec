// The keymap ToAscii reads (KeyTranslation.h), through xkbcommon: the X
// server's, by the names it publishes, or "us" headless; dead keys and
// compose sequences by the locale's compose table.
#pragma once

#include <string>

namespace display {

struct KeymapNames {
    std::string rules = "evdev";
    std::string model = "pc105";
    std::string layout = "us";
    std::string variant;
    std::string options;
};

// Loads the keymap and installs the translator; false (the translator
// left out) when xkbcommon cannot compile it.
bool UseKeymap(const KeymapNames& names);
// Removes the translator and frees the keymap.
void StopKeymap();

}  // namespace display
