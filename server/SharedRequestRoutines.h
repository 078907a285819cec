// Routines the request handlers share: the names a client gives its own
// sets and named selections made unique on the server, the growing reply
// buffer, the checks of tables, fields and record numbers that come in a
// request, the bounded reads of request data, and the engine error a
// request's services leave.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "platform/toolbox/Memory.h"
#include "server/ArgumentReader.h"

struct FieldDefinition;

namespace clientserver {

struct ClientProcessState;

// --- client-local names

inline constexpr int32_t kMaxClientSetName = 80;

// The suffix that makes a client's names its own: "_", the client id, "."
// and the component index, or "L" for a local-mode session in place of the
// index, so that no client's suffix ends another's (a bare "." and id would
// end every networked name of that component index); empty for a process
// that serves no client.
std::string ClientSetSuffix(const ClientProcessState* client);
// A set or named selection name as the server keeps it (out: 256 bytes,
// Pascal): at most 80 characters, the path marker expanded, and, when it
// starts with the client-set prefix (the interprocess prefix: such names
// are shared by the processes of one client only), the client's suffix.
// A long name loses the end of its own text, never the suffix, so that no
// two clients share a name.
void MakeClientSetName(const uint8_t* name, uint8_t* out);
void MakeClientSetNameFor(const ClientProcessState* client, const uint8_t* name, uint8_t* out);
// Whether a kept name ends with the suffix; with out, the name the client
// gave (the kept one cut before the suffix).
bool HasClientSetSuffix(const uint8_t* kept, const std::string& suffix, uint8_t* out = nullptr);
// A client's shared sets and named selections go when its last process
// leaves.
void DropClientSharedNames(const ClientProcessState& client);

// --- the growing reply buffer

inline constexpr int32_t kGrowingBufferStep = 2048;

// A reply built piece by piece: one block that starts at 2,048 bytes and
// grows by whole steps, doubling, so that a long reply costs few moves.
// After a memory error it keeps the error and appends nothing.
class GrowingBuffer {
public:
    GrowingBuffer();
    ~GrowingBuffer();
    GrowingBuffer(const GrowingBuffer&) = delete;
    GrowingBuffer& operator=(const GrowingBuffer&) = delete;

    const uint8_t* Data() const;
    int32_t Used() const { return fUsed; }
    int32_t Capacity() const { return fCapacity; }
    int16_t Error() const { return fError; }

    // The used bytes and the error after the appends.
    friend void AppendToGrowingBuffer(GrowingBuffer& buffer, const void* bytes, int32_t count);

private:
    Handle fHandle = 0;
    int32_t fUsed = 0;
    int32_t fCapacity = 0;
    int16_t fError = 0;
};
void AppendToGrowingBuffer(GrowingBuffer& buffer, const void* bytes, int32_t count);
// Little-endian numbers, the server's order.
void AppendWord(GrowingBuffer& buffer, uint16_t value);
void AppendLong(GrowingBuffer& buffer, uint32_t value);

// --- tables, fields and records a request names

int16_t RequestTableCount();
bool IsRequestTable(int16_t table);
// The field's definition; false for a table or field outside the structure.
bool RequestFieldDefinition(int16_t table, int16_t field, FieldDefinition* out);
// One (table, field) pair of a list.
struct FieldPair {
    int16_t table = 0;
    int16_t field = 0;
};
// True when every pair names an existing table and field.
bool ValidateFieldList(std::span<const FieldPair> list);
// 0 when the record number is one of the table's (or, in a transaction,
// one the transaction numbered); else the status that refuses it.
int16_t CheckRequestRecord(int16_t table, int32_t record);

// --- answers (each the request's one reply)

void AnswerStatus(int16_t status);
// A little-endian word or long, with the status.
void AnswerWord(int16_t value, int16_t status = 0);
void AnswerLong(int32_t value, int16_t status = 0);

// --- request data

// The current request's data and little-endian reads of it; the caller
// checks the length before it reads.
class RequestData {
public:
    RequestData();
    explicit RequestData(std::span<const uint8_t> data) : fData(data) {}
    std::span<const uint8_t> Bytes() const { return fData; }
    size_t Size() const { return fData.size(); }
    bool Holds(size_t bytes) const { return fData.size() >= bytes; }
    uint8_t Byte(size_t at) const { return fData[at]; }
    int16_t Word(size_t at) const;
    int32_t Long(size_t at) const;
    // An 81-byte name field (a Pascal string of at most 80 characters, the
    // rest of the field ignored) into out; false when the field is not
    // whole in the data or its length byte is above 80.
    bool Name(size_t at, uint8_t* out) const;

private:
    std::span<const uint8_t> fData;
};

// The engine's error of a request: the first action error its services
// report while the scope lives (they are not shown on the server), else
// the record layer's last error.
class EngineErrorScope {
public:
    EngineErrorScope();
    ~EngineErrorScope();
    EngineErrorScope(const EngineErrorScope&) = delete;
    EngineErrorScope& operator=(const EngineErrorScope&) = delete;
    int16_t Error() const;
};

}  // namespace clientserver
