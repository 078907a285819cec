// The XML libraries of the run (see XmlLibraries.h).
#include "xml/XmlLibraries.h"

#include <xercesc/util/PlatformUtils.hpp>

#include <memory>

namespace xml {

namespace {

struct XmlLibrariesState {
    std::unique_ptr<XMLMgr> manager;
    bool initialised = false;
};

XmlLibrariesState& XmlLibrariesStore() {
    static XmlLibrariesState state;
    return state;
}

}  // namespace

bool InitXmlLibraries() {
    XmlLibrariesState& s = XmlLibrariesStore();
    if (!s.manager) {
        try {
            xercesc::XMLPlatformUtils::Initialize();
            s.initialised = true;
        } catch (...) {
            s.initialised = false;
        }
        s.manager = std::make_unique<XMLMgr>(s.initialised);
    }
    return s.manager->ParserReady();
}

XMLMgr* GetXmlManager() { return XmlLibrariesStore().manager.get(); }

void ResetXmlLibraries() {
    XmlLibrariesState& s = XmlLibrariesStore();
    s.manager.reset();
    // The library counts its set-ups; this one is given back.
    if (s.initialised) xercesc::XMLPlatformUtils::Terminate();
    s.initialised = false;
}

}  // namespace xml
