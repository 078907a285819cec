// New data files and the segments dialog (see NewDataFile.h).
#include "database/datafile/NewDataFile.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "database/datafile/DataFileCommon.h"
#include "database/datafile/DataFileHeader.h"
#include "database/datafile/DataFileLink.h"
#include "database/datafile/DataSegments.h"
#include "engine/core/Alerts.h"
#include "engine/core/DataSegmentIO.h"
#include "engine/core/ResourceStrings.h"
#include "engine/core/ResourceValues.h"
#include "engine/datafile/DataFileSpace.h"
#include "engine/index/IndexAccess.h"
#include "language/values/DialogObjects.h"
#include "language/values/DialogVariables.h"
#include "language/values/FormDialogs.h"
#include "platform/toolbox/BitOrder.h"
#include "platform/toolbox/ByteOrder.h"
#include "platform/toolbox/DebugMessage.h"
#include "platform/toolbox/Events.h"
#include "platform/toolbox/FileManager.h"
#include "platform/toolbox/FourCharCode.h"
#include "platform/toolbox/SystemLayer.h"
#include "toolbox/system/memory/CheckedMemory.h"
#include "toolbox/values/LangValueLayout.h"

namespace datafile {

namespace {

// Checked after each digit, so up to 255 digits of input cannot overflow the 64-bit sum in
// SegmentLimitFromText.
constexpr int64_t kMaxSegmentLimitMegabytes = 4095;

// Leaves the proposed path as it is. The cancel answer makes AskNewDataFile end with 1 before any
// file is touched.
int16_t NoDataFile(std::string*) {
    static const uint8_t kLine[] =
        "\x2D"
        "Dialog \"new data file\" (answered cancel)    ";
    mac::ShowDebugMessage(kLine);
    return kNewDataFileCancelled;
}

int32_t CharacterWidths(const std::string& text, int16_t, int16_t, uint8_t) { return 7 * int32_t(text.size()); }

constexpr NewDataFileHooks kDefaultNewHooks{NoDataFile, CharacterWidths};
// Both entries stay callable: SetNewDataFileHooks puts the default in place of a null one, so
// callers use them without a test.
NewDataFileHooks gNewHooks = kDefaultNewHooks;

// Integer division drops the remainder, so value must not be negative and unit must not be 0. With
// unit 128, 100 becomes 128, 128 stays 128 and 129 becomes 256.
int32_t RoundUpTo(int32_t value, int32_t unit) { return (value + unit - 1) / unit * unit; }

// The first segment's file, made empty.
OSErr CreateFirstSegmentFile(const std::string& path, int16_t* ref) {
    mac::FSSpec fileSpec;
    OSErr err = mac::GetToolboxSpecFromPath(path.c_str(), &fileSpec);
    if (err == mac::noErr) err = mac::FSpDelete(fileSpec);
    mac::FSSpec resSpec;
    // A .Q7R file already at the matching path goes too. Its result is not kept in err, so a
    // missing one does not stop the creation.
    if (mac::GetToolboxSpecFromPath(WithExtension(path, ".Q7R").c_str(), &resSpec) == mac::noErr)
        mac::FSpDelete(resSpec);
    // fnfErr only means that there was nothing to delete. Any other error skips the creation, and
    // each later step runs only after noErr.
    if (err == mac::noErr || err == mac::fnfErr) err = mac::FSpCreate(fileSpec, kEngineCreator, kDataFileType);
    if (err == mac::noErr) err = mac::FSpOpenDF(fileSpec, mac::fsRdWrPerm, ref);
    if (err == mac::noErr) {
        // The zeros reach past the header, so the file does not read as a data file until
        // WriteNewLayout has written one. If this write fails, the file stays open in *ref and
        // AskNewDataFile closes it.
        std::vector<uint8_t> zeros(kSegmentLayoutZeros, 0);
        err = WriteBytesAt(*ref, 0, zeros.data(), kSegmentLayoutZeros);
    }
    return err;
}

void NewTablesHeader() {
    OpenDataFileState& state = TheOpenDataFile();
    if (state.tables != 0) mac::DisposeHandle(state.tables);
    state.tables = mac::NewHandleClear(kTableDirectoryHeaderSize);
    // A new file has no index: none of another file's stays.
    ClearIndexTable();
    if (state.tables == 0) return;
    uint8_t* t = mac::HandleData(state.tables);
    mac::StoreLE32(t + kTablesIndexTable, kNoDataAddress);
    // The product is formed unsigned, so it wraps modulo 2^32. Random may be negative, and a
    // signed product could overflow, which is undefined.
    mac::StoreLE32(t + kTablesStamp, mac::TickCount() * uint32_t(int32_t(mac::Random())));
    mac::StoreLE16(t + kTablesSortOrder, uint16_t(ReadResourceWord(kSortOrderType, -3, -1)));
    t[kTablesNewFlag] = 1;
}

// Segment 1's layout, the header last; an optional preferences block lies
// right after the table of tables.
OSErr WriteNewLayout(const std::vector<uint8_t>& prefs) {
    DataFileContext& data = TheDataFile();
    DataSegmentEntry& one = data.segments[0];
    const int32_t unit = one.value1;
    const int32_t count = int32_t(data.segments.size());
    const NewDataFileLayout layout = NewDataFileLayoutFor(unit, count);
    // Starts as the end of the fixed layout and grows if a preferences block follows. The segment
    // size and the bitmap below both come from the final value.
    int32_t used = layout.usedSize;
    std::vector<uint8_t> block;
    if (!prefs.empty()) {
        // The block is padded with spaces to a whole number of kPrefsBlockRound bytes, while the
        // header gets the unpadded length, so a reader can tell text from padding.
        block.assign(size_t(RoundUpTo(int32_t(prefs.size()), kPrefsBlockRound)), ' ');
        std::memcpy(block.data(), prefs.data(), prefs.size());
        SetHeaderLong(kHeaderPrefsAddress, used);
        SetHeaderLong(kHeaderPrefsSize, int32_t(prefs.size()));
        used = RoundUpTo(used + int32_t(block.size()), unit);
    }
    // The size and the header addresses must be set before SaveSegmentTable and
    // WriteDataFileHeader run, as those store what is in memory at that moment.
    one.size = used;
    SetHeaderLong(kHeaderSegmentCount, count);
    SetHeaderLong(kHeaderSegmentTable, layout.segmentTableAt);
    SetHeaderLong(kHeaderTables, layout.tablesAt);
    const int16_t ref = one.fileRef;
    OSErr first = mac::noErr;
    // Keeps the first error and lets the later steps run. One failure anywhere is enough to hold
    // back the header at the end.
    auto keep = [&first](OSErr err) {
        if (first == mac::noErr) first = err;
    };
    uint8_t tables[kTableDirectoryHeaderSize] = {};
    std::memcpy(tables, mac::HandleData(TheOpenDataFile().tables), sizeof tables);
    keep(WriteBytesAt(ref, layout.tablesAt, tables, sizeof tables));
    SaveSegmentTable();
    // SaveSegmentTable gives no result here, so its error is taken from the last-error word at
    // once, before another call can replace it.
    keep(OSErr(LastToolboxError()));
    if (!block.empty()) keep(WriteBytesAt(ref, HeaderLong(kHeaderPrefsAddress), block.data(), int32_t(block.size())));
    uint8_t page[kBitmapPageBytes] = {};
    // One bit per block, lowest bit first, marks everything up to used as taken, header and bitmap
    // included. Both terms are multiples of unit, so the division is exact: 25600 used bytes in
    // blocks of 128 set bits 0 to 199.
    for (int32_t b = 0; b < used / unit; ++b) mac::SetBitLsbFirst(page, uint32_t(b));
    keep(WriteBytesAt(ref, layout.bitmapPageAt, page, sizeof page));
    // The page list holds a single address, in little-endian order. The entries after it keep the
    // zeros written when the file was created.
    uint8_t list[4];
    mac::StoreLE32(list, uint32_t(layout.bitmapPageAt));
    keep(WriteBytesAt(ref, layout.bitmapListAt, list, 4));
    keep(mac::FlushFile(ref));
    // Segment 1 was laid out above, so this starts at 2 and does nothing for a file of one
    // segment.
    for (int32_t n = 2; n <= count; ++n) keep(LayOutDataSegment(n));
    // Only now does the file read as a data file.
    if (first == mac::noErr) keep(WriteDataFileHeader());
    return first;
}

}  // namespace

void SetNewDataFileHooks(const NewDataFileHooks& hooks) {
    gNewHooks.askDataFile = hooks.askDataFile ? hooks.askDataFile : kDefaultNewHooks.askDataFile;
    gNewHooks.textWidth = hooks.textWidth ? hooks.textWidth : kDefaultNewHooks.textWidth;
}
const NewDataFileHooks& GetNewDataFileHooks() { return gNewHooks; }
const NewDataFileHooks& DefaultNewDataFileHooks() { return kDefaultNewHooks; }

// Works on the original row in each round and replaces a longer stretch each time. "Disk/a/b/file"
// becomes "Disk/.../b/file", then "Disk/.../file". The result can still be wider than width when
// nothing more can give way.
std::string FitSegmentRow(const std::string& row, int32_t width, int16_t font, int16_t size, uint8_t style) {
    auto fits = [&](const std::string& text) { return gNewHooks.textWidth(text, font, size, style) <= width; };
    if (fits(row)) return row;
    // The first element stays, up to and including its separator.
    const size_t first = row.find('/', row.empty() || row[0] != '/' ? 0 : 1);
    // A row without a separator has no folders to drop and comes back whole, even if it is too
    // wide.
    if (first == std::string::npos) return row;
    size_t rest = first + 1;
    std::string fitted = row;
    for (;;) {
        // For "Disk/file" this finds nothing in the first round, so the row is returned unchanged.
        const size_t next = row.find('/', rest);
        // Only the file's own name is left.
        if (next == std::string::npos) return fitted;
        rest = next + 1;
        fitted = row.substr(0, first + 1) + "..." + row.substr(next);
        if (fits(fitted)) return fitted;
    }
}

void ResetNewDataFile() { gNewHooks = kDefaultNewHooks; }

// Each address builds on the one before, so the order of the lines matters. blockSize must be
// above 0. The used size ends on a block boundary, which the bitmap in WriteNewLayout relies on.
NewDataFileLayout NewDataFileLayoutFor(int32_t blockSize, int32_t segmentCount) {
    NewDataFileLayout l{};
    l.bitmapListAt = 512 + blockSize;
    // 16384 bytes, rounded up to whole blocks, are kept for the page list. With blocks of 128 the
    // list is at 640 and the page at 16384 + 512 + 128 = 17024.
    l.bitmapPageAt = ((blockSize + 16383) / blockSize * blockSize) + 512 + blockSize;
    l.segmentTableAt = l.bitmapPageAt + kBitmapPageBytes;
    l.tablesAt = l.segmentTableAt + RoundUpTo(kSegmentDescriptorSize * segmentCount, blockSize);
    l.usedSize = RoundUpTo(l.tablesAt + kTableDirectoryHeaderSize, blockSize);
    return l;
}

bool SegmentLimitFromText(const uint8_t* pascal, int32_t usedSize, int32_t* limit) {
    int64_t megabytes = 0;
    for (int i = 1; i <= pascal[0]; ++i) {
        // Characters other than digits are skipped, not refused: "12 MB" gives 12 and "1.5" gives
        // 15. Text without digits gives 0, which means unlimited.
        if (pascal[i] < '0' || pascal[i] > '9') continue;
        megabytes = megabytes * 10 + (pascal[i] - '0');
        if (megabytes > kMaxSegmentLimitMegabytes) return false;
    }
    // The shift needs 64 bits, as 4095 megabytes are 4293918720 bytes.
    int64_t bytes = megabytes << 20;
    // With 3000000 bytes used, "2" gives 2097152, which is too small, so the limit becomes
    // 3001024. Zero is left out of the test because it stands for no limit.
    if (bytes != 0 && bytes < int64_t(usedSize)) bytes = int64_t(usedSize) + 1024;
    // The limit is stored in 32 bits: 2047 megabytes (2146435072 bytes) fit, 2048 are one byte too
    // many. On false, *limit is left untouched.
    if (bytes > INT32_MAX) return false;
    *limit = int32_t(bytes);
    return true;
}

// n counts from 1 and must name an existing segment. The limit is appended only when there is one,
// in whole megabytes rounded down, so 3001024 bytes show as 2.
std::string SegmentRowText(int32_t n) {
    const DataSegmentEntry& e = TheDataFile().segments[size_t(n) - 1];
    std::string row = EntryPath(n);
    if (e.value3 > 0) {
        uint8_t before[256] = {}, after[256] = {};
        GetResourceString(before, kSegmentMessages, 1);
        GetResourceString(after, kSegmentMessages, 2);
        row += std::string(reinterpret_cast<char*>(before + 1), before[0]) + std::to_string(e.value3 >> 20) +
               std::string(reinterpret_cast<char*>(after + 1), after[0]);
    }
    return row;
}

// ---- the segments dialog

namespace {

const uint8_t kList[] = "\x08listbase";
const uint8_t kListNumbers[] = "\x09listbasex";
const uint8_t kListObject[] = "\x0Aolistbase@";
// The length byte has a literal of its own because a hex escape takes in every hex digit after it,
// and the "b" of the name is one.
const uint8_t kBlockSize[] =
    "\x09"
    "blocksize";
const uint8_t kUnlimited[] =
    "\x0C"
    "rb_Seg_Size1";
const uint8_t kLimited[] =
    "\x0C"
    "rb_Seg_Size2";
const uint8_t kAdd[] =
    "\x04"
    "badd";
const uint8_t kDelete[] =
    "\x07"
    "bdelete";
const uint8_t kSet[] =
    "\x04"
    "bset";
const uint8_t kMoved[] = "\x03+++";
const uint8_t kEmpty[] = "";

// Compares two Pascal strings. The lengths are compared first, so memcmp never reads past the
// shorter one.
bool IsHit(const uint8_t* hit, const uint8_t* name) {
    return hit[0] == name[0] && std::memcmp(hit + 1, name + 1, hit[0]) == 0;
}

// out must hold 256 bytes. Longer text is cut at 255, the most a length byte can count.
void RowToPascal(const std::string& text, uint8_t* out) {
    out[0] = uint8_t(std::min<size_t>(text.size(), 255));
    std::memcpy(out + 1, text.data(), out[0]);
}

// Buttons are usable exactly when they can be entered.
void Enable(lang::FormDialogContext* dialog, const uint8_t* name, bool on) {
    lang::SetDialogEnterable(dialog, name, on);
}

// Rebuilds both arrays from the segment table. Row i stands for segment i, which is why the
// dialog's selection can be used as a segment number.
void FillSegmentList(lang::FormDialogContext* dialog) {
    const auto& segments = TheDataFile().segments;
    lang::NewDialogArray(dialog, kList, lang::kKindTextArray, 0);
    lang::NewDialogArray(dialog, kListNumbers, lang::kKindLongintArray, 0);
    // Rows fit the list's width less 20 pixels, in its font.
    int16_t rect[4] = {};
    lang::GetDialogObjectRect(dialog, kListObject, rect);
    uint8_t style = 0, attribute = 0;
    int16_t font = 0, size = 0;
    lang::GetDialogObjectFont(dialog, kListObject, &style, &font, &size, &attribute);
    // The rectangle is in the order top, left, bottom, right. If the object gives no usable width,
    // the result is not positive and the rows are shown unfitted.
    const int32_t width = int32_t(rect[3]) - rect[1] - 20;
    for (size_t i = 0; i < segments.size(); ++i) {
        uint8_t row[256];
        const std::string text = SegmentRowText(int32_t(i) + 1);
        RowToPascal(width > 0 ? FitSegmentRow(text, width, font, size, style) : text, row);
        lang::SetDialogArrayText(dialog, kList, int16_t(i + 1), row);
        lang::SetDialogArrayLong(dialog, kListNumbers, int16_t(i + 1), int32_t(i) + 1);
    }
}

// With no valid selection the size is blank and "unlimited" is on. Exactly one of the two radio
// buttons is set in either case.
void ShowSizeFields(lang::FormDialogContext* dialog, int32_t selected) {
    const auto& segments = TheDataFile().segments;
    uint8_t text[256] = {};
    int32_t limit = 0;
    if (selected >= 1 && selected <= int32_t(segments.size())) {
        limit = segments[size_t(selected) - 1].value3;
        RowToPascal(std::to_string(limit >> 20), text);
    }
    lang::SetDialogTextVariable(dialog, kBlockSize, text);
    lang::SetDialogLongVariable(dialog, kUnlimited, limit == 0 ? 1 : 0);
    lang::SetDialogLongVariable(dialog, kLimited, limit == 0 ? 0 : 1);
}

void EnableButtons(lang::FormDialogContext* dialog, int32_t selected, bool dataFileOpen) {
    const auto& segments = TheDataFile().segments;
    const bool valid = selected >= 1 && selected <= int32_t(segments.size());
    // A segment in use cannot be removed, nor can segment 1 while the data file is open, since it
    // is the data file itself.
    const bool removable = valid && segments[size_t(selected) - 1].inUse == 0 && !(selected == 1 && dataFileOpen);
    Enable(dialog, kDelete, removable);
    Enable(dialog, kUnlimited, valid);
    Enable(dialog, kLimited, valid);
    Enable(dialog, kSet, valid);
    // Reads the radio button back from the dialog, so ShowSizeFields must have set it for the
    // current selection first.
    lang::SetDialogEnterable(dialog, kBlockSize, valid && lang::GetDialogLongVariable(dialog, kLimited) != 0);
    Enable(dialog, kAdd, int32_t(segments.size()) < kMaxDataSegments);
}

// The selection is set after the list is filled, because filling creates the arrays anew under the
// same name.
void Refresh(lang::FormDialogContext* dialog, int32_t selected) {
    FillSegmentList(dialog);
    lang::SetDialogLongVariable(dialog, kList, selected);
    ShowSizeFields(dialog, selected);
}

}  // namespace

bool RunSegmentsDialog(bool create, bool addAtOnce) {
    auto& segments = TheDataFile().segments;
    // The number of segments before the dialog marks where the new ones begin.
    // SetUpNewDataSegments needs it at the end to tell them from those that were already there.
    const int32_t keptCount = int32_t(segments.size());
    const bool dataFileOpen = TheOpenDataFile().open;
    lang::FormDialogContext* dialog = lang::NewFormDialogContext(true);
    if (dialog == nullptr) return false;
    lang::SetDialogTextVariable(dialog, kBlockSize, kEmpty);
    static constexpr int16_t kPlacement[4] = {0, 0, 0, 0};
    if (!lang::OpenFormDialogByName("selectsegs", kEmpty, kPlacement, 4, 5, false, dialog, false)) {
        static const uint8_t kUnshown[] =
            "\x25"
            "Dialog \"selectsegs\" (answered cancel)";
        mac::ShowDebugMessage(kUnshown);
        lang::DisposeFormDialogContext(dialog, false);
        return false;
    }
    int32_t selected = 0;
    Refresh(dialog, selected);
    if (addAtOnce) {
        lang::SetDialogTextVariable(dialog, kBlockSize, kEmpty);
        if (AddDataSegment(create, keptCount, false)) {
            selected = int32_t(segments.size());
            Refresh(dialog, selected);
            lang::SetDialogLongVariable(dialog, kUnlimited, 1);
            lang::SetDialogLongVariable(dialog, kLimited, 0);
        }
    }
    EnableButtons(dialog, selected, dataFileOpen);
    bool cancelled = false;
    for (;;) {
        uint8_t hit[32] = {};
        const bool ended = lang::RunFormDialogStep(dialog, hit, &cancelled, nullptr);
        if (ended) break;
        // The user may have picked another row during the step, so the selection is read again and
        // checked before it indexes the table. 0 means no row.
        selected = lang::GetDialogLongVariable(dialog, kList);
        const bool valid = selected >= 1 && selected <= int32_t(segments.size());
        if (IsHit(hit, kMoved)) {
            Refresh(dialog, selected);
        } else if (IsHit(hit, kSet) && valid) {
            DataSegmentEntry& e = segments[size_t(selected) - 1];
            if (lang::GetDialogLongVariable(dialog, kUnlimited) != 0) {
                e.value3 = 0;
            } else {
                uint8_t text[256] = {};
                lang::GetDialogTextVariable(dialog, kBlockSize, text);
                int32_t limit = 0;
                // e.size is the used size, below which a limit is raised. When the text is
                // refused, the old limit stays and Refresh puts it back in the field.
                if (SegmentLimitFromText(text, e.size, &limit))
                    e.value3 = limit;
                else
                    ShowAlertStrings(kSegmentMessages, 4, 0, 0);
            }
            Refresh(dialog, selected);
        } else if (IsHit(hit, kAdd)) {
            // A new segment is appended at the end, so the count is its number. If adding fails or
            // is cancelled, the selection stays.
            if (AddDataSegment(create, keptCount, false)) selected = int32_t(segments.size());
            Refresh(dialog, selected);
        } else if (IsHit(hit, kDelete) && valid) {
            if (RemoveDataSegment(create, selected)) selected = 0;
            Refresh(dialog, selected);
        } else if (IsHit(hit, kList)) {
            ShowSizeFields(dialog, selected);
        }
        EnableButtons(dialog, selected, dataFileOpen);
    }
    // Runs for both outcomes: cancelled tells it to discard the new segments, and create whether
    // files are to be deleted.
    SetUpNewDataSegments(keptCount, create, cancelled);
    lang::CloseFormDialog(dialog);
    lang::DisposeFormDialogContext(dialog, false);
    if (!cancelled) {
        WriteSegmentBaseName(TheOpenDataFile().baseName);
    } else {
        // After a cancel the name is emptied, which is its "not read yet" state, and fetched
        // again, so one changed during the dialog does not stay in memory.
        TheOpenDataFile().baseName.clear();
        GetSegmentBaseName(&TheOpenDataFile().baseName);
    }
    return !cancelled;
}

// ---- the new data file

namespace {

// The file error report of a creation (message 8 with the path).
void ReportCreationError(OSErr err, const std::string& path) {
    uint8_t line[256] = {};
    MakeFileErrorLine(line, 8, err, path);
    mac::ShowDebugMessage(line);
}

// The chosen place cannot be found (the system's "error 2"): the user can
// choose again.
bool AsksAgain(OSErr err) { return err == mac::fnfErr || err == mac::dirNFErr || err == mac::nsvErr; }

}  // namespace

// The inner loop settles on a path and the outer one tries to create the file. A failure to find
// the place returns to the question. On success without the dialog, the table holds just segment
// 1, with its file open.
int16_t AskNewDataFile() {
    KeepError(mac::noErr);
    OpenDataFileState& state = TheOpenDataFile();
    auto& segments = TheDataFile().segments;
    for (;;) {
        std::string path;
        bool asked = false;
        for (;;) {
            // A name given in advance serves once. It is cleared here and asked stays false, so a
            // failure ends the call instead of opening a dialog.
            if (!state.namedInAdvance.empty()) {
                path = state.namedInAdvance;
                state.namedInAdvance.clear();
                break;
            }
            const std::string structure = GetDataSegmentHooks().structurePath();
            path = WithExtension(structure.empty() ? std::string("Data") : structure, ".Q7D");
            const int16_t answer = gNewHooks.askDataFile(&path);
            if (answer == kNewDataFileCancelled) return KeepError(1);
            asked = true;
            if (answer != kNewDataFileWithSegments) break;
            state.path = path;
            CloseDataSegmentFiles(int32_t(segments.size()));
            // An accepted dialog has already set up its segments, so nothing is created below. A
            // cancelled one leads back to the question for the name.
            if (RunSegmentsDialog(true, false)) return KeepError(mac::noErr);
        }
        CloseDataSegmentFiles(int32_t(segments.size()));
        // The table must be empty here, since the new entry is used as segments[0] below. value1
        // is the block size that WriteNewLayout works with, and the size of -1 is replaced there
        // by the real one.
        DataSegmentEntry entry;
        entry.size = -1;
        entry.inUse = 1;
        entry.value1 = 128;
        entry.value2 = 7;
        segments.push_back(entry);
        SetEntryPath(1, path);
        // Must come before CreateFirstSegmentFile, which deletes the file at this path and would
        // destroy the structure file.
        if (SameFile(path, GetDataSegmentHooks().structurePath())) {
            segments.clear();
            return KeepError(kIsStructureFile);
        }
        const OSErr err = CreateFirstSegmentFile(path, &segments[0].fileRef);
        if (err == mac::noErr) {
            state.path = path;
            return KeepError(mac::noErr);
        }
        // The file may have been opened before a later step failed. It is closed and the table
        // emptied so that another attempt starts again with segment 1.
        if (segments[0].fileRef != 0) mac::FSClose(segments[0].fileRef);
        segments.clear();
        ReportCreationError(err, path);
        // A name given by the caller is not asked for again.
        if (!asked || !AsksAgain(err)) return KeepError(err);
    }
}

// The header and the table of tables are replaced before the question, so the earlier ones are
// gone from memory even if the user cancels.
int16_t CreateDataFile(bool besideFlag) {
    ResetDataFileHeader();
    NewTablesHeader();
    if (AskNewDataFile() != 0) return int16_t(LastToolboxError());
    DataFileContext& data = TheDataFile();
    OpenDataFileState& state = TheOpenDataFile();
    data.currentDataFile = data.segments[0].fileRef;
    data.currentSegment = 1;
    OSErr err = CreateDataResFile(state.path, besideFlag);
    if (err == mac::noErr) {
        DeleteDataPrefs();
        VPrefsXMLData* prefs = MakeDataPrefs(true);
        uint8_t linkId[256] = {};
        std::vector<uint8_t> block;
        // The link id is optional: if there is none, block stays empty and the layout is written
        // without preferences. Only a lack of memory or a document that cannot be started counts
        // as an error, and then no layout or header is written.
        if (prefs == nullptr)
            err = mac::memFullErr;
        else if (GetStructureLinkId(linkId) == 0 && !prefs->StartDocument(kLinkIdPath, PascalToUtf8(linkId), &block))
            err = mac::ioErr;
        if (err == mac::noErr) err = WriteNewLayout(block);
    }
    // The header was written after the flush inside WriteNewLayout, so it needs this one. It also
    // runs after an error, and its own results do not change err.
    for (const DataSegmentEntry& e : data.segments)
        if (e.fileRef != 0) mac::FlushFile(e.fileRef);
    return KeepError(err);
}

}  // namespace datafile
