// The library's service families against the fake engine: one table, one
// row per function, of the requests it sends and the block fields it sets;
// then the limits of the handles the library builds, the answers it reads
// back, and the copies it must keep inside the caller's buffers.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "plugins/support/EngineCall.h"
#include "plugins/support/PluginApi.h"
#include "tests/plugins/support/FakeEngine.h"
#include "tests/plugins/support/PluginMainForTests.h"

namespace plugin_services_tests {

using fake_engine::FakeEngine;
using fake_engine::Logged;
using q7plugin::EngineBlock;

// Block offsets the rows name.
constexpr int32_t kTable = 0, kField = 2, kRecord = 4, kByte8 = 8, kByte9 = 9, kName = 10, kHandle = 266,
                  kError = 270, kP1 = 272, kP2 = 276, kP3 = 280, kP4 = 284, kReal = 288, kDay = 298, kMonth = 300,
                  kYear = 302, kLong = 304, kShort = 308, kString = 310, kHandleKind = 392;

// A field of a sent block: width bytes at offset holding value, or, with
// width 0, a length-prefixed text.
struct FieldIs {
    // Counted in bytes from the start of the EngineBlock; the constants above give the places the
    // rows use.
    int32_t offset;
    // 1, 2, 4 or 8 for a number. It must match the field's real size, since FieldOf copies exactly
    // this many bytes.
    int32_t width;
    // Compared as a signed number for widths 2 and 4, so a row writes -1 and not 65535. A single
    // byte is compared as 0 to 255.
    int64_t value;
    const char* text = nullptr;
    // Counted from 0 among the requests that MainRequests keeps, so handle and text requests in
    // between don't shift it.
    size_t request = 0;  // which of the row's requests
};

// Width 0 marks the field as a text for FieldOf. Only the pointer is kept, so the text must
// outlive the row, as a string literal does.
FieldIs Text(int32_t offset, const char* text, size_t request = 0) { return {offset, 0, 0, text, request}; }
// A real is compared by its eight bytes and not by its value, which lets it share the integer path
// of the other fields. The match is therefore exact: 0.5 must arrive bit for bit.
FieldIs Real(double value) {
    int64_t bits = 0;
    std::memcpy(&bits, &value, 8);
    return {kReal, 8, bits};
}

// The array of five takes four characters and the terminator, so a code of another length doesn't
// compile.
constexpr int32_t Tag(const char (&code)[5]) { return q7plugin::FourChars(code); }

// One call and what it must send. The call is kept as a function, so that the test can set the
// engine up afresh before it runs.
struct Row {
    // Used in failure messages only; a word after the function's name tells apart two rows for the
    // same function.
    const char* function;
    // Runs long after the row was built, so what it writes to must still exist then; most rows use
    // the globals below, and some have buffers of their own inside the lambda.
    std::function<void()> call;
    // The requests sent, the handle and text services left out.
    std::vector<int16_t> requests;
    // Only the fields worth checking. An empty list still checks which requests were sent.
    std::vector<FieldIs> fields;
};

// The text conversion (424) and the handle service (434). Leaving them out keeps a row from
// depending on how many handles or conversions a function happens to need.
bool Helper(int16_t request) { return request == -424 || request == -434; }

// Answers pointers into the engine's log and not copies. A further request may move the log's
// storage and ClearLog empties it, so the caller must be done with them before either.
std::vector<const Logged*> MainRequests() {
    std::vector<const Logged*> out;
    for (const Logged& l : FakeEngine::Get().Log())
        if (!Helper(l.request)) out.push_back(&l);
    return out;
}

// Turns the field into text, so that numbers and strings go through one comparison and a failure
// prints something readable.
std::string FieldOf(const EngineBlock& b, const FieldIs& f) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(&b);
    // The byte at the offset is the length and the characters start one further on.
    if (f.width == 0) return std::string(reinterpret_cast<const char*>(bytes + f.offset + 1), bytes[f.offset]);
    // Starts at 0, so the bytes that a narrow field doesn't fill stay 0. The copy then lands in
    // the low bytes on a little-endian machine.
    int64_t value = 0;
    std::memcpy(&value, bytes + f.offset, size_t(f.width));
    // Carries the sign up from the field's own width: a short of -7 is copied as 65529 and becomes
    // -7 again here.
    if (f.width == 2) value = int16_t(value);
    // The same for four bytes: 0xFFFFFFFF is read as -1, the value that the rows give.
    if (f.width == 4) value = int32_t(value);
    return std::to_string(value);
}

// Like the parameter tests' fixture, but it also resets the structure and relation modes. Some
// tests call its SetUp again between their cases.
class PluginServices : public ::testing::Test {
protected:
    // The engine is reset before the library is initialised, as the library must be handed the new
    // callback id, and the log is emptied after that so it starts with the test's own requests.
    // Reset also drops the overrides, so none reaches the next test.
    void SetUp() override {
        FakeEngine::Get().Reset();
        FakeEngine::Get().Initialise();
        FakeEngine::Get().ClearLog();
        PA_UseAnsiCharacters();
        PA_UseCStrings();
        PA_ReturnNullTerminatedText(0);
        // Rows switch to the virtual structure or turn the relations off, and those choices would
        // otherwise last into the rows after them.
        PA_UseRealStructure();
        // With both relations on, the rows expect 1 in bytes 8 and 9 of the record requests; the
        // row without relations expects 0 in both.
        PA_UseAutomaticRelations(1, 1);
    }
    // Asked at the end of each test, before the next Reset forgets the addresses.
    void TearDown() override { EXPECT_EQ(FakeEngine::Get().AddressCount(), 0u) << "an address stayed registered"; }
};

// Places for the rows' outputs, which outlive the call. The table test checks what is sent and not
// what lands here. The 256 bytes hold the longest string, 255 characters and a terminator.
char gName[256];
int16_t gShort1, gShort2, gShort3;
int32_t gLong1, gLong2, gLong3, gLong4;
char gFlag;
// Receives the variable that a dialog row answers.
PA_Variable gValue;

// One row for a function or for a variant of its arguments. A row reads as name, call, requests
// sent, and fields as they stood when sent. For example, PA_GotoRecord(2, 77) must send -96 alone,
// with 77 in the four bytes at offset 4. Requests are negative here, as they are in the log,
// whereas Override takes them positive.
std::vector<Row> Rows() {
    const PA_Rect rect{1, 2, 3, 4};
    // Several rows pin a conversion the caller doesn't see. PA_GotoSelectedRecord counts from 1
    // and sends record 0 for the first. PA_SetWebTimeOut(3) sends 180, and -4 sends 0.
    // PA_ReadWrite and PA_ReadOnly share request -41 and differ in param1 alone. The four printing
    // rows with an empty request list must answer without asking the engine.
    return {
        // Database structure.
        {"PA_CountTables", [] { PA_CountTables(); }, {-9}, {{kP1, 4, 0}, {kP4, 4, 0}}},
        {"PA_CountTables virtual", [] { PA_UseVirtualStructure(); PA_CountTables(); }, {-9}, {{kP4, 4, 911}}},
        {"PA_CountFields", [] { PA_CountFields(3); }, {-10}, {{kTable, 2, 3}, {kHandle, 4, 0}}},
        {"PA_IsTableVisible", [] { PA_IsTableVisible(2); }, {-11}, {{kTable, 2, 2}, {kP1, 4, 0}}},
        {"PA_GetTableName", [] { PA_GetTableName(2, gName); }, {-11}, {{kTable, 2, 2}}},
        {"PA_GetFieldName", [] { PA_GetFieldName(2, 5, gName); }, {-12}, {{kTable, 2, 2}, {kField, 2, 5}}},
        {"PA_GetFieldProperties", [] { PA_GetFieldProperties(2, 5, &gLong1, &gShort1, &gFlag, &gLong2); }, {-12},
         {{kField, 2, 5}, {kP1, 4, -1}, {kP2, 4, 0}, {kP3, 4, 0}}},
        {"PA_GetFieldRelation", [] { PA_GetFieldRelation(2, 5, &gShort1, &gShort2); }, {-131},
         {{kTable, 2, 2}, {kField, 2, 5}}},
        {"PA_GetFieldList", [] { PA_GetFieldList(2, 5, gName); }, {-131}, {{kField, 2, 5}}},
        {"PA_GetTableAndFieldNumbers", [] { PA_GetTableAndFieldNumbers("[T]f", &gShort1, &gShort2); }, {-50},
         {Text(kName, "[T]f"), {kTable, 2, 0}}},
        {"PA_GetStructureFullPath", [] { PA_GetStructureFullPath(gName); }, {-411}, {}},
        {"PA_GetStructureName", [] { PA_GetStructureName(gName); }, {-56}, {}},
        {"PA_VirtualStructureDefined", [] { PA_VirtualStructureDefined(); }, {-301}, {}},
        {"PA_GetTrueTableNumber", [] { PA_GetTrueTableNumber(4); }, {-302}, {{kTable, 2, 4}}},
        {"PA_GetTrueFieldNumber", [] { PA_GetTrueFieldNumber(4, 6, &gShort1, &gShort2); }, {-303},
         {{kTable, 2, 4}, {kField, 2, 6}}},
        {"PA_GetVirtualTableNumber", [] { PA_GetVirtualTableNumber(4); }, {-382}, {{kTable, 2, 4}}},
        {"PA_GetVirtualFieldNumber", [] { PA_GetVirtualFieldNumber(4, 6, &gShort1, &gShort2); }, {-383},
         {{kField, 2, 6}}},
        {"PA_UpdateInternalCache", [] { PA_UpdateInternalCache(3); }, {-146}, {{kTable, 2, 3}}},
        {"PA_TableAndFieldPopup", [] { PA_TableAndFieldPopup(10, 20, &gShort1, &gShort2); }, {-49},
         {{kP1, 4, 10}, {kP2, 4, 20}}},
        {"PA_FieldPopup", [] { PA_FieldPopup(10, 20, 3, &gShort1); }, {-48}, {{kTable, 2, 3}, {kP2, 4, 20}}},
        {"PA_DialQ7SetArrayTextFromTableList", [] { PA_DialQ7SetArrayTextFromTableList(7, "list"); }, {-224},
         {{kP1, 4, 7}, {kString, 4, 0x7473696C}}},
        {"PA_DialQ7SetArrayTextFromFieldList", [] { PA_DialQ7SetArrayTextFromFieldList(7, "list", 2); }, {-225},
         {{kP1, 4, 7}, {kTable, 2, 2}, {kP2, 4, 0}}},
        {"PA_DialQ7NewTableFieldHList", [] { PA_DialQ7NewTableFieldHList(7, "h", 2, char(-1), 1, 1, char(-2)); },
         {-235}, {{kTable, 2, 2}, {kField, 2, -1}, {kByte8, 1, 1}, {kByte9, 1, 1}, {kP3, 4, -2}}},
        {"PA_DialQ7SetTableFieldHListCurrent", [] { PA_DialQ7SetTableFieldHListCurrent(7, "h", 2, 3); }, {-263},
         {{kTable, 2, 2}, {kField, 2, 3}}},
        {"PA_DialQ7GetTableFieldHListCurrent", [] { PA_DialQ7GetTableFieldHListCurrent(7, "h", &gShort1, &gShort2); },
         {-238}, {{kP1, 4, 7}}},
        {"PA_CreateTable", [] { PA_CreateTable(PA_CreateTableRef(), "New", "two", "x"); }, {-167},
         {Text(kName, "New"), Text(kString, "two"), {kHandleKind, 2, 1}}},
        // Records, selections and field values.
        {"PA_CreateRecord", [] { PA_CreateRecord(2); }, {-1}, {{kTable, 2, 2}, {kByte8, 1, 1}, {kByte9, 1, 1}}},
        {"PA_CreateRecord no relations", [] { PA_UseAutomaticRelations(0, 0); PA_CreateRecord(2); }, {-1},
         {{kByte8, 1, 0}, {kByte9, 1, 0}}},
        {"PA_SaveRecord", [] { PA_SaveRecord(2); }, {-2}, {{kTable, 2, 2}}},
        {"PA_NextRecord", [] { PA_NextRecord(2); }, {-3}, {{kTable, 2, 2}, {kByte8, 1, 1}}},
        {"PA_PreviousRecord", [] { PA_PreviousRecord(2); }, {-4}, {{kByte9, 1, 1}}},
        {"PA_GotoSelectedRecord", [] { PA_GotoSelectedRecord(2, 1); }, {-5}, {{kTable, 2, 2}, {kRecord, 4, 0}}},
        {"PA_RecordsInSelection", [] { PA_RecordsInSelection(2); }, {-6}, {{kP1, 4, 0}}},
        {"PA_DeleteSelection", [] { PA_DeleteSelection(2); }, {-7}, {{kTable, 2, 2}}},
        {"PA_FirstRecord", [] { PA_FirstRecord(2); }, {-8}, {{kByte8, 1, 1}}},
        {"PA_BeforeSelection", [] { PA_BeforeSelection(2); }, {-15}, {{kTable, 2, 2}}},
        {"PA_EndSelection", [] { PA_EndSelection(2); }, {-16}, {{kTable, 2, 2}}},
        {"PA_Locked", [] { PA_Locked(2); }, {-40}, {{kTable, 2, 2}}},
        {"PA_ReadWrite", [] { PA_ReadWrite(2); }, {-41}, {{kP1, 4, 0}}},
        {"PA_ReadOnly", [] { PA_ReadOnly(2); }, {-41}, {{kP1, 4, 1}}},
        {"PA_LoadRecord", [] { PA_LoadRecord(2); }, {-42}, {{kTable, 2, 2}}},
        {"PA_RelateOne", [] { PA_RelateOne(2); }, {-43}, {{kTable, 2, 2}}},
        {"PA_RelateMany", [] { PA_RelateMany(2); }, {-44}, {{kTable, 2, 2}}},
        {"PA_SelectedRecordNumber", [] { PA_SelectedRecordNumber(2); }, {-51}, {{kRecord, 4, 0}}},
        {"PA_RecordNumber", [] { PA_RecordNumber(2); }, {-73}, {{kRecord, 4, 0}}},
        {"PA_GotoRecord", [] { PA_GotoRecord(2, 77); }, {-96}, {{kRecord, 4, 77}}},
        {"PA_RelateOneSelection", [] { PA_RelateOneSelection(2, 3); }, {-412}, {{kTable, 2, 2}, {kField, 2, 3}}},
        {"PA_RelateManySelection", [] { PA_RelateManySelection(2, 3); }, {-413}, {{kTable, 2, 2}, {kField, 2, 3}}},
        {"PA_GetIntegerField", [] { PA_GetIntegerField(1, 2); }, {-17}, {{kTable, 2, 1}, {kField, 2, 2}}},
        {"PA_GetLongintField", [] { PA_GetLongintField(1, 2); }, {-17}, {{kHandle, 4, 0}}},
        {"PA_GetTimeField", [] { PA_GetTimeField(1, 2); }, {-17}, {{kField, 2, 2}}},
        {"PA_GetRealField", [] { PA_GetRealField(1, 5); }, {-17}, {{kField, 2, 5}}},
        {"PA_GetBooleanField", [] { PA_GetBooleanField(1, 2); }, {-17}, {{kField, 2, 2}}},
        {"PA_GetDateField", [] { PA_GetDateField(1, 2, &gShort1, &gShort2, &gShort3); }, {-17}, {{kField, 2, 2}}},
        {"PA_GetStringField", [] { PA_GetStringField(1, 1, gName); }, {-17}, {{kField, 2, 1}}},
        {"PA_GetTextField", [] { PA_GetTextField(1, 4, nullptr); }, {-17}, {{kField, 2, 4}, {kHandleKind, 2, 0}}},
        {"PA_GetBlobField", [] { PA_GetBlobField(1, 6, nullptr); }, {-17}, {{kField, 2, 6}}},
        {"PA_GetBlobHandleField", [] { PA_GetBlobHandleField(1, 6); }, {-17}, {{kField, 2, 6}}},
        {"PA_SetIntegerField", [] { PA_SetIntegerField(1, 2, -7); }, {-18}, {{kField, 2, 2}, {kShort, 2, -7}}},
        {"PA_SetBooleanField", [] { PA_SetBooleanField(1, 2, 1); }, {-18}, {{kShort, 2, 1}}},
        {"PA_SetLongintField", [] { PA_SetLongintField(1, 2, 70000); }, {-18}, {{kLong, 4, 70000}}},
        {"PA_SetTimeField", [] { PA_SetTimeField(1, 2, 3600); }, {-18}, {{kLong, 4, 3600}}},
        {"PA_SetRealField", [] { PA_SetRealField(1, 5, 2.5); }, {-18}, {Real(2.5)}},
        {"PA_SetDateField", [] { PA_SetDateField(1, 2, 3, 4, 2005); }, {-18},
         {{kDay, 2, 3}, {kMonth, 2, 4}, {kYear, 2, 2005}}},
        {"PA_SetStringField", [] { PA_SetStringField(1, 1, "Ada"); }, {-18}, {Text(kString, "Ada")}},
        {"PA_SetTextField", [] { PA_SetTextField(1, 4, "abc", 3); }, {-18}, {{kField, 2, 4}, {kHandleKind, 2, 3}}},
        {"PA_SetBlobField", [] { PA_SetBlobField(1, 6, "ab", 2); }, {-18}, {{kHandleKind, 2, -1}}},
        {"PA_SetBlobHandleField", [] { PA_SetBlobHandleField(1, 6, 0); }, {-18}, {{kHandleKind, 2, -1}}},
        // Sets, named selections, queries, sorts, packed records, log fields.
        {"PA_CreateSet", [] { PA_CreateSet(2, "s"); }, {-28}, {{kTable, 2, 2}, Text(kName, "s")}},
        {"PA_CreateEmptySet", [] { PA_CreateEmptySet(2, "s"); }, {-75}, {{kTable, 2, 2}, Text(kName, "s")}},
        {"PA_AddToSet", [] { PA_AddToSet(2, "s"); }, {-74}, {{kHandle, 4, 0}}},
        {"PA_UseSet", [] { PA_UseSet("s"); }, {-29}, {{kTable, 2, 1}, Text(kName, "s")}},
        {"PA_DeleteSet", [] { PA_DeleteSet("s"); }, {-76}, {{kTable, 2, 1}}},
        {"PA_CopyNamedSelection", [] { PA_CopyNamedSelection(2, "n"); }, {-354}, {{kTable, 2, 2}, {kByte8, 1, 1}}},
        {"PA_CutNamedSelection", [] { PA_CutNamedSelection(2, "n"); }, {-354}, {{kByte8, 1, 0}}},
        {"PA_UseNamedSelection", [] { PA_UseNamedSelection("n"); }, {-355}, {Text(kName, "n")}},
        {"PA_ClearNamedSelection", [] { PA_ClearNamedSelection("n"); }, {-356}, {Text(kName, "n")}},
        {"PA_QueryDialog", [] { PA_QueryDialog(2); }, {-14}, {{kTable, 2, 2}}},
        {"PA_OrderByDialog", [] { PA_OrderByDialog(2); }, {-13}, {{kTable, 2, 2}}},
        {"PA_GetPackedRecord", [] { PA_GetPackedRecord(2, nullptr); }, {-26}, {{kHandle, 4, 0}}},
        {"PA_SetPackedRecord", [] { PA_SetPackedRecord(2, nullptr, 0); }, {-27}, {{kHandle, 4, 0}}},
        {"PA_GetLogFieldKind", [] { PA_GetLogFieldKind(99, 3, "r", 1); }, {-150},
         {{kP1, 4, 99}, {kP2, 4, 3}, {kP3, 4, -1}}},
        {"PA_GetLogField", [] { PA_GetLogField(99, 3, "r", 1, gName); }, {-151}, {{kP1, 4, 99}, {kString, 1, 0}}},
        {"PA_GetTextLogField", [] { PA_GetTextLogField(99, 3, "r", 1, gName); }, {-151}, {{kP2, 4, 3}}},
        {"PA_GetPictureLogField", [] { PA_GetPictureLogField(99, 3, "r", 1, nullptr, nullptr); }, {-151},
         {{kHandleKind, 2, 0}}},
        // Alerts, requests and editors.
        {"PA_Alert", [] { PA_Alert("hi"); }, {-249}, {}},
        {"PA_Confirm", [] { PA_Confirm("sure?"); }, {-250}, {}},
        {"PA_Request", [] {
             // A full-sized buffer and not a literal, because the user's answer is written back
             // into it.
             char value[256] = "v";
             PA_Request("m", value, "OK", "No");
         }, {-407}, {}},
        {"PA_FormulaEditor", [] {
             // The formula is edited in place, so the buffer has room beyond its three characters.
             char f[16] = "1+1";
             // The formula's length, passed by address along with the buffer.
             int32_t n = 3;
             // The size passed is that of the whole array, 16, and not the formula's length.
             PA_FormulaEditor(2, f, &n, sizeof f);
         }, {-248}, {{kTable, 2, 2}, {kP1, 4, 0}}},
        {"PA_MethodEditor", [] { PA_MethodEditor("M", 12); }, {-423}, {{kByte8, 1, 1}, Text(kName, "M"), {kP2, 4, 12}}},
        // Language execution, evaluation and formatting.
        {"PA_ExecuteMethod", [] { PA_ExecuteMethod("vX:=1", 5); }, {-30}, {{kError, 2, 0}}},
        {"PA_ExecuteFunction", [] { PA_ExecuteFunction("1", 1); }, {-31}, {}},
        {"PA_ExecuteTokens", [] { PA_ExecuteTokens("t", 1); }, {-83}, {}},
        {"PA_ExecuteTokensAsFunction", [] { PA_ExecuteTokensAsFunction("t", 1); }, {-84}, {}},
        {"PA_ExecuteMethodByID", [] { PA_ExecuteMethodByID(5, nullptr, 0); }, {-118}, {{kP1, 4, 5}, {kP2, 4, 0}}},
        {"PA_GetMethodID", [] { PA_GetMethodID("M"); }, {-117}, {Text(kName, "M"), {kP1, 4, -1}}},
        {"PA_MethodNames", [] { PA_MethodNames(nullptr, nullptr); }, {-442}, {}},
        {"PA_CreateMethod", [] { PA_CreateMethod("M", 0x0B, "a", 1, "f"); }, {-32},
         {{kP1, 4, 1}, {kP2, 4, 1}, {kP3, 4, 0}, {kP4, 4, 1}, Text(kString, "f")}},
        {"PA_Tokenize", [] { PA_Tokenize("a", 1, nullptr, 0); }, {-82}, {{kP1, 4, 0}}},
        {"PA_Detokenize", [] { PA_Detokenize("t", 1, nullptr, 0); }, {-185}, {{kHandle, 4, 0}}},
        {"PA_DetokenizeInTEHandle", [] { PA_DetokenizeInTEHandle("t", 1); }, {-116}, {{kHandle, 4, 0}}},
        {"PA_ByteSwapTokens", [] {
             // The tokens are swapped where they lie, so they need memory that can be written.
             char t[2] = "t";
             PA_ByteSwapTokens(t, 1);
         }, {-162}, {}},
        {"PA_EvalLongint", [] { PA_EvalLongint("12"); }, {-61}, {{kP1, 4, 9}, Text(kString, "12")}},
        {"PA_EvalReal", [] { PA_EvalReal("1.5"); }, {-61}, {{kP1, 4, 1}}},
        {"PA_EvalTime", [] { PA_EvalTime("1:00"); }, {-61}, {{kP1, 4, 11}}},
        {"PA_EvalDate", [] { PA_EvalDate("1/2/03", &gShort1, nullptr, nullptr); }, {-61}, {{kP1, 4, 4}}},
        {"PA_FormatLongint", [] { PA_FormatLongint(42, "###", gName); }, {-47},
         {{kP1, 4, 9}, {kLong, 4, 42}, Text(kString, "###")}},
        {"PA_FormatReal", [] { PA_FormatReal(1.5, "#.#", gName); }, {-47}, {{kP1, 4, 1}, Real(1.5)}},
        {"PA_FormatString", [] { PA_FormatString("ab", "f", gName); }, {-47},
         {{kP1, 4, 0}, Text(kName, "f"), Text(kString, "ab")}},
        {"PA_FormatDate", [] { PA_FormatDate(1, 2, 2003, 4, gName); }, {-47},
         {{kP1, 4, 4}, {kP2, 4, 4}, {kDay, 2, 1}, {kYear, 2, 2003}}},
        {"PA_FormatTime", [] { PA_FormatTime(60, 2, gName); }, {-47}, {{kP1, 4, 11}, {kP2, 4, 2}, {kLong, 4, 60}}},
        {"PA_CompareStrings", [] {
             // The lengths go by address. The row expects the first to be sent negated, as -2, and
             // the second as it is, 3.
             int32_t a = 2, b = 3;
             PA_CompareStrings("ab", &a, "abc", &b, 1);
         }, {-60}, {{kP3, 4, -2}, {kP4, 4, 3}}},
        // Engine state, environment, names and paths.
        {"PA_GetQ7Version", [] { PA_GetQ7Version(); }, {-56}, {}},
        {"PA_IsCompiled", [] { PA_IsCompiled(); }, {-56}, {}},
        {"PA_IsQ7Client", [] { PA_IsQ7Client(); }, {-56}, {}},
        {"PA_IsQ7Server", [] { PA_IsQ7Server(); }, {-56}, {}},
        {"PA_IsQ7Mono", [] { PA_IsQ7Mono(); }, {-56}, {}},
        {"PA_IsWebProcess", [] { PA_IsWebProcess(); }, {-56}, {}},
        {"PA_GetMessagesStatus", [] { PA_GetMessagesStatus(); }, {-56}, {}},
        {"PA_IsDatabaseLocked", [] { PA_IsDatabaseLocked(); }, {-56}, {}},
        {"PA_GetDataName", [] { PA_GetDataName(gName); }, {-56}, {}},
        {"PA_SetMessagesStatus", [] { PA_SetMessagesStatus(1); }, {-57}, {{kP1, 4, 1}}},
        {"PA_SetThermometerRect", [&] { PA_SetThermometerRect(rect); }, {-121},
         {{kP1, 4, 2}, {kP2, 4, 1}, {kP3, 4, 4}, {kP4, 4, 3}}},
        {"PA_FindPackage", [] { PA_FindPackage(-3); }, {-64}, {{kP1, 4, -3}, {kP2, 4, 0}}},
        {"PA_PackageInfo", [] { PA_PackageInfo(2, &gShort1, &gLong1, &gLong2, &gShort2, gName); }, {-169},
         {{kP1, 4, 2}}},
        {"PA_QuitQ7", [] { PA_QuitQ7(); }, {-136}, {}},
        {"PA_LockDatabase", [] { PA_LockDatabase(); }, {-107}, {}},
        {"PA_UnlockDatabase", [] { PA_UnlockDatabase(); }, {-108}, {}},
        {"PA_GetBackupStatus", [] { PA_GetBackupStatus(); }, {-149}, {}},
        {"PA_GetExportFilter", [] { PA_GetExportFilter(); }, {-24}, {{kHandle, 4, 0}}},
        {"PA_GetImportFilter", [] { PA_GetImportFilter(); }, {-25}, {{kHandle, 4, 0}}},
        {"PA_OpenQ7PreferencesMacResFile", [] { PA_OpenQ7PreferencesMacResFile(); }, {-334},
         {{kByte8, 1, 1}, {kP1, 4, 0}}},
        {"PA_CloseQ7Preferences", [] { PA_CloseQ7Preferences(); }, {-334}, {{kByte8, 1, 0}}},
        {"PA_GetQ7PreferencesFolder", [] { PA_GetQ7PreferencesFolder(gName); }, {-115},
         {{kP2, 4, Tag("PATH")}, {kP4, 4, 255}}},
        {"PA_GetQ7PreferencesFilename", [] { PA_GetQ7PreferencesFilename(gName); }, {-115}, {{kP2, 4, 0}}},
        {"PA_GetQ7folder", [] { PA_GetQ7folder(gName, 4, 1); }, {-427},
         {{kP1, 4, 4}, {kP2, 4, 1}, {kP3, 4, Tag("GQ7F")}}},
        {"PA_GetApplicationFullPath", [] { PA_GetApplicationFullPath(gName); }, {-335}, {}},
        {"PA_GetPlatformInterface", [] { PA_GetPlatformInterface(); }, {-164}, {{kP1, 4, 0}}},
        {"PA_GetQ7WinMacOSGlobals", [] { PA_GetQ7WinMacOSGlobals(); }, {-159}, {{kHandle, 4, 0}}},
        {"PA_GetQ7HInstance", [] { PA_GetQ7HInstance(); }, {-432}, {}},
        {"PA_CheckFreeStack", [] { PA_CheckFreeStack(5000); }, {-255}, {{kP1, 4, 5000}, {kP2, 4, 0}}},
        {"PA_GetCenturyInfo", [] { PA_GetCenturyInfo(&gLong1, &gLong2); }, {-531}, {}},
        {"PA_GetToolBarInfo", [] { PA_GetToolBarInfo(&gFlag, &gShort1); }, {-178}, {}},
        {"PA_ShowHideToolBar", [] { PA_ShowHideToolBar(1); }, {-179}, {{kP1, 4, 1}}},
        {"PA_GetTipsEnabled", [] { PA_GetTipsEnabled(); }, {-256}, {{kP1, 4, 0}}},
        {"PA_SetTipsEnabled", [] { PA_SetTipsEnabled(1); }, {-257}, {{kP1, 4, 1}}},
        {"PA_CreateTip", [&] { PA_CreateTip("tip", 5, 5, rect); }, {-305},
         {Text(kName, "tip"), {kLong, 4, Tag("TIPS")}, {kP2, 4, Tag("WHER")}, {kP3, 4, 5}, {kP4, 4, 5}}},
        {"PA_CreateTip near the mouse", [&] { PA_CreateTip("tip", 5, 6, rect); }, {-305}, {{kP2, 4, 0}}},
        {"PA_UpdateEditMenu", [] { PA_UpdateEditMenu("e", 1, 1, 0, 0, 0, 0, 0); }, {-307}, {{kP1, 4, 3}}},
        {"PA_UpdateEditMenu second", [] { PA_UpdateEditMenu("e", 0, 1, 0, 0, 0, 0, 0); }, {-307}, {{kP1, 4, 2}}},
        {"PA_InstallQ7ScribeSpeller", [] { PA_InstallQ7ScribeSpeller(77); }, {-183},
         {{kHandle, 4, 77}, {kP1, 4, Tag("MACH")}}},
        {"PA_GetQ7ScribeSpellerProcPtr", [] { PA_GetQ7ScribeSpellerProcPtr(); }, {-184},
         {{kHandle, 4, 0}, {kP1, 4, Tag("MACH")}}},
        {"PA_SetGrowZone", [] { PA_SetGrowZone(9); }, {-69}, {{kP1, 4, Tag("MACH")}}},
        {"PA_OpenURL", [] { PA_OpenURL("http://x", 8); }, {-264}, {{kP1, 4, 0}}},
        {"PA_GetTemplateName", [] { PA_GetTemplateName(nullptr); }, {-593}, {}},
        // Engine dialogs.
        {"PA_NewDialog", [] { PA_NewDialog(); }, {-200}, {}},
        {"PA_OpenDialog", [] { PA_OpenDialog(7, "Form", 1); }, {-201},
         {{kP4, 4, 7}, Text(kName, "Form"), {kP3, 4, 5}, {kShort, 2, 1}, {kByte8, 1, 1}, {kByte9, 1, 0},
          {kLong, 4, 0x36353635}, {kP1, 4, 0}, {kString, 1, 0}}},
        {"PA_ModalDialog", [] { PA_ModalDialog(7, gName); }, {-203}, {{kP1, 4, 7}, {kP2, 4, 0}, {kP3, 4, Tag("MACH")}}},
        {"PA_CloseDialog", [] { PA_CloseDialog(7); }, {-202}, {{kP1, 4, 7}}},
        {"PA_DialQ7DisposeEmptyDialog", [] { PA_DialQ7DisposeEmptyDialog(7); }, {-336}, {{kP1, 4, 7}}},
        {"PA_DialQ7CancelValidate cancel", [] { PA_DialQ7CancelValidate(7, 1); }, {-425}, {{kHandle, 4, 7}, {kP1, 4, 0}}},
        {"PA_DialQ7CancelValidate accept", [] { PA_DialQ7CancelValidate(7, 0); }, {-425}, {{kP1, 4, 1}}},
        {"PA_AboutDialog", [] { PA_AboutDialog(); }, {-220}, {}},
        {"PA_DialQ7SaveVariables", [] { PA_DialQ7SaveVariables(7); }, {-215}, {{kP1, 4, 7}, {kP2, 4, 0}}},
        {"PA_DialQ7RestoreVariables", [] { PA_DialQ7RestoreVariables(7, 33); }, {-216}, {{kP2, 4, 33}}},
        {"PA_DialQ7BeginUpdateVariables", [] { PA_DialQ7BeginUpdateVariables(7); }, {-226}, {{kP1, 4, 7}}},
        {"PA_DialQ7EndUpdateVariables", [] { PA_DialQ7EndUpdateVariables(7); }, {-227}, {{kP1, 4, 7}}},
        {"PA_DialQ7GetVariable", [] { gValue = PA_DialQ7GetVariable(7, "v"); }, {-205}, {{kString, 2, 0x76}}},
        {"PA_DialQ7SetVariable", [] { PA_DialQ7SetVariable(7, "v", PA_Variable{}); }, {-206}, {{kString, 2, 0x76}}},
        {"PA_DialQ7GetLong", [] { PA_DialQ7GetLong(7, "v"); }, {-207}, {{kLong, 4, 0}}},
        {"PA_DialQ7SetLong", [] { PA_DialQ7SetLong(7, "v", 9); }, {-208}, {{kLong, 4, 9}}},
        {"PA_DialQ7GetReal", [] { PA_DialQ7GetReal(7, "v"); }, {-209}, {Real(0)}},
        {"PA_DialQ7SetReal", [] { PA_DialQ7SetReal(7, "v", 0.5); }, {-210}, {Real(0.5)}},
        {"PA_DialQ7GetString", [] { PA_DialQ7GetString(7, "v", gName); }, {-211}, {{kName, 1, 0}}},
        {"PA_DialQ7SetString", [] { PA_DialQ7SetString(7, "v", "s"); }, {-212}, {Text(kName, "s")}},
        {"PA_DialQ7GetDate", [] { PA_DialQ7GetDate(7, "v", nullptr, nullptr, nullptr); }, {-231}, {}},
        {"PA_DialQ7SetDate", [] { PA_DialQ7SetDate(7, "v", 1, 2, 3); }, {-230}, {{kMonth, 2, 2}}},
        {"PA_DialQ7GetTime", [] { PA_DialQ7GetTime(7, "v"); }, {-339}, {}},
        {"PA_DialQ7SetTime", [] { PA_DialQ7SetTime(7, "v", 61); }, {-338}, {{kLong, 4, 61}}},
        {"PA_DialQ7GetText", [] { PA_DialQ7GetText(7, "v", nullptr, 0); }, {-309}, {}},
        {"PA_DialQ7SetText", [] { PA_DialQ7SetText(7, "v", "t", 1); }, {-308}, {}},
        {"PA_DialQ7GetVariableRect", [] {
             // A place for the answer; the row checks only that the one request is sent.
             PA_Rect r{};
             PA_DialQ7GetVariableRect(7, "v", &r);
         }, {-222}, {}},
        {"PA_DialQ7SetVariableRect", [&] { PA_DialQ7SetVariableRect(7, "v", rect); }, {-393}, {}},
        {"PA_DialQ7SetEnable", [] { PA_DialQ7SetEnable(7, "v", 1); }, {-204}, {{kByte8, 1, 1}}},
        {"PA_DialQ7SetEnterable", [] { PA_DialQ7SetEnterable(7, "v", 1); }, {-251}, {{kByte8, 1, 1}}},
        {"PA_DialQ7ShowHideObject", [] { PA_DialQ7ShowHideObject(7, "v", 1); }, {-337}, {{kP2, 4, 1}}},
        {"PA_DialQ7ShowHideVariable", [] { PA_DialQ7ShowHideVariable(7, "v", 1); }, {-232}, {{kP2, 4, 1}}},
        {"PA_DialQ7Set3StatesCheckBox", [] { PA_DialQ7Set3StatesCheckBox(7, "v", 1); }, {-260}, {{kP2, 4, 1}}},
        {"PA_DialQ7SetMin", [] { PA_DialQ7SetMin(7, "v", 1.5); }, {-252}, {{kP2, 4, 1}, Real(1.5)}},
        {"PA_DialQ7SetMax", [] { PA_DialQ7SetMax(7, "v", 1.5); }, {-253}, {{kP2, 4, 1}}},
        {"PA_DialQ7SetMinDate", [] { PA_DialQ7SetMinDate(7, "v", 1, 2, 3); }, {-252}, {{kP2, 4, 4}, {kDay, 2, 1}}},
        {"PA_DialQ7SetMaxDate", [] { PA_DialQ7SetMaxDate(7, "v", 1, 2, 3); }, {-253}, {{kP2, 4, 4}, {kYear, 2, 3}}},
        {"PA_DialQ7SetDisplayFormat", [] { PA_DialQ7SetDisplayFormat(7, "v", "##"); }, {-330}, {Text(kName, "##")}},
        {"PA_DialQ7SetEntryFilter", [] { PA_DialQ7SetEntryFilter(7, "v", "&9"); }, {-329}, {Text(kName, "&9")}},
        {"PA_DialQ7SetObjectTitle", [] { PA_DialQ7SetObjectTitle(7, "v", "T"); }, {-340},
         {{kByte8, 1, 0}, Text(kName, "T")}},
        {"PA_DialQ7UpdateObjectTitle", [] { PA_DialQ7UpdateObjectTitle(7, "v"); }, {-341}, {}},
        {"PA_DialQ7GotoVariable", [] { PA_DialQ7GotoVariable(7, "v"); }, {-416}, {}},
        {"PA_DialQ7HighlightText", [] { PA_DialQ7HighlightText(7, "v", 2, 5); }, {-416, -428},
         {{kP2, 4, 2}, {kP3, 4, 5}, {kP2, 4, 2, nullptr, 1}, {kString, 2, 0x76, nullptr, 1}}},
        {"PA_DialQ7GetLastObject", [] { PA_DialQ7GetLastObject(7, gName); }, {-405}, {{kP1, 4, 7}}},
        {"PA_DialQ7NewArrayLong", [] { PA_DialQ7NewArrayLong(7, "a"); }, {-239}, {}},
        {"PA_DialQ7NewArrayReal", [] { PA_DialQ7NewArrayReal(7, "a"); }, {-327}, {}},
        {"PA_DialQ7NewArrayString", [] { PA_DialQ7NewArrayString(7, "a"); }, {-228}, {}},
        {"PA_DialQ7NewArrayText", [] { PA_DialQ7NewArrayText(7, "a"); }, {-331}, {}},
        {"PA_DialQ7GetArraySize", [] { PA_DialQ7GetArraySize(7, "a"); }, {-242}, {}},
        {"PA_DialQ7DeleteArrayElements", [] { PA_DialQ7DeleteArrayElements(7, "a", 2, 3); }, {-243},
         {{kP2, 4, 2}, {kP3, 4, 3}}},
        {"PA_DialQ7GetArrayLong", [] { PA_DialQ7GetArrayLong(7, "a", 4); }, {-219}, {{kP2, 4, 4}}},
        {"PA_DialQ7SetArrayLong", [] { PA_DialQ7SetArrayLong(7, "a", 9, 4); }, {-240}, {{kP2, 4, 4}, {kP3, 4, 9}}},
        {"PA_DialQ7GetArrayReal", [] { PA_DialQ7GetArrayReal(7, "a", 4); }, {-217}, {{kP2, 4, 4}}},
        {"PA_DialQ7SetArrayReal", [] { PA_DialQ7SetArrayReal(7, "a", 0.5, 4); }, {-328}, {{kP2, 4, 4}, Real(0.5)}},
        {"PA_DialQ7GetArrayString", [] { PA_DialQ7GetArrayString(7, "a", gName, 4); }, {-218}, {{kP2, 4, 4}}},
        {"PA_DialQ7SetArrayString", [] { PA_DialQ7SetArrayString(7, "a", "s", 4); }, {-229},
         {{kP2, 4, 4}, Text(kName, "s")}},
        {"PA_DialQ7GetArrayText", [] { PA_DialQ7GetArrayText(7, "a", nullptr, 0, 4); }, {-333}, {{kP2, 4, 4}}},
        {"PA_DialQ7SetArrayText", [] { PA_DialQ7SetArrayText(7, "a", "t", 1, 4); }, {-332}, {{kP2, 4, 4}}},
        {"PA_DialQ7SetArrayTextFromTTR", [] { PA_DialQ7SetArrayTextFromTTR(7, "a", "t", 1); }, {-241}, {{kP2, 4, 0}}},
        {"PA_DialQ7SetArrayTextFromResource", [] { PA_DialQ7SetArrayTextFromResource(7, "a", 300); }, {-223},
         {{kP2, 4, Tag("STR#")}, {kP3, 4, 300}}},
        {"PA_DialQ7FindArrayLong", [] { PA_DialQ7FindArrayLong(7, "a", 9, 2); }, {-398}, {{kLong, 4, 9}, {kP2, 4, 2}}},
        {"PA_DialQ7FindArrayReal", [] { PA_DialQ7FindArrayReal(7, "a", 0.5, 2); }, {-399}, {Real(0.5), {kP2, 4, 2}}},
        {"PA_DialQ7DisposeHList", [] { PA_DialQ7DisposeHList(7, "a"); }, {-236}, {}},
        {"PA_DialQ7GotoPage", [] { PA_DialQ7GotoPage(7, -2); }, {-233}, {{kP2, 4, -2}}},
        {"PA_DialQ7GetCurrentPage", [] { PA_DialQ7GetCurrentPage(7); }, {-234}, {{kP1, 4, 7}}},
        {"PA_DialQ7SetUserData", [] { PA_DialQ7SetUserData(7, 8); }, {-258}, {{kP2, 4, 8}}},
        {"PA_DialQ7GetUserData", [] { PA_DialQ7GetUserData(7); }, {-259}, {{kP1, 4, 7}}},
        {"PA_DialQ7DialQ7FromWindow", [] { PA_DialQ7DialQ7FromWindow(12); }, {-261}, {{kP2, 4, 12}}},
        {"PA_DialQ7WindowFromDialQ7", [] { PA_DialQ7WindowFromDialQ7(7); }, {-262}, {{kP1, 4, 7}}},
        {"PA_DialQ7AllowXResize", [] { PA_DialQ7AllowXResize(7, 1); }, {-394}, {{kP2, 4, 1}}},
        {"PA_DialQ7AllowYResize", [] { PA_DialQ7AllowYResize(7, 1); }, {-395}, {{kP2, 4, 1}}},
        {"PA_DialQ7GetWindowMinMaxInfo", [] { PA_DialQ7GetWindowMinMaxInfo(7, nullptr, nullptr, nullptr, nullptr); },
         {-396}, {{kP1, 4, 7}}},
        {"PA_DialQ7SetWindowSize", [] { PA_DialQ7SetWindowSize(7, 300, 200); }, {-397}, {{kP2, 4, 300}, {kP3, 4, 200}}},
        // Processes and windows.
        {"PA_NewProcess", [] { PA_NewProcess(5, 4096, "p"); }, {-158},
         {{kHandle, 4, 5}, {kP1, 4, Tag("MACH")}, {kP3, 4, 4096}, Text(kString, "p")}},
        {"PA_GetCurrentProcessNumber", [] { PA_GetCurrentProcessNumber(); }, {-91}, {}},
        {"PA_CountActiveProcess", [] { PA_CountActiveProcess(); }, {-95}, {{kP2, 4, 0}}},
        {"PA_CountTotalProcess", [] { PA_CountTotalProcess(); }, {-95}, {{kP1, 4, 0}}},
        {"PA_GetProcessInfo", [] { PA_GetProcessInfo(3, gName, &gLong1, &gLong2); }, {-94},
         {{kP1, 4, 3}, {kP2, 4, 0}, {kString, 1, 0}}},
        {"PA_FreezeProcess", [] { PA_FreezeProcess(3); }, {-87}, {{kP1, 4, 3}}},
        {"PA_UnfreezeProcess", [] { PA_UnfreezeProcess(3); }, {-88}, {{kP1, 4, 3}}},
        {"PA_PutProcessToSleep", [] { PA_PutProcessToSleep(3, 60); }, {-89}, {{kP1, 4, 3}, {kP2, 4, 60}}},
        {"PA_BringProcessToFront", [] { PA_BringProcessToFront(3); }, {-97}, {{kP1, 4, 3}}},
        {"PA_KillProcess", [] { PA_KillProcess(); }, {-86}, {}},
        {"PA_IsProcessDying", [] { PA_IsProcessDying(); }, {-414}, {{kP1, 4, 0}}},
        {"PA_Yield", [] { PA_Yield(); }, {-93}, {}},
        {"PA_YieldAbsolute", [] { PA_YieldAbsolute(); }, {-122}, {}},
        {"PA_WaitNextEvent", [] {
             // The caller gives nothing but the event, so the 65535, 3 and 0 that the row expects
             // are the library's own numbers.
             PA_Event e{};
             PA_WaitNextEvent(&e);
         }, {-361}, {{kP1, 4, 65535}, {kP2, 4, 3}, {kP3, 4, 0}}},
        {"PA_PostMacEvent", [] { PA_PostMacEvent(6, 44); }, {-165}, {{kP1, 4, -2}}},
        {"PA_NewWindow", [&] { PA_NewWindow(rect, 8, 3, "W", 1); }, {-357, -379},
         {{kP1, 4, 8}, Text(kName, "W", 1), {kP2, 4, 3, nullptr, 1}, {kP3, 4, 1, nullptr, 1}, {kP4, 4, 0, nullptr, 1}}},
        {"PA_CloseWindow", [] { PA_CloseWindow(12); }, {-380}, {{kHandle, 4, 12}}},
        {"PA_OpenPluginWindow", [&] { PA_OpenPluginWindow("%Area", "Title", rect); }, {-67},
         {Text(kName, "%Area"), Text(kString, "Title"), {kP1, 4, 2}, {kP2, 4, 1}, {kP3, 4, 4}, {kP4, 4, 3}}},
        {"PA_ClosePluginWindow", [] { PA_ClosePluginWindow(12); }, {-68}, {{kHandle, 4, 12}}},
        {"PA_SetPluginWindowTitle", [] { PA_SetPluginWindowTitle(12, "T"); }, {-66}, {{kHandle, 4, 12}, Text(kName, "T")}},
        {"PA_GetWindowProcess", [] { PA_GetWindowProcess(12); }, {-90}, {{kHandle, 4, 12}, {kP2, 4, -1}}},
        {"PA_GetFrontWindowProcess", [] { PA_GetFrontWindowProcess(2); }, {-90}, {{kHandle, 4, 0}, {kP2, 4, 1}}},
        {"PA_SetWindowProcess", [] { PA_SetWindowProcess(12, 3); }, {-92}, {{kHandle, 4, 12}, {kP1, 4, 3}}},
        {"PA_GetHWND", [] { PA_GetHWND(12); }, {-161}, {{kHandle, 4, 12}}},
        {"PA_RedrawWindow", [] { PA_RedrawWindow(); }, {-46}, {}},
        {"PA_GetCurrentPage", [] { PA_GetCurrentPage(); }, {-80}, {{kP1, 4, 0}, {kP2, 4, 0}}},
        {"PA_GetCurrentTEHandle", [] { PA_GetCurrentTEHandle(); }, {-81}, {{kHandle, 4, 0}}},
        {"PA_SetWindowFocusable", [] { PA_SetWindowFocusable(12, 1); }, {-418}, {{kHandle, 4, 12}, {kByte8, 1, 1}}},
        {"PA_IsWindowFocusable", [] { PA_IsWindowFocusable(12); }, {-419}, {{kHandle, 4, 12}, {kByte8, 1, 0}}},
        {"PA_GetWindowFocused", [] { PA_GetWindowFocused(); }, {-420}, {{kHandle, 4, 0}}},
        {"PA_IsWindowFocused", [] { PA_IsWindowFocused(12); }, {-420}, {{kHandle, 4, 12}}},
        {"PA_SetWindowFocused", [] { PA_SetWindowFocused(12); }, {-421}, {{kHandle, 4, 12}}},
        // Resources.
        {"PA_OpenResFile", [] { PA_OpenResFile("/a"); }, {-342},
         {{kTable, 2, -1}, {kByte8, 1, 0}, {kP1, 4, Tag("PRez")}}},
        {"PA_CreateResFile", [] { PA_CreateResFile("/a"); }, {-346}, {{kTable, 2, -1}}},
        {"PA_UseResFile", [] { PA_UseResFile(5); }, {-384}, {{kTable, 2, 5}}},
        {"PA_UpdateResFile", [] { PA_UpdateResFile(5); }, {-348}, {{kTable, 2, 5}}},
        {"PA_CloseResFile", [] { PA_CloseResFile(5); }, {-343}, {{kTable, 2, 5}}},
        {"PA_GetDatabaseResFile", [] { PA_GetDatabaseResFile(); }, {-347}, {{kTable, 2, 0}}},
        {"PA_GetResourceHandle", [] { PA_GetResourceHandle(5, Tag("TEXT"), -3); }, {-312},
         {{kTable, 2, 5}, {kP1, 4, Tag("TEXT")}, {kP2, 4, -3}, {kByte8, 1, 0}}},
        {"PA_LockResource", [] { PA_LockResource(5, Tag("TEXT"), 3); }, {-312}, {{kByte8, 1, 1}}},
        {"PA_UnlockResource", [] { PA_UnlockResource(5, Tag("TEXT"), 3); }, {-439}, {{kP2, 4, 3}}},
        {"PA_ReleaseResource", [] { PA_ReleaseResource(5, Tag("TEXT"), 3); }, {-314}, {{kP2, 4, 3}}},
        {"PA_RemoveResourceByID", [] { PA_RemoveResourceByID(5, Tag("TEXT"), 3); }, {-311}, {{kP2, 4, 3}}},
        {"PA_RemoveResourceByName", [] { PA_RemoveResourceByName(5, Tag("TEXT"), "n"); }, {-311},
         {{kP2, 4, 0}, Text(kName, "n")}},
        {"PA_GetResource", [] { PA_GetResource(5, Tag("TEXT"), 3, nullptr, 0); }, {-312}, {{kByte8, 1, 0}}},
        {"PA_GetIndexedResource", [] { PA_GetIndexedResource(5, Tag("TEXT"), 2, nullptr, 0); }, {-313},
         {{kP1, 4, Tag("TEXT")}, {kP2, 4, 2}}},
        {"PA_GetResourceSize", [] { PA_GetResourceSize(5, Tag("TEXT"), 3); }, {-318}, {{kP3, 4, 0}, {kName, 1, 0}}},
        {"PA_GetResourceName", [] { PA_GetResourceName(5, Tag("TEXT"), 3, gName); }, {-318}, {{kName, 1, 0}}},
        {"PA_SetResourceName", [] { PA_SetResourceName(5, Tag("TEXT"), 3, "n"); }, {-319}, {Text(kName, "n")}},
        {"PA_GetResourceTimeStamp", [] { PA_GetResourceTimeStamp(5, Tag("TEXT"), 3); }, {-417},
         {{kLong, 4, Tag("TEXT")}, {kShort, 2, 3}}},
        {"PA_GetUniqueResID", [] { PA_GetUniqueResID(5, Tag("TEXT")); }, {-392}, {{kP2, 4, 0}}},
        {"PA_CreateResource", [] { PA_CreateResource(5, Tag("TEXT"), 65535, "n", "ab", 2); }, {-310},
         {{kP2, 4, 0}, {kByte8, 1, 1}, Text(kName, "n")}},
        {"PA_CreateResource numbered", [] { PA_CreateResource(5, Tag("TEXT"), 128, "n", nullptr, 0); }, {-310},
         {{kP2, 4, 128}, {kByte8, 1, 0}, {kHandle, 4, 0}}},
        {"PA_CreateResourceFromHandle", [] { PA_CreateResourceFromHandle(5, Tag("TEXT"), 128, "n", 0); }, {-310},
         {{kP2, 4, 128}}},
        {"PA_SetResource", [] { PA_SetResource(5, Tag("TEXT"), 3, "ab", 2); }, {-312}, {{kByte8, 1, 0}}},
        {"PA_WriteResourceHandle", [] { PA_WriteResourceHandle(5, 0x99); }, {-316}, {{kHandle, 4, 0x99}}},
        {"PA_LockResourceHandle", [] { PA_LockResourceHandle(5, 0x99); }, {-322}, {{kByte8, 1, 1}}},
        {"PA_UnlockResourceHandle", [] { PA_UnlockResourceHandle(5, 0x99); }, {-322}, {{kByte8, 1, 0}}},
        {"PA_ReleaseResourceHandle", [] { PA_ReleaseResourceHandle(5, 0x99); }, {-314}, {{kHandle, 4, 0x99}}},
        {"PA_DetachResource", [] { PA_DetachResource(5, 0x99); }, {-315}, {{kHandle, 4, 0x99}}},
        {"PA_CountResources", [] { PA_CountResources(5, Tag("TEXT")); }, {-317}, {{kP1, 4, Tag("TEXT")}, {kP3, 4, 0}}},
        {"PA_CountResourceKinds", [] { PA_CountResourceKinds(5); }, {-320}, {{kP3, 4, 0}}},
        {"PA_GetIndexedResourceKind", [] { PA_GetIndexedResourceKind(5, 2); }, {-321}, {{kP3, 4, 2}, {kP1, 4, 0}}},
        {"PA_GetResourceIDList", [] { PA_GetResourceIDList(5, Tag("TEXT"), nullptr, 0); }, {-324},
         {{kP1, 4, Tag("TEXT")}}},
        {"PA_GetResourceKindList", [] { PA_GetResourceKindList(5, nullptr, 0); }, {-326}, {{kTable, 2, 5}}},
        {"PA_GetResourceNameList", [] { PA_GetResourceNameList(5, Tag("TEXT"), nullptr, 0); }, {-325},
         {{kP1, 4, Tag("TEXT")}}},
        // Users, web server, printing, server documents and log.
        {"PA_GetCurrentUserID", [] { PA_GetCurrentUserID(); }, {-400}, {}},
        {"PA_GetUserName", [] { PA_GetUserName(gName); }, {-403}, {{kName, 1, 0}}},
        {"PA_CountUsers", [] { PA_CountUsers(0); }, {-112}, {{kHandle, 4, 0}, {kP1, 4, 0}, {kP2, 4, 0}}},
        {"PA_CountUserGroups", [] { PA_CountUserGroups(1); }, {-145}, {{kHandle, 4, 0}}},
        {"PA_GetIndUserName", [] { PA_GetIndUserName(1, 0, gName); }, {-112}, {{kP1, 4, 0}}},
        {"PA_GetIndGroupName", [] { PA_GetIndGroupName(1, 0, gName); }, {-145}, {{kP1, 4, 0}}},
        {"PA_SetWebListeners", [] { PA_SetWebListeners(1, 2, 3, 4, 5, 6); }, {-170},
         {{kHandle, 4, Tag("MACH")}, {kP1, 4, 1}, {kP4, 4, 4}, {kLong, 4, 5}, {kRecord, 4, 6}}},
        {"PA_SetWebFilters", [] { PA_SetWebFilters(1, 2, 3, 1); }, {-171},
         {{kHandle, 4, Tag("MACH")}, {kP2, 4, 2}, {kP3, 4, 3}, {kP4, 4, 1}}},
        {"PA_StartWebServer", [] { PA_StartWebServer(); }, {-172}, {}},
        {"PA_StopWebServer", [] { PA_StopWebServer(); }, {-173}, {}},
        {"PA_SetWebTCPport", [] { PA_SetWebTCPport(8080); }, {-175}, {{kP1, 4, 8080}}},
        {"PA_GetWebTimeOut", [] { PA_GetWebTimeOut(); }, {-177}, {{kP1, 4, -1}, {kP2, 4, 0}}},
        {"PA_SetWebTimeOut", [] { PA_SetWebTimeOut(3); }, {-177}, {{kP1, 4, 180}}},
        {"PA_SetWebTimeOut none", [] { PA_SetWebTimeOut(-4); }, {-177}, {{kP1, 4, 0}}},
        {"PA_GetWebServerInfo", [] { PA_GetWebServerInfo(&gLong1, &gLong2); }, {-174}, {}},
        {"PA_GetWebContext", [] { PA_GetWebContext(&gLong1, &gLong2, gName); }, {-176}, {}},
        {"PA_OpenPrinterSession", [] { PA_OpenPrinterSession(); }, {-556}, {}},
        {"PA_TryToOpenPrinterSession", [] { PA_TryToOpenPrinterSession(); }, {-558}, {}},
        {"PA_ClosePrinterSession", [] { PA_ClosePrinterSession(); }, {-557}, {}},
        {"PA_GetCarbonPageFormat", [] { PA_GetCarbonPageFormat(); }, {}, {}},
        {"PA_GetCarbonPrintSettings", [] { PA_GetCarbonPrintSettings(); }, {}, {}},
        {"PA_GetWindowsPRINTDLG", [] { PA_GetWindowsPRINTDLG(); }, {}, {}},
        {"PA_GetWindowsPrintingDC", [] { PA_GetWindowsPrintingDC(); }, {}, {}},
        {"PA_SendDataToServer", [] { PA_SendDataToServer(1, 2, 3, 4, 5); }, {-103},
         {{kP1, 4, 1}, {kP4, 4, 2}, {kP3, 4, 3}, {kHandle, 4, 4}, {kP2, 4, 5}}},
        {"PA_ReceiveDataFromServer", [] { PA_ReceiveDataFromServer(1, 2, 3, nullptr, 0); }, {-102},
         {{kP1, 4, 1}, {kP3, 4, 2}, {kP2, 4, 3}, {kHandle, 4, 0}}},
        {"PA_SendDocumentToServer", [] { PA_SendDocumentToServer("d", 1, 2, 3, 4); }, {-101},
         {Text(kName, "d"), {kHandle, 4, 1}, {kP2, 4, 2}, {kP4, 4, 4}}},
        {"PA_ReceiveDocumentFromServer", [] { PA_ReceiveDocumentFromServer("d", nullptr, 0); }, {-100},
         {Text(kName, "d"), {kHandle, 4, 0}}},
        {"PA_DocumentExistOnServer", [] { PA_DocumentExistOnServer("d", 1, 2); }, {-127},
         {{kP1, 4, 0}, {kP3, 4, 1}, {kP4, 4, 2}}},
        {"PA_GetLogInfo", [] { PA_GetLogInfo(nullptr); }, {-137}, {{kHandle, 4, 0}}},
        {"PA_GetLogName", [] { PA_GetLogName(gName); }, {-137}, {}},
        {"PA_OpenLog", [] { PA_OpenLog("/l"); }, {-142}, {Text(kName, "/l"), {kP1, 4, -1}}},
        {"PA_NewLog", [] { PA_NewLog("/l"); }, {-152}, {Text(kName, "/l"), {kP1, 4, -1}}},
        {"PA_PerformLogAction", [] { PA_PerformLogAction(nullptr, nullptr, 0); }, {-106}, {{kHandle, 4, 0}}},
    };
}

// Runs the whole table in one test. The checks are EXPECTs and not ASSERTs, so one bad row is
// reported by name and the rows after it still run.
TEST_F(PluginServices, EachFunctionSendsItsRequestsWithTheFieldsItMustSet) {
    for (const Row& row : Rows()) {
        // Each row starts from a fresh engine and the default modes. Without this the row that
        // turns to the virtual structure would change what the next ones send, and the log would
        // pile up.
        SetUp();
        row.call();
        // Points into the log, which stays as it is until the next turn's SetUp.
        const std::vector<const Logged*> sent = MainRequests();
        std::vector<int16_t> numbers;
        for (const Logged* l : sent) numbers.push_back(l->request);
        // The whole list is compared, so a request too many, one missing or two in the wrong order
        // fails the row.
        EXPECT_EQ(numbers, row.requests) << row.function;
        for (const FieldIs& f : row.fields) {
            // A request that never came is reported and its field skipped, as reading sent at that
            // index would run past the vector's end.
            if (f.request >= sent.size()) {
                ADD_FAILURE() << row.function << ": no request " << f.request;
                continue;
            }
            // A row's text wins when there is one; otherwise the number is written out the way
            // FieldOf writes it.
            const std::string expected = f.text ? std::string(f.text) : std::to_string(f.value);
            // The block before the answer is the one to look at, since the engine may write its
            // results over the same fields.
            EXPECT_EQ(FieldOf(sent[f.request]->before, f), expected) << row.function << " at " << f.offset;
        }
        // Checked for each row, so the failure names the function; the next SetUp would wipe the
        // trace.
        EXPECT_EQ(FakeEngine::Get().AddressCount(), 0u) << row.function;
    }
}

// ---- structure ------------------------------------------------------------

TEST_F(PluginServices, TableCountsLeaveNoErrorAndVisibilityReadsTheInvisibleFlag) {
    // Override takes the request as a positive number, 9 for the -9 in the log. Answering true
    // says that it was served.
    FakeEngine::Get().Override(9, [](EngineBlock& b) {
        b.param1 = 2;
        b.error = 7;
        return true;
    });
    EXPECT_EQ(PA_CountTables(), 2);
    // The engine's error 7 is not passed on by this function.
    EXPECT_EQ(PA_GetLastError(), 0);
    FakeEngine::Get().Override(11, [](EngineBlock& b) {
        // Says of table 1 that it is invisible and of every other table that it isn't.
        b.param1 = b.table == 1 ? 1 : 0;
        return true;
    });
    // The engine's flag means invisible and the function answers visible, so 1 becomes 0 and 0
    // becomes 1.
    EXPECT_EQ(PA_IsTableVisible(1), 0);
    EXPECT_EQ(PA_IsTableVisible(2), 1);
    // Replaces the answer above for the same request. It fails, yet leaves a name length of 3 in
    // the block, which must not reach the caller as a name.
    FakeEngine::Get().Override(11, [](EngineBlock& b) {
        b.error = 4001;
        b.name[0] = 3;
        return true;
    });
    // Starts with a character in it, to show that the failed call empties the string.
    char name[256] = "x";
    PA_GetTableName(3, name);
    EXPECT_STREQ(name, "");
    // Here the engine's error is kept, unlike in PA_CountTables.
    EXPECT_EQ(PA_GetLastError(), 4001);
}

// The definitions live in a handle: a two-byte count, then 66 bytes for each field. The test
// follows one from its making through a full one to the table made from it.
TEST_F(PluginServices, FieldDefinitionsStopAt511AndANullHandleIsRefused) {
    // With a null handle there is nothing to grow, so the call sets 4010 and goes no further.
    PA_AddField(0, "a", eFK_LongintField, 0, 0);
    EXPECT_EQ(PA_GetLastError(), 4010);
    const PA_Handle definitions = PA_CreateTableRef();
    ASSERT_NE(definitions, 0u);
    PA_AddField(definitions, "Height", eFK_RealField, 0, 0x8000);
    EXPECT_EQ(PA_GetLastError(), 0);
    std::vector<uint8_t> bytes = FakeEngine::Get().Bytes(definitions);
    // The count and one entry: 2 + 66 = 68.
    ASSERT_EQ(bytes.size(), 68u);
    EXPECT_EQ(bytes[0], 1);
    // The entry starts at byte 2 with its name, a length byte before the characters.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[3]), bytes[2]), "Height");
    // The field's type stands 32 bytes into the entry; 1 is the engine's real.
    EXPECT_EQ(bytes[2 + 32], 1);
    // The attributes stand 48 bytes into the entry, low byte first, so 0x8000 is stored as 0x00,
    // 0x80.
    EXPECT_EQ(bytes[2 + 48] | (bytes[2 + 49] << 8), 0x8000);
    // A handle that says it holds 511 takes no 512th.
    std::vector<uint8_t> full(2 + 511 * 66, 0);
    // 511 is 0x01FF, stored as 0xFF and then 0x01. Both the count and the size, 2 + 511 * 66 =
    // 33728 bytes, are those of a full handle.
    full[0] = 511 & 0xFF;
    full[1] = 511 >> 8;
    const PA_Handle at511 = FakeEngine::Get().NewHandle(full);
    PA_AddField(at511, "x", eFK_AlphaField, 20, 0);
    EXPECT_EQ(PA_GetLastError(), 4011);
    // The refusal comes before any change: neither the count nor the size has moved.
    EXPECT_EQ(FakeEngine::Get().Bytes(at511), full);
    PA_DisposeHandle(at511);
    // The table is made from the handle, which is freed.
    const size_t before = FakeEngine::Get().HandleCount();
    PA_CreateTable(definitions, "T", nullptr, nullptr);
    EXPECT_FALSE(FakeEngine::Get().IsHandle(definitions));
    // Exactly one fewer, so the definitions are gone and the call left no handle of its own
    // behind.
    EXPECT_EQ(FakeEngine::Get().HandleCount(), before - 1);
}

// The fake engine doesn't answer the popup requests, which stands for an engine that lacks a
// service.
TEST_F(PluginServices, UnservedPopupsLeaveMinusOneAndZeroOutputs) {
    // Any value but 0 would do; it shows that the outputs are written even though nothing was
    // chosen.
    int16_t table = 9, field = 9;
    PA_TableAndFieldPopup(1, 2, &table, &field);
    // -1 is what an unserved request leaves as the last error.
    EXPECT_EQ(PA_GetLastError(), -1);
    EXPECT_EQ(table, 0);
    EXPECT_EQ(field, 0);
    // Set again, because the call above has already cleared it.
    field = 9;
    PA_FieldPopup(1, 2, 1, &field);
    EXPECT_EQ(PA_GetLastError(), -1);
    EXPECT_EQ(field, 0);
}

// ---- records and field values ---------------------------------------------

TEST_F(PluginServices, FieldValuesGoAndComeBackThroughTheEngine) {
    // Given in the ANSI set, where 0xE9 is the e acute.
    PA_SetStringField(1, 1, "Caf\xE9");
    // Tables and fields are numbered from 1 in the calls and from 0 in these vectors, so field 1
    // of table 1 is fields[0] of Tables()[0]. The stored character is the Mac set's 0x8E.
    EXPECT_EQ(FakeEngine::Get().Tables()[0].fields[0].alpha, "Caf\x8E");
    char name[256] = {};
    PA_GetStringField(1, 1, name);
    // Reading turns it back, so the plug-in sees the set it chose and not the engine's.
    EXPECT_STREQ(name, "Caf\xE9");
    PA_SetRealField(1, 5, 71.5);
    EXPECT_DOUBLE_EQ(PA_GetRealField(1, 5), 71.5);
    PA_SetTextField(1, 4, "Notes here", 10);
    // A null buffer answers the length alone, so a caller can ask first and then make room.
    EXPECT_EQ(PA_GetTextField(1, 4, nullptr), 10);
    // Zero-filled and longer than the text, so the ten characters copied are followed by a zero
    // whatever the library does about terminators.
    char text[16] = {};
    EXPECT_EQ(PA_GetTextField(1, 4, text), 10);
    EXPECT_STREQ(text, "Notes here");
    // Bytes and a length, with no conversion of characters.
    PA_SetBlobField(1, 6, "\x01\x02\x03", 3);
    EXPECT_EQ(PA_GetBlobField(1, 6, nullptr), 3);
    uint8_t blob[3] = {};
    EXPECT_EQ(PA_GetBlobField(1, 6, blob), 3);
    EXPECT_EQ(blob[2], 3);
    // A bad field: the zero value and the engine's code.
    EXPECT_EQ(PA_GetLongintField(1, 40), 0);
    EXPECT_EQ(PA_GetLastError(), 4003);
    // Filled first, so the empty string below must come from the failed read.
    std::strcpy(name, "x");
    PA_GetStringField(1, 40, name);
    EXPECT_STREQ(name, "");
}

TEST_F(PluginServices, ATextOf40000MacCharactersIsStoredAs32000) {
    // In the Mac set the bytes are already in the engine's form, so the length is all that can
    // change.
    PA_UseMacCharacters();
    const std::string text(40000, 'a');
    // The length passed is the full 40000; the library cuts it to the 32000 that a text holds.
    PA_SetTextField(1, 4, text.data(), int32_t(text.size()));
    // Field 4 of table 1, whose value is a handle.
    const uint32_t stored = FakeEngine::Get().Tables()[0].fields[3].handle;
    EXPECT_EQ(FakeEngine::Get().Bytes(stored).size(), 32000u);
    // The length read back is that of the stored text and not of the one given.
    EXPECT_EQ(PA_GetTextField(1, 4, nullptr), 32000);
}

TEST_F(PluginServices, AWriteTheEngineRefusesFreesTheHandleTheLibraryMade) {
    // Counted before both writes, so a handle left by either one shows at the end.
    const size_t before = FakeEngine::Get().HandleCount();
    // The library has to put the text in a handle before it asks. When the engine takes it the
    // field owns it; when the engine refuses, as for field 40, nobody but the library can free it.
    PA_SetTextField(1, 40, "abc", 3);
    EXPECT_EQ(PA_GetLastError(), 4003);
    PA_SetBlobField(1, 40, "abc", 3);
    // Blob and text writes take the same care: both refused handles are gone.
    EXPECT_EQ(FakeEngine::Get().HandleCount(), before);
}

TEST_F(PluginServices, SelectionAnswersAreReadAsTheirLowByte) {
    FakeEngine::Get().Override(15, [](EngineBlock& b) {
        // A value with bits above the low byte: read whole it would be 257, read as its low byte
        // it is 1.
        b.param1 = 0x101;
        return true;
    });
    EXPECT_EQ(PA_BeforeSelection(1), 1);
    // The engine's answer that no position is known.
    FakeEngine::Get().Override(51, [](EngineBlock& b) {
        b.param1 = 0;
        return true;
    });
    PA_GotoSelectedRecord(1, 1);
    // The 0 in param1 decides, although the call before this one went to the first record.
    EXPECT_EQ(PA_SelectedRecordNumber(1), 0);
    // An error of 99, which the next check shows is not handed on by this function.
    FakeEngine::Get().Override(412, [](EngineBlock& b) {
        b.error = 99;
        return true;
    });
    PA_RelateOneSelection(1, 2);
    EXPECT_EQ(PA_GetLastError(), 0);
}

// ---- queries and sort orders ----------------------------------------------

TEST_F(PluginServices, AOneLineOrderSendsItsWholeHandleAsTheBlock) {
    // The override writes to these locals each time the request comes. It stays installed after
    // the test's body ends, and the next Reset drops it before another request can reach them.
    std::vector<uint8_t> seen;
    uint32_t handle = 0;
    FakeEngine::Get().Override(13, [&](EngineBlock& b) {
        // The block sent isn't an EngineBlock of its own but the locked data of the sort's handle,
        // so the handle can be found by the address.
        handle = FakeEngine::Get().HandleOfData(&b);
        // The bytes are copied during the request, because the library frees the handle once the
        // call is over.
        seen = FakeEngine::Get().Bytes(handle);
        return true;
    });
    PA_OrderBy(3, 2, 0);
    ASSERT_NE(handle, 0u);
    // 400 bytes, a two-byte line count and one line of 50: 452.
    ASSERT_EQ(seen.size(), 452u);
    // Two bytes, low byte first, read as a signed short.
    auto word = [&](size_t at) { return int16_t(seen[at] | (seen[at + 1] << 8)); };
    EXPECT_EQ(word(0), 3);
    // The number of lines, at byte 400, just before the first line.
    EXPECT_EQ(word(400), 1);
    // The line starts at byte 402. Its field number is two bytes in and its table number four
    // bytes in.
    EXPECT_EQ(word(404), 2);
    EXPECT_EQ(word(406), 3);
    // The direction is six bytes into the line: an argument of 0 is sent as 5, and one of 1,
    // below, as 3.
    EXPECT_EQ(seen[408], 5);
    // The library made the handle, so it also frees it after sending.
    EXPECT_FALSE(FakeEngine::Get().IsHandle(handle));
    PA_OrderBy(3, 2, 1);
    EXPECT_EQ(seen[408], 3);
    // The dialog form: a block of no line.
    PA_OrderByDialog(4);
    // The header alone: 400 bytes and a line count of 0. The table number still leads the block.
    ASSERT_EQ(seen.size(), 402u);
    EXPECT_EQ(word(0), 4);
    EXPECT_EQ(word(400), 0);
    EXPECT_EQ(PA_GetLastError(), 0);
}

// Both kinds of handle share one layout but have their own codes: 4006 and 4007 for a null sort
// and query, 4008 and 4009 for a full one.
TEST_F(PluginServices, QueryAndSortHandlesRefuseNullAndFullHandles) {
    PA_QueryLongint(0, 1, 2, 0, 1, 5);
    EXPECT_EQ(PA_GetLastError(), 4007);
    PA_AddFieldToOrderBy(0, 1, 2, 1);
    EXPECT_EQ(PA_GetLastError(), 4006);
    PA_CloseQuery(0);
    EXPECT_EQ(PA_GetLastError(), 4007);
    PA_CloseOrderBy(0);
    EXPECT_EQ(PA_GetLastError(), 4006);
    // The refusals are the library's own; a null handle never becomes a request.
    EXPECT_TRUE(MainRequests().empty());
    // A handle that says it holds 32,000 lines takes no more.
    std::vector<uint8_t> full(402, 0);
    // 32000 is 0x7D00, stored as 0x00 and then 0x7D at byte 400. The handle has no lines behind
    // that count, so what stops the call is the count and not the size.
    full[400] = 32000 & 0xFF;
    full[401] = 32000 >> 8;
    const PA_Handle query = FakeEngine::Get().NewHandle(full);
    PA_QueryInteger(query, 1, 2, 0, 1, 5);
    EXPECT_EQ(PA_GetLastError(), 4009);
    // The same handle serves for the sort as well, since the line count stands at the same place.
    PA_AddFieldToOrderBy(query, 1, 2, 1);
    EXPECT_EQ(PA_GetLastError(), 4008);
    // Neither refusal has touched the bytes.
    EXPECT_EQ(FakeEngine::Get().Bytes(query), full);
    PA_DisposeHandle(query);
}

TEST_F(PluginServices, QueryLinesCarryTheirValuesAndTheFirstHasNoConjunction) {
    std::vector<uint8_t> seen;
    FakeEngine::Get().Override(14, [&](EngineBlock& b) {
        // Takes a copy while the request runs; by the time PA_CloseQuery returns, the handle is
        // gone.
        seen = FakeEngine::Get().Bytes(FakeEngine::Get().HandleOfData(&b));
        // An error from the engine, to see that it reaches the caller and that the handle is freed
        // all the same.
        b.error = 21;
        return true;
    });
    const PA_Handle query = PA_OpenQuery(2);
    // Table 2, field 1, conjunction 7, comparison 1. The 60 characters are more than a line can
    // hold.
    PA_QueryString(query, 2, 1, 7, 1, std::string(60, 'x').c_str());
    // Conjunction 2 and comparison 4, then a day, month and year.
    PA_QueryDate(query, 0, 3, 2, 4, 1, 2, 2003);
    PA_CloseQuery(query);
    EXPECT_EQ(PA_GetLastError(), 21);
    // The 402 bytes before the lines and two lines of 50: 502.
    ASSERT_EQ(seen.size(), 502u);
    EXPECT_EQ(seen[400], 2);
    // A first line has nothing to join to, so the 7 given for it is sent as 0.
    EXPECT_EQ(seen[402], 0);  // the first line's conjunction
    // Field, table and comparison follow at bytes 2, 4 and 6 of the line, as in a sort line.
    EXPECT_EQ(seen[402 + 2], 1);
    EXPECT_EQ(seen[402 + 4], 2);
    EXPECT_EQ(seen[402 + 6], 1);
    // The value starts eight bytes into the line. A length byte and 41 characters end it exactly:
    // 8 + 1 + 41 = 50. One character more would fall into the next line.
    EXPECT_EQ(seen[402 + 8], 41);  // the string cut to its line
    // The second line starts at 402 + 50 = 452 and keeps the conjunction it was given.
    EXPECT_EQ(seen[452], 2);
    // The date's day, month and year stand at bytes 8, 10 and 12 of the line.
    EXPECT_EQ(seen[452 + 8], 1);
    EXPECT_EQ(seen[452 + 12] | (seen[452 + 13] << 8), 2003);
    // Closing the query frees its handle even when the engine answers an error.
    EXPECT_FALSE(FakeEngine::Get().IsHandle(query));
}

// ---- alerts and execution -------------------------------------------------

TEST_F(PluginServices, ARequestAnswersWhatTheUserTypedInThePluginsForm) {
    std::string shown;
    FakeEngine::Get().Override(407, [&](EngineBlock& b) {
        // The block has no room for a pointer, so param2 carries the id of a registered address.
        // AddressOf gives the buffer back only for an id registered with the kind asked for, here
        // 0.
        auto* value = static_cast<uint8_t*>(fake_engine::AddressOf(uint32_t(b.param2), 0));
        // Answering false leaves the request unserved, so a bad id shows as failed checks and not
        // as a crash.
        if (value == nullptr) return false;
        // What the user would see as the default answer, kept for the check below.
        shown.assign(reinterpret_cast<const char*>(value + 1), value[0]);
        const std::vector<uint8_t> typed = fake_engine::Pascal("Th\x8E");
        // The length byte goes with the characters: four bytes for a text of three.
        std::memcpy(value, typed.data(), typed.size());
        // A 1 here means that the user accepted.
        b.manyToOne = 1;
        // Not handed on: the last error is 0 after the call.
        b.error = 3;
        return true;
    });
    // Both the default shown and the place for the answer, so it has the full 256 bytes.
    char value[256] = "Caf\xE9";
    EXPECT_EQ(PA_Request("m", value, "OK", "Cancel"), 1);
    // Converted on the way out, and back again in the next check, so the plug-in deals only in its
    // own set.
    EXPECT_EQ(shown, "Caf\x8E");
    EXPECT_STREQ(value, "Th\xE9");
    EXPECT_EQ(PA_GetLastError(), 0);
}

TEST_F(PluginServices, AFunctionsResultComesBackInTheRecordAndItsErrorStays) {
    // Nobody serves the execution, so the record comes back empty, kind 5, with -1 as the last
    // error.
    const PA_Variable none = PA_ExecuteFunction("2*21", 4);
    EXPECT_EQ(none.kind, 5);
    EXPECT_EQ(PA_GetLastError(), -1);
    const size_t before = FakeEngine::Get().HandleCount();
    PA_ExecuteMethod("vX:=1+1", 7);
    // The handle that carried the method's text is freed even though the request went unserved.
    EXPECT_EQ(FakeEngine::Get().HandleCount(), before);
}

TEST_F(PluginServices, TokensAndTextsNeverRunPastTheCallersBuffer) {
    FakeEngine::Get().Override(82, [](EngineBlock& b) {
        // A new handle for each request: the library takes it over and frees it, as the count at
        // the end proves.
        b.param1 = int32_t(FakeEngine::Get().NewHandle({1, 2, 3, 4, 5, 6}));
        return true;
    });
    // With no buffer the answer is the size needed.
    EXPECT_EQ(PA_Tokenize("a", 1, nullptr, 0), 6);
    uint8_t small[4] = {9, 9, 9, 9};
    // Six bytes don't fit in four, so nothing is copied and the answer is 0. The 9 still in place
    // shows that there was no partial copy.
    EXPECT_EQ(PA_Tokenize("a", 1, small, 4), 0);
    EXPECT_EQ(small[0], 9);
    uint8_t room[6] = {};
    // Room for exactly the six bytes is enough.
    EXPECT_EQ(PA_Tokenize("a", 1, room, 6), 6);
    EXPECT_EQ(room[5], 6);
    FakeEngine::Get().Override(185, [](EngineBlock& b) {
        // This service answers its handle in the handle field, while the one above uses param1.
        b.handle = FakeEngine::Get().NewHandle({'v', ':', '=', '1'});
        return true;
    });
    char text[3] = "xy";
    // Four characters for a buffer of three: 0, and the old text is left as it was.
    EXPECT_EQ(PA_Detokenize("t", 1, text, 3), 0);
    EXPECT_STREQ(text, "xy");
    char whole[8] = {};
    EXPECT_EQ(PA_Detokenize("t", 1, whole, 8), 4);
    EXPECT_STREQ(whole, "v:=1");
    // Five answered handles, two of them for calls that copied nothing, and none is left.
    EXPECT_EQ(FakeEngine::Get().HandleCount(), 0u);
}

TEST_F(PluginServices, MethodListsAreBuiltOnlyFromAnsweredHandles) {
    PA_Variable names{}, numbers{};
    // A kind left over from before, to show that the call empties the record and doesn't just
    // leave it.
    names.kind = 9;
    // Unserved: both records stay empty.
    PA_MethodNames(&names, &numbers);
    EXPECT_EQ(names.kind, 5);
    EXPECT_EQ(numbers.kind, 5);
    FakeEngine::Get().Override(442, [](EngineBlock& b) {
        // The engine answers two handles, the names here and the numbers in param1, with the count
        // of methods in param2.
        b.handle = FakeEngine::Get().NewHandle(std::vector<uint8_t>(66));
        b.param1 = int32_t(FakeEngine::Get().NewHandle(std::vector<uint8_t>(4)));
        b.param2 = 1;
        return true;
    });
    // Nobody wants the numbers this time, but the engine still made their handle, so the library
    // has to free it.
    PA_MethodNames(&names, nullptr);
    // 21 is the kind of the array built from the names.
    EXPECT_EQ(names.kind, 21);
    EXPECT_EQ(PA_GetArrayNbElements(names), 1);
    PA_ClearVariable(&names);
    // The names went with the variable and the unwanted numbers were freed by the call.
    EXPECT_EQ(FakeEngine::Get().HandleCount(), 0u);
    // A template list of an engine that answers an error and no handle.
    PA_Variable templates{};
    // Says it is an array while it holds no handle, so the record must be emptied and not added
    // to.
    templates.kind = 21;
    FakeEngine::Get().Override(593, [](EngineBlock& b) {
        // An error, a count of 4 and no handle. The count must not be believed, as an array made
        // from it would have nothing behind its elements.
        b.error = -108;
        b.param1 = 4;
        return true;
    });
    PA_GetTemplateName(&templates);
    EXPECT_EQ(templates.kind, 5);
    // This function passes the engine's own code on.
    EXPECT_EQ(PA_GetLastError(), -108);
}

// ---- engine state ---------------------------------------------------------

TEST_F(PluginServices, ModeBitsNameExactlyOneKindOfEngine) {
    // The value that the engine answers in param1; only bits 25 and 26 are tried here.
    struct Case {
        uint32_t bits;
        char mono, client, server;
    };
    // Bit 25 means server and bit 26 client. Mono is what remains when both are clear; with both
    // set, client and server each answer 1 and mono 0.
    for (const Case c : {Case{0, 1, 0, 0}, Case{1u << 25, 0, 0, 1}, Case{1u << 26, 0, 1, 0},
                         Case{(1u << 25) | (1u << 26), 0, 1, 1}}) {
        // The case is captured by copy, because the stored function outlives this turn of the
        // loop.
        FakeEngine::Get().Override(56, [c](EngineBlock& b) {
            b.param1 = int32_t(c.bits);
            return true;
        });
        EXPECT_EQ(PA_IsQ7Mono(), c.mono) << c.bits;
        EXPECT_EQ(PA_IsQ7Client(), c.client) << c.bits;
        EXPECT_EQ(PA_IsQ7Server(), c.server) << c.bits;
    }
    FakeEngine::Get().Override(64, [](EngineBlock& b) {
        // The low sixteen bits are 0xFFFF. Read as a short they are -1, whatever stands above
        // them.
        b.param2 = 0x1FFFF;
        return true;
    });
    EXPECT_EQ(PA_FindPackage(3), -1);
}

TEST_F(PluginServices, NullOutputsAreSkippedAndTheGrowZoneIsNeverWritten) {
    FakeEngine::Get().Override(531, [](EngineBlock& b) {
        b.param1 = 30;
        b.param2 = 19;
        return true;
    });
    // Both outputs null: the call must come back without writing through either.
    PA_GetCenturyInfo(nullptr, nullptr);
    int32_t pivot = 0;
    // Each output is tested by itself, so one may be given without the other.
    PA_GetCenturyInfo(&pivot, nullptr);
    EXPECT_EQ(pivot, 30);
    FakeEngine::Get().Override(69, [](EngineBlock& b) {
        // A value that would look like a real answer if it were read.
        b.handle = 0x12345678;
        return true;
    });
    // The function answers 0 whatever the engine leaves in the handle field.
    EXPECT_EQ(PA_SetGrowZone(0x55), 0u);
}

// ---- dialogs and processes ------------------------------------------------

TEST_F(PluginServices, AModalTurnAnswersCancelledOverAccepted) {
    struct Case {
        // The two flags of one turn of the dialog: whether the user cancelled, and whether the
        // dialog ended.
        uint8_t cancelled, ended;
        int32_t answer;
    };
    // All four pairs. Cancelling gives 2 even when the other flag is set or missing, ending alone
    // gives 1, and a turn with neither gives 0, so the plug-in goes on with its loop.
    for (const Case c : {Case{1, 1, 2}, Case{1, 0, 2}, Case{0, 1, 1}, Case{0, 0, 0}}) {
        // A fresh engine for each pair, which also drops the override of the turn before.
        SetUp();
        FakeEngine::Get().Override(203, [c](EngineBlock& b) {
            b.manyToOne = c.cancelled;
            b.oneToMany = c.ended;
            // The object that was hit, as a length and two characters.
            b.string[0] = 2;
            b.string[1] = 'o';
            b.string[2] = 'k';
            // An error that must not replace the plug-in's last one, as the final check shows.
            b.error = 5;
            return true;
        });
        char hit[256] = {};
        PA_AddField(0, "x", eFK_AlphaField, 1, 0);  // a known last error
        EXPECT_EQ(PA_ModalDialog(7, hit), c.answer);
        // The name comes back on each turn, also on one that doesn't end the dialog.
        EXPECT_STREQ(hit, "ok");
        EXPECT_EQ(PA_GetLastError(), 4010);  // as it was before the call
    }
}

TEST_F(PluginServices, AKeyIsReadOnlyFromKeyEvents) {
    q7plugin::AreaEventRecord event{};
    // Only the event is filled in, as a key is read from the event alone.
    void* area[4] = {&event, nullptr, nullptr, nullptr};
    plugin_tests::CommandCall call;
    // The command's slots are swapped for the area's pointers, which makes the same block look
    // like an area call.
    call.block.params = area;
    // Not a key event, so the message isn't read as a character.
    event.event = 1;
    EXPECT_EQ(PA_GetKey(call.Params()), 0);
    EXPECT_EQ(PA_GetLastError(), 4005);
    // An event whose message does hold a character.
    event.event = 3;
    event.message = 0x8E;  // the Mac set's e acute
    // Converted to the ANSI set that SetUp chose. The cast to char matters where char is signed,
    // since 0xE9 would otherwise be compared as 233 with a negative value.
    EXPECT_EQ(PA_GetKey(call.Params()), char(0xE9));
    EXPECT_EQ(PA_GetLastError(), 0);
    PA_UseMacCharacters();
    // In the Mac set the character passes unchanged.
    EXPECT_EQ(PA_GetKey(call.Params()), char(0x8E));
}

// ---- resources ------------------------------------------------------------

TEST_F(PluginServices, ResourceCopiesKeepToTheCallersSize) {
    FakeEngine::Get().Override(312, [](EngineBlock& b) {
        // One handle is answered again and again, as an engine does with a loaded resource. The
        // static outlives a Reset, which forgets the handle behind it, so it is made anew when the
        // engine no longer knows it.
        static uint32_t resource = 0;
        if (!FakeEngine::Get().IsHandle(resource)) resource = FakeEngine::Get().NewHandle({1, 2, 3, 4, 5});
        b.handle = resource;
        return true;
    });
    // The size only, as no buffer is given.
    EXPECT_EQ(PA_GetResource(1, 1, 1, nullptr, 0), 5);
    uint8_t small[3] = {9, 9, 9};
    // Five bytes don't fit in three: nothing is copied and the answer is 0.
    EXPECT_EQ(PA_GetResource(1, 1, 1, small, 3), 0);
    EXPECT_EQ(small[0], 9);
    uint8_t room[5] = {};
    EXPECT_EQ(PA_GetResource(1, 1, 1, room, 5), 5);
    EXPECT_EQ(room[4], 5);
    FakeEngine::Get().Override(324, [](EngineBlock& b) {
        // Three numbers of two bytes each, low byte first: 1, 2 and 3.
        b.handle = FakeEngine::Get().NewHandle({1, 0, 2, 0, 3, 0});
        return true;
    });
    int16_t numbers[2] = {0, 0};
    // The count is the handle's six bytes divided by two.
    EXPECT_EQ(PA_GetResourceIDList(1, 1, nullptr, 0), 3);
    // A list behaves otherwise than a resource: what fits is copied, here 1 and 2, and the answer
    // is still the full count of 3. A caller can tell from this that its array was too short.
    EXPECT_EQ(PA_GetResourceIDList(1, 1, numbers, 2), 3);
    EXPECT_EQ(numbers[1], 2);
    // 65535 asks for a free number: the engine's choice comes back.
    FakeEngine::Get().Override(310, [](EngineBlock& b) {
        // The flag is how the library asks for a free number; the engine answers the one it chose
        // in param2.
        if (b.manyToOne) b.param2 = 129;
        return true;
    });
    EXPECT_EQ(PA_CreateResource(1, 1, 65535, "n", "ab", 2), 129);
    // With a number given the flag is clear, so param2 comes back as it was sent.
    EXPECT_EQ(PA_CreateResource(1, 1, 128, "n", "ab", 2), 128);
}

// ---- users, web and log ---------------------------------------------------

TEST_F(PluginServices, NamesOfTheSecondListAreReadFromItsOwnSlots) {
    // Builds the engine's list of names: one slot of 32 bytes for each, with a length byte and
    // room for 31 characters. A longer name would write past its slot.
    auto list = [](std::initializer_list<const char*> names) {
        std::vector<uint8_t> bytes;
        for (const char* n : names) {
            std::vector<uint8_t> slot(32, 0);
            slot[0] = uint8_t(std::strlen(n));
            std::memcpy(slot.data() + 1, n, slot[0]);
            bytes.insert(bytes.end(), slot.begin(), slot.end());
        }
        return bytes;
    };
    FakeEngine::Get().Override(112, [&](EngineBlock& b) {
        // Two lists in one handle, one after the other: param1 counts the first two names and
        // param2 the last two. It is made anew for each request, because the library frees it.
        b.handle = FakeEngine::Get().NewHandle(list({"Designer", "Administrator", "Ada", "Bob"}));
        b.param1 = 2;
        b.param2 = 2;
        return true;
    });
    char name[256] = {};
    // The second argument picks the second list, so its first name is found after the two of the
    // first list, at byte 2 * 32 = 64.
    PA_GetIndUserName(1, 1, name);
    EXPECT_STREQ(name, "Ada");
    // The second name of the first list, at byte 32.
    PA_GetIndUserName(2, 0, name);
    EXPECT_STREQ(name, "Administrator");
    // Filled first, to show what an index past the end does to it.
    std::strcpy(name, "x");
    // The second list has two names. A third would be read from beyond the handle's 128 bytes, so
    // the call leaves the caller's buffer alone.
    PA_GetIndUserName(3, 1, name);
    EXPECT_STREQ(name, "x");
    EXPECT_EQ(PA_CountUsers(1), 2);
    // The handle of each request is freed, also of the one that copied no name.
    EXPECT_EQ(FakeEngine::Get().HandleCount(), 0u);
}

TEST_F(PluginServices, TheWebTimeOutIsMinutesHereAndSecondsInTheEngine) {
    FakeEngine::Get().Override(177, [](EngineBlock& b) {
        // Seconds, in param2: 300 / 60 = 5 minutes. The rows check the other way, where 3 minutes
        // are sent as 180 seconds.
        b.param2 = 300;
        return true;
    });
    EXPECT_EQ(PA_GetWebTimeOut(), 5);
    FakeEngine::Get().Override(558, [](EngineBlock& b) {
        b.param1 = 0;
        b.param2 = 0;
        return true;
    });
    // Both numbers at 0 mean that no session was opened.
    EXPECT_EQ(PA_TryToOpenPrinterSession(), 0);
}

// The data's handle changes owner here: the engine frees it, so the library must not do so again
// after the call.
TEST_F(PluginServices, TheEngineTakesTheCopyOfALogActionsData) {
    FakeEngine::Get().Override(106, [](EngineBlock& b) {
        // Plays an engine that is done with the data. The handle service with 2 in param1 disposes
        // of the handle given.
        EngineBlock dispose{};
        dispose.param1 = 2;
        dispose.handle = b.handle;
        // Goes straight to the fake engine and not through the library, from inside an answer that
        // it is already serving.
        FakeEngine::Get().Serve(-434, dispose);
        return true;
    });
    const uint8_t header[24] = {};
    PA_PerformLogAction(header, "abc", 3);
    // The copy of the three bytes is gone, and no other handle was left behind.
    EXPECT_EQ(FakeEngine::Get().HandleCount(), 0u);
}

}  // namespace plugin_services_tests
