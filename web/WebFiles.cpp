// URL classes, file types and the web folder (see WebFiles.h).
#include "web/WebFiles.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <system_error>
#include <unordered_map>
#include <vector>

#include "web/HttpHeader.h"
#include "web/PageCache.h"
#include "web/WebCommands.h"
#include "web/WebResponse.h"
#include "web/WebServer.h"
#include "web/WebSettings.h"

namespace fs = std::filesystem;

namespace web {

namespace {

// Sorts URLs by prefix and file names by ending, and opens the files of the web folder.
// SetUpWebFolder settles the folder, either one named by a method or the one in the settings, and
// SetWebFolder stores it in canonical form. OpenWebFile then reduces a URL path to a relative
// name, looks for it among the files kept open, and otherwise has the kernel open it beneath the
// folder's descriptor, with ResolveWebFile as the fallback. The folder, its descriptor and the
// kept files live in one shared state and have to change together.
struct UrlClassRow {
    const char* prefix;
    int32_t urlClass;
};

// The first row whose prefix begins the URL decides, so a longer prefix must stand before a
// shorter one that it starts with. Only the beginning counts: "/Q7Methods" has class 1 as well.
constexpr UrlClassRow kUrlClasses[] = {
    {"/Q7Bin", 0},          {"/Q7Img/Q7static", 0},      {"/Q7Img/Q7mbarpict", 0}, {"/Q7Img/Q7trueres/996", 0},
    {"/Q7Img/Q7trueres/550", 0}, {"/Q7Img/Q7res", 0},    {"/Q7Method", 1},         {"/Q7Home", 2},
    {"/Q7Resync", 2},       {"/Q7Menu", 2},              {"/Q7Dataentry", 2},      {"/Q7Layout", 2},
    {"/Q7Disprec", 2},      {"/Q7DisplaySel", 2},        {"/Q7Img/Q7Var", 2},      {"/Q7Img/Q7Field", 2},
    {"/Q7Img/Q7Layout", 2}, {"/Q7Map", 2},               {"/Q7File", 2},           {"/Q7Frame", 2},
    {"/Q7Tab", 2},          {"/Q7Process", 2},           {"/Q7Cgi", 3},            {"/cgi-bin", 3},
    {"/Q7Stats", 3},        {"/Q7Htmlstats", 3},         {"/Q7Cacheclear", 3},     {"/Q7Blank", 3},
    {"/Q7WebTest", 3},      {"/Q7ImgField", 3},          {"/Q7SSI", 3},            {"/Q7Refresh", 5},
    {"/Q7Action", 6},       {"/Q7Wsdl", 6},
};

// Views, so that matching a name against the table measures no text.
struct FileTypeRow {
    std::string_view extension;
    // May be empty; EndsNoCase never matches an empty text, so such a row is found by its
    // extension alone.
    std::string_view mime;
    // Powers of two added up: 144 is 128 + 16, and 208 is 128 + 64 + 16.
    uint32_t flags;
};

// Searched from the top, and the first hit wins. A MIME type shared by several rows therefore gets
// the flags of the first: "text/html" stops at .htm with 16 and does not reach the 0 of .asp.
constexpr FileTypeRow kFileTypes[] = {
    {".****", "application/octet-stream", 0},
    {".****", "", 0},
    {".htm", "text/html", 16},
    {".html", "text/html", 16},
    {".shtml", "text/html", 144},
    {".shtm", "text/html", 144},
    {".asp", "text/html", 0},
    {".xml", "text/xml", 208},
    {".dtd", "text/xml", 208},
    {".xsl", "application/xml", 208},
    {".wml", "text/vnd.wap.wml", 208},
    {".css", "text/css", 0},
    {".js", "application/x-javascript", 0},
    {".exe", "application/octet-stream", 256},
    {".dll", "", 512},
    {".pl", "", 1024},
    {".cgi", "", 1024},
    {".acgi", "", 1024},
    {".php", "", 2048},
    {".php3", "", 2048},
    {".gif", "image/gif", 32},
    {".jpg", "image/jpeg", 32},
    {".jpeg", "image/jpeg", 32},
    {".jpe", "image/jpeg", 32},
    {".jfif", "image/jpeg", 0},
    {".pic", "image/pict", 0},
    {".pict", "image/pict", 0},
    {".tif", "image/tiff", 0},
    {".tiff", "image/tiff", 0},
    {".wbmp", "image/vnd.wap.wbmp", 0},
    {".pdf", "application/pdf", 0},
    {".rtf", "application/rtf", 0},
    {".ps", "application/postscript", 0},
    {".eps", "application/postscript", 0},
    {".txt", "text/plain", 0},
    {".text", "text/plain", 0},
    {".hqx", "application/mac-binhex40", 0},
    {".sit", "application/x-stuffit", 0},
    {".bin", "application/x-stuffit", 0},
    {".z", "application/x-zip", 0},
    {".zip", "application/x-zip", 0},
    {".gz", "application/x-gzip", 0},
    {".tar", "application/x-tar", 0},
    {".hqx", "application/mac-binhex40", 0},
    {".sit", "application/x-stuffit", 0},
    {".bin", "application/x-stuffit", 0},
    {".z", "application/x-zip", 0},
    {".zip", "application/x-zip", 0},
    {".gz", "application/x-gzip", 0},
    {".tar", "application/x-tar", 0},
    {".mpeg", "video/mpeg", 0},
    {".mpg", "video/mpeg", 0},
    {".mov", "video/quicktime", 0},
    {".moov", "video/quicktime", 0},
    {".wmlc", "application/vnd.wap.wmlc", 0},
    {".wmlsc", "application/vnd.wap.wmlscriptc", 0},
    {".xls", "application/vnd.ms-excel", 0},
    {".doc", "application/msword", 0},
    {".ppt", "application/ms-powerpoint", 0},
    {".pps", "application/ms-powerpoint", 0},
    {".swf", "application/x-shockwave-flash", 0},
};
// A row added or dropped needs this number changed with it.
static_assert(std::size(kFileTypes) == 61);

bool EndsNoCase(std::string_view text, std::string_view end) {
    // Refusing an empty end matters to GetFileType: a row without a MIME type would otherwise
    // match every URL. The size test also ensures that text has a last character to look at.
    if (end.empty() || text.size() < end.size()) return false;
    // The last letters first: most rows of the type table differ there.
    const auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? char(c + ('a' - 'A')) : c; };
    return fold(text.back()) == fold(end.back()) && EqualNoCase(text.substr(text.size() - end.size()), end);
}

// A file kept open after it was served, and what it was then.
struct OpenedFile {
    // Shared with the WebFile objects handed out, so a file still being read stays open after its
    // entry is dropped.
    std::shared_ptr<const WebFile::OpenDescriptor> descriptor;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    // The inode's change time also moves when the modification time is set back by hand, which the
    // other date would not show.
    timespec changed{};
    // The value of the uses counter at the last hit; the entry with the smallest is dropped first.
    uint64_t lastUse = 0;
};
// Each entry holds a file descriptor, so this also bounds the descriptors kept open.
constexpr size_t kMostOpenedFiles = 64;

// The descriptor and the kept files belong to one folder. Code that changes the folder has to drop
// both, or names would be answered from the old one.
struct WebFolderState {
    fs::path folder;
    // The setting as last applied; SetUpWebFolder compares against it to see a change.
    std::string remembered;
    bool set = false;
    int descriptor = -1;
    fs::path descriptorPath;
    std::unordered_map<std::string, OpenedFile> opened;
    uint64_t uses = 0;
};

WebFolderState& Folder() {
    static WebFolderState state;
    return state;
}

// Under root, or root itself; both canonical.
bool Inside(const fs::path& candidate, const fs::path& root) {
    const std::string c = candidate.native();
    const std::string r = root.native();
    if (c == r) return true;
    // The closing slash keeps "/srv/web2" from counting as inside "/srv/web"; the root "/" has it
    // already.
    const std::string prefix = r.back() == '/' ? r : r + "/";
    return c.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

// Every prefix starts with one of these two: other URLs, most of them,
// skip the rows.
constexpr std::string_view kUrlClassStarts[] = {"/Q7", "/cgi-bin"};
// Evaluated while compiling: a row with another start would never be found by UrlClassOf, so it
// stops the build. The comparison heeds case, so rows must spell these starts exactly.
constexpr bool EveryUrlClassHasAStart() {
    for (const UrlClassRow& row : kUrlClasses) {
        const std::string_view prefix = row.prefix;
        if (!prefix.starts_with(kUrlClassStarts[0]) && !prefix.starts_with(kUrlClassStarts[1])) return false;
    }
    return true;
}
static_assert(EveryUrlClassHasAStart());

// Answers -1 for a URL of no class, since 0 is a class of its own.
int32_t UrlClassOf(std::string_view url) {
    if (!StartsNoCase(url, kUrlClassStarts[0]) && !StartsNoCase(url, kUrlClassStarts[1])) return -1;
    for (const UrlClassRow& row : kUrlClasses)
        if (StartsNoCase(url, row.prefix)) return row.urlClass;
    return -1;
}

// Takes a path or a MIME type, and mime may be null. A query must be cut off before: "/a.gif?x"
// ends in no known extension. Flags of 0 do not mean unknown, as .css has 0 too.
uint32_t GetFileType(std::string_view url, std::string* mime) {
    for (const FileTypeRow& row : kFileTypes) {
        if (!EndsNoCase(url, row.extension) && !EndsNoCase(url, row.mime)) continue;
        if (mime) *mime = row.mime;
        return row.flags;
    }
    if (mime) mime->clear();
    return 0;
}

void SetWebFolder(const fs::path& folder) {
    WebFolderState& s = Folder();
    // The kept files are keyed by names relative to the old folder, so they cannot stay.
    s.opened.clear();
    // Opened again even for the same path: it may name a new folder now.
    if (s.descriptor >= 0) ::close(s.descriptor);
    s.descriptor = -1;
    std::error_code e;
    const fs::path canonical = fs::canonical(folder, e);
    // A folder that cannot be resolved leaves an empty path, and OpenWebFile and ResolveWebFile
    // then answer kResultNotFound.
    s.folder = e ? fs::path() : canonical;
    s.set = true;
}

const fs::path& WebFolder() { return Folder().folder; }

// Leaves the folder itself in use; it only makes the next SetUpWebFolder apply the setting again.
void ForgetWebFolder() {
    Folder().remembered.clear();
    Folder().set = false;
}

void SetUpWebFolder(bool creating) {
    WebFolderState& s = Folder();
    // A folder a method named stands over the setting.
    if (const std::string& chosen = TheWebCommandDefaults().webFolder; !chosen.empty()) {
        // Acts only while no folder is in place, so a folder already set is not exchanged here
        // even if another has been named since.
        if (s.folder.empty()) SetWebFolder(chosen);
        return;
    }
    const std::string& setting = TheWebSettings().webFolderPath;
    if (s.set && setting == s.remembered) return;
    s.remembered = setting;
    const WebServerHooks& h = GetWebServerHooks();
    const fs::path base = h.databaseFolder ? fs::path(h.databaseFolder()) : fs::current_path();
    if (setting.empty() || setting == "/") {
        SetWebFolder(base);
    } else {
        // A relative setting is taken from the database folder, or from the current directory when
        // no hook gives one.
        const fs::path wanted = setting[0] == '/' ? fs::path(setting) : base / setting;
        std::error_code e;
        // Only a plain name is created, directly in the base folder; a setting with a slash must
        // already exist.
        if (creating && setting.find('/') == std::string::npos && !fs::exists(wanted, e)) {
            fs::create_directory(wanted, e);
            std::string page;
            if (!e && HtmlResource(1, &page)) std::ofstream(wanted / "index.html", std::ios::binary) << page;
        }
        SetWebFolder(wanted);
    }
    // The early returns above keep calls that change nothing from emptying the cache.
    if (!creating) ThePageCache().Empty();
}

namespace {

// The URL path's components as walked: ".." and "__" climb, never above the
// web folder; false for a component no file can have.
bool WalkUrlPath(std::string_view urlPath, std::vector<std::string>* parts) {
    size_t i = 0;
    // "/a/../b//c.gif" is walked as a, back, b, an empty part and c.gif, which leaves b and c.gif.
    // The last part ends at the text's end, which puts i beyond it and stops the loop.
    while (i <= urlPath.size()) {
        size_t e = urlPath.find('/', i);
        if (e == std::string_view::npos) e = urlPath.size();
        const std::string_view part = urlPath.substr(i, e - i);
        i = e + 1;
        if (part.empty() || part == ".") continue;
        // A NUL would cut the name short when it is passed to the system as a C string.
        if (part.find('\0') != std::string_view::npos || part.find('\\') != std::string_view::npos) return false;
        if (part == ".." || part == "__") {
            // At the top there is nothing to drop, so "/../../x" is simply "x".
            if (!parts->empty()) parts->pop_back();
            continue;
        }
        // 255 bytes is the usual Linux limit for one file name.
        if (part.size() > 255) return false;
        parts->emplace_back(part);
    }
    // A path such as "/" or "/a/.." names no file.
    return !parts->empty();
}

// There is no leading slash: an absolute path would be refused under RESOLVE_BENEATH. The result
// is also the key of the kept files.
std::string JoinParts(const std::vector<std::string>& parts) {
    std::string joined;
    for (const std::string& part : parts) {
        if (!joined.empty()) joined.push_back('/');
        joined.append(part);
    }
    return joined;
}

// The web folder held open, so that a file is opened beneath it in one call.
int WebFolderDescriptor() {
    WebFolderState& s = Folder();
    if (s.folder.empty()) return -1;
    if (s.descriptor < 0 || s.descriptorPath != s.folder) {
        if (s.descriptor >= 0) ::close(s.descriptor);
        s.opened.clear();
        // O_PATH gives a handle that serves as a starting point for other calls, not for reading.
        // After a failure the descriptor stays -1 and the next call tries again.
        s.descriptor = ::open(s.folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        s.descriptorPath = s.folder;
    }
    return s.descriptor;
}

// Opens relative beneath the web folder: the kernel refuses any escape,
// through ".." or a symbolic link leading out. -2 when the system cannot,
// or for a link it would not follow (an absolute one may still lead inside).
int OpenBeneath(const std::string& relative) {
    const int folder = WebFolderDescriptor();
    if (folder < 0) return -1;
    // Zeroed in full, since openat2 refuses a mode when no file is being created.
    open_how how{};
    // Without O_NONBLOCK, opening a named pipe would wait for a writer; OpenWebFile turns such
    // files away afterwards.
    how.flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    for (;;) {
        const long fd = ::syscall(SYS_openat2, folder, relative.c_str(), &how, sizeof how);
        if (fd >= 0) return int(fd);
        // EAGAIN comes when a rename or mount change during the walk kept the kernel from being
        // sure of the confinement; a new try may succeed.
        if (errno == EINTR || errno == EAGAIN) continue;
        return errno == ENOSYS || errno == EPERM || errno == EXDEV ? -2 : -1;
    }
}

}  // namespace

int16_t ResolveWebFile(std::string_view urlPath, fs::path* file) {
    const fs::path& root = WebFolder();
    if (root.empty()) return kResultNotFound;
    std::vector<std::string> parts;
    if (!WalkUrlPath(urlPath, &parts)) return kResultNotFound;
    fs::path candidate = root;
    for (const std::string& part : parts) candidate /= part;
    // The file as the system finds it, links followed: it must still lie
    // in the web folder (a sibling "web2" of "web" does not).
    std::error_code e;
    const fs::path real = fs::canonical(candidate, e);
    // Folders and other special files are refused here, and file is written only once all the
    // tests have passed.
    if (e || !Inside(real, root) || !fs::is_regular_file(real, e) || e) return kResultNotFound;
    *file = real;
    return 0;
}

// Runs when the last holder lets go, be it the list of kept files or a WebFile.
WebFile::OpenDescriptor::~OpenDescriptor() {
    if (fd >= 0) ::close(fd);
}

bool WebFile::ReadAll(std::string* data) const {
    data->clear();
    return AppendAll(data);
}

bool WebFile::AppendAll(std::string* data) const {
    const size_t start = data->size();
    data->resize(start + size_t(size_));
    size_t got = 0;
    while (got < size_t(size_)) {
        // Reading at a given offset leaves the descriptor's position alone, which matters because
        // several WebFile objects may share one descriptor.
        const ssize_t n = ::pread(Descriptor(), data->data() + start + got, size_t(size_) - got, off_t(got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // A failed read gives the caller's text back at its former length.
            data->resize(start);
            return false;
        }
        // The file has become shorter since it was opened. If size_ is 1000 and the end comes
        // after 600, the text keeps those 600 and the answer is still true.
        if (n == 0) break;
        got += size_t(n);
    }
    data->resize(start + got);
    return true;
}

namespace {

bool SameMoment(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// Used for kept and newly opened files alike, so an unchanged file has the same version either
// way.
WebFile::Version VersionOf(dev_t device, ino_t inode, off_t size, const timespec& modified, const timespec& changed) {
    return WebFile::Version{uint64_t(device), uint64_t(inode), int64_t(size), int64_t(modified.tv_sec),
                            int64_t(modified.tv_nsec), int64_t(changed.tv_sec), int64_t(changed.tv_nsec)};
}

// The path names the very file that was opened through it, unchanged: the
// same inode (reached by the confined open then, so inside the web folder),
// size and dates.
bool StillTheSame(int folder, const std::string& relative, const OpenedFile& o) {
    struct stat st {};
    // Links are followed here, so the comparison is with the file a link leads to now.
    return ::fstatat(folder, relative.c_str(), &st, 0) == 0 && st.st_dev == o.device && st.st_ino == o.inode &&
           st.st_size == o.size && SameMoment(st.st_mtim, o.modified) && SameMoment(st.st_ctim, o.changed);
}

// Makes room before storing by dropping the entry unused for longest. OpenWebFile has already
// erased an outdated entry of the same name, so replacing one costs no other its place.
void KeepOpened(WebFolderState& s, const std::string& relative, const OpenedFile& o) {
    if (s.opened.size() >= kMostOpenedFiles) {
        auto oldest = s.opened.begin();
        for (auto it = s.opened.begin(); it != s.opened.end(); ++it)
            if (it->second.lastUse < oldest->second.lastUse) oldest = it;
        s.opened.erase(oldest);
    }
    s.opened[relative] = o;
}

}  // namespace

int16_t OpenWebFile(std::string_view urlPath, WebFile* file) {
    std::vector<std::string> parts;
    if (WebFolder().empty() || !WalkUrlPath(urlPath, &parts)) return kResultNotFound;
    const std::string relative = JoinParts(parts);
    WebFolderState& s = Folder();
    // Has to come before the search: when the folder has changed, this call clears the kept files.
    const int folder = WebFolderDescriptor();
    if (const auto it = s.opened.find(relative); it != s.opened.end()) {
        if (folder >= 0 && StillTheSame(folder, relative, it->second)) {
            OpenedFile& o = it->second;
            o.lastUse = ++s.uses;
            file->descriptor_ = o.descriptor;
            file->name_ = relative;
            file->size_ = int64_t(o.size);
            file->modified_ = o.modified.tv_sec;
            file->version_ = VersionOf(o.device, o.inode, o.size, o.modified, o.changed);
            return 0;
        }
        // The name now leads to another or a changed file, so it is opened afresh below.
        s.opened.erase(it);
    }
    int fd = OpenBeneath(relative);
    if (fd == -2) {
        // No confined open on this system: the path is checked, then opened.
        fs::path real;
        if (ResolveWebFile(relative, &real) != 0) return kResultNotFound;
        fd = ::open(real.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    }
    if (fd < 0) return kResultNotFound;
    // Owned from here on, so the refusal below also closes it.
    auto descriptor = std::make_shared<const WebFile::OpenDescriptor>(fd);
    struct stat st {};
    // Asked of the open descriptor, not of the name, so the type, size and dates are those of the
    // file that will be read. A directory can be opened for reading and is refused here.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return kResultNotFound;
    file->descriptor_ = descriptor;
    file->name_ = relative;
    file->size_ = int64_t(st.st_size);
    file->modified_ = st.st_mtime;
    file->version_ = VersionOf(st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim);
    // Without the folder's descriptor StillTheSame could not check the entry later, so it is not
    // kept.
    if (folder >= 0)
        KeepOpened(s, relative, OpenedFile{descriptor, st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim, ++s.uses});
    return 0;
}

}  // namespace web
