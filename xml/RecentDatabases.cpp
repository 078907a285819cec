// The recent databases of the open-database preference file (see
// RecentDatabases.h).
#include "xml/RecentDatabases.h"

#include <algorithm>
#include <climits>
#include <filesystem>
#include <system_error>

#include "toolbox/strings/VUniString.h"

namespace xml {

namespace {

constexpr const char* kEntryName = "Database";

// The list frees its entries only when told to: this one does as it goes.
struct OwnedList {
    VXmlComplexNodeList list;
    OwnedList() = default;
    OwnedList(const OwnedList&) = delete;
    OwnedList& operator=(const OwnedList&) = delete;
    // The argument false deletes the entries, so the early returns in the methods below need no
    // cleanup of their own.
    ~OwnedList() { list.RemoveAll(false); }
};

// Reads a mark from at most kMarkTextLength characters: blanks, a sign, then digits up to the
// first other character. A text without digits gives 0.
int32_t ParseMark(std::string_view text) {
    text = text.substr(0, std::min(text.size(), kMarkTextLength));
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        // One more than INT32_MAX is let through so that "-2147483648" keeps its exact value.
        // "3000000000" stops the loop here and is clamped to 2147483647 below.
        if (value > int64_t(INT32_MAX) + 1) break;
    }
    if (negative) value = -value;
    return int32_t(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// Answers the position of the first match, counted from 1 as the list counts, so that 0 can mean
// not found.
int32_t FindEntry(const VXmlComplexNodeList& list, std::string_view path) {
    for (int32_t i = 1; i <= list.GetCount(); ++i)
        if (const auto* e = static_cast<const VXmlFavorisDatabases*>(list.GetAt(i));
            e && SameDatabasePath(e->databaseName, path))
            return i;
    return 0;
}

// Answers null when the entry cannot be allocated, so callers check before adding it to a list,
// which then owns it.
VXmlFavorisDatabases* NewEntry(std::string_view path, int32_t mark) {
    auto* e = new (std::nothrow) VXmlFavorisDatabases;
    if (e) {
        e->databaseName = std::string(path);
        e->favoris = mark;
    }
    return e;
}

}  // namespace

VXmlFavorisDatabases::VXmlFavorisDatabases() : VXmlComplexNode(kEntryName, 2) {}

VXmlComplexNode* VXmlFavorisDatabases::New() const { return new VXmlFavorisDatabases; }

bool VXmlFavorisDatabases::GetFieldName(int32_t field, std::string* name) const {
    if (field == 1)
        *name = "DatabaseName";
    else if (field == 2)
        *name = "Favoris";
    else
        return false;
    return true;
}

bool VXmlFavorisDatabases::GetFieldValue(int32_t field, std::string* text) const {
    if (field == 1)
        *text = databaseName;
    else if (field == 2)
        *text = std::to_string(favoris);
    else
        return false;
    return true;
}

// An unknown field number changes nothing and answers false. The mark goes through ParseMark, so a
// damaged number in the file still gives a value in range.
bool VXmlFavorisDatabases::SetFieldValue(int32_t field, std::string_view text) {
    if (field == 1)
        databaseName = std::string(text);
    else if (field == 2)
        favoris = ParseMark(text);
    else
        return false;
    return true;
}

bool SameDatabasePath(std::string_view a, std::string_view b) {
    VText left, right;
    left.FromCString(std::string(a).c_str(), kCharSetUTF8);
    right.FromCString(std::string(b).c_str(), kCharSetUTF8);
    return left.CompareStrings(right, false) == 0;
}

VXmlQ7PrefsFile::VXmlQ7PrefsFile(std::string path) : VXmlPrefsFile(std::move(path), kOpenDatabaseNamespace) {}

bool VXmlQ7PrefsFile::ReadList(VXmlComplexNodeList* list) {
    const VXmlFavorisDatabases prototype;
    return GetComplexList(kRecentItemsPath, kEntryName, prototype, list);
}

// Puts the path at the head of the list. An entry that is already stored keeps its old mark; the
// mark passed in is used for a new entry only. A list that cannot be read counts as empty.
void VXmlQ7PrefsFile::AddRecentItem(std::string_view path, int32_t mark) {
    fChanged = false;
    OwnedList owned;
    VXmlComplexNodeList& list = owned.list;
    const int32_t at = ReadList(&list) ? FindEntry(list, path) : 0;
    if (at == 1) return;  // already first: nothing to write
    if (at > 1) {
        VXmlComplexNode* entry = list.GetAt(at);
        // The argument true takes the entry out without deleting it, because the same object goes
        // back in at the head.
        list.RemoveAt(at, true);
        list.Insert(entry, 1);
    } else {
        VXmlFavorisDatabases* entry = NewEntry(path, mark);
        if (!entry) return;
        list.Insert(entry, 1);
        // The list grows by one at a time, so dropping one entry is enough: a new head on 50
        // entries makes 51, and the last one is deleted.
        if (list.GetCount() > kMaxRecentItems) list.RemoveAt(kMaxRecentItems + 1, false);
    }
    fChanged = SetComplexList(kRecentItemsPath, list);
}

// When the list cannot be read or the path is not in it, the document stays as it is and Changed()
// answers false.
void VXmlQ7PrefsFile::RemoveRecentItem(std::string_view path) {
    fChanged = false;
    OwnedList owned;
    VXmlComplexNodeList& list = owned.list;
    if (!ReadList(&list)) return;
    const int32_t at = FindEntry(list, path);
    if (at == 0) return;
    list.RemoveAt(at, false);
    // The stored list is exactly what remains: nothing of the old one beyond.
    Reset();
    fChanged = SetComplexList(kRecentItemsPath, list);
}

std::vector<std::pair<std::string, int32_t>> VXmlQ7PrefsFile::RecentItems() {
    std::vector<std::pair<std::string, int32_t>> items;
    OwnedList owned;
    VXmlComplexNodeList& list = owned.list;
    if (!ReadList(&list)) return items;
    for (int32_t i = 1; i <= list.GetCount(); ++i)
        if (const auto* e = static_cast<const VXmlFavorisDatabases*>(list.GetAt(i)))
            items.emplace_back(e->databaseName, e->favoris);
    return items;
}

// Replaces the whole document, not just the list, because Reset drops everything held before. The
// entries keep the order of the argument, and kMaxRecentItems is not applied here.
bool VXmlQ7PrefsFile::WriteRecentItems(const std::vector<std::pair<std::string, int32_t>>& items) {
    OwnedList owned;
    VXmlComplexNodeList& list = owned.list;
    for (const auto& [path, mark] : items)
        if (VXmlFavorisDatabases* e = NewEntry(path, mark)) list.AddTail(e);
    Reset();
    fChanged = SetComplexList(kRecentItemsPath, list);
    return fChanged;
}

std::unique_ptr<VXmlQ7PrefsFile> OpenRecentDatabasesPrefs(const std::string& prefsPath) {
    if (prefsPath.empty()) return nullptr;
    auto prefs = std::make_unique<VXmlQ7PrefsFile>(prefsPath);
    if (!prefs->Load()) return nullptr;
    return prefs;
}

void RememberOpenedDatabase(const std::string& prefsPath, const std::string& structurePath) {
    std::unique_ptr<VXmlQ7PrefsFile> prefs = OpenRecentDatabasesPrefs(prefsPath);
    if (!prefs) return;
    prefs->AddRecentItem(structurePath, 0);
    // Reopening the database that already heads the list leaves Changed() false, so the file is
    // not written again.
    if (prefs->Changed()) prefs->Save();
}

std::vector<std::string> ParseOldRecentList(std::span<const uint8_t> bytes) {
    std::vector<std::string> paths;
    if (bytes.size() < 2) return paths;
    // The count is big-endian and signed: the bytes 0x00 0x02 give 2, while a first byte of 0x80
    // or more gives a negative count and so an empty list.
    const int16_t count = int16_t((bytes[0] << 8) | bytes[1]);
    size_t at = 2;
    for (int16_t i = 0; i < count && at < bytes.size(); ++i) {
        const size_t length = bytes[at];
        // Each string is a length byte followed by its characters. With the bytes 0, 1, 3, 'a',
        // 'b', 'c' the string starts at 2 and ends at 2 + 1 + 3 = 6, the size, so "abc" is taken.
        // One byte less and the loop ends without it.
        if (at + 1 + length > bytes.size()) break;  // never past the end
        paths.emplace_back(reinterpret_cast<const char*>(bytes.data() + at + 1), length);
        at += 1 + length;
    }
    return paths;
}

bool ImportOldRecentList(const std::string& prefsPath, std::span<const uint8_t> oldList) {
    std::error_code ec;
    // An existing file wins over the older list, so entries stored since are not overwritten. The
    // form with an error code reports a failed lookup without throwing.
    if (prefsPath.empty() || std::filesystem::exists(prefsPath, ec)) return false;
    const std::vector<std::string> paths = ParseOldRecentList(oldList);
    if (paths.empty()) return false;
    VXmlQ7PrefsFile prefs(prefsPath);
    std::vector<std::pair<std::string, int32_t>> items;
    for (const std::string& path : paths) items.emplace_back(path, 0);
    return prefs.WriteRecentItems(items) && prefs.Save();
}

}  // namespace xml
