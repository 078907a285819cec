// Quick-report document files (see QuickReportDocuments.h).
#include "language/enginecalls/QuickReportDocuments.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "language/commands/BlobCommands.h"

namespace {

// Turns a report file into one marked, handle-based record and passes its contents to an installed
// printing hook. Loading resolves the name to a path, reads the whole file into memory, copies it
// into a contents handle and stores that handle inside the record. Printing accepts a record only
// when both markers match, lends the contents to the hook, then disposes of contents and record
// together. The hook table is a function-local static, so it is ready whichever caller comes
// first.
QuickReportHooks& QuickReportHookTable() {
    static QuickReportHooks hooks;
    return hooks;
}

std::string ReportDocumentPath(const uint8_t* name) {
    // Byte 0 is the length, so the bytes 3, 'a', 'b', 'c' give "abc"; with the folder "/Docs" the
    // result is "/Docs/abc".
    const std::string text(reinterpret_cast<const char*>(name + 1), name[0]);
    if (text.empty() || text.front() == '/') return text;
    const auto folder = lang::GetDocumentFolderSource();
    std::string base = folder ? folder() : std::string();
    if (!base.empty() && base.back() != '/') base.push_back('/');
    return base + text;
}

// The file's whole contents; false when it does not open or read.
bool ReadWholeReportFile(const std::string& path, std::vector<uint8_t>* bytes) {
    const std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!file) return false;
    uint8_t chunk[65536];
    size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, file.get())) > 0) bytes->insert(bytes->end(), chunk, chunk + got);
    // A read of 0 bytes ends the loop both at end of file and on failure; only ferror tells them
    // apart.
    return std::ferror(file.get()) == 0;
}

bool MarkedReportDocument(Handle document) {
    if (document == 0 || mac::GetHandleSize(document) < kQuickReportRecordSize) return false;
    uint16_t a = 0, b = 0;
    std::memcpy(&a, mac::HandleData(document), 2);
    std::memcpy(&b, mac::HandleData(document) + 2, 2);
    return a == kQuickReportMarkA && b == kQuickReportMarkB;
}

Handle ReportContentsOf(Handle document) {
    Handle contents = 0;
    // Offset 606 is not a multiple of four, so the handle is copied out bytewise instead of read
    // through a typed pointer.
    std::memcpy(&contents, mac::HandleData(document) + kQuickReportContentsAt, sizeof contents);
    return contents;
}

}  // namespace

void SetQuickReportHooks(const QuickReportHooks& hooks) { QuickReportHookTable() = hooks; }
const QuickReportHooks& GetQuickReportHooks() { return QuickReportHookTable(); }

bool LoadQuickReportByName(const uint8_t* name, int16_t, Handle* document) {
    *document = 0;
    std::vector<uint8_t> bytes;
    if (name == nullptr || name[0] == 0 || !ReadWholeReportFile(ReportDocumentPath(name), &bytes)) return false;
    const Handle record = mac::NewHandle(kQuickReportRecordSize);
    Handle contents = 0;
    if (record != 0) mac::PtrToHand(bytes.data(), &contents, int32_t(bytes.size()));
    // An empty file may leave contents at 0 and still loads; with bytes present, 0 means the copy
    // failed.
    if (record == 0 || (contents == 0 && !bytes.empty())) {
        if (record != 0) mac::DisposeHandle(record);
        return false;
    }
    uint8_t* data = mac::HandleData(record);
    std::memset(data, 0, kQuickReportRecordSize);
    std::memcpy(data, &kQuickReportMarkA, 2);
    std::memcpy(data + 2, &kQuickReportMarkB, 2);
    std::memcpy(data + kQuickReportContentsAt, &contents, sizeof contents);
    *document = record;
    return true;
}

void PrintQuickReportDocument(int16_t table, Handle* document, bool withoutDialog) {
    if (document == nullptr || !MarkedReportDocument(*document)) return;
    const Handle contents = ReportContentsOf(*document);
    if (QuickReportHookTable().printDocument) QuickReportHookTable().printDocument(table, contents, !withoutDialog);
    // The record holds the contents handle, so freeing the record alone would leak it. Both go
    // even when no hook is installed.
    if (contents != 0) mac::DisposeHandle(contents);
    mac::DisposeHandle(*document);
    *document = 0;
}
