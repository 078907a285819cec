// The character tables, the name indexes and the packed string lists.
#include "server/CharacterTables.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstring>
#include <vector>

#include "database/properties/SortTableSelection.h"
#include "database/structure/CharAndNameTables.h"
#include "database/structure/ComparisonSettings.h"
#include "engine/core/TextComparison.h"
#include "platform/toolbox/Resources.h"

namespace shell {

namespace {

// Turns string-list resources into compact indexes of item numbers, which are then sorted, counted
// and read by position without holding the names. Installing hands the builders to the start-up
// step and to the sort table choice; building fills the indexes in item order, and sorting reads
// the names again and reorders the numbers in place, so it can be repeated when the collation
// changes. The results live in one global record that owns its handles: a rebuild or a reset
// disposes of them.
constexpr mac::ResType kStringListType = 0x53545223;  // 'STR#'
constexpr mac::ResType kThemeBytesType = 0x464F4E23;  // 'FON#'
// One less than the 34-byte name fields, whose first byte is the length.
constexpr int32_t kPluginFolderNameLimit = 33;

using PString = std::array<uint8_t, 256>;

NameIndexes gIndexes;
TextMeasureProc gTextMeasure = nullptr;

int16_t IndexWord(const uint8_t* p) {
    int16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
void StoreIndexWord(uint8_t* p, int32_t v) {
    const int16_t w = int16_t(v);
    std::memcpy(p, &w, 2);
}

// Clearing the variable makes a second call harmless and lets a builder that returns early leave
// "no index" instead of a dead handle.
void DisposeIndex(Handle* h) {
    if (*h) mac::DisposeHandle(*h);
    *h = 0;
}

bool IsVisibleName(const PString& name) { return name[0] != 0 && name[1] != '@'; }

// The items of a 'STR#' list as its count says; items the data does not
// hold are empty. No list: none.
std::vector<PString> ReadStringList(int16_t id) {
    std::vector<PString> items;
    const Handle h = mac::GetResource(kStringListType, id);
    const int32_t size = h ? mac::GetHandleSize(h) : 0;
    const uint8_t* data = h ? mac::HandleData(h) : nullptr;
    if (!data || size < 2) return items;
    const int32_t count = std::max<int32_t>(0, IndexWord(data));
    items.resize(size_t(count), PString{});
    int32_t p = 2;
    // Both the length byte and its text must lie inside the data. With size 6, count 2 and a first
    // string of 3 characters, that string ends at 6 and the second item stays empty, so item
    // numbers still match positions.
    for (int32_t i = 0; i < count && p < size && p + 1 + data[p] <= size; ++i) {
        std::memcpy(items[size_t(i)].data(), data + p, size_t(data[p]) + 1);
        p += 1 + data[p];
    }
    return items;
}

// An index handle of count + 1 words, the count still 0; none without memory.
Handle NewIndex(int32_t capacity) { return mac::NewHandleClear(2 * capacity + 2); }

// The index must exist and have room. One made for 3 items has 8 bytes: with 2 items held, the
// third needs 2 * (2 + 2) = 8 and fits, while a fourth would need 10.
void AppendToIndex(Handle index, int16_t item) {
    uint8_t* data = mac::HandleData(index);
    const int16_t n = IndexWord(data);
    assert(2 * (n + 2) <= mac::GetHandleSize(index));
    StoreIndexWord(data + 2 + 2 * n, item);
    StoreIndexWord(data, n + 1);
}

// Reorders the items and leaves the count alone. The sort is stable, so items that compare equal
// keep their earlier order; an index that was never made is passed over.
template <typename Less>
void SortIndex(Handle index, Less less) {
    if (!index) return;
    uint8_t* data = mac::HandleData(index);
    const int16_t n = IndexWord(data);
    std::vector<int16_t> items(size_t(std::max<int16_t>(n, 0)));
    for (size_t i = 0; i < items.size(); ++i) items[i] = IndexWord(data + 2 + 2 * i);
    std::stable_sort(items.begin(), items.end(), less);
    for (size_t i = 0; i < items.size(); ++i) StoreIndexWord(data + 2 + 2 * i, items[i]);
}

// Sorting needs one consistent order, so names compare without the
// wildcard: an "@" inside a name is a character like any other.
void SortByNames(Handle index, const std::vector<PString>& names) {
    SortIndex(index, [&](int16_t a, int16_t b) {
        // Item numbers start at 1 and the vector at 0. The names must come from the same list the
        // index was built from, or the subscript could run past the end.
        const PString& x = names[size_t(a - 1)];
        const PString& y = names[size_t(b - 1)];
        return ComparePStringsIntl(x.data(), y.data(), false) == kTextBefore;
    });
}

// Compares unsigned bytes after the length byte, without collation; a text that is the start of a
// longer one comes first.
bool ByteWiseBefore(const PString& a, const PString& b) {
    return std::lexicographical_compare(a.begin() + 1, a.begin() + 1 + a[0], b.begin() + 1, b.begin() + 1 + b[0]);
}

int16_t MeasureShortText(const PString& text) { return gTextMeasure ? gTextMeasure(text.data()) : int16_t(text[0]); }

void ReadFolderName(int16_t item, const char* fallback, uint8_t* out) {
    uint8_t text[256];
    mac::GetListString(text, kFolderNamesList, item);
    if (text[0] == 0) {
        text[0] = uint8_t(std::strlen(fallback));
        std::memcpy(text + 1, fallback, text[0]);
    }
    const uint8_t n = uint8_t(std::min<int32_t>(text[0], kPluginFolderNameLimit));
    out[0] = n;
    std::memcpy(out + 1, text + 1, n);
}

}  // namespace

// The reference stays good, but handles copied out of it do not outlive the next build or reset.
NameIndexes& GetNameIndexes() { return gIndexes; }

std::span<const uint8_t, 256> CharCollationRank() {
    return std::span<const uint8_t, 256>(TextComparisonState().rankTable);
}
std::span<const uint8_t, 256> CharCompareKey() {
    return std::span<const uint8_t, 256>(TextComparisonState().foldTable);
}
std::span<const uint8_t, 256> CharUpperCase() { return std::span<const uint8_t, 256>(gIndexes.upperCase); }

void BuildCharacterTables() {
    BuildDefaultSortTables();
    // The counter is wider than a byte because a uint8_t would wrap from 255 to 0 and never end
    // the loop.
    for (int32_t c = 0; c < 256; ++c) gIndexes.upperCase[c] = ConvertCharKeepMarks(uint8_t(c));
}

void BuildNameIndexes() {
    // Disposed of before anything is read, so a rebuild leaks nothing and an early return leaves
    // no index from the previous build.
    DisposeIndex(&gIndexes.commandIndex);
    DisposeIndex(&gIndexes.themeMembers);
    DisposeIndex(&gIndexes.themeIndex);

    const std::vector<PString> commands = ReadStringList(kCommandNamesList);
    const Handle themeBytes = mac::GetResource(kThemeBytesType, kThemeBytesId);
    const int32_t themeByteCount = themeBytes ? mac::GetHandleSize(themeBytes) : 0;
    // This is the resource's own memory, not a copy: the zeros stored for hidden commands stay in
    // the loaded resource, and the member loop further down depends on them.
    uint8_t* bytes = themeBytes ? mac::HandleData(themeBytes) : nullptr;
    const int32_t c = int32_t(commands.size());
    gIndexes.commandIndex = NewIndex(c);
    if (!gIndexes.commandIndex) return;
    for (int32_t i = 1; i <= c; ++i) {
        if (IsVisibleName(commands[size_t(i - 1)]))
            AppendToIndex(gIndexes.commandIndex, int16_t(i));
        else if (bytes && i <= themeByteCount)
            bytes[i - 1] = 0;  // a hidden command belongs to no theme
    }

    const std::vector<PString> themes = ReadStringList(kThemeNamesList);
    const int32_t t = int32_t(themes.size());
    constexpr int32_t kBlockBytes = 2 * kThemeBlockWords;
    // The count word and 102 bytes for each theme: 3 themes take 308 bytes.
    gIndexes.themeMembers = mac::NewHandleClear(kBlockBytes * t + 2);
    gIndexes.themeIndex = NewIndex(t);
    // If only one of the two could be made, it stays with a count of 0 and so reads as empty; the
    // next build or reset frees it.
    if (!gIndexes.themeMembers || !gIndexes.themeIndex) return;
    uint8_t* members = mac::HandleData(gIndexes.themeMembers);
    StoreIndexWord(members, t);
    for (int32_t j = 1; bytes && j <= themeByteCount; ++j) {
        const int32_t k = bytes[j - 1];
        if (k == 0 || k > t) continue;  // no theme, or one that does not exist
        // Theme 2 has its block at byte 2 + 102 = 104: its count is there and its first member at
        // 106.
        uint8_t* block = members + 2 + kBlockBytes * (k - 1);
        const int16_t m = IndexWord(block);
        if (m >= kMaxThemeMembers) continue;  // the block is full
        StoreIndexWord(block + 2 * (m + 1), j);
        StoreIndexWord(block, m + 1);
    }
    // Runs after the blocks are filled, because a theme without members is left out of the index
    // even when its name is visible.
    for (int32_t k = 1; k <= t; ++k)
        if (IsVisibleName(themes[size_t(k - 1)]) && IndexWord(members + 2 + kBlockBytes * (k - 1)) > 0)
            AppendToIndex(gIndexes.themeIndex, int16_t(k));
}

void SortNameIndexes() {
    SortByNames(gIndexes.commandIndex, ReadStringList(kCommandNamesList));
    SortByNames(gIndexes.themeIndex, ReadStringList(kThemeNamesList));
}

void BuildShortTextIndexes() {
    DisposeIndex(&gIndexes.shortTextIndexByName);
    DisposeIndex(&gIndexes.shortTextIndexByMeasure);
    // On other systems both indexes stay 0, which the readers answer as a count of 0.
    if (!TextComparisonState().doubleByteSystem) return;
    const std::vector<PString> texts = ReadStringList(kShortTextsList);
    const int32_t n = int32_t(texts.size());
    for (Handle* index : {&gIndexes.shortTextIndexByName, &gIndexes.shortTextIndexByMeasure}) {
        *index = NewIndex(n);
        if (!*index) return;
        for (int32_t i = 1; i <= n; ++i) AppendToIndex(*index, int16_t(i));
    }
    SortIndex(gIndexes.shortTextIndexByName,
              [&](int16_t a, int16_t b) { return ByteWiseBefore(texts[size_t(a - 1)], texts[size_t(b - 1)]); });
    SortIndex(gIndexes.shortTextIndexByMeasure, [&](int16_t a, int16_t b) {
        // The subtraction is done in int, so measures far apart, such as 30000 and -30000, do not
        // wrap. The measure must give the same answer for the same text throughout the sort, or
        // the order is not consistent.
        return MeasureShortText(texts[size_t(a - 1)]) - MeasureShortText(texts[size_t(b - 1)]) < 0;
    });
}

// The user's sort table never counts on a double-byte system, whatever the setting says.
bool IsCustomSortOrderOn(bool userSetting) {
    return structure::GetSortTableWord(userSetting) != 0 && !TextComparisonState().doubleByteSystem;
}

int16_t IndexCount(Handle index) {
    if (!index || mac::GetHandleSize(index) < 2) return 0;
    return IndexWord(mac::HandleData(index));
}

int16_t IndexItem(Handle index, int16_t position) {
    // The count takes the place of position 0, so position 3 is at byte 6 and needs a handle of at
    // least 8 bytes.
    if (position < 1 || position > IndexCount(index) || mac::GetHandleSize(index) < 2 * position + 2) return 0;
    return IndexWord(mac::HandleData(index) + 2 * position);
}

void GetPackedStringItem(uint8_t* out, Handle list, int16_t index) {
    if (!out) return;
    // Emptied first, so that each early return below leaves a valid empty string.
    out[0] = 0;
    const int32_t size = list ? mac::GetHandleSize(list) : 0;
    const uint8_t* data = list ? mac::HandleData(list) : nullptr;
    if (!data || size < 2) return;
    if (index > IndexWord(data)) return;
    int32_t p = 2;
    // Strings have no offsets table, so each one before the wanted one is stepped over. For "ab"
    // and "c", index 2 moves from byte 2 to byte 5. The bound is tested before each length byte is
    // read.
    for (int32_t k = 1; k < index; ++k) {
        if (p >= size) return;
        p += 1 + data[p];
    }
    // A last string that is cut short gives an empty result, not a part of its text.
    if (p >= size || p + 1 + data[p] > size) return;
    std::memcpy(out, data + p, size_t(data[p]) + 1);
}

void ReadPluginFolderNames() {
    ReadFolderName(1, "MacQ7X", gIndexes.pluginFolderNameMac);
    ReadFolderName(2, "WinQ7X", gIndexes.pluginFolderNameWin);
}

// Does not re-sort: an index by measure that already exists keeps its order until the short-text
// indexes are built again.
void SetTextMeasure(TextMeasureProc measure) { gTextMeasure = measure; }

// Only registers the functions; no table or index is built here.
void InstallCharacterTables() {
    structure::CharAndNameTableBuilders builders;
    builders.buildCharacterTables = BuildCharacterTables;
    builders.buildNameIndexes = BuildNameIndexes;
    builders.sortNameIndexes = SortNameIndexes;
    builders.buildShortTextIndexes = BuildShortTextIndexes;
    structure::SetCharAndNameTableBuilders(builders);
    // The choice of sort table re-sorts the name indexes and sets the
    // character tables up the same way.
    properties::SortSelectionHooks sorting;
    // Re-sorting is enough here, since a new sort table changes the order of the names and not
    // which of them are visible.
    sorting.resortNameTables = SortNameIndexes;
    sorting.setUpCharacterTables = BuildCharacterTables;
    properties::SetSortSelectionHooks(sorting);
}

void ResetCharacterTables() {
    for (Handle* h : {&gIndexes.commandIndex, &gIndexes.themeMembers, &gIndexes.themeIndex,
                      &gIndexes.shortTextIndexByName, &gIndexes.shortTextIndexByMeasure})
        DisposeIndex(h);
    // Must follow the disposals: clearing the record first would lose the handles. It also empties
    // the upper-case table and the folder names.
    gIndexes = NameIndexes{};
    gTextMeasure = nullptr;
    properties::SetSortSelectionHooks(properties::SortSelectionHooks());
}

}  // namespace shell
