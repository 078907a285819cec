// Byte-order conversion of the system's own resource types (dialog and
// tool-bar layouts, shortcuts, command lists, file-dialog filters, character
// tables), and the byte-reversal primitives streams and readers share.
#pragma once

#include <cstdint>

// Converts one resource's data in place by the layout of its type. fromOtherOrder
// 1: the data is in the other byte order and is brought into host order (counts
// read after their reversal); 0: host order to the other order (counts read
// before). Never touches a byte outside data..data+size-1. Answers false, data
// untouched, for a type it does not know.
bool ConvertResourceData(uint8_t fromOtherOrder, uint32_t type, uint32_t size, void* data);

// In place; a count of 0 or less converts nothing. p need not be aligned.
void ReverseWordBytes(void* p);
void* ReverseLongBytes(void* p);
void Reverse8Bytes(void* p);
void ReverseWordArray(void* p, int32_t n);
void ReverseLongArray(void* p, int32_t n);
void Reverse8ByteArray(void* p, int32_t n);

// n doubles to n consecutive 10-byte big-endian extended reals, and back.
void DoublesToExtended80(const double* source, uint8_t* destination, int32_t n);
void Extended80ToDoubles(const uint8_t* source, double* destination, int32_t n);
