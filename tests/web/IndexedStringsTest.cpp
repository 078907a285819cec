// The items of string-list resources: 'STR#' items whole, 'Q7K#' items cut
// before their first colon, and nothing outside a list.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"
#include "tests/support/TempFolder.h"
#include "web/IndexedStrings.h"

namespace {

using web::GetIndexedResourceString;

// A list in machine order, as the resource layer hands it out.
Handle ListOf(const std::vector<std::string>& items) {
    // The layout is a two-byte count, then for each item a length byte and its text.
    std::vector<uint8_t> bytes(2);
    const uint16_t count = uint16_t(items.size());
    std::memcpy(bytes.data(), &count, 2);
    for (const std::string& s : items) {
        // One byte holds the length, so an item here may have at most 255 characters.
        bytes.push_back(uint8_t(s.size()));
        bytes.insert(bytes.end(), s.begin(), s.end());
    }
    const Handle h = mac::NewHandle(int32_t(bytes.size()));
    std::memcpy(mac::HandleData(h), bytes.data(), bytes.size());
    return h;
}

// Reads a Pascal string: the first byte is the length and the text follows without a NUL.
std::string Text(const uint8_t* p) { return std::string(reinterpret_cast<const char*>(p + 1), p[0]); }

TEST(IndexedStrings, ItemsOfAListAndNamesOfConstants) {
    TempFolder folder("indexed-strings");
    const std::string path = folder.Join("lists.rsrc");
    mac::CreateResourceFile(path);
    const int16_t file = mac::OpenResourceFile(path);
    ASSERT_GE(file, 0);
    mac::AddResourceToFile(ListOf({"first", "second"}), web::kStringListType, 300, nullptr);
    mac::AddResourceToFile(ListOf({"Is real:1", "plain", ":value"}), web::kConstantsListType, 301, nullptr);
    // The buffer holds a length byte and up to 255 characters. It starts with old text so that a
    // call which leaves it untouched is noticed.
    uint8_t out[256] = {3, 'o', 'l', 'd'};
    EXPECT_EQ(GetIndexedResourceString(web::kStringListType, 300, 2, out), 1);
    EXPECT_EQ(Text(out), "second");
    // Items count from 1, so 0 and 3 are the nearest indexes outside a list of two.
    for (const int16_t index : {0, 3}) {
        // The length is set again each time, so the 0 checked below comes from this call.
        out[0] = 3;
        EXPECT_EQ(GetIndexedResourceString(web::kStringListType, 300, index, out), 0) << index;
        EXPECT_EQ(out[0], 0);
    }
    EXPECT_EQ(GetIndexedResourceString(web::kStringListType, 999, 1, out), 0);
    // ":value" is cut to an empty name, yet the call still returns 1: an empty item is found,
    // unlike a missing one, which returns 0.
    const std::vector<std::string> names = {"Is real", "plain", ""};
    for (int16_t i = 1; i <= 3; ++i) {
        EXPECT_EQ(GetIndexedResourceString(web::kConstantsListType, 301, i, out), 1);
        EXPECT_EQ(Text(out), names[size_t(i - 1)]);
    }
    // A 'STR#' item keeps its colon.
    mac::AddResourceToFile(ListOf({"a:b"}), web::kStringListType, 302, nullptr);
    EXPECT_EQ(GetIndexedResourceString(web::kStringListType, 302, 1, out), 1);
    EXPECT_EQ(Text(out), "a:b");
    mac::CloseResourceFile(file);
}

}  // namespace
