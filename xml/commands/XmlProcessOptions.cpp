// The per-process XML output options (see XmlProcessOptions.h).
#include "xml/commands/XmlProcessOptions.h"

#include <map>

#include "engine/process/ProcessRecords.h"
#include "xml/commands/XsltCommands.h"

namespace xmlcmd {

namespace {

// By the process's serial, which a run never reuses.
std::map<uint32_t, XMLProcessOptions>& Options() {
    static std::map<uint32_t, XMLProcessOptions> options;
    return options;
}

}  // namespace

XMLProcessOptions& CurrentXMLProcessOptions() {
    const taskuser* record = CurrentProcessRecord();
    return Options()[record ? record->serial : 0];
}

void DisposeXMLProcessOptions(const taskuser& record) { Options().erase(record.serial); }

void ReleaseProcessXmlObjects(taskuser& record) {
    XSLTCommands::ReleaseForProcess(record);
    DisposeXMLProcessOptions(record);
}

}  // namespace xmlcmd
