// Engine requests 602 to 606: the named semaphores for callers that name the
// process themselves (plug-ins and the engine's own senders), and the MD5
// digest of a file. Each body takes the request block's fields and leaves its
// answer and error word in them; the engine-call executor copies them in and
// out of the block. A request sent negated, as plug-ins send them, acts as
// the positive one.
#pragma once

#include <cstdint>

class VString;

inline constexpr int32_t kRequestTestAndSetSemaphore = 602;
inline constexpr int32_t kRequestReleaseSemaphore = 603;
inline constexpr int32_t kRequestSemaphoreOwner = 604;
inline constexpr int32_t kRequestAcquireSemaphore = 605;
inline constexpr int32_t kRequestFileDigest = 606;

// Error words of the semaphore requests.
inline constexpr int16_t kSemaphoreRequestNoList = -1;
inline constexpr int16_t kSemaphoreRequestBadProcess = -2;
inline constexpr int16_t kSemaphoreRequestBadName = -3;  // longer than a semaphore name

// Error words of the digest request.
inline constexpr int16_t kDigestErrMemory = -108;
inline constexpr int16_t kDigestErrNotFound = -43;
inline constexpr int16_t kDigestErrCannotOpen = -38;
inline constexpr int32_t kDigestReadStep = 32768;

// The block fields the semaphore requests use: the name (offset 10, a
// Pascal string), the error word (270) and parameters 1 (272) and 2 (276).
struct SemaphoreRequestFields {
    uint8_t name[256] = {};
    int16_t error = 0;
    int32_t param1 = 0;
    int32_t param2 = 0;
};

// 602: param1 = 1 when the semaphore is busy for the process named in param2
// (0 = the running process), else 0.
void TestAndSetSemaphoreRequest(SemaphoreRequestFields& f);
// 603: releases the semaphore for the process named in param2.
void ReleaseSemaphoreRequest(SemaphoreRequestFields& f);
// 604: param2 = the owner's process number, 0 when not set.
void SemaphoreOwnerRequest(SemaphoreRequestFields& f);
// 605: param1 = 1 when still busy after waiting up to param2 ticks.
void AcquireSemaphoreRequest(SemaphoreRequestFields& f);

// Runs 602 to 605 in either sign; false (nothing done) for another number.
bool RunSemaphoreRequest(int32_t request, SemaphoreRequestFields& f);

// 606: the digest of the file at path as 32 lower-case hexadecimal digits
// and a zero byte into text (33 bytes, left alone on failure); answers the
// error word. The flag goes to the file stream.
int16_t FileDigestRequest(const VString& path, int32_t flag, uint8_t* text);
