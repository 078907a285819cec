// Randomized test of the commands' syntax: random syntax texts compile
// either to a fault naming a line or to a 'SYNT' that the load-time check
// accepts, and damaged copies of the program's own 'SYNT' are either
// refused or hold only links inside their entries; the byte-order
// conversion stays inside its data and gives the bytes back.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/resources/ProgramResources.h"
#include "engine/resources/ResourceByteOrder.h"
#include "language/dispatch/SyntaxCompiler.h"
#include "language/dispatch/SyntaxFormat.h"
#include "language/dispatch/SyntaxResource.h"
#include "platform/toolbox/Memory.h"
#include "toolbox/streams/VPtrStream.h"

namespace {

using namespace syntax;

// Random and damaged input is pushed through the syntax compilers, the load-time check and the
// byte-order conversion. The first test compiles texts made by RandomSyntaxText, while the other
// two damage copies of the program's own 'SYNT', so much of its structure survives and reaches the
// deeper checks. Each test seeds its generator with a constant, so a failing round comes back on
// the next run.
std::string RandomSyntaxText(std::mt19937& rng) {
    static const char kAlphabet[] = "ALRaBVWe'\xA1;;||(){}  :X//\n";
    std::string text;
    const size_t lines = 1 + rng() % 8;
    for (size_t l = 0; l < lines; ++l) {
        text += "N: ";
        const size_t n = rng() % 24;
        // The - 1 leaves out the string's closing zero. Characters listed twice are drawn twice as
        // often, and a drawn newline starts a line that lacks the "N: " prefix.
        for (size_t i = 0; i < n; ++i) text += kAlphabet[rng() % (sizeof kAlphabet - 1)];
        text += '\n';
    }
    return text;
}

TEST(SyntaxFuzz, CompiledTextsPassTheLoadCheck) {
    std::mt19937 rng(4242);
    int compiled = 0;
    for (int round = 0; round < 4000; ++round) {
        const std::string text = RandomSyntaxText(rng);
        VPtrStream stream(text.data(), int32_t(text.size()));
        stream.OpenReading();
        VMakeSYNT synt(stream);
        int16_t result = kSyntaxOk;
        Handle h = synt.Compile(&result);
        if (!h) {
            ASSERT_EQ(result, kSyntaxTextError) << text;
            ASSERT_TRUE(synt.Failed());
            continue;
        }
        ++compiled;
        // EXPECT rather than ASSERT, because a failed ASSERT would return before the handle is
        // disposed.
        EXPECT_TRUE(IsSoundSyntaxResource({mac::HandleData(h), size_t(mac::GetHandleSize(h))})) << text;
        mac::DisposeHandle(h);
        VMakeGRAM gram(stream);
        // 'GRAM' reads after the last colon, so it may fail where 'SYNT' did not.
        Handle g = gram.Compile(&result);
        EXPECT_TRUE(g != 0 || (result == kSyntaxTextError && gram.Failed())) << text;
        if (g) mac::DisposeHandle(g);
    }
    // Without this floor the test would pass even if every random text were refused and the load
    // check never ran.
    EXPECT_GT(compiled, 100);
}

TEST(SyntaxFuzz, DamagedSyntaxIsRefusedOrStaysInsideItself) {
    const std::span<const uint8_t> own = FindProgramResource(kSyntaxType, kSyntaxId);
    ASSERT_FALSE(own.empty());
    std::mt19937 rng(77);
    for (int round = 0; round < 3000; ++round) {
        std::vector<uint8_t> b(own.begin(), own.end());
        const int flips = 1 + int(rng() % 6);
        // A third of the writes give a value from 0 to 3, the rest any byte. Two flips may hit the
        // same place.
        for (int f = 0; f < flips; ++f) b[rng() % b.size()] = uint8_t(rng() % 3 == 0 ? rng() % 4 : rng());
        if (rng() % 8 == 0) b.resize(rng() % b.size());
        if (!IsSoundSyntaxResource(b)) continue;
        uint32_t count;
        // The count comes first, then one 4-byte offset per entry, numbered from 1: entry 2 has
        // its offset at byte 8. These reads have no bounds check here and rely on the acceptance
        // above.
        std::memcpy(&count, b.data(), 4);
        for (uint32_t k = 1; k <= count; ++k) {
            uint32_t offset;
            std::memcpy(&offset, b.data() + 4 * k, 4);
            SyntaxEntryHeader header;
            std::memcpy(&header, b.data() + offset, sizeof header);
            ASSERT_LE(offset + 4 + 12 * size_t(header.nodeCount), b.size());
            for (uint16_t i = 0; i < header.nodeCount; ++i) {
                SyntaxNode n;
                std::memcpy(&n, b.data() + offset + 4 + 12 * i, sizeof n);
                // Nodes are numbered from 1, so a link equal to nodeCount is still inside the
                // entry.
                ASSERT_TRUE(n.next == kNoNode || (n.next >= 1 && n.next <= header.nodeCount));
                ASSERT_TRUE(n.alternative == kNoNode || (n.alternative >= 1 && n.alternative <= header.nodeCount));
            }
        }
    }
}

TEST(SyntaxFuzz, ConversionStaysInsideItsData) {
    const std::span<const uint8_t> own = FindProgramResource(kSyntaxType, kSyntaxId);
    std::mt19937 rng(99);
    constexpr uint8_t kGuardByte = 0x5A;
    for (int round = 0; round < 3000; ++round) {
        std::vector<uint8_t> data(own.begin(), own.end());
        for (int f = 0; f < 3; ++f) data[rng() % data.size()] = uint8_t(rng() % 4);
        data.resize(rng() % (data.size() + 1));
        // Sixteen guard bytes stand on each side of the data, so a write just outside it shows up
        // even when the conversion fails.
        std::vector<uint8_t> buffer(16, kGuardByte);
        buffer.insert(buffer.end(), data.begin(), data.end());
        buffer.insert(buffer.end(), 16, kGuardByte);
        const std::span<uint8_t> inside = std::span<uint8_t>(buffer).subspan(16, data.size());
        // The flag is global and must be cleared first, or an earlier round's failure would be
        // taken for this one's.
        gSwapFailed = 0;
        SwapSyntaxResource(kToStoredOrder, inside);
        const bool failed = gSwapFailed != 0;
        for (size_t i = 0; i < 16; ++i) ASSERT_EQ(buffer[i], kGuardByte);
        for (size_t i = 0; i < 16; ++i) ASSERT_EQ(buffer[buffer.size() - 1 - i], kGuardByte);
        if (failed) continue;
        SwapSyntaxResource(kToMachineOrder, inside);
        ASSERT_EQ(gSwapFailed, 0);
        ASSERT_TRUE(std::equal(inside.begin(), inside.end(), data.begin()));
    }
}

}  // namespace
