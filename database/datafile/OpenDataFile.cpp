// Opening the data file (see OpenDataFile.h).
#include "database/datafile/OpenDataFile.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "database/datafile/DataFileCommon.h"
#include "database/datafile/DataFileHeader.h"
#include "database/datafile/DataFileLink.h"
#include "database/datafile/DataSegments.h"
#include "database/datafile/NewDataFile.h"
#include "database/structure/StructureState.h"
#include "engine/cache/CacheFlush.h"
#include "engine/cache/CachePurge.h"
#include "engine/cache/RedoFile.h"
#include "engine/core/Alerts.h"
#include "engine/core/DataSegmentIO.h"
#include "engine/core/RecordLocks.h"
#include "engine/core/ResourceStrings.h"
#include "engine/core/ResourceValues.h"
#include "engine/datafile/DataFileSpace.h"
#include "engine/datafile/DataFileWrites.h"
#include "engine/index/IndexAccess.h"
#include "engine/index/IndexCreation.h"
#include "engine/records/RecordAddressTables.h"
#include "engine/records/RecordCaches.h"
#include "platform/toolbox/ByteOrder.h"
#include "platform/toolbox/DebugMessage.h"
#include "platform/toolbox/FileManager.h"
#include "platform/toolbox/FourCharCode.h"
#include "toolbox/system/memory/CheckedMemory.h"

namespace datafile {

namespace {

constexpr uint32_t kWritableType = mac::FourCharCode("RWDB");
constexpr uint32_t kDataPathType = mac::FourCharCode("DTPT");
constexpr int16_t kClosingMessages = 30;
constexpr int16_t kTableWorkMessages = 144;
constexpr int16_t kUnfinishedMessages = 171;
constexpr int16_t kOpenMessages = 400;
constexpr int16_t kConversionMessages = 409;
// Upper bound for the table count in ReadTables. The count is read as a signed 16-bit word, so
// 32767 is also the largest value it can hold.
constexpr int32_t kMaxTables = 32767;
// Bytes ConvertEntry reads at the start of a record block, and adds to the length found there to
// get the size of the whole block.
constexpr int32_t kRecordHeaderSize = 14;
// Record slots covered by one address page. A version-0 page spends 4 bytes on a slot and a
// converted page 8, but the number of slots per page is the same, so record numbers keep their
// page and place through the conversion.
constexpr int32_t kOldPageEntries = 4096;

// Answering 1 makes HandleClosingState pass over both the restart and the refusal, so the file's
// state is reported to the user instead.
int16_t NoLog() { return 1; }
bool NoConversion(int16_t) { return false; }
// Answering 1 makes OpenOnce give up with kNotADataFile when the sort order differs. Without a
// hook, a file whose indexes were built with another order does not open.
int16_t RebuildCancelled() { return 1; }
// Any answer but 2 or 3 counts as a cancel, so OpenDataFileForDatabase ends with error 1.
int16_t NoChoice(std::string*) { return 0; }
bool NoOptionKey() { return false; }
void NoRollback() {}

constexpr DataFileOpenHooks kDefaultOpenHooks{RecoverFromRedoFile, NoLog,       NoConversion, RebuildCancelled,
                                              NoChoice,            NoOptionKey, NoRollback};
// No entry is ever null: it starts as the defaults, and SetDataFileOpenHooks replaces each empty
// entry by its default. The callers below rely on this and call the hooks without testing them.
DataFileOpenHooks gOpenHooks = kDefaultOpenHooks;

// Installed as the tableDirectory hook by OpenDataFile. It looks the handle up at each call, so it
// gives 0 once DisposeTables has run and the new handle after the next opening.
Handle TableDirectoryOfOpenFile() { return TheOpenDataFile().tables; }

// May be called when nothing is loaded. Clearing the handle matters as much as disposing it,
// because CloseAll and the next OpenOnce both come through here and would otherwise dispose it
// twice.
void DisposeTables() {
    OpenDataFileState& state = TheOpenDataFile();
    if (state.tables != 0) mac::DisposeHandle(state.tables);
    state.tables = 0;
}

// What the engine holds of the file goes with it, written or not needed
// any more: each table's cached records and address pages, the indexes
// and their pages, the record locks. The next file opened reads its own.
void DropFileMemory() {
    for (int16_t t = 1; t <= structure::RuntimeTableCount(); ++t) {
        DisposeRecordCache(t);
        DropAddressTableMemory(t);
    }
    ClearIndexTable();
    DropLockDirectories();
}

void ShowItems(int16_t list, int16_t a, int16_t b, int16_t c) { ShowAlertStrings(list, a, b, c); }

void ReportOpenError(int16_t err, const std::string& path) {
    uint8_t line[256] = {};
    MakeFileErrorLine(line, 1, err, path);
    mac::ShowDebugMessage(line);
}

// Reads count bytes at a data address of the open data file.
int16_t ReadBlockAt(uint32_t address, uint8_t* out, int32_t count) {
    if (count == 0) return 0;
    const OSErr err = ReadDataAt(out, address, 0, count, true);
    return err == mac::eofErr ? kNotADataFile : err;
}

// Reads the table directory in two steps: the header alone to learn the count, then header and
// entries together into a handle. In memory the directory is little-endian whatever the file's
// order, which is why code elsewhere here reads it with LoadLE16 and LoadLE32. The handle is
// handed to the shared state only after the whole read succeeded.
int16_t ReadTables() {
    const uint32_t address = uint32_t(HeaderLong(kHeaderTables));
    const int64_t size1 = FileSizeOf(SegmentOneRef());
    // The address comes from the file, so it is measured against segment 1 before anything is read
    // from it.
    if (!AddressFits(address, kTableDirectoryHeaderSize, size1)) return kNotADataFile;
    uint8_t head[kTableDirectoryHeaderSize] = {};
    if (int16_t err = ReadBlockAt(address, head, sizeof head); err != 0) return err;
    if (!TheDataFile().native) SwapDataFileBlock(kTablesHeaderTemplate, head, false);
    const int32_t count = int16_t(mac::LoadLE16(head + kTablesCount));
    // The sum is made in 64 bits and a negative count is taken as 0, so the size is meaningful
    // before the next line rejects a bad count.
    const int64_t whole = kTableDirectoryHeaderSize + int64_t(kTableDirectoryEntrySize) * std::max(count, 0);
    if (count < 0 || count > kMaxTables || !AddressFits(address, whole, size1)) return kNotADataFile;
    Handle tables = mac::NewHandleClear(int32_t(whole));
    if (tables == 0) return -108;
    uint8_t* bytes = mac::HandleData(tables);
    if (int16_t err = ReadBlockAt(address, bytes, int32_t(whole)); err != 0) {
        mac::DisposeHandle(tables);
        return err;
    }
    // The earlier swap changed only the small copy in head; this block was read afresh and is
    // still in the file's byte order.
    if (!TheDataFile().native) SwapDataFileBlock(kTablesTemplate, std::span<uint8_t>(bytes, size_t(whole)), false);
    TheOpenDataFile().tables = tables;
    return 0;
}

// The index table, checked against the file, into the engine's through
// the index layer's one reader of its entries.
int16_t ReadIndexes() {
    // Needs ReadTables to have run, since the count and the address of the index table are taken
    // from the directory it loaded.
    const uint8_t* t = mac::HandleData(TheOpenDataFile().tables);
    const int32_t count = int16_t(mac::LoadLE16(t + kTablesIndexCount));
    const uint32_t address = mac::LoadLE32(t + kTablesIndexTable);
    if (count < 0) return kNotADataFile;
    const int64_t size = int64_t(kIndexRecordSize) * count;
    if (count > 0 && !AddressFits(address, size, FileSizeOf(SegmentOneRef()))) return kNotADataFile;
    const OSErr err = LoadIndexTable();
    return err == mac::eofErr ? kNotADataFile : err;
}

// Gives -1 for a number without an index entry, so a caller can tell a missing index from any real
// kind by testing for a negative value.
int16_t IndexKind(int16_t number) {
    const IndexEntry* e = GetIndexEntry(number);
    return e == nullptr ? -1 : e->keyType;
}

bool AnySegmentNotWritable() {
    for (const DataSegmentEntry& e : TheDataFile().segments)
        if (e.notWritable != 0) return true;
    return false;
}

// Writes the header as well as changing it, so the report just shown is not repeated at the next
// opening. The work number is lost here: a caller that needs it must read it first, as
// ReportClosingState does.
void ClearClosingState() {
    TheDataFile().header[kHeaderClosingState] = 0;
    SetHeaderWord(kHeaderWorkNumber, -1);
    WriteDataFileHeader();
}

// Version handling before the segments: 0 to go on, else the error.
int16_t CheckVersion(bool* converted, bool* fromVersionZero) {
    const int16_t version = HeaderWord(kHeaderVersion);
    *converted = false;
    *fromVersionZero = false;
    if (version == kCurrentDataFileVersion) return 0;
    // The link is checked before the user is asked about converting. A file that turns out not to
    // be a data file keeps that error; other failures of the check become kLinkRefused.
    if (!CheckDataFileLink(true)) return int16_t(LastToolboxError()) == kNotADataFile ? kNotADataFile : kLinkRefused;
    if (version < 0 || version > 2 || !gOpenHooks.confirmConversion(version)) return kNotADataFile;
    if (IsFileNotWritable(SegmentOneRef())) {
        ShowItems(kOpenMessages, 7, 0, 0);
        return kNotADataFile;
    }
    *converted = true;
    *fromVersionZero = version == 0;
    SetHeaderWord(kHeaderVersion, kCurrentDataFileVersion);
    SetHeaderLong(kHeaderPrefsAddress, -1);
    SetHeaderLong(kHeaderPrefsSize, 0);
    // Versions 1 and 2 need no more than these header fields, so the header is written at once.
    // Version 0 also needs its address tables converted, which OpenOnce does later, when the
    // segments are open and the table directory is loaded.
    if (version != 0) return WriteDataFileHeader();
    return 0;
}

// What OpenOnce does next: carry on, stop with kClosingStop, return for a second pass after a
// recovery, or fail with kLogIntegrationRefused.
enum class ClosingOutcome { kGoOn, kStop, kRestart, kRefused };

// Decides by the state the file was left in. Redo recovery is tried first, then the log, and the
// user gets a report when neither brought the file back. With mayRestart false it cannot answer
// kRestart, which is what limits an opening to two passes.
ClosingOutcome HandleClosingState(int16_t* indexNumber, bool mayRestart) {
    const uint8_t state = ClosingState();
    // A clean state may stand before flushes whose writes in place a power
    // cut lost: the redo file applies them first.
    if ((state == 0 || state == 8) && mayRestart && gOpenHooks.recoverFromRedoFile(state))
        return ClosingOutcome::kRestart;
    // Committed flushes that could not be put in place: the file must not be
    // taken for what was committed (the redo file keeps them for an opening
    // that can write).
    if ((state == 0 || state == 8) && RecoveryLeftFlushesOut()) {
        ShowItems(kClosingMessages, 1, 2, 6);
        KeepError(kClosingStop);
        return ClosingOutcome::kStop;
    }
    if (state == 0) return ClosingOutcome::kGoOn;
    // States 2 and 3 try neither the redo file nor the log: ReportClosingState tells the user,
    // clears the state and lets the opening go on.
    if (state == 2 || state == 3)
        return ReportClosingState(indexNumber) == 0 ? ClosingOutcome::kGoOn : ClosingOutcome::kStop;
    // A file still not closed after one recovery is reported, not recovered
    // again.
    if (!mayRestart) return ReportClosingState(indexNumber) == 0 ? ClosingOutcome::kGoOn : ClosingOutcome::kStop;
    if ((state == 6 || state == 7) && gOpenHooks.recoverFromRedoFile(state)) return ClosingOutcome::kRestart;
    RecoveryLeftFlushesOut();  // reported below as the state it left
    const int16_t log = gOpenHooks.integrateLog();
    // The log has changed the file, so what was read before is out of date and the file must be
    // read again from the start.
    if (log == 0) return ClosingOutcome::kRestart;
    if (log == kLogIntegrationRefused) return ClosingOutcome::kRefused;
    return ReportClosingState(indexNumber) == 0 ? ClosingOutcome::kGoOn : ClosingOutcome::kStop;
}

int16_t OpenOnce(const std::string& path, bool* rebuildAllIndexes, int16_t* indexNumber, bool mayRestart,
                 bool* restart);

// Also used on a half-opened file: after a failure, and between the two passes of OpenDataFile.
// The order matters: pending writes need the segments and the cache, so memory is dropped and
// files are closed after them, and the context is reset last because the steps before it still
// read from it.
void CloseAll() {
    DataFileContext& data = TheDataFile();
    // Writes outside the flush are synced as they are made, and the cache
    // holds nothing the flush must still write, so a file marked as being
    // written closes clean.
    if (!data.segments.empty() && !TheOpenDataFile().readOnly) {
        // Only a file that opened has a cache of its own to write: one
        // closed on the way (a restart after a recovery, a refusal) holds
        // what it read before.
        if (TheOpenDataFile().open) FlushDataCache(true);
        // A flush that could not finish leaves the file marked: its redo
        // file completes it at the next opening. One that did is synced in
        // place, so the next opening finds nothing to apply.
        if (!TheOpenDataFile().open || (LastCacheFlushError() == mac::noErr && !LastCacheFlushDeferred()))
            if (CheckpointRedoFile() == mac::noErr) MarkDataFileClean();
    }
    // Kept in a local because closing the segments may change the context. The test for a live
    // reference below prevents a second FSClose on a file that was closed as segment 1, yet still
    // closes one whose opening failed before the segments were opened.
    const int16_t dataRef = data.currentDataFile;
    DropFileMemory();
    CloseDataSegments();
    // Segment 1 was closed with the segments when they were open.
    if (dataRef != 0 && mac::GetRefNumHandle(dataRef) != -1) mac::FSClose(dataRef);
    DisposeTables();
    TheOpenDataFile().open = false;
    data = DataFileContext{};
}

}  // namespace

// Replaces the whole set. An entry left null goes back to its default rather than keeping what an
// earlier call installed.
void SetDataFileOpenHooks(const DataFileOpenHooks& hooks) {
    const DataFileOpenHooks& d = kDefaultOpenHooks;
    gOpenHooks.recoverFromRedoFile = hooks.recoverFromRedoFile ? hooks.recoverFromRedoFile : d.recoverFromRedoFile;
    gOpenHooks.integrateLog = hooks.integrateLog ? hooks.integrateLog : d.integrateLog;
    gOpenHooks.confirmConversion = hooks.confirmConversion ? hooks.confirmConversion : d.confirmConversion;
    gOpenHooks.askIndexRebuild = hooks.askIndexRebuild ? hooks.askIndexRebuild : d.askIndexRebuild;
    gOpenHooks.chooseDataFile = hooks.chooseDataFile ? hooks.chooseDataFile : d.chooseDataFile;
    gOpenHooks.optionKeyDown = hooks.optionKeyDown ? hooks.optionKeyDown : d.optionKeyDown;
    gOpenHooks.applyRollback = hooks.applyRollback ? hooks.applyRollback : d.applyRollback;
}
const DataFileOpenHooks& GetDataFileOpenHooks() { return gOpenHooks; }
const DataFileOpenHooks& DefaultDataFileOpenHooks() { return kDefaultOpenHooks; }

// Also takes back the two data file hooks that OpenDataFile installs, and leaves the other entries
// of that set as they are. The next OpenDataFile puts both in again.
void ResetOpenDataFile() {
    gOpenHooks = kDefaultOpenHooks;
    DataFileHooks hooks = GetDataFileHooks();
    hooks.tableDirectory = nullptr;
    hooks.convertBlock = nullptr;
    SetDataFileHooks(hooks);
}

void CloseDataFile() { CloseAll(); }

int16_t OpenDataFork(const std::string& path) {
    OpenDataFileState& state = TheOpenDataFile();
    int16_t ref = 0;
    OSErr err = mac::OpenFileByPath(path.c_str(), mac::fsRdWrPerm, &ref);
    state.readOnly = false;
    // Only refusals to write lead to a second try with read permission. Other errors, such as a
    // file not found, are returned as they are, so OpenDataFileForDatabase can fall back on them.
    if (err == mac::permErr || err == mac::wrPermErr || err == mac::wPrErr) {
        err = mac::OpenFileByPath(path.c_str(), mac::fsRdPerm, &ref);
        state.readOnly = err == mac::noErr;
    }
    if (err != mac::noErr) return KeepError(err);
    TheDataFile().currentDataFile = ref;
    // Set only after a successful open. When an opening fails here the path of the file before it
    // remains, and OpenDataFileForDatabase may use that as its candidate.
    state.path = path;
    return KeepError(0);
}

int16_t ReportClosingState(int16_t* indexNumber) {
    const uint8_t state = ClosingState();
    // Read before the switch because ClearClosingState sets the word to -1.
    const int16_t number = HeaderWord(kHeaderWorkNumber);
    switch (state) {
        case 1: ShowItems(kClosingMessages, 1, 2, 6); return KeepError(kClosingStop);
        case 2:
            ShowItems(kClosingMessages, 1, 3, 9);
            ClearClosingState();
            return KeepError(0);
        case 3:
            ShowItems(kClosingMessages, 1, 4, 10);
            // The index is handed to the caller only if it still exists and is not marked deleted.
            // Otherwise *indexNumber keeps the value the caller gave it.
            if (IndexKind(number) >= 0 && IndexKind(number) != kDeletedIndexKind) *indexNumber = number;
            ClearClosingState();
            return KeepError(0);
        case 4: {
            uint8_t message[256] = {};
            GetResourceString(message, kTableWorkMessages, 7);
            // The message is a Pascal string, with its length in byte 0 and the text after it. The
            // first '^' is replaced by the work number, so with number 12 "table ^" would become
            // "table 12". The result is cut at 255 bytes, the most a length byte can state.
            std::string text(reinterpret_cast<char*>(message + 1), message[0]);
            if (const size_t caret = text.find('^'); caret != std::string::npos)
                text.replace(caret, 1, std::to_string(number));
            message[0] = uint8_t(std::min<size_t>(text.size(), 255));
            std::memcpy(message + 1, text.data(), message[0]);
            ShowAlertMessage(message);
            return KeepError(kClosingStop);
        }
        case 8:
            ShowItems(kClosingMessages, 11, 0, 0);
            ClearClosingState();
            return KeepError(0);
        default:  // 5, 6, 7, and anything this version does not know
            ShowItems(kUnfinishedMessages, 5, 0, 0);
            return KeepError(kClosingStop);
    }
}

namespace {

// One pass over the file. The order is a chain of needs: the header before the version, the
// segments before addresses are measured, the table directory before the indexes, and the closing
// state before the version-0 conversion. A failure returns with things still open, and
// OpenDataFile closes them.
int16_t OpenOnce(const std::string& path, bool* rebuildAllIndexes, int16_t* indexNumber, bool mayRestart,
                 bool* restart) {
    *restart = false;
    DataFileContext& data = TheDataFile();
    data = DataFileContext{};
    DisposeTables();
    KeepError(0);
    if (int16_t err = OpenDataFork(path); err != 0) return err;
    if (MakeDataPrefs(true) == nullptr) return mac::memFullErr;
    if (int16_t err = ReadDataFileHeader(SegmentOneRef()); err != 0) return err;
    bool converted = false, fromZero = false;
    if (int16_t err = CheckVersion(&converted, &fromZero); err != 0) return err;
    // A header without this mark gets it now, and the caller is told to rebuild every index. The
    // mark is written to disk, so a later opening does not ask for the rebuild again on this
    // account.
    if (HeaderWord(kHeaderWrittenByThis) != 1) {
        SetHeaderWord(kHeaderWrittenByThis, 1);
        if (OSErr err = WriteDataFileHeader(); err != mac::noErr) return err;
        *rebuildAllIndexes = true;
    }
    bool located = false, relinked = false;
    if (int16_t err = OpenDataSegments(true, &located, &relinked); err != 0) return err;
    if (relinked) {
        if (OSErr err = WriteSegmentTable(int32_t(data.segments.size())); err != mac::noErr) return err;
    }
    // Now every segment is open, every address can be measured.
    if (CheckDataFileHeader(FileSizeOf(SegmentOneRef())) != 0) return kNotADataFile;
    if (int16_t err = ReadTables(); err != 0) return err;
    if (int16_t err = ReadIndexes(); err != 0) return err;
    // A converted file already had its link checked in CheckVersion, so here its link is carried
    // over instead of being checked.
    if (converted) {
        MigrateDataLinkId();
    } else if (!CheckDataFileLink(false)) {
        return int16_t(LastToolboxError());
    }
    const uint8_t* t = mac::HandleData(TheOpenDataFile().tables);
    const int16_t builtWith = int16_t(mac::LoadLE16(t + kTablesSortOrder));
    // A converted file with no recorded sort order takes over the one its indexes were built with,
    // so the comparison on the next lines finds no difference and asks nothing.
    if (converted && ReadResourceWord(kSortOrderType, -3, -1) == -1) WriteResourceWord(kSortOrderType, -3, builtWith);
    // -1 stands for no recorded order and skips the question. Otherwise the user may keep the
    // indexes (0), give up (1) or have them rebuilt (2).
    if (const int16_t current = ReadResourceWord(kSortOrderType, -3, -1); current != -1 && current != builtWith) {
        const int16_t answer = gOpenHooks.askIndexRebuild();
        if (answer == 1) return kNotADataFile;
        if (answer == 2) *rebuildAllIndexes = true;
    }
    // Writes made so far (a relinked segment table) marked the file as being
    // written; what counts is the state it was left in.
    const bool markedHere = data.markedWriting;
    const uint8_t writing = data.header[kHeaderClosingState];
    data.header[kHeaderClosingState] = ClosingStateAtOpening();
    const ClosingOutcome outcome = HandleClosingState(indexNumber, mayRestart);
    if (markedHere && data.header[kHeaderClosingState] == data.stateBeforeMark)
        data.header[kHeaderClosingState] = writing;
    else if (markedHere)
        data.markedWriting = false;  // the state was cleared on disk
    // The redo file is emptied only when the opening goes on with a writable file. A read-only
    // opening could not have put flushes in place, so their only copy must stay.
    if (outcome == ClosingOutcome::kGoOn && !TheOpenDataFile().readOnly && ClosingState() != 6 && ClosingState() != 7) {
        // A redo file behind a clean state was already in place.
        if (OSErr err = EmptyRedoFile(); err != mac::noErr) return err;
    }
    switch (outcome) {
        case ClosingOutcome::kGoOn: break;
        case ClosingOutcome::kStop: return kClosingStop;
        case ClosingOutcome::kRefused: return kLogIntegrationRefused;
        // Returns 0 with the file still open: a restart is not an error, and OpenDataFile must
        // look at *restart as well as at the result.
        case ClosingOutcome::kRestart: *restart = true; return 0;
    }
    if (fromZero) {
        // The conversion takes new space and rewrites the directory, so every segment has to
        // accept writes before it begins.
        if (AnySegmentNotWritable()) {
            ShowItems(kOpenMessages, 7, 0, 0);
            return kNotADataFile;
        }
        // Writes the header that makes the file a version-3 file.
        if (int16_t err = ConvertAddressTables(); err != 0) return err;
        *rebuildAllIndexes = true;
    }
    std::string stored;
    const std::string structure = GetDataSegmentHooks().structurePath();
    // The structure's path is written back only when none could be read or it differs, so opening
    // the same pair again does not change the file.
    if (!structure.empty() && (GetDataStructurePath(&stored) != 0 || stored != structure) &&
        !TheOpenDataFile().readOnly)
        SetDataStructurePath(structure);
    // With no such resource the default is 1 and segments that cannot be written are accepted.
    // Only a stored 0 makes one of them a reason to refuse the file.
    if (ReadResourceLong(kWritableType, -1, 1) == 0 && AnySegmentNotWritable()) {
        ShowItems(kOpenMessages, 18, 0, 0);
        return kNotADataFile;
    }
    return 0;
}

}  // namespace

// The two out parameters are set when there is something to report and are not cleared here, so
// the caller must give them starting values. A rebuild asked for in the first pass also stays
// asked for after a restart.
int16_t OpenDataFile(const std::string& path, bool* rebuildAllIndexes, int16_t* indexNumber) {
    DataFileHooks hooks = GetDataFileHooks();
    // Both hooks must be in place before OpenOnce, because the layers it calls get the table
    // directory and the block conversion through them.
    hooks.tableDirectory = TableDirectoryOfOpenFile;
    hooks.convertBlock = ConvertDataFileBlock;
    SetDataFileHooks(hooks);
    bool restart = false;
    int16_t err = OpenOnce(path, rebuildAllIndexes, indexNumber, true, &restart);
    if (err == 0 && restart) {
        // After a recovery the file is read again from the start, once.
        CloseAll();
        // A note in the redo file: direct writes whose blocks may be missing.
        if (RecoveryAskedIndexRebuild()) *rebuildAllIndexes = true;
        err = OpenOnce(path, rebuildAllIndexes, indexNumber, false, &restart);
    }
    if (err != 0) {
        // kClosingStop has already had its own alert, so no second message is shown for it.
        if (err != kLinkRefused && err != kClosingStop) ReportOpenError(err, path);
        CloseAll();
        // The error is kept after CloseAll, so the last-error word holds the reason the opening
        // failed and not something closing left there.
        return KeepError(err);
    }
    // The records already in the file are locked as new ones are: every
    // table's lock directory covers them from the start.
    if (!PrepareRecordLockTables()) {
        CloseAll();
        return KeepError(mac::memFullErr);
    }
    // Set last, after every step that can fail. Until then CloseAll does not flush the cache,
    // since an opening that failed has no cached changes of its own to write.
    TheOpenDataFile().open = true;
    return KeepError(0);
}

namespace {

// UTF-8 paths to the UTF-16 units the setting holds (machine order) and
// back; a unit sequence that is not text gives an empty path.
std::vector<uint16_t> Utf16Of(const std::string& text) {
    std::vector<uint16_t> units;
    for (size_t i = 0; i < text.size();) {
        const uint8_t c = uint8_t(text[i]);
        const int32_t extra = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
        uint32_t code = extra == 0 ? c : extra == 1 ? c & 0x1F : extra == 2 ? c & 0x0F : c & 0x07;
        for (int32_t k = 1; k <= extra && i + size_t(k) < text.size(); ++k)
            code = (code << 6) | (uint8_t(text[i + size_t(k)]) & 0x3F);
        i += size_t(extra) + 1;
        if (code >= 0x10000) {
            code -= 0x10000;
            units.push_back(uint16_t(0xD800 + (code >> 10)));
            units.push_back(uint16_t(0xDC00 + (code & 0x3FF)));
        } else {
            units.push_back(uint16_t(code));
        }
    }
    return units;
}

std::string Utf8Of(const std::vector<uint16_t>& units) {
    std::string text;
    for (size_t i = 0; i < units.size(); ++i) {
        uint32_t code = units[i];
        // A high unit followed by a low one makes one character, and ++i uses up the second: D83D
        // DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. Either half on its own makes the whole
        // result empty.
        if (code >= 0xD800 && code < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000)
            code = 0x10000 + ((code - 0xD800) << 10) + (units[++i] - 0xDC00);
        else if (code >= 0xD800 && code < 0xE000)
            return {};
        if (code < 0x80) {
            text += char(code);
        } else if (code < 0x800) {
            text += char(0xC0 | (code >> 6));
            text += char(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            text += char(0xE0 | (code >> 12));
            text += char(0x80 | ((code >> 6) & 0x3F));
            text += char(0x80 | (code & 0x3F));
        } else {
            text += char(0xF0 | (code >> 18));
            text += char(0x80 | ((code >> 12) & 0x3F));
            text += char(0x80 | ((code >> 6) & 0x3F));
            text += char(0x80 | (code & 0x3F));
        }
    }
    return text;
}

std::string StructureFolder() {
    const std::string structure = GetDataSegmentHooks().structurePath();
    // The final '/' is kept, so a file name can be appended directly. With no '/' in the path,
    // rfind gives npos, adding 1 wraps to 0, and the folder is empty.
    return structure.substr(0, structure.rfind('/') + 1);
}

}  // namespace

int16_t RememberDataFilePath() {
    const std::string& path = TheOpenDataFile().path;
    if (path.empty()) return 0;
    const std::string folder = StructureFolder();
    std::string recorded = path;
    // Only a file directly in the folder is recorded by name alone. With folder "/a/db/",
    // "/a/db/x.data" becomes "x.data", while "/a/db/sub/x.data" is recorded in full.
    if (!folder.empty() && path.starts_with(folder) && path.find('/', folder.size()) == std::string::npos)
        recorded = path.substr(folder.size());
    const std::vector<uint16_t> units = Utf16Of(recorded);
    return WriteResourceBytes(kDataPathType, -1, units.data(), int32_t(units.size() * 2), true);
}

std::string RememberedDataFilePath() {
    Handle h = 0;
    if (GetResourceCopy(kDataPathType, -1, &h, true) != 0 || h == 0) return {};
    // The size is halved because the resource counts bytes and a unit takes two; an odd last byte
    // is left out.
    std::vector<uint16_t> units(size_t(mac::GetHandleSize(h) / 2));
    if (!units.empty()) std::memcpy(units.data(), mac::HandleData(h), units.size() * 2);
    mac::DisposeHandle(h);
    std::string path = Utf8Of(units);
    if (path.empty()) return {};
    // The old form: ':' separates and a leading one means relative.
    if (path.front() == ':') {
        // For example ":sub:x.data" becomes "/sub/x.data", then "sub/x.data" without its first
        // character, and is joined to the structure's folder below.
        std::replace(path.begin(), path.end(), ':', '/');
        path.erase(0, 1);
    }
    if (path.front() != '/') path = StructureFolder() + path;
    const std::string structure = GetDataSegmentHooks().structurePath();
    std::error_code ec;
    // The text comparison comes first and works even when neither file exists. equivalent also
    // finds one file under two names, and with the error code it answers false instead of throwing
    // when a path cannot be examined.
    if (path == structure || std::filesystem::equivalent(path, structure, ec)) {
        KeepError(1);
        return {};
    }
    return path;
}

// Tries the recorded file, then the default one, and only then turns to the user. A rollback is
// applied before any file is opened, since it replaces segment files.
int16_t OpenDataFileForDatabase(const std::string& defaultName, bool* rebuildAllIndexes, int16_t* indexNumber,
                                bool* created) {
    *created = false;
    const std::string structure = GetDataSegmentHooks().structurePath();
    const std::string folder = structure.substr(0, structure.rfind('/') + 1);
    const std::string fallback = folder + defaultName;
    // Starting from "not found" sends the code to the choice below when the automatic try is
    // skipped: with the option key down, a file named in advance, or no default name.
    int16_t err = mac::fnfErr;
    OpenDataFileState& state = TheOpenDataFile();
    gOpenHooks.applyRollback();
    if (!gOpenHooks.optionKeyDown() && state.namedInAdvance.empty() && !defaultName.empty()) {
        std::string recorded = RememberedDataFilePath();
        if (recorded.empty()) recorded = state.path.empty() ? fallback : state.path;
        err = OpenDataFile(recorded, rebuildAllIndexes, indexNumber);
        // The default file is tried only when the recorded one could not be found. A file that
        // exists but does not open is not quietly replaced by another, and the default is not
        // tried twice.
        if ((err == mac::fnfErr || err == mac::nsvErr || err == mac::dirNFErr) && recorded != fallback)
            err = OpenDataFile(fallback, rebuildAllIndexes, indexNumber);
    }
    // A file that is no data file, or whose link was refused, ends the step here with its error;
    // no choice is offered for it.
    if (err != 0 && err != kNotADataFile && err != kLinkRefused) {
        std::string chosen;
        // A name given in advance stands for the answer "create", so the user is not asked.
        const int16_t answer = state.namedInAdvance.empty() ? gOpenHooks.chooseDataFile(&chosen) : int16_t(3);
        if (answer == 3) {
            err = CreateDataFile(false);
            if (err == 0) {
                // CreateDataFile is used without going through OpenDataFile, so the open mark and
                // the structure's path are set here.
                state.open = true;
                *created = true;
                if (!structure.empty()) SetDataStructurePath(structure);
            }
        } else if (answer == 2) {
            std::string lower = chosen;
            // tolower takes an int that must be in the range of unsigned char. The lambda's
            // parameter type ensures that for bytes above 127, which occur in UTF-8 names.
            std::transform(lower.begin(), lower.end(), lower.begin(),
                           [](unsigned char c) { return char(std::tolower(c)); });
            const bool archive = lower.size() >= 4 && (lower.ends_with(".qbk") || lower.ends_with(".qbl"));
            // The two archive extensions are turned away by name, in upper or lower case, before
            // the file is opened at all.
            err = archive ? kNotADataFile : OpenDataFile(chosen, rebuildAllIndexes, indexNumber);
        } else {
            err = 1;
        }
    }
    // The file opened is the one the next opening looks for first.
    if (err == 0 && !state.readOnly) RememberDataFilePath();
    return KeepError(err);
}

// ---- version 0

namespace {

// Values inside pages and page directories are in the file's own byte order, unlike the table
// directory in memory, which is little-endian.
uint32_t LoadFile32(const uint8_t* p) { return TheDataFile().native ? mac::LoadLE32(p) : mac::LoadBE32(p); }
void StoreFile32(uint8_t* p, uint32_t v) { TheDataFile().native ? mac::StoreLE32(p, v) : mac::StoreBE32(p, v); }

// The file reference is taken after the seek, so the write and the flush go to the file the seek
// left current. Each block is flushed before success is reported, so by the time the header names
// the new tables their contents have been handed to the disk.
OSErr WriteConvertedBlockAt(uint32_t address, const uint8_t* bytes, int32_t count) {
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

// One record's new entry: its address and the size of its block.
bool ConvertEntry(uint32_t address, uint8_t* entry, uint32_t recordNumber, uint32_t* freeHead, int32_t* unreadable) {
    StoreFile32(entry, address);
    StoreFile32(entry + 4, 0);
    // A value of zero or below is not a block address but an empty slot or a link of the free
    // chain. It is copied as it is, with size 0.
    if (int32_t(address) <= 0) return true;
    uint8_t head[kRecordHeaderSize] = {};
    if (ReadDataAt(head, address, 0, kRecordHeaderSize, true) != mac::noErr) {
        // The record number is put at the head of the free chain, which stores links as
        // complements. If the head was 7 and record 12 cannot be read, entry 12 becomes ~7, that
        // is -8, and 12 is the new head. The complement keeps links negative and so distinct from
        // addresses.
        StoreFile32(entry, ~*freeHead);
        *freeHead = recordNumber;
        ++*unreadable;
        return true;
    }
    const uint16_t tag = mac::LoadBE16(head);
    const uint16_t tagLE = mac::LoadLE16(head);
    const uint16_t t = TheDataFile().native ? tagLE : tag;
    // A length of 100 gives a stored size of 114, header included. With tag 0x5555 the length is
    // little-endian whatever the file's order. Blocks with other tags keep size 0.
    if (t == 0x4444 || t == 0x4447 || t == 0x5555) {
        const uint32_t length = t == 0x5555 ? mac::LoadLE32(head + 10) : LoadFile32(head + 10);
        StoreFile32(entry + 4, length + kRecordHeaderSize);
    }
    return true;
}

}  // namespace

int16_t ConvertAddressTables() {
    const Handle tables = TheOpenDataFile().tables;
    if (tables == 0) return 0;
    const int32_t count = int16_t(mac::LoadLE16(mac::HandleData(tables)));
    const int32_t tablesSize = kTableDirectoryHeaderSize + kTableDirectoryEntrySize * count;
    // Everything new goes to new space and the old file stays whole until
    // one header write names the new table of tables with version 3: a cut
    // before it converts the old file again from the start.
    std::vector<uint8_t> converted(mac::HandleData(tables), mac::HandleData(tables) + tablesSize);
    std::vector<std::pair<int32_t, int32_t>> oldBlocks, newBlocks;
    // Gives back the space of every new block and passes the error through, so a failing step can
    // undo and return in one statement.
    auto undo = [&](int16_t err) {
        for (const auto& [address, size] : newBlocks) FreeDataFileSpace(address, size);
        return err;
    };
    auto place = [&](const uint8_t* bytes, int32_t size, uint32_t* at) -> int16_t {
        if (!GetDataFileHooks().allocateSpace(size, at)) return mac::dskFulErr;
        // Noted before the write, so a block whose write fails is released by undo as well.
        newBlocks.emplace_back(int32_t(*at), size);
        return WriteConvertedBlockAt(*at, bytes, size);
    };
    int32_t unreadable = 0;
    for (int32_t table = 1; table <= count; ++table) {
        ShowItems(kConversionMessages, 1, 0, 0);
        uint8_t* entry = converted.data() + kTableDirectoryHeaderSize + kTableDirectoryEntrySize * (table - 1);
        const uint32_t slots = mac::LoadLE32(entry + 10);
        const uint32_t directoryAt = mac::LoadLE32(entry + 14);
        const int32_t pages = int32_t(mac::LoadLE32(entry + 18));
        if (pages <= 0 || slots == 0) continue;
        // The pages must offer at least as many slots as the table claims: 2 pages cover up to
        // 8192. The product is made in 64 bits so that it cannot wrap around.
        if (pages > kOldPageEntries || uint64_t(pages) * kOldPageEntries < slots) return undo(kNotADataFile);
        std::vector<uint8_t> directory(size_t(pages) * 4);
        if (ReadDataAt(directory.data(), directoryAt, 0, int32_t(directory.size()), true) != mac::noErr)
            return undo(kNotADataFile);
        oldBlocks.emplace_back(int32_t(directoryAt), int32_t(directory.size()));
        uint32_t freeHead = mac::LoadLE32(entry + 22);
        for (int32_t p = 0; p < pages; ++p) {
            const uint32_t oldAt = LoadFile32(directory.data() + 4 * p);
            const uint32_t remaining = slots - uint32_t(p) * kOldPageEntries;
            // Every page but the last is full. With 5000 slots on 2 pages the first holds 4096 and
            // the last 904.
            const int32_t n = p + 1 < pages ? kOldPageEntries : int32_t(std::min<uint32_t>(remaining, kOldPageEntries));
            // Only the used part of an old page is read, but the new page has full size: 4096
            // entries of 8 bytes, 32768 in all, with zeros after the last slot.
            std::vector<uint8_t> old(size_t(n) * 4), fresh(size_t(kOldPageEntries) * 8, 0);
            if (ReadDataAt(old.data(), oldAt, 0, int32_t(old.size()), true) != mac::noErr) return undo(kNotADataFile);
            for (int32_t e = 0; e < n; ++e)
                ConvertEntry(LoadFile32(old.data() + 4 * e), fresh.data() + 8 * e, uint32_t(p * kOldPageEntries + e),
                             &freeHead, &unreadable);
            uint32_t newAt = 0;
            if (int16_t err = place(fresh.data(), int32_t(fresh.size()), &newAt); err != 0) return undo(err);
            // The directory keeps its size and order and only the addresses in it change, so the
            // page count in the table's entry remains valid.
            StoreFile32(directory.data() + 4 * p, newAt);
            oldBlocks.emplace_back(int32_t(oldAt), int32_t(old.size()));
        }
        uint32_t newDirectory = 0;
        if (int16_t err = place(directory.data(), int32_t(directory.size()), &newDirectory); err != 0) return undo(err);
        mac::StoreLE32(entry + 14, newDirectory);
        mac::StoreLE32(entry + 22, freeHead);
    }
    // A second copy is swapped to the file's order for writing; converted stays little-endian
    // because it replaces the directory in memory below.
    std::vector<uint8_t> stored = converted;
    if (!TheDataFile().native) SwapDataFileBlock(kTablesTemplate, stored, true);
    uint32_t newTables = 0;
    if (int16_t err = place(stored.data(), tablesSize, &newTables); err != 0) return undo(err);
    // The allocation is recorded before the header names the new blocks; otherwise a cut between
    // the two could leave tables in use that lie in space still counted as free.
    if (OSErr err = PersistSpaceAllocation(); err != mac::noErr) return undo(err);
    const int32_t oldTables = HeaderLong(kHeaderTables);
    SetHeaderLong(kHeaderTables, int32_t(newTables));
    if (OSErr err = WriteDataFileHeader(); err != mac::noErr) {
        // The header in memory must name the old tables again before undo releases the new ones.
        SetHeaderLong(kHeaderTables, oldTables);
        return undo(err);
    }
    std::memcpy(mac::HandleData(tables), converted.data(), converted.size());
    oldBlocks.emplace_back(oldTables, tablesSize);
    // Old blocks are released only now that the written header no longer leads to them. Freed
    // earlier, their space could have been given to new blocks while the old tables were still
    // needed.
    for (const auto& [address, size] : oldBlocks) FreeDataFileSpace(address, size);
    if (unreadable > 0) {
        uint8_t line[96] = {};
        const int n = std::snprintf(reinterpret_cast<char*>(line + 1), sizeof line - 1,
                                    "Conversion: %d unreadable records became free record numbers", int(unreadable));
        // snprintf returns the length the full text would have, which may exceed the buffer. Of
        // the 96 bytes one holds the length and one the closing zero, so at most 94 are text.
        line[0] = uint8_t(std::clamp(n, 0, 94));
        mac::ShowDebugMessage(line);
        ShowItems(kConversionMessages, 3, 0, 0);
    }
    return 0;
}

}  // namespace datafile
