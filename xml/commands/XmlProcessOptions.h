// The XML output options of each engine process: the encoding the SAX
// writer declares and writes, whether it breaks lines and indents, and
// whether the declaration says the document stands alone. Made with their
// defaults on the process's first use and let go when the process ends.
#pragma once

#include <string>

struct taskuser;

namespace xmlcmd {

struct XMLProcessOptions {
    std::u16string encoding = u"UTF-8";
    bool indent = true;
    bool standalone = false;

    void Reset() { *this = XMLProcessOptions(); }
};

// The current process's options.
XMLProcessOptions& CurrentXMLProcessOptions();
void DisposeXMLProcessOptions(const taskuser& record);
// What an ending process holds of the XML commands (options, transformer).
void ReleaseProcessXmlObjects(taskuser& record);

}  // namespace xmlcmd
