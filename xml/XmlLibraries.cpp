// The XML libraries of the run and the XML manager (see XmlLibraries.h).
#include "xml/XmlLibraries.h"

#include <xalanc/XalanTransformer/XalanTransformer.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/TransService.hpp>

#include <algorithm>
#include <memory>


namespace xml {

namespace {

// Sets up the Xerces parser library and the Xalan transformer, and keeps the manager that holds
// the open DOM documents and SAX objects. One static state carries the manager, the readiness
// flags and two counters that ResetXmlLibraries leaves running. InitXmlLibraries takes an existing
// manager as the sign that set-up is done, so it has to run before XmlManager, which makes one
// without touching the libraries. XMLQ7Doc turns node pointers into numbers and back, and
// ResetXmlLibraries closes the documents before the libraries that hold them.
struct XmlLibrariesState {
    std::unique_ptr<XMLMgr> manager;
    bool initialised = false;
    bool transformerReady = false;
    // Never reused in a run: a reference kept across a new manager names
    // no document of it.
    uint32_t nextDocumentId = 1;
    // Counts the set-ups of the parser library.
    uint64_t generation = 0;
};

XmlLibrariesState& XmlLibrariesStore() {
    static XmlLibrariesState state;
    return state;
}

// Takes the node, its attributes and all its descendants out of both maps. It walks the live tree,
// so it has to run before the nodes are released.
void ForgetNodeIds(xc::DOMNode* node, std::unordered_map<uint32_t, xc::DOMNode*>& nodes,
                   std::unordered_map<const xc::DOMNode*, uint32_t>& ids) {
    // Depth-first without recursion: a deep document must not take the stack.
    std::vector<xc::DOMNode*> pending{node};
    while (!pending.empty()) {
        xc::DOMNode* n = pending.back();
        pending.pop_back();
        if (const auto it = ids.find(n); it != ids.end()) {
            nodes.erase(it->second);
            ids.erase(it);
        }
        // Attributes are not in the child list and have to be pushed separately; a node that is
        // not an element answers null here.
        if (xc::DOMNamedNodeMap* attributes = n->getAttributes())
            for (XMLSize_t i = 0; i < attributes->getLength(); ++i) pending.push_back(attributes->item(i));
        for (xc::DOMNode* child = n->getFirstChild(); child; child = child->getNextSibling()) pending.push_back(child);
    }
}

std::u16string Copy(const XMLCh* text) { return text ? std::u16string(text) : std::u16string(); }

}  // namespace

XMLQ7Doc::XMLQ7Doc(uint32_t id, xc::DOMLSParser* builder, xc::DOMDocument* document, xc::DOMElement* root,
                   std::unique_ptr<xc::DOMErrorHandler> errorHandler, bool ownsDocument)
    : fId(id),
      fBuilder(builder),
      fDocument(document),
      fRootElement(root),
      fErrorHandler(std::move(errorHandler)),
      fOwnsDocument(ownsDocument) {
    if (document == nullptr) return;
    fPrefsTree.SetDocument(document);
    if (const xc::DOMDocumentType* type = document->getDoctype()) {
        doctypePublicId = Copy(type->getPublicId());
        doctypeSystemId = Copy(type->getSystemId());
        doctypeName = Copy(type->getName());
    }
    // The declared encoding only: a text handed over as UTF-16 still
    // writes as it declares (UTF-8 when it declares none).
    encoding = Copy(document->getXmlEncoding());
    version = Copy(document->getXmlVersion());
    documentURI = Copy(document->getDocumentURI());
}

XMLQ7Doc::~XMLQ7Doc() {
    // The preference tree only borrows the document.
    fPrefsTree.SetDocument(nullptr);
    // fErrorHandler is a member and dies after this body, so the builder is unhooked and released
    // while the handler still exists.
    if (fBuilder != nullptr) {
        fBuilder->getDomConfig()->setParameter(xc::XMLUni::fgDOMErrorHandler, static_cast<const void*>(nullptr));
        fBuilder->release();  // the documents it parsed go with it
    }
    // Set for a document made without a parser. A parsed one went with its builder just above, and
    // releasing it here too would free it twice.
    if (fOwnsDocument && fDocument != nullptr) fDocument->release();
}

// Unhooks first, so that the builder never points at a freed handler.
void XMLQ7Doc::DropErrorHandler() {
    if (fBuilder != nullptr)
        fBuilder->getDomConfig()->setParameter(xc::XMLUni::fgDOMErrorHandler, static_cast<const void*>(nullptr));
    fErrorHandler.reset();
}

// Keeps the two maps in step. The same node gets the same number each time, and numbers count up
// from 1 and are not given again after ForgetSubtree, so an old number cannot name a newer node.
uint32_t XMLQ7Doc::NodeId(xc::DOMNode* node) {
    if (node == nullptr) return 0;
    if (const auto it = fIds.find(node); it != fIds.end()) return it->second;
    const uint32_t id = fNextNodeId++;
    fIds.emplace(node, id);
    fNodes.emplace(id, node);
    return id;
}

xc::DOMNode* XMLQ7Doc::NodeOf(uint32_t id) const {
    const auto it = fNodes.find(id);
    return it == fNodes.end() ? nullptr : it->second;
}

void XMLQ7Doc::ForgetSubtree(xc::DOMNode* node) {
    if (node == nullptr) return;
    ForgetNodeIds(node, fNodes, fIds);
    // The caller goes on to release the element, and the root pointer must not outlive it.
    if (node == fRootElement) fRootElement = nullptr;
}

bool IsSupportedEncoding(const std::u16string& name) {
    // The transcoding service exists only while Xerces is initialised.
    if (name.empty() || xc::XMLPlatformUtils::fgTransService == nullptr) return false;
    xc::XMLTransService::Codes code = xc::XMLTransService::Ok;
    std::unique_ptr<xc::XMLTranscoder> transcoder(
        xc::XMLPlatformUtils::fgTransService->makeNewTranscoderFor(name.c_str(), code, 1024));
    return transcoder && code == xc::XMLTransService::Ok;
}

bool XMLQ7Doc::SetEncoding(const std::u16string& name) {
    if (fDocument == nullptr || !IsSupportedEncoding(name)) return false;
    encoding = name;
    return true;
}

XMLQ7Doc* XMLMgr::AddDocument(xc::DOMLSParser* builder, xc::DOMDocument* document, xc::DOMElement* root,
                              std::unique_ptr<xc::DOMErrorHandler> errorHandler, bool ownsDocument) {
    // The counter lives in the library state, not in the manager: if the last document of a
    // replaced manager was 4, the first of the new one is 5.
    const uint32_t id = XmlLibrariesStore().nextDocumentId++;
    fDocuments.push_back(
        std::make_unique<XMLQ7Doc>(id, builder, document, root, std::move(errorHandler), ownsDocument));
    return fDocuments.back().get();
}

// Erasing the entry destroys the document, so the caller's pointer is dead afterwards. A pointer
// that is not in the list changes nothing.
void XMLMgr::RemoveDocument(XMLQ7Doc* document) {
    const auto it = std::find_if(fDocuments.begin(), fDocuments.end(),
                                 [document](const std::unique_ptr<XMLQ7Doc>& d) { return d.get() == document; });
    if (it != fDocuments.end()) fDocuments.erase(it);
}

XMLQ7SaxObject* XMLMgr::AddSaxWriter(std::unique_ptr<XMLQ7SaxObject> writer) {
    fSaxWriters.push_back(std::move(writer));
    return fSaxWriters.back().get();
}

XMLQ7SaxObject* XMLMgr::AddSaxReader(std::unique_ptr<XMLQ7SaxObject> reader) {
    fSaxReaders.push_back(std::move(reader));
    return fSaxReaders.back().get();
}

// Judges the first object of the reference and looks no further. With one made for reference 5 and
// opening 7, the pair 5 and 7 returns it, while 5 and 8, or 5 and 0, erases it and returns null.
// The return right after the erase is needed because the iterator is no longer valid.
XMLQ7SaxObject* XMLMgr::Find(SaxList& list, int16_t docRef, uint32_t opening) {
    for (auto it = list.begin(); it != list.end(); ++it) {
        if ((*it)->DocRef() != docRef) continue;
        if (opening != 0 && (*it)->Opening() == opening) return it->get();
        list.erase(it);
        return nullptr;
    }
    return nullptr;
}

void XMLMgr::Remove(SaxList& list, int16_t docRef) {
    const auto it = std::find_if(list.begin(), list.end(),
                                 [docRef](const std::unique_ptr<XMLQ7SaxObject>& o) { return o->DocRef() == docRef; });
    if (it != list.end()) list.erase(it);
}

XMLQ7Doc* XMLMgr::FindDocument(uint32_t id) const {
    if (id == 0) return nullptr;
    for (const std::unique_ptr<XMLQ7Doc>& d : fDocuments)
        if (d->Id() == id) return d.get();
    return nullptr;
}

bool InitXmlLibraries() {
    XmlLibrariesState& s = XmlLibrariesStore();
    if (!s.manager) {
        try {
            xercesc::XMLPlatformUtils::Initialize();
            s.initialised = true;
            ++s.generation;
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
        // Made even when the set-up failed, so a later call does not try again and just answers
        // false.
        s.manager = std::make_unique<XMLMgr>(s.initialised);
    }
    return s.manager->ParserReady();
}

XMLMgr* GetXmlManager() { return XmlLibrariesStore().manager.get(); }

uint64_t XmlLibraryGeneration() { return XmlLibrariesStore().generation; }

XMLMgr& XmlManager() {
    XmlLibrariesState& s = XmlLibrariesStore();
    if (!s.manager) s.manager = std::make_unique<XMLMgr>(s.initialised);
    return *s.manager;
}

void ReplaceXmlManager() {
    XmlLibrariesState& s = XmlLibrariesStore();
    // The old documents close before the new manager exists; the libraries stay up.
    s.manager.reset();
    s.manager = std::make_unique<XMLMgr>(s.initialised);
}

bool XMLLibraryLoaded() { return XmlLibrariesStore().initialised; }

bool XsltTransformerReady() { return XmlLibrariesStore().transformerReady; }

void ResetXmlLibraries() {
    XmlLibrariesState& s = XmlLibrariesStore();
    // The documents go while the library that holds them is still up.
    s.manager.reset();
    // Xalan stands on Xerces and has to be terminated before it.
    if (s.transformerReady) xalanc::XalanTransformer::terminate();
    s.transformerReady = false;
    // The library counts its set-ups; this one is given back.
    if (s.initialised) xercesc::XMLPlatformUtils::Terminate();
    s.initialised = false;
}

}  // namespace xml
