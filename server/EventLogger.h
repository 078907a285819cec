// The server's event log: CLogger, bound to the platform's log by
// BindEventLogFunctions, sends each message as one RFC 3164 datagram of the
// daemon facility to the log socket (os::SetEventLogSocketPath, "/dev/log"
// by default); in the foreground every message also goes to stderr.
//
// A message id's top two bits give its type (success, information,
// warning, error: sent as notice, info, warning, err); its low bits number
// the message text ('STR#' list kEventMessagesList of the resources), whose
// "%1" to "%9" take the inserts. Inserts are escaped and bounded, and
// never read as a format.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "engine/support/StartupObjects.h"
#include "toolbox/objects/VObject.h"

namespace shell {

// The messages the system sends.
inline constexpr uint32_t kEventDatabaseOpened = 0x00000002;
inline constexpr uint32_t kEventWebServerStarted = 0x00000003;
inline constexpr uint32_t kEventWebServerPublished = 0x00000004;
inline constexpr uint32_t kEventAddressFileRebuilt = 0x80000001;
inline constexpr uint32_t kEventLanguageWarning = 0x80000006;
inline constexpr uint32_t kEventLanguageError = 0xC0000007;
inline constexpr uint32_t kEventLanguageInformation = 0x40000008;
inline constexpr uint32_t kEventPublishFailed = 0xC0000009;
// A tray notice with nobody's desktop to show it on.
inline constexpr uint32_t kEventTrayNotice = 0x4000000A;

// The texts: item n of the list is message number n. The source name is
// item 5 of list 33.
inline constexpr int16_t kEventMessagesList = 20110;
inline constexpr int16_t kEventSourceList = 33;
inline constexpr int16_t kEventSourceItem = 5;
inline constexpr const char* kEventMessageFile = "Q7MSG.DLL";

// The longest insert, in bytes, once escaped.
inline constexpr size_t kEventInsertLimit = 4095;

// One insert: a number (any value), a Pascal string in the internal set,
// or a UTF-8 text.
class EventInsert {
public:
    EventInsert(int32_t number) : fNumber(number), fKind(Kind::number) {}
    EventInsert(const uint8_t* pascal) : fPascal(pascal), fKind(Kind::pascal) {}
    static EventInsert Utf8(std::string_view text) {
        EventInsert insert(int32_t(0));
        insert.fText = text;
        insert.fKind = Kind::utf8;
        return insert;
    }
    // The insert's text: escaped (controls and backslashes as "\xNN" and
    // "\\"), at most kEventInsertLimit bytes, cut at a character's start.
    std::string Text() const;

private:
    enum class Kind { number, pascal, utf8 };
    int32_t fNumber = 0;
    const uint8_t* fPascal = nullptr;
    std::string_view fText;
    Kind fKind;
};

// The entry type of a message id.
uint16_t EventTypeOfMessage(uint32_t messageId);
// The message text of an id with its inserts put in.
std::string FormatEventMessage(uint32_t messageId, std::span<const EventInsert> inserts);

class CLogger : public VObject {
public:
    CLogger();
    ~CLogger() override;
    CLogger(const CLogger&) = delete;
    CLogger& operator=(const CLogger&) = delete;

    // Registers the source (a Pascal string): 0, or -1 when not ready or
    // when no source can be made.
    int16_t Open(const uint8_t* sourceName);
    // Sends the message: -1 when not ready or no source is open, else 0
    // whatever the log answered.
    int16_t Report(uint16_t type, uint32_t messageId, int32_t dataSize, const void* rawData,
                   std::span<const EventInsert> inserts);
    const EventLogBinding& Binding() const { return fBinding; }
    const std::string& SourceName() const { return fSourceName; }

private:
    EventLogBinding fBinding;
    std::string fSourceName;
};

// The logger of the run, or null.
extern CLogger* gEventLogger;

// Nothing to register on this platform: the log needs no message file.
int16_t RegisterEventLogSource(const uint8_t* sourceName, const char* messageFile);
// Makes gEventLogger (a former one is deleted) and opens its source.
int16_t CreateEventLogger(const uint8_t* sourceName, const char* messageFile);
void DeleteEventLogger();
// Does nothing without a logger.
void ReportToEventLog(uint32_t messageId, std::initializer_list<EventInsert> inserts = {});
void ReportToEventLog(uint32_t messageId, std::span<const EventInsert> inserts);

// Whether messages also go to stderr.
void SetEventLogForeground(bool foreground);
bool EventLogForeground();

// The program's one call: the daemon facility, the log socket (socketPath,
// else the environment's Q7_LOG_SOCKET, else "/dev/log"), stderr too in the
// foreground, and the logger under the resources' source name.
int16_t StartEventLogging(bool foreground, const char* socketPath = nullptr);
// Deletes the logger and forgets the settings.
void ResetEventLogger();

}  // namespace shell
