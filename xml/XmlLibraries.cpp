// The XML libraries of the run (see XmlLibraries.h).
#include "xml/XmlLibraries.h"

#include <xalanc/XalanTransformer/XalanTransformer.hpp>
#include <xercesc/util/PlatformUtils.hpp>

#include <memory>

namespace xml {

namespace {

struct XmlLibrariesState {
    std::unique_ptr<XMLMgr> manager;
    bool initialised = false;
    bool transformerReady = false;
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
        // The transformer stands on the parser; without it the XSLT
        // commands have nothing, and the start goes on.
        if (s.initialised) {
            try {
                xalanc::XalanTransformer::initialize();
                s.transformerReady = true;
            } catch (...) {
                s.transformerReady = false;
            }
        }
        s.manager = std::make_unique<XMLMgr>(s.initialised);
    }
    return s.manager->ParserReady();
}

XMLMgr* GetXmlManager() { return XmlLibrariesStore().manager.get(); }

bool XsltTransformerReady() { return XmlLibrariesStore().transformerReady; }

void ResetXmlLibraries() {
    XmlLibrariesState& s = XmlLibrariesStore();
    s.manager.reset();
    if (s.transformerReady) xalanc::XalanTransformer::terminate();
    s.transformerReady = false;
    // The library counts its set-ups; this one is given back.
    if (s.initialised) xercesc::XMLPlatformUtils::Terminate();
    s.initialised = false;
}

}  // namespace xml
