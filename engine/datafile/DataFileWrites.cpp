// The data file's state marker before direct writes (see DataFileWrites.h).
#include "engine/datafile/DataFileWrites.h"

#include "engine/core/DataSegmentIO.h"
#include "engine/datafile/DataFileSpace.h"
#include "platform/toolbox/ByteOrder.h"
#include "toolbox/system/memory/CheckedMemory.h"

bool IsDataFileMarkedDirty() {
    const uint16_t state = mac::LoadLE16(TheDataFile().header + kHeaderStateOffset);
    return state != kDataFileClean && state != kDataFileCleanInTransaction;
}

OSErr MarkDataFileDirty() {
    if (IsDataFileMarkedDirty()) return mac::noErr;
    uint8_t* header = TheDataFile().header;
    const uint16_t before = mac::LoadLE16(header + kHeaderStateOffset);
    const uint8_t flagBefore = header[kHeaderFlagOffset];
    const bool transaction = GetDataFileSpaceHooks().inTransaction();
    SetDataFileState(transaction ? kDataFileWritingInTransaction : kDataFileWriting, kDataFileStateFlag);
    const OSErr err = OSErr(LastToolboxError());
    if (err != mac::noErr) {
        // Not surely on disk: the next direct write tries again.
        mac::StoreLE16(header + kHeaderStateOffset, before);
        header[kHeaderFlagOffset] = flagBefore;
    }
    return err;
}
