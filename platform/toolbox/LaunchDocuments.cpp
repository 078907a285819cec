// The launch documents (see LaunchDocuments.h).
#include "platform/toolbox/LaunchDocuments.h"

#include <vector>

namespace mac {

namespace {

// Holds the launch documents in one process-wide list that SetLaunchDocuments fills and the other
// calls read by 1-based index.
std::vector<std::string>& Documents() {
    static std::vector<std::string> documents;
    return documents;
}

bool InRange(int16_t index) { return index >= 1 && size_t(index) <= Documents().size(); }

}  // namespace

void SetLaunchDocuments(std::span<const char* const> arguments) {
    Documents().clear();
    // Starts at 1 to pass over the program's name; null and empty arguments are skipped too.
    for (size_t i = 1; i < arguments.size(); ++i)
        if (arguments[i] && arguments[i][0] != '\0' && arguments[i][0] != '-') Documents().emplace_back(arguments[i]);
}

int16_t CountLaunchDocuments() { return int16_t(Documents().size()); }

std::string GetLaunchDocument(int16_t index) { return InRange(index) ? Documents()[size_t(index - 1)] : std::string(); }

void ClearLaunchDocument(int16_t index) {
    // Empties the text but keeps the entry, so the count and later indices do not shift.
    if (InRange(index)) Documents()[size_t(index - 1)].clear();
}

void ResetLaunchDocuments() { Documents().clear(); }

}  // namespace mac
