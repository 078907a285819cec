// Tests of the small engine routines over an installed table of engine
// services: selection names, the base-path marker, the appearance test and
// the log file.
#include "toolbox/intl/EngineRoutines.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

std::string Text(const uint8_t* p) { return std::string(reinterpret_cast<const char*>(p + 1), p[0]); }

void SetText(uint8_t* p, const std::string& s) {
    p[0] = uint8_t(s.size());
    std::memcpy(p + 1, s.data(), s.size());
}

// The services each test sets; cleared again after every test.
struct Services {
    uint8_t basePath[256] = {};
    Handle look = 0;
    bool shell = false;
    int16_t process = 0;
    bool declines = false;
    int32_t logArgument = 0;
    bool logDontCreate = true;
};
Services gServices;

class EngineRoutines : public ::testing::Test {
protected:
    void SetUp() override {
        gServices = Services{};
        EngineDataHooks hooks;
        hooks.engineBasePath = [] { return static_cast<const uint8_t*>(gServices.basePath); };
        hooks.lookSetting = [] { return gServices.look; };
        hooks.shellVersionFlag = [] { return gServices.shell; };
        hooks.currentProcessNumber = [] { return gServices.process; };
        hooks.currentProcessDeclinesAppearance = [] { return gServices.declines; };
        hooks.openLogFile = [](int32_t argument, bool dontCreate) {
            gServices.logArgument = argument;
            gServices.logDontCreate = dontCreate;
            return int16_t(-43);
        };
        SetEngineDataHooks(hooks);
    }
    void TearDown() override {
        SetEngineDataHooks(EngineDataHooks{});
        if (gServices.look) mac::DisposeHandle(gServices.look);
    }
};

TEST_F(EngineRoutines, SelectionFileName) {
    uint8_t name[64];
    SelectionFileName(12, 3, name);
    EXPECT_EQ(Text(name), "12$3.sel");
    SelectionFileName(-32768, 32767, name);
    EXPECT_EQ(Text(name), "-32768$32767.sel");
}

TEST_F(EngineRoutines, ExpandPathMarker) {
    SetText(gServices.basePath, "/srv/db/");
    struct Case {
        std::string path, expected;
    } cases[] = {
        {"\xD7" "data/x.txt", "/srv/db/data/x.txt"},
        {"\xD7", "\xD7"},            // too short to carry the marker
        {"data\xD7", "data\xD7"},    // the marker only counts first
        {"", ""},
    };
    for (const Case& c : cases) {
        uint8_t path[256];
        SetText(path, c.path);
        ExpandPathMarker(path);
        EXPECT_EQ(Text(path), c.expected) << c.path;
    }

    // The result is cut to 255 characters.
    SetText(gServices.basePath, std::string(250, 'b'));
    uint8_t path[256];
    SetText(path, "\xD7" "0123456789");
    ExpandPathMarker(path);
    EXPECT_EQ(Text(path), std::string(250, 'b') + "01234");

    // With no engine installed the marker is simply removed.
    SetEngineDataHooks(EngineDataHooks{});
    SetText(path, "\xD7" "rest");
    ExpandPathMarker(path);
    EXPECT_EQ(Text(path), "rest");
}

TEST_F(EngineRoutines, UseSystemAppearance) {
    struct Case {
        int kind;  // -1: no appearance resource
        bool shell;
        int16_t process;
        bool declines;
        bool expected;
    } cases[] = {
        {-1, false, 0, false, false}, {-1, true, 1, true, true},
        {2, false, 0, false, true},   {3, false, 0, true, true},  // no current process
        {3, false, 4, true, false},   {3, false, 4, false, true},
        {255, false, 0, false, false}, {255, true, 0, false, true},
        {1, true, 0, false, false},   {0, true, 0, false, false},
    };
    for (const Case& c : cases) {
        if (gServices.look) mac::DisposeHandle(gServices.look);
        gServices.look = 0;
        if (c.kind >= 0) {
            gServices.look = mac::NewHandle(4);
            mac::HandleData(gServices.look)[0] = uint8_t(c.kind);
        }
        gServices.shell = c.shell;
        gServices.process = c.process;
        gServices.declines = c.declines;
        EXPECT_EQ(UseSystemAppearance(), c.expected)
            << c.kind << " " << c.shell << " " << c.process << " " << c.declines;
    }

    // An empty appearance resource holds no kind.
    mac::SetHandleSize(gServices.look, 0);
    EXPECT_FALSE(UseSystemAppearance());
}

TEST_F(EngineRoutines, OpenOrCreateLogFile) {
    EXPECT_EQ(OpenOrCreateLogFile(77), -43);
    EXPECT_EQ(gServices.logArgument, 77);
    EXPECT_FALSE(gServices.logDontCreate);

    SetEngineDataHooks(EngineDataHooks{});
    EXPECT_EQ(OpenOrCreateLogFile(1), kNoLogService);
}

}  // namespace
