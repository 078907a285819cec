// The channel's state and transfer primitives (see Channel.h). A transfer
// reads the serial error state right after its own call, before any wait.
#include "language/commands/channel/Channel.h"

#include <algorithm>
#include <cstring>

#include "engine/core/DataSegmentIO.h"
#include "engine/process/ProcessRecords.h"
#include "engine/process/Scheduler.h"
#include "engine/process/SchedulerControl.h"
#include "engine/resources/BitArrays.h"
#include "language/commands/channel/ChannelHooks.h"
#include "language/commands/channel/Documents.h"
#include "language/commands/support/errors/ErrorReporters.h"
#include "language/interpreter/RuntimeSupport.h"
#include "language/values/RuntimeErrors.h"
#include "language/values/VQ7Variables.h"
#include "platform/toolbox/ByteOrder.h"
#include "platform/toolbox/Events.h"
#include "platform/toolbox/FileManager.h"
#include "toolbox/system/memory/CheckedMemory.h"

namespace lang {

namespace {

// Moves bytes between the running process and its channel, which is described by fields of the
// process record. ChannelWrite, DocumentRead and SerialRead do the transfers, and the 16- and
// 32-bit number functions are built on them. The serial port is reached through one shared set of
// hooks, installed with SetChannelHooks, while documents go through the file calls. A failure
// normally sets the record's operationCancelled flag, which FinishTransfer consults for the status
// word and then clears.
ChannelHooks& Hooks() {
    static ChannelHooks hooks;
    return hooks;
}

// The error the serial functions recorded for the call just made: false
// when there is none.
bool TakePortError(int16_t* operation, int16_t* error) {
    const ChannelHooks& h = Hooks();
    int op = 0, code = 0;
    // With no error, or no hook to ask, the two outputs keep what the caller put in them.
    if (!h.portError || h.portError(&op, &code, nullptr) == 0) return false;
    *operation = int16_t(op);
    *error = int16_t(code);
    return true;
}

void ClearPortError() {
    if (Hooks().clearPortError) Hooks().clearPortError();
}

void Report(int16_t action, int16_t code) {
    ::ReportActionError(action, code);
    SetOperationCancelled(true);
}

void SetStatus(bool ok) {
    SetStatusWord(ok);
    UpdateOKVariable();
}

// The byte order of the transfers.
void StoreBig(uint8_t* p, uint32_t v, int32_t size) {
    if (size == 2)
        mac::StoreBE16(p, uint16_t(v));
    else
        mac::StoreBE32(p, v);
}
// Any size other than 2 is handled as four bytes, here and in StoreBig, so callers pass only 2 or
// 4.
uint32_t LoadBig(const uint8_t* p, int32_t size) { return size == 2 ? mac::LoadBE16(p) : mac::LoadBE32(p); }

bool WriteNumber(uint32_t n, int32_t size) {
    uint8_t bytes[4];
    StoreBig(bytes, n, size);
    if (!ChannelSendsToSerial()) return ChannelWrite(bytes, size);
    // Every byte becomes two characters on the line, so a 4-byte number fills the 8 exactly.
    char encoded[8];
    bits::EncodeNibbles(bytes, size, encoded);
    return ChannelWrite(reinterpret_cast<const uint8_t*>(encoded), 2 * size);
}

bool ReadNumber(uint32_t* n, int32_t size) {
    uint8_t bytes[4] = {};
    if (ChannelReceivesFromDocument()) {
        // A short read returns before *n is stored, so the caller's starting value survives a
        // failure.
        if (DocumentRead(bytes, size) != size) return false;
    } else {
        char encoded[8] = {};
        if (SerialRead(2 * size, reinterpret_cast<uint8_t*>(encoded)) != 2 * size) return false;
        bits::DecodeNibbles(encoded, size, bytes);
    }
    *n = LoadBig(bytes, size);
    return true;
}

}  // namespace

void SetChannelHooks(const ChannelHooks& hooks) { Hooks() = hooks; }
const ChannelHooks& GetChannelHooks() { return Hooks(); }

taskuser* ChannelProcess() { return CurrentProcessRecord(); }
short ChannelPortKey() { return short(GetCurrentProcessNumber()); }

bool OperationCancelled() {
    const taskuser* r = ChannelProcess();
    return r && r->operationCancelled != 0;
}

void SetOperationCancelled(bool on) {
    if (taskuser* r = ChannelProcess()) r->operationCancelled = on ? 1 : 0;
}

void SetStatusWord(bool ok) {
    if (taskuser* r = ChannelProcess()) SetProcessStatusWord(r, ok ? 1 : 0);
}

void FinishTransfer() {
    // The flag has to be tested before it is cleared below. Calling this twice for one failed
    // transfer would therefore turn its status into 1 the second time.
    if (!OperationCancelled()) SetStatusWord(true);
    UpdateOKVariable();
    SetOperationCancelled(false);
}

bool ChannelSendsToSerial() {
    const taskuser* r = ChannelProcess();
    // An open serial channel holds 1 and 0, a document the same reference twice. A closed channel
    // holds 0 twice and so takes the document path in ChannelWrite, where IsOpenDocument judges
    // the reference.
    return r && r->channelOutRef != r->channelInRef;
}

bool ChannelReceivesFromDocument() {
    const taskuser* r = ChannelProcess();
    return r && r->channelIsDocument != 0;
}

ChannelDocumentScope::ChannelDocumentScope(int16_t reference) {
    // fRecord stays null when nothing is switched, and that is how the destructor knows there is
    // nothing to put back.
    if (reference == 0) return;
    fRecord = ChannelProcess();
    if (!fRecord) return;
    fOut = fRecord->channelOutRef;
    fIn = fRecord->channelInRef;
    fIsDocument = fRecord->channelIsDocument;
    // Any reference but 0 is switched to, even -1. A transfer with an invalid document then
    // addresses that reference instead of falling back on the process's own channel.
    fRecord->channelOutRef = fRecord->channelInRef = uint16_t(reference);
    fRecord->channelIsDocument = 1;
}

ChannelDocumentScope::~ChannelDocumentScope() {
    if (!fRecord) return;
    fRecord->channelOutRef = fOut;
    fRecord->channelInRef = fIn;
    fRecord->channelIsDocument = fIsDocument;
}

void CloseChannel() {
    taskuser* r = ChannelProcess();
    if (!r) return;
    if (r->channelIsDocument) {
        CloseDocument(int16_t(r->channelOutRef));
        FlushDatabaseVolumes();
        r->channelIsDocument = 0;
    } else if (Hooks().closePort) {
        // A process without a port is left alone by the close.
        Hooks().closePort(ChannelPortKey());
    }
    r->channelOutRef = r->channelInRef = 0;
}

void ReleaseProcessChannel(taskuser& record) {
    if (record.channelIsDocument) {
        CloseDocument(int16_t(record.channelOutRef));
        // Comparing the two references keeps one document from being closed twice.
        if (record.channelInRef != record.channelOutRef) CloseDocument(int16_t(record.channelInRef));
    } else if (record.channelOutRef == kSerialChannelRef && Hooks().closePort) {
        // Nobody is left to close the port, and the next process of that
        // number would find it open.
        Hooks().closePort(short(record.processNumber));
    }
    record.channelOutRef = record.channelInRef = 0;
    record.channelIsDocument = 0;
    record.channelTimeout = 0;
    record.operationCancelled = 0;
}

bool ChannelWrite(const uint8_t* data, int32_t count) {
    taskuser* r = ChannelProcess();
    bool ok = false;
    if (!r) return false;
    if (!ChannelSendsToSerial()) {
        const int16_t reference = int16_t(r->channelOutRef);
        if (!IsOpenDocument(reference)) {
            SetLastToolboxError(uint16_t(mac::rfNumErr));
        } else {
            // The outcome of the write is read from the last toolbox error, so it is zeroed first;
            // an error left by an earlier call would otherwise be reported as this one's.
            SetLastToolboxError(0);
            WriteFileChecked(data, count, reference);
        }
        if (const int16_t e = int16_t(LastToolboxError()); e != 0)
            Report(kActionWriteChannel, e);
        else
            ok = true;
        SetStatus(ok);
        return ok;
    }
    // A serial write starts with a clear flag, which also wipes the failure of an earlier one. A
    // caller that sends several pieces has to check each result.
    SetOperationCancelled(false);
    const ChannelHooks& h = Hooks();
    uint32_t written = 0;
    ClearPortError();
    const PortWait wait = h.writePort ? h.writePort(ChannelPortKey(), data, uint32_t(std::max(count, 0)),
                                                    uint32_t(std::max(r->channelTimeout, 0)), &written)
                                      : PortWait::kFailed;
    int16_t operation = 0, error = 0;
    if (wait == PortWait::kTimedOut) {
        Report(kActionChannel, kErrChannelTimeout);
    } else if (wait == PortWait::kStopped) {
        Report(kActionChannel, kErrChannelInterrupted);
    } else if (wait != PortWait::kReady || TakePortError(&operation, &error)) {
        // A write that could not start without the error state saying why
        // had no port to go to.
        if (error == 0 && operation == 0) {
            operation = kActionChannel;
            error = kErrNoChannel;
        }
        Report(operation, error);
    } else if (AbortKeysDown()) {
        // The keys are looked at after the port has taken the data, so a send can count as
        // interrupted although its bytes have gone out.
        Report(kActionChannel, kErrChannelInterrupted);
    } else {
        ok = true;
    }
    // Other processes run between the pieces of a long send.
    Yield();
    SetStatus(ok);
    return ok;
}

int32_t DocumentRead(uint8_t* buffer, int32_t count, bool quiet) {
    const taskuser* r = ChannelProcess();
    if (!r || count <= 0) return 0;
    const int16_t reference = int16_t(r->channelInRef);
    int32_t moved = count;
    OSErr e = IsOpenDocument(reference) ? mac::FSRead(reference, &moved, buffer) : OSErr(mac::rfNumErr);
    // FSRead puts the number of bytes it delivered into moved. At the end of the document that
    // number is still good, so it is dropped only for other errors.
    if (e != mac::noErr && e != mac::eofErr) moved = 0;
    // The end of the document is no error.
    if (e == mac::eofErr) e = mac::noErr;
    SetLastToolboxError(uint16_t(e));
    if (e != mac::noErr) {
        if (!quiet) ::ReportActionError(kActionReadChannel, e);
        SetOperationCancelled(true);
    } else if (moved == 0) {
        // A partial read leaves the flag alone: with 4 bytes left, asking for 10 answers 4, and
        // only the next call, which gets none, sets it.
        SetOperationCancelled(true);
    }
    Yield();
    return moved;
}

int32_t SerialRead(int32_t count, uint8_t* buffer) {
    const taskuser* r = ChannelProcess();
    const ChannelHooks& h = Hooks();
    if (!r || count <= 0) return 0;
    // A process whose channel is closed or a document is turned away here, as is a missing hook,
    // which the loop below would call through a null pointer.
    if (r->channelOutRef != kSerialChannelRef || !h.readPort || !h.waitForPort) {
        Report(kActionChannel, kErrNoChannel);
        return 0;
    }
    const short key = ChannelPortKey();
    const uint32_t timeout = uint32_t(std::max(r->channelTimeout, 0));
    int32_t got = 0;
    // Ticks spent waiting on the port since its last byte.
    uint64_t waited = 0;
    // The port's waits end with the read, however it ends.
    struct EndWaits {
        short key;
        ~EndWaits() {
            if (GetChannelHooks().endPortWaits) GetChannelHooks().endPortWaits(key);
        }
    } const endWaits{key};
    // A pending run-time error ends the loop without a report and without touching the stop flag;
    // the caller sees only a short count.
    while (got < count && PendingRuntimeError() == 0) {
        if (AbortKeysDown()) {
            Report(kActionChannel, kErrChannelInterrupted);
            break;
        }
        unsigned long moved = (unsigned long)(count - got);
        ClearPortError();
        // moved goes in as the room left in the buffer and is read afterwards as the number of
        // bytes delivered.
        h.readPort(key, &moved, reinterpret_cast<char*>(buffer + got));
        int16_t operation = 0, error = 0;
        if (TakePortError(&operation, &error)) {
            Report(operation, error);
            break;
        }
        if (moved > 0) {
            // The cap keeps got from passing count, whatever number the hook answers.
            got += int32_t(std::min<unsigned long>(moved, (unsigned long)(count - got)));
            waited = 0;
            continue;
        }
        // This test also protects the subtraction below: once waited equals timeout, the remainder
        // would be 0, the very value passed when there is no time-out.
        if (timeout > 0 && waited >= timeout) {
            Report(kActionChannel, kErrChannelTimeout);
            break;
        }
        const uint64_t before = SchedulerTicks();
        // Each wait gets only what is left of the time-out: with 120 ticks, a wait of 70 that
        // brought no byte leaves 50 for the next, while a byte received in between restores the
        // full 120.
        const PortWait wait = h.waitForPort(key, false, timeout > 0 ? uint32_t(timeout - waited) : 0);
        waited += SchedulerTicks() - before;
        if (wait == PortWait::kTimedOut) {
            Report(kActionChannel, kErrChannelTimeout);
            break;
        }
        if (wait == PortWait::kStopped) {
            Report(kActionChannel, kErrChannelInterrupted);
            break;
        }
        if (wait == PortWait::kFailed) {
            Report(kActionChannel, kErrNoChannel);
            break;
        }
    }
    return got;
}

bool ChannelRead(uint8_t* buffer, int32_t count) {
    // False may still leave some bytes in the buffer, since the count read is only compared with
    // the count asked for.
    if (ChannelReceivesFromDocument()) return DocumentRead(buffer, count) == count;
    return SerialRead(count, buffer) == count;
}

bool ChannelWriteShort(int16_t n) { return WriteNumber(uint16_t(n), 2); }
bool ChannelWriteLong(int32_t n) { return WriteNumber(uint32_t(n), 4); }

bool ChannelReadShort(int16_t* n) {
    // Starting from 0 makes a failed read store 0 in *n.
    uint32_t v = 0;
    const bool ok = ReadNumber(&v, 2);
    *n = int16_t(uint16_t(v));
    return ok;
}

bool ChannelReadLong(int32_t* n) {
    uint32_t v = 0;
    const bool ok = ReadNumber(&v, 4);
    *n = int32_t(v);
    return ok;
}

bool AbortKeysDown() {
    constexpr int32_t kCommandKey = 0x37, kShiftKey = 0x38, kOptionKey = 0x3A;
    uint8_t keys[mac::kKeyMapSize];
    mac::GetKeys(keys);
    // The key map holds one bit per key code, lowest bit first: code 0x37 is 55, hence byte 6, bit
    // 7, and 0x3A is 58, hence byte 7, bit 2.
    const auto down = [&](int32_t k) { return (keys[k / 8] >> (k % 8)) & 1; };
    return down(kCommandKey) && down(kShiftKey) && down(kOptionKey);
}

int32_t ReceivedValueLimit() {
    // A hook that answers 0 or less is overruled by the default, so callers always get a positive
    // limit.
    const int32_t limit = Hooks().receivedValueLimit ? Hooks().receivedValueLimit() : kDefaultReceivedValueLimit;
    return limit > 0 ? limit : kDefaultReceivedValueLimit;
}

}  // namespace lang
