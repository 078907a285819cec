// The communication channel every process owns (its fields live in the
// process record): a serial port keyed by the process number, or a
// document. The transfer primitives the send and receive commands share:
// writing bytes, reading a document, reading the serial port, 16- and
// 32-bit numbers (big-endian, nibble-encoded on a serial line), and the
// per-process stop flag of the running transfer.
//
// Nothing here blocks the engine's thread: a serial transfer waits for its
// port through the scheduler, and its time-out counts only that waiting.
#pragma once

#include <cstdint>

class taskuser;

namespace lang {

// Action numbers of the reports.
inline constexpr int16_t kActionReadChannel = 41;
inline constexpr int16_t kActionWriteChannel = 42;
inline constexpr int16_t kActionChannel = 52;
// The channel's own codes.
inline constexpr int16_t kErrChannelTimeout = -9990;
inline constexpr int16_t kErrChannelInterrupted = -9994;
inline constexpr int16_t kErrNoChannel = -28;
inline constexpr int16_t kErrTextTooLong = -108;
inline constexpr int16_t kErrEndOfDocument = -39;

// ChannelOutRef of a serial channel.
inline constexpr uint16_t kSerialChannelRef = 1;

// The running process's record; nullptr on the scheduler's own fiber.
taskuser* ChannelProcess();
// The port key of the running process (its process number).
short ChannelPortKey();

bool OperationCancelled();
void SetOperationCancelled(bool on);
// The process's status word (OK takes it at UpdateOKVariable).
void SetStatusWord(bool ok);
// The end of a transfer command: the status word 1 unless the stop flag is
// set (then it keeps what the last write left), OK, the flag cleared.
void FinishTransfer();

// A serial channel: sending goes to the port (ChannelOutRef differs from
// ChannelInRef); receiving reads a document only while ChannelIsDocument.
bool ChannelSendsToSerial();
bool ChannelReceivesFromDocument();

// The three fields, switched to a document for one command and put back
// whatever happens.
class ChannelDocumentScope {
public:
    // reference 0 switches nothing.
    explicit ChannelDocumentScope(int16_t reference);
    ~ChannelDocumentScope();
    ChannelDocumentScope(const ChannelDocumentScope&) = delete;
    ChannelDocumentScope& operator=(const ChannelDocumentScope&) = delete;

private:
    taskuser* fRecord = nullptr;
    uint16_t fOut = 0;
    uint16_t fIn = 0;
    uint8_t fIsDocument = 0;
};

// Closes the running process's channel (a document is closed and the
// volumes flushed; a port is closed) and clears its fields.
void CloseChannel();
// The end of a process: its channel document closed (and its port), its
// channel fields cleared.
void ReleaseProcessChannel(taskuser& record);

// Sends count bytes. The status word becomes 1 on success, 0 on failure,
// and goes into OK; a failure is reported and sets the stop flag.
bool ChannelWrite(const uint8_t* data, int32_t count);
// Reads up to count bytes at the channel document's mark; answers the
// bytes read. No byte at all sets the stop flag; an error other than the
// end of the document is reported unless quiet.
int32_t DocumentRead(uint8_t* buffer, int32_t count, bool quiet = false);
// Reads count bytes from the serial port, waiting for them; answers the
// bytes received before a time-out, a stop, an error or the abort keys
// ended it (each reported, with the stop flag set).
int32_t SerialRead(int32_t count, uint8_t* buffer);
// count bytes from the channel, document or serial: true when all came.
bool ChannelRead(uint8_t* buffer, int32_t count);

bool ChannelWriteShort(int16_t n);
bool ChannelWriteLong(int32_t n);
bool ChannelReadShort(int16_t* n);
bool ChannelReadLong(int32_t* n);

// Shift, Option and Command held down together.
bool AbortKeysDown();
// The bound on one received value or record, in bytes.
int32_t ReceivedValueLimit();

}  // namespace lang
