// The resource strings fall back on the program's own lists when no open
// file holds a list.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/core/ResourceStrings.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"
#include "tests/support/TempFolder.h"

namespace {

TEST(ProgramStrings, ResourceStringsFallBackOnTheProgramsLists) {
    uint8_t out[256];
    GetResourceString(out, 29, 67);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out + 1), out[0]), "This command does not exist.");
    // Non-ASCII texts are kept in the Mac Roman set.
    GetResourceString(out, 104, 24);
    ASSERT_EQ(out[0], 1);
    EXPECT_EQ(out[1], 0xB1);  // ±
    // An open file holding the list comes first, also for an item it lacks.
    TempFolder folder("progres");
    ASSERT_TRUE(folder.Ok());
    const std::string path = folder.Join("Lists.rsrc");
    mac::CreateResourceFile(path);
    const int16_t file = mac::OpenResourceFile(path);
    ASSERT_GE(file, 0);
    const uint8_t list[] = {1, 0, 3, 'O', 'w', 'n'};
    Handle h = mac::NewHandle(sizeof list);
    std::memcpy(mac::HandleData(h), list, sizeof list);
    mac::AddResourceToFile(h, kStringListType, 29, reinterpret_cast<const uint8_t*>("\0"));
    GetResourceString(out, 29, 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out + 1), out[0]), "Own");
    GetResourceString(out, 29, 67);
    EXPECT_EQ(out[0], 0);
    mac::CloseResourceFile(file);
}

}  // namespace
