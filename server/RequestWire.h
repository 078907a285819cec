// The request/reply wire format of the client/server protocol: the 6-byte
// block header in the server's byte order (little-endian), the word-wise
// scrambling of data with a link key, the table of request names, and the
// fixed values of the identification exchange that client and server share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace clientserver {

#pragma pack(push, 1)
struct RequestHeader {
    int16_t code = 0;    // request code, reply status or notice kind
    int32_t length = 0;  // data bytes that follow; kind 4 carries its value here
};
#pragma pack(pop)
static_assert(sizeof(RequestHeader) == 6);
static_assert(offsetof(RequestHeader, length) == 2);

inline constexpr int32_t kRequestHeaderSize = 6;
inline constexpr int16_t kFirstRequestCode = 1;
inline constexpr int16_t kLastRequestCode = 201;
inline constexpr int16_t kRequestNameCount = 203;

// Notice kinds sent ahead of a reply.
inline constexpr int16_t kResourceNotices = 3;
inline constexpr int16_t kShortNotice = 4;
inline constexpr int16_t kStructureInfoNotices = 5;
inline constexpr int32_t kNoticeRecordSize = 12;
inline constexpr int32_t kStructureInfoRecordSize = 50;

// Admission words.
inline constexpr int16_t kAdmitted = -1;
inline constexpr int16_t kRefusedByMethod = -12;

// Statuses.
inline constexpr int16_t kNotServed = -1;
inline constexpr int16_t kUnknownUserOrPassword = -9978;
inline constexpr int16_t kLocalModeRefused = -9947;
inline constexpr int16_t kLocalModeNotInGroup = -9944;
inline constexpr int16_t kNotAdmin = -5;

// The identification exchange.
inline constexpr uint32_t kServerVersionWord = 0xF0010808;
inline constexpr uint32_t kOldestClientVersionWord = 0xF0010805;
inline constexpr int32_t kConnectionBlockSize = 16;
inline constexpr int32_t kConnectionBlock2Size = 60;
inline constexpr int32_t kIdentificationBlockSize = 129;
inline constexpr int32_t kServerSignatureSize = 268;
// The user name a client sends before anybody logged in (three Mac Roman
// bullets), and the bits every session key has set so that it is never 0.
inline constexpr uint8_t kPlaceholderUserName[4] = {3, 0xA5, 0xA5, 0xA5};
// What the password area of every user record a client reads holds, set or
// not: a Pascal string of 15 digits, the same on both sides. A record a
// client writes back with it keeps the user's password.
inline constexpr uint8_t kPasswordAreaPlaceholder[16] = {15,  '3', '1', '4', '1', '5', '9', '2',
                                                         '6', '5', '3', '5', '8', '9', '7', '9'};
inline constexpr uint32_t kSessionKeyBits = 0x00800080;

struct NoticeRecord {
    uint32_t type = 0;
    int16_t id = 0;
    uint32_t stamp = 0;
    uint8_t kind = 0;
    uint8_t padding = 0;
};

// Header bytes to and from the wire.
void PutRequestHeader(const RequestHeader& header, uint8_t out[kRequestHeaderSize]);
RequestHeader GetRequestHeader(std::span<const uint8_t, kRequestHeaderSize> bytes);
// A 12-byte notice record in the server's byte order.
void PutNoticeRecord(const NoticeRecord& notice, uint8_t out[kNoticeRecordSize]);
NoticeRecord GetNoticeRecord(std::span<const uint8_t, kNoticeRecordSize> bytes);

// XORs each whole 32-bit word with key in place; trailing bytes stay.
void ScrambleWords(std::span<uint8_t> data, uint32_t key);

// The name the logs write for a code ("pasreq" for 0); empty outside the
// table and for codes without a name.
std::string_view RequestName(int32_t code);

// A request length the server takes: 0 up to the transport's message cap.
bool IsAcceptableRequestLength(int32_t length);

// The most data a request may carry before its connection logs in (the
// login and the requests allowed before it are far smaller).
inline constexpr uint32_t kPreLoginRequestBytes = 32u << 10;

}  // namespace clientserver
