// The commands' syntax at run time: the program's own 'SYNT', the checks
// that refuse a damaged one, the entry look-up by command number, the
// byte-order conversion through the resource layer, and the build step's
// answer to a faulty text.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/resources/ProgramResources.h"
#include "engine/resources/ResourceByteOrder.h"
#include "language/dispatch/SyntaxFormat.h"
#include "language/dispatch/SyntaxResource.h"
#include "platform/toolbox/ByteOrder.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"
#include "tests/support/BuildTree.h"
#include "tests/support/TempFolder.h"

namespace {

using namespace syntax;

// Checks how the commands' syntax is found, validated, looked up and converted at run time. The
// tests share one loaded copy inside the syntax module, which keeps its state between calls, so
// those that load it reset it before they end. Damage is done to copies of the program's bytes,
// never to the program's own resource. Where the build provides the resource tool, the last test
// runs it as a separate process and judges it by exit status and error output.
std::vector<uint8_t> ProgramSyntaxBytes() {
    const std::span<const uint8_t> d = FindProgramResource(kSyntaxType, kSyntaxId);
    return {d.begin(), d.end()};
}

uint32_t ResourceU32(const std::vector<uint8_t>& b, size_t at) {
    uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

// Overwrites four bytes in place and never grows the vector, so the offset must lie at least four
// bytes before the end.
void PutResourceU32(std::vector<uint8_t>& b, size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); }

// Offset of the first node of the first entry that has nodes.
size_t FirstNodeOffset(const std::vector<uint8_t>& b) {
    // Entries count from 1. The 4 added to the offset steps over the entry header, a 16-bit node
    // count and a 16-bit busy count. The answer 0 can't be mistaken for a node, because the entry
    // count lies there.
    for (uint32_t k = 1; k <= ResourceU32(b, 0); ++k) {
        const uint32_t offset = ResourceU32(b, 4 * k);
        uint16_t count;
        std::memcpy(&count, b.data() + offset, 2);
        if (count) return offset + 4;
    }
    return 0;
}

// Valid command numbers run from 1 to 971; 0, 972 and -1 answer null. A command without syntax is
// a different case: it has an entry, whose node count is 0.
TEST(SyntaxResource, TheProgramCarriesASoundSyntaxForEveryCommandNumber) {
    ASSERT_TRUE(LoadSyntaxResource());
    EXPECT_EQ(LoadedSyntaxSource(), SyntaxSource::kProgram);
    EXPECT_EQ(SyntaxCommandCount(), 971u);
    EXPECT_EQ(SyntaxEntryFor(0), nullptr);
    EXPECT_EQ(SyntaxEntryFor(972), nullptr);
    EXPECT_EQ(SyntaxEntryFor(-1), nullptr);
    const SyntaxEntryHeader* unwritten = SyntaxEntryFor(39);
    ASSERT_NE(unwritten, nullptr);
    EXPECT_EQ(unwritten->nodeCount, 0);
    ASSERT_NE(SyntaxEntryFor(214), nullptr);
    EXPECT_EQ(SyntaxEntryFor(214)->nodeCount, 0);
    // Insert element: array; position; optional count.
    const SyntaxEntryHeader* insert = SyntaxEntryFor(227);
    ASSERT_NE(insert, nullptr);
    ASSERT_EQ(insert->nodeCount, 3);
    EXPECT_EQ(SyntaxNodeAt(insert, 1)->kind, 11);
    EXPECT_EQ(SyntaxNodeAt(insert, 2)->kind, 1);
    EXPECT_EQ(SyntaxNodeAt(insert, 3)->optional, 1);
    // Node numbers run from 1 to nodeCount, so with three nodes both 4 and 0 answer null.
    EXPECT_EQ(SyntaxNodeAt(insert, 4), nullptr);
    EXPECT_EQ(SyntaxNodeAt(insert, 0), nullptr);
    // The parser's nesting counter lives in the loaded copy, not in the program's.
    SyntaxEntryFor(227)->busyCount = 1;
    const std::vector<uint8_t> own = ProgramSyntaxBytes();
    // Starts at 1 so that the expected 0 can only come from the program's bytes. The busy count
    // lies 2 bytes into the entry, behind the node count.
    uint16_t ownBusy = 1;
    std::memcpy(&ownBusy, own.data() + ResourceU32(own, 4 * 227) + 2, 2);
    EXPECT_EQ(ownBusy, 0);
    ResetSyntaxResources();
    // The look-up works straight after a reset because it loads the syntax again by itself. That
    // fresh copy has lost the 1 written above, and it is why a second reset follows.
    EXPECT_EQ(SyntaxEntryFor(227)->busyCount, 0);
    ResetSyntaxResources();  // the copy's memory goes with the test
}

TEST(SyntaxResource, DamagedResourcesAreRefused) {
    const std::vector<uint8_t> sound = ProgramSyntaxBytes();
    // The undamaged bytes must pass first, or the refusals below would prove nothing about the
    // damage.
    ASSERT_TRUE(IsSoundSyntaxResource(sound));
    const size_t node = FirstNodeOffset(sound);
    ASSERT_NE(node, 0u);
    // Each damage is a plain function, so the lambdas in the table can't capture anything. The
    // offset of the first node is passed in for those that alter a node.
    struct Damage {
        const char* what;
        void (*apply)(std::vector<uint8_t>&, size_t node);
    };
    // Offset 4 holds the offset of entry 1. With 971 commands the table reaches to 4 + 4 * 971 =
    // 3888, so an entry offset of 8 points into it. Within a node the kind is at byte 0, the
    // alternative at 2, the next node at 8 and the group target at 10.
    const Damage damages[] = {
        {"count beyond the offsets", [](std::vector<uint8_t>& b, size_t) { PutResourceU32(b, 0, 100000); }},
        {"offset past the end", [](std::vector<uint8_t>& b, size_t) { PutResourceU32(b, 4, uint32_t(b.size())); }},
        {"offset inside the table", [](std::vector<uint8_t>& b, size_t) { PutResourceU32(b, 4, 8); }},
        {"odd offset", [](std::vector<uint8_t>& b, size_t) { PutResourceU32(b, 4, ResourceU32(b, 4) + 1); }},
        {"node count past the end",
         [](std::vector<uint8_t>& b, size_t) {
             // 60000 nodes of 12 bytes would need 720000 bytes behind the entry header.
             const uint16_t many = 60000;
             std::memcpy(b.data() + ResourceU32(b, 4), &many, 2);
         }},
        {"next past the node count", [](std::vector<uint8_t>& b, size_t n) { mac::StoreLE16(&b[n + 8], 500); }},
        {"alternative 0", [](std::vector<uint8_t>& b, size_t n) { mac::StoreLE16(&b[n + 2], 0); }},
        {"group target past the count", [](std::vector<uint8_t>& b, size_t n) { mac::StoreLE16(&b[n + 10], 300); }},
        {"unknown kind", [](std::vector<uint8_t>& b, size_t n) { b[n] = 32; }},
        {"cut short", [](std::vector<uint8_t>& b, size_t) { b.resize(b.size() - 1); }},
        {"shorter than its count", [](std::vector<uint8_t>& b, size_t) { b.resize(3); }},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.what);
        // Every damage gets a fresh copy, so that each one alone must be enough for a refusal.
        std::vector<uint8_t> b = sound;
        d.apply(b, node);
        EXPECT_FALSE(IsSoundSyntaxResource(b));
    }
}

TEST(SyntaxResource, AnOpenFilesDamagedSyntaxGivesWayToTheProgramsOwn) {
    TempFolder folder("synt");
    ASSERT_TRUE(folder.Ok());
    const std::string path = folder.Join("Damaged.rsrc");
    mac::CreateResourceFile(path);
    const int16_t file = mac::OpenResourceFile(path);
    ASSERT_GE(file, 0);
    std::vector<uint8_t> damaged = ProgramSyntaxBytes();
    PutResourceU32(damaged, 0, 100000);
    Handle h = mac::NewHandle(int32_t(damaged.size()));
    std::memcpy(mac::HandleData(h), damaged.data(), damaged.size());
    mac::AddResourceToFile(h, kSyntaxType, kSyntaxId, reinterpret_cast<const uint8_t*>("\0"));
    ASSERT_EQ(mac::ResError(), mac::noErr);
    // Shows that the damaged resource is the one an ordinary search finds. The program's own is
    // then used because the check refused this one, not because the file was passed over.
    ASSERT_NE(mac::GetResource(kSyntaxType, kSyntaxId), 0u);
    ASSERT_TRUE(LoadSyntaxResource());
    EXPECT_EQ(LoadedSyntaxSource(), SyntaxSource::kProgram);
    // What was found from an entry can tell another resource from the one it was found in.
    const uint32_t programs = SyntaxGeneration();
    EXPECT_TRUE(LoadSyntaxResource());
    EXPECT_EQ(SyntaxGeneration(), programs);
    ResetSyntaxResources();
    const uint32_t none = SyntaxGeneration();
    EXPECT_NE(none, programs);
    // A sound one in the open file comes first.
    std::memcpy(mac::HandleData(h), ProgramSyntaxBytes().data(), damaged.size());
    ASSERT_TRUE(LoadSyntaxResource());
    EXPECT_EQ(LoadedSyntaxSource(), SyntaxSource::kResourceFile);
    EXPECT_NE(SyntaxGeneration(), none);
    EXPECT_NE(SyntaxGeneration(), programs);
    mac::CloseResourceFile(file);
    // The loaded copy is the language's own and outlives the file.
    ASSERT_NE(SyntaxEntryFor(227), nullptr);
    EXPECT_EQ(SyntaxEntryFor(227)->nodeCount, 3);
    ResetSyntaxResources();
}

TEST(SyntaxResource, ByteOrderConversionThroughTheResourceLayer) {
    // Installs the converter that ConvertResourceByteOrder uses for this type; the reset near the
    // end takes it away again.
    StartSyntaxResources();
    const std::vector<uint8_t> host = ProgramSyntaxBytes();
    std::vector<uint8_t> stored = host;
    ASSERT_TRUE(ConvertResourceByteOrder(kSyntaxType, kSyntaxId, stored, kToStoredOrder));
    EXPECT_EQ(gSwapFailed, 0);
    EXPECT_EQ(mac::LoadBE32(stored.data()), ResourceU32(host, 0));
    EXPECT_EQ(mac::LoadBE32(stored.data() + 4), ResourceU32(host, 4));
    const size_t node = FirstNodeOffset(host);
    EXPECT_EQ(stored[node], host[node]);  // single bytes stay
    // Next, group target and node count are 16-bit values and must be swapped one by one. Swapping
    // whole 32-bit words would also exchange neighbouring fields.
    EXPECT_EQ(mac::LoadBE16(&stored[node + 8]), mac::LoadLE16(&host[node + 8]));
    EXPECT_EQ(mac::LoadBE16(&stored[node + 10]), mac::LoadLE16(&host[node + 10]));
    EXPECT_EQ(mac::LoadBE16(&stored[node - 4]), mac::LoadLE16(&host[node - 4]));
    ASSERT_TRUE(ConvertResourceByteOrder(kSyntaxType, kSyntaxId, stored, kToMachineOrder));
    EXPECT_EQ(stored, host);
    // Data that ends early is converted up to there and reported.
    std::vector<uint8_t> cut(host.begin(), host.begin() + node + 6);
    ConvertResourceByteOrder(kSyntaxType, kSyntaxId, cut, kToStoredOrder);
    EXPECT_EQ(gSwapFailed, 1);
    ResetSyntaxResources();
    std::vector<uint8_t> unconverted = host;
    ConvertResourceByteOrder(kSyntaxType, kSyntaxId, unconverted, kToStoredOrder);
    EXPECT_EQ(gSwapFailed, 1);  // no converter installed
}

#ifdef Q7_MAKE_PROGRAM_RESOURCES
// A status of -1 means that the tool did not end by itself with an exit code.
struct ToolRun {
    int status = -1;
    std::string errors;
};

// Writes all four inputs the tool takes, but only the syntax differs between calls, so a change in
// the outcome comes from that text. Error output goes to a file to be read back after the run.
ToolRun RunResourceTool(const TempFolder& folder, const std::string& syntaxText) {
    WriteWholeFile(folder.Join("syntax"), syntaxText);
    WriteWholeFile(folder.Join("names"), "One\n");
    WriteWholeFile(folder.Join("strings"), "9 1 \"x\"\n");
    WriteWholeFile(folder.Join("data"), "ABCD 1 1 2 'x'\n");
    const std::string command = test_support::InBuild(Q7_MAKE_PROGRAM_RESOURCES) + " --syntax " + folder.Join("syntax") +
                                " --names1008 " + folder.Join("names") + " --strings " + folder.Join("strings") +
                                " --data " + folder.Join("data") + " --out " + folder.Join("out.cpp") + " 2>" +
                                folder.Join("errors");
    ToolRun run;
    const int raw = std::system(command.c_str());
    // The raw value is a wait status, not an exit code. The code can be extracted only when the
    // process exited normally; one ended by a signal is reported as -1.
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.errors = ReadWholeFile(folder.Join("errors"));
    return run;
}

TEST(SyntaxResource, TheBuildStepFailsOnAFaultyTextNamingTheLine) {
    TempFolder folder("synt-tool");
    ASSERT_TRUE(folder.Ok());
    const ToolRun good = RunResourceTool(folder, "One: A;B\nTwo: L\n");
    EXPECT_EQ(good.status, 0);
    EXPECT_EQ(good.errors, "");
    const std::string table = ReadWholeFile(folder.Join("out.cpp"));
    EXPECT_NE(table.find("ProgramResourceTable"), std::string::npos);

    const ToolRun bad = RunResourceTool(folder, "One: A;B\nTwo: L R\n");
    EXPECT_EQ(bad.status, 1);
    // The message must begin with the path of the text and the line number, the form that editors
    // and build tools can follow to the place.
    EXPECT_NE(bad.errors.find(folder.Join("syntax") + ":2: error:"), std::string::npos) << bad.errors;

    // A missing last line break is only a warning: the tool still ends with 0, so the build goes
    // on without that line.
    const ToolRun unbroken = RunResourceTool(folder, "One: A;B\nTwo: L");
    EXPECT_EQ(unbroken.status, 0);
    EXPECT_NE(unbroken.errors.find(":2: warning:"), std::string::npos) << unbroken.errors;
}
#endif

}  // namespace
