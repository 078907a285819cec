// Pictures exported to files and picture files chosen (see PictureFiles.h).
#include "ui/pictures/PictureFiles.h"

#include <new>
#include <string>
#include <utility>
#include <vector>

#include "platform/media/MediaImage.h"
#include "platform/media/MediaLayer.h"
#include "platform/toolbox/FileManager.h"
#include "toolbox/files/VFile.h"
#include "toolbox/strings/VUniString.h"
#include "toolbox/system/VFileDialogs.h"
#include "ui/pictures/VImageData.h"

namespace {

// The components' file extensions as dialog patterns ("*.jpg"), lower case.
std::string PatternOf(const media::ComponentInfo& c) {
    std::string ext;
    // Reads the four-character code from its high byte down, dropping spaces and NULs and lowering
    // A to Z: 'JPG ' gives "*.jpg".
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char ch = char(uint8_t(c.extension >> shift));
        if (ch != ' ' && ch != 0) ext.push_back(char(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch));
    }
    return ext.empty() ? std::string() : "*." + ext;
}

// Label, NUL, patterns, NUL per component; one more NUL at the end.
std::string FilterOf(const std::vector<media::ComponentInfo>& components) {
    std::string filter;
    for (const media::ComponentInfo& c : components) {
        // A component without an extension still gets an entry, because the dialog's answer is
        // used as an index into this same list.
        const std::string pattern = PatternOf(c).empty() ? std::string("*.*") : PatternOf(c);
        filter += c.name + " (" + pattern + ")";
        filter.push_back('\0');
        filter += pattern;
        filter.push_back('\0');
    }
    filter.push_back('\0');
    return filter;
}

VFile* NewFileOfPath(const std::string& path) {
    VStr<255> text;
    text.FromCString(path.c_str(), kCharSetUTF8);
    return new (std::nothrow) VFile(text, kTypeUnknown);
}

int32_t WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    VText text;
    text.SetFromChars(path.data(), 0, int32_t(path.size()), kCharSetUTF8, nullptr);
    VFile out(text);
    int16_t err = out.Create(true);
    // Creating may already leave the file writable; it is opened separately only when it does not.
    if (err == kFileNoErr && !out.IsWritable()) err = out.Open(kFileOpenWrite);
    if (err == kFileNoErr) err = out.Write(bytes.data(), int32_t(bytes.size()));
    // The file is closed even after a failure, but the close error is reported only when nothing
    // failed earlier.
    const int16_t closed = out.Close(false);
    return err != kFileNoErr ? err : closed;
}

}  // namespace

// Settles the path and subtype first, then encodes the whole file in memory, and touches the disk
// only once there are bytes to write.
int32_t ExportPictToFile(VFile* file, Handle picture, uint32_t subtype, bool, bool askUser, VFile** chosen) {
    const mac::HandleBytes bytes = mac::BytesOfHandle(picture);
    if (!bytes.data || bytes.size < kPictHeaderSize) return media::kMediaFailure;
    // The media layer reads pictures all big-endian.
    std::vector<uint8_t> pict;
    try {
        pict.assign(bytes.data, bytes.data + bytes.size);
    } catch (const std::bad_alloc&) {
        return mac::memFullErr;
    }
    for (int32_t i = 0; i < kPictHeaderSize; i += 2) std::swap(pict[size_t(i)], pict[size_t(i) + 1]);
    std::string path;
    if (askUser) {
        const std::vector<media::ComponentInfo> exporters = media::ListImageComponents(media::kExporterType);
        FileDialogRequest request;
        request.kind = FileDialogKind::kSave;
        request.flags = kSaveDialogFlags;
        request.filter = FilterOf(exporters);
        // Type numbers start at 1, so this preselects the first exporter, not the subtype passed
        // in.
        request.initialType = 1;
        const FileDialogAnswer answer = RunFileDialogRequest(request);
        if (!answer.accepted || answer.paths.empty()) {
            if (chosen) *chosen = NewFileOfPath(std::string());
            return kExportCancelled;
        }
        path = answer.paths.front();
        // The 1-based answer is turned into a list index: 3 picks exporters[2]. A number outside
        // the list leaves the caller's subtype in force.
        if (answer.typeIndex >= 1 && size_t(answer.typeIndex) <= exporters.size())
            subtype = exporters[size_t(answer.typeIndex - 1)].subType;
    } else {
        // The file is needed only when no dialog supplies the path.
        if (!file) return mac::paramErr;
        VText text;
        file->GetFullPath(text);
        // Leaves room for three UTF-8 bytes per unit of length plus the terminator: a length of 10
        // gets 31 bytes.
        std::vector<char> native(size_t(text.GetLength()) * 3 + 1, 0);
        text.ToCString(native.data(), int32_t(native.size()), kCharSetUTF8);
        path = native.data();
    }
    // Cut to the limit the path would name another file: refused.
    if (path.size() > size_t(kMostExportPathBytes)) return mac::bdNamErr;
    std::vector<uint8_t> out;
    if (!media::HasImageComponent(media::kExporterType, subtype)) return media::kMediaFailure;
    const int32_t exported = media::ExportPicture(subtype, pict, &out);
    // Success with no bytes is turned into a media failure, so an empty file is never written.
    if (exported != media::kMediaNoError || out.empty()) return exported != media::kMediaNoError ? exported : media::kMediaFailure;
    const int32_t written = WriteBytes(path, out);
    // After a failure other than a cancel, *chosen is left as it was, so the caller should set it
    // beforehand.
    if (written == 0 && askUser && chosen) *chosen = NewFileOfPath(path);
    return written;
}

VFile* ChoosePictureFile() {
    FileDialogRequest request;
    request.kind = FileDialogKind::kOpen;
    request.flags = kOpenDialogFlags;
    std::string patterns;
    for (const media::ComponentInfo& c : media::ListImageComponents(media::kImporterType)) {
        const std::string p = PatternOf(c);
        // All importers share one filter entry, so one without an extension can simply be left
        // out; the export filter has to keep its place.
        if (p.empty()) continue;
        if (!patterns.empty()) patterns += ";";
        patterns += p;
    }
    // With no patterns at all, the request goes out without a filter or an initial type.
    if (!patterns.empty()) {
        request.filter = "Pictures (" + patterns + ")";
        request.filter.push_back('\0');
        request.filter += patterns;
        request.filter.push_back('\0');
        // The second NUL in a row ends the list of filter entries.
        request.filter.push_back('\0');
        request.initialType = 1;
    }
    const FileDialogAnswer answer = RunFileDialogRequest(request);
    if (!answer.accepted || answer.paths.empty()) return nullptr;
    return NewFileOfPath(answer.paths.front());
}
