// Resources through the engine's resource layer, so that its own files and
// caches stay consistent: resource files opened, made, chosen, written and
// closed, resources read, written, made, named, counted, listed, locked
// and released. Resource handles stay the resource layer's; the lists it
// answers are the library's to free once copied.
#include <cstring>
#include <vector>

#include "plugins/support/Internal.h"

namespace q7plugin {

namespace {

constexpr int32_t kResourceFileTag = FourChars("PRez");
// A plug-in that passes -1 for the uint16_t number arrives at this same value and so also asks for
// a free number.
constexpr uint16_t kAnyNumber = 65535;

// In resource requests the table field holds the resource file's number, both going out and coming
// back.
Block FileBlock(int16_t file) {
    Block b;
    b.table = file;
    return b;
}

// The four type bytes cross bit for bit in the signed param1. The number is widened with its sign,
// so a resource number of -5 stays -5.
Block ResourceBlock(int16_t file, uint32_t type, int16_t number) {
    Block b = FileBlock(file);
    b.param1 = int32_t(type);
    b.param2 = number;
    return b;
}

Block HandleBlock(int16_t file, PA_Handle handle) {
    Block b = FileBlock(file);
    b.handle = handle;
    return b;
}

// Sends the request with a zero-terminated Mac path named in the handle
// field; the table field answers the file, -1 when none.
int16_t PathRequest(Request request, const char* path, bool open) {
    uint8_t pascal[kMaxPascalLength + 1];
    StringToEngine(path, pascal);
    char zero[kMaxPascalLength + 1] = {};
    // StringToEngine writes a length byte and then the characters. For a path of 6 characters,
    // pascal[0] is 6, six bytes are copied from pascal + 1, and the zeroed array supplies the
    // terminator. The spare byte keeps a terminator even at the greatest length.
    std::memcpy(zero, pascal + 1, pascal[0]);
    // The id refers to the local array, so both must stay in scope until the request has been
    // sent.
    const AddressId id(zero, kAddressBytes);
    Block b;
    b.handle = id.Id();
    // Set before the send, so that a request which answers no file returns -1 rather than a number
    // that looks valid.
    b.table = -1;
    if (open) {
        b.manyToOne = 0;
        b.param1 = kResourceFileTag;
    }
    Send(request, b);
    return b.table;
}

// A resource handle's bytes into a buffer of size bytes: the count, 0 when
// they do not fit; a null buffer asks for the count only.
int32_t ResourceBytesOut(PA_Handle handle, void* buffer, int32_t size) {
    return handle == 0 ? 0 : CopyOutBounded(handle, buffer, size);
}

// A list the engine answered: its entry count; at most capacity entries
// copied to a non-null destination by copy(data, entries); freed after.
template <typename Copy>
int32_t ListOut(Block& b, Request request, int32_t entrySize, bool wanted, int32_t capacity, Copy copy) {
    const int16_t error = Send(request, b);
    // The list is picked up even when the request failed, so one that came with an error is freed
    // too.
    const PA_Handle list = b.handle;
    int32_t count = 0;
    if (list != 0) {
        // Whole entries only: 10 bytes of 2-byte numbers make 5 entries, and a trailing partial
        // entry is dropped by the division.
        count = PA_GetHandleSize(list) / entrySize;
        if (wanted) {
            // With 5 entries and a capacity of 3, three are copied; a negative capacity copies
            // none. The function still returns 5, so a caller can see that its array was too
            // short.
            const int32_t n = count < capacity ? count : (capacity < 0 ? 0 : capacity);
            if (const char* data = PA_LockHandle(list)) copy(data, n);
            PA_UnlockHandle(list);
        }
        PA_DisposeHandle(list);
    }
    // The handle calls above may change the last error, so the request's own result is restored at
    // the end.
    SetLastError(error);
    return count;
}

// The number to make a resource under: 65535 asks for a free one.
void PutNewNumber(Block& b, uint16_t number) {
    if (number == kAnyNumber) {
        // For a free number the flag in manyToOne is 1 and param2 is only a placeholder. A number
        // such as 1000 goes in param2 with the flag at 0, and 65000 goes as its signed form, -536.
        b.param2 = 0;
        b.manyToOne = 1;
    } else {
        b.param2 = int16_t(number);
        b.manyToOne = 0;
    }
}

}  // namespace

}  // namespace q7plugin

using namespace q7plugin;

int16_t PA_OpenResFile(const char* path) { return PathRequest(kReqOpenResFile, path, true); }
int16_t PA_CreateResFile(const char* path) { return PathRequest(kReqCreateResFile, path, false); }

void PA_UseResFile(int16_t file) {
    Block b = FileBlock(file);
    Send(kReqUseResFile, b);
}

void PA_UpdateResFile(int16_t file) {
    Block b = FileBlock(file);
    Send(kReqUpdateResFile, b);
    // The outcome is dropped on purpose of the last error only here and in PA_GetDatabaseResFile;
    // opening, choosing and closing a file leave it as the request set it.
    SetLastError(0);
}

void PA_CloseResFile(int16_t file) {
    Block b = FileBlock(file);
    Send(kReqCloseResFile, b);
}

int16_t PA_GetDatabaseResFile() {
    Block b = FileBlock(0);
    Send(kReqGetDatabaseResFile, b);
    SetLastError(0);
    return b.table;
}

PA_Handle PA_GetResourceHandle(int16_t file, uint32_t type, int16_t number) {
    Block b = ResourceBlock(file, type, number);
    // With 0 in manyToOne the request only fetches the resource; PA_LockResource sends the same
    // request with 1.
    b.manyToOne = 0;
    Send(kReqGetResource, b);
    return b.handle;
}

char PA_LockResource(int16_t file, uint32_t type, int16_t number) {
    Block b = ResourceBlock(file, type, number);
    b.manyToOne = 1;
    Send(kReqGetResource, b);
    // The flag goes out as 1 and must come back as 0 for the lock to count, so a block the engine
    // left unchanged is reported as not locked.
    return char(b.manyToOne == 0 ? 1 : 0);
}

void PA_UnlockResource(int16_t file, uint32_t type, int16_t number) {
    Block b = ResourceBlock(file, type, number);
    Send(kReqUnlockResource, b);
}

void PA_ReleaseResource(int16_t file, uint32_t type, int16_t number) {
    Block b = ResourceBlock(file, type, number);
    Send(kReqReleaseResource, b);
}

void PA_RemoveResourceByID(int16_t file, uint32_t type, int16_t number) {
    Block b = ResourceBlock(file, type, number);
    Send(kReqRemoveResource, b);
}

void PA_RemoveResourceByName(int16_t file, uint32_t type, const char* name) {
    // The same request removes by number or by name. Here the number is 0 and the name field says
    // which resource is meant.
    Block b = ResourceBlock(file, type, 0);
    StringToEngine(name, b.name);
    Send(kReqRemoveResource, b);
}

int32_t PA_GetResource(int16_t file, uint32_t type, int16_t number, void* buffer, int32_t size) {
    Block b = ResourceBlock(file, type, number);
    b.manyToOne = 0;
    const int16_t error = Send(kReqGetResource, b);
    const int32_t count = ResourceBytesOut(b.handle, buffer, size);
    // Copying the bytes may change the last error, so the error of the fetch is put back before
    // returning.
    SetLastError(error);
    return count;
}

int32_t PA_GetIndexedResource(int16_t file, uint32_t type, int16_t index, void* buffer, int32_t size) {
    // The index takes the place of the resource number in param2; the request decides how it is
    // read.
    Block b = ResourceBlock(file, type, index);
    const int16_t error = Send(kReqGetIndexedResource, b);
    const int32_t count = ResourceBytesOut(b.handle, buffer, size);
    SetLastError(error);
    return count;
}

int32_t PA_GetResourceSize(int16_t file, uint32_t type, int16_t number) {
    Block b = ResourceBlock(file, type, number);
    // Cleared first, so the size is 0 if the engine answers nothing.
    b.param3 = 0;
    Send(kReqGetResourceInfo, b);
    return b.param3;
}

void PA_GetResourceName(int16_t file, uint32_t type, int16_t number, char* name) {
    Block b = ResourceBlock(file, type, number);
    // On an error the caller's name buffer is left as it was.
    if (Send(kReqGetResourceInfo, b) == 0 && name) StringFromEngine(b.name, name);
}

void PA_SetResourceName(int16_t file, uint32_t type, int16_t number, const char* name) {
    Block b = ResourceBlock(file, type, number);
    StringToEngine(name, b.name);
    Send(kReqSetResourceName, b);
}

int32_t PA_GetResourceTimeStamp(int16_t file, uint32_t type, uint16_t number) {
    // This request takes the type in longValue and the number in shortValue, so ResourceBlock
    // would fill the wrong fields. param1 is free for the answer.
    Block b = FileBlock(file);
    b.longValue = int32_t(type);
    b.shortValue = int16_t(number);
    Send(kReqGetResourceTimeStamp, b);
    return b.param1;
}

int16_t PA_GetUniqueResID(int16_t file, uint32_t type) {
    Block b = ResourceBlock(file, type, 0);
    Send(kReqGetUniqueResID, b);
    return int16_t(b.param2);
}

int16_t PA_CreateResource(int16_t file, uint32_t type, uint16_t number, const char* name, const void* data,
                          int32_t length) {
    // Null data passes handle 0, so the request is still sent but carries no contents.
    return PA_CreateResourceFromHandle(file, type, number, name, data ? CopyIntoHandle(data, length) : 0);
}

int16_t PA_CreateResourceFromHandle(int16_t file, uint32_t type, uint16_t number, const char* name,
                                    PA_Handle handle) {
    Block b = ResourceBlock(file, type, 0);
    StringToEngine(name, b.name);
    // Must follow ResourceBlock, whose number 0 is only a placeholder that this call replaces.
    PutNewNumber(b, number);
    b.handle = handle;
    Send(kReqCreateResource, b);
    // param2 is read after the send, so for number 65535 the caller learns the number the engine
    // picked.
    return int16_t(b.param2);
}

// Replaces the contents of a resource that can already be fetched: the handle is resized, filled
// in place and then written back. It creates nothing.
void PA_SetResource(int16_t file, uint32_t type, int16_t number, const void* data, int32_t length) {
    Block b = ResourceBlock(file, type, number);
    b.manyToOne = 0;
    // The fetch runs first, even for null data or a negative length, and b.handle has meaning only
    // after it. A length of 0 with non-null data passes and empties the resource.
    if (Send(kReqGetResource, b) != 0 || b.handle == 0 || data == nullptr || length < 0) return;
    // The size is changed before locking, and the address taken only afterwards, because growing a
    // block can move its bytes.
    if (!PA_SetHandleSize(b.handle, length)) return;
    if (char* at = PA_LockHandle(b.handle)) std::memcpy(at, data, size_t(length));
    PA_UnlockHandle(b.handle);
    // The block is used again, with the file and handle from the fetch still in it; only the error
    // is reset.
    b.error = 0;
    Send(kReqWriteResource, b);
}

void PA_WriteResourceHandle(int16_t file, PA_Handle handle) {
    Block b = HandleBlock(file, handle);
    Send(kReqWriteResource, b);
}

void PA_LockResourceHandle(int16_t file, PA_Handle handle) {
    Block b = HandleBlock(file, handle);
    // Locking and unlocking share one request: 1 in manyToOne locks the handle, 0 in
    // PA_UnlockResourceHandle releases the lock.
    b.manyToOne = 1;
    Send(kReqLockResourceHandle, b);
}

void PA_UnlockResourceHandle(int16_t file, PA_Handle handle) {
    Block b = HandleBlock(file, handle);
    b.manyToOne = 0;
    Send(kReqLockResourceHandle, b);
}

void PA_ReleaseResourceHandle(int16_t file, PA_Handle handle) {
    Block b = HandleBlock(file, handle);
    // The same request as PA_ReleaseResource, with the resource named by its handle in place of
    // type and number.
    Send(kReqReleaseResource, b);
}

void PA_DetachResource(int16_t file, PA_Handle handle) {
    Block b = HandleBlock(file, handle);
    Send(kReqDetachResource, b);
}

int32_t PA_CountResources(int16_t file, uint32_t type) {
    Block b = ResourceBlock(file, type, 0);
    b.param3 = 0;
    Send(kReqCountResources, b);
    return b.param3;
}

int32_t PA_CountResourceKinds(int16_t file) {
    Block b = FileBlock(file);
    b.param3 = 0;
    Send(kReqCountResourceKinds, b);
    return b.param3;
}

uint32_t PA_GetIndexedResourceKind(int16_t file, int16_t index) {
    Block b = FileBlock(file);
    // The index goes out in param3 and the type comes back in param1, which is cleared so that no
    // answer reads as type 0.
    b.param3 = index;
    b.param1 = 0;
    Send(kReqGetIndexedResourceKind, b);
    return uint32_t(b.param1);
}

int32_t PA_GetResourceIDList(int16_t file, uint32_t type, int16_t* numbers, int32_t capacity) {
    Block b = ResourceBlock(file, type, 0);
    // A null array only counts. ListOut limits n to the capacity, so the copy stays within
    // capacity elements of two bytes.
    return ListOut(b, kReqGetResourceIDList, 2, numbers != nullptr, capacity,
                   [&](const char* data, int32_t n) { std::memcpy(numbers, data, size_t(n) * 2); });
}

int32_t PA_GetResourceKindList(int16_t file, uint32_t* types, int32_t capacity) {
    Block b = FileBlock(file);
    return ListOut(b, kReqGetResourceKindList, 4, types != nullptr, capacity,
                   [&](const char* data, int32_t n) { std::memcpy(types, data, size_t(n) * 4); });
}

// Each 32-byte slot converted into the plug-in's form within its slot.
int32_t PA_GetResourceNameList(int16_t file, uint32_t type, char* names, int32_t capacity) {
    Block b = ResourceBlock(file, type, 0);
    // The slots are copied out first so that the engine's list is already unlocked and freed when
    // the conversions run, and so that the length bytes can be corrected in a private copy.
    std::vector<uint8_t> slots;
    const int32_t count = ListOut(b, kReqGetResourceNameList, kNameSlotSize, names != nullptr, capacity,
                                  [&](const char* data, int32_t n) {
                                      slots.assign(data, data + size_t(n) * kNameSlotSize);
                                  });
    // Saved because a conversion may change the last error; it is restored after the loop.
    const int16_t error = LastError();
    const Switches& s = CurrentSwitches();
    // For a null names pointer nothing was copied, so slots is empty and the loop never forms an
    // address from it.
    for (size_t i = 0; i * kNameSlotSize < slots.size(); ++i) {
        uint8_t* slot = slots.data() + i * kNameSlotSize;
        // A length byte can claim more than its slot holds: 200 is cut to 31 in a 32-byte slot, so
        // the conversion does not read into the next name.
        if (slot[0] > kNameSlotSize - 1) slot[0] = kNameSlotSize - 1;
        // Results keep the spacing of the slots, the third name starting at byte 64, so names
        // needs room for capacity slots.
        ConvertBounded(reinterpret_cast<const char*>(slot), kPString, kMacCharSet, names + i * kNameSlotSize,
                       s.stringKind, s.charSet, kNameSlotSize);
    }
    SetLastError(error);
    return count;
}
