// The importers and exporters of the media layer (see MediaLayer.h).
#include "platform/media/MediaLayer.h"

#include <cstring>

#include "platform/media/Codecs.h"

namespace media {

namespace {

using Decoder = int32_t (*)(Bytes, Image*);
using Encoder = int32_t (*)(const Image&, std::vector<uint8_t>*);

// Binds the export quality of 90, so that JPEG fits the two-argument Encoder signature of the
// table.
int32_t EncodeJpegForExport(const Image& image, std::vector<uint8_t>* out) {
    return EncodeJpeg(image, kExportJpegQuality, out);
}

// One format of the layer. A null decode or encode marks PICT itself: the import and export
// functions test for null and pass the picture's own bytes on.
struct Codec {
    uint32_t subType;
    const char* name;
    uint32_t extension;
    Decoder decode;
    Encoder encode;
};

// The PICT codec comes first: imports and exports both pass through it.
constexpr Codec kCodecs[] = {
    {kSubtypePict, "PICT", FourCc('p', 'c', 't', ' '), nullptr, nullptr},
    {kSubtypeJpeg, "JPEG", FourCc('j', 'p', 'g', ' '), DecodeJpeg, EncodeJpegForExport},
    {kSubtypePng, "PNG", FourCc('p', 'n', 'g', ' '), DecodePng, EncodePng},
    {kSubtypeGif, "GIF", FourCc('g', 'i', 'f', ' '), DecodeGif, EncodeGif},
    {kSubtypeTiff, "TIFF", FourCc('t', 'i', 'f', ' '), DecodeTiff, EncodeTiff},
    {kSubtypeBmp, "BMP", FourCc('b', 'm', 'p', ' '), DecodeBmp, EncodeBmp},
};

// The pointer leads into the constant table, so it stays valid; null means no codec, as for
// '8BPS'.
const Codec* FindCodec(uint32_t subType) {
    for (const Codec& codec : kCodecs)
        if (codec.subType == subType) return &codec;
    return nullptr;
}

// A PICT file's picture after its 512-byte header, or a bare picture.
Bytes PictureOf(Bytes file) {
    // The version opcode follows ten bytes of size and frame: 0x11 0x01 for version 1, 0x00 0x11
    // for version 2.
    auto versionAt = [&](size_t at) {
        return file.size() >= at + 12 && ((file[at + 10] == 0x11 && file[at + 11] == 0x01) ||
                                          (file[at + 10] == 0x00 && file[at + 11] == 0x11));
    };
    // The header is skipped only when a version stands at byte 522 and none at byte 10, so a bare
    // picture that happens to hold such bytes at 522 stays whole. The result is a view into the
    // caller's bytes.
    if (versionAt(kPictFileHeaderSize) && !versionAt(0)) return file.subspan(kPictFileHeaderSize);
    return file;
}

// Rows decoded into a few rows of scratch and packed as they come: a JPEG
// comes in without a whole image between the decoder and the PICT (it has
// no alpha).
class PictRowTarget : public RowTarget {
public:
    explicit PictRowTarget(ByteBuffer* pict) : fPict(pict) {}
    int32_t Begin(int32_t width, int32_t height) override {
        // The writer checks the size before the scratch is allocated. It also refuses rows over
        // 16383 bytes, so 4095 pixels (16380 bytes) is the widest picture that passes.
        const int32_t begun = fWriter.Begin(width, height, false, fPict);
        if (begun != kMediaNoError) return begun;
        try {
            fRows.resize(size_t(width) * kMostRowsAtOnce);
        } catch (const std::bad_alloc&) {
            return kMediaOutOfMemory;
        }
        return kMediaNoError;
    }
    // Every batch gets the same scratch, so one must be packed through Decoded before the next is
    // written.
    Argb* Rows(int32_t, int32_t) override { return fRows.data(); }
    // The row position is ignored: the writer only appends, so rows must arrive top-down, none
    // skipped, at most kMostRowsAtOnce at a time.
    void Decoded(int32_t, int32_t count) noexcept override { fWriter.AddRows(fRows.data(), count); }
    void Finish() noexcept { fWriter.Finish(); }

private:
    ByteBuffer* fPict;
    PictWriter fWriter;
    PixelVector fRows;
};

int32_t ImportJpeg(Bytes file, ByteBuffer* pict) {
    PictRowTarget target(pict);
    const int32_t result = DecodeJpegInto(file, target);
    if (result != kMediaNoError) {
        // The PICT header and some rows may already be written when the decoder fails.
        pict->clear();
        return result;
    }
    target.Finish();
    return kMediaNoError;
}

}  // namespace

int32_t MediaLayerVersion() { return kMediaLayerVersion; }

std::vector<ComponentInfo> ListImageComponents(uint32_t type) {
    std::vector<ComponentInfo> list;
    if (type != kImporterType && type != kExporterType) return list;
    for (const Codec& codec : kCodecs) {
        ComponentInfo info;
        info.type = type;
        info.subType = codec.subType;
        info.name = codec.name;
        info.fileType = codec.subType;
        info.extension = codec.extension;
        list.push_back(std::move(info));
    }
    return list;
}

bool HasImageComponent(uint32_t type, uint32_t subType) {
    // Each codec serves both directions, so the type only has to be one of the two.
    return (type == kImporterType || type == kExporterType) && FindCodec(subType) != nullptr;
}

int32_t PictToImage(std::span<const uint8_t> pict, Image* image) { return DecodePict(PictureOf(pict), image); }

int32_t ImageToPict(const Image& image, std::vector<uint8_t>* pict) { return EncodePict(image, pict); }

uint32_t SubtypeOfPictureBytes(std::span<const uint8_t> file) {
    static constexpr uint8_t kPng[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    // Lengths are given because the TIFF signatures contain zero bytes, where a string length
    // would stop early.
    auto starts = [&](const void* bytes, size_t n) { return file.size() >= n && std::memcmp(file.data(), bytes, n) == 0; };
    if (starts("\xFF\xD8\xFF", 3)) return kSubtypeJpeg;
    if (starts(kPng, sizeof kPng)) return kSubtypePng;
    if (starts("GIF87a", 6) || starts("GIF89a", 6)) return kSubtypeGif;
    if (starts("II*\0", 4) || starts("MM\0*", 4)) return kSubtypeTiff;
    if (starts("BM", 2)) return kSubtypeBmp;
    // PictureOf shortens the bytes only when it finds a file header, so a bare picture answers 0
    // here.
    if (PictureOf(file).size() != file.size()) return kSubtypePict;
    return 0;
}

int32_t ImportPictureBytes(uint32_t subType, std::span<const uint8_t> file, std::vector<uint8_t>* pict) {
    pict->clear();
    ByteBuffer bytes;
    // The ByteBuffer pointer selects the other overload, which does the import.
    const int32_t result = ImportPictureBytes(subType, file, &bytes);
    if (result != kMediaNoError) return result;
    try {
        pict->assign(bytes.begin(), bytes.end());
    } catch (const std::bad_alloc&) {
        pict->clear();
        return kMediaOutOfMemory;
    }
    return kMediaNoError;
}

int32_t ImportPictureBytes(uint32_t subType, std::span<const uint8_t> file, ByteBuffer* pict) {
    pict->clear();
    const Codec* codec = FindCodec(subType);
    if (!codec) {
        LogMediaReason("no importer for the picture's format");
        return kMediaFailure;
    }
    if (subType == kSubtypeJpeg) return ImportJpeg(file, pict);
    Image image;
    // A PICT is drawn here only to prove that it plays; the pixels are then dropped.
    int32_t result = codec->decode ? codec->decode(file, &image) : PictToImage(file, &image);
    if (result == kMediaNoError && !codec->decode) {
        // A PICT comes in as it is, once it is known to draw.
        const Bytes picture = PictureOf(file);
        try {
            // Keeps the original opcodes instead of turning them into a pixel map, and leaves out
            // any file header.
            pict->assign(picture.begin(), picture.end());
        } catch (const std::bad_alloc&) {
            return kMediaOutOfMemory;
        }
        return kMediaNoError;
    }
    if (result != kMediaNoError) return result;
    return EncodePictToBuffer(image, pict);
}

int32_t ExportPicture(uint32_t subType, std::span<const uint8_t> pict, std::vector<uint8_t>* out) {
    out->clear();
    const Codec* codec = FindCodec(subType);
    if (!codec) {
        LogMediaReason("no exporter for the format asked");
        return kMediaFailure;
    }
    Image image;
    // Drawn even for a PICT export, so a damaged picture is refused before any output is written.
    const int32_t result = PictToImage(pict, &image);
    if (result != kMediaNoError) return result;
    if (codec->encode) return codec->encode(image, out);
    // A PICT file: the zeroed file header, then the picture as it is.
    const Bytes picture = PictureOf(pict);
    try {
        // PictureOf has removed any header the input had, so the output carries exactly one: 512
        // zero bytes, then the picture.
        out->assign(kPictFileHeaderSize, 0);
        out->insert(out->end(), picture.begin(), picture.end());
    } catch (const std::bad_alloc&) {
        out->clear();
        return kMediaOutOfMemory;
    }
    return kMediaNoError;
}

int32_t ConvertQTFile(const std::string&, const std::string*, int32_t, int32_t) { return kMediaFailure; }

}  // namespace media
