// The size mode of the image conversion, from the packed sizes of the
// buffer's fields.
#include "engine/records/RecordImageSize.h"

#include <algorithm>
#include <cstring>

#include "engine/records/RecordBuffers.h"
#include "engine/records/TableDefinition.h"

namespace {

int32_t PackedBufferImageSize(Handle buffer, int32_t depth) {
    if (!buffer || depth > kMaxSubrecordDepth || mac::GetHandleSize(buffer) < kRecordHeaderSize) return 0;
    RecordBufferHeader h;
    std::memcpy(&h, mac::HandleData(buffer), sizeof h);
    const int32_t fields = std::max<int32_t>(h.fieldCount, 0);
    int32_t size = kImageHeaderSize + kImageEntrySize * fields + std::max<int32_t>(h.dataSize, 0);
    const int32_t held = h.entries ? RecordBlockSize(h.entries) / int32_t(sizeof(RecordFieldEntry)) : 0;
    for (int32_t f = 0; f < std::min(fields, held); ++f) {
        RecordFieldEntry e;
        std::memcpy(&e, mac::HandleData(h.entries) + f * int32_t(sizeof e), sizeof e);
        const auto type = FieldType(e.type);
        if (type == FieldType::text || type == FieldType::picture || type == FieldType::blob) {
            if (e.outOfLine && e.handle) size += 4 + RecordBlockSize(e.handle);
        } else if (type == FieldType::subtable) {
            for (Handle sub = e.handle; sub;) {
                size += PackedBufferImageSize(sub, depth + 1);
                RecordBufferHeader sh;
                std::memcpy(&sh, mac::HandleData(sub), sizeof sh);
                sub = sh.next;
            }
            size += 2;
        }
    }
    return size;
}

}  // namespace

int32_t ConvertRecordImage(Handle /*definitions*/, Handle buffer, int16_t /*table*/, int16_t mode) {
    if (mode != -1 && mode != -2) return -1;
    return PackedBufferImageSize(buffer, 0);
}
