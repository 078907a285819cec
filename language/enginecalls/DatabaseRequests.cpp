// The requests on the open database beyond a table's own record: named
// selections (354 to 356) and the relations between two tables' selections
// (412, 413), the translation between true and virtual numbers (302, 303,
// 382, 383; no virtual structure is defined in this engine), the user and
// group lists (112, 145), the engine's folders (427) and module instance
// (432), and the project methods with code (442).
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "database/open/EngineFolders.h"
#include "database/security/UsersAndGroups.h"
#include "database/structure/StructureState.h"
#include "engine/objects/EngineBlock.h"
#include "engine/query/AutomaticRelationsSelections.h"
#include "engine/selection/NamedSelections.h"
#include "language/enginecalls/EngineCallExecutor.h"
#include "language/enginecalls/EngineCallFamilies.h"
#include "language/values/CommandLookups.h"
#include "language/values/RuntimeErrors.h"
#include "platform/toolbox/Memory.h"
#include "toolbox/files/VFolder.h"

namespace {

constexpr int16_t kDatabaseBadTable = 4001;
constexpr int16_t kDatabaseMemory = -108;
constexpr int32_t kNameSlot = 32;
constexpr uint8_t kSlotNameLimit = 31;
// The code that says param1 is one of the selectors below.
constexpr uint32_t kFolderSelectorCode = 0x47513746;  // 'GQ7F'
// The folder a caller without the code is given.
constexpr int16_t kFixedFolderKind = 5;

// The engine folders the selectors of 427 name, and whether each is made
// when it is missing whatever the caller asked.
struct FolderSelector {
    int16_t kind;  // -1: no folder
    bool alwaysMade;
};
constexpr FolderSelector kFolderSelectors[] = {{5, false}, {26, true}, {24, true}, {-1, false}, {3, false}, {3, false}};

// The block's name as a named selection's name (at most 80 characters).
void SelectionName(const EngineBlock& b, uint8_t* out) {
    const uint8_t n = std::min<uint8_t>(b.name[0], 80);
    out[0] = n;
    std::memcpy(out + 1, b.name + 1, n);
}

// The engine's error of the work, which reports its own failures.
template <typename Work>
int16_t EngineErrorOf(Work work) {
    lang::ClearPendingRuntimeError();
    work();
    const int16_t error = lang::PendingRuntimeError();
    lang::ClearPendingRuntimeError();
    return error;
}

void CopyNamedSelectionRequest(EngineBlock& b) {
    if (b.tableNumber < 1 || b.tableNumber > structure::TableCount()) {
        b.error = kDatabaseBadTable;
        return;
    }
    uint8_t name[82];
    SelectionName(b, name);
    const int16_t table = b.tableNumber;
    const bool copy = b.manyToOne != 0;
    b.error = EngineErrorOf([&] {
        if (copy)
            CopyToNamedSelection(name, table);
        else
            CutToNamedSelection(name, table);
    });
}

void UseNamedSelectionRequest(EngineBlock& b) {
    uint8_t name[82];
    SelectionName(b, name);
    int16_t table = -1;
    b.error = EngineErrorOf([&] { table = UseNamedSelection(name); });
    if (table < 0 && b.error == 0) b.error = kNoSuchNamedSelection;
}

void ClearNamedSelectionRequest(EngineBlock& b) {
    uint8_t name[82];
    SelectionName(b, name);
    b.error = EngineErrorOf([&] { ClearNamedSelection(name); });
}

// The one table's selection from the many table's: TableNumber names the
// many table, FieldNumber the one table.
void RelateOneSelectionRequest(EngineBlock& b) {
    const int16_t many = b.tableNumber, one = b.fieldNumber;
    if (one < 1 || one > structure::TableCount()) {
        b.error = kDatabaseBadTable;
        return;
    }
    bool related = false;
    b.error = EngineErrorOf([&] { related = RelateOneSelection(many, one); });
    b.manyToOne = related ? 1 : 0;
}

// The many table's selection through its relation field FieldNumber.
void RelateManySelectionRequest(EngineBlock& b) {
    const int16_t table = b.tableNumber, field = b.fieldNumber;
    int16_t result = 0;
    const int16_t error = EngineErrorOf([&] { result = RelateManySelection(table, field); });
    b.error = result != 0 ? result : error;
}

// No virtual structure is defined here: the table count of one is 0.
void TrueFieldNumberRequest(EngineBlock& b) { b.error = kDatabaseBadTable; }

// 112 and 145: the two lists' names, 32-byte slots, the first list first.
using SlotName = void (*)(Handle record, uint8_t* slot);

void UserSlotName(Handle record, uint8_t* slot) {
    UserRecord user{};
    if (!ReadUserRecord(record, &user)) return;
    const uint8_t n = std::min(user.name[0], kSlotNameLimit);
    slot[0] = n;
    std::memcpy(slot + 1, user.name + 1, n);
}

void GroupSlotName(Handle record, uint8_t* slot) {
    if (record == 0 || mac::GetHandleSize(record) < kGroupRecordHeadSize) return;
    const uint8_t* name = mac::HandleData(record);
    const uint8_t n = std::min(name[0], kSlotNameLimit);
    slot[0] = n;
    std::memcpy(slot + 1, name + 1, n);
}

void AnswerNameLists(EngineBlock& b, Handle first, int16_t firstCount, Handle second, int16_t secondCount,
                     SlotName name) {
    b.handle = 0;
    const int16_t n1 = std::max<int16_t>(firstCount, 0), n2 = std::max<int16_t>(secondCount, 0);
    b.param1 = n1;
    b.param2 = n2;
    const Handle names = mac::NewHandleClear((int32_t(n1) + n2) * kNameSlot);
    if (names == 0) {
        b.error = kDatabaseMemory;
        b.param1 = b.param2 = 0;
        return;
    }
    uint8_t* at = mac::HandleData(names);
    for (int16_t i = 0; i < n1; ++i) name(ListEntry(first, n1, i), at + i * kNameSlot);
    for (int16_t i = 0; i < n2; ++i) name(ListEntry(second, n2, i), at + (n1 + i) * kNameSlot);
    b.handle = uint32_t(names);
}

void UserListRequest(EngineBlock& b) {
    const UserGroupLists& lists = CurrentUserGroupLists();
    AnswerNameLists(b, lists.primaryUsers, lists.primaryUserCount, lists.secondaryUsers, lists.secondaryUserCount,
                    UserSlotName);
}

void GroupListRequest(EngineBlock& b) {
    const UserGroupLists& lists = CurrentUserGroupLists();
    AnswerNameLists(b, lists.primaryGroups, lists.primaryGroupCount, lists.secondaryGroups,
                    lists.secondaryGroupCount, GroupSlotName);
}

// 427: an engine folder's path, ending with the separator; empty for a
// selector that names none.
void EngineFolderRequest(EngineBlock& b) {
    b.name[0] = 0;
    int16_t kind = kFixedFolderKind;
    bool create = false;
    if (uint32_t(b.param3) == kFolderSelectorCode) {
        if (b.param1 < 0 || b.param1 >= int32_t(std::size(kFolderSelectors))) return;
        const FolderSelector& selector = kFolderSelectors[b.param1];
        kind = selector.kind;
        create = selector.alwaysMade || (b.param2 & 0xFF) == 1;
    }
    if (kind < 0) return;
    const std::unique_ptr<VFolder> folder(GetEngineFolder(kind, create));
    char native[4096] = {};
    if (!folder || !folder->GetNativePath(native, sizeof native)) return;
    std::string path = native;
    if (path.empty()) return;
    if (path.back() != '/') path += '/';
    AnswerPathInName(b, path);
}

// 442: two arrays, the names of the methods that have code (32-byte
// elements, element 0 empty) and their ids (element 0 is 0).
void MethodNamesRequest(EngineBlock& b) {
    b.handle = 0;
    b.param1 = 0;
    b.param2 = 0;
    const lang::MethodSource& source = lang::GetMethodSource();
    const Handle list = source.methodList ? source.methodList() : Handle(0);
    const int16_t count = source.methodCount ? source.methodCount() : int16_t(0);
    const int32_t held = list ? std::min<int32_t>(count, mac::GetHandleSize(list) / lang::kMethodEntrySize) : 0;
    const Handle names = mac::NewHandleClear(kNameSlot * std::max(held, 0) + 34);
    const Handle ids = mac::NewHandleClear(2 * std::max(held, 0) + 2);
    if (names == 0 || ids == 0) {
        if (names) mac::DisposeHandle(names);
        if (ids) mac::DisposeHandle(ids);
        b.error = kDatabaseMemory;
        return;
    }
    const int16_t elementSize = kNameSlot;
    std::memcpy(mac::HandleData(names), &elementSize, 2);
    int32_t appended = 0;
    for (int32_t i = 0; i < held; ++i) {
        const uint8_t* entry = mac::HandleData(list) + i * lang::kMethodEntrySize;
        int16_t id = 0;
        std::memcpy(&id, entry + lang::kMethodOffId, 2);
        if (!source.hasCompiledCode || !source.hasCompiledCode(id)) continue;
        ++appended;
        uint8_t* slot = mac::HandleData(names) + 2 + appended * kNameSlot;
        const uint8_t n = std::min<uint8_t>(entry[lang::kMethodOffName], kSlotNameLimit);
        slot[0] = n;
        std::memcpy(slot + 1, entry + lang::kMethodOffName + 1, n);
        std::memcpy(mac::HandleData(ids) + appended * 2, &id, 2);
    }
    mac::SetHandleSize(names, kNameSlot * (appended + 1) + 2);
    mac::SetHandleSize(ids, 2 * (appended + 1));
    b.handle = uint32_t(names);
    b.param1 = int32_t(uint32_t(ids));
    b.param2 = appended;
}

}  // namespace

bool RunDatabaseRequest(int16_t request, EngineBlock& b) {
    switch (request) {
        case 354: CopyNamedSelectionRequest(b); return true;
        case 355: UseNamedSelectionRequest(b); return true;
        case 356: ClearNamedSelectionRequest(b); return true;
        case 412: RelateOneSelectionRequest(b); return true;
        case 413: RelateManySelectionRequest(b); return true;
        // Without a virtual structure the numbers stay as they are.
        case 302:
        case 382:
        case 383: return true;
        case 303: TrueFieldNumberRequest(b); return true;
        case 112: UserListRequest(b); return true;
        case 145: GroupListRequest(b); return true;
        case 427: EngineFolderRequest(b); return true;
        // No module instance stands behind the program on this system.
        case 432: b.param1 = 0; return true;
        case 442: MethodNamesRequest(b); return true;
        default: return false;
    }
}
