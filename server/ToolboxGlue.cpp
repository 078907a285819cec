// The shell's glue over the toolbox layer. The kept clipboard count and the
// print idle procedures are the only state.
#include "server/ToolboxGlue.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "engine/records/RecordBuffers.h"
#include "platform/toolbox/FileManager.h"
#include "platform/toolbox/MenuRecords.h"
#include "platform/toolbox/Resources.h"
#include "platform/toolbox/Scrap.h"
#include "platform/toolbox/TextTransliteration.h"
#include "platform/toolbox/Windows.h"

namespace shell {

namespace {

// One instance serves the whole program. pagePicture is the recording that is open between
// BeginPrintPage and EndPrintPage, and 0 at other times; whoever finds it set must free it before
// overwriting it.
struct GlueState {
    int16_t savedClipboardCount = 0;
    uint32_t keptIdleProcedure = 0;
    uint32_t storedIdleProcedure = 0;
    int16_t printMethod = 0;
    mac::PrintPort* printPort = nullptr;
    mac::PicHandle pagePicture = 0;
};

GlueState& Glue() {
    static GlueState state;
    return state;
}

// The idle procedure sits in the job part nested inside the print record, so its place is the sum
// of two offsets.
constexpr size_t kIdleProcedureOffset = offsetof(mac::PrintRecord, job) + offsetof(mac::PrintJob, idleProcedure);
constexpr int32_t kOpenNameLimit = 63;
constexpr std::string_view kRsrExtension = ".RSR";

// The size is asked only of a handle already found valid, which is why the tests stand in this
// order. A larger block passes too, since only the record's leading bytes are used.
bool HoldsPrintRecord(Handle record) {
    return record && mac::IsValidHandle(record) && mac::GetHandleSize(record) >= mac::kPrintRecordSize;
}

// Clearing first is what gives callers an empty rectangle when the record is missing or too short.
// The offset must leave room for a whole rectangle within the print record.
void PrintRect(Handle record, size_t offset, mac::Rect* out) {
    *out = mac::Rect{};
    if (HoldsPrintRecord(record)) std::memcpy(out, mac::HandleData(record) + offset, sizeof *out);
}

}  // namespace

const mac::Pattern* GetDarkGrayPattern() { return &mac::kDarkGrayPattern; }
const mac::Pattern* GetLightGrayPattern() { return &mac::kLightGrayPattern; }
const mac::Pattern* GetGrayPattern() { return &mac::kGrayPattern; }
const mac::Pattern* GetBlackPattern() { return &mac::kBlackPattern; }
const mac::Pattern* GetWhitePattern() { return &mac::kWhitePattern; }

int32_t ClipboardDataSize(uint32_t type) { return mac::GetScrapSize(type); }

int32_t ReadClipboardData(Handle destination, uint32_t type) { return mac::GetScrap(destination, type); }

// Sizes of 0 and negative error codes both count as no data.
bool ClipboardHasData(uint32_t type) { return ClipboardDataSize(type) > 0; }

void ClearClipboard() { mac::ZeroScrap(); }

int16_t WriteClipboardData(int32_t length, uint32_t type, const void* data) {
    return mac::PutScrap(length, type, data);
}

void SaveClipboardCount() { Glue().savedClipboardCount = mac::ScrapChangeCount(); }

// Any difference counts, not just a higher count. Until SaveClipboardCount has run, the comparison
// is with 0.
bool ClipboardChanged() { return mac::ScrapChangeCount() != Glue().savedClipboardCount; }

int16_t TextScrapToClipboard() { return mac::TextScrapToScrap(); }

Handle NewPrintRecord() { return mac::NewHandleClear(mac::kPrintRecordSize); }

Handle CopyToNewPrintRecord(const mac::PrintRecord& record) {
    Handle copy = 0;
    if (mac::PtrToHand(&record, &copy, mac::kPrintRecordSize) != mac::noErr) return 0;
    return copy;
}

// Unlike the rectangle readers below, this leaves *out as it was when there is no usable record,
// so a caller has to fill it beforehand if it reads it regardless.
void ReadPrintRecord(Handle record, mac::PrintRecord* out) {
    if (out && HoldsPrintRecord(record)) std::memcpy(out, mac::HandleData(record), sizeof *out);
}

void ZeroPrintRecord(mac::PrintRecord* record) {
    if (record) *record = mac::PrintRecord{};
}

void GetPrintPageRect(Handle record, mac::Rect* out) {
    PrintRect(record, offsetof(mac::PrintRecord, info) + offsetof(mac::PrintInfo, page), out);
}

void GetPrintPaperRect(Handle record, mac::Rect* out) { PrintRect(record, offsetof(mac::PrintRecord, paper), out); }

// One level is kept. With A in the record, setting B keeps A and stores B; a restore puts A back
// and leaves B as the kept one. Setting C without a restore in between keeps B, and A is gone.
void SetPrintIdleProcedure(Handle record, uint32_t procedure) {
    if (!HoldsPrintRecord(record)) return;
    uint8_t* field = mac::HandleData(record) + kIdleProcedureOffset;
    std::memcpy(&Glue().keptIdleProcedure, field, 4);
    std::memcpy(field, &procedure, 4);
    Glue().storedIdleProcedure = procedure;
}

void RestorePrintIdleProcedure(Handle record) {
    if (!HoldsPrintRecord(record)) return;
    GlueState& g = Glue();
    std::memcpy(mac::HandleData(record) + kIdleProcedureOffset, &g.keptIdleProcedure, 4);
    // Exchanging the two makes the next restore write the procedure just replaced. Without the
    // exchange a second restore would write the same value again.
    std::swap(g.keptIdleProcedure, g.storedIdleProcedure);
}

Handle DuplicatePrintRecord(Handle record) {
    if (!record || !mac::IsValidHandle(record)) return 0;
    // HandToHand replaces the handle in its argument by that of the copy, so it works on a second
    // variable and record still names the source for the fix-up.
    Handle copy = record;
    if (mac::HandToHand(&copy) != mac::noErr) return 0;
    mac::FixUpPrintRecordAfterCopy(record);
    return copy;
}

Handle LayerPrintRecord(Handle record) { return record; }

int16_t CountChainElements(const ChainLink* first, int32_t* countOut) {
    int32_t count = 0;
    // The limit is tested before counting a further record: a chain of exactly 65535 passes, and
    // one more link ends the walk. This is also what ends a chain that loops.
    for (const ChainLink* link = first; link; link = link->next) {
        if (count == kMaxChainElements) {
            *countOut = 0;
            return mac::paramErr;
        }
        ++count;
    }
    *countOut = count;
    return mac::noErr;
}

int16_t GetChainElement(const ChainLink* first, int32_t index, ChainLink** elementOut) {
    *elementOut = nullptr;
    if (!first || index < 1 || index > kMaxChainElements) return mac::paramErr;
    const ChainLink* link = first;
    // Index 1 takes no step and index 3 takes two. The walk also stops at the chain's end, which
    // the next test turns into an error, with *elementOut still null.
    for (int32_t i = 1; i < index && link; ++i) link = link->next;
    if (!link) return mac::paramErr;
    *elementOut = const_cast<ChainLink*>(link);
    return mac::noErr;
}

// The title lies in the middle of the record, so the bytes after it are shifted by the difference
// in length. In a 40-byte record, replacing a 4-character title by one of 6 gives 42 bytes and
// moves the rest up by 2. A null title becomes an empty one of a single length byte.
int16_t SetMenuTitle(Handle menu, const uint8_t* title) {
    if (!menu || !mac::IsValidHandle(menu) || !mac::MenuRecordTitle(menu)) return mac::paramErr;
    const int32_t size = mac::GetHandleSize(menu);
    const int32_t oldBytes = int32_t(mac::HandleData(menu)[mac::kMenuTitleOffset]) + 1;
    const int32_t newBytes = title ? int32_t(title[0]) + 1 : 1;
    const int32_t restAt = mac::kMenuTitleOffset + oldBytes, rest = size - restAt;
    // The new title may come from the record itself: keep it before moving.
    uint8_t copy[256] = {0};
    if (title) std::memcpy(copy, title, size_t(newBytes));
    const int32_t newSize = size - oldBytes + newBytes;
    // Growing comes before the move, as the shifted bytes need the room. When it fails, nothing
    // has been changed yet.
    if (newSize > size) {
        mac::SetHandleSize(menu, newSize);
        if (mac::MemError() != mac::noErr) return mac::MemError();
    }
    // The address is fetched only now because changing the size can move the block.
    uint8_t* data = mac::HandleData(menu);
    mac::BlockMove(data + restAt, data + mac::kMenuTitleOffset + newBytes, rest);
    std::memcpy(data + mac::kMenuTitleOffset, copy, size_t(newBytes));
    // Shrinking comes last: done earlier, it would cut off the end of the items before they had
    // moved down.
    if (newSize < size) mac::SetHandleSize(menu, newSize);
    return mac::noErr;
}

int16_t FindWindowAtPoint(mac::Point point, uint32_t* windowOut) {
    mac::WindowRef window = 0;
    const int16_t part = mac::FindWindow(point, &window);
    if (windowOut) *windowOut = window;
    return part;
}

// The folder part is kept as it stands and only the name is changed: "/data/Store.db" opens
// "/data/Store.RSR". The 63-character limit applies before the extension is added.
int16_t OpenResFileWithRsrExtension(std::string_view path) {
    const size_t slash = path.rfind('/');
    const size_t nameStart = slash == std::string_view::npos ? 0 : slash + 1;
    std::string name(path.substr(nameStart, size_t(kOpenNameLimit)));
    const size_t dot = name.rfind('.');
    // An old extension goes only if it has at most three characters after the dot: ".db" is
    // replaced, while "Store.rsrc" becomes "Store.rsrc.RSR".
    if (dot != std::string::npos && name.size() - dot <= 4) name.erase(dot);
    name += kRsrExtension;
    return mac::OpenResourceFile(std::string(path.substr(0, nameStart)) + name);
}

int16_t TransliterateScriptText(Handle source, Handle destination, int16_t target, int32_t sourceMask, int16_t script) {
    if (script != -1 && script != -2) return mac::kTransliterationRefused;
    return mac::TransliterateText(source, destination, target, sourceMask);
}

void LowerCaseTextInPlace(uint8_t* text, int16_t length, int16_t) { mac::LowercaseText(text, length); }

// The error must be read directly after the disposal, before another memory call replaces it.
int16_t DisposeHandleWithError(Handle handle) {
    mac::DisposeHandle(handle);
    return mac::MemError();
}

Ptr NewNonRelocatableBlock(int32_t size) { return mac::NewPtr(size); }

void DisposeNonRelocatableBlock(Ptr block) { mac::DisposePtr(block); }

void RestoreStandardColors() {
    mac::RGBForeColor(mac::RGBColor{0, 0, 0});
    mac::RGBBackColor(mac::RGBColor{0xFFFF, 0xFFFF, 0xFFFF});
}

void CutOrCopyText(mac::TERecord* textEdit, bool cut) {
    if (cut)
        mac::TECut(textEdit);
    else
        mac::TECopy(textEdit);
}

// For print records only, as the handle passes through ReleasePrintRecord. The variable is cleared
// before the release, so it does not name a block that is being freed.
void DisposeHandleAndClear(Handle* recordVariable) {
    if (!recordVariable) return;
    const Handle record = *recordVariable;
    *recordVariable = 0;
    if (!record) return;
    mac::ReleasePrintRecord(record);
    mac::DisposeHandle(record);
}

void SetPrintMethod(int16_t method) { Glue().printMethod = method; }
int16_t GetPrintMethod() { return Glue().printMethod; }

namespace {

// BeginPrintPage and EndPrintPage each ask this anew, so the print method has to stay the same
// from the start of a page to its end.
bool RecordsPages() { return Glue().printMethod == 2 || Glue().printMethod == 3; }

}  // namespace

mac::PrintPort* OpenPrintDocument(Handle record, mac::PrintPort* port, void* buffer) {
    (void)port;
    (void)buffer;
    mac::PrGeneral(7);
    mac::PrintPort* printing = mac::PrOpenDoc(record);
    Glue().printPort = printing;
    return printing;
}

void ClosePrintDocument(mac::PrintPort* port) {
    if (!port) return;
    // A page begun but not ended leaves its recording behind; it is freed here with the document.
    if (Glue().pagePicture) {
        mac::KillPicture(Glue().pagePicture);
        Glue().pagePicture = 0;
    }
    if (Glue().printPort == port) Glue().printPort = nullptr;
    mac::PrCloseDoc(port);
}

// When pages are recorded, the printer's page is not opened here at all: drawing goes into the
// picture, and EndPrintPage opens, draws and closes the real page in one go.
void BeginPrintPage(mac::PrintPort* port, const mac::Rect* frame) {
    if (!port) return;
    if (!RecordsPages()) {
        mac::PrOpenPage(port, frame);
        return;
    }
    // The page is recorded as a picture of its frame first.
    mac::SetPort(&port->port);
    const mac::Rect bounds = frame ? *frame : port->port.portRect;
    if (Glue().pagePicture) mac::KillPicture(Glue().pagePicture);
    Glue().pagePicture = mac::OpenPicture(bounds);
}

void EndPrintPage(mac::PrintPort* port) {
    if (!port) return;
    if (!RecordsPages()) {
        mac::PrClosePage(port);
        return;
    }
    // The picture is taken out of the shared state first, so this function alone owns it and frees
    // it at the end.
    const mac::PicHandle picture = Glue().pagePicture;
    Glue().pagePicture = 0;
    mac::ClosePicture();
    mac::Rect frame;
    // The page opens with the frame the picture was recorded in; if that cannot be read, the
    // port's rectangle serves.
    if (!mac::GetPictureFrameOf(picture, &frame)) frame = port->port.portRect;
    mac::PrOpenPage(port, &frame);
    // Both recording methods draw the picture as it is: this platform has
    // no metafile to pass it through.
    mac::DrawPicture(picture, frame);
    mac::PrClosePage(port);
    mac::KillPicture(picture);
}

mac::GrafPort* PortFromWindow(mac::GrafPort* window) { return window; }

mac::GrafPort* NewPortRecord(mac::GrafPort** portOut) {
    auto* port = new (std::nothrow) mac::GrafPort;
    if (port) mac::OpenPort(port);
    if (portOut) *portOut = port;
    return port;
}

// ClosePort needs the record intact, so it runs before the delete. Clearing the variable makes a
// second call do nothing.
void DisposePortRecord(mac::GrafPort** portVariable) {
    if (!portVariable || !*portVariable) return;
    mac::ClosePort(*portVariable);
    delete *portVariable;
    *portVariable = nullptr;
}

void GetPictureFrame(mac::PicHandle picture, mac::Rect* out) {
    if (out) mac::GetPictureFrameOf(picture, out);
}

void InvertRectangle(const mac::Rect& rect) { mac::InvertRect(rect); }

void DrawTextAt(const uint8_t* text, int16_t count, int16_t horizontal, int16_t vertical) {
    // DrawText starts at the pen, so the position is the left end of the text's baseline, not a
    // corner of its box.
    mac::MoveTo(horizontal, vertical);
    mac::DrawText(text, 0, count);
}

void FreeSubRecordHandles(Handle definitions, Handle record) {
    if (!record) return;
    // The record's own disposal walks its sub-table fields, each sub-record
    // with its sub-table's definitions, and frees the record last.
    DisposeRecord(definitions, record);
}

void ResetToolboxGlue() {
    // The state is overwritten next, and with it the only reference to an open recording.
    if (Glue().pagePicture) mac::KillPicture(Glue().pagePicture);
    Glue() = GlueState{};
}

}  // namespace shell
