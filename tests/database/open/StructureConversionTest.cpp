// The conversion of older structures, on real structure files built with
// their old layouts: the table definitions (the editor's box widened by
// half), the names and lists, the header's settings and version, methods
// with a line too long for the old form, the refusal of compiled
// structures, and a conversion killed at seeded moments.
#include "database/open/StructureConversion.h"

#include "database/open/ConversionCheck.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>
#include <tuple>
#include <vector>

#include "engine/resources/PseudoResManager.h"
#include "engine/resources/ResourceChangeCounters.h"
#include "engine/support/StartupObjects.h"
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

// An old method of one line whose token area holds `used` bytes of integer
// constants' worth of padding (zero: an empty line).
std::vector<uint8_t> OldMethod(int16_t used) {
    std::vector<uint8_t> m(10 + 2 + 16 + size_t(used), 0);
    SetWord(m, 8, 1);
    SetWord(m, 10, int16_t(16 + used));
    SetWord(m, 12 + 2, used);
    return m;
}

std::vector<uint8_t> Resource(uint32_t type, int16_t id) {
    const Handle h = PseudoGet1Resource(type, id);
    return h ? test_support::HandleBytes(h) : std::vector<uint8_t>();
}

void AddResource(uint32_t type, int16_t id, const std::vector<uint8_t>& bytes) {
    ASSERT_TRUE(PseudoAddResourceData(bytes.data(), int32_t(bytes.size()), type, id, 0));
}

void ReplaceWith(uint32_t type, int16_t id, const std::vector<uint8_t>& bytes) {
    // The layer gives the removed resource's handle up.
    const Handle loaded = PseudoGet1Resource(type, id);
    ASSERT_TRUE(PseudoRemoveResourceById(type, id, true));
    if (loaded) mac::DisposeHandle(loaded);
    AddResource(type, id, bytes);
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
        ResetConversionFlags();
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
        SetWord(header, 78, 128);  // table 1's definition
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
        AddResource(FourCharCode("CCQ7"), 300, OldMethod(0));
        for (const auto& [type, id, bytes] : fExtra) AddResource(type, id, bytes);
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
    // Resources the next structure made also holds.
    std::vector<std::tuple<uint32_t, int16_t, std::vector<uint8_t>>> fExtra;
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

// An old line of `zeros` bytes of operator tokens and a process variable.
Handle OldTokenLine(int16_t zeros, const std::string& variable) {
    std::vector<uint8_t> tokens(size_t(zeros), 0);
    std::vector<uint8_t> var(variable.size() < 6 ? 8 : 14, 0);
    var[0] = lang::tkProcessVariable;
    var[lang::kTokOffName] = uint8_t(variable.size());
    std::memcpy(var.data() + lang::kTokOffName + 1, variable.data(), variable.size());
    tokens.insert(tokens.end(), var.begin(), var.end());
    const int16_t used = int16_t(tokens.size());
    const Handle h = mac::NewHandleClear(lang::kCodeHeaderSize + used + lang::kCodeTrailerSize);
    std::memcpy(mac::HandleData(h) + lang::kCodeOffUsed, &used, 2);
    const int16_t mark = 33;
    std::memcpy(mac::HandleData(h) + 12, &mark, 2);
    std::memcpy(mac::HandleData(h) + lang::kCodeHeaderSize, tokens.data(), tokens.size());
    return h;
}

// The line as a token at a time appended to a fresh block makes it.
std::vector<uint8_t> ConvertedOneByOne(Handle old) {
    const Handle line = lang::NewCodeHandle();
    const uint8_t* from = mac::HandleData(old);
    uint8_t* to = mac::HandleData(line);
    for (const size_t at : {size_t(4), size_t(8), size_t(10), size_t(12), size_t(14)}) std::memcpy(to + at, from + at, 2);
    to[6] = from[6];
    int16_t offset = 0;
    for (;;) {
        lang::CodeToken token;
        lang::ReadOldCodeToken(old, token, offset);
        if (token.Kind() == lang::tkEnd) break;
        EXPECT_EQ(lang::AppendCodeToken(line, token), 0);
    }
    std::vector<uint8_t> bytes = test_support::HandleBytes(line);
    mac::DisposeHandle(line);
    return bytes;
}

// Lines converted through one growing scratch block, a long one between
// short ones, come out as the token-by-token conversion makes them.
TEST_F(StructureConversionTest, ConvertedLinesEqualATokenByTokenConversion) {
    std::vector<Handle> lines = {OldTokenLine(30, "ab"), OldTokenLine(900, "longname"), OldTokenLine(0, "x")};
    std::vector<std::vector<uint8_t>> expected;
    for (Handle h : lines) expected.push_back(ConvertedOneByOne(h));
    int16_t count = 3;
    ConvertMethodLines(lines, &count);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(count, 3);
    for (size_t i = 0; i < lines.size(); ++i) {
        // The trailer's bytes are not the line's: a block grown token by
        // token leaves there whatever the memory held.
        std::vector<uint8_t> got = test_support::HandleBytes(lines[i]);
        ASSERT_EQ(got.size(), expected[i].size()) << i;
        ASSERT_GE(got.size(), size_t(lang::kCodeTrailerSize));
        EXPECT_EQ(std::vector<uint8_t>(got.end() - lang::kCodeTrailerSize, got.end()),
                  std::vector<uint8_t>(size_t(lang::kCodeTrailerSize), 0));
        got.resize(got.size() - lang::kCodeTrailerSize);
        expected[i].resize(expected[i].size() - lang::kCodeTrailerSize);
        EXPECT_EQ(got, expected[i]) << i;
        mac::DisposeHandle(lines[i]);
    }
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

// What the hooks saw, for the flow tests.
struct Seen {
    std::vector<std::pair<int16_t, int16_t>> alerts;
    std::vector<std::string> confirmations;
    std::string maintenanceLog;
    bool confirm = false;
    bool service = false;
    FirstUserLogin login = FirstUserLogin::kNoToken;
};
Seen* gSeen = nullptr;

ConversionHooks SeeingHooks(Seen& seen) {
    gSeen = &seen;
    ConversionHooks hooks;
    hooks.alert = [](int16_t list, int16_t item) { gSeen->alerts.emplace_back(list, item); };
    hooks.confirmConversion = [](const std::string& message) {
        gSeen->confirmations.push_back(message);
        return gSeen->confirm;
    };
    hooks.runningAsService = [] { return gSeen->service; };
    hooks.loginAsFirstUser = [] { return gSeen->login; };
    hooks.appendMaintenanceLog = [](const std::string&, std::string_view text) { gSeen->maintenanceLog += text; };
    return hooks;
}

TEST_F(StructureConversionTest, ProblemsFoundAskBeforeConvertingAndKeepTheLog) {
    Seen seen;
    SetConversionHooks(SeeingHooks(seen));
    fExtra.push_back({FourCharCode("FOQ7"), 5, {12, 0}});  // a damaged form
    MakeOldStructure(false);
    const std::vector<uint8_t> before = ReadWholeBytes(fPath);
    EXPECT_EQ(ConvertStructure(fPath), kConversionRefused);
    EXPECT_EQ(ReadWholeBytes(fPath), before);
    EXPECT_EQ(seen.confirmations.size(), 1u);
    EXPECT_EQ(seen.alerts, (std::vector<std::pair<int16_t, int16_t>>{{1012, 6}}));
    EXPECT_NE(seen.maintenanceLog.find("Form 5 is damaged: (unknown)\r\n \r\n"), std::string::npos)
        << seen.maintenanceLog;

    seen.confirm = true;
    ASSERT_EQ(ConvertStructure(fPath), 0);
    const int16_t ref = OpenCurrent();
    const std::vector<uint8_t> log = Resource(FourCharCode("CvV6"), 0);
    EXPECT_EQ(std::string(log.begin(), log.end()), "Form 5 is damaged: (unknown)\r\n");
    EXPECT_EQ(Resource(FourCharCode("PRQ7"), 0)[4], 15);
    PseudoCloseResFile(ref, false);
}

TEST_F(StructureConversionTest, ACancelledCheckAsksWithItsOwnMessage) {
    Seen seen;
    ConversionHooks hooks = SeeingHooks(seen);
    hooks.advanceProgress = [](int32_t value, int32_t maximum) {
        EXPECT_GT(maximum, 0);
        return value < 2;
    };
    SetConversionHooks(hooks);
    MakeOldStructure(false);
    const std::vector<uint8_t> before = ReadWholeBytes(fPath);
    EXPECT_EQ(ConvertStructure(fPath), kConversionRefused);
    EXPECT_EQ(ReadWholeBytes(fPath), before);
    ASSERT_EQ(seen.confirmations.size(), 1u);
    EXPECT_NE(seen.confirmations[0].find("cancelled"), std::string::npos);
    EXPECT_NE(seen.maintenanceLog.find("The check was cancelled 0\r\n"), std::string::npos) << seen.maintenanceLog;
}

TEST_F(StructureConversionTest, AServiceWithItsMarkConvertsWithoutAsking) {
    Seen seen;
    seen.service = true;
    SetConversionHooks(SeeingHooks(seen));
    fExtra.push_back({FourCharCode("FOQ7"), 5, {12, 0}});
    fExtra.push_back({FourCharCode("TRUC"), 128, {1}});
    MakeOldStructure(false);
    EXPECT_EQ(ConvertStructure(fPath), 0);
    EXPECT_TRUE(seen.confirmations.empty());
    EXPECT_TRUE(TheConversionFlags().structureConverted);
    ResetConversionFlags();
}

TEST_F(StructureConversionTest, OldPasswordResourcesGoOnOnlyForAnOrdinaryUser) {
    std::vector<uint8_t> plain(4 + 96, 0);
    SetWord(plain, 0, 1);
    fExtra.push_back({FourCharCode("PAQ7"), 0, ScrambleOldPasswords(plain)});
    const struct {
        FirstUserLogin login;
        int16_t status;
        int16_t alert;
    } cases[] = {{FirstUserLogin::kNoToken, kConversionRefused, 22},
                 {FirstUserLogin::kSuperUser, kConversionRefused, 23},
                 {FirstUserLogin::kOtherUser, 0, 0}};
    for (const auto& c : cases) {
        Seen seen;
        seen.login = c.login;
        SetConversionHooks(SeeingHooks(seen));
        std::filesystem::remove(fPath);
        MakeOldStructure(false);
        EXPECT_EQ(ConvertStructure(fPath), c.status);
        EXPECT_TRUE(TheConversionFlags().firstUserLoggedIn);
        if (c.alert != 0) {
            EXPECT_EQ(seen.alerts, (std::vector<std::pair<int16_t, int16_t>>{{1012, c.alert}}));
        }
        ResetConversionFlags();
    }
}

TEST_F(StructureConversionTest, MenuBarsWidenTheirItems) {
    std::vector<uint8_t> old(24 + 70, 0);
    SetWord(old, 0, 1);
    old[2] = 4;
    std::memcpy(old.data() + 3, "File", 4);
    old[18] = 0x55;  // cleared
    old[24] = 3;
    std::memcpy(old.data() + 25, "New", 3);
    old[24 + 16] = 6;
    std::memcpy(old.data() + 24 + 17, "M_New1", 6);
    old[24 + 48] = 0x11;
    old[24 + 59] = 0x22;
    old[24 + 60] = 0x33;  // past what the new item keeps
    const std::vector<uint8_t> menu = ConvertMenuBar(old);
    ASSERT_EQ(menu.size(), 24u + 86);
    EXPECT_EQ(WordAt(menu, 0), 1);
    EXPECT_EQ(std::string(menu.begin() + 3, menu.begin() + 7), "File");
    EXPECT_EQ(menu[18], 0);
    EXPECT_EQ(std::string(menu.begin() + 25, menu.begin() + 28), "New");
    EXPECT_EQ(menu[24 + 32], 6);
    EXPECT_EQ(std::string(menu.begin() + 24 + 33, menu.begin() + 24 + 39), "M_New1");
    EXPECT_EQ(menu[24 + 64], 0x11);
    EXPECT_EQ(menu[24 + 75], 0x22);
    EXPECT_EQ(std::count(menu.begin() + 24 + 76, menu.end(), 0), 10);
    // A part item is left out; nothing is read past the end.
    old.resize(old.size() - 1);
    EXPECT_EQ(ConvertMenuBar(old).size(), 24u);
}

// A long header of version 5: two tables, settings at their old places.
std::vector<uint8_t> LongHeader() {
    std::vector<uint8_t> h(1366, 0);
    SetWord(h, 0, 2);
    SetWord(h, 2, 0x0101);
    h[5] = 7;
    h[11] = 9;
    SetWord(h, 14, 128);
    SetWord(h, 16, 129);
    SetWord(h, 214, 4444);
    h[216] = 0xA1;
    h[255] = 0xA2;
    SetWord(h, 1056, 33);
    h[1058] = 0xB1;
    h[1062] = 0xB2;
    h[248 + 8] = 0xC1;
    h[252 + 16] = 0xC2;
    SetWord(h, 1064 + 4, 44);
    h[1265 + 2] = 0xD2;
    return h;
}

TEST_F(StructureConversionTest, TheLongHeaderIsRebuiltInTheCurrentLayout) {
    const std::vector<uint8_t> h = RebuildOldHeader(LongHeader());
    ASSERT_EQ(h.size(), 78u + 2 * 14);
    EXPECT_EQ(WordAt(h, 0), 2);
    EXPECT_EQ(WordAt(h, 2), 0x0121);
    EXPECT_EQ(h[4], 15);
    EXPECT_EQ(h[5], 7);
    EXPECT_EQ(h[7], 9);
    EXPECT_EQ(WordAt(h, 10), 4444);
    EXPECT_EQ(h[12], 0xA1);
    EXPECT_EQ(h[51], 0xA2);
    EXPECT_EQ(WordAt(h, 56), 33);
    EXPECT_EQ(h[58], 0xB1);
    EXPECT_EQ(h[62], 0xB2);
    EXPECT_EQ(WordAt(h, 78), 128);
    EXPECT_EQ(h[78 + 2], 0xC1);
    EXPECT_EQ(WordAt(h, 92), 129);
    EXPECT_EQ(h[92 + 6], 0xC2);
    EXPECT_EQ(WordAt(h, 92 + 10), 44);
    EXPECT_EQ(h[92 + 12], 0xD2);
    // A header cut short reads as zeros past its end.
    std::vector<uint8_t> cut = LongHeader();
    cut.resize(300);
    EXPECT_EQ(RebuildOldHeader(cut)[92 + 12], 0);

    // Version 3: unscrambled with user 1's password, its signature set.
    std::vector<uint8_t> v3 = LongHeader();
    v3.resize(1100);
    const std::vector<uint8_t> password = {'k', 'e', 'y'};
    for (size_t i = 0; i < 1066; ++i) v3[i] ^= password[i % 3];
    PrepareVersion3Header(v3, password, true);
    ASSERT_EQ(v3.size(), 1366u);
    EXPECT_EQ(WordAt(v3, 0), 2);
    EXPECT_EQ(WordAt(v3, 14), 128);
    EXPECT_EQ(WordAt(v3, 12), 0);
    EXPECT_EQ(WordAt(v3, 214), 4444);
    EXPECT_EQ(v3[1058], 0xB1);
    EXPECT_EQ(v3[1068], 0);  // the words from 1066 are cleared
}

TEST_F(StructureConversionTest, AnOlderFileOfVersionThreeBecomesCurrent) {
    const int16_t made = PseudoCreateResFileAt(fPath.c_str(), FourCharCode("BAS3"), FourCharCode("Q7>6"));
    ASSERT_GT(made, 0);
    PseudoUseResFile(made);
    std::vector<uint8_t> users(4 + 96, 0);
    SetWord(users, 0, 1);
    users[40] = 2;
    users[41] = 'p';
    users[42] = 'w';
    std::vector<uint8_t> header = LongHeader();
    SetWord(header, 0, 1);
    for (size_t i = 0; i < 1066; ++i) header[i] ^= (i % 2 == 0 ? 'p' : 'w');
    AddResource(FourCharCode("PRQ7"), 0, header);
    AddResource(FourCharCode("PAQ7"), 0, ScrambleOldPasswords(users));
    AddResource(FourCharCode("FIQ7"), 128, OldDefinition({"Name", "Age"}));
    std::vector<uint8_t> companion = {9, 1, 2};
    AddResource(FieldCompanionType(128), 1, companion);
    std::vector<uint8_t> names(16, 0);
    names[0] = 1;
    names[1] = 'T';
    AddResource(FourCharCode("WNQ7"), 0, names);
    AddResource(FourCharCode("TPQ7"), 0, {});
    AddResource(FourCharCode("INQ7"), 0, {5, 0});
    AddResource(FourCharCode("INQ7"), 1, {6, 0});
    ASSERT_TRUE(PseudoUpdateResFile(made));
    PseudoCloseResFile(made, false);

    ASSERT_EQ(ConvertOlderStructure(fPath), 0);
    EXPECT_TRUE(TheConversionFlags().version3File);
    ResetConversionFlags();
    uint32_t type = 0, creator = 0;
    bool stored = false;
    ASSERT_EQ(mac::GetFileTypeAndCreator(fPath.c_str(), &type, &creator, &stored), 0);
    EXPECT_EQ(type, FourCharCode("BAS5"));
    EXPECT_EQ(creator, FourCharCode("Q705"));
    const int16_t ref = OpenCurrent();
    const std::vector<uint8_t> current = Resource(FourCharCode("PRQ7"), 0);
    ASSERT_EQ(current.size(), 78u + 14);
    EXPECT_EQ(WordAt(current, 10), 4444);
    EXPECT_EQ(WordAt(current, 78), 128);
    EXPECT_EQ(current[4], 15);
    EXPECT_EQ(WordAt(current, 68), 80);
    EXPECT_EQ(Resource(FourCharCode("INQ7"), 0), (std::vector<uint8_t>{6, 0}));
    EXPECT_TRUE(Resource(FourCharCode("INQ7"), 1).empty());
    EXPECT_EQ(Resource(FieldCompanionType(128), 1), (std::vector<uint8_t>{1, 2}));
    EXPECT_EQ(Resource(FourCharCode("FIQ7"), 128).size(), 30u + 2 * 66);
    PseudoCloseResFile(ref, false);
}

TEST_F(StructureConversionTest, TheVersionResourceIsPromotedOnlyFromFiveToSix) {
    const int16_t ref = PseudoCreateResFileAt(fPath.c_str(), FourCharCode("BAS5"), FourCharCode("Q7>6"));
    ASSERT_GT(ref, 0);
    PseudoUseResFile(ref);
    AddResource(FourCharCode("INQ7"), 0, {5, 0});
    AddResource(FourCharCode("INQ7"), 1, {7, 0});
    EXPECT_FALSE(PromoteVersionResource());
    ReplaceWith(FourCharCode("INQ7"), 1, {6, 0});
    EXPECT_TRUE(PromoteVersionResource());
    EXPECT_EQ(Resource(FourCharCode("INQ7"), 0), (std::vector<uint8_t>{6, 0}));
    EXPECT_EQ(PseudoGet1Resource(FourCharCode("INQ7"), 1), Handle(0));
    EXPECT_FALSE(PromoteVersionResource());
    PseudoCloseResFile(ref, false);
}

// Resources loaded, replaced or only added, then removed before a close
// that does not save, leave no handle behind.
TEST_F(StructureConversionTest, RemovedResourcesLeaveNoHandleAfterACloseWithoutSaving) {
    const int16_t made = PseudoCreateResFileAt(fPath.c_str(), FourCharCode("BAS5"), FourCharCode("Q7>6"));
    ASSERT_GT(made, 0);
    PseudoUseResFile(made);
    AddResource(FourCharCode("INQ7"), 0, {5, 0});
    AddResource(FourCharCode("INQ7"), 1, {6, 0});
    AddResource(FourCharCode("TEST"), 1, {1, 2, 3, 4});
    ASSERT_TRUE(PseudoUpdateResFile(made));
    PseudoCloseResFile(made, false);
    // The change counters live beyond a file: they are counted apart.
    DisposeResourceChangeTree();
    const int32_t before = mac::LiveHandleCount();
    const int16_t ref = OpenCurrent();
    ASSERT_FALSE(Resource(FourCharCode("TEST"), 1).empty());  // loaded
    ReplaceWith(FourCharCode("TEST"), 1, {9, 9, 9, 9});       // replaced
    AddResource(FourCharCode("TEST"), 2, {7, 7, 7, 7});       // only added
    ASSERT_TRUE(PromoteVersionResource());
    for (const int16_t id : {1, 2}) {
        const Handle loaded = PseudoGet1Resource(FourCharCode("TEST"), id);
        ASSERT_TRUE(PseudoRemoveResourceById(FourCharCode("TEST"), id, true));
        if (loaded) mac::DisposeHandle(loaded);
    }
    PseudoCloseResFile(ref, false);
    DisposeResourceChangeTree();
    EXPECT_EQ(mac::LiveHandleCount(), before);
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
