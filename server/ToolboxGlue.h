// The small functions the whole program calls instead of the toolbox layer:
// the standard patterns, clipboard and text scrap access, print records, chains of records, menu
// titles, the resource file opened by its ".RSR" name, script-aware text
// transliteration and lower-casing, and memory pass-throughs.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/toolbox/DrawingPatterns.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/PrintRecords.h"
#include "platform/toolbox/QuickDrawPorts.h"
#include "platform/toolbox/QuickDrawText.h"
#include "platform/toolbox/Regions.h"

namespace shell {

// --- the standard patterns of the drawing globals
const mac::Pattern* GetDarkGrayPattern();
const mac::Pattern* GetLightGrayPattern();
const mac::Pattern* GetGrayPattern();
const mac::Pattern* GetBlackPattern();
const mac::Pattern* GetWhitePattern();

// Black on white, the engine's two standard colours, on the current port.
void RestoreStandardColors();
// --- clipboard and text scrap
int32_t ClipboardDataSize(uint32_t type);  // size or a negative error
int32_t ReadClipboardData(Handle destination, uint32_t type);
bool ClipboardHasData(uint32_t type);
void ClearClipboard();
int16_t WriteClipboardData(int32_t length, uint32_t type, const void* data);
// Keeps the clipboard's change count; ClipboardChanged tells whether it
// differs from the kept one.
void SaveClipboardCount();
bool ClipboardChanged();
int16_t TextScrapToClipboard();
// The text-edit record's selection to the text scrap; a cut removes it.
void CutOrCopyText(mac::TERecord* textEdit, bool cut);

// --- print records (120 bytes in a handle)
Handle NewPrintRecord();  // zeroed; 0 when memory is short
Handle CopyToNewPrintRecord(const mac::PrintRecord& record);
void ReadPrintRecord(Handle record, mac::PrintRecord* out);  // nothing for none
void ZeroPrintRecord(mac::PrintRecord* record);
// The empty rectangle for none or a handle too short.
void GetPrintPageRect(Handle record, mac::Rect* out);
void GetPrintPaperRect(Handle record, mac::Rect* out);
// Keeps the job's idle procedure and stores procedure in its place; the
// restore stores the kept one back, and a second restore undoes the first.
void SetPrintIdleProcedure(Handle record, uint32_t procedure);
void RestorePrintIdleProcedure(Handle record);
// An independent copy (the layer fixes the source up after the copy), or 0.
Handle DuplicatePrintRecord(Handle record);
// The layer's print record of one of ours: the same record on this platform.
Handle LayerPrintRecord(Handle record);
// Clears the variable; a record that was there goes to the layer's release
// and is freed.
void DisposeHandleAndClear(Handle* recordVariable);
// The print method ("PRINTING" "Method" of the debug options): methods 2
// and 3 record every page as a picture before it reaches the printer.
void SetPrintMethod(int16_t method);
int16_t GetPrintMethod();
// The printing port of a document, remembered until it is closed.
mac::PrintPort* OpenPrintDocument(Handle record, mac::PrintPort* port, void* buffer);
void ClosePrintDocument(mac::PrintPort* port);
// A frame of null: the port's rectangle.
void BeginPrintPage(mac::PrintPort* port, const mac::Rect* frame);
void EndPrintPage(mac::PrintPort* port);
// --- ports and drawing
mac::GrafPort* PortFromWindow(mac::GrafPort* window);
// A cleared port record, opened (and current); null when memory is short.
mac::GrafPort* NewPortRecord(mac::GrafPort** portOut);
// Closes and frees the port record and clears the variable.
void DisposePortRecord(mac::GrafPort** portVariable);
// The frame after the picture's size word; nothing for no picture or out.
void GetPictureFrame(mac::PicHandle picture, mac::Rect* out);
void InvertRectangle(const mac::Rect& rect);
void DrawTextAt(const uint8_t* text, int16_t count, int16_t horizontal, int16_t vertical);

// --- chains: records whose first field points to the next record
struct ChainLink {
    ChainLink* next;
};
// Walks stop after this many records: a longer (or looping) chain is damaged.
inline constexpr int32_t kMaxChainElements = 65535;
// *countOut = the records of the chain (0 for none); 0, or -50 (count 0) for
// a chain longer than kMaxChainElements.
int16_t CountChainElements(const ChainLink* first, int32_t* countOut);
// The index-th record (1-based); -50 for no chain, an index below 1, one past
// the end or past kMaxChainElements.
int16_t GetChainElement(const ChainLink* first, int32_t index, ChainLink** elementOut);

// --- menus
// Replaces the Pascal string title of a menu record, moving its items; -50
// for no menu or a record too short to hold its title, a memory error when
// the record cannot grow.
int16_t SetMenuTitle(Handle menu, const uint8_t* title);

// --- windows
// The layer's part code of the window under a global point.
int16_t FindWindowAtPoint(mac::Point point, uint32_t* windowOut);

// --- resource files

// The file of the name (its first 63 characters) with the extension "RSR".
int16_t OpenResFileWithRsrExtension(std::string_view path);

// --- text and memory
// Scripts -1 and -2 go to the layer's transliteration; any other answers -2500.
int16_t TransliterateScriptText(Handle source, Handle destination, int16_t target, int32_t sourceMask, int16_t script);
void LowerCaseTextInPlace(uint8_t* text, int16_t length, int16_t script);
int16_t DisposeHandleWithError(Handle handle);
Ptr NewNonRelocatableBlock(int32_t size);
void DisposeNonRelocatableBlock(Ptr block);
// --- records
// Frees the record with every sub-record it keeps for its sub-table fields
// (the definitions' field list tells them); nothing for no record.
void FreeSubRecordHandles(Handle definitions, Handle record);

// The kept clipboard count and idle procedures back to their state at load.
void ResetToolboxGlue();

}  // namespace shell
