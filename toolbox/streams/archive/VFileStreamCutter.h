// The bottom layer of the backup archive: a sequential stream that spreads
// its bytes over numbered segment files of a fixed maximum size. Each segment
// starts with a 12-byte 'VFSC' header (tag, archive id, segment number); the
// reader checks every header and finds the next segment by name. Segments are
// named "<base>.part%03d<ext>" unless the owner's naming hook decides.
//
// Closing and reopening in the same direction continues where the stream
// stopped, so an owner may write or read the archive through several filter
// chains in turn without a gap.
#pragma once

#include <cstdint>

#include "toolbox/files/VFile.h"
#include "toolbox/files/VFileStream.h"
#include "toolbox/streams/VStream.h"
#include "toolbox/strings/VUniString.h"

inline constexpr int32_t kSegmentTag = 0x56465343;          // 'VFSC'
inline constexpr int32_t kSegmentTagReversed = 0x43534656;  // 'CSFV'
inline constexpr uint32_t kSegmentHeaderSize = 12;
inline constexpr uint32_t kDefaultSegmentSize = 0x80000000u;  // 2 GiB

// Segment number 0: normalise basePath and baseName in place (remove the
// hook's own segment marker); out is unused. Segment n >= 1: out = the full
// path of segment n, or with nameOnly the bare file name that segment 1
// takes when the archive is split. The answer becomes the stream's error.
using VSegmentNamingHook = int16_t (*)(VString& basePath, VString& baseName, VString& extension, VString& out,
                                       int32_t segmentNumber, bool nameOnly);

// Asked when a segment to read is missing: segmentName is the file name
// looked for; true with chosenPath set to the file the user located, false
// when cancelled. Without a hook (headless) the answer is cancel.
using VMissingSegmentHook = bool (*)(const VString& segmentName, VString& chosenPath);

class VFileStreamCutter : public VStream {
public:
    // archiveFile stays with its owner. segmentSize 0 means 2 GiB; sizes
    // above 2 GiB are cut to it, sizes that leave no room after the header
    // are raised to header + 1.
    VFileStreamCutter(VFile* archiveFile, int32_t segmentSize);
    ~VFileStreamCutter() override;

    int16_t OpenReading() override;
    int16_t OpenWriting() override;
    int16_t CloseReading() override;
    int16_t CloseWriting(bool setSize) override;
    int16_t DoPutData(const void* p, int32_t count) override;
    int16_t DoGetData(void* p, int32_t* count) override;
    int32_t GetSize() override { return -2; }
    int32_t GetPos() override { return -2; }
    int16_t SetSize(int32_t) override { return -2; }
    int16_t SetPos(int32_t) override { return -2; }
    int16_t SetPosByOffset(int32_t) override { return -2; }
    int32_t FindByte(uint8_t) override { return 0; }
    int32_t FindWord(uint16_t) override { return 0; }
    int32_t FindLong(uint32_t) override { return 0; }

    virtual int16_t GetSegmentName(VString& out, bool nameOnly);

    void SetNamingHook(VSegmentNamingHook hook) { fNamingHook = hook; }
    void SetCreator(OSType creator) { fCreator = creator; }
    void SetFileType(OSType type) { fFileType = type; }
    // The archive's first file, under its final name once it was split.
    void GetFirstPath(VString& out) const;

    uint32_t GetArchiveId() const { return fArchiveId; }
    uint32_t GetSegmentNumber() const { return fSegmentNumber; }
    uint32_t GetSegmentSize() const { return fSegmentSize; }
    VFileErrorStack& GetErrorStack() { return fErrors; }

    // Process-wide: installed by the user interface; null restores cancel.
    static void SetMissingSegmentHook(VMissingSegmentHook hook);
    static VMissingSegmentHook GetMissingSegmentHook();

private:
    int16_t OpenSegmentForReading();
    int16_t ReadHeader();
    int16_t NextSegmentForWriting();
    int16_t NextSegmentForReading();
    int16_t RenameFirstSegment();
    void DropCurrentFile();
    void CopySegmentError();
    bool CurrentIsClosedFile() const;
    void WriteOutWhatIsWritten();

    VFile* fCurrentFile;
    // From segment 2 on the current file is this stream's own.
    bool fOwnsCurrentFile = false;
    OSType fFileType = 0;
    OSType fCreator = 0;
    VText fClosedPath;
    uint32_t fLastMode = 0;
    int64_t fResumePosition = 0;
    VFileStream* fSegmentStream = nullptr;
    VText fBasePath;
    VText fBaseName;
    VText fExtension;
    uint32_t fArchiveId = 0;
    uint32_t fSegmentNumber = 1;
    uint32_t fSegmentSize;
    uint32_t fSegmentPosition = 0;
    // The current segment's bytes before this were asked to go to the disk.
    int64_t fWrittenOut = 0;
    uint32_t fMode = 0;
    VText fFirstPath;
    VSegmentNamingHook fNamingHook = nullptr;
    VFileErrorStack fErrors;
};
