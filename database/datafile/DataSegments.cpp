// The data file's segments (see DataSegments.h).
#include "database/datafile/DataSegments.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "database/datafile/DataFileCommon.h"
#include "database/datafile/DataFileHeader.h"
#include "database/datafile/DataFileLink.h"
#include "engine/cache/CacheZone.h"
#include "engine/core/Alerts.h"
#include "engine/core/DataSegmentIO.h"
#include "engine/core/ResourceStrings.h"
#include "engine/core/ResourceValues.h"
#include "engine/datafile/DataFileSpace.h"
#include "engine/datafile/DataFileWrites.h"
#include "engine/datafile/SegmentCreation.h"
#include "platform/toolbox/BitOrder.h"
#include "platform/toolbox/ByteOrder.h"
#include "platform/toolbox/DebugMessage.h"
#include "platform/toolbox/FileManager.h"
#include "platform/toolbox/FourCharCode.h"
#include "toolbox/system/memory/CheckedMemory.h"

namespace datafile {

namespace {

constexpr uint32_t kBaseNameType = mac::FourCharCode("SGAN");
constexpr int16_t kMissingSegmentMessages = 179;
constexpr int16_t kFileErrorNotCreated = 57;
constexpr int16_t kFileErrorNotOpened = 1;

bool NoFile(uint32_t, std::string*) { return false; }
std::string NoStructure() { return std::string(); }
bool NoSwitch() { return false; }
bool NoDesktop() { return false; }

// Each default refuses or answers empty. Until hooks are set, no file can be chosen, moved
// segments are not looked for, and a missing segment makes an asking open fail.
constexpr DataSegmentHooks kDefaultSegmentHooks{NoFile, NoFile, NoStructure, NoSwitch, NoDesktop};
DataSegmentHooks gSegmentHooks = kDefaultSegmentHooks;

std::vector<DataSegmentEntry>& Segments() { return TheDataFile().segments; }

// The file keeps its own byte order: little-endian when native, big-endian otherwise. Segment
// numbers and bitmap addresses must go through these helpers, or a file of the other order would
// be written with reversed bytes.
void StoreOrdered32(uint8_t* p, uint32_t v) { TheDataFile().native ? mac::StoreLE32(p, v) : mac::StoreBE32(p, v); }
void StoreOrdered16(uint8_t* p, uint16_t v) { TheDataFile().native ? mac::StoreLE16(p, v) : mac::StoreBE16(p, v); }
uint16_t LoadOrdered16(const uint8_t* p) { return TheDataFile().native ? mac::LoadLE16(p) : mac::LoadBE16(p); }

// The file error report: the message number and the file's name, logged
// for the administrator; the error stays in the last-error word.
void ReportFileError(int16_t message, OSErr err, const std::string& path) {
    uint8_t line[256] = {};
    MakeFileErrorLine(line, message, err, path);
    mac::ShowDebugMessage(line);
    KeepError(err);
}

bool Exists(const std::string& path) {
    std::error_code ec;
    // The error_code form does not throw; a path that cannot be examined answers false.
    return std::filesystem::exists(path, ec);
}

void FillFileReference(DataSegmentEntry& entry, const std::string& path) {
    mac::FSSpec fileSpec;
    // A known parent folder is enough even when the call reports an error, because NewEntry fills
    // the reference before CreateSegmentFile has made the file. With neither, volume and folder
    // keep their former values.
    if (mac::GetToolboxSpecFromPath(path.c_str(), &fileSpec) == mac::noErr || fileSpec.parID != 0) {
        entry.volume = fileSpec.vRefNum;
        entry.folderId = fileSpec.parID;
    }
    const std::string name = NameOf(path);
    // A Pascal string: the length byte comes first and a longer name is cut at 255 bytes. Only the
    // file name is kept here, without its folder.
    entry.name[0] = uint8_t(std::min<size_t>(name.size(), 255));
    std::memcpy(entry.name + 1, name.data(), entry.name[0]);
}

void ClearAllocation(DataSegmentEntry& entry) {
    std::fill(std::begin(entry.allocation), std::end(entry.allocation), 0);
    std::fill(std::begin(entry.allocationFlags), std::end(entry.allocationFlags), 0);
}

// A stored path: the old colon form and backslashes become our separators;
// a relative one lies in the data file's folder.
std::string ResolveStoredPath(std::string stored, const std::string& dataPath) {
    // Decided before the loop rewrites the first character. With the data file in /db/,
    // ":Segs:Data2.Q7S" becomes "/Segs/Data2.Q7S", loses its leading slash and resolves to
    // "/db/Segs/Data2.Q7S". A path that began with a slash is absolute and is returned as it
    // stands.
    const bool colonForm = !stored.empty() && stored[0] == ':';
    for (char& c : stored)
        if (c == '\\' || (colonForm && c == ':')) c = '/';
    if (!stored.empty() && stored[0] == '/' && !colonForm) return stored;
    while (!stored.empty() && stored[0] == '/') stored.erase(0, 1);
    return FolderOf(dataPath) + stored;
}

// Opens a candidate for segment number read-only, checks the number it
// carries and only then opens it for writing (read-only when refused).
OSErr OpenVerifiedSegment(const std::string& path, int32_t number, int16_t* ref) {
    *ref = 0;
    // The structure and the data file are ruled out by path before anything is opened, so neither
    // can be taken for one of its own segments.
    if (SameFile(path, gSegmentHooks.structurePath()) || SameFile(path, TheOpenDataFile().path))
        return kWrongSegmentNumber;
    int16_t probe = 0;
    OSErr err = mac::OpenFileByPath(path.c_str(), mac::fsRdPerm, &probe);
    if (err != mac::noErr) return err;
    uint8_t own[2] = {};
    int32_t count = 2;
    err = mac::FSRead(probe, &count, own);
    mac::FSClose(probe);
    // The first two bytes hold the segment number in the data file's byte order: segment 3 of a
    // native file begins 03 00. A failed read gives the same error as a wrong number, so callers
    // treat both as the wrong file.
    if (err != mac::noErr || LoadOrdered16(own) != uint16_t(number)) return kWrongSegmentNumber;
    err = mac::OpenFileByPath(path.c_str(), mac::fsRdWrPerm, ref);
    // Only a refusal of permission leads to the read-only attempt; other errors go back to the
    // caller. OpenDataSegments finds out afterwards, through IsFileNotWritable, which of the two
    // it got.
    if (err == mac::permErr || err == mac::wrPermErr || err == mac::wPrErr)
        err = mac::OpenFileByPath(path.c_str(), mac::fsRdPerm, ref);
    return err;
}

void ShowMissingSegment(const std::string& path) {
    uint8_t message[256] = {};
    GetResourceString(message, kMissingSegmentMessages, 1);
    const std::string tail = " " + path;
    // The path is cut to what a Pascal string can still take. A message of 40 bytes leaves 215 for
    // the blank and the path.
    const size_t room = 255 - message[0];
    const size_t n = std::min(room, tail.size());
    std::memcpy(message + 1 + message[0], tail.data(), n);
    message[0] = uint8_t(message[0] + n);
    ShowAlertMessage(message);
}

// A missing segment: the user may locate it; headless the open fails.
OSErr LocateSegment(int32_t number, const std::string& path, bool* located, bool* relinked, int16_t* ref) {
    ShowMissingSegment(path);
    std::string chosen = path;
    if (!gSegmentHooks.interactive() || !gSegmentHooks.askFileToOpen(kSegmentFileType, &chosen)) {
        ReportFileError(kFileErrorNotOpened, kMissingSegment, path);
        return kMissingSegment;
    }
    const OSErr err = OpenVerifiedSegment(chosen, number, ref);
    // A file was chosen but did not pass the check. The located flag tells the caller so, while a
    // cancelled or impossible choice leaves both flags false.
    if (err != mac::noErr) {
        ReportFileError(kFileErrorNotOpened, err, chosen);
        *located = true;
        return err;
    }
    // The entry takes the new path in memory; the stored table is not rewritten here, and relinked
    // lets the caller know that the two now differ.
    SetEntryPath(number, chosen);
    *relinked = true;
    return mac::noErr;
}

bool AllocationFits(int32_t size) {
    uint32_t address = 0;
    // A trial run: the space is allocated and given straight back, so success shows that the size
    // fits at this moment and reserves nothing.
    if (!GetDataFileHooks().allocateSpace(size, &address)) return false;
    FreeDataFileSpace(int32_t(address), size);
    return true;
}

// Creates the file of a new segment and writes its zeros and its number.
OSErr CreateSegmentFile(const std::string& path, int32_t number, int16_t* ref) {
    mac::FSSpec fileSpec;
    OSErr err = mac::GetToolboxSpecFromPath(path.c_str(), &fileSpec);
    // A file already at this path is deleted and replaced, so callers must rule out files that
    // matter first. fnfErr is accepted from either call, since a new segment normally has nothing
    // to delete.
    if (err == mac::noErr) err = mac::FSpDelete(fileSpec);
    if (err == mac::fnfErr || err == mac::noErr)
        err = mac::FSpCreate(fileSpec, kEngineCreator, number == 1 ? kDataFileType : kSegmentFileType);
    if (err == mac::noErr) err = mac::FSpOpenDF(fileSpec, mac::fsRdWrPerm, ref);
    if (err == mac::noErr) {
        std::vector<uint8_t> zeros(kSegmentLayoutZeros, 0);
        err = WriteBytesAt(*ref, 0, zeros.data(), kSegmentLayoutZeros);
    }
    // Must follow the zeros, which start at offset 0 and would wipe the number. Segment 1 is the
    // data file itself and gets no number.
    if (err == mac::noErr && number > 1) err = WriteSegmentNumber(*ref, number);
    // A file that was opened but not fully written is closed and deleted, and the reference goes
    // back to 0 so that the caller is not left holding a closed one.
    if (err != mac::noErr && *ref != 0) {
        mac::FSClose(*ref);
        *ref = 0;
        mac::FSpDelete(fileSpec);
    }
    return err;
}

DataSegmentEntry NewEntry(const std::string& path, int32_t usedSize) {
    DataSegmentEntry entry;
    entry.size = usedSize;
    // The allocation unit and its shift, as LayOutDataSegment uses them: 128 is 1 << 7.
    // OpenDataSegments refuses a further segment with other values, so the two must change
    // together.
    entry.value1 = 128;
    entry.value2 = 7;
    FillFileReference(entry, path);
    entry.path[0] = uint8_t(std::min<size_t>(path.size(), 255));
    std::memcpy(entry.path + 1, path.data(), entry.path[0]);
    return entry;
}

// Layer adapters for the space allocator's growth.
bool CreateForGrowth(int32_t count, int32_t number, bool automatic) {
    // Growth can only append: with 2 segments the new number must be 3, and the caller's count
    // must agree with the list. The new segment starts with an empty space state marked
    // unavailable, which LayOutDataSegment lifts once the layout is on disk.
    if (number != count + 1 || int32_t(Segments().size()) != count) return false;
    if (!AddDataSegment(true, count, automatic)) return false;
    SegmentSpaceOf(number) = SegmentSpace{};
    SegmentSpaceOf(number).available = 0;  // until its layout is written
    return true;
}

// Nothing is returned, so a failure is left in the last-error word, and the segment stays
// unavailable as CreateForGrowth left it.
void LayOutForGrowth(int32_t number, int32_t) { KeepError(LayOutDataSegment(number)); }

void RefreshForGrowth(int32_t oldCount) { KeepError(WriteSegmentTable(oldCount)); }

}  // namespace

// Made before anything runs: each look at it is no guarded first use.
constinit OpenDataFileState gOpenDataFile;
OpenDataFileState& TheOpenDataFile() { return gOpenDataFile; }

void SetDataSegmentHooks(const DataSegmentHooks& hooks) {
    // A null member means the default, not the hook set before. No member of gSegmentHooks is
    // therefore null, and the code here calls them without a test.
    const DataSegmentHooks& d = kDefaultSegmentHooks;
    gSegmentHooks.askFileToSave = hooks.askFileToSave ? hooks.askFileToSave : d.askFileToSave;
    gSegmentHooks.askFileToOpen = hooks.askFileToOpen ? hooks.askFileToOpen : d.askFileToOpen;
    gSegmentHooks.structurePath = hooks.structurePath ? hooks.structurePath : d.structurePath;
    gSegmentHooks.findMovedSegments = hooks.findMovedSegments ? hooks.findMovedSegments : d.findMovedSegments;
    gSegmentHooks.interactive = hooks.interactive ? hooks.interactive : d.interactive;
}
const DataSegmentHooks& DefaultDataSegmentHooks() { return kDefaultSegmentHooks; }

const DataSegmentHooks& GetDataSegmentHooks() { return gSegmentHooks; }

std::string EntryPath(int32_t segment) {
    // Segment numbers start at 1 while the list starts at 0. The number is not checked, so it must
    // lie between 1 and the size of the list.
    const DataSegmentEntry& e = Segments()[size_t(segment) - 1];
    return std::string(reinterpret_cast<const char*>(e.path + 1), e.path[0]);
}

void SetEntryPath(int32_t segment, const std::string& path) {
    DataSegmentEntry& e = Segments()[size_t(segment) - 1];
    // Longer paths are cut at 255 bytes, but the file reference below is made from the full path.
    e.path[0] = uint8_t(std::min<size_t>(path.size(), 255));
    std::memcpy(e.path + 1, path.data(), e.path[0]);
    FillFileReference(e, path);
}

OSErr WriteSegmentNumber(int16_t fileRef, int32_t number) {
    uint8_t own[2];
    StoreOrdered16(own, uint16_t(number));
    OSErr err = WriteBytesAt(fileRef, 0, own, 2);
    // Flushed at once, because OpenVerifiedSegment refuses the file at the next opening if this
    // number is not the expected one.
    if (err == mac::noErr) err = mac::FlushFile(fileRef);
    return err;
}

// The file was opened for writing or it was not: nothing of it is
// rewritten to find out.
bool IsFileNotWritable(int16_t fileRef) {
    const int8_t permission = mac::GetRefNumPermission(fileRef);
    return permission != mac::fsWrPerm && permission != mac::fsRdWrPerm && permission != mac::fsRdWrShPerm;
}

// ---- opening and closing

int16_t OpenDataSegments(bool ask, bool* located, bool* relinked) {
    *located = false;
    *relinked = false;
    // The data file must be open and its header loaded. The segment count and table address come
    // from the header, the records are copied into entries, segment 1 takes over the open data
    // file, and segments 2 and up are then opened in order. A failure empties the list but leaves
    // the data file to its opener.
    DataFileContext& data = TheDataFile();
    const int32_t count = HeaderLong(kHeaderSegmentCount);
    data.segments.clear();
    // Checked before the count is multiplied into a buffer size, so a damaged header cannot ask
    // for a negative or huge table.
    if (count < 1 || count > kMaxDataSegments) return KeepError(kNotADataFile);
    // WriteSegmentTable accepts only space on a 64-byte boundary, so another address cannot be a
    // table of its making: 4096 passes, 4100 leaves 4 in the low bits and is refused.
    const uint32_t tableAddress = uint32_t(HeaderLong(kHeaderSegmentTable));
    // The table is read before any other segment is open.
    if ((tableAddress & 63) != 0) return KeepError(kNotADataFile);
    const int32_t size = count * kSegmentDescriptorSize;
    std::vector<uint8_t> stored;
    stored.resize(size_t(size));
    const int16_t dataRef = data.currentDataFile;
    OSErr err = mac::SetFPos(dataRef, mac::fsFromStart, tableAddress);
    int32_t moved = size;
    if (err == mac::noErr) err = mac::FSRead(dataRef, &moved, stored.data());
    if (err != mac::noErr) return KeepError(err == mac::eofErr ? OSErr(kNotADataFile) : err);
    data.segments.resize(size_t(count));
    for (int32_t i = 0; i < count; ++i) {
        uint8_t* record = stored.data() + size_t(i) * kSegmentDescriptorSize;
        // Records of the other byte order are turned round first, so the little-endian loads below
        // serve both kinds.
        if (!data.native) SwapDataFileBlock(kSegmentRecordTemplate, std::span<uint8_t>(record, 326), false);
        DataSegmentEntry& e = data.segments[size_t(i)];
        e.size = int32_t(mac::LoadLE32(record + kDescriptorSizeOffset));
        e.value1 = int32_t(mac::LoadLE32(record + kDescriptorValue1Offset));
        e.value2 = int16_t(mac::LoadLE16(record + kDescriptorValue2Offset));
        e.value3 = int32_t(mac::LoadLE32(record + kDescriptorValue3Offset));
        std::memcpy(e.path, record + kDescriptorPathOffset, 256);
    }
    const DataSegmentEntry& first = data.segments[0];
    // Segment 1 may have units of 128 with shift 7 or of 64 with shift 6; further segments must
    // have the first pair. In both, the unit is 1 << shift.
    if (!((first.value2 == 7 && first.value1 == 128) || (first.value2 == 6 && first.value1 == 64))) {
        data.segments.clear();
        return KeepError(kBadSegmentRecord);
    }
    const std::string dataPath = TheOpenDataFile().path;
    {
        DataSegmentEntry& one = data.segments[0];
        one.fileRef = dataRef;
        // The stored path of segment 1 is replaced by the path just opened, so a data file that
        // was moved or renamed still opens.
        SetEntryPath(1, dataPath);
        ClearAllocation(one);
        one.inUse = 1;
        one.notWritable = IsFileNotWritable(dataRef) ? 1 : 0;
        const int64_t end = FileSizeOf(dataRef);
        // The file may be longer than its recorded size, but not shorter: data would be missing
        // from its end.
        if (one.size < 0 || one.size > end) {
            data.segments.clear();
            return KeepError(kNotADataFile);
        }
    }
    int16_t result = 0;
    int32_t opened = 1;
    for (int32_t n = 2; n <= count && result == 0; ++n) {
        DataSegmentEntry& e = data.segments[size_t(n) - 1];
        if (e.value2 != 7 || e.value1 != 128) {
            result = kBadSegmentRecord;
            break;
        }
        e.fileRef = 0;
        e.inUse = 0;
        e.volume = 0;
        e.folderId = 0;
        e.name[0] = 0;
        const std::string path =
            ResolveStoredPath(std::string(reinterpret_cast<const char*>(e.path + 1), e.path[0]), dataPath);
        int16_t ref = 0;
        err = OpenVerifiedSegment(path, n, &ref);
        // Only a missing file is looked for beside the data file, under the same name; a file with
        // the wrong number is not. The found path goes into the entry only after the number has
        // been checked.
        if ((err == mac::fnfErr || err == mac::dirNFErr) && gSegmentHooks.findMovedSegments()) {
            const std::string beside = FolderOf(dataPath) + NameOf(path);
            err = OpenVerifiedSegment(beside, n, &ref);
            if (err == mac::noErr) SetEntryPath(n, beside);
        }
        if (err == mac::noErr) {
            FillFileReference(e, EntryPath(n));
        } else if (err == kWrongSegmentNumber) {
            ReportFileError(kFileErrorNotOpened, err, path);
            // A file with the wrong number ends the opening even when asking is allowed;
            // LocateSegment serves only the other errors.
            result = kWrongSegmentNumber;
            break;
        } else if (ask) {
            err = LocateSegment(n, path, located, relinked, &ref);
            if (err != mac::noErr) {
                result = int16_t(err);
                break;
            }
        }
        e.fileRef = ref;
        // Counts the entries CloseDataSegmentFiles must go through, segment 1 included. It is
        // raised before the size check, so a segment 3 that fails that check gives 3 and its file
        // is closed too.
        ++opened;
        if (ref != 0) {
            e.notWritable = IsFileNotWritable(ref) ? 1 : 0;
            e.inUse = 1;
            ClearAllocation(e);
            const int64_t end = FileSizeOf(ref);
            if (e.size < 0 || e.size > end) {
                ReportFileError(kFileErrorNotOpened, kNotADataFile, path);
                result = kNotADataFile;
            }
        } else {
            // Reached with no file when ask is false: the opening goes on, and the segment stays
            // in the list out of use so that later segments keep their numbers.
            e.notWritable = 1;
            e.inUse = 0;
        }
    }
    if (result != 0) {
        CloseDataSegmentFiles(opened);
        return KeepError(result);
    }
    return KeepError(mac::noErr);
}

void CloseDataSegmentFiles(int32_t count) {
    auto& segments = Segments();
    const int16_t dataRef = TheDataFile().currentDataFile;
    for (int32_t i = 0; i < count && size_t(i) < segments.size(); ++i) {
        // Segment 1 is the data file, which its opener closes.
        if (i > 0 && segments[size_t(i)].fileRef != 0 && segments[size_t(i)].fileRef != dataRef)
            mac::FSClose(segments[size_t(i)].fileRef);
        segments[size_t(i)].fileRef = 0;
    }
    segments.clear();
}

void CloseDataSegments() {
    DataFileContext& data = TheDataFile();
    for (size_t i = 0; i < data.segments.size(); ++i) {
        DataSegmentEntry& e = data.segments[i];
        // Unlike CloseDataSegmentFiles, this closes segment 1 as well, and so the data file
        // itself.
        if (e.fileRef != 0) mac::FSClose(e.fileRef);
        e.fileRef = 0;
        ClearAllocation(e);
    }
    data.segments.clear();
    data.currentSegment = 0;
    data.currentDataFile = 0;
    // The allocation state of the segments goes with them.
    for (int32_t n = 1; n <= kMaxDataSegments; ++n) {
        // Every possible segment is cleared, since the list that told how many there were is
        // already empty. The bitmap pages are disposed without being written here, so changes to
        // keep must be on disk before this call.
        SegmentSpace& space = SegmentSpaceOf(n);
        for (Handle page : space.pages)
            if (page != 0) DisposeCacheHandle(page);
        space = SegmentSpace{};
    }
    DeleteDataPrefs();
}

// ---- adding and removing

bool AddDataSegment(bool create, int32_t lastCount, bool automatic) {
    auto& segments = Segments();
    const int32_t count = int32_t(segments.size());
    if (count >= kMaxDataSegments) return false;
    DataSegmentEntry entry;
    if (create) {
        // WriteSegmentTable needs room for a table of one record more while the old one still
        // holds its space. Trying that size first avoids making a file that no table could name:
        // with 3 segments it asks for 4 descriptors.
        if (TheOpenDataFile().open && lastCount >= 1 && !automatic &&
            !AllocationFits(kSegmentDescriptorSize * (count + 1))) {
            ShowAlertStrings(kSegmentMessages, 3, 0, 0);
            return false;
        }
        std::string path;
        if (count == 0) {
            path = WithoutExtension(TheOpenDataFile().path.empty() ? std::string("Data") : TheOpenDataFile().path) +
                   ".Q7D";
            // The comma form leaves 1 in the last-error word and answers false.
            if (!gSegmentHooks.askFileToSave(kDataFileType, &path)) return KeepError(1), false;
        } else {
            if (TheOpenDataFile().baseName.empty()) GetSegmentBaseName(&TheOpenDataFile().baseName);
            if (NextSegmentFileName(count, &path) != 0) return false;
            if (!automatic) {
                const std::string proposed = WithoutExtension(NameOf(path));
                if (!gSegmentHooks.askFileToSave(kSegmentFileType, &path)) return KeepError(1), false;
                const std::string chosen = WithoutExtension(NameOf(path));
                // A changed name becomes the base for later ones. With one segment and base "Data"
                // the proposal is Data.Q7S; choosing Archive.Q7S makes the next proposal
                // Archive2.Q7S, if that name is free.
                if (chosen != proposed) TheOpenDataFile().baseName = chosen;
            }
        }
        // CreateSegmentFile deletes whatever lies at the path, so the structure and the open data
        // file must be excluded before it runs.
        if (SameFile(path, gSegmentHooks.structurePath()) || (count > 0 && SameFile(path, TheOpenDataFile().path))) {
            ReportFileError(kFileErrorNotCreated, kIsStructureFile, NameOf(path));
            return false;
        }
        entry = NewEntry(path, kNewSegmentUsedSize);
        const OSErr err = CreateSegmentFile(path, count + 1, &entry.fileRef);
        if (err != mac::noErr) {
            ReportFileError(kFileErrorNotCreated, err, NameOf(path));
            return false;
        }
    } else {
        std::string path;
        if (!gSegmentHooks.askFileToOpen(kSegmentFileType, &path)) return KeepError(1), false;
        entry = NewEntry(path, 0);
        // The chosen file must already carry the next number: with 2 segments in the list only a
        // file numbered 3 is accepted.
        const OSErr err = OpenVerifiedSegment(path, count + 1, &entry.fileRef);
        if (err != mac::noErr) {
            ReportFileError(kFileErrorNotOpened, err, path);
            return false;
        }
    }
    segments.push_back(entry);
    KeepError(mac::noErr);
    return true;
}

bool RemoveDataSegment(bool deleteFile, int32_t index) {
    auto& segments = Segments();
    if (index < 1 || index > int32_t(segments.size())) return false;
    DataSegmentEntry& gone = segments[size_t(index) - 1];
    // A segment in use is refused, since the allocator may have placed data in it.
    if (gone.inUse != 0) return false;
    // Copied now, because the entry's reference is no longer valid after the erase.
    const std::string path = EntryPath(index);
    if (gone.fileRef != 0) mac::FSClose(gone.fileRef);
    if (deleteFile) {
        mac::FSSpec fileSpec;
        if (mac::GetToolboxSpecFromPath(path.c_str(), &fileSpec) == mac::noErr) mac::FSpDelete(fileSpec);
    }
    segments.erase(segments.begin() + (index - 1));
    // Later segments move down one place, and the number in their files must follow or the next
    // opening refuses them: removing 3 of 5 turns 4 and 5 into 3 and 4. The stored table is not
    // updated here.
    for (int32_t n = index; n <= int32_t(segments.size()); ++n)
        if (segments[size_t(n) - 1].fileRef != 0) WriteSegmentNumber(segments[size_t(n) - 1].fileRef, n);
    return true;
}

OSErr LayOutDataSegment(int32_t number) {
    auto& segments = Segments();
    // Segment 1 is excluded: its start belongs to the data file, not to this layout.
    if (number < 2 || number > int32_t(segments.size())) return KeepError(mac::eofErr);
    DataSegmentEntry& e = segments[size_t(number) - 1];
    const int32_t unit = e.value1 > 0 ? e.value1 : 128;
    const int32_t shift = e.value2 > 0 ? e.value2 : 7;
    uint8_t word[4];
    // An address carries its segment in the low bits as number - 1, so segment 3 stores the
    // bitmap's address plus 2.
    StoreOrdered32(word, uint32_t(kSegmentBitmapAt + number - 1));
    OSErr err = WriteBytesAt(e.fileRef, kSegmentBitmapListAt, word, 4);
    uint8_t page[kBitmapPageBytes] = {};
    // Rounds to a unit boundary past the bitmap page. With units of 128, segment 3 and the bitmap
    // at a multiple B of 128, B + 2 + 128 + 511 rounds down to B + 640, and the loop marks blocks
    // 0 to B / 128 + 4 as taken.
    const int32_t marked = (kSegmentBitmapAt + number - 1 + unit + 511) & ~(unit - 1);
    for (int32_t block = 0; block <= (marked - 1) >> shift; ++block) mac::SetBitLsbFirst(page, uint32_t(block));
    if (err == mac::noErr) err = WriteBytesAt(e.fileRef, kSegmentBitmapAt, page, kBitmapPageBytes);
    const uint8_t none[4] = {};
    if (err == mac::noErr) err = WriteBytesAt(e.fileRef, kSegmentBitmapAt + kBitmapPageBytes, none, 4);
    // On disk before any table names the segment.
    if (err == mac::noErr) err = mac::FlushFile(e.fileRef);
    // The segment is opened to the allocator only when all writes and the flush have succeeded.
    if (err == mac::noErr) {
        e.inUse = 1;
        e.notWritable = 0;
        // Nothing is ever placed over the layout.
        e.size = std::max(e.size, NewSegmentUsedEnd(number));
        SegmentSpaceOf(number).available = 1;
    }
    return KeepError(err);
}

void SetUpNewDataSegments(int32_t keptCount, bool deleteFiles, bool discard) {
    auto& segments = Segments();
    if (!discard) {
        // Starts at 2 even when nothing was kept, because segment 1 has no such layout.
        for (int32_t n = std::max(keptCount + 1, 2); n <= int32_t(segments.size()); ++n) LayOutDataSegment(n);
        return;
    }
    // Taken off from the end, so the segments that stay keep their numbers and need no rewriting,
    // unlike in RemoveDataSegment.
    while (int32_t(segments.size()) > keptCount && !segments.empty()) {
        const int32_t n = int32_t(segments.size());
        const std::string path = EntryPath(n);
        if (segments.back().fileRef != 0) mac::FSClose(segments.back().fileRef);
        if (deleteFiles) {
            mac::FSSpec fileSpec;
            if (mac::GetToolboxSpecFromPath(path.c_str(), &fileSpec) == mac::noErr) mac::FSpDelete(fileSpec);
        }
        segments.pop_back();
    }
}

int16_t NextSegmentFileName(int32_t number, std::string* path) {
    auto& segments = Segments();
    if (segments.empty()) return -1;
    // The folder is that of the segment with this number, or of the nearest one in the list.
    // Callers get -1 without segments and 100 when the folder is unknown or cannot be made.
    const int32_t from = std::clamp(number, 1, int32_t(segments.size()));
    const std::string folder = FolderOf(EntryPath(from));
    if (folder.empty()) return 100;
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec) && !std::filesystem::create_directories(folder, ec)) return 100;
    std::string base = TheOpenDataFile().baseName;
    if (base.empty()) base = WithoutExtension(NameOf(EntryPath(int32_t(segments.size()))));
    // Number 1 gets no digit. With base "Data" and number 2 the first try is Data2.Q7S, then
    // Data3.Q7S and so on until a name is free, so the digit need not match the segment's number.
    for (int32_t i = std::max(number, 1);; ++i) {
        const std::string candidate = folder + base + (i > 1 ? std::to_string(i) : std::string()) + ".Q7S";
        if (!Exists(candidate)) {
            *path = candidate;
            return 0;
        }
    }
}

// ---- the base name

void GetSegmentBaseName(std::string* name) {
    uint8_t stored[256] = {};
    ReadResourcePString(kBaseNameType, -1, stored);
    // The first use stores a default taken from the last segment's name and reads it back. If
    // nothing could be stored, the name is taken from the list below; without segments it stays
    // empty.
    if (stored[0] == 0) {
        StoreSegmentBaseName();
        ReadResourcePString(kBaseNameType, -1, stored);
    }
    *name = std::string(reinterpret_cast<const char*>(stored + 1), stored[0]);
    if (name->empty() && !Segments().empty()) *name = WithoutExtension(NameOf(EntryPath(int32_t(Segments().size()))));
}

void StoreSegmentBaseName() {
    if (Segments().empty()) return;
    WriteSegmentBaseName(WithoutExtension(NameOf(EntryPath(int32_t(Segments().size())))));
}

void WriteSegmentBaseName(const std::string& name) {
    uint8_t pascal[256] = {};
    pascal[0] = uint8_t(std::min<size_t>(name.size(), 255));
    std::memcpy(pascal + 1, name.data(), pascal[0]);
    WriteResourcePString(kBaseNameType, -1, pascal);
}

// ---- the stored table

void FillStoredSegmentTable(uint8_t* out) {
    const auto& segments = Segments();
    for (size_t i = 0; i < segments.size(); ++i) {
        uint8_t* record = out + i * kSegmentDescriptorSize;
        // The buffer must hold one descriptor per segment. Each record is cleared first, so bytes
        // that no field covers do not carry old contents to disk.
        std::memset(record, 0, kSegmentDescriptorSize);
        const DataSegmentEntry& e = segments[i];
        mac::StoreLE32(record + kDescriptorSizeOffset, uint32_t(e.size));
        std::memcpy(record + kDescriptorPathOffset, e.path, 256);
        mac::StoreLE32(record + kDescriptorValue1Offset, uint32_t(e.value1));
        mac::StoreLE16(record + kDescriptorValue2Offset, uint16_t(e.value2));
        mac::StoreLE32(record + kDescriptorValue3Offset, uint32_t(e.value3));
        // The reverse of the reading in OpenDataSegments: fields are stored little-endian, then
        // the whole record is turned round for a file of the other order.
        if (!TheDataFile().native)
            SwapDataFileBlock(kSegmentRecordTemplate, std::span<uint8_t>(record, kSegmentDescriptorSize), true);
    }
}

OSErr WriteSegmentTable(int32_t oldCount) {
    const int32_t count = int32_t(Segments().size());
    const int32_t size = count * kSegmentDescriptorSize;
    if (OSErr err = MarkDataFileDirty(); err != mac::noErr) return KeepError(err);
    // Segment 1 only: the table is read before the other segments are open.
    const bool transaction = GetDataFileSpaceHooks().inTransaction();
    const int32_t found = AllocateDataFileSpace(size, 0, transaction ? kNoMarginSelector : int16_t(1));
    // OpenDataSegments refuses a table off a 64-byte boundary, so such space is given back and
    // counts as a full disk. The transaction address is refused too, and is not freed.
    if (found == -1 || (found & 63) != 0 || found == kTransactionSpaceAddress) {
        if (found != -1 && found != kTransactionSpaceAddress) FreeDataFileSpace(found, size);
        return KeepError(mac::dskFulErr);
    }
    std::vector<uint8_t> stored(size_t(size), 0);
    FillStoredSegmentTable(stored.data());
    const int16_t ref = Segments()[0].fileRef;
    // The new table's space is taken on disk before anything names it.
    OSErr err = PersistSpaceAllocation();
    if (err == mac::noErr) err = WriteBytesAt(ref, int64_t(found), stored.data(), size);
    if (err == mac::noErr) err = mac::FlushFile(ref);
    const int32_t oldAddress = HeaderLong(kHeaderSegmentTable);
    if (err == mac::noErr) {
        // The header is switched only after the new table is flushed, so a stop before this point
        // leaves it naming the old, complete table. If the header write fails, the old values
        // return to memory and the new space is freed.
        SetHeaderLong(kHeaderSegmentTable, found);
        SetHeaderLong(kHeaderSegmentCount, count);
        err = WriteDataFileHeader();
        if (err != mac::noErr) {
            SetHeaderLong(kHeaderSegmentTable, oldAddress);
            SetHeaderLong(kHeaderSegmentCount, oldCount);
        }
    }
    if (err != mac::noErr) {
        FreeDataFileSpace(found, size);
        return KeepError(err);
    }
    // Freed last, once the header no longer names it. The two unset values mean there was no table
    // yet. oldCount must be the count the old table was written with, as it gives the size to
    // free.
    if (uint32_t(oldAddress) != kUnsetDataAddress1 && uint32_t(oldAddress) != kUnsetDataAddress2 && oldCount > 0)
        FreeDataFileSpace(oldAddress, oldCount * kSegmentDescriptorSize);
    return KeepError(mac::noErr);
}

OSErr PersistSpaceAllocation() {
    auto& segments = Segments();
    OSErr err = mac::noErr;
    for (int32_t n = 1; n <= int32_t(segments.size()) && err == mac::noErr; ++n) {
        const DataSegmentEntry& e = segments[size_t(n) - 1];
        SegmentSpace& space = SegmentSpaceOf(n);
        if (e.fileRef == 0) continue;
        for (size_t k = 0; k < space.pages.size() && k < space.pageAddresses.size() && err == mac::noErr; ++k) {
            const Handle page = space.pages[k];
            // Skips pages that are not in memory and pages that have no place on disk yet.
            if (page == 0 || space.pageAddresses[k] == kUnplacedBitmapPage) continue;
            // The flag byte lies just past the bitmap itself, so it is not part of the bytes
            // written.
            const uint8_t* bytes = CacheHandleData(page);
            // Written, not cleared: the flush still writes it as it does.
            if ((bytes[kBitmapPageBytes] & kBitmapPageModified) != 0)
                err = WriteAtAddress(space.pageAddresses[k], bytes, kBitmapPageBytes);
        }
        // The list holds one 4-byte address per page in the file's byte order, so 3 pages make 12
        // bytes. As with the pages, the changed mark is left set.
        if (err == mac::noErr && space.listChanged != 0 && !space.pageAddresses.empty()) {
            std::vector<uint8_t> list(space.pageAddresses.size() * 4);
            for (size_t k = 0; k < space.pageAddresses.size(); ++k)
                StoreOrdered32(list.data() + 4 * k, space.pageAddresses[k]);
            err = WriteBytesAt(e.fileRef, BitmapListOffset(n), list.data(), int32_t(list.size()));
            if (err == mac::noErr) err = mac::FlushFile(e.fileRef);
        }
    }
    return KeepError(err);
}

void InstallDataSegmentLayer() { SetDataSegmentLayer({CreateForGrowth, LayOutForGrowth, RefreshForGrowth}); }

void ResetDataSegments() {
    gSegmentHooks = kDefaultSegmentHooks;
    OpenDataFileState& state = TheOpenDataFile();
    // The tables must be disposed before the state is overwritten, which would lose the only
    // handle held here. Segment files are not closed by this reset.
    if (state.tables != 0) mac::DisposeHandle(state.tables);
    state = OpenDataFileState{};
}

}  // namespace datafile
