// Feeds outside bytes to the DOM parse command (720) as a BLOB: the first
// byte chooses whether the bytes are validated and whether they also come
// as a text; whatever the document, the command answers with an error or a
// reference and nothing else. When the first byte asks, the same bytes are
// also read event by event by the SAX reading commands from a file. Runs inside an engine process with the XML
// libraries up and error dialogs off. Shared by the randomized test and
// the libFuzzer target.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>

#include "language/commands/channel/Documents.h"
#include "language/commands/support/errors/ErrorReporters.h"
#include "language/values/CommandCall.h"
#include "language/values/LangValueOps.h"
#include "language/values/RuntimeErrors.h"
#include "language/values/ValueHelpers.h"
#include "platform/toolbox/FileManager.h"
#include "platform/toolbox/Memory.h"
#include "xml/XmlLibraries.h"
#include "xml/commands/DomCommands.h"
#include "xml/commands/SaxCommands.h"

namespace xml_fuzz {

// Reads the bytes from a document opened as a method opens one, through 860
// to the end (a bounded number of steps), asking 873 to 879 for details
// between the steps, then closes the document through the XML side of the
// close command. Answers the events seen.
inline int32_t FeedSaxReader(const uint8_t* data, size_t size) {
    const std::string path = "/tmp/q7-xml-fuzz-" + std::to_string(::getpid()) + ".xml";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data), std::streamsize(size));
    int16_t ref = 0;
    if (lang::OpenDocumentFile(path, mac::fsRdPerm, &ref) != mac::noErr) return 0;
    lang::LangValue document = lang::UndefinedValue();
    lang::SetValueToLongint(document, ref);
    lang::LangValue result = lang::UndefinedValue();
    lang::LangValue* arguments[] = {&document};
    lang::CommandCall call;
    call.result = &result;
    call.arguments = arguments;
    call.argumentCount = 1;
    int32_t events = 0;
    for (int32_t step = 0; step < 4096; ++step) {
        call.commandNumber = 860;
        xmlcmd::SaxNextEventCommand(call);
        const int32_t kind = lang::GetValueAsLong(result);
        lang::ClearPendingRuntimeError();
        if (kind == 9 || kind == -1) break;
        ++events;
        call.commandNumber = int16_t(873 + (step + size) % 7);
        xmlcmd::SaxEventDataCommand(call);
        lang::ClearPendingRuntimeError();
    }
    call.commandNumber = 267;
    if (!xmlcmd::SaxCloseDocument(call)) lang::CloseDocument(ref);
    lang::ClearPendingRuntimeError();
    ::unlink(path.c_str());
    return events;
}

// Answers whether a document came of the bytes.
inline bool FeedDocument(const uint8_t* data, size_t size) {
    if (size < 1) return false;
    xml::InitXmlLibraries();
    SetErrorDialogsOn(0);
    lang::LangValue blob = lang::UndefinedValue();
    blob.SetKind(lang::kKindBlob);
    const Handle bytes = mac::NewHandle(int32_t(size - 1));
    if (!bytes) return false;
    if (size > 1) std::memcpy(mac::HandleData(bytes), data + 1, size - 1);
    blob.SetU32(lang::kOffBlockSize, uint32_t(size - 1));
    blob.SetHandleAt(lang::kOffBlockHandle, bytes);
    lang::LangValue validate = lang::UndefinedValue();
    lang::SetValueToBoolean(validate, (data[0] & 1) != 0);
    lang::LangValue result = lang::UndefinedValue();
    lang::LangValue* arguments[] = {&blob, &validate};
    lang::CommandCall call;
    call.commandNumber = 720;
    call.result = &result;
    call.arguments = arguments;
    call.argumentCount = 2;
    xmlcmd::DomParseVariableCommand(call);
    uint8_t reference[256] = {};
    lang::GetValueString255(result, reference);
    const bool parsed = reference[0] == 16 && std::memcmp(reference + 1, "0000000000000000", 16) != 0;
    lang::ClearValue(result);
    mac::DisposeHandle(bytes);
    lang::ClearPendingRuntimeError();
    if ((data[0] & 2) != 0) FeedSaxReader(data + 1, size - 1);
    // The documents go, as when a database opens.
    xml::ReplaceXmlManager();
    return parsed;
}

}  // namespace xml_fuzz
