// The printer commands over a fake printer kit that keeps its queues in
// memory: installing and updating, the lock around the job count, and the
// default-printer memory when another program changes the default between
// select and deselect. The spooler itself is the program test's.
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "plugins/papyrel/PrinterKit.h"
#include "plugins/papyrel/Settings.h"
#include "plugins/support/PluginApi.h"
#include "plugins/support/PluginToolbox.h"
#include "plugins/support/PluginTypes.h"
#include "tests/plugins/support/FakeEngine.h"
#include "tests/support/BuildTree.h"

// A namespace of its own: the tests of this folder compile in one batch.
namespace printer_commands {

using fake_engine::FakeEngine;

struct FakeQueue {
    papyrel::QueueSettings settings;
    bool locked = false;
    int32_t jobs = 0;
};

class FakeKit final : public papyrel::PrinterKit {
public:
    std::map<std::string, FakeQueue> queues;
    std::string defaultPrinter;
    std::vector<std::string> calls;

    bool Exists(const std::string& name) override { return queues.count(name) != 0; }
    std::optional<int32_t> Type(const std::string& name) override {
        if (!Exists(name)) return std::nullopt;
        return queues[name].settings.type;
    }
    std::optional<bool> Locked(const std::string& name) override {
        if (!Exists(name)) return std::nullopt;
        return queues[name].locked;
    }
    bool SetLocked(const std::string& name, bool locked) override {
        calls.push_back(locked ? "lock" : "unlock");
        if (!Exists(name)) return false;
        queues[name].locked = locked;
        return true;
    }
    std::optional<int32_t> JobCount(const std::string& name) override {
        if (!Exists(name)) return std::nullopt;
        return queues[name].jobs;
    }
    bool Install(const std::string& name, int32_t, const std::string&, const papyrel::QueueSettings& s) override {
        calls.push_back("install " + std::to_string(s.type));
        queues[name].settings = s;
        return true;
    }
    bool Uninstall(const std::string& name) override {
        calls.push_back("uninstall");
        return queues.erase(name) != 0;
    }
    std::optional<papyrel::QueueSettings> Settings(const std::string& name) override {
        if (!Exists(name)) return std::nullopt;
        return queues[name].settings;
    }
    bool SetOptions(const std::string& name, const std::map<std::string, std::string>& options) override {
        if (!Exists(name)) return false;
        for (const auto& [k, v] : options) {
            if (k == "type")
                queues[name].settings.type = std::stoi(v);
            else
                queues[name].settings.options[k] = v;
        }
        return true;
    }
    std::optional<std::string> DefaultPrinter() override { return defaultPrinter; }
    bool SetDefaultPrinter(const std::string& name) override {
        if (name.empty()) return false;
        defaultPrinter = name;
        return true;
    }
};

// A command call whose slots hold whole value records, for array parameters.
struct Call {
    std::array<std::array<uint8_t, sizeof(PA_Variable)>, 12> storage{};
    void* slots[12] = {};
    alignas(8) uint8_t result[256] = {};
    void* data = nullptr;
    q7plugin::PluginBlock block{slots, result, &data};
    int16_t count = 0;

    Call() {
        for (size_t i = 0; i < storage.size(); ++i) slots[i] = storage[i].data();
    }
    Call& Long(int32_t v) {
        std::memcpy(storage[size_t(count++)].data(), &v, 4);
        return *this;
    }
    Call& Text(const std::string& text) {
        const uint32_t h = FakeEngine::Get().NewHandle(std::vector<uint8_t>(text.begin(), text.end()));
        const uint16_t n = uint16_t(text.size());
        std::memcpy(storage[size_t(count)].data(), &n, 2);
        std::memcpy(storage[size_t(count++)].data() + 2, &h, 4);
        return *this;
    }
    Call& Formats(const std::vector<int32_t>& ids) {
        PA_Variable v = PA_CreateVariable(q7plugin::eVK_ArrayLongint, 0);
        PA_ResizeArray(&v, int32_t(ids.size()));
        for (size_t i = 0; i < ids.size(); ++i) PA_SetLongintInArray(v, int32_t(i + 1), ids[i]);
        std::memcpy(storage[size_t(count++)].data(), &v, sizeof v);
        return *this;
    }
    Call& Undefined() {
        PA_Variable v{};
        v.kind = q7plugin::eVK_Undefined;
        std::memcpy(storage[size_t(count++)].data(), &v, sizeof v);
        return *this;
    }
    int32_t LongResult() const {
        int32_t v = 0;
        std::memcpy(&v, result, 4);
        return v;
    }
    PA_PluginParameters Params() { return &block; }
};

class PrinterCommands : public ::testing::Test {
protected:
    void SetUp() override {
        FakeEngine::Get().Reset();
        ptoolbox::UseResourceFile(test_support::InBuild(Q7_PAPYREL_RSR));
        ASSERT_EQ(FakeEngine::Get().Initialise(-1), 1632u);
        papyrel::UseKit(&kit);
        root = testing::TempDir() + "papyrel-root-" + std::to_string(::getpid()) + "/";
        std::filesystem::create_directories(root);
        PA_Variable text{};
        PA_SetTextVariable(&text, root.data(), int32_t(root.size()));
        FakeEngine::Get().SetVariable("ctPrintRootDirectoryPath", text, true);
        Call setUp;
        setUp.Text("").Text("");
        PluginMain(3, setUp.Params());
        ASSERT_EQ(setUp.LongResult(), 1);
    }
    void TearDown() override {
        papyrel::UseKit(nullptr);
        Call teardown;
        PluginMain(-2, teardown.Params());
        std::filesystem::remove_all(root);
    }
    // Command 8 on slot 0 with the PDF format and the given folder,
    // resolution, type switch and reinstall switch.
    int32_t Install(const std::string& folder, int32_t resolution, int32_t typeFour = 0, int32_t reinstall = 0,
                    const std::string& name = "Report", const std::vector<int32_t>& formats = {1300}) {
        Call c;
        c.Long(0).Text(folder).Formats(formats).Long(0).Long(0).Long(resolution).Text("set-up").Text(name);
        c.Long(typeFour).Long(reinstall).Long(0).Undefined();
        PluginMain(8, c.Params());
        return c.LongResult();
    }
    int32_t Run(int32_t command, int32_t second = 1) {
        Call c;
        c.Long(0).Long(second);
        PluginMain(command, c.Params());
        return c.LongResult();
    }
    static constexpr const char* kName = "0_TollanPYR_PYR";
    FakeKit kit;
    std::string root;
};

TEST_F(PrinterCommands, InstallingSetsTheQueueAndReinstallsOnlyWhenItMust) {
    struct Case {
        int32_t resolution;
        const char* kept;
    };
    for (const Case& c : {Case{2000, "300"}, Case{30, "300"}, Case{72, "72"}, Case{1600, "1600"}}) {
        EXPECT_EQ(Install("/srv/out", c.resolution), 1);
        EXPECT_EQ(kit.queues[kName].settings.options["resolution"], c.kept) << c.resolution;
    }
    EXPECT_EQ(kit.queues[kName].settings.options["folder"], "/srv/out/");
    EXPECT_EQ(kit.queues[kName].settings.options["name"], "Report");
    EXPECT_EQ(kit.queues[kName].settings.options["formats"], "1300");
    // The same type again updates in place; another type, or the reinstall
    // switch, removes the queue and makes it anew.
    EXPECT_EQ(kit.calls, (std::vector<std::string>{"install 3"}));
    kit.calls.clear();
    EXPECT_EQ(Install("/srv/out", 300, 1), 1);
    EXPECT_EQ(kit.calls, (std::vector<std::string>{"uninstall", "install 4"}));
    EXPECT_EQ(Run(43), 1);
    kit.calls.clear();
    EXPECT_EQ(Install("/srv/out", 300, 1, 1), 1);
    EXPECT_EQ(kit.calls, (std::vector<std::string>{"uninstall", "install 4"}));
    // No folder and no default save folder: 0, and the queue stays.
    EXPECT_EQ(Install("", 300), 0);
    EXPECT_TRUE(kit.Exists(kName));
    EXPECT_EQ(Run(9), 1);
    EXPECT_FALSE(kit.Exists(kName));
    EXPECT_EQ(Run(9), 0);
}

TEST_F(PrinterCommands, DocumentNamesStayInsideTheFolderAndFormatsMustBeWritten) {
    struct Case {
        const char* given;
        std::vector<int32_t> formats;
        int32_t answer;
        const char* name;  // the queue's name option when it answers 1
    };
    const Case cases[] = {
        {"Report", {1300}, 1, "Report"},
        // No name: the printer's name and "Tmp".
        {"", {1300}, 1, "0_TollanPYR_PYRTmp"},
        {"../../etc/passwd", {1300}, 1, "etcpasswd"},
        {"a/b\\c", {1300, 146}, 1, "abc"},
        {"..", {1300}, 0, ""},
        {"/", {1300}, 0, ""},
        {"bad\nname", {1300}, 0, ""},
        // A format of the kit's own, or one without a writer here.
        {"Report", {5}, 0, ""},
        {"Report", {1300, 96}, 0, ""},
    };
    for (const Case& c : cases) {
        kit.queues.clear();
        EXPECT_EQ(Install("/srv/out", 300, 0, 0, c.given, c.formats), c.answer) << c.given;
        if (c.answer == 1) {
            EXPECT_EQ(kit.queues[kName].settings.options["name"], c.name) << c.given;
        }
    }
    EXPECT_EQ(kit.queues[kName].settings.options.count("name"), 0u);
}

TEST_F(PrinterCommands, TheJobCountUnlocksAndTheLockTakesThePassword) {
    ASSERT_EQ(Install("/srv/out", 300), 1);
    EXPECT_EQ(Run(32, 1), 1);
    EXPECT_TRUE(kit.queues[kName].locked);
    kit.calls.clear();
    EXPECT_EQ(Run(32, 1), 1);  // already locked: no second lock
    EXPECT_TRUE(kit.calls.empty());
    kit.queues[kName].jobs = 2;
    EXPECT_EQ(Run(44, 0), 2);
    EXPECT_FALSE(kit.queues[kName].locked);
    // Without the installation's password file the lock is not touched.
    std::filesystem::remove(root + "TollanPYR.lock");
    std::filesystem::create_directory(root + "TollanPYR.lock");
    EXPECT_EQ(Run(32, 1), 0);
    EXPECT_FALSE(kit.queues[kName].locked);
}

TEST_F(PrinterCommands, DeselectingPutsThePreviousDefaultBackOnlyWhenOursIsStillTheDefault) {
    ASSERT_EQ(Install("/srv/out", 300), 1);
    kit.defaultPrinter = "Office";
    EXPECT_EQ(Run(35), 1);
    EXPECT_EQ(kit.defaultPrinter, kName);
    EXPECT_EQ(papyrel::State().stackPosition, 0);
    EXPECT_EQ(Run(36), 1);
    EXPECT_EQ(kit.defaultPrinter, "Office");
    EXPECT_EQ(papyrel::State().stackPosition, -1);
    EXPECT_TRUE(kit.queues[kName].locked);

    // Another program makes "Lab" the default in between: it stays, and
    // our memory of "Office" is forgotten only if it named our printer.
    EXPECT_EQ(Run(35), 1);
    kit.defaultPrinter = "Lab";
    EXPECT_EQ(Run(36), 1);
    EXPECT_EQ(kit.defaultPrinter, "Lab");
    EXPECT_EQ(papyrel::State().stackPosition, 0);
    EXPECT_EQ(papyrel::State().defaultPrinterStack[0], "Office");

    // An empty memory while ours is the default: the empty name cannot be
    // set, and the answer says so.
    papyrel::State().stackPosition = -1;
    EXPECT_EQ(Run(35), 1);
    papyrel::State().stackPosition = -1;
    EXPECT_EQ(Run(36), 0);

    // A full memory forgets its oldest name.
    for (int i = 0; i < papyrel::kStackDepth + 2; ++i) {
        kit.defaultPrinter = "P" + std::to_string(i);
        EXPECT_EQ(Run(35), 1);
    }
    EXPECT_EQ(papyrel::State().stackPosition, papyrel::kStackDepth - 1);
    EXPECT_EQ(papyrel::State().defaultPrinterStack[papyrel::kStackDepth - 1], "P11");
}

// A merge on a type-3 printer gives the queue a fresh token for the
// backend, which the end takes away; a type-4 printer does not merge. Both
// leave the queue unlocked.
TEST_F(PrinterCommands, AMergeGivesTheQueueAFreshTokenOnlyOnATypeThreePrinter) {
    ASSERT_EQ(Install("/srv/out", 300, 0, 0, "Report", {1300, 17}), 1);
    ASSERT_EQ(Run(32, 1), 1);
    EXPECT_EQ(Run(41, 1), 1);
    auto& options = kit.queues[kName].settings.options;
    const std::string token = options["merge"];
    EXPECT_EQ(token.size(), 16u);
    EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos) << token;
    EXPECT_EQ(options["multipage"], "1");
    EXPECT_FALSE(kit.queues[kName].locked);
    EXPECT_EQ(Run(42), 1);
    EXPECT_EQ(options["merge"], "0");
    EXPECT_EQ(options["multipage"], "0");
    EXPECT_EQ(Run(41, 0), 1);
    EXPECT_NE(options["merge"], token);
    EXPECT_EQ(options["multipage"], "0");
    EXPECT_EQ(Run(42), 1);

    ASSERT_EQ(Install("/srv/out", 300, 1, 0, "Report", {1300}), 1);
    EXPECT_EQ(Run(41, 1), 0);
    EXPECT_EQ(kit.queues[kName].settings.options.count("merge"), 0u);
    EXPECT_EQ(Run(42), 1);
    kit.queues.clear();
    EXPECT_EQ(Run(41, 1), 0);
    EXPECT_EQ(Run(42), 0);
}

}  // namespace printer_commands
