// Paths of file references (toolbox file records and folder ids) as
// Pascal strings of at most 255 characters.
#pragma once

#include <cstdint>

#include "platform/toolbox/FileManager.h"

// out: 256-byte Pascal strings; empty when the path cannot be built or is
// 255 characters or longer.
void FileSpecToPathName(uint8_t* out, const mac::FSSpec& file);
void RelativePathOfFileSpec(uint8_t* out, int16_t baseVolume, int32_t baseDirectory, const mac::FSSpec& file);
void DirectoryToPathName(int32_t directory, uint8_t* out);
void DirectoryAndNameToPathName(uint8_t* out, const uint8_t* name, int32_t directory);
