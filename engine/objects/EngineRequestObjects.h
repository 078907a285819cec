// Small request objects of the engine object layer that carry a list of
// numbers to the engine in one request and read a structured answer back:
// the copy of a selection's fields into language arrays (request 504), the
// quick report built through a handle the engine owns, and the list of
// arrays sorted together; with the field-sort record of selection sorts.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/toolbox/Memory.h"
#include "toolbox/containers/VArrayListOf.h"
#include "toolbox/objects/VObject.h"
#include "toolbox/values/LangValueLayout.h"

class VString;

// The requests these objects send.
inline constexpr int16_t kRequestKeyedRecordRange = 504;
inline constexpr int16_t kRequestOpenReport = 519;
inline constexpr int16_t kRequestLoadReport = 520;
inline constexpr int16_t kRequestReleaseReport = 521;
inline constexpr int16_t kRequestReportText = 522;
inline constexpr int16_t kRequestNewReport = 526;
inline constexpr int16_t kRequestAddReportColumn = 527;
inline constexpr int16_t kRequestSetReportOption = 530;

// The request block of 504: start, count, table, n, then n (table, field).
inline constexpr int32_t kSelectionRequestHeader = 12;
inline constexpr int32_t kSelectionRequestEntry = 4;
// The answer: n, then one 10-byte entry per array (type, count, handle).
inline constexpr int32_t kSelectionResultHeader = 2;
inline constexpr int32_t kSelectionResultEntry = 10;

class VSelectionToArrayRequest : public VObject {
public:
    explicit VSelectionToArrayRequest(int16_t table) : fTable(table) {}
    ~VSelectionToArrayRequest() override { ClearFields(); }
    VSelectionToArrayRequest(const VSelectionToArrayRequest&) = delete;
    VSelectionToArrayRequest& operator=(const VSelectionToArrayRequest&) = delete;

    void ClearFields();
    void SetTable(int16_t table);
    // Appends an entry; nothing changes when memory is out.
    void AddField(int16_t table, int16_t field);
    int16_t GetFieldCount() const;
    // Sends 504 for the records start.. (0: the whole selection); the answer
    // handle, owned by the caller, or 0 on error.
    Handle Execute(uint32_t start, uint32_t count);
    // Array i (1-based) of the answer: its type and the head of a language
    // array of it (count, element handle, current element 0). False, with
    // both left alone, when the answer does not hold that entry.
    static bool GetResult(Handle result, int32_t i, uint8_t* type, lang::LangValue& array);
    // Frees the arrays (texts and pictures of their elements too) and the answer.
    static void DisposeResult(Handle result);

    Handle GetFieldBlock() const { return fFields; }

private:
    int16_t fTable;
    Handle fFields = 0;
};

class VEngineReport : public VObject {
public:
    VEngineReport() = default;
    ~VEngineReport() override;
    VEngineReport(const VEngineReport&) = delete;
    VEngineReport& operator=(const VEngineReport&) = delete;

    void SetTable(int16_t table) { fTable = table; }
    bool OpenReport();
    bool LoadReport(uint32_t data, int32_t b);
    void AddColumn(int16_t table, int16_t field, uint8_t flagA, uint8_t flagB);
    bool GetReportText(VString& out);
    void ShowColumn(int32_t column, bool show);
    void SetColumnTotals(int32_t a, int32_t b, int32_t kind);
    void SetReportTitle(int32_t a, int32_t b, const VString& title);
    void SetRepeatedValues(int32_t column, bool repeat);

    uint32_t GetReport() const { return fReport; }

private:
    void ReleaseReport();

    int16_t fTable = 0;
    uint32_t fReport = 0;
};

// One array of a multiple array sort: its bare name, scope and order. The
// record is 38 bytes end to end, so it is packed to 2.
#pragma pack(push, 2)
struct ArraySortRecord {
    uint8_t name[32];  // Pascal string as ParseVariableName leaves it
    uint32_t scope;
    int8_t order;  // 1, -1 or 0
    uint8_t unused;
};
#pragma pack(pop)
static_assert(sizeof(ArraySortRecord) == 38);
static_assert(offsetof(ArraySortRecord, scope) == 32);
static_assert(offsetof(ArraySortRecord, order) == 36);

// One field of a selection sort: table, field, the order flag.
struct VVFieldSort {
    uint16_t table;
    uint16_t field;
    uint8_t descending;
    uint8_t unused;
};
static_assert(sizeof(VVFieldSort) == 6);
static_assert(offsetof(VVFieldSort, descending) == 4);

class VArraySortList : public VObject {
public:
    VArraySortList() = default;
    VArraySortList(const VArraySortList&) = delete;
    VArraySortList& operator=(const VArraySortList&) = delete;

    // name and scope go through ParseVariableName; order keeps its sign.
    void AddArraySort(const VString& name, int16_t scope, int32_t order);
    void RemoveAllArraySorts() { fSorts.RemoveAll(false); }
    int32_t GetCount() const { return fSorts.GetCount(); }
    ArraySortRecord GetAt(int32_t i) const { return fSorts.GetAt(i); }

private:
    VArrayListOf<ArraySortRecord> fSorts;
};
