// The users' password hashes: salted Argon2id strings (libsodium's
// crypto_pwhash_str), one per user with a password, kept beside the lists
// and stored in 'PHQ7' 0 (primary users) and 1 (secondary users): a 16-bit
// count, then per user its 16-bit id and the 128-byte string, big-endian.
// They never leave the server. Hashing and checking run on a worker thread
// while the calling engine process waits for it through the scheduler, so
// the other processes keep running.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

#include "platform/toolbox/Memory.h"

inline constexpr uint32_t kPasswordHashType = 0x50485137;  // 'PHQ7'
inline constexpr size_t kPasswordHashSize = 128;           // crypto_pwhash_STRBYTES
using PasswordHash = std::array<char, kPasswordHashSize>;

// The cost of a new hash (a setting; libsodium's interactive limits by
// default). Checking reads the cost from the stored string.
struct PasswordHashCost {
    uint64_t opsLimit = 0;  // 0: the default
    size_t memLimit = 0;    // bytes; 0: the default
};
void SetPasswordHashCost(const PasswordHashCost& cost);
PasswordHashCost GetPasswordHashCost();

// A new hash of the text (a Pascal string, unscrambled); false when
// libsodium failed (memory).
bool HashPassword(const uint8_t* password, PasswordHash* out);
// True when the text is the one the hash was made of.
bool CheckPasswordHash(const PasswordHash& hash, const uint8_t* password);

// The hashes of the open database's users.
const PasswordHash* FindPasswordHash(int16_t id);
void SetPasswordHash(int16_t id, const PasswordHash& hash);
void RemovePasswordHash(int16_t id);
void ClearPasswordHashes();

// 'PHQ7' 0 and 1 of the open structure: loaded (missing resources give no
// hashes) and written (each holding the hashes of live records' users).
// Damaged data is refused whole with kPasswordDataDamaged.
int16_t ReadPasswordHashes();
int16_t WritePasswordHashes();

// Gives a user a new password: its hash, the placeholder in its field, or
// for an empty text no hash and an empty field. The record is changed in
// memory only; false when hashing failed (nothing changed).
bool SetUserPassword(int16_t id, const uint8_t* password);

// Hashes every field that holds a text other than the placeholder (older
// structures, lists sent by clients) and puts the placeholder in it; true
// when any field changed.
bool AdoptPasswordFields();

// Runs work on a worker thread and waits for it through the scheduler's
// descriptor wait (in poll outside a process, or once a stop was asked for).
// The work must own what it reads and writes (it is shared, not borrowed),
// so that nothing of the waiting process is touched should the process be
// deleted while it waits. When no thread can be started the work runs here.
int32_t RunOffEngineThread(std::function<int32_t()> work);
