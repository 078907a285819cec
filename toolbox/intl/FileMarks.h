// The length and mark of an open file, by its toolbox file reference, for
// callers that keep them in 32 bits.
#pragma once

#include <cstdint>

// The length of an open file (a toolbox file reference); the file error.
// A length a 32-bit result cannot hold answers an error (-1, length 0).
int16_t GetFileEOF(int16_t refNum, int32_t* length);

// The layer's file length and mark, for 32-bit callers; a mark a 32-bit
// result cannot hold answers an error (-1, position 0).
int16_t SetFileLength(int16_t refNum, int32_t length);
int16_t GetFileMark(int16_t refNum, int32_t* position);
int16_t SetFileMark(int16_t refNum, int16_t mode, int32_t offset);
