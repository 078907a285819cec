// Folder searches by fnmatch over the entries of one folder.
#include "platform/os/DirectorySearch.h"

#include <fnmatch.h>

#include <cerrno>

#include "platform/os/Folders.h"

namespace os {

// Open reads the folder once and keeps the matches; Next then walks that list, so later changes in
// the folder do not show. One cursor serves both sorts: an entry of the sort not asked for is
// passed over and does not come back until Open runs again.
int32_t DirectorySearch::Open(const std::string& pattern) {
    fEntries.clear();
    fNext = 0;
    const size_t slash = pattern.rfind('/');
    // A pattern "/x" needs its own case, since the part before the slash is empty there; without a
    // slash the current folder is searched.
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : pattern.substr(0, slash);
    const std::string name = slash == std::string::npos ? pattern : pattern.substr(slash + 1);
    if (name.empty()) return ENOENT;
    FolderReader reader;
    if (int32_t e = reader.Open(folder.c_str()); e != 0) return e;
    // Backslashes are ordinary characters of a name, as on the system the
    // patterns come from.
    auto matches = [&](const char* entry) { return ::fnmatch(name.c_str(), entry, FNM_NOESCAPE) == 0; };
    for (const char* dots : {".", ".."})
        if (matches(dots)) fEntries.push_back({dots, true});
    FolderEntry entry;
    while (reader.Next(entry))
        if (matches(entry.name.c_str())) fEntries.push_back({entry.name, entry.isFolder});
    if (reader.Error() != 0) {
        // A listing cut short by an error is dropped whole, so MatchCount never reports part of a
        // folder.
        fEntries.clear();
        return reader.Error();
    }
    return fEntries.empty() ? ENOENT : 0;
}

bool DirectorySearch::Next(bool wantFolders, Entry* entry) {
    while (fNext < fEntries.size()) {
        const Entry& candidate = fEntries[fNext++];
        if (candidate.isFolder == wantFolders) {
            *entry = candidate;
            return true;
        }
    }
    return false;
}

}  // namespace os
