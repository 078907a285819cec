// The server's event log over the platform's log socket (see EventLogger.h).
#include "server/EventLogger.h"

#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "engine/core/ResourceStrings.h"
#include "platform/os/EventLog.h"
#include "server/SystemText.h"

namespace shell {

CLogger* gEventLogger = nullptr;

namespace {

bool gForeground = false;

constexpr const char* kDefaultSourceName = "q7server";

// Whole characters and escapes only, up to the limit.
std::string Escaped(std::string_view text) {
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        const uint8_t b = uint8_t(text[i]);
        std::string_view piece;
        char escape[4] = {'\\', 'x', 0, 0};
        size_t length = 1;
        if (b == '\\') {
            piece = "\\\\";
        } else if (b < 0x20 || b == 0x7F) {
            escape[2] = kHex[b >> 4];
            escape[3] = kHex[b & 15];
            piece = std::string_view(escape, 4);
        } else {
            while (i + length < text.size() && (uint8_t(text[i + length]) & 0xC0) == 0x80) ++length;
            piece = text.substr(i, length);
        }
        if (out.size() + piece.size() > kEventInsertLimit) break;
        out.append(piece);
        i += length;
    }
    return out;
}

std::string ResourceText(int16_t list, int16_t index) {
    uint8_t text[256] = {};
    GetResourceString(text, list, index);
    return text[0] == 0 ? std::string() : MacToUtf8(text);
}

std::string PascalToUtf8(const uint8_t* pascal) { return pascal == nullptr ? std::string() : MacToUtf8(pascal); }

const char* LevelWord(uint16_t type) {
    switch (type) {
        case os::kEventLogError: return "error";
        case os::kEventLogWarning: return "warning";
        case os::kEventLogInformation: return "info";
        default: return "notice";
    }
}

void WriteToStderr(const std::string& source, uint16_t type, const std::string& message) {
    std::string line = source + ": " + LevelWord(type) + ": " + message + "\n";
    size_t done = 0;
    while (done < line.size()) {
        const ssize_t n = ::write(STDERR_FILENO, line.data() + done, line.size() - done);
        if (n <= 0) break;
        done += size_t(n);
    }
}

}  // namespace

std::string EventInsert::Text() const {
    switch (fKind) {
        case Kind::number: return std::to_string(fNumber);
        case Kind::pascal: return Escaped(PascalToUtf8(fPascal));
        case Kind::utf8: return Escaped(fText);
    }
    return {};
}

uint16_t EventTypeOfMessage(uint32_t messageId) {
    switch (messageId >> 30) {
        case 1: return os::kEventLogInformation;
        case 2: return os::kEventLogWarning;
        case 3: return os::kEventLogError;
        default: return os::kEventLogSuccess;
    }
}

std::string FormatEventMessage(uint32_t messageId, std::span<const EventInsert> inserts) {
    std::vector<std::string> texts;
    texts.reserve(inserts.size());
    for (const EventInsert& insert : inserts) texts.push_back(insert.Text());
    const uint32_t number = messageId & 0x3FFFFFFF;
    std::string pattern = number <= 0x7FFF ? ResourceText(kEventMessagesList, int16_t(number)) : std::string();
    if (pattern.empty()) {
        // A message without a text still says what it carried.
        pattern = "Event " + std::to_string(number);
        for (size_t i = 0; i < texts.size() && i < 9; ++i) pattern += (i == 0 ? ": %" : " %") + std::to_string(i + 1);
    }
    // One pass over the pattern: what an insert holds is never read again.
    std::string out;
    for (size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        if (c == '%' && i + 1 < pattern.size()) {
            const char next = pattern[i + 1];
            if (next >= '1' && next <= '9') {
                const size_t which = size_t(next - '1');
                if (which < texts.size()) out += texts[which];
                ++i;
                continue;
            }
            if (next == '%') {
                out.push_back('%');
                ++i;
                continue;
            }
        }
        out.push_back(c);
    }
    return out;
}

CLogger::CLogger() { BindEventLogFunctions(&fBinding); }

CLogger::~CLogger() {
    if (fBinding.eventSource != nullptr && fBinding.deregisterEventSource != nullptr)
        fBinding.deregisterEventSource(fBinding.eventSource);
    fBinding.eventSource = nullptr;
}

int16_t CLogger::Open(const uint8_t* sourceName) {
    if (fBinding.available != 1) return -1;
    fSourceName = sourceName != nullptr ? std::string(reinterpret_cast<const char*>(sourceName + 1), sourceName[0])
                                        : std::string();
    if (fBinding.eventSource != nullptr) fBinding.deregisterEventSource(fBinding.eventSource);
    fBinding.eventSource = fBinding.registerEventSource(nullptr, fSourceName.c_str());
    return fBinding.eventSource != nullptr ? 0 : -1;
}

int16_t CLogger::Report(uint16_t type, uint32_t messageId, int32_t dataSize, const void* rawData,
                        std::span<const EventInsert> inserts) {
    // The log's datagrams carry no binary data.
    (void)dataSize;
    (void)rawData;
    const std::string message = FormatEventMessage(messageId, inserts);
    // On stderr every line carries the program's name, as the lines of the
    // start before the log did; the system log keeps the event source.
    if (gForeground) WriteToStderr(kDefaultSourceName, type, message);
    if (fBinding.available != 1 || fBinding.eventSource == nullptr) return -1;
    const char* texts[] = {message.c_str()};
    fBinding.reportEvent(fBinding.eventSource, type, 0, messageId, 1, texts);
    return 0;
}

int16_t RegisterEventLogSource(const uint8_t* sourceName, const char* messageFile) {
    (void)sourceName;
    (void)messageFile;
    return 0;
}

int16_t CreateEventLogger(const uint8_t* sourceName, const char* messageFile) {
    DeleteEventLogger();
    gEventLogger = new (std::nothrow) CLogger;
    if (gEventLogger == nullptr) return -1;
    RegisterEventLogSource(sourceName, messageFile);
    return gEventLogger->Open(sourceName);
}

void DeleteEventLogger() {
    delete gEventLogger;
    gEventLogger = nullptr;
}

void ReportToEventLog(uint32_t messageId, std::span<const EventInsert> inserts) {
    if (gEventLogger == nullptr) return;
    gEventLogger->Report(EventTypeOfMessage(messageId), messageId, 0, nullptr, inserts);
}

void ReportToEventLog(uint32_t messageId, std::initializer_list<EventInsert> inserts) {
    ReportToEventLog(messageId, std::span<const EventInsert>(inserts.begin(), inserts.size()));
}

void SetEventLogForeground(bool foreground) { gForeground = foreground; }

bool EventLogForeground() { return gForeground; }

int16_t StartEventLogging(bool foreground, const char* socketPath) {
    if (socketPath == nullptr || socketPath[0] == 0) socketPath = std::getenv("Q7_LOG_SOCKET");
    os::SetEventLogSocketPath(socketPath);
    os::SetEventLogFacility(os::kEventLogDaemonFacility);
    SetEventLogForeground(foreground);
    uint8_t source[256] = {};
    GetResourceString(source, kEventSourceList, kEventSourceItem);
    if (source[0] == 0) {
        source[0] = uint8_t(std::char_traits<char>::length(kDefaultSourceName));
        std::char_traits<char>::copy(reinterpret_cast<char*>(source + 1), kDefaultSourceName, source[0]);
    }
    return CreateEventLogger(source, kEventMessageFile);
}

void ResetEventLogger() {
    DeleteEventLogger();
    gForeground = false;
}

}  // namespace shell
