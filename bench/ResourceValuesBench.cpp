// One-value settings in a structure file on disk beside SQLite 3 holding the
// same setting as one row of a settings table: a write that reaches the disk
// before it answers (SQLite: synchronous FULL, one transaction per update)
// and a read of the value.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "engine/core/ResourceValues.h"
#include "engine/resources/PseudoResManager.h"
#include "platform/toolbox/FourCharCode.h"

namespace {

constexpr mac::ResType kSettingType = mac::FourCharCode("TEST");
constexpr int16_t kSettingId = -5;

// A fresh folder on disk for one benchmark's files, removed afterwards
// (another bench file of the same unity batch has its own TempFolder).
struct SettingsBenchFolder {
    std::string path;
    explicit SettingsBenchFolder(const char* prefix) {
        std::string pattern = std::string("/tmp/q7-") + prefix + "-XXXXXX";
        if (mkdtemp(pattern.data()) != nullptr) path = pattern;
    }
    ~SettingsBenchFolder() {
        std::error_code ignored;
        if (!path.empty()) std::filesystem::remove_all(path, ignored);
    }
    std::string Join(const char* name) const { return path + "/" + name; }
};

// A structure file of its own, with the setting and a few neighbours.
struct StructureForSettings {
    SettingsBenchFolder folder{"valuesbench"};
    int16_t ref = 0;
    StructureForSettings() {
        InitPseudoResManager();
        const std::string path = folder.Join("bench.Q7B");
        ref = PseudoCreateResFileAt(path.c_str(), mac::FourCharCode("BAS5"), mac::FourCharCode("Q7>6"));
        PseudoUseResFile(ref);
        for (int16_t id = -1; id >= -20; --id) WriteResourceLong(kSettingType, id, id);
    }
    ~StructureForSettings() {
        PseudoCloseResFile(ref, true);
        ShutdownPseudoResManager();
    }
};

// The same settings as rows (type, id, value) of a table.
struct SqliteSettings {
    SettingsBenchFolder folder{"valuessqlite"};
    sqlite3* db = nullptr;
    sqlite3_stmt* update = nullptr;
    sqlite3_stmt* select = nullptr;
    SqliteSettings() {
        sqlite3_open(folder.Join("bench.db").c_str(), &db);
        sqlite3_exec(db, "PRAGMA synchronous=FULL;", nullptr, nullptr, nullptr);
        sqlite3_exec(db, "CREATE TABLE settings(type INTEGER, id INTEGER, value INTEGER, PRIMARY KEY(type, id));",
                     nullptr, nullptr, nullptr);
        sqlite3_exec(db, "BEGIN;", nullptr, nullptr, nullptr);
        for (int id = -1; id >= -20; --id) {
            const std::string row = "INSERT INTO settings VALUES(" + std::to_string(kSettingType) + "," +
                                    std::to_string(id) + "," + std::to_string(id) + ");";
            sqlite3_exec(db, row.c_str(), nullptr, nullptr, nullptr);
        }
        sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr);
        sqlite3_prepare_v2(db, "UPDATE settings SET value = ?1 WHERE type = ?2 AND id = ?3;", -1, &update, nullptr);
        sqlite3_prepare_v2(db, "SELECT value FROM settings WHERE type = ?1 AND id = ?2;", -1, &select, nullptr);
    }
    ~SqliteSettings() {
        sqlite3_finalize(update);
        sqlite3_finalize(select);
        sqlite3_close(db);
    }
};

void BM_WriteResourceLongToStructure(benchmark::State& state) {
    StructureForSettings structure;
    int32_t value = 0;
    for (auto _ : state) {
        if (WriteResourceLong(kSettingType, kSettingId, ++value) != 0) state.SkipWithError("write failed");
    }
}
BENCHMARK(BM_WriteResourceLongToStructure)->UseRealTime();

void BM_SqliteUpdateSettingRow(benchmark::State& state) {
    SqliteSettings settings;
    int32_t value = 0;
    for (auto _ : state) {
        sqlite3_bind_int(settings.update, 1, ++value);
        sqlite3_bind_int64(settings.update, 2, kSettingType);
        sqlite3_bind_int(settings.update, 3, kSettingId);
        if (sqlite3_step(settings.update) != SQLITE_DONE) state.SkipWithError("update failed");
        sqlite3_reset(settings.update);
    }
}
BENCHMARK(BM_SqliteUpdateSettingRow)->UseRealTime();

void BM_ReadResourceLongFromStructure(benchmark::State& state) {
    StructureForSettings structure;
    WriteResourceLong(kSettingType, kSettingId, 42);
    for (auto _ : state) benchmark::DoNotOptimize(ReadResourceLong(kSettingType, kSettingId, 0));
}
BENCHMARK(BM_ReadResourceLongFromStructure);

void BM_SqliteReadSettingRow(benchmark::State& state) {
    SqliteSettings settings;
    for (auto _ : state) {
        sqlite3_bind_int64(settings.select, 1, kSettingType);
        sqlite3_bind_int(settings.select, 2, kSettingId);
        if (sqlite3_step(settings.select) == SQLITE_ROW)
            benchmark::DoNotOptimize(sqlite3_column_int(settings.select, 0));
        sqlite3_reset(settings.select);
    }
}
BENCHMARK(BM_SqliteReadSettingRow);

}  // namespace
