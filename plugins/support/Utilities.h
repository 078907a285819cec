// The plug-in maker's utility library: searches in arrays and byte ranges,
// parallel sorts of 16-bit arrays, string and number-text functions,
// rectangles, byte order, packed values, member lists and level arrays.
// Formats are fixed by their Parts, independent of the processor's order.
// Buffers these functions fill are bounded by the sizes they are given;
// memory they allocate comes from the C heap and is freed with free().
#pragma once

#include <cstdint>

#include "plugins/support/PluginApi.h"

// The processor's byte order: the builds of this system are little-endian.
inline constexpr bool gNumMSB_IsFirst = false;

// ---- searches (index or position from 0, or -1) ------------------------

int32_t FindInArray_1(const int32_t* array, int32_t count, int32_t start, int32_t value);
int32_t FindInArray_2(const int16_t* array, int32_t count, int32_t start, int16_t value);
int32_t FindInArray_3(const uint8_t* array, int32_t count, int32_t start, uint8_t value);
int32_t FindInArray_4(const char* slots, int32_t count, int32_t start, const char* string, int32_t slotSize);
int32_t PositionInBlob_1(const uint8_t* bytes, int32_t start, int32_t end, uint8_t byte);
int32_t PositionInBlob_2(const uint8_t* bytes, int32_t start, int32_t end, const char* pattern);
int32_t PositionInString_1(const char* string, int32_t start, char character);
int32_t PositionInString_2(const char* string, int32_t start, const char* pattern);
bool BlobsAreEqual(const void* a, const void* b, int32_t length);
int32_t strcmp_IncludeNULLs(const char* a, const char* b);

// ---- parallel sorts of 16-bit arrays -----------------------------------

// direction '>' ascending, any other descending; the first keys arrays are
// the keys, compared in order; a stable bubble sort.
void SortTheArrays_1(int16_t keys, char direction, int32_t count, int16_t* a);
void SortTheArrays_2(int16_t keys, char direction, int32_t count, int16_t* a, int16_t* b);
void SortTheArrays_3(int16_t keys, char direction, int32_t count, int16_t* a, int16_t* b, int16_t* c);
bool ArrayItemsNeedSwap(int16_t keys, int16_t* const* arrays, int32_t j, int32_t i, char direction);
void SwapArrayItems(int16_t count, int16_t* const* arrays, int32_t i, int32_t j);

// ---- strings -----------------------------------------------------------

int32_t PstrToCstr(unsigned char* string);
int32_t CstrToPstr(char* string);
void Pstrcopy(const unsigned char* source, unsigned char* destination);
// The sum is cut to 255 characters.
void Pstrcat(const unsigned char* source, unsigned char* destination);
bool PstrEqual(const unsigned char* a, const unsigned char* b);
void StripLeadingBlanks(char* string);
void StripTrailingBlanks(char* string);
void partial_strcpy(char* destination, int32_t size, const char* source, int32_t from, int32_t to);
void TrimString_1(char* string, int32_t count);
void TrimString_2(char* string, int32_t count, int32_t* length);
void TrimBlob(uint8_t* bytes, int32_t offset, int32_t length);
// destination holds capacity bytes, terminator included.
int32_t RepExtract(char* destination, int32_t capacity, const char* text, const char* open, const char* close,
                   int32_t* start, int32_t* next);

// ---- number text -------------------------------------------------------

int32_t ConvertStringToLong_3(const char* text, int32_t length, int32_t start);
int32_t ConvertStringToLong_2(const char* text, int32_t length);
int32_t ConvertStringToLong_1(const char* string);
double ConvertStringToReal_3(const char* text, int32_t length, int32_t start);
double ConvertStringToReal_2(const char* text, int32_t length);
double ConvertStringToReal_1(const char* string);
int32_t charsHdlToLong_1(PA_Handle handle, int32_t length);
int32_t charsHdlToLong_2(PA_Handle handle, int32_t length, int32_t offset);
// buffer: 12 bytes hold any value.
void LongToString(int32_t value, char* buffer);
// buffer: 24 bytes hold any value with 10 decimals.
void RealToString(double value, char* buffer, int32_t decimals);
int32_t ConvertSingleHexToNum_1(char character);
int32_t ConvertSingleHexToNum_2(char character, bool lenient);
uint32_t ConvertHexToUnsignedNum(const char* text, int32_t digits, bool naturalOrder);
int32_t ConvertHexToSignedNum(const char* text, int32_t digits, bool naturalOrder);

// ---- rectangles --------------------------------------------------------

void ReduceRect(PA_Rect* rect);
void MoveRect(PA_Rect* rect, int16_t dh, int16_t dv);
bool RectsAreEqual(const PA_Rect* a, const PA_Rect* b);
bool UpdateRect1_IfNeeded(PA_Rect* target, const PA_Rect* source);
// A new picture of the picture drawn into its frame moved to the origin;
// frame is moved there too. 0 for no picture.
PA_Handle ResizePICT(PA_Handle picture, PA_Rect* frame);

// ---- byte order --------------------------------------------------------

void ByteSwapTheVariable(void* bytes, int32_t length, int32_t unitSize);
void ByteSwapTheVariable_If_LSB_first(void* bytes, int32_t length, int32_t unitSize);

// ---- packed values -----------------------------------------------------

int32_t GetPackedValue(const uint8_t* bytes, int32_t sizeInBits, int32_t width, int32_t index);
int32_t SetPackedValue(uint8_t* bytes, int32_t sizeInBits, int32_t width, int32_t index, int32_t value);
void Entry_GetPackedValue(PA_PluginParameters params);
void Entry_SetPackedValue(PA_PluginParameters params);

// ---- member lists ------------------------------------------------------

int32_t MemberOfBlob_NumberOfMembers(const char* bytes, int32_t start, int32_t end, const char* open,
                                     const char* close);
// destination holds capacity bytes, terminator included.
void MemberOfBlob_ExtractMemberString(const char* bytes, int32_t start, int32_t end, const char* open,
                                      const char* close, int32_t index, char* destination, int32_t capacity);
int32_t MemberOfBlob_MemberNumber_1(const char* bytes, int32_t start, int32_t end, const char* text, const char* open,
                                    const char* close);
int32_t MemberOfBlob_MemberNumber_2(const char* bytes, int32_t start, int32_t end, const char* text, const char* open,
                                    const char* close, int32_t* offset);
// Without grow, a member that does not fit the capacity is not added.
int32_t MemberOfBlob_AddMember(char** buffer, int32_t* capacity, int32_t length, const char* text, const char* open,
                               const char* close, bool grow);
int32_t MemberOfBlob_RemoveMember(char** buffer, int32_t length, const char* text, const char* open,
                                  const char* close, bool shrink);

// ---- level arrays ------------------------------------------------------

void PlaceShortArrays_InBlob(uint8_t** blob, int32_t* size, int32_t count, const int16_t* first,
                             const int16_t* second);
int32_t ExtractShortLevelArrays_FromBlob(const uint8_t* blob, int32_t size, int32_t extra, int16_t** first,
                                         int16_t** second);
