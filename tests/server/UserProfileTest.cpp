// Tests of the user's profile file under the configuration folder.
#include "server/UserProfile.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TempFolder.h"

namespace {

TEST(UserProfileTest, SettingsAreWrittenPrivatelyAndReadBack) {
    TempFolder folder("profile");
    // Declared after the folder and therefore destroyed before it: the variable has its old value
    // again when the folder goes.
    ScopedEnvironment config("XDG_CONFIG_HOME", folder.Path().c_str());
    const std::string path = shell::UserProfilePath();
    EXPECT_EQ(path, folder.Path() + "/Q7/profile.ini");
    // There is no profile yet, so the default comes back.
    EXPECT_EQ(shell::GetUserProfileInt("MDI", "Left", 17), 17);
    ASSERT_TRUE(shell::WriteUserProfileString("MDI", "Left", "40"));
    ASSERT_TRUE(shell::WriteUserProfileString("MDI", "Top", "-5"));
    ASSERT_TRUE(shell::WriteUserProfileString("Other", "Left", "1"));
    // Section and key match without regard to case, so this replaces the 40 stored under "MDI" and
    // "Left" and adds no second entry.
    ASSERT_TRUE(shell::WriteUserProfileString("mdi", "LEFT", "41"));
    EXPECT_EQ(shell::GetUserProfileInt("MDI", "Left", 0), 41);
    EXPECT_EQ(shell::GetUserProfileInt("MDI", "Top", 0), -5);
    // The same key in another section is a separate value and keeps its 1.
    EXPECT_EQ(shell::GetUserProfileString("Other", "Left", ""), "1");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat((folder.Path() + "/Q7").c_str(), &st), 0);
    // Group and others must have no rights at all on the folder; the owner's bits are not looked
    // at.
    EXPECT_EQ(st.st_mode & 0077, 0u);
    // Only the profile is in the folder: no temporary file stays.
    size_t entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(folder.Path() + "/Q7")) ++entries;
    EXPECT_EQ(entries, 1u);
}

TEST(UserProfileTest, TextsThatWouldBreakLinesAreRefused) {
    TempFolder folder("profile");
    ScopedEnvironment config("XDG_CONFIG_HOME", folder.Path().c_str());
    ASSERT_TRUE(shell::WriteUserProfileString("S", "K", "v"));
    // Written as it is, this value would open a section "Evil" with a key of its own. The whole
    // write is refused, so the old "v" stays.
    EXPECT_FALSE(shell::WriteUserProfileString("S", "K", "v\n[Evil]\nK=1"));
    // A "]" would end the section's header early, an "=" would end the key early, and an empty
    // section name is refused as well.
    EXPECT_FALSE(shell::WriteUserProfileString("S]", "K", "v"));
    EXPECT_FALSE(shell::WriteUserProfileString("S", "K=2", "v"));
    EXPECT_FALSE(shell::WriteUserProfileString("", "K", "v"));
    EXPECT_EQ(shell::GetUserProfileString("S", "K", ""), "v");
    EXPECT_EQ(shell::GetUserProfileString("Evil", "K", "none"), "none");
    // Without XDG_CONFIG_HOME the folder is ~/.config.
    ScopedEnvironment unset("XDG_CONFIG_HOME", nullptr);
    // HOME points into the test's folder too, so the expected path does not depend on the user
    // running the test.
    ScopedEnvironment home("HOME", folder.Path().c_str());
    EXPECT_EQ(shell::UserProfilePath(), folder.Path() + "/.config/Q7/profile.ini");
}

}  // namespace
