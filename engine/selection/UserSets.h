// The user set of a table in a process: the records highlighted in list
// forms, as an ordinary bit table and, while a transaction runs, a bit
// table of the transaction's records (numbers from 18,000,000 at index
// number - 18,000,000). Its count is cached against a change counter.
#pragma once

#include <cstdint>

#include "platform/toolbox/Memory.h"
#include "toolbox/objects/VObject.h"

class VUserSet : public VObject, public IRefCountable {
public:
    explicit VUserSet(int16_t table);
    ~VUserSet() override;
    VUserSet(const VUserSet&) = delete;
    VUserSet& operator=(const VUserSet&) = delete;

    void Clear();
    void ClearAll();
    bool Contains(int32_t record) const;
    int32_t NextMember(int32_t from, bool withTransaction) const;
    void Add(int32_t record);
    void Remove(int32_t record);
    // Adds every record between the record's position in the selection and
    // the position given; answers the lower position.
    int32_t AddRange(int32_t record, int32_t position);
    int32_t Count();
    Handle TakeBits(int32_t* count);
    void AdoptBits(Handle bits, int32_t count);
    void DropTransactionBits();
    void FitToTable();
    void EnsureStorage();
    void SaveToNamedSet(Handle set, bool transactionPart) const;
    void SaveAs(const uint8_t* name);

    // New bytes zeroed, the bits between the old count and its byte's end
    // cleared; false (nothing changed) when memory runs out.
    static bool ResizeBitTable(Handle& bits, int32_t& count, int32_t newCount);
    // Room for at least 16 more records in steps of 256, else exactly.
    static bool GrowBitTable(Handle& bits, int32_t& count, int32_t needed);

    int16_t Table() const { return fTable; }
    uint32_t Changes() const { return fChanges; }

private:
    Handle fBits = 0;
    int32_t fBitCount = 0;
    Handle fTransactionBits = 0;
    int32_t fTransactionCount = 0;
    uint32_t fChanges = 0;
    int32_t fCachedCount = 0;
    uint32_t fCountedAt = 0xFFFFFFFF;
    int16_t fTable;
    uint8_t fFlag = 1;
};
