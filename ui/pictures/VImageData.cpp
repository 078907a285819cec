// The picture data classes (see VImageData.h).
#include "ui/pictures/VImageData.h"

#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "platform/gdi/Gdi.h"
#include "platform/media/MediaLayer.h"
#include "platform/toolbox/ByteOrder.h"
#include "platform/toolbox/HandleLock.h"
#include "toolbox/files/VFile.h"
#include "toolbox/streams/StreamErrors.h"
#include "toolbox/streams/VStream.h"
#include "ui/pictures/PictParser.h"
#include "ui/pictures/PictureConversion.h"

namespace {

// The PICT header's five 16-bit numbers turned between host and big-endian
// order (the turn is its own inverse).
void SwapPictHeader(uint8_t* header) {
    // Covers offsets 0, 2, 4, 6 and 8, so callers check first that 10 bytes are there. The bytes
    // 01 2C become 2C 01. Copying through v makes no demand on the header's alignment.
    for (int32_t i = 0; i < kPictHeaderSize; i += 2) {
        uint16_t v;
        std::memcpy(&v, header + i, 2);
        v = mac::SwapU16(v);
        std::memcpy(header + i, &v, 2);
    }
}

// A new handle holding a copy of the bytes; 0 for none or without memory.
Handle CopyOfBytes(const void* bytes, int32_t size) {
    Handle h = 0;
    // With no bytes h simply stays 0, so the caller sees the same answer as when memory is out.
    if (bytes && size > 0 && mac::PtrToHand(bytes, &h, size) != mac::noErr) return 0;
    return h;
}

Handle CopyOfHandle(Handle h) {
    // HandToHand puts the new handle in place of the one passed. h is this function's own
    // parameter, so the caller's handle is untouched.
    if (!h || mac::HandToHand(&h) != mac::noErr) return 0;
    return h;
}

}  // namespace

// ---- the family

void VImageData::SetError(int32_t code) {
    if (code == 0) return;
    // 0 means nothing recorded yet. After the codes 600 and then 100 the first error is 600 and
    // the last is 100.
    if (fFirstError == 0) fFirstError = code;
    fLastError = code;
}

void VImageData::GetSize(int32_t* width, int32_t* height) const {
    *width = HasData() ? GetWidth() : 0;
    *height = HasData() ? GetHeight() : 0;
}

// Nothing is freed. The ownership flag is cleared with the handle, so a caller that must know
// whether the data was borrowed has to ask OwnsData beforehand.
Handle VImageData::DetachData() {
    const Handle data = fData;
    fData = 0;
    fOwnsData = false;
    return data;
}

// Release is virtual, so a VPictData drops its cached metafile here too. data must not be the
// handle this picture already owns: that one is disposed of before the new value is stored. A 0
// handle is never marked as owned.
void VImageData::AttachData(Handle data, bool owns) {
    Release();
    fData = data;
    fOwnsData = data != 0 && owns;
}

void VImageData::Release() {
    if (fData && fOwnsData) mac::DisposeHandle(fData);
    fData = 0;
    fOwnsData = false;
}

// Under 'VVAL' a PICT of 300 bytes gives its kind, the format 1, the size 300 and then the bytes.
// Under another tag the format is left out. An empty picture ends after the size 0.
int32_t VImageData::SaveToStream(VStream& stream, int32_t tag) {
    PutKindForTag(stream, tag);
    if (tag == kTagVVAL) stream.PutLong(GetFormat());
    const int32_t size = HasData() ? GetDataSize() : 0;
    stream.PutLong(size);
    if (size > 0) WriteDataBytes(stream);
    return stream.GetError();
}

int32_t VImageData::LoadFromStream(VStream& stream, int32_t) {
    int32_t size = 0;
    if (stream.ReadLong(&size) != 0) return stream.GetError();
    // A size the stream cannot hold is refused before anything is allocated.
    if (size < 0 || !stream.IsCountAvailable(size, 1)) return kPictureErrEndOfData;
    // From here size is 0 or more and covered by the stream, which the ReadDataBytes versions
    // count on when they allocate.
    return ReadDataBytes(stream, size);
}

// ---- PICT

VPictData::VPictData(const void* bytes, int32_t size) { SetFromBytes(bytes, size); }
VPictData::VPictData(Handle pict, bool owns) { AttachData(pict, owns); }
VPictData::VPictData(const VImageData* source) { SetFromImage(source); }
VPictData::VPictData(VFile* file) { ReadFromFile(file); }
// The base destructor frees nothing, so the classes that keep their data in fData call Release
// themselves. Within this destructor the call reaches VPictData's version and frees the cached
// metafile as well.
VPictData::~VPictData() { Release(); }

VValue* VPictData::Clone() const {
    VPictData* copy = new VPictData;
    if (!copy || !fData) return copy;
    // The copy owns its handle even when this picture only borrows its own. The cached metafile
    // and the recorded errors are not carried over.
    copy->AttachData(CopyOfHandle(fData), true);
    // Data was there to copy, so no data now means the copy failed; null tells the caller, where
    // an empty picture would look like a success.
    if (!copy->HasData()) {
        delete copy;
        return nullptr;
    }
    return copy;
}

void VPictData::Release() {
    // The cached metafile is a rendition of the data about to go and must not outlive it.
    SetCachedEmf(nullptr);
    VImageData::Release();
}

Handle VPictData::DetachData() {
    SetCachedEmf(nullptr);
    return VImageData::DetachData();
}

void VPictData::SetCachedEmf(VEmfData* emf) {
    // Without this test, setting the pointer already held would delete it and then keep it.
    if (emf == fCachedEmf) return;
    delete fCachedEmf;
    fCachedEmf = emf;
}

int16_t VPictData::FrameAt(int32_t offset) const {
    // A handle shorter than the header has no complete frame. Each coordinate is then 0, and so
    // are the width and height.
    if (mac::GetHandleSize(fData) < kPictHeaderSize) return 0;
    return int16_t(mac::LoadLE16(mac::HandleData(fData) + offset));
}

// The frame holds top, left, bottom and right at offsets 2, 4, 6 and 8. A left of 20 and a right
// of 340 give a width of 320. The subtraction is done in int, so 16-bit extremes do not wrap.
int32_t VPictData::GetWidth() const { return fData ? FrameAt(8) - FrameAt(4) : 0; }
int32_t VPictData::GetHeight() const { return fData ? FrameAt(6) - FrameAt(2) : 0; }

void VPictData::SetFromBytes(const void* bytes, int32_t size) {
    // The old data goes before the copy is made, so bytes must not point into this picture's own
    // handle.
    Release();
    AttachData(CopyOfBytes(bytes, size), true);
}

void VPictData::SetFromImage(const VImageData* source) {
    // source must be another picture, since this one is already empty when source is looked at.
    Release();
    if (!source || !source->HasData()) return;
    // A metafile becomes the PICT of what it draws; other formats give none.
    if (source->GetFormat() == kImageFormatEmf) {
        // The converted handle is new and is adopted as it is; with none the picture stays empty.
        if (const Handle pict = PictOfMetafile(source->GetData())) AttachData(pict, true);
        return;
    }
    if (source->GetFormat() != kImageFormatPict) return;
    AttachData(CopyOfHandle(source->GetData()), true);
}

int32_t VPictData::WriteDataBytes(VStream& stream) {
    // Held until the function returns, so that data stays valid across the stream calls.
    mac::HandleLock lock(fData);
    const int32_t size = mac::GetHandleSize(fData);
    const uint8_t* data = lock.Data();
    if (!data) return stream.GetError();
    int32_t done = 0;
    if (size >= kPictHeaderSize) {
        // The header goes big-endian; the handle keeps its host order.
        uint8_t header[kPictHeaderSize];
        std::memcpy(header, data, kPictHeaderSize);
        SwapPictHeader(header);
        stream.PutData(header, kPictHeaderSize);
        done = kPictHeaderSize;
    }
    // Of 500 bytes the first 10 have gone out turned, and the other 490 follow from offset 10 as
    // they are held. Data shorter than a header goes out whole and unturned, as done is still 0.
    stream.PutData(data + done, size - done);
    return stream.GetError();
}

int32_t VPictData::WriteData(VStream& stream) { return fData ? WriteDataBytes(stream) : stream.GetError(); }

int32_t VPictData::ReadDataBytes(VStream& stream, int32_t size) {
    // Dropped here explicitly because the path that reuses the handle never goes through Release.
    SetCachedEmf(nullptr);
    if (fData && !fOwnsData) {
        fData = 0;  // borrowed: dropped, never freed
    }
    if (size == 0) {
        // No bytes: an empty picture, not an empty handle.
        Release();
        return stream.GetError();
    }
    if (fData) {
        // An owned handle is resized and used again. The size is read back because that is how a
        // failed resize shows.
        mac::SetHandleSize(fData, size);
        if (mac::GetHandleSize(fData) != size) return kStreamErrMemory;
    } else {
        fData = mac::NewHandle(size);
        if (!fData) return kStreamErrMemory;
    }
    // Needed for a handle made just above, which Release would otherwise forget without freeing.
    fOwnsData = true;
    mac::HandleLock lock(fData);
    // GetData takes the wanted count and leaves the count it read. The header is turned only if
    // all 10 bytes of it arrived.
    int32_t count = size;
    stream.GetData(lock.Data(), &count);
    if (count >= kPictHeaderSize) SwapPictHeader(lock.Data());
    return stream.GetError();
}

// ---- EMF

VEmfData::VEmfData(const void* bytes, int32_t size) { SetFromBytes(bytes, size); }
VEmfData::VEmfData(Handle emf, bool owns) { AttachData(emf, owns); }
VEmfData::VEmfData(const VImageData* source) { SetFromImage(source); }
VEmfData::~VEmfData() { Release(); }

// As with VPictData, the copy owns its handle, an empty picture gives an empty copy, and a failed
// handle copy gives null.
VValue* VEmfData::Clone() const {
    VEmfData* copy = new VEmfData;
    if (!copy || !fData) return copy;
    copy->AttachData(CopyOfHandle(fData), true);
    if (!copy->HasData()) {
        delete copy;
        return nullptr;
    }
    return copy;
}

void VEmfData::SetFromBytes(const void* bytes, int32_t size) {
    Release();
    AttachData(CopyOfBytes(bytes, size), true);
}

void VEmfData::SetFromImage(const VImageData* source) {
    Release();
    if (!source || !source->HasData()) return;
    // A PICT becomes the metafile of its pixels (request 254's 'EMF ').
    if (source->GetFormat() == kImageFormatPict) {
        // The metafile handle made by the conversion is adopted, not copied. When there is none,
        // the picture stays empty.
        if (const Handle emf = ConvertPictToFormat(source->GetData(), kTargetEmf, 0)) AttachData(emf, true);
        return;
    }
    if (source->GetFormat() != kImageFormatEmf) return;
    AttachData(CopyOfHandle(source->GetData()), true);
}

int32_t VEmfData::WriteDataBytes(VStream& stream) {
    mac::HandleLock lock(fData);
    if (lock.Data()) stream.PutData(lock.Data(), mac::GetHandleSize(fData));
    return stream.GetError();
}

int32_t VEmfData::WriteData(VStream& stream) { return fData ? WriteDataBytes(stream) : stream.GetError(); }

int32_t VEmfData::ReadDataBytes(VStream& stream, int32_t size) {
    // Unlike VPictData, the old handle is never reused, so any failure below leaves the picture
    // empty.
    Release();
    if (size == 0) return stream.GetError();
    const Handle data = mac::NewHandle(size);
    if (!data) return kStreamErrMemory;
    int32_t count = size;
    {
        // The block ends the lock before the handle is disposed of or attached.
        mac::HandleLock lock(data);
        stream.GetData(lock.Data(), &count);
    }
    // The bytes stay in a handle of their own until all have arrived, so a partial metafile never
    // becomes the picture's data.
    if (stream.GetError() != 0 || count != size) {
        mac::DisposeHandle(data);
        return stream.GetError();
    }
    AttachData(data, true);
    return 0;
}

VValue* NewImageData(int32_t format) {
    switch (format) {
        case kImageFormatPict: return new VPictData;
        case kImageFormatEmf: return new VEmfData;
        case kImageFormatQuickTime: return new VQTimeData;
        case kImageFormatPixels: return new VPixelData;
        default: return nullptr;
    }
}

// ---- PICT: files, hexadecimal text, scans

namespace {

// Picture files are read whole; none can be larger than the largest
// picture uncompressed, with room for headers.
int64_t LargestPictureFile() { return media::MaximumPicturePixels() * 4 + (1 << 20); }

// Leaves the file as it was found: opened here, it is closed again; already open, it stays open.
// An empty file counts as read, with no bytes.
bool ReadWholeFile(VFile* file, std::vector<uint8_t>* bytes) {
    if (!file) return false;
    const bool wasOpen = file->IsOpen();
    if (!wasOpen && file->Open(kFileOpenRead) != 0) return false;
    const int64_t size = file->GetSize();
    // Checked before the buffer is sized, so an oversized file costs no memory.
    bool ok = size >= 0 && size <= LargestPictureFile();
    if (ok) {
        try {
            bytes->resize(size_t(size));
        } catch (const std::bad_alloc&) {
            ok = false;
        }
    }
    if (ok && size > 0) ok = file->ReadAtCount(bytes->data(), int32_t(size), 0) == 0;
    if (!wasOpen) file->Close(false);
    return ok;
}

int32_t HexDigit(uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The subtype of the media layer's importer for a format code; 0 for none.
uint32_t ImporterOfFormat(int32_t format) {
    switch (format) {
        case kImageFormatPict: return media::kSubtypePict;
        case kImageFormatBmp: return media::kSubtypeBmp;
        case kImageFormatGif: return media::kSubtypeGif;
        case kImageFormatJpeg: return media::kSubtypeJpeg;
        case kImageFormatTiff: return media::kSubtypeTiff;
        case kImageFormatPng: return media::kSubtypePng;
        case kImageFormatPhotoshop: return media::kSubtypePhotoshop;
        // A code without an importer, such as 2 for EMF, makes ImportFromBytes record 600.
        default: return 0;
    }
}

}  // namespace

Handle MediaPictToPict(const uint8_t* bytes, int32_t size) {
    Handle h = CopyOfBytes(bytes, size);
    // Only the new handle is changed; the media layer's bytes keep their order.
    if (h && size >= kPictHeaderSize) SwapPictHeader(mac::HandleData(h));
    return h;
}

Handle PictToMediaPict(Handle pict) {
    Handle h = CopyOfHandle(pict);
    // The turn is made in the copy, so the PICT passed in keeps its host-order header.
    if (h && mac::GetHandleSize(h) >= kPictHeaderSize) SwapPictHeader(mac::HandleData(h));
    return h;
}

// The kind of picture is judged from the bytes, not from the file's name. The importer gives a
// big-endian PICT, which MediaPictToPict brings into the held form. An unreadable file or unknown
// bytes record 600, an importer's own error is recorded unchanged, and a missing result handle
// records 100. In each case the picture is left empty.
void VPictData::ReadFromFile(VFile* file) {
    Release();
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(file, &bytes)) {
        SetError(kPictureErrMedia);
        return;
    }
    const uint32_t subtype = media::SubtypeOfPictureBytes(bytes);
    media::ByteBuffer pict;
    const int32_t error = subtype ? media::ImportPictureBytes(subtype, bytes, &pict) : kPictureErrMedia;
    // Can be called before the test because SetError ignores 0.
    SetError(error);
    if (error != 0) return;
    AttachData(MediaPictToPict(pict.data(), int32_t(pict.size())), true);
    if (!HasData()) SetError(kPictureErrOutOfMemory);
}

// The caller names the format and the bytes are not examined for it: with 103 they go to the JPEG
// importer whatever they hold. Null or empty bytes and formats without an importer record 600
// without a call to the media layer.
void VPictData::ImportFromBytes(const void* bytes, int32_t size, int32_t format) {
    Release();
    const uint32_t subtype = ImporterOfFormat(format);
    media::ByteBuffer pict;
    const int32_t error =
        subtype && bytes && size > 0
            ? media::ImportPictureBytes(subtype, {static_cast<const uint8_t*>(bytes), size_t(size)}, &pict)
            : kPictureErrMedia;
    SetError(error);
    if (error != 0) return;
    AttachData(MediaPictToPict(pict.data(), int32_t(pict.size())), true);
    if (!HasData()) SetError(kPictureErrOutOfMemory);
}

bool VPictData::ReadHexText(VStream& stream, char terminator, bool convertHeader) {
    Release();
    std::vector<uint8_t> bytes;
    // The first digit of a pair waits here; -1 means none is waiting. For "4F" the 4 waits, then 4
    // * 16 + 15 stores 79.
    int32_t high = -1;
    bool ok = true;
    for (;;) {
        uint8_t c = 0;
        // The end of the stream ends the text just as the terminator does. The terminator is
        // tested first, so it may itself be a line end or a hexadecimal digit.
        if (stream.ReadByte(&c) != 0 || c == uint8_t(terminator)) break;
        // A line may break between the two digits of a byte, because high keeps its value.
        if (c == 10 || c == 13) continue;
        const int32_t digit = HexDigit(c);
        if (digit < 0) {
            ok = false;
            break;
        }
        if (high < 0) {
            high = digit;
            continue;
        }
        try {
            bytes.push_back(uint8_t(high * 16 + digit));
        } catch (const std::bad_alloc&) {
            SetError(kPictureErrOutOfMemory);
            return false;
        }
        high = -1;
    }
    // A digit still waiting means an odd count. The picture was emptied at the start and nothing
    // is attached yet, so it stays empty.
    if (!ok || high >= 0) return false;
    // Text without any digits gets here too; it attaches a handle of length 0 and answers true.
    const Handle h = mac::NewHandle(int32_t(bytes.size()));
    if (!h) {
        SetError(kPictureErrOutOfMemory);
        return false;
    }
    if (!bytes.empty()) std::memcpy(mac::HandleData(h), bytes.data(), bytes.size());
    if (convertHeader && bytes.size() >= size_t(kPictHeaderSize)) SwapPictHeader(mac::HandleData(h));
    AttachData(h, true);
    return true;
}

bool VPictData::HasOwnComment() const {
    const mac::HandleBytes bytes = mac::BytesOfHandle(fData);
    return bytes.data && PictHasOwnComment({bytes.data, size_t(bytes.size)});
}

bool VPictData::HasQuickTimeData() const {
    const mac::HandleBytes bytes = mac::BytesOfHandle(fData);
    return bytes.data && PictHasQuickTimeData({bytes.data, size_t(bytes.size)});
}

// ---- EMF sizes

int32_t MetafileFrameToPixels(int32_t frameExtent, int32_t deviceRes, int32_t deviceSizeMm) {
    if (deviceSizeMm <= 0) return 0;
    // Frame units are 0.01 mm, hence the 100. A frame of 10000 on 1920 pixels over 508 mm is
    // 19200000 / 50800 = 377.95, taken up to 378. Working in double keeps the product from
    // overflowing 32 bits.
    return int32_t(std::ceil(double(frameExtent) * double(deviceRes) / (double(deviceSizeMm) * 100.0)));
}

namespace {

// The header's frame (left, top, right, bottom in 0.01 mm); false without
// an enhanced-metafile header.
bool EmfFrame(Handle data, int32_t frame[4]) {
    const mac::HandleBytes bytes = mac::BytesOfHandle(data);
    // An enhanced metafile opens with a record of type 1, and its frame takes up bytes 24 to 39,
    // so 40 bytes are the least that can be read.
    if (!bytes.data || bytes.size < 40 || mac::LoadLE32(bytes.data) != 1) return false;
    for (int32_t i = 0; i < 4; ++i) frame[i] = int32_t(mac::LoadLE32(bytes.data + 24 + i * 4));
    return true;
}

}  // namespace

int32_t VEmfData::GetWidth() const {
    int32_t frame[4];
    if (!EmfFrame(fData, frame)) return 0;
    // Asked anew on each call, so the width in pixels follows the screen and is no fixed property
    // of the data.
    const gdi::DeviceMetrics screen = gdi::ScreenMetrics();
    return MetafileFrameToPixels(frame[2] - frame[0], screen.horzRes, screen.horzSizeMm);
}

int32_t VEmfData::GetHeight() const {
    int32_t frame[4];
    if (!EmfFrame(fData, frame)) return 0;
    const gdi::DeviceMetrics screen = gdi::ScreenMetrics();
    return MetafileFrameToPixels(frame[3] - frame[1], screen.vertRes, screen.vertSizeMm);
}

// ---- the media layer's PICT

VQTimeData::VQTimeData(const void* bytes, int32_t size) { SetFromBytes(bytes, size); }
VQTimeData::VQTimeData(Handle media, bool owns) { AttachData(media, owns); }
VQTimeData::VQTimeData(const VImageData* source) { SetFromImage(source); }
VQTimeData::~VQTimeData() { Release(); }

VValue* VQTimeData::Clone() const {
    VQTimeData* copy = new VQTimeData;
    if (!copy || !fData) return copy;
    copy->AttachData(CopyOfHandle(fData), true);
    return copy;
}

int16_t VQTimeData::FrameAt(int32_t offset) const {
    if (mac::GetHandleSize(fData) < kPictHeaderSize) return 0;
    // Reads the same offsets as VPictData::FrameAt, but big-endian: the bytes 01 40 are 320.
    return int16_t(mac::LoadBE16(mac::HandleData(fData) + offset));
}

int32_t VQTimeData::GetWidth() const { return fData ? FrameAt(8) - FrameAt(4) : 0; }
int32_t VQTimeData::GetHeight() const { return fData ? FrameAt(6) - FrameAt(2) : 0; }

void VQTimeData::SetFromBytes(const void* bytes, int32_t size) {
    Release();
    AttachData(CopyOfBytes(bytes, size), true);
}

void VQTimeData::SetFromImage(const VImageData* source) {
    Release();
    if (!source || !source->HasData()) return;
    Handle h = 0;
    if (source->GetFormat() == kImageFormatPict) {
        // A held PICT has its header in host order and needs it turned. The media form below is
        // already big-endian and is copied plainly.
        h = PictToMediaPict(source->GetData());
    } else if (source->GetFormat() == kImageFormatQuickTime) {
        h = CopyOfHandle(source->GetData());
    } else if (source->GetFormat() == kImageFormatEmf) {
        // The engine's PICT of the metafile, copied as a PICT is.
        const Handle pict = PictOfMetafile(source->GetData());
        if (pict) {
            h = PictToMediaPict(pict);
            // PictToMediaPict made a copy of its own, so the PICT in between is freed here.
            mac::DisposeHandle(pict);
        }
    }
    AttachData(h, h != 0);
}

int32_t VQTimeData::WriteDataBytes(VStream& stream) {
    mac::HandleLock lock(fData);
    if (lock.Data()) stream.PutData(lock.Data(), mac::GetHandleSize(fData));
    return stream.GetError();
}

// Writes nothing and reports no error. The bytes leave only through SaveToStream, which calls
// WriteDataBytes.
int32_t VQTimeData::WriteData(VStream&) { return 0; }

// LoadFromStream has read the size by now, but the data bytes are still unread in the stream.
int32_t VQTimeData::ReadDataBytes(VStream&, int32_t) { return kPictureErrNotSupported; }

bool VQTimeData::HasOwnComment() const {
    const mac::HandleBytes bytes = mac::BytesOfHandle(fData);
    return bytes.data && PictHasOwnComment({bytes.data, size_t(bytes.size)});
}

bool VQTimeData::HasQuickTimeData() const {
    const mac::HandleBytes bytes = mac::BytesOfHandle(fData);
    return bytes.data && PictHasQuickTimeData({bytes.data, size_t(bytes.size)});
}

// ---- pixels

void* VPixelData::DetachPixels() {
    void* pixels = fPixels;
    fPixels = nullptr;
    fOwnsData = false;
    return pixels;
}

void VPixelData::AttachPixels(void* pixels, bool owns) {
    fPixels = pixels;
    // A null pointer is never marked as owned. The pixels lie outside fData, so the inherited
    // Release cannot free them.
    fOwnsData = pixels != nullptr && owns;
}

int32_t VPixelData::WriteDataBytes(VStream&) { return kPictureErrNotSupported; }

// ---- WMF

VWmfData::VWmfData(const VImageData* source) {
    // The result goes into fMetafile and not fData, so GetData and GetDataSize still answer 0;
    // WriteData is what gives the bytes out. A failed conversion leaves it 0.
    if (source && source->HasData() && source->GetFormat() == kImageFormatPict)
        fMetafile = ConvertPictToFormat(source->GetData(), kTargetWmf, 0);
}

VWmfData::~VWmfData() {
    // Release knows only fData, so this handle has to be freed here.
    if (fMetafile) mac::DisposeHandle(fMetafile);
}

int32_t VWmfData::WriteData(VStream& stream) {
    mac::HandleLock lock(fMetafile);
    if (lock.Data()) stream.PutData(lock.Data(), mac::GetHandleSize(fMetafile));
    return stream.GetError();
}

// The family's own form over GetData, which answers none here: the kind
// and format under 'VVAL', then a zero size.
int32_t VWmfData::SaveToStream(VStream& stream, int32_t tag) {
    PutKindForTag(stream, tag);
    if (tag == kTagVVAL) stream.PutLong(GetFormat());
    // Written as a constant to agree with GetDataSize, even though HasData answers true for this
    // class.
    stream.PutLong(0);
    return stream.GetError();
}

int32_t VWmfData::WriteDataBytes(VStream& stream) { return stream.GetError(); }

int32_t VWmfData::ReadDataBytes(VStream& stream, int32_t size) {
    // Moves past the bytes so that the stream stands at whatever follows this value.
    if (size > 0) stream.SetPosByOffset(size);
    return stream.GetError();
}
