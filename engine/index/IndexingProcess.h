// The indexing process: the structure queues requests to create or delete
// the index of a field, and one engine process carries them out one after
// the other. A new index is built at once from the records sorted on the
// field when nothing else can store into the table meanwhile (the build
// does not yield), else record by record (other processes keep storing
// meanwhile: keys of records beyond the last one keyed are left to the
// build); then flushed, and only then is the field marked built, so a cut
// in between leaves the build pending rather than an index that lacks keys.
//
// The field definitions, the structure file and the clients' notices live
// above the engine and come through IndexingHooks; the defaults change the
// engine's loaded definitions in memory and notify no one.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/index/IndexAccess.h"
#include "engine/records/TableDefinition.h"

inline constexpr int16_t kCreateIndexRequest = 1;
inline constexpr int16_t kDeleteIndexRequest = 2;
inline constexpr int16_t kDeleteRunning = 3;
inline constexpr int16_t kCreateRunning = 4;
inline constexpr int32_t kIndexingStackBytes = 0x80000;
inline constexpr int16_t kMissingFieldError = -9999;

struct IndexRequest {
    IndexFieldPath path;
    int16_t index = 0;  // the index a deletion removes
    int16_t kind = kCreateIndexRequest;
};

struct IndexingHooks {
    // The field record of the path and its write back; false when missing.
    bool (*readField)(const IndexFieldPath& path, FieldDefinition* out) = nullptr;
    bool (*writeField)(const IndexFieldPath& path, const FieldDefinition& field) = nullptr;
    // The structure file saved, every client told of the table's changed
    // definitions, the server window refreshed.
    void (*saveStructure)() = nullptr;
    void (*notifyClients)(int16_t table) = nullptr;
    void (*refreshServerWindow)() = nullptr;
    // The data cache flushed before a build counts as done: true once it
    // is on disk (default: the flush, asked for again while it is put off).
    bool (*flush)() = nullptr;
    // The engine pauses indexing (the process sleeps meanwhile).
    bool (*paused)() = nullptr;
};
void SetIndexingHooks(const IndexingHooks& hooks);
const IndexingHooks& GetIndexingHooks();
// What this library has in an entry nothing took.
const IndexingHooks& DefaultIndexingHooks();

void QueueIndexRequest(const IndexRequest& request);
const std::vector<IndexRequest>& IndexRequests();
// Drops the builds of the field that wait (the running one stays).
void CancelWaitingIndexBuilds(const IndexFieldPath& path);
// A build of one of the table's fields is under way: it holds a copy of
// the field's definition that it writes back when done.
bool IndexBuildRunningFor(int16_t table);
// Asks the running build to stop; the queue is emptied when it ends.
void StopIndexing();
bool IndexingStopRequested();

// Creates the field's index and builds it: 0, or the error. A build at once
// that fails or lets another process run is dropped for one record by record.
int16_t RunIndexRequest(const IndexRequest& request);
// Keys every record of the table into the index, one at a time.
void IndexRecordsOneByOne(const IndexRequest& request, int16_t index);
// The process body: serves the queue, then ends the process (when it runs
// as one).
void IndexingProcessMain();
// Starts the indexing process when requests wait and none runs; its
// number, 0 when none was started.
int16_t StartIndexingProcess();
int16_t IndexingProcessNumber();
// The running process sleeps for ticks, or until the indexing process has
// finished a request or ended, whichever comes first: a caller waiting for
// the queue looks again as soon as it may have changed.
void WaitForIndexingStep(uint32_t ticks);

void ResetIndexing();
