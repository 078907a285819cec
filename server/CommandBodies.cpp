// The command bodies of the value commands and the array commands, joined
// to the dispatcher's table (see CommandBodies.h). The value bodies read
// the number they were called by, so one adapter serves them all.
#include "server/CommandBodies.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "database/structure/StructureState.h"
#include "database/structure/TableDefinitions.h"
#include "engine/records/TableDefinition.h"
#include "engine/resources/PseudoResManager.h"
#include "language/commands/ArrayCommands.h"
#include "language/commands/BlobCommands.h"
#include "language/commands/DateTimeCommands.h"
#include "language/commands/DeclarationCommands.h"
#include "language/commands/FontCommands.h"
#include "language/commands/NumericCommands.h"
#include "language/commands/OperatorCommands.h"
#include "language/commands/PointerCommands.h"
#include "language/commands/TextCommands.h"
#include "language/commands/VariableArguments.h"
#include "language/commands/channel/ChannelCommands.h"
#include "language/commands/files/ClipboardCommands.h"
#include "language/commands/files/DocumentSelectCommands.h"
#include "language/commands/files/EnvironmentCommands.h"
#include "language/commands/files/ExecuteCommands.h"
#include "language/commands/files/FolderCommands.h"
#include "language/commands/files/LaunchCommands.h"
#include "language/commands/files/ResourceCommands.h"
#include "language/commands/files/ShortcutCommands.h"
#include "language/commands/lists/ListCommands.h"
#include "language/compiled/CompiledHooks.h"
#include "language/compiled/CompiledRuntime.h"
#include "language/dispatch/CallState.h"
#include "language/dispatch/CommandTable.h"
#include "language/interpreter/Fields.h"
#include "language/interpreter/RecordAccess.h"
#include "language/values/LangValueOps.h"
#include "language/values/RuntimeErrors.h"
#include "platform/toolbox/FileManager.h"
#include "platform/toolbox/Memory.h"
#include "server/CommandFrame.h"
#include "server/BackupCommands.h"
#include "server/LogCommands.h"
#include "server/PrintCommands.h"
#include "server/SystemCommandServices.h"
#include "web/WebCharset.h"
#include "web/WebCommands.h"
#include "web/WebOutputCommands.h"
#include "toolbox/upper/PictureExporters.h"
#include "web/soap/SoapClient.h"
#include "web/soap/SoapCommands.h"
#include "xml/commands/DomCommands.h"
#include "xml/commands/PictureFormatCommands.h"
#include "xml/commands/SaxCommands.h"
#include "xml/commands/XsltCommands.h"

namespace shell {
namespace {

using ValueBody = void (*)(lang::CommandCall&);

// Connects command numbers to the routines that carry them out, and gives the language layer its
// callbacks for fields, structure names, parameters and the document folder. InstallCommandBodies
// stores the value bodies in a table by command number and installs one adapter, CallValueBody,
// under the body number from each command's traits; at call time the adapter uses the call's own
// number to find the entry. The callbacks hold no state and ask the record access, the structure
// or the compiled call block anew on each call. They report failure by their result, such as
// false, null, -1 or an empty name, while a number without a body raises an error.
std::array<ValueBody, lang::kCommandCount + 1>& ValueBodies() {
    static std::array<ValueBody, lang::kCommandCount + 1> bodies{};
    return bodies;
}

// A number of the group without a body of its own is no command yet (67).
void CallValueBody(lang::CommandCall& call, std::span<const int32_t>) {
    const int32_t n = call.commandNumber;
    // The range test comes before the index. The table has one slot more than there are commands,
    // so a number is its own index and slot 0 stays empty.
    if (n >= 1 && n <= lang::kCommandCount && ValueBodies()[size_t(n)])
        ValueBodies()[size_t(n)](call);
    else
        lang::RaiseErrorInCommand(lang::kErrUnknownCommand);
}

// The running compiled method's parameters, as its call passed them: a
// block of value slots, the result first.
int16_t CompiledParameterCount() {
    const compiled::CompiledCallBlock& call = compiled::CallBlock();
    // The count is used only when there is a parameter block to go with it.
    return call.parameterArray != 0 ? int16_t(call.parameterCount) : int16_t(0);
}

lang::LangValue* CompiledParameter(int32_t n) {
    const Handle slots = Handle(compiled::CallBlock().parameterArray);
    // The whole slot must lie inside the block: with three slots, n = 2 is the last one and n = 3
    // gives null. As the result takes slot 0, the first parameter is n = 1. The pointer leads into
    // the handle's data, so it must not be kept across anything that may move or resize the block.
    if (slots == 0 || n < 0 || (n + 1) * int32_t(sizeof(lang::LangValue)) > mac::GetHandleSize(slots)) return nullptr;
    return reinterpret_cast<lang::LangValue*>(mac::HandleData(slots)) + n;
}

uint32_t CompiledContextOf(int16_t process) { return compiled::ProcessBlockOf(process); }
void BorrowCompiledContext(uint32_t context) { compiled::SetBorrowedProcessBlock(context); }

void ArrayElements(lang::CommandCall& call, std::span<const int32_t> selectors) {
    // A call without selectors counts as selector 0; those after the first are ignored.
    lang::ArrayElementsCommand(call, selectors.empty() ? uint8_t(0) : uint8_t(selectors[0]));
}

// The operator operations take the internal record: its two values, and
// its number as the byte index or the code to raise.
template <int16_t N>
void CallOperatorRoutine(lang::CommandCall& call, lang::InternalOperationRecord* record) {
    // N is a template argument so that each operation gets a function pointer of its own that
    // already knows its number. The routine is looked up at call time, and if the list has no such
    // number the call does nothing.
    for (const lang::OperatorEntry& entry : lang::OperatorCommandRoutines()) {
        if (entry.number != N) continue;
        // Without a record the routine still gets an operand block, with null values and number 0.
        const lang::OperatorOperands operands{record ? record->a : nullptr, record ? record->b : nullptr,
                                              record ? record->number : 0};
        call.commandNumber = N;
        entry.routine(call, operands);
        return;
    }
}

// Text and BLOB fields of the current record, through the record access
// the engine installs.
struct ResolvedField {
    // Borrowed from the engine, not owned. The struct may be used only after ResolveDataField
    // returned true, since a refusal can leave it partly filled.
    lang::RecordAccess* access = nullptr;
    uint32_t descriptor = 0;
    uint32_t record = 0;
    int16_t field = 0;
    uint8_t type = 0;
};

bool ResolveDataField(const lang::LangValue& reference, ResolvedField& out) {
    out.access = lang::GetRecordAccess();
    if (!out.access) return false;
    lang::ResolveFieldReference(reference, &out.descriptor, &out.record, &out.field, 0);
    // Both must be there: a reference may name a field while no record is current.
    if (out.field == 0 || out.record == 0) return false;
    out.type = out.access->FieldType(out.descriptor, out.field);
    // Other field types are refused here, so reading and writing need to tell just two cases
    // apart.
    return out.type == lang::kFieldText || out.type == lang::kFieldBlob;
}

bool ReadFieldData(const lang::LangValue& reference, std::vector<uint8_t>& bytes, uint8_t& type) {
    ResolvedField f;
    if (!ResolveDataField(reference, f)) return false;
    lang::FieldContent c;
    if (!f.access->ReadField(f.record, f.descriptor, f.field, c)) return false;
    // The length word is trusted only as far as the block reaches.
    const int32_t held = c.handle && mac::IsValidHandle(c.handle) ? mac::GetHandleSize(c.handle) : 0;
    // kLargeBlockLength is a marker, not a length, and means the whole block. Any other length is
    // cut to what the block holds: 10 with a block of 6 bytes gives 6.
    const int32_t size = c.length == lang::kLargeBlockLength ? held : std::min<int32_t>(c.length, held);
    const uint8_t* data = size > 0 ? mac::HandleData(c.handle) : nullptr;
    // A negative length ends as zero bytes, so the result is empty. An empty field is a success,
    // not a failure.
    bytes.assign(data, data + std::max(size, 0));
    type = f.type;
    return true;
}

bool WriteFieldData(const lang::LangValue& reference, std::span<const uint8_t> bytes) {
    ResolvedField f;
    if (!ResolveDataField(reference, f)) return false;
    const bool text = f.type == lang::kFieldText;
    // The longest text is 32,767 bytes. The test comes before anything is allocated or marked, so
    // a refused text leaves the record as it was.
    if (text && bytes.size() > size_t(INT16_MAX)) return false;
    lang::LangValue value = lang::UndefinedValue();
    value.SetKind(text ? lang::kKindText : lang::kKindBlob);
    Handle block = 0;
    // Empty data needs no block: the value then carries length 0 and handle 0. A block that cannot
    // be allocated also ends the call before the record is marked.
    if (!bytes.empty()) {
        block = mac::NewHandle(int32_t(bytes.size()));
        if (!block) return false;
        std::memcpy(mac::HandleData(block), bytes.data(), bytes.size());
    }
    if (text) {
        value.SetU16(lang::kOffTextLength, uint16_t(bytes.size()));
        // From here the value owns the block, and clearing the value below releases it whether or
        // not the store succeeded. A return added in between would leak it.
        value.SetHandleAt(lang::kOffTextHandle, block);
    } else {
        value.SetU32(lang::kOffBlockSize, uint32_t(bytes.size()));
        value.SetHandleAt(lang::kOffBlockHandle, block);
    }
    const int16_t table = reference.I16(lang::kOffNodeTable);
    // A reference without a table number skips this mark, but the field is still marked as
    // changed. Both marks come before the store and do not depend on its outcome.
    if (table != 0) f.access->MarkModified(table);
    f.access->MarkFieldChanged(f.record, f.field);
    const bool stored = lang::StoreValueIntoField(f.descriptor, f.record, f.field, value) == 0;
    lang::ClearValue(value);  // the field took a copy
    return stored;
}

// The type of the field a reference names, from its definition; undefined
// when it names none.
int16_t FieldTypeOfReference(const lang::LangValue& reference) {
    lang::RecordAccess* access = lang::GetRecordAccess();
    if (!access) return lang::kKindUndefined;
    uint32_t descriptor = 0;
    int16_t field = 0;
    // Asks for the descriptor alone, not for a record, so the type is known even when no record is
    // current. Unlike ResolveDataField, it accepts fields of any type.
    lang::ResolveFieldDescriptor(reference, &descriptor, &field, 0);
    if (field == 0 || descriptor == 0) return lang::kKindUndefined;
    return access->FieldType(descriptor, field);
}

// --- the open structure's names for the table and field commands

Handle NamedTableDefinitions(int16_t table) {
    // Table numbers start at 1. One outside the range gives a null handle, which NamedFieldOf
    // turns into false, so its callers need no range test of their own.
    return table >= 1 && table <= structure::TableCount() ? structure::TableDefinitions(table) : Handle(0);
}

bool NamedFieldOf(Handle definitions, int16_t field, FieldDefinition* out) {
    // The order matters: the handle is tested before its fields are counted, and the definition is
    // read only for a number within that count.
    return definitions && field >= 1 && field <= structure::DefinitionsFieldCount(definitions) &&
           structure::ReadFieldDefinition(definitions, field, out);
}

void CopyFieldName(const uint8_t* name, uint8_t* pascal) {
    // The target needs 32 bytes: the length and at most 31 characters. A stored length of 40 is
    // cut to 31.
    pascal[0] = std::min<uint8_t>(name[0], 31);
    std::memcpy(pascal + 1, name + 1, pascal[0]);
}

int16_t StructureTableCount() { return structure::TableCount(); }
int16_t StructureFieldCount(int16_t table) { return structure::DefinitionsFieldCount(NamedTableDefinitions(table)); }

int16_t StructureSubFieldCount(int16_t table, int16_t field) {
    FieldDefinition def{};
    // -1 says that the field is missing or is no subtable, which keeps it apart from a subtable
    // that has 0 fields.
    if (!NamedFieldOf(NamedTableDefinitions(table), field, &def) || def.type != uint8_t(FieldType::subtable)) return -1;
    return structure::DefinitionsFieldCount(SubtableDefinitionsOf(def));
}

// The name slot of the table in the structure file's 'WNQ7' 0.
void StructureTableName(int16_t table, uint8_t* pascal) {
    // The empty name is written first, so each early return leaves a valid string behind.
    pascal[0] = 0;
    CPseudoResFile* file = StructureFile();
    if (!file || table < 1 || table > structure::TableCount()) return;
    const int16_t saved = PseudoCurResFile();
    PseudoUseResFile(file->GetFileRef());
    const Handle names = PseudoGet1Resource(structure::kTableNamesType, 0);
    // The current resource file is global state. It is put back straight after the lookup, before
    // the result is tested, so that no return leaves the structure file selected.
    PseudoUseResFile(saved);
    // The block must reach to the end of this table's slot: table 3 needs three full slots, and
    // its name starts two slots in.
    if (!names || mac::GetHandleSize(names) < kTableNameSlotSize * table) return;
    const uint8_t* slot = mac::HandleData(names) + kTableNameSlotSize * (table - 1);
    // The first byte of a slot is the length, so a name can fill at most the slot size less one; a
    // larger length would read into the next table's name.
    pascal[0] = std::min<uint8_t>(slot[0], kTableNameSlotSize - 1);
    std::memcpy(pascal + 1, slot + 1, pascal[0]);
}

void StructureFieldName(int16_t table, int16_t field, int16_t subField, uint8_t* pascal) {
    pascal[0] = 0;
    FieldDefinition def{};
    if (!NamedFieldOf(NamedTableDefinitions(table), field, &def)) return;
    // Sub-field 0 means the field itself. Any other number needs a field of subtable type, or the
    // name stays empty.
    if (subField == 0) return CopyFieldName(def.name, pascal);
    FieldDefinition sub{};
    if (def.type == uint8_t(FieldType::subtable) && NamedFieldOf(SubtableDefinitionsOf(def), subField, &sub))
        CopyFieldName(sub.name, pascal);
}

// Documents named without a path are taken in the structure's folder.
std::string StructureFolderPath() {
    lang::FolderRef folder;
    std::string path;
    // No structure folder and a folder without a path both give an empty string.
    if (!StructureFolder(&folder) || mac::GetDirectoryPath(folder.volume, folder.folder, &path) != mac::noErr)
        return {};
    return path;
}

bool InstallOperatorRoutines() {
    bool ok = true;
    // The call stands before ok in each of these lines, so a refused installation does not keep
    // the later ones from being tried; the result is true only if all succeeded. Each number must
    // be the same in both places on its line, as the template argument selects the routine.
    ok = lang::InstallInternalOperation(2051, &CallOperatorRoutine<2051>) && ok;
    ok = lang::InstallInternalOperation(2052, &CallOperatorRoutine<2052>) && ok;
    ok = lang::InstallInternalOperation(2053, &CallOperatorRoutine<2053>) && ok;
    ok = lang::InstallInternalOperation(2054, &CallOperatorRoutine<2054>) && ok;
    ok = lang::InstallInternalOperation(2055, &CallOperatorRoutine<2055>) && ok;
    ok = lang::InstallInternalOperation(2056, &CallOperatorRoutine<2056>) && ok;
    ok = lang::InstallInternalOperation(2057, &CallOperatorRoutine<2057>) && ok;
    ok = lang::InstallInternalOperation(2058, &CallOperatorRoutine<2058>) && ok;
    ok = lang::InstallInternalOperation(2059, &CallOperatorRoutine<2059>) && ok;
    // The numbers are not continuous: 2060, 2062 and 2063 are not installed here.
    ok = lang::InstallInternalOperation(2061, &CallOperatorRoutine<2061>) && ok;
    ok = lang::InstallInternalOperation(2064, &CallOperatorRoutine<2064>) && ok;
    ok = lang::InstallInternalOperation(2065, &CallOperatorRoutine<2065>) && ok;
    return ok;
}

}  // namespace

bool InstallCommandBodies() {
    bool ok = lang::InstallCommandBody(227, &ArrayElements);
    ok = InstallOperatorRoutines() && ok;
    lang::SetFieldDataAccess({ReadFieldData, WriteFieldData});
    lang::SetFieldTypeSource(FieldTypeOfReference);
    // Two pairs of functions, one for interpreted methods and one for compiled ones; the compiled
    // pair reads the call block.
    lang::SetMethodParameterSource(
        {&lang::RunningParameterCount, &lang::RunningParameter, &CompiledParameterCount, &CompiledParameter});
    lang::SetCompiledContextSource({&CompiledContextOf, &BorrowCompiledContext});
    lang::SetWebTextConverters({&web::ConvertTextToWebCharset, &web::ConvertTextFromWebCharset});
    lang::StructureNames names;
    names.tableCount = &StructureTableCount;
    names.fieldCount = &StructureFieldCount;
    names.subFieldCount = &StructureSubFieldCount;
    names.tableName = &StructureTableName;
    names.fieldName = &StructureFieldName;
    lang::SetStructureNames(names);
    lang::SetDocumentFolderSource(&StructureFolderPath);
    // The picture writers present, for the export formats command.
    RegisterPictureExporter(0x57424D50, "WBMP");  // 'WBMP'
    // The order of the lists counts when two of them name the same command: the later one replaces
    // the earlier body in the table.
    for (const auto list : {lang::NumericCommandBodies(), lang::DateTimeCommandBodies(), lang::TextCommandBodies(),
                            lang::BlobCommandBodies(), lang::DeclarationCommandBodies(), lang::PointerCommandBodies(),
                            lang::FontCommandBodies(), lang::ListCommandBodies(), xmlcmd::DomCommandBodies(),
                            xmlcmd::XsltCommandBodies(), xmlcmd::SaxCommandBodies(), LogCommandBodies(),
                            SystemCommandBodies(), BackupCommandBodies(), PrintCommandBodies(), lang::ChannelCommandBodies(),
                            lang::FolderCommandBodies(), lang::EnvironmentCommandBodies(),
                            lang::ResourceCommandBodies(), lang::ClipboardCommandBodies(),
                            lang::ExecuteCommandBodies(), web::WebCommandBodies(), web::SoapCommandBodies(),
                            web::SoapClientCommandBodies(), web::WebOutputCommandBodies(),
                            lang::LaunchCommandBodies(), xmlcmd::PictureFormatCommandBodies(),
                            lang::ShortcutCommandBodies(), lang::DocumentSelectCommandBodies()}) {
        for (const lang::CommandBodyEntry& entry : list) {
            // A number outside the table makes the result false, but the remaining entries are
            // still installed.
            if (entry.number < 1 || entry.number > lang::kCommandCount) {
                ok = false;
                continue;
            }
            // Each command keeps its own slot even when several share an installed body. If
            // commands 10 and 12 both had body 10, slots 10 and 12 would hold their own routines,
            // while CallValueBody would be installed twice under 10 and pick the slot by the
            // number called.
            ValueBodies()[size_t(entry.number)] = entry.body;
            // The numbers of a group share the body named by its lowest.
            const lang::CommandTraits& traits = lang::CommandTraitsOf(entry.number);
            // The class is tested first, so a command that is not of class kBody installs nothing
            // and makes the result false. With ok at the end, an earlier failure does not skip the
            // installation.
            ok =
                traits.kind == lang::CommandClass::kBody && lang::InstallCommandBody(traits.body, &CallValueBody) && ok;
        }
    }
    return ok;
}

}  // namespace shell
