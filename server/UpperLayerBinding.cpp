// The upper layer's services over the libraries above the toolbox.
#include "server/UpperLayerBinding.h"

#include <algorithm>
#include <cstring>

#include "backup/log/LogFile.h"
#include "database/security/PasswordHashes.h"
#include "database/security/SecurityManager.h"
#include "database/security/UsersAndGroups.h"
#include "database/structure/StructureSettings.h"
#include "database/structure/StructureState.h"
#include "database/structure/TableDefinitions.h"
#include "design/environment/ResourceStringRefs.h"
#include "design/transactions/ProcessTransactions.h"
#include "engine/cache/CachePurge.h"
#include "engine/cache/CacheZone.h"
#include "engine/core/Alerts.h"
#include "engine/core/ResourceStrings.h"
#include "engine/core/ResourceValues.h"
#include "engine/records/RecordAddressTables.h"
#include "engine/records/RecordBuffers.h"
#include "engine/resources/ProgramResources.h"
#include "engine/resources/PseudoResManager.h"
#include "forms/context/RecordEntryContext.h"
#include "language/values/ActionErrors.h"
#include "language/values/VQ7Variables.h"
#include "platform/toolbox/DebugMessage.h"
#include "server/PrintingProcesses.h"
#include "toolbox/system/VFileDialogs.h"
#include "toolbox/upper/UpperLayerServices.h"

namespace shell {
namespace {

// Fills one table of functions through which the toolbox's upper layer reaches forms, records,
// structure resources, accounts, the log file and transactions. InstallUpperLayerServices builds
// the table from the helpers here and from direct library functions, then hands it over in one
// call; ResetUpperLayerServices takes it back. Forms and objects cross the boundary as untyped
// pointers that are cast back here, and most helpers answer false, 0 or an empty name when
// something is missing. The one state kept here is gRenewStamp, which a service raises,
// RenewStampRequested reads without clearing, and the reset lowers.
bool gRenewStamp = false;

// String list 146 items 6 and 7: the quotes around a table's name.
constexpr int16_t kNameQuoteList = 146;

// The cast is unchecked: the pointer must have started as a RecordEntryContext.
const forms::RecordEntryContext* Context(const void* c) { return static_cast<const forms::RecordEntryContext*>(c); }

bool FieldOf(Handle definitions, int16_t field, FieldDefinition* out) {
    return definitions != 0 && structure::ReadFieldDefinition(definitions, field, out);
}

bool FieldInfoOf(Handle definitions, int16_t field, upper::FieldInfo* out) {
    FieldDefinition f;
    if (!FieldOf(definitions, field, &f)) return false;
    std::memcpy(out->name, f.name, 32);
    // Byte 0 is the name's length and 31 characters follow it; capping the length keeps a reader
    // inside the 32 bytes even if the definition holds a larger count.
    out->name[0] = std::min<uint8_t>(out->name[0], 31);
    out->type = f.type;
    // The byte after the type holds the field's flags.
    out->flags = f.reserved33;
    return true;
}

// Copies all the value's members whatever the field's type, so the caller must choose the one that
// fits out->type. On false, out is left as it was.
bool FieldValueOf(Handle definitions, Handle record, int16_t field, upper::FieldValueView* out) {
    FieldDefinition f;
    if (record == 0 || !FieldOf(definitions, field, &f)) return false;
    FieldValue v;
    GetRecordFieldValue(definitions, record, field, &v);
    // Older pictures are reported as plain pictures, so callers have one picture type to handle.
    out->type = f.type == uint8_t(FieldType::olderPicture) ? uint8_t(FieldType::picture) : f.type;
    out->alphaLength = v.alpha[0];
    out->real = v.real;
    // A handle that exists but has size 0 counts as no data.
    out->hasData = v.handle != 0 && GetCacheHandleSize(v.handle) > 0;
    out->day = v.date.day;
    out->month = v.date.month;
    out->year = v.date.year;
    out->word = v.word;
    out->number = v.number;
    out->number8 = v.number8;
    return true;
}

// Finds a subrecord by walking the linked list from its head. Index 0 gives the head and index 2
// follows two next links; a chain that ends earlier gives 0. subDefinitions is set before the
// walk, so it can be filled even when the result is 0, but stays untouched when the field is not a
// subtable.
Handle SubrecordOf(Handle definitions, Handle record, int16_t field, int32_t index, Handle* subDefinitions) {
    FieldDefinition f;
    if (record == 0 || !FieldOf(definitions, field, &f) || f.type != uint8_t(FieldType::subtable)) return 0;
    *subDefinitions = SubtableDefinitionsOf(f);
    Handle sub = GetSubrecordList(definitions, record, field);
    // The chain is bounded by the handles' own validity and by a count.
    for (int32_t i = 0; sub != 0 && i < index && i < (1 << 20); ++i) {
        RecordBufferHeader h;
        // Checked before the header is copied, so a broken link ends the walk with 0 instead of
        // reading outside a handle.
        if (!IsValidCacheHandle(sub) || GetCacheHandleSize(sub) < int32_t(sizeof h)) return 0;
        std::memcpy(&h, CacheHandleData(sub), sizeof h);
        sub = h.next;
    }
    return sub;
}

void TableNameOf(int16_t table, uint8_t* out32) {
    // Cleared first, so each early return leaves a name of length 0.
    std::memset(out32, 0, 32);
    Handle names = 0;
    if (table < 1 || GetResourceCopy(structure::kTableNamesType, 0, &names, true) != 0 || names == 0) return;
    // Names lie in 32-byte slots counted from table 1: table 3 occupies bytes 64 to 95, so the
    // resource must hold at least 96 bytes.
    if (mac::GetHandleSize(names) >= 32 * int32_t(table))
        std::memcpy(out32, mac::HandleData(names) + 32 * (table - 1), 32);
    mac::DisposeHandle(names);
}

// Hands the objects of one page to visit, in chain order, until visit returns false. The view is a
// copy made for each call, so changes to it do not reach the form.
void PageObjects(const void* c, int16_t page, const std::function<bool(const upper::FormFieldObject&)>& visit) {
    const auto* context = Context(c);
    if (page < 0 || size_t(page) >= context->pages.size()) return;
    // One more than the form's object count: a chain that loops back on itself still ends, while a
    // sound one is never cut short.
    size_t guard = context->objects.size() + 1;
    for (const forms::FormObject* o = context->pages[size_t(page)]; o != nullptr && guard-- > 0; o = o->next) {
        upper::FormFieldObject view;
        view.kind = o->kind;
        view.fieldNumber = o->fieldNumber;
        view.tableNumber = o->tableNumber;
        view.hasAttributes = o->hasAttributes;
        view.entryFlag = o->attributes.enterable;
        view.mandatoryFlag = o->attributes.mandatory;
        if (!visit(view)) return;
    }
}

Handle CurrentRecordOfTable(int16_t table) {
    (void)table;
    // The tables' current records come with the record state.
    return 0;
}

void Log(const char* text) {
    uint8_t line[256];
    // The debug message takes a length byte followed by the text, so anything past 255 bytes is
    // dropped.
    line[0] = uint8_t(std::min<size_t>(std::strlen(text), 255));
    std::memcpy(line + 1, text, line[0]);
    mac::ShowDebugMessage(line);
}

Handle StructureResourceAt(uint32_t type, int16_t index) { return PseudoGet1IndResource(type, index, false); }

bool ResourceIdOf(Handle h, int16_t* id) {
    PseudoResType type = 0;
    return PseudoGetResInfo(h, id, &type);
}

int16_t AddStructureResource(Handle h, uint32_t type, int16_t id) {
    // A failed add must not look like success: when the resource error is 0 despite the failure,
    // -1 is returned.
    if (!PseudoAddResource(h, type, id)) return GetPseudoResError() != 0 ? GetPseudoResError() : int16_t(-1);
    return GetPseudoResError();
}

void FlushStructure() {
    // Without an open structure file there is nothing to write, and the call does nothing.
    if (CPseudoResFile* file = StructureFile()) PseudoUpdateResFile(file->GetFileRef());
}

bool ReadBytes(uint32_t type, int16_t id, std::vector<uint8_t>* out) {
    Handle h = 0;
    if (GetResourceCopy(type, id, &h, true) != 0 || h == 0) return false;
    const int32_t size = mac::GetHandleSize(h);
    // Replaces what the vector held. The handle is this function's own copy, so it is disposed
    // once the bytes are out.
    out->assign(mac::HandleData(h), mac::HandleData(h) + size);
    mac::DisposeHandle(h);
    return true;
}

int16_t ReplaceBytes(uint32_t type, int16_t id, std::span<const uint8_t> bytes) {
    static constexpr uint8_t kNothing = 0;
    // An empty span may carry a null pointer; kNothing supplies a valid address while the length
    // stays 0.
    return WriteResourceBytes(type, id, bytes.empty() ? &kNothing : bytes.data(), int32_t(bytes.size()), true);
}

// The users resource at the front of the bytes, parsed as the password
// system reads it: its length, or -1 when it is damaged.
int32_t CheckedUsersLength(std::span<const uint8_t> bytes) {
    // Unscrambling works in place, so it runs on a copy and leaves the caller's bytes as they
    // were.
    std::vector<uint8_t> copy(bytes.begin(), bytes.end());
    structure::ScramblePasswordList(copy);
    PasswordDataReader reader{copy, 0, false};
    Handle users = 0, groups = 0;
    int16_t userCount = 0, groupCount = 0;
    if (ParseUsersAndGroups(reader, &users, &userCount, &groups, &groupCount) != 0) return -1;
    // The parsed lists served only as a check; they are gathered into one structure so that they
    // can be released together, and the current lists are not touched.
    UserGroupLists parsed;
    parsed.primaryUsers = users;
    parsed.primaryUserCount = userCount;
    parsed.primaryGroups = groups;
    parsed.primaryGroupCount = groupCount;
    DisposeUserGroupLists(parsed);
    // The reader stops after the users and groups, so the length may be smaller than the input
    // when other data follows.
    return int32_t(reader.position);
}

// A hashes resource: a count, then per user a 16-bit id and a 128-byte
// string; every string a libsodium Argon2id string ending in its NUL.
bool HashesReadable(std::span<const uint8_t> bytes) {
    if (bytes.size() < 2) return false;
    // The count is stored high byte first: 00 02 means two users.
    const size_t count = size_t(uint16_t(bytes[0] << 8 | bytes[1]));
    // The size must match exactly. With 128-byte strings an entry takes 130 bytes, so two users
    // need 2 + 2 * 130 = 262 bytes; a count of 0 needs just the 2 bytes. This also keeps the loop
    // below inside the span.
    if (count > 0x7FFF || bytes.size() != 2 + count * (2 + kPasswordHashSize)) return false;
    for (size_t i = 0; i < count; ++i) {
        // Skips the count, the entries before this one and this entry's own id.
        const uint8_t* text = bytes.data() + 2 + i * (2 + kPasswordHashSize) + 2;
        if (std::memchr(text, 0, kPasswordHashSize) == nullptr) return false;
        if (std::memcmp(text, "$argon2id$", 10) != 0) return false;
    }
    return true;
}

// Lets prune drop members from the secondary groups, and returns whether a group changed. It edits
// the lists in memory; storing them is left to the caller.
bool PruneImportedMemberships(const std::function<void(std::vector<int16_t>&)>& prune) {
    UserGroupLists& lists = CurrentUserGroupLists();
    bool changed = false;
    for (int32_t i = 0; i < lists.secondaryGroupCount; ++i) {
        const Handle group = ListEntry(lists.secondaryGroups, lists.secondaryGroupCount, i);
        std::vector<int16_t> members = GroupMembers(group);
        const size_t before = members.size();
        prune(members);
        // Change is recognised by the number of members alone, so prune must only remove: a
        // replaced id would go unnoticed, and an added one would be written past the end of the
        // group's handle.
        if (members.size() == before) continue;
        changed = true;
        const int16_t n = int16_t(members.size());
        // The member count sits at offset 32 and the ids start after the record's head. Count and
        // ids are written while the handle still has its old, larger size; then the tail is cut
        // off.
        std::memcpy(mac::HandleData(group) + 32, &n, 2);
        if (n > 0) std::memcpy(mac::HandleData(group) + kGroupRecordHeadSize, members.data(), 2 * members.size());
        mac::SetHandleSize(group, kGroupRecordHeadSize + 2 * int32_t(n));
    }
    return changed;
}

// Empties the password field of secondary users whose field holds the placeholder but for whose id
// no hash is found. The return value tells the caller whether the lists now differ from what was
// stored.
bool ClearPasswordsWithoutHash() {
    const UserGroupLists& lists = CurrentUserGroupLists();
    bool changed = false;
    for (int32_t i = 0; i < lists.secondaryUserCount; ++i) {
        // Secondary ids run downwards from kFirstSecondaryUser: the entry at index 0 has that id,
        // the one at index 3 has it minus 3.
        const int16_t id = int16_t(kFirstSecondaryUser - i);
        UserRecord user;
        const Handle h = ListEntry(lists.secondaryUsers, lists.secondaryUserCount, i);
        if (!ReadUserRecord(h, &user) || !FieldHoldsPlaceholder(user.password) || FindPasswordHash(id)) continue;
        std::memset(user.password, 0, sizeof user.password);
        // ReadUserRecord filled a local copy, so the change reaches the list only through this
        // write.
        WriteUserRecord(h, user);
        changed = true;
    }
    return changed;
}

void MarkCacheChanged() {
    // The hook is optional; while none is set, the call does nothing.
    if (auto mark = GetRecordTableHooks().setCacheModified) mark();
}

// The structure's automatic transactions: the sign bit of its flags word.
constexpr uint16_t kAutomaticTransactionsFlag = 0x8000;

bool AutomaticTransactionsOn() {
    const Handle list = structure::TableList();
    structure::StructurePropertiesHeader header;
    // A missing or too short table list counts as automatic transactions off.
    if (list == 0 || mac::GetHandleSize(list) < int32_t(sizeof header)) return false;
    std::memcpy(&header, mac::HandleData(list), sizeof header);
    return (header.flags & kAutomaticTransactionsFlag) != 0;
}

}  // namespace

// Builds the whole table in a local variable and sets it once at the end, so the upper layer does
// not see it half filled. An entry added here must come before that last call.
void InstallUpperLayerServices() {
    upper::UpperLayerServices s;
    s.entrySkipsCheck = [](const void* c) { return Context(c)->SkipsChecks(); };
    s.entryTable = [](const void* c) { return Context(c)->table; };
    s.entryRecord = [](const void* c) { return Context(c)->CurrentRecord(); };
    s.formLastPage = [](const void* c) { return Context(c)->LastPage(); };
    // Chaining changes the form, so this entry takes a pointer that is not const, unlike the
    // queries around it.
    s.chainCurrentPage = [](void* c, bool chained) {
        forms::ChainFormPage(*static_cast<forms::RecordEntryContext*>(c), chained);
    };
    s.forEachPageObject = &PageObjects;
    // The context is ignored: the running process determines which print job is finished.
    s.finishPrintJobIfOwner = [](const void*) { FinishPrintJobOfRunningProcess(); };
    s.tableDescriptions = &structure::TableDefinitions;
    s.tableCurrentRecord = &CurrentRecordOfTable;
    s.tableName = &TableNameOf;
    s.fieldCount = &structure::DefinitionsFieldCount;
    s.fieldInfo = &FieldInfoOf;
    s.fieldValue = &FieldValueOf;
    s.subrecord = &SubrecordOf;
    s.getString = &GetResourceString;
    s.nameQuotes = [](uint8_t* opening, uint8_t* closing) {
        GetResourceString(opening, kNameQuoteList, 6);
        GetResourceString(closing, kNameQuoteList, 7);
    };
    s.showAlert = &ShowAlertMessage;
    s.showActionError = &lang::ReportActionError;
    s.resolveStringRef = &ResolveResourceStringRef;
    s.log = &Log;
    s.programResource = &GetProgramResource;
    s.structureCount = [](uint32_t type) { return PseudoCount1Resources(type, false); };
    s.structureResourceAt = &StructureResourceAt;
    s.resourceId = &ResourceIdOf;
    s.resourceName = &PseudoGetResName;
    s.setResourceName = &PseudoSetResName;
    s.uniqueId = &PseudoUnique1ID;
    s.addResource = &AddStructureResource;
    s.writeResource = &WriteResourceAndUpdate;
    s.flushDatabaseVolumes = &FlushStructure;
    s.saveProcedures = &SaveProceduresResource;
    s.readResourceBytes = &ReadBytes;
    s.replaceResourceBytes = &ReplaceBytes;
    s.isSuperUser = [] { return VSecurityManager::IsSuperUser(); };
    s.currentUserId = [] { return VSecurityManager::GetCurrentUserID(); };
    // The plain counts cover the primary lists; the imported counts further down cover the
    // secondary ones, which pruning and password clearing work on.
    s.userCount = [] { return CurrentUserGroupLists().primaryUserCount; };
    s.groupCount = [] { return CurrentUserGroupLists().primaryGroupCount; };
    // The records keep no owner: every account is the Designer's.
    s.ownerOfUser = [](int16_t) { return int16_t(1); };
    s.ownerOfGroup = [](int16_t) { return int16_t(1); };
    s.storeUsersAndGroups = [] { return SaveUsersAndGroups(true); };
    s.reloadUsersAndGroups = &ReadUsersAndGroups;
    s.checkedUsersLength = &CheckedUsersLength;
    s.hashesAreReadable = &HashesReadable;
    s.pruneMemberships = &PruneImportedMemberships;
    s.importedGroupCount = [] { return CurrentUserGroupLists().secondaryGroupCount; };
    s.importedUserCount = [] { return CurrentUserGroupLists().secondaryUserCount; };
    s.clearPasswordsWithoutHash = &ClearPasswordsWithoutHash;
    s.askFileToSave = &AskFileToSave;
    s.askFileToOpen = &AskFileToOpen;
    s.contextHasTransaction = [](const void* c) { return Context(c)->ownTransaction; };
    // This and the next entries taking an object expect a FormObject, not a context; the cast
    // cannot tell the two apart.
    s.externalControlKind = [](const void* o) {
        return forms::ExternalControlKind(*static_cast<const forms::FormObject*>(o));
    };
    s.objectPrinting = [](const void* o) { return static_cast<const forms::FormObject*>(o)->printing; };
    s.setControlFlag = [](void* o, bool flag) { static_cast<forms::FormObject*>(o)->controlFlag = flag ? 1 : 0; };
    s.copyListObjectField = [](void* o) {
        auto* object = static_cast<forms::FormObject*>(o);
        object->listDestinationField = object->listSourceField;
    };
    s.objectFourthLong = [](const void* o) { return static_cast<const forms::FormObject*>(o)->longs[3]; };
    s.runStopLogDialog = &backup::RunStopLogDialog;
    s.stopUsingLogFile = &backup::StopUsingLogFile;
    s.closeLogFile = &backup::CloseLogFile;
    // Only records the request. It stays raised, however often it is read, until
    // ResetUpperLayerServices.
    s.setRenewStampFlag = [] { gRenewStamp = true; };
    s.markCacheChanged = &MarkCacheChanged;
    s.flushDataCache = &FlushDataCache;
    // The scope is narrowed to 8 bits and last is widened to 32 unsigned, so a negative last would
    // arrive as a very large number. The value pointer must refer to a LangValue.
    s.getVariable = [](int16_t scope, const uint8_t* name, void* value, int16_t last) {
        lang::GetVariable(uint8_t(scope), name, static_cast<lang::LangValue*>(value), uint32_t(last));
    };
    s.autoTransactionsOn = AutomaticTransactionsOn;
    // Any nonzero value, negative ones included, becomes true; the same holds for cancelling.
    s.validateTransaction = [](int16_t how) { transactions::ValidateTransaction(how != 0); };
    s.cancelTransaction = [](int16_t how) { transactions::CancelTransaction(how != 0); };
    upper::SetUpperLayerServices(s);
}

// Withdraws the services and also resets the log file's state, so a later install starts with no
// stamp request pending.
void ResetUpperLayerServices() {
    upper::ResetUpperLayer();
    backup::ResetLogFile();
    gRenewStamp = false;
}

bool RenewStampRequested() { return gRenewStamp; }

}  // namespace shell
