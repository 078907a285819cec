// Tests of the command bodies joined to the command table: the BLOB
// commands and the field byte operations on text and BLOB fields of the
// current record, through a record access double.
#include "server/CommandBodies.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "database/structure/StructureState.h"
#include "database/structure/TableDefinitions.h"
#include "engine/resources/PseudoResManager.h"
#include "language/commands/BlobCommands.h"
#include "language/commands/OperatorCommands.h"
#include "language/compiled/CompiledRuntime.h"
#include "language/dispatch/CallState.h"
#include "language/dispatch/CommandTable.h"
#include "language/interpreter/Fields.h"
#include "language/interpreter/RecordAccess.h"
#include "language/tokens/TokenizedCode.h"
#include "language/values/LangValueOps.h"
#include "language/values/RuntimeErrors.h"
#include "language/values/RuntimeState.h"
#include "platform/toolbox/Memory.h"
#include "tests/support/LangValues.h"
#include "tests/support/ProcessVariables.h"
#include "tests/support/StructureFiles.h"
#include "web/WebCharset.h"

namespace lang {
namespace {

using Bytes = std::vector<uint8_t>;

// Table 1 with a current record of three fields: a BLOB, a text, a real.
class FieldRecords : public RecordAccess {
public:
    // Contents by field number. The record owns the blocks in here; using [] on a field not yet
    // present adds an empty entry.
    std::map<int16_t, FieldContent> fields;
    int32_t modified = 0;
    // Field numbers in the order they were reported, repeats included, so back() is the latest
    // change.
    std::vector<int16_t> changed;

    ~FieldRecords() override {
        // Frees whatever blocks the fields still hold, including those that commands stored
        // through WriteField.
        for (auto& [n, c] : fields)
            if (c.handle) mac::DisposeHandle(c.handle);
    }
    // Table 1 is the only table; 0 stands for no such table.
    uint32_t TableDescriptor(int16_t table) override { return table == 1 ? 1 : 0; }
    int16_t FieldCount(uint32_t) override { return 3; }
    uint8_t FieldType(uint32_t, int16_t field) override {
        // Any field other than 1 and 2 counts as real.
        return field == 1 ? kFieldBlob : field == 2 ? kFieldText : kFieldReal;
    }
    // The 7 is an arbitrary mark for the current record. ReadField and WriteField refuse any other
    // value, so a body must pass on what it got here.
    uint32_t CurrentRecordBuffer(int16_t table) override { return table == 1 ? 7 : 0; }
    bool ReadField(uint32_t record, uint32_t, int16_t field, FieldContent& out) override {
        if (record != 7 || !fields.count(field)) return false;
        // The caller gets the record's own handle, not a copy of the block, and must not dispose
        // of it.
        out = fields[field];
        return true;
    }
    bool WriteField(uint32_t record, uint32_t, int16_t field, const FieldContent& in) override {
        if (record != 7) return false;
        // The record takes the block and frees the one it held.
        FieldContent& c = fields[field];
        // A body may change the block it read and hand the same handle back. Without the second
        // test that block would be freed just before being stored.
        if (c.handle != 0 && c.handle != in.handle) mac::DisposeHandle(c.handle);
        c = in;
        return true;
    }
    void MarkModified(int16_t) override { ++modified; }
    void MarkFieldChanged(uint32_t, int16_t field) override { changed.push_back(field); }
    // From here to ClearSelection the answers are fixed: zero, false or no action. A test of
    // locking, deletion or selections would need real ones.
    int16_t AlphaLength(uint32_t, int16_t) override { return 0; }
    uint32_t SubTableDescriptor(uint32_t, int16_t) override { return 0; }
    uint32_t CurrentSubRecord(uint32_t, int16_t) override { return 0; }
    uint32_t SubTableCurrentRecord(uint32_t) override { return 0; }
    bool WritesSuspendedByOther() override { return false; }
    void EnterExclusive() override {}
    void LeaveExclusive() override {}
    bool UserMayDelete(int16_t) override { return false; }
    bool ProcessMayChange(int16_t) override { return false; }
    bool SetTableReadOnly(int16_t, bool) override { return false; }
    int32_t CurrentRecordNumber(int16_t) override { return 0; }
    bool LoadCurrentRecord(int16_t, int32_t) override { return false; }
    void UnloadCurrentRecord(int16_t) override {}
    bool CurrentLockedByOther(int16_t) override { return false; }
    bool KeepsRecordLocked(int16_t) override { return false; }
    bool LockRecord(int16_t, int32_t) override { return false; }
    void UnlockRecord(int16_t, int32_t) override {}
    bool DeletionNeedsRecord(int16_t) override { return false; }
    bool DeletionControlApplies() override { return false; }
    bool DeleteRelatedRecords(int16_t, int32_t) override { return false; }
    void RemoveIndexKeys(int16_t, int32_t) override {}
    bool ReadRecordAddress(int16_t, int32_t, uint32_t*, int32_t*) override { return false; }
    int32_t FreeChainHead(int16_t) override { return 0; }
    void SetFreeChainHead(int16_t, int32_t) override {}
    int32_t RecordSlotLink(int16_t, int32_t) override { return 0; }
    void SetRecordSlotLink(int16_t, int32_t, int32_t) override {}
    void RemoveFromSelections(int16_t, int32_t) override {}
    void FreeDataFileSpace(uint32_t, int32_t) override {}
    void AddFreedRecordAddress(int16_t, uint32_t) override {}
    void RecordDeleted(int16_t, int32_t) override {}
    bool InTransaction() override { return false; }
    bool TransactionKnowsRecord(int16_t, int32_t) override { return false; }
    void TransactionDeleteRecord(int16_t, int32_t) override {}
    void ReportDatabaseError(int16_t, int16_t, int16_t) override {}
    bool TriggerSet(int16_t, uint8_t) override { return false; }
    Handle TriggerLines(int16_t, int16_t*) override { return 0; }
    uint32_t RecordChangeCounter(int16_t) override { return 0; }
    int32_t SlotCount(int16_t) override { return 0; }
    void SetSelection(int16_t, std::span<const uint8_t>, int32_t) override {}
    int32_t SelectionSize(int16_t) override { return 0; }
    int32_t SelectionRecord(int16_t, int32_t) override { return 0; }
    void SetLockedSet(int16_t, std::span<const int32_t>) override {}
    void ClearSelection(int16_t) override {}
    Bytes Content(int16_t field) {
        const FieldContent& c = fields[field];
        if (!c.handle) return {};
        // The length field has 16 bits. The value kLargeBlockLength marks a block whose size must
        // be taken from the handle instead.
        const int32_t size = c.length == kLargeBlockLength ? mac::GetHandleSize(c.handle) : c.length;
        return Bytes(mac::HandleData(c.handle), mac::HandleData(c.handle) + size);
    }
    void Put(int16_t field, const Bytes& bytes) {
        FieldContent& c = fields[field];
        if (c.handle) mac::DisposeHandle(c.handle);
        // Empty content is kept as handle 0 with length 0, which Content gives back as an empty
        // vector.
        c.handle = bytes.empty() ? 0 : mac::NewHandle(int32_t(bytes.size()));
        if (c.handle) std::memcpy(mac::HandleData(c.handle), bytes.data(), bytes.size());
        // The length is stored in 16 bits without the large-block mark, so the bytes given here
        // must be fewer than that mark.
        c.length = uint16_t(bytes.size());
    }
};

class CommandBodiesTest : public test_values::ProcessVariablesTest {
protected:
    void SetUp() override {
        ProcessVariablesTest::SetUp();
        fRecords = std::make_unique<FieldRecords>();
        fRecords->Put(1, {});
        fRecords->Put(2, {'a', 'b', 'c'});
        fRecords->Put(3, {});
        // The bodies reach the fields through this pointer, so it must be set before a command
        // runs.
        SetRecordAccess(fRecords.get());
        ASSERT_TRUE(shell::InstallCommandBodies());
    }
    void TearDown() override {
        // The access is withdrawn before the reset below frees the object it points to.
        SetRecordAccess(nullptr);
        SetFieldDataAccess({});
        fRecords.reset();
        ProcessVariablesTest::TearDown();
    }
    // Runs a body by its number; the field nodes own nothing.
    int32_t Run(int16_t number, std::vector<LangValue> arguments) {
        std::vector<LangValue*> pointers;
        // The pointers lead into the arguments vector, which must not grow after this loop.
        for (LangValue& a : arguments) pointers.push_back(&a);
        LangValue result = UndefinedValue();
        // The result is given the long integer kind in advance, and its payload is read as 32 bits
        // at the end. For a command that sets no result the returned number means nothing.
        result.SetKind(kKindLongint);
        CommandCall call;
        call.commandNumber = number;
        call.result = &result;
        call.arguments = pointers.data();
        call.argumentCount = int16_t(pointers.size());
        // The command number is not the body's number: the command table gives the body, which is
        // then looked up among the installed ones.
        const CommandBody body = InstalledCommandBody(CommandTraitsOf(number).body);
        // A missing body is reported and skipped, so the rest of the test still runs instead of
        // calling a null pointer.
        EXPECT_NE(body, nullptr) << number;
        if (body) body(call, {});
        return result.I32(kOffPayload);
    }
    std::unique_ptr<FieldRecords> fRecords;
};

TEST_F(CommandBodiesTest, BlobCommandsWorkOnABlobFieldOfTheCurrentRecord) {
    // 258 is 1 * 256 + 2, so with byte order 1 the four bytes are 0, 0, 1, 2, the highest first.
    // The BLOB was empty and grows to take them.
    Run(550, {test_values::Longint(258), MakeFieldNode(1, 1), test_values::Longint(1)});
    EXPECT_EQ(fRecords->Content(1), (Bytes{0, 0, 1, 2}));
    EXPECT_GT(fRecords->modified, 0);
    // A write must report both the record as modified and the field as changed.
    EXPECT_EQ(fRecords->changed.back(), 1);
    EXPECT_EQ(Run(605, {MakeFieldNode(1, 1)}), 4);
    // Reading with the same byte order gives the number back.
    EXPECT_EQ(Run(551, {MakeFieldNode(1, 1), test_values::Longint(1)}), 258);
    // Growing from 4 to 6 bytes keeps the old ones and fills the new ones with 0xEE.
    Run(606, {MakeFieldNode(1, 1), test_values::Longint(6), test_values::Longint(0xEE)});
    EXPECT_EQ(fRecords->Content(1), (Bytes{0, 0, 1, 2, 0xEE, 0xEE}));
    // A field of another type holds no BLOB data and is never written.
    EXPECT_EQ(Run(605, {MakeFieldNode(1, 3)}), 0);
    Run(550, {test_values::Longint(1), MakeFieldNode(1, 2)});
    EXPECT_EQ(fRecords->Content(2), (Bytes{'a', 'b', 'c'}));
}

TEST_F(CommandBodiesTest, TheTypeOfAFieldComesFromItsDefinition) {
    LangValue node = MakeFieldNode(1, 2);
    // A field answers with its field type constant, while a parameter, in the next test, answers
    // with the kind of its value.
    EXPECT_EQ(Run(295, {node}), kFieldText);
    node = MakeFieldNode(1, 1);
    EXPECT_EQ(Run(295, {node}), kFieldBlob);
}

// $n as the syntax hands it to a body: a parameter designator.
LangValue ParameterDesignator(int16_t n) {
    LangValue d = UndefinedValue();
    d.SetKind(tkParameter);
    d.SetU8(kOffFlags, 1);
    // The number is stored twice, in the payload and as the element. A negative one stands for the
    // form ${-n}, all parameters from n on.
    d.SetI16(kOffPayload, n);
    d.SetI32(kOffPtrElement, n);
    return d;
}

TEST_F(CommandBodiesTest, ParametersAreCountedTypedAndDeclaredInTheRunningFrame) {
    // A method that received $1 a real 2.75 and $2 a long 7 ($0 its result).
    MethodCallFrame frame;
    // The count leaves out the result, so two parameters need three slots and $n is slot n.
    frame.parameterCount = 2;
    frame.parameters = mac::NewHandleClear(3 * kLangValueSize);
    // This pointer leads straight into the block, so the checks below see what the commands do to
    // the slots in place.
    LangValue* slots = reinterpret_cast<LangValue*>(mac::HandleData(frame.parameters));
    slots[0] = UndefinedValue();
    slots[1] = test_values::Real(2.75);
    slots[2] = test_values::Longint(7);
    SetCurrentFrame(&frame);
    EXPECT_EQ(Run(259, {}), 2);
    EXPECT_EQ(Run(295, {ParameterDesignator(1)}), kKindReal);
    EXPECT_EQ(Run(295, {ParameterDesignator(2)}), kKindLongint);
    EXPECT_EQ(Run(295, {ParameterDesignator(3)}), kKindUndefined);  // not received
    // Declared long integer: $1 truncated, $3 (not received) left alone.
    Run(282, {ParameterDesignator(1), ParameterDesignator(3)});
    EXPECT_EQ(slots[1].Kind(), kKindLongint);
    EXPECT_EQ(slots[1].I32(kOffPayload), 2);
    // ${-1}: every parameter from $1 on becomes real.
    Run(285, {ParameterDesignator(-1)});
    EXPECT_EQ(slots[1].Kind(), kKindReal);
    EXPECT_EQ(slots[2].Kind(), kKindReal);
    // The long integer 7 is converted, not cleared, when its kind changes to real.
    EXPECT_EQ(slots[2].Real(kOffPayload), 7.0);
    // Naming $3, which was not received, raised no error either.
    EXPECT_EQ(PendingRuntimeError(), 0);
    // Outside a method: no parameters.
    SetCurrentFrame(nullptr);
    EXPECT_EQ(Run(259, {}), 0);
    EXPECT_EQ(Run(295, {ParameterDesignator(1)}), kKindUndefined);
    // The block is disposed of only now that the frame using it is no longer the current one.
    mac::DisposeHandle(frame.parameters);
}

// While compiled code is loaded, $n and the count come from the running
// compiled method's call: its block of slots, the result first.
TEST_F(CommandBodiesTest, CompiledCodeReadsTheParametersOfItsRunningCall) {
    MethodCallFrame frame;  // an interpreter frame with other parameters is not what runs
    frame.parameterCount = 1;
    frame.parameters = mac::NewHandleClear(2 * kLangValueSize);
    // Should a body read this frame, the count below would be 1 instead of 2.
    SetCurrentFrame(&frame);
    const Handle slotsBlock = mac::NewHandleClear(3 * kLangValueSize);
    LangValue* slots = reinterpret_cast<LangValue*>(mac::HandleData(slotsBlock));
    slots[0] = UndefinedValue();
    slots[1] = test_values::Real(2.75);
    slots[2] = test_values::Longint(7);
    // The call block is shared, so the fields set here are cleared again at the end of the test.
    compiled::CompiledCallBlock& call = compiled::CallBlock();
    call.parameterCount = 2;
    call.parameterArray = slotsBlock;
    // This flag makes the bodies turn from the interpreter's frame to the call block.
    SetCompiledCodeLoaded(true);
    EXPECT_EQ(Run(259, {}), 2);
    EXPECT_EQ(Run(295, {ParameterDesignator(1)}), kKindReal);
    EXPECT_EQ(Run(295, {ParameterDesignator(3)}), kKindUndefined);
    Run(282, {ParameterDesignator(2)});
    EXPECT_EQ(slots[2].Kind(), kKindLongint);
    // A call made without parameters has none.
    call.parameterArray = 0;
    // The count field still says 2, so it is the missing slot block that makes the answer 0.
    EXPECT_EQ(Run(259, {}), 0);
    SetCompiledCodeLoaded(false);
    call.parameterCount = 0;
    SetCurrentFrame(nullptr);
    mac::DisposeHandle(slotsBlock);
    mac::DisposeHandle(frame.parameters);
}

TEST_F(CommandBodiesTest, TextsGoToAndFromTheWebCharacterSet) {
    // Only this pair is set by the test: e acute is 0x8E in the Mac character set and 0xE9 in ISO
    // Latin-1.
    web::WebCharset().isoOutgoing[0x8E] = 0xE9;
    web::WebCharset().isoIncoming[0xE9] = 0x8E;
    auto text = [this](int16_t number, const std::string& in) {
        LangValue argument = test_values::Text(in);
        // Unlike in Run, the result starts without a kind, so the body must set the kind as well
        // as the text.
        LangValue result = UndefinedValue();
        std::vector<LangValue*> pointers{&argument};
        CommandCall call;
        call.commandNumber = number;
        call.result = &result;
        call.arguments = pointers.data();
        call.argumentCount = 1;
        InstalledCommandBody(CommandTraitsOf(number).body)(call, {});
        uint8_t out[256];
        GetValueString255(result, out);
        // The text has already been copied to out, so the values can be cleared before the string
        // is returned.
        ClearValue(result);
        ClearValue(argument);
        return std::string(reinterpret_cast<char*>(out + 1), out[0]);
    };
    EXPECT_EQ(text(519, "caf\x8E"), "caf\xE9");
    EXPECT_EQ(text(520, "caf\xE9"), "caf\x8E");
    // The tables are shared by the process, so the entries changed above must not stay for other
    // tests.
    web::ResetWebCharset();
}

TEST_F(CommandBodiesTest, TheTableAndFieldCommandsFindTheOpenStructure) {
    InitPseudoResManager();
    test_support::StructureFile file("command-body-names");
    file.Create();
    // Each table name has a slot of fixed size, a length byte and then the characters. Table t
    // starts at (t - 1) * kTableNameSlotSize.
    std::vector<uint8_t> names(2 * kTableNameSlotSize, 0);
    names[0] = 8;
    std::memcpy(names.data() + 1, "Patients", 8);
    names[kTableNameSlotSize] = 6;
    std::memcpy(names.data() + kTableNameSlotSize + 1, "Visits", 6);
    ASSERT_TRUE(PseudoAddResourceData(names.data(), int32_t(names.size()), structure::kTableNamesType, 0, 0));
    SetStructureFile(FindPseudoFileByRef(file.Ref()));
    // The list starts with the number of tables as a 16-bit word in host order; the rest stays
    // zero.
    const Handle list = mac::NewHandleClear(TableListSize(2));
    const int16_t two = 2;
    std::memcpy(mac::HandleData(list), &two, 2);
    structure::SetTableList(list);
    // The runtime array must exist before SetTableDefinitions is called for its tables.
    ASSERT_TRUE(structure::MakeTableRuntimeArray(2));
    Handle definitions[2] = {};
    for (int16_t t = 1; t <= 2; ++t) {
        definitions[t - 1] = mac::NewHandleClear(TableDefinitionSize(t + 1));
        // Table t gets t + 1 fields, so the two tables differ in number, and an answer for the
        // wrong table would show.
        const int16_t count = int16_t(t + 1);
        std::memcpy(mac::HandleData(definitions[t - 1]), &count, 2);
        for (int16_t f = 1; f <= count; ++f) {
            FieldDefinition def{};
            def.type = uint8_t(::FieldType::longInteger);
            // The name holds the table and then the field: field 3 of table 2 is "F23".
            const std::string name = "F" + std::to_string(t) + std::to_string(f);
            def.name[0] = uint8_t(name.size());
            std::memcpy(def.name + 1, name.data(), name.size());
            structure::WriteFieldDefinition(definitions[t - 1], f, def);
        }
        structure::SetTableDefinitions(t, definitions[t - 1]);
    }
    auto text = [](int16_t number, std::vector<LangValue> arguments) {
        std::vector<LangValue*> pointers;
        for (LangValue& a : arguments) pointers.push_back(&a);
        LangValue result = UndefinedValue();
        // These commands answer with text, so the result is prepared with the text kind rather
        // than Run's long integer.
        result.SetKind(kKindText);
        CommandCall call;
        call.commandNumber = number;
        call.result = &result;
        call.arguments = pointers.data();
        call.argumentCount = int16_t(pointers.size());
        InstalledCommandBody(CommandTraitsOf(number).body)(call, {});
        uint8_t out[256];
        GetValueString255(result, out);
        ClearValue(result);
        return std::string(reinterpret_cast<char*>(out + 1), out[0]);
    };
    EXPECT_EQ(Run(255, {test_values::Longint(2)}), 3);
    EXPECT_EQ(text(256, {test_values::Longint(2)}), "Visits");
    EXPECT_EQ(text(257, {test_values::Longint(2), test_values::Longint(3)}), "F23");
    EXPECT_EQ(PendingRuntimeError(), 0);
    // The structure state is cleared while the list and the definitions still exist; they remain
    // the test's own to dispose of.
    structure::ClearStructureState();
    mac::DisposeHandle(list);
    for (Handle h : definitions) mac::DisposeHandle(h);
    // The structure file is unset before it is closed and before the manager that found it shuts
    // down.
    SetStructureFile(nullptr);
    file.Close();
    ShutdownPseudoResManager();
}

TEST_F(CommandBodiesTest, FieldByteOperationsReadAndSetInsideTheData) {
    // Internal operations have numbers of their own and are looked up directly, not through the
    // command table.
    const InternalOperation read = InstalledInternalOperation(2064);
    const InternalOperation write = InstalledInternalOperation(2065);
    ASSERT_NE(read, nullptr);
    ASSERT_NE(write, nullptr);
    LangValue node = MakeFieldNode(1, 2);
    LangValue unused = UndefinedValue();
    LangValue result = UndefinedValue();
    result.SetKind(kKindLongint);
    CommandCall call;
    call.result = &result;
    // The position counts from 0, so 1 is the 'b' of "abc". Reading needs no second value and gets
    // an undefined one.
    InternalOperationRecord record{&node, &unused, 1, 0};
    read(call, &record);
    EXPECT_EQ(result.I32(kOffPayload), 'b');
    LangValue byte = test_values::Longint('Z');
    // Position 2 is the last byte of the text, so 'c' becomes 'Z' and the length stays 3.
    InternalOperationRecord set{&node, &byte, 2, 0};
    write(call, &set);
    EXPECT_EQ(fRecords->Content(2), (Bytes{'a', 'b', 'Z'}));
    // Position 3 is one past the end: the write is ignored and the text does not grow.
    InternalOperationRecord outside{&node, &byte, 3, 0};
    write(call, &outside);
    EXPECT_EQ(fRecords->Content(2), (Bytes{'a', 'b', 'Z'}));
}

}  // namespace
}  // namespace lang
