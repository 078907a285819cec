// Restoring a backup archive (see RestoreArchive.h).
#include "backup/restore/RestoreArchive.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "backup/names/ArchiveNames.h"
#include "engine/cache/RedoFile.h"
#include "platform/toolbox/Calendar.h"
#include "toolbox/files/VPath.h"
#include "toolbox/streams/archive/VFileFolderUnStream.h"

namespace backup {

namespace {

// One object for the whole process, built on first use, so hooks may be set or read during static
// initialisation too.
RestoreHooks& InstalledRestoreHooks() {
    static RestoreHooks hooks;
    return hooks;
}

VText PathText(const std::string& path) {
    VText text;
    NativeToPathText(path.c_str(), text);
    return text;
}

// A path that can't be converted comes back empty, which ExtractSegments then treats like a
// missing segment.
std::string RaNative(const VString& text) {
    char native[4096] = {};
    return PathTextToNative(text, native, int32_t(sizeof native)) ? std::string(native) : std::string();
}

// Never reports an error: a path that can't be examined counts as absent.
bool RaExists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

std::string RaFolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// The tag of segment n as the archive lists it, framed by "::".
std::string FramedSegmentTag(int32_t n) {
    // The number is padded with spaces, not zeros: segment 1 is "::Data-   1::" and segment 12
    // "::Data-  12::". The padding has to match the archive's names exactly, as the tag is
    // searched for as plain text.
    char text[24];
    std::snprintf(text, sizeof text, "::Data-%4d::", int(n));
    return text;
}

// The restored file of each segment, in the temporary folder; empty when
// an entry is missing.
std::vector<std::string> RestoredSegments(VFileFolderUnStream& reader, size_t count) {
    // Found by tag rather than by position, so the order of the archive's entries does not matter.
    // Names and local paths are parallel lists counted from 1, and the first name holding the tag
    // wins.
    std::vector<std::string> found(count);
    LangTextArray& names = reader.GetAllNames();
    LangTextArray& locals = reader.GetLocalPaths();
    for (size_t n = 0; n < count; ++n) {
        const std::string tag = FramedSegmentTag(int32_t(n + 1));
        for (int32_t i = 1; i <= names.GetCount() && i <= locals.GetCount(); ++i)
            if (RaNative(*names.GetElementPointer(i)).find(tag) != std::string::npos) {
                found[n] = RaNative(*locals.GetElementPointer(i));
                break;
            }
    }
    return found;
}

}  // namespace

std::string SetAsideName(const std::string& path) {
    const mac::DateTimeRecord d = mac::SecondsToDate(mac::CurrentSeconds());
    char stamp[48];
    std::snprintf(stamp, sizeof stamp, " %4d-%02d-%02d %02dh%02dm%02d", d.year, d.month, d.day, d.hour, d.minute,
                  d.second);
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    // A dot counts as the extension's only after the last slash; otherwise the stamp goes at the
    // end. So "/db/Shop.data" gets it before ".data", and "/db.old/Shop" after "Shop".
    const size_t at = dot != std::string::npos && (slash == std::string::npos || dot > slash) ? dot : path.size();
    std::string name = path.substr(0, at) + stamp + path.substr(at);
    // Two restores in one second keep both copies.
    for (int n = 2; RaExists(name) && n < 1000; ++n)
        name = path.substr(0, at) + stamp + "-" + std::to_string(n) + path.substr(at);
    return name;
}

namespace {

// Every segment's entry of the archive extracted and checked into a work
// folder beside the first segment; the restored files in segment order.
// 208 (nothing extracted) when an entry of a segment is missing.
int16_t ExtractSegments(const std::string& archivePath, size_t count, const std::string& work,
                        RestoreProgress progress, std::vector<std::string>* restored) {
    // The reader's steps build on one another: archive path, destination and naming hook come
    // before the catalogue is read, and the catalogue before the segments are looked up.
    VFileFolderUnStream reader;
    if (reader.SetArchivePath(PathText(archivePath)) != 0 || !RaExists(archivePath)) return kRestoreNoArchive;
    std::error_code ec;
    // Clears what an earlier attempt under the same process number may have left, so that no old
    // file is taken for a restored one.
    std::filesystem::remove_all(work, ec);
    VText folder = PathText(work);
    if (const int16_t error = reader.SetDestinationFolder(folder); error != 0) return error;
    if (progress) reader.SetProgressHook(progress);
    reader.SetNamingHook(ArchiveSegmentNamingHook);
    if (const int16_t error = reader.ReadCatalogue(); error != 0) return error;
    // Every segment must be there before anything is extracted.
    *restored = RestoredSegments(reader, count);
    for (const std::string& r : *restored)
        if (r.empty()) return kRestoreNoArchive;
    // The paths in restored were worked out from the catalogue, so their files are there only once
    // this returns 0. On any error the callers delete the work folder.
    return reader.Unpack();
}

// Lies beside the first segment so that the finished files can be renamed into place, which does
// not work across volumes. The process number keeps two processes restoring there apart.
std::string WorkFolderFor(const std::string& segment) {
    return RaFolderOf(segment) + "/.restoring-" + std::to_string(::getpid());
}

}  // namespace

int16_t RestoreSegmentsBeside(const std::string& archivePath, const std::vector<std::string>& segments,
                              const std::string& suffix, std::vector<std::string>* made, RestoreProgress progress) {
    if (segments.empty()) return kRestoreNoArchive;
    const std::string work = WorkFolderFor(segments[0]);
    std::vector<std::string> restored;
    std::error_code ec;
    // Nothing outside the work folder has been touched when this fails, so removing that folder
    // undoes the attempt.
    if (const int16_t error = ExtractSegments(archivePath, segments.size(), work, progress, &restored); error != 0) {
        std::filesystem::remove_all(work, ec);
        return error;
    }
    int16_t first = 0;
    for (size_t n = 0; n < segments.size(); ++n) {
        const std::string beside = segments[n] + suffix;
        std::filesystem::rename(restored[n], beside, ec);
        // System errors are returned negated, so ENOENT (2) becomes -2, apart from the positive
        // kRestoreNoArchive. The first one is kept and the loop goes on to the other segments.
        if (ec && first == 0) first = int16_t(-ec.value());
        if (!ec) {
            ::chmod(beside.c_str(), S_IRUSR | S_IWUSR);
            // Holds just the files really put in place, so after an error the caller knows which
            // ones exist. The list is added to, not cleared.
            if (made) made->push_back(beside);
        }
    }
    std::filesystem::remove_all(work, ec);
    return first;
}

int16_t RestoreSegmentsOver(const std::string& archivePath, const std::vector<std::string>& segments, bool deleteOld,
                            std::vector<std::string>* setAside, RestoreProgress progress, void (*beforeSwap)()) {
    if (segments.empty()) return kRestoreNoArchive;
    const std::string work = WorkFolderFor(segments[0]);
    std::vector<std::string> restored;
    std::error_code ec;
    if (const int16_t error = ExtractSegments(archivePath, segments.size(), work, progress, &restored); error != 0) {
        std::filesystem::remove_all(work, ec);
        return error;
    }
    // Called once every segment is extracted and before the first existing file is moved or
    // deleted; a failed extraction never gets here.
    if (beforeSwap) beforeSwap();
    int16_t first = 0;
    // Keeps the first error: later ones may merely follow from it, and a later success does not
    // wipe it out.
    auto note = [&first](int16_t e) {
        if (first == 0) first = e;
    };
    for (size_t n = 0; n < segments.size(); ++n) {
        if (RaExists(segments[n])) {
            if (deleteOld) {
                if (!std::filesystem::remove(segments[n], ec)) note(int16_t(-ec.value()));
            } else {
                // The name is chosen just before the rename because SetAsideName looks at which
                // files exist at that moment.
                const std::string aside = SetAsideName(segments[n]);
                std::filesystem::rename(segments[n], aside, ec);
                if (ec) note(int16_t(-ec.value()));
                else if (setAside) setAside->push_back(aside);
            }
        }
        std::filesystem::rename(restored[n], segments[n], ec);
        if (ec) note(int16_t(-ec.value()));
        ::chmod(segments[n].c_str(), S_IRUSR | S_IWUSR);
    }
    // The redo file held another generation's flushes.
    const std::string redo = RedoFilePathFor(segments[0]);
    // Done whatever deleteOld says: the redo file is renamed, not deleted, and listed in setAside.
    // Left under its name it would be taken as belonging to the restored first segment, from whose
    // path its name is derived.
    if (RaExists(redo)) {
        const std::string aside = SetAsideName(redo);
        std::filesystem::rename(redo, aside, ec);
        if (ec) note(int16_t(-ec.value()));
        else if (setAside) setAside->push_back(aside);
    }
    // Reuses ec, but the result is already held in first, so trouble with the cleanup does not
    // change what is returned.
    std::filesystem::remove_all(work, ec);
    return first;
}

// Replaces the whole set: a hook left null in the new one is no longer called.
void SetRestoreHooks(const RestoreHooks& hooks) { InstalledRestoreHooks() = hooks; }
const RestoreHooks& GetRestoreHooks() { return InstalledRestoreHooks(); }

std::string DefaultRestoreFolder(const std::string& archivePath) {
    const size_t slash = archivePath.find_last_of('/');
    const size_t dot = archivePath.find_last_of('.');
    // The dot has to follow at least one character of the name: "/b/Shop[0008].QBK" gives
    // "/b/Shop[0008]-Restore", while "/b/.QBK" keeps its whole name and gives "/b/.QBK-Restore".
    const bool extension = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
    return (extension ? archivePath.substr(0, dot) : archivePath) + "-Restore";
}

int16_t RestoreArchiveInto(const std::string& archivePath, const std::string& folder, RestoreProgress progress) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    // This test decides, not the creation above it: a folder that already exists is accepted, and
    // its contents are not cleared first.
    if (!std::filesystem::is_directory(folder, ec)) return kRestoreNoArchive;
    VFileFolderUnStream unpacker;
    if (const int16_t error = unpacker.SetArchivePath(PathText(archivePath)); error != 0) return error;
    VText target = PathText(folder);
    if (const int16_t error = unpacker.SetDestinationFolder(target); error != 0) return error;
    if (progress) unpacker.SetProgressHook(progress);
    unpacker.SetNamingHook(ArchiveSegmentNamingHook);
    return unpacker.Restore();
}

int16_t RestoreArchive(const std::string& archivePath, std::string* destination) {
    std::string folder = DefaultRestoreFolder(archivePath);
    // The hook gets the default folder and may change it; without a hook the default is used. A
    // refusal returns before any folder is created.
    if (const auto choose = InstalledRestoreHooks().chooseDestination; choose && !choose(&folder))
        return kRestoreCancelled;
    const int16_t error = RestoreArchiveInto(archivePath, folder, nullptr);
    // Set on success only, so after a cancel or an error the caller's string is as it was. The
    // pointer must not be null.
    if (error == 0) *destination = folder;
    return error;
}

}  // namespace backup
