// The conversion of older structures, on real structure files built with
// their old layouts: the table definitions (the editor's box widened by
// half), the names and lists, the header's settings and version, methods
// with a line too long for the old form, the refusal of compiled
// structures, and a conversion killed at seeded moments.
#include "database/open/StructureConversion.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include "engine/resources/PseudoResManager.h"
#include "language/tokens/TokenizedCode.h"
#include "platform/toolbox/FileManager.h"
#include "platform/toolbox/FourCharCode.h"
#include "tests/support/HandleBytes.h"
#include "tests/support/TempFolder.h"

namespace {

using namespace openfolders;
using mac::FourCharCode;

int16_t WordAt(const std::vector<uint8_t>& b, size_t at) {
    int16_t v = 0;
    if (at + 2 <= b.size()) std::memcpy(&v, b.data() + at, 2);
    return v;
}
void SetWord(std::vector<uint8_t>& b, size_t at, int16_t v) { std::memcpy(b.data() + at, &v, 2); }

// An old table definition: the box at left 10, right 50, and named fields.
std::vector<uint8_t> OldDefinition(const std::vector<std::string>& names) {
    std::vector<uint8_t> d(24 + 46 * names.size(), 0);
    SetWord(d, 0, 1);
    SetWord(d, 16, 10);
    SetWord(d, 20, 50);
    for (size_t f = 0; f < names.size(); ++f) {
        const size_t at = 24 + 46 * f;
        d[at] = uint8_t(names[f].size());
        std::memcpy(d.data() + at + 1, names[f].data(), names[f].size());
        d[at + 16] = 8;  // integer
        SetWord(d, at + 18, 77);
        d[at + 22] = 0xAB;
        d[at + 45] = 0xCD;
    }
    return d;
}

std::vector<uint8_t> Resource(uint32_t type, int16_t id) {
    const Handle h = PseudoGet1Resource(type, id);
    return h ? test_support::HandleBytes(h) : std::vector<uint8_t>();
}

void AddResource(uint32_t type, int16_t id, const std::vector<uint8_t>& bytes) {
    ASSERT_TRUE(PseudoAddResourceData(bytes.data(), int32_t(bytes.size()), type, id, 0));
}

class StructureConversionTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fFolder.Ok());
        InitPseudoResManager();
        fPath = fFolder.Join("Old.Q7B");
    }
    void TearDown() override {
        SetConversionHooks({});
        ShutdownPseudoResManager();
        mac::ResetFileManager();
    }
    // A version-9 structure with one table; compiled when asked.
    void MakeOldStructure(bool compiled) {
        const int16_t ref = PseudoCreateResFileAt(fPath.c_str(), FourCharCode("BAS5"), FourCharCode("Q7>6"));
        ASSERT_GT(ref, 0);
        PseudoUseResFile(ref);
        std::vector<uint8_t> header(78 + 14, 0);
        SetWord(header, 0, 1);
        header[4] = 9;
        SetWord(header, 10, 4444);
        SetWord(header, 68, 12);
        header[73] = 0;
        AddResource(FourCharCode("PRQ7"), 0, header);
        AddResource(FourCharCode("FIQ7"), 128, OldDefinition({"Name", "Age"}));
        std::vector<uint8_t> names(16, 0);
        names[0] = 8;
        std::memcpy(names.data() + 1, "Patients", 8);
        AddResource(FourCharCode("WNQ7"), 0, names);
        std::vector<uint8_t> procedures(28, 0);
        procedures[0] = 2;
        procedures[1] = 'P';
        procedures[2] = '1';
        SetWord(procedures, 16, 300);
        procedures[26] = 5;
        AddResource(FourCharCode("TPQ7"), 0, procedures);
        if (compiled) AddResource(FourCharCode("MX86"), -1, {1, 2, 3});
        ASSERT_TRUE(PseudoUpdateResFile(ref));
        PseudoCloseResFile(ref, false);
    }
    int16_t OpenCurrent() {
        const int16_t ref = PseudoOpenResFileAt(fPath.c_str());
        EXPECT_GT(ref, 0);
        PseudoUseResFile(ref);
        return ref;
    }
    TempFolder fFolder{"conversion"};
    std::string fPath;
};

TEST_F(StructureConversionTest, TableDefinitionWidensTheBoxAndMovesFields) {
    const std::vector<uint8_t> converted = ConvertTableDefinition(OldDefinition({"Name", "Age"}));
    ASSERT_EQ(converted.size(), 30u + 2 * 66);
    EXPECT_EQ(WordAt(converted, 16), 15);
    EXPECT_EQ(WordAt(converted, 20), 55);
    EXPECT_EQ(converted[30], 4);
    EXPECT_EQ(std::string(converted.begin() + 31, converted.begin() + 35), "Name");
    EXPECT_EQ(converted[30 + 32], 8);
    EXPECT_EQ(WordAt(converted, 30 + 34), 77);
    EXPECT_EQ(converted[30 + 40], 0xAB);
    EXPECT_EQ(converted[30 + 63], 0xCD);
    EXPECT_EQ(converted[96 + 1], 'A');
    // Signed halves: a box at -10 moves to -15.
    std::vector<uint8_t> negative = OldDefinition({});
    SetWord(negative, 16, -11);
    SetWord(negative, 20, 9);
    const std::vector<uint8_t> moved = ConvertTableDefinition(negative);
    EXPECT_EQ(WordAt(moved, 16), -16);
    EXPECT_EQ(WordAt(moved, 20), 4);
    // A field cut short is left out, and nothing is read past the end.
    std::vector<uint8_t> cut = OldDefinition({"Name"});
    cut.resize(cut.size() - 3);
    EXPECT_EQ(ConvertTableDefinition(cut).size(), 30u);
}

TEST_F(StructureConversionTest, NamesAndProcedureListsTakeTheirNewSlots) {
    const std::vector<uint8_t> old = {3, 'a', 'b', 'c', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 'z'};
    const std::vector<uint8_t> names = ConvertTableNames(old);
    ASSERT_EQ(names.size(), 32u);  // the cut slot is left out
    EXPECT_EQ(names[0], 3);
    EXPECT_EQ(names[3], 'c');
    std::vector<uint8_t> procedure(28, 0);
    procedure[0] = 1;
    procedure[1] = 'p';
    SetWord(procedure, 16, 300);
    SetWord(procedure, 20, 7);
    SetWord(procedure, 24, 9);
    procedure[26] = 5;
    const std::vector<uint8_t> list = ConvertProcedureList(procedure);
    ASSERT_EQ(list.size(), 44u);
    EXPECT_EQ(WordAt(list, 32), 300);
    EXPECT_EQ(WordAt(list, 34), 0);
    EXPECT_EQ(WordAt(list, 36), 7);
    EXPECT_EQ(WordAt(list, 40), 9);
    EXPECT_EQ(list[42], 5);
    EXPECT_EQ(list[43], 0);
}

Handle OldLine(int16_t used) {
    const Handle h = mac::NewHandleClear(lang::kCodeHeaderSize + lang::kCodeTrailerSize);
    std::memcpy(mac::HandleData(h) + lang::kCodeOffUsed, &used, 2);
    const int16_t mark = 33;
    std::memcpy(mac::HandleData(h) + 12, &mark, 2);
    return h;
}

TEST_F(StructureConversionTest, ALineTooLongMakesTheMethodOneEmptyLine) {
    std::vector<Handle> lines = {OldLine(0), OldLine(0)};
    int16_t count = 2;
    ConvertMethodLines(lines, &count);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(count, 2);
    int16_t mark = 0;
    std::memcpy(&mark, mac::HandleData(lines[0]) + 12, 2);
    EXPECT_EQ(mark, 33);
    for (Handle h : lines) mac::DisposeHandle(h);

    lines = {OldLine(0), OldLine(16001), OldLine(0)};
    count = -3;
    ConvertMethodLines(lines, &count);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(count, -1);
    const std::vector<uint8_t> empty = test_support::HandleBytes(lines[0]);
    EXPECT_EQ(WordAt(empty, 12), 100);
    EXPECT_EQ(WordAt(empty, 14), 100);
    EXPECT_EQ(WordAt(empty, lang::kCodeOffUsed), 0);
    mac::DisposeHandle(lines[0]);
}

TEST_F(StructureConversionTest, VersionNineStructureBecomesCurrent) {
    MakeOldStructure(false);
    ASSERT_EQ(ConvertStructure(fPath), 0);
    EXPECT_FALSE(std::filesystem::exists(fPath + ".converting"));
    const int16_t ref = OpenCurrent();
    const std::vector<uint8_t> header = Resource(FourCharCode("PRQ7"), 0);
    ASSERT_GE(header.size(), 78u);
    EXPECT_EQ(header[4], 15);
    EXPECT_EQ(WordAt(header, 68), 80);
    EXPECT_EQ(header[73], 1);
    EXPECT_EQ(header[9], 1);
    const std::vector<uint8_t> definition = Resource(FourCharCode("FIQ7"), 128);
    ASSERT_EQ(definition.size(), 30u + 2 * 66);
    EXPECT_EQ(WordAt(definition, 16), 15);
    EXPECT_EQ(WordAt(definition, 20), 55);
    EXPECT_EQ(Resource(FourCharCode("WNQ7"), 0).size(), 32u);
    EXPECT_EQ(WordAt(Resource(FourCharCode("TPQ7"), 0), 32), 300);
    PseudoCloseResFile(ref, false);
}

TEST_F(StructureConversionTest, CompiledOrProtectedStructuresAreRefusedUnchanged) {
    std::vector<std::pair<int16_t, int16_t>> alerts;
    static std::vector<std::pair<int16_t, int16_t>>* gAlerts;
    gAlerts = &alerts;
    ConversionHooks hooks;
    hooks.alert = [](int16_t list, int16_t item) { gAlerts->emplace_back(list, item); };
    SetConversionHooks(hooks);
    MakeOldStructure(true);
    const std::vector<uint8_t> before = ReadWholeBytes(fPath);
    EXPECT_EQ(ConvertStructure(fPath), kConversionRefused);
    EXPECT_EQ(ReadWholeBytes(fPath), before);
    EXPECT_FALSE(std::filesystem::exists(fPath + ".converting"));
    EXPECT_EQ(alerts, (std::vector<std::pair<int16_t, int16_t>>{{400, 5}}));
    // A cancelled dialog converts nothing either.
    hooks.runConvertDialog = [](bool) { return false; };
    SetConversionHooks(hooks);
    std::filesystem::remove(fPath);
    MakeOldStructure(false);
    const std::vector<uint8_t> plain = ReadWholeBytes(fPath);
    EXPECT_EQ(ConvertStructure(fPath), kConversionRefused);
    EXPECT_EQ(ReadWholeBytes(fPath), plain);
    EXPECT_TRUE(IsFileWriteProtected(fFolder.Path()));
    EXPECT_TRUE(IsFileWriteProtected(fFolder.Join("missing")));
    EXPECT_FALSE(IsFileWriteProtected(fPath));
}

// Killed at any moment, the structure is the old one or the converted one.
TEST_F(StructureConversionTest, KilledConversionLeavesTheOldOrTheNewStructure) {
    for (const int delayUs : {0, 100, 300, 1000, 3000, 10000}) {
        std::filesystem::remove(fPath);
        std::filesystem::remove(fPath + ".converting");
        MakeOldStructure(false);
        const pid_t child = ::fork();
        if (child == 0) ::_exit(ConvertStructure(fPath) == 0 ? 0 : 1);
        std::this_thread::sleep_for(std::chrono::microseconds(delayUs));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        const int16_t ref = OpenCurrent();
        const std::vector<uint8_t> header = Resource(FourCharCode("PRQ7"), 0);
        ASSERT_GE(header.size(), 78u) << delayUs;
        const size_t definition = Resource(FourCharCode("FIQ7"), 128).size();
        if (header[4] == 15)
            EXPECT_EQ(definition, 30u + 2 * 66) << delayUs;
        else
            EXPECT_EQ(definition, 24u + 2 * 46) << delayUs;
        PseudoCloseResFile(ref, false);
    }
}

}  // namespace
