// The picture formats the program can export pictures into, as the
// encoders present register them at start-up: a four-character code and a
// name each, in the order registered.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct PictureExportFormat {
    uint32_t code = 0;
    std::string name;
};

// A second registration of a code replaces its name and keeps its place.
void RegisterPictureExporter(uint32_t code, std::string name);
std::vector<PictureExportFormat> PictureExportFormats();
void ResetPictureExporters();
