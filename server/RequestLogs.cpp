// The request log files.
#include "server/RequestLogs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <ctime>
#include <vector>

#include "database/open/EngineFolders.h"
#include "engine/process/Scheduler.h"
#include "server/ClientTable.h"
#include "server/RequestWire.h"
#include "toolbox/files/VFolder.h"
#include "xml/VXmlPrefsFile.h"

namespace clientserver {

namespace {

// The cap on the bytes shown per dump. The warning text in WriteHexDump spells out the same number
// and has to follow any change.
constexpr size_t kLongestDump = 1000;
// Limits the names tried in one call, not the file number itself, which may start anywhere.
constexpr int32_t kMostNumbersTried = 100000;

// strftime returns 0 when the text does not fit in the buffer, so an overlong format gives an
// empty string.
std::string LocalTime(const char* format) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[128];
    const size_t n = std::strftime(text, sizeof text, format, &local);
    return std::string(text, n);
}

// Sees only what has reached the file, not what stdio still buffers, so the loggers flush before
// they compare sizes. A failed fstat gives 0, which means no rotation.
long FileLength(std::FILE* file) {
    struct stat st {};
    if (fstat(fileno(file), &st) != 0) return 0;
    return long(st.st_size);
}

// Passwords never reach the client's log: the password field of the
// identification block and the whole data of the password requests.
std::vector<uint8_t> Masked(int16_t code, const uint8_t* data, int32_t length) {
    // Works on a copy, so the caller's request block keeps its real contents. A negative length is
    // taken as 0.
    std::vector<uint8_t> out(data, data + std::max<int32_t>(length, 0));
    if (code == 44 || code == 196) {
        // Covers bytes 64 to 95 and stops at the end of a shorter block: of 80 bytes, 64 to 79 are
        // starred.
        for (size_t i = 64; i < 96 && i < out.size(); ++i) out[i] = '*';
    } else if (code == 73 || code == 75 || code == 82) {
        std::fill(out.begin(), out.end(), uint8_t('*'));
    }
    return out;
}

std::string NameOf(int16_t code) { return std::string(RequestName(code)); }

}  // namespace

// Gives the path with a closing slash, or an empty string when there is no folder or no path for
// it. OpenFreshLogFile takes the empty string as a reason not to open anything.
std::string RequestLogFolder() {
    VFolder* folder = GetEngineFolder(3, false);
    char native[4096] = {};
    const bool ok = folder != nullptr && folder->GetNativePath(native, sizeof native);
    // The folder object belongs to this function and is deleted on success and failure alike; the
    // path is already in the local buffer.
    delete folder;
    if (!ok) return {};
    std::string path = native;
    if (!path.empty() && path.back() != '/') path += '/';
    return path;
}

// The number goes in as the first one to try and comes out as the one used. With _1 and _2 present
// and a start of 1, it opens _3 and leaves 3, so a later rotation carries on from there.
std::FILE* OpenFreshLogFile(const std::string& folder, const char* base, int32_t* number, std::string* path) {
    if (folder.empty()) return nullptr;
    std::string dir = folder;
    if (dir.back() != '/') dir += '/';
    for (int32_t tries = 0; tries < kMostNumbersTried; ++tries, ++*number) {
        *path = dir + base + "_" + std::to_string(*number) + ".txt";
        // O_EXCL makes the call fail on an existing name, so an earlier log is never overwritten,
        // even if two processes try the same number together. Mode 0600 leaves the file to its
        // owner.
        const int fd = ::open(path->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd >= 0) {
            std::FILE* file = fdopen(fd, "w");
            // Once fdopen succeeds, fclose also closes the descriptor; only on failure must it be
            // closed here.
            if (file == nullptr) ::close(fd);
            return file;
        }
        // Only a name already taken is worth another number; a missing folder or denied access
        // would fail for all of them.
        if (errno != EEXIST) return nullptr;
    }
    return nullptr;
}

void WriteHexDump(std::FILE* file, const uint8_t* data, size_t count) {
    if (data == nullptr) {
        std::fputs("\n", file);
        return;
    }
    const size_t n = std::min(count, kLongestDump);
    for (size_t line = 0; line < n; line += 16) {
        std::string hex;
        std::string chars;
        for (size_t i = line; i < n && i < line + 16; ++i) {
            // Groups the digits by two bytes, as in 0102 0304.
            if (i > line && (i - line) % 2 == 0) hex += ' ';
            char b[3];
            std::snprintf(b, sizeof b, "%02X", data[i]);
            hex += b;
            // Bytes outside 32 to 126 become dots, so tabs and line ends in the data cannot break
            // the layout.
            chars += (data[i] >= 32 && data[i] < 127) ? char(data[i]) : '.';
        }
        // A full line has 32 digits and 7 spaces, 39 characters, and is padded to 43; a shorter
        // last line gets the same width, which keeps the text column aligned.
        if (hex.size() < 43) hex.append(43 - hex.size(), ' ');
        std::fprintf(file, "\t\t%s %s \n", hex.c_str(), chars.c_str());
    }
    if (count > kLongestDump) std::fputs("\t\tWarning: More than 1000 Bytes\n", file);
}

}  // namespace clientserver

using namespace clientserver;

VRequestLogger::~VRequestLogger() { Close(); }

// Does nothing when a file is open. If opening fails, the file stays null and the other methods
// quietly skip their work.
void VRequestLogger::Open() {
    if (fFile) return;
    fFile = OpenFreshLogFile(RequestLogFolder(), "Q7RequestsLog", &fFileNumber, &fPath);
    if (fFile == nullptr) return;
    std::fprintf(fFile, "%d nth log opened on %s\n", fFileNumber, LocalTime("%A, %B %d, %Y %I:%M:%S %p").c_str());
    std::fputs("time\tpid\tuid\tcid\trequest\tbytes in\tbytes out\tduration\trequest name\n", fFile);
    std::fflush(fFile);
}

void VRequestLogger::Close() {
    if (fFile) std::fclose(fFile);
    fFile = nullptr;
}

void VRequestLogger::Start(int32_t fileNumber) {
    fFileNumber = std::max(1, fileNumber);
    Open();
}

// Closing first is required, because Open returns at once while a file is set. Opening may fail,
// so callers test the file again afterwards.
void VRequestLogger::Rotate() {
    if (fFile == nullptr || FileLength(fFile) <= kRequestLogRotationBytes) return;
    Close();
    ++fFileNumber;
    Open();
}

void VRequestLogger::LogRequest(int16_t code, int32_t bytesIn, int32_t bytesOut, int32_t milliseconds) {
    if (fFile == nullptr) return;
    // Brings buffered rows into the file so that Rotate measures its true length.
    std::fflush(fFile);
    Rotate();
    if (fFile == nullptr) return;
    const int16_t process = int16_t(GetCurrentProcessNumber());
    const ClientProcessState* p = ClientStateOf(process);
    // The values follow the column heading written by Open. A process without a client state is
    // logged with 0 for both ids.
    std::fprintf(fFile, "%s\t%d\t%d\t%d\t%d\t%d\t%d\t%d\t%s\n", LocalTime("%m/%d/%y, %X").c_str(), process,
                 p ? int32_t(p->clientId) : 0, p ? int32_t(p->link) : 0, code, bytesIn, bytesOut, milliseconds,
                 NameOf(code).c_str());
    std::fflush(fFile);
}

VRequestClientLogger::VRequestClientLogger(const std::string& folder)
    : fFolder(folder.empty() ? RequestLogFolder() : folder) {
    Open();
}

// Returns true only when the folder has the expected name, its preferences load and the stored
// mode is above 0. Every other outcome leaves the log closed.
bool VRequestClientLogger::ReadMode() {
    fMode = 0;
    std::string folder = fFolder;
    while (!folder.empty() && folder.back() == '/') folder.pop_back();
    // Trailing slashes are gone by now, so this is the last path component. Without any slash,
    // npos + 1 is 0 and the whole string is taken.
    std::string name = folder.substr(folder.rfind('/') + 1);
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (name != kClientLocalFolderName) return false;
    xml::VXmlPrefsFile prefs(folder + "/" + kClientLocalPrefsFile, kClientLocalNamespace);
    if (!prefs.Load()) return false;
    int32_t mode = 0;
    // A missing key is written back as 0, so the setting then stands in the file ready to be
    // changed, and logging stays off this time.
    if (!prefs.GetLong(kRequestClientLogKey, &mode)) {
        prefs.SetLong(kRequestClientLogKey, 0);
        prefs.Save();
        return false;
    }
    fMode = mode;
    return fMode > 0;
}

VRequestClientLogger::~VRequestClientLogger() {
    if (fFile) std::fclose(fFile);
}

// The mode is read again at each opening, rotation included, so a changed setting takes effect
// with the next file.
void VRequestClientLogger::Open() {
    if (fFile || !ReadMode()) return;
    fFile = OpenFreshLogFile(fFolder, "Q7ClientRequestsLog", &fFileNumber, &fPath);
    if (fFile == nullptr) return;
    std::fprintf(fFile, "%d nth log opened on %s\n\n", fFileNumber, LocalTime("%A, %B %d, %Y %I:%M:%S %p").c_str());
    if (fMode == 1) std::fputs("time\trequest name\trequest number\tbytes\tduration\n", fFile);
    std::fflush(fFile);
}

void VRequestClientLogger::Start(int32_t fileNumber) {
    fFileNumber = std::max(1, fileNumber);
    Open();
}

void VRequestClientLogger::Rotate() {
    if (fFile == nullptr || FileLength(fFile) <= kRequestLogRotationBytes) return;
    std::fclose(fFile);
    fFile = nullptr;
    ++fFileNumber;
    Open();
}

// Kind 1 is a reply and the rest are requests. Mode 1 writes one row per reply and skips requests;
// higher modes write both with dumps. For a reply the header must hold kRequestHeaderSize bytes,
// for a request length bytes.
void VRequestClientLogger::LogTraffic(const char* text, int16_t kind, int16_t code, int32_t length,
                                      int32_t microseconds, const uint8_t* header, std::span<const uint8_t> replyData) {
    if (fFile == nullptr) return;
    std::fflush(fFile);
    Rotate();
    if (fFile == nullptr) return;
    const std::string time = LocalTime("%m/%d/%y, %X");
    const std::string name = NameOf(code);
    const int32_t bytes = kRequestHeaderSize + int32_t(replyData.size());
    if (fMode == 1) {
        if (kind == 1)
            std::fprintf(fFile, "%s\t%s\t%d\t%d\t%d\n", time.c_str(), name.c_str(), code, bytes, microseconds);
    } else if (kind == 1) {
        std::fprintf(fFile, "%s\t%s\n\tRequest: %s (%d)\n\tReturn Length: %d bytes\n\tTime spent: %d micro\n\tData:\n",
                     time.c_str(), text, name.c_str(), code, bytes, microseconds);
        WriteHexDump(fFile, header, header ? kRequestHeaderSize : 0);
        if (!replyData.empty()) WriteHexDump(fFile, replyData.data(), replyData.size());
        std::fputs("\n", fFile);
    } else if (length > 0 && header != nullptr) {
        std::fprintf(fFile, "%s\t%s\n\tRequest: %s (%d)\n\tRequest Length: %d\n\tData:\n", time.c_str(), text,
                     name.c_str(), code, length);
        // Masking comes before the dump, so the real password bytes of those requests are not
        // written here.
        const std::vector<uint8_t> shown = Masked(code, header, length);
        WriteHexDump(fFile, shown.data(), shown.size());
        std::fputs("\n", fFile);
    } else {
        std::fprintf(fFile, "%s\t%s\n\tRequest: %s (%d)\n\tRequest Length: %d\n\n", time.c_str(), text, name.c_str(),
                     code, length);
    }
    std::fflush(fFile);
}
