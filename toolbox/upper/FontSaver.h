// Remembers the current port's text font, size and style and restores them
// when it goes out of scope, so a routine may change them freely.
#pragma once

#include <cstdint>

namespace mac {
struct GrafPort;
}

class FontSaver {
public:
    // save false: nothing is remembered and nothing restored.
    explicit FontSaver(bool save);
    virtual ~FontSaver();
    FontSaver(const FontSaver&) = delete;
    FontSaver& operator=(const FontSaver&) = delete;

    // Puts back the settings that differ, only while the saved port is still
    // current; then forgets the port.
    void Restore();

private:
    mac::GrafPort* fPort = nullptr;
    int16_t fFont = 0;
    int16_t fSize = 0;
    int16_t fFace = 0;
};
