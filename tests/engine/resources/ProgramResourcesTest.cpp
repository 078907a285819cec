// The program's own resources: the table the build makes from the texts of
// resources/language and its look-ups.
#include <gtest/gtest.h>

#include <string>

#include "engine/resources/ProgramResources.h"
#include "platform/toolbox/FourCharCode.h"
#include "platform/toolbox/Memory.h"

namespace {

// Tests the program's built-in resources through three routes: the sorted table itself, string
// look-ups by list and number, and copies handed out as handles. This helper fetches a string into
// a Pascal buffer, whose 256 bytes hold the length byte and up to 255 characters, and returns it
// as a std::string. A missing item comes back as an empty string.
std::string ProgramItem(int16_t list, int16_t index) {
    uint8_t out[256];
    GetProgramString(out, list, index);
    return std::string(reinterpret_cast<const char*>(out + 1), out[0]);
}

TEST(ProgramResources, TheTableIsSortedAndHoldsTheLanguagesResources) {
    const auto table = ProgramResourceTable();
    ASSERT_FALSE(table.empty());
    // The order is strict, by type and then by id, so a duplicate pair fails too.
    for (size_t i = 1; i < table.size(); ++i)
        EXPECT_TRUE(table[i - 1].type < table[i].type ||
                    (table[i - 1].type == table[i].type && table[i - 1].id < table[i].id));
    for (const auto& [type, id] : {std::pair{"SYNT", 0}, {"GRAM", 1}, {"COM#", 8}, {"w2mT", 128}})
        EXPECT_FALSE(FindProgramResource(mac::FourCharCode(type), int16_t(id)).empty()) << type;
    EXPECT_TRUE(FindProgramResource(mac::FourCharCode("SYNT"), 1).empty());
    EXPECT_EQ(FindProgramResource(mac::FourCharCode("COM#"), 8).size(), 10u);
}

TEST(ProgramResources, CommandNamesKeepTheirNumbers) {
    // List 8 counts every command number, also those without a name.
    EXPECT_EQ(CountProgramStrings(8), 971);
    EXPECT_EQ(CountProgramStrings(1008), 971);
    EXPECT_EQ(ProgramItem(8, 214), "True");
    EXPECT_EQ(ProgramItem(8, 215), "False");
    EXPECT_EQ(ProgramItem(8, 100), "Random");  // without its result prefix
    EXPECT_EQ(ProgramItem(8, 1), "Sum");
    EXPECT_EQ(ProgramItem(8, 5), "Print form");
    // A number without a name gives an empty string but still counts, which keeps later numbers in
    // place. Numbers outside 1 to 971 give the same empty answer.
    EXPECT_EQ(ProgramItem(8, 39), "");
    EXPECT_EQ(ProgramItem(1008, 214), "True");
    EXPECT_EQ(ProgramItem(8, 972), "");
    EXPECT_EQ(ProgramItem(8, 0), "");
    EXPECT_EQ(CountProgramStrings(9999), 0);
}

TEST(ProgramResources, CopiesAreTheCallers) {
    Handle h = GetProgramResource(mac::FourCharCode("w2mT"), 128);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(mac::HandleData(h)[0], 160);  // the time mark first
    // The caller owns the copy and has to dispose of it.
    mac::DisposeHandle(h);
    EXPECT_EQ(GetProgramResource(mac::FourCharCode("w2mT"), 129), 0u);
    // Makes the next allocation fail. The resource exists, as the first call showed, so the 0
    // below comes from the failed copy.
    mac::ScopedAllocationFailure failure(1);
    EXPECT_EQ(GetProgramResource(mac::FourCharCode("w2mT"), 128), 0u);
}

}  // namespace
