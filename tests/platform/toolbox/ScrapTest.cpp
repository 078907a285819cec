// The scrap's text and the window system's clipboard: text put on the scrap
// goes there as UTF-8, and text another program put there replaces the
// scrap, as both text types, when text is asked for.
#include "platform/toolbox/Scrap.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/toolbox/WindowSystem.h"

namespace {

// The window system's clipboard, as a test's own string.
std::string gClipboard;
int gPuts = 0;

bool PutText(const std::string& utf8) {
    gClipboard = utf8;
    ++gPuts;
    return true;
}

bool GetText(std::string* utf8) {
    if (gClipboard.empty()) return false;
    *utf8 = gClipboard;
    return true;
}

class ScrapExchange : public ::testing::Test {
protected:
    void SetUp() override {
        mac::ResetScrap();
        gClipboard.clear();
        gPuts = 0;
        mac::WindowSystemHooks hooks;
        hooks.putClipboardText = &PutText;
        hooks.getClipboardText = &GetText;
        mac::SetWindowSystemHooks(hooks);
    }
    void TearDown() override {
        mac::SetWindowSystemHooks(mac::WindowSystemHooks{});
        mac::ResetScrap();
    }
    static std::vector<uint8_t> Bytes(uint32_t type) {
        const int32_t size = mac::GetScrapSize(type);
        if (size < 0) return {};
        Handle h = mac::NewHandle(0);
        mac::GetScrap(h, type);
        const auto* data = reinterpret_cast<const uint8_t*>(mac::HandleData(h));
        std::vector<uint8_t> out(data, data + size);
        mac::DisposeHandle(h);
        return out;
    }
};

TEST_F(ScrapExchange, TextPutOnTheScrapReachesTheClipboardAsUtf8) {
    // "café" in Mac Roman, then as UTF-16 with a character beyond the
    // basic plane.
    const uint8_t roman[] = {'c', 'a', 'f', 0x8E};
    ASSERT_EQ(mac::PutScrap(4, mac::kScrapTextType, roman), mac::noErr);
    EXPECT_EQ(gClipboard, "caf\xC3\xA9");
    const uint8_t units[] = {'A', 0, 0x3D, 0xD8, 0x00, 0xDE};  // "A😀"
    ASSERT_EQ(mac::PutScrap(6, mac::kScrapUnicodeType, units), mac::noErr);
    EXPECT_EQ(gClipboard, "A\xF0\x9F\x98\x80");
    // Data of other types stays in the program.
    const uint8_t picture[] = {1, 2, 3};
    mac::PutScrap(3, 0x50494354, picture);
    EXPECT_EQ(gPuts, 2);
    // The scrap keeps what it was given: its own text is not read back.
    EXPECT_EQ(Bytes(mac::kScrapTextType), std::vector<uint8_t>(roman, roman + 4));
}

TEST_F(ScrapExchange, AnotherProgramsTextReplacesTheScrapAsBothTypes) {
    const uint8_t picture[] = {1, 2, 3};
    mac::PutScrap(3, 0x50494354, picture);
    const int16_t count = mac::ScrapChangeCount();
    // "€ 中" and a malformed byte: the euro is Mac Roman 0xDB, the rest
    // has no byte there.
    gClipboard = "\xE2\x82\xAC \xE4\xB8\xAD\xFF";
    EXPECT_EQ(Bytes(mac::kScrapTextType), (std::vector<uint8_t>{0xDB, ' ', '?', '?'}));
    EXPECT_EQ(Bytes(mac::kScrapUnicodeType), (std::vector<uint8_t>{0xAC, 0x20, ' ', 0, 0x2D, 0x4E, 0xFD, 0xFF}));
    EXPECT_EQ(mac::GetScrapSize(0x50494354), mac::noTypeErr);  // the clipboard changed: the picture went
    EXPECT_GT(mac::ScrapChangeCount(), count);
    // The same text again changes nothing: what the program put since stays.
    mac::PutScrap(3, 0x50494354, picture);
    EXPECT_EQ(mac::GetScrapSize(mac::kScrapTextType), 4);
    EXPECT_EQ(mac::GetScrapSize(0x50494354), 3);
}

TEST_F(ScrapExchange, WithoutAWindowSystemTheScrapIsTheProgramsAlone) {
    mac::SetWindowSystemHooks(mac::WindowSystemHooks{});
    gClipboard = "elsewhere";
    const uint8_t text[] = {'h', 'i'};
    mac::PutScrap(2, mac::kScrapTextType, text);
    EXPECT_EQ(gPuts, 0);
    EXPECT_EQ(Bytes(mac::kScrapTextType), std::vector<uint8_t>(text, text + 2));
    EXPECT_EQ(mac::GetScrapSize(mac::kScrapUnicodeType), mac::noTypeErr);
}

}  // namespace
