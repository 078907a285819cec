// Quick-report document files: read whole into the loaded-document record
// and handed once to the report printing, which then owns nothing of it;
// a missing file loads nothing and a record without the marker words is
// not printed.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "language/enginecalls/QuickReportDocuments.h"
#include "tests/support/TempFolder.h"

namespace quick_report_documents_test {

// Builds a length-prefixed string: "abc" becomes the four bytes 3, a, b, c. The count is cast to
// one byte, so the text must be at most 255 characters long.
std::vector<uint8_t> Pascal(const std::string& text) {
    std::vector<uint8_t> p(text.size() + 1);
    p[0] = uint8_t(text.size());
    std::memcpy(p.data() + 1, text.data(), text.size());
    return p;
}

struct PrintedReport {
    int16_t table = 0;
    std::vector<uint8_t> contents;
    bool withDialog = false;
    int calls = 0;
};
// The hook's lambda captures nothing, so what it sees reaches the test through this global. SetUp
// resets it, which makes the call count start at zero.
PrintedReport gPrinted;

class QuickReportDocuments : public ::testing::Test {
protected:
    void SetUp() override {
        gPrinted = {};
        SetQuickReportHooks({[](int16_t table, Handle contents, bool withDialog) {
            ++gPrinted.calls;
            gPrinted.table = table;
            gPrinted.withDialog = withDialog;
            // The bytes are copied during the call, because the test looks at them after printing
            // has finished with the handle.
            const uint8_t* data = mac::HandleData(contents);
            gPrinted.contents.assign(data, data + mac::GetHandleSize(contents));
        }});
    }
    void TearDown() override { SetQuickReportHooks({}); }
    TempFolder folder{"quickreport"};
};

TEST_F(QuickReportDocuments, ADocumentIsReadWholeAndPrintedOnce) {
    const std::string path = folder.Join("Monthly.4QR");
    // The stream is a temporary, closed at the end of this statement, so the bytes are on disk
    // before the load.
    std::ofstream(path, std::ios::binary) << "report bytes";
    Handle document = 0;
    ASSERT_TRUE(LoadQuickReportByName(Pascal(path).data(), 3, &document));
    ASSERT_NE(document, 0u);
    EXPECT_EQ(mac::GetHandleSize(document), kQuickReportRecordSize);
    PrintQuickReportDocument(3, &document, true);
    EXPECT_EQ(document, 0u);
    EXPECT_EQ(gPrinted.calls, 1);
    EXPECT_EQ(gPrinted.table, 3);
    // The last argument was true and the hook receives false: the two flags have opposite senses.
    EXPECT_FALSE(gPrinted.withDialog);
    EXPECT_EQ(std::string(gPrinted.contents.begin(), gPrinted.contents.end()), "report bytes");
}

TEST_F(QuickReportDocuments, AMissingFileLoadsNothingAndAnUnmarkedRecordIsNotPrinted) {
    // Starts non-zero, so the zero checked below must have been written by the failed load.
    Handle document = 77;
    EXPECT_FALSE(LoadQuickReportByName(Pascal(folder.Join("Missing.4QR")).data(), 1, &document));
    EXPECT_EQ(document, 0u);
    Handle other = mac::NewHandleClear(kQuickReportRecordSize);
    ASSERT_NE(other, 0u);
    PrintQuickReportDocument(1, &other, false);
    EXPECT_NE(other, 0u);
    EXPECT_EQ(gPrinted.calls, 0);
    mac::DisposeHandle(other);
}

}  // namespace quick_report_documents_test
