// The data file's header and block converter (see DataFileHeader.h).
#include "database/datafile/DataFileHeader.h"

#include "database/datafile/DataFileCommon.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "language/values/ByteSwapTemplates.h"
#include "platform/toolbox/ByteOrder.h"
#include "platform/toolbox/FileManager.h"
#include "toolbox/system/memory/CheckedMemory.h"

namespace datafile {

namespace {

// No preferences text of the system comes near this; a larger size is a
// damaged header.
constexpr int32_t kMaxPrefsSize = 16 * 1024 * 1024;

uint8_t* Header() { return TheDataFile().header; }

// Reads the 64 header bytes of a file in its own order.
OSErr ReadRawHeader(int16_t fileRef, uint8_t* bytes) {
    OSErr err = mac::SetFPos(fileRef, mac::fsFromStart, 0);
    int32_t count = kDataFileHeaderSize;
    if (err == mac::noErr) err = mac::FSRead(fileRef, &count, bytes);
    if (err == mac::eofErr) return kNotADataFile;
    return err;
}

// Turns the raw bytes to machine order; false when they are no data file.
bool ToMachineOrder(uint8_t* bytes, bool* native) {
    const uint32_t signature = mac::LoadLE32(bytes);
    if (signature == kDataFileSignature) {
        *native = true;
        return true;
    }
    if (int32_t(signature) >= 0) return false;
    *native = false;
    return SwapDataFileBlock(kHeaderTemplate, std::span<uint8_t>(bytes, kDataFileHeaderSize), false) == 0;
}

}  // namespace

int32_t HeaderLong(int32_t offset) { return int32_t(mac::LoadLE32(Header() + offset)); }
int16_t HeaderWord(int32_t offset) { return int16_t(mac::LoadLE16(Header() + offset)); }
void SetHeaderLong(int32_t offset, int32_t value) { mac::StoreLE32(Header() + offset, uint32_t(value)); }
void SetHeaderWord(int32_t offset, int16_t value) { mac::StoreLE16(Header() + offset, uint16_t(value)); }
uint8_t ClosingState() { return Header()[kHeaderClosingState]; }

void ResetDataFileHeader() {
    DataFileContext& data = TheDataFile();
    std::memset(data.header, 0, sizeof data.header);
    data.native = true;
    SetHeaderLong(0, int32_t(kDataFileSignature));
    SetHeaderWord(kHeaderWorkNumber, -1);
    SetHeaderLong(kHeaderTables, -1);
    SetHeaderLong(kHeaderSegmentTable, -1);
    SetHeaderLong(kHeaderPrefsAddress, -1);
    SetHeaderWord(kHeaderWrittenByThis, 1);
    SetHeaderWord(kHeaderVersion, kCurrentDataFileVersion);
}

int64_t FileSizeOf(int16_t fileRef) {
    int64_t size = -1;
    return mac::GetEOF(fileRef, &size) == mac::noErr ? size : -1;
}

bool AddressFits(uint32_t address, int64_t size, int64_t segment1Size) {
    if (!IsSetAddress(address) || size < 0) return false;
    const uint32_t segment = address & 63;
    if (int32_t(segment) >= HeaderLong(kHeaderSegmentCount)) return false;
    const int64_t position = int64_t(address & ~uint32_t(63));
    if (segment == 0) return position + size <= segment1Size;
    const auto& segments = TheDataFile().segments;
    if (segment < segments.size() && segments[segment].fileRef != 0) {
        const int64_t end = FileSizeOf(segments[segment].fileRef);
        return end >= 0 && position + size <= end;
    }
    return true;  // measured once the segment is open
}

int16_t CheckDataFileHeader(int64_t fileSize) {
    const int32_t count = HeaderLong(kHeaderSegmentCount);
    if (count < 1 || count > kMaxDataSegments) return kNotADataFile;
    // The segment table is found before anything else; the rest is checked
    // once the segments are open.
    const uint32_t segmentTable = uint32_t(HeaderLong(kHeaderSegmentTable));
    if (!AddressFits(segmentTable, int64_t(count) * kSegmentDescriptorSize, fileSize)) return kNotADataFile;
    const uint32_t tables = uint32_t(HeaderLong(kHeaderTables));
    if (!AddressFits(tables, kTableDirectoryHeaderSize, fileSize)) return kNotADataFile;
    const int32_t prefsSize = HeaderLong(kHeaderPrefsSize);
    const uint32_t prefs = uint32_t(HeaderLong(kHeaderPrefsAddress));
    if (IsSetAddress(prefs) && (prefsSize < 0 || prefsSize > kMaxPrefsSize || !AddressFits(prefs, prefsSize, fileSize)))
        return kNotADataFile;
    return 0;
}

int16_t ReadDataFileHeader(int16_t fileRef) {
    uint8_t bytes[kDataFileHeaderSize] = {};
    OSErr err = ReadRawHeader(fileRef, bytes);
    if (err != mac::noErr) return SetLastToolboxError(uint16_t(err)), err;
    bool native = true;
    if (!ToMachineOrder(bytes, &native)) return SetLastToolboxError(kNotADataFile), kNotADataFile;
    DataFileContext& data = TheDataFile();
    std::memcpy(data.header, bytes, sizeof bytes);
    data.native = native;
    const int16_t checked = CheckDataFileHeader(FileSizeOf(fileRef));
    SetLastToolboxError(uint16_t(checked));
    return checked;
}

OSErr WriteDataFileHeader() {
    DataFileContext& data = TheDataFile();
    const int16_t ref = data.segments.empty() ? data.currentDataFile : data.segments[0].fileRef;
    OSErr err = mac::SetFPos(ref, mac::fsFromStart, 0);
    if (err == mac::noErr) {
        WriteHeaderBlock(data.header, ref, data.native);
        err = OSErr(LastToolboxError());
    }
    if (err == mac::noErr) err = mac::FlushFile(ref);
    SetLastToolboxError(uint16_t(err));
    return err;
}

int16_t SwapDataFileBlock(int32_t number, std::span<uint8_t> data, bool toStored) {
    return toStored ? lang::SwapDataToStored(number, data) : lang::SwapDataToNative(number, data);
}

void ConvertDataFileBlock(int16_t kind, uint8_t* data, int32_t size, bool toStored) {
    if (data == nullptr || size <= 0) return;
    SwapDataFileBlock(kind, std::span<uint8_t>(data, size_t(size)), toStored);
}

int16_t IsCurrentDataFile(const std::string& path) {
    int16_t ref = 0;
    OSErr err = mac::OpenFileByPath(path.c_str(), mac::fsRdPerm, &ref);
    if (err != mac::noErr) return err;
    uint8_t bytes[kDataFileHeaderSize] = {};
    err = ReadRawHeader(ref, bytes);
    mac::FSClose(ref);
    if (err != mac::noErr) return err;
    bool native = true;
    if (!ToMachineOrder(bytes, &native)) return kNotADataFile;
    return int16_t(mac::LoadLE16(bytes + kHeaderVersion)) == kCurrentDataFileVersion ? 0 : kNotADataFile;
}

void MakeFileErrorLine(uint8_t line[256], int16_t message, int16_t err, const std::string& path) {
    std::string meaning;
    if (err == kNotADataFile) {
        meaning = "not a data file, or a segment is missing";
    } else if (err == kIsStructureFile) {
        meaning = "a structure file, not a data file";
    } else if (err == kBadSegmentRecord || err == kWrongSegmentNumber) {
        meaning = "damaged segment record";
    } else {
        meaning = mac::ErrorMeaning(err);
    }
    if (meaning.empty()) meaning = "unknown error";
    const int n = std::snprintf(reinterpret_cast<char*>(line + 1), 254, "File error %d (%d, %s): %s", int(message),
                                int(err), meaning.c_str(), path.c_str());
    line[0] = uint8_t(std::clamp(n, 0, 253));
}

}  // namespace datafile
