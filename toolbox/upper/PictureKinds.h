// Picture-format numbers: from the four-character code of a picture file or
// datum, and to the file type the graphics importer expects.
#pragma once

#include <cstdint>

inline constexpr int32_t kPictureKindUnknown = 0;
inline constexpr int32_t kPictureKindPICT = 1;
inline constexpr int32_t kPictureKindEMF = 2;
inline constexpr int32_t kPictureKindWMF = 3;
inline constexpr int32_t kPictureKindDXF = 4;
inline constexpr int32_t kPictureKindEPSF = 5;
inline constexpr int32_t kPictureKindBMP = 100;
inline constexpr int32_t kPictureKindGIF = 101;
inline constexpr int32_t kPictureKindPCX = 102;
inline constexpr int32_t kPictureKindJPEG = 103;
inline constexpr int32_t kPictureKindTIFF = 104;
inline constexpr int32_t kPictureKindQuickTime = 105;
inline constexpr int32_t kPictureKindPNG = 107;
inline constexpr int32_t kPictureKindPhotoshop = 108;

// code: first character in the high byte; 0 for a code not in the table.
int32_t PictureKindFromCode(int32_t code);
// 0 for a format the importer is not asked about.
int32_t ImporterTypeFromKind(int32_t kind);
