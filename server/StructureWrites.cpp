// The structure write requests (see StructureWrites.h). A replaced
// resource keeps its loaded block (resized and filled in place), so that
// whoever holds it sees the new bytes rather than a freed block; an add of
// a resource that exists replaces it the same way. The resources the open
// database runs on (its table list and the definitions of its tables) are
// not removed under it. A table's definitions, whether by 68 or as its
// 'FIQ7' resource, change through the opening's change of the loaded
// definitions, which the stored resource then follows; a sub-table's
// definitions in use are not replaced under their records.
#include "server/StructureWrites.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "backup/journal/BackupProcess.h"
#include "database/opening/OpenDatabase.h"
#include "database/opening/StructureLoading.h"
#include "database/opening/TableDefinitionChange.h"
#include "database/security/SecurityManager.h"
#include "database/security/UsersAndGroups.h"
#include "database/structure/StructureState.h"
#include "database/structure/TableDefinitions.h"
#include "design/environment/MethodTokens.h"
#include "engine/records/TableDefinition.h"
#include "engine/resources/PseudoResFile.h"
#include "engine/resources/PseudoResManager.h"
#include "platform/toolbox/FourCharCode.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"
#include "server/ArgumentReader.h"
#include "server/ClientTable.h"
#include "server/EngineStartup.h"
#include "server/ReplyPath.h"
#include "server/ServerWindow.h"
#include "server/SoapHost.h"

namespace clientserver::structurewrites {

namespace {

// File, type and id ahead of the data.
constexpr size_t kResourceHeader = 10;
// Type and id ahead of the name (170); type and id of 56.
constexpr size_t kNamedHeader = 6;

constexpr uint32_t kMethodListType = mac::FourCharCode("TPQ7");
constexpr uint32_t kMethodCodeType = mac::FourCharCode("CCQ7");
constexpr uint32_t kTableListType = mac::FourCharCode("PRQ7");
constexpr uint32_t kDefinitionsType = mac::FourCharCode("FIQ7");
constexpr uint32_t kNamesListType = mac::FourCharCode("NAM#");
constexpr uint32_t kTableNamesType = mac::FourCharCode("WNQ7");
// 66's optional position of the new table: left, then top.
constexpr size_t kTablePosition = 8;
constexpr int16_t kNamesListId = 128;
constexpr int16_t kResourceMissing = -192;

int16_t PseudoError(int16_t fallback = -1) {
    const int16_t e = GetPseudoResError();
    return e != 0 ? e : fallback;
}

// The reference the notices carry for a file.
uint32_t NoticeFile(const CPseudoResFile* file) { return uint32_t(uint16_t(file->GetFileRef())); }

// The bytes after the header must not be the resource's own block.
int16_t FillResource(Handle h, std::span<const uint8_t> data) {
    mac::SetHandleSize(h, int32_t(data.size()));
    if (mac::GetHandleSize(h) != int32_t(data.size())) return kMemoryError;
    if (!data.empty()) std::memcpy(mac::HandleData(h), data.data(), data.size());
    return 0;
}

// What the rest of the server keeps of a resource a client changed.
void AfterChange(uint32_t type, int16_t id, uint8_t kind) {
    if (type == kMethodListType && id == 0) opening::LoadProjectMethodNames();
    if (type == kMethodCodeType) design::DropMethodTokensOf(id);
    shell::SoapStructureResourceChanged(type, id, kind);
    // On disk before the answer already; the server window writes the
    // structure back again at its next pass.
    MarkServerStructureChanged();
}

// The change on disk: the file's map and changed resources written.
int16_t Keep(CPseudoResFile* file) {
    SetPseudoResError(0);
    return file->UpdateResFile() ? int16_t(0) : PseudoError();
}

// A resource the open database cannot lose: its table list, and the
// definitions of a table it has.
bool RunsTheDatabase(uint32_t type, int16_t id) {
    if (type == kTableListType && id == 0) return true;
    if (type != kDefinitionsType) return false;
    for (int16_t t = 1; t <= structure::TableCount(); ++t) {
        TableListEntry entry{};
        if (structure::GetTableListEntry(t, &entry) && entry.definitionsId == id) return true;
    }
    return false;
}

struct ResourceRequest {
    CPseudoResFile* file = nullptr;
    uint32_t type = 0;
    int16_t id = 0;
    std::span<const uint8_t> data;
};

// The checks every resource write makes first: length, rights, file and
// backup. 0 or the status to answer.
int16_t Check(ResourceRequest* r) {
    const ArgumentReader a = ArgumentReader::Current();
    if (!a.Has(kResourceHeader)) return kShortRequestData;
    if (!MayChangeStructure()) return kNoDesignRights;
    r->file = PseudoFileFromIdentity(a.Code(0));
    r->type = a.Code(4);
    r->id = a.Word(8);
    r->data = a.Rest(kResourceHeader);
    if (r->file == nullptr || backup::IsBackupRunning()) return kStructureNotWritable;
    return 0;
}

// A table's definitions of the structure file: 0 when the write is not
// one, else the table, or -1 for a sub-table's definitions in use.
int16_t DefinitionsTarget(const ResourceRequest& r) {
    if (r.type != kDefinitionsType || r.file != StructureFile()) return 0;
    if (const int16_t table = opening::TableOfDefinitionsId(r.id); table != 0) return table;
    return opening::IsLoadedSubtableDefinitions(r.id) ? int16_t(-1) : int16_t(0);
}

// The loaded definitions changed, the stored resource with them.
int16_t ChangeDefinitions(int16_t table, std::span<const uint8_t> block) {
    if (table < 0) return kStructureNotWritable;
    const int16_t error = opening::ChangeTableDefinitions(table, block);
    if (error == structure::kHeldExclusivelyError) return kStructureNotWritable;
    return error;
}

int16_t Replace(const ResourceRequest& r, Handle h, uint8_t kind) {
    // The request's bytes are a copy of their own: the block can be resized.
    if (const int16_t e = FillResource(h, r.data); e != 0) return e;
    SetPseudoResError(0);
    if (!PseudoWriteResource(h)) return PseudoError();
    AfterChange(r.type, r.id, kind);
    return Keep(r.file);
}

}  // namespace

bool MayChangeStructure() {
    return VSecurityManager::GetCurrentUserID() == kFirstUser || VSecurityManager::IsSuperUser();
}

void HandleAddResource() {
    ResourceRequest r;
    if (const int16_t refusal = Check(&r); refusal != 0) return ReplyStatus(refusal);
    SetPseudoResError(0);
    int16_t status = 0;
    if (const int16_t table = DefinitionsTarget(r); table != 0) {
        status = ChangeDefinitions(table, r.data);
    } else if (const Handle existing = r.file->Get1Resource(r.type, r.id, true)) {
        status = Replace(r, existing, kNoticeAdded);
    } else if (!r.file->AddResourceData(r.data.data(), int32_t(r.data.size()), r.type, r.id, 0)) {
        status = PseudoError();
    } else {
        AfterChange(r.type, r.id, kNoticeAdded);
        status = Keep(r.file);
    }
    if (status == 0) NotifyOtherClientsOfChange(r.type, r.id, NoticeFile(r.file), kNoticeAdded);
    ReplyStatus(status);
}

void HandleWriteResource() {
    ResourceRequest r;
    if (const int16_t refusal = Check(&r); refusal != 0) return ReplyStatus(refusal);
    int16_t status = 0;
    if (const int16_t table = DefinitionsTarget(r); table != 0) {
        status = ChangeDefinitions(table, r.data);
    } else {
        SetPseudoResError(0);
        const Handle h = r.file->Get1Resource(r.type, r.id, true);
        if (h == 0) return ReplyStatus(PseudoError(kResourceMissing));
        status = Replace(r, h, kNoticeReplaced);
    }
    if (status == 0) NotifyOtherClientsOfChange(r.type, r.id, NoticeFile(r.file), kNoticeReplaced);
    ReplyStatus(status);
}

void HandleRemoveResource() {
    ResourceRequest r;
    if (const int16_t refusal = Check(&r); refusal != 0) return ReplyStatus(refusal);
    if (RunsTheDatabase(r.type, r.id)) return ReplyStatus(kStructureNotWritable);
    SetPseudoResError(0);
    const Handle h = r.file->Get1Resource(r.type, r.id, true);
    if (h == 0) return ReplyStatus(PseudoError(kResourceMissing));
    int16_t status = r.file->RemoveResource(r.type, r.id, true) ? int16_t(0) : PseudoError();
    if (status == 0) {
        // The file lets go of the loaded block: it is ours to free.
        mac::DisposeHandle(h);
        AfterChange(r.type, r.id, kNoticeRemoved);
        status = Keep(r.file);
    }
    if (status == 0) NotifyOtherClientsOfChange(r.type, r.id, NoticeFile(r.file), kNoticeRemoved);
    ReplyStatus(status);
}

void HandleSetResourceName() {
    const ArgumentReader a = ArgumentReader::Current();
    if (!a.Has(kNamedHeader + 1) || !a.Has(kNamedHeader, size_t(a.Byte(kNamedHeader)) + 1))
        return ReplyStatus(kShortRequestData);
    if (!MayChangeStructure()) return ReplyStatus(kNoDesignRights);
    CPseudoResFile* file = StructureFile();
    if (file == nullptr || backup::IsBackupRunning()) return ReplyStatus(kStructureNotWritable);
    uint8_t name[256] = {};
    std::memcpy(name, a.At(kNamedHeader, size_t(a.Byte(kNamedHeader)) + 1), size_t(a.Byte(kNamedHeader)) + 1);
    SetPseudoResError(0);
    int16_t status = file->SetResName(a.Code(0), a.Word(4), name) ? int16_t(0) : PseudoError();
    if (status == 0) status = Keep(file);
    if (status == 0) NotifyOtherClientsOfChange(kNamesListType, kNamesListId, NoticeFile(file), kNoticeReplaced);
    ReplyStatus(status);
}

void HandleNewTable() {
    const ArgumentReader a = ArgumentReader::Current();
    if (!MayChangeStructure()) return ReplyStatus(kNoDesignRights);
    if (StructureFile() == nullptr || backup::IsBackupRunning()) return ReplyStatus(kStructureNotWritable);
    opening::TableBox box;
    if (a.Has(kTablePosition)) {
        box.left = int16_t(std::clamp<int32_t>(a.Long(0), 0, INT16_MAX - 1));
        box.top = int16_t(std::clamp<int32_t>(a.Long(4), 0, INT16_MAX - 1));
        // A box of no size is the default one.
        box.bottom = int16_t(box.top + 1);
        box.right = int16_t(box.left + 1);
    }
    const int16_t made = opening::AddTable(box);
    if (made <= 0) return ReplyStatus(made < 0 ? made : int16_t(-1));
    TableListEntry entry{};
    structure::GetTableListEntry(made, &entry);
    const uint32_t file = NoticeFile(StructureFile());
    // Every client reloads the table list, the names and the new table.
    for (int16_t client = 2; client <= int16_t(Server().clients.size()); ++client) {
        NotifyClientOfChange(client, kDefinitionsType, entry.definitionsId, file, kNoticeAdded);
        NotifyClientOfChange(client, structure::kTableInfoType, entry.definitionsId, file, kNoticeReplaced);
        NotifyClientOfChange(client, kTableListType, 0, file, kNoticeReplaced);
        NotifyClientOfChange(client, kTableNamesType, 0, file, kNoticeReplaced);
    }
    ReplyStatus(0);
}

void HandleChangeTable() {
    const ArgumentReader a = ArgumentReader::Current();
    if (!a.Has(size_t(kTableDefinitionHeaderSize))) return ReplyStatus(kShortRequestData);
    const int16_t count = a.Word(0);
    if (count < 0 || !a.Has(size_t(TableDefinitionSize(count)))) return ReplyStatus(kShortRequestData);
    if (!MayChangeStructure()) return ReplyStatus(kNoDesignRights);
    if (StructureFile() == nullptr || backup::IsBackupRunning()) return ReplyStatus(kStructureNotWritable);
    const int16_t table = a.Word(offsetof(TableDefinition, tableNumber));
    TableListEntry entry{};
    if (!structure::GetTableListEntry(table, &entry)) return ReplyStatus(structure::kBadTableError);
    const int16_t status = ChangeDefinitions(table, a.Span(0, size_t(TableDefinitionSize(count))));
    if (status == 0)
        NotifyOtherClientsOfChange(kDefinitionsType, entry.definitionsId, NoticeFile(StructureFile()), kNoticeAdded);
    ReplyStatus(status);
}

void HandleProgramResource() {
    const ArgumentReader a = ArgumentReader::Current();
    if (!a.Has(kNamedHeader)) return ReplyStatus(kShortRequestData);
    const int16_t program = shell::EngineStartup().engineResFile;
    if (program < 0) return ReplyStatus(mac::resNotFound);
    const int16_t former = mac::CurResFile();
    mac::UseResFile(program);
    const Handle h = mac::GetResourceFromCurrentFile(a.Code(0), a.Word(4));
    const int16_t error = mac::ResError();
    mac::UseResFile(former);
    if (h == 0) return ReplyStatus(error != 0 ? error : int16_t(mac::resNotFound));
    const int32_t size = mac::GetHandleSize(h);
    ReplyBytes out;
    if (size > 0) out.Bytes(mac::HandleData(h), size_t(size));
    out.Word(int16_t(mac::GetResourceAttributes(h)));
    out.Send(0);
}

void HandleListResourceFiles() {
    const Handle list = ListOpenPseudoFiles();
    if (list == 0) return ReplyWordValue(0);
    const std::vector<uint8_t> bytes(mac::HandleData(list), mac::HandleData(list) + mac::GetHandleSize(list));
    mac::DisposeHandle(list);
    const ArgumentReader in(bytes);
    const int16_t count = in.Word(0);
    if (count <= 0) return ReplyWordValue(0);
    // The typed buffer: a long count, then per file its identity, its
    // second key, its reference and its name.
    ReplyBytes out;
    out.Long(count);
    size_t at = 2;
    for (int16_t i = 0; i < count && in.Has(at, 11); ++i) {
        const size_t nameLength = size_t(in.Byte(at + 10)) + 1;
        if (!in.Has(at + 10, nameLength)) break;
        out.Long(in.Long(at)).Long(in.Long(at + 4)).Word(in.Word(at + 8)).Bytes(in.Span(at + 10, nameLength));
        at += 10 + nameLength;
    }
    out.Send(0);
}

}  // namespace clientserver::structurewrites
