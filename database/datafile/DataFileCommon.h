// Small helpers shared by the data file's sources: file kinds, paths as the
// user sees them, positioned writes and the last-error word.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "engine/core/DataSegmentIO.h"
#include "platform/toolbox/FileManager.h"
#include "platform/toolbox/FourCharCode.h"
#include "toolbox/system/memory/CheckedMemory.h"

namespace datafile {

inline constexpr uint32_t kDataFileType = mac::FourCharCode("dat5");
inline constexpr uint32_t kSegmentFileType = mac::FourCharCode("dax5");
inline constexpr uint32_t kEngineCreator = mac::FourCharCode("BAS5");
inline constexpr uint32_t kSortOrderType = mac::FourCharCode("TRI2");
inline constexpr int16_t kSegmentMessages = 180;
inline constexpr OSErr kIsStructureFile = -48;

// Keeps err in the last-error word and answers it.
template <typename E>
E KeepError(E err) {
    SetLastToolboxError(uint16_t(err));
    return err;
}

inline std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

inline std::string NameOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A "." among the last four characters of the name starts its extension.
inline std::string WithoutExtension(std::string path) {
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash + 1) && path.size() - dot <= 4)
        path.resize(dot);
    return path;
}

inline std::string WithExtension(const std::string& path, std::string_view extension, bool beside = false) {
    return (beside ? path : WithoutExtension(path)) + std::string(extension);
}

inline bool SameFile(const std::string& a, const std::string& b) {
    if (a.empty() || b.empty()) return false;
    std::error_code ec;
    if (std::filesystem::equivalent(a, b, ec)) return true;
    return std::filesystem::weakly_canonical(a, ec) == std::filesystem::weakly_canonical(b, ec);
}

inline bool IsSetAddress(uint32_t address) { return address != kUnsetDataAddress1 && address != kUnsetDataAddress2; }

inline int16_t SegmentOneRef() {
    const DataFileContext& data = TheDataFile();
    return data.segments.empty() ? data.currentDataFile : data.segments[0].fileRef;
}

inline OSErr WriteBytesAt(int16_t ref, int64_t position, const void* bytes, int32_t count) {
    OSErr err = GuardDirectWrite();
    if (err == mac::noErr) err = mac::SetFPos(ref, mac::fsFromStart, position);
    int32_t moved = count;
    if (err == mac::noErr) err = mac::FSWrite(ref, &moved, bytes);
    return err;
}

// count bytes at a data address, then its segment synced.
inline OSErr WriteAtAddress(uint32_t address, const uint8_t* bytes, int32_t count) {
    if (OSErr guarded = GuardDirectWrite(); guarded != mac::noErr) return guarded;
    SeekDataSegment(address, 0);
    OSErr err = OSErr(LastToolboxError());
    const int16_t ref = TheDataFile().currentDataFile;
    if (err == mac::noErr) {
        WriteFileChecked(bytes, count, ref);
        err = OSErr(LastToolboxError());
    }
    if (err == mac::noErr) err = mac::FlushFile(ref);
    return err;
}

}  // namespace datafile
