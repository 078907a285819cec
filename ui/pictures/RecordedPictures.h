// What a picture recorder's metafile becomes as a picture value: its bits
// in a VEmfData, or a picture shape holding that.
#pragma once

class VEmfData;
class VPicture;
class VPictureRecorder;

// Ends the recording; null when there is no metafile or no memory.
VEmfData* StopRecordingAsEmf(VPictureRecorder& recorder);
VPicture* StopRecordingAsPicture(VPictureRecorder& recorder);
