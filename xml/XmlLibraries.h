// The XML libraries of the whole run: the parser library and the XSLT
// transformer set up once at the engine's start (an exception from either
// is dropped and the start goes on without it) and let go once at its end,
// and the XML manager that the XML commands work through: the open DOM
// documents, each with the table of the node identifiers handed out for it.
//
// The language holds a document and one of its nodes as two 32-bit
// identifiers. Neither is an address: a document identifier is looked up in
// the manager's list and a node identifier in that document's table, so a
// closed document or a removed node is found to be gone instead of being
// touched.
#pragma once

#include <xercesc/dom/DOM.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "toolbox/objects/VObject.h"
#include "xml/VXmlPrefs.h"

namespace xml {

namespace xc = XERCES_CPP_NAMESPACE;

// One open DOM document.
class XMLQ7Doc : public VObject {
public:
    XMLQ7Doc(uint32_t id, xc::DOMLSParser* builder, xc::DOMDocument* document, xc::DOMElement* root,
             std::unique_ptr<xc::DOMErrorHandler> errorHandler, bool ownsDocument);
    ~XMLQ7Doc() override;
    XMLQ7Doc(const XMLQ7Doc&) = delete;
    XMLQ7Doc& operator=(const XMLQ7Doc&) = delete;

    uint32_t Id() const { return fId; }
    xc::DOMDocument* Document() const { return fDocument; }
    xc::DOMElement* RootElement() const { return fRootElement; }
    VXmlPrefs& PrefsTree() { return fPrefsTree; }
    xc::DOMErrorHandler* ErrorHandler() const { return fErrorHandler.get(); }
    void DropErrorHandler();

    // The identifier of a node of this document, given on first use.
    uint32_t NodeId(xc::DOMNode* node);
    // The node an identifier names, null when it names none (0, never given
    // or removed).
    xc::DOMNode* NodeOf(uint32_t id) const;
    // The node and everything below it lose their identifiers (and the
    // document its root element when that is the node).
    void ForgetSubtree(xc::DOMNode* node);

    // The parser library can transcode the name: it becomes the encoding.
    bool SetEncoding(const std::u16string& encoding);

    std::u16string doctypePublicId, doctypeSystemId, doctypeName;
    std::u16string encoding, version, documentURI;
    uint8_t prettyPrint = 1;

private:
    uint32_t fId;
    xc::DOMLSParser* fBuilder;
    xc::DOMDocument* fDocument;
    xc::DOMElement* fRootElement;
    VXmlPrefs fPrefsTree;
    std::unique_ptr<xc::DOMErrorHandler> fErrorHandler;
    bool fOwnsDocument;
    std::unordered_map<uint32_t, xc::DOMNode*> fNodes;
    std::unordered_map<const xc::DOMNode*, uint32_t> fIds;
    uint32_t fNextNodeId = 1;
};

// A SAX writer or reader on an open document file (the language's 16-bit
// file reference), made and used by the XML commands above this layer.
// It keeps the number of the document's opening it was made for (never 0):
// a reference closed without it and opened again finds it gone.
class XMLQ7SaxObject : public VObject {
public:
    XMLQ7SaxObject(int16_t docRef, uint32_t opening) : fDocRef(docRef), fOpening(opening) {}
    int16_t DocRef() const { return fDocRef; }
    uint32_t Opening() const { return fOpening; }

private:
    int16_t fDocRef;
    uint32_t fOpening;
};

class XMLMgr {
public:
    explicit XMLMgr(bool parserReady) : fParserReady(parserReady) {}
    bool ParserReady() const { return fParserReady; }

    XMLQ7Doc* AddDocument(xc::DOMLSParser* builder, xc::DOMDocument* document, xc::DOMElement* root,
                          std::unique_ptr<xc::DOMErrorHandler> errorHandler, bool ownsDocument);
    void RemoveDocument(XMLQ7Doc* document);
    // The open document of that identifier, null when none.
    XMLQ7Doc* FindDocument(uint32_t id) const;
    bool IsDocumentOpen(uint32_t id) const { return FindDocument(id) != nullptr; }
    size_t DocumentCount() const { return fDocuments.size(); }

    // At most one writer and one reader is found for a file: the first.
    XMLQ7SaxObject* AddSaxWriter(std::unique_ptr<XMLQ7SaxObject> writer);
    // The one of that reference and opening; one made for another opening
    // of the reference is dropped, not found.
    XMLQ7SaxObject* FindSaxWriter(int16_t docRef, uint32_t opening) { return Find(fSaxWriters, docRef, opening); }
    void RemoveSaxWriter(int16_t docRef) { Remove(fSaxWriters, docRef); }
    XMLQ7SaxObject* AddSaxReader(std::unique_ptr<XMLQ7SaxObject> reader);
    XMLQ7SaxObject* FindSaxReader(int16_t docRef, uint32_t opening) { return Find(fSaxReaders, docRef, opening); }
    void RemoveSaxReader(int16_t docRef) { Remove(fSaxReaders, docRef); }

private:
    using SaxList = std::vector<std::unique_ptr<XMLQ7SaxObject>>;
    static XMLQ7SaxObject* Find(SaxList& list, int16_t docRef, uint32_t opening);
    static void Remove(SaxList& list, int16_t docRef);

    bool fParserReady;
    std::vector<std::unique_ptr<XMLQ7Doc>> fDocuments;
    SaxList fSaxWriters;
    SaxList fSaxReaders;
};

// The parser library can transcode to and from the encoding of that name.
bool IsSupportedEncoding(const std::u16string& name);

// Sets up the parser library and creates the manager once; true when the
// parser is ready.
bool InitXmlLibraries();
// Counts the set-ups of the parser library: what a part keeps of one set-up
// (a parser it made) is not used under the next.
uint64_t XmlLibraryGeneration();
// The manager, null before InitXmlLibraries.
XMLMgr* GetXmlManager();
// The manager, made when there is none yet.
XMLMgr& XmlManager();
// A new empty manager in place of the old one, whose documents all close
// (a database was opened).
void ReplaceXmlManager();
// The parser library is usable.
bool XMLLibraryLoaded();
// Whether the XSLT transformer is set up.
bool XsltTransformerReady();
// Lets go of the manager and of the parser library's set-up.
void ResetXmlLibraries();

}  // namespace xml
