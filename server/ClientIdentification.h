// Client identification: the login of a connection (codes 44 and 196), the
// connection block with the session's scramble key, the server signature
// (code 195), the administrator test (code 182), the password test (code
// 73), and the back-off that slows and then ends repeated failed logins.
#pragma once

#include <cstdint>

namespace clientserver {

// The common part of codes 44 and 196; userName receives the Pascal string
// the client sent (32 bytes).
int16_t IdentifyClient(uint8_t userName[32]);
void HandleSendId();
void HandleSendId2();
void HandleClientServerSignature();
void HandleIsAdmin();
// Code 73: a password test, which logs nobody in but counts as a failed
// login when the password is wrong.
void HandleTestPassword();

// Whether the database has a password system (users log in by name and
// password); without one every login is the first user's.
bool PasswordsOn();

// The signature block (three words, a Pascal string) answered by 195.
void SetServerSignature(const uint32_t words[3], const uint8_t* pascalText);

// Failed logins at which the answers start to wait, and at which the
// connection ends.
inline constexpr int32_t kFirstDelayedFailure = 3;
inline constexpr int32_t kFailuresEndingConnection = 10;
inline constexpr int32_t kLongestLoginDelayMs = 30000;
// The pause before the answer to the nth failure in a row (0 before the third).
int32_t LoginFailureDelayMs(int32_t failures);

}  // namespace clientserver
