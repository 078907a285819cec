// Files kept beside the database's own (see DatabaseFolderFiles.h).
#include "forms/context/DatabaseFolderFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "platform/os/Folders.h"
#include "platform/toolbox/Resources.h"

namespace forms {

namespace {

// Builds the paths of the preference file and the maintenance log from resource strings with
// built-in fallbacks, and keeps one log open for the process. The log's descriptor is a single
// shared value, -1 while closed: opening closes the previous log first, writing tests the
// descriptor, and closing syncs the file and resets it.
constexpr int16_t kPrefsNameList = 2, kPrefsNameItem = 3;
constexpr int16_t kLogNameList = 8006, kLogNameItem = 1;
constexpr const char* kDefaultPrefsName = "Q7 Open Database";
constexpr const char* kDefaultLogName = "Q7 Maintenance Log.txt";
constexpr const char* kStateFolderName = "Q7";

int gLogFd = -1;

std::string ListText(int16_t list, int16_t item, const char* fallback) {
    // The string has its length in byte 0 and up to 255 characters after it; the zeroed buffer
    // makes an answer that was never filled in read as empty, which selects the fallback.
    uint8_t text[256] = {};
    mac::GetListString(text, list, item);
    return text[0] ? std::string(reinterpret_cast<const char*>(text + 1), text[0]) : std::string(fallback);
}

// The name with its extension replaced by ext.
std::string WithExtension(std::string name, const char* ext) {
    const size_t dot = name.find_last_of('.');
    // A dot in first place does not start an extension: "a.txt" becomes "a.XML", but ".prefs"
    // becomes ".prefs.XML".
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    return name + "." + ext;
}

void WriteAll(std::string_view bytes) {
    size_t done = 0;
    // write may take fewer bytes than it was given, so the loop continues after those taken; an
    // error ends it and the rest is dropped without word to the caller.
    while (gLogFd >= 0 && done < bytes.size()) {
        const ssize_t n = ::write(gLogFd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) return;
        done += size_t(n);
    }
}

}  // namespace

std::string ProgramStateFolder(bool make) {
    std::string base;
    if (os::GetStateFolderPath(&base) != 0 || base.empty()) return {};
    const std::string folder = base + "/" + kStateFolderName;
    if (make) {
        // The user's own folders: private when made here.
        std::error_code ec;
        std::filesystem::create_directories(base, ec);
        // A folder that already exists counts as success and keeps its mode. The error of
        // create_directories is not read, because mkdir fails as well when base is missing.
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return {};
    }
    return folder;
}

std::string GetOpenDatabasePrefsFile() {
    const std::string folder = ProgramStateFolder(true);
    if (folder.empty()) return {};
    return folder + "/" + WithExtension(ListText(kPrefsNameList, kPrefsNameItem, kDefaultPrefsName), "XML");
}

std::string MaintenanceLogPath(const std::string& databaseFolder) {
    return databaseFolder + "/" + ListText(kLogNameList, kLogNameItem, kDefaultLogName);
}

bool OpenMaintenanceLog(const std::string& databaseFolder) {
    CloseMaintenanceLog();
    // O_APPEND puts each write at the file's current end, so earlier runs are kept.
    gLogFd = ::open(MaintenanceLogPath(databaseFolder).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (gLogFd < 0) return false;
    char date[64] = {};
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::strftime(date, sizeof date, "%Y-%m-%d %H:%M:%S", &local);
    WriteMaintenanceLogLine(std::string("---- ") + date);
    return true;
}

void WriteMaintenanceLogLine(std::string_view text) {
    WriteAll(text);
    WriteAll("\r\n");
}

void CloseMaintenanceLog() {
    if (gLogFd >= 0) {
        ::fsync(gLogFd);
        ::close(gLogFd);
    }
    gLogFd = -1;
}

}  // namespace forms
