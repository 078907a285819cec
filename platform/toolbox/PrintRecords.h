// The toolbox layer's print record: the 120-byte record of a print job's
// settings, laid out as the classic print record (big sections in order:
// version, printer information, paper rectangle, style, printer
// information for the port, extended information, job, 19 private words),
// held in a handle. The layer attaches nothing to a record here, so its
// fix-up after a copy and its release have nothing to do beyond checking
// the handle.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/toolbox/Memory.h"
#include "platform/toolbox/QuickDrawText.h"

namespace mac {

#pragma pack(push, 2)
struct PrintInfo {
    int16_t device;
    int16_t verticalResolution;
    int16_t horizontalResolution;
    Rect page;
};
struct PrintStyle {
    int16_t device;
    int16_t pageHeight;
    int16_t pageWidth;
    uint8_t port;
    uint8_t feed;
};
struct PrintExtendedInfo {
    int16_t rowBytes;
    int16_t bandVertical;
    int16_t bandHorizontal;
    int16_t deviceBytes;
    int16_t bands;
    uint8_t patternScale;
    uint8_t underlineThickness;
    uint8_t underlineOffset;
    uint8_t underlineShadow;
    uint8_t scanDirection;
    uint8_t extra;
};
struct PrintJob {
    int16_t firstPage;
    int16_t lastPage;
    int16_t copies;
    uint8_t documentLoop;
    uint8_t fromUser;
    uint32_t idleProcedure;  // a procedure token, 32 bits as in the stored record
    uint32_t fileName;
    int16_t fileVolume;
    uint8_t fileVersion;
    uint8_t jobExtra;
};
struct PrintRecord {
    int16_t version;
    PrintInfo info;
    Rect paper;
    PrintStyle style;
    PrintInfo infoForPort;
    PrintExtendedInfo extendedInfo;
    PrintJob job;
    int16_t privateWords[19];
};
#pragma pack(pop)

static_assert(sizeof(PrintInfo) == 14 && sizeof(PrintStyle) == 8 && sizeof(PrintExtendedInfo) == 16);
static_assert(sizeof(PrintJob) == 20 && offsetof(PrintJob, idleProcedure) == 8);
static_assert(sizeof(PrintRecord) == 120);
static_assert(offsetof(PrintRecord, info) + offsetof(PrintInfo, page) == 8);
static_assert(offsetof(PrintRecord, paper) == 16 && offsetof(PrintRecord, style) == 24);
static_assert(offsetof(PrintRecord, job) + offsetof(PrintJob, idleProcedure) == 70);

inline constexpr int32_t kPrintRecordSize = int32_t(sizeof(PrintRecord));

// Called on the source after its handle was copied; the copy stays independent.
void FixUpPrintRecordAfterCopy(Handle record);
// Called before a print record's handle is freed.
void ReleasePrintRecord(Handle record);

}  // namespace mac
