// The database preference stream (see DatabasePrefStream.h).
#include "database/open/DatabasePrefStream.h"

#include "engine/core/ResourceValues.h"
#include "toolbox/system/memory/VMemoryMgr.h"

namespace {

// Keeps a memory stream in the settings store as a length resource and a bytes resource.
// OpenReading fills the block from the two resources before the base class opens it; CloseWriting
// lets the base class finish first and then stores the block. The block is locked just while its
// bytes are copied.
constexpr int16_t kLengthId = 1;
constexpr int16_t kBytesId = 2;
constexpr int16_t kStoreFailed = -1;

}  // namespace

VDatabasePrefStream::VDatabasePrefStream(mac::ResType type) : VHandleStream(nullptr), fType(type) {}

VDatabasePrefStream::~VDatabasePrefStream() = default;

int16_t VDatabasePrefStream::OpenReading() {
    int32_t length = 0;
    // A length that cannot be read counts as 0, so a setting that was never saved opens as an
    // empty stream.
    if (ReadResourceBytes(fType, kLengthId, &length, sizeof length, false) != 0) length = 0;
    if (length < 0) return kStoreFailed;
    if (length > 0) {
        VMemoryMgr* mgr = DefaultMemoryMgr();
        if (fBlock == 0 || !mgr->SetBlockSize(fBlock, uint32_t(length))) return kStoreFailed;
        void* bytes = mgr->LockBlock(fBlock);
        const int16_t read = ReadResourceBytes(fType, kBytesId, bytes, length, false);
        mgr->UnlockBlock(fBlock);
        if (read != 0) return kStoreFailed;
    } else if (fBlock != 0) {
        // Bytes left in the block by earlier use must not show up as loaded data.
        DefaultMemoryMgr()->SetBlockSize(fBlock, 0);
    }
    return VHandleStream::OpenReading();
}

int16_t VDatabasePrefStream::CloseWriting(bool setSize) {
    // Only the bytes written count, never the block's slack.
    const int32_t length = int32_t(fSize);
    if (const int16_t err = VHandleStream::CloseWriting(setSize); err != 0) return err;
    VMemoryMgr* mgr = DefaultMemoryMgr();
    if (WriteResourceBytes(fType, kLengthId, &length, sizeof length, false) != 0) return kStoreFailed;
    const void* bytes = length > 0 ? mgr->LockBlock(fBlock) : nullptr;
    const int16_t written = WriteResourceBytes(fType, kBytesId, bytes, length, false);
    if (length > 0) mgr->UnlockBlock(fBlock);
    return written != 0 ? kStoreFailed : int16_t(0);
}
