// The log viewer as a model that the dialog draws and tests drive without
// widgets: the operations of a log, one row each (row n is the operation
// start mark + n), in columns the user adds, removes and replaces from the
// header's menus, a selected row, and whether "b_Integrate" may be used.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "backup/log/LogParser.h"

namespace backup {

// A log read by operation number.
class xBackupLogReader {
public:
    // Error 208 without a file; else the parser's open or scan error.
    xBackupError Open(const std::string& path);
    int64_t GetStartMark() const { return fStart; }
    int64_t GetOperationCount() const { return fLast - fStart; }
    // The entry of an operation (null outside the log).
    const LogEntryHeader* GetEntryHeader(int64_t operation);
    std::span<const uint8_t> GetData(int64_t operation);
    void GetOpenTransactionsAt(int64_t operation, std::vector<xBackupTrans>* list);
    bool PassedStructure() const { return fParser && fParser->PassedStructure(); }

private:
    std::unique_ptr<xBackupLogParser> fParser;
    int64_t fStart = 0;
    int64_t fLast = 0;
};

// Column kinds: 1 operation, 2 table, 3 user, 4 date, 5 time, 6 process,
// 7 record, 8 size, 9 a field of a table.
enum LogColumnKind : int16_t {
    kColumnOperation = 1,
    kColumnTable = 2,
    kColumnUser = 3,
    kColumnDate = 4,
    kColumnTime = 5,
    kColumnProcess = 6,
    kColumnRecord = 7,
    kColumnSize = 8,
    kColumnField = 9,
};

struct xBackupColumn {
    int16_t kind = kColumnOperation;
    int16_t table = 0;  // kind 9 only
    int16_t field = 0;
};

// The texts the viewer shows that come from the engine's resources and
// the structure; a missing entry shows the number.
struct LogViewerHooks {
    // 'STR#' list item (3039 entry kinds, 3040 column titles).
    std::string (*listText)(int16_t list, int16_t item) = nullptr;
    std::string (*tableName)(int16_t table) = nullptr;
    std::string (*userName)(int16_t user) = nullptr;
    // A field's value in a record image, as text.
    std::string (*fieldValue)(int16_t table, int16_t field, std::span<const uint8_t> image) = nullptr;
};
void SetLogViewerHooks(const LogViewerHooks& hooks);
const LogViewerHooks& GetLogViewerHooks();

class LogViewerModel {
public:
    // Kinds 1 to 5 first; backupExists: the last backup archive is there.
    explicit LogViewerModel(bool backupExists);
    xBackupError Open(const std::string& path);

    int64_t RowCount() const { return fRows; }
    const std::vector<xBackupColumn>& Columns() const { return fColumns; }
    std::string ColumnTitle(size_t column) const;
    // Rows from 1; empty beyond the operations.
    std::string CellText(size_t column, int64_t row);

    // 0 clears the selection.
    void SelectRow(int64_t row);
    int64_t SelectedRow() const { return fSelected; }
    // start mark + selected row, 0 without a selection.
    int64_t GetSelectedOperation() const;
    bool IntegrateEnabled() const { return fSelected != 0 && fBackupExists; }

    // The header menu: a new field column, the clicked one removed, the
    // clicked one replaced by a simple column of a kind (1 to 8).
    void AppendFieldColumn();
    void RemoveColumn(size_t column);
    void ReplaceColumn(size_t column, int16_t kind);
    // The chooser of a field column's table and field.
    void SetColumnField(size_t column, int16_t table, int16_t field);

private:
    xBackupLogReader fReader;
    std::vector<xBackupColumn> fColumns;
    int64_t fRows = 0;
    int64_t fSelected = 0;
    bool fBackupExists = false;
};

}  // namespace backup
