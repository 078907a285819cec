// Language variables by name (the interprocess prefix chooses the scope),
// new value records with their data handles, array resizing, and the
// writers that make or free the handles of texts, BLOBs, pictures and rows.
#include <cstring>
#include <vector>

#include "plugins/support/ArrayData.h"

namespace q7plugin {

namespace {

PA_Handle NewHandleHolding(const void* bytes, int32_t size) {
    const PA_Handle h = PA_NewHandle(size);
    if (h == 0) return 0;
    if (char* data = PA_LockHandle(h)) std::memcpy(data, bytes, size_t(size));
    PA_UnlockHandle(h);
    return h;
}

void DisposeIfAny(PA_Handle h) {
    if (h != 0) PA_DisposeHandle(h);
}

// The data size of n + 1 elements of the kind; element is a string
// array's element size. The boolean block is whole 16-bit words, as the
// engine keeps it.
int64_t ArrayDataSize(uint8_t kind, int32_t n, int16_t element) {
    const int64_t elements = int64_t(n) + 1;
    switch (kind) {
        case eVK_ArrayString: return int64_t(element) * elements + 2;
        case eVK_ArrayBoolean: return (elements + 15) / 16 * 2;
        default: return int64_t(ElementSize(kind)) * elements;
    }
}

// Element 0 of a new array's data, or its string element size.
PA_Handle NewArrayData(uint8_t kind, int16_t stringSize) {
    switch (kind) {
        case eVK_ArrayReal: {
            const double zero = 0.0;
            return NewHandleHolding(&zero, 8);
        }
        case eVK_ArrayInteger:
        case eVK_ArrayBoolean: {
            const uint8_t zero[2] = {0, 0};
            return NewHandleHolding(zero, 2);
        }
        case eVK_ArrayLongint: {
            const uint8_t zero[4] = {};
            return NewHandleHolding(zero, 4);
        }
        case eVK_ArrayDate: {
            const uint8_t zero[6] = {};
            return NewHandleHolding(zero, 6);
        }
        case eVK_ArrayText: {
            uint8_t element[6] = {};
            const PA_Handle text = PA_NewHandle(0);
            std::memcpy(element + 2, &text, 4);
            const PA_Handle h = NewHandleHolding(element, 6);
            if (h == 0) DisposeIfAny(text);
            return h;
        }
        case eVK_ArrayPicture: {
            const PA_Handle picture = PA_NewHandle(0);
            const PA_Handle h = NewHandleHolding(&picture, 4);
            if (h == 0) DisposeIfAny(picture);
            return h;
        }
        case eVK_ArrayString: {
            const int16_t element = stringSize < 1 ? int16_t(1) : stringSize;
            const PA_Handle h = PA_NewHandle(int32_t(element) + 2);
            if (h == 0) return 0;
            if (char* data = PA_LockHandle(h)) {
                std::memset(data, 0, size_t(element) + 2);
                std::memcpy(data, &element, 2);
            }
            PA_UnlockHandle(h);
            return h;
        }
        default: return 0;
    }
}

// Rows of a 2-D array and text or picture elements past n given back.
void GiveBackElements(const PA_Variable& array, int32_t n) {
    const uint8_t kind = array.kind;
    if (kind != eVK_ArrayOfArray && kind != eVK_ArrayText && kind != eVK_ArrayPicture) return;
    std::vector<PA_Handle> handles;
    std::vector<PA_Variable> rows;
    {
        const LockedArray data(array, kind);
        for (int32_t i = n + 1; i <= data.Count(); ++i) {
            uint8_t* at = data.Element(i);
            if (!at) break;
            if (kind == eVK_ArrayOfArray) {
                PA_Variable row{};
                std::memcpy(&row, at, kArrayRowSize);
                rows.push_back(row);
            } else {
                uint32_t h = 0;
                std::memcpy(&h, at + (kind == eVK_ArrayText ? 2 : 0), 4);
                if (h) handles.push_back(h);
            }
        }
    }
    // Each row cleared through a whole record: the engine reads 260 bytes.
    for (PA_Variable& row : rows) ClearValueRecord(row);
    for (PA_Handle h : handles) PA_DisposeHandle(h);
}

}  // namespace

}  // namespace q7plugin

using namespace q7plugin;

PA_Variable PA_GetVariable(const char* name) {
    PA_Variable value{};
    value.kind = eVK_Undefined;
    Block b;
    StringToEngine(name, b.name);
    const bool interprocess = StripInterprocessPrefix(b.name);
    const AddressId out(&value, kAddressValue);
    b.handle = out.Id();
    Send(interprocess ? kReqGetInterprocessVariable : kReqGetVariable, b);
    return value;
}

void PA_SetVariable(const char* name, PA_Variable variable, char clearFirst) {
    Block info;
    SendQuietly(kReqGetEngineInfo, info);
    SetLastError(0);
    Block b;
    b.clearFirst = uint8_t(clearFirst);
    if ((uint32_t(info.param1) & kCompiledCodeBit) != 0 && name != nullptr) {
        // Compiled code names its variables by their bytes.
        const size_t n = strnlen(name, kMaxPascalLength);
        b.name[0] = uint8_t(n);
        std::memcpy(b.name + 1, name, n);
    } else {
        StringToEngine(name, b.name);
    }
    const bool interprocess = StripInterprocessPrefix(b.name);
    const AddressId in(&variable, kAddressValue);
    b.handle = in.Id();
    Send(interprocess ? kReqSetInterprocessVariable : kReqSetVariable, b);
}

PA_Variable PA_CreateVariable(uint32_t kind, int16_t stringSize) {
    PA_Variable v{};
    const uint8_t k = uint8_t(kind & 0xFF);
    v.kind = k;
    uint8_t* bytes = VarBytes(v);
    switch (k) {
        case eVK_Alpha:
        case eVK_Real:
        case eVK_Date:
        case eVK_Boolean:
        case eVK_Longint:
        case eVK_Time: break;  // zeros already
        case eVK_Text: SetVarI32(v, kVarTextHandle, int32_t(PA_NewHandle(0))); break;
        case eVK_Picture:
        case eVK_Blob: SetVarI32(v, kVarBlockHandle, int32_t(PA_NewHandle(0))); break;
        case eVK_String:
            SetVarI16(v, kVarStringCapacity, stringSize);
            bytes[kVarStringText] = 0;
            break;
        case eVK_ArrayReal:
        case eVK_ArrayInteger:
        case eVK_ArrayLongint:
        case eVK_ArrayDate:
        case eVK_ArrayText:
        case eVK_ArrayPicture:
        case eVK_ArrayString:
        case eVK_ArrayBoolean: SetVarI32(v, kVarArrayData, int32_t(NewArrayData(k, stringSize))); break;
        default: break;
    }
    return v;
}

void PA_ResizeArray(PA_Variable* array, int32_t count) {
    if (array == nullptr || count < 0 || !IsArrayKind(array->kind)) return;
    const uint8_t kind = array->kind;
    const int32_t old = VarI32(*array, kVarArrayCount);
    const PA_Handle data = uint32_t(VarI32(*array, kVarArrayData));
    if (old == count || data == 0) return;
    int16_t element = 0;
    if (kind == eVK_ArrayString) {
        const LockedArray locked(*array, kind);
        element = locked.StringElementSize();
        if (element < 1) return;
    }
    const int64_t wanted = ArrayDataSize(kind, count, element);
    if (wanted > INT32_MAX) return;
    if (count < old) GiveBackElements(*array, count);
    const int32_t before = PA_GetHandleSize(data);
    if (!PA_SetHandleSize(data, int32_t(wanted))) {
        // The count never claims more elements than the data holds.
        const int32_t held = PA_GetHandleSize(data);
        if (count < old) SetVarI32(*array, kVarArrayCount, count);
        else if (held < ArrayDataSize(kind, old, element)) SetVarI32(*array, kVarArrayCount, 0);
        return;
    }
    if (wanted > before) {
        if (kind == eVK_ArrayOfArray) {
            PA_Variable row0{};
            int16_t rowString = 0;
            {
                const LockedArray locked(*array, kind);
                if (const uint8_t* at = locked.Element(0)) std::memcpy(&row0, at, kArrayRowSize);
            }
            if (row0.kind == eVK_ArrayString) rowString = int16_t(PA_GetArrayStringSize(row0));
            for (int32_t i = old + 1; i <= count; ++i) {
                const PA_Variable row = PA_CreateVariable(row0.kind, rowString);
                if (char* d = PA_LockHandle(data)) std::memcpy(d + int64_t(i) * kArrayRowSize, &row, kArrayRowSize);
                PA_UnlockHandle(data);
            }
        } else if (char* d = PA_LockHandle(data)) {
            std::memset(d + before, 0, size_t(wanted - before));
            PA_UnlockHandle(data);
        } else {
            PA_UnlockHandle(data);
        }
    }
    SetVarI32(*array, kVarArrayCount, count);
}

void PA_SetTextVariable(PA_Variable* variable, const char* text, int32_t length) {
    if (!variable) return;
    const bool wasText = variable->kind == eVK_Text;
    const PA_Handle old = wasText ? uint32_t(VarI32(*variable, kVarTextHandle)) : 0;
    variable->kind = eVK_Text;
    DisposeIfAny(old);
    int32_t n = length;
    const PA_Handle h = FromUserText(text, &n);
    SetVarI32(*variable, kVarTextHandle, int32_t(h));
    SetVarI16(*variable, kVarTextLength, int16_t(h ? n & 0xFFFF : 0));
}

void PA_SetBlobVariable(PA_Variable* variable, const void* bytes, int32_t length) {
    if (!variable) return;
    const PA_Handle old = variable->kind == eVK_Blob ? uint32_t(VarI32(*variable, kVarBlockHandle)) : 0;
    variable->kind = eVK_Blob;
    DisposeIfAny(old);
    SetVarI32(*variable, kVarBlockHandle, int32_t(CopyIntoHandle(bytes, length)));
    SetVarI32(*variable, kVarBlockSize, length);
}

void PA_SetBlobHandleVariable(PA_Variable* variable, PA_Handle handle) {
    if (!variable) return;
    const PA_Handle old = variable->kind == eVK_Blob ? uint32_t(VarI32(*variable, kVarBlockHandle)) : 0;
    variable->kind = eVK_Blob;
    if (old != handle) DisposeIfAny(old);
    SetVarI32(*variable, kVarBlockHandle, int32_t(handle));
    SetVarI32(*variable, kVarBlockSize, handle ? PA_GetHandleSize(handle) : 0);
}

void PA_SetPictureVariable(PA_Variable* variable, const void* bytes, int32_t length, PA_PictureInfo info) {
    if (!variable) return;
    const PA_Handle old = variable->kind == eVK_Picture ? uint32_t(VarI32(*variable, kVarBlockHandle)) : 0;
    variable->kind = eVK_Picture;
    DisposeIfAny(old);
    const PA_Handle h = FromUserPicture(bytes, length, info);
    SetVarI32(*variable, kVarBlockHandle, int32_t(h));
    SetVarI32(*variable, kVarBlockSize, h ? PA_GetHandleSize(h) : 0);
}

void PA_SetPictureHandleVariable(PA_Variable* variable, PA_Handle handle, PA_PictureInfo info) {
    if (!variable) return;
    const PA_Handle old = variable->kind == eVK_Picture ? uint32_t(VarI32(*variable, kVarBlockHandle)) : 0;
    variable->kind = eVK_Picture;
    if (old != handle) DisposeIfAny(old);
    const PA_Handle h = FromUserPictureHandle(handle, info);
    SetVarI32(*variable, kVarBlockHandle, int32_t(h));
    SetVarI32(*variable, kVarBlockSize, h ? PA_GetHandleSize(h) : 0);
}

void PA_SetTextInArray(PA_Variable array, int32_t index, const char* text, int32_t length) {
    if (text == nullptr) return;
    PA_Handle old = 0;
    {
        const LockedArray data(array, eVK_ArrayText);
        uint8_t* at = data.Element(index);
        if (!at) return;
        std::memcpy(&old, at + 2, 4);
    }
    DisposeIfAny(old);
    int32_t n = length;
    const PA_Handle h = FromUserText(text, &n);
    const LockedArray data(array, eVK_ArrayText);
    if (uint8_t* at = data.Element(index)) {
        const uint16_t stored = uint16_t(h ? n : 0);
        std::memcpy(at, &stored, 2);
        std::memcpy(at + 2, &h, 4);
    }
}

void PA_SetPictureInArray(PA_Variable array, int32_t index, const void* bytes, int32_t length,
                          PA_PictureInfo info) {
    if (bytes == nullptr) return;
    PA_Handle old = 0;
    {
        const LockedArray data(array, eVK_ArrayPicture);
        uint8_t* at = data.Element(index);
        if (!at) return;
        std::memcpy(&old, at, 4);
    }
    DisposeIfAny(old);
    const PA_Handle h = FromUserPicture(bytes, length, info);
    const LockedArray data(array, eVK_ArrayPicture);
    if (uint8_t* at = data.Element(index)) std::memcpy(at, &h, 4);
}

void PA_SetPictureHandleInArray(PA_Variable array, int32_t index, PA_Handle handle, PA_PictureInfo info) {
    PA_Handle old = 0;
    {
        const LockedArray data(array, eVK_ArrayPicture);
        uint8_t* at = data.Element(index);
        if (!at) return;
        std::memcpy(&old, at, 4);
    }
    if (old != handle) DisposeIfAny(old);
    const PA_Handle h = FromUserPictureHandle(handle, info);
    const LockedArray data(array, eVK_ArrayPicture);
    if (uint8_t* at = data.Element(index)) std::memcpy(at, &h, 4);
}

void PA_SetArrayInArray(PA_Variable array, int32_t index, PA_Variable row) {
    PA_Variable present{};
    {
        const LockedArray data(array, eVK_ArrayOfArray);
        const uint8_t* first = data.Element(0);
        const uint8_t* at = data.Element(index);
        if (!first || !at || first[0] != row.kind) return;
        std::memcpy(&present, at, kArrayRowSize);
    }
    if (VarI32(present, kVarArrayData) != VarI32(row, kVarArrayData)) {
        ClearValueRecord(present);
        SetLastError(0);
    }
    const LockedArray data(array, eVK_ArrayOfArray);
    if (uint8_t* at = data.Element(index)) std::memcpy(at, &row, kArrayRowSize);
}

void PA_UpdateProcessVariable(int32_t process) {
    Block b;
    b.param1 = process;
    Send(kReqUpdateProcessVariable, b);
}

void PA_UpdateVariables() {
    Block b;
    SendQuietly(kReqUpdateVariables, b);
    SetLastError(0);
}
