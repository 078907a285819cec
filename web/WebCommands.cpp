// The web server commands (see WebCommands.h).
#include "web/WebCommands.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <vector>

#include "engine/process/ProcessRecords.h"
#include "language/commands/DataArguments.h"
#include "language/commands/HandleArguments.h"
#include "language/commands/VariableArguments.h"
#include "language/commands/files/FileArguments.h"
#include "language/commands/support/errors/ErrorReporters.h"
#include "language/values/CommandArguments.h"
#include "language/values/LangValueOps.h"
#include "language/values/RuntimeErrors.h"
#include "language/values/VQ7Variables.h"
#include "platform/os/Paths.h"
#include "toolbox/system/memory/CheckedMemory.h"
#include "web/BrowserLaunch.h"
#include "web/PageCache.h"
#include "web/WebCharset.h"
#include "web/WebFiles.h"
#include "web/WebMethods.h"
#include "web/WebResponse.h"
#include "web/WebServer.h"
#include "web/WebSettings.h"

namespace web {

namespace {

namespace fs = std::filesystem;
using lang::CommandCall;
using lang::LangValue;

// Carries out the web commands of the language and turns what they leave behind into an HTTP
// answer. The sending commands don't write to the connection: they record a redirection, data or a
// page file in the running web process, and HandleRedirectOrPage later sends one of them. Commands
// that need a web process do nothing, or return false or empty results, when none runs. Some
// settings go to the process when there is one and otherwise to shared defaults. WebCommandBodies
// ties the command numbers to the bodies.
constexpr int16_t kActionWebFolder = 104;
constexpr size_t kMostHeaderName = 80;
constexpr size_t kMostFormText = 31999;
constexpr size_t kMostPageText = 255;
constexpr int32_t kSecondsPerMinute = 60;
constexpr int16_t kModifyCommand = 57;

// A process counts only when it is a web process and has a context, so callers may use p->context
// without testing it again.
WebProcessState* RunningWebProcess() {
    WebProcessState* p = CurrentWebProcess();
    return p && p->webProcess && p->context ? p : nullptr;
}

// A missing argument or one of another kind reads as false.
bool BooleanArgument(const CommandCall& call, int32_t n) {
    const LangValue* a = lang::CommandArgument(call, n);
    return a && a->Kind() == lang::kKindBoolean && a->U8(lang::kOffPayload) != 0;
}

void ReturnBoolean(const CommandCall& call, bool on) {
    if (!call.result) return;
    lang::ClearValue(*call.result);
    lang::SetValueToBoolean(*call.result, on);
}

bool HasLineBreak(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

// Text from the browser in the database's characters.
std::string FromWeb(std::string text) {
    // The conversion maps byte for byte, so the text keeps its length and can be changed in place
    // in this by-value copy.
    ConvertTextFromWebCharset(std::span<uint8_t>(reinterpret_cast<uint8_t*>(text.data()), text.size()));
    return text;
}

void AppendText(std::string_view text) {
    lang::AppendTextArrayArgumentChars(reinterpret_cast<const uint8_t*>(text.data()), int32_t(text.size()));
}

// Fills the two text arrays with the pairs, in order.
void PutPairs(const CommandCall& call, const std::vector<std::pair<std::string, std::string>>& pairs) {
    // Names go to argument 1 and values to argument 2, each array built from empty and committed
    // before the next is begun. An error while preparing the second therefore comes after the
    // first was committed.
    for (int16_t n : {int16_t(1), int16_t(2)}) {
        lang::PrepareTextArrayArgument(call, n, 0);
        if (lang::PendingRuntimeError() != 0) return;
        for (const auto& [name, value] : pairs) AppendText(n == 1 ? std::string_view(name) : std::string_view(value));
        lang::CommitTextArrayArgument(call, n);
    }
}

std::vector<std::string> TextArrayElements(const CommandCall& call, int16_t n) {
    std::vector<std::string> out;
    lang::ReadTextArrayArgument(call, n, out);
    return out;
}

std::string DatabaseFolderPath() {
    const WebServerHooks& h = GetWebServerHooks();
    return h.databaseFolder ? h.databaseFolder() : std::string();
}

void ReturnFolder(const CommandCall& call, const std::string& path) {
    // An empty path stays empty instead of becoming "/", so the caller can tell that there is no
    // folder. The cut to 255 comes last, after the slash and the conversion.
    lang::ReturnTextResult(call, lang::MacTextOfPath(path.empty() ? path : lang::WithFinalSlash(path)).substr(0, 255));
}

// --- starting, answering

void StartWebServerCommand(CommandCall&) {
    // The status reads false while the server is starting, until the outcome replaces it.
    lang::PublishStatus(false);
    lang::PublishStatus(StartWebServer(false));
}

void SendHtmlTextCommand(CommandCall& call) {
    const LangValue* text = lang::CommandArgument(call, 1);
    const std::string chars = text && lang::IsTextKind(text->Kind()) ? lang::TextOfValue(*text) : std::string();
    // Leaving the second argument out is not the same as passing false: with no value, SendWebData
    // decides by the header mode.
    SendWebData("text/html", chars,
                call.argumentCount >= 2 ? std::optional<bool>(BooleanArgument(call, 2)) : std::nullopt);
}

void SendBlobCommand(CommandCall& call) {
    std::vector<uint8_t> bytes;
    {
        lang::HandleArgument blob(call, 1, lang::kKindBlob);
        // The bytes are moved out within a block of their own, so the blob argument is gone before
        // the other arguments are read and the data is recorded.
        bytes = std::move(blob.Bytes());
    }
    const std::string mime = call.argumentCount >= 2 ? lang::TextArgument(call, 2, 255) : std::string();
    // The connection is kept only when the third argument says so.
    const bool keep = call.argumentCount == 3 && BooleanArgument(call, 3);
    SendWebData(mime, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), keep);
}

void SendHtmlFileCommand(CommandCall& call) {
    lang::PublishStatus(false);
    WebProcessState* p = RunningWebProcess();
    if (!p) return;
    lang::PublishStatus(true);
    const std::string path = lang::TextArgument(call, 1, 255);
    if (call.argumentCount >= 2)
        p->reply.keepConnection = BooleanArgument(call, 2);
    else
        p->reply.keepConnection = InWebHeaderMode(*p);
    if (path.empty()) {
        // An empty path withdraws a page named earlier; the status stays true, and the connection
        // choice made above still holds.
        p->pageFile.clear();
        return;
    }
    fs::path found;
    // The lookup just sets the status. The path as given is kept even when no file was found, and
    // SendPageFile gets that path when the answer is made.
    lang::PublishStatus(ResolveWebFile(path, &found) == 0);
    p->pageFile = path;
    p->reply.pageSent = true;
}

void RedirectCommand(CommandCall& call) {
    WebProcessState* p = RunningWebProcess();
    if (!p) return;
    std::string address = lang::TextArgument(call, 1);
    while (!address.empty() && address.back() == 0) address.pop_back();
    // The earlier redirection is dropped before the new address is checked, so a refused address
    // leaves none pending.
    p->reply.hasRedirection = false;
    p->reply.redirection.clear();
    // A line break would end the field and begin one the method never set.
    if (HasLineBreak(address)) {
        SetLastToolboxError(uint16_t(kRefusedText));
        return;
    }
    const bool whole = call.argumentCount >= 2 && lang::IsMarkerArgument(call, 2);
    // With the marker the address is only converted to the web's characters; without it, what
    // follows the host is percent-encoded too.
    p->reply.redirection = whole ? ConvertToWebCharset(address) : EncodeAddressPath(address);
    p->reply.hasRedirection = true;
}

void OpenUrlCommand(CommandCall& call) {
    // Unlike the commands around it, this one works outside web processes and does nothing inside
    // one. An empty address or one with a line break is ignored without setting an error.
    if (RunningWebProcess()) return;
    const std::string address = lang::TextArgument(call, 1);
    if (address.empty() || HasLineBreak(address)) return;
    const bool whole = call.argumentCount >= 2 && lang::IsMarkerArgument(call, 2);
    const std::string prepared = whole ? ConvertToWebCharset(address) : EncodeAddressPath(address);
    OpenUrl(prepared);
}

// --- the request's header, the reply's header, the posted form

void GetHttpHeaderCommand(CommandCall& call) {
    WebProcessState* p = RunningWebProcess();
    if (!p || !InWebHeaderMode(*p)) return;
    const VWebContext& c = *p->context;
    if (call.argumentCount < 2) {
        // With a single argument the method gets the raw request as one text, converted and then
        // cut to the longest text an output argument takes.
        const std::string raw = FromWeb(p->rawRequest);
        lang::SetOutputArgumentToTextBuffer(call, 1, reinterpret_cast<const uint8_t*>(raw.data()),
                                            int32_t(std::min<size_t>(raw.size(), lang::kMaxOutputTextLength)));
        return;
    }
    std::vector<std::pair<std::string, std::string>> pairs;
    const char* method = c.method == kMethodGet    ? "GET"
                         : c.method == kMethodPost ? "POST"
                         : c.method == kMethodHead ? "HEAD"
                                                   : nullptr;
    // These three pairs come ahead of the request's own fields, so they are elements 1 to 3 of
    // both arrays. A method other than GET, POST or HEAD is given by its own text.
    pairs.emplace_back("X-METHOD", method ? std::string(method) : FromWeb(c.methodText));
    pairs.emplace_back("X-URL", FromWeb(c.GetUrlText()));
    pairs.emplace_back("X-VERSION", c.version == kHttp09 ? "HTTP/0.9" : c.version == kHttp11 ? "HTTP/1.1" : "HTTP/1.0");
    // Stops at the shorter of the two lists, so a name without a value is left out.
    for (size_t i = 0; i < c.fields.names.size() && i < c.fields.values.size(); ++i)
        pairs.emplace_back(FromWeb(c.fields.names[i]), FromWeb(c.fields.values[i]));
    PutPairs(call, pairs);
}

void SetHttpHeaderCommand(CommandCall& call) {
    WebProcessState* p = RunningWebProcess();
    if (!p || !InWebHeaderMode(*p)) return;
    VHTTPHeader& header = p->context->header;
    if (call.argumentCount < 2) {
        // The whole header as a text: its lines become the reply's fields.
        std::string text = lang::TextArgument(call, 1);
        // A blank line ends an HTTP header; adding one lets the parser find the end of a text that
        // lacks it.
        text.append("\r\n\r\n");
        HeaderFields fields;
        size_t consumed = 0;
        ParseHeaderFields(ConvertToWebCharset(text), &fields, &consumed);
        // The text form replaces the fields set so far, while the array form below adds to them.
        header.fields = fields;
        return;
    }
    const std::vector<std::string> names = TextArrayElements(call, 1);
    if (lang::PendingRuntimeError() != 0) return;
    const std::vector<std::string> values = TextArrayElements(call, 2);
    // Arrays of different sizes leave the header as it was, with no error set here.
    if (lang::PendingRuntimeError() != 0 || names.size() != values.size()) return;
    // A line break in any of them refuses them all.
    for (size_t i = 0; i < names.size(); ++i) {
        // All pairs are checked before the first is added, so a refusal never leaves the header
        // half changed.
        if (HasLineBreak(names[i]) || HasLineBreak(values[i])) {
            SetLastToolboxError(uint16_t(kRefusedText));
            return;
        }
    }
    for (size_t i = 0; i < names.size(); ++i) {
        // The name is cut to 80 bytes before conversion. A pair with an empty name or value is
        // skipped and the rest still go in.
        const std::string name = names[i].substr(0, kMostHeaderName);
        if (name.empty() || values[i].empty()) continue;
        header.fields.names.push_back(ConvertToWebCharset(name));
        header.fields.values.push_back(ConvertToWebCharset(values[i]));
    }
}

void GetFormVariablesCommand(CommandCall& call) {
    // Outside a web process the list stays empty, and PutPairs then empties both arrays rather
    // than leaving old contents in them.
    std::vector<std::pair<std::string, std::string>> pairs;
    if (WebProcessState* p = RunningWebProcess()) {
        // The body comes from the context but the multipart boundary from the raw request. Names
        // and values are each cut to kMostFormText bytes.
        ParsePostedBody(p->context->GetFormData(), GetMultipartBoundary(p->rawRequest),
                        [&pairs](const std::string& name, const std::string& value, bool) {
                            pairs.emplace_back(name.substr(0, kMostFormText), value.substr(0, kMostFormText));
                        });
    }
    PutPairs(call, pairs);
}

void SecureConnectionCommand(CommandCall& call) {
    const WebProcessState* p = RunningWebProcess();
    ReturnBoolean(call, p && IsSecureConnection(p->connection));
}

void WebContextCommand(CommandCall& call) {
    const WebProcessState* p = RunningWebProcess();
    // True only for a web process outside header mode; false both in header mode and outside the
    // web.
    ReturnBoolean(call, p && !InWebHeaderMode(*p));
}

void CacheStatisticsCommand(CommandCall& call) {
    const PageCache& cache = ThePageCache();
    std::vector<std::string> names;
    std::vector<int32_t> hits;
    // Entries are numbered from 1, and the first number EntryAt refuses ends the list. Names and
    // hits are collected in the same pass, so equal positions in the two arrays belong together.
    for (int32_t n = 1;; ++n) {
        std::string name;
        uint32_t count = 0;
        if (!cache.EntryAt(n, &name, &count)) break;
        names.push_back(lang::MacTextOfPath(name));
        hits.push_back(int32_t(count));
    }
    lang::PrepareTextArrayArgument(call, 1, 0);
    if (lang::PendingRuntimeError() != 0) return;
    for (const std::string& name : names) AppendText(name);
    lang::CommitTextArrayArgument(call, 1);
    LangValue numbers = lang::UndefinedValue();
    // A true result means the array could not be prepared. The names are already committed by
    // then, and the third argument is left unset.
    if (lang::PrepareNumberArrayArgument(call, 2, int32_t(hits.size()), numbers)) {
        lang::ClearValue(numbers);
        return;
    }
    for (size_t i = 0; i < hits.size(); ++i) lang::SetNumberArrayElement(numbers, int32_t(i + 1), hits[i]);
    lang::CommitNumberArrayArgument(call, 2, numbers);
    const int64_t size = TheWebSettings().cacheOn != 0 ? TheWebSettings().cacheSize : 0;
    // Percent of the cache in use, counted in whole kilobytes: 524288 bytes used of 1048576 give
    // 512 * 100 / 1024 = 50. A cache that is off or smaller than 1024 bytes gives 0, which also
    // avoids dividing by zero.
    const int64_t usage = size / 1024 > 0 ? (int64_t(cache.Used()) / 1024) * 100 / (size / 1024) : 0;
    lang::SetOutputArgumentToLong(call, 3, int32_t(usage));
}

// --- settings

void SetWebRootCommand(CommandCall& call) {
    // A process in header mode may not change the folder; other web processes and ordinary ones go
    // on.
    if (const WebProcessState* p = RunningWebProcess(); p && InWebHeaderMode(*p)) return;
    // A relative name is taken in the structure's folder, as the setting's is.
    const std::string path = lang::PathArgument(call, 1, true);
    os::PathInfo info;
    const int32_t error = path.empty() ? ENOENT : os::GetPathInfo(path.c_str(), &info);
    // An empty path or a failed lookup reports kResultNotFound; something that exists but is no
    // folder reports kResultNoFolder. In both cases the current folder stays.
    const int16_t e = error != 0 ? kResultNotFound : info.kind != os::PathKind::kFolder ? kResultNoFolder : int16_t(0);
    if (e != 0) {
        SetLastToolboxError(uint16_t(e));
        ::ReportActionError(kActionWebFolder, e);
        return;
    }
    // The path is remembered as the command's choice, which WebFolderCommand prefers over the
    // setting, and then put to use. The cache is emptied so that pages of the former folder don't
    // stay in it.
    TheWebCommandDefaults().webFolder = path;
    SetWebFolder(path);
    ThePageCache().Empty();
}

void SetHomePageCommand(CommandCall& call) {
    const std::string page = lang::TextArgument(call, 1, int32_t(kMostPageText));
    // Inside a web process the page holds for that process alone; outside, it becomes the shared
    // default.
    if (WebProcessState* p = RunningWebProcess()) {
        p->homePage = page;
        return;
    }
    TheWebCommandDefaults().homePage = page;
    // The flag records that a page was given, so that an empty one also overrides the setting in
    // HomePageOfRequest.
    TheWebCommandDefaults().homePageSet = true;
}

void SetTimeoutCommand(CommandCall& call) {
    const double minutes = lang::RealArgument(call, 1);
    const double seconds = minutes * kSecondsPerMinute;
    // Minutes become whole seconds: 1.5 gives 90. Zero, a negative number and a NaN all fail
    // "seconds > 0" and mean no timeout. Values of kNoTimeout or more are caught before the cast,
    // which would be undefined for a number too large for int32_t.
    const int32_t stored = !(seconds > 0) ? kNoTimeout : seconds >= double(kNoTimeout) ? kNoTimeout : int32_t(seconds);
    if (WebProcessState* p = RunningWebProcess())
        p->timeoutSeconds = stored;
    else
        TheWebCommandDefaults().timeoutSeconds = stored;
}

void SetDisplayLimitsCommand(CommandCall& call) {
    // Only the arguments given change their defaults; the others keep their earlier values.
    // Picture number 0 selects the built-in picture.
    WebCommandDefaults& d = TheWebCommandDefaults();
    if (call.argumentCount >= 1) d.recordsPerPage = lang::GetLongParameter(call, 1);
    if (call.argumentCount >= 2) d.pageLinks = lang::GetLongParameter(call, 2);
    if (call.argumentCount >= 3) {
        d.navigationPicture = int16_t(lang::GetLongParameter(call, 3));
        d.builtInPicture = d.navigationPicture == 0;
    }
}

void SetRequestTextsCommand(CommandCall& call) {
    WebProcessState* p = RunningWebProcess();
    if (!p) return;
    p->reply.requestTexts[0] = lang::TextArgument(call, 1);
    // Without a second argument the second text is emptied, so none is left over from an earlier
    // call.
    p->reply.requestTexts[1] = call.argumentCount >= 2 ? lang::TextArgument(call, 2) : std::string();
}

// --- the request's body, record entry, the web folder

void GetRequestBodyCommand(CommandCall& call) {
    WebProcessState* p = RunningWebProcess();
    const LangValue* a = lang::CommandArgument(call, 1);
    if (!p || !a || !lang::DesignatesVariable(*a)) return;
    uint8_t kind = lang::kKindUndefined;
    {
        // The variable's present kind decides the form of the result. It is read in an inner
        // block, so this access ends before the variable is written below.
        lang::VariableArgument v(*a);
        kind = v.Value().Kind();
    }
    // The body is handed over byte for byte, without the character conversion used for header
    // texts. A text result is cut to the output limit, a blob takes the whole body, and a variable
    // of another kind is left alone.
    const std::string& body = p->context->body;
    if (kind == lang::kKindText || kind == lang::kKindString) {
        lang::SetOutputArgumentToTextBuffer(call, 1, reinterpret_cast<const uint8_t*>(body.data()),
                                            int32_t(std::min<size_t>(body.size(), lang::kMaxOutputTextLength)));
    } else if (kind == lang::kKindBlob) {
        lang::HandleArgument blob(call, 1, lang::kKindBlob);
        blob.Bytes().assign(body.begin(), body.end());
        blob.Store();
    }
}

void WebRecordEntryCommand(CommandCall& call) {
    if (!RunningWebProcess()) {
        lang::RaiseErrorInCommand(kErrNotInWebProcess);
        return;
    }
    // A table passed as the first argument wins; otherwise the process's default table is used. 0
    // stands for no table in both places.
    int16_t table = lang::IsTableArgument(call, 1) ? lang::DesignatorTable(*lang::CommandArgument(call, 1)) : 0;
    if (table == 0) table = lang::ProcessDefaultTable();
    if (table == 0) {
        // Commands 56 and 57 share this body, and 57 returns silently when there is no table,
        // leaving the status as it was.
        if (call.commandNumber != kModifyCommand) lang::RaiseErrorInCommand(kErrNoDefaultTable);
        return;
    }
    // Record entry over the web runs in a session's pages, which this
    // server does not serve: no record was entered.
    lang::PublishStatus(false);
}

void WebFolderCommand(CommandCall& call) {
    // The folder set by command comes first. An empty setting or "/" means the database's folder;
    // any other setting gives the folder in use, or, while there is none, a path built from the
    // setting's own text.
    const std::string& setting = TheWebSettings().webFolderPath;
    std::string path;
    if (!TheWebCommandDefaults().webFolder.empty()) {
        path = TheWebCommandDefaults().webFolder;
    } else if (setting.empty() || setting == "/") {
        path = DatabaseFolderPath();
    } else if (!WebFolder().empty()) {
        path = WebFolder().native();
    } else {
        // A relative setting is put under the database's folder: "Web" with "/data/db" gives
        // "/data/db/Web".
        path = setting[0] == '/' ? setting : DatabaseFolderPath() + "/" + setting;
    }
    ReturnFolder(call, path);
    lang::PublishStatus(!path.empty());
}

}  // namespace

bool InWebHeaderMode(const WebProcessState& p) { return p.webProcess && p.noContextMode != 0; }

// Sends what the method prepared, in a fixed order: redirection, then data, then page file. It
// returns 0 at once when the answer has gone out or there is no context, and kResultNotFound when
// nothing was prepared. The redirection and data flags are cleared before sending, so each is used
// once even if sending fails.
int16_t HandleRedirectOrPage(WebProcessState& p) {
    if (p.answerSent || !p.context) return 0;
    VWebContext& c = *p.context;
    WebCommandReply& reply = p.reply;
    if (reply.hasRedirection) {
        reply.hasRedirection = false;
        c.header.SetStatus(302);
        c.header.SetField("Location", reply.redirection, true);
        // A redirection doesn't keep the connection and has no body, hence the length of 0, which
        // must be set before the header is written.
        c.keepAliveAsked = false;
        c.header.SetContentLength(0);
        c.header.WriteHeader(&p.response, &DatabaseName);
        return SendResponseBuffer(p);
    }
    // The method's choice can only take keep-alive away; it doesn't grant it to a request that
    // didn't ask.
    if (!reply.keepConnection) c.keepAliveAsked = false;
    if (reply.dataReady) {
        reply.dataReady = false;
        const std::string data = std::move(reply.data);
        reply.data.clear();
        return SendPageText(p, data, reply.mimeType);
    }
    if (!p.pageFile.empty()) return SendPageFile(p, p.pageFile);
    return kResultNotFound;
}

void SendWebData(std::string_view mimeType, std::string_view data, std::optional<bool> keep) {
    // The status starts false, so every early return below reports failure; it turns true once the
    // reply is complete.
    lang::PublishStatus(false);
    WebProcessState* p = RunningWebProcess();
    if (!p) return;
    std::string mime(mimeType.substr(0, kMostMimeType));
    // A type containing a dot is passed to GetFileType, and the type that it finds takes its
    // place, cut to the same length.
    if (mime.find('.') != std::string::npos) {
        std::string known;
        GetFileType(mime, &known);
        mime = known.substr(0, kMostMimeType);
    }
    WebCommandReply& reply = p->reply;
    // The data may be large, so failing memory is caught here and becomes a runtime error of the
    // method instead of an exception leaving the command.
    try {
        reply.data.assign(data);
    } catch (const std::bad_alloc&) {
        reply.data.clear();
        lang::SetPendingRuntimeError(kResultNoMemory);
        return;
    }
    reply.mimeType = mime;
    reply.keepConnection = keep.has_value() ? *keep : InWebHeaderMode(*p);
    // Set last, once the data, its type and the connection choice are in place, because
    // HandleRedirectOrPage goes by this flag.
    reply.dataReady = true;
    lang::PublishStatus(true);
}

std::string EncodeAddressPath(std::string_view address) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    size_t keep = 0;
    if (const size_t scheme = address.find("://"); scheme != std::string_view::npos) {
        const size_t slash = address.find('/', scheme + 3);
        keep = slash == std::string_view::npos ? address.size() : slash;
    }
    std::string out(address.substr(0, keep));
    const std::string rest = ConvertToWebCharset(address.substr(keep));
    for (const char ch : rest) {
        // Unsigned, so bytes from 0x80 up fail the range test and are encoded: 0xE9 becomes "%E9".
        // "%" itself counts as plain, so an address that is already encoded is not encoded twice.
        const uint8_t b = uint8_t(ch);
        const bool plain = b > 0x20 && b < 0x7F && b != '"' && b != '<' && b != '>' && b != '\\' && b != '^' &&
                           b != '`' && b != '{' && b != '|' && b != '}';
        if (plain) {
            out.push_back(ch);
        } else {
            out.push_back('%');
            out.push_back(kHex[b >> 4]);
            out.push_back(kHex[b & 15]);
        }
    }
    return out;
}

WebCommandDefaults& TheWebCommandDefaults() {
    static WebCommandDefaults defaults;
    return defaults;
}

// Assigns over the one shared object, so references obtained earlier stay valid and see the reset
// values.
void ResetWebCommandDefaults() { TheWebCommandDefaults() = WebCommandDefaults(); }

std::string HomePageOfRequest(const std::string& settingsPage) {
    const WebCommandDefaults& d = TheWebCommandDefaults();
    return d.homePageSet ? d.homePage : settingsPage;
}

std::span<const lang::CommandBodyEntry> WebCommandBodies() {
    // Static, because the returned span points into the table and must outlive the call.
    static constexpr lang::CommandBodyEntry kBodies[] = {
        {617, StartWebServerCommand},  {677, SendHtmlTextCommand},     {619, SendHtmlFileCommand},
        {659, RedirectCommand},        {673, OpenUrlCommand},          {697, GetHttpHeaderCommand},
        {660, SetHttpHeaderCommand},   {683, GetFormVariablesCommand}, {698, SecureConnectionCommand},
        {657, WebContextCommand},      {658, CacheStatisticsCommand},  {634, SetWebRootCommand},
        {639, SetHomePageCommand},     {622, SetTimeoutCommand},       {620, SetDisplayLimitsCommand},
        {813, SetRequestTextsCommand}, {56, WebRecordEntryCommand},    {57, WebRecordEntryCommand},
        {654, SendBlobCommand},        {814, GetRequestBodyCommand},   {715, WebFolderCommand},
    };
    return kBodies;
}

}  // namespace web
