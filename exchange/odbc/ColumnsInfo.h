// The record the ODBC column list keeps for each column of a table, filled
// from the driver's column catalogue: a string field is empty and a number
// field 0 when the catalogue row has no value for it.
#pragma once

#include <cstdint>

#include "toolbox/strings/CSharedString.h"

struct ColumnsInfo {
    ColumnsInfo();
    ~ColumnsInfo();

    // "YES" for a nullable code that is not zero, "NO" for zero.
    void SetNullableFromCode(int32_t nullableCode);

    int16_t columnNumber = 0;  // from 1, in the order of the catalogue rows
    CSharedString columnName;
    int16_t sqlDataType = 0;
    CSharedString typeName;
    int32_t columnSize = 0;
    int32_t decimalDigits = 0;
    CSharedString nullable;
};

using ODBCColumnDesc = ColumnsInfo;
