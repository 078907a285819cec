// The search, sort, index and array requests of a remote client: queries
// over a table or its selection, the sort of a selection, relations
// followed over whole selections, index searches, scans, creations and
// removals, distinct values, whole columns sent as arrays and arrays
// written into records, and the data cache flushed now. The long ones
// report their progress inside the reply and send their result as raw data
// after it.
#pragma once

#include <cstdint>

namespace clientserver {

inline constexpr int16_t kSearchRequest = 35;
inline constexpr int16_t kSortRequest = 36;
inline constexpr int16_t kFlushCacheRequest = 38;
inline constexpr int16_t kDropIndexRequest = 47;
inline constexpr int16_t kIndexCreationRequest = 48;
inline constexpr int16_t kFindKeyRequest = 79;
inline constexpr int16_t kSelectionToArraysRequest = 91;
inline constexpr int16_t kArraysToSelectionRequest = 92;
inline constexpr int16_t kRelatedSelectionRequest = 93;
inline constexpr int16_t kDistinctValuesOldRequest = 94;
inline constexpr int16_t kSearchInSelectionRequest = 97;
inline constexpr int16_t kRemoveIndexBeingBuiltRequest = 115;
inline constexpr int16_t kJoinRequest = 122;
inline constexpr int16_t kScanIndexRequest = 124;
inline constexpr int16_t kDistinctValuesRequest = 166;

// The size of a query line and of its sub-table path (code 35's argument entry).
inline constexpr int32_t kQueryLineBytes = 96;
inline constexpr int32_t kQueryPathBytes = 12;
// The raw pieces of the streamed answers.
inline constexpr int32_t kStreamPieceBytes = 2048;

// The handlers (each answers exactly once), in a namespace of their own
// with their helpers, which the batched build would otherwise put beside
// the other files' unnamed ones.
namespace searchrequests {
void HandleSearch();
void HandleSearchInSelection();
void HandleFindKey();
void HandleSort();
void HandleJoin();
void HandleScanIndex();
void HandleRelatedSelection();
void HandleDistinctValuesOld();
void HandleDistinctValues();
void HandleSelectionToArrays();
void HandleArraysToSelection();
// Their forms for a process in API mode: the request is the transfer
// list's description or values message, the answer one reply.
void HandleSelectionToArraysApi();
void HandleArraysToSelectionApi();
void HandleFlushCache();
void HandleCreateIndex();
void HandleDropIndex();
void HandleRemoveIndexBeingBuilt();
}  // namespace searchrequests
using searchrequests::HandleSearch;
using searchrequests::HandleSearchInSelection;
using searchrequests::HandleFindKey;
using searchrequests::HandleSort;
using searchrequests::HandleJoin;
using searchrequests::HandleScanIndex;
using searchrequests::HandleRelatedSelection;
using searchrequests::HandleDistinctValuesOld;
using searchrequests::HandleDistinctValues;
using searchrequests::HandleSelectionToArrays;
using searchrequests::HandleArraysToSelection;
using searchrequests::HandleSelectionToArraysApi;
using searchrequests::HandleArraysToSelectionApi;
using searchrequests::HandleFlushCache;
using searchrequests::HandleCreateIndex;
using searchrequests::HandleDropIndex;
using searchrequests::HandleRemoveIndexBeingBuilt;

}  // namespace clientserver
