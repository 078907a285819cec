// The XML libraries of the whole run: the parser library and the XSLT
// transformer set up once at the engine's start (an exception from either
// is dropped and the start goes on without it), and the XML manager that the XML commands work through,
// in its least form: it holds whether the parser is up.
#pragma once

namespace xml {

class XMLMgr {
public:
    explicit XMLMgr(bool parserReady) : fParserReady(parserReady) {}
    bool ParserReady() const { return fParserReady; }

private:
    bool fParserReady;
};

// Sets up the parser library and creates the manager once; true when the
// parser is ready.
bool InitXmlLibraries();
// The manager, null before InitXmlLibraries.
XMLMgr* GetXmlManager();
// Whether the XSLT transformer is set up.
bool XsltTransformerReady();
// Lets go of the manager and of the parser library's set-up.
void ResetXmlLibraries();

}  // namespace xml
