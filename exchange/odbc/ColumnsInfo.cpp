// The column record: three shared strings that start as the shared empty
// string, which owns no block, so a record that is never filled frees
// nothing.
#include "exchange/odbc/ColumnsInfo.h"

ColumnsInfo::ColumnsInfo() = default;

ColumnsInfo::~ColumnsInfo() {
    nullable.Empty();
    typeName.Empty();
    columnName.Empty();
}

void ColumnsInfo::SetNullableFromCode(int32_t nullableCode) {
    nullable = CSharedString(nullableCode != 0 ? "YES" : "NO");
}
