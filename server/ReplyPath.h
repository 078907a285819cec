// The reply path: how every answer leaves a client process (notices queued
// for its client first, then the reply block, scrambled with the link key),
// the raw sends and receives a handler adds, the end of a connection, and
// the notice queues of the client entries.
#pragma once

#include <cstdint>
#include <span>

namespace clientserver {

// The reply of a request: queued notices, the header (status, length) and
// length bytes of data; the caller's buffer is left as it was.
void SendReply(const uint8_t* data, int32_t length, int16_t status);
// Raw bytes after the reply block; nothing in API mode.
void SendReplyData(const uint8_t* data, int32_t length);
// Exactly length further bytes of request data; the network error.
int16_t ReceiveRequestData(uint8_t* buffer, int32_t length);
int16_t CloseClientLink();
void EndConnectionAfterReply();
void ReplyAndEndConnection();

// Queues a resource-change notice for the client (once per type, id,
// stamp and kind) when it accepts notices or the kind is 5.
void NotifyClientOfChange(int16_t client, uint32_t type, int16_t id, uint32_t stamp, uint8_t kind);
// The same for every client but the current process's own.
void NotifyOtherClientsOfChange(uint32_t type, int16_t id, uint32_t stamp, uint8_t kind);
// Appends a 50-byte structure information record to the client's queue.
void QueueStructureInfo(int16_t client, std::span<const uint8_t, 50> record);
// Every process of every client gets the short notice (seconds left before
// a shutdown; -1 withdraws it) ahead of its next reply.
void AnnounceShortNotice(int32_t value);

}  // namespace clientserver
