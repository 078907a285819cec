// The program's document types on a desktop: a shared-mime-info package
// that names each type and its file extension, and a desktop entry that
// opens the database documents with the program, both under the user's
// data folder (XDG_DATA_HOME).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace os {

struct DocumentType {
    std::string extension;    // with its dot: ".Q7B"
    std::string typeName;     // "Q7.Database"
    std::string description;  // shown by file managers
    bool opensWithProgram = false;
};

// The MIME type a document type is registered under.
std::string MimeTypeOf(const DocumentType& type);

// Writes dataFolder/mime/packages/q7-documents.xml and, when a type opens
// with the program, dataFolder/applications/q7-server.desktop (each
// replaced whole), then refreshes the folder's MIME cache when the system's
// update-mime-database is there. 0, or the errno of the first write.
int32_t WriteDocumentTypes(const std::string& dataFolder, const std::string& programPath,
                           const std::vector<DocumentType>& types);

}  // namespace os
