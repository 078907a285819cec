// The data file's state marker before direct writes (see DataFileWrites.h).
#include "engine/datafile/DataFileWrites.h"

#include "engine/core/DataSegmentIO.h"
#include "engine/datafile/DataFileSpace.h"
#include "platform/toolbox/ByteOrder.h"
#include "toolbox/system/memory/CheckedMemory.h"

bool IsDataFileMarkedDirty() {
    const uint8_t state = TheDataFile().header[kHeaderStateOffset];
    return state != kDataFileClean && state != kDataFileCleanInTransaction;
}

namespace {

OSErr MarkWriting(bool guarded) {
    if (IsDataFileMarkedDirty()) return mac::noErr;
    uint8_t* header = TheDataFile().header;
    const uint8_t before = header[kHeaderStateOffset];
    const bool transaction = GetDataFileSpaceHooks().inTransaction();
    const uint16_t state = transaction ? kDataFileWritingInTransaction : kDataFileWriting;
    if (guarded)
        SetDataFileState(state, kDataFileStateFlag);
    else
        WriteDataFileStateUnguarded(state);
    const OSErr err = OSErr(LastToolboxError());
    if (err != mac::noErr) {
        // Not surely on disk: the next direct write tries again.
        header[kHeaderStateOffset] = before;
    } else {
        TheDataFile().markedWriting = true;
        TheDataFile().stateBeforeMark = before;
    }
    return err;
}

}  // namespace

OSErr MarkDataFileDirty() {
    // Asked for every direct write, marked or not: a flush since the last
    // one may have left the file marked.
    if (OSErr err = GuardDirectWrite(); err != mac::noErr) return err;
    return MarkWriting(true);
}

OSErr MarkDataFileDirtyToGrow() {
    // The guard writes the held flushes in place and begins the redo file
    // afresh, since an opening would write them over a direct write: no
    // held piece lies past the file's end, so a growth needs only the mark.
    return MarkWriting(false);
}

uint8_t ClosingStateAtOpening() {
    const DataFileContext& data = TheDataFile();
    return data.markedWriting ? data.stateBeforeMark : data.header[kHeaderStateOffset];
}

OSErr MarkDataFileClean() {
    DataFileContext& data = TheDataFile();
    if (!data.markedWriting) return mac::noErr;
    const uint8_t state = data.header[kHeaderStateOffset];
    SetDataFileState(state == kDataFileWritingInTransaction ? kDataFileCleanInTransaction : kDataFileClean,
                     kDataFileStateFlag);
    const OSErr err = OSErr(LastToolboxError());
    if (err == mac::noErr) data.markedWriting = false;
    return err;
}
