// The engine's small utilities: handle copies and lists, cache copies, file
// names, the extensions folder, keys, titles, the user's name, scrolling,
// word breaks, coded texts, free disk space, parameter descriptors and the
// quit.
#include "engine/core/EngineUtilities.h"

#include <gtest/gtest.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <array>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/ResourceStrings.h"
#include "platform/os/Process.h"
#include "platform/toolbox/Events.h"
#include "platform/toolbox/FourCharCode.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"
#include "platform/toolbox/ScriptManager.h"
#include "platform/toolbox/SystemLayer.h"
#include "platform/toolbox/Windows.h"
#include "tests/support/BuildTree.h"
#include "tests/support/HandleBytes.h"
#include "tests/support/PascalStrings.h"
#include "tests/support/ProcessHarness.h"
#include "tests/support/StringLists.h"
#include "tests/support/TempFolder.h"
#include "toolbox/system/memory/CheckedMemory.h"

namespace {

// Checks the engine's utilities against the toolbox layer, mostly by running one call and
// comparing the bytes, handles and error left behind. Helpers turn C++ strings and handle vectors
// into the Pascal strings and blocks the calls expect; a text given to UtilPascal must stay within
// 255 bytes, the most its length byte and buffer can hold. Hook functions report through globals,
// which a test resets before it counts on them. Hooks, the lead byte test, the memory budget, the
// keyboard, the current port and open resource files are shared by the whole process, so the order
// of setting and clearing them matters. Live handle counts taken before and after a call show
// leaks.
std::vector<uint8_t> UtilPascal(const std::string& text) {
    std::vector<uint8_t> p(256, 0);
    p[0] = uint8_t(text.size());
    std::memcpy(p.data() + 1, text.data(), text.size());
    return p;
}

std::string UtilText(const uint8_t* p) { return std::string(reinterpret_cast<const char*>(p + 1), p[0]); }

// A block holding the given handles, as the lists of handles do.
Handle UtilHandleList(const std::vector<Handle>& handles) {
    Handle list = mac::NewHandle(int32_t(handles.size() * sizeof(Handle)));
    // An empty vector may give a null data pointer, which memcpy must not receive even for zero
    // bytes; the list is then a block of size 0.
    if (!handles.empty()) std::memcpy(mac::HandleData(list), handles.data(), handles.size() * sizeof(Handle));
    return list;
}

bool UtilWordBreak(const std::string& text, int32_t offset) {
    return IsWordBreakAt(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()), offset);
}

// The lead byte ranges of Shift-JIS. Bytes 0xA0 to 0xDF between them count as single characters,
// and a trail byte can fall inside either range, so a text has to be walked from its start.
bool UtilShiftJisLead(const uint8_t* p) { return (*p >= 0x81 && *p <= 0x9F) || (*p >= 0xE0 && *p <= 0xFC); }

int gUtilListHookCalls = 0;
// Counts calls and ignores its arguments, so a test learns how often the hook ran but not for
// which list.
void UtilCountListHook(Handle, int16_t) { ++gUtilListHookCalls; }

}  // namespace

TEST(EngineUtilitiesTest, CopyHandleCopiesTheBytesAndAnEmptyBlockGivesAnEmptyCopy) {
    Handle source = test_support::MakeHandle({1, 2, 3, 4, 5});
    Handle copy = 0;
    CopyHandle(source, &copy);
    ASSERT_NE(copy, 0u);
    // The copy is a block of its own, so both handles have to be disposed.
    EXPECT_NE(copy, source);
    EXPECT_EQ(test_support::HandleBytes(copy), test_support::HandleBytes(source));
    mac::DisposeHandle(copy);

    Handle empty = mac::NewHandle(0);
    // The variable still holds the handle disposed just above; the call overwrites it without
    // using the old value.
    CopyHandle(empty, &copy);
    ASSERT_NE(copy, 0u);
    EXPECT_NE(copy, empty);
    EXPECT_EQ(mac::GetHandleSize(copy), 0);
    mac::DisposeHandle(copy);
    mac::DisposeHandle(empty);

    // No block to copy is an error, not an empty copy.
    copy = 123;
    CopyHandle(0, &copy);
    // The 123 stored beforehand has to become 0, or a caller testing the result would take the
    // stale value for a copy.
    EXPECT_EQ(copy, 0u);
    EXPECT_EQ(int16_t(LastToolboxError()), mac::nilHandleErr);
    mac::DisposeHandle(source);
}

TEST(EngineUtilitiesTest, AFailedCopyAnswersNoneAndKeepsTheMemoryError) {
    Handle source = test_support::MakeHandle({9, 8, 7});
    // Counted after the source is made, so the source is part of the baseline and a block left by
    // a failed copy would show.
    const int32_t live = mac::LiveHandleCount();
    Handle copy = 5;
    {
        // The failure lasts as long as this scope. The second failing call needs its own, and the
        // copy at the end of the test runs with neither.
        mac::ScopedAllocationFailure fail(1);
        CopyHandle(source, &copy);
    }
    EXPECT_EQ(copy, 0u);
    EXPECT_EQ(int16_t(LastToolboxError()), mac::memFullErr);
    {
        mac::ScopedAllocationFailure fail(1);
        EXPECT_FALSE(CopyHandleNoReserveChecked(source, &copy));
    }
    EXPECT_EQ(copy, 0u);
    EXPECT_EQ(mac::LiveHandleCount(), live);
    EXPECT_TRUE(CopyHandleNoReserveChecked(source, &copy));
    EXPECT_EQ(test_support::HandleBytes(copy), test_support::HandleBytes(source));
    mac::DisposeHandle(copy);
    mac::DisposeHandle(source);
}

namespace {
Handle gUtilPurgedSource = 0;
int32_t UtilPurgeSourceGrowZone(int32_t) {
    // The size is read before the block is emptied, since an emptied handle no longer has these
    // bytes to measure. The number returned tells the memory manager how much room was gained.
    const int32_t freed = mac::GetHandleSize(gUtilPurgedSource);
    mac::EmptyHandle(gUtilPurgedSource);
    return freed;
}
}  // namespace

TEST(EngineUtilitiesTest, ASourcePurgedWhileTheCopyIsMadeGivesNoCopy) {
    gUtilPurgedSource = test_support::MakeHandle(std::vector<uint8_t>(4000, 7));
    // Makes the block purgeable, the state in which its contents may be thrown away while room is
    // sought for something else.
    mac::HPurge(gUtilPurgedSource);
    const int32_t live = mac::LiveHandleCount();
    // Room for the source and a little more: the copy needs the grow zone.
    const int64_t inUse = int64_t(mac::kMaxBlockSize) - int64_t(mac::FreeMem());
    // 2000 spare bytes cannot hold a 4000-byte copy, so the allocation has to call the grow zone.
    // That empties the very source being copied, and its 4000 bytes make the room, so the new
    // block may well succeed while there is nothing left to copy into it.
    mac::SetMemoryBudget(inUse + 2000);
    mac::SetGrowZone(&UtilPurgeSourceGrowZone);
    Handle copy = 9;
    CopyHandle(gUtilPurgedSource, &copy);
    // The grow zone and the budget go back before the checks, so that a later allocation cannot
    // call a function that empties this test's source again.
    mac::SetGrowZone(nullptr);
    mac::SetMemoryBudget(-1);
    EXPECT_TRUE(mac::IsEmptyHandle(gUtilPurgedSource));
    EXPECT_EQ(copy, 0u);
    EXPECT_NE(LastToolboxError(), 0);
    // The emptied source still counts as a live handle, as it did in the baseline, so equal counts
    // mean that a block made for the copy was released.
    EXPECT_EQ(mac::LiveHandleCount(), live);
    // Emptying frees the contents but not the handle itself, which still has to be disposed.
    mac::DisposeHandle(gUtilPurgedSource);
}

TEST(EngineUtilitiesTest, DisposeHandleArrayTakesTheCountsMagnitudeAndNeverReadsPastTheBlock) {
    EngineUtilityHooks hooks;
    hooks.handleListDisposing = &UtilCountListHook;
    SetEngineUtilityHooks(hooks);
    // The counter is a global that keeps its value between tests, so it starts from 0 here; the
    // total is checked at the very end.
    gUtilListHookCalls = 0;

    const int32_t before = mac::LiveHandleCount();
    Handle a = mac::NewHandle(4), b = mac::NewHandle(4), c = mac::NewHandle(4), d = mac::NewHandle(4);
    Handle list = UtilHandleList({a, b, c, d});
    // The sign is dropped: -3 means the first three slots, so a, b and c go and the fourth slot is
    // not touched.
    int16_t count = -3;
    DisposeHandleArray(&list, &count);
    EXPECT_EQ(list, 0u);
    EXPECT_EQ(count, 0);
    EXPECT_FALSE(mac::IsValidHandle(a));
    EXPECT_FALSE(mac::IsValidHandle(b));
    EXPECT_FALSE(mac::IsValidHandle(c));
    EXPECT_TRUE(mac::IsValidHandle(d));  // past the count: the caller's
    mac::DisposeHandle(d);
    EXPECT_EQ(mac::LiveHandleCount(), before);

    // A count beyond the block, and the most negative count: only the slots held.
    for (int16_t wanted : {int16_t(40), int16_t(-32768)}) {
        Handle e = mac::NewHandle(4), f = mac::NewHandle(4);
        list = UtilHandleList({e, f});
        count = wanted;
        DisposeHandleArray(&list, &count);
        EXPECT_EQ(list, 0u);
        EXPECT_EQ(count, 0);
        EXPECT_EQ(mac::LiveHandleCount(), before);
    }

    // No list: both become 0; empty slots are skipped.
    count = 7;
    // The list is already 0 from the last round of the loop, so the stale count of 7 must be
    // cleared without any block being read.
    DisposeHandleArray(&list, &count);
    EXPECT_EQ(count, 0);
    list = UtilHandleList({0, 0});
    count = 2;
    DisposeHandleArray(&list, &count);
    EXPECT_EQ(mac::LiveHandleCount(), before);
    // One call per DisposeHandleArray: the list of four, the two rounds of the loop, the missing
    // list and the list of empty slots. The hook therefore runs even when there is nothing to
    // dispose.
    EXPECT_EQ(gUtilListHookCalls, 5);
}

TEST(EngineUtilitiesTest, StripFileExtensionCutsOnlyAnExtensionOfUpToThreeCharacters) {
    // The characters after the last dot decide. The three of txt and the none of "dot." are cut
    // together with the dot, the four of html stay, and a.b.c loses just its last part.
    const struct {
        const char* name;
        const char* stripped;
    } cases[] = {
        {"report.txt", "report"}, {"a.b.c", "a.b"}, {"archive.backup", "archive.backup"},
        {"name", "name"},         {"dot.", "dot"},  {"x.html", "x.html"},
        {"x.htm", "x"},           {"", ""},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> name = UtilPascal(c.name);
        StripFileExtension(name.data());
        EXPECT_EQ(UtilText(name.data()), c.stripped) << c.name;
    }
}

TEST(EngineUtilitiesTest, MakeFileNameSafeCutsAtTheFirstDotAndReplacesTheUnsafeCharacters) {
    // In "my file?.txt" the cut comes first and leaves "my file?", then the space and the question
    // mark each become an underscore. The name that starts with a dot would be left empty by the
    // cut, so eight characters are taken instead, which here end just before the second dot.
    const struct {
        const char* name;
        const char* safe;
    } cases[] = {
        {"my file?.txt", "my_file_"}, {"a\\b:c*d/e", "a_b_c_d_e"},
        {".profile.bak", ".profile"},  // nothing before the dot: its first eight
        {"plain", "plain"},           {"", ""},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> name = UtilPascal(c.name);
        // The filler makes an unwritten result visible: for an empty name the length byte has to
        // be set to 0, or the text read back would be 238 bytes long.
        std::vector<uint8_t> out(256, 0xEE);
        MakeFileNameSafe(name.data(), out.data());
        EXPECT_EQ(UtilText(out.data()), c.safe) << c.name;
    }

    // The trail byte of a two-byte character may look like "\" or "?": it stays.
    mac::SetCurrentScriptLeadByteTest(&UtilShiftJisLead);
    std::vector<uint8_t> name = UtilPascal(std::string("\x83\x5C z\x8A?", 6));
    std::vector<uint8_t> out(256, 0);
    MakeFileNameSafe(name.data(), out.data());
    // The six bytes are 0x83 0x5C, a space, z, and 0x8A 0x3F. With the two pairs kept whole, the
    // space is the one character replaced.
    EXPECT_EQ(UtilText(out.data()), std::string("\x83\x5C_z\x8A?", 6));
    mac::SetCurrentScriptLeadByteTest(nullptr);
}

TEST(EngineUtilitiesTest, TheExtensionsFolderIsBesideTheRunningProgram) {
    char self[PATH_MAX] = {};
    // readlink does not end the text with a zero byte, so the string below is built from the
    // returned length; one byte of the buffer is held back.
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    std::string program(self, size_t(n));
    std::string path;
    ASSERT_TRUE(GetExtensionsFolderPath(&path));
    // Adding 1 to the position of the last slash keeps that slash, and the expected path ends in
    // one too, so a file name can be appended directly.
    EXPECT_EQ(path, program.substr(0, program.rfind('/') + 1) + "Q7 Extensions/");
}

TEST(EngineUtilitiesTest, WordBreaksFollowTheWordCharactersAndThePairOfBrackets) {
    // Offsets 1 and 2 of "a<>b" are the two halves of a bracket pair and neither breaks, while a
    // lone < or > does. Offsets outside the text, such as -1 or 2 in "ab", answer as breaks.
    const struct {
        const char* text;
        int32_t offset;
        bool isBreak;
    } cases[] = {
        {"_", 0, false},  {"$", 0, false},  {"a<>b", 2, false}, {"a<>b", 1, false}, {" ", 0, true},
        {"-", 0, true},   {"a>b", 1, true}, {"a<b", 1, true},   {"Zz9", 2, false},  {"'", 0, false},
        {"[]", 1, false}, {".", 0, true},   {"ab", -1, true},   {"ab", 2, true},
    };
    for (const auto& c : cases) EXPECT_EQ(UtilWordBreak(c.text, c.offset), c.isBreak) << c.text << " @" << c.offset;
    // Outside an empty text: nothing there to read.
    EXPECT_TRUE(IsWordBreakAt(std::span<const uint8_t>(), 0));

    // The whole built-in set, code by code.
    std::array<bool, 256> word{};
    for (int c = 'A'; c <= 'Z'; ++c) word[size_t(c)] = true;
    for (int c = 'a'; c <= 'z'; ++c) word[size_t(c)] = true;
    for (int c = '0'; c <= '9'; ++c) word[size_t(c)] = true;
    for (int c = 128; c <= 159; ++c) word[size_t(c)] = true;
    for (int c : {36, 215, 203, 204, 205, 167, 190, 174, 95, 93, 91, 39}) word[size_t(c)] = true;
    for (int c = 0; c < 256; ++c) {
        // The answer for these two depends on the neighbouring character, so they are left to the
        // cases above.
        if (c == '<' || c == '>') continue;
        const uint8_t one = uint8_t(c);
        EXPECT_EQ(IsWordBreakAt(std::span<const uint8_t>(&one, 1), 0), !word[size_t(c)]) << c;
    }

    // Either byte of a two-byte character breaks.
    mac::SetCurrentScriptLeadByteTest(&UtilShiftJisLead);
    // Taken singly, 0x82 is in the built-in set (130 lies in 128 to 159) and 0x41 is the letter A,
    // so neither would break. Reading them as a pair is what turns both answers round; the "a"
    // before them is unaffected.
    EXPECT_TRUE(UtilWordBreak("a\x82\x41", 1));
    EXPECT_TRUE(UtilWordBreak("a\x82\x41", 2));
    EXPECT_FALSE(UtilWordBreak("a\x82\x41", 0));
    mac::SetCurrentScriptLeadByteTest(nullptr);
}

TEST(EngineUtilitiesTest, FindCodeInStringListAnswersTheItemOfTheCode) {
    // A code shorter than four characters is padded with spaces. Items are counted from 1, which
    // leaves 0 free to mean that the code is not in the list.
    EXPECT_EQ(FindCodeInStringList(mac::FourCharCode(";   ")), 1);
    EXPECT_EQ(FindCodeInStringList(mac::FourCharCode(":=  ")), 15);
    EXPECT_EQ(FindCodeInStringList(mac::FourCharCode("<>  ")), 39);
    EXPECT_EQ(FindCodeInStringList(mac::FourCharCode("??  ")), 46);
    EXPECT_EQ(FindCodeInStringList(mac::FourCharCode("zzzz")), 0);
    // The index is made again after a reset.
    ResetEngineUtilities();
    EXPECT_EQ(FindCodeInStringList(mac::FourCharCode("->  ")), 32);
}

TEST(EngineUtilitiesTest, GetVolumeFreeBytesReadsTheFileSystemOfThePath) {
    TempFolder folder("utilities");
    ASSERT_TRUE(folder.Ok());
    struct statvfs vs {};
    ASSERT_EQ(statvfs(folder.Path().c_str(), &vs), 0);
    // f_bavail counts blocks of f_frsize bytes, with f_bsize used where f_frsize is 0. Widening to
    // 64 bits before multiplying keeps large disks from overflowing.
    const uint64_t expected = uint64_t(vs.f_bavail) * (vs.f_frsize ? vs.f_frsize : vs.f_bsize);
    int32_t free = -1;
    ASSERT_EQ(GetVolumeFreeBytes(folder.Path().c_str(), &free), 0);
    // The answer is a signed 32-bit number, so larger amounts are held at the limit instead of
    // wrapping round to a negative or small value.
    if (expected >= uint64_t(kMaxVolumeFreeBytes)) {
        EXPECT_EQ(free, kMaxVolumeFreeBytes);
    } else {
        // Others may write meanwhile: within a megabyte.
        EXPECT_NEAR(double(free), double(expected), 1048576.0);
    }

    free = 77;
    EXPECT_NE(GetVolumeFreeBytes(folder.Join("missing/deeper").c_str(), &free), 0);
    // A failed call must replace the 77 with 0, so a caller that ignores the error sees a full
    // disk and not an old amount.
    EXPECT_EQ(free, 0);
}

TEST(EngineUtilitiesTest, CopyParameterDescriptorCopiesWhatTheKindHolds) {
    // Destination bytes that the copy must reach, per kind (from, to exclusive).
    struct Case {
        uint8_t kind;
        std::vector<std::pair<size_t, size_t>> copied;
    };
    // The ranges all start at byte 0, so the kind byte itself is always copied. The amount then
    // depends on the kind, from 2 bytes for kind 5 up to the whole 88-byte block for kind 200.
    const Case cases[] = {
        {0, {{0, 3}}}, {1, {{0, 4}}},  {13, {{0, 4}}}, {2, {{0, 44}}},  {11, {{0, 34}}}, {22, {{0, 34}}},
        {5, {{0, 2}}}, {34, {{0, 2}}}, {8, {{0, 88}}}, {10, {{0, 88}}}, {37, {{0, 88}}}, {200, {{0, 88}}},
    };
    for (const Case& c : cases) {
        std::array<uint8_t, kParameterDescriptorSize> source{}, destination{};
        // The values run from 1 to 88, so each byte is different and none equals the 0xEE filler.
        // A byte that was shifted, skipped or copied too far therefore shows up.
        for (size_t i = 0; i < source.size(); ++i) source[i] = uint8_t(i + 1);
        source[0] = c.kind;
        destination.fill(0xEE);
        CopyParameterDescriptor(source, destination);
        for (size_t i = 0; i < destination.size(); ++i) {
            bool in = false;
            for (auto [from, to] : c.copied) in = in || (i >= from && i < to);
            EXPECT_EQ(destination[i], in ? source[i] : 0xEE) << "kind " << int(c.kind) << " byte " << i;
        }
    }

    // Kind 9: the second long only when the flag is 0.
    for (uint8_t flag : {uint8_t(0), uint8_t(1)}) {
        std::array<uint8_t, kParameterDescriptorSize> source{}, destination{};
        source.fill(0x11);
        source[0] = 9;
        source[38] = flag;
        destination.fill(0xEE);
        CopyParameterDescriptor(source, destination);
        EXPECT_EQ(destination[38], flag);
        EXPECT_EQ(destination[42], flag == 0 ? 0x11 : 0xEE);
        EXPECT_EQ(destination[43], 0xEE);
    }

    // Counts and lengths that claim more than the block: nothing past 88 bytes
    // is read or written (the sanitizer build watches the heap blocks).
    {
        std::vector<uint8_t> source(kParameterDescriptorSize, 0x22), destination(kParameterDescriptorSize, 0xEE);
        source[0] = 3;
        const int16_t count = 32767;
        // The count sits at byte 2 in the machine's own byte order; memcpy stores it without
        // relying on alignment.
        std::memcpy(source.data() + 2, &count, 2);
        CopyParameterDescriptor(
            std::span<const uint8_t, kParameterDescriptorSize>(source.data(), kParameterDescriptorSize),
            std::span<uint8_t, kParameterDescriptorSize>(destination.data(), kParameterDescriptorSize));
        // A count of 32767 reaches far beyond the block, so the copy is cut to its size and the
        // two blocks end up equal.
        EXPECT_EQ(destination, source);
        const int16_t small = 2;
        std::memcpy(source.data() + 2, &small, 2);
        std::fill(destination.begin(), destination.end(), 0xEE);
        CopyParameterDescriptor(
            std::span<const uint8_t, kParameterDescriptorSize>(source.data(), kParameterDescriptorSize),
            std::span<uint8_t, kParameterDescriptorSize>(destination.data(), kParameterDescriptorSize));
        // With a count of 2 the copy stops after byte 11, which shows that the count is obeyed as
        // long as it fits.
        EXPECT_EQ(destination[11], 0x22);
        EXPECT_EQ(destination[12], 0xEE);
    }
    {
        std::vector<uint8_t> source(kParameterDescriptorSize, 0x33), destination(kParameterDescriptorSize, 0xEE);
        source[0] = 23;
        source[4] = 255;
        CopyParameterDescriptor(
            std::span<const uint8_t, kParameterDescriptorSize>(source.data(), kParameterDescriptorSize),
            std::span<uint8_t, kParameterDescriptorSize>(destination.data(), kParameterDescriptorSize));
        // The length byte goes over as it is, still claiming 255, while the characters are cut:
        // bytes 5 to 85 arrive and byte 86 does not. A reader of the copy must not take that
        // length at its word.
        EXPECT_EQ(destination[4], 255);
        EXPECT_EQ(destination[85], 0x33);  // 81 characters
        EXPECT_EQ(destination[86], 0xEE);
    }
}

TEST(EngineUtilitiesTest, ExitApplicationUnbindsAndEndsAProgramWithLiveProcessesWithStatusZero) {
    os::SpawnRequest request;
    // ExitApplication ends the program that calls it, so it runs in a helper process and is judged
    // by exit status and output.
    request.argv = {test_support::InBuild(Q7_QUIT_HELPER_PATH)};
    request.pipeOutput = true;
    os::ChildProcess child;
    ASSERT_EQ(os::SpawnProcess(request, &child), 0);
    int32_t exitCode = -1;
    // Waiting before reading works because the two short lines fit in the pipe. A helper that
    // wrote more than a pipe holds would block on its output, and this wait would not return.
    ASSERT_EQ(os::WaitProcess(child.pid, &exitCode), 0);
    std::string output;
    char buffer[256];
    // A successful read of 0 bytes means the end of the output and stops the loop below, as an
    // error does.
    size_t done = 0;
    while (os::ReadPipe(child.output, buffer, sizeof buffer, &done) == 0 && done > 0) output.append(buffer, done);
    os::ClosePipe(&child.output);
    os::ClosePipe(&child.error);
    EXPECT_EQ(exitCode, 0);
    // The order matters: the unbinding is reported after the program was running and before it
    // ended.
    EXPECT_EQ(output, "running\nunbound\n");
}

TEST(EngineUtilitiesTest, AnOpenFilesWordSetAndCodedListComeFirst) {
    TempFolder folder("utilities-res");
    ASSERT_TRUE(folder.Ok());
    const std::string path = folder.Join("words.RSR");
    mac::CreateResourceFile(path);
    const int16_t file = mac::OpenResourceFile(path);
    ASSERT_GT(file, 0);
    // The handle is not disposed here on success, because adding it as a resource hands it over to
    // the open file.
    auto add = [](uint32_t type, int16_t id, const std::vector<uint8_t>& bytes) {
        Handle h = test_support::MakeHandle(bytes);
        const uint8_t noName[1] = {0};
        mac::AddResourceToFile(h, type, id, noName);
        EXPECT_EQ(mac::ResError(), mac::noErr);
    };

    // A block too short for 256 bits is not a set: the built-in one holds.
    add(kWordBreakType, kSystemScript, std::vector<uint8_t>(8, 0xFF));
    EXPECT_TRUE(UtilWordBreak("-", 0));
    Handle shortSet = mac::GetResource(kWordBreakType, kSystemScript);
    // Removing the resource detaches its handle without freeing it, so it is disposed separately.
    // It also clears the type and id for the full-sized set added next.
    mac::RemoveResourceFromFile(shortSet);
    mac::DisposeHandle(shortSet);

    std::vector<uint8_t> set(kWordCharacterSetSize, 0);
    // Bits are numbered from the low end of each byte: '-' is 45, so it is bit 5 of byte 5, the
    // value 0x20.
    set['-' / 8] |= uint8_t(1u << ('-' % 8));
    add(kWordBreakType, kSystemScript, set);
    EXPECT_FALSE(UtilWordBreak("-", 0));
    // The letter is missing from this set and now breaks, so an open file's set replaces the
    // built-in one and does not add to it.
    EXPECT_TRUE(UtilWordBreak("a", 0));
    EXPECT_FALSE(UtilWordBreak("<>", 1));  // the pair whatever the set

    add(kStringListType, kCodedTextList, test_support::StringListBytes({"TEXTual", "PICT", "TE"}));
    // Earlier lookups may have left an index made from another list, so it is built again once the
    // new list is in the file.
    BuildCodedTextIndex();
    EXPECT_EQ(FindCodeInStringList(mac::FourCharCode("PICT")), 2);
    // Codes are compared by the first four characters of an item, so "TEXTual" is found as TEXT,
    // and "TE" is padded to four.
    EXPECT_EQ(FindCodeInStringList(mac::FourCharCode("TEXT")), 1);
    EXPECT_EQ(FindCodeInStringList(mac::FourCharCode("TE  ")), 3);
    // This code is in the built-in list, yet the answer is 0: a list in an open file hides the
    // built-in one completely.
    EXPECT_EQ(FindCodeInStringList(mac::FourCharCode(":=  ")), 0);

    mac::CloseResourceFile(file);
    // The word set follows the closed file at once, whereas the index of codes has to be built
    // again before the built-in items return.
    EXPECT_TRUE(UtilWordBreak("-", 0));
    BuildCodedTextIndex();
    EXPECT_EQ(FindCodeInStringList(mac::FourCharCode(":=  ")), 15);
}

namespace {

// The cache zone as the tests stand it in: blocks made with their kind
// noted, and a header size the test chooses.
struct UtilCacheZone {
    std::vector<std::pair<int32_t, int16_t>> made;
    int32_t headerSize = -1;  // -1: the block's own size
    bool full = false;
};
UtilCacheZone gUtilCache;

Handle UtilNewCacheHandle(int32_t size, int16_t kind) {
    // Noted before the answer is decided, so a request that a full zone refuses is recorded too.
    gUtilCache.made.emplace_back(size, kind);
    return gUtilCache.full ? 0 : mac::NewHandle(size);
}
int32_t UtilCacheHandleSize(Handle h) {
    // Lets a test claim a header size smaller or larger than the real block, to see which of the
    // two sizes a copy goes by.
    return gUtilCache.headerSize >= 0 ? gUtilCache.headerSize : mac::GetHandleSize(h);
}

}  // namespace

TEST(EngineUtilitiesTest, CacheCopiesTakeTheKindAndTheHeaderSizeWithinTheBlock) {
    Handle source = test_support::MakeHandle({1, 2, 3, 4, 5, 6});
    Handle copy = 7;
    // Without the zone: ordinary handles.
    CopyHandleToCachePool(source, &copy, 3);
    EXPECT_EQ(test_support::HandleBytes(copy), test_support::HandleBytes(source));
    mac::DisposeHandle(copy);

    gUtilCache = UtilCacheZone{};
    EngineUtilityHooks hooks;
    hooks.newCacheHandle = &UtilNewCacheHandle;
    hooks.cacheHandleSize = &UtilCacheHandleSize;
    SetEngineUtilityHooks(hooks);
    CopyHandleToCachePool(source, &copy, 3);
    EXPECT_EQ(test_support::HandleBytes(copy), test_support::HandleBytes(source));
    mac::DisposeHandle(copy);
    gUtilCache.headerSize = 4;
    CopyCacheBlockToCachePool(source, &copy, 9);
    EXPECT_EQ(test_support::HandleBytes(copy), (std::vector<uint8_t>{1, 2, 3, 4}));
    mac::DisposeHandle(copy);
    // The plain copy asked for 6 bytes of kind 3, the cache block for the 4 bytes its header
    // claims, of kind 9. The copy made before the hooks were set is absent.
    EXPECT_EQ(gUtilCache.made, (std::vector<std::pair<int32_t, int16_t>>{{6, 3}, {4, 9}}));
    // A header that claims more than the block holds reads only the block.
    gUtilCache.headerSize = 4000;
    CopyCacheBlockToHandle(source, &copy);
    EXPECT_EQ(test_support::HandleBytes(copy), test_support::HandleBytes(source));
    mac::DisposeHandle(copy);
    // Still two: a copy to an ordinary handle does not go through the zone.
    EXPECT_EQ(gUtilCache.made.size(), 2u);

    // A full zone, a failed ordinary allocation, no source: no copy, the error kept.
    gUtilCache.full = true;
    CopyCacheBlockToCachePool(source, &copy, 9);
    EXPECT_EQ(copy, 0u);
    // The hook just answers 0 and reports nothing itself, so the copying code has to see to it
    // that the memory error is set.
    EXPECT_EQ(int16_t(LastToolboxError()), mac::memFullErr);
    {
        mac::ScopedAllocationFailure fail(1);
        CopyCacheBlockToHandle(source, &copy);
    }
    EXPECT_EQ(copy, 0u);
    EXPECT_EQ(int16_t(LastToolboxError()), mac::memFullErr);
    CopyHandleToCachePool(0, &copy, 1);
    EXPECT_EQ(copy, 0u);
    // The zone is still full here, so this also shows that a missing source is reported as such
    // and not as a lack of memory.
    EXPECT_EQ(int16_t(LastToolboxError()), mac::nilHandleErr);
    mac::DisposeHandle(source);
}

namespace {
void UtilLongUserName(uint8_t* out) {
    // Writes 101 bytes, more than the 81 needed for a length byte and 80 characters, so
    // GetCurrentUserName must hand its hook a roomier buffer than the caller's and cut the name
    // afterwards.
    out[0] = 100;
    std::memset(out + 1, 'u', 100);
}
int gUtilColorCalls = 0;
PortColors gUtilRestored;
bool UtilApplyInterfaceColors(PortColors* saved) {
    ++gUtilColorCalls;
    // Six different values, so the record handed back later can be recognised by a single
    // component.
    saved->fore = RGBColor{1, 2, 3};
    saved->back = RGBColor{4, 5, 6};
    return true;
}
void UtilSetPortColors(const PortColors& colors) {
    ++gUtilColorCalls;
    gUtilRestored = colors;
}
}  // namespace

TEST(EngineUtilitiesTest, KeysTitlesAndTheUserName) {
    EXPECT_FALSE(IsShiftDownInKeyMap());
    EXPECT_FALSE(IsOptionDownInKeyMap());
    mac::SetKeyDown(0x10, true);
    EXPECT_TRUE(IsShiftDownInKeyMap());
    EXPECT_FALSE(IsOptionDownInKeyMap());
    mac::SetKeyDown(0x12, true);
    EXPECT_TRUE(IsOptionDownInKeyMap());
    // Key state is shared by the process, so the keys are released before anything else reads it.
    mac::ResetKeyboardState();

    const mac::WindowRef window =
        mac::NewWindow(mac::Rect{40, 40, 200, 300}, UtilPascal("Clients").data(), false, 0, 0, false, 0);
    // The titles differ only in case. A comparison that ignored case would call them equal and
    // leave the old title in place.
    SetWindowTitleIfChanged(window, UtilPascal("clients").data());
    uint8_t title[256];
    mac::GetWTitle(window, title);
    EXPECT_EQ(UtilText(title), "clients");
    SetWindowTitleIfChanged(window, UtilPascal("").data());
    mac::GetWTitle(window, title);
    EXPECT_EQ(UtilText(title), "");
    mac::DisposeWindow(window);
    // The window is gone by now; the call has to notice that and do nothing, and the test passes
    // by getting past it.
    SetWindowTitleIfChanged(window, UtilPascal("gone").data());

    // The leading 9 shows that the length is really written: without a name hook it must become 0.
    uint8_t name[kUserNameMaxLength + 1] = {9};
    GetCurrentUserName(name);
    EXPECT_EQ(name[0], 0);
    EngineUtilityHooks hooks;
    hooks.currentUserName = &UtilLongUserName;
    SetEngineUtilityHooks(hooks);
    GetCurrentUserName(name);
    EXPECT_EQ(UtilText(name), std::string(80, 'u'));
    EXPECT_TRUE(HookAnswerTrue());
    EXPECT_FALSE(HookAnswerFalse());
}

TEST(EngineUtilitiesTest, ScrollRectWithColorsScrollsTheBitsInTheInterfaceColours) {
    std::vector<uint8_t> pixels(32, 0);
    mac::GrafPort port;
    port.portBits.baseAddr = pixels.data();
    // Two bytes per row give 16 one-bit pixels, and 16 rows make up the 32 bytes above.
    port.portBits.rowBytes = 2;
    port.portBits.bounds = mac::Rect{0, 0, 16, 16};
    mac::SetPort(&port);
    pixels[0] = 0x80;  // (0, 0)
    const mac::Rect area{0, 0, 8, 8};
    const int32_t live = mac::LiveHandleCount();
    gUtilColorCalls = 0;
    ScrollRectWithColors(&area, 1, 0, false);
    // The leftmost pixel is the high bit, so one step to the right turns 0x80 into 0x40.
    EXPECT_EQ(pixels[0], 0x40);
    EXPECT_EQ(gUtilColorCalls, 0);
    EngineUtilityHooks hooks;
    hooks.applyInterfaceColors = &UtilApplyInterfaceColors;
    hooks.setPortColors = &UtilSetPortColors;
    SetEngineUtilityHooks(hooks);
    ScrollRectWithColors(&area, 0, 2, false);
    // The hooks are set, but the last argument is false, so the colours are left alone.
    EXPECT_EQ(gUtilColorCalls, 0);
    // Two rows down at two bytes a row is byte 4; the earlier step to the right is kept.
    EXPECT_EQ(pixels[4], 0x40);
    ScrollRectWithColors(&area, 0, -2, true);
    EXPECT_EQ(pixels[0], 0x40);
    // One call to apply the interface colours and one to put the old ones back.
    EXPECT_EQ(gUtilColorCalls, 2);
    // 6 is the value the first hook stored, so the saved record itself came back to the second.
    EXPECT_EQ(gUtilRestored.back.blue, 6);
    // The update region is gone again.
    EXPECT_EQ(mac::LiveHandleCount(), live);
    // The port is a local variable, so it must stop being the current port before it goes out of
    // scope.
    mac::SetPort(nullptr);
}

TEST(EngineUtilitiesTest, DisposeAllProcessRecordsPutsTheTrapsBackAndEndsEveryProcess) {
    ProcessHarness harness;
    for (int i = 0; i < 2; ++i)
        EXPECT_NE(harness.Launch([] {
            // These processes never finish by themselves, so an empty table afterwards is the work
            // of DisposeAllProcessRecords.
            for (;;) YieldAbsolute();
        }),
                  0);
    harness.RunUntil([] { return false; }, 3);
    EXPECT_GE(GetProcessRecordCount(), 2);
    // The plus turns the lambda into a plain function pointer, which the cast requires. Just its
    // address matters, as something different from the layer's own routine.
    const auto patch = reinterpret_cast<mac::TrapRoutine>(+[] {});
    for (uint16_t trap : {kTrapPatchedAtStart1, kTrapPatchedAtStart2}) ASSERT_TRUE(mac::SetTrapAddress(trap, patch));
    DisposeAllProcessRecords();
    for (uint16_t trap : {kTrapPatchedAtStart1, kTrapPatchedAtStart2})
        EXPECT_EQ(mac::GetTrapAddress(trap), mac::LayerTrapRoutine(trap));
    EXPECT_EQ(GetProcessRecordCount(), 0);
    EXPECT_EQ(GetProcessEntry(1), nullptr);
}
