// The dispatcher and the requests it answers itself.
#include "server/RequestDispatcher.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>

#include "database/structure/StructureState.h"
#include "design/transactions/ProcessTransactions.h"
#include "engine/core/RecordLocks.h"
#include "engine/process/Scheduler.h"
#include "engine/process/SchedulerControl.h"
#include "engine/records/RecordBuffers.h"
#include "engine/selection/Aggregates.h"
#include "engine/selection/Selections.h"
#include "platform/toolbox/FourCharCode.h"
#include "language/values/RuntimeErrors.h"
#include "server/BackupRequests.h"
#include "server/ClientIdentification.h"
#include "server/ClientTable.h"
#include "server/FileFinderRequest.h"
#include "server/FileRequests.h"
#include "server/PluginDataRequests.h"
#include "server/ReplyPath.h"
#include "server/RecordRequests.h"
#include "server/RegisteredClients.h"
#include "server/RequestWire.h"
#include "server/ResourceCache.h"
#include "server/SearchRequests.h"
#include "server/ServerProcessRequests.h"
#include "server/StructureRequests.h"
#include "server/StructureWrites.h"
#include "server/ServerHooks.h"
#include "server/SetRequests.h"
#include "server/TransactionRequests.h"
#include "server/UserRequests.h"

namespace clientserver {

namespace {

// The window in scheduler ticks. The per-second readers at the end divide a window's counts by 3,
// so this value and that divisor have to change together.
constexpr uint32_t kStatisticsWindowTicks = 180;

// Before a login: closing, the greeting and notices, the identification and
// password requests, the package and external-area tables, the structure's
// kind and check value, and the reads of the structure's resources.
constexpr std::array<int16_t, 15> kServedBeforeLogin = {1, 34, 41, 44, 56, 60, 61, 72, 73, 78, 117, 192, 193, 195, 196};
// Codes served before a login only on a condition: ServedBeforeLogin looks at the request's data
// and turns the read down when it names a secret type. A code placed in the list above instead
// would be served without that look at its data.
constexpr std::array<int16_t, 7> kResourceReadsBeforeLogin = {24, 30, 32, 63, 168, 169, 201};

// Resource types that hold passwords, keys and certificates.
bool IsSecretResourceType(uint32_t type) {
    return type == mac::FourCharCode("PAQ7") || type == mac::FourCharCode("PHQ7") ||
           type == mac::FourCharCode("PKEY") || type == mac::FourCharCode("CERT");
}

// Each byte is widened to unsigned before its shift, so a top byte of 0x80 or more never passes
// through a signed int. It reads four bytes unconditionally; callers check the length or hand it a
// padded buffer.
uint32_t LittleWord(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Tests the four bytes at the given offset in both byte orders: the bytes P K E Y and the bytes Y
// E K P both match PKEY. With no data, a negative length or fewer than four bytes left at the
// offset it returns false without reading.
bool SecretTypeAt(const uint8_t* data, int32_t length, size_t at) {
    // The negative test has to come before the cast, since a negative length turned into size_t
    // would pass as a huge one.
    if (data == nullptr || length < 0 || size_t(length) < at + 4) return false;
    const uint8_t* type = data + at;
    const uint32_t little = LittleWord(type);
    const uint32_t big = uint32_t(type[0]) << 24 | uint32_t(type[1]) << 16 | uint32_t(type[2]) << 8 | type[3];
    return IsSecretResourceType(little) || IsSecretResourceType(big);
}

// The resource type a resource read names, in either order, since a client
// may have written the code as text: first in its data, or after the file
// reference of the resource record (24, 30) and of 201's request.
bool NamesSecretResource(int16_t code, const uint8_t* data, int32_t length) {
    // Offset 0 is tested for every code, and codes 24, 30 and 201 get a second test at offset 4.
    // That second test needs at least 8 bytes of data.
    if (SecretTypeAt(data, length, 0)) return true;
    return (code == 24 || code == 30 || code == 201) && SecretTypeAt(data, length, 4);
}

// The process number holding the exclusive transaction, or 0 for none. A hook, when set, replaces
// the engine's own answer.
uint16_t ExclusiveOwner() {
    const ServerHooks& h = GetServerHooks();
    return h.exclusiveTransactionOwner ? h.exclusiveTransactionOwner() : transactions::ExclusiveTransactionOwner();
}

// An owner that ended can never release the lock: waiting for it would
// hold every client up for ever.
void WaitForExclusiveLock(uint16_t self) {
    // The owner is read afresh on each turn, because while this process yields the lock may be
    // released or pass to another one. The loop ends when nobody holds the lock, when this process
    // holds it itself (waiting would then block its own transaction), or when the holder is no
    // longer alive.
    for (;;) {
        const uint16_t owner = ExclusiveOwner();
        if (owner == 0 || owner == self || !IsProcessAlive(int16_t(owner))) return;
        YieldAbsolute();
    }
}

// Keeps a running window and the last finished one. Nothing runs on a timer: a window closes when
// a request arrives more than 180 ticks after its start, and that request is still counted in the
// window it closes. The readers see only the finished window, so their figures stand still until
// the next one closes.
void CountForStatistics() {
    ServerGlobals& s = Server();
    if (!s.statistics) return;
    ++s.windowRequests;
    const uint32_t now = uint32_t(SchedulerTicks());
    // The distance is taken in either direction, so a tick value slightly below the start gives a
    // small number instead of wrapping to a huge one and closing the window at once.
    const uint32_t elapsed = now >= s.windowStart ? now - s.windowStart : s.windowStart - now;
    // Exactly 180 ticks still belong to the open window; the 181st closes it.
    if (elapsed <= kStatisticsWindowTicks) return;
    s.windowStart = now;
    // The finished counts are saved before the running ones are zeroed below; the other order
    // would publish zeros.
    s.lastWindowRequests = s.windowRequests;
    s.lastWindowBytesIn = s.windowBytesIn;
    s.lastWindowBytesOut = s.windowBytesOut;
    s.windowRequests = s.windowBytesIn = s.windowBytesOut = 0;
}

// Arguments of the requests answered here: what came, zeros for the rest.
struct RequestArguments {
    // A view of the request data held in the client state, not a copy, so it is good only as long
    // as that buffer is left unchanged.
    std::span<const uint8_t> data;
    // Reads a little-endian long and fills bytes beyond the end with zeros, so a short request
    // never causes a read past its data. With the data 01 02, Long(0) copies two bytes and gives
    // 513, and Long(4) gives 0.
    int32_t Long(size_t at) const {
        uint8_t b[4] = {};
        if (at < data.size()) std::memcpy(b, data.data() + at, std::min<size_t>(4, data.size() - at));
        return int32_t(LittleWord(b));
    }
    // The 16-bit counterpart, with the same zero filling: of 5 bytes of data, Word(4) takes the
    // last one as its low byte and 0 as its high byte.
    int16_t Word(size_t at) const {
        uint8_t b[2] = {};
        if (at < data.size()) std::memcpy(b, data.data() + at, std::min<size_t>(2, data.size() - at));
        return int16_t(uint16_t(b[0] | b[1] << 8));
    }
};

// The table count used both for the reply to code 51 and for the range check below, so a hook that
// replaces it changes both alike.
int16_t TableCountNow() {
    const ServerHooks& h = GetServerHooks();
    return h.countTables ? h.countTables() : structure::TableCount();
}

// Sends two bytes, low byte first, with status 0. The cast to unsigned gives negative values their
// plain bit pattern: -2 goes out as FE FF.
void ReplyWord(int16_t value) {
    uint8_t b[2] = {uint8_t(uint16_t(value)), uint8_t(uint16_t(value) >> 8)};
    SendReply(b, 2, 0);
}

// Sends four bytes in the order LittleWord reads them: 258 goes out as 02 01 00 00.
void ReplyLong(int32_t value) {
    uint8_t b[4];
    for (int i = 0; i < 4; ++i) b[i] = uint8_t(uint32_t(value) >> (8 * i));
    SendReply(b, 4, 0);
}

// The cancel is skipped when no transaction is open, and the client gets status 0 in both cases,
// so a repeated cancel is no error to it.
void CancelTransactionRequest() {
    if (transactions::InTransaction()) transactions::CancelTransaction(true);
    SendReply(nullptr, 0, 0);
}

// The request data goes to the hook undecoded, and the hook's result becomes the reply's status.
// With no hook set the request is refused as not served.
void AddTableRequest(const RequestArguments& a) {
    const ServerHooks& h = GetServerHooks();
    SendReply(nullptr, 0, h.addTable ? h.addTable(a.data) : kNotServed);
}

// Table numbers start at 1. As missing arguments read as 0, this check also turns away requests
// too short to carry a table number.
bool ValidTable(int16_t table) { return table >= 1 && table <= TableCountNow(); }

// Expects the count as a long at offset 0 and the table as a word at offset 4: the data 03 00 00
// 00 02 00 cuts the selection of table 2 to 3 records. Both values come from the client, so they
// are checked before the engine sees them. A count of 0 is accepted.
void ReduceSelectionRequest(const RequestArguments& a) {
    const int32_t count = a.Long(0);
    const int16_t table = a.Word(4);
    // Returning the void call sends the refusal and leaves at once, so the normal reply below
    // cannot follow it.
    if (!ValidTable(table) || count < 0) return SendReply(nullptr, 0, kNotServed);
    TruncateSelection(table, count);
    SendReply(nullptr, 0, 0);
}

// Same layout as the request above, with a record number in place of the count. Record 0 is
// accepted; negative numbers and unknown tables are refused before the lock is tried.
void LockRecordRequest(const RequestArguments& a) {
    const int32_t record = a.Long(0);
    const int16_t table = a.Word(4);
    if (!ValidTable(table) || record < 0) return SendReply(nullptr, 0, kNotServed);
    LockRecord(table, record);
    SendReply(nullptr, 0, 0);
}

// A process without a client state counts as not being in API mode, so the ordinary handlers are
// the fallback.
bool InApiMode() {
    const ClientProcessState* p = CurrentClientState();
    return p != nullptr && p->apiMode != 0;
}

// Hands the request to one handler, which must send the reply itself, as nothing is sent after the
// switch returns. Handlers called without arguments get nothing from here and have to find the
// request on their own; only those defined above receive the decoded data. A new request that may
// come before a login also needs its code in one of the two lists at the top.
void Switch(int16_t code, const RequestArguments& a) {
    const ServerHooks& h = GetServerHooks();
    switch (code) {
        case 1: return ReplyAndEndConnection();
        case 13: return CancelTransactionRequest();
        case 44: return HandleSendId();
        case 51: return ReplyWord(TableCountNow());
        case 67: return AddTableRequest(a);
        case 73: return HandleTestPassword();
        // The hook, when set, supplies the counter instead of the user tables; either way the
        // client receives a four-byte long.
        case 78: return ReplyLong(h.usersChangeCounter ? h.usersChangeCounter() : UsersChangeCounter());
        case 123: return ReduceSelectionRequest(a);
        case 135: return LockRecordRequest(a);
        case 182: return HandleIsAdmin();
        case 195: return HandleClientServerSignature();
        case 196: return HandleSendId2();
        // 8.104: structure and resources.
        case kGetResourceRequest: return HandleGetResource();
        case kGetIndexedResourceRequest: return HandleGetIndexedResource();
        case kGetResourceMapRequest: return HandleGetResourceMap();
        case kUniqueIdRequest: return HandleUniqueId();
        case kNotificationsRequest: return HandleNotifications();
        case kHelloRequest: return HandleHello();
        case kGetLockedResourceRequest: return HandleGetLockedResource();
        case kUnloadResourceRequest: return HandleUnloadResource();
        case kResourceLockerRequest: return HandleResourceLocker();
        case kTableDefinitionRequest: return HandleTableDefinition();
        case kPackageTableRequest: return HandlePackageTable();
        case kExtensionTableRequest: return HandleExtensionTable();
        case kResourceIdByNameRequest: return HandleResourceIdByName();
        case kFieldNumbersRequest: return HandleFieldNumbers();
        case kTableNamesRequest: return HandleTableNames();
        case kCheckValueRequest: return HandleCheckValue();
        case kStructureFileRequest: return HandleStructureFile();
        case kStructureInfoRequest: return HandleStructureInfo();
        case kResourceIdRequest: return HandleResourceIdOfName();
        case kResourceNameRequest: return HandleResourceNameOfId();
        case kAllResourcesOfTypeRequest: return HandleAllResourcesOfType();
        // 8.105: records and selections.
        case kLoadRecordRequest: return HandleLoadRecord();
        case kLoadRecordAsSelectionRequest: return HandleLoadRecordAsSelection();
        case kSaveRecordRequest: return HandleSaveRecord();
        case kRecordAtPositionRequest: return HandleRecordAtPosition();
        case kPutRecordAtPositionRequest: return HandlePutRecordAtPosition();
        case kSetSelectionSizeRequest: return HandleSetSelectionSize();
        case kDeleteRecordRequest: return HandleDeleteRecord();
        case kDeleteRecordAtPositionRequest: return HandleDeleteRecordAtPosition();
        case kReleaseRecordRequest: return HandleReleaseRecord();
        case kDeleteSelectionRequest: return HandleDeleteSelection();
        case kSelectAllRequest: return HandleSelectAll();
        case kRecordCountRequest: return HandleRecordCount();
        case kBitsToSelectionRequest: return HandleBitsToSelection();
        case kSelectionToBitsRequest: return HandleSelectionToBits();
        case kPositionOfRecordRequest: return HandlePositionOfRecord();
        case kSelectOneRecordRequest: return HandleSelectOneRecord();
        case kCountersRequest: return HandleCounters();
        case kRecordNumbersRequest: return HandleRecordNumbers();
        case kDeleteMarkedRequest: return HandleDeleteMarked();
        case kRemoveFromSelectionRequest: return HandleRemoveFromSelection();
        case kGotoPositionRequest: return HandleGotoPosition();
        case kGetFieldsRequest: return HandleGetFields();
        case kUnlockAtPositionRequest: return HandleUnlockAtPosition();
        case kModifyRecordRequest: return HandleModifyRecord();
        case kNewRecordRequest: return HandleNewRecord();
        case kRelatedFieldsRequest: return HandleRelatedFields();
        case kLoadRecordWithOptionsRequest: return HandleLoadRecordWithOptions();
        case kReadOnlyTablesRequest: return HandleReadOnlyTables();
        case kReadWriteTablesRequest: return HandleReadWriteTables();
        case kSelectionRangeBitsRequest: return HandleSelectionRangeBits();
        case kRecordLockerRequest: return HandleRecordLocker();
        case kAppendToSelectionRequest: return HandleAppendToSelection();
        case kLockToSecondModeRequest: return HandleLockToSecondMode();
        case kLockToFirstModeRequest: return HandleLockToFirstMode();
        case kRelatedFieldsFormattedRequest: return HandleRelatedFieldsFormatted();
        case kNewRecordsCountRequest: return HandleNewRecordsCount();
        // 8.106: searches, sorts, indexes and arrays.
        case kSearchRequest: return HandleSearch();
        case kSortRequest: return HandleSort();
        case kFlushCacheRequest: return HandleFlushCache();
        case kDropIndexRequest: return HandleDropIndex();
        case kIndexCreationRequest: return HandleCreateIndex();
        case kFindKeyRequest: return HandleFindKey();
        // A process in API mode sends the transfer list's own messages.
        case kSelectionToArraysRequest:
            // Both variants serve the same request code, so the process's mode alone decides which
            // message layout is read. The same choice is made for the opposite transfer below.
            return InApiMode() ? HandleSelectionToArraysApi() : HandleSelectionToArrays();
        case kArraysToSelectionRequest:
            return InApiMode() ? HandleArraysToSelectionApi() : HandleArraysToSelection();
        case kRelatedSelectionRequest: return HandleRelatedSelection();
        case kDistinctValuesOldRequest: return HandleDistinctValuesOld();
        case kSearchInSelectionRequest: return HandleSearchInSelection();
        case kRemoveIndexBeingBuiltRequest: return HandleRemoveIndexBeingBuilt();
        case kJoinRequest: return HandleJoin();
        case kScanIndexRequest: return HandleScanIndex();
        case kDistinctValuesRequest: return HandleDistinctValues();
        // Transactions, sequence numbers, aggregates, the list display,
        // process settings and questions.
        case kStartTransactionRequest: return HandleStartTransaction();
        case kValidateTransactionRequest: return HandleValidateTransaction();
        case kAutoSequenceRequest: return HandleAutoSequence();
        case kCountClientsRequest: return HandleCountClients();
        case kCountUserProcessesRequest: return HandleCountUserProcesses();
        // The four aggregate requests share one handler and differ only in the constant passed to
        // it.
        case kSumRequest: return HandleAggregate(kAggregateSum);
        case kAverageRequest: return HandleAggregate(kAggregateAverage);
        case kMinimumRequest: return HandleAggregate(kAggregateMinimum);
        case kMaximumRequest: return HandleAggregate(kAggregateMaximum);
        case kCurrentDateRequest: return HandleCurrentDate();
        case kCurrentTimeRequest: return HandleCurrentTime();
        case kAutoRelationsRequest: return HandleAutoRelations();
        case kSelectionFromPendingSetRequest: return HandleSelectionFromSet();
        case kLoadableTablesRequest: return HandleSetLoadableTables();
        case kClearSequenceRequest: return HandleClearSequence();
        case kQueryLimitRequest: return HandleSetQueryLimit();
        case kDataNameRequest: return HandleDataName();
        case kCachedDisplayRequest: return HandleCachedDisplay();
        case kDatabaseLockedRequest: return HandleIsDatabaseLocked();
        case kStructureKindRequest: return HandleStructureKind();
        case kLastOpeningModeRequest: return HandleLastOpeningMode();
        case kLogNameRequest: return HandleLogName();
        // Named selections, sets and the query destination.
        case kCopyNamedSelectionRequest: return HandleCopyNamedSelection();
        case kUseNamedSelectionRequest: return HandleUseNamedSelection();
        case kClearNamedSelectionRequest: return HandleClearNamedSelection();
        case kCutNamedSelectionRequest: return HandleCutNamedSelection();
        case kSetQueryDestinationRequest: return HandleSetQueryDestination();
        case kIsInSetRequest: return HandleIsInSet();
        case kRecordsInSetRequest: return HandleRecordsInSet();
        case kCreateSetRequest: return HandleCreateSet();
        case kCreateEmptySetRequest: return HandleCreateEmptySet();
        case kAddToSetRequest: return HandleAddToSet();
        case kPutSetRequest: return HandlePutSet();
        case kGetSetRequest: return HandleGetSet();
        case kClearSetRequest: return HandleClearSet();
        case kUseSetRequest: return HandleUseSet();
        case kCombineSetsRequest: return HandleCombineSets();
        case kCopySetRequest: return HandleCopySet();
        case kListSetsRequest: return HandleListSets();
        case kListNamedSelectionsRequest: return HandleListNamedSelections();
        case kSetTableRequest: return HandleSetTable();
        case kRecordNumbersToSelectionRequest: return HandleRecordNumbersToSelection();
        case kSelectionToRecordNumbersRequest: return HandleSelectionToRecordNumbers();
        case kQueryWithArrayRequest: return HandleQueryWithArray();
        case kSetLogFileRequest: return HandleSetLogFile();
        case kFullBackupRequest:
        // Full and incremental backups end in the same call, which is not told the code. The same
        // holds for the three security provider requests further down.
        case kIncrementalBackupRequest: return HandleBackup();
        case kSendToBackupRequest: return HandleSendToBackup();
        case kGetBackupInfoRequest: return HandleGetBackupInfo();
        case kGetRestoreInfoRequest: return HandleGetRestoreInfo();
        // The resource cache's catalog.
        case kGetCatalogInfoRequest: return resourcecache::HandleGetCatalogInfo();
        // Users, processes and semaphores; registered clients.
        case kSetSemaphoreRequest: return HandleSetSemaphore();
        case kClearSemaphoreRequest: return HandleClearSemaphore();
        case kUserInfoRequest: return HandleUserInfo();
        case kProcessListRequest: return HandleProcessList();
        case kAsksForPasswordRequest: return HandleAsksForPassword();
        case kUserListRequest: return HandleUserList();
        case kWriteUserRequest: return HandleWriteUser();
        case kReadUserRequest: return HandleReadUser();
        case kWriteGroupsRequest: return HandleWriteGroups(false);
        // The flag is all that separates the two group writes.
        case kWriteSecondGroupsRequest: return HandleWriteGroups(true);
        case kReadPasswordResourceRequest: return HandleReadPasswordResource();
        case kWritePasswordResourceRequest: return HandleWritePasswordResource();
        case kValidateIdentificationRequest:
        case kConfirmLoginRequest:
        case kProviderUsersRequest: return HandleSecurityProviderRequest();
        case kRegisterClientRequest: return HandleRegisterClient();
        case kUnregisterClientRequest: return HandleUnregisterClient();
        case kRegisteredClientsRequest: return HandleRegisteredClients();
        case kExecuteOnClientRequest: return HandleExecuteOnClient();
        case kProcedureToExecuteRequest: return HandleProcedureToExecute();
        case kFileFinderRequest: return HandleFileFinder();
        // Structure and file writes, server processes and plug-ins.
        case kAddResourceRequest: return HandleAddResource();
        case kWriteResourceRequest: return HandleWriteResource();
        case kRemoveResourceRequest: return HandleRemoveResource();
        case kProgramResourceRequest: return HandleProgramResource();
        case kNewTableRequest: return HandleNewTable();
        case kChangeTableRequest: return HandleChangeTable();
        case kSetResourceNameRequest: return HandleSetResourceName();
        case kListResourceFilesRequest: return HandleListResourceFiles();
        case kReadFileRequest: return HandleReadFile();
        case kWriteFileRequest: return HandleWriteFile();
        case kFileExistsRequest: return HandleFileExists();
        case kExecuteOnServerRequest: return HandleExecuteOnServer();
        case kFindServerProcessRequest: return HandleFindServerProcess();
        case kSetProcessVariablesRequest: return HandleSetProcessVariables();
        case kGetProcessVariablesRequest: return HandleGetProcessVariables();
        case kDatabaseParameterRequest: return HandleDatabaseParameter();
        case kPluginReadDataRequest: return HandlePluginReadData();
        case kPluginWriteDataRequest: return HandlePluginWriteData();
        case kRefreshPluginGroupRequest: return HandleRefreshPluginGroup();
        default:
            // The hook is asked last, so it cannot take over a code that has a case above, and it
            // sees only codes within the known range. Its result tells whether it has answered:
            // true ends the request here, false lets the refusal below go out. A hook that replies
            // and then returns false would give the client two replies.
            if (code >= kFirstRequestCode && code <= kLastRequestCode && h.handleRequest && h.handleRequest(code))
                return;
            return SendReply(nullptr, 0, kNotServed);
    }
}

}  // namespace

// The lists are tried in order, and the data matters only for a code found in the second one. Code
// 63 with PHQ7 as the first four bytes gives false, the same code naming an ordinary type gives
// true, and a code in neither list gives false whatever its data.
bool ServedBeforeLogin(int16_t code, const uint8_t* data, int32_t length) {
    if (std::find(kServedBeforeLogin.begin(), kServedBeforeLogin.end(), code) != kServedBeforeLogin.end()) return true;
    if (std::find(kResourceReadsBeforeLogin.begin(), kResourceReadsBeforeLogin.end(), code) ==
        kResourceReadsBeforeLogin.end())
        return false;
    return !NamesSecretResource(code, data, length);
}

// Runs one request from the wait to the reply. The caller must have put the code and data in the
// current process's client state first; with no such state it returns without sending anything.
// The steps before the switch are ordered: wait for the lock, mark the process busy, clear old
// errors, publish the state, then check the login.
void DispatchRequest() {
    ClientProcessState* p = CurrentClientState();
    if (p == nullptr) return;
    const int16_t self = int16_t(GetCurrentProcessNumber());
    // The wait comes before the busy mark and the counters, so a process held up by another's
    // exclusive transaction neither shows as being in a request nor counts one yet.
    WaitForExclusiveLock(uint16_t(self));
    p->inRequest = 1;
    // Counts every request that gets past the wait, refused ones included, whether or not the
    // statistics are switched on.
    ++Server().totalRequests;
    // The request starts clean of an earlier one's error, the language's
    // pending one too: an error reported while a request was refused must
    // not fail the next one.
    RecordErrors().lastError = 0;
    RecordErrors().failed = 0;
    lang::ClearPendingRuntimeError();
    ++p->requestCounter;
    // Copied only after the busy mark and the counter are set, so the process's record carries
    // both while the handler runs.
    CopyClientStateToRecord(self, *p);
    CountForStatistics();
    const int16_t code = p->requestCode;
    // Only the requests decoded in this source read through this view; building it copies nothing.
    const RequestArguments a{std::span<const uint8_t>(p->requestData)};
    if (!p->loggedIn && !ServedBeforeLogin(code, p->requestData.data(), int32_t(p->requestData.size()))) {
        // A request that needs a login gets the same status as an unknown code, so the reply does
        // not tell the client which of the two it was.
        SendReply(nullptr, 0, kNotServed);
    } else {
        Switch(code, a);
    }
    // Reached after refused and served requests alike. The second copy is needed because the
    // record still holds the busy mark published before the switch.
    p->inRequest = 0;
    CopyClientStateToRecord(self, *p);
}

// Restarts the measuring when switching on and when switching off. The start is set to the current
// tick; with an old one left in place, the first request counted could close a window at once.
// After either call RequestsPerSecond gives 0 until a window has closed.
void SetRequestStatistics(bool on) {
    ServerGlobals& s = Server();
    s.statistics = on ? 1 : 0;
    s.windowStart = uint32_t(SchedulerTicks());
    s.windowRequests = s.lastWindowRequests = 0;
}

// The division by 3 matches the 180-tick window and drops the fraction: 100 requests in a window
// read as 33, and 2 read as 0.
uint32_t RequestsPerSecond() { return Server().lastWindowRequests / 3; }
uint32_t BytesInPerSecond() { return Server().lastWindowBytesIn / 3; }
uint32_t BytesOutPerSecond() { return Server().lastWindowBytesOut / 3; }
// Independent of the windows: switching the statistics on or off does not reset it.
uint64_t TotalRequests() { return Server().totalRequests; }

}  // namespace clientserver
