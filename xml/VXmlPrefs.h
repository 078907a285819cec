// An XML document held in the Xerces-C document model, with what the
// system's preference files need of it: parse from bytes, adopt a document,
// serialise the document (or one node) into bytes, and reach elements by
// paths ("/Root/Child[2]/Leaf") to read and write text and scalar values.
// VXmlPrefsFile binds such a document to one file on disk.
//
// Parsing never loads anything from outside the bytes given: no document
// type, no external entity.
#pragma once

#include <xercesc/dom/DOM.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "toolbox/objects/VObject.h"
#include "xml/VXmlComplexNode.h"

namespace xml {

namespace xc = XERCES_CPP_NAMESPACE;

struct XmlDate {
    int16_t year = 0;
    int16_t month = 0;
    int16_t day = 0;
};

// The parser's error handler for one parse: keeps the last report's message
// with its place, and stops at the first error.
class DOMXPathLightErrorHandler : public xc::DOMErrorHandler {
public:
    bool handleError(const xc::DOMError& error) override;
    bool HasError() const { return fError; }
    const std::string& GetErrorText() const { return fMessage; }

private:
    bool fError = false;
    std::string fMessage;
};

class VXmlPrefs : public VObject {
public:
    VXmlPrefs();
    ~VXmlPrefs() override;
    VXmlPrefs(const VXmlPrefs&) = delete;
    VXmlPrefs& operator=(const VXmlPrefs&) = delete;

    // No bytes (null or 0) release the document and answer true.
    virtual bool Parse(const void* bytes, int32_t length);
    virtual bool ParseText(const char* text);
    // Adopts a document (the object then deletes it); none detaches the held
    // one without deleting it.
    virtual bool SetDocument(xc::DOMDocument* document);

    void Release();
    // Drops the document so that the writes after it start an empty one.
    void ClearDocument() { Release(); }
    void Reset();
    void SetNamespace(const char* uri);
    // Replaces the serialised bytes by the document (or the node when it is
    // not the document element), in the encoding given or else the
    // document's own.
    void Serialize(bool pretty, xc::DOMNode* node = nullptr, const XMLCh* encoding = nullptr);
    const std::vector<uint8_t>& SerializedBytes() const { return fSerialized; }
    bool HasSerialized() const { return fHasSerialized; }
    const std::string& LastParseError() const { return fParseError; }
    xc::DOMDocument* Document() const { return fDocument; }

    // ---- paths
    xc::DOMElement* GetNode(xc::DOMElement* start, std::string_view path, bool create, bool forceNew);
    bool FindChild(xc::DOMElement* current, std::string_view step, bool create, xc::DOMElement** out, bool self,
                   bool last, bool forceNew);
    static std::string GetNodeName(std::string_view step, const xc::DOMElement* element);

    bool GetText(std::string_view path, std::string* text);
    bool SetText(std::string_view path, std::string_view text);
    void SetComment(std::string_view path, std::string_view text);
    bool GetBoolean(std::string_view path, bool* value);
    bool SetBoolean(std::string_view path, bool value);
    bool GetLong(std::string_view path, int32_t* value);
    bool SetLong(std::string_view path, int32_t value);
    bool GetDate(std::string_view path, XmlDate* value);
    bool SetDate(std::string_view path, const XmlDate& value);
    bool GetTime(std::string_view path, int32_t* seconds);
    bool SetTime(std::string_view path, int32_t seconds);

    // ---- lists below a base element ("ItemsCount", "Item1".."ItemN") and
    // records (VXmlComplexNode); see VXmlPrefsLists.cpp.
    bool GetTextList(std::string_view base, std::vector<std::string>* items);
    bool SetTextList(std::string_view base, const std::vector<std::string>& items);
    bool GetLongList(std::string_view base, std::vector<int32_t>* items);
    bool SetLongList(std::string_view base, const std::vector<int32_t>& items);
    bool GetDateList(std::string_view base, std::vector<XmlDate>* items);
    bool SetDateList(std::string_view base, const std::vector<XmlDate>& items);
    bool GetTimeList(std::string_view base, std::vector<int32_t>* seconds);
    bool SetTimeList(std::string_view base, const std::vector<int32_t>& seconds);
    bool GetComplex(std::string_view path, VXmlComplexNode* record);
    bool SetComplex(std::string_view path, const VXmlComplexNode& record);
    bool GetComplexList(std::string_view base, std::string_view itemName, const VXmlComplexNode& prototype,
                        VXmlComplexNodeList* list);
    bool SetComplexList(std::string_view base, const VXmlComplexNodeList& list);

private:
    xc::DOMElement* Walk(std::string_view path, bool create);

    xc::DOMDocument* fDocument = nullptr;
    xc::DOMLSParser* fParser = nullptr;
    std::unique_ptr<DOMXPathLightErrorHandler> fHandler;  // the parser's while it lives
    std::vector<uint8_t> fSerialized;
    bool fHasSerialized = false;
    std::string fNamespace;
    bool fHasNamespace = false;
    std::string fParseError;
};

// The steps of a path, one at a time.
class VXmlNodePath : public VObject {
public:
    explicit VXmlNodePath(std::string_view path);
    bool NextStep(std::string* step);
    bool Absolute() const { return fAbsolute; }
    bool Single() const { return fSingle; }
    int32_t StepCount() const { return fSteps; }
    bool RestEmpty() const { return fRest.empty(); }

private:
    std::string fRest;
    bool fAbsolute = false;
    bool fSingle = false;
    int32_t fSteps = 0;
};

// Texts between the library's UTF-16 and our UTF-8.
std::u16string ToXmlText(std::string_view utf8);
std::string FromXmlText(const XMLCh* text);

// Starts the library once for the program (it counts its starts).
void StartXml();

}  // namespace xml
