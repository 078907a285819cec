// The design resource file on disk, through the engine object layer's
// callback and the executor: a structure file created by request 346, its
// resources added, named, listed and removed, written, closed, found again
// by the pseudo resource file itself and reopened with its companion.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/objects/EngineBinding.h"
#include "engine/resources/PseudoResManager.h"
#include "engine/resources/VDesignResFile.h"
#include "language/enginecalls/EngineCallExecutor.h"
#include "language/enginecalls/EngineCallsStart.h"
#include "platform/toolbox/FileManager.h"
#include "platform/toolbox/Resources.h"
#include "tests/support/HandleBytes.h"
#include "tests/support/TempFolder.h"
#include "toolbox/strings/VUniString.h"
#include "toolbox/values/LangArrays.h"

namespace {

// Takes a design resource file through its whole life on disk: creation, changes, writing, closing
// and reopening. Calls on VDesignResFile pass through the engine callback, which the fixture
// points at the executor, and end in the pseudo resource manager. That manager, the callback and
// the hooks are global, so the fixture sets them up for each test. Objects close their files when
// they are destroyed, and the inner blocks in the tests decide when that happens.
constexpr uint32_t kForm = mac::FourCharCode("FORM");
constexpr uint32_t kMeth = mac::FourCharCode("METH");

// Counts the calls of the creation hook, so that a test can tell a file that was created from one
// that was refused. SetUp puts it back to 0.
int gStructureResourcesMade = 0;

// The manager must run before the callback is installed, as requests reach it through there, and
// teardown goes the opposite way. The folder is a member and is destroyed only after TearDown, so
// the files still exist while the manager shuts down.
class DesignResFileOnDisk : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fFolder.Ok());
        InitPseudoResManager();
        SetEngineCallback(&ExecuteEngineCall);
        gStructureResourcesMade = 0;
        EngineCallHooks hooks;
        // The hook's answer decides the creation: false makes it fail and leaves the object
        // without an open file. Here it answers whether the new file is the current one at that
        // moment, so an open object also proves that.
        hooks.createStructureResources = [](int16_t reference) {
            ++gStructureResourcesMade;
            // The initial contents go into the new file, made current.
            return PseudoCurResFile() == reference;
        };
        SetEngineCallHooks(hooks);
    }
    void TearDown() override {
        SetEngineCallback(nullptr);
        ShutdownPseudoResManager();
    }

    std::string Path() const { return fFolder.Join("Clinic.Q7B"); }
    TempFolder fFolder{"designres"};
};

std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

TEST_F(DesignResFileOnDisk, CreatedFilledWrittenAndFoundAgain) {
    const std::vector<uint8_t> form = Bytes("layout of the audiogram form");
    const std::vector<uint8_t> method = Bytes("ALERT(\"tympanogram\")");
    // Declared outside the block because the id chosen by the file is needed again after it is
    // closed.
    int16_t pickedId = 0;
    {
        // The constructor with two codes creates the file; the one with the path alone, used
        // further down, opens an existing one. Creation also makes the companion "Clinic.RSR"
        // beside it.
        VDesignResFile file(Path().c_str(), mac::FourCharCode("BAS5"), mac::FourCharCode("Q7>6"));
        ASSERT_TRUE(file.IsOpen());
        EXPECT_EQ(gStructureResourcesMade, 1);
        EXPECT_TRUE(std::filesystem::exists(fFolder.Join("Clinic.RSR")));

        VStr<31> formName("Entry");
        // An id of -1 asks the file to choose one. As -1 is also the answer for a failure, the
        // chosen id must differ from it, and from 0.
        pickedId = file.AddData(kForm, -1, &formName, form.data(), uint32_t(form.size()));
        ASSERT_NE(pickedId, -1);
        ASSERT_NE(pickedId, 0);
        VStr<31> methodName("OnOpen");
        EXPECT_EQ(file.AddData(kMeth, 7, &methodName, method.data(), uint32_t(method.size())), 7);
        // Stores only the first three bytes, under no name. This resource exists to be counted and
        // then removed.
        EXPECT_EQ(file.AddData(kMeth, 8, nullptr, method.data(), 3), 8);

        EXPECT_EQ(file.Count(kMeth), 2);
        EXPECT_EQ(file.GetIDByName(kForm, formName), pickedId);
        VStr<255> name;
        file.GetNameByID(name, kMeth, 7);
        EXPECT_EQ(name.CompareStrings(methodName, true), 0);
        VStr<31> renamed("OnLoad");
        file.SetName(kMeth, 7, renamed);
        file.GetNameByID(name, kMeth, 7);
        EXPECT_EQ(name.CompareStrings(renamed, true), 0);
        EXPECT_EQ(file.GetSizeByID(kForm, pickedId), form.size());

        std::unique_ptr<LangWordArray> ids = file.GetIDs(kMeth);
        ASSERT_NE(ids, nullptr);
        ASSERT_EQ(ids->GetCount(), 2);
        // The order of the ids is not promised, so their sum is checked: 7 + 8 = 15.
        EXPECT_EQ(ids->GetWord(1) + ids->GetWord(2), 15);
        std::unique_ptr<LangLongArray> types = file.GetTypes();
        ASSERT_NE(types, nullptr);
        // The names live in a resource of their own beside the two types.
        std::vector<uint32_t> listed;
        for (int32_t i = 1; i <= types->GetCount(); ++i) listed.push_back(uint32_t(types->GetLong(i)));
        EXPECT_NE(std::find(listed.begin(), listed.end(), kForm), listed.end());
        EXPECT_NE(std::find(listed.begin(), listed.end(), kMeth), listed.end());
        std::unique_ptr<LangTextArray> names = file.GetNames(kForm);
        ASSERT_NE(names, nullptr);
        EXPECT_EQ(names->GetCount(), 1);

        // Starts as true, so that the false expected below must have been written by the call.
        bool isCopy = true;
        ResHandle h = file.GetByID(kMeth, 7, &isCopy);
        ASSERT_NE(h, 0u);
        EXPECT_FALSE(isCopy);
        EXPECT_EQ(test_support::HandleBytes(h), method);
        EXPECT_EQ(file.GetID(h), 7);
        // The same resource asked twice is kept once; releasing it lets it go.
        EXPECT_EQ(file.GetByID(kMeth, 7, &isCopy), h);
        // The release gives up the handle, not the resource, which still exists in the file. The
        // handle must not be used after this.
        file.Release(h);
        EXPECT_TRUE(file.Exists(kMeth, 7));

        EXPECT_TRUE(file.RemoveByID(kMeth, 8));
        EXPECT_FALSE(file.Exists(kMeth, 8));
        // Removing what is already gone answers false instead of passing as a success.
        EXPECT_FALSE(file.RemoveByID(kMeth, 8));
        EXPECT_EQ(file.Update(), 0);
    }  // closed with its changes written

    // The bytes are in the file, read by the pseudo resource file itself.
    mac::FSSpec location;
    ASSERT_EQ(mac::GetToolboxSpecFromPath(Path().c_str(), &location), mac::noErr);
    // Goes round VDesignResFile and the callback, so a fault shared by their reading and writing
    // can't hide itself.
    CPseudoResFile* raw = NewOpenedPseudoResFile(location, true, false);
    ASSERT_NE(raw, nullptr);
    Handle formData = raw->Get1Resource(kForm, pickedId, true);
    ASSERT_NE(formData, 0u);
    EXPECT_EQ(test_support::HandleBytes(formData), form);
    Handle methodData = raw->Get1Resource(kMeth, 7, true);
    ASSERT_NE(methodData, 0u);
    EXPECT_EQ(test_support::HandleBytes(methodData), method);
    EXPECT_EQ(raw->Get1Resource(kMeth, 8, true), 0u);
    // Room for the length byte and 31 characters of a Pascal string.
    uint8_t name[32] = {};
    ASSERT_TRUE(raw->GetResName(kMeth, 7, name));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(name + 1), name[0]), "OnLoad");
    PseudoCloseResFile(raw->GetFileRef(), false);

    // 342 opens it again with its companion.
    VDesignResFile reopened(Path().c_str());
    ASSERT_TRUE(reopened.IsOpen());
    EXPECT_NE(std::string(mac::ResourceFilePath(int16_t(reopened.GetToolboxRef()))).find("Clinic.RSR"),
              std::string::npos);
    ResHandle again = reopened.GetByID(kForm, pickedId, nullptr);
    ASSERT_NE(again, 0u);
    EXPECT_EQ(test_support::HandleBytes(again), form);
    EXPECT_EQ(reopened.RemoveType(kMeth), true);
    EXPECT_EQ(reopened.Count(kMeth), 0);
}

// The file must stay as it was in both respects: the creation hook is never called and the bytes
// on disk are unchanged.
TEST_F(DesignResFileOnDisk, AnExistingFileIsNeverCreatedOver) {
    ASSERT_TRUE(WriteWholeFile(Path(), std::string("not a structure")));
    VDesignResFile file(Path().c_str(), mac::FourCharCode("BAS5"), mac::FourCharCode("Q7>6"));
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(gStructureResourcesMade, 0);
    EXPECT_EQ(ReadWholeFile(Path()), "not a structure");
}

// Replaces the fixture's hook by one that fails. The file being created was current by then, so
// the failure must also put the current file back to 0.
TEST_F(DesignResFileOnDisk, ACreationWhoseInitialContentsFailLeavesNoOpenFile) {
    EngineCallHooks hooks;
    hooks.createStructureResources = [](int16_t) { return false; };
    SetEngineCallHooks(hooks);
    VDesignResFile file(Path().c_str(), mac::FourCharCode("BAS5"), mac::FourCharCode("Q7>6"));
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(PseudoCurResFile(), 0);
}

TEST_F(DesignResFileOnDisk, TheDatabaseFileIsSharedAndNeverClosed) {
    {
        // Creates the file and closes it at the end of the block, so that it can be opened below
        // as the database's own.
        VDesignResFile made(Path().c_str(), mac::FourCharCode("BAS5"), mac::FourCharCode("Q7>6"));
        ASSERT_TRUE(made.IsOpen());
    }
    const int16_t reference = PseudoOpenResFileAt(Path().c_str());
    ASSERT_GT(reference, 0);
    SetStructureFile(FindPseudoFileByRef(reference));
    EngineCallHooks hooks;
    hooks.secondResourceFile = [] { return int16_t(31); };
    SetEngineCallHooks(hooks);
    {
        // Without a path the object takes the structure file and the second file's reference, 31
        // from the hook. It only borrows them, so its destruction must leave the file open, which
        // is checked after the block.
        VDesignResFile shared;
        EXPECT_EQ(shared.GetFileRef(), uint16_t(reference));
        EXPECT_EQ(shared.GetToolboxRef(), 31);
        EXPECT_TRUE(shared.IsOpen());
    }
    EXPECT_NE(FindPseudoFileByRef(reference), nullptr);
    // The setting is global and would otherwise still point at this test's file when the manager
    // shuts down.
    SetStructureFile(nullptr);
}

TEST_F(DesignResFileOnDisk, AdditionsThatRunOutOfMemoryAnswerMinusOneAndAddNothing) {
    VDesignResFile file(Path().c_str(), mac::FourCharCode("BAS5"), mac::FourCharCode("Q7>6"));
    ASSERT_TRUE(file.IsOpen());
    const std::vector<uint8_t> data = Bytes("hearing aid fitting notes");
    bool added = false;
    // Moves the failing allocation on by one each round until the addition gets through. The final
    // check on added makes sure that 40 rounds were enough to reach a success.
    for (int32_t n = 1; n <= 40 && !added; ++n) {
        int16_t id = 0;
        {
            // The failure is confined to the addition. It ends with this block, so the checks
            // after it can allocate normally.
            mac::ScopedAllocationFailure failure(n);
            id = file.AddData(kForm, 100, nullptr, data.data(), uint32_t(data.size()));
        }
        if (id == -1) {
            EXPECT_FALSE(file.Exists(kForm, 100)) << n;
        } else {
            EXPECT_EQ(id, 100) << n;
            ResHandle h = file.GetByID(kForm, 100, nullptr);
            ASSERT_NE(h, 0u) << n;
            EXPECT_EQ(test_support::HandleBytes(h), data);
            added = true;
        }
    }
    EXPECT_TRUE(added);
}

TEST_F(DesignResFileOnDisk, ACreationThatRunsOutOfMemoryLeavesNoFileCurrent) {
    bool made = false;
    for (int32_t n = 1; n <= 60 && !made; ++n) {
        // Both files must go before each try, because a creation never overwrites an existing file
        // and a half-made one from the last round would refuse it.
        std::filesystem::remove(Path());
        std::filesystem::remove(fFolder.Join("Clinic.RSR"));
        // Declared before the file and therefore destroyed after it, so the file is also closed
        // while the failure is still in force.
        mac::ScopedAllocationFailure failure(n);
        VDesignResFile file(Path().c_str(), mac::FourCharCode("BAS5"), mac::FourCharCode("Q7>6"));
        if (file.IsOpen()) {
            made = true;
        } else {
            EXPECT_EQ(PseudoCurResFile(), 0) << n;
        }
    }
    EXPECT_TRUE(made);
}

}  // namespace
