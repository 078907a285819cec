// The size mode of the image conversion: the size of the image the store
// packs from the buffer.
#include "engine/records/RecordImageSize.h"

#include "engine/records/RecordStore.h"

int32_t ConvertRecordImage(Handle definitions, Handle buffer, int16_t /*table*/, int16_t mode) {
    if (mode != -1 && mode != -2) return -1;
    return PackedRecordImageSize(definitions, buffer);
}
