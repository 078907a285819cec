// Records, selections and field values: moving through a table's current
// selection, making, saving and deleting records, relating them, and the
// values of the current record's fields read and written by type.
#include <cstring>

#include "plugins/support/Internal.h"

namespace q7plugin {

namespace {

// Whether a record made current brings its related records (bytes 8, 9).
struct Relations {
    // Both start at 1, so until PA_UseAutomaticRelations is called the requests built by
    // RelatedBlock ask for related records in both directions.
    uint8_t manyToOne = 1;
    uint8_t oneToMany = 1;
};
// One instance serves all tables and callers, so a change holds for later requests on every table
// until the next change.
Relations& AutomaticRelations() {
    static Relations relations;
    return relations;
}

// Stands in handleKind where a text write puts its length. Being negative it cannot be a length,
// and being nonzero it keeps WriteField from treating a BLOB as an empty text.
constexpr int16_t kTakeHandleAsItIs = -1;

Block TableBlock(int16_t table) {
    Block b;
    b.table = table;
    return b;
}

// The flags are copied when the block is built, so a block already made is not affected by a later
// change of the setting.
Block RelatedBlock(int16_t table) {
    Block b = TableBlock(table);
    b.manyToOne = AutomaticRelations().manyToOne;
    b.oneToMany = AutomaticRelations().oneToMany;
    return b;
}

void SendTable(Request request, int16_t table) {
    Block b = TableBlock(table);
    Send(request, b);
}

void SendRelated(Request request, int16_t table) {
    Block b = RelatedBlock(table);
    Send(request, b);
}

// A failed request reads as 0, which looks the same as a true answer of zero.
int32_t AnswerOf(Request request, int16_t table) {
    Block b = TableBlock(table);
    return Send(request, b) == 0 ? b.param1 : 0;
}

// Only the low byte of the answer is kept, so 1 gives 1 and 256 gives 0; an error gives 0 as well.
char FlagOf(Request request, int16_t table) { return char(int8_t(AnswerOf(request, table) & 0xFF)); }

// A read of the field's value: the block after the request, its error kept.
Block ReadField(int16_t table, int16_t field) {
    Block b;
    b.table = table;
    b.field = field;
    // The returned error is not needed here, because the getters test the copy in the block's
    // error field.
    Send(kReqGetFieldValue, b);
    return b;
}

// A write of the slots the caller filled. A handle the library made for
// the write is the engine's once it took it; on a refusal, or for an empty
// text the engine does not take, it is freed here.
void WriteField(Block& b, PA_Handle madeHere = 0) {
    // Taken before the send, because the engine answers in the same block and the field may no
    // longer hold the length afterwards.
    const int16_t length = b.handleKind;
    const int16_t error = Send(kReqSetFieldValue, b);
    // A text of 5 characters that is accepted is left to the engine; an accepted empty text has
    // length 0 and is freed. A BLOB carries -1, so it is freed only on an error. With madeHere 0
    // the handle belongs to someone else and is not touched.
    if (madeHere != 0 && (error != 0 || length == 0)) {
        PA_DisposeHandle(madeHere);
        // Disposing of the handle may change the last error, so the result of the write is put
        // back for the plug-in to read.
        SetLastError(error);
    }
}

Block FieldBlock(int16_t table, int16_t field) {
    Block b;
    b.table = table;
    b.field = field;
    return b;
}

}  // namespace

}  // namespace q7plugin

using namespace q7plugin;

// The setting reaches creating, first, next, previous and PA_GotoSelectedRecord. PA_GotoRecord and
// PA_LoadRecord build plain table blocks and do not pass it on.
void PA_UseAutomaticRelations(char manyToOne, char oneToMany) {
    AutomaticRelations().manyToOne = uint8_t(manyToOne);
    AutomaticRelations().oneToMany = uint8_t(oneToMany);
}

void PA_CreateRecord(int16_t table) { SendRelated(kReqCreateRecord, table); }
void PA_SaveRecord(int16_t table) { SendTable(kReqSaveRecord, table); }
void PA_NextRecord(int16_t table) { SendRelated(kReqNextRecord, table); }
void PA_PreviousRecord(int16_t table) { SendRelated(kReqPreviousRecord, table); }

void PA_GotoSelectedRecord(int16_t table, int32_t position) {
    Block b = RelatedBlock(table);
    // The plug-in counts positions from 1 and the request from 0, so position 1 is sent as 0.
    b.record = position - 1;
    Send(kReqGotoSelectedRecord, b);
}

int32_t PA_RecordsInSelection(int16_t table) { return AnswerOf(kReqRecordsInSelection, table); }
void PA_DeleteSelection(int16_t table) { SendTable(kReqDeleteSelection, table); }
void PA_FirstRecord(int16_t table) { SendRelated(kReqFirstRecord, table); }
char PA_BeforeSelection(int16_t table) { return FlagOf(kReqBeforeSelection, table); }
char PA_EndSelection(int16_t table) { return FlagOf(kReqEndSelection, table); }
char PA_Locked(int16_t table) { return FlagOf(kReqLocked, table); }

void PA_ReadWrite(int16_t table) {
    Block b = TableBlock(table);
    // One request sets both states: 0 in param1 for read-write, 1 for read-only.
    b.param1 = 0;
    Send(kReqSetTableReadOnly, b);
}

void PA_ReadOnly(int16_t table) {
    Block b = TableBlock(table);
    b.param1 = 1;
    Send(kReqSetTableReadOnly, b);
}

void PA_LoadRecord(int16_t table) { SendTable(kReqLoadRecord, table); }
void PA_RelateOne(int16_t table) { SendTable(kReqRelateOne, table); }
void PA_RelateMany(int16_t table) { SendTable(kReqRelateMany, table); }
int32_t PA_SelectedRecordNumber(int16_t table) { return AnswerOf(kReqSelectedRecordNumber, table); }

int32_t PA_RecordNumber(int16_t table) {
    Block b = TableBlock(table);
    // The answer comes in the record field rather than param1, so AnswerOf cannot be used here.
    return Send(kReqRecordNumber, b) == 0 ? b.record : 0;
}

void PA_GotoRecord(int16_t table, int32_t record) {
    Block b = TableBlock(table);
    // The record number goes out unchanged, unlike the position in PA_GotoSelectedRecord.
    b.record = record;
    Send(kReqGotoRecord, b);
}

void PA_RelateOneSelection(int16_t first, int16_t second) {
    Block b = TableBlock(first);
    // The second number travels in the field slot.
    b.field = second;
    Send(kReqRelateOneSelection, b);
    // The last error is cleared whatever the engine answered, so a plug-in sees no refusal from
    // this call; PA_RelateManySelection does not clear it.
    SetLastError(0);
}

void PA_RelateManySelection(int16_t first, int16_t second) {
    Block b = TableBlock(first);
    b.field = second;
    Send(kReqRelateManySelection, b);
}

int16_t PA_GetIntegerField(int16_t table, int16_t field) {
    const Block b = ReadField(table, field);
    // Only the slot for this type is read. A field whose value the engine puts in another slot is
    // not converted.
    return b.error == 0 ? b.shortValue : int16_t(0);
}

int32_t PA_GetLongintField(int16_t table, int16_t field) {
    const Block b = ReadField(table, field);
    return b.error == 0 ? b.longValue : 0;
}

// A time is held as a longint count of seconds, so it shares the longint slot for reading and
// writing.
int32_t PA_GetTimeField(int16_t table, int16_t field) { return PA_GetLongintField(table, field); }

double PA_GetRealField(int16_t table, int16_t field) {
    const Block b = ReadField(table, field);
    return b.error == 0 ? b.real : 0.0;
}

char PA_GetBooleanField(int16_t table, int16_t field) {
    const Block b = ReadField(table, field);
    return b.error == 0 ? char(int8_t(b.shortValue & 0xFF)) : char(0);
}

void PA_GetDateField(int16_t table, int16_t field, int16_t* day, int16_t* month, int16_t* year) {
    const Block b = ReadField(table, field);
    const bool ok = b.error == 0;
    // Unlike PA_GetProcessInfo, a failed read still writes the outputs, as 0/0/0. A null pointer
    // skips its part.
    if (day) *day = ok ? b.day : int16_t(0);
    if (month) *month = ok ? b.month : int16_t(0);
    if (year) *year = ok ? b.year : int16_t(0);
}

void PA_GetStringField(int16_t table, int16_t field, char* string) {
    if (string == nullptr) return;
    Block b = ReadField(table, field);
    const int16_t error = b.error;
    // A zero length byte turns the answer into an empty string, so after an error the caller's
    // buffer is still filled in.
    if (error != 0) b.string[0] = 0;
    StringFromEngine(b.string, string);
    SetLastError(error);
}

// The field's text is copied into a handle of its stated length first:
// the field's own handle may hold more than the text.
int32_t PA_GetTextField(int16_t table, int16_t field, char* buffer) {
    const Block b = ReadField(table, field);
    if (b.error != 0) return 0;
    // The engine states the text length in handleKind; a negative value counts as empty.
    const int32_t length = b.handleKind > 0 ? b.handleKind : 0;
    const PA_Handle copy = PA_NewHandle(length);
    if (copy == 0) return 0;
    char* data = PA_LockHandle(copy);
    // A null address matters only when there are bytes to copy. An empty text goes on, so that
    // ToUserText still handles the caller's buffer.
    if (data == nullptr && length > 0) {
        PA_DisposeHandle(copy);
        return 0;
    }
    if (b.handleValue != 0 && length > 0) CopyOutOfHandle(b.handleValue, data, length);
    const int32_t count = ToUserText(copy, buffer);
    PA_UnlockHandle(copy);
    PA_DisposeHandle(copy);
    return count;
}

// A null buffer asks for the size only. No capacity is passed, so a caller asks first, say for
// 1000, and then calls again with at least 1000 bytes.
int32_t PA_GetBlobField(int16_t table, int16_t field, void* buffer) {
    const Block b = ReadField(table, field);
    if (b.error != 0 || b.handleValue == 0) return 0;
    const int16_t error = b.error;
    const int32_t size = EngineHandleSize(b.handleValue);
    if (buffer != nullptr && size > 0) CopyOutOfHandle(b.handleValue, buffer, size);
    SetLastError(error);
    return size;
}

PA_Handle PA_GetBlobHandleField(int16_t table, int16_t field) {
    const Block b = ReadField(table, field);
    // The handle the engine answered is returned itself; no copy is made, unlike in
    // PA_GetBlobField.
    return b.error == 0 ? b.handleValue : 0;
}

void PA_SetIntegerField(int16_t table, int16_t field, int16_t value) {
    Block b = FieldBlock(table, field);
    b.shortValue = value;
    WriteField(b);
}

void PA_SetBooleanField(int16_t table, int16_t field, char value) {
    Block b = FieldBlock(table, field);
    // The int8_t step gives the same value whether char is signed or not: a byte of 255 is stored
    // as -1.
    b.shortValue = int16_t(int8_t(value));
    WriteField(b);
}

void PA_SetLongintField(int16_t table, int16_t field, int32_t value) {
    Block b = FieldBlock(table, field);
    b.longValue = value;
    WriteField(b);
}

void PA_SetTimeField(int16_t table, int16_t field, int32_t seconds) { PA_SetLongintField(table, field, seconds); }

void PA_SetRealField(int16_t table, int16_t field, double value) {
    Block b = FieldBlock(table, field);
    b.real = value;
    WriteField(b);
}

void PA_SetDateField(int16_t table, int16_t field, int16_t day, int16_t month, int16_t year) {
    Block b = FieldBlock(table, field);
    b.day = day;
    b.month = month;
    b.year = year;
    WriteField(b);
}

void PA_SetStringField(int16_t table, int16_t field, const char* string) {
    Block b = FieldBlock(table, field);
    StringToEngine(string, b.string, 80);
    WriteField(b);
}

void PA_SetTextField(int16_t table, int16_t field, const char* text, int32_t length) {
    Block b = FieldBlock(table, field);
    int32_t n = length;
    const PA_Handle handle = FromUserText(text, &n);
    // The length sent is the size of the converted handle, not n or the caller's length, since
    // conversion may change the count. No handle means length 0.
    b.handleKind = int16_t(handle != 0 ? PA_GetHandleSize(handle) : 0);
    b.handleValue = handle;
    // Passing the handle makes WriteField free it if the engine does not take it.
    WriteField(b, handle);
}

void PA_SetBlobField(int16_t table, int16_t field, const void* bytes, int32_t length) {
    Block b = FieldBlock(table, field);
    const PA_Handle handle = CopyIntoHandle(bytes, length);
    b.handleKind = kTakeHandleAsItIs;
    b.handleValue = handle;
    WriteField(b, handle);
}

void PA_SetBlobHandleField(int16_t table, int16_t field, PA_Handle handle) {
    Block b = FieldBlock(table, field);
    b.handleKind = kTakeHandleAsItIs;
    b.handleValue = handle;
    // The handle is the caller's, so it is not named to WriteField; after a refusal it still
    // exists and the caller must deal with it.
    WriteField(b);
}
