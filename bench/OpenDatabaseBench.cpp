// Opening a database of 255 tables with 5,000 indexed fields bound to as
// many index entries (definitions loaded, relation targets marked, the
// indexes reconciled, settings and the built-in packages); its yardstick,
// SQLite 3 opening a file of 255 tables and 5,000 indexes and preparing a
// statement, is BM_SqliteOpen255Tables (DataFileBench.cpp). The structure
// is made once, on disk.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "database/open/SettingResources.h"
#include "database/opening/OpenDatabase.h"
#include "database/opening/StructureLoading.h"
#include "database/packages/PackageTable.h"
#include "database/packages/PluginLoader.h"
#include "database/structure/TableDefinitions.h"
#include "engine/index/IndexAccess.h"
#include "engine/resources/PseudoResManager.h"
#include "platform/toolbox/FourCharCode.h"
#include "platform/toolbox/Resources.h"

namespace {

constexpr int16_t kOpenTables = 255;
constexpr int32_t kOpenIndexes = 5000;

struct OpenBenchFolder {
    std::string path;
    explicit OpenBenchFolder(const char* prefix) {
        std::string pattern = std::string("/tmp/q7-") + prefix + "-XXXXXX";
        if (mkdtemp(pattern.data()) != nullptr) path = pattern;
    }
    ~OpenBenchFolder() {
        std::error_code ignored;
        if (!path.empty()) std::filesystem::remove_all(path, ignored);
    }
    std::string Join(const char* name) const { return path + "/" + name; }
};

std::vector<uint8_t> BenchName(const std::string& s) {
    std::vector<uint8_t> p(s.size() + 1);
    p[0] = uint8_t(s.size());
    std::memcpy(p.data() + 1, s.data(), s.size());
    return p;
}

// The structure: tables of 20 fields (the last tables 19), every field
// indexed, and the index entries that name them.
bool MakeStructure(const std::string& path) {
    const int16_t ref = PseudoCreateResFileAt(path.c_str(), mac::FourCharCode("BAS5"), mac::FourCharCode("Q7>6"));
    if (ref <= 0) return false;
    PseudoUseResFile(ref);
    SetStructureFile(FindPseudoFileByRef(ref));
    std::vector<uint8_t> header(78, 0);
    header[4] = uint8_t(opening::kCurrentStructureVersion);
    const int16_t signature = opening::kStructureSignature;
    std::memcpy(header.data() + 10, &signature, 2);
    openfolders::WriteSetting(mac::FourCharCode("PRQ7"), 0, header);
    openfolders::WriteSetting(mac::FourCharCode("WNQ7"), 0, {});
    openfolders::WriteSetting(mac::FourCharCode("TPQ7"), 0, {});
    openfolders::WriteSetting(mac::FourCharCode("LIBA"), 0, {0, 0});
    int32_t indexes = 0;
    for (int16_t t = 1; t <= kOpenTables; ++t) {
        int16_t table = 0;
        if (structure::CreateTableDefinition(ref, BenchName("T" + std::to_string(t)).data(), false, true, 10, 10,
                                             &table) != 0)
            return false;
        const int16_t fields = int16_t(indexes + 20 * (kOpenTables - t + 1) > kOpenIndexes ? 19 : 20);
        for (int16_t f = 1; f <= fields && indexes < kOpenIndexes; ++f, ++indexes) {
            int16_t field = 0;
            if (structure::AddFieldDefinition(ref, BenchName("F" + std::to_string(f)).data(), table, 0,
                                              uint8_t(FieldType::longInteger), 0, kFieldIndexed, &field) != 0)
                return false;
            IndexFieldPath entry;
            entry.words[0] = field;
            entry.words[1] = table;
            AddIndexEntry(uint8_t(FieldType::longInteger), 0, entry);
        }
    }
    SetStructureFile(nullptr);
    PseudoCloseResFile(ref, true);
    return true;
}

void BM_OpenDatabase255Tables(benchmark::State& state) {
    OpenBenchFolder folder("openbench");
    InitPseudoResManager();
    ClearIndexTable();
    const std::string path = folder.Join("Bench.4DB");
    if (!MakeStructure(path)) {
        state.SkipWithError("the structure could not be made");
        return;
    }
    opening::OpenDatabaseHooks hooks;
    hooks.openDataFile = [](const std::string&, bool*, int16_t*) { return int16_t(0); };
    opening::SetOpenDatabaseHooks(hooks);
    opening::StructureLoadHooks load;
    load.buildIndex = [](const IndexFieldPath&) {};
    packages::PackageHooks packageHooks;
    packageHooks.databaseOpen = opening::IsDatabaseOpen;
    packages::SetPackageHooks(packageHooks);
    for (auto _ : state) {
        opening::SetStructureLoadHooks(load);
        if (opening::OpenDatabase(path) != 0) {
            state.SkipWithError("the database did not open");
            break;
        }
        opening::CloseOpenedDatabase();
        packages::ResetPackageTable();
        packages::ResetPluginLoader();
    }
    opening::ResetOpening();
    ClearIndexTable();
    ShutdownPseudoResManager();
    mac::ResetResourceManager();
}
BENCHMARK(BM_OpenDatabase255Tables)->Unit(benchmark::kMillisecond);

}  // namespace
