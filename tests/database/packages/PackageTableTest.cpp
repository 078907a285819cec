// The package table: the initialisation block and what answers to it make
// of a package, the order and the receivers of event selectors, growth of
// the table, command declarations and themes, the copy sent to clients.
#include "database/packages/PackageTable.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include <cstdlib>

#include "language/values/CommandLookups.h"
#include "platform/toolbox/FourCharCode.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"
#include "tests/support/PascalStrings.h"

// The plug-ins' entry, as their own declaration names it.
extern "C" void Q7ExecuteEngineCall(uint32_t callId, int16_t selector, void* block);

using namespace packages;

namespace {

struct Call {
    int16_t package;
    int32_t selector;
};
std::vector<Call> gCalls;
PackageInitBlock gLastInit{};
uint32_t gWrittenVersion = 0x660;
int32_t gInitAnswer = 0;
int32_t gAlertList = 0, gAlertItem = 0;
std::string gAlertDetail;
bool gOpen = true;

template <int16_t N>
void Entry(int32_t selector, void* params, void**, int32_t* answer) {
    gCalls.push_back({N, selector});
    if (selector == kSelectorInit) {
        std::memcpy(&gLastInit, params, sizeof gLastInit);
        std::memcpy(static_cast<uint8_t*>(params) + 16, &gWrittenVersion, 4);
        *answer = gInitAnswer;
    }
}

void EngineCall(int16_t, void*) {}

// The executor plug-ins reach: which of two was called, with what.
std::vector<std::pair<char, int16_t>> gEngineCalls;
template <char N>
void CountedEngineCall(int16_t selector, void*) {
    gEngineCalls.emplace_back(N, selector);
}

class PackageTableTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetPackageTable();
        gCalls.clear();
        gWrittenVersion = 0x660;
        gInitAnswer = 0;
        gAlertList = gAlertItem = 0;
        gOpen = true;
        PackageHooks hooks;
        hooks.databaseOpen = [] { return gOpen; };
        hooks.alertsOn = [] { return true; };
        hooks.alert = [](int16_t list, int16_t item, const std::string& detail, int32_t) {
            gAlertList = list;
            gAlertItem = item;
            gAlertDetail = detail;
        };
        hooks.engineCall = EngineCall;
        SetPackageHooks(hooks);
    }
    void TearDown() override { ResetPackageTable(); }

    static int16_t Add(const std::string& name, int16_t id, PackageEntryFunction* entry) {
        const auto pname = test_support::Pascal(name);
        uint8_t reference[262] = {};
        return AddPackage(pname.data(), reference, -1, id, uint16_t(id), 0, 0, 3, 0, RegisterPackageEntry(entry), 2, 2,
                          0);
    }
};

TEST_F(PackageTableTest, InitialisationBlockAndInterfaceVersions) {
    const int16_t a = Add("A", 100, Entry<1>);
    EXPECT_EQ(CallPackages(kSelectorInit, 0), 0);
    EXPECT_EQ(gLastInit.version, 0xF0010808u);
    EXPECT_EQ(gLastInit.size, 20u);
    EXPECT_EQ(gLastInit.three, 3u);
    EXPECT_EQ(gLastInit.engineCall, EngineCallId());
    EXPECT_NE(EngineCallId(), 0u);
    EXPECT_TRUE(GetPackage(a)->api600 && GetPackage(a)->api650 && GetPackage(a)->api660);
    EXPECT_EQ(GetPackage(a)->called, 1);

    const int16_t b = Add("B", 101, Entry<2>);
    gWrittenVersion = 0x640;
    CallPackages(kSelectorInit, b);
    EXPECT_TRUE(GetPackage(b)->api600);
    EXPECT_FALSE(GetPackage(b)->api650);
    gCalls.clear();
    CallPackages(kSelectorProcessStart, 0);
    ASSERT_EQ(gCalls.size(), 1u);  // the 0x640 package gets no -3
    EXPECT_EQ(gCalls[0].package, 1);
}

// The entry plug-ins call reaches the executor by the id the table gave
// it, and by no other: not by an id given before the executor was changed,
// not by 0, not once the table is reset.
TEST_F(PackageTableTest, PluginsReachTheExecutorByItsCurrentIdAlone) {
    gEngineCalls.clear();
    PackageHooks hooks = GetPackageHooks();
    hooks.engineCall = CountedEngineCall<'a'>;
    SetPackageHooks(hooks);
    const uint32_t first = EngineCallId();
    uint8_t block[400] = {};
    Q7ExecuteEngineCall(first, -19, block);
    hooks.engineCall = CountedEngineCall<'b'>;
    SetPackageHooks(hooks);
    const uint32_t second = EngineCallId();
    EXPECT_NE(second, first);
    Q7ExecuteEngineCall(first, -20, block);
    Q7ExecuteEngineCall(0, -21, block);
    Q7ExecuteEngineCall(second, -22, block);
    ResetPackageTable();
    Q7ExecuteEngineCall(second, -23, block);
    Q7ExecuteEngineCall(0, -24, block);
    const std::vector<std::pair<char, int16_t>> expected = {{'a', -19}, {'b', -22}};
    EXPECT_EQ(gEngineCalls, expected);
}

TEST_F(PackageTableTest, TeardownGoesBackwardsAndMemoryRequestsReachOnlyUninitialised) {
    Add("A", 100, Entry<1>);
    Add("B", 101, Entry<2>);
    const int16_t c = Add("C", 102, Entry<3>);
    CallPackages(kSelectorInit, 0);
    gInitAnswer = 1022;
    CallPackages(kSelectorInit, c);
    EXPECT_EQ(GetPackage(c)->normalInit, 0);
    EXPECT_EQ(GetPackage(1)->normalInit, 1);

    gCalls.clear();
    CallPackages(kSelectorTeardown, 0);
    ASSERT_EQ(gCalls.size(), 3u);
    EXPECT_EQ(gCalls[0].package, 3);
    EXPECT_EQ(gCalls[1].package, 2);
    EXPECT_EQ(gCalls[2].package, 1);

    gCalls.clear();
    CallPackages(kSelectorFreeMemory, 0);
    ASSERT_EQ(gCalls.size(), 1u);
    EXPECT_EQ(gCalls[0].package, 3);
}

// The quit's release tears every package down, last first, and empties the
// tables; the hooks stay, so the next opening registers the same packages
// once, not on top of the last opening's.
TEST_F(PackageTableTest, TheReleaseTearsDownAndEmptiesTheTables) {
    Add("A", 100, Entry<1>);
    Add("B", 101, Entry<2>);
    CallPackages(kSelectorInit, 0);
    gCalls.clear();
    ReleasePackages();
    ASSERT_EQ(gCalls.size(), 2u);
    EXPECT_EQ(gCalls[0].selector, kSelectorTeardown);
    EXPECT_EQ(gCalls[0].package, 2);
    EXPECT_EQ(gCalls[1].package, 1);
    EXPECT_EQ(PackageCount(), 0);
    EXPECT_EQ(PluginCommandCount(), 0);
    Add("A", 100, Entry<1>);
    gCalls.clear();
    CallPackages(kSelectorInit, 0);
    ASSERT_EQ(gCalls.size(), 1u);
    EXPECT_EQ(gLastInit.engineCall, EngineCallId()) << "the engine call is registered again";
    gOpen = false;
    gCalls.clear();
    CallPackages(kSelectorTeardown, 0);
    EXPECT_TRUE(gCalls.empty()) << "the database-open hook stayed";
}

TEST_F(PackageTableTest, WithoutADatabaseOnlyAnAddressedPackageIsCalled) {
    Add("A", 100, Entry<1>);
    CallPackages(kSelectorInit, 0);
    gOpen = false;
    gCalls.clear();
    EXPECT_EQ(CallPackages(kSelectorTeardown, 0), 0);
    EXPECT_TRUE(gCalls.empty());
    CallPackages(kSelectorTeardown, 1);
    EXPECT_EQ(gCalls.size(), 1u);
}

TEST_F(PackageTableTest, AnEleventhPackageMovesTheTableToTwentyEntries) {
    for (int16_t i = 1; i <= 10; ++i) Add("P" + std::to_string(i), int16_t(100 + i), Entry<1>);
    EXPECT_EQ(PackageCapacity(), 10);
    std::vector<uint8_t> before(size_t(10) * kPackageEntrySize);
    std::memcpy(before.data(), GetPackage(1), before.size());
    EXPECT_EQ(Add("P11", 111, Entry<1>), 11);
    EXPECT_EQ(PackageCapacity(), 20);
    EXPECT_EQ(std::memcmp(before.data(), GetPackage(1), before.size()), 0);
    EXPECT_EQ(GetPackage(11)->packageId, 111);
}

TEST_F(PackageTableTest, DeclarationsGiveNamesKindsAndResults) {
    const int16_t p = Add("P", 100, Entry<1>);
    struct Case {
        const char* text;
        const char* name;
        uint8_t marked, underscore;
        uint16_t parameters;
        uint8_t firstKind, result;
        int32_t alertItem;
    };
    const Case cases[] = {
        {"Plain", "Plain", 0, 0, 0, 0, 0, 0},
        {"_Hidden", "_Hidden", 1, 1, 0, 0, 0, 0},
        {"%Area", "%Area", 1, 0, 0, 0, 0, 0},
        {"_Foo(&L)", "_Foo", 0, 1, 1, 2, 0, 0},
        {"Bar(&Q):L", "Bar", 0, 0, 0, 0, 2, kBadParameterItem},
        {"Len(&s;&R):I", "Len", 0, 0, 2, 4, 1, 0},
        {"Bad:Z", "Bad", 0, 0, 0, 0, 0, kBadResultItem},
    };
    int16_t position = 0;
    for (const Case& c : cases) {
        gAlertItem = 0;
        AddPluginCommand(100, uint16_t(p), uint16_t(++position), test_support::Pascal(c.text).data());
        const PluginCommandEntry* e = GetPluginCommand(position);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(test_support::PascalText(e->name), c.name) << c.text;
        EXPECT_EQ(e->markedName, c.marked) << c.text;
        EXPECT_EQ(e->underscoreName, c.underscore) << c.text;
        EXPECT_EQ(e->parameterCount, c.parameters) << c.text;
        if (c.parameters) {
            EXPECT_EQ(e->parameterKinds[0], c.firstKind) << c.text;
        }
        EXPECT_EQ(e->resultKind, c.result) << c.text;
        EXPECT_EQ(gAlertItem, c.alertItem) << c.text;
        if (c.alertItem) {
            EXPECT_EQ(gAlertList, kDeclarationAlertList);
        }
        EXPECT_EQ(e->callKind, 2u);
    }
    EXPECT_EQ(GetPluginCommand(6)->parameterKinds[1], 18);

    std::string many = "Many(";
    for (int i = 0; i < 26; ++i) many += "&L;";
    AddPluginCommand(100, uint16_t(p), 8, test_support::Pascal(many + ")").data());
    EXPECT_EQ(GetPluginCommand(8)->parameterCount, 25);
    EXPECT_EQ(gAlertItem, kTooManyParametersItem);
}

TEST_F(PackageTableTest, ClientsGetTheTablesWithoutAddresses) {
    Add("A", 100, Entry<1>);
    AddPluginCommand(100, 1, 1, test_support::Pascal("Cmd").data());
    const std::vector<uint8_t> table = ClientPackageTable();
    ASSERT_EQ(table.size(), size_t(kPackageEntrySize));
    uint32_t module = 1, entry = 1;
    std::memcpy(&module, table.data() + 64, 4);
    std::memcpy(&entry, table.data() + 68, 4);
    EXPECT_EQ(module, 0u);
    EXPECT_EQ(entry, 0u);
    EXPECT_NE(GetPackage(1)->entry, 0u);
    EXPECT_EQ(ClientCommandTable().size(), size_t(kPluginCommandSize));
}

// Code finds a command added after its name index was first built.
TEST_F(PackageTableTest, ACommandAddedAfterALookupIsFoundByName) {
    InstallPackageLookups();
    Add("A", 100, Entry<1>);
    AddPluginCommand(100, 1, 1, test_support::Pascal("PL First").data());
    EXPECT_EQ(lang::FindPluginCommand(test_support::Pascal("PL First").data(), false), 1);
    AddPluginCommand(100, 1, 2, test_support::Pascal("PL Second").data());
    EXPECT_EQ(lang::FindPluginCommand(test_support::Pascal("PL Second").data(), false), 2);
    EXPECT_EQ(lang::FindPluginCommand(test_support::Pascal("PL First").data(), false), 1);
    lang::ReleasePluginCommandIndex();
    lang::SetPluginSource({});
}

TEST_F(PackageTableTest, BuiltInsRegisterFromTheEnginesTexts) {
    ASSERT_TRUE(RegisterChartPackage());
    ASSERT_TRUE(RegisterOleToolsPackage());
    ASSERT_TRUE(RegisterQuickReportPackage());
    ASSERT_EQ(PackageCount(), 3);
    EXPECT_EQ(GetPackage(1)->packageId, kChartPackageId);
    EXPECT_EQ(GetPackage(2)->packageId, kOleToolsPackageId);
    EXPECT_EQ(test_support::PascalText(GetPackage(2)->name), "\tOle Tools");
    EXPECT_EQ(GetPackage(1)->normalInit, 0);
    EXPECT_EQ(GetPackage(1)->module, 0xFFFFFFFFu);
    EXPECT_GE(PluginCommandCount(), 3);
    // Their entries are not there yet: each answers -1.
    EXPECT_EQ(CallPackages(kSelectorInit, 0), -1);
}

TEST_F(PackageTableTest, ThemesCollectCommandsByTheirThemeBytes) {
    const int16_t ref = [] {
        char path[] = "/tmp/q7-themes-XXXXXX";
        const int fd = mkstemp(path);
        close(fd);
        unlink(path);
        mac::CreateResourceFile(path);
        return mac::OpenResourceFile(path);
    }();
    ASSERT_NE(ref, -1);
    mac::UseResFile(ref);
    const std::vector<uint8_t> names{2, 0, 1, 'a', 1, 'b'};
    Handle thm = 0, fon = 0;
    mac::PtrToHand(names.data(), &thm, int32_t(names.size()));
    const int8_t themes[] = {2, 0, 1, 7};
    mac::PtrToHand(themes, &fon, 4);
    mac::AddResourceToFile(thm, mac::FourCharCode("THM#"), 100, nullptr);
    mac::AddResourceToFile(fon, mac::FourCharCode("FON#"), 100, nullptr);
    const int16_t p = Add("T", 100, Entry<1>);
    for (uint16_t i = 1; i <= 4; ++i) AddPluginCommand(100, uint16_t(p), i, test_support::Pascal("C").data());
    BuildPackageThemes(p, 0);
    ASSERT_EQ(GetPackage(p)->themeCount, 2);
    const Handle lists = Handle(GetPackage(p)->themeLists);
    uint32_t second = 0;
    std::memcpy(&second, mac::HandleData(lists) + 4, 4);
    int16_t words[2] = {};
    std::memcpy(words, mac::HandleData(Handle(second)), 4);
    EXPECT_EQ(words[0], 1);
    EXPECT_EQ(words[1], 1);
    const std::string path(mac::ResourceFilePath(ref));
    mac::CloseResourceFile(ref);
    unlink(path.c_str());
}

}  // namespace
