// The open and save dialog filters read from a resource file's 'FGET' and
// 'FPUT' resources. The filters and the readers of the resource images are
// with the files (toolbox/files/VFileFilter.h); the resource files sit
// above them.
#include "toolbox/files/VFileFilter.h"

#include "platform/toolbox/FourCharCode.h"
#include "toolbox/resources/VResourceFile.h"

namespace {

constexpr uint32_t kResTypeGetFile = mac::FourCharCode("FGET");
constexpr uint32_t kResTypePutFile = mac::FourCharCode("FPUT");

bool ReadResource(VResourceFile& file, uint32_t type, int16_t id,
                  void (*read)(VFileDialogFilter&, const uint8_t*, int32_t, int32_t, LangLongArray*),
                  VFileDialogFilter& filter, LangLongArray* registered) {
    bool isCopy = false;
    ResHandle h = file.GetByID(type, id, &isCopy);
    if (h == kNoResHandle) return false;
    uint32_t size = file.GetSize(h);
    const auto* data = static_cast<const uint8_t*>(file.Lock(h));
    if (data) {
        read(filter, data, int32_t(size > 0x7FFFFFFF ? 0x7FFFFFFF : size), file.GetCharSet(), registered);
        file.Unlock(h);
    }
    file.Release(h);
    return data != nullptr;
}

void ReadPutAdapter(VFileDialogFilter& filter, const uint8_t* data, int32_t size, int32_t charset, LangLongArray*) {
    ReadPutFileResource(filter, data, size, charset);
}

}  // namespace

VGetFileDialogFilter::VGetFileDialogFilter(VResourceFile& file, int16_t id) : fRegistered(NewLangLongArray()) {
    ReadResource(file, kResTypeGetFile, id, ReadGetFileResource, *this, fRegistered.get());
}

VPutFileDialogFilter::VPutFileDialogFilter(VResourceFile& file, int16_t id) : fRegistered(NewLangLongArray()) {
    ReadResource(file, kResTypePutFile, id, ReadPutAdapter, *this, fRegistered.get());
}
