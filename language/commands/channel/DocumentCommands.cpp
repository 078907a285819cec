// The document commands (see DocumentCommands.h).
#include "language/commands/channel/DocumentCommands.h"

#include <algorithm>
#include <cstring>

#include "engine/process/ProcessRecords.h"
#include "language/commands/ValueArguments.h"
#include "language/commands/channel/Channel.h"
#include "language/commands/channel/DocumentNames.h"
#include "language/commands/channel/Documents.h"
#include "language/commands/support/errors/ErrorReporters.h"
#include "language/values/CommandArguments.h"
#include "language/values/LangValueOps.h"
#include "language/values/RuntimeErrors.h"
#include "language/values/VQ7Variables.h"
#include "platform/toolbox/FileManager.h"
#include "toolbox/files/VFileKinds.h"
#include "toolbox/system/memory/CheckedMemory.h"

namespace lang {

namespace {

// Runs the methods' commands that open, create or delete documents, tie a file type to a name
// extension, and load or reset the process's character maps. A name argument becomes a path
// through the document-name functions, which may ask the file dialog, and the open path then goes
// to the document table, whose reference is the command's result. Commands that touch a file clear
// the status word first, set it only once the work succeeded, and then call UpdateOKVariable, so a
// cancel or an error leaves it false.
constexpr int16_t kAppendCommand = 265;
constexpr int16_t kCreateCommand = 266;
constexpr int16_t kModeCommand = 264;
constexpr int32_t kMaxDescription = 31;

// A mode outside 0 to 2 keeps the caller's fallback. With no mode given, mode is -1, so 265 keeps
// read-write and the other two commands fsCurPerm; choose-only (3) also lands here, harmlessly,
// since nothing is opened then.
int8_t PermissionOfMode(int32_t mode, int8_t fallback) {
    switch (mode) {
        case kModeReadWrite: return mac::fsRdWrPerm;
        case kModeWriteOnly: return mac::fsWrPerm;
        case kModeReadOnly: return mac::fsRdPerm;
        default: return fallback;
    }
}

// The type a text names: its first four characters, a 0 after exactly
// three; a shorter text names the type 0.
uint32_t TypeOfText(const LangValue& value) {
    // The view may be shorter than four bytes, hence the size test in the loop: "abc" gives
    // 0x61626300 and "ab" gives 0.
    const std::string_view chars = TextViewOf(&value, 4);
    if (chars.size() < 3) return 0;
    uint32_t type = 0;
    for (size_t i = 0; i < 4; ++i) type = (type << 8) | (i < chars.size() ? uint8_t(chars[i]) : 0);
    return type;
}

void ReturnReference(const CommandCall& call, int16_t reference) {
    // A call made without a result slot is legal; the command then does its work and the reference
    // goes nowhere.
    if (!call.result) return;
    ClearValue(*call.result);
    SetDocumentReferenceValue(*call.result, reference);
}

}  // namespace

void OpenDocumentCommand(CommandCall& call) {
    const int16_t command = call.commandNumber;
    const bool append = command == kAppendCommand;
    const bool create = command == kCreateCommand;
    // Appending needs write access by default, while the other commands ask for whatever the file
    // allows.
    int8_t permission = append ? int8_t(mac::fsRdWrPerm) : int8_t(mac::fsCurPerm);
    uint32_t type = create ? kTextType : kAnyType;
    int32_t mode = -1;
    // The second argument is read by its kind: text is a type, a number is a mode, and any other
    // kind leaves both defaults in place.
    if (const LangValue* second = CommandArgument(call, 2)) {
        // A number is the mode, as the method writes it (a literal is a real).
        if (IsTextKind(second->Kind()))
            type = TypeOfText(*second);
        else if (IsNumericArgumentKind(second->Kind()))
            mode = GetLongParameter(call, 2);
    }
    // Only 264 takes a third argument, and it overrides a numeric second one: with (name, 2, 0)
    // the mode ends as 0, read-write.
    if (command == kModeCommand && call.argumentCount >= 3) mode = GetLongParameter(call, 3);
    permission = PermissionOfMode(mode, permission);
    SetStatusWord(false);
    // The result is made a null reference before the dialog, so the cancel path below can return
    // without touching it again.
    ReturnReference(call, 0);
    uint8_t name[256];
    DocumentNameArgument(call, 1, name);
    std::string path;
    // Saving accepts a name whose folder exists, opening only a name whose file exists; anything
    // else goes to the dialog, and type is what that dialog is given.
    const bool chosen = create ? ChooseDocumentToSave(name, type, &path) : ChooseDocumentToOpen(name, type, &path);
    if (!chosen) {
        UpdateOKVariable();
        return;
    }
    uint8_t shown[256];
    NameOfDocumentPath(path, shown);
    if (create) {
        int16_t e = CreateDocumentFile(path, type);
        // A file already there is deleted and made anew, so 266 on an existing document always
        // discards its contents.
        if (e == mac::dupFNErr) e = ReplaceDocumentFile(path, type);
        // The error is widened through uint16_t, so a negative code is kept as its 16-bit pattern:
        // fnfErr, -43, becomes 65493. Success stores 0.
        SetLastToolboxError(uint16_t(e));
        if (e != 0) ::ReportActionErrorWithText(kActionCreateDocument, e, shown);
    }
    int16_t reference = 0;
    // A failed creation has been reported by now; if that left a runtime error pending, the open
    // is skipped and the command returns reference 0.
    if (PendingRuntimeError() == 0) {
        // Choose-only succeeds without opening: the status is true, the chosen path is in the
        // DOCUMENT variable, and the reference returned is 0.
        if (mode == kModeChooseOnly) {
            SetStatusWord(true);
        } else if (const int16_t e = OpenDocumentFile(path, permission, &reference); e != 0) {
            SetLastToolboxError(uint16_t(e));
            ::ReportActionErrorWithText(kActionOpenDocument, e, shown);
        } else {
            SetStatusWord(true);
            int64_t end = 0;
            // When the length cannot be had, the position falls back to the start rather than
            // staying wherever the open left it.
            if (append && mac::GetEOF(reference, &end) == mac::noErr)
                mac::SetFPos(reference, mac::fsFromStart, end);
            else
                mac::SetFPos(reference, mac::fsFromStart, 0);
        }
    }
    UpdateOKVariable();
    ReturnReference(call, reference);
}

// A reference the table does not hold gives rfNumErr and so false, with no file closed.
bool CloseDocumentReference(int16_t reference) { return CloseDocument(reference) == mac::noErr; }

void DeleteDocumentCommand(CommandCall& call) {
    SetStatusWord(false);
    uint8_t name[256];
    DocumentNameArgument(call, 1, name);
    const std::string path = DocumentPathOfName(name);
    // An empty path and a folder both count as not found, because DocumentExists accepts only
    // plain files. No dialog is asked here, unlike opening.
    int16_t e = DocumentExists(path) ? int16_t(0) : int16_t(mac::fnfErr);
    // Whatever the cause, a deletion that fails on an existing file is reported as fBsyErr.
    if (e == 0 && DeleteDocumentFile(path) != 0) e = mac::fBsyErr;
    if (e != 0)
        ::ReportActionErrorWithText(kActionDeleteDocument, e, name);
    else
        SetStatusWord(true);
    SetLastToolboxError(0);
    UpdateOKVariable();
}

void MapFileTypesCommand(CommandCall& call) {
    const LangValue* typeArgument = CommandArgument(call, 1);
    // Up to 255 characters are viewed, not four, so that a longer type is refused instead of being
    // silently cut.
    const std::string_view type = TextViewOf(typeArgument, 255);
    if (type.size() != 4) {
        RaiseErrorInCommand(kErrBadFileType);
        return;
    }
    const std::string_view extension = TextViewOf(CommandArgument(call, 2), 255);
    if (extension.empty() || extension.size() > 3) {
        RaiseErrorInCommand(kErrBadExtension);
        return;
    }
    uint8_t description[256] = {};
    if (call.argumentCount >= 3 && !IsMarkerArgument(call, 3)) {
        GetValueString255(*CommandArgument(call, 3), description);
        TruncateValueString(description, kMaxDescription);
    }
    // Both are packed first character highest, the extension padded with zero bytes: "txt" becomes
    // 0x74787400 and "c" becomes 0x63000000.
    uint32_t code = 0, suffix = 0;
    for (size_t i = 0; i < 4; ++i) {
        code = (code << 8) | uint8_t(type[i]);
        suffix = (suffix << 8) | (i < extension.size() ? uint8_t(extension[i]) : 0);
    }
    // The file dialogs read the extensions of the program's file kinds; a
    // type named again takes its new extension.
    if (VFileKindTable* kinds = GetFileKindTable()) {
        // Unregistering comes first so that the type is registered with the new extension alone.
        kinds->UnregisterFileKind(code);
        kinds->RegisterFileKind(code, code, suffix);
    }
}

void UseCharacterMapCommand(CommandCall& call) {
    taskuser* r = CurrentProcessRecord();
    if (!r) return;
    const bool input = call.argumentCount >= 2 && GetLongParameter(call, 2) >= 1;
    // The map is edited in place in the process record, so the change holds for later transfers of
    // this process only.
    uint8_t* map = input ? r->inputCharMap : r->outputCharMap;
    if (IsMarkerArgument(call, 1)) {
        // The identity map: each byte translates to itself, which undoes a loaded one.
        for (int32_t i = 0; i < 256; ++i) map[i] = uint8_t(i);
        SetOK(true);
        return;
    }
    SetStatusWord(false);
    uint8_t name[256];
    DocumentNameArgument(call, 1, name);
    std::string path;
    if (!ChooseDocumentToOpen(name, kMapDocumentType, &path)) {
        UpdateOKVariable();
        return;
    }
    uint8_t shown[256];
    NameOfDocumentPath(path, shown);
    int16_t reference = 0;
    OSErr e = mac::OpenFileByPath(path.c_str(), mac::fsRdPerm, &reference);
    if (e == mac::noErr) {
        uint8_t bytes[256];
        int32_t moved = 256;
        // moved goes in as the 256 bytes wanted and comes back as the count read. A 100-byte
        // document replaces entries 0 to 99, leaves 100 to 255 as they were, and still ends in the
        // error report.
        e = mac::FSRead(reference, &moved, bytes);
        // What was read is in the map, even from a document too short.
        std::memcpy(map, bytes, size_t(std::clamp<int32_t>(moved, 0, 256)));
        mac::FSClose(reference);
    }
    if (e != mac::noErr)
        ::ReportActionErrorWithText(kActionLoadMap, e, shown);
    else
        SetStatusWord(true);
    UpdateOKVariable();
}

}  // namespace lang
