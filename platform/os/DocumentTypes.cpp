// The shared-mime-info package and the desktop entry of the document types.
#include "platform/os/DocumentTypes.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>

#include "platform/os/FileTransfer.h"
#include "platform/os/Process.h"

namespace os {

namespace {

// Turns a list of document types into a MIME package and, if a type opens with the program, a
// desktop entry, then runs the cache tool over the MIME folder. The MIME name derived from a type
// goes into both files, and this shared name ties the entry to the types. The folders are made
// before the files that go in them, and the first error there ends the work.
constexpr const char* kPackageName = "q7-documents.xml";
constexpr const char* kDesktopEntryName = "q7-server.desktop";
// The full path keeps PATH from deciding which tool is run.
constexpr const char* kMimeCacheTool = "/usr/bin/update-mime-database";

// Each input character is handled once and the output is not read again, so the ampersand that
// begins an entity is not escaped in turn. Bytes from 0x80 up pass unchanged, which keeps UTF-8
// text whole.
std::string MimeXmlEscaped(const std::string& text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            default:
                // Control characters have no place in an XML 1.0 document.
                if (static_cast<unsigned char>(c) >= 0x20 || c == '\t') out += c;
        }
    }
    return out;
}

// A desktop-entry string value: no line breaks, backslashes doubled.
std::string EntryValue(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n' || c == '\r')
            out += ' ';
        else
            out += c;
    }
    return out;
}

// The program as the one quoted argument of an Exec key: the characters the
// key reserves are escaped, then the whole is a string value.
std::string ExecArgument(const std::string& path) {
    // Two layers of escaping apply in this order: a '$' gets one backslash from the quoting, which
    // EntryValue then doubles, and a backslash in the path ends up as four.
    std::string quoted = "\"";
    for (const char c : path) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        // A single percent sign would begin a field code such as %f, so it is doubled.
        if (c == '%') quoted += '%';
        quoted += c;
    }
    quoted += '"';
    return EntryValue(quoted);
}

int32_t MakeDataFolders(const std::string& path) {
    // Each prefix ending at a slash or at the end is made in turn: "/a/b" tries "/a", then "/a/b".
    // Starting at 1 skips the leading slash.
    for (size_t p = 1; p <= path.size(); ++p) {
        if (p != path.size() && path[p] != '/') continue;
        const std::string part = path.substr(0, p);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return errno;
    }
    // mkdir answers EEXIST for a plain file too, so only this check tells that the path is a
    // folder.
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

int32_t WriteDataText(const std::string& path, const std::string& text) {
    return WriteFileAtomically(path.c_str(), text.data(), text.size(), 0644);
}

}  // namespace

std::string MimeTypeOf(const DocumentType& type) {
    std::string name;
    for (const char c : type.typeName) {
        const unsigned char u = static_cast<unsigned char>(c);
        // "Q7.Database" gives "application/x-q7-q7.database". A ';' becomes '-', so no name can
        // split the MimeType list of the desktop entry.
        name += std::isalnum(u) ? char(std::tolower(u)) : (c == '.' || c == '+') ? c : '-';
    }
    return "application/x-q7-" + (name.empty() ? std::string("document") : name);
}

int32_t WriteDocumentTypes(const std::string& dataFolder, const std::string& programPath,
                           const std::vector<DocumentType>& types) {
    // A relative folder would depend on the working directory of the process.
    if (dataFolder.empty() || dataFolder[0] != '/') return EINVAL;
    const std::string packages = dataFolder + "/mime/packages";
    if (int32_t e = MakeDataFolders(packages); e != 0) return e;

    std::string package =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n";
    std::string opened;
    for (const DocumentType& type : types) {
        const std::string mime = MimeTypeOf(type);
        package += "  <mime-type type=\"" + MimeXmlEscaped(mime) + "\">\n    <comment>" +
                   MimeXmlEscaped(type.description) + "</comment>\n    <glob pattern=\"*" +
                   MimeXmlEscaped(type.extension) + "\"/>\n  </mime-type>\n";
        if (type.opensWithProgram) opened += mime + ";";
    }
    package += "</mime-info>\n";
    if (int32_t e = WriteDataText(packages + "/" + kPackageName, package); e != 0) return e;

    if (!opened.empty()) {
        const std::string applications = dataFolder + "/applications";
        if (int32_t e = MakeDataFolders(applications); e != 0) return e;
        // The %f stands outside the quoted program, because the launcher replaces it with the file
        // to open.
        const std::string entry =
            "[Desktop Entry]\nType=Application\nName=Q7 Server\nExec=" + ExecArgument(programPath) +
            " %f\nMimeType=" + opened + "\nNoDisplay=true\nTerminal=false\n";
        if (int32_t e = WriteDataText(applications + "/" + kDesktopEntryName, entry); e != 0) return e;
    }

    // Both texts are in place by now, so a tool that is absent, cannot start or fails does not
    // change the answer.
    if (::access(kMimeCacheTool, X_OK) == 0) {
        SpawnRequest request;
        request.argv = {kMimeCacheTool, dataFolder + "/mime"};
        ChildProcess child;
        if (SpawnProcess(request, &child) == 0) {
            int32_t code = 0;
            WaitProcess(child.pid, &code);
        }
    }
    return 0;
}

}  // namespace os
