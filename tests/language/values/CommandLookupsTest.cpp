// Tests of the name lookups: built-in commands over a command-name list in a
// resource file, project methods with and without their sorted indexes,
// plug-in packages and commands by name and by encoded reference, the method
// name table of compiled code and the rotating pool of converted reals.
#include "language/values/CommandLookups.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/ResourceStrings.h"
#include "engine/resources/PseudoResManager.h"
#include "platform/toolbox/Resources.h"
#include "tests/support/HandleBytes.h"
#include "tests/support/LangValues.h"
#include "tests/support/StringLists.h"
#include "tests/support/TempFolder.h"
#include "toolbox/values/LangValueLayout.h"

namespace lang {
namespace {

using ::test_support::MakeHandle;
using test_support::StringListBytes;

using test_values::PStr;
using test_values::StringOf;

using Bytes = std::vector<uint8_t>;

void PutWord(Bytes& b, size_t at, int16_t v) { std::memcpy(b.data() + at, &v, 2); }

// Entries of 44 bytes: the name in a 32-byte field, then the id.
Bytes MethodEntries(const std::vector<std::pair<std::string, int16_t>>& methods) {
    Bytes b(methods.size() * kMethodEntrySize);
    for (size_t i = 0; i < methods.size(); ++i) {
        uint8_t* entry = b.data() + i * kMethodEntrySize;
        entry[0] = uint8_t(methods[i].first.size());
        std::memcpy(entry + 1, methods[i].first.data(), methods[i].first.size());
        std::memcpy(entry + kMethodOffId, &methods[i].second, 2);
    }
    return b;
}

// ---------------------------------------------------------------- built-in commands

class CommandNames : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fFolder.Ok());
        const std::string path = fFolder.Join("names.RSR");
        mac::CreateResourceFile(path);
        fFile = mac::OpenResourceFile(path);
        ASSERT_GT(fFile, 0);
        Add(kCommandNameList, StringListBytes({"ALERT", "Abs", "", "Zeta Command", "Beep"}));
        Add(kAlternateCommandNameList, StringListBytes({"ALERTE", "Absolu"}));
        ResetStringListCache();
        SetCommandNameListId(kCommandNameList);
        ReleaseCommandNameIndex();
    }
    void TearDown() override {
        ReleaseCommandNameIndex();
        SetCommandNameListId(kCommandNameList);
        mac::CloseResourceFile(fFile);
        ResetStringListCache();
    }
    static void Add(int16_t id, const Bytes& data) {
        const uint8_t noName[1] = {0};
        mac::AddResourceToFile(MakeHandle(data), kStringListType, id, noName);
        ASSERT_EQ(mac::ResError(), mac::noErr);
    }
    static std::string Name(int16_t command) {
        uint8_t out[256];
        GetCommandName(command, out);
        return StringOf(out);
    }

    TempFolder fFolder{"commandnames"};
    int16_t fFile = 0;
};

TEST_F(CommandNames, ByNameAndByNumber) {
    struct Case {
        const char* name;
        int16_t command;
    };
    // Asked again, every name answers as the first time.
    for (int round = 0; round < 2; ++round) {
        for (const Case& c : {Case{"Abs", 2}, Case{"ALERT", 1}, Case{"Beep", 5}, Case{"Zeta Command", 4},
                              Case{"Nope", 0}, Case{"", 0}}) {
            SCOPED_TRACE(c.name);
            EXPECT_EQ(FindCommandByName(PStr(c.name).p()), c.command);
        }
    }
    EXPECT_EQ(Name(2), "Abs");
    EXPECT_EQ(Name(0), "");
    EXPECT_EQ(Name(-3), "");
    EXPECT_EQ(Name(9), "");
    // The alternate list answers in its own names.
    SetCommandNameListId(kAlternateCommandNameList);
    EXPECT_EQ(FindCommandByName(PStr("Absolu").p()), 2);
    EXPECT_EQ(FindCommandByName(PStr("Abs").p()), 0);
    EXPECT_EQ(Name(1), "ALERTE");
}

TEST_F(CommandNames, WithoutMemoryForTheIndexTheListIsScanned) {
    {
        mac::ScopedAllocationFailure failure(1);
        EXPECT_EQ(FindCommandByName(PStr("Beep").p()), 5);
        EXPECT_EQ(FindCommandByName(PStr("Nope").p()), 0);
    }
    EXPECT_EQ(FindCommandByName(PStr("Zeta Command").p()), 4);
}

TEST_F(CommandNames, ADamagedCountIsCutToTheList) {
    Bytes list = StringListBytes({"One", "Two"});
    PutWord(list, 0, 30000);
    Add(77, list);
    SetCommandNameListId(77);
    EXPECT_EQ(FindCommandByName(PStr("Two").p()), 2);
    EXPECT_EQ(FindCommandByName(PStr("Three").p()), 0);
}

// ---------------------------------------------------------------- project methods

struct MethodFixture {
    static inline Handle list = 0;
    static inline int16_t count = 0;
    static inline int compiledChecks = 0;
    static bool Compiled(int16_t id) {
        ++compiledChecks;
        return id % 2 == 0;
    }
};

class Methods : public ::testing::Test {
protected:
    void SetUp() override {
        fList = MakeHandle(MethodEntries({{"Zulu", 4}, {"alpha", 1}, {"Mike", 6}, {"Echo", 3}, {"Mike", 8}}));
        MethodFixture::list = fList;
        MethodFixture::count = 5;
        MethodFixture::compiledChecks = 0;
        SetMethodSource(
            {[] { return MethodFixture::list; }, [] { return MethodFixture::count; }, &MethodFixture::Compiled});
    }
    void TearDown() override {
        BuildMethodIndexes(false);
        SetMethodSource({});
        mac::DisposeHandle(fList);
    }
    Handle fList = 0;
};

// Each lookup answers the same with and without the indexes.
TEST_F(Methods, ByNameWithAndWithoutIndexes) {
    struct Case {
        const char* name;
        bool all;
        int16_t number;
    };
    const Case cases[] = {
        {"Zulu", true, 1},   {"alpha", true, 2},   {"Echo", true, 4},
        {"Nobody", true, 0}, {"Zulu", false, 1},   {"Echo", false, 0},  // no compiled code: not found, though named
        {"alpha", false, 0}, {"Nobody", false, 0},
    };
    for (bool indexed : {false, true}) {
        BuildMethodIndexes(indexed);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (c.all ? " all" : " compiled") + (indexed ? " indexed" : ""));
            EXPECT_EQ(FindMethodByName(fList, 5, PStr(c.name).p(), c.all), c.number);
        }
    }
    // Two methods of one name: either may answer through the index, the
    // first through the scan.
    const int16_t mike = FindMethodByName(fList, 5, PStr("Mike").p(), true);
    EXPECT_TRUE(mike == 3 || mike == 5);
    BuildMethodIndexes(false);
    EXPECT_EQ(FindMethodByName(fList, 5, PStr("Mike").p(), true), 3);
}

TEST_F(Methods, TheIndexServesOnlyTheCurrentList) {
    BuildMethodIndexes(true);
    MethodFixture::compiledChecks = 0;
    EXPECT_EQ(FindMethodByName(fList, 5, PStr("Mike").p(), false) % 2, 1);
    EXPECT_EQ(MethodFixture::compiledChecks, 0);
    // Another count (or list) is scanned, asking about compiled code.
    EXPECT_EQ(FindMethodByName(fList, 2, PStr("Echo").p(), true), 0);
    EXPECT_EQ(FindMethodByName(fList, 4, PStr("Mike").p(), false), 3);
    EXPECT_GT(MethodFixture::compiledChecks, 0);
    // A count beyond the block is cut to it.
    EXPECT_EQ(FindMethodByName(fList, 30, PStr("Nobody").p(), true), 0);
}

TEST_F(Methods, IndexesThatCannotBeBuiltFallBackToScans) {
    for (int n : {1, 2}) {
        SCOPED_TRACE(n);
        {
            mac::ScopedAllocationFailure failure(n);
            BuildMethodIndexes(true);
        }
        MethodFixture::compiledChecks = 0;
        EXPECT_EQ(FindMethodByName(fList, 5, PStr("Zulu").p(), false), 1);
        EXPECT_GT(MethodFixture::compiledChecks, 0);
    }
}

TEST_F(Methods, ById) {
    EXPECT_EQ(FindMethodById(fList, 6), 3);
    EXPECT_EQ(FindMethodById(fList, 1), 2);
    EXPECT_EQ(FindMethodById(fList, 99), 0);
    MethodFixture::count = 2;  // only the structure's count of entries is searched
    EXPECT_EQ(FindMethodById(fList, 6), 0);
    EXPECT_EQ(FindMethodById(0, 6), 0);
}

// ---------------------------------------------------------------- plug-ins

struct PluginFixture {
    static inline std::vector<PackageInfo> packages;
    static inline std::vector<std::pair<std::string, int16_t>> commands;
    static inline std::vector<uint16_t> structureKeys;
};

class Plugins : public ::testing::Test {
protected:
    void SetUp() override {
        PluginFixture::packages = {{11000, 1, 0}, {12000, 2, 2}, {11000, 3, 4}};
        PluginFixture::commands = {{"PL Beta", 1},  {"PL Alpha", 1}, {"@Hidden", 2},   {"PL Gamma", 2},
                                   {"PL Delta", 3}, {"", 3},         {"PL Caf\xE9", 3}};
        PluginFixture::structureKeys = {1, 3, kNoPackageKey};
        PluginSource source;
        source.packageCount = [] { return int16_t(PluginFixture::packages.size()); };
        source.package = [](int16_t position, PackageInfo* out) {
            *out = PluginFixture::packages.at(size_t(position - 1));
            return true;
        };
        source.commandCount = [] { return int16_t(PluginFixture::commands.size()); };
        source.command = [](int16_t position, uint8_t* name, int16_t* package) {
            const auto& c = PluginFixture::commands.at(size_t(position - 1));
            std::memcpy(name, PStr(c.first).p(), c.first.size() + 1);
            *package = c.second;
            return true;
        };
        source.structurePluginCount = [] { return int16_t(PluginFixture::structureKeys.size()); };
        source.structurePluginKey = [](int16_t position) { return PluginFixture::structureKeys.at(size_t(position)); };
        SetPluginSource(source);
    }
    void TearDown() override {
        ReleasePluginCommandIndex();
        SetPluginSource({});
    }
    static int16_t Encoded(int16_t id, int16_t number, int16_t position = -1) {
        uint8_t ref[8] = {uint8_t(position < 0 ? 5 : 7), kEncodedReferenceMark};
        std::memcpy(ref + 2, &id, 2);
        std::memcpy(ref + 4, &number, 2);
        std::memcpy(ref + 6, &position, 2);
        return FindPluginCommand(ref, false);
    }
};

TEST_F(Plugins, PackagesByIdAndKey) {
    EXPECT_EQ(FindPlugInIndex(11000), 3);  // the later of two packages with one id
    EXPECT_EQ(FindPlugInIndex(12000), 2);
    EXPECT_EQ(FindPlugInIndex(13000), 0);
    EXPECT_EQ(FindPlugInIndexByKey(11000, 1), 1);
    EXPECT_EQ(FindPlugInIndexByKey(11000, 2), 0);
    EXPECT_EQ(FindPlugInIndexByKey(11000, kAnyPackageKey), 3);
    EXPECT_EQ(GetPlugInKey(0), 1);
    EXPECT_EQ(GetPlugInKey(-1), kNoPackageKey);
    EXPECT_EQ(GetPlugInKey(3), kNoPackageKey);
}

TEST_F(Plugins, CommandsByNameAndByEncodedReference) {
    EXPECT_EQ(FindPluginCommand(PStr("PL Alpha").p(), false), 2);
    EXPECT_EQ(FindPluginCommand(PStr("PL Delta").p(), true), 5);
    // Converted, the Windows-set name matches its Mac spelling.
    EXPECT_EQ(FindPluginCommand(PStr("PL Caf\x8E").p(), true), 7);
    EXPECT_EQ(FindPluginCommand(PStr("Nope").p(), false), 0);
    // A hidden command is never found by name while the index exists...
    EXPECT_EQ(FindPluginCommand(PStr("@Hidden").p(), false), 0);
    // ...and is found by reference.
    EXPECT_EQ(Encoded(12000, 1), 3);
    EXPECT_EQ(Encoded(12000, 2), 4);
    // Past the package's own commands, or before the table.
    EXPECT_EQ(Encoded(12000, 3), 0);
    EXPECT_EQ(Encoded(12000, -5), 0);
    EXPECT_EQ(Encoded(12000, 30), 0);
    EXPECT_EQ(Encoded(14000, 1), 0);
    // The seven-byte form chooses the package by the structure's key.
    EXPECT_EQ(Encoded(11000, 2, 0), 2);
    EXPECT_EQ(Encoded(11000, 1, 1), 5);
    EXPECT_EQ(Encoded(11000, 1, 2), 0);  // no package loaded for that plug-in
}

TEST_F(Plugins, PayloadsReferToCommandsOfNumberedPlugins) {
    uint8_t payload[32];
    PluginCommandPayload(payload, 4);
    ASSERT_EQ(payload[0], kEncodedReferenceLength);
    EXPECT_EQ(payload[1], kEncodedReferenceMark);
    EXPECT_EQ(FindPluginCommand(payload, false), 4);
    // An id outside 10,000 to 14,999 keeps the name.
    PluginFixture::packages[2].id = 20000;
    PluginCommandPayload(payload, 5);
    EXPECT_EQ(StringOf(payload), "PL Delta");
    PluginCommandPayload(payload, 40);
    EXPECT_EQ(payload[0], 0);
}

TEST_F(Plugins, WithoutAnIndexEveryCommandIsScanned) {
    mac::ScopedAllocationFailure failure(1);
    EXPECT_EQ(FindPluginCommand(PStr("@Hidden").p(), false), 3);
    EXPECT_EQ(FindPluginCommand(PStr("PL Gamma").p(), false), 4);
}

TEST_F(Plugins, AnEmptyCommandTableFindsNothing) {
    PluginFixture::commands.clear();
    ReleasePluginCommandIndex();
    EXPECT_EQ(FindPluginCommand(PStr("PL Alpha").p(), false), 0);
    EXPECT_EQ(Encoded(11000, 1), 0);
}

// ---------------------------------------------------------------- the method name table

struct DecoderFixture {
    static inline int calls = 0;
    static Handle Decode(Handle resource, int16_t* count) {
        ++calls;
        *count = int16_t(mac::GetHandleSize(resource));
        return MakeHandle({1, 2, 3});
    }
};

class MethodNameTable : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fFolder.Ok());
        InitPseudoResManager();
        ASSERT_GT(PseudoCreateResFileAt(fFolder.Join("Base.Q7B").c_str(), 0x51374253, 0x51373737), 0);
        DecoderFixture::calls = 0;
        SetMethodCodeDecoder(&DecoderFixture::Decode);
    }
    void TearDown() override {
        SetMethodCodeDecoder(nullptr);
        ShutdownPseudoResManager();
    }
    TempFolder fFolder{"methodnames"};
};

TEST_F(MethodNameTable, FindsAndDecodesOnFirstUse) {
    ASSERT_TRUE(PseudoAddResource(MakeHandle(MethodEntries({{"Zulu", 4}, {"Alpha", 1}, {"Mike", 6}})), 0x54505137, 0));
    ASSERT_TRUE(PseudoAddResource(MakeHandle(Bytes(7, 0xEE)), 0x43435137, 6));
    const Handle table = LoadMethodNameTable();
    ASSERT_NE(table, 0u);
    int16_t count = -1, id = -1;
    const Handle code = FindMethodCode(table, PStr("Mike").p(), &count, &id);
    EXPECT_NE(code, 0u);
    EXPECT_EQ(count, 7);
    EXPECT_EQ(id, 6);
    EXPECT_EQ(FindMethodCode(table, PStr("Mike").p(), &count, &id), code);
    EXPECT_EQ(DecoderFixture::calls, 1);
    // Without a code resource the entry stays undecoded.
    EXPECT_EQ(FindMethodCode(table, PStr("Alpha").p(), &count, &id), 0u);
    EXPECT_EQ(id, 1);
    EXPECT_EQ(FindMethodCode(table, PStr("Nobody").p(), &count, &id), 0u);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(id, 0);
    DisposeMethodNameTable(table);
}

TEST_F(MethodNameTable, MissingResourceOrMemoryGivesNoTable) {
    EXPECT_EQ(LoadMethodNameTable(), 0u);
    ASSERT_TRUE(PseudoAddResource(MakeHandle(MethodEntries({{"Alpha", 1}})), 0x54505137, 0));
    mac::ScopedAllocationFailure failure(1);
    EXPECT_EQ(LoadMethodNameTable(), 0u);
}

}  // namespace
}  // namespace lang

namespace lang {
namespace {

TEST_F(CommandNames, NumbersWithoutANameDoNotEndTheList) {
    std::vector<std::string> names(830);
    names[213] = "True";
    names[798] = "Before the gap";
    names[825] = "Get database parameter";
    mac::UseResFile(fFile);
    const Handle old = mac::GetResourceFromCurrentFile(kStringListType, kCommandNameList);
    ASSERT_NE(old, 0u);
    mac::RemoveResourceFromFile(old);
    mac::DisposeHandle(old);
    Add(kCommandNameList, StringListBytes(names));
    ResetStringListCache();
    ReleaseCommandNameIndex();
    EXPECT_EQ(FindCommandByName(PStr("Get database parameter").p()), 826);
    EXPECT_EQ(FindCommandByName(PStr("True").p()), 214);
    EXPECT_EQ(Name(826), "Get database parameter");
    EXPECT_EQ(Name(801), "");
    // Without the index the scan reaches the same number.
    ReleaseCommandNameIndex();
    mac::ScopedAllocationFailure failure(1);
    EXPECT_EQ(FindCommandByName(PStr("Get database parameter").p()), 826);
}

}  // namespace
}  // namespace lang

namespace lang {
namespace {

// The program's own command names, with no resource file open.
TEST(ProgramCommandNames, NamesPastNumbersWithoutOne) {
    ResetStringListCache();
    ReleaseCommandNameIndex();
    EXPECT_EQ(FindCommandByName(PStr("True").p()), 214);
    EXPECT_EQ(FindCommandByName(PStr("Database setting").p()), 826);
    uint8_t name[256];
    GetCommandName(826, name);
    EXPECT_EQ(StringOf(name), "Database setting");
    GetCommandName(801, name);
    EXPECT_EQ(StringOf(name), "");
    ReleaseCommandNameIndex();
}

}  // namespace
}  // namespace lang
