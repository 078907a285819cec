// The wire format's byte layout and the table of request names.
#include "server/RequestWire.h"

#include <cstring>

#include "server/tcp/TcpContext.h"

namespace clientserver {

namespace {

// Converts request headers, notice records and 32-bit words to and from a fixed little-endian
// layout, one byte at a time, so the result depends neither on the machine's byte order nor on
// struct padding. Each Put function has a Get that reads the same offsets, and the scrambling goes
// through the same word helpers. Codes become names by position in the table below, where a blank
// string holds the place of a code without a name; removing one would shift the names after it.
// The functions keep no state; only the length check asks the transport for its current cap.
constexpr const char* kRequestNames[kRequestNameCount] = {
    "pasreq",
    "req_closeconnect",
    "req_accesfiche",
    "req_accesfiche_select",
    "req_saverec",
    "req_getfic",
    "req_putfic",
    "req_fixfic",
    "req_supfich",
    "req_supfichsel",
    "req_liberefiche",
    "req_starttrans",
    "req_fintrans",
    "req_annultrans",
    "req_setsemaphore",
    "req_clearsemaphore",
    "req_supsel",
    "req_selectall",
    "req_nbrecords",
    "req_sheettosel",
    "req_seltosheet",
    "req_getnumficinsel",
    "req_put1fic",
    "req_nbfic",
    "req_getres",
    "req_addres",
    "req_writeres",
    "req_countres",
    "req_counttypes",
    "req_rmveres",
    "req_getindres",
    "req_getindtype",
    "req_getresmap",
    "req_uniqid",
    "req_getresfilenum",
    "req_search",
    "req_sort",
    "req_getcachefic",
    "req_flushcache",
    "req_effsel",
    "req_deldanstabfic",
    "req_hello",
    "req_getreslock",
    "req_unloadres",
    "req_sendid",
    "req_wholockedres",
    "req_userinfo",
    "req_dropindex",
    "req_creindex",
    "req_gotoselrecord",
    "req_GetFileDef",
    "req_CountFiles",
    "req_getfields",
    "req_unlockrecord",
    "req_ModifyRecord",
    "req_NewRecord",
    "req_truegetres",
    "req_truegetindres",
    "req_truegetresinfo",
    "req_truewriteres",
    "req_gettabpack",
    "req_gettabext",
    "req_getcatlist",
    "req_GetResName",
    "req_getrelatedfields",
    "req_Fieldnumber",
    "req_newfile",
    "req_AddFile",
    "req_ChangeFile",
    "req_GetProcessList",
    "req_lockfile",
    "req_unlockfile",
    "req_doisdialogpass",
    "req_testpass",
    "req_getlistusers",
    "req_ecrispass",
    "req_lispass",
    "req_ecrisgroups",
    "req_passcount",
    "req_findcle",
    "req_ecrisgroupsu",
    "req_getpaq7",
    "req_putpaq7",
    "req_copyselet",
    "req_useselect",
    "req_killselect",
    "req_moveselect",
    "req_replaceselect",
    "req_autosequence",
    "req_loadrec",
    "req_getcacheddisplay",
    "req_selTOarray",
    "req_arrayTOsel",
    "req_selret",
    "req_distinct_old",
    "req_protecr",
    "req_deprotecr",
    "req_searchinsel",
    "req_addfictoset",
    "req_creset",
    "req_creemptyset",
    "req_nbusers",
    "req_nbuserprocess",
    "req_sum",
    "req_average",
    "req_min",
    "req_max",
    "req_readfile",
    "req_writefile",
    "req_readdata",
    "req_writedata",
    "req_setlogfile",
    "req_fullbackup",
    "req_incbackup",
    "req_selinlist",
    "req_curremoveindex",
    "req_sendtobackup",
    "req_getcheckres",
    "req_counttypestruct",
    "req_getindtypestruct",
    "req_countresstruct",
    "req_getindresstruct",
    "req_join",
    "req_reducesel",
    "req_scanindex",
    "req_wholockedrec",
    "req_currentdate",
    "req_currenttime",
    "req_autolien",
    "req_ficselverstabfic",
    "req_sendpeutloadrec",
    "req_addtotabfic",
    "req_updatemodulepass",
    "req_existfile",
    "req_cleardejanum",
    "req_setlocke",
    "req_changesurpousse",
    "req_changesurpull",
    "req_searchanddelta",
    "req_setindex",
    "req_liaisonfatale",
    "req_getrelatedfieldsformatted",
    "req_getnbnewrec",
    "req_GetQ7XCatInfo",
    "req_GetFileFinder",
    "",
    "req_ExecOnServer",
    "req_findtask",
    "req_SetVar",
    "req_GetVar",
    "req_SetSearchLimit",
    "req_SetSearchDest",
    "req_ens_isdedans",
    "req_ens_cardinal",
    "req_ens_createset",
    "req_ens_createemptyset",
    "req_ens_addtoset",
    "req_ens_sendset",
    "req_ens_getset",
    "req_ens_deleteset",
    "req_ens_useset",
    "req_ens_melange",
    "req_ens_copy",
    "req_addinfostruct",
    "req_getlistsets",
    "req_getlistsels",
    "req_distinct",
    "req_ens_findfile",
    "req_xgetresid",
    "req_xgetresname",
    "req_xsetresname",
    "req_RecNumsToSelOrSet",
    "req_dbparam",
    "req_registerclient",
    "req_unregisterclient",
    "req_getregclients",
    "req_execonclient",
    "req_getproctoexec",
    "req_UnlockRecords",
    "req_ValidateIdentInfo",
    "req_OKPass",
    "req_GetListOfGroupsAndUsers",
    "req_IsAdmin",
    "req_SelToRecNums",
    "req_QueryWithArray",
    "req_dataname",
    "",
    "",
    "",
    "req_getcacheddisplay_new",
    "req_isdatabaselocked",
    "",
    "req_GetDBType",
    "req_GetLastOpeningMode",
    "req_ListPseudoResFiles",
    "req_ClientServerSignature",
    "req_sendid2",
    "req_GetBackupInfo",
    "req_GetRestoreInfo",
    "req_logname",
    "",
    "req_getallindres",
    "req_FinDeListeDesRequetes",
};

// Stores the low byte first: 0x12345678 becomes 78 56 34 12. Writing single bytes also lets out be
// unaligned, which the callers need at offsets 2 and 6.
void PutWireWord(uint8_t* out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[i] = uint8_t(v >> (8 * i));
}
uint32_t GetWireWord(const uint8_t* in) {
    // Each byte is widened to uint32_t before its shift. As a plain int, a top byte of 0x80 or
    // more would be shifted into the sign bit.
    return uint32_t(in[0]) | uint32_t(in[1]) << 8 | uint32_t(in[2]) << 16 | uint32_t(in[3]) << 24;
}

}  // namespace

// out must have room for 6 bytes; the array bound in the parameter is not enforced by the
// language.
void PutRequestHeader(const RequestHeader& header, uint8_t out[kRequestHeaderSize]) {
    // The code goes through uint16_t so that negative statuses keep their bit pattern: -9978 is
    // 0xD906 and is written as 06 D9.
    out[0] = uint8_t(uint16_t(header.code));
    out[1] = uint8_t(uint16_t(header.code) >> 8);
    PutWireWord(out + 2, uint32_t(header.length));
}

// The span's fixed extent makes the caller supply exactly 6 bytes. The length comes back as it was
// sent, negative values included; its range is a separate test, IsAcceptableRequestLength.
RequestHeader GetRequestHeader(std::span<const uint8_t, kRequestHeaderSize> bytes) {
    RequestHeader h;
    // The cast to int16_t brings the sign back: 06 D9 is read as 0xD906, which is -9978 again.
    h.code = int16_t(uint16_t(bytes[0] | bytes[1] << 8));
    h.length = int32_t(GetWireWord(bytes.data() + 2));
    return h;
}

// Written field by field because NoticeRecord is not packed: in memory the compiler may leave a
// gap before stamp, while on the wire stamp follows id directly at offset 6.
void PutNoticeRecord(const NoticeRecord& notice, uint8_t out[kNoticeRecordSize]) {
    PutWireWord(out, notice.type);
    out[4] = uint8_t(uint16_t(notice.id));
    out[5] = uint8_t(uint16_t(notice.id) >> 8);
    PutWireWord(out + 6, notice.stamp);
    out[10] = notice.kind;
    out[11] = notice.padding;
}

NoticeRecord GetNoticeRecord(std::span<const uint8_t, kNoticeRecordSize> bytes) {
    NoticeRecord n;
    n.type = GetWireWord(bytes.data());
    n.id = int16_t(uint16_t(bytes[4] | bytes[5] << 8));
    n.stamp = GetWireWord(bytes.data() + 6);
    n.kind = bytes[10];
    // The padding byte is carried both ways, so a record that is read and written again gives the
    // same 12 bytes.
    n.padding = bytes[11];
    return n;
}

// Applying the same key twice restores the data, so one function serves both directions. With 10
// bytes, two words change and the last 2 bytes stay as they are.
void ScrambleWords(std::span<uint8_t> data, uint32_t key) {
    if (key == 0) return;
    const size_t words = data.size() / 4;
    for (size_t i = 0; i < words; ++i) {
        uint8_t* p = data.data() + 4 * i;
        // Reading and writing in wire order makes the key's low byte meet the first byte of each
        // word on every machine.
        PutWireWord(p, GetWireWord(p) ^ key);
    }
}

// The result is empty both for a code outside the table and for a blank entry, so a caller cannot
// tell the two apart. Code 202 lies past kLastRequestCode but still has a name.
std::string_view RequestName(int32_t code) {
    if (code < 0 || code >= kRequestNameCount) return {};
    return kRequestNames[code];
}

// The sign is tested first because the cast would turn -1 into 4294967295.
bool IsAcceptableRequestLength(int32_t length) { return length >= 0 && uint32_t(length) <= tcp::GetMessageCap(); }

}  // namespace clientserver
