// Tests of the toolbox's engine-data routines: over an installed table of
// engine services, selection names, the base-path marker, the appearance
// test and the log file; file lengths and marks, plug-in pictures and small
// icons.
#include "toolbox/intl/Appearance.h"
#include "toolbox/intl/EngineDataHooks.h"
#include "toolbox/intl/EngineFiles.h"
#include "toolbox/intl/FileMarks.h"
#include "toolbox/intl/ResourcePictures.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/toolbox/BitOrder.h"
#include "platform/toolbox/FileManager.h"
#include "platform/toolbox/QuickDrawText.h"
#include "platform/toolbox/Resources.h"
#include "tests/support/ToolboxTexts.h"

namespace {

using test_support::PascalText;

// The length goes into a single byte, so s may hold at most 255 characters, and p needs room for
// one byte more than s.
void SetText(uint8_t* p, const std::string& s) {
    p[0] = uint8_t(s.size());
    std::memcpy(p + 1, s.data(), s.size());
}

// The services each test sets; cleared again after every test.
struct Services {
    uint8_t basePath[256] = {};
    // Zero stands for no appearance resource. A handle put here belongs to the fixture, and
    // TearDown disposes of it.
    Handle look = 0;
    bool shell = false;
    int16_t process = 0;
    bool declines = false;
    int32_t logArgument = 0;
    // Starts as true, the opposite of what the log test expects, so a false seen afterwards must
    // have come through the hook.
    bool logDontCreate = true;
};
// The hooks capture nothing and read this object when they are called, so a test can change a
// field after SetUp without installing the hooks again.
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
        // The hooks go first, so that no installed hook can still hand out the look handle once it
        // is disposed.
        SetEngineDataHooks(EngineDataHooks{});
        if (gServices.look) mac::DisposeHandle(gServices.look);
    }
};

TEST_F(EngineRoutines, SelectionFileName) {
    uint8_t name[64];
    SelectionFileName(12, 3, name);
    EXPECT_EQ(PascalText(name), "12$3.sel");
    // The two ends of the 16-bit range give the longest name, 16 characters plus the length byte,
    // well inside the 64 bytes.
    SelectionFileName(-32768, 32767, name);
    EXPECT_EQ(PascalText(name), "-32768$32767.sel");
}

TEST_F(EngineRoutines, ExpandPathMarker) {
    SetText(gServices.basePath, "/srv/db/");
    // The marker is a literal of its own because a hex escape takes in every hex digit that
    // follows: joined to "data", it would swallow the d and the a.
    struct Case {
        std::string path, expected;
    } cases[] = {
        {"\xD7"
         "data/x.txt",
         "/srv/db/data/x.txt"},
        {"\xD7", "\xD7"},          // too short to carry the marker
        {"data\xD7", "data\xD7"},  // the marker only counts first
        {"", ""},
    };
    for (const Case& c : cases) {
        uint8_t path[256];
        SetText(path, c.path);
        // The path is expanded in place, so the buffer must have room for a full 255-character
        // string whatever the length of the path going in.
        ExpandPathMarker(path);
        EXPECT_EQ(PascalText(path), c.expected) << c.path;
    }

    // The result is cut to 255 characters.
    SetText(gServices.basePath, std::string(250, 'b'));
    uint8_t path[256];
    SetText(path,
            "\xD7"
            "0123456789");
    ExpandPathMarker(path);
    // 250 base characters and 10 from the path would make 260. The base is kept whole and the tail
    // loses its last five.
    EXPECT_EQ(PascalText(path), std::string(250, 'b') + "01234");

    // With no engine installed the marker is simply removed.
    SetEngineDataHooks(EngineDataHooks{});
    SetText(path,
            "\xD7"
            "rest");
    ExpandPathMarker(path);
    EXPECT_EQ(PascalText(path), "rest");
}

// In these rows kind 2 gives true and kinds 0 and 1 give false even with the shell flag set. Kind
// 255 and a missing resource follow the shell flag. Kind 3 gives true unless there is a current
// process and it declines: process 4 declining gives false, while process 0 declining still gives
// true.
TEST_F(EngineRoutines, UseSystemAppearance) {
    struct Case {
        int kind;  // -1: no appearance resource
        bool shell;
        int16_t process;
        bool declines;
        bool expected;
    } cases[] = {
        {-1, false, 0, false, false}, {-1, true, 1, true, true},  {2, false, 0, false, true},
        {3, false, 0, true, true},  // no current process
        {3, false, 4, true, false},   {3, false, 4, false, true}, {255, false, 0, false, false},
        {255, true, 0, false, true},  {1, true, 0, false, false}, {0, true, 0, false, false},
    };
    for (const Case& c : cases) {
        // The previous row's handle is released and the field zeroed before the new row is set up,
        // so a row without a resource really sees zero. The last row's handle survives the loop
        // and is used again below.
        if (gServices.look) mac::DisposeHandle(gServices.look);
        gServices.look = 0;
        if (c.kind >= 0) {
            gServices.look = mac::NewHandle(4);
            // Just the first byte is filled in, so the outcome may depend on nothing else in the
            // resource.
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
    // The shell flag is still true from the last row, so false here shows that an empty resource
    // is not treated like a missing one, which would follow the flag.
    EXPECT_FALSE(UseSystemAppearance());
}

TEST_F(EngineRoutines, OpenOrCreateLogFile) {
    // The hook's result comes back unchanged, and so does the argument on its way in.
    EXPECT_EQ(OpenOrCreateLogFile(77), -43);
    EXPECT_EQ(gServices.logArgument, 77);
    EXPECT_FALSE(gServices.logDontCreate);

    SetEngineDataHooks(EngineDataHooks{});
    // With no hook to call, the routine reports its own code instead of an opener's result.
    EXPECT_EQ(OpenOrCreateLogFile(1), kNoLogService);
}

TEST(EngineFileRoutines, FileLengthAndPluginPictures) {
    // mkstemp writes the unique name over the X's, so this has to be a writable array.
    char path[] = "/tmp/q7-engine-routines-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "12345", 5), 5);
    close(fd);
    int16_t ref = 0;
    ASSERT_EQ(mac::OpenFileByPath(path, mac::fsRdPerm, &ref), mac::noErr);
    int32_t length = -1;
    EXPECT_EQ(GetFileEOF(ref, &length), mac::noErr);
    EXPECT_EQ(length, 5);
    int32_t mark = -1;
    EXPECT_EQ(SetFileMark(ref, 1, 3), mac::noErr);  // from the start
    EXPECT_EQ(GetFileMark(ref, &mark), mac::noErr);
    EXPECT_EQ(mark, 3);
    // The refusal leaves the file at 5 bytes; the same call succeeds below through a reference
    // opened for writing.
    EXPECT_NE(SetFileLength(ref, 2), mac::noErr);  // opened for reading only
    mac::FSClose(ref);
    ASSERT_EQ(mac::OpenFileByPath(path, mac::fsRdWrPerm, &ref), mac::noErr);
    EXPECT_EQ(SetFileLength(ref, 2), mac::noErr);
    EXPECT_EQ(GetFileEOF(ref, &length), mac::noErr);
    EXPECT_EQ(length, 2);
    mac::FSClose(ref);
    EXPECT_NE(GetFileEOF(ref, &length), mac::noErr);  // a closed reference
    // The variable still held 2 from the call before, so zero shows that the length is written on
    // failure too.
    EXPECT_EQ(length, 0);

    const std::string resPath = std::string(path) + ".RSR";
    mac::CreateResourceFile(resPath);
    int16_t resRef = mac::OpenResourceFile(resPath);
    ASSERT_NE(resRef, mac::kNoResFile);
    Handle picture = mac::NewHandle(4);
    const uint8_t noName[1] = {0};
    // By the Resource Manager's rules an added handle belongs to the resource file, which is why
    // the test never disposes of it.
    mac::AddResourceToFile(picture, 0x51377078, 7, noName);  // 'Q7px'
    ASSERT_EQ(mac::ResError(), mac::noErr);
    // A first argument of 1 looks for type 'Q7px' and 0 for 'Q7PX'. The handle found is the very
    // one that was added, not a copy.
    EXPECT_EQ(GetPluginPicture(1, 7), picture);
    EXPECT_EQ(GetPluginPicture(0, 7), 0u);  // 'Q7PX' has none
    mac::CloseResourceFile(resRef);
    unlink(resPath.c_str());
    unlink(path);
}

TEST(EngineFileRoutines, SmallIconsDrawInOrModeAndClip) {
    char path[] = "/tmp/q7-small-icons-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    // mkstemp served to get an unused name; the empty file is removed so that the resource file is
    // created afresh under it.
    unlink(path);
    mac::CreateResourceFile(path);
    int16_t resRef = mac::OpenResourceFile(path);
    ASSERT_NE(resRef, mac::kNoResFile);
    // Two icons: the first blank, the second a diagonal from its top-left.
    Handle icons = mac::NewHandleClear(64);
    for (int row = 0; row < 16; ++row) mac::SetBitMsbFirst(mac::HandleData(icons) + 32 + row * 2, uint32_t(row));
    const uint8_t noName[1] = {0};
    mac::AddResourceToFile(icons, 0x5349434E, 300, noName);  // 'SICN'
    ASSERT_EQ(mac::ResError(), mac::noErr);

    uint8_t pixels[20 * 4] = {};
    pixels[0] = 0x01;  // an existing pixel stays: or mode
    mac::GrafPort port;
    // 20 rows of 4 bytes at one bit per pixel, which gives bounds of 32 columns by 20 rows.
    port.portBits = {pixels, 4, {0, 0, 20, 32}};
    mac::SetPort(&port);
    // Takes the row first, then the column. Column 0 is the high bit of a row's first byte, so the
    // 0x01 set above is pixel (0, 7).
    auto pixel = [&](int y, int x) { return int(mac::TestBitMsbFirst(pixels + y * 4, uint32_t(x))); };

    // The icon index counts from zero, and true makes (2, 3) the top-left corner, so the diagonal
    // runs from (2, 3) to (17, 18).
    DrawSmallIcon(300, 1, 2, 3, true);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(pixel(2 + i, 3 + i), 1) << i;
    EXPECT_EQ(pixel(2, 4), 0);
    EXPECT_EQ(pixel(0, 7), 1);

    std::memset(pixels, 0, sizeof pixels);
    // The top-left corner falls at (30 - 16, 40 - 16) = (14, 24). Rows end at 19, so the first six
    // diagonal pixels, (14, 24) to (19, 29), are the ones inside.
    DrawSmallIcon(300, 1, 30, 40, false);  // bottom-right at (30, 40): mostly outside
    for (int i = 0; i < 16; ++i) {
        const int y = 14 + i, x = 24 + i;
        if (y < 20 && x < 32) {
            EXPECT_EQ(pixel(y, x), 1) << i;
        }
    }
    std::memset(pixels, 0, sizeof pixels);
    // Icon 2 would start at byte 64, exactly where the 64-byte resource ends.
    DrawSmallIcon(300, 2, 0, 0, true);  // no third icon: nothing drawn
    DrawSmallIcon(301, 0, 0, 0, true);  // no such resource
    for (uint8_t b : pixels) EXPECT_EQ(b, 0);

    // The port is a local variable, so it must stop being the current port before the test
    // returns.
    mac::SetPort(nullptr);
    mac::CloseResourceFile(resRef);
    unlink(path);
}

}  // namespace
