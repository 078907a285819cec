// A search of one folder for the entries whose names match a pattern: the
// folder part of the pattern is taken as it stands, its last component goes
// to fnmatch (never to a shell). "." and ".." are folders like any other.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace os {

class DirectorySearch {
public:
    struct Entry {
        std::string name;
        bool isFolder = false;  // a folder, or a link to one
    };

    // 0 with the matching entries read, ENOENT when nothing matches, or the
    // errno of reading the folder. pattern is "folder/name-pattern".
    int32_t Open(const std::string& pattern);
    // The next entry of the wanted sort; false at the end.
    bool Next(bool wantFolders, Entry* entry);
    size_t MatchCount() const { return fEntries.size(); }

private:
    std::vector<Entry> fEntries;
    size_t fNext = 0;
};

}  // namespace os
