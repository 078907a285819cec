// XSLT transformations for the language (see XsltCommands.h).
#include "xml/commands/XsltCommands.h"

#include <xalanc/XSLT/ProblemListener.hpp>
#include <xalanc/XSLT/XSLTInputSource.hpp>
#include <xalanc/XSLT/XSLTResultTarget.hpp>
#include <xalanc/XalanTransformer/XalanTransformer.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/sax/EntityResolver.hpp>
#include <xercesc/sax/HandlerBase.hpp>
#include <xercesc/sax/SAXParseException.hpp>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>

#include "engine/process/ProcessRecords.h"
#include "language/commands/VariableArguments.h"
#include "language/commands/support/errors/ErrorReporters.h"
#include "language/compiled/ArgumentAccessors.h"
#include "language/values/CommandArguments.h"
#include "language/values/LangValueOps.h"
#include "xml/XmlLibraries.h"
#include "xml/commands/XmlReferences.h"
#include "xml/commands/XmlValues.h"

namespace xmlcmd {

using namespace lang;

namespace {

namespace xa = xalanc;
namespace xc = XERCES_CPP_NAMESPACE;

constexpr size_t kLocationLimit = 255;
constexpr char kKindsRefused[] = "The command was expecting blob or str variables";
constexpr char kInputMissing[] = "Could not find input file";

// A null message, which a parser exception can carry, becomes an empty string here instead of
// reaching the view constructor, which needs a terminated text.
std::string MacOf(const XMLCh* text) { return text ? XmlToMac(std::u16string_view(text)) : std::string(); }

// Takes the length from the string itself, so the view does not depend on a terminating zero.
std::string MacOf(const xa::XalanDOMString& text) {
    return XmlToMac(std::u16string_view(reinterpret_cast<const char16_t*>(text.c_str()), text.length()));
}

}  // namespace

// The parser's errors during a transformation.
class SAXXSLTHandlers : public xc::HandlerBase {
public:
    explicit SAXXSLTHandlers(XSLTCommands& owner) : fOwner(owner) {}
    // Warnings are dropped: they neither set an error nor mark the transformation as having had a
    // problem.
    void warning(const xc::SAXParseException&) override {}
    // Returns instead of throwing, so the transformation can go on after the report; the mark
    // SetError leaves in fProblem is what lets TransformBytes refuse the output. Code 1 is not
    // zero, so this error also blocks later ones from replacing it.
    void error(const xc::SAXParseException& e) override { fOwner.SetError(1, MacOf(e.getMessage()), 0, 0); }
    void fatalError(const xc::SAXParseException& e) override { fOwner.SetError(1, MacOf(e.getMessage()), 0, 0); }
    // What a document or style sheet names outside itself is never read.
    xc::InputSource* resolveEntity(const XMLCh* const, const XMLCh* const) override {
        static const XMLByte kNothing[1] = {0};
        // The parser takes over and deletes the returned source, hence a new one for each call.
        // The buffer is static and passed as not adopted, so it outlives the source and is never
        // freed with it.
        return new xc::MemBufInputSource(kNothing, 0, "Nothing", false);
    }

private:
    XSLTCommands& fOwner;
};

// Passes what the XSLT processor reports on to SetError, with the source of the problem as the
// code. Only errors count; warnings and messages are dropped in each overload, so they do not turn
// OK to 0.
class XSLTProblemListener : public xa::ProblemListener {
public:
    explicit XSLTProblemListener(XSLTCommands& owner) : fOwner(owner) {}
    void setPrintWriter(xa::PrintWriter*) override {}
    void problem(eSource source, eClassification classification, const xa::XalanDOMString& msg,
                 const xa::Locator* locator, const xa::XalanNode*) override {
        if (classification != eError) return;
        // The locator may be null; line and column are then 0.
        fOwner.SetError(int32_t(source), MacOf(msg), locator ? int32_t(locator->getLineNumber()) : 0,
                        locator ? int32_t(locator->getColumnNumber()) : 0);
    }
    void problem(eSource source, eClassification classification, const xa::XalanDOMString& msg,
                 const xa::XalanNode*) override {
        if (classification == eError) fOwner.SetError(int32_t(source), MacOf(msg), 0, 0);
    }
    void problem(eSource source, eClassification classification, const xa::XalanNode*,
                 const xa::ElemTemplateElement*, const xa::XalanDOMString& msg, const xa::XalanDOMChar*,
                 xa::XalanFileLoc lineNo, xa::XalanFileLoc charOffset) override {
        if (classification == eError) fOwner.SetError(int32_t(source), MacOf(msg), int32_t(lineNo), int32_t(charOffset));
    }

private:
    XSLTCommands& fOwner;
};

namespace {

// One object for each running process, by its serial (never reused).
std::map<uint32_t, std::unique_ptr<XSLTCommands>>& ProcessObjects() {
    // The map holds pointers, so an object keeps its address while others come and go. That
    // matters because its handlers keep a reference to it.
    static std::map<uint32_t, std::unique_ptr<XSLTCommands>> objects;
    return objects;
}

}  // namespace

// Holds the transformer with the two objects it calls back. It is defined here so that the header
// needs no Xalan or Xerces types.
struct XSLTCommands::Parts {
    explicit Parts(XSLTCommands& owner) : handlers(owner), listener(owner) {
        // The transformer is given plain pointers to members of this same object, so a Parts must
        // stay where it was built.
        transformer.setErrorHandler(&handlers);
        transformer.setEntityResolver(&handlers);
        transformer.setProblemListener(&listener);
    }
    xa::XalanTransformer transformer;
    SAXXSLTHandlers handlers;
    XSLTProblemListener listener;
};

// Leaves fParts null when the libraries are not ready or when building the transformer throws. The
// other methods test for that null, and no exception leaves the constructor.
XSLTCommands::XSLTCommands() {
    if (!xml::XsltTransformerReady()) return;
    try {
        fParts = std::make_unique<Parts>(*this);
    } catch (...) {
        fParts.reset();
    }
}

// Defaulted here and not in the header, because deleting fParts needs the complete Parts type.
XSLTCommands::~XSLTCommands() = default;

XSLTCommands* XSLTCommands::GetForProcess() {
    const taskuser* record = CurrentProcessRecord();
    const uint32_t serial = record ? record->serial : 0;
    // Without a current process, serial 0 is the key. An object whose transformer could not be
    // made stays in its slot, so later calls get null again without another attempt until the slot
    // is released.
    std::unique_ptr<XSLTCommands>& slot = ProcessObjects()[serial];
    if (!slot) slot = std::make_unique<XSLTCommands>();
    return slot->fParts ? slot.get() : nullptr;
}

void XSLTCommands::ReleaseForProcess(taskuser& record) { ProcessObjects().erase(record.serial); }

// Pointers handed out earlier by GetForProcess are dangling after this.
void XSLTCommands::ReleaseAll() { ProcessObjects().clear(); }

// Does not touch fProblem, which TransformBytes resets for itself.
void XSLTCommands::ClearError() {
    SetOK(true);
    errorCode = 0;
    errorText.clear();
    errorLine = errorColumn = 0;
}

void XSLTCommands::SetError(int32_t code, const std::string& text, int32_t line, int32_t column) {
    // Set before the early return, so a problem that comes after a kept error still marks the
    // transformation. With codes 0, 1, 2 in a row, the first two are stored and reported, and the
    // third only sets this mark.
    fProblem = true;
    if (errorCode != 0) return;
    SetOK(false);
    errorCode = code;
    errorText = text;
    errorLine = line;
    errorColumn = column;
    // The handle carries the text for the report only and is disposed of right after it. If it
    // cannot be allocated, the report still goes out with a null message.
    const Handle message = mac::NewHandle(int32_t(text.size()));
    if (message && !text.empty()) std::memcpy(mac::HandleData(message), text.data(), text.size());
    ReportXsltError(true, message, line, column);
    if (message) mac::DisposeHandle(message);
}

// Runs wholly in memory. The result is written only on success; on failure the caller's string
// keeps what it had.
int32_t XSLTCommands::TransformBytes(std::span<const uint8_t> xml, std::span<const uint8_t> stylesheet,
                                     std::string& result) {
    if (!fParts) return 1;
    fProblem = false;
    std::istringstream xmlStream(std::string(xml.begin(), xml.end()));
    std::istringstream xslStream(std::string(stylesheet.begin(), stylesheet.end()));
    std::ostringstream out;
    const xa::XSLTInputSource xmlSource(&xmlStream);
    const xa::XSLTInputSource xslSource(&xslStream);
    xa::XSLTResultTarget target(out);
    int32_t answer = fParts->transformer.transform(xmlSource, xslSource, target);
    // The transformer goes on after a parse error it was told of, with
    // what it could read: that output is no result.
    if (answer == 0 && fProblem) answer = 1;
    if (answer == 0) result = out.str();
    return answer;
}

int32_t XSLTCommands::TransformFiles(const std::string& xml, const std::string& stylesheet, const std::string& result) {
    // An empty path is answered with 1 before the transformer is called, and no error is recorded
    // for it.
    if (!fParts || xml.empty() || stylesheet.empty() || result.empty()) return 1;
    const xa::XSLTInputSource xmlSource(xml.c_str());
    const xa::XSLTInputSource xslSource(stylesheet.c_str());
    xa::XSLTResultTarget target(result.c_str());
    return fParts->transformer.transform(xmlSource, xslSource, target);
}

int16_t XSLTCommands::SetParameter(const std::string& name, const std::string& value) {
    if (!fParts) return 1;
    // Xalan evaluates the value as an XPath expression, so a literal string needs its own quotes:
    // 'abc' is a text, while abc selects elements of that name. The value is passed on unchanged.
    fParts->transformer.setStylesheetParam(name.c_str(), value.c_str());
    return 0;
}

namespace {

// For a variable or parameter designator this is the kind of the value it refers to, otherwise the
// argument's own kind. A missing argument counts as undefined, which XsltApplyCommand refuses.
uint8_t ArgumentKind(const CommandCall& call, int32_t n) {
    const LangValue* a = CommandArgument(call, n);
    if (!a) return kKindUndefined;
    if (IsVariableDesignator(*a) || IsParameterDesignator(*a, nullptr)) {
        VariableArgument variable(*a);
        return variable.Value().Kind();
    }
    return a->Kind();
}

std::vector<uint8_t> BlobBytes(const CommandCall& call, int32_t n) {
    std::vector<uint8_t> bytes;
    const LangValue* a = CommandArgument(call, n);
    if (!a) return bytes;
    VariableArgument variable(*a);
    const LangValue& v = variable.Value();
    // The length is the smaller of the recorded size and the real size of the handle, with a
    // negative handle size taken as 0. A recorded 100 over a block of 64 copies 64 bytes, so the
    // read stays inside the block.
    const mac::HandleBytes block = mac::BytesOfHandle(v.HandleAt(kOffBlockHandle));
    if (v.Kind() == kKindBlob && block.data)
        bytes.assign(block.data, block.data + std::min<size_t>(v.U32(kOffBlockSize), size_t(std::max(block.size, 0))));
    return bytes;
}

// The location's path for the transformer (UTF-8).
std::string LocationPath(const CommandCall& call, int32_t n, bool* exists) {
    std::u16string text = ArgumentToText(call, n);
    // Counts UTF-16 units and cuts before the location is resolved: a text of 300 units is
    // resolved from its first 255.
    if (text.size() > kLocationLimit) text.resize(kLocationLimit);
    const std::u16string path = ResolveXMLLocation(text, exists);
    std::string utf8;
    for (const char16_t c : path) {
        if (c < 0x80) {
            utf8.push_back(char(c));
        } else if (c < 0x800) {
            // For example, U+00E9 gives C3 from its upper bits and A9 from its lower six.
            utf8.push_back(char(0xC0 | (c >> 6)));
            utf8.push_back(char(0x80 | (c & 0x3F)));
        } else {
            utf8.push_back(char(0xE0 | (c >> 12)));
            utf8.push_back(char(0x80 | ((c >> 6) & 0x3F)));
            utf8.push_back(char(0x80 | (c & 0x3F)));
        }
    }
    return utf8;
}

}  // namespace

// Checks that all three arguments are of one usable kind, then transforms either BLOBs in memory
// or files by path. Failures reach the caller through SetError, so the answers of the Transform
// methods are not looked at here.
void XsltApplyCommand(CommandCall& call) {
    XSLTCommands* x = XSLTCommands::GetForProcess();
    if (!x) return;
    x->ClearError();
    const uint8_t k1 = ArgumentKind(call, 1), k2 = ArgumentKind(call, 2), k3 = ArgumentKind(call, 3);
    // Kinds must match exactly: text, text and string is refused, though each of these is usable
    // alone.
    const bool same = k1 == k2 && k2 == k3;
    const bool usable = k1 == kKindBlob || k1 == kKindText || k1 == kKindAlpha || k1 == kKindString;
    if (call.argumentCount < 3 || !same || !usable) {
        x->SetError(1, kKindsRefused, 0, 0);
        return;
    }
    if (k1 == kKindBlob) {
        std::string result;
        x->TransformBytes(BlobBytes(call, 1), BlobBytes(call, 2), result);
        // Also runs after a failed transformation: result is then still empty, and the third
        // argument receives an empty BLOB. If no handle can be had, that argument is left as it
        // was.
        const Handle blob = mac::NewHandle(int32_t(result.size()));
        if (!blob) return;
        if (!result.empty()) std::memcpy(mac::HandleData(blob), result.data(), result.size());
        compiled::SetArgumentBlob(call, 3, blob);
        return;
    }
    bool xmlExists = false, xslExists = false;
    const std::string xml = LocationPath(call, 1, &xmlExists);
    const std::string xsl = LocationPath(call, 2, &xslExists);
    // The result file need not exist yet, so its existence is not asked for.
    const std::string result = LocationPath(call, 3, nullptr);
    // The existence test is meant for files. One path with a scheme, such as http, is enough to
    // skip it for both inputs.
    const bool urls = xml.find(":/") != std::string::npos || xsl.find(":/") != std::string::npos;
    if (!urls && (!xmlExists || !xslExists)) {
        x->SetError(1, kInputMissing, 0, 0);
        return;
    }
    x->TransformFiles(xml, xsl, result);
}

void XsltSetParameterCommand(CommandCall& call) {
    XSLTCommands* x = XSLTCommands::GetForProcess();
    if (!x) return;
    x->ClearError();
    const LangValue* name = CommandArgument(call, 1);
    const LangValue* value = CommandArgument(call, 2);
    if (!name || !value || !IsTextKind(name->Kind()) || !IsTextKind(value->Kind())) return;
    x->SetParameter(std::string(TextViewOf(name)), std::string(TextViewOf(value)));
}

// Does not call ClearError, so the same error can be read repeatedly. Only the outputs the caller
// passed are filled: text, then line, then column.
void XsltGetErrorCommand(CommandCall& call) {
    XSLTCommands* x = XSLTCommands::GetForProcess();
    if (!x) return;
    if (call.argumentCount >= 1)
        SetOutputArgumentToTextBuffer(call, 1, reinterpret_cast<const uint8_t*>(x->errorText.data()),
                                      int32_t(x->errorText.size()));
    if (call.argumentCount >= 2) SetOutputArgumentToLong(call, 2, x->errorLine);
    if (call.argumentCount >= 3) SetOutputArgumentToLong(call, 3, x->errorColumn);
}

std::span<const CommandBodyEntry> XsltCommandBodies() {
    // Static, because the returned span only points at the table and does not own it.
    static constexpr CommandBodyEntry kBodies[] = {
        {kXsltApplyCommand, XsltApplyCommand},
        {kXsltSetParameterCommand, XsltSetParameterCommand},
        {kXsltGetErrorCommand, XsltGetErrorCommand},
    };
    return kBodies;
}

}  // namespace xmlcmd
