// Pictures: the engine keeps a picture's bytes followed by its 6-byte
// information record in one handle. The conversions between that form and
// the plug-in's bytes or handle, the picture fields, the format conversions
// and the pictures of engine dialogs.
#include <cstring>

#include "plugins/support/Internal.h"

namespace q7plugin {

namespace {

// Four bytes of the first field and two of the second, as the two helpers below lay them out.
constexpr int32_t kInfoSize = 6;
constexpr int32_t kFourCharEMF = 0x454D4620;   // 'EMF '
constexpr int32_t kFourCharGIF = 0x47494620;   // 'GIF '
constexpr int32_t kFourCharQTIM = 0x5154494D;  // 'QTIM'
constexpr int32_t kFourCharPICT = 0x50494354;  // 'PICT'
constexpr int16_t kPlainHandleKind = -1;

// The fields are copied one by one with memcpy because the record follows the picture's bytes
// directly, and a picture of odd length puts it at an odd address.
void ReadPictureInfo(const char* at, PA_PictureInfo* info) {
    std::memcpy(&info->first, at, 4);
    std::memcpy(&info->second, at + 4, 2);
}

void WritePictureInfo(char* at, const PA_PictureInfo& info) {
    std::memcpy(at, &info.first, 4);
    std::memcpy(at + 4, &info.second, 2);
}

// Puts the bytes into a temporary handle, asks the engine for the target form, and takes the new
// handle from param1. The error is cleared, so the caller has only the handle to judge by.
PA_Handle ConvertedPicture(const void* bytes, int32_t length, int32_t target, int32_t format, bool freeSource) {
    Block b;
    b.handle = CopyIntoHandle(bytes, length);
    b.param2 = target;
    b.param3 = format;
    Send(kReqConvertPicture, b);
    SetLastError(0);
    const PA_Handle out = uint32_t(b.param1);
    // Freed only after the request, since the engine reads the source through this handle.
    if (freeSource && b.handle != 0) PA_DisposeHandle(b.handle);
    return out;
}

}  // namespace

// Answers the size without the information record: a 100-byte handle gives 94. A null buffer or
// null info skips that part, so the function also serves to ask for the count.
int32_t ToUserPicture(PA_Handle picture, void* buffer, PA_PictureInfo* info) {
    if (picture == 0) return 0;
    const int32_t n = PA_GetHandleSize(picture) - kInfoSize;
    // A handle shorter than the record gives a negative count, such as -2 for 4 bytes, and nothing
    // is copied.
    if (n < 0) return n;
    const char* data = PA_LockHandle(picture);
    if (data) {
        if (buffer) std::memcpy(buffer, data, size_t(n));
        if (info) ReadPictureInfo(data + n, info);
    }
    PA_UnlockHandle(picture);
    return n;
}

// The information is zeroed first, so an empty handle or one below 6 bytes leaves zeros rather
// than the caller's old values.
void GetPictureInfo(PA_Handle picture, PA_PictureInfo* info) {
    if (info == nullptr) return;
    *info = PA_PictureInfo{};
    if (picture == 0) return;
    const int32_t size = PA_GetHandleSize(picture);
    if (size < kInfoSize) return;
    if (const char* data = PA_LockHandle(picture)) ReadPictureInfo(data + size - kInfoSize, info);
    PA_UnlockHandle(picture);
}

PA_Handle FromUserPicture(const void* bytes, int32_t length, PA_PictureInfo info) {
    // A length of 0 is accepted and gives a handle holding just the information record.
    if (bytes == nullptr || length < 0) return 0;
    const PA_Handle h = PA_NewHandle(length + kInfoSize);
    if (h == 0) return 0;
    char* data = PA_LockHandle(h);
    if (data) {
        std::memcpy(data, bytes, size_t(length));
        WritePictureInfo(data + length, info);
    }
    PA_UnlockHandle(h);
    return h;
}

// Grows the given handle in place and answers the same id, so the caller must not treat the result
// as a second handle. If it cannot grow, it comes back without the record.
PA_Handle FromUserPictureHandle(PA_Handle picture, PA_PictureInfo info) {
    if (picture == 0) return 0;
    const int32_t size = PA_GetHandleSize(picture);
    if (!PA_SetHandleSize(picture, size + kInfoSize)) return picture;
    // The size taken before growing is where the record starts: a handle of 100 bytes becomes 106,
    // with the record at offset 100.
    if (char* data = PA_LockHandle(picture)) WritePictureInfo(data + size, info);
    PA_UnlockHandle(picture);
    return picture;
}

}  // namespace q7plugin

using namespace q7plugin;

int32_t PA_GetPictureField(int16_t table, int16_t field, void* buffer, PA_PictureInfo* info) {
    Block b;
    b.table = table;
    b.field = field;
    // On error neither the buffer nor the information is written, and the error stays readable as
    // the last error.
    if (Send(kReqGetFieldValue, b) != 0) return 0;
    // The field's handle stays the engine's.
    return ToUserPicture(b.handleValue, buffer, info);
}

PA_Handle PA_GetPictureHandleField(int16_t table, int16_t field, PA_PictureInfo* info) {
    Block b;
    b.table = table;
    b.field = field;
    Send(kReqGetFieldValue, b);
    // Kept aside because the handle calls inside GetPictureInfo may replace the last error; it is
    // stored again once they are done.
    const int16_t error = b.error;
    // Passing 0 on error makes GetPictureInfo zero the information instead of reading a handle
    // that was not answered.
    GetPictureInfo(error == 0 ? b.handleValue : 0, info);
    SetLastError(error);
    return error == 0 ? b.handleValue : 0;
}

void PA_SetPictureField(int16_t table, int16_t field, const void* bytes, int32_t length, PA_PictureInfo info) {
    Block b;
    b.table = table;
    b.field = field;
    b.handleKind = kPlainHandleKind;
    b.handleValue = FromUserPicture(bytes, length, info);
    Send(kReqSetFieldValue, b);
}

// The caller's handle itself is enlarged by the record and sent, with no copy made.
void PA_SetPictureHandleField(int16_t table, int16_t field, PA_Handle handle, PA_PictureInfo info) {
    Block b;
    b.table = table;
    b.field = field;
    b.handleKind = kPlainHandleKind;
    b.handleValue = FromUserPictureHandle(handle, info);
    Send(kReqSetFieldValue, b);
}

PA_Handle PA_PictureToEMF(const void* bytes, int32_t length) {
    return ConvertedPicture(bytes, length, kFourCharEMF, 0, true);
}

PA_Handle PA_PictureToGIF(const void* bytes, int32_t length) {
    return ConvertedPicture(bytes, length, kFourCharGIF, 0, true);
}

// The target is fixed here and the caller's format travels beside it, while the EMF and GIF
// conversions send format 0.
PA_Handle PA_ConvertPicture(const void* bytes, int32_t length, uint32_t format) {
    return ConvertedPicture(bytes, length, kFourCharQTIM, int32_t(format), false);
}

// The engine accepts the request and does nothing: 0.
int32_t PA_PictureEditor(const char* title, const void* bytes, int32_t length) {
    Block b;
    StringToEngine(title, b.name);
    b.handle = CopyIntoHandle(bytes, length);
    b.param4 = kFourCharPICT;
    Send(kReqPictureEditor, b);
    // The copy is the library's: nothing else frees it.
    if (b.handle != 0) PA_DisposeHandle(b.handle);
    // Cleared last, so that neither the request nor the freeing leaves an error behind.
    SetLastError(0);
    return b.param1;
}

// The handle is the caller's, enlarged in place, and is not freed here.
void PA_DialQ7SetPictureHandle(int32_t dialog, const char* object, PA_Handle handle, PA_PictureInfo info) {
    Block b;
    b.param1 = dialog;
    PutObjectName(b, object);
    b.handle = FromUserPictureHandle(handle, info);
    Send(kReqDialogSetPictureHandle, b);
    SetLastError(0);
}

void PA_DialQ7SetArrayPictureHandle(int32_t dialog, const char* object, PA_Handle handle, PA_PictureInfo info,
                                    int32_t element) {
    Block b;
    b.param1 = dialog;
    PutObjectName(b, object);
    b.handle = FromUserPictureHandle(handle, info);
    b.param2 = element;
    Send(kReqDialogSetArrayPicture, b);
    SetLastError(0);
}

void PA_DialQ7SetArrayPicture(int32_t dialog, const char* object, const void* bytes, int32_t length,
                              PA_PictureInfo info, int32_t element) {
    Block b;
    b.param1 = dialog;
    PutObjectName(b, object);
    b.handle = FromUserPicture(bytes, length, info);
    b.param2 = element;
    Send(kReqDialogSetArrayPicture, b);
    SetLastError(0);
    // This handle was made here from the caller's bytes, so it is freed here, but only after the
    // request that uses it. The variant taking a handle leaves the caller's alone.
    if (b.handle != 0) PA_DisposeHandle(b.handle);
}

void PA_DialQ7NewArrayPicture(int32_t dialog, const char* object) {
    Block b;
    b.param1 = dialog;
    PutObjectName(b, object);
    Send(kReqDialogNewArrayPicture, b);
    SetLastError(0);
}

void PA_DialQ7SetArrayPictureFromResources(int32_t dialog, const char* object, int32_t a, int32_t b2) {
    Block b;
    b.param1 = dialog;
    PutObjectName(b, object);
    // The handle field carries a plain number in this request, so nothing is freed afterwards.
    b.handle = uint32_t(a);
    b.param2 = b2;
    Send(kReqDialogSetArrayPictureFromResources, b);
    SetLastError(0);
}
