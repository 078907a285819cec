// The set and named-selection commands over the engine's sets and named
// selections: the bodies choose the table, read and check the arguments,
// ask the engine and report its errors.
#include "language/commands/SetCommands.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

#include "engine/records/TableEntries.h"
#include "engine/selection/NamedSelections.h"
#include "engine/selection/RecordSets.h"
#include "engine/selection/Selections.h"
#include "language/commands/DataArguments.h"
#include "language/commands/VariableArguments.h"
#include "language/values/ArrayValueHelpers.h"
#include "language/values/ArrayValues.h"
#include "language/values/CommandArguments.h"
#include "language/values/LangValueOps.h"
#include "language/values/RuntimeErrors.h"

namespace lang {
namespace {

using Name = std::array<uint8_t, 256>;

// File-system codes for the set files: ReadWholeFile and WriteWholeFile hand back the first and
// the last, and LoadSet reports the middle one for a file whose size does not fit its stored bit
// count.
constexpr int16_t kFileNotFound = -43;
constexpr int16_t kEndOfFile = -39;
constexpr int16_t kIoError = -36;

// A set or selection name: at most 80 characters of a text or string.
Name NameOfValue(const LangValue* value) {
    // Names are counted strings: the length in byte 0, the text from byte 1, the rest zero. The
    // length limit keeps the text well within what one length byte can hold. Without a value the
    // name has length 0, which callers pass on as it is.
    Name name{};
    if (!value) return name;
    const std::string text = TextOfValue(*value, kMaxSetNameLength);
    name[0] = uint8_t(text.size());
    std::memcpy(name.data() + 1, text.data(), text.size());
    return name;
}

Name UserSetName() {
    Name name{};
    // The set used when a command leaves its set name out. The sizeof counts the closing zero
    // byte, hence the - 1: the length byte becomes 7.
    static constexpr char kUserSet[] = "UserSet";
    name[0] = uint8_t(sizeof kUserSet - 1);
    std::memcpy(name.data() + 1, kUserSet, sizeof kUserSet - 1);
    return name;
}

// An optional leading table designator (table number not 0), else the
// default table; *next is the first argument after it.
int16_t OptionalTable(const CommandCall& call, int32_t* next) {
    *next = 1;
    // The order matters: the argument is known to be a table designator before its table number is
    // read. When either test fails, *next stays 1, so the caller reads argument 1 as its name or
    // array.
    if (IsTableArgument(call, 1) && DesignatorTable(*CommandArgument(call, 1)) != 0) {
        *next = 2;
        return DesignatorTable(*CommandArgument(call, 1));
    }
    return ProcessDefaultTable();
}

// A positive code of a set service is a run-time error; negative codes the
// services have reported themselves.
void RaiseSetError(int16_t code) {
    if (code > 0) RaiseDataError(code);
}

int32_t CurrentPosition(int16_t table) {
    // A table without an entry counts as standing at position 0.
    const TableSelectionEntry* e = TableEntryOf(table);
    return e ? e->currentPosition : 0;
}

void PutBigEndian(std::string& out, int32_t v) {
    // Shifting an unsigned copy keeps negative numbers well defined: 258 is written as 00 00 01
    // 02, and -1 as FF FF FF FF.
    const uint32_t u = uint32_t(v);
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(char((u >> shift) & 0xFF));
}

int32_t GetBigEndian(const std::string& in, size_t at) {
    // The caller makes sure that four bytes follow at; ReadSetFileBytes checks for eight before
    // its two calls. The cast to uint8_t stops a byte of 0x80 or more from being sign-extended
    // over the bytes already gathered.
    uint32_t u = 0;
    for (size_t i = 0; i < 4; ++i) u = (u << 8) | uint8_t(in[at + i]);
    return int32_t(u);
}

// The file's bytes; false with a file-system code when it cannot be read.
bool ReadWholeFile(const std::string& path, std::string* out, int16_t* code) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *code = kFileNotFound;
        return false;
    }
    out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) {
        *code = kIoError;
        return false;
    }
    return true;
}

// Written to a temporary file renamed over the old one, so that a failed
// write never leaves half a set where a whole one was.
bool WriteWholeFile(const std::string& path, const std::string& bytes, int16_t* code) {
    // The temporary file stands beside the target, under the same path plus a suffix, so the
    // rename stays within one directory.
    const std::string temporary = path + ".tmp~";
    {
        // The inner block ends the stream's life, and so closes the file, before the rename below.
        // Truncating drops whatever an earlier interrupted write left under the temporary name.
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) {
            *code = kIoError;
            return false;
        }
        out.write(bytes.data(), std::streamsize(bytes.size()));
        // Flushed before the test, so that an error held back by the stream's buffer shows here
        // and not after the rename has replaced the old file.
        out.flush();
        if (!out) {
            *code = kIoError;
            std::error_code ignored;
            std::filesystem::remove(temporary, ignored);
            return false;
        }
    }
    std::error_code error;
    std::filesystem::rename(temporary, path, error);
    if (error) {
        *code = kIoError;
        std::filesystem::remove(temporary, error);
        return false;
    }
    return true;
}

void LoadSet(const CommandCall& call, int16_t table, const Name& name, int32_t documentArgument) {
    // OK starts as true and is taken back below for a missing document name or an unreadable file.
    // The later failures go through ReportDataActionError instead.
    SetOK(true);
    const std::string document = TextArgument(call, documentArgument, 255);
    // Without a document name the open dialog would ask; there is none.
    if (document.empty()) {
        SetOK(false);
        return;
    }
    std::string bytes;
    int16_t code = 0;
    if (!ReadWholeFile(document, &bytes, &code)) {
        SetOK(false);
        return;
    }
    // The set is looked up or created after the file has been read, so an unreadable file leaves
    // an existing set of that name as it was.
    Handle set = FindOrCreateNamedSet(name.data());
    if (!set) {
        ReportDataActionError(kSetMemoryAction, -108);
        return;
    }
    const int32_t slots = TableSlots(table);
    NamedSetHeader header = ReadSetHeader(set);
    header.table = table;
    header.bitCount = 0;
    int32_t saved = -1, stored = 0;
    const uint8_t* bits = nullptr;
    const bool sound = ReadSetFileBytes(bytes, &saved, &stored, &bits);
    // The order of the tests matters: the set is resized only for a sound file. On either failure
    // the set stays in existence but empty, with no bits and saved record -1, and the value of
    // sound tells which of the two codes to report.
    if (!sound || !SizeNamedSet(set, slots)) {
        header.savedRecord = -1;
        WriteSetHeader(set, header);
        SizeNamedSet(set, 0);
        ReportDataActionError(kActionLoadSet, sound ? int16_t(-108) : kEndOfFile);
        return;
    }
    // Read anew after SizeNamedSet, so that the copy taken before the resize is not written back
    // over the header.
    header = ReadSetHeader(set);
    header.table = table;
    header.savedRecord = saved;
    header.bitCount = slots;
    WriteSetHeader(set, header);
    // The address of the bits is taken after the resize, since a handle's data can move when its
    // size changes.
    uint8_t* into = SetBits(set);
    // Cleared first, because the file may hold fewer bits than the table has slots. With 13 stored
    // bits and 20 slots, three bytes are cleared and two copied, which leaves slots 13 to 19 out
    // of the set.
    std::memset(into, 0, size_t((slots + 7) / 8));
    // The smaller of the two counts bounds the copy on both sides. With 20 stored bits and 13
    // slots, kept is 13: two bytes are copied, and the loop below clears bits 13 to 15 of the
    // second.
    const int32_t kept = std::min(stored, slots);
    std::memcpy(into, bits, size_t(kept + 7) / 8);
    // Only the bits the set holds: nothing past the stored count or the table.
    for (int32_t b = kept; b < (kept + 7) / 8 * 8; ++b) into[b / 8] &= uint8_t(~(1u << (b % 8)));
}

Handle FindSetOrRaise(const Name& name) {
    // Callers must still test the result: raising the error does not end the command, and the null
    // handle comes back to them.
    Handle set = FindNamedSet(name.data());
    if (!set) RaiseDataError(kErrSetMissing);
    return set;
}

// The record numbers of a number array (elements 1 to count, reals cut
// toward zero); false after reporting the first number outside the table.
bool RecordNumbersOf(const LangValue& array, int16_t table, std::vector<int32_t>* out) {
    // On a refused number *out keeps the numbers gathered before it, so the caller must drop the
    // list when the result is false, as ArrayToSetCommand does.
    const int32_t count = GetArrayValueSize(array);
    out->clear();
    for (int32_t i = 1; i <= count; ++i) {
        const double real = array.Kind() == kKindRealArray ? std::trunc(GetArrayElementReal(array, i)) : 0;
        // The range is tested before the cast, since converting a double outside the range of
        // int32_t is undefined. Such values, and NaN, which fails the comparison, become -1 before
        // the record check; 3.9 becomes 3.
        const int32_t n = array.Kind() == kKindRealArray ? (std::fabs(real) < 2147483647.0 ? int32_t(real) : -1)
                                                         : GetArrayElementNumber(array, i);
        if (!IsValidRecordNumber(table, n)) {
            ReportDataActionError(kActionRecordList, kErrRecordOutOfRange);
            return false;
        }
        out->push_back(n);
    }
    return true;
}

}  // namespace

std::string SetFileBytes(int32_t savedRecord, int32_t bitCount, const uint8_t* bits) {
    std::string out;
    PutBigEndian(out, savedRecord);
    PutBigEndian(out, bitCount);
    // The caller must provide bitCount / 8 + 2 readable bytes at bits: 4 for a count of 20, which
    // makes a file of 12 bytes. SaveSetCommand sizes its buffer by the same formula.
    const size_t n = size_t(std::max(bitCount, 0) / 8 + 2);
    out.append(reinterpret_cast<const char*>(bits), n);
    return out;
}

bool ReadSetFileBytes(const std::string& bytes, int32_t* savedRecord, int32_t* bitCount, const uint8_t** bits) {
    // On success *bits points into bytes, so it holds only as long as that string lives unchanged.
    // On failure *bits is not set, though the two numbers may have been.
    if (bytes.size() < 8) return false;
    *savedRecord = GetBigEndian(bytes, 0);
    *bitCount = GetBigEndian(bytes, 4);
    // The size must match exactly: a count of 20 asks for 8 + 4 = 12 bytes. The negative count is
    // refused first, before it can take part in the size computation.
    if (*bitCount < 0 || bytes.size() != 8 + size_t(*bitCount / 8 + 2)) return false;
    *bits = reinterpret_cast<const uint8_t*>(bytes.data() + 8);
    return true;
}

void SetBodyCommand(CommandCall& call) {
    // The five commands share the optional table and the name after it; 185 also takes a document
    // name, at next + 1. A table is required for all of them, including those that name an
    // existing set.
    int32_t next = 1;
    const int16_t table = OptionalTable(call, &next);
    if (table == 0) {
        RaiseDataError(kErrNoTableChosen);
        return;
    }
    const Name name = NameOfValue(CommandArgument(call, next));
    switch (call.commandNumber) {
        case 116: RaiseSetError(CreateSetFromSelection(name.data(), table, CurrentPosition(table))); break;
        case 140: RaiseSetError(CreateEmptySet(name.data(), table)); break;
        // One flag tells the pair apart: ChangeSetMembership gets true for 119 and false for 561.
        case 119:
        case 561:
            // A missing set is an error also when there is no record to add.
            if (FindSetOrRaise(name)) RaiseSetError(ChangeSetMembership(name.data(), table, call.commandNumber == 119));
            break;
        case 185: LoadSet(call, table, name, next + 1); break;
        default: break;
    }
}

void SaveSetCommand(CommandCall& call) {
    // OK is false until the file has been written and renamed. A missing set or an empty document
    // name therefore ends the command with OK false and no error raised here.
    SetOK(false);
    const Name name = NameOfValue(CommandArgument(call, 1));
    const Handle set = FindNamedSet(name.data());
    if (!set) return;
    const std::string document = TextArgument(call, 2, 255);
    if (document.empty()) return;  // the save dialog would ask: none here
    const NamedSetHeader header = ReadSetHeader(set);
    // The number of bits that the handle has room for after its header. It can differ from the
    // header's count, so the copy below is bounded by both.
    const int32_t held = (mac::GetHandleSize(set) - kNamedSetHeaderSize) * 8;
    // The bits the set holds; any the file has room for beyond them are 0.
    const int32_t stored = header.bitCount;  // the header is packed: copied, never referred to
    const int32_t bitCount = std::max<int32_t>(stored, 0);
    // Zero-filled at the size SetFileBytes reads. For a count of 20 that is 4 bytes; if the handle
    // holds 3, those are copied and the fourth stays 0.
    std::vector<uint8_t> bits(size_t(bitCount / 8 + 2), 0);
    std::memcpy(bits.data(), SetBits(set), std::min(bits.size(), size_t(std::max(held / 8, 0))));
    int16_t code = 0;
    if (WriteWholeFile(document, SetFileBytes(header.savedRecord, bitCount, bits.data()), &code))
        SetOK(true);
    else
        ReportDataActionError(kActionSaveSet, code);
}

void ClearOrUseSetCommand(CommandCall& call) {
    // Without an argument both commands work on UserSet.
    const Name name = call.argumentCount >= 1 ? NameOfValue(CommandArgument(call, 1)) : UserSetName();
    if (call.commandNumber == 117) {
        ClearNamedSet(name.data());
        return;
    }
    int16_t table = 0;
    int32_t position = 0;
    // UseNamedSet fills in the table and the position along with its code. The position is applied
    // further down, after the code is known to be 0, so a failed use does not move the current
    // record here.
    const int16_t code = UseNamedSet(name.data(), &table, &position);
    if (code != 0) {
        RaiseSetError(code);
        return;
    }
    if (table > 0) MakePositionCurrent(table, position);
}

void CombineSetsCommand(CommandCall& call) {
    const Name a = NameOfValue(CommandArgument(call, 1));
    const Name b = NameOfValue(CommandArgument(call, 2));
    const Name c = NameOfValue(CommandArgument(call, 3));
    // The engine's operation numbers do not follow the command numbers: 121 gives 1, 120 gives 2,
    // and 122 gives 3.
    const int16_t operation = call.commandNumber == 121 ? 1 : call.commandNumber == 120 ? 2 : 3;
    RaiseSetError(CombineNamedSets(operation, a.data(), b.data(), c.data()));
}

void CopySetCommand(CommandCall& call) {
    const Name a = NameOfValue(CommandArgument(call, 1));
    const Name b = NameOfValue(CommandArgument(call, 2));
    RaiseSetError(CopyNamedSet(a.data(), b.data()));
}

void IsInSetCommand(CommandCall& call) {
    // Set beforehand, so that a missing set raises its error and still puts false into the result.
    bool member = false;
    const Name name = NameOfValue(CommandArgument(call, 1));
    if (FindSetOrRaise(name)) member = IsRecordInNamedSet(name.data(), -1);
    if (call.result) SetValueToBoolean(*call.result, member);
}

void RecordsInSetCommand(CommandCall& call) {
    // In contrast to command 273, no error is raised here for a missing set: the result is what
    // CountNamedSet returns.
    const Name name = NameOfValue(CommandArgument(call, 1));
    ReturnLongResult(call, CountNamedSet(name.data()));
}

// The highlighted records of a list form: no list form runs here.
void HighlightedRecordsCommand(CommandCall&) { SetOK(false); }

void ArrayToSetCommand(CommandCall& call) {
    int32_t next = 1;
    const int16_t table = OptionalTable(call, &next);
    if (table == 0) {
        RaiseDataError(kErrNoTableChosen);
        return;
    }
    const LangValue* designator = CommandArgument(call, next);
    if (!designator || !IsVariableDesignator(*designator)) {
        RaiseDataError(kErrWrongArrayKind);
        return;
    }
    const bool toSet = call.commandNumber == 641;
    // Whether a name follows the array. With a leading table next is 2, so a third argument is the
    // name; without one, the second is.
    const bool named = call.argumentCount > next;
    const Name name = named ? NameOfValue(CommandArgument(call, next + 1)) : (toSet ? UserSetName() : Name{});
    // 0 the current selection, 1 a named selection, 2 a set.
    const int32_t kind = toSet ? 2 : named ? 1 : 0;
    // The array is read and not changed, so no Write follows.
    VariableArgument array(*designator);
    const LangValue& value = array.Value();
    std::vector<int32_t> numbers;
    if (value.Kind() == kKindBooleanArray) {
        // A boolean array holds one element for each record number, beginning with element 0,
        // hence the + 1. For an array of size 9 and a table of 6 slots, elements 0 to 5 are looked
        // at and the others ignored.
        const int32_t count = std::min(TableSlots(table), GetArrayValueSize(value) + 1);
        for (int32_t i = 0; i < count; ++i)
            if (GetBooleanArrayElement(value, i)) numbers.push_back(i);
        if (toSet) ClearNamedSet(name.data());
    } else if (value.Kind() == kKindLongintArray || value.Kind() == kKindRealArray ||
               value.Kind() == kKindIntegerArray) {
        // One refused number ends the command before RecordNumbersToSelection runs, so no
        // selection or set is built from part of the array.
        if (!RecordNumbersOf(value, table, &numbers)) return;
    } else {
        RaiseDataError(kErrWrongArrayKind);
        return;
    }
    // Also called with an empty list, so an array that yields no records still reaches the engine.
    // The name is empty when kind is 0.
    RecordNumbersToSelection(table, name.data(), kind, int32_t(numbers.size()), numbers.data());
    if (kind == 0) MakeFirstRecordCurrent(table);
}

void SetToArrayCommand(CommandCall& call) {
    const LangValue* designator = CommandArgument(call, 1);
    if (!designator || !IsVariableDesignator(*designator)) {
        RaiseDataError(kErrWrongArrayKind);
        return;
    }
    const Name name = call.argumentCount >= 2 ? NameOfValue(CommandArgument(call, 2)) : UserSetName();
    const Handle set = FindNamedSet(name.data());
    const NamedSetHeader header = set ? ReadSetHeader(set) : NamedSetHeader{};
    // For a missing set held is 0, which forces n to 0 below, so the set's bits are not touched
    // through a null handle.
    const int32_t held = set ? (mac::GetHandleSize(set) - kNamedSetHeaderSize) * 8 : 0;
    const int32_t stored = header.bitCount;  // the header is packed: copied, never referred to
    // Limited to the bits really held, whatever the header's count says. For 20 bits the array
    // gets size 19, as element 0 stands for record 0.
    const int32_t n = std::clamp<int32_t>(stored, 0, std::max(held, 0));
    VariableArgument array(*designator);
    // n values, element 0 counted.
    if (!ResizeArrayValue(array.Value(), kKindBooleanArray, std::max(n - 1, 0), false, 0, true)) return;
    if (n > 0) {
        // Fetched after the resize, so that it is the block of the array's new size.
        const Handle block = array.Value().HandleAt(kOffArrayBlock);
        if (block) {
            uint8_t* into = mac::HandleData(block);
            const size_t room = size_t(mac::GetHandleSize(block));
            std::memset(into, 0, room);
            // Set and boolean array number their bits alike, so whole bytes are copied. For n = 13
            // two bytes go over, and the loop clears bits 13 to 15, which belong to no element.
            std::memcpy(into, SetBits(set), std::min(room, size_t(n + 7) / 8));
            for (int32_t b = n; b < int32_t(room * 8) && b < (n + 7) / 8 * 8; ++b)
                into[b / 8] &= uint8_t(~(1u << (b % 8)));
        }
    }
    // Written for a missing set too: the variable then holds an empty boolean array, and the error
    // is raised after that.
    array.Write();
    if (!set) RaiseDataError(kErrSetMissing);
}

void SelectionToArrayCommand(CommandCall& call) {
    int32_t next = 1;
    const int16_t table = OptionalTable(call, &next);
    const LangValue* designator = CommandArgument(call, next);
    const bool named = call.argumentCount > next;
    // A named selection can be read without a table; the current selection cannot.
    if (table == 0 && !named) {
        RaiseDataError(kErrNoTableChosen);
        return;
    }
    if (!designator || !IsVariableDesignator(*designator)) {
        RaiseDataError(kErrWrongArrayKind);
        return;
    }
    const Name name = named ? NameOfValue(CommandArgument(call, next + 1)) : Name{};
    // Stays 0 when the table has no entry. The count and the list of numbers must come from the
    // same selection, since the copy loop reads count numbers from the list.
    int32_t count = 0;
    if (named) {
        const Handle selection = FindNamedSelection(name.data(), nullptr);
        if (!selection) {
            ReportDataActionError(kActionSelectionToArray, kNoSuchNamedSelection);
            return;
        }
        count = ReadNamedSelection(selection).count;
    } else if (const TableSelectionEntry* e = TableEntryOf(table)) {
        count = e->recordCount;
    }
    // From here on this command owns the handle: success and a failed resize both run on to the
    // DisposeHandle at the end. A new early return in between would leak it.
    const Handle numbers = GetSelectionRecordNumbers(table, named ? name.data() : nullptr);
    if (!numbers) {
        ReportDataActionError(kActionSelectionToArray, -108);
        return;
    }
    VariableArgument array(*designator);
    if (ResizeArrayValue(array.Value(), kKindLongintArray, count, false, 0, true)) {
        // The pointer into the handle is taken after the array has been resized, as memory work
        // can move the data of handles.
        const int32_t* list = reinterpret_cast<const int32_t*>(mac::HandleData(numbers));
        SetArrayElementNumber(array.Value(), 0, -1);
        // The list counts from 0 and the records in the array from 1: list[0] goes to element 1,
        // while element 0 holds -1.
        for (int32_t i = 0; i < count; ++i) SetArrayElementNumber(array.Value(), i + 1, list[i]);
        array.Write();
    } else {
        ReportDataActionError(kActionSelectionToArray, -108);
    }
    mac::DisposeHandle(numbers);
}

void NamedSelectionCommand(CommandCall& call) {
    int32_t next = 1;
    const int16_t table = OptionalTable(call, &next);
    if (table == 0) {
        RaiseDataError(kErrNoTableForSelection);
        return;
    }
    const Name name = NameOfValue(CommandArgument(call, next));
    if (call.commandNumber == 331)
        CopyToNamedSelection(name.data(), table);
    else
        CutToNamedSelection(name.data(), table);
}

void ClearNamedSelectionCommand(CommandCall& call) {
    const Name name = NameOfValue(CommandArgument(call, 1));
    // Looked up first, so that the error can be set and reported here and ClearNamedSelection runs
    // for an existing selection.
    if (!FindNamedSelection(name.data(), nullptr)) {
        // The method stops on the error, without a dialog of its own.
        SetPendingRuntimeError(StoredErrorCode(kNamedSelectionNotFound));
        ReportDataActionError(kActionClearNamedSelection, kNamedSelectionNotFound);
        return;
    }
    ClearNamedSelection(name.data());
}

void UseNamedSelectionCommand(CommandCall& call) {
    const Name name = NameOfValue(CommandArgument(call, 1));
    UseNamedSelection(name.data());
}

std::span<const CommandBodyEntry> SetCommandBodies() {
    // Numbers that share a body are told apart inside it by call.commandNumber, so a number added
    // here also needs its case there. The array's length must be raised with it: too many entries
    // do not compile, while too few leave a zero entry with a null body. Static storage keeps the
    // returned span valid.
    static constexpr std::array<CommandBodyEntry, 23> kBodies{{
        {116, SetBodyCommand},
        {119, SetBodyCommand},
        {140, SetBodyCommand},
        {185, SetBodyCommand},
        {561, SetBodyCommand},
        {184, SaveSetCommand},
        {117, ClearOrUseSetCommand},
        {118, ClearOrUseSetCommand},
        {120, CombineSetsCommand},
        {121, CombineSetsCommand},
        {122, CombineSetsCommand},
        {600, CopySetCommand},
        {273, IsInSetCommand},
        {195, RecordsInSetCommand},
        {902, HighlightedRecordsCommand},
        {640, ArrayToSetCommand},
        {641, ArrayToSetCommand},
        {646, SetToArrayCommand},
        {647, SelectionToArrayCommand},
        {331, NamedSelectionCommand},
        {334, NamedSelectionCommand},
        {333, ClearNamedSelectionCommand},
        {332, UseNamedSelectionCommand},
    }};
    return kBodies;
}

}  // namespace lang
