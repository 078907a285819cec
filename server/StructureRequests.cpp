// The structure and resource requests (see StructureRequests.h). A file
// reference the client names is one of the identities the server hands
// out for its open resource files; an unknown one counts as no file, and a
// resource read then goes through the chain of open files. Passwords, keys
// and certificates never leave the server: the users resource reads as one
// byte 0, the others are refused, and the whole structure file, which
// holds them all, goes to a super user only.
#include "server/StructureRequests.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "database/packages/PackageTable.h"
#include "database/security/SecurityManager.h"
#include "database/structure/StructureState.h"
#include "database/structure/TableDefinitions.h"
#include "engine/core/TextComparison.h"
#include "engine/process/ProcessRecords.h"
#include "engine/process/Scheduler.h"
#include "engine/records/TableDefinition.h"
#include "engine/records/TableEntries.h"
#include "engine/resources/PseudoResManager.h"
#include "platform/toolbox/FileManager.h"
#include "platform/toolbox/FourCharCode.h"
#include "platform/toolbox/Memory.h"
#include "server/ClientTable.h"
#include "server/DatabaseServices.h"
#include "server/ReplyPath.h"
#include "server/ArgumentReader.h"
#include "server/RequestWire.h"

namespace clientserver::structurerequests {

// Answers client requests for resources, resource claims, the structure file, table and field
// definitions, and package lists. A handler typically checks the argument length, reads the fields
// by offset, finds the resource file, and sends a reply with a status. Failures of the resource
// layer come back through one shared error value, which is why it is set to 0 before a call and
// read right after it. Reply data is built in copies, so adjusting it for a client leaves the
// server's own data alone. Claims on resources are tied to process numbers and are checked for
// ended processes before use.
constexpr uint32_t kPasswordsType = mac::FourCharCode("PAQ7");
constexpr uint32_t kPasswordHashesType = mac::FourCharCode("PHQ7");
constexpr uint32_t kKeyType = mac::FourCharCode("PKEY");
constexpr uint32_t kCertificateType = mac::FourCharCode("CERT");
constexpr uint32_t kCompiledX86Type = mac::FourCharCode("MX86");
constexpr uint32_t kCompiledPpcType = mac::FourCharCode("MPPC");
constexpr uint32_t kDefinitionsType = mac::FourCharCode("FIQ7");
constexpr uint32_t kCheckValueType = mac::FourCharCode("Q7Q7");
constexpr uint32_t kTableNamesResource = mac::FourCharCode("WNQ7");

// The resource request record: file, type, id (or index).
constexpr size_t kResourceRecordSize = 10;
// Code 168's and 169's name record: type, id, 32-byte name.
constexpr size_t kNameRecordSize = 38;
// One length byte and up to 31 characters.
constexpr size_t kNameSlot = 32;
// Code 201: file, type, count, two option bytes.
constexpr size_t kAllOfTypeSize = 12;
// Code 65: a name pair.
constexpr size_t kNamePairSize = 64;
// Code 121's argument and block size.
constexpr int16_t kWholeStructureArgument = 1;
constexpr size_t kStructureBlockSize = 512;
// Code 32: the reply holds at most this much of the prefixed map; the rest
// follows in pieces of the same size.
constexpr size_t kMapPieceSize = 10240;
// A resource the layer could not find but gave no error for.
constexpr int16_t kResourceNotFound = -192;

// The users resource is shown as this one byte; the other secret types are
// not shown at all.
constexpr uint8_t kHiddenPasswords = 0;

// The users resource is not in this list because the handlers that read it answer with
// ReplyHiddenPasswords or the same single byte instead of a refusal.
bool IsRefusedSecret(uint32_t type) {
    return type == kPasswordHashesType || type == kKeyType || type == kCertificateType;
}

// Callers set the shared error to 0 before the operation, or an older failure would be reported.
// The fallback keeps a failed look-up from being answered with 0, the status of success.
int16_t ResourceError() {
    const int16_t e = GetPseudoResError();
    return e != 0 ? e : kResourceNotFound;
}

// The file a client's reference names, null when it names none.
CPseudoResFile* FileOfReference(uint32_t reference) { return PseudoFileFromIdentity(reference); }

// The file that holds the resource: the one named, else the first of the
// chain that holds it.
CPseudoResFile* FileHolding(uint32_t reference, uint32_t type, int16_t id) {
    // A named file is returned without asking whether it holds the resource. The chain is not
    // tried after it, so a miss shows up only when the resource is read.
    if (CPseudoResFile* file = FileOfReference(reference)) return file;
    CPseudoResManager* manager = CurrentPseudoResManager();
    return manager ? manager->FindFileHolding(type, id, true) : nullptr;
}

// The file whose resources are listed by index: the one named, else the
// current one.
CPseudoResFile* IndexedFile(uint32_t reference) {
    // An index counts within one file, so the chain of open files is not searched here.
    if (CPseudoResFile* file = FileOfReference(reference)) return file;
    CPseudoResManager* manager = CurrentPseudoResManager();
    return manager ? manager->CurrentFile() : nullptr;
}

// The bytes are copied out and the handle stays with its owner. A missing handle and an empty
// resource both give an empty vector.
std::vector<uint8_t> HandleBytes(Handle h) {
    if (h == 0 || !mac::IsValidHandle(h)) return {};
    const int32_t size = mac::GetHandleSize(h);
    if (size <= 0) return {};
    const uint8_t* p = mac::HandleData(h);
    return std::vector<uint8_t>(p, p + size);
}

// A resource's bytes: compiled code through the copy the file reads for
// the caller, everything else from the file's loaded handle.
bool ReadResourceBytes(CPseudoResFile* file, uint32_t type, int16_t id, std::vector<uint8_t>* out,
                       uint32_t* stamp) {
    SetPseudoResError(0);
    if (file == nullptr) {
        // Set by hand because no file was called that could have set it; the callers report it
        // through ResourceError.
        SetPseudoResError(pseudo::kErrNotFound);
        return false;
    }
    if (type == kCompiledX86Type || type == kCompiledPpcType) {
        uint32_t copyStamp = 0;
        const Handle copy = file->GetResourceCopy(type, id, &copyStamp);
        if (copy == 0) return false;
        *out = HandleBytes(copy);
        // The copy belongs to the caller and has to be disposed of here. The handle from
        // Get1Resource below stays with the file and must not be.
        mac::DisposeHandle(copy);
        if (stamp) *stamp = copyStamp;
        return true;
    }
    const Handle h = file->Get1Resource(type, id, true);
    if (h == 0) return false;
    *out = HandleBytes(h);
    // The stamp is optional: HandleAllResourcesOfType passes null because its reply carries none.
    if (stamp) *stamp = file->GetResourceStamp(type, id, true);
    return true;
}

// The answer of 24 and 42: the bytes (one byte for an empty resource),
// then the stamp.
ReplyBytes ResourceAnswer(const std::vector<uint8_t>& bytes, uint32_t stamp) {
    // An empty resource with stamp 5 goes out as one 0 byte followed by the stamp, so there is
    // always at least one byte before the stamp.
    ReplyBytes r;
    if (bytes.empty())
        r.Byte(0);
    else
        r.Bytes(bytes.data(), bytes.size());
    r.Long(int32_t(stamp));
    return r;
}

// No stamp follows the byte, unlike in ResourceAnswer.
void ReplyHiddenPasswords(int16_t status) { SendReply(&kHiddenPasswords, 1, status); }

// A process that has not logged in reads the table definitions only to
// learn the structure before it identifies: its connection ends after it.
void EndUnidentifiedAfterDefinitions(uint32_t type) {
    // Other resource types, and callers without a client state, leave the connection open.
    const ClientProcessState* p = CurrentClientState();
    if (type == kDefinitionsType && p != nullptr && !p->loggedIn) EndConnectionAfterReply();
}

// A claim kept by a process that ended can never be released.
void DropClaimOfEndedProcess(CPseudoResFile* file, uint32_t type, int16_t id) {
    // Holder 0 means that nobody claims the resource. A claim whose process is still alive is left
    // in place.
    const int16_t holder = file->GetHolderOf(type, id);
    if (holder != 0 && !IsProcessAlive(holder)) file->DropHolder(type, id);
}

int16_t DataTableCount() { return structure::TableCount(); }

// The table's definitions block (header and fields), machine order.
std::vector<uint8_t> DefinitionBytes(int16_t table) { return HandleBytes(StateTableDefinitions(table)); }

// Name a and b compare equal by the database's order.
bool SameName(const uint8_t* a, const uint8_t* b) { return a[0] == b[0] && ComparePStringsIntl(a, b, false) == 0; }

// A Pascal string in a slot of size bytes: its length cut to what fits.
std::array<uint8_t, 256> NameInSlot(const uint8_t* slot, size_t size) {
    std::array<uint8_t, 256> name{};
    // With a 32-byte slot, a length byte of 200 is cut to 31, so the copy stays inside the slot.
    // The rest of the result is zero.
    const uint8_t n = uint8_t(std::min<size_t>(slot[0], size - 1));
    name[0] = n;
    std::memcpy(name.data() + 1, slot + 1, n);
    return name;
}

// The tables' 32-byte name slots ('WNQ7' 0 of the structure).
std::vector<uint8_t> TableNameSlots() {
    CPseudoResFile* file = StructureFile();
    const int16_t tables = DataTableCount();
    // Sized by the number of tables, not by the resource. With 5 tables and a resource of 3 slots
    // the result still has 5, the last two empty, so HandleFieldNumbers can index any table.
    std::vector<uint8_t> slots(size_t(std::max<int16_t>(tables, 0)) * size_t(kTableNameSlotSize), 0);
    if (file == nullptr) return slots;
    const Handle names = file->Get1Resource(kTableNamesResource, 0, true);
    const std::vector<uint8_t> bytes = HandleBytes(names);
    std::copy_n(bytes.begin(), std::min(bytes.size(), slots.size()), slots.begin());
    // A slot whose length byte runs past it would read the next one.
    for (size_t at = 0; at < slots.size(); at += size_t(kTableNameSlotSize))
        slots[at] = uint8_t(std::min<size_t>(slots[at], size_t(kTableNameSlotSize) - 1));
    return slots;
}

void HandleGetResource() {
    const ArgumentReader a = ArgumentReader::Current();
    // The record holds the file at offset 0, the type at 4 and the id at 8. The indexed, locked,
    // unload and locker requests use the same layout.
    if (!a.Has(kResourceRecordSize)) return ReplyStatus(kShortRequestData);
    const uint32_t type = a.Code(4);
    const int16_t id = a.Word(8);
    // The type alone decides, so the refusal comes before any file is searched and does not tell
    // whether the resource exists.
    if (IsRefusedSecret(type)) return ReplyStatus(kNotServed);
    CPseudoResFile* file = FileHolding(a.Code(0), type, id);
    std::vector<uint8_t> bytes;
    uint32_t stamp = 0;
    if (!ReadResourceBytes(file, type, id, &bytes, &stamp)) return ReplyStatus(ResourceError());
    // Tested after the read, so a missing users resource still answers with its error.
    if (type == kPasswordsType) return ReplyHiddenPasswords(0);
    ResourceAnswer(bytes, stamp).Send(0);
    // Must come after the reply has been sent, since it may mark the connection to end.
    EndUnidentifiedAfterDefinitions(type);
}

void HandleGetIndexedResource() {
    const ArgumentReader a = ArgumentReader::Current();
    if (!a.Has(kResourceRecordSize)) return ReplyStatus(kShortRequestData);
    const uint32_t type = a.Code(4);
    const int16_t index = a.Word(8);
    if (IsRefusedSecret(type)) return ReplyStatus(kNotServed);
    CPseudoResFile* file = IndexedFile(a.Code(0));
    if (file == nullptr) return ReplyStatus(pseudo::kErrNotFound);
    SetPseudoResError(0);
    // Indexes start at 1. Index 0 never reaches the file, and with the error just set to 0 the
    // reply is kResourceNotFound.
    const Handle h = index >= 1 ? file->Get1IndResource(type, index, true) : Handle(0);
    if (h == 0) return ReplyStatus(ResourceError());
    if (type == kPasswordsType) return ReplyHiddenPasswords(0);
    const std::vector<uint8_t> bytes = HandleBytes(h);
    // Only the bytes are sent, without a stamp, and an empty resource gives a reply of length 0.
    SendReply(bytes.data(), int32_t(bytes.size()), 0);
}

void HandleGetLockedResource() {
    const ArgumentReader a = ArgumentReader::Current();
    if (!a.Has(kResourceRecordSize)) return ReplyStatus(kShortRequestData);
    const uint32_t type = a.Code(4);
    const int16_t id = a.Word(8);
    if (IsRefusedSecret(type)) return ReplyStatus(kNotServed);
    CPseudoResFile* file = FileHolding(a.Code(0), type, id);
    if (file == nullptr) return ReplyStatus(pseudo::kErrNotFound);
    // Has to run before GetAndClaim, or the claim of an ended process would make the resource look
    // busy.
    DropClaimOfEndedProcess(file, type, id);
    SetPseudoResError(0);
    bool busy = false;
    const Handle h = file->GetAndClaim(type, id, &busy, true);
    if (h == 0) return ReplyStatus(ResourceError());
    // A resource held elsewhere is still sent; only the status tells the client that it did not
    // get the claim.
    const int16_t status = busy ? kResourceLockedElsewhere : int16_t(0);
    if (type == kPasswordsType) return ReplyHiddenPasswords(status);
    ResourceAnswer(HandleBytes(h), file->GetResourceStamp(type, id, true)).Send(status);
}

void HandleUnloadResource() {
    const ArgumentReader a = ArgumentReader::Current();
    if (!a.Has(kResourceRecordSize)) return ReplyStatus(kShortRequestData);
    const uint32_t type = a.Code(4);
    const int16_t id = a.Word(8);
    // Finding no file is not an error: the client gets status 0 either way.
    if (CPseudoResFile* file = FileHolding(a.Code(0), type, id)) file->ReleaseClaim(type, id);
    ReplyStatus(0);
}

void HandleResourceLocker() {
    const ArgumentReader a = ArgumentReader::Current();
    if (!a.Has(kResourceRecordSize)) return ReplyStatus(kShortRequestData);
    const uint32_t type = a.Code(4);
    const int16_t id = a.Word(8);
    SetPseudoResError(0);
    CPseudoResFile* file = FileHolding(a.Code(0), type, id);
    int16_t holder = 0;
    if (file == nullptr) {
        SetPseudoResError(pseudo::kErrNotFound);
    } else {
        // Done before the holder is read, so the reply does not name a process that has ended.
        DropClaimOfEndedProcess(file, type, id);
        holder = file->GetHolderOf(type, id);
    }
    // Kept in the server's shared state as well as sent with the reply.
    Server().lastLockError = GetPseudoResError();
    ReplyWordValue(holder, Server().lastLockError);
}

void HandleUniqueId() {
    const ArgumentReader a = ArgumentReader::Current();
    if (!a.Has(8)) return ReplyStatus(kShortRequestData);
    CPseudoResFile* file = FileOfReference(a.Code(0));
    // Only the named file is asked, with no fall back on the chain. An unknown reference gets 1.
    ReplyWordValue(file ? file->Unique1ID(a.Code(4)) : int16_t(1), 0);
}

void HandleGetResourceMap() {
    const ArgumentReader a = ArgumentReader::Current();
    if (!a.Has(4)) return ReplyStatus(kShortRequestData);
    CPseudoResFile* file = FileOfReference(a.Code(0));
    const Handle map = file ? file->SerializeMap() : Handle(0);
    if (map == 0) return ReplyStatus(kNotServed);
    const std::vector<uint8_t> bytes = HandleBytes(map);
    // SerializeMap's handle is released here, once its bytes have been copied.
    mac::DisposeHandle(map);
    std::vector<uint8_t> block(4, 0);
    block.insert(block.end(), bytes.begin(), bytes.end());
    // A block that fits one piece goes whole, its prefix 0.
    if (block.size() <= kMapPieceSize) {
        SendReply(block.data(), int32_t(block.size()), 0);
        return;
    }
    // The prefix counts the bytes still to come after the first piece. A map of 25000 bytes makes
    // a block of 25004: 10240 go first, the prefix says 14764, and pieces of 10240 and 4524
    // follow.
    const int32_t rest = int32_t(block.size() - kMapPieceSize);
    // Low byte first: 14764 is stored as AC 39 00 00.
    for (int i = 0; i < 4; ++i) block[size_t(i)] = uint8_t(uint32_t(rest) >> (8 * i));
    SendReply(block.data(), int32_t(kMapPieceSize), 0);
    for (size_t at = kMapPieceSize; at < block.size(); at += kMapPieceSize)
        SendReplyData(block.data() + at, int32_t(std::min(kMapPieceSize, block.size() - at)));
}

void HandleResourceIdOfName() {
    const ArgumentReader a = ArgumentReader::Current();
    if (!a.Has(kNameRecordSize)) return ReplyStatus(kShortRequestData);
    // The reply is the client's own record with the id filled in, so it starts as a copy of the
    // request.
    std::vector<uint8_t> record(a.At(0), a.At(0) + kNameRecordSize);
    const std::array<uint8_t, 256> name = NameInSlot(record.data() + 6, kNameSlot);
    SetPseudoResError(0);
    const int16_t id = PseudoGetIDByName(a.Code(0), name.data(), true);
    if (id == 0) return ReplyStatus(ResourceError());
    // The id goes in low byte first: 300 becomes 2C 01.
    record[4] = uint8_t(uint16_t(id));
    record[5] = uint8_t(uint16_t(id) >> 8);
    SendReply(record.data(), int32_t(record.size()), 0);
}

void HandleResourceNameOfId() {
    const ArgumentReader a = ArgumentReader::Current();
    if (!a.Has(kNameRecordSize)) return ReplyStatus(kShortRequestData);
    std::vector<uint8_t> record(a.At(0), a.At(0) + kNameRecordSize);
    std::array<uint8_t, 256> name{};
    SetPseudoResError(0);
    if (!PseudoGetResName(a.Code(0), a.Word(4), name.data())) return ReplyStatus(ResourceError());
    // Clears the whole name slot, so nothing the client sent there is left behind a shorter name.
    std::fill(record.begin() + 6, record.end(), 0);
    const uint8_t n = uint8_t(std::min<size_t>(name[0], kNameSlot - 1));
    record[6] = n;
    std::memcpy(record.data() + 7, name.data() + 1, n);
    SendReply(record.data(), int32_t(record.size()), 0);
}

void HandleResourceIdByName() {
    const ArgumentReader a = ArgumentReader::Current();
    // The length byte at offset 4 must be present before it can be used to check the rest. A name
    // of 10 characters needs 15 bytes in all.
    if (!a.Has(5) || !a.Has(5 + size_t(a.Byte(4)))) return ReplyStatus(kShortRequestData);
    std::array<uint8_t, 256> name{};
    // Copies the length byte along with the characters. The longest name, 255 characters, fills
    // the 256-byte array exactly.
    std::memcpy(name.data(), a.At(4), size_t(a.Byte(4)) + 1);
    SetPseudoResError(0);
    const int16_t id = PseudoGetIDByName(a.Code(0), name.data(), true);
    // Unlike HandleResourceIdOfName, a failure here also carries a value, -1, next to the error
    // status.
    if (id == 0) return ReplyWordValue(-1, ResourceError());
    ReplyWordValue(id, 0);
}

void HandleCheckValue() {
    CPseudoResFile* file = StructureFile();
    if (file == nullptr) return ReplyStatus(pseudo::kErrNotFound);
    int32_t value = 0;
    SetPseudoResError(0);
    const Handle h = file->Get1Resource(kCheckValueType, 0, true);
    // A resource shorter than 4 bytes is left as it is and answered with 0.
    if (h != 0 && mac::GetHandleSize(h) >= 4) {
        std::memcpy(&value, mac::HandleData(h), 4);
    } else if (h == 0) {
        // The first request creates the resource with value 0 and writes it out, so later requests
        // find it.
        file->AddResourceData(&value, 4, kCheckValueType, 0, PseudoDateTimeNow());
        file->WriteChangedResources();
    }
    ReplyLongValue(value, 0);
}

void HandleStructureFile() {
    const ArgumentReader a = ArgumentReader::Current();
    if (!a.Has(2)) return ReplyStatus(kShortRequestData);
    // Any other argument is answered with status 0 and no data.
    if (a.Word(0) != kWholeStructureArgument) return ReplyStatus(0);
    if (!VSecurityManager::IsSuperUser()) return ReplyStatus(kNotServed);
    // The file is read from disk below, past the resource layer, so pending changes have to be
    // written first.
    if (CPseudoResFile* file = StructureFile()) file->WriteChangedResources();
    std::ifstream in(shell::OpenStructurePath(), std::ios::binary);
    if (!in) return ReplyStatus(mac::fnfErr);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The total length goes first and the content follows in blocks: a file of 1300 bytes is sent
    // as 512, 512 and 276.
    ReplyLongValue(int32_t(bytes.size()), 0);
    for (size_t at = 0; at < bytes.size(); at += kStructureBlockSize)
        SendReplyData(bytes.data() + at, int32_t(std::min(kStructureBlockSize, bytes.size() - at)));
}

void HandleAllResourcesOfType() {
    const ArgumentReader a = ArgumentReader::Current();
    if (!a.Has(kAllOfTypeSize)) return ReplyStatus(kShortRequestData);
    const uint32_t type = a.Code(4);
    const int16_t count = a.Word(8);
    const bool withIds = a.Byte(10) != 0;
    const bool withNames = a.Byte(11) != 0;
    if (IsRefusedSecret(type)) return ReplyStatus(kNotServed);
    CPseudoResFile* file = IndexedFile(a.Code(0));
    if (file == nullptr) return ReplyStatus(pseudo::kErrNotFound);
    ReplyBytes out;
    for (int16_t index = 1; index <= count; ++index) {
        uint16_t attributes = 0;
        int16_t id = 0;
        file->GetIndResAttrs(&attributes, type, index, &id);
        // Read at once, because ReadResourceBytes below resets the same error value.
        const bool present = GetPseudoResError() == 0;
        std::vector<uint8_t> bytes;
        if (present && type == kPasswordsType)
            bytes.assign(1, kHiddenPasswords);
        else if (present)
            ReadResourceBytes(file, type, id, &bytes, nullptr);
        // A missing index still gets an entry, with length 0 and, where asked for, id 0 and an
        // empty name. An entry's place in the reply therefore equals its index.
        out.Long(int32_t(bytes.size())).Bytes(bytes.data(), bytes.size());
        if (withIds) out.Word(present ? id : int16_t(0));
        if (withNames) {
            std::array<uint8_t, 256> name{};
            if (present) file->GetResName(type, id, name.data());
            // The name's length is sent as a word and not as a Pascal length byte, followed by
            // just the characters in use.
            out.Word(name[0]).Bytes(name.data() + 1, name[0]);
        }
    }
    out.Send(0);
}

void HandleStructureInfo() {
    const ArgumentReader a = ArgumentReader::Current();
    const int16_t own = FindClientOfProcess(int16_t(GetCurrentProcessNumber()));
    // Whole records only: leftover bytes at the end are ignored. The offsets below are written
    // with 50, which has to agree with this size.
    const size_t records = a.Size() / size_t(kStructureInfoRecordSize);
    for (size_t r = 0; r < records; ++r) {
        const std::span<const uint8_t, 50> record(a.At(r * 50, 50), 50);
        // Client numbers run up to and including the size of the list. Client 1 is passed over,
        // and so is the sender, who already knows what it reported.
        for (int16_t client = 2; client <= int16_t(Server().clients.size()); ++client)
            if (client != own) QueueStructureInfo(client, record);
    }
    ReplyStatus(0);
}

void HandleNotifications() {
    const ArgumentReader a = ArgumentReader::Current();
    if (!a.Has(4)) return ReplyStatus(kShortRequestData);
    // A request with any other value changes nothing and is answered with kNoResourceFileNumber.
    if (a.Long(0) != kEnableNotices) return ReplyWordValue(kNoResourceFileNumber, 0);
    if (ClientEntry* c = ClientAt(FindClientOfProcess(int16_t(GetCurrentProcessNumber()))))
        c->notificationsEnabled = 1;
    ReplyStatus(0);
}

void HandleHello() {
    const ArgumentReader a = ArgumentReader::Current();
    // A request with argument bytes queues one blank notice, but only while the client has none
    // waiting, so repeated requests do not pile them up.
    if (a.Size() > 0)
        if (ClientEntry* c = ClientAt(FindClientOfProcess(int16_t(GetCurrentProcessNumber())));
            c != nullptr && c->notices.empty())
            c->notices.push_back(NoticeRecord{});
    ReplyStatus(0);
}

void HandleTableDefinition() {
    const ArgumentReader a = ArgumentReader::Current();
    if (!a.Has(2)) return ReplyStatus(kShortRequestData);
    const int16_t table = a.Word(0);
    if (table < 1 || table > DataTableCount()) return ReplyStatus(kBadTableError);
    std::vector<uint8_t> block = DefinitionBytes(table);
    // The block must hold a full header before bytes 2 and 3 are overwritten below.
    if (block.size() < size_t(kTableDefinitionHeaderSize)) return ReplyStatus(kBadTableError);
    TableListEntry entry{};
    const int16_t flag = structure::GetTableListEntry(table, &entry) && entry.hidden != 0 ? 1 : 0;
    // In the reply these two bytes carry the table's hidden flag, low byte first. The block is a
    // copy, so the structure's own definitions keep their value. A table without a list entry
    // counts as visible.
    block[2] = uint8_t(flag);
    block[3] = 0;
    SendReply(block.data(), int32_t(block.size()), 0);
}

void HandleTableNames() {
    const std::vector<uint8_t> slots = TableNameSlots();
    SendReply(slots.data(), int32_t(slots.size()), 0);
}

void HandleFieldNumbers() {
    const ArgumentReader a = ArgumentReader::Current();
    if (!a.Has(2)) return ReplyStatus(kShortRequestData);
    const int16_t n = a.Word(0);
    // The count is tested for being negative before it is used as a size. Three pairs need 2 + 3 *
    // 64 = 194 bytes.
    if (n < 0 || !a.Has(2 + size_t(n) * kNamePairSize)) return ReplyStatus(kShortRequestData);
    const std::vector<uint8_t> tableNames = TableNameSlots();
    const int16_t tables = DataTableCount();
    ReplyBytes out;
    // The reply opens with the number of pairs and a zero word, then has two words for each pair
    // in the order of the request.
    out.Word(n).Word(0);
    bool missing = false;
    for (int16_t i = 0; i < n; ++i) {
        const uint8_t* pair = a.At(2 + size_t(i) * kNamePairSize, kNamePairSize);
        const std::array<uint8_t, 256> tableName = NameInSlot(pair, kNameSlot);
        const std::array<uint8_t, 256> fieldName = NameInSlot(pair + kNameSlot, kNameSlot);
        int16_t table = 0, field = 0;
        // The loop condition stops at the first match, so the lowest table number wins.
        for (int16_t t = 1; t <= tables && table == 0; ++t) {
            const std::array<uint8_t, 256> name =
                NameInSlot(tableNames.data() + size_t(t - 1) * size_t(kTableNameSlotSize), kNameSlot);
            if (SameName(name.data(), tableName.data())) table = t;
        }
        if (table != 0) {
            const std::vector<uint8_t> definitions = DefinitionBytes(table);
            int16_t count = 0;
            // The definitions block starts with its field count.
            if (definitions.size() >= 2) std::memcpy(&count, definitions.data(), 2);
            for (int16_t f = 1; f <= count && field == 0; ++f) {
                const size_t at = size_t(FieldDefinitionOffset(f));
                // Ends the search when the count promises more fields than the block holds.
                if (at + size_t(kFieldDefinitionRecordSize) > definitions.size()) break;
                const std::array<uint8_t, 256> name = NameInSlot(definitions.data() + at, kNameSlot);
                if (SameName(name.data(), fieldName.data())) field = f;
            }
        }
        // If just the field is unknown, the table number is dropped too, so a pair is answered
        // either in full or as 0, 0.
        if (table == 0 || field == 0) {
            table = field = 0;
            missing = true;
        }
        out.Word(table).Word(field);
    }
    // One unknown pair sets the status for the whole reply, yet the numbers of the other pairs are
    // still in it.
    out.Send(missing ? kFieldNameNotFound : int16_t(0));
}

void HandlePackageTable() {
    std::vector<uint8_t> copy = packages::ClientPackageTable();
    if (copy.empty()) return ReplyStatus(0);
    const size_t entries = copy.size() / size_t(packages::kPackageEntrySize);
    for (size_t i = 0; i < entries; ++i) {
        uint8_t* entry = copy.data() + i * size_t(packages::kPackageEntrySize);
        uint32_t group = 0;
        std::memcpy(&group, entry + offsetof(packages::PackageEntry, accessGroup), 4);
        // Group 0 means that the package is open to all. For a user outside the group the entry is
        // switched off but stays in the list, so the positions of the others do not move. Only
        // this client's copy changes.
        if (group != 0 && !IsCurrentUserInGroup(int32_t(group))) entry[offsetof(packages::PackageEntry, enabled)] = 0;
    }
    packages::CallPackages(packages::kSelectorClientList, 0);
    SendReply(copy.data(), int32_t(copy.size()), 0);
}

void HandleExtensionTable() {
    const std::vector<uint8_t> table = packages::ClientCommandTable();
    SendReply(table.data(), int32_t(table.size()), 0);
}

}  // namespace clientserver::structurerequests
