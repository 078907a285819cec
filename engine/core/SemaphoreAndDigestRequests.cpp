// Bodies of engine requests 602 to 606.
#include "engine/core/SemaphoreAndDigestRequests.h"

#include <memory>

#include "engine/core/Semaphores.h"
#include "engine/process/ProcessRecords.h"
#include "engine/process/Scheduler.h"
#include "toolbox/files/VChecksumMD5.h"
#include "toolbox/files/VFile.h"
#include "toolbox/files/VFileStream.h"
#include "toolbox/streams/StreamErrors.h"

namespace {

// The process a request names: 0 is the running process. 0 when the number
// names no live process.
uint16_t RequestProcess(int32_t number) {
    if (number == 0) {
        taskuser* current = CurrentProcessRecord();
        // An ended process counts as no process, so a request made for it fails like one with a
        // bad number.
        if (!current || current->ended) return 0;
        number = GetCurrentProcessNumber();
    }
    // The range is tested on the 32-bit value, before the cast to int16_t below could turn a large
    // number into a valid one.
    if (number < 1 || number > GetProcessCount()) return 0;
    taskuser* record = GetProcessRecordByNumber(int16_t(number));
    return record && !record->ended ? uint16_t(number) : 0;
}

// Common checks: the list, then the name. False with the error set.
bool CheckListAndName(SemaphoreRequestFields& f) {
    // The list is tested before the name, so a request that fails on both answers
    // kSemaphoreRequestNoList.
    if (!SemaphoreList()) {
        f.error = kSemaphoreRequestNoList;
        return false;
    }
    if (!IsValidSemaphoreName(f.name)) {
        f.error = kSemaphoreRequestBadName;
        return false;
    }
    return true;
}

// Deleter for blocks from mac::NewPtr, which have to go back through mac::DisposePtr and not
// through delete.
struct PtrBlock {
    void operator()(void* p) const { mac::DisposePtr(p); }
};

}  // namespace

void TestAndSetSemaphoreRequest(SemaphoreRequestFields& f) {
    // Busy is the answer until the list says otherwise, so a caller that ignores the error word
    // does not take the semaphore for its own.
    f.param1 = 1;
    if (!CheckListAndName(f)) return;
    uint16_t process = RequestProcess(f.param2);
    if (process == 0) {
        f.error = kSemaphoreRequestBadProcess;
        return;
    }
    f.param1 = SemaphoreList()->TestAndSet(f.name, process) ? 1 : 0;
    f.error = 0;
}

void ReleaseSemaphoreRequest(SemaphoreRequestFields& f) {
    if (!CheckListAndName(f)) return;
    uint16_t process = RequestProcess(f.param2);
    if (process == 0) {
        f.error = kSemaphoreRequestBadProcess;
        return;
    }
    // The list's Release reports nothing: the error word is 0 even when the process does not own
    // the semaphore and nothing was released.
    SemaphoreList()->Release(f.name, process);
    f.error = 0;
}

void SemaphoreOwnerRequest(SemaphoreRequestFields& f) {
    // Param2 is cleared before the checks, so a failed request reads as no owner.
    f.param2 = 0;
    if (!CheckListAndName(f)) return;
    f.param2 = SemaphoreList()->OwnerOf(f.name);
    f.error = 0;
}

void AcquireSemaphoreRequest(SemaphoreRequestFields& f) {
    f.param1 = 1;
    if (!CheckListAndName(f)) return;
    // Here param2 is the delay and not a process: the wait is made for the running process, and a
    // delay of 0 or less only tries once.
    f.param1 = SemaphoreList()->Acquire(f.name, f.param2) ? 1 : 0;
    f.error = 0;
}

bool RunSemaphoreRequest(int32_t request, SemaphoreRequestFields& f) {
    // Widened to 64 bits before the sign is turned, because the lowest 32-bit number has no
    // positive counterpart in 32 bits. For example, -603 runs as 603.
    switch (request < 0 ? -int64_t(request) : int64_t(request)) {
        case kRequestTestAndSetSemaphore: TestAndSetSemaphoreRequest(f); return true;
        case kRequestReleaseSemaphore: ReleaseSemaphoreRequest(f); return true;
        case kRequestSemaphoreOwner: SemaphoreOwnerRequest(f); return true;
        case kRequestAcquireSemaphore: AcquireSemaphoreRequest(f); return true;
        default: return false;
    }
}

int16_t FileDigestRequest(const VString& path, int32_t flag, uint8_t* text) {
    // Declared before the stream that uses it, so on every return the stream is destroyed first.
    std::unique_ptr<VFile> file(new VFile(path));
    if (!file) return kDigestErrMemory;
    // The file is opened here so that a missing file is told from one that
    // cannot be opened; the stream then reads the open file.
    int16_t error = file->Open(kFileOpenRead, flag != 0 ? 1 : 0);
    if (error != 0) return error == kFileErrNotFound ? kDigestErrNotFound : kDigestErrCannotOpen;
    std::unique_ptr<VFileStream> stream(new VFileStream(file.get(), flag != 0));
    if (!stream || stream->OpenReading() != 0) {
        file->Close(false);
        return stream ? kDigestErrCannotOpen : kDigestErrMemory;
    }

    int64_t remaining = stream->GetSize64();
    std::unique_ptr<void, PtrBlock> block(mac::NewPtr(kDigestReadStep));
    // A negative size shares this exit with a failed allocation and is answered as a file that
    // cannot be opened.
    if (!block || remaining < 0) {
        stream->CloseReading();
        file->Close(false);
        return block ? kDigestErrCannotOpen : kDigestErrMemory;
    }
    VChecksumMD5 md5;
    int16_t readError = 0;
    // Reads until the size taken at the start is used up: 70000 bytes go in steps of 32768, 32768
    // and 4464. Values up to kStreamErrEndOfData do not stop the loop.
    while (remaining > 0 && readError <= kStreamErrEndOfData) {
        int32_t count = remaining < kDigestReadStep ? int32_t(remaining) : kDigestReadStep;
        // count goes in as the bytes wanted and comes back as the bytes read; only the latter are
        // digested and subtracted.
        readError = stream->ReadBlock(block.get(), &count);
        if (readError > kStreamErrEndOfData) break;
        // Without this test a read that delivers nothing would leave remaining unchanged and the
        // loop would not end.
        if (count <= 0) {
            readError = kStreamErrNoBytes;  // the file shrank under us
            break;
        }
        md5.Update(block.get(), count);
        remaining -= count;
    }
    block.reset();
    // Both closes run whatever the read gave, and the first close error is the one kept.
    int16_t closeError = stream->CloseReading();
    int16_t fileCloseError = file->Close(false);
    if (closeError == 0) closeError = fileCloseError;
    // A read error outranks a close error. Either is answered as it stands, so callers can see
    // stream and file errors besides the kDigestErr values.
    error = readError > kStreamErrEndOfData ? readError : closeError;
    if (error != 0) return error;

    uint8_t digest[VChecksumMD5::kDigestSize];
    md5.Final(digest);
    static constexpr char kHex[] = "0123456789abcdef";
    for (int32_t i = 0; i < VChecksumMD5::kDigestSize; ++i) {
        // High half of the byte first: 0xA7 becomes the characters a and 7.
        text[2 * i] = uint8_t(kHex[digest[i] >> 4]);
        text[2 * i + 1] = uint8_t(kHex[digest[i] & 0x0F]);
    }
    text[32] = 0;
    return 0;
}
