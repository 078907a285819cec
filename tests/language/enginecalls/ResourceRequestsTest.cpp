// The resource requests sent as blocks: the file frame, the current-file-
// only switch, the answers without a file and the two file-opening forms.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/core/ResourceValues.h"
#include "engine/objects/EngineBinding.h"
#include "engine/resources/PseudoResManager.h"
#include "language/enginecalls/EngineCallExecutor.h"
#include "platform/toolbox/FourCharCode.h"
#include "platform/toolbox/Resources.h"
#include "tests/support/HandleBytes.h"
#include "tests/support/TempFolder.h"

namespace {

// Tests build a request block in an EngineFrame, pass it to ExecuteEngineCall and read the answer
// out of the same block. The fixture makes its resource files in a temporary folder through
// request 346, which answers with two different numbers: the file number that later requests take
// in tableNumber, and a toolbox reference in fieldNumber that is kept for closing. Besides the
// block, the tests ask the resource manager and the toolbox directly which file is current or
// open, so side effects are checked too. The manager has to be started before the first file is
// made.
constexpr uint32_t kText = mac::FourCharCode("TEXT");

class ResourceRequests : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fFolder.Ok());
        InitPseudoResManager();
    }
    // Two files, older first: "a" holds TEXT 1, "b" (current) TEXT 2.
    void MakeTwoFiles() {
        // The order matters: the file made last becomes the current one, and a chain search that
        // starts in it goes on to the older file.
        fOlder = Create("a.Q7B");
        AddText(fOlder, 1, "older");
        fNewer = Create("b.Q7B");
        AddText(fNewer, 2, "newer");
    }
    // Answers the engine's file number and appends the toolbox reference to fToolboxFiles, so
    // right after a call fToolboxFiles.back() is the companion of the file just made. The checks
    // are EXPECT because ASSERT cannot be used in a function that returns a value.
    int16_t Create(const std::string& name) {
        const std::string path = fFolder.Join(name);
        // The block carries an id in place of the pointer. The id is declared after the path, so
        // it is gone before the string it refers to.
        ScopedPointerId<char> id(const_cast<char*>(path.c_str()));
        EngineFrame frame;
        frame.block.handle = id.Id();
        ExecuteEngineCall(-346, &frame.block);
        // The unary plus makes a plain int of the field, so the macro binds its reference to a
        // temporary and not to the block's member.
        EXPECT_GT(+frame.block.tableNumber, 0) << name;
        EXPECT_GT(+frame.block.fieldNumber, 0) << name;
        fToolboxFiles.push_back(frame.block.fieldNumber);
        return frame.block.tableNumber;
    }
    // The resource gets the bytes of the text alone, without a closing NUL.
    void AddText(int16_t file, int16_t id, const std::string& text) {
        EngineFrame frame;
        frame.block.tableNumber = file;
        frame.block.param1 = int32_t(kText);
        frame.block.param2 = id;
        frame.block.handle = test_support::MakeHandle(std::vector<uint8_t>(text.begin(), text.end()));
        ExecuteEngineCall(-310, &frame.block);
        EXPECT_EQ(+frame.block.error, 0);
    }
    // Each call starts from a fresh frame and answers a copy of the block, so nothing carries over
    // between requests. Requests that read manyToOne, handle or param3 need a frame of their own.
    EngineBlock Send(int16_t request, int16_t file, int32_t param1 = 0, int32_t param2 = 0) {
        EngineFrame frame;
        frame.block.tableNumber = file;
        frame.block.param1 = param1;
        frame.block.param2 = param2;
        ExecuteEngineCall(request, &frame.block);
        return frame.block;
    }
    void TearDown() override {
        for (int16_t ref : fToolboxFiles) mac::CloseResourceFile(ref);
        ShutdownPseudoResManager();
    }

    TempFolder fFolder{"resrequests"};
    int16_t fOlder = 0;
    int16_t fNewer = 0;
    // Toolbox references, not the file numbers that Create answers; TearDown closes them before
    // the manager shuts down.
    std::vector<int16_t> fToolboxFiles;
};

TEST_F(ResourceRequests, TheFrameWorksOnTheBlocksFileAndPutsTheCurrentOneBack) {
    MakeTwoFiles();
    ASSERT_EQ(PseudoCurResFile(), fNewer);
    // Through the older file: its own resource, from the current file only.
    EngineBlock b = Send(-313, fOlder, int32_t(kText), 1);
    EXPECT_EQ(+b.error, 0);
    EXPECT_NE(+b.handle, 0u);
    EXPECT_EQ(PseudoCurResFile(), fNewer);
    // TEXT 1 lies in the older file, so 313 finds nothing through the newer one, where 312 below
    // does.
    b = Send(-313, fNewer, int32_t(kText), 1);
    EXPECT_EQ(+b.handle, 0u);
    // 312 searches the chain from the block's file; with the switch on, that
    // file alone.
    b = Send(-312, fNewer, int32_t(kText), 1);
    EXPECT_NE(+b.handle, 0u);
    EXPECT_EQ(b.manyToOne, 0);
    EngineBlock on = Send(-323, fNewer);
    EngineFrame set;
    set.block.tableNumber = fNewer;
    // manyToOne works both ways: it brings the new setting in and takes the previous one out.
    // Sending 1 answers 0 here, and sending 0 at the end answers 1.
    set.block.manyToOne = 1;
    ExecuteEngineCall(-323, &set.block);
    EXPECT_EQ(set.block.manyToOne, 0);  // it was off
    b = Send(-312, fNewer, int32_t(kText), 1);
    EXPECT_EQ(+b.handle, 0u);
    // 314 by type and id finds it all the same and leaves the switch on.
    b = Send(-314, fNewer, int32_t(kText), 1);
    EXPECT_NE(+b.handle, 0u);
    set.block.manyToOne = 0;
    ExecuteEngineCall(-323, &set.block);
    EXPECT_EQ(set.block.manyToOne, 1);
    (void)on;
}

TEST_F(ResourceRequests, AnswersWithoutAFileOrAResource) {
    MakeTwoFiles();
    const int16_t unknown = 999;
    EngineBlock b = Send(-321, unknown);
    // param1 is signed, so the type is compared as the unsigned code.
    EXPECT_EQ(uint32_t(+b.param1), mac::FourCharCode("????"));
    EXPECT_EQ(+b.error, -4);
    b = Send(-320, unknown);
    EXPECT_EQ(+b.param3, 0);
    EXPECT_EQ(+b.error, -4);
    b = Send(-317, fNewer, int32_t(mac::FourCharCode("NONE")));
    EXPECT_EQ(+b.param3, 0);
    b = Send(-318, fNewer, int32_t(kText), 77);
    // The name starts with its length byte, so a zero there means an empty name.
    EXPECT_EQ(b.name[0], 0);
    EXPECT_EQ(+b.param3, 0);
    EngineFrame stamp;
    stamp.block.tableNumber = fNewer;
    // A number that is no resource's handle; the file itself is known, so the error is -3 and not
    // the -4 of an unknown file.
    stamp.block.handle = 12345;
    ExecuteEngineCall(-417, &stamp.block);
    EXPECT_EQ(+stamp.block.param1, 0);
    EXPECT_EQ(+stamp.block.error, -3);
    b = Send(-320, fNewer);
    // The newer file holds resources of one type, TEXT.
    EXPECT_EQ(+b.param3, 1);
    b = Send(-321, fNewer, 0, 0);
    EngineFrame indexed;
    indexed.block.tableNumber = fNewer;
    // 321 takes the index of the type in param3, counted from 1, which Send does not set.
    indexed.block.param3 = 1;
    ExecuteEngineCall(-321, &indexed.block);
    EXPECT_EQ(uint32_t(+indexed.block.param1), kText);
}

TEST_F(ResourceRequests, ListsAndUniqueIdsOfTheCurrentFile) {
    MakeTwoFiles();
    AddText(fNewer, 9, "nine");
    EngineBlock ids = Send(-324, fNewer, int32_t(kText));
    ASSERT_NE(+ids.handle, 0u);
    // Two ids of two bytes each, 2 and 9; TEXT 1 of the older file is not listed.
    EXPECT_EQ(mac::GetHandleSize(+ids.handle), 4);
    mac::DisposeHandle(ids.handle);
    EngineBlock types = Send(-326, fNewer);
    ASSERT_NE(+types.handle, 0u);
    // One type code of four bytes.
    EXPECT_EQ(mac::GetHandleSize(+types.handle), 4);
    mac::DisposeHandle(types.handle);
    EngineBlock unique = Send(-392, fNewer, int32_t(kText));
    EXPECT_NE(+unique.param2, 2);
    EXPECT_NE(+unique.param2, 9);
}

TEST_F(ResourceRequests, OpeningAPlainFileLeavesTheCompanionAlone) {
    MakeTwoFiles();
    PseudoCloseResFile(fOlder, true);
    const std::string path = fFolder.Join("a.Q7B");
    ScopedPointerId<char> id(const_cast<char*>(path.c_str()));
    EngineFrame frame;
    frame.block.handle = id.Id();
    frame.block.param1 = int32_t(mac::FourCharCode("PRez"));
    ExecuteEngineCall(-342, &frame.block);
    EXPECT_GT(+frame.block.tableNumber, 0);
    // 346 gives a positive toolbox reference here; -1 says that no companion was opened.
    EXPECT_EQ(+frame.block.fieldNumber, -1);
    EXPECT_EQ(+frame.block.error, 0);
    // A path without its NUL within the room of a path is refused.
    std::string unterminated(5000, 'x');
    ScopedPointerId<char> longId(unterminated.data());
    EngineFrame refused;
    refused.block.handle = longId.Id();
    // The buffer is followed by its own NUL only after 5000 bytes.
    ExecuteEngineCall(-342, &refused.block);
    EXPECT_EQ(+refused.block.tableNumber, -1);
    EXPECT_EQ(+refused.block.error, -1);
}

TEST_F(ResourceRequests, ANewCompanionReceivesTheEnginesSettings) {
    // The engine's own resource file, open beneath: 'INQ7' 1.
    const std::string enginePath = fFolder.Join("engine.rsrc");
    mac::CreateResourceFile(enginePath);
    // Opened before the new file is made, so that it already lies beneath it, and current, so that
    // the next call adds the settings to it.
    const int16_t engineRef = mac::OpenResourceFile(enginePath);
    ASSERT_GE(engineRef, 0);
    const std::vector<uint8_t> settings = {'Q', '7', 1, 2, 3};
    const uint8_t noName[1] = {0};
    mac::AddResourceToFile(test_support::MakeHandle(settings), mac::FourCharCode("INQ7"), 1, noName);
    ASSERT_EQ(mac::ResError(), mac::noErr);
    const int16_t made = Create("c.Q7B");
    const int16_t companion = fToolboxFiles.back();
    EXPECT_EQ(mac::CurResFile(), companion);
    mac::UseResFile(companion);
    // The copy has id 0 although the source has id 1. Looking in the current file alone keeps the
    // engine's file from answering.
    Handle copied = mac::GetResourceFromCurrentFile(mac::FourCharCode("INQ7"), 0);
    ASSERT_NE(copied, 0u);
    EXPECT_EQ(test_support::HandleBytes(copied), settings);
    EXPECT_GT(made, 0);
    // Added last, so TearDown closes the companion before the file beneath it.
    fToolboxFiles.push_back(engineRef);
}

TEST_F(ResourceRequests, ThePreferencesFileIsOpenedAndReleasedThroughTheEngine) {
    EngineFrame frame;
    // 1 asks for the file to be opened and 0 releases it; the reference comes back in param1.
    frame.block.manyToOne = 1;
    ExecuteEngineCall(-334, &frame.block);
    EXPECT_EQ(+frame.block.param1, 0);  // no preferences file yet
    EXPECT_EQ(PrefsFileUseCount(), 0);

    const std::string path = fFolder.Join("prefs.rsrc");
    mac::CreateResourceFile(path);
    SetPrefsFile(path, [](std::string_view p) { return mac::OpenResourceFile(p); });
    ExecuteEngineCall(-334, &frame.block);
    const int32_t reference = frame.block.param1;
    EXPECT_GT(reference, 0);
    EXPECT_EQ(mac::CurResFile(), reference);
    // Cleared so that the reference checked next can only come from the second call.
    frame.block.param1 = 0;
    ExecuteEngineCall(-334, &frame.block);  // nested: the same file, counted
    EXPECT_EQ(+frame.block.param1, reference);
    EXPECT_EQ(PrefsFileUseCount(), 2);
    frame.block.manyToOne = 0;
    ExecuteEngineCall(-334, &frame.block);
    // Two openings need two releases: the count goes from 2 to 1 here and the file stays open.
    EXPECT_EQ(PrefsFileRef(), reference);
    ExecuteEngineCall(-334, &frame.block);
    EXPECT_EQ(PrefsFileRef(), mac::kNoResFile);
    EXPECT_TRUE(mac::ResourceFilePath(int16_t(reference)).empty());
    ExecuteEngineCall(-334, &frame.block);  // one release too many
    // The count stays at 0 and does not fall below it.
    EXPECT_EQ(PrefsFileUseCount(), 0);
}

}  // namespace
