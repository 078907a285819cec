// The 260-byte language value record: its readers and writers by kind, the
// arrays' elements read and written in place through their data handles,
// clearing, and the pointer records and what they designate.
#include <cstdlib>
#include <cstring>

#include "plugins/support/ArrayData.h"

namespace q7plugin {

namespace {

// Booleans are packed eight to a byte, lowest bit first. Index 10 uses bit 2: mask 4 sets it and
// mask 251 clears it while keeping the other seven.
constexpr uint8_t kBitSet[8] = {1, 2, 4, 8, 16, 32, 64, 128};
constexpr uint8_t kBitClear[8] = {254, 253, 251, 247, 239, 223, 191, 127};

PA_Variable Undefined() {
    // The braces zero the whole record, so a result whose read fails holds no leftover handle.
    PA_Variable v{};
    v.kind = eVK_Undefined;
    return v;
}

const uint8_t* PointerBytes(const PA_PointerRecord* pointer) { return pointer ? pointer->bytes : nullptr; }

// The variable a variable pointer names, read (19 or 125) into the record.
void ReadNamedVariable(const uint8_t* pointer, PA_Variable& out) {
    Block b;
    // The name starts with its length byte, hence the + 1. A length of kPtrNameSize or more limits
    // the copy to 31 characters and that byte.
    std::memcpy(b.name, pointer + kPtrName, size_t(pointer[kPtrName] < kPtrNameSize ? pointer[kPtrName] : 31) + 1);
    const AddressId value(&out, kAddressValue);
    // The engine gets an id standing for the record's address and writes the value there. The
    // AddressId is declared in the same scope as Send, so it exists for the whole request.
    b.handle = value.Id();
    Send(pointer[kPtrScope] == kScopeInterprocess ? kReqGetInterprocessVariable : kReqGetVariable, b);
}

}  // namespace

void ClearValueRecord(PA_Variable& record) {
    const AddressId id(&record, kAddressValue);
    Block b;
    // The clear request takes the record in param1, whereas the requests that read or set
    // variables take it in handle.
    b.param1 = id.Field();
    SendQuietly(kReqClearVariable, b);
}

}  // namespace q7plugin

using namespace q7plugin;

// ---- readers ----------------------------------------------------------------

int32_t PA_GetVariableKind(PA_Variable variable) { return int8_t(variable.kind); }

// A record of another kind answers 0, the same as a stored 0, so callers who need to tell them
// apart must ask PA_GetVariableKind first. The other simple readers work alike.
int32_t PA_GetLongintVariable(PA_Variable variable) {
    return variable.kind == eVK_Longint ? VarI32(variable, kVarPayload) : 0;
}

int32_t PA_GetTimeVariable(PA_Variable variable) {
    return variable.kind == eVK_Time ? VarI32(variable, kVarPayload) : 0;
}

double PA_GetRealVariable(PA_Variable variable) {
    return variable.kind == eVK_Real ? LoadAt<double>(VarBytes(variable) + kVarPayload) : 0.0;
}

char PA_GetBooleanVariable(PA_Variable variable) {
    return variable.kind == eVK_Boolean ? char(variable.payload[0]) : char(0);
}

void PA_GetDateVariable(PA_Variable variable, int16_t* day, int16_t* month, int16_t* year) {
    // For another kind the caller's variables keep their old values; PA_GetDateInArray differs and
    // writes zeros when it finds no element.
    if (variable.kind != eVK_Date) return;
    if (day) *day = VarI16(variable, kVarDateDay);
    if (month) *month = VarI16(variable, kVarDateMonth);
    if (year) *year = VarI16(variable, kVarDateYear);
}

int32_t PA_GetTextVariable(PA_Variable variable, char* buffer) {
    if (variable.kind != eVK_Text) return 0;
    // The record holds just a handle, and the characters are fetched through it.
    return ToUserText(uint32_t(VarI32(variable, kVarTextHandle)), buffer);
}

void PA_GetStringVariable(PA_Variable variable, char* buffer) {
    // For a kind other than string or alpha nothing is written either, so the buffer keeps what it
    // held.
    if (buffer == nullptr) return;
    const uint8_t* bytes = VarBytes(variable);
    if (variable.kind == eVK_String) {
        // The string holds at most its capacity less the length byte.
        uint8_t pascal[kMaxPascalLength + 1];
        // Read as unsigned, because a capacity above 32767 would otherwise turn negative.
        const int32_t capacity = uint16_t(VarI16(variable, kVarStringCapacity));
        // The capacity includes the length byte: 21 allows 20 characters. A capacity of 0, or one
        // too large for a length byte, falls back to kMaxPascalLength.
        const uint8_t limit = uint8_t(capacity >= 1 && capacity - 1 < kMaxPascalLength ? capacity - 1 : kMaxPascalLength);
        PutPascal(pascal, bytes + kVarStringText, limit);
        StringFromEngine(pascal, buffer);
    } else if (variable.kind == eVK_Alpha) {
        uint8_t pascal[kMaxPascalLength + 1];
        // An alpha is limited only by the largest length a Pascal string can have, as no capacity
        // is read for this kind.
        PutPascal(pascal, bytes + kVarPayload, kMaxPascalLength);
        StringFromEngine(pascal, buffer);
    }
}

PA_Handle PA_GetBlobHandleVariable(PA_Variable variable) {
    // This is the record's own handle, not a copy of the block, so disposing of it would leave the
    // record pointing at nothing.
    return variable.kind == eVK_Blob ? uint32_t(VarI32(variable, kVarBlockHandle)) : 0;
}

int32_t PA_GetBlobVariable(PA_Variable variable, void* buffer) {
    if (variable.kind != eVK_Blob) return 0;
    const PA_Handle h = uint32_t(VarI32(variable, kVarBlockHandle));
    if (h == 0) return 0;
    const int32_t size = PA_GetHandleSize(h);
    const AddressId to(buffer, kAddressBytes);
    Block b;
    b.param1 = kTextCopyOut;
    b.handle = h;
    b.param3 = to.Field();
    // param4 carries the number of bytes wanted on the way in and the answer on the way out. A
    // null buffer asks for 0 bytes, so nothing has to be stored.
    b.param4 = buffer ? size : 0;
    Send(kReqConvertText, b);
    return b.param4;
}

int32_t PA_GetPictureVariable(PA_Variable variable, void* buffer, PA_PictureInfo* info) {
    if (variable.kind != eVK_Picture) return 0;
    return ToUserPicture(uint32_t(VarI32(variable, kVarBlockHandle)), buffer, info);
}

PA_Handle PA_GetPictureHandleVariable(PA_Variable variable, PA_PictureInfo* info) {
    const PA_Handle h = variable.kind == eVK_Picture ? uint32_t(VarI32(variable, kVarBlockHandle)) : 0;
    // Called for another kind too, with a handle of 0, so info is handled in one place whatever
    // the record holds.
    GetPictureInfo(h, info);
    return h;
}

// ---- writers ----------------------------------------------------------------

void PA_SetLongintVariable(PA_Variable* variable, int32_t value) {
    // The setters change the kind and their own fields and release nothing. A record that owns a
    // text, blob or picture needs PA_ClearVariable first.
    if (!variable) return;
    variable->kind = eVK_Longint;
    SetVarI32(*variable, kVarPayload, value);
}

void PA_SetTimeVariable(PA_Variable* variable, int32_t seconds) {
    if (!variable) return;
    variable->kind = eVK_Time;
    SetVarI32(*variable, kVarPayload, seconds);
}

void PA_SetRealVariable(PA_Variable* variable, double value) {
    if (!variable) return;
    variable->kind = eVK_Real;
    StoreAt(VarBytes(*variable) + kVarPayload, value);
}

void PA_SetBooleanVariable(PA_Variable* variable, char value) {
    if (!variable) return;
    variable->kind = eVK_Boolean;
    // The byte is stored as given, not reduced to 0 or 1, and PA_GetBooleanVariable returns the
    // same byte.
    variable->payload[0] = uint8_t(value);
}

void PA_SetDateVariable(PA_Variable* variable, int16_t day, int16_t month, int16_t year) {
    if (!variable) return;
    variable->kind = eVK_Date;
    // Day, month and year are stored unchecked, each in its own 16-bit field.
    SetVarI16(*variable, kVarDateDay, day);
    SetVarI16(*variable, kVarDateMonth, month);
    SetVarI16(*variable, kVarDateYear, year);
}

void PA_SetStringVariable(PA_Variable* variable, const char* string) {
    if (!variable) return;
    variable->kind = eVK_String;
    // One more than the longest string, for the length byte. PA_GetStringVariable subtracts it
    // again, so a string written here is read back without being shortened.
    SetVarI16(*variable, kVarStringCapacity, int16_t(kMaxPascalLength + 1));
    StringToEngine(string, VarBytes(*variable) + kVarStringText);
}

// ---- array records ----------------------------------------------------------

int32_t PA_GetArrayNbElements(PA_Variable array) {
    // The count is in the record itself, so no data has to be locked. -1 means not an array, which
    // keeps it apart from an empty array's 0.
    return IsArrayKind(array.kind) ? VarI32(array, kVarArrayCount) : -1;
}

int32_t PA_GetArrayCurrent(PA_Variable array) {
    return IsArrayKind(array.kind) ? VarI16(array, kVarArrayCurrent) : -1;
}

void PA_SetArrayCurrent(PA_Variable* array, int16_t current) {
    // The value isn't compared with the number of elements; for a record that isn't an array the
    // call does nothing.
    if (array && IsArrayKind(array->kind)) SetVarI16(*array, kVarArrayCurrent, current);
}

int32_t PA_GetArrayStringSize(PA_Variable array) {
    const LockedArray data(array, eVK_ArrayString);
    // The size includes the length byte, so an element holds one character fewer.
    return data.StringElementSize();
}

// ---- elements ---------------------------------------------------------------

int16_t PA_GetIntegerInArray(PA_Variable array, int32_t index) {
    const LockedArray data(array, eVK_ArrayInteger);
    const uint8_t* at = data.Element(index);
    // Element answers null when there is no such element or the array is of another kind. The
    // typed readers then return zero and the writers do nothing.
    return at ? LoadAt<int16_t>(at) : int16_t(0);
}

// The array is passed by value, yet the change lasts: the copied record refers to the same data
// handle, and the write goes to the elements behind it.
void PA_SetIntegerInArray(PA_Variable array, int32_t index, int16_t value) {
    const LockedArray data(array, eVK_ArrayInteger);
    if (uint8_t* at = data.Element(index)) StoreAt(at, value);
}

int32_t PA_GetLongintInArray(PA_Variable array, int32_t index) {
    const LockedArray data(array, eVK_ArrayLongint);
    const uint8_t* at = data.Element(index);
    return at ? LoadAt<int32_t>(at) : 0;
}

void PA_SetLongintInArray(PA_Variable array, int32_t index, int32_t value) {
    const LockedArray data(array, eVK_ArrayLongint);
    if (uint8_t* at = data.Element(index)) StoreAt(at, value);
}

double PA_GetRealInArray(PA_Variable array, int32_t index) {
    const LockedArray data(array, eVK_ArrayReal);
    const uint8_t* at = data.Element(index);
    return at ? LoadAt<double>(at) : 0.0;
}

void PA_SetRealInArray(PA_Variable array, int32_t index, double value) {
    const LockedArray data(array, eVK_ArrayReal);
    if (uint8_t* at = data.Element(index)) StoreAt(at, value);
}

void PA_GetDateInArray(PA_Variable array, int32_t index, int16_t* day, int16_t* month, int16_t* year) {
    const LockedArray data(array, eVK_ArrayDate);
    const uint8_t* at = data.Element(index);
    // A date element is three 16-bit numbers, with day, month and year at offsets 0, 2 and 4. The
    // writer below must keep the same layout.
    if (day) *day = at ? LoadAt<int16_t>(at) : int16_t(0);
    if (month) *month = at ? LoadAt<int16_t>(at + 2) : int16_t(0);
    if (year) *year = at ? LoadAt<int16_t>(at + 4) : int16_t(0);
}

void PA_SetDateInArray(PA_Variable array, int32_t index, int16_t day, int16_t month, int16_t year) {
    const LockedArray data(array, eVK_ArrayDate);
    if (uint8_t* at = data.Element(index)) {
        StoreAt(at, day);
        StoreAt(at + 2, month);
        StoreAt(at + 4, year);
    }
}

char PA_GetBooleanInArray(PA_Variable array, int32_t index) {
    const LockedArray data(array, eVK_ArrayBoolean);
    const uint8_t* at = data.Element(index);
    // Element gives the byte and index % 8 the bit within it. Testing at first also keeps a
    // negative index from being used on the mask table.
    return at && (*at & kBitSet[index % 8]) != 0 ? char(1) : char(0);
}

void PA_SetBooleanInArray(PA_Variable array, int32_t index, char value) {
    const LockedArray data(array, eVK_ArrayBoolean);
    // One byte is shared by eight elements, so it is read, changed in one bit and written back
    // whole.
    if (uint8_t* at = data.Element(index)) *at = value ? uint8_t(*at | kBitSet[index % 8]) : uint8_t(*at & kBitClear[index % 8]);
}

int32_t PA_GetTextInArray(PA_Variable array, int32_t index, char* buffer) {
    PA_Handle text = 0;
    {
        // The inner block ends the lock on the array before ToUserText is called; only the handle
        // value is needed after it.
        const LockedArray data(array, eVK_ArrayText);
        const uint8_t* at = data.Element(index);
        if (!at) return 0;
        // In a text element the handle sits at offset 2, while a picture element starts with it.
        text = LoadAt<uint32_t>(at + 2);
    }
    return ToUserText(text, buffer);
}

void PA_GetStringInArray(PA_Variable array, int32_t index, char* buffer) {
    uint8_t pascal[kMaxPascalLength + 1];
    {
        const LockedArray data(array, eVK_ArrayString);
        const uint8_t* at = data.Element(index);
        // With no element or no buffer the call returns before anything is written.
        if (!at || buffer == nullptr) return;
        // One byte of the element is the length. An element size of 21 limits the string to 20
        // characters, even if the stored length byte claims more.
        const int32_t limit = data.StringElementSize() - 1;
        PutPascal(pascal, at, uint8_t(limit < kMaxPascalLength ? limit : kMaxPascalLength));
    }
    StringFromEngine(pascal, buffer);
}

// The element keeps at most its size less the length byte.
void PA_SetStringInArray(PA_Variable array, int32_t index, const char* string) {
    // A null string leaves the element as it was; it doesn't empty it.
    if (string == nullptr) return;
    const LockedArray data(array, eVK_ArrayString);
    uint8_t* at = data.Element(index);
    if (!at) return;
    const int32_t limit = data.StringElementSize() - 1;
    uint8_t pascal[kMaxPascalLength + 1];
    // The string is converted in a local buffer with the limit applied, so the copy that follows
    // can't run into the next element.
    StringToEngine(string, pascal, limit < kMaxPascalLength ? limit : kMaxPascalLength);
    // Just the length byte and the characters are copied; older bytes behind a shorter string stay
    // but lie beyond its length.
    std::memcpy(at, pascal, size_t(pascal[0]) + 1);
}

int32_t PA_GetPictureInArray(PA_Variable array, int32_t index, void* buffer, PA_PictureInfo* info) {
    PA_Handle picture = 0;
    {
        const LockedArray data(array, eVK_ArrayPicture);
        const uint8_t* at = data.Element(index);
        if (!at) return 0;
        picture = LoadAt<uint32_t>(at);
    }
    // An element without a picture answers 0 and leaves info untouched, unlike
    // PA_GetPictureHandleInArray, which calls GetPictureInfo even for handle 0.
    return picture ? ToUserPicture(picture, buffer, info) : 0;
}

PA_Handle PA_GetPictureHandleInArray(PA_Variable array, int32_t index, PA_PictureInfo* info) {
    PA_Handle picture = 0;
    {
        const LockedArray data(array, eVK_ArrayPicture);
        if (const uint8_t* at = data.Element(index)) picture = LoadAt<uint32_t>(at);
    }
    GetPictureInfo(picture, info);
    return picture;
}

// No element copied for an index out of range or another kind: zeros.
PA_PointerRecord PA_GetPointerInArray(PA_Variable array, int32_t index) {
    PA_PointerRecord pointer{};
    const LockedArray data(array, eVK_ArrayPointer);
    if (const uint8_t* at = data.Element(index)) std::memcpy(pointer.bytes, at, sizeof pointer.bytes);
    return pointer;
}

void PA_SetPointerInArray(PA_Variable array, int32_t index, PA_PointerRecord pointer) {
    const LockedArray data(array, eVK_ArrayPointer);
    if (uint8_t* at = data.Element(index)) std::memcpy(at, pointer.bytes, sizeof pointer.bytes);
}

PA_Variable PA_GetArrayInArray(PA_Variable array, int32_t index) {
    PA_Variable row = Undefined();
    const LockedArray data(array, eVK_ArrayOfArray);
    // A row is stored shorter than a full record, so only kArrayRowSize bytes are copied and the
    // rest stays zero. The result can be passed to the other array functions, but changing its
    // current element doesn't alter the row inside the outer array.
    if (const uint8_t* at = data.Element(index)) std::memcpy(VarBytes(row), at, kArrayRowSize);
    return row;
}

// ---- clearing -----------------------------------------------------------------

void PA_ClearVariable(PA_Variable* variable) {
    if (variable) ClearValueRecord(*variable);
    // The error is reset even after a clear that failed, so PA_GetLastError can't be used to check
    // this call.
    SetLastError(0);
}

// ---- pointers -----------------------------------------------------------------

int32_t PA_GetPointerKind(const PA_PointerRecord* pointer) {
    const uint8_t* p = PointerBytes(pointer);
    if (!p) return -1;
    if (p[kPtrKind] == kPtrVariable) return 0;
    // Tables and fields share one pointer kind, and a field number of 0 means the table itself.
    // The answers are thus 0 for a variable, 1 for a table, 2 for a field and -1 for no pointer.
    return LoadAt<uint16_t>(p + kPtrField) == 0 ? 1 : 2;
}

void PA_GetPointerTableField(const PA_PointerRecord* pointer, int16_t* table, int16_t* field) {
    const uint8_t* p = PointerBytes(pointer);
    // Table pointers pass this test too and give field 0. Null and variable pointers give 0 for
    // both numbers.
    const bool fieldPointer = p != nullptr && p[kPtrKind] == kPtrTableOrField;
    if (table) *table = fieldPointer ? LoadAt<int16_t>(p + kPtrTable) : int16_t(0);
    if (field) *field = fieldPointer ? LoadAt<int16_t>(p + kPtrField) : int16_t(0);
}

PA_PointerRecord* PA_GetPointer(const PA_PointerRecord* source, PA_PointerRecord* destination) {
    if (source == nullptr) return nullptr;
    // Without a destination the copy goes into a new heap block, which the caller must release
    // with free.
    if (destination == nullptr) destination = static_cast<PA_PointerRecord*>(std::malloc(sizeof(PA_PointerRecord)));
    if (destination == nullptr) return nullptr;
    std::memcpy(destination, source, sizeof *destination);
    return destination;
}

PA_Variable PA_GetPointerValue(const PA_PointerRecord* pointer) {
    // Resetting first means an error found afterwards comes from this request. A null pointer
    // returns an undefined value with no error.
    SetLastError(0);
    PA_Variable value = Undefined();
    if (pointer == nullptr) return value;
    // The two addresses are registered differently: the pointer record as plain bytes, the result
    // as a value record the engine fills.
    const AddressId record(pointer, kAddressBytes), out(&value, kAddressValue);
    Block b;
    b.handle = out.Id();
    b.param1 = record.Field();
    Send(kReqGetPointerValue, b);
    return value;
}

void PA_SetPointerValue(const PA_PointerRecord* pointer, PA_Variable value) {
    SetLastError(0);
    if (pointer == nullptr) {
        // Writing through a null pointer is reported as an error, while PA_GetPointerValue accepts
        // one quietly.
        SetLastError(kErrNullPointer);
        return;
    }
    // The engine reads from this function's own copy of value, which lasts until the request has
    // returned.
    const AddressId record(pointer, kAddressBytes), in(&value, kAddressValue);
    Block b;
    b.handle = in.Id();
    b.param1 = record.Field();
    Send(kReqSetPointerValue, b);
}

int32_t PA_GetPointerValueKind(const PA_PointerRecord* pointer) {
    PA_Variable value = PA_GetPointerValue(pointer);
    // The kind is saved before the clear. The whole value had to be fetched to learn it, and
    // clearing releases whatever came with it.
    const int32_t kind = int8_t(value.kind);
    ClearValueRecord(value);
    SetLastError(0);
    return kind;
}

PA_Variable PA_GetPointerVariable(const PA_PointerRecord* pointer, int32_t* index) {
    SetLastError(0);
    if (index) *index = 0;
    PA_Variable value = Undefined();
    const uint8_t* p = PointerBytes(pointer);
    // Table and field pointers name no variable; they give an undefined value, index 0 and no
    // error.
    if (p == nullptr || p[kPtrKind] != kPtrVariable) return value;
    ReadNamedVariable(p, value);
    // The value is the whole variable. For a pointer to an array element, the caller uses this
    // number to pick the element from it.
    if (index) *index = LoadAt<int32_t>(p + kPtrElement);
    return value;
}

void PA_SetPointerVariable(const PA_PointerRecord* pointer, PA_Variable value) {
    const uint8_t* p = PointerBytes(pointer);
    // Unlike the reader above, a pointer of another kind is an error here, since otherwise the
    // value would be lost unnoticed.
    if (p == nullptr || p[kPtrKind] != kPtrVariable) {
        SetLastError(kErrNullPointer);
        return;
    }
    Block b;
    // The name is copied as in ReadNamedVariable. The element number in the pointer isn't used, so
    // the variable is replaced as a whole.
    std::memcpy(b.name, p + kPtrName, size_t(p[kPtrName] < kPtrNameSize ? p[kPtrName] : 31) + 1);
    const AddressId in(&value, kAddressValue);
    b.handle = in.Id();
    // The scope byte chooses the request. Using the wrong one would look for the name among the
    // wrong set of variables.
    Send(p[kPtrScope] == kScopeInterprocess ? kReqSetInterprocessVariable : kReqSetVariable, b);
}
