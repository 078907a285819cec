// The shared path and drawing routines: paths shortened to a width, the
// file choice, character sets of a Pascal string, the background count.
#include "database/opening/PathRoutines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "database/opening/OpenDatabase.h"

using namespace opening;

namespace {

int16_t OnePerChar(const std::string& text) { return int16_t(text.size()); }

TEST(PathRoutinesTest, PathsAreShortenedFromTheirMiddle) {
    const struct {
        const char* path;
        int16_t width;
        const char* shown;
    } cases[] = {
        {"C:\\Base\\Data\\File.Q7D", 100, "C:\\Base\\Data\\File.Q7D"},  // fits
        {"NoBackslashAtAllButLong", 3, "NoBackslashAtAllButLong"},      // nothing to cut
        {"C:\\Base\\Data\\File.Q7D", 19, "C:\\...Data\\File.Q7D"},
        {"C:\\Base\\Data\\File.Q7D", 14, "C:\\...File.Q7D"},
        {"C:\\Base\\Data\\File.Q7D", 5, "...File.Q7D"},  // the head dropped, no further test
    };
    for (const auto& c : cases) EXPECT_EQ(ShortenPathToWidth(c.path, c.width, OnePerChar), c.shown) << c.path;
}

TEST(PathRoutinesTest, TheFileChoiceAnswersWhatTheDialogDid) {
    std::string path = "old";
    EXPECT_EQ(ChooseFileWithAnyType(&path), kChoiceCancelled);  // nobody to ask
    EXPECT_TRUE(path.empty());
    EXPECT_EQ(ChooseFileWithAnyType(&path, [](uint32_t, std::string*) { return false; }), kChoiceCancelled);
    EXPECT_EQ(ChooseFileWithAnyType(&path, [](uint32_t, std::string*) { return true; }), kChoiceNoFile);
    EXPECT_EQ(ChooseFileWithAnyType(&path,
                                    [](uint32_t type, std::string* out) {
                                        *out = type == 0x2F2F2F2F ? "/any" : "";
                                        return true;
                                    }),
              kChoiceMade);
    EXPECT_EQ(path, "/any");
}

TEST(PathRoutinesTest, CharacterSetsConvertBothWaysAndEmptyStringsStay) {
    uint8_t empty[4] = {0, 'x', 'y', 'z'};
    ConvertPStringCharset(empty, true, 255);
    EXPECT_EQ(empty[0], 0);
    EXPECT_EQ(empty[1], 'x');
    uint8_t text[] = {3, 'a', 0xE9, 'b'};  // é in the Windows set
    ConvertPStringCharset(text, true, 255);
    EXPECT_EQ(text[0], 3);
    EXPECT_NE(text[2], 0xE9);
    ConvertPStringCharset(text, false, 2);
    EXPECT_EQ(text[0], 2);
    EXPECT_EQ(text[2], 0xE9);
}

TEST(PathRoutinesTest, SixBackgroundPixelsShowTheBackgroundFiveDoNot) {
    const PixelColor background{1, 2, 3}, second{9, 9, 9}, other{200, 0, 0};
    std::vector<PixelColor> pixels(20, other);
    for (int i = 0; i < 3; ++i) pixels[size_t(i)] = background;
    for (int i = 3; i < 5; ++i) pixels[size_t(i)] = second;
    EXPECT_FALSE(PixelsShowBackground(pixels, background, second));
    pixels[10] = second;
    EXPECT_TRUE(PixelsShowBackground(pixels, background, second));
}

TEST(PathRoutinesTest, OnlyTheFirst4000CharactersOfAPathAreResolved) {
    std::string path = "/tmp/" + std::string(kMostPathCharacters, 'a');
    int16_t volume = 0;
    int32_t folder = 0;
    std::string name;
    // The cut path names a file in /tmp whose name is too long: an error,
    // not one about the 5000-character path.
    const int16_t cut = PathToFileReference(path + std::string(1000, 'b'), &volume, &folder, &name);
    const int16_t whole = PathToFileReference(path, &volume, &folder, &name);
    EXPECT_EQ(cut, whole);
}

}  // namespace
