// What the user, process and maintenance commands need of the server above
// them, installed at start-up (server/SystemCommandServices). A missing
// entry answers neutrally: no process started, no clients, nothing queued,
// no quit, no form found.
#pragma once

#include <cstdint>

#include "language/values/CommandCall.h"
#include "language/values/LangValue.h"
#include "platform/toolbox/Memory.h"

namespace lang {

inline constexpr int32_t kQuitWithoutTimeout = 65535;

struct SystemCommandHooks {
    // A process running the project method of that name (Pascal), with the
    // stack size, the process name (Pascal) and copies of the values as its
    // parameters $1 to $count. Answers the process number; 0 when no method
    // of that name exists or the process could not be made.
    int16_t (*launchMethodProcess)(const uint8_t* method, int32_t stack, const uint8_t* name,
                                   const LangValue* const* values, int16_t count) = nullptr;
    // The live process of that name (Pascal), 0 when none.
    int16_t (*findProcessByName)(const uint8_t* name) = nullptr;
    void (*setProcessKind)(int16_t process, int32_t kind) = nullptr;
    // The registered clients: a 16-bit count, then 36-byte entries (name
    // in 32 bytes, 32-bit pending count, both little-endian); the caller
    // frees it. 0 when memory is short.
    Handle (*registeredClients)() = nullptr;
    // Posts the procedure data (the client name at 32, room for the serial
    // at 128); the data stays the caller's.
    void (*postClientProcedure)(Handle data) = nullptr;
    // Connections of clients to the server, and whether the running
    // process serves a remote client.
    int32_t (*clientConnectionCount)() = nullptr;
    bool (*servesRemoteClient)() = nullptr;
    // The server's own standing client process exists.
    bool (*standingClientProcess)() = nullptr;
    // The peer address of the running process's client (0: none).
    uint32_t (*clientAddress)() = nullptr;
    // The users or groups changed (the clients' caches are told).
    void (*usersChanged)() = nullptr;
    // The server is quitting already; asks it to quit, the clients cut off
    // after that many minutes (kQuitWithoutTimeout: none given).
    bool (*quitting)() = nullptr;
    void (*requestQuit)(int32_t timeout) = nullptr;
    // A table form by name: 0 found and readable, -9753 none of that name,
    // -9751 the current user is not in its group, -9750 its layout is bad.
    int16_t (*checkTableForm)(int16_t table, const uint8_t* name) = nullptr;
    // The tray notice (title, message, seconds); false when none can show.
    bool (*trayNotice)(const uint8_t* title, const uint8_t* message, int32_t seconds) = nullptr;
    // The form a statement runs for (its form context): a request left for
    // one of its objects, named (Pascal) or given by its variable, with a
    // number (-1 none); and its list objects, or the list form showing the
    // object, moved to a row (-1 none) with the star flag.
    void (*formObjectRequest)(uint32_t formContext, const uint8_t* name, const LangValue* variable,
                              int32_t number) = nullptr;
    void (*formListRow)(uint32_t formContext, const uint8_t* name, const LangValue* variable, int32_t row,
                        bool star) = nullptr;
};

// A boolean result (what the B< functions answer).
void ReturnBooleanResult(const CommandCall& call, bool value);

void SetSystemCommandHooks(const SystemCommandHooks& hooks);
const SystemCommandHooks& GetSystemCommandHooks();

}  // namespace lang
