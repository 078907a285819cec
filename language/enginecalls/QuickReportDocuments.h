// Quick-report document files for the printing commands: a document file
// read whole into a loaded-document record, and that record handed to the
// report printing, which the reports subsystem installs
// (QuickReportHooks; without it nothing prints).
#pragma once

#include <cstdint>

#include "platform/toolbox/Memory.h"

// The loaded-document record: 834 bytes, the two marker words first and
// the handle of the file's contents at 606.
inline constexpr int32_t kQuickReportRecordSize = 834;
inline constexpr uint16_t kQuickReportMarkA = 0x4641;
inline constexpr uint16_t kQuickReportMarkB = 0x4B45;
inline constexpr int32_t kQuickReportContentsAt = 606;

struct QuickReportHooks {
    // Prints the document's contents for the table, with or without the
    // print dialog; the contents stay the caller's.
    void (*printDocument)(int16_t table, Handle contents, bool withDialog) = nullptr;
};
void SetQuickReportHooks(const QuickReportHooks& hooks);
const QuickReportHooks& GetQuickReportHooks();

// The document file of that name (Pascal, at most 255 characters; a name
// without a folder is taken in the documents' folder) read for the table
// into a new record; false, *document 0, when it is missing or does not
// open for reading.
bool LoadQuickReportByName(const uint8_t* name, int16_t table, Handle* document);
// A loaded document (its marker words present) printed for the table and
// disposed of (*document becomes 0); any other record is left as it is.
void PrintQuickReportDocument(int16_t table, Handle* document, bool withoutDialog);
