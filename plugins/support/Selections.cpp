// Sets and named selections, queries and sort orders built line by line in
// a handle that the engine takes as its request block, a record moved in
// and out as its stored image, and field values read out of a record image
// from the log.
#include <cstring>

#include "plugins/support/Internal.h"

namespace q7plugin {

namespace {

// A query or sort handle: a request block, the line count at 400, then
// 50-byte lines from 402.
constexpr int32_t kLineCountOffset = 400;
constexpr int32_t kFirstLineOffset = 402;
constexpr int32_t kLineSize = 50;
constexpr int16_t kMaxLines = 32000;
constexpr int32_t kLineField = 2, kLineTable = 4, kLineOperator = 6, kLineValue = 8;
constexpr uint8_t kAscending = 3, kDescending = 5;
// The longest string a query line holds after its length byte.
constexpr uint8_t kLineStringCapacity = 41;

constexpr int16_t kErrNullOrderBy = 4006;
constexpr int16_t kErrNullQuery = 4007;
constexpr int16_t kErrOrderByFull = 4008;
constexpr int16_t kErrQueryFull = 4009;

Block NamedBlock(int16_t table, const char* name) {
    Block b;
    b.table = table;
    StringToEngine(name, b.name);
    return b;
}

// A new search handle of size bytes: the block zeroed, the table set.
PA_Handle NewSearchHandle(int16_t table, int32_t size) {
    const PA_Handle h = PA_NewHandle(size);
    if (h == 0) return 0;
    if (auto* data = reinterpret_cast<uint8_t*>(PA_LockHandle(h))) {
        std::memset(data, 0, size_t(size));
        auto* block = reinterpret_cast<EngineBlock*>(data);
        block->table = table;
        block->engineFlag = 1;
    }
    PA_UnlockHandle(h);
    return h;
}

void PutLine(uint8_t* line, int16_t table, int16_t field, uint8_t operation) {
    StoreAt<int16_t>(line + kLineField, field);
    StoreAt<int16_t>(line + kLineTable, table);
    line[kLineOperator] = operation;
}

// Appends one line to a search handle and lets fill write its value: the
// count read, the handle grown by one line, the line written. The error
// of the last handle request stays, or the code for a null or full one.
template <typename Fill>
void AddLine(PA_Handle search, int16_t nullCode, int16_t fullCode, Fill fill) {
    if (search == 0) {
        SetLastError(nullCode);
        return;
    }
    const char* head = PA_LockHandle(search);
    const int32_t size = PA_GetHandleSize(search);
    const int16_t n = head && size >= kFirstLineOffset
                          ? LoadAt<int16_t>(reinterpret_cast<const uint8_t*>(head) + kLineCountOffset)
                          : int16_t(-1);
    PA_UnlockHandle(search);
    if (n < 0) return;
    if (n >= kMaxLines) {
        SetLastError(fullCode);
        return;
    }
    const int32_t grown = PA_GetHandleSize(search) + kLineSize;
    if (!PA_SetHandleSize(search, grown)) return;
    auto* data = reinterpret_cast<uint8_t*>(PA_LockHandle(search));
    const int32_t at = kFirstLineOffset + int32_t(n) * kLineSize;
    if (data != nullptr && at + kLineSize <= grown) {
        uint8_t* line = data + at;
        std::memset(line, 0, kLineSize);
        fill(line, n);
        StoreAt<int16_t>(data + kLineCountOffset, int16_t(n + 1));
    }
    PA_UnlockHandle(search);
}

template <typename Fill>
void AddQueryLine(PA_Handle query, int16_t table, int16_t field, char conjunction, char comparison, Fill value) {
    AddLine(query, kErrNullQuery, kErrQueryFull, [&](uint8_t* line, int16_t n) {
        line[0] = n == 0 ? uint8_t(0) : uint8_t(conjunction);
        PutLine(line, table, field, uint8_t(comparison));
        value(line + kLineValue);
    });
}

// Runs the handle as the request block of a query or a sort, then frees
// it; the error is the engine's verdict on the run.
void RunSearchHandle(PA_Handle search, Request request, int16_t nullCode) {
    if (search == 0) {
        SetLastError(nullCode);
        return;
    }
    int16_t error = -108;
    if (auto* block = reinterpret_cast<EngineBlock*>(PA_LockHandle(search))) {
        block->error = 0;
        SendQuietly(request, *block);
        error = block->error;
    }
    PA_UnlockHandle(search);
    PA_DisposeHandle(search);
    SetLastError(error);
}

// A search handle of no line: the engine's own dialog.
void RunDialogSearch(int16_t table, Request request) {
    const PA_Handle search = NewSearchHandle(table, kFirstLineOffset);
    RunSearchHandle(search, request, kErrNullQuery);
    SetLastError(0);
}

// The record image handed to the log requests, copied into a handle the
// library frees afterwards.
Block LogFieldBlock(int32_t reference, int16_t field, const void* record, int32_t length) {
    Block b;
    b.param1 = reference;
    b.param2 = field;
    b.handle = CopyIntoHandle(record, length);
    return b;
}

}  // namespace

}  // namespace q7plugin

using namespace q7plugin;

void PA_CreateSet(int16_t table, const char* name) {
    Block b = NamedBlock(table, name);
    Send(kReqCreateSet, b);
}

void PA_CreateEmptySet(int16_t table, const char* name) {
    Block b = NamedBlock(table, name);
    Send(kReqCreateEmptySet, b);
}

void PA_AddToSet(int16_t table, const char* name) {
    Block b = NamedBlock(table, name);
    Send(kReqAddToSet, b);
}

// The set knows its table: the table field only has to pass the check.
void PA_UseSet(const char* name) {
    Block b = NamedBlock(1, name);
    Send(kReqUseSet, b);
}

void PA_DeleteSet(const char* name) {
    Block b = NamedBlock(1, name);
    Send(kReqDeleteSet, b);
}

void PA_CopyNamedSelection(int16_t table, const char* name) {
    Block b = NamedBlock(table, name);
    b.manyToOne = 1;
    Send(kReqCopyNamedSelection, b);
}

void PA_CutNamedSelection(int16_t table, const char* name) {
    Block b = NamedBlock(table, name);
    b.manyToOne = 0;
    Send(kReqCopyNamedSelection, b);
}

void PA_UseNamedSelection(const char* name) {
    Block b = NamedBlock(0, name);
    Send(kReqUseNamedSelection, b);
}

void PA_ClearNamedSelection(const char* name) {
    Block b = NamedBlock(0, name);
    Send(kReqClearNamedSelection, b);
}

PA_Handle PA_OpenQuery(int16_t table) {
    const PA_Handle query = NewSearchHandle(table, kFirstLineOffset);
    SetLastError(0);
    return query;
}

void PA_QueryBoolean(PA_Handle query, int16_t table, int16_t field, char conjunction, char comparison, char value) {
    AddQueryLine(query, table, field, conjunction, comparison, [&](uint8_t* at) { at[0] = uint8_t(value); });
}

void PA_QueryInteger(PA_Handle query, int16_t table, int16_t field, char conjunction, char comparison,
                     int16_t value) {
    AddQueryLine(query, table, field, conjunction, comparison, [&](uint8_t* at) { StoreAt<int16_t>(at, value); });
}

void PA_QueryLongint(PA_Handle query, int16_t table, int16_t field, char conjunction, char comparison,
                     int32_t value) {
    AddQueryLine(query, table, field, conjunction, comparison, [&](uint8_t* at) { StoreAt<int32_t>(at, value); });
}

void PA_QueryTime(PA_Handle query, int16_t table, int16_t field, char conjunction, char comparison,
                  int32_t seconds) {
    PA_QueryLongint(query, table, field, conjunction, comparison, seconds);
}

void PA_QueryReal(PA_Handle query, int16_t table, int16_t field, char conjunction, char comparison, double value) {
    AddQueryLine(query, table, field, conjunction, comparison, [&](uint8_t* at) { StoreAt<double>(at, value); });
}

void PA_QueryDate(PA_Handle query, int16_t table, int16_t field, char conjunction, char comparison, int16_t day,
                  int16_t month, int16_t year) {
    AddQueryLine(query, table, field, conjunction, comparison, [&](uint8_t* at) {
        StoreAt<int16_t>(at, day);
        StoreAt<int16_t>(at + 2, month);
        StoreAt<int16_t>(at + 4, year);
    });
}

// Converted before the handle is locked: the conversion is a request too.
void PA_QueryString(PA_Handle query, int16_t table, int16_t field, char conjunction, char comparison,
                    const char* string) {
    uint8_t pascal[kMaxPascalLength + 1];
    StringToEngine(string, pascal, kLineStringCapacity);
    AddQueryLine(query, table, field, conjunction, comparison,
                 [&](uint8_t* at) { std::memcpy(at, pascal, size_t(pascal[0]) + 1); });
}

void PA_CloseQuery(PA_Handle query) { RunSearchHandle(query, kReqQuery, kErrNullQuery); }

void PA_QueryDialog(int16_t table) { RunDialogSearch(table, kReqQuery); }

PA_Handle PA_OpenOrderBy(int16_t table) { return PA_OpenQuery(table); }

void PA_AddFieldToOrderBy(PA_Handle order, int16_t table, int16_t field, char ascending) {
    bool added = false;
    AddLine(order, kErrNullOrderBy, kErrOrderByFull, [&](uint8_t* line, int16_t) {
        PutLine(line, table, field, ascending ? kAscending : kDescending);
        added = true;
    });
    if (added) SetLastError(0);
}

void PA_CloseOrderBy(PA_Handle order) { RunSearchHandle(order, kReqOrderBy, kErrNullOrderBy); }

void PA_OrderBy(int16_t table, int16_t field, char ascending) {
    const PA_Handle order = NewSearchHandle(table, kFirstLineOffset + kLineSize);
    if (order == 0) return;
    if (auto* data = reinterpret_cast<uint8_t*>(PA_LockHandle(order))) {
        reinterpret_cast<EngineBlock*>(data)->field = field;
        StoreAt<int16_t>(data + kLineCountOffset, 1);
        PutLine(data + kFirstLineOffset, table, field, ascending ? kAscending : kDescending);
    }
    PA_UnlockHandle(order);
    RunSearchHandle(order, kReqOrderBy, kErrNullOrderBy);
}

void PA_OrderByDialog(int16_t table) { RunDialogSearch(table, kReqOrderBy); }

int32_t PA_GetPackedRecord(int16_t table, void* buffer) {
    Block b;
    b.table = table;
    const int16_t error = Send(kReqGetPackedRecord, b);
    if (b.handle == 0) return 0;
    const PA_Handle image = b.handle;
    const int32_t size = PA_GetHandleSize(image);
    if (buffer != nullptr && size > 0) {
        const AddressId to(buffer, kAddressBytes);
        Block copy;
        copy.param1 = kTextCopyOut;
        copy.handle = image;
        copy.param3 = to.Field();
        copy.param4 = size;
        SendQuietly(kReqConvertText, copy);
    }
    PA_DisposeHandle(image);
    SetLastError(error);
    return size;
}

void PA_SetPackedRecord(int16_t table, const void* bytes, int32_t length) {
    Block b;
    b.table = table;
    b.handle = CopyIntoHandle(bytes, length);
    const int16_t error = Send(kReqSetPackedRecord, b);
    if (b.handle != 0) PA_DisposeHandle(b.handle);
    SetLastError(error);
}

int32_t PA_GetLogFieldKind(int32_t reference, int16_t field, const void* record, int32_t length) {
    Block b = LogFieldBlock(reference, field, record, length);
    const PA_Handle copy = b.handle;
    b.param3 = -1;
    const int16_t error = Send(kReqGetLogFieldKind, b);
    if (copy != 0) PA_DisposeHandle(copy);
    SetLastError(error);
    return b.param3;
}

void PA_GetLogField(int32_t reference, int16_t field, const void* record, int32_t length, char* string) {
    Block b = LogFieldBlock(reference, field, record, length);
    const PA_Handle copy = b.handle;
    const int16_t error = Send(kReqGetLogFieldValue, b);
    if (copy != 0) PA_DisposeHandle(copy);
    if (error != 0) b.string[0] = 0;
    StringFromEngine(b.string, string);
    SetLastError(error);
}

void PA_GetTextLogField(int32_t reference, int16_t field, const void* record, int32_t length, char* buffer) {
    Block b = LogFieldBlock(reference, field, record, length);
    const PA_Handle copy = b.handle;
    const int16_t error = Send(kReqGetLogFieldValue, b);
    if (error == 0 && b.handleValue != 0) ToUserText(b.handleValue, buffer);
    if (copy != 0) PA_DisposeHandle(copy);
    if (b.handleValue != 0) PA_DisposeHandle(b.handleValue);
    SetLastError(error);
}

int32_t PA_GetPictureLogField(int32_t reference, int16_t field, const void* record, int32_t length, void* buffer,
                              PA_PictureInfo* info) {
    Block b = LogFieldBlock(reference, field, record, length);
    const PA_Handle copy = b.handle;
    const int16_t error = Send(kReqGetLogFieldValue, b);
    const int32_t count = error == 0 ? ToUserPicture(b.handleValue, buffer, info) : 0;
    if (copy != 0) PA_DisposeHandle(copy);
    if (b.handleValue != 0) PA_DisposeHandle(b.handleValue);
    SetLastError(error);
    return count < 0 ? 0 : count;
}
