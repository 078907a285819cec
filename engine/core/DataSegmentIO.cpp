// Data segment file I/O over the toolbox layer's file calls.
#include "engine/core/DataSegmentIO.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>

#include "platform/os/Clock.h"
#include "platform/toolbox/ByteOrder.h"
#include "platform/toolbox/FileManager.h"
#include "platform/toolbox/HandleLock.h"
#include "toolbox/system/memory/CheckedMemory.h"

namespace {

// Maps data addresses to the files of the segments and moves bytes between them and memory.
// SeekDataSegment makes a segment current and sets its mark, after which WriteFileChecked writes
// there; ReadDataAt and ReadStoredData find the file from the address alone. Results are mostly
// left in the last toolbox error, which callers must test before the next call replaces it. The
// save routines ask GuardDirectWrite first and store fields in the byte order given by the
// context's native flag.
constexpr int32_t kExtendBlock = 512;
constexpr uint64_t kRetryWaitTicks = 10;

// Stores the result where LastToolboxError finds it and passes it on, so a call can be recorded
// and tested in one expression. The code is stored unsigned; readers cast it back to OSErr.
OSErr Keep(OSErr err) {
    SetLastToolboxError(uint16_t(err));
    return err;
}

bool NoSpace(int32_t, uint32_t*) { return false; }
void NoFlag(int16_t) {}
Handle NoDirectory() { return 0; }

// Turns what this layer knows of the blocks it writes.
void ConvertKnownFields(int16_t kind, uint8_t* data, int32_t size, bool) {
    // Swapping bytes is its own inverse, so the direction argument is not needed. Blocks of
    // another kind, or too short, are left as they are.
    if (kind == kConvertDataFileHeader && size >= kDataFileHeaderSize) {
        mac::SwapU16Array(data + kHeaderWorkNumberOffset, 1);
        mac::SwapU32Array(data + kHeaderDirectoryOffset, 3);
    } else if (kind == kConvertTableDirectory && size >= 2) {
        mac::SwapU16Array(data, 1);
    }
}

// Every entry is filled, which lets the callers in this code use the hooks without testing for
// null.
constexpr DataFileHooks kDefaultHooks{NoSpace, NoFlag, NoDirectory, ConvertKnownFields};
DataFileHooks gDataFileHooks = kDefaultHooks;
OSErr (*gDirectWriteGuard)() = nullptr;
bool gSegmentsFrozen = false;
DataReadOverlay gReadOverlay = nullptr;

// The transient-error wait: a busy loop on the tick counter, no yield, so
// that the position the retry restores is still ours.
void WaitBeforeRetry() {
    const uint64_t start = os::MonotonicTicks();
    while (os::MonotonicTicks() - start < kRetryWaitTicks) {
    }
}

// Segments count from 1, while the vector counts from 0. The pointer is valid only until the
// segment list changes.
SegmentEntry* SegmentAt(int32_t oneBased) {
    auto& segments = TheDataFile().segments;
    if (oneBased < 1 || size_t(oneBased) > segments.size()) return nullptr;
    return &segments[size_t(oneBased) - 1];
}

// Positions from the start; like the classic call, a position past the end
// answers eofErr and leaves the mark at the end.
OSErr SetPosition(int16_t fileRef, int64_t offset) {
    if (offset < 0) return mac::posErr;
    int64_t end = 0;
    OSErr err = mac::GetEOF(fileRef, &end);
    if (err != mac::noErr) return err;
    if (offset > end) {
        mac::SetFPos(fileRef, mac::fsFromStart, end);
        return mac::eofErr;
    }
    return mac::SetFPos(fileRef, mac::fsFromStart, offset);
}

OSErr SetPositionChecked(int64_t offset, int16_t fileRef) {
    OSErr err = SetPosition(fileRef, offset);
    DataFileContext& data = TheDataFile();
    // Only the current segment's file is extended, and only for a position less than one block
    // past its recorded size. With size 10240, offset 10500 extends the file to 10752 and is tried
    // again; offset 10752 stays eofErr.
    if (err == mac::eofErr && fileRef == data.currentDataFile && data.currentSegment != 0) {
        if (const SegmentEntry* segment = SegmentAt(data.currentSegment);
            segment != nullptr && offset < int64_t(segment->size) + kExtendBlock) {
            ExtendFile(fileRef, segment->size + kExtendBlock);
            err = SetPosition(fileRef, offset);
        }
    }
    return Keep(err);
}

using TransferCall = OSErr (*)(int16_t, int32_t*, void*);

OSErr ReadCall(int16_t fileRef, int32_t* count, void* buffer) { return mac::FSRead(fileRef, count, buffer); }
OSErr WriteCall(int16_t fileRef, int32_t* count, void* buffer) { return mac::FSWrite(fileRef, count, buffer); }

// One transfer at the current mark, issued once more after an I/O error from
// the same position.
OSErr TransferWithRetry(TransferCall call, void* buffer, int32_t count, int16_t fileRef, int64_t position) {
    int32_t moved = count;
    OSErr err = call(fileRef, &moved, buffer);
    if (err != mac::ioErr) return err;
    WaitBeforeRetry();
    // The failed call may have moved the mark part of the way, so the retry starts again from the
    // saved position with the full count.
    mac::SetFPos(fileRef, mac::fsFromStart, position);
    moved = count;
    err = call(fileRef, &moved, buffer);
    // Counts only errors that the second attempt cured; a lasting failure shows in the result
    // instead.
    if (err == mac::noErr) ++TheDataFile().ioRetryCount;
    return err;
}

OSErr TransferChecked(TransferCall call, void* buffer, int32_t count, int16_t fileRef) {
    int64_t position = 0;
    OSErr err = mac::GetFPos(fileRef, &position);
    if (err != mac::noErr) return Keep(err);
    return Keep(TransferWithRetry(call, buffer, count, fileRef, position));
}

// The low six bits of an address select the segment, the rest is a position in steps of 64 bytes.
// Address 0x1042 means segment 3 (2 + 1), byte 0x1040 = 4160, plus offset.
int64_t AddressPosition(uint32_t address, int32_t offset) { return int64_t(address & ~uint32_t(63)) + offset; }

// Native means little-endian in the file, otherwise big-endian. Storing byte by byte also frees p
// from any alignment.
void StoreOrdered32(uint8_t* p, uint32_t v, bool native) { native ? mac::StoreLE32(p, v) : mac::StoreBE32(p, v); }

void StoreOrdered16(uint8_t* p, uint16_t v, bool native) { native ? mac::StoreLE16(p, v) : mac::StoreBE16(p, v); }

void FillDescriptor(uint8_t* out, const SegmentEntry& entry, bool native) {
    StoreOrdered32(out + kDescriptorSizeOffset, uint32_t(entry.size), native);
    std::memcpy(out + kDescriptorPathOffset, entry.path, sizeof entry.path);
    StoreOrdered32(out + kDescriptorValue1Offset, uint32_t(entry.value1), native);
    StoreOrdered16(out + kDescriptorValue2Offset, uint16_t(entry.value2), native);
    StoreOrdered32(out + kDescriptorValue3Offset, uint32_t(entry.value3), native);
}

// Either value in the header means that the segment table has no place in the file yet.
bool IsUnsetAddress(uint32_t address) { return address == kUnsetDataAddress1 || address == kUnsetDataAddress2; }

}  // namespace

// constinit guarantees constant initialization, so the context can be used by any code that runs
// during start-up.
constinit DataFileContext data_file_state::gContext;

void SetDataFileHooks(const DataFileHooks& hooks) {
    // A missing entry falls back to its default instead of keeping the hook installed before.
    gDataFileHooks.allocateSpace = hooks.allocateSpace ? hooks.allocateSpace : kDefaultHooks.allocateSpace;
    gDataFileHooks.setDatabaseErrorFlag =
        hooks.setDatabaseErrorFlag ? hooks.setDatabaseErrorFlag : kDefaultHooks.setDatabaseErrorFlag;
    gDataFileHooks.tableDirectory = hooks.tableDirectory ? hooks.tableDirectory : kDefaultHooks.tableDirectory;
    gDataFileHooks.convertBlock = hooks.convertBlock ? hooks.convertBlock : kDefaultHooks.convertBlock;
}
const DataFileHooks& DefaultDataFileHooks() { return kDefaultHooks; }

const DataFileHooks& GetDataFileHooks() { return gDataFileHooks; }

void ResetDataFileHooks() { gDataFileHooks = kDefaultHooks; }

void SetDirectWriteGuard(OSErr (*guard)()) { gDirectWriteGuard = guard; }
void SetDataReadOverlay(DataReadOverlay overlay) { gReadOverlay = overlay; }
OSErr GuardDirectWrite() {
    // The frozen state wins over the installed guard, which is then not even asked.
    if (gSegmentsFrozen) return mac::fBsyErr;
    return gDirectWriteGuard != nullptr ? gDirectWriteGuard() : OSErr(mac::noErr);
}

void SetSegmentsFrozenOnDisk(bool frozen) { gSegmentsFrozen = frozen; }
bool SegmentsFrozenOnDisk() { return gSegmentsFrozen; }

void ReadFileChecked(void* buffer, int32_t count, int16_t fileRef) {
    int64_t position = 0;
    // The position must be taken before the read, which moves the mark; the overlay needs to know
    // where the bytes came from.
    const bool placed = gReadOverlay != nullptr && mac::GetFPos(fileRef, &position) == mac::noErr;
    if (TransferChecked(ReadCall, buffer, count, fileRef) != mac::noErr || !placed) return;
    const std::vector<SegmentEntry>& segments = TheDataFile().segments;
    // The caller gives only a file reference, so the segment number for the overlay is found by
    // comparing references. A file that is no segment gets no overlay.
    for (size_t i = 0; i < segments.size(); ++i)
        if (segments[i].fileRef == fileRef) gReadOverlay(int32_t(i) + 1, position, static_cast<uint8_t*>(buffer), count);
}

void WriteFileChecked(const void* buffer, int32_t count, int16_t fileRef) {
    if (count == 0) return;
    // The write call does not change the bytes; the cast only shares the retry.
    TransferChecked(WriteCall, const_cast<void*>(buffer), count, fileRef);
}

void ReadFileRaw(void* buffer, int32_t count, int16_t fileRef) {
    // One attempt, without the retry and without the overlay.
    int32_t moved = count;
    Keep(mac::FSRead(fileRef, &moved, buffer));
}

void CloseFileChecked(int16_t fileRef) { Keep(mac::FSClose(fileRef)); }

void SetFilePositionChecked(int32_t offset, int16_t fileRef) { SetPositionChecked(offset, fileRef); }

namespace {

// Reserves the bytes from end to newEnd without writing them (they read
// back as zeros and a later write into them cannot meet a full disk);
// false when the file system cannot reserve, which is remembered.
bool ReserveFileSpace(int16_t fileRef, int64_t end, int64_t newEnd, OSErr* err) {
    DataFileContext& data = TheDataFile();
    const int32_t fd = mac::GetRefNumHandle(fileRef);
    // A false answer sends ExtendFile to its other way, writing zeros. A refusal is remembered, so
    // later extensions skip the system call.
    if (data.reservationRefused || fd < 0 || mac::GetRefNumPermission(fileRef) == mac::fsRdPerm) return false;
    int rc = 0;
    do {
        // Mode 0 also moves the end of the file to newEnd. A call interrupted by a signal is
        // simply repeated.
        rc = ::fallocate(fd, 0, end, newEnd - end);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0 && (errno == EOPNOTSUPP || errno == ENOSYS)) {
        data.reservationRefused = true;
        return false;
    }
    *err = rc == 0 ? mac::SetFPos(fileRef, mac::fsFromStart, newEnd) : mac::ErrorFromErrno(errno);
    // Also true when the reservation failed for another reason, such as a full disk: err then
    // holds the failure, and writing zeros is not tried.
    return true;
}

}  // namespace

void ExtendFile(int16_t fileRef, int32_t newEnd) {
    int64_t end = 0;
    OSErr err = mac::GetEOF(fileRef, &end);
    // The file is never shortened here; one that is long enough already counts as success.
    if (err != mac::noErr || end >= newEnd) {
        Keep(err);
        return;
    }
    if (ReserveFileSpace(fileRef, end, newEnd, &err)) {
        Keep(err);
        return;
    }
    err = mac::SetFPos(fileRef, mac::fsFromStart, end);
    // Rounded up to whole blocks: from 1000 to 2000 takes (1000 + 511) / 512 = 2 blocks.
    const int64_t blocks = (int64_t(newEnd) - end + kExtendBlock - 1) / kExtendBlock;
    // One large cleared buffer saves many small writes. When it is too big or cannot be had, the
    // loop below writes block by block.
    Ptr all = blocks > 1 && blocks * kExtendBlock <= mac::kMaxBlockSize
                  ? mac::NewPtrClear(int32_t(blocks * kExtendBlock))
                  : nullptr;
    if (err == mac::noErr && all != nullptr) {
        WriteFileChecked(all, int32_t(blocks * kExtendBlock), fileRef);
        err = OSErr(LastToolboxError());
    } else if (err == mac::noErr) {
        const uint8_t zeros[kExtendBlock] = {};
        for (int64_t i = 0; i < blocks && err == mac::noErr; ++i) {
            WriteFileChecked(zeros, kExtendBlock, fileRef);
            err = OSErr(LastToolboxError());
        }
    }
    if (all != nullptr) mac::DisposePtr(all);
    // Whole blocks may overshoot, so the end is cut back: two blocks from 1000 reach 2024, and the
    // file ends at 2000.
    if (err == mac::noErr) err = mac::SetEOF(fileRef, newEnd);
    Keep(err);
}

void SeekDataSegment(uint32_t address, int32_t offset) {
    DataFileContext& data = TheDataFile();
    const int32_t segment = int32_t(address & 63) + 1;
    const SegmentEntry* entry = SegmentAt(segment);
    if (entry == nullptr) {
        Keep(mac::eofErr);
        return;
    }
    // The segment becomes current before the positioning, because SetPositionChecked extends a
    // file only when it is the current one.
    data.currentSegment = segment;
    data.currentDataFile = entry->fileRef;
    SetPositionChecked(AddressPosition(address, offset), entry->fileRef);
}

namespace {

// A data address's read kept as the last error, the read overlay laid on
// what it read.
OSErr KeepRead(OSErr err, uint32_t address, int64_t position, void* buffer, int32_t count) {
    Keep(err);
    // The overlay changes the buffer only after a successful read, and gets the segment number
    // counted from 1.
    if (err == mac::noErr && gReadOverlay != nullptr)
        gReadOverlay(int32_t(address & 63) + 1, position, static_cast<uint8_t*>(buffer), count);
    return err;
}

}  // namespace

OSErr ReadDataAt(void* buffer, uint32_t address, int32_t offset, int32_t count, bool seekFirst) {
    const SegmentEntry* entry = SegmentAt(int32_t(address & 63) + 1);
    if (entry == nullptr) return Keep(mac::eofErr);
    const int64_t position = AddressPosition(address, offset);
    // Without seekFirst the caller must already have the mark at this address: the position
    // computed above is still used for the retry and the overlay.
    if (seekFirst) {
        OSErr err = SetPositionChecked(position, entry->fileRef);
        if (err != mac::noErr) return err;
    }
    return KeepRead(TransferWithRetry(ReadCall, buffer, count, entry->fileRef, position), address, position, buffer,
                    count);
}

bool IsStoredData(uint32_t address, int32_t offset, int32_t count) {
    const SegmentEntry* entry = SegmentAt(int32_t(address & 63) + 1);
    // Tests against the recorded segment size, not the file's real end, and in 64 bits so that the
    // sum cannot overflow.
    return entry != nullptr && offset >= 0 && count >= 0 &&
           AddressPosition(address, offset) + count <= int64_t(entry->size);
}

OSErr ReadStoredData(void* buffer, uint32_t address, int32_t offset, int32_t count) {
    // Bytes not wholly inside the recorded size take the seeking path, which can extend the
    // current segment's file.
    if (!IsStoredData(address, offset, count)) return ReadDataAt(buffer, address, offset, count, true);
    const SegmentEntry* entry = SegmentAt(int32_t(address & 63) + 1);
    const int64_t position = AddressPosition(address, offset);
    int32_t moved = count;
    OSErr err = mac::FSReadAt(entry->fileRef, position, &moved, buffer);
    if (err == mac::ioErr) {
        WaitBeforeRetry();
        // The call reports the bytes moved in this variable, so the full count is set again for
        // the second attempt.
        moved = count;
        err = mac::FSReadAt(entry->fileRef, position, &moved, buffer);
        if (err == mac::noErr) ++TheDataFile().ioRetryCount;
    }
    return KeepRead(err, address, position, buffer, count);
}

void WriteLongToFile(int32_t value, int16_t fileRef, bool native) {
    uint8_t bytes[4];
    StoreOrdered32(bytes, uint32_t(value), native);
    WriteFileChecked(bytes, 4, fileRef);
}

void WriteWordToFile(int16_t value, int16_t fileRef, bool native) {
    uint8_t bytes[2];
    StoreOrdered16(bytes, uint16_t(value), native);
    WriteFileChecked(bytes, 2, fileRef);
}

void WriteHeaderBlock(const uint8_t* block, int16_t fileRef, bool native) {
    // Writes at the current mark, so the caller must have set it to the start of the file, as
    // SaveSegmentTable does.
    if (Keep(GuardDirectWrite()) != mac::noErr) return;
    // The conversion works on a copy because the header in memory stays little-endian for the code
    // that reads it with LoadLE32.
    uint8_t copy[kDataFileHeaderSize];
    std::memcpy(copy, block, sizeof copy);
    if (!native) gDataFileHooks.convertBlock(kConvertDataFileHeader, copy, kDataFileHeaderSize, true);
    WriteFileChecked(copy, kDataFileHeaderSize, fileRef);
}

void SetDataFileState(uint16_t state, uint8_t flag) {
    (void)flag;
    if (Keep(GuardDirectWrite()) != mac::noErr) return;
    WriteDataFileStateUnguarded(state);
}

// Passes by GuardDirectWrite, so a caller can record the state even while ordinary writes are
// refused.
void WriteDataFileStateUnguarded(uint16_t state) {
    DataFileContext& data = TheDataFile();
    data.header[kHeaderStateOffset] = uint8_t(state);
    const SegmentEntry* first = SegmentAt(1);
    if (first == nullptr) {
        Keep(mac::eofErr);
        return;
    }
    data.currentSegment = 1;
    data.currentDataFile = first->fileRef;
    // The two state bytes go out as they are. The work number after them is read little-endian
    // from memory and stored in the file's order, so one write of four bytes covers both.
    uint8_t bytes[4] = {data.header[kHeaderStateOffset], data.header[kHeaderStateOffset + 1]};
    StoreOrdered16(bytes + 2, mac::LoadLE16(data.header + kHeaderWorkNumberOffset), data.native);
    if (SetPositionChecked(kHeaderStateOffset, first->fileRef) != mac::noErr) return;
    WriteFileChecked(bytes, 4, first->fileRef);
    OSErr err = OSErr(LastToolboxError());
    // Every segment reaches the disk; the layer's flush always syncs, so the
    // stronger flush that flag 0 asks for is the same call.
    for (const SegmentEntry& segment : data.segments) {
        // A failed flush does not stop the others, and the first error, that of the write
        // included, is the one kept.
        OSErr flushed = mac::FlushFile(segment.fileRef);
        if (err == mac::noErr) err = flushed;
    }
    Keep(err);
}

int32_t SegmentTableSize() { return int32_t(TheDataFile().segments.size()) * kSegmentDescriptorSize; }

std::vector<uint8_t> SegmentTableBytes() {
    const DataFileContext& data = TheDataFile();
    // Starts as zeros, so descriptor bytes that FillDescriptor does not set have a fixed value.
    std::vector<uint8_t> bytes(size_t(SegmentTableSize()), 0);
    for (size_t i = 0; i < data.segments.size(); ++i)
        FillDescriptor(bytes.data() + i * kSegmentDescriptorSize, data.segments[i], data.native);
    return bytes;
}

void SaveSegmentTable() {
    if (Keep(GuardDirectWrite()) != mac::noErr) return;
    DataFileContext& data = TheDataFile();
    const int32_t size = SegmentTableSize();
    uint32_t address = mac::LoadLE32(data.header + kHeaderSegmentTableOffset);
    // Remembered because the header must be rewritten only when the table gets a new address;
    // otherwise the table is overwritten in place.
    const bool allocated = IsUnsetAddress(address);
    if (allocated) {
        if (!gDataFileHooks.allocateSpace(size, &address)) {
            Keep(mac::dskFulErr);
            gDataFileHooks.setDatabaseErrorFlag(1);
            return;
        }
        // Stored in memory only for now; the header on disk follows once the table itself is
        // written.
        mac::StoreLE32(data.header + kHeaderSegmentTableOffset, address);
    }
    // Selects the segment named by the address, so currentDataFile is the right file for the write
    // below.
    SeekDataSegment(address, 0);
    if (LastToolboxError() != 0) return;
    Ptr block = mac::NewPtrClear(size);
    if (block == nullptr && size > 0) {
        Keep(mac::memFullErr);
        gDataFileHooks.setDatabaseErrorFlag(1);
        return;
    }
    auto* bytes = static_cast<uint8_t*>(block);
    for (size_t i = 0; i < data.segments.size(); ++i)
        FillDescriptor(bytes + i * kSegmentDescriptorSize, data.segments[i], data.native);
    WriteFileChecked(bytes, size, data.currentDataFile);
    if (block != nullptr) mac::DisposePtr(block);
    // A failed table write leaves the header on disk alone, so it does not point to a table that
    // was not written.
    if (!allocated || LastToolboxError() != 0) return;
    const SegmentEntry* first = SegmentAt(1);
    if (first == nullptr) {
        Keep(mac::eofErr);
        return;
    }
    // The header is at the start of the first segment, while the table may have gone to another
    // one, so the current segment changes here.
    data.currentSegment = 1;
    data.currentDataFile = first->fileRef;
    if (SetPositionChecked(0, first->fileRef) != mac::noErr) return;
    WriteHeaderBlock(data.header, first->fileRef, data.native);
}

void SaveTableDirectory() {
    if (Keep(GuardDirectWrite()) != mac::noErr) return;
    DataFileContext& data = TheDataFile();
    const Handle directory = gDataFileHooks.tableDirectory();
    // No directory loaded means nothing to save; the error stays 0 from the guard.
    if (directory == 0) return;
    const int32_t held = mac::GetHandleSize(directory);
    uint8_t* bytes = mac::HandleData(directory);
    if (bytes == nullptr || held < kTableDirectoryHeaderSize) {
        Keep(mac::paramErr);
        return;
    }
    // Read as a signed word, so a count of 0x8000 or more turns negative and is refused below.
    const int32_t tables = int16_t(mac::LoadLE16(bytes));
    const int32_t size = kTableDirectoryHeaderSize + kTableDirectoryEntrySize * tables;
    // The count comes from the data itself, so the size computed from it is checked against the
    // block before any byte is converted or written.
    if (tables < 0 || size > held) {
        Keep(mac::paramErr);
        return;
    }
    SeekDataSegment(mac::LoadLE32(data.header + kHeaderDirectoryOffset), 0);
    if (LastToolboxError() != 0) return;
    mac::HandleLock lock(directory);
    // Fetched again under the lock, because the seek may have extended a file and allocated
    // memory, which can move the block.
    bytes = lock.Data();
    // Converted in place, without a copy, so the directory in memory is in file order until the
    // call after the write turns it back.
    if (!data.native) gDataFileHooks.convertBlock(kConvertTableDirectory, bytes, size, true);
    WriteFileChecked(bytes, size, data.currentDataFile);
    // Runs whether or not the write succeeded, since the directory stays in use in memory. The
    // size was computed before the conversion and fits both calls.
    if (!data.native) gDataFileHooks.convertBlock(kConvertTableDirectory, bytes, size, false);
}
