// Record bit tables: bit n of byte n / 8, least significant bit first,
// stands for record n. Sizing, filling, counting, searching and combining
// them over a table's bit count (its record slots; for -t the records the
// running transaction created in table t). The combinations work on the
// bytes that both blocks hold and never change a bit at or beyond the count.
#pragma once

#include <cstdint>

#include "platform/toolbox/Memory.h"

inline constexpr int32_t kNamedSetHeaderSize = 96;

// The bits of a table: its slot count, or -t's transaction record count.
int32_t TableBitCount(int16_t table);
// 2 x floor(((bits + 7) / 8 + 3) / 2) bytes. Inlined: a find asks it of the table.
constexpr int32_t BitTableBytes(int32_t bits) { return 2 * ((((bits < 0 ? 0 : bits) + 7) / 8 + 3) / 2); }
// The bytes a set of the table's bits is made at, asked in one call.
int32_t TableSetBytes(int16_t table);

// New bytes are zeroed; false when the block cannot grow.
bool ResizeBitTable(Handle bits, int32_t count);
bool ResizeSetForTable(Handle bits, int16_t table);
void ClearBitTable(Handle bits, int16_t table);
void FillBitTable(Handle bits, int16_t table);
void InvertBitTable(Handle bits, int16_t table);
int32_t CountBitTable(Handle bits, int16_t table);
// The members of a set none of whose members lies outside [first, end).
int32_t CountBitTableWithin(Handle bits, int16_t table, int32_t first, int32_t end);
void IntersectBitTables(Handle target, Handle source, int16_t table);
void UniteBitTables(Handle target, Handle source, int16_t table);
void SubtractBitTables(Handle target, Handle source, int16_t table);
// The same on named sets, whose bits follow their 96-byte header.
void ClearNamedSetBits(Handle set, int16_t table);
void IntersectNamedSets(Handle target, Handle source, int16_t table);
void UniteNamedSets(Handle target, Handle source, int16_t table);
void SubtractNamedSets(Handle target, Handle source, int16_t table);
// First member not below from and below the table's count; -1 when none.
int32_t NextSetBit(Handle bits, int32_t from, int16_t table);

namespace bittable {
// Over raw bytes: count bits.
int32_t Count(const uint8_t* bytes, int32_t bits);
// Copies the whole bytes of bits to `to`, and the last partial byte with
// its bits at or beyond the count cleared; answers the members copied.
int32_t CopyAndCount(uint8_t* to, const uint8_t* bytes, int32_t bits);
int32_t NextMember(const uint8_t* bytes, int32_t from, int32_t bits);
// The last member at or before from (within bits); -1 when there is none.
int32_t PreviousMember(const uint8_t* bytes, int32_t from, int32_t bits);
// The 0-based rank-th member at or after from; -1 when there is none.
int32_t NthMember(const uint8_t* bytes, int32_t from, int32_t rank, int32_t bits);
enum class Combine { And, Or, AndNot };
void CombineBits(uint8_t* target, const uint8_t* source, int32_t bits, Combine how);
// target = first op second over the whole bytes of bits (the last partial
// byte is the caller's).
void CombineBitsInto(uint8_t* target, const uint8_t* first, const uint8_t* second, int32_t bits, Combine how);
// Members in order into out, at most max of them; answers the number written.
int32_t ListMembers(const uint8_t* bytes, int32_t from, int32_t bits, uint32_t* out, int32_t max, int32_t* next);
}  // namespace bittable
