// Error codes of streams and files. Streams, the file layer and folders share
// one 16-bit numbering; a stream keeps the first code it meets until closed.
#pragma once

#include <cstdint>

// ---- Streams ----
inline constexpr int16_t kStreamNoErr = 0;
inline constexpr int16_t kStreamErrNoFileSize = -1;   // a file's size cannot be read; a secured block without capacity
inline constexpr int16_t kStreamErrMemory = 100;      // a buffer, block or object could not be allocated
inline constexpr int16_t kStreamErrCannotLock = 103;  // the block of a handle stream cannot be locked
inline constexpr int16_t kStreamErrEndOfData = 200;   // fewer bytes than asked were available
inline constexpr int16_t kStreamErrNotOpen = 201;
inline constexpr int16_t kStreamErrAlreadyOpen = 202;
inline constexpr int16_t kStreamErrCannotGrow = 203;       // the block of a handle stream cannot grow
inline constexpr int16_t kStreamErrLockedElsewhere = 204;  // the block is locked by someone else
inline constexpr int16_t kStreamErrNotSupported = 205;     // not supported by this stream
inline constexpr int16_t kStreamErrOpenForWriting = 206;   // a read, or a close for reading, while writing
inline constexpr int16_t kStreamErrNotWriting = 207;       // a write, or a close for writing, while not writing
inline constexpr int16_t kStreamErrMissing = 208;  // no block, file, underlying stream, or no such file or folder
inline constexpr int16_t kStreamErrCannotOpenFile = 211;
inline constexpr int16_t kStreamErrFileOpenForReading = 213;  // writing refused
inline constexpr int16_t kStreamErrNoBytes = 214;             // a file read returned nothing while data was expected
inline constexpr int16_t kStreamErrInterrupted = 218;         // stopped by the progress object or by the user
inline constexpr int16_t kStreamErrDamaged = 220;             // tag, version, sequence or digest mismatch

// ---- Files and folders ----
inline constexpr int16_t kFileNoErr = 0;
inline constexpr int16_t kFileErrSystem = -1;        // other operating-system failure (text on the error stack)
inline constexpr int16_t kFileErrBadOpenMode = -2;   // open mode outside 1 to 4
inline constexpr int16_t kFileErrNullFlatPath = -3;  // null handle given as a flat path form
inline constexpr int16_t kFileErrMemory = 100;       // no memory for the copy buffer
inline constexpr int16_t kFileErrEndOfFile = 200;
inline constexpr int16_t kFileErrNotOpen = 201;
inline constexpr int16_t kFileErrBusy = 202;  // open, or another stream already attached
inline constexpr int16_t kFileErrDiskFull = 203;
inline constexpr int16_t kFileErrNotFound = 208;
inline constexpr int16_t kFileErrCreateFolder = 209;
inline constexpr int16_t kFileErrDelete = 210;
inline constexpr int16_t kFileErrNoOpenMode = 211;  // no open mode succeeded
inline constexpr int16_t kFileErrClose = 212;
inline constexpr int16_t kFileErrNotOpenForWriting = 213;
inline constexpr int16_t kFileErrCloseHookRefused = 215;
inline constexpr int16_t kFileErrFolderNotEmpty = 216;
inline constexpr int16_t kFileErrAlreadyExists = 217;
inline constexpr int16_t kFileErrBadName = 219;
inline constexpr int16_t kFileErrNoToolboxLocation = 401;
