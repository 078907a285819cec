// The Base64, raw web answer and tag expansion commands (see
// WebOutputCommands.h). A raw answer goes through the same relay as a
// gateway's output, so a method cannot send a header the relay would not
// have accepted from a CGI program.
#include "web/WebOutputCommands.h"

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "language/commands/HandleArguments.h"
#include "language/values/CommandArguments.h"
#include "platform/toolbox/Memory.h"
#include "web/PageTags.h"
#include "web/WebProcess.h"
#include "web/WebResponse.h"
#include "web/soap/SoapValues.h"
#include "xml/commands/XmlValues.h"

namespace web {

namespace {

using lang::CommandCall;

WebProcessState* RequestBeingServed() {
    WebProcessState* p = CurrentWebProcess();
    return p && p->webProcess && p->context ? p : nullptr;
}

// A handle of the bytes; 0 when memory fails.
Handle HandleOf(std::string_view bytes) {
    Handle h = mac::NewHandle(int32_t(bytes.size()));
    if (h == 0) return 0;
    if (!bytes.empty()) std::memcpy(mac::BytesOfHandle(h).data, bytes.data(), bytes.size());
    return h;
}

std::string BytesOf(Handle h) {
    const mac::HandleBytes b = mac::BytesOfHandle(h);
    return b.data && b.size > 0 ? std::string(reinterpret_cast<const char*>(b.data), size_t(b.size)) : std::string();
}

// A BLOB's own bytes; any other value as the XML commands write it as text
// (numbers, dates, times, booleans too), in the 8-bit character set.
std::string BlobOrValueText(const CommandCall& call, int32_t n) {
    {
        lang::HandleArgument blob(call, n, lang::kKindBlob);
        if (blob.HasData()) {
            const std::vector<uint8_t>& b = blob.Bytes();
            return std::string(b.begin(), b.end());
        }
    }
    return xmlcmd::XmlToMac(xmlcmd::ArgumentToText(call, n));
}

// One body for both directions; the command number says which. A text the
// decoder refuses leaves the argument as it was.
void Base64Command(CommandCall& call) {
    if (call.argumentCount < 1) return;
    const std::string bytes = lang::BlobOrTextBytes(call, 1);
    if (bytes.empty()) return;
    const Handle source = HandleOf(bytes);
    if (source == 0) return;
    const Handle result =
        call.commandNumber == kCommandBase64Decode ? DecodeBase64(source) : EncodeBase64Handle(source);
    mac::DisposeHandle(source);
    if (result == 0) return;
    const std::string coded = BytesOf(result);
    mac::DisposeHandle(result);
    lang::StoreBlobOrTextBytes(call, 1, coded);
}

void SendRawDataCommand(CommandCall& call) {
    lang::SetOK(false);
    if (call.argumentCount < 1) return;
    const std::string bytes = BlobOrValueText(call, 1);
    WebProcessState* p = RequestBeingServed();
    if (bytes.empty() || !p) return;
    VWebContext& c = *p->context;
    const auto send = [p](std::string_view piece) { return SendDataInBlocks(*p, piece); };
    p->answerSent = true;
    c.keepAliveAsked = false;
    // A lost connection is the web process's to notice; the bytes were
    // handed over either way.
    if (c.RelayGeneratedOutput(bytes, false, send, DatabaseName()) == 0) c.FinishGeneratedOutput(send, DatabaseName());
    lang::SetOK(true);
}

// The tags expand for the process itself, as its own pages would.
void ProcessTagsCommand(CommandCall& call) {
    lang::SetOK(false);
    if (call.argumentCount < 2) return;
    std::string page = BlobOrValueText(call, 1);
    WebProcessState* p = CurrentWebProcess();
    WebProcessState scratch;
    if (!p) {
        scratch.webProcess = false;
        p = &scratch;
    }
    const int32_t savedTarget = p->targetProcess;
    p->targetProcess = p->number;
    ExpandPageTags(*p, page, PageTagContext{});
    p->targetProcess = savedTarget;
    lang::StoreBlobOrTextBytes(call, 2, page);
    lang::SetOK(true);
}

}  // namespace

std::span<const lang::CommandBodyEntry> WebOutputCommandBodies() {
    static constexpr lang::CommandBodyEntry kBodies[] = {
        {kCommandBase64Encode, Base64Command},
        {kCommandBase64Decode, Base64Command},
        {kCommandSendRawData, SendRawDataCommand},
        {kCommandProcessTags, ProcessTagsCommand},
    };
    return kBodies;
}

}  // namespace web
