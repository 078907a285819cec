// Tests of the ODBC column record: empty strings that own no memory, the
// nullable text.
#include "exchange/odbc/ColumnsInfo.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/toolbox/Memory.h"

namespace {

// Checks that column records give back all the toolbox memory they take, by comparing the live
// handle and pointer counts before and after a scope, and that a numeric code sets the nullable
// text.
TEST(ColumnsInfoTest, AFreshRecordOwnsNoMemory) {
    const int32_t handles = mac::LiveHandleCount(), pointers = mac::LivePtrCount();
    {
        ODBCColumnDesc column;
        EXPECT_TRUE(column.columnName.IsEmpty());
        EXPECT_TRUE(column.typeName.IsEmpty());
        EXPECT_TRUE(column.nullable.IsEmpty());
        EXPECT_EQ(column.columnNumber, 0);
        EXPECT_EQ(column.columnSize, 0);
        EXPECT_EQ(column.columnName.GetShareCount(), -1);  // the shared empty string
    }
    EXPECT_EQ(mac::LiveHandleCount(), handles);
    EXPECT_EQ(mac::LivePtrCount(), pointers);
}

TEST(ColumnsInfoTest, NullableCodesReadYesOrNo) {
    const int32_t handles = mac::LiveHandleCount(), pointers = mac::LivePtrCount();
    {
        auto column = std::make_unique<ColumnsInfo>();
        column->SetNullableFromCode(1);
        EXPECT_EQ(std::u16string(column->nullable.GetChars()), u"YES");
        // Setting the code again replaces the earlier text, so the counts at the end also cover a
        // string that was overwritten.
        column->SetNullableFromCode(0);
        EXPECT_EQ(std::u16string(column->nullable.GetChars()), u"NO");
        column->columnName = CSharedString(u"PatientName");
        column->typeName = CSharedString(u"VARCHAR");
    }
    // The unique_ptr has destroyed the record by now, so its assigned names must be released too.
    EXPECT_EQ(mac::LiveHandleCount(), handles);
    EXPECT_EQ(mac::LivePtrCount(), pointers);
}

}  // namespace
