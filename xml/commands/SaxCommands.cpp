// The SAX commands (see SaxCommands.h).
#include "xml/commands/SaxCommands.h"

#include <xercesc/util/XMLChar.hpp>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "language/commands/VariableArguments.h"
#include "language/commands/channel/Documents.h"
#include "language/commands/support/errors/ErrorReporters.h"
#include "language/values/ArrayValueHelpers.h"
#include "language/values/ArrayValues.h"
#include "language/values/CommandArguments.h"
#include "language/values/LangValueOps.h"
#include "platform/toolbox/FileManager.h"
#include "xml/XmlLibraries.h"
#include "xml/commands/DomCommands.h"
#include "xml/commands/SaxReader.h"
#include "xml/commands/SaxWriter.h"
#include "xml/commands/XmlProcessOptions.h"
#include "xml/commands/XmlValues.h"

namespace xmlcmd {

using namespace lang;

namespace {

constexpr size_t kSaxShortText = 255;
constexpr int16_t kOpenElementArraysCommand = 921;

void SaxFail(int32_t code) {
    ReportXmlError(kXmlErrorItem, code, nullptr, 0);
    SetOK(false);
}

bool SaxLibraryReady() {
    if (xml::XMLLibraryLoaded()) return true;
    ReportXmlError(kNoLibraryItem, kErrNoXmlLibrary, nullptr, 0);
    SetOK(false);
    return false;
}

bool IsDesignator(const LangValue& a) { return IsVariableDesignator(a) || IsParameterDesignator(a, nullptr); }

// A document reference is a time value holding the file's reference;
// numbers are taken as they are.
int16_t DocumentOf(const CommandCall& call) {
    const LangValue* a = CommandArgument(call, 1);
    if (!a) return 0;
    const auto number = [](const LangValue& v) -> int32_t {
        if (v.Kind() == kKindLongint || v.Kind() == kKindTime) return v.I32(kOffPayload);
        if (v.Kind() == kKindInteger) return v.I16(kOffPayload);
        if (v.Kind() == kKindReal) return RoundedLongOf(v.Real(kOffPayload));
        return 0;
    };
    if (!IsDesignator(*a)) return int16_t(number(*a));
    VariableArgument variable(*a);
    return int16_t(number(variable.Value()));
}

bool SaxBooleanArgument(const CommandCall& call, int32_t n) {
    const LangValue* a = CommandArgument(call, n);
    if (!a) return false;
    if (a->Kind() == kKindBoolean) return a->U8(kOffPayload) != 0;
    return ValueAsReal(*a) != 0;
}

// The kind of argument n's value (through a variable it names).
uint8_t ValueKindOf(const CommandCall& call, int32_t n) {
    const LangValue* a = CommandArgument(call, n);
    if (!a) return kKindUndefined;
    if (!IsDesignator(*a)) return a->Kind();
    VariableArgument variable(*a);
    return variable.Value().Kind();
}

bool IsTextValueKind(uint8_t kind) { return kind == kKindText || kind == kKindString || kind == kKindAlpha; }

// Only a document the language's document commands opened is written or
// read: a number a method makes up (the data file's among them) names
// nothing here. A writer or reader made for another opening of the
// reference (its document was closed another way) goes.
XMLQ7SaxWriter* FindWriter(int16_t docRef) {
    xml::XMLMgr* manager = xml::GetXmlManager();
    return manager ? static_cast<XMLQ7SaxWriter*>(manager->FindSaxWriter(docRef, lang::DocumentOpening(docRef)))
                   : nullptr;
}

XMLQ7SaxReader* FindReader(int16_t docRef) {
    xml::XMLMgr* manager = xml::GetXmlManager();
    return manager ? static_cast<XMLQ7SaxReader*>(manager->FindSaxReader(docRef, lang::DocumentOpening(docRef)))
                   : nullptr;
}

// A writer can only start at the beginning of an open document: 9921 when
// the language already wrote into it, 9915 when the reference names none.
XMLQ7SaxWriter* GetOrCreateSaxWriter(const CommandCall& call, int32_t& error) {
    error = 0;
    const int16_t docRef = DocumentOf(call);
    if (XMLQ7SaxWriter* writer = FindWriter(docRef)) return writer;
    int64_t position = 0;
    const uint32_t opening = lang::DocumentOpening(docRef);
    if (opening == 0 || mac::GetFPos(docRef, &position) != mac::noErr) {
        error = kErrNoSaxObject;
        return nullptr;
    }
    if (position != 0) {
        error = kErrSaxNotAtStart;
        return nullptr;
    }
    XMLProcessOptions& options = CurrentXMLProcessOptions();
    auto writer = std::make_unique<XMLQ7SaxWriter>(docRef, opening, options);
    auto* made = static_cast<XMLQ7SaxWriter*>(xml::XmlManager().AddSaxWriter(std::move(writer)));
    made->WriteDeclaration(options);
    return made;
}

XMLQ7SaxWriter* WriterOrFail(const CommandCall& call) {
    int32_t error = 0;
    XMLQ7SaxWriter* writer = GetOrCreateSaxWriter(call, error);
    if (!writer) SaxFail(error ? error : kErrNoSaxObject);
    return writer;
}

// A text that would end its markup early ("--" in a comment, "?>" in an
// instruction) is kept apart by a space, so that the file stays well-formed.
std::u16string Separated(std::u16string text, std::u16string_view closing) {
    for (size_t at = text.find(closing); at != std::u16string::npos; at = text.find(closing, at + 1))
        text.insert(at + 1, 1, u' ');
    return text;
}

std::u16string CommentText(std::u16string text) {
    text = Separated(std::move(text), u"--");
    if (!text.empty() && text.back() == u'-') text += u' ';
    return text;
}

// Markup around argument 2 on a line of its own.
void WriteMarkup(CommandCall& call, const char16_t* open, std::u16string (*shape)(std::u16string),
                 const char16_t* close) {
    if (!SaxLibraryReady()) return;
    XMLQ7SaxWriter* writer = WriterOrFail(call);
    if (!writer) return;
    writer->CloseStartTag(true);
    const std::u16string text = ArgumentToText(call, 2);
    writer->WriteText(open + (shape ? shape(text) : text) + close);
    writer->WriteNewLine();
    SetOK(true);
}

std::u16string SaxCut(std::u16string text) {
    if (text.size() > kSaxShortText) text.resize(kSaxShortText);
    return text;
}

// One name/value pair of the start tag; false for an empty name (9923).
bool AppendAttribute(std::u16string& tag, const std::u16string& name, const std::u16string& value,
                     XMLQ7SaxWriter& writer) {
    if (name.empty()) {
        SaxFail(kErrEmptyAttributeName);
        return false;
    }
    // A name is written as it stands: it must be one, or it would write
    // markup of its own into the tag.
    if (!xc::XMLChar1_0::isValidName(name.c_str())) {
        SaxFail(kErrBadElementName);
        return false;
    }
    writer.WriteText(tag + u" " + name + u"=\"");
    writer.WriteEscapedText(value);
    tag = u"\"";
    return true;
}

// The texts of the elements of an array variable, each cut to 255
// characters; false when the variable holds no array.
bool ArrayTexts(const LangValue& designator, std::vector<std::u16string>& out) {
    VariableArgument variable(designator);
    const LangValue& array = variable.Value();
    const int32_t count = GetArrayValueSize(array);
    if (count < 0) return false;
    for (int32_t i = 1; i <= count; ++i) {
        LangValue element = UndefinedValue();
        GetArrayElement(array, i, -1, false, element);
        out.push_back(SaxCut(ValueToText(element, false)));
    }
    return true;
}

}  // namespace

void SaxStartDocumentCommand(CommandCall& call) {
    if (!SaxLibraryReady()) return;
    const int16_t docRef = DocumentOf(call);
    int64_t position = 0;
    if (!lang::IsOpenDocument(docRef)) {
        SaxFail(kErrNoSaxObject);
        return;
    }
    if (mac::GetFPos(docRef, &position) == mac::noErr && position != 0) {
        SaxFail(kErrSaxNotAtStart);
        return;
    }
    XMLProcessOptions& options = CurrentXMLProcessOptions();
    const std::u16string encoding = ArgumentToText(call, 2);
    // A writer is not started in an encoding other than the one asked for.
    if (!xml::IsSupportedEncoding(encoding)) {
        SaxFail(kErrBadEncoding);
        options.Reset();
        return;
    }
    options.encoding = encoding;
    SetOK(true);
    if (call.argumentCount >= 3) options.standalone = SaxBooleanArgument(call, 3);
    if (call.argumentCount >= 4) options.indent = SaxBooleanArgument(call, 4);
    int32_t error = 0;
    if (GetOrCreateSaxWriter(call, error))
        SetOK(true);
    else
        SaxFail(error ? error : kErrNoSaxObject);
    // The options were for this writer only.
    options.Reset();
}

// The document type is markup the method writes whole.
void SaxDoctypeCommand(CommandCall& call) { WriteMarkup(call, u"<!DOCTYPE ", nullptr, u">"); }
void SaxCommentCommand(CommandCall& call) { WriteMarkup(call, u"<!-- ", CommentText, u"-->"); }
void SaxProcessingInstructionCommand(CommandCall& call) {
    WriteMarkup(
        call, u"<?", [](std::u16string text) { return Separated(std::move(text), u"?>"); }, u"?>");
}

void SaxOpenElementCommand(CommandCall& call) {
    if (!SaxLibraryReady()) return;
    XMLQ7SaxWriter* writer = WriterOrFail(call);
    if (!writer) return;
    const bool fromVariables = call.commandNumber == kOpenElementArraysCommand;
    const std::u16string name = ArgumentToText(call, 2);
    // Nothing is written for a name that is none.
    if (name.empty() || !xc::XMLChar1_0::isValidName(name.c_str())) {
        SaxFail(kErrBadElementName);
        return;
    }
    writer->CloseStartTag(true);
    writer->PushElementName(name);
    writer->WriteIndentation();
    // What is still to be written before the next attribute's name.
    std::u16string pending = u"<" + name;
    bool emptyName = false, unsuitable = false;
    for (int32_t n = 3; n < call.argumentCount && !emptyName; n += 2) {
        if (!fromVariables) {
            if (!IsTextValueKind(ValueKindOf(call, n))) continue;
            emptyName = !AppendAttribute(pending, ArgumentToText(call, n), ArgumentToText(call, n + 1), *writer);
            continue;
        }
        const LangValue* a = CommandArgument(call, n);
        const LangValue* b = CommandArgument(call, n + 1);
        std::vector<std::u16string> names, values;
        if (a && b && IsDesignator(*a) && IsDesignator(*b) && ArrayTexts(*a, names) && ArrayTexts(*b, values)) {
            for (size_t i = 0; i < names.size() && !emptyName; ++i)
                emptyName = !AppendAttribute(pending, names[i], i < values.size() ? values[i] : u"", *writer);
        } else if (IsTextValueKind(ValueKindOf(call, n)) && IsTextValueKind(ValueKindOf(call, n + 1))) {
            emptyName = !AppendAttribute(pending, ArgumentToText(call, n), ArgumentToText(call, n + 1), *writer);
        } else {
            SaxFail(kErrNotATextArray);
            unsuitable = true;
        }
    }
    writer->WriteText(pending);
    writer->startTagOpen = true;
    writer->IncreaseDepth();
    if (!emptyName && !unsuitable) SetOK(true);
}

void SaxElementValueCommand(CommandCall& call) {
    if (!SaxLibraryReady()) return;
    XMLQ7SaxWriter* writer = WriterOrFail(call);
    if (!writer) return;
    writer->CloseStartTag(false);
    writer->WriteEscapedText(ArgumentToText(call, 2));
    SetOK(true);
}

void SaxCDataCommand(CommandCall& call) {
    if (!SaxLibraryReady()) return;
    XMLQ7SaxWriter* writer = WriterOrFail(call);
    if (!writer) return;
    writer->CloseStartTag(false);
    writer->WriteText(u"<![CDATA[");
    writer->WriteCDataText(ArgumentToText(call, 2));
    writer->WriteText(u"]]>");
    SetOK(true);
}

namespace {

void CloseElement(XMLQ7SaxWriter& writer) {
    std::u16string name;
    if (!writer.PopElementName(name)) {
        SaxFail(kErrNoElementOpen);
        return;
    }
    writer.DecreaseDepth();
    if (writer.startTagOpen) {
        writer.startTagOpen = false;
        writer.WriteText(u"/>");
    } else {
        if (writer.atLineStart) writer.WriteIndentation();
        writer.WriteText(u"</" + name + u">");
    }
    writer.WriteNewLine();
    SetOK(true);
}

}  // namespace

void SaxCloseElementCommand(CommandCall& call) {
    if (!xml::GetXmlManager()) return;
    if (!SaxLibraryReady()) return;
    XMLQ7SaxWriter* writer = WriterOrFail(call);
    if (writer) CloseElement(*writer);
}

bool SaxCloseDocument(CommandCall& call) {
    xml::XMLMgr* manager = xml::GetXmlManager();
    if (!manager) return false;
    const int16_t docRef = DocumentOf(call);
    if (XMLQ7SaxWriter* writer = FindWriter(docRef)) {
        while (writer->HasOpenElements()) CloseElement(*writer);
        manager->RemoveSaxWriter(docRef);
    }
    if (FindReader(docRef)) {
        // The reader goes with its document, closed through the table of
        // open documents, which then forgets it.
        manager->RemoveSaxReader(docRef);
        lang::CloseDocument(docRef);
        return true;
    }
    return false;
}

// --- reading

namespace {

XMLQ7SaxReader* GetSaxReaderForArgument(const CommandCall& call) {
    // Asked for every event: the document and its reader are each looked
    // up once.
    const int16_t docRef = DocumentOf(call);
    const uint32_t opening = lang::DocumentOpening(docRef);
    xml::XMLMgr* existing = xml::GetXmlManager();
    xml::XMLMgr& manager = existing ? *existing : xml::XmlManager();
    if (auto* reader = static_cast<XMLQ7SaxReader*>(manager.FindSaxReader(docRef, opening))) return reader;
    if (opening == 0) {
        SaxFail(kErrNoSaxObject);
        return nullptr;
    }
    auto reader = std::make_unique<XMLQ7SaxReader>(docRef, opening);
    if (reader->Open() != 0) {
        SaxFail(kErrNoSaxObject);
        return nullptr;
    }
    return static_cast<XMLQ7SaxReader*>(manager.AddSaxReader(std::move(reader)));
}

// Characters the parser may still be giving stay open until something else
// follows them, so that one run of text is one event.
void StepPastCharacters(XMLQ7SaxReader& reader) {
    SaxEventQueue& events = reader.Events();
    while (!events.empty() && events.back().kind == kSaxCharacters && reader.Step()) {
    }
}

bool StandaloneYes(const std::u16string& text) {
    return text.size() == 3 && (text[0] | 0x20) == u'y' && (text[1] | 0x20) == u'e' && (text[2] | 0x20) == u's';
}

void StoreAttributes(const CommandCall& call, int32_t n, const SAXQ7Node& event) {
    // Names and values in the system's character set, 255 characters each.
    const auto fill = [&](int32_t argument, const std::vector<std::u16string>& texts) {
        PrepareTextArrayArgument(call, int16_t(argument), 0);
        for (size_t i = 0; i < event.attributeCount; ++i) {
            const std::string text = XmlToMac(texts[i]);
            uint8_t pascal[256] = {};
            pascal[0] = uint8_t(std::min<size_t>(text.size(), kSaxShortText));
            std::memcpy(pascal + 1, text.data(), pascal[0]);
            AppendTextArrayArgumentElement(pascal);
        }
        CommitTextArrayArgument(call, int16_t(argument));
    };
    fill(n, event.attributeNames);
    if (call.argumentCount >= n + 1)
        fill(n + 1, event.attributeValues);
    else
        SaxFail(kErrMissingValue);
}

int16_t KindAsked(int16_t command) {
    switch (command) {
        case 873: return kSaxDeclaration;
        case 874: return kSaxComment;
        case 875: return kSaxProcessingInstruction;
        case 876: return kSaxStartElement;
        case 877: return kSaxCharacters;
        case 878: return kSaxCData;
        default: return kSaxEntity;
    }
}

}  // namespace

void SaxNextEventCommand(CommandCall& call) {
    ReturnLongResult(call, -1);
    if (!SaxLibraryReady()) return;
    XMLQ7SaxReader* reader = GetSaxReaderForArgument(call);
    if (!reader) return;
    SaxEventQueue& events = reader->Events();
    while (!events.empty() && events.front().consumed) events.pop_front();
    while (events.empty() && reader->Step()) {
    }
    StepPastCharacters(*reader);
    if (events.empty()) {
        ReturnLongResult(call, kSaxEndDocument);
        return;
    }
    events.front().consumed = true;
    ReturnLongResult(call, events.front().kind);
}

void SaxEventDataCommand(CommandCall& call) {
    if (!SaxLibraryReady()) return;
    XMLQ7SaxReader* reader = GetSaxReaderForArgument(call);
    if (!reader) return;
    const int16_t asked = KindAsked(call.commandNumber);
    SaxEventQueue& events = reader->Events();
    const auto kindOf = [](const SAXQ7Node& e) { return e.kind == kSaxEndElement ? kSaxStartElement : e.kind; };
    while (!events.empty() && kindOf(events.front()) != asked) events.pop_front();
    if (events.empty()) {
        SaxFail(kErrNoSaxEvent);
        return;
    }
    // Read in place; the event leaves the queue once its details are out.
    const SAXQ7Node& event = events.front();
    const int32_t count = call.argumentCount;
    if (count >= 2) TextToArgument(event.text1, call, 2);
    switch (event.kind) {
        case kSaxDeclaration:
        case kSaxProcessingInstruction:
        case kSaxEndElement:
        case kSaxEntity:
            if (count >= 3) TextToArgument(event.kind == kSaxEndElement ? ElementPrefix(event) : event.text2, call, 3);
            if (count >= 4) {
                if (event.kind == kSaxDeclaration)
                    SetOutputArgumentToBoolean(call, 4, StandaloneYes(event.text3) ? 1 : 0);
                else
                    TextToArgument(event.text3, call, 4);
            }
            break;
        case kSaxStartElement:
            if (count >= 3) TextToArgument(ElementPrefix(event), call, 3);
            if (count >= 4) StoreAttributes(call, 4, event);
            break;
        default: break;
    }
    events.pop_front();
}

std::span<const CommandBodyEntry> SaxCommandBodies() {
    static constexpr CommandBodyEntry kBodies[] = {
        {851, SaxDoctypeCommand},       {852, SaxCommentCommand},       {853, SaxOpenElementCommand},
        {854, SaxCloseElementCommand},  {855, SaxElementValueCommand},  {856, SaxCDataCommand},
        {857, SaxProcessingInstructionCommand}, {858, SaxStartDocumentCommand}, {860, SaxNextEventCommand},
        {873, SaxEventDataCommand},     {874, SaxEventDataCommand},     {875, SaxEventDataCommand},
        {876, SaxEventDataCommand},     {877, SaxEventDataCommand},     {878, SaxEventDataCommand},
        {879, SaxEventDataCommand},     {921, SaxOpenElementCommand},
    };
    return kBodies;
}

}  // namespace xmlcmd
