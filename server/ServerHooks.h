// What the client/server spine takes from subsystems that are built apart
// from it: the database chooser run before each server run, the database
// methods, the engine services behind the requests answered in the
// dispatcher, and the login services. A missing hook is the least form
// named beside it.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace clientserver {

// Kinds of database method the server runs.
inline constexpr int16_t kServerStartupMethod = 2;
inline constexpr int16_t kOpenConnectionMethod = 5;
inline constexpr int16_t kCloseConnectionMethod = 7;

struct ServerHooks {
    // Opens the database to serve before each server run; true when one is
    // ready. Missing: opens the structure at the path given to RunServer
    // (none: whether a database is open).
    bool (*chooseDatabase)(const std::string& structurePath) = nullptr;
    // Missing: true.
    bool (*canServeDatabase)() = nullptr;
    // Missing: the database has no methods.
    bool (*hasDatabaseMethod)(int16_t kind) = nullptr;
    // Runs a database method in the current process with long-integer
    // parameters; its result read as a long integer.
    int32_t (*runDatabaseMethod)(int16_t kind, std::span<const int32_t> parameters) = nullptr;
    // Missing: the transaction services' owner of the exclusive lock.
    uint16_t (*exclusiveTransactionOwner)() = nullptr;
    // Request code 67 (missing: not served) and the users' change counter
    // of code 78 (missing: 0).
    int16_t (*addTable)(std::span<const uint8_t> definition) = nullptr;
    int32_t (*usersChangeCounter)() = nullptr;
    // Missing: the structure's table count.
    int16_t (*countTables)() = nullptr;
    // Login. Missing: the security manager of the open database.
    bool (*passwordsOn)() = nullptr;
    // Attaches the user with that name and password to the current process;
    // false when the name is unknown or the password wrong.
    bool (*logInUser)(const uint8_t* user, const uint8_t* password) = nullptr;
    void (*logInDefaultUser)() = nullptr;
    // Code 73: whether a password (Pascal) is that user's, in either of
    // its stored forms; nobody is logged in. Missing: the security manager.
    bool (*testPassword)(int16_t user, const uint8_t* password) = nullptr;
    // The structure's flags word (bit 0x20 refuses local-mode sessions).
    uint16_t (*structureFlags)() = nullptr;
    // The external user-rights handler (command, value) -> 0 to allow; none
    // installed: code 182 answers -5.
    int32_t (*userRights)(int16_t command, int16_t value) = nullptr;
    // Security events (failed logins). Missing: the system log.
    void (*logEvent)(const char* text) = nullptr;
    // The handlers of the request codes built apart from the dispatcher
    // (their owners install them): true when the code was answered.
    // Missing: those codes answer -1.
    bool (*handleRequest)(int16_t code) = nullptr;
    // The server listens and serves from now on (missing: nobody is told).
    void (*serving)() = nullptr;
};
void SetServerHooks(const ServerHooks& hooks);
const ServerHooks& GetServerHooks();

// The pause before the answer of the third failed login in a row on a
// connection or from an address; it doubles with each further failure up
// to 30 seconds.
void SetLoginBackoffBase(int32_t milliseconds);
int32_t GetLoginBackoffBase();

}  // namespace clientserver
