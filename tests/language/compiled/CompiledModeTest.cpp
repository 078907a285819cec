// The compiled state of structure files, the open's choice (never compiled
// on this server) and the remembered choice left as stored.
#include <gtest/gtest.h>

#include <string>

#include "engine/core/ResourceStrings.h"
#include "language/compiled/CompiledMode.h"
#include "tests/language/compiled/CompiledFixture.h"

namespace {

using namespace compiled;
using namespace compiled_test;

class ModeTest : public CompiledTest {};

TEST_F(ModeTest, StateFollowsTheResourcesTheFileHolds) {
    struct Case {
        bool vart, ccq7, mx86;
        int16_t state;
    };
    // The flags are VART, CCQ7 and MX86. Without VART the file is interpreted only, even with MX86
    // present. VART without CCQ7 is compiled only, even without MX86. With both VART and CCQ7,
    // MX86 decides between both forms and interpreted only.
    for (const Case& c : {Case{false, true, true, kInterpretedOnly}, Case{true, false, false, kCompiledOnly},
                          Case{true, false, true, kCompiledOnly}, Case{true, true, true, kBothForms},
                          Case{true, true, false, kInterpretedOnly}}) {
        CompiledStructure file;
        if (c.vart) file.Add(kTypeVART, 0, Vart({}));
        if (c.ccq7) file.Add(kTypeCCQ7, 1, Bytes(16, 0));
        // This is a segment under number 3, not a header under number 0, so the row with all three
        // types gives both forms without any header.
        if (c.mx86) file.Add(kTypeMX86, 3, Segment(Bytes(8, 0), {}));
        file.Reopen();
        EXPECT_EQ(CompiledCodeState(file.Ref(), 0), c.state) << c.vart << c.ccq7 << c.mx86;
        // The choice never runs compiled code here.
        EXPECT_FALSE(ChooseCompiledMode(0));
    }
}

TEST_F(ModeTest, BothFormsOpenInterpretedAndKeepTheStoredChoice) {
    CompiledStructure file;
    file.Add(kTypeVART, 0, Vart({}));
    file.Add(kTypeCCQ7, 1, Bytes(16, 0));
    file.Add(kTypeMX86, 0, Header(HeaderFields{}));
    file.Add(kTypeQ7Q7, 3, Long32(1));
    // Number 4 holds the remembered choice, here 1 for compiled.
    file.Add(kTypeQ7Q7, 4, Long32(1));
    file.Reopen();
    uint8_t message[256];
    EXPECT_FALSE(RefuseCompiledOnlyStructure(message));
    EXPECT_FALSE(ChooseCompiledMode(0));
    EXPECT_FALSE(RunCompiled());
    EXPECT_EQ(PendingChoiceReference(), file.Ref());
    // The open has just chosen interpreted. Saving must not put that 0 over the stored 1, and the
    // reopen makes sure the value is read back from disk.
    SaveCompiledModeChoice();
    file.Reopen();
    EXPECT_EQ(ReadCompiledModeChoice(), 1);
}

TEST_F(ModeTest, CompiledOnlyIsRefusedWithItsMessage) {
    CompiledStructure file;
    file.Add(kTypeVART, 0, Vart({}));
    file.Add(kTypeMX86, 0, Header(HeaderFields{}));
    file.Reopen();
    uint8_t message[256];
    // Asserted because the buffer starts uninitialised and is read below.
    ASSERT_TRUE(RefuseCompiledOnlyStructure(message));
    uint8_t item[256];
    GetResourceString(item, kOpenRefusalList, kCompiledOnlyItem);
    // If the string were missing, two empty texts could compare equal and the test would prove
    // nothing.
    ASSERT_GT(item[0], 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(message + 1), message[0]),
              std::string(reinterpret_cast<char*>(item + 1), item[0]));
    EXPECT_FALSE(ChooseCompiledMode(0));
}

TEST_F(ModeTest, TheChoiceIsWrittenAndRead) {
    CompiledStructure file;
    // A file that has never stored a choice reads as 0, the same as one that stored 0.
    EXPECT_EQ(ReadCompiledModeChoice(), 0);
    WriteCompiledModeChoice(1);
    file.Reopen();
    EXPECT_EQ(ReadCompiledModeChoice(), 1);
    WriteCompiledModeChoice(0);
    file.Reopen();
    EXPECT_EQ(ReadCompiledModeChoice(), 0);
    CountStructureOpenings();
    CountStructureOpenings();
    file.Reopen();
    // The count is read straight from resource 0 of this type. It did not exist before, so two
    // openings give 2.
    const Handle openings = PseudoGet1Resource(kTypeQ7Q7, 0);
    ASSERT_NE(openings, 0u);
    int32_t count = 0;
    std::memcpy(&count, mac::HandleData(openings), 4);
    EXPECT_EQ(count, 2);
}

TEST_F(ModeTest, StateOfAFileOnDiskIsTheTrueState) {
    CompiledStructure file;
    file.Add(kTypeVART, 0, Vart({}));
    file.Add(kTypeCCQ7, 1, Bytes(16, 0));
    file.Add(kTypeMX86, 0, Header(HeaderFields{}));
    file.Add(kTypeQ7Q7, 4, Long32(1));
    file.Reopen();
    const std::string path = file.Path();
    // The path is taken first and the file closed, so the state has to come from the file on disk
    // and not from an open reference.
    file.Close();
    mac::FSSpec reference;
    ASSERT_EQ(mac::GetToolboxSpecFromPath(path.c_str(), &reference), mac::noErr);
    // Starts at -1, which is neither choice, so the 1 below must have been written by the call.
    // Callers that do not want the choice pass null, as further down.
    int32_t choice = -1;
    EXPECT_EQ(CompiledStateOfFile(reference, &choice), kBothForms);
    EXPECT_EQ(choice, 1);
    mac::FSSpec missing;
    mac::GetToolboxSpecFromPath((path + ".none").c_str(), &missing);
    EXPECT_EQ(CompiledStateOfFile(missing, nullptr), kFileDoesNotOpen);
    // A file that opens as a resource file but holds nothing is no structure.
    CompiledStructure empty;
    const std::string emptyPath = empty.Path();
    empty.Close();
    mac::FSSpec none;
    ASSERT_EQ(mac::GetToolboxSpecFromPath(emptyPath.c_str(), &none), mac::noErr);
    EXPECT_EQ(CompiledStateOfFile(none, nullptr), kFileDoesNotOpen);
}

}  // namespace
