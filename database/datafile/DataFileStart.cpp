// Start-up and reset of the data file's code (see DataFileStart.h).
#include "database/datafile/DataFileStart.h"

#include "database/datafile/DataFileHeader.h"
#include "database/datafile/DataFileLink.h"
#include "database/datafile/DataSegments.h"
#include "database/datafile/NewDataFile.h"
#include "database/datafile/OpenDataFile.h"
#include "engine/core/DataSegmentIO.h"
#include "engine/datafile/SegmentCreation.h"

namespace datafile {

void StartDataFile() {
    InstallDataSegmentLayer();
    // The hooks in force are copied, changed in one field and set again, so the other hooks keep
    // what was installed before.
    DataFileHooks hooks = GetDataFileHooks();
    hooks.convertBlock = ConvertDataFileBlock;
    SetDataFileHooks(hooks);
}

void ResetDataFile() {
    ResetOpenDataFile();
    ResetNewDataFile();
    ResetDataLink();
    // Puts the segment hooks back and frees the open file's tables; the allocator's layer is reset
    // separately.
    ResetDataSegments();
    ResetDataSegmentLayer();
}

}  // namespace datafile
