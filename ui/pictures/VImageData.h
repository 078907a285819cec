// The picture values of the language (kind 10): one data class per storage
// format, each owning or borrowing its data and answering its size, its data
// and its stream form. This build holds PICT data and EMF data, both in
// toolbox handles; nothing here draws or converts between the two.
#pragma once

#include <cstdint>

#include "platform/toolbox/Memory.h"
#include "toolbox/strings/VValue.h"

class VStream;

// Picture format codes.
inline constexpr int32_t kImageFormatPict = 1;
inline constexpr int32_t kImageFormatEmf = 2;
inline constexpr int32_t kImageFormatWmf = 3;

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
    // The flat bytes of the data, without a length.
    virtual int32_t WriteData(VStream& stream) = 0;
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
    ~VPictData() override;

    VValue* Clone() const override;
    int32_t GetFormat() const override { return kImageFormatPict; }
    int32_t GetWidth() const override;
    int32_t GetHeight() const override;
    Handle DetachData() override;
    void SetFromBytes(const void* bytes, int32_t size) override;
    void SetFromImage(const VImageData* source) override;
    int32_t WriteData(VStream& stream) override;

    // The enhanced-metafile rendition a painter keeps (owned).
    void SetCachedEmf(VEmfData* emf);
    VEmfData* GetCachedEmf() const { return fCachedEmf; }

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
    // Measuring needs the display device, which this build does not have.
    int32_t GetWidth() const override { return 0; }
    int32_t GetHeight() const override { return 0; }
    void SetFromBytes(const void* bytes, int32_t size) override;
    void SetFromImage(const VImageData* source) override;
    int32_t WriteData(VStream& stream) override;

protected:
    int32_t WriteDataBytes(VStream& stream) override;
    int32_t ReadDataBytes(VStream& stream, int32_t size) override;
};

// A new empty picture of the format (PICT or EMF), owned by the caller;
// null for the other formats and when memory is out.
VValue* NewImageData(int32_t format);
