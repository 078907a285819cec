// Registered clients and the procedures posted for them. Both lists are
// plain intrusive chains owned by the server: a client joins at the head,
// a procedure at the head (newest) and is served from the tail (oldest),
// so that a client fetches its procedures in the order they were posted.
#include "server/RegisteredClients.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <new>
#include <span>
#include <vector>

#include "engine/core/TextComparison.h"
#include "platform/toolbox/Memory.h"
#include "server/ArgumentReader.h"
#include "server/ClientTable.h"

namespace clientserver {

namespace {

// The shared state behind every function here. Clients need only a head because they are searched
// as a whole; procedures keep both ends, since they join at newest and are served from oldest. The
// serial is raised for each procedure constructed and is never set back, not even when both lists
// are emptied.
struct RegisteredLists {
    CCClient* clients = nullptr;  // newest first
    int32_t clientCount = 0;
    CCProcedure* newest = nullptr;
    CCProcedure* oldest = nullptr;
    int32_t procedureCount = 0;
    uint32_t serial = 0;
};

RegisteredLists& Lists() {
    static RegisteredLists lists;
    return lists;
}

// 0 stands for "no client". A served target slot also holds 0, so callers have to treat 0 as
// nobody and never search for it.
uint32_t CurrentClientId() {
    const ClientProcessState* p = CurrentClientState();
    return p != nullptr ? p->clientId : 0;
}

// Written byte by byte so the layout does not depend on the host's byte order: 0x01020304 becomes
// 04 03 02 01.
void PutLittleLong(uint8_t* out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[i] = uint8_t(v >> (8 * i));
}

// A copy of the bytes as a handle, 0 when memory is short.
Handle CopyBytes(const uint8_t* bytes, size_t size) {
    const Handle h = mac::NewHandle(int32_t(size));
    if (h != 0 && size > 0) std::memcpy(mac::HandleData(h), bytes, size);
    return h;
}

}  // namespace

CCClient::CCClient(uint32_t id, const uint8_t (&record)[kRegistrationSize]) : clientId(id) {
    std::memcpy(registration, record, kRegistrationSize);
    // The name is a Pascal string of at most 31 characters in its slot.
    registration[kClientNameAt] = std::min<uint8_t>(registration[kClientNameAt], 31);
    RegisteredLists& l = Lists();
    // Only procedures posted from now on can target this client, because targets are chosen once,
    // when a procedure is constructed.
    next = l.clients;
    if (next != nullptr) next->previous = this;
    l.clients = this;
    ++l.clientCount;
}

CCClient::~CCClient() {
    // Done while the client is still linked, so that RemoveTarget can find it and lower its
    // pending count. Without this step its id would stay in the target arrays and those procedures
    // would never run out of targets.
    RemoveClientFromProcedures(clientId);
    RegisteredLists& l = Lists();
    if (previous != nullptr) previous->next = next;
    if (next != nullptr) next->previous = previous;
    if (l.clients == this) l.clients = next;
    --l.clientCount;
    assert(l.clientCount >= 0);
}

// Takes ownership of the handle, which the destructor disposes of. The serial is used up even when
// no client matches, so the numbers clients see can have gaps.
CCProcedure::CCProcedure(Handle posted) : data(posted) {
    RegisteredLists& l = Lists();
    ++l.serial;
    assert(mac::GetHandleSize(data) >= kProcedureSerialAt + 4);
    PutLittleLong(mac::HandleData(data) + kProcedureSerialAt, l.serial);
    // The length byte is limited in a local copy, which leaves the pattern in the data as it was
    // posted.
    uint8_t pattern[32] = {};
    std::memcpy(pattern, mac::HandleData(data) + kPatternAt, sizeof pattern);
    pattern[0] = std::min<uint8_t>(pattern[0], 31);
    targets = MatchRegisteredClients(pattern, &targetCount);
    targetsLeft = targetCount;
    previous = l.newest;
    if (previous != nullptr) previous->next = this;
    l.newest = this;
    if (l.oldest == nullptr) l.oldest = this;
    ++l.procedureCount;
}

// Pending counts are not touched here; RemoveTarget lowers them slot by slot before it deletes the
// procedure.
CCProcedure::~CCProcedure() {
    if (data != 0) mac::DisposeHandle(data);
    delete[] targets;
    RegisteredLists& l = Lists();
    if (previous != nullptr) previous->next = next;
    if (next != nullptr) next->previous = previous;
    if (l.newest == this) l.newest = previous;
    if (l.oldest == this) l.oldest = next;
    --l.procedureCount;
    assert(l.procedureCount >= 0);
}

// Clears one slot and deletes the procedure with the last one, so it must live on the heap. With
// targets {7, 9}, removing 7 leaves {0, 9} and one target; removing 9 then deletes it. A procedure
// without a target array goes at the first call, whatever the id.
void CCProcedure::RemoveTarget(uint32_t id) {
    if (targets == nullptr) {
        delete this;
        return;
    }
    uint32_t* slot = std::find(targets, targets + targetCount, id);
    // Id 0 would find an already served slot and lower targetsLeft a second time for it.
    if (id == 0 || slot == targets + targetCount) return;
    if (CCClient* client = FindRegisteredClient(id)) --client->pending;
    *slot = 0;
    if (--targetsLeft <= 0) delete this;
}

CCClient* FindRegisteredClient(uint32_t id) {
    for (CCClient* c = Lists().clients; c != nullptr; c = c->next)
        if (c->clientId == id) return c;
    return nullptr;
}

Handle BuildRegisteredClientList() {
    const RegisteredLists& l = Lists();
    // Two bytes of count plus 36 per client: three clients take 110 bytes, none takes 2.
    const Handle list = mac::NewHandleClear(2 + l.clientCount * kRegisteredClientEntrySize);
    if (list == 0) return 0;
    uint8_t* out = mac::HandleData(list);
    out[0] = uint8_t(uint16_t(l.clientCount));
    out[1] = uint8_t(uint16_t(l.clientCount) >> 8);
    out += 2;
    for (const CCClient* c = l.clients; c != nullptr; c = c->next, out += kRegisteredClientEntrySize) {
        std::memcpy(out, c->registration + kClientNameAt, 32);
        PutLittleLong(out + 32, uint32_t(c->pending));
    }
    return list;
}

// Collects the matches first and raises their pending counts only once the id array exists, so a
// failed allocation changes no count and looks like no match. The caller owns the array and
// releases it with delete[].
uint32_t* MatchRegisteredClients(const uint8_t* pattern, int32_t* count) {
    *count = 0;
    std::vector<CCClient*> matching;
    for (CCClient* c = Lists().clients; c != nullptr; c = c->next)
        if (ComparePStringsIntl(c->registration + kClientNameAt, pattern, true) == 0) matching.push_back(c);
    if (matching.empty()) return nullptr;
    auto* ids = new (std::nothrow) uint32_t[matching.size()];
    if (ids == nullptr) return nullptr;
    for (size_t i = 0; i < matching.size(); ++i) {
        ids[i] = matching[i]->clientId;
        ++matching[i]->pending;
    }
    *count = int32_t(matching.size());
    return ids;
}

void PostProcedure(Handle posted) {
    const int32_t size = mac::GetHandleSize(posted);
    if (size < kPatternAt + 32) return;
    // The copy holds the serial even when the posting was shorter.
    const Handle copy = mac::NewHandleClear(std::max(size, kProcedureSerialAt + 4));
    if (copy == 0) return;
    std::memcpy(mac::HandleData(copy), mac::HandleData(posted), size_t(size));
    auto* procedure = new (std::nothrow) CCProcedure(copy);
    // The constructor has not run in this case, so the copy still belongs to this function.
    if (procedure == nullptr) {
        mac::DisposeHandle(copy);
        return;
    }
    if (procedure->targetCount == 0) delete procedure;
}

// Walks from the oldest towards newer ones, which gives each client its procedures in posting
// order. Id 0 is refused because it would match any procedure that has a served slot.
CCProcedure* FindProcedureFor(uint32_t id) {
    if (id == 0) return nullptr;
    for (CCProcedure* p = Lists().oldest; p != nullptr; p = p->next)
        if (p->targets != nullptr && std::find(p->targets, p->targets + p->targetCount, id) != p->targets + p->targetCount)
            return p;
    return nullptr;
}

void RemoveClientFromProcedures(uint32_t id) {
    // RemoveTarget may delete the procedure: step on first.
    for (CCProcedure* p = Lists().oldest; p != nullptr;) {
        // RemoveTarget deletes at most p itself, so the saved neighbour stays valid.
        CCProcedure* following = p->next;
        p->RemoveTarget(id);
        p = following;
    }
}

// Does nothing for a client that is not registered, since deleting a null pointer has no effect.
void WithdrawRegisteredClient(uint32_t id) { delete FindRegisteredClient(id); }

// Each destructor moves its list's head on, which is what ends the loops. Deleting the clients
// already takes along the procedures whose last target they were; the second loop removes whatever
// remains.
void DeleteAllClientsAndProcedures() {
    RegisteredLists& l = Lists();
    while (l.clients != nullptr) delete l.clients;
    while (l.oldest != nullptr) delete l.oldest;
}

int32_t RegisteredClientCount() { return Lists().clientCount; }
int32_t ProcedureCount() { return Lists().procedureCount; }

// Success is told by a data byte of 1. A caller without a client id, a second registration and a
// lack of memory all get status 0 with no data.
void HandleRegisterClient() {
    const ArgumentReader a = ArgumentReader::Current();
    if (!a.Has(size_t(kRegistrationSize))) return ReplyStatus(kShortRequestData);
    const uint32_t id = CurrentClientId();
    if (id == 0 || FindRegisteredClient(id) != nullptr) return ReplyStatus(0);
    uint8_t record[kRegistrationSize];
    for (int32_t i = 0; i < kRegistrationSize; ++i) record[i] = a.Byte(size_t(i));
    // The pointer is not kept because the constructor links the object into the client list, which
    // holds it from then on.
    if (new (std::nothrow) CCClient(id, record) == nullptr) return ReplyStatus(0);
    ReplyBytes().Byte(1).Send(0);
}

void HandleUnregisterClient() {
    WithdrawRegisteredClient(CurrentClientId());
    ReplyStatus(0);
}

void HandleRegisteredClients() {
    const Handle list = BuildRegisteredClientList();
    // Short memory gives an empty reply, while an empty list still gives two bytes of zero count.
    if (list == 0) return ReplyStatus(0);
    SendReply(mac::HandleData(list), mac::GetHandleSize(list), 0);
    mac::DisposeHandle(list);
}

// Status 0 means the posting was taken in, not that a client matched it. The handle made here is
// temporary: PostProcedure works on a copy of its own.
void HandleExecuteOnClient() {
    const ArgumentReader a = ArgumentReader::Current();
    if (!a.Has(size_t(kPatternAt + 32))) return ReplyStatus(kShortRequestData);
    const std::span<const uint8_t> bytes = a.Rest(0);
    const Handle posted = CopyBytes(bytes.data(), bytes.size());
    if (posted == 0) return ReplyStatus(kMemoryError);
    PostProcedure(posted);
    mac::DisposeHandle(posted);
    ReplyStatus(0);
}

void HandleProcedureToExecute() {
    const uint32_t id = CurrentClientId();
    CCProcedure* p = FindProcedureFor(id);
    if (p == nullptr || p->data == 0) return ReplyStatus(0);
    // Copied before RemoveTarget, which may delete the procedure together with its data when this
    // was the last client to fetch it.
    const std::vector<uint8_t> copy(mac::HandleData(p->data), mac::HandleData(p->data) + mac::GetHandleSize(p->data));
    p->RemoveTarget(id);
    SendReply(copy.data(), int32_t(copy.size()), 0);
}

}  // namespace clientserver
