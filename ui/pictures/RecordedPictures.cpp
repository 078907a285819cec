// Recorded metafiles as picture values (see RecordedPictures.h).
#include "ui/pictures/RecordedPictures.h"

#include "platform/gdi/Gdi.h"
#include "platform/toolbox/Memory.h"
#include "ui/graphics/VIcon.h"
#include "ui/graphics/VPainterKinds.h"
#include "ui/pictures/VImageData.h"
#include "ui/pictures/VPicture.h"

// Turns a finished recording into picture values. MakePicture draws an icon into a recorder,
// StopRecordingAsPicture gets the data from StopRecordingAsEmf, and a VPicture is built on it; a
// step that yields nothing passes null up to the caller.
VEmfData* StopRecordingAsEmf(VPictureRecorder& recorder) {
    const gdi::HENHMETAFILE metafile = recorder.StopRecording();
    if (!metafile) return nullptr;
    // The picture holds the metafile's bits; the metafile object goes.
    const uint32_t length = gdi::GetEnhMetaFileBits(metafile, 0, nullptr);
    Handle bits = length > 0 ? mac::NewHandle(int32_t(length)) : 0;
    if (bits && gdi::GetEnhMetaFileBits(metafile, length, mac::HandleData(bits)) != length) {
        mac::DisposeHandle(bits);
        bits = 0;
    }
    // Deleted only once the bits are copied, and also when the copy failed, since the stopped
    // recording left the metafile to this function.
    gdi::DeleteEnhMetaFile(metafile);
    if (!bits) return nullptr;
    VEmfData* emf = new VEmfData(bits, true);
    if (!emf) mac::DisposeHandle(bits);
    return emf;
}

VPicture* StopRecordingAsPicture(VPictureRecorder& recorder) {
    VEmfData* emf = StopRecordingAsEmf(recorder);
    if (!emf) return nullptr;
    VPicture* picture = new VPicture(emf);
    if (!picture) delete emf;
    return picture;
}

VPicture* VIcon::MakePicture(gdi::COLORREF background) {
    const int32_t width = GetWidth(), height = GetHeight();
    VPictureRecorder recorder(0, 0, 0, width, height, true);
    if (!recorder.IsRecording() || !recorder.GetDC()) return nullptr;
    const int32_t x = GetX(), y = GetY();
    // The recording starts at 0, 0, so the icon is moved there while it is drawn and put back
    // afterwards. The early return above comes before the move.
    SetPosition(0, 0);
    recorder.SetBackColor(background);
    recorder.EraseRect(0, 0, width, height);
    recorder.DrawIcon(*this, kIconNormal);
    SetPosition(x, y);
    return StopRecordingAsPicture(recorder);
}
