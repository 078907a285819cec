// A method's lines written back as its resource and read again: the stored
// count keeps its sign, an existing resource is replaced in place.
#include "design/environment/MethodTokens.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/resources/PseudoResManager.h"
#include "language/tokens/TokenizedCode.h"
#include "tests/support/HandleBytes.h"
#include "tests/support/TempFolder.h"

namespace {

Handle Line(int16_t mark) {
    const Handle h = lang::NewCodeHandle();
    std::memcpy(mac::HandleData(h) + 12, &mark, 2);
    return h;
}

TEST(MethodTokensSave, LinesGoBackWithTheirSignedCount) {
    TempFolder folder("methodtokens");
    ASSERT_TRUE(folder.Ok());
    InitPseudoResManager();
    const int16_t ref = PseudoCreateResFileAt(folder.Join("m.Q7B").c_str(), 0x42415335, 0x51373E36);
    ASSERT_GT(ref, 0);
    PseudoUseResFile(ref);
    for (const int16_t count : {int16_t(-2), int16_t(2)}) {
        std::vector<Handle> lines = {Line(7), Line(9)};
        ASSERT_EQ(design::SaveMethodTokens(200, lines, count), 0);
        for (Handle h : lines) mac::DisposeHandle(h);
        const std::vector<uint8_t> bytes =
            test_support::HandleBytes(PseudoGet1Resource(design::kMethodResourceType, 200));
        int16_t stored = 0;
        std::memcpy(&stored, bytes.data() + design::kMethodOffLineCount, 2);
        EXPECT_EQ(stored, count);
        int16_t read = 0;
        const Handle list = design::MethodLinesFromResource(bytes, &read);
        ASSERT_NE(list, Handle(0));
        EXPECT_EQ(read, -2);  // a loaded list is always the scanned form
        for (int i = 0; i < 2; ++i) {
            uint32_t id = 0;
            std::memcpy(&id, mac::HandleData(list) + 4 * i, 4);
            int16_t mark = 0;
            std::memcpy(&mark, mac::HandleData(Handle(id)) + 12, 2);
            EXPECT_EQ(mark, i == 0 ? 7 : 9);
            mac::DisposeHandle(Handle(id));
        }
        mac::DisposeHandle(list);
    }
    EXPECT_EQ(PseudoCount1Resources(design::kMethodResourceType, true), 1);
    PseudoCloseResFile(ref, false);
    ShutdownPseudoResManager();
}

}  // namespace
