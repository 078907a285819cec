// An XML preference document bound to one file: loaded whole and parsed from
// memory, saved by writing a new file beside it, syncing it and renaming it
// over the old one, so a cut never leaves the preferences half written.
#pragma once

#include <string>

#include "xml/VXmlPrefs.h"

namespace xml {

class VXmlPrefsFile : public VXmlPrefs {
public:
    // namespaceUri: the root element's namespace for a new document, or null.
    VXmlPrefsFile(std::string path, const char* namespaceUri);

    // A missing or empty file answers true with no document.
    bool Load();
    // False when the file could not be written (the old one then stays).
    bool Save();
    const std::string& Path() const { return fPath; }

private:
    std::string fPath;
};

}  // namespace xml
