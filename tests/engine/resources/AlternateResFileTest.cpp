// The alternate resource file: its name, neutral answers and no file until
// the first write, creation with type 'BASA', staying out of the chain,
// closing with its main file, and a damaged one reported by name.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/resources/AlternateResFile.h"
#include "engine/resources/PseudoResManager.h"
#include "platform/toolbox/FileManager.h"
#include "tests/support/TempFolder.h"
#include "toolbox/strings/VUniString.h"
#include "toolbox/system/hooks/EngineCallbacks.h"

namespace {

constexpr uint32_t kTest = 0x54455354;  // 'TEST'
constexpr uint32_t kCreator = 0x51373737;
constexpr uint32_t kMainType = 0x51374253;

std::string FromPascal(const uint8_t* p) { return std::string(reinterpret_cast<const char*>(p + 1), p[0]); }

// The alert callback is a plain function without a context argument, so it collects into a global.
// SetUp empties it, which lets each test count its own alerts from zero.
std::vector<std::string> gAlerts;

void RecordAlert(const VString& text) {
    char buffer[300];
    text.ToCString(buffer, sizeof buffer, kCharSetAnsi);
    gAlerts.emplace_back(buffer);
}

TEST(AlternateFileName, EndsInQ7AAfterTheLastDot) {
    struct Case {
        const char* main;
        const char* alternate;
    };
    // What follows the last dot is replaced, so "a.b.c" keeps "a.b." in front. Without a dot
    // nothing of the main name is kept, and the result is just "Q7A".
    const Case cases[] = {{"Base.Q7B", "Base.Q7A"}, {"Base", "Q7A"}, {"a.b.c", "a.b.Q7A"}, {"Base.", "Base.Q7A"}};
    for (const Case& c : cases) {
        uint8_t in[64] = {uint8_t(std::strlen(c.main))};
        std::memcpy(in + 1, c.main, in[0]);
        uint8_t out[64] = {};
        AlternateFileName(in, out);
        EXPECT_EQ(FromPascal(out), c.alternate) << c.main;
    }
    // A 63-character name stays within the FSSpec name.
    uint8_t longName[64] = {63};
    // The name is 61 x, a dot and one more x. Adding ".Q7A" to the 61 would make 65 characters, so
    // two x are dropped and 59 + 4 = 63 remain.
    std::memset(longName + 1, 'x', 63);
    longName[62] = '.';
    uint8_t out[64] = {};
    AlternateFileName(longName, out);
    EXPECT_EQ(out[0], 63);
    EXPECT_EQ(FromPascal(out).substr(56), "xxx.Q7A");
}

class AlternateFileTest : public ::testing::Test {
protected:
    // The manager is started before a test creates files, and the callbacks are set here afresh,
    // so no test depends on what another installed.
    void SetUp() override {
        ASSERT_TRUE(fFolder.Ok());
        InitPseudoResManager();
        gAlerts.clear();
        EngineCallbacks callbacks;
        callbacks.alert = RecordAlert;
        SetEngineCallbacks(callbacks);
    }
    void TearDown() override {
        // The callbacks go first, so an alert raised while the manager shuts down is no longer
        // recorded.
        SetEngineCallbacks({});
        ShutdownPseudoResManager();
    }

    // Returns the reference number of the new file, which also becomes the current one. The tests
    // rely on that when they compare it with PseudoCurResFile.
    int16_t CreateMain(const std::string& name) {
        return PseudoCreateResFileAt(fFolder.Join(name).c_str(), kMainType, kCreator);
    }
    bool Exists(const std::string& name) const { return std::filesystem::exists(fFolder.Join(name)); }

    // As a member it outlives TearDown, so the manager is shut down before the folder is
    // destroyed.
    TempFolder fFolder{"alternate"};
};

TEST_F(AlternateFileTest, NoFileAndNeutralAnswersUntilTheFirstWrite) {
    const int16_t ref = CreateMain("Base.Q7B");
    ASSERT_GT(ref, 0);
    CPseudoResFile* main = FindPseudoFileByRef(ref);
    // An object is returned even though no file exists yet, and asking again gives the same
    // object. Its existence therefore says nothing about the file; IsOpen does.
    CPseudoCustResFile* alternate = main->OpenAlternateFile(0, kCreator);
    ASSERT_NE(alternate, nullptr);
    EXPECT_EQ(main->OpenAlternateFile(0, kCreator), alternate);
    EXPECT_EQ(alternate->GetRoleTag(), pseudo::kRoleAlternate);
    EXPECT_FALSE(alternate->IsOpen());
    EXPECT_EQ(alternate->Get1Resource(kTest, 1, true), 0u);
    EXPECT_EQ(alternate->Count1Resources(kTest, true), 0);
    EXPECT_EQ(alternate->CountTypes(), 0);
    EXPECT_EQ(alternate->GetIndType(1), 0x3F3F3F3Fu);
    EXPECT_EQ(alternate->Unique1ID(kTest), 1);
    EXPECT_TRUE(alternate->VerifyFreeMap(nullptr, 0));
    EXPECT_FALSE(alternate->UpdateResFile());
    EXPECT_FALSE(alternate->IsResourceProtected(0));
    // Values that no resource would be expected to supply by chance are set beforehand, so the
    // checks show that both outputs are left untouched rather than cleared.
    uint16_t attributes = 0x5555;
    int16_t id = 77;
    alternate->GetIndResAttrs(&attributes, kTest, 1, &id);
    EXPECT_EQ(attributes, 0x5555);
    EXPECT_EQ(id, 77);
    alternate->CloseResFile(true);  // nothing while not open
    EXPECT_FALSE(Exists("Base.Q7A"));
    EXPECT_TRUE(gAlerts.empty());
    EXPECT_EQ(PseudoCurResFile(), ref);
}

TEST_F(AlternateFileTest, FirstWriteCreatesItBesideTheMainFileOutOfTheChain) {
    const int16_t ref = CreateMain("Base.Q7B");
    CPseudoResFile* main = FindPseudoFileByRef(ref);
    CPseudoCustResFile* alternate = main->OpenAlternateFile(0, kCreator);
    ASSERT_NE(alternate, nullptr);
    // This write is what creates the file. Opening the alternate alone leaves the folder
    // unchanged, as the test before this one checks.
    ASSERT_TRUE(alternate->AddResourceData("alt!", 4, kTest, 1, 0));
    ASSERT_TRUE(Exists("Base.Q7A"));
    OSType type = 0, creator = 0;
    mac::FSSpec fileSpec;
    ASSERT_EQ(mac::GetToolboxSpecFromPath(fFolder.Join("Base.Q7A").c_str(), &fileSpec), 0);
    ASSERT_EQ(mac::FSpGetFInfo(fileSpec, &type, &creator), 0);
    EXPECT_EQ(type, kAlternateFileType);
    EXPECT_EQ(creator, kCreator);
    EXPECT_GE(alternate->GetLogicalSize(), 5696u);
    // Never in the chain, never current.
    EXPECT_EQ(PseudoCurResFile(), ref);
    // The search through the chain must miss the resource while the alternate's own lookup finds
    // it. A caller has to ask the alternate directly.
    EXPECT_EQ(PseudoGetResource(kTest, 1, true), 0u);
    EXPECT_NE(alternate->Get1Resource(kTest, 1, true), 0u);
    // Closing the main file closes its alternate with update.
    PseudoCloseResFile(ref, true);
    // The alternate is opened again as an ordinary resource file, so the data is read from what
    // the close wrote and not from the former object.
    const int16_t again = PseudoOpenResFileAt(fFolder.Join("Base.Q7A").c_str());
    ASSERT_GT(again, 0);
    Handle h = PseudoGet1Resource(kTest, 1);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(mac::HandleData(h)), 4), "alt!");
}

TEST_F(AlternateFileTest, ExistingAlternateFileOpensOutOfTheChain) {
    {
        const int16_t ref = CreateMain("Base.Q7B");
        CPseudoCustResFile* alternate = FindPseudoFileByRef(ref)->OpenAlternateFile(0, kCreator);
        ASSERT_TRUE(alternate->AddResourceData("kept", 4, kTest, 2, 0));
        PseudoCloseResFile(ref, true);
    }
    const int16_t ref = PseudoOpenResFileAt(fFolder.Join("Base.Q7B").c_str());
    ASSERT_GT(ref, 0);
    // The file now exists, so the alternate is open at once, without a write. It still stays out
    // of the chain, and the main file remains the current one.
    CPseudoCustResFile* alternate = FindPseudoFileByRef(ref)->OpenAlternateFile(0, kCreator);
    ASSERT_NE(alternate, nullptr);
    EXPECT_TRUE(alternate->IsOpen());
    EXPECT_EQ(alternate->Count1Resources(kTest, true), 1);
    EXPECT_EQ(PseudoCurResFile(), ref);
    EXPECT_FALSE(CurrentPseudoResManager()->IsInChain(alternate));
    // Dropping the main file without a close takes the alternate with it.
    delete FindPseudoFileByRef(ref);
}

TEST_F(AlternateFileTest, MainFileWithoutDotGetsQ7A) {
    // The whole file name is replaced when there is no dot, so main files without one in the same
    // folder all lead to the same alternate name.
    const int16_t ref = CreateMain("Base");
    CPseudoCustResFile* alternate = FindPseudoFileByRef(ref)->OpenAlternateFile(0, kCreator);
    ASSERT_NE(alternate, nullptr);
    ASSERT_TRUE(alternate->AddResourceData("x", 1, kTest, 1, 0));
    EXPECT_TRUE(Exists("Q7A"));
}

TEST_F(AlternateFileTest, DamagedAlternateFileIsReportedByNameAndRefusesWrites) {
    // The damaged file has to be there before the alternate is opened, since that is when it is
    // examined and reported.
    ASSERT_TRUE(WriteWholeFile(fFolder.Join("Base.Q7A"), std::string(100, 'z')));
    const int16_t ref = CreateMain("Base.Q7B");
    CPseudoCustResFile* alternate = FindPseudoFileByRef(ref)->OpenAlternateFile(0, kCreator);
    // Damage does not give a null result: the object is returned, stays closed and refuses writes
    // later. Callers have to look at IsOpen or at the result of the write.
    ASSERT_NE(alternate, nullptr);
    EXPECT_FALSE(alternate->IsOpen());
    ASSERT_EQ(gAlerts.size(), 1u);
    EXPECT_NE(gAlerts[0].find("\"Base.Q7A\" is damaged"), std::string::npos) << gAlerts[0];
    EXPECT_EQ(gAlerts[0].find("#TBD"), std::string::npos);
    // The refused write sets PseudoResError but raises no second alert. Were the file created anew
    // here, as for a missing one, the 100 bytes checked below would be lost.
    EXPECT_FALSE(alternate->AddResourceData("x", 1, kTest, 1, 0));
    EXPECT_NE(PseudoResError, 0);
    EXPECT_EQ(gAlerts.size(), 1u);                                     // told once
    EXPECT_EQ(ReadWholeBytes(fFolder.Join("Base.Q7A")).size(), 100u);  // left as it was
}

}  // namespace
