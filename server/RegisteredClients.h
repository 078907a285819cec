// Client applications registered on the server under a name, and the
// procedures posted for them: a posting targets every registered client
// whose name matches its pattern and lives until each has fetched it (or
// left). The request handlers of codes 173 to 177 and the routines the
// language's commands reach directly.
#pragma once

#include <cstdint>

#include "platform/toolbox/Memory.h"
#include "toolbox/objects/VObject.h"

namespace clientserver {

inline constexpr int16_t kRegisterClientRequest = 173;
inline constexpr int16_t kUnregisterClientRequest = 174;
inline constexpr int16_t kRegisteredClientsRequest = 175;
inline constexpr int16_t kExecuteOnClientRequest = 176;
inline constexpr int16_t kProcedureToExecuteRequest = 177;

inline constexpr int32_t kRegistrationSize = 64;
inline constexpr int32_t kClientNameAt = 32;  // the name (Pascal, at most 31) in a registration
inline constexpr int32_t kPatternAt = 32;     // the name pattern in a procedure's data
inline constexpr int32_t kProcedureSerialAt = 128;
inline constexpr int32_t kRegisteredClientEntrySize = 36;

class CCClient : public VObject {
public:
    // Copies the registration and becomes the head of the client list.
    CCClient(uint32_t clientId, const uint8_t (&registration)[kRegistrationSize]);
    // Withdrawn from every procedure, then unlinked.
    ~CCClient() override;
    CCClient(const CCClient&) = delete;
    CCClient& operator=(const CCClient&) = delete;

    CCClient* next = nullptr;
    CCClient* previous = nullptr;
    uint8_t registration[kRegistrationSize] = {};
    uint32_t clientId = 0;
    int32_t pending = 0;  // procedures that still target this client
};

class CCProcedure : public VObject {
public:
    // Takes the data (at least kProcedureSerialAt + 4 bytes), numbers it at
    // kProcedureSerialAt and targets the clients whose name matches the
    // pattern in it; becomes the head of the procedure list.
    explicit CCProcedure(Handle data);
    ~CCProcedure() override;
    CCProcedure(const CCProcedure&) = delete;
    CCProcedure& operator=(const CCProcedure&) = delete;

    // The client is served or gone: its slot is cleared, and the procedure
    // deleted when no target is left. The object may be gone afterwards.
    void RemoveTarget(uint32_t clientId);

    CCProcedure* next = nullptr;      // towards newer
    CCProcedure* previous = nullptr;  // towards older
    int32_t targetCount = 0;
    int32_t targetsLeft = 0;
    uint32_t* targets = nullptr;  // client ids; a served slot holds 0
    Handle data = 0;
};

CCClient* FindRegisteredClient(uint32_t clientId);
// A 16-bit count, then per client (newest first) its name in 32 bytes and
// its 32-bit pending count; 0 when memory is short.
Handle BuildRegisteredClientList();
// The ids of the clients whose name equals the pattern (the international
// comparison, wildcards allowed); each one's pending count goes up.
// Null and count 0 when none matches.
uint32_t* MatchRegisteredClients(const uint8_t* pattern, int32_t* count);
// Posts a copy of the data's bytes; no procedure stays when nobody matched.
void PostProcedure(Handle data);
CCProcedure* FindProcedureFor(uint32_t clientId);
void RemoveClientFromProcedures(uint32_t clientId);
// The registration of a client whose last process left, if any.
void WithdrawRegisteredClient(uint32_t clientId);
void DeleteAllClientsAndProcedures();
int32_t RegisteredClientCount();
int32_t ProcedureCount();

void HandleRegisterClient();
void HandleUnregisterClient();
void HandleRegisteredClients();
void HandleExecuteOnClient();
void HandleProcedureToExecute();

}  // namespace clientserver
