// The segments of the open data file: the table of segments read from the
// data file and opened, segments created, attached, removed and laid out,
// the names of new segment files and their base name ('SGAN' -1), and the
// stored segment table written again without ever overwriting the one the
// header names. Installed as the segment layer the space allocator calls
// when the data file is full.
//
// Segment 1 is the data file itself (".Q7D", 'dat5'); segments 2 to 64 are
// files of their own (".Q7S", 'dax5') that carry their number at offset 0.
// A stored segment path is opened read-only until that number is read, and
// the structure file or segment 1's file are never taken as a later segment.
#pragma once

#include <cstdint>
#include <string>

#include "platform/toolbox/Memory.h"

namespace datafile {

inline constexpr int32_t kSegmentLayoutZeros = 18432;
inline constexpr int32_t kSegmentBitmapListAt = 512;
inline constexpr int32_t kSegmentBitmapAt = 16896;
inline constexpr int32_t kNewSegmentUsedSize = 16896;
inline constexpr int16_t kMissingSegment = 3;

// The engine globals of the open data file beyond TheDataFile().
struct OpenDataFileState {
    std::string path;  // the data file's (segment 1's) path
    bool readOnly = false;
    bool open = false;     // a database's data file is open
    Handle tables = 0;     // table of tables, machine order
    std::string baseName;  // of new segment files; empty until read
    std::string namedInAdvance;
};
OpenDataFileState& TheOpenDataFile();

// What segments ask of the user and of the program. Defaults: no one to
// ask (the choice is cancelled and logged), no structure file, and the
// structure's 'TRUC' 129 switch absent.
struct DataSegmentHooks {
    // A file to create (proposed path in, chosen path out); false when
    // cancelled.
    bool (*askFileToSave)(uint32_t type, std::string* path) = nullptr;
    bool (*askFileToOpen)(uint32_t type, std::string* path) = nullptr;
    // The structure file's path ("" when none).
    std::string (*structurePath)() = nullptr;
    // Segments moved with the data file are looked for beside it.
    bool (*findMovedSegments)() = nullptr;
    // The program may show dialogs (not a service without a desktop).
    bool (*interactive)() = nullptr;
};
void SetDataSegmentHooks(const DataSegmentHooks& hooks);
// What this library fills in for an entry left empty.
const DataSegmentHooks& DefaultDataSegmentHooks();
const DataSegmentHooks& GetDataSegmentHooks();

// Reads the stored table at the header's address and opens every segment
// (segment 1 is the data file, open at TheDataFile().currentDataFile).
// 3: more than 64 segments, or a missing segment not located; -108;
// -9952: a record in an unknown format; -9954: a file of another number.
int16_t OpenDataSegments(bool ask, bool* located, bool* relinked);
void CloseDataSegments();
void CloseDataSegmentFiles(int32_t count);

bool AddDataSegment(bool create, int32_t lastCount, bool automatic);
bool RemoveDataSegment(bool deleteFile, int32_t index);
void SetUpNewDataSegments(int32_t keptCount, bool deleteFiles, bool discard);
// Lays out segment number (2 on) as a new segment file: the first bitmap
// page's address at 512, the page at 16896 marking the layout, 0 after it.
OSErr LayOutDataSegment(int32_t number);
int16_t NextSegmentFileName(int32_t number, std::string* path);

void GetSegmentBaseName(std::string* name);
void StoreSegmentBaseName();
void WriteSegmentBaseName(const std::string& name);

// The stored table again, for a table of oldCount records: new space in
// segment 1, written and synced, then the header, then the old space freed.
OSErr WriteSegmentTable(int32_t oldCount);
// The stored table's bytes of the current table, in the file's order.
void FillStoredSegmentTable(uint8_t* out);

// Writes the allocation bitmap pages (and page lists) that changed, so
// that space just taken is taken on disk too; the flush still writes them.
OSErr PersistSpaceAllocation();

// Installs the segment layer of the space allocator.
void InstallDataSegmentLayer();
void ResetDataSegments();

// Helpers shared by the folder.
std::string EntryPath(int32_t segment);
void SetEntryPath(int32_t segment, const std::string& path);
OSErr WriteSegmentNumber(int16_t fileRef, int32_t number);
// True when the reference was not opened for writing.
bool IsFileNotWritable(int16_t fileRef);

}  // namespace datafile
