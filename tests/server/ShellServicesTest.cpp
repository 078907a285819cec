// Tests of the shell services the engine reads: the server profile integers,
// the process stack sizes, the preferences file with its fallback open and
// the cache zone's memory, resident only where it is touched.
#include "server/ShellServices.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

#include "engine/core/ResourceValues.h"
#include "engine/process/ShellHooks.h"
#include "platform/toolbox/FourCharCode.h"
#include "platform/toolbox/Resources.h"
#include "tests/support/TempFolder.h"

namespace {

class ShellServicesTest : public ::testing::Test {
protected:
    void TearDown() override {
        unsetenv("Q7_INI_DIR");
        SetShellHooks({});
    }
};

TEST_F(ShellServicesTest, ProfileIntegersComeFromTheServerSection) {
    TempFolder folder("shell");
    {
        std::ofstream ini(folder.Path() + "/Q7.INI");
        ini << "; settings\n[All]\nMAXTIME=1\n\n[ q7_server ]\n  maxtime = 512 \nMINTIME=-3\n"
               "TICKSBETWEEN=abc\nSTEPTIME=64x\n[Other]\nSTEPTIME=9\n";
    }
    setenv("Q7_INI_DIR", folder.Path().c_str(), 1);
    struct Case {
        const char* key;
        int32_t defaultValue, expected;
    };
    const Case cases[] = {
        {"MAXTIME", 256, 512}, {"MINTIME", 0, -3}, {"TICKSBETWEEN", 7, 0}, {"STEPTIME", 128, 64}, {"MISSING", 42, 42}};
    for (const Case& c : cases) EXPECT_EQ(shell::GetServerProfileInt(c.key, c.defaultValue), c.expected) << c.key;
    // Through the engine's hook once installed; neutral defaults before.
    EXPECT_EQ(ReadServerProfileInt("MAXTIME", 256), 256);
    shell::InstallShellHooks();
    EXPECT_EQ(ReadServerProfileInt("MAXTIME", 256), 512);
}

TEST_F(ShellServicesTest, AMissingProfileGivesTheDefaults) {
    TempFolder folder("shell");
    setenv("Q7_INI_DIR", folder.Path().c_str(), 1);
    EXPECT_EQ(shell::ServerProfilePath(), folder.Path() + "/Q7.INI");
    EXPECT_EQ(shell::GetServerProfileInt("MAXTIME", 256), 256);
    unsetenv("Q7_INI_DIR");
    EXPECT_EQ(shell::ServerProfilePath(), shell::ProgramFolderPath() + "/Q7.INI");
}

TEST_F(ShellServicesTest, StackSizesComeFromQstkResources) {
    TempFolder folder("shell");
    const std::string path = folder.Path() + "/stacks.rsrc";
    mac::CreateResourceFile(path);
    const int16_t file = mac::OpenResourceFile(path);
    ASSERT_GE(file, 0);
    auto add = [](int16_t id, std::vector<uint8_t> bytes) {
        Handle h = 0;
        ASSERT_EQ(mac::PtrToHand(bytes.data(), &h, int32_t(bytes.size())), 0);
        mac::AddResourceToFile(h, 0x5153544B, id, reinterpret_cast<const uint8_t*>("\0"));
        ASSERT_EQ(mac::ResError(), 0);
    };
    const uint32_t big = 1048576, tiny = 100;
    std::vector<uint8_t> bigBytes(4), tinyBytes(4);
    std::memcpy(bigBytes.data(), &big, 4);
    std::memcpy(tinyBytes.data(), &tiny, 4);
    add(3, bigBytes);
    add(4, tinyBytes);
    add(5, {1, 2});
    EXPECT_EQ(shell::GetProcessStackSize(3), big);
    EXPECT_EQ(shell::GetProcessStackSize(4), kDefaultProcessStackSize);  // implausible
    EXPECT_EQ(shell::GetProcessStackSize(5), kDefaultProcessStackSize);  // too short
    EXPECT_EQ(shell::GetProcessStackSize(8), kDefaultProcessStackSize);  // missing
    EXPECT_EQ(GetProcessStackSize(3), kDefaultProcessStackSize);         // no hook yet
    shell::InstallShellHooks();
    EXPECT_EQ(GetProcessStackSize(3), big);
    mac::CloseResourceFile(file);
}

TEST_F(ShellServicesTest, ThePreferencesFileOpensUnderItsRsrName) {
    TempFolder folder("shell");
    setenv("Q7_INI_DIR", folder.Path().c_str(), 1);
    EXPECT_EQ(shell::PreferencesFilePath(), folder.Path() + "/Q7 Preferences");
    // Only the ".RSR" form exists; the engine's settings reach it.
    const std::string rsr = folder.Path() + "/Q7 Preferences.RSR";
    mac::CreateResourceFile(rsr);
    shell::InstallShellHooks();
    EXPECT_EQ(PrefsFilePath(), folder.Path() + "/Q7 Preferences");
    EXPECT_EQ(WriteResourceLong(mac::FourCharCode("TEST"), 5, 7), 0);
    const int16_t ref = mac::OpenResourceFile(rsr);
    ASSERT_NE(ref, mac::kNoResFile);
    Handle h = mac::GetResourceFromCurrentFile(mac::FourCharCode("TEST"), 5);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(mac::GetHandleSize(h), 4);
    mac::CloseResourceFile(ref);
    SetPrefsFile("", nullptr);
}

TEST_F(ShellServicesTest, TheFallbackReplacesAShortExtension) {
    TempFolder folder("shell");
    const std::string base = folder.Path() + "/";
    mac::CreateResourceFile(base + "base.RSR");
    mac::CreateResourceFile(base + "plain.rsrc");
    const std::string longName(252, 'n');
    mac::CreateResourceFile(base + longName);
    struct Case {
        std::string asked, opened;
    };
    const Case cases[] = {{"plain.rsrc", "plain.rsrc"},  // opens at once
                          {"base.Q7B", "base.RSR"},
                          {"base", "base.RSR"},
                          {longName + ".ab", longName},  // no room for ".RSR"
                          {"missing.Q7B", ""}};
    for (const Case& c : cases) {
        const int16_t ref = shell::OpenResFileWithRsrFallback(base + c.asked);
        if (c.opened.empty()) {
            EXPECT_EQ(ref, mac::kNoResFile) << c.asked;
            continue;
        }
        ASSERT_NE(ref, mac::kNoResFile) << c.asked;
        EXPECT_EQ(mac::ResourceFilePath(ref), base + c.opened) << c.asked;
        mac::CloseResourceFile(ref);
    }
}

TEST_F(ShellServicesTest, CacheMemoryIsMappedAndTheMachineMeasured) {
    shell::InstallShellHooks();
    const int32_t page = GetSystemPageSize();
    EXPECT_GT(page, 0);
    EXPECT_EQ(page & (page - 1), 0);
    EXPECT_GT(GetSystemPhysicalMemory(), int64_t(page));
    bool locked = true;
    const size_t bytes = size_t(page) * 64;
    auto* memory = static_cast<uint8_t*>(AllocateCacheMemory(bytes, &locked));
    ASSERT_NE(memory, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(memory) % uintptr_t(page), 0u);
    EXPECT_EQ(memory[bytes - 1], 0);  // zeroed, writable whether locked or not
    memory[bytes - 1] = 7;
    FreeCacheMemory(memory, bytes, locked);
}

// The pages of [memory, memory + bytes) that are in physical memory.
size_t ResidentPages(uint8_t* memory, size_t bytes, size_t page) {
    std::vector<unsigned char> resident((bytes + page - 1) / page);
    if (mincore(memory, bytes, resident.data()) != 0) return resident.size();
    return size_t(std::count_if(resident.begin(), resident.end(), [](unsigned char r) { return (r & 1) != 0; }));
}

TEST_F(ShellServicesTest, CacheMemoryIsResidentOnlyWhereTouched) {
    // A zone much larger than its data must not hold its whole size: its
    // pages come in as they are used, locked or not.
    shell::InstallShellHooks();
    const size_t page = size_t(GetSystemPageSize());
    const size_t bytes = size_t(32) << 20;
    bool locked = false;
    auto* memory = static_cast<uint8_t*>(AllocateCacheMemory(bytes, &locked));
    ASSERT_NE(memory, nullptr);
    EXPECT_EQ(ResidentPages(memory, bytes, page), 0u);
    // The zone's end block alone: its page, not the huge page around it.
    memory[bytes - 1] = 3;
    EXPECT_EQ(ResidentPages(memory, bytes, page), 1u);
    const size_t hugePages = (size_t(2) << 20) / page;
    memory[bytes / 2] = 1;  // at most the huge page around it comes in
    const size_t touched = ResidentPages(memory, bytes, page);
    EXPECT_GE(touched, 2u);
    EXPECT_LE(touched, 1 + hugePages);
    memory[0] = 2;
    EXPECT_EQ(memory[bytes / 2] + memory[0] + memory[bytes - 1], 6);
    EXPECT_LE(ResidentPages(memory, bytes, page), 1 + 2 * hugePages);
    FreeCacheMemory(memory, bytes, locked);
}

}  // namespace
