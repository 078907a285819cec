// Feeds outside bytes to the DOM parse command (720) as a BLOB: the first
// byte chooses whether the bytes are validated and whether they also come
// as a text; whatever the document, the command answers with an error or a
// reference and nothing else. Runs inside an engine process with the XML
// libraries up and error dialogs off. Shared by the randomized test and
// the libFuzzer target.
#pragma once

#include <cstdint>
#include <cstring>

#include "language/commands/support/errors/ErrorReporters.h"
#include "language/values/CommandCall.h"
#include "language/values/LangValueOps.h"
#include "language/values/RuntimeErrors.h"
#include "platform/toolbox/Memory.h"
#include "xml/XmlLibraries.h"
#include "xml/commands/DomCommands.h"

namespace xml_fuzz {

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
    // The documents go, as when a database opens.
    xml::ReplaceXmlManager();
    return parsed;
}

}  // namespace xml_fuzz
