// Opening a database of 255 tables with 5,000 indexed fields bound to as
// many index entries (definitions loaded, relation targets marked, the
// indexes reconciled, settings, the built-in packages and twenty ELF
// plug-ins loaded and initialised from bundles in the application's
// "Plugins"); its yardstick, SQLite 3 opening a file of 255 tables and
// 5,000 indexes and preparing a statement, is BM_SqliteOpen255Tables
// (DataFileBench.cpp). The structure and the bundles are made once, on
// disk; each closing releases the packages as the quit does.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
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
#include "tests/support/BuildTree.h"
#include "tests/support/StringLists.h"

namespace {

constexpr int16_t kOpenTables = 255;
constexpr int32_t kOpenIndexes = 5000;
constexpr int16_t kOpenPlugins = 20;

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

// "T12", "F3": written through a buffer, as GCC 12 at -O3 takes the
// concatenation of a literal and a number for an overlapping copy.
std::vector<uint8_t> NumberedName(char letter, int32_t n) {
    char text[16];
    const int length = std::snprintf(text, sizeof text, "%c%d", letter, int(n));
    return BenchName(std::string(text, size_t(std::max(length, 0))));
}

// The structure: tables of 20 fields (the last tables 19), every field
// indexed, and the index entries that name them.
std::string& PluginsFolder() {
    static std::string folder;
    return folder;
}

void AddPluginResource(mac::ResType type, int16_t id, const std::vector<uint8_t>& bytes, const uint8_t* name) {
    Handle h = 0;
    mac::PtrToHand(bytes.data(), &h, int32_t(bytes.size()));
    mac::AddResourceToFile(h, type, id, name);
}

// Bundle <folder>/P<n>.bundle: Contents/Linux/P<n>.q7x (the plug-in) and its
// resource file with the 'QBNX' of package id 15000 + n and two commands.
bool MakePluginBundle(const std::string& folder, int16_t n) {
    const std::string name = "P" + std::to_string(n);
    const std::string contents = folder + "/" + name + ".bundle/Contents/Linux";
    std::error_code ec;
    std::filesystem::create_directories(contents, ec);
    std::filesystem::copy_file(test_support::InBuild(Q7_BENCH_PACK), contents + "/" + name + ".q7x",
                               std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) return false;
    const std::string resources = contents + "/" + name + ".rsr";
    mac::CreateResourceFile(resources);
    const int16_t saved = mac::CurResFile();
    const int16_t ref = mac::OpenResourceFile(resources);
    if (ref == -1) return false;
    mac::UseResFile(ref);
    const int16_t id = int16_t(packages::kFirstNamedPackageId + n);
    std::vector<uint8_t> qbnx(10, 0);
    std::memcpy(qbnx.data() + 8, &id, 2);
    const std::vector<uint8_t> title = BenchName(name);
    AddPluginResource(mac::FourCharCode("QBNX"), id, qbnx, title.data());
    const std::string first = name + "Bump(&L)", second = name + "Length(&S):L";
    AddPluginResource(mac::FourCharCode("STR#"), id, test_support::StringListBytes({first, second}), nullptr);
    mac::CloseResourceFile(ref);
    mac::UseResFile(saved);
    return true;
}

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
        if (structure::CreateTableDefinition(ref, NumberedName('T', t).data(), false, true, 10, 10,
                                             &table) != 0)
            return false;
        const int16_t fields = int16_t(indexes + 20 * (kOpenTables - t + 1) > kOpenIndexes ? 19 : 20);
        for (int16_t f = 1; f <= fields && indexes < kOpenIndexes; ++f, ++indexes) {
            int16_t field = 0;
            if (structure::AddFieldDefinition(ref, NumberedName('F', f).data(), table, 0,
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
    // Beside the program, not in the database's folder, whose code is not loaded.
    OpenBenchFolder program("openbenchapp");
    PluginsFolder() = program.Join("Plugins");
    for (int16_t n = 1; n <= kOpenPlugins; ++n) {
        if (!MakePluginBundle(PluginsFolder(), n)) {
            state.SkipWithError("the plug-ins could not be made");
            return;
        }
    }
    packages::PluginLoaderHooks plugins;
    plugins.pluginFolder = [](int16_t kind) {
        return kind == packages::kApplicationPluginsKind ? PluginsFolder() : std::string();
    };
    packages::SetPluginLoaderHooks(plugins);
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
        if (packages::PackageCount() < kOpenPlugins) {
            state.SkipWithError("the plug-ins did not load");
            break;
        }
        packages::ReleasePackages();
        opening::CloseOpenedDatabase();
    }
    packages::ResetPackageTable();
    packages::ResetPluginLoader();
    opening::ResetOpening();
    ClearIndexTable();
    ShutdownPseudoResManager();
    mac::ResetResourceManager();
}
BENCHMARK(BM_OpenDatabase255Tables)->Unit(benchmark::kMillisecond);

}  // namespace
