// Archive names (see ArchiveNames.h).
#include "backup/names/ArchiveNames.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "toolbox/strings/VString.h"

namespace backup {

namespace {

// A log archive's segment marker.
constexpr std::string_view kLogSegmentMarker = "-S";

// Goes through unsigned char because tolower is undefined for a negative char value, which bytes
// above 127 can be. DeleteArchiveSet lowers both its prefixes and the folder's names this way, so
// the two sides compare alike.
std::string NameLowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// Four digits are the least written, not the most: 7 gives "0007" and 12345 gives "12345". Whoever
// matches such a number by prefix therefore has to look at the character that follows it.
std::string NameFourDigits(int32_t n) {
    char text[16];
    std::snprintf(text, sizeof text, "%04d", int(n));
    return text;
}

// The length is tested first: for a text shorter than end the subtraction would wrap round and
// compare would throw out_of_range.
bool NameEndsWith(const std::string& text, std::string_view end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// name (lowered) is prefix (lowered, ending with the set's digits), then
// "]" or "-" and anything, then the extension.
bool NameNamesSetFile(const std::string& name, const std::string& prefix, std::string_view extension) {
    // Strictly longer, so that at least one character lies between prefix and extension and the
    // read of name[prefix.size()] below is in range and not the extension's dot.
    if (name.size() <= prefix.size() + extension.size()) return false;
    if (name.compare(0, prefix.size(), prefix) != 0 || !NameEndsWith(name, extension)) return false;
    // This character ends the set number. With the prefix "shop[1000", the name "shop[10000].qbk"
    // goes on with "0" and is refused, while "shop[1000].qbk" and "shop[1000-0002].qbk" match.
    const char next = name[prefix.size()];
    return next == ']' || next == '-';
}

// An empty destination stays empty instead of becoming "/", so names built from it are relative to
// the current directory.
std::string NameFolder(const BackupSettings& settings) {
    std::string folder = settings.destinationFolder;
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder;
}

}  // namespace

// Looks at the whole string, so a caller passes a name without folder: in "/data.d/Shop" the dot
// found would be the folder's.
void RemoveExtension(std::string& name) {
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos) name.erase(dot);
}

// The folder is cut off before the extension, which keeps a dot in a folder's name out of play:
// "/data.d/Shop" gives "Shop".
std::string ArchiveBaseName(const std::string& dataFilePath) {
    const size_t slash = dataFilePath.rfind('/');
    std::string name = slash == std::string::npos ? dataFilePath : dataFilePath.substr(slash + 1);
    RemoveExtension(name);
    return name;
}

std::string SetNumberText(int32_t n) { return "[" + NameFourDigits(n) + "]"; }
std::string SetAndPartText(int32_t set, int32_t part) { return "[" + NameFourDigits(set) + "-" + NameFourDigits(part) + "]"; }

// The number is one past the current set, which is not changed here: with currentBackupSet 7 the
// name ends in "[0008].QBK". DeleteFailedArchives uses the same + 1 to find that archive again.
std::string MakeArchiveName(const BackupSettings& settings, const std::string& dataFilePath) {
    return NameFolder(settings) + ArchiveBaseName(dataFilePath) + SetNumberText(settings.currentBackupSet + 1) +
           kArchiveExtension;
}

// With set 7, part 1 gives "Base[0007].QBL" and part 3 "Base[0007-0003].QBL" in the destination
// folder; as a log file's name, part 1 gives "Base[0007-0001].Q7L".
std::string MakeLogArchiveName(const BackupSettings& settings, const std::string& dataFilePath, int32_t logPart,
                               bool logFileName) {
    const std::string base = ArchiveBaseName(dataFilePath);
    const int32_t set = settings.currentBackupSet;
    if (logFileName) return base + SetAndPartText(set, logPart) + kLogFileExtension;
    const std::string number = logPart == 1 ? SetNumberText(set) : SetAndPartText(set, logPart);
    return NameFolder(settings) + base + number + kLogArchiveExtension;
}

int32_t DeleteArchiveSet(const BackupSettings& settings, const std::string& dataFilePath, int32_t n,
                         std::vector<std::string>* deletedArchives, std::vector<std::string>* deletedLogArchives) {
    if (deletedArchives) deletedArchives->clear();
    if (deletedLogArchives) deletedLogArchives->clear();
    const std::string base = NameLowered(ArchiveBaseName(dataFilePath));
    // The prefixes stop before the closing bracket, so one prefix covers the plain name as well as
    // those with a part or segment suffix.
    const std::string archivePrefix = base + "[" + NameFourDigits(n);
    const std::string logPrefix = base + "[" + NameFourDigits(n - 1);
    const std::string folder = NameFolder(settings);
    // NameFolder's empty result means the current directory, which opendir has to be given as ".".
    // A folder that can't be opened counts as nothing to delete: the result is 0 and the lists
    // stay empty.
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (dir == nullptr) return 0;
    // The names are gathered before any file is deleted, since whether readdir still returns
    // entries correctly placed while the folder changes is not something to build on.
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) names.emplace_back(entry->d_name);
    ::closedir(dir);
    for (const std::string& name : names) {
        const std::string path = folder + name;
        struct stat info {};
        // lstat does not follow links, so a symbolic link with a matching name is passed over, as
        // are folders.
        if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
        const std::string lowered = NameLowered(name);
        if (deletedArchives && NameNamesSetFile(lowered, archivePrefix, ".qbk")) {
            // A file that could not be deleted is left out of the list, and the loop goes on; the
            // lists, not the return value, tell what is gone.
            if (::unlink(path.c_str()) == 0) deletedArchives->push_back(lowered);
            continue;
        }
        if (deletedLogArchives && NameNamesSetFile(lowered, logPrefix, ".qbl")) {
            if (::unlink(path.c_str()) == 0) deletedLogArchives->push_back(lowered);
        }
    }
    return 0;
}

// With currentBackupSet 7 and setNumber 3 this is set 5: the main archives numbered 5 and the log
// archives numbered 4.
int32_t DeleteOldestKeptSet(const BackupSettings& settings, const std::string& dataFilePath,
                            std::vector<std::string>* deletedArchives, std::vector<std::string>* deletedLogArchives) {
    return DeleteArchiveSet(settings, dataFilePath, settings.currentBackupSet - settings.setNumber + 1,
                            deletedArchives, deletedLogArchives);
}

// Takes the set that MakeArchiveName would name next. With currentBackupSet 7 these are the main
// archives numbered 8 and the log archives numbered 7, the number MakeLogArchiveName gives.
int32_t DeleteFailedArchives(const BackupSettings& settings, const std::string& dataFilePath,
                             std::vector<std::string>* deletedArchives, std::vector<std::string>* deletedLogArchives) {
    return DeleteArchiveSet(settings, dataFilePath, settings.currentBackupSet + 1, deletedArchives,
                            deletedLogArchives);
}

void MakeSegmentName(std::string& first, const std::string& firstSegmented, const std::string& tail,
                     std::string& out, int32_t part, bool segmented) {
    // The extension alone decides between the two markers, ignoring case, so tail has to be right
    // even for part 0, where it is not added to any name.
    const bool logArchive = NameLowered(tail) == NameLowered(kLogArchiveExtension);
    const std::string marker = logArchive ? std::string(kLogSegmentMarker) : std::string("-");
    // Counts on the name ending with its closing bracket: "Base[0005]" with "-0002" gives
    // "Base[0005-0002]". The empty case is apart because back() needs a character.
    auto insertBeforeLast = [](const std::string& name, const std::string& piece) {
        if (name.empty()) return piece;
        return name.substr(0, name.size() - 1) + piece + name.back();
    };
    if (part == 0) {
        // Only a segment suffix goes: "-S" and digits for a log archive,
        // "-" and digits after the set for a main archive.
        const size_t close = first.rfind(']');
        // Both brackets have to lie after the last slash; otherwise a folder named with brackets
        // would be changed instead of the file.
        const size_t slash = first.rfind('/');
        if (close == std::string::npos || (slash != std::string::npos && slash > close)) return;
        const size_t open = first.rfind('[', close);
        if (open == std::string::npos || (slash != std::string::npos && slash > open)) return;
        const std::string inside = first.substr(open + 1, close - open - 1);
        size_t cut = std::string::npos;
        if (logArchive) {
            cut = inside.rfind(kLogSegmentMarker);
        } else {
            cut = inside.rfind('-');
        }
        if (cut == std::string::npos) return;
        // Erases from the marker up to the bracket, which stays. "Base[0005-0003]" becomes
        // "Base[0005]" for a main archive, and "Base[0004-0002-S0003]" becomes "Base[0004-0002]"
        // for a log archive, its part number kept.
        first.erase(open + 1 + cut, close - open - 1 - cut);
        return;
    }
    if (part == 1) {
        out = segmented ? insertBeforeLast(firstSegmented, marker + "0001") + tail : first + tail;
        return;
    }
    out = insertBeforeLast(first, marker + NameFourDigits(part)) + tail;
}

namespace {

// Room for four bytes a character, the most UTF-8 needs, and the terminator; the text is then cut
// at its first zero byte.
std::string NamesUtf8(const VString& text) {
    std::string out(size_t(text.GetLength()) * 4 + 1, '\0');
    text.ToCString(out.data(), int32_t(out.size()), kCharSetUTF8);
    out.resize(std::char_traits<char>::length(out.c_str()));
    return out;
}

void NamesSet(VString& text, const std::string& value) { text.FromCString(value.c_str(), kCharSetUTF8); }

}  // namespace

int16_t ArchiveSegmentNamingHook(VString& basePath, VString& baseName, VString& extension, VString& out,
                                 int32_t segmentNumber, bool nameOnly) {
    const std::string tail = NamesUtf8(extension);
    // Both texts are rewritten in place and out is left alone; in the other case out is written
    // and the two texts are only read.
    if (segmentNumber <= 0) {
        for (VString* text : {&basePath, &baseName}) {
            std::string name = NamesUtf8(*text), unused;
            MakeSegmentName(name, name, tail, unused, 0, false);
            NamesSet(*text, name);
        }
        return 0;
    }
    std::string first = NamesUtf8(nameOnly ? baseName : basePath), name;
    MakeSegmentName(first, first, tail, name, segmentNumber, true);
    NamesSet(out, name);
    return 0;
}

// Compares case exactly, unlike the matching in DeleteArchiveSet: "Shop[0008].qbk" is not taken
// for an archive here.
bool IsArchiveName(const std::string& path) { return NameEndsWith(path, kArchiveExtension); }

}  // namespace backup
