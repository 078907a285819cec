// The media layer: the picture importers ('grip') and exporters ('grex')
// of the system by file subtype, over Debian's image libraries and our own
// BMP and PICT codecs. An import answers a PICT (big-endian, without the
// 512-byte file header) holding the picture as one packed 32-bit pixel
// map framed by its size; an export draws a PICT into pixels and encodes
// them. Subtypes without a component (Photoshop's '8BPS' among them) are
// answered as absent.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/media/MediaImage.h"
#include "platform/toolbox/PictPlayback.h"

namespace media {

// The version the layer reports, that of the media services it stands for.
inline constexpr int32_t kMediaLayerVersion = 0x04000000;
int32_t MediaLayerVersion();

inline constexpr uint32_t FourCc(char a, char b, char c, char d) {
    return (uint32_t(uint8_t(a)) << 24) | (uint32_t(uint8_t(b)) << 16) | (uint32_t(uint8_t(c)) << 8) |
           uint32_t(uint8_t(d));
}
inline constexpr uint32_t kImporterType = FourCc('g', 'r', 'i', 'p');
inline constexpr uint32_t kExporterType = FourCc('g', 'r', 'e', 'x');
inline constexpr uint32_t kSubtypeJpeg = FourCc('J', 'P', 'E', 'G');
inline constexpr uint32_t kSubtypePng = FourCc('P', 'N', 'G', 'f');
inline constexpr uint32_t kSubtypeGif = FourCc('G', 'I', 'F', 'f');
inline constexpr uint32_t kSubtypeTiff = FourCc('T', 'I', 'F', 'F');
inline constexpr uint32_t kSubtypeBmp = FourCc('B', 'M', 'P', 'f');
inline constexpr uint32_t kSubtypePict = FourCc('P', 'I', 'C', 'T');
inline constexpr uint32_t kSubtypePhotoshop = FourCc('8', 'B', 'P', 'S');

// The size of a PICT file's leading header, which the picture follows.
inline constexpr size_t kPictFileHeaderSize = 512;
// The quality of JPEG exports, on libjpeg's scale.
inline constexpr int32_t kExportJpegQuality = 90;

struct ComponentInfo {
    uint32_t type = 0;
    uint32_t subType = 0;
    std::string name;
    uint32_t fileType = 0;
    uint32_t creator = 0;
    uint32_t extension = 0;  // four characters, blank-padded
};

// The components of a type ('grip' or 'grex') in a fixed order; none for
// another type.
std::vector<ComponentInfo> ListImageComponents(uint32_t type);
bool HasImageComponent(uint32_t type, uint32_t subType);

// The bytes of a picture file of the subtype into a PICT. kMediaFailure
// (logged) for a subtype without importer or bytes it cannot read.
int32_t ImportPictureBytes(uint32_t subType, std::span<const uint8_t> file, ByteBuffer* pict);
// The same into a plain vector (a copy of the above).
int32_t ImportPictureBytes(uint32_t subType, std::span<const uint8_t> file, std::vector<uint8_t>* pict);
// The subtype of picture file bytes by their signature; 0 when unknown
// (a PICT file is known by its version opcode after the file header).
uint32_t SubtypeOfPictureBytes(std::span<const uint8_t> file);
// A PICT into the bytes of a file of the subtype; kMediaFailure and *out
// empty for a subtype without exporter or a picture that cannot be drawn.
int32_t ExportPicture(uint32_t subType, std::span<const uint8_t> pict, std::vector<uint8_t>* out);

// The two conversions every import and export passes through.
int32_t PictToImage(std::span<const uint8_t> pict, Image* image);
int32_t ImageToPict(const Image& image, std::vector<uint8_t>* pict);

// Decodes a codec-compressed image inside a PICT ('jpeg', 'raw ') for the
// toolbox layer's player; false for another codec or damaged data.
bool DecodeCompressedImageOpcode(uint16_t opcode, std::span<const uint8_t> data, int64_t maxPixels,
                                 mac::PictPixels* pixels, mac::PictRect* destination);
// A version 2 PICT framed by the image's size holding it as one 'jpeg'
// compressed image (opcode 0x8200) of the quality (1 to 100).
int32_t EncodeCompressedImagePict(const Image& image, int32_t quality, std::vector<uint8_t>* out);
// Installs the decoder above as the player's hook (at start-up).
void InstallMediaLayer();

// The file operation of the picture commands has no counterpart here.
int32_t ConvertQTFile(const std::string& path, const std::string* secondPath, int32_t first, int32_t second);

}  // namespace media
