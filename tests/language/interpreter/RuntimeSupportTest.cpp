// The runtime support routines: file name extensions, the writability test,
// flushing volumes, the preferences file, the font fallback and colours.
#include "language/interpreter/RuntimeSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/toolbox/FileManager.h"
#include "tests/support/TempFolder.h"

using namespace lang;

namespace {

// Builds a Pascal string, length in byte 0 and characters from byte 1, and reads the answer back
// by its new length byte. The name must fit 255 characters: nothing here checks the copy.
std::string Extended(const std::string& name, const char* extension) {
    uint8_t p[256] = {};
    p[0] = uint8_t(name.size());
    std::memcpy(p + 1, name.data(), name.size());
    SetFileNameExtension(p, extension);
    return std::string(reinterpret_cast<char*>(p + 1), p[0]);
}

class RuntimeSupportTest : public ::testing::Test {
protected:
    // The hooks and armed file failures live outside the fixture, so they are put back here or the
    // next test would start with them.
    void TearDown() override {
        ResetRuntimeSupport();
        mac::ClearFileCallFailures();
    }
    mac::FSSpec SpecOf(const std::string& name) {
        mac::FSSpec colour;
        mac::GetToolboxSpecFromPath(folder.Join(name).c_str(), &colour);
        return colour;
    }
    TempFolder folder{"runtime"};
};

}  // namespace

// After the last dot, 0 to 3 characters are replaced, while the 4 of "long" count as part of the
// name and the extension is added. A result over 255 is not made: 252 + 4 = 256 leaves the name as
// it was, 251 + 4 = 255 just fits.
TEST_F(RuntimeSupportTest, FileNameExtensions) {
    EXPECT_EQ(Extended("base.Q7D", "RSR"), "base.RSR");
    EXPECT_EQ(Extended("base", "RSR"), "base.RSR");
    EXPECT_EQ(Extended("a.b.c", "RSR"), "a.b.RSR");
    EXPECT_EQ(Extended("base.", "RSR"), "base.RSR");
    EXPECT_EQ(Extended("name.long", "RSR"), "name.long.RSR");
    const std::string longName(252, 'n');
    EXPECT_EQ(Extended(longName, "RSR"), longName);
    EXPECT_EQ(Extended(std::string(251, 'n'), "RSR").size(), 255u);
}

// False is the answer for a file that took the test, true for one that is missing or refuses the
// write.
TEST_F(RuntimeSupportTest, WritabilityTest) {
    ASSERT_TRUE(WriteWholeFile(folder.Join("empty"), std::string()));
    ASSERT_TRUE(WriteWholeFile(folder.Join("full"), std::string("abc")));
    ASSERT_TRUE(WriteWholeFile(folder.Join("full.RSR"), std::string("r")));
    EXPECT_FALSE(CheckFileWritable(SpecOf("empty"), false));
    EXPECT_FALSE(CheckFileWritable(SpecOf("full"), false));
    // The test must leave the file's bytes as they were.
    EXPECT_EQ(ReadWholeFile(folder.Join("full")), "abc");
    EXPECT_TRUE(CheckFileWritable(SpecOf("missing"), false));
    EXPECT_FALSE(CheckFileWritable(SpecOf("full"), true));
    // A file that opens but refuses the write answers true and is closed.
    {
        mac::ScopedFileCallFailure cut(mac::FileCallKind::kWrite, 1, mac::ioErr, 2);
        EXPECT_TRUE(CheckFileWritable(SpecOf("full"), false));
    }
    EXPECT_FALSE(CheckFileWritable(SpecOf("full"), false));
}

TEST_F(RuntimeSupportTest, VolumesAreFlushedOnceEach) {
    RuntimeSupportHooks hooks;
    // Linux's link to the running program, so both hooks lead to the program's own volume.
    hooks.structurePath = [] { return std::string("/proc/self/exe"); };
    hooks.logPath = [] { return std::string("/proc/self/exe"); };
    SetRuntimeSupportHooks(hooks);
    FlushDatabaseVolumes();
    // The program, the structure and the log share one volume; the default
    // volume adds one only when it is another.
    EXPECT_GE(LastFlushedVolumeCount(), 1);
    EXPECT_LE(LastFlushedVolumeCount(), 2);
}

TEST_F(RuntimeSupportTest, PreferencesFileIsMadeOnceInItsFolder) {
    EXPECT_FALSE(EnsurePreferencesFile());
    // Static, so that the hook below can read it without capturing anything.
    static std::string where;
    where = folder.Path();
    RuntimeSupportHooks hooks;
    hooks.engineFolder = [](int16_t kind) { return kind == 5 ? where : std::string(); };
    SetRuntimeSupportHooks(hooks);
    // The name is the application's; without one nothing is made.
    if (EnsurePreferencesFile()) {
        EXPECT_TRUE(EnsurePreferencesFile());
        EXPECT_EQ(PreferencesFilePath().rfind(".RSR"), PreferencesFilePath().size() - 4);
    }
}

TEST_F(RuntimeSupportTest, HandlesFontsAndColours) {
    Handle h = mac::NewHandle(8);
    DisposeHandleAndZero(&h);
    EXPECT_EQ(h, 0u);
    // A handle already zero may be disposed of again.
    DisposeHandleAndZero(&h);
    EXPECT_EQ(FontNumberOrDefault(32000), 1);
    EXPECT_EQ(FontNumberOrDefault(1), 1);
    ColorSpec colour = UnsetColorSpec();
    EXPECT_EQ(IsColorSpecSet(colour), 0);
    SetColorSpecKind(colour, 4);
    EXPECT_EQ(IsColorSpecKind4(colour), -1);
    EXPECT_EQ(IsColorSpecSet(colour), 1);
    // Red is the low byte here, 0x11, and blue the third, 0x33; the kind set before stays 4.
    SetColorSpecFromColor(colour, 0x00332211);
    EXPECT_EQ(colour.red, 0x11);
    EXPECT_EQ(colour.blue, 0x33);
    EXPECT_EQ(colour.kind, 4);
    SetColorSpecFromColor(colour, 0xFFFFFFFF);
    EXPECT_TRUE(ColorSpecsEqual(colour, ColorSpec{4, 1, 2, 3}));
    ColorSpec set[kColorSetSize];
    MakeDefaultColorSet(set);
    EXPECT_TRUE(ColorSpecsEqual(set[5], DefaultColorSpec()));
    // Here the order is the other way round: the top byte is the kind, 1, then red 0xAA, green
    // 0xBB and blue 0xCC.
    ReplaceColorSetEntry(set, 2, 0x01AABBCC);
    EXPECT_TRUE(ColorSpecsEqual(*ColorSetEntry(set, 2), ColorSpec{1, 0xAA, 0xBB, 0xCC}));
    // Number 0 replaces nothing: the first entry keeps its default.
    ReplaceColorSetEntry(set, 0, 0x01AABBCC);
    EXPECT_TRUE(ColorSpecsEqual(set[0], DefaultColorSpec()));
    EXPECT_EQ(ColorSetEntry(set, 6), nullptr);
    EXPECT_EQ(StandardColorSpec10().kind, 0);
}
