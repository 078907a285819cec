// q7pyr, the CUPS backend of the print-to-document queues: the scheduler
// runs it for every job of a queue whose device is "q7pyr:/<slot>", with
// the job as a PDF; it writes the job into the slot's folder in each of
// the queue's formats as its save options say (folder, formats, colour
// depths, document name, multi-page, resolution), read from the queue
// itself, never from the job's options, so that no one who prints can
// choose where the files go. It writes only inside that folder, 0600.
// While the queue merges (its "merge" option holds the merge's token), each
// job after the first is added to the files the merge wrote: a PDF or
// multi-page TIFF gains its pages, a format written a page a file goes on
// numbering them.
//
//   q7pyr                                    list the device kind
//   q7pyr job user title copies options [file]
#include <cups/backend.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "plugins/papyrel/backend/QueueOptions.h"
#include "plugins/papyrel/backend/RenderModule.h"
#include "plugins/papyrel/backend/WrittenFormats.h"

#if defined(__SANITIZE_ADDRESS__)
// fontconfig, which poppler and cairo use for the pages' fonts, keeps
// one-time allocations past exit; they are the library's, not ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
#endif

namespace {

int Fail(const char* why) {
    std::fprintf(stderr, "ERROR: %s\n", why);
    return CUPS_BACKEND_FAILED;
}

// An absolute folder ending with "/", without "..", that is a directory
// and not a link.
bool IsUsableFolder(const std::string& folder) {
    if (folder.size() < 2 || folder.front() != '/' || folder.back() != '/') return false;
    if (folder.find("/../") != std::string::npos || folder.find("/./") != std::string::npos) return false;
    struct stat st {};
    const std::string bare = folder.substr(0, folder.size() - 1);
    return lstat(bare.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsPlainName(const std::string& name) {
    if (name.empty() || name == "." || name == ".." || name.size() > 200) return false;
    for (const char c : name)
        if (c == '/' || c == '\\' || uint8_t(c) < 0x20) return false;
    return true;
}

std::vector<int> NumbersOf(const std::string& list) {
    std::vector<int> numbers;
    std::stringstream in(list);
    for (std::string item; std::getline(in, item, ',');)
        if (!item.empty()) numbers.push_back(std::atoi(item.c_str()));
    return numbers;
}

// Writes the bytes to the path through a new file beside it, so that a
// reader never sees half a document and no link is followed.
bool WriteFile(const std::string& folder, const std::string& path, const q7pyr::Bytes& bytes) {
    std::string temporary = folder + ".q7pyr-XXXXXX";
    const int fd = mkstemp(temporary.data());
    if (fd < 0) return false;
    bool ok = fchmod(fd, 0600) == 0;
    for (size_t at = 0; ok && at < bytes.size();) {
        const ssize_t n = write(fd, bytes.data() + at, bytes.size() - at);
        if (n <= 0)
            ok = false;
        else
            at += size_t(n);
    }
    ok = fsync(fd) == 0 && ok;
    ok = close(fd) == 0 && ok;
    if (ok) ok = rename(temporary.c_str(), path.c_str()) == 0;
    if (!ok) unlink(temporary.c_str());
    return ok;
}

// A merge's token: 16 hexadecimal digits; anything else means no merge.
bool IsMergeToken(const std::string& token) {
    if (token.size() != 16) return false;
    for (const char c : token)
        if (!std::isxdigit(uint8_t(c))) return false;
    return true;
}

// What the merge under way wrote so far, kept in the folder as
// ".q7pyr-merge": its token, the document name and the pages written.
struct MergeState {
    std::string token, name;
    int pages = 0;
};

std::string MergeStatePath(const std::string& folder) { return folder + ".q7pyr-merge"; }

// The whole of a regular file of the folder, not through a link; false
// when it is missing or is something else.
bool ReadFile(const std::string& path, q7pyr::Bytes* bytes) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    struct stat st {};
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    bytes->clear();
    char buffer[65536];
    for (ssize_t n; ok && (n = read(fd, buffer, sizeof buffer)) != 0;) {
        if (n < 0) ok = false;
        else bytes->insert(bytes->end(), buffer, buffer + n);
    }
    close(fd);
    return ok;
}

MergeState ReadMergeState(const std::string& folder) {
    MergeState state;
    q7pyr::Bytes bytes;
    if (!ReadFile(MergeStatePath(folder), &bytes)) return state;
    std::stringstream in(std::string(bytes.begin(), bytes.end()));
    std::string pages;
    if (!std::getline(in, state.token) || !std::getline(in, state.name) || !std::getline(in, pages)) return {};
    state.pages = std::max(0, std::atoi(pages.c_str()));
    return state;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 1) {
        std::puts("direct q7pyr \"Unknown\" \"Q7 print-to-document\"");
        return CUPS_BACKEND_OK;
    }
    if (argc != 6 && argc != 7) return Fail("usage: q7pyr job user title copies options [file]");
    const char* printer = std::getenv("PRINTER");
    if (printer == nullptr) return Fail("no queue named");
    // The scheduler names its own address; without one, the local port.
    const char* server = std::getenv("CUPS_SERVER");
    std::map<std::string, std::string> options;
    if (!q7pyr::ReadQueueOptions(server ? server : "localhost", printer, &options))
        return Fail("the queue's options cannot be read from the scheduler");
    const auto option = [&](const char* key) {
        const auto it = options.find(key);
        return it == options.end() ? std::string() : it->second;
    };
    const std::string folder = option("folder"), name = option("name");
    if (!IsUsableFolder(folder)) return Fail("the queue's folder is not usable");
    if (!IsPlainName(name)) return Fail("the queue's document name is not a plain name");
    const std::vector<int> formats = NumbersOf(option("formats"));
    if (formats.empty()) return Fail("the queue has no formats");

    std::vector<char> job;
    {
        const int fd = argc == 7 ? open(argv[6], O_RDONLY | O_CLOEXEC) : 0;
        if (fd < 0) return Fail("the job cannot be read");
        char buffer[65536];
        for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) job.insert(job.end(), buffer, buffer + n);
        if (fd != 0) close(fd);
    }
    if (job.size() < 5 || std::memcmp(job.data(), "%PDF-", 5) != 0) return Fail("the job is not a PDF");

    const std::vector<int> depths = NumbersOf(option("depths"));
    const bool multiPage = option("multipage") == "1";
    int dpi = std::atoi(option("resolution").c_str());
    if (dpi < 50 || dpi > 1600) dpi = 300;
    // A job of a merge under way that already wrote goes on after what it
    // wrote; the first job of a merge starts it.
    const std::string token = option("merge");
    const bool merging = IsMergeToken(token);
    const MergeState earlier = merging ? ReadMergeState(folder) : MergeState();
    const int before = earlier.token == token && earlier.name == name ? earlier.pages : 0;
    // A PDF goes as it came; anything else needs the format module.
    std::string why;
    const q7pyr::RenderCalls* render = nullptr;
    const auto needRender = [&]() {
        if (render == nullptr) render = q7pyr::LoadRender(&why);
        return render != nullptr;
    };
    std::set<std::string> extensions;
    for (size_t i = 0; i < formats.size(); ++i) {
        q7pyr::Output output;
        const int depth = i < depths.size() ? depths[i] : 0;
        if (q7pyr::IsPdfFormat(formats[i])) {
            output.extension = "pdf";
            output.files.push_back(job);
        } else if (!needRender()) {
            return Fail(why.c_str());
        } else if (!render->render(job, formats[i], dpi, depth, multiPage, &output)) {
            return Fail("the job cannot be written in a format of the queue");
        }
        // A second format of one extension gets "_" and its identifier; the
        // pages of a format written a page a file, after the first, their
        // number.
        const bool repeated = !extensions.insert(output.extension).second;
        std::string stem = folder + name;
        if (repeated) stem.append("_").append(std::to_string(formats[i]));
        if (before > 0 && q7pyr::HoldsAllPages(formats[i], multiPage)) {
            const std::string path = stem + "." + output.extension;
            q7pyr::Bytes file, merged;
            if (ReadFile(path, &file)) {
                if (!needRender()) return Fail(why.c_str());
                const bool added = output.extension == "pdf" ? render->mergePdf(file, output.files.at(0), &merged)
                                                             : render->appendTiff(job, formats[i], dpi, depth, &file);
                if (!added) return Fail("the job cannot be added to the merged document");
                output.files.at(0) = std::move(output.extension == "pdf" ? merged : file);
            }
            if (!WriteFile(folder, path, output.files.at(0))) return Fail("the document cannot be written");
            continue;
        }
        const int first = q7pyr::HoldsAllPages(formats[i], multiPage) ? 0 : before;
        for (size_t page = 0; page < output.files.size(); ++page) {
            char number[32] = "";
            if (first + int(page) > 0) std::snprintf(number, sizeof number, "_%03d", first + int(page) + 1);
            if (!WriteFile(folder, stem + number + "." + output.extension, output.files[page]))
                return Fail("the document cannot be written");
        }
    }
    if (merging) {
        if (!needRender()) return Fail(why.c_str());
        const std::string state = token + "\n" + name + "\n" + std::to_string(before + render->pageCount(job)) + "\n";
        if (!WriteFile(folder, MergeStatePath(folder), q7pyr::Bytes(state.begin(), state.end())))
            return Fail("the merge cannot be recorded");
    }
    return CUPS_BACKEND_OK;
}
