// The request logs: the server's log of every dispatched request (size in,
// size out, duration) and the client's log of the requests it sends and the
// answers it gets, each a tab-separated text file that moves to the next
// number past 10 MB. Files are made private (0600) and never replace an
// existing file: a taken number moves on to the next free one.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

#include "toolbox/objects/VObject.h"

inline constexpr long kRequestLogRotationBytes = 10485760;

class VRequestLogger : public VObject {
public:
    VRequestLogger() = default;
    ~VRequestLogger() override;
    VRequestLogger(const VRequestLogger&) = delete;
    VRequestLogger& operator=(const VRequestLogger&) = delete;

    void Open();
    void Close();
    void Start(int32_t fileNumber);
    void Rotate();
    void LogRequest(int16_t code, int32_t bytesIn, int32_t bytesOut, int32_t milliseconds);

    bool IsOpen() const { return fFile != nullptr; }
    int32_t FileNumber() const { return fFileNumber; }
    const std::string& Path() const { return fPath; }

private:
    std::FILE* fFile = nullptr;
    std::string fPath;
    int32_t fFileNumber = 1;
};

// The client-local preferences file of the client's log switch.
inline constexpr const char* kClientLocalFolderName = "clientlocal";
inline constexpr const char* kClientLocalPrefsFile = "ClientLocalPrefs.xml";
inline constexpr const char* kClientLocalNamespace = "urn:q7:client-local-preferences";
inline constexpr const char* kRequestClientLogKey = "/ClientLocal/RequestClientLog";

class VRequestClientLogger : public VObject {
public:
    // The log of a client whose local folder is folder (the engine's folder
    // of kind 3 when empty). Its mode comes from the folder's preferences
    // file, and only when the folder is the client's local one (named
    // "clientlocal" in any case): 0 off, 1 table lines, above 1 detailed
    // entries with hex dumps; a file without the key gets it, 0.
    explicit VRequestClientLogger(const std::string& folder = {});
    ~VRequestClientLogger() override;
    VRequestClientLogger(const VRequestClientLogger&) = delete;
    VRequestClientLogger& operator=(const VRequestClientLogger&) = delete;

    void Open();
    void Start(int32_t fileNumber);
    void Rotate();
    // kind 1: an answer received (header, then the reply data); any other
    // kind: a request sent (header and data at header, length bytes).
    void LogTraffic(const char* text, int16_t kind, int16_t code, int32_t length, int32_t microseconds,
                    const uint8_t* header, std::span<const uint8_t> replyData);

    bool IsOpen() const { return fFile != nullptr; }
    int32_t FileNumber() const { return fFileNumber; }
    const std::string& Path() const { return fPath; }
    int32_t Mode() const { return fMode; }

private:
    // The mode of the preferences; false when the log is off (no path).
    bool ReadMode();
    std::FILE* fFile = nullptr;
    std::string fPath;
    std::string fFolder;
    int32_t fFileNumber = 1;
    int32_t fMode = 0;
};

namespace clientserver {
// The server log's folder: the structure's folder; empty when none.
std::string RequestLogFolder();
// Opens the first free file of base_<n>.txt from *number on, 0600, never
// replacing a file; *number becomes the number taken.
std::FILE* OpenFreshLogFile(const std::string& folder, const char* base, int32_t* number, std::string* path);
// Writes the hex dump of at most 1000 bytes (the log's layout).
void WriteHexDump(std::FILE* file, const uint8_t* data, size_t count);
}  // namespace clientserver
