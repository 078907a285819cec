// The table-state commands over the process's per-table record state.
#include "language/commands/TableStateCommands.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <string>

#include "engine/cache/CacheZone.h"
#include "engine/core/RecordLocks.h"
#include "engine/process/ProcessRecords.h"
#include "engine/process/Scheduler.h"
#include "engine/query/QueryIndexPhase.h"
#include "engine/query/Queries.h"
#include "engine/records/CurrentRecord.h"
#include "engine/records/RecordAddressTables.h"
#include "engine/records/RecordBuffers.h"
#include "engine/records/TableDefinition.h"
#include "engine/records/TableEntries.h"
#include "language/commands/DataArguments.h"
#include "language/commands/ValueArguments.h"
#include "language/commands/VariableArguments.h"
#include "language/values/CommandArguments.h"
#include "language/values/LangValueOps.h"
#include "language/values/RuntimeErrors.h"

namespace lang {
namespace {

constexpr int16_t kErrNotSubtable = 6;

// The optional leading table, else the default table; null after error 5.
TableSelectionEntry* EntryOfArgument(const CommandCall& call, int16_t* table) {
    *table = IsDesignatorArgument(call, 1) ? DesignatorTable(*CommandArgument(call, 1)) : int16_t(0);
    // Table 0 stands for no table here, whether the argument is missing or its designator carries
    // 0. The process's default table is tried next, and the error is raised when that is 0 as
    // well.
    if (*table == 0) *table = ProcessDefaultTable();
    if (*table == 0) {
        RaiseDataError(kErrNoTableChosen);
        return nullptr;
    }
    // The entry answered last was of a table within the count: the count is asked otherwise.
    if (TableSelectionEntry* e = table_entries_detail::LastTableEntryFor(*table)) return e;
    // A table number past the count gives null without an error, so a null answer does not tell
    // the caller that one was raised.
    return *table <= StateTableCount() ? TableEntryOf(*table) : nullptr;
}

// Without a result slot in the call nothing is written.
void ReturnBoolean(const CommandCall& call, bool on) {
    if (call.result) SetValueToBoolean(*call.result, on);
}

// The next sequence number of the table: taken once for the record.
int32_t SequenceNumber(int16_t table, TableSelectionEntry& e) {
    // The number is taken from the counter at the first request and kept in the entry. With the
    // counter at 41, the first call stores 41, moves the counter to 42 and answers 42; later calls
    // answer 42 again and leave the counter alone for as long as sequenceTaken stays set.
    if (!e.sequenceTaken) {
        if (e.sequenceNoCount) {
            // With sequenceNoCount set the counter is read afresh at each call and not advanced,
            // so the answer is a preview that follows the counter.
            e.sequenceNumber = TableSequenceCounter(table);
        } else {
            e.sequenceTaken = 1;
            e.sequenceNumber = TableSequenceCounter(table);
            SetTableSequenceCounter(table, e.sequenceNumber + 1);
        }
    }
    return e.sequenceNumber + 1;
}

// Writes a number into variable argument n when it is given.
void WriteNumber(const CommandCall& call, int16_t n, int32_t value) {
    // An argument that is missing or is no variable is skipped silently, which lets callers write
    // every output without asking how many were given.
    const LangValue* a = CommandArgument(call, n);
    if (!a || !IsVariableDesignator(*a)) return;
    VariableArgument v(*a);
    // The kind is noted before the value is cleared, because it decides the form of the number: a
    // real stays a real, a 64-bit integer stays one, and a variable of another kind becomes a
    // longint.
    const uint8_t kind = v.Value().Kind();
    ClearValue(v.Value());
    if (kind == kKindReal)
        SetValueToReal(v.Value(), value);
    else if (kind == kKindInt64) {
        v.Value() = UndefinedValue();
        v.Value().SetKind(kKindInt64);
        // Widened first, so that the sign fills all eight payload bytes: -1 is stored as a 64-bit
        // -1.
        const int64_t w = value;
        std::memcpy(v.Value().bytes + kOffPayload, &w, 8);
    } else
        SetValueToLongint(v.Value(), value);
    v.Write();
}

// Unlike WriteNumber this does not look at the variable's earlier kind: the variable becomes a
// Boolean.
void WriteBoolean(const CommandCall& call, int16_t n, bool on) {
    const LangValue* a = CommandArgument(call, n);
    if (!a || !IsVariableDesignator(*a)) return;
    VariableArgument v(*a);
    ClearValue(v.Value());
    SetValueToBoolean(v.Value(), on);
    v.Write();
}

}  // namespace

namespace {
// Keyed by process serial. The map is made on first use, and a reference to one setting stays
// valid while others are added, until its own entry is erased or the map is cleared.
std::map<uint32_t, QuerySetting>& QuerySettings() {
    static std::map<uint32_t, QuerySetting> settings;
    return settings;
}
}  // namespace

QuerySetting& ProcessQuerySetting() {
    const taskuser* process = CurrentProcessRecord();
    // Asking creates a missing entry with value 0 and given false. Callers without a process
    // record share the entry of serial 0.
    return QuerySettings()[process ? process->serial : 0u];
}

// A serial without an entry is no error. A reference taken earlier from ProcessQuerySetting for
// this serial must not be used afterwards.
void ReleaseProcessQuerySetting(uint32_t serial) { QuerySettings().erase(serial); }

void ResetQuerySettings() { QuerySettings().clear(); }

void SelectionStateCommand(CommandCall& call) {
    int16_t table = 0;
    TableSelectionEntry* e = EntryOfArgument(call, &table);
    // 76 and 83 answer numbers, the other commands sent here Booleans. The kind is settled before
    // the entry is tested, so that a call without a table still gets a result of the right kind: 0
    // or false.
    const bool booleanResult = call.commandNumber != 76 && call.commandNumber != 83;
    if (!e) {
        if (booleanResult)
            ReturnBoolean(call, false);
        else
            ReturnLongResult(call, 0);
        return;
    }
    switch (call.commandNumber) {
        case 76: ReturnLongResult(call, e->recordCount); break;
        case 83: {
            // The transaction's own additions and deletions are kept apart in the entry and added
            // here: 10 records counted with a change of -2 answer 8.
            int32_t n = CountTableRecords(table);
            if (InTransaction()) n += e->transactionCountChange;
            ReturnLongResult(call, n);
            break;
        }
        // Positions count from 0, so with 3 records positions 0 to 2 answer false and 3 answers
        // true. The before-first mark is excluded by name, so that it is not taken for a position
        // past the end.
        case 36: ReturnBoolean(call, e->currentPosition >= e->recordCount && e->currentPosition != kBeforeFirst); break;
        case 198:
            // An empty selection counts as before its first record, whatever its position says.
            ReturnBoolean(call, e->currentPosition < 0 || e->currentPosition == kBeforeFirst || e->recordCount == 0);
            break;
        // The lock flag counts while a record is loaded; without one the answer is false even if
        // the flag is set.
        case 147: ReturnBoolean(call, e->loaded && e->lockedElsewhere); break;
        case 314: ReturnBoolean(call, e->modified != 0); break;
        case 362: ReturnBoolean(call, e->readOnlyLoad != 0); break;
        default: break;
    }
}

void RecordPositionCommand(CommandCall& call) {
    int16_t table = 0;
    TableSelectionEntry* e = EntryOfArgument(call, &table);
    if (!e) {
        // Without an entry 243 answers 0 too, whereas a table whose record is not loaded answers
        // kNoRecord below.
        ReturnLongResult(call, 0);
        return;
    }
    switch (call.commandNumber) {
        case 243: ReturnLongResult(call, e->loaded ? e->currentRecord : kNoRecord); break;
        // This request has a side effect: it may take the table's next sequence number and advance
        // the counter.
        case 244: ReturnLongResult(call, SequenceNumber(table, *e)); break;
        case 246: {
            const int32_t p = e->currentPosition;
            // The same three conditions under which 198 answers true; here they give position 0.
            if (p < 0 || p == kBeforeFirst || e->recordCount == 0)
                ReturnLongResult(call, 0);
            else
                ReturnLongResult(call, p < e->recordCount ? p + 1 : e->recordCount + 1);
            break;
        }
        default: break;
    }
}

void RecordKindCommand(CommandCall& call) {
    int16_t table = 0;
    TableSelectionEntry* e = EntryOfArgument(call, &table);
    // A missing entry and an unloaded record are treated alike, as kNoRecord. 668 then compares
    // with kNewRecord, while 669 accepts any number but kNoRecord.
    const int32_t record = e && e->loaded ? e->currentRecord : kNoRecord;
    ReturnBoolean(call, call.commandNumber == 668 ? record == kNewRecord : record != kNoRecord);
}

void TableCountCommand(CommandCall& call) { ReturnLongResult(call, StateTableCount()); }

void SubrecordCountCommand(CommandCall& call) {
    if (!IsFieldArgument(call, 1)) {
        ReturnLongResult(call, 0);
        return;
    }
    const LangValue& d = *CommandArgument(call, 1);
    // A designator without a table takes the statement's table, not the process's default table as
    // EntryOfArgument does.
    const int16_t table = DesignatorTable(d) != 0 ? DesignatorTable(d) : StatementTable();
    uint8_t type = 0;
    // A field that does not exist, or a designator with a depth, answers 0 quietly; the error
    // below is kept for an existing field of another type.
    if (!FieldDefinitionOf(table, DesignatorField(d), &type, nullptr) || DesignatorDepth(d) != 0) {
        ReturnLongResult(call, 0);
        return;
    }
    if (type != uint8_t(FieldType::subtable)) {
        RaiseDataError(kErrNotSubtable);
        ReturnLongResult(call, 0);
        return;
    }
    const TableSelectionEntry* e = TableEntryOf(table);
    int32_t count = 0;
    // The sub-records are reached through the loaded record's buffer, so without one the count
    // stays 0.
    if (e && e->loaded && e->recordBuffer) {
        FieldValue v;
        GetRecordFieldValue(StateTableDefinitions(table), e->recordBuffer, DesignatorField(d), &v);
        // The field's value is the handle of the first sub-record, and each block's header names
        // the next one, down to a zero handle. The bound of 1 << 24, or 16777216, ends the walk
        // even if the chain runs in a circle.
        for (Handle s = v.handle; s && count < (1 << 24); ++count) {
            RecordBufferHeader h{};
            // The header is copied out before the next handle is followed, so no pointer into the
            // cache block is kept from one step to the next.
            std::memcpy(&h, CacheHandleData(s), sizeof h);
            s = h.next;
        }
    }
    ReturnLongResult(call, count);
}

void FieldPropertiesCommand(CommandCall& call) {
    // The field comes as a designator, a field pointer, or two numbers, and next becomes the
    // argument number of the first output variable: 2 after a designator or pointer, 3 after two
    // numbers.
    int16_t table = 0, field = 0, next = 0;
    if (IsDesignatorArgument(call, 1) ||
        (CommandArgument(call, 1) && CommandArgument(call, 1)->Kind() == kKindPointer)) {
        const LangValue& a = *CommandArgument(call, 1);
        if (a.Kind() == kKindPointer) {
            const Handle h = a.HandleAt(kOffPayload);
            // A pointer that is empty, too short or of another kind than 0 ends the command with
            // the variables untouched. The size is tested before any byte of the record is read.
            if (!h || mac::GetHandleSize(h) < kPointerRecordSize || mac::HandleData(h)[kOffPtrKind] != 0) return;
            std::memcpy(&field, mac::HandleData(h) + kOffPtrField, 2);
            std::memcpy(&table, mac::HandleData(h) + kOffPtrTable, 2);
        } else {
            table = DesignatorTable(a);
            field = DesignatorField(a);
        }
        next = 2;
    } else {
        table = int16_t(GetLongParameter(call, 1));
        field = int16_t(GetLongParameter(call, 2));
        next = 3;
    }
    // Reading the number arguments may have raised an error, so this is tested before anything is
    // looked up or written. The table must be within 1 and the count before its definitions are
    // asked for.
    if (PendingRuntimeError() != 0 || table < 1 || table > StateTableCount()) return;
    FieldDefinition d{};
    const Handle definitions = StateTableDefinitions(table);
    if (!definitions || field < 1 || !LoadRecordFieldDefinition(definitions, field, &d)) return;
    const bool subtable = d.type == uint8_t(FieldType::subtable);
    WriteNumber(call, next, d.type);
    // The length has a meaning for alpha fields alone; other types write 0.
    WriteNumber(call, int16_t(next + 1), d.type == uint8_t(FieldType::alpha) ? d.alphaLength : 0);
    // For a sub-table field the three attribute answers are false, whatever its attribute bits
    // hold.
    WriteBoolean(call, int16_t(next + 2), !subtable && (d.attributes & kFieldIndexed) != 0);
    WriteBoolean(call, int16_t(next + 3), !subtable && (d.attributes & kFieldUnique) != 0);
    WriteBoolean(call, int16_t(next + 4), (d.attributes & kFieldHidden) != 0 && !subtable);
}

void ReleaseRecordLocksCommand(CommandCall& call) {
    const int16_t process = int16_t(GetCurrentProcessNumber());
    // A current record kept unlocked is another process's to change: it reads as loaded.
    if (OperatorArgument(call, 1) >= 0) {
        for (int16_t t = 1; t <= StateTableCount(); ++t) {
            // The buffer is made while the process still holds its locks. In the other order
            // another process could change the record between the release and the read.
            MakeCurrentRecordBuffer(t);
            ReleaseProcessLocks(t, process);
        }
        return;
    }
    int16_t table = 0;
    // The call is made for the table number it fills in; the entry itself is not used further. A
    // null answer ends the command before any lock is released.
    if (!EntryOfArgument(call, &table)) return;
    MakeCurrentRecordBuffer(table);
    ReleaseProcessLocks(table, process);
}

void ErrorMethodCommand(CommandCall& call) {
    taskuser* process = CurrentProcessRecord();
    if (!process) return;
    const std::string name = TextArgument(call, 1, 31);
    // The whole field is cleared, so no letters of a longer earlier name remain behind a shorter
    // one.
    std::memset(process->handlerMethod, 0, sizeof process->handlerMethod);
    // Stored as a length byte followed by the characters: a name of three letters takes four
    // bytes, the first being 3. TextArgument's limit of 31 keeps the length within what
    // ErrorMethodNameCommand copies back.
    process->handlerMethod[0] = uint8_t(name.size());
    std::memcpy(process->handlerMethod + 1, name.data(), name.size());
    // An empty name disarms the handler.
    process->handlerArmed = name.empty() ? 0 : 1;
}

void ErrorMethodNameCommand(CommandCall& call) {
    const taskuser* process = CurrentProcessRecord();
    // Zeroed, so that without a process record the answer is an empty name.
    uint8_t name[256] = {};
    if (process)
        std::memcpy(name, process->handlerMethod, size_t(std::min<uint8_t>(process->handlerMethod[0], 31)) + 1);
    ReturnPString(call, name);
}

void DatabaseEventCommand(CommandCall& call) {
    const DataCommandHooks& hooks = GetDataCommandHooks();
    ReturnLongResult(call, hooks.databaseEvent ? hooks.databaseEvent() : 0);
}

void DatabaseEventLevelCommand(CommandCall& call) {
    const DataCommandHooks& hooks = GetDataCommandHooks();
    const int32_t level = GetLongParameter(call, 1);
    int16_t event = 0, table = 0;
    int32_t record = 0;
    // Levels count from 1. When the hook is not set or knows no such level, the three variables
    // keep their values.
    if (level < 1 || !hooks.databaseEventLevel || !hooks.databaseEventLevel(level, &event, &table, &record)) return;
    WriteNumber(call, 2, event);
    WriteNumber(call, 3, table);
    WriteNumber(call, 4, record);
}

void RunningMethodNameCommand(CommandCall& call) {
    const DataCommandHooks& hooks = GetDataCommandHooks();
    uint8_t name[256] = {};
    // The length byte is reset when the hook fails, so nothing it may have left in the buffer is
    // returned.
    if (!hooks.runningMethodName || !hooks.runningMethodName(name)) name[0] = 0;
    ReturnPString(call, name);
}

void QueryDestinationCommand(CommandCall& call) {
    QueryProcessOptions& o = CurrentQueryOptions();
    const int32_t mode = call.argumentCount >= 1 ? GetLongParameter(call, 1) : 0;
    // The mode is stored at once, and each later path that ends without a usable target puts 0
    // back. A call that names no target therefore also cancels an earlier destination.
    o.destination = int16_t(mode);
    o.countToVariable = false;
    std::memset(o.destinationName, 0, sizeof o.destinationName);
    // Mode 0 needs no second argument; the name and the count flag have been cleared already.
    if (mode == 0) return;
    const LangValue* a = CommandArgument(call, 2);
    std::string name;
    if (a && IsVariableDesignator(*a)) {
        VariableArgument v(*a);
        if (mode == kQueryToCount) {
            // A count goes into the variable itself.
            const uint8_t* n = a->bytes + kOffPtrName;
            // The variable's name, not its value, is kept, as a length byte and at most 31
            // characters.
            const uint8_t length = std::min<uint8_t>(n[0], 31);
            std::memset(o.countVariable, 0, sizeof o.countVariable);
            o.countVariable[0] = length;
            std::memcpy(o.countVariable + 1, n + 1, length);
            o.countToVariable = length > 0;
            if (length == 0) o.destination = 0;
            return;
        }
        // For the other modes the variable's text is the destination's name. A variable of another
        // kind leaves the name empty, which resets the destination below.
        if (IsTextKind(v.Value().Kind())) name = TextOfValue(v.Value(), 31);
    } else if (a && IsTextKind(a->Kind())) {
        if (mode == kQueryToCount) {
            // A count needs a variable to go into, so a plain text as second argument resets the
            // destination.
            o.destination = 0;
            return;
        }
        name = TextArgument(call, 2, 31);
    }
    if (name.empty()) {
        o.destination = 0;
        return;
    }
    o.destinationName[0] = uint8_t(name.size());
    std::memcpy(o.destinationName + 1, name.data(), name.size());
}

void QuerySettingCommand(CommandCall& call) {
    QuerySetting& s = ProcessQuerySetting();
    s.value = call.argumentCount >= 1 ? GetLongParameter(call, 1) : 0;
    // Tells a setting of 0 from none given; a call without arguments also counts as given, with 0.
    s.given = true;
    // The most records the process's next queries find (0 or less: no limit).
    CurrentQueryOptions().limit = s.value;
}

// The field of 685 and 686: table and field numbers or a field pointer;
// answers the first variable's argument number, 0 for no field.
int16_t FieldOfPropertyArguments(const CommandCall& call, FieldDefinition* d) {
    int16_t table = 0, field = 0, next = 0;
    const LangValue* first = CommandArgument(call, 1);
    if (first && first->Kind() == kKindPointer) {
        const Handle h = first->HandleAt(kOffPayload);
        // The size is tested before the kind byte is read; a refused pointer answers 0, which the
        // callers take as the sign to write nothing.
        if (!h || mac::GetHandleSize(h) < kPointerRecordSize || mac::HandleData(h)[kOffPtrKind] != 0) return 0;
        std::memcpy(&field, mac::HandleData(h) + kOffPtrField, 2);
        std::memcpy(&table, mac::HandleData(h) + kOffPtrTable, 2);
        next = 2;
    } else if (IsDesignatorArgument(call, 1)) {
        table = DesignatorTable(*first);
        field = DesignatorField(*first);
        next = 2;
    } else {
        table = int16_t(GetLongParameter(call, 1));
        field = int16_t(GetLongParameter(call, 2));
        next = 3;
    }
    if (PendingRuntimeError() != 0 || table < 1 || table > StateTableCount()) return 0;
    const Handle definitions = StateTableDefinitions(table);
    if (!definitions || field < 1 || !LoadRecordFieldDefinition(definitions, field, d)) return 0;
    // A nonzero answer also tells the caller that d was loaded. For the numbers 2 and 5 that is
    // table 2, field 5, with the variables starting at argument 3.
    return next;
}

// The bits of the field's attribute word the entry properties read (its
// high byte holds the index bits, the low byte the relation bits).
constexpr uint16_t kFieldChoiceList = 0x1000, kFieldAttribute2000 = 0x2000;
constexpr uint16_t kFieldAttribute0400 = 0x0400, kFieldAttribute0800 = 0x0800;
constexpr uint16_t kFieldOneToManyAutomatic = 0x0020;

void FieldEntryPropertiesCommand(CommandCall& call) {
    FieldDefinition d{};
    const int16_t next = FieldOfPropertyArguments(call, &d);
    if (next == 0 || d.type == uint8_t(FieldType::subtable)) return;
    // The choice lists are named by the forms' list store, not kept here:
    // the name stays empty.
    const LangValue* a = CommandArgument(call, next);
    if (a && IsVariableDesignator(*a)) {
        VariableArgument v(*a);
        ClearValue(v.Value());
        // A length byte of 0 is the whole of an empty text.
        const uint8_t empty[1] = {0};
        SetValueToText(empty, v.Value());
        v.Write();
    }
    WriteBoolean(call, int16_t(next + 1), (d.attributes & kFieldAttribute2000) != 0);
    // This bit and the next are answered inverted: a set bit writes false. Attributes of 0x2400
    // thus write true, false and true to the three variables.
    WriteBoolean(call, int16_t(next + 2), (d.attributes & kFieldAttribute0400) == 0);
    WriteBoolean(call, int16_t(next + 3), (d.attributes & kFieldAttribute0800) == 0);
}

void FieldRelationPropertiesCommand(CommandCall& call) {
    FieldDefinition d{};
    const int16_t next = FieldOfPropertyArguments(call, &d);
    if (next == 0 || d.type == uint8_t(FieldType::subtable)) return;
    // Fields of these types report no relation, whatever numbers and bits their definitions hold.
    const bool none = d.type == uint8_t(FieldType::picture) || d.type == uint8_t(FieldType::blob) ||
                      d.type == uint8_t(FieldType::olderPicture);
    WriteNumber(call, next, none ? 0 : d.relatedTable);
    WriteNumber(call, int16_t(next + 1), none ? 0 : d.relatedField);
    // Written as a signed 16-bit number: 0xFFFF comes out as -1.
    WriteNumber(call, int16_t(next + 2), none ? 0 : int16_t(d.word46));
    WriteBoolean(call, int16_t(next + 3), !none && (d.attributes & kFieldRelationAutomatic) != 0);
    WriteBoolean(call, int16_t(next + 4), !none && (d.attributes & kFieldOneToManyAutomatic) != 0);
}

void TablePropertiesCommand(CommandCall& call) {
    int16_t table = 0;
    const LangValue* first = CommandArgument(call, 1);
    if (first && first->Kind() == kKindPointer) {
        const Handle h = first->HandleAt(kOffPayload);
        if (!h || mac::GetHandleSize(h) < kPointerRecordSize) return;
        // The table number alone is taken from the pointer; its kind and field number play no part
        // here.
        std::memcpy(&table, mac::HandleData(h) + kOffPtrTable, 2);
    } else if (IsDesignatorArgument(call, 1)) {
        table = DesignatorTable(*first);
    } else {
        table = int16_t(GetLongParameter(call, 1));
    }
    // The range is tested first, so definitions are asked for existing tables; otherwise the zero
    // handle ends the command below.
    const Handle definitions = table >= 1 && table <= StateTableCount() ? StateTableDefinitions(table) : Handle(0);
    // The block must hold a whole TableDefinition before it is copied; when it does not, no
    // variable is written.
    if (PendingRuntimeError() != 0 || !definitions || RecordBlockSize(definitions) < int32_t(sizeof(TableDefinition)))
        return;
    TableDefinition header{};
    std::memcpy(&header, CacheHandleData(definitions), sizeof header);
    const DataCommandHooks& hooks = GetDataCommandHooks();
    WriteBoolean(call, 2, hooks.tableInvisible && hooks.tableInvisible(table));
    // The order here fixes the arguments: 3 is saving a new record, 4 saving an existing one, 5
    // deleting and 6 loading.
    const uint8_t triggers[4] = {header.triggerOnSaveNew, header.triggerOnSaveExisting, header.triggerOnDelete,
                                 header.triggerOnLoad};
    for (int16_t i = 0; i < 4; ++i) WriteBoolean(call, int16_t(3 + i), triggers[i] != 0);
}

std::span<const CommandBodyEntry> TableStateCommandBodies() {
    // The stated size must match the rows: a row too many does not compile, while one too few
    // leaves an entry of command 0 without a function. A function listed under several numbers
    // tells them apart by call.commandNumber, so a new number needs a case there too.
    static constexpr std::array<CommandBodyEntry, 26> kBodies{{
        {36, SelectionStateCommand},
        {76, SelectionStateCommand},
        {83, SelectionStateCommand},
        {147, SelectionStateCommand},
        {198, SelectionStateCommand},
        {314, SelectionStateCommand},
        {362, SelectionStateCommand},
        {243, RecordPositionCommand},
        {244, RecordPositionCommand},
        {246, RecordPositionCommand},
        {668, RecordKindCommand},
        {669, RecordKindCommand},
        {254, TableCountCommand},
        {7, SubrecordCountCommand},
        {258, FieldPropertiesCommand},
        {662, ReleaseRecordLocksCommand},
        {155, ErrorMethodCommand},
        {704, ErrorMethodNameCommand},
        {369, DatabaseEventCommand},
        {399, DatabaseEventLevelCommand},
        {684, RunningMethodNameCommand},
        {396, QueryDestinationCommand},
        {661, QuerySettingCommand},
        {685, FieldEntryPropertiesCommand},
        {686, FieldRelationPropertiesCommand},
        {687, TablePropertiesCommand},
    }};
    // The span points into the static array and so stays valid after the return.
    return kBodies;
}

}  // namespace lang
