// The printer kit over the local CUPS scheduler (see PrinterKit.h): a
// queue per slot whose device is our backend ("q7pyr:/<slot>"), its save
// options kept as the queue's own "q7pyr-*-default" attributes, the lock as
// the queue refusing jobs, the default printer as the scheduler's default.
// Only a local scheduler is used (its socket, localhost or 127.0.0.1):
// a queue that writes files is never made on another machine.
#include <cups/cups.h>

#include <cstring>
#include <memory>
#include <string_view>

#include "plugins/papyrel/PrinterKit.h"

namespace papyrel {

namespace {

constexpr const char* kOptionPrefix = "q7pyr-";
constexpr const char* kDefaultSuffix = "-default";
constexpr const char* kTypeOption = "type";
constexpr int kStateIdle = 3;

struct IppDeleter {
    void operator()(ipp_t* ipp) const { ippDelete(ipp); }
};
using Ipp = std::unique_ptr<ipp_t, IppDeleter>;

bool IsLocalServer() {
    const char* server = cupsServer();
    if (server == nullptr) return false;
    const std::string_view s = server;
    return s.front() == '/' || s == "localhost" || s == "127.0.0.1" || s.starts_with("localhost:") ||
           s.starts_with("127.0.0.1:");
}

std::string PrinterUri(const std::string& name) {
    char uri[HTTP_MAX_URI];
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0, "/printers/%s",
                     name.c_str());
    return uri;
}

// A request about one queue, with the requesting user named.
Ipp PrinterRequest(ipp_op_t operation, const std::string& name) {
    Ipp request(ippNewRequest(operation));
    ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, PrinterUri(name).c_str());
    ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    return request;
}

// Sends the request; the answer when the scheduler accepted it.
Ipp Send(Ipp request) {
    if (!IsLocalServer()) return nullptr;
    Ipp answer(cupsDoRequest(CUPS_HTTP_DEFAULT, request.release(), "/admin/"));
    if (!answer || ippGetStatusCode(answer.get()) > IPP_STATUS_OK_CONFLICTING) return nullptr;
    return answer;
}

Ipp Attributes(const std::string& name) {
    if (!IsQueueName(name)) return nullptr;
    return Send(PrinterRequest(IPP_OP_GET_PRINTER_ATTRIBUTES, name));
}

std::string TextOf(ipp_t* answer, const char* attribute) {
    ipp_attribute_t* a = ippFindAttribute(answer, attribute, IPP_TAG_ZERO);
    const char* text = a ? ippGetString(a, 0, nullptr) : nullptr;
    return text ? text : "";
}

void AddOption(ipp_t* request, const std::string& key, const std::string& value) {
    const std::string attribute = kOptionPrefix + key + kDefaultSuffix;
    ippAddString(request, IPP_TAG_PRINTER, IPP_TAG_NAME, attribute.c_str(), nullptr, value.c_str());
}

// A queue name as the scheduler allows them: 1 to 127 printable
// characters without space, "/", "\\", "#", "?" or quotes.
bool IsAnyQueueName(const std::string& name) {
    if (name.empty() || name.size() > 127) return false;
    for (const char c : name)
        if (uint8_t(c) <= 0x20 || uint8_t(c) >= 0x7F || std::strchr("/\\#?'\"", c) != nullptr) return false;
    return true;
}

class CupsKit final : public PrinterKit {
public:
    bool Exists(const std::string& name) override {
        Ipp answer = Attributes(name);
        return answer && TextOf(answer.get(), "printer-name") == name;
    }

    std::optional<int32_t> Type(const std::string& name) override {
        const std::optional<QueueSettings> settings = Settings(name);
        if (!settings) return std::nullopt;
        return settings->type;
    }

    std::optional<bool> Locked(const std::string& name) override {
        Ipp answer = Attributes(name);
        ipp_attribute_t* a =
            answer ? ippFindAttribute(answer.get(), "printer-is-accepting-jobs", IPP_TAG_BOOLEAN) : nullptr;
        if (a == nullptr) return std::nullopt;
        return ippGetBoolean(a, 0) == 0;
    }

    bool SetLocked(const std::string& name, bool locked) override {
        if (!IsQueueName(name)) return false;
        return Send(PrinterRequest(locked ? IPP_OP_CUPS_REJECT_JOBS : IPP_OP_CUPS_ACCEPT_JOBS, name)) != nullptr;
    }

    std::optional<int32_t> JobCount(const std::string& name) override {
        if (!IsQueueName(name) || !IsLocalServer()) return std::nullopt;
        cups_job_t* jobs = nullptr;
        const int count = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, name.c_str(), 0, CUPS_WHICHJOBS_ACTIVE);
        cupsFreeJobs(count > 0 ? count : 0, jobs);
        if (count < 0) return std::nullopt;
        return count;
    }

    bool Install(const std::string& name, int32_t slot, const std::string& description,
                 const QueueSettings& settings) override {
        if (!IsQueueName(name) || slot < 0 || slot > 9) return false;
        Ipp request = PrinterRequest(IPP_OP_CUPS_ADD_MODIFY_PRINTER, name);
        const std::string device = "q7pyr:/" + std::to_string(slot);
        ippAddString(request.get(), IPP_TAG_PRINTER, IPP_TAG_URI, "device-uri", nullptr, device.c_str());
        ippAddString(request.get(), IPP_TAG_PRINTER, IPP_TAG_TEXT, "printer-info", nullptr, description.c_str());
        ippAddBoolean(request.get(), IPP_TAG_PRINTER, "printer-is-accepting-jobs", 1);
        ippAddBoolean(request.get(), IPP_TAG_PRINTER, "printer-is-shared", 0);
        ippAddInteger(request.get(), IPP_TAG_PRINTER, IPP_TAG_ENUM, "printer-state", kStateIdle);
        AddOption(request.get(), kTypeOption, std::to_string(settings.type));
        for (const auto& [key, value] : settings.options) AddOption(request.get(), key, value);
        return Send(std::move(request)) != nullptr;
    }

    bool Uninstall(const std::string& name) override {
        if (!IsQueueName(name)) return false;
        return Send(PrinterRequest(IPP_OP_CUPS_DELETE_PRINTER, name)) != nullptr;
    }

    std::optional<QueueSettings> Settings(const std::string& name) override {
        Ipp answer = Attributes(name);
        if (!answer || !TextOf(answer.get(), "device-uri").starts_with("q7pyr:/")) return std::nullopt;
        QueueSettings settings;
        settings.type = 0;
        const std::string prefix = kOptionPrefix;
        const std::string_view suffix = kDefaultSuffix;
        for (ipp_attribute_t* a = ippFirstAttribute(answer.get()); a; a = ippNextAttribute(answer.get())) {
            const char* attributeName = ippGetName(a);
            if (attributeName == nullptr) continue;
            const std::string_view n = attributeName;
            if (!n.starts_with(prefix) || !n.ends_with(suffix)) continue;
            const char* value = ippGetString(a, 0, nullptr);
            const std::string key(n.substr(prefix.size(), n.size() - prefix.size() - suffix.size()));
            if (key == kTypeOption)
                settings.type = value ? std::atoi(value) : 0;
            else
                settings.options[key] = value ? value : "";
        }
        if (settings.type != 3 && settings.type != 4) return std::nullopt;
        return settings;
    }

    bool SetOptions(const std::string& name, const std::map<std::string, std::string>& options) override {
        if (!IsQueueName(name)) return false;
        Ipp request = PrinterRequest(IPP_OP_CUPS_ADD_MODIFY_PRINTER, name);
        for (const auto& [key, value] : options) AddOption(request.get(), key, value);
        return Send(std::move(request)) != nullptr;
    }

    std::optional<std::string> DefaultPrinter() override {
        Ipp request(ippNewRequest(IPP_OP_CUPS_GET_DEFAULT));
        ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr,
                     "printer-name");
        if (!IsLocalServer()) return std::nullopt;
        Ipp answer(cupsDoRequest(CUPS_HTTP_DEFAULT, request.release(), "/"));
        if (!answer) return std::nullopt;
        // Not found: the scheduler has no default.
        if (ippGetStatusCode(answer.get()) == IPP_STATUS_ERROR_NOT_FOUND) return std::string();
        if (ippGetStatusCode(answer.get()) > IPP_STATUS_OK_CONFLICTING) return std::nullopt;
        return TextOf(answer.get(), "printer-name");
    }

    bool SetDefaultPrinter(const std::string& name) override {
        // The previous default may be any queue of the scheduler, but only
        // a name the scheduler itself could have given; an empty name
        // cannot be set (the scheduler keeps a default once it has one).
        if (!IsAnyQueueName(name)) return false;
        return Send(PrinterRequest(IPP_OP_CUPS_SET_DEFAULT, name)) != nullptr;
    }
};

PrinterKit*& CurrentKit() {
    static PrinterKit* kit = nullptr;
    return kit;
}

}  // namespace

PrinterKit& Kit() {
    static CupsKit cups;
    PrinterKit* kit = CurrentKit();
    return kit ? *kit : cups;
}

void UseKit(PrinterKit* kit) { CurrentKit() = kit; }

bool IsQueueName(const std::string& name) {
    constexpr std::string_view kSuffix = "_PYR";
    if (name.size() < 3 + kSuffix.size() || name.size() > 127 || name[0] < '0' || name[0] > '9' || name[1] != '_' ||
        !std::string_view(name).ends_with(kSuffix))
        return false;
    for (const char c : name) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                        c == '.' || c == '_';
        if (!ok) return false;
    }
    return true;
}

}  // namespace papyrel
