// The recently used backup paths (see BackupHistory.h).
#include "backup/settings/BackupHistory.h"

#include <algorithm>

#include "database/open/DatabasePrefStream.h"
#include "platform/toolbox/FourCharCode.h"
#include "toolbox/streams/archive/VCompressStream.h"

namespace backup {
namespace {

// Stores each list as a count followed by the length and bytes of every path, compressed into the
// preference stream of its kind. Remembering or forgetting a path loads the whole list, changes it
// in memory and writes it all back. A load that fails ends the operation there, so the stored list
// is not overwritten.
constexpr int32_t kFastMethod = 1;
// A path no file system takes (an entry that long is damage).
constexpr int32_t kLongestPath = 4096;

mac::ResType HistoryType(int32_t kind) {
    switch (kind) {
        case kHistoryDataFiles: return mac::FourCharCode("BKDP");
        case kHistoryStructures: return mac::FourCharCode("BKSP");
        default: return mac::FourCharCode("BKBP");
    }
}

bool HistoryLoad(int32_t kind, std::vector<std::string>* paths) {
    paths->clear();
    VDatabasePrefStream stored(HistoryType(kind));
    if (stored.OpenReading() != 0) return false;
    if (stored.GetSize() <= 0) {
        stored.CloseReading();
        return true;
    }
    VCompressStream in(&stored, kFastMethod);
    bool ok = in.OpenReading() == 0;
    int32_t count = 0;
    // A count above 50 is more than RememberBackupPath ever keeps, so the list is refused as
    // damaged.
    if (ok) ok = in.ReadLong(&count) == 0 && count >= 0 && size_t(count) <= kHistoryLength;
    for (int32_t i = 0; ok && i < count; ++i) {
        int32_t length = 0;
        ok = in.ReadLong(&length) == 0 && length >= 0 && length <= kLongestPath;
        // The string is built even when the length was refused; a negative one would turn into a
        // huge size_t.
        std::string path(size_t(std::max(length, 0)), '\0');
        int32_t got = length;
        if (ok && length > 0) ok = in.GetData(path.data(), &got) == 0 && got == length;
        if (ok) paths->push_back(std::move(path));
    }
    in.CloseReading();
    stored.CloseReading();
    // Paths read before the damage are dropped too: the caller gets the whole list or none.
    if (!ok) paths->clear();
    return ok;
}

int16_t HistorySave(int32_t kind, const std::vector<std::string>& paths) {
    VDatabasePrefStream stored(HistoryType(kind));
    if (stored.OpenWriting() != 0) return -1;
    int16_t error = 0;
    {
        VCompressStream out(&stored, kFastMethod);
        error = out.OpenWriting();
        if (error == 0) error = out.PutLong(int32_t(paths.size()));
        for (const std::string& p : paths) {
            if (error == 0) error = out.PutLong(int32_t(p.size()));
            if (error == 0 && !p.empty()) error = out.PutData(p.data(), int32_t(p.size()));
        }
        // Closed even after a failed write, and before the stream beneath it; the first error met
        // is the one kept.
        const int16_t closed = out.CloseWriting(true);
        if (error == 0) error = closed;
    }
    const int16_t saved = stored.CloseWriting(true);
    return error != 0 ? error : saved;
}

}  // namespace

bool ReadBackupHistory(int32_t kind, std::vector<std::string>* paths) { return HistoryLoad(kind, paths); }

int16_t RememberBackupPath(const std::string& path, int32_t kind) {
    std::vector<std::string> paths;
    if (!HistoryLoad(kind, &paths)) return -1;
    paths.erase(std::remove(paths.begin(), paths.end(), path), paths.end());
    paths.push_back(path);
    // Drops from the front, where the oldest are: with 51 paths, only the first goes.
    if (paths.size() > kHistoryLength) paths.erase(paths.begin(), paths.end() - long(kHistoryLength));
    return HistorySave(kind, paths);
}

int16_t ForgetBackupPath(const std::string& path, int32_t kind) {
    std::vector<std::string> paths;
    if (!HistoryLoad(kind, &paths)) return -1;
    const auto found = std::find(paths.begin(), paths.end(), path);
    // A path that is not listed counts as success, and nothing is written.
    if (found == paths.end()) return 0;
    paths.erase(found);
    return HistorySave(kind, paths);
}

}  // namespace backup
