// The segment stream of the archive: 'VFSC' segment files of a fixed size.
#include "toolbox/streams/archive/VFileStreamCutter.h"

#include <cstdio>
#include <new>

#include "platform/toolbox/SystemLayer.h"
#include "toolbox/files/VFolder.h"
#include "toolbox/streams/archive/ArchiveFilterModes.h"
#include "toolbox/system/hooks/SystemServiceHooks.h"

namespace {

using namespace archive_modes;

VMissingSegmentHook gMissingSegmentHook = nullptr;

// A segment's bytes are sent on to the disk in stretches of this size as
// they are written, so that the disk writes while the archive is still
// being made and the sync at its close has little left to wait for.
constexpr int64_t kWriteOutStretch = 8 << 20;

// The id goes into each segment's header, so that segments of two archives are told apart when
// they are read. With draws of 0x1234 and then 0xABCD the id is 0x1234ABCD.
uint32_t DrawArchiveId() {
    // Two 16-bit draws: the system's generator answers within a 16-bit span.
    const auto random = GetSystemServiceHooks().random;
    // The mask keeps a draw within its half of the id: an answer of 65536 would become 0 instead
    // of spilling into the upper half. The cast to uint16_t stops a negative answer of mac::Random
    // from being sign-extended.
    auto draw = [random]() -> uint32_t {
        return uint32_t(random ? random(0, 65536) : uint16_t(mac::Random())) & 0xFFFF;
    };
    // Drawn in a statement of its own, because the operands of | have no fixed order of evaluation
    // and the two draws could otherwise change places.
    uint32_t high = draw();
    return high << 16 | draw();
}

// Removes the first ".part001" of the text, searched in its lower-case form.
void RemoveFirstSegmentMarker(VString& text) {
    VText lower;
    lower.CopyFrom(text);
    lower.ToLowerCase(false);
    VText marker;
    marker.AppendCString(".part001", kCharSetMac);
    // Positions count from 1, so 0 or less means not found and leaves the text alone. The position
    // comes from the lowered copy but is used on the text itself, which relies on both having the
    // same length.
    int32_t at = lower.Find(marker, 1, true);
    if (at > 0) text.Remove(at, marker.GetLength());
}

}  // namespace

void VFileStreamCutter::SetMissingSegmentHook(VMissingSegmentHook hook) { gMissingSegmentHook = hook; }
VMissingSegmentHook VFileStreamCutter::GetMissingSegmentHook() { return gMissingSegmentHook; }

// Taken as unsigned, a negative size is at least 0x80000000 and so ends up as 2 GiB, like 0. A
// size of 12 becomes 13: with at least one byte of room after the header, the loop in DoPutData
// gets on with each segment. Without a file the base path stays empty, and both opens answer
// kStreamErrMissing.
VFileStreamCutter::VFileStreamCutter(VFile* archiveFile, int32_t segmentSize) : fCurrentFile(archiveFile) {
    uint32_t size = uint32_t(segmentSize);
    if (segmentSize == 0 || size > kDefaultSegmentSize) size = kDefaultSegmentSize;
    if (size <= kSegmentHeaderSize) size = kSegmentHeaderSize + 1;
    fSegmentSize = size;
    fArchiveId = DrawArchiveId();
    if (!archiveFile) return;
    archiveFile->GetFullPath(fFirstPath);
    archiveFile->GetExtension(fExtension);
    fBasePath.CopyFrom(fFirstPath);
    // Base path and base name are kept without the extension, because GetSegmentName puts the
    // segment marker between the two.
    if (!fExtension.IsEmpty() && fBasePath.EndsWith(fExtension, true))
        fBasePath.SubString(1, fBasePath.GetLength() - fExtension.GetLength());
    archiveFile->GetPathPart(fBaseName);
    if (!fExtension.IsEmpty() && fBaseName.EndsWith(fExtension, true))
        fBaseName.SubString(1, fBaseName.GetLength() - fExtension.GetLength());
}

VFileStreamCutter::~VFileStreamCutter() {
    // The segment stream was built on the current file, so it goes before the file does.
    delete fSegmentStream;
    DropCurrentFile();
}

// Deletes the file only if this stream made it; the archive file handed to the constructor stays
// with its owner. Clearing the flag along with the pointer keeps a later call from deleting
// anything twice.
void VFileStreamCutter::DropCurrentFile() {
    if (fOwnsCurrentFile) delete fCurrentFile;
    fOwnsCurrentFile = false;
    fCurrentFile = nullptr;
}

void VFileStreamCutter::GetFirstPath(VString& out) const { out.CopyFrom(fFirstPath); }

// Tells whether an open continues the stream. Both closes note the path of the file they stopped
// in, and the opens pair this answer with fLastMode, so that only a reopening in the same
// direction picks up the old position.
bool VFileStreamCutter::CurrentIsClosedFile() const {
    if (!fCurrentFile || fClosedPath.IsEmpty()) return false;
    VText path;
    fCurrentFile->GetFullPath(path);
    return path.CompareStrings(fClosedPath, true) == 0;
}

// Must run before the segment stream is deleted, since its error stack goes with it. Without a
// segment stream it does nothing.
void VFileStreamCutter::CopySegmentError() {
    if (!fSegmentStream) return;
    if (VFileError* e = fSegmentStream->GetErrorStack().GetLastError()) fErrors.PushCopy(*e);
}

int16_t VFileStreamCutter::GetSegmentName(VString& out, bool nameOnly) {
    if (fNamingHook) {
        int16_t err = fNamingHook(fBasePath, fBaseName, fExtension, out, int32_t(fSegmentNumber), nameOnly);
        RecordError(err);
        return err;
    }
    // For segment 1 the full path is the archive's plain name, and only the bare name carries the
    // marker. With the base "/a/Set" and the extension ".arc", segment 1 is "/a/Set.arc", its name
    // once split is "Set.part001.arc", and segment 2 is "/a/Set.part002.arc". Numbers above 999
    // simply take more digits.
    if (fSegmentNumber == 1) {
        out.CopyFrom(nameOnly ? fBaseName : fBasePath);
        if (nameOnly) out.AppendCString(".part001", kCharSetMac);
    } else {
        char suffix[24];
        std::snprintf(suffix, sizeof suffix, ".part%03u", unsigned(fSegmentNumber));
        out.CopyFrom(fBasePath);
        out.AppendCString(suffix, kCharSetMac);
    }
    out.AppendString(fExtension);
    return kStreamNoErr;
}

// ---- opening and closing

int16_t VFileStreamCutter::OpenWriting() {
    if (fMode != kModeClosed) return kStreamErrAlreadyOpen;
    if (fBasePath.IsEmpty()) return kStreamErrMissing;
    if (!fCurrentFile) return kStreamErrMemory;
    // When continuing, the file must not be created anew, as that would lose what the earlier
    // filter chain wrote. The new stream is moved to the end of the file instead, and
    // fSegmentPosition and fSegmentNumber still hold from before the close, so no second header is
    // written in mid-segment.
    const bool continuing = CurrentIsClosedFile() && fLastMode == kModeWriting;
    if (!continuing) {
        if (fCreator != 0) fCurrentFile->SetCreator(fCreator);
        if (fFileType != 0) fCurrentFile->SetType(fFileType);
        int16_t err = fCurrentFile->Create(true);
        if (err != kFileNoErr) return err;
        fCurrentFile->Close(false);
    }
    auto* stream = new (std::nothrow) VFileStream(fCurrentFile, false);
    if (!stream) return kStreamErrMemory;
    int16_t err = stream->OpenWriting();
    if (err == kStreamNoErr && continuing) err = stream->SetPos64(stream->GetSize64());
    if (err != kStreamNoErr) {
        stream->CloseWriting(false);
        delete stream;
        return err;
    }
    delete fSegmentStream;
    fSegmentStream = stream;
    fError = kStreamNoErr;
    fMode = kModeWriting;
    return kStreamNoErr;
}

// Replaces the segment stream only after the new one has opened, so a failure leaves the member as
// it was. The caller sets the position: OpenReading may resume, while NextSegmentForReading starts
// at the header.
int16_t VFileStreamCutter::OpenSegmentForReading() {
    auto* stream = new (std::nothrow) VFileStream(fCurrentFile, false);
    if (!stream) return kStreamErrMemory;
    int16_t err = stream->OpenReading();
    if (err != kStreamNoErr) {
        delete stream;
        return err;
    }
    delete fSegmentStream;
    fSegmentStream = stream;
    return kStreamNoErr;
}

int16_t VFileStreamCutter::OpenReading() {
    if (fMode != kModeClosed) return kStreamErrAlreadyOpen;
    if (fBasePath.IsEmpty()) return kStreamErrMissing;
    if (!fCurrentFile) return kStreamErrMemory;
    if (!fCurrentFile->Resolve()) return kStreamErrMissing;
    int16_t err = OpenSegmentForReading();
    if (err != kStreamNoErr) return err;
    if (CurrentIsClosedFile() && fLastMode == kModeReading) {
        // The position is that within the segment file, header included. fSegmentPosition has kept
        // its value through the close, so DoGetData does not take the bytes here for a header.
        err = fSegmentStream->SetPos64(fResumePosition);
        if (err != kStreamNoErr) {
            fSegmentStream->CloseReading();
            delete fSegmentStream;
            fSegmentStream = nullptr;
            return err;
        }
    }
    fError = kStreamNoErr;
    fMode = kModeReading;
    if (fNamingHook) {
        VText unused;
        RecordError(fNamingHook(fBasePath, fBaseName, fExtension, unused, 0, false));
    } else {
        // The first file of a split archive carries ".part001" itself. Without this step
        // "Set.part001" would lead to "Set.part001.part002" as the next segment; with it the
        // reader looks for "Set.part002". The name of an archive that was never split has no
        // marker and stays as it is.
        RemoveFirstSegmentMarker(fBasePath);
        RemoveFirstSegmentMarker(fBaseName);
    }
    return fError;
}

int16_t VFileStreamCutter::CloseWriting(bool) {
    if (fMode != kModeWriting) return NotWritingError(fMode);
    if (fCurrentFile) fCurrentFile->GetFullPath(fClosedPath);
    fLastMode = kModeWriting;
    if (fSegmentStream) {
        int16_t err = fSegmentStream->CloseWriting(true);
        // Copied here because the stream, with its own error stack, is deleted just below.
        if (err != kStreamNoErr) CopySegmentError();
        RecordError(err);
        delete fSegmentStream;
        fSegmentStream = nullptr;
    }
    fMode = kModeClosed;
    // The close answers the error held so far, including one from closing the segment. From then
    // on the stream's error is kStreamErrNotOpen, until a successful open resets it.
    int16_t held = fError;
    fError = kStreamErrNotOpen;
    return held;
}

int16_t VFileStreamCutter::CloseReading() {
    if (fMode != kModeReading) return NotReadingError(fMode);
    if (fCurrentFile) fCurrentFile->GetFullPath(fClosedPath);
    fLastMode = kModeReading;
    if (fSegmentStream) {
        // Must be read before the segment stream is closed and deleted; the next OpenReading goes
        // back to it if the file is still the same.
        fResumePosition = fSegmentStream->GetPos64();
        RecordError(fSegmentStream->CloseReading());
        delete fSegmentStream;
        fSegmentStream = nullptr;
    }
    fMode = kModeClosed;
    int16_t held = fError;
    fError = kStreamErrNotOpen;
    return held;
}

// ---- writing

// Whole pages only, so that none goes out twice as the next bytes fill it.
// Only a failed sync at the close makes the archive fail.
void VFileStreamCutter::WriteOutWhatIsWritten() {
    constexpr int64_t kPage = 4096;
    // Rounds down to a whole page: at 8,392,000 bytes this gives 8,388,608, which is a full
    // stretch, while at 8,388,600 it gives 8,384,512 and nothing is sent yet. Without a file the
    // -1 keeps the difference below zero, so the return comes before the pointer is used.
    const int64_t inFile = fCurrentFile ? fCurrentFile->GetPosition() & ~(kPage - 1) : -1;
    if (inFile - fWrittenOut < kWriteOutStretch) return;
    fCurrentFile->StartWritingOut(fWrittenOut, inFile - fWrittenOut);
    fWrittenOut = inFile;
}

// Called when segment 1 is full and closed, while fSegmentNumber is still 1 and fCurrentFile is
// still that file; NextSegmentForWriting changes both. An archive that never fills its first
// segment therefore keeps the name its owner gave it.
int16_t VFileStreamCutter::RenameFirstSegment() {
    VText name;
    int16_t err = GetSegmentName(name, true);
    if (err != kStreamNoErr) return err;
    VFolder* folder = fCurrentFile->GetParentFolder();
    if (!folder) return kStreamErrMemory;
    VText target;
    folder->GetFullPath(target);
    delete folder;
    if (target.IsEmpty() || target.GetUniCharAt(target.GetLength()) != kPathSeparator)
        target.AppendUniChar(kPathSeparator);
    target.AppendString(name);
    // A file that already has the split name, such as one left by an earlier archive, is deleted
    // to make way for the rename.
    VFile existing(target);
    if (existing.Resolve()) {
        err = existing.Delete();
        if (err != kFileNoErr) return err;
    }
    err = fCurrentFile->Rename(name);
    if (err != kFileNoErr) return err;
    // GetFirstPath must answer the new name from here on.
    fCurrentFile->GetFullPath(fFirstPath);
    return kStreamNoErr;
}

int16_t VFileStreamCutter::NextSegmentForWriting() {
    DropCurrentFile();
    delete fSegmentStream;
    fSegmentStream = nullptr;
    ++fSegmentNumber;
    VText path;
    int16_t err = GetSegmentName(path, false);
    if (err != kStreamNoErr) return err;
    auto* file = new (std::nothrow) VFile(path);
    if (!file) return kStreamErrMemory;
    fCurrentFile = file;
    fOwnsCurrentFile = true;
    if (fCreator != 0) file->SetCreator(fCreator);
    if (fFileType != 0) file->SetType(fFileType);
    err = file->Create(true);
    if (err != kFileNoErr) {
        // The stream stops writing where the last segment ended.
        --fSegmentNumber;
        return err;
    }
    file->Close(false);
    auto* stream = new (std::nothrow) VFileStream(file, false);
    if (!stream) return kStreamErrMemory;
    fSegmentStream = stream;
    // A position of 0 is what makes DoPutData write a header before the next data. The mark of
    // what was sent to the disk starts over too, as it counts within one file.
    fSegmentPosition = 0;
    fWrittenOut = 0;
    return stream->OpenWriting();
}

// Cuts the data at segment borders. With segments of 100 bytes, each has 88 left after its header,
// so 200 bytes on a new stream go out as 88, 88 and 24, and the third segment then stands at 36. A
// negative count or a null pointer counts as no data.
int16_t VFileStreamCutter::DoPutData(const void* p, int32_t count) {
    if (fMode == kModeReading) return kStreamErrNotWriting;
    if (fMode != kModeWriting) return kStreamErrNotOpen;
    if (fError != kStreamNoErr) return fError;
    auto* src = static_cast<const uint8_t*>(p);
    uint32_t left = count > 0 && src ? uint32_t(count) : 0;
    while (left > 0 && fError == kStreamNoErr) {
        if (!fSegmentStream) {
            RecordError(kStreamErrNotOpen);
            break;
        }
        // The header is written with the first data and not at the open, so a continued segment,
        // whose position is past 0, gets none.
        if (fSegmentPosition == 0) {
            fSegmentStream->PutLong(kSegmentTag);
            fSegmentStream->PutLong(int32_t(fArchiveId));
            fSegmentStream->PutLong(int32_t(fSegmentNumber));
            fSegmentPosition = kSegmentHeaderSize;
            RecordError(fSegmentStream->GetError());
            if (fError != kStreamNoErr) break;
        }
        // At most 2 GiB less the 12 bytes of the header, which still fits the signed count that
        // PutData takes.
        const uint32_t room = fSegmentSize - fSegmentPosition;
        if (left < room) {
            RecordError(fSegmentStream->PutData(src, int32_t(left)));
            fSegmentPosition += left;
            WriteOutWhatIsWritten();
            break;
        }
        RecordError(fSegmentStream->PutData(src, int32_t(room)));
        src += room;
        left -= room;
        if (fError != kStreamNoErr) break;
        // The segment is full: close it and go on in the next one.
        int16_t err = fSegmentStream->CloseWriting(true);
        if (err != kStreamNoErr) {
            RecordError(err);
            break;
        }
        // The order matters: the file is closed before it is renamed, and renamed before the
        // stream moves on and lets go of it.
        if (fSegmentNumber == 1) {
            err = RenameFirstSegment();
            if (err != kStreamNoErr) {
                RecordError(err);
                break;
            }
        }
        RecordError(NextSegmentForWriting());
    }
    if (fError != kStreamNoErr) CopySegmentError();
    return fError;
}

// ---- reading

int16_t VFileStreamCutter::ReadHeader() {
    int32_t tag = fSegmentStream->GetLong();
    if (fSegmentStream->GetError() == kStreamNoErr && tag == kSegmentTagReversed) {
        fSegmentStream->SetByteOrder(-2, -3);
        tag = kSegmentTag;
    }
    const uint32_t id = uint32_t(fSegmentStream->GetLong());
    const uint32_t number = uint32_t(fSegmentStream->GetLong());
    if (fSegmentStream->GetError() != kStreamNoErr) return fSegmentStream->GetError();
    // Segment 1 sets the id that later segments must match, in place of the one drawn in the
    // constructor. A segment of another archive, or one with the wrong number, is damage, and that
    // holds for a file the user located as well.
    if (fSegmentNumber == 1 && tag == kSegmentTag) fArchiveId = id;
    if (tag != kSegmentTag || id != fArchiveId || number != fSegmentNumber) return kStreamErrDamaged;
    fSegmentPosition = kSegmentHeaderSize;
    return kStreamNoErr;
}

int16_t VFileStreamCutter::NextSegmentForReading() {
    fSegmentStream->CloseReading();
    delete fSegmentStream;
    fSegmentStream = nullptr;
    DropCurrentFile();
    ++fSegmentNumber;
    fSegmentPosition = 0;
    VText path;
    int16_t err = GetSegmentName(path, false);
    if (err != kStreamNoErr) return err;
    auto* file = new (std::nothrow) VFile(path);
    if (!file) return kStreamErrMemory;
    fCurrentFile = file;
    fOwnsCurrentFile = true;
    if (!file->Resolve()) {
        VText name;
        file->GetFileName(name);
        VText chosen;
        // Cancelling, an empty answer or no hook ends the read with kStreamErrMissing. The chosen
        // file stands in for this one segment; the name of the next is again built from the base
        // path.
        if (!gMissingSegmentHook || !gMissingSegmentHook(name, chosen) || chosen.IsEmpty()) return kStreamErrMissing;
        auto* located = new (std::nothrow) VFile(chosen);
        if (!located) return kStreamErrMemory;
        DropCurrentFile();
        fCurrentFile = located;
        fOwnsCurrentFile = true;
        if (!located->Resolve()) return kStreamErrMissing;
    }
    return OpenSegmentForReading();
}

int16_t VFileStreamCutter::DoGetData(void* p, int32_t* count) {
    // The count is both the wish and the answer. It is set to 0 at once, so that the early returns
    // report no bytes read.
    const int32_t want0 = count && *count > 0 ? *count : 0;
    if (count) *count = 0;
    if (fMode != kModeReading) return NotReadingError(fMode);
    if (!p || !count) return fError;
    auto* dst = static_cast<uint8_t*>(p);
    uint32_t want = uint32_t(want0);
    uint32_t done = 0;
    while (want > 0 && fError == kStreamNoErr) {
        if (!fSegmentStream) {
            RecordError(kStreamErrNotOpen);
            break;
        }
        if (fSegmentPosition == 0) {
            RecordError(ReadHeader());
            if (fError != kStreamNoErr) break;
        }
        // The reader does not know the segment size the archive was written with: a segment ends
        // where its file ends. A file of 100 bytes, read up to its header, has 88 available, so a
        // wish for 200 takes 88 and goes on in the next segment.
        const int64_t size = fSegmentStream->GetSize64();
        const int64_t available = size > int64_t(fSegmentPosition) ? size - fSegmentPosition : 0;
        const uint32_t n = available >= int64_t(want) ? want : uint32_t(available);
        int32_t got = int32_t(n);
        if (n > 0) RecordError(fSegmentStream->GetData(dst + done, &got));
        if (fError == kStreamNoErr && uint32_t(got) != n) RecordError(kStreamErrEndOfData);
        fSegmentPosition += uint32_t(got);
        done += uint32_t(got);
        want -= uint32_t(got);
        // Leaves before the next segment is looked for. A read that ends exactly at the end of the
        // last file must not ask for a segment that does not exist.
        if (want == 0 || fError != kStreamNoErr) break;
        RecordError(NextSegmentForReading());
    }
    *count = int32_t(done);
    return fError;
}
