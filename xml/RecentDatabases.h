// The recent databases in the open-database preference file: one entry per
// structure (its full path and the mark the open dialog keeps for it) under
// "/OpenDatabasePreferences/RecentItems", head first, at most 50. Opening a
// database moves or adds it to the head; the dialog removes entries; the
// older list of the preferences resource file is imported once.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "xml/VXmlComplexNode.h"
#include "xml/VXmlPrefsFile.h"

namespace xml {

inline constexpr std::string_view kRecentItemsPath = "/OpenDatabasePreferences/RecentItems";
inline constexpr const char* kOpenDatabaseNamespace = "urn:q7:open-database-preferences";
inline constexpr int32_t kMaxRecentItems = 50;
inline constexpr size_t kMarkTextLength = 14;

// One entry: "DatabaseName" (the path) and "Favoris" (the mark).
class VXmlFavorisDatabases : public VXmlComplexNode {
public:
    VXmlFavorisDatabases();
    VXmlComplexNode* New() const override;
    bool GetFieldName(int32_t field, std::string* name) const override;
    bool GetFieldValue(int32_t field, std::string* text) const override;
    bool SetFieldValue(int32_t field, std::string_view text) override;

    std::string databaseName;
    int32_t favoris = 0;
};

// Two paths name the same entry when they compare equal without regard to
// case and diacritics.
bool SameDatabasePath(std::string_view a, std::string_view b);

// The preference file with its recent list.
class VXmlQ7PrefsFile : public VXmlPrefsFile {
public:
    explicit VXmlQ7PrefsFile(std::string path);
    // Neither saves.
    virtual void RemoveRecentItem(std::string_view path);
    virtual void AddRecentItem(std::string_view path, int32_t mark);
    // The entries in list order (empty when there are none).
    std::vector<std::pair<std::string, int32_t>> RecentItems();
    // Replaces the stored list by exactly these entries.
    bool WriteRecentItems(const std::vector<std::pair<std::string, int32_t>>& items);
    // Whether the last change rewrote the document.
    bool Changed() const { return fChanged; }

private:
    bool ReadList(VXmlComplexNodeList* list);
    bool fChanged = false;
};

// The preference object over the file, loaded (a missing file loads empty);
// null when the path is empty or the file does not parse.
std::unique_ptr<VXmlQ7PrefsFile> OpenRecentDatabasesPrefs(const std::string& prefsPath);
// Adds the structure at the head of the list in the file and saves it when
// the list changed; nothing when the file cannot be opened.
void RememberOpenedDatabase(const std::string& prefsPath, const std::string& structurePath);
// The paths of the older list: a 16-bit count, then that many Pascal
// strings, read only while inside the bytes.
std::vector<std::string> ParseOldRecentList(std::span<const uint8_t> bytes);
// Makes the preference file from the older list when the file does not
// exist yet and the list holds at least one path; true when it made it.
bool ImportOldRecentList(const std::string& prefsPath, std::span<const uint8_t> oldList);

}  // namespace xml
