// The picture values of the language (kind 10): one data class per storage
// format, each owning or borrowing its data and answering its size, its data
// and its stream form. PICT, EMF, the media layer's PICT (all big-endian)
// and WMF data live in toolbox handles, pixels behind an opaque pointer.
#pragma once

#include <cstdint>

#include "platform/toolbox/Memory.h"
#include "toolbox/strings/VValue.h"

class VFile;
class VStream;

// Picture format codes.
inline constexpr int32_t kImageFormatPict = 1;
inline constexpr int32_t kImageFormatEmf = 2;
inline constexpr int32_t kImageFormatWmf = 3;
inline constexpr int32_t kImageFormatQuickTime = 105;
inline constexpr int32_t kImageFormatPixels = 106;

// A stream size beyond the bytes the stream has left.
inline constexpr int16_t kPictureErrEndOfData = -39;
// What a format does not do (the stream form of pixels, of media PICTs).
inline constexpr int16_t kPictureErrNotSupported = -2;

// The media layer's error words, recorded with SetError.
inline constexpr int32_t kPictureErrOutOfMemory = 100;
inline constexpr int32_t kPictureErrMedia = 600;

// The first bytes of a PICT: its 16-bit size and its frame (top, left,
// bottom, right), in host order while held, big-endian when streamed.
inline constexpr int32_t kPictHeaderSize = 10;

class VImageData : public VValueSingle {
public:
    VImageData() = default;
    VImageData(const VImageData&) = delete;
    VImageData& operator=(const VImageData&) = delete;
    ~VImageData() override = default;

    bool IsComparable() const override { return false; }
    int32_t GetValueKind() const override { return kValueKindPicture; }
    int32_t CompareTo(const VValue&, bool, int32_t) const override { return kCompareNotComparable; }
    // The stream form: under 'VVAL' the kind and the format, then the data
    // size and the data bytes. Reading starts at the size (the value factory
    // took the kind and the format).
    int32_t SaveToStream(VStream& stream, int32_t tag) override;
    int32_t LoadFromStream(VStream& stream, int32_t tag) override;

    virtual int32_t GetFormat() const = 0;
    virtual bool HasData() const { return fData != 0; }
    virtual int32_t GetWidth() const = 0;
    virtual int32_t GetHeight() const = 0;
    // Both at once; 0 and 0 without data.
    virtual void GetSize(int32_t* width, int32_t* height) const;
    // The data, still owned by the picture.
    virtual Handle GetData() const { return fData; }
    // Hands the data to the caller; the picture is left empty.
    virtual Handle DetachData();
    // Lets go of the current data, then takes data (owned when owns).
    virtual void AttachData(Handle data, bool owns);
    // Replaces the data by a copy of the bytes.
    virtual void SetFromBytes(const void* bytes, int32_t size) = 0;
    // Replaces the data by a copy of source's, when the formats allow.
    virtual void SetFromImage(const VImageData* source) = 0;
    // Replaces the data by the picture of a file.
    virtual void ReadFromFile(VFile* file) { (void)file; }
    // The flat bytes of the data, without a length.
    virtual int32_t WriteData(VStream& stream) = 0;
    // Replaces the data by the bytes of hexadecimal text up to the
    // terminator (line ends skipped; the header turned from big-endian when
    // asked). False, the picture left empty, on any other character or an
    // odd count of digits. The formats other than PICT ignore it (true).
    virtual bool ReadHexText(VStream& stream, char terminator, bool convertHeader) {
        (void)stream, (void)terminator, (void)convertHeader;
        return true;
    }
    virtual int32_t GetDataSize() const { return fData ? mac::GetHandleSize(fData) : 0; }
    // Records an error: the first one stays, the last one follows; 0 changes nothing.
    void SetError(int32_t code);
    int32_t GetFirstError() const { return fFirstError; }
    int32_t GetLastError() const { return fLastError; }
    bool OwnsData() const { return fOwnsData; }

protected:
    // Frees owned data and forgets borrowed data.
    virtual void Release();
    // The data bytes as the stream form carries them.
    virtual int32_t WriteDataBytes(VStream& stream) = 0;
    // Reads size bytes of stream form into the data; the stream's error or
    // 100 when memory is out.
    virtual int32_t ReadDataBytes(VStream& stream, int32_t size) = 0;

    int32_t fFirstError = 0;
    int32_t fLastError = 0;
    Handle fData = 0;
    bool fOwnsData = false;
};

class VEmfData;

class VPictData : public VImageData {
public:
    VPictData() = default;
    VPictData(const void* bytes, int32_t size);
    // Adopts the handle (0: empty).
    VPictData(Handle pict, bool owns);
    explicit VPictData(const VImageData* source);
    // The picture of a file, through the media layer.
    explicit VPictData(VFile* file);
    ~VPictData() override;

    VValue* Clone() const override;
    int32_t GetFormat() const override { return kImageFormatPict; }
    int32_t GetWidth() const override;
    int32_t GetHeight() const override;
    Handle DetachData() override;
    void SetFromBytes(const void* bytes, int32_t size) override;
    void SetFromImage(const VImageData* source) override;
    int32_t WriteData(VStream& stream) override;

    void ReadFromFile(VFile* file) override;
    bool ReadHexText(VStream& stream, char terminator, bool convertHeader) override;

    // The enhanced-metafile rendition a painter keeps (owned).
    void SetCachedEmf(VEmfData* emf);
    VEmfData* GetCachedEmf() const { return fCachedEmf; }

    // Our own long comment; QuickTime image opcodes.
    bool HasOwnComment() const;
    bool HasQuickTimeData() const;
    // The picture of file bytes of a format (103 JPEG, 107 PNG, ...) through
    // the media layer; 600 recorded when it gives none.
    void ImportFromBytes(const void* bytes, int32_t size, int32_t format);

protected:
    void Release() override;
    int32_t WriteDataBytes(VStream& stream) override;
    int32_t ReadDataBytes(VStream& stream, int32_t size) override;

private:
    // The frame coordinate at offset (host order); 0 without a header.
    int16_t FrameAt(int32_t offset) const;

    VEmfData* fCachedEmf = nullptr;
};

class VEmfData : public VImageData {
public:
    VEmfData() = default;
    VEmfData(const void* bytes, int32_t size);
    VEmfData(Handle emf, bool owns);
    explicit VEmfData(const VImageData* source);
    ~VEmfData() override;

    VValue* Clone() const override;
    int32_t GetFormat() const override { return kImageFormatEmf; }
    // The header's frame (0.01 mm) in pixels of the screen.
    int32_t GetWidth() const override;
    int32_t GetHeight() const override;
    void SetFromBytes(const void* bytes, int32_t size) override;
    void SetFromImage(const VImageData* source) override;
    int32_t WriteData(VStream& stream) override;

protected:
    int32_t WriteDataBytes(VStream& stream) override;
    int32_t ReadDataBytes(VStream& stream, int32_t size) override;
};

// A PICT held as the media layer holds it: every byte big-endian, the
// 10-byte header included.
class VQTimeData : public VImageData {
public:
    VQTimeData() = default;
    VQTimeData(const void* bytes, int32_t size);
    VQTimeData(Handle media, bool owns);
    explicit VQTimeData(const VImageData* source);
    ~VQTimeData() override;

    VValue* Clone() const override;
    int32_t GetFormat() const override { return kImageFormatQuickTime; }
    int32_t GetWidth() const override;
    int32_t GetHeight() const override;
    void SetFromBytes(const void* bytes, int32_t size) override;
    void SetFromImage(const VImageData* source) override;
    int32_t WriteData(VStream&) override;
    bool HasOwnComment() const;
    bool HasQuickTimeData() const;

protected:
    int32_t WriteDataBytes(VStream& stream) override;
    int32_t ReadDataBytes(VStream& stream, int32_t size) override;

private:
    int16_t FrameAt(int32_t offset) const;
};

// Pixels behind a pointer this class never reads.
class VPixelData : public VImageData {
public:
    VPixelData() = default;
    VPixelData(void* pixels, bool owns) { AttachPixels(pixels, owns); }
    ~VPixelData() override { AttachPixels(nullptr, false); }

    VValue* Clone() const override { return new VPixelData; }
    int32_t GetFormat() const override { return kImageFormatPixels; }
    bool HasData() const override { return fPixels != nullptr; }
    int32_t GetWidth() const override { return 0; }
    int32_t GetHeight() const override { return 0; }
    void GetSize(int32_t* width, int32_t* height) const override { *width = *height = 0; }
    int32_t GetDataSize() const override { return 0; }
    void SetFromBytes(const void*, int32_t) override {}
    void SetFromImage(const VImageData*) override {}
    int32_t WriteData(VStream&) override { return 0; }
    int32_t SaveToStream(VStream&, int32_t) override { return kPictureErrNotSupported; }
    int32_t LoadFromStream(VStream&, int32_t) override { return kPictureErrNotSupported; }

    void* GetPixels() const { return fPixels; }
    // Hands the pointer over, forgotten here.
    void* DetachPixels();
    // Forgets the current pointer (never freed: this class does not know
    // what it points to) and takes the new one.
    void AttachPixels(void* pixels, bool owns);

protected:
    int32_t WriteDataBytes(VStream& stream) override;
    int32_t ReadDataBytes(VStream&, int32_t) override { return kPictureErrNotSupported; }

private:
    void* fPixels = nullptr;
};

// A Windows metafile: fixed answers whatever it holds, its metafile bytes
// written flat and freed with it; its stream form is always empty.
class VWmfData : public VImageData {
public:
    VWmfData() = default;
    // The engine's metafile of a PICT; empty from any other source.
    explicit VWmfData(const VImageData* source);
    ~VWmfData() override;

    VValue* Clone() const override { return nullptr; }
    int32_t GetFormat() const override { return kImageFormatWmf; }
    bool HasData() const override { return true; }
    int32_t GetWidth() const override { return 0; }
    int32_t GetHeight() const override { return 0; }
    void GetSize(int32_t*, int32_t*) const override {}
    Handle GetData() const override { return 0; }
    Handle DetachData() override { return 0; }
    void AttachData(Handle, bool) override {}
    int32_t GetDataSize() const override { return 0; }
    void SetFromBytes(const void*, int32_t) override {}
    void SetFromImage(const VImageData*) override {}
    int32_t WriteData(VStream& stream) override;
    int32_t SaveToStream(VStream& stream, int32_t tag) override;

protected:
    int32_t WriteDataBytes(VStream& stream) override;
    // Consumes the bytes and keeps nothing.
    int32_t ReadDataBytes(VStream& stream, int32_t size) override;

private:
    Handle fMetafile = 0;
};

// A new empty picture of the format (PICT, EMF, media PICT, pixels), owned
// by the caller; null for the other formats and when memory is out.
VValue* NewImageData(int32_t format);

// The width of a metafile frame (0.01 mm) on a device of horzRes pixels
// over horzSizeMm millimetres, taken up to the next whole pixel.
int32_t MetafileFrameToPixels(int32_t frameExtent, int32_t deviceRes, int32_t deviceSizeMm);

// The media layer's PICT (all big-endian) to a toolbox PICT (header in
// host order) in a new handle, and back; 0 without memory or bytes.
Handle MediaPictToPict(const uint8_t* bytes, int32_t size);
Handle PictToMediaPict(Handle pict);
