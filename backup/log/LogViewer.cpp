// The log viewer's model (see LogViewer.h).
#include "backup/log/LogViewer.h"

#include <cstdio>

#include "platform/toolbox/Calendar.h"

namespace backup {
namespace {

// Turns a log file into table rows: the model maps a row to an operation number, the reader seeks
// its parser to that operation, and the cell text is formatted from the entry found there. Opening
// must come first, since the scan it runs builds the index and sets the range of operations that
// later lookups are checked against. The reader holds a single current entry, so each lookup
// overwrites the one before. Display names come from process-wide hooks, with plain numbers as the
// fallback.
constexpr int16_t kKindNamesList = 3039;
constexpr int16_t kColumnTitlesList = 3040;

LogViewerHooks& ViewerHooks() {
    static LogViewerHooks hooks;
    return hooks;
}

std::string ListText(int16_t list, int16_t item) {
    if (ViewerHooks().listText) return ViewerHooks().listText(list, item);
    return std::to_string(item);
}

std::string TwoDigits(int v) {
    char text[8];
    std::snprintf(text, sizeof text, "%02d", v);
    return text;
}

}  // namespace

// Replaces the whole set, so a hook left null in the new one goes back to its fallback.
void SetLogViewerHooks(const LogViewerHooks& hooks) { ViewerHooks() = hooks; }
const LogViewerHooks& GetLogViewerHooks() { return ViewerHooks(); }

xBackupError xBackupLogReader::Open(const std::string& path) {
    fParser = std::make_unique<xBackupLogParser>(path);
    xBackupError error = fParser->Open();
    if (error.Code() != 0) {
        // An empty range makes the lookup by operation refuse every number, although the parser
        // object stays in place.
        fStart = fLast = 0;
        return error;
    }
    fStart = fParser->FileHeader().StartMark();
    fLast = fParser->FileHeader().LastMark();
    // Start mark 1000 and last mark 1300 with only 250 operations read gives a last operation of
    // 1250, hence 250 rows.
    error = fParser->Scan(true);
    // Operations beyond what the file holds whole are not shown.
    fLast = std::min(fLast, fStart + fParser->OperationsRead());
    if (fLast < fStart) fLast = fStart;
    return error;
}

const LogEntryHeader* xBackupLogReader::GetEntryHeader(int64_t operation) {
    // The start mark itself is no operation: with start 1000, the first valid number is 1001.
    if (!fParser || operation <= fStart || operation > fLast) return nullptr;
    // The seek answers with a count from the start of the file, so operation 1005 after mark 1000
    // must give 5. The returned pointer refers to the parser's own entry and changes with the next
    // seek.
    if (fParser->SeekToOperation(operation) != operation - fStart) return nullptr;
    return &fParser->Entry();
}

// Seeks again even if the entry was just fetched; the span points into the parser's storage and
// lasts until its next read or move.
std::span<const uint8_t> xBackupLogReader::GetData(int64_t operation) {
    if (GetEntryHeader(operation) == nullptr) return {};
    return fParser->Data();
}

void xBackupLogReader::GetOpenTransactionsAt(int64_t operation, std::vector<xBackupTrans>* list) {
    list->clear();
    if (!fParser) return;
    fParser->SeekToLastStructure();
    fParser->GetOpenTransactions(operation, list);
}

LogViewerModel::LogViewerModel(bool backupExists) : fBackupExists(backupExists) {
    for (int16_t kind = kColumnOperation; kind <= kColumnTime; ++kind) fColumns.push_back({kind, 0, 0});
}

xBackupError LogViewerModel::Open(const std::string& path) {
    const xBackupError error = fReader.Open(path);
    // Transactions that fail to pair up leave the operations readable, so that error still shows
    // rows; other errors show none.
    fRows = error.Code() == 0 || error.Code() == kLogErrTransactions ? fReader.GetOperationCount() : 0;
    fSelected = 0;
    return error;
}

std::string LogViewerModel::ColumnTitle(size_t column) const {
    if (column >= fColumns.size()) return {};
    return ListText(kColumnTitlesList, fColumns[column].kind);
}

// Every cell does its own seek, so drawing a row of five columns seeks five times, and a filled
// field cell seeks twice.
std::string LogViewerModel::CellText(size_t column, int64_t row) {
    if (column >= fColumns.size() || row < 1 || row > fRows) return {};
    const int64_t operation = fReader.GetStartMark() + row;
    const LogEntryHeader* e = fReader.GetEntryHeader(operation);
    if (e == nullptr) return {};
    const LogViewerHooks& hooks = ViewerHooks();
    const xBackupColumn& c = fColumns[column];
    switch (c.kind) {
        case kColumnOperation: return ListText(kKindNamesList, e->kind);
        case kColumnTable:
            if (e->tableNumber == 0) return {};
            return hooks.tableName ? hooks.tableName(int16_t(e->tableNumber)) : std::to_string(e->tableNumber);
        case kColumnUser: return hooks.userName ? hooks.userName(int16_t(e->userNumber)) : std::to_string(e->userNumber);
        case kColumnDate: {
            const mac::DateTimeRecord d = mac::SecondsToDate(e->time);
            return std::to_string(d.year) + "-" + TwoDigits(d.month) + "-" + TwoDigits(d.day);
        }
        case kColumnTime: {
            const mac::DateTimeRecord d = mac::SecondsToDate(e->time);
            return TwoDigits(d.hour) + ":" + TwoDigits(d.minute) + ":" + TwoDigits(d.second);
        }
        case kColumnProcess: return std::to_string(e->processNumber);
        case kColumnRecord: return std::to_string(e->recordNumber);
        case kColumnSize: return std::to_string(e->dataLength);
        case kColumnField: {
            // A value only for a save of the column's table: a deletion has
            // no image.
            const bool save = e->kind == kLogNewRecord || e->kind == kLogModifiedRecord;
            // The column stores its table signed and the entry unsigned: table 40000 is held as
            // -25536 and only matches once converted back.
            if (c.field == 0 || !save || e->tableNumber != uint16_t(c.table) || hooks.fieldValue == nullptr) return {};
            // Copied before the data is fetched, because that seek refills the entry e points at.
            const int16_t table = int16_t(e->tableNumber);
            return hooks.fieldValue(table, c.field, fReader.GetData(operation));
        }
        default: return {};
    }
}

// A row out of range clears the selection instead of keeping the old one.
void LogViewerModel::SelectRow(int64_t row) { fSelected = row >= 0 && row <= fRows ? row : 0; }

int64_t LogViewerModel::GetSelectedOperation() const {
    return fSelected == 0 ? 0 : fReader.GetStartMark() + fSelected;
}

// With table and field 0 its cells stay blank until both are chosen.
void LogViewerModel::AppendFieldColumn() { fColumns.push_back({kColumnField, 0, 0}); }

void LogViewerModel::RemoveColumn(size_t column) {
    if (column < fColumns.size()) fColumns.erase(fColumns.begin() + long(column));
}

// Resets table and field too, so a field column's choice is lost.
void LogViewerModel::ReplaceColumn(size_t column, int16_t kind) {
    if (column < fColumns.size() && kind >= kColumnOperation && kind < kColumnField) fColumns[column] = {kind, 0, 0};
}

void LogViewerModel::SetColumnField(size_t column, int16_t table, int16_t field) {
    if (column >= fColumns.size() || fColumns[column].kind != kColumnField || table == 0 || field == 0) return;
    fColumns[column].table = table;
    fColumns[column].field = field;
}

}  // namespace backup
