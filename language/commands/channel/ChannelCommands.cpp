// The channel and text transfer commands (see ChannelCommands.h).
#include "language/commands/channel/ChannelCommands.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <vector>

#include "engine/process/ProcessRecords.h"
#include "language/commands/VariableArguments.h"
#include "language/commands/channel/Channel.h"
#include "language/commands/channel/ChannelHooks.h"
#include "language/commands/channel/DocumentCommands.h"
#include "language/commands/channel/DocumentNames.h"
#include "language/commands/channel/Documents.h"
#include "language/commands/channel/TransferCommands.h"
#include "language/commands/channel/VariablesDocuments.h"
#include "language/commands/support/errors/ErrorReporters.h"
#include "language/values/ArrayValues.h"
#include "language/values/CommandArguments.h"
#include "language/values/LangValueOps.h"
#include "language/values/RuntimeErrors.h"
#include "language/values/VQ7Variables.h"
#include "platform/toolbox/FileManager.h"
#include "platform/toolbox/HandleLock.h"
#include "toolbox/system/memory/CheckedMemory.h"

namespace lang {

namespace {

// Carries out the commands that choose a process's channel, send and receive text over it and list
// the serial ports, and ties command numbers to their bodies in one table. SetChannelCommand
// closes what was open, then opens a port or a document and fills the channel fields of the
// process record, which the later commands depend on. Sending and receiving packets can redirect
// those fields to a document argument for a single call. Bytes pass through the process's output
// or input character map on the way, and received text reaches its variable through
// StoreReceivedText.
bool IsSerialCode(int32_t code) {
    switch (code) {
        case 0:
        case 1:
        case 20:
        case 21:
        case 30:
        case 31:
        case 40:
        case 41: return true;
        default: return code >= 101 && code <= 499;
    }
}

// A map that changes nothing lets SendPacketCommand send the text's own block without making a
// mapped copy.
bool IsIdentityMap(const uint8_t* map) {
    for (int32_t i = 0; i < 256; ++i)
        if (map[i] != uint8_t(i)) return false;
    return true;
}

// The document of a first argument that is a document reference; 0 when
// the first argument is something else.
int16_t LeadingDocument(const CommandCall& call, int32_t argumentsWithout) {
    // argumentsWithout is the number of arguments the command has when no document is given.
    // SendPacketCommand passes 1, so a lone argument is never taken for a document, even when it
    // is of the time kind.
    const LangValue* first = CommandArgument(call, 1);
    // A value of the time kind, not a variable designator.
    if (!first || call.argumentCount <= argumentsWithout || first->Kind() != kKindTime || first->Flags() != 0)
        return 0;
    return DocumentReferenceOfValue(*first);
}

// The text put into the variable an argument designates: a string keeps at
// most its capacity, anything else becomes a text.
void StoreReceivedText(const LangValue* designator, const uint8_t* bytes, int32_t length) {
    if (!designator) return;
    // The block is made before the variable is touched, so a memory shortage leaves the old value
    // in place.
    const Handle text = mac::NewHandle(std::max(length, 0));
    if (!text) {
        ::ReportActionError(kActionChannel, mac::memFullErr);
        return;
    }
    if (length > 0) std::memcpy(mac::HandleData(text), bytes, size_t(length));
    int32_t parameter = 0;
    if (IsParameterDesignator(*designator, &parameter)) {
        VariableArgument v(*designator);
        LangValue built = UndefinedValue();
        if (v.Value().Kind() == kKindString) {
            uint8_t pascal[256];
            // For a string of capacity 20 that receives 35 bytes, n is 20 and the rest is dropped;
            // 255 is the most a Pascal length byte can state.
            const int32_t n = std::min<int32_t>({length, v.Value().U16(kOffStringCapacity), 255});
            pascal[0] = uint8_t(n);
            std::memcpy(pascal + 1, bytes, size_t(n));
            SetValueToString(built, uint8_t(std::min<int32_t>(v.Value().U16(kOffStringCapacity), 255)), pascal);
            // The characters were copied into the string, so the block is no longer needed on this
            // branch.
            mac::DisposeHandle(text);
        } else {
            built.SetKind(kKindText);
            built.SetU16(kOffTextLength, uint16_t(length));
            // Here the block itself goes into the new value and must not be disposed of, unlike in
            // the string branch.
            built.SetHandleAt(kOffTextHandle, text);
        }
        // What the parameter held is freed before it is replaced, since assigning over it would
        // lose its block. The kind and capacity are read above because they are gone after this.
        ClearValue(v.Value());
        v.Value() = built;
        v.Write();
        return;
    }
    VariableRef ref = RefFromDesignator(*designator);
    SetVariableByRefToTextHandle(ref, text);
    mac::DisposeHandle(text);
}

// --- 77

void OpenDocumentChannel(const CommandCall& call, int32_t code) {
    taskuser* r = ChannelProcess();
    // The word starts as success, and each failing step below sets it back to 0 before it returns.
    SetStatusWord(true);
    uint8_t name[256];
    DocumentNameArgument(call, 2, name);
    std::string path;
    const bool chosen = code == kChannelCreateText
                            ? ChooseDocumentToSave(name, kTextType, &path)
                            : ChooseDocumentToOpen(name, code == kChannelOpenText ? kTextType : kAnyType, &path);
    if (!chosen) {
        SetStatusWord(false);
        return;
    }
    uint8_t shown[256];
    NameOfDocumentPath(path, shown);
    // Creation is tried for every code, and dupFNErr only says that the file is already there. The
    // create code then replaces it; the two open codes keep it and go on with error 0. A name that
    // does not exist yet is thus created even when opening.
    int16_t e = CreateDocumentFile(path, kTextType);
    if (e == mac::dupFNErr) e = code == kChannelCreateText ? ReplaceDocumentFile(path, kTextType) : int16_t(0);
    SetLastToolboxError(uint16_t(e));
    if (e != 0) {
        ::ReportActionErrorWithText(kActionCreateChannelDocument, e, shown);
        SetStatusWord(false);
        return;
    }
    int16_t reference = 0;
    e = OpenDocumentFile(path, mac::fsRdWrPerm, &reference);
    if (e != 0) {
        SetLastToolboxError(uint16_t(e));
        ::ReportActionErrorWithText(kActionOpenChannelDocument, e, shown);
        SetStatusWord(false);
        return;
    }
    mac::SetFPos(reference, mac::fsFromStart, 0);
    // Equal references make ChannelSendsToSerial answer false, which is what sends later writes to
    // this document.
    r->channelOutRef = r->channelInRef = uint16_t(reference);
    r->channelIsDocument = 1;
}

void OpenSerialChannel(const CommandCall& call, int32_t code) {
    taskuser* r = ChannelProcess();
    const ChannelHooks& h = GetChannelHooks();
    // Leaving here keeps the status word at the 0 set by SetChannelCommand, with the old channel
    // already closed.
    if (call.argumentCount != 2) return;
    const int32_t settings = GetLongParameter(call, 2);
    int op = 0, error = 0;
    if (h.openPort) h.openPort(ChannelPortKey(), code, settings);
    // Without the serial functions no port can be had.
    const bool failed = !h.openPort || !h.portError || h.portError(&op, &error, nullptr) != 0;
    if (failed) {
        if (!h.openPort) error = kErrNoChannel;
        ::ReportActionError(int16_t(op), error);
        return;
    }
    SetStatusWord(true);
    // Output 1 and input 0 differ, and that difference marks the channel as serial.
    // channelIsDocument needs no change because CloseChannel has already cleared it.
    r->channelOutRef = kSerialChannelRef;
    r->channelInRef = 0;
}

// --- 104

struct Terminator {
    uint8_t bytes[256] = {};
    int32_t length = 0;
};

bool EndsWith(const std::vector<uint8_t>& text, const Terminator& t) {
    // The length is compared first: with fewer bytes than the terminator has, the start of the
    // comparison would lie before the text.
    return int32_t(text.size()) >= t.length &&
           std::memcmp(text.data() + text.size() - size_t(t.length), t.bytes, size_t(t.length)) == 0;
}

// Appends one mapped byte; true when the receive ends with it.
bool TakeByte(std::vector<uint8_t>& text, uint8_t byte, const uint8_t* map, const Terminator& t) {
    // The terminator is compared with mapped bytes, so it has to be given in the characters the
    // input map produces, not in those on the line.
    text.push_back(map[byte]);
    // The limit is tested before the terminator, so a terminator completed by the very byte that
    // reaches the limit still ends in the error. The text gathered so far is kept.
    if (int32_t(text.size()) >= kMaxReceivedText) {
        ::ReportActionError(kActionChannel, kErrTextTooLong);
        SetOperationCancelled(true);
        return true;
    }
    if (EndsWith(text, t)) {
        text.resize(text.size() - size_t(t.length));
        return true;
    }
    return false;
}

// From a document the bytes come a block at a time, and the mark is put
// back just after the terminator, as if they had been read one by one.
void ReceiveTextFromDocument(std::vector<uint8_t>& text, const uint8_t* map, const Terminator& t) {
    const taskuser* r = ChannelProcess();
    const int16_t reference = int16_t(r->channelInRef);
    std::array<uint8_t, 1024> block{};
    for (;;) {
        // The quiet read suppresses the report of a file error, but the stop flag is set all the
        // same, so the command still ends with status 0.
        const int32_t got = DocumentRead(block.data(), int32_t(block.size()), true);
        if (got == 0) return;  // the end of the document: the stop flag is set
        for (int32_t i = 0; i < got; ++i) {
            if (!TakeByte(text, block[size_t(i)], map, t)) continue;
            int64_t mark = 0;
            // The mark stands at the end of the block just read. If 1024 bytes came and the
            // terminator ended at i = 99, it goes back by 924, to 100 bytes after the block's
            // start.
            if (mac::GetFPos(reference, &mark) == mac::noErr)
                mac::SetFPos(reference, mac::fsFromStart, mark - (got - i - 1));
            return;
        }
    }
}

void ReceiveTextFromPort(std::vector<uint8_t>& text, const uint8_t* map, const Terminator& t) {
    for (;;) {
        uint8_t byte = 0;
        // The port is read one byte at a time because bytes taken from it cannot be put back;
        // whatever follows the terminator waits there for the next command. When a read fails, the
        // text so far is kept.
        if (SerialRead(1, &byte) != 1) return;
        if (TakeByte(text, byte, map, t)) return;
    }
}

void ReceiveByTerminator(const LangValue* variable, const LangValue& last) {
    Terminator t;
    GetValueString255(last, t.bytes);
    t.length = t.bytes[0];
    // The terminator came as a Pascal string. Its characters move down over the length byte, and
    // as the two ranges overlap, memcpy would not do.
    std::memmove(t.bytes, t.bytes + 1, size_t(t.length));
    std::vector<uint8_t> text;
    // An empty terminator would match after the first byte, so nothing is read and the variable
    // receives an empty text.
    if (t.length > 0) {
        const uint8_t* map = ChannelProcess()->inputCharMap;
        if (ChannelReceivesFromDocument())
            ReceiveTextFromDocument(text, map, t);
        else
            ReceiveTextFromPort(text, map, t);
    }
    // The store happens even after a time-out or at the end of a document, so the variable holds
    // whatever arrived before it.
    StoreReceivedText(variable, text.data(), int32_t(text.size()));
}

void ReceiveByCount(const LangValue* variable, const LangValue& last) {
    const int32_t wide = last.Kind() == kKindLongint ? last.I32(kOffPayload) : RoundedLongOf(last.Real(kOffPayload));
    // Only the low 16 bits count: 2.6 is rounded to 3, 70000 becomes 4464, and 40000 becomes
    // -25536, which the test below treats as negative.
    const int16_t count = int16_t(wide);
    std::vector<uint8_t> bytes(size_t(std::max<int16_t>(count, 0)));
    int32_t length = 0;
    if (count < 0) {
        // No text has a negative length: nothing is read.
        SetOperationCancelled(true);
    } else if (ChannelReceivesFromDocument()) {
        // A count of 0 makes either read answer 0 without setting the stop flag, so the command
        // stores an empty text and succeeds.
        length = DocumentRead(bytes.data(), count);
    } else {
        length = SerialRead(count, bytes.data());
    }
    const uint8_t* map = ChannelProcess()->inputCharMap;
    // Only the bytes that arrived are mapped; after a short read the rest of the buffer is neither
    // mapped nor stored.
    for (int32_t i = 0; i < length; ++i) bytes[size_t(i)] = map[bytes[size_t(i)]];
    StoreReceivedText(variable, bytes.data(), length);
}

// 104's document comes in a variable: the argument names it, as it names
// the variable that receives.
int16_t LeadingDocumentVariable(const CommandCall& call) {
    const LangValue* first = CommandArgument(call, 1);
    if (!first || call.argumentCount < 3) return 0;
    // A document given directly as a value passes the same test as in SendPacketCommand, with 2 as
    // the number of arguments without a document.
    if (!IsVariableDesignator(*first) && !IsParameterDesignator(*first, nullptr)) return LeadingDocument(call, 2);
    VariableArgument v(*first);
    // A reference that names no document reads as one that is not open.
    return v.Value().Kind() == kKindTime ? DocumentReferenceOfValue(v.Value()) : int16_t(-1);
}

}  // namespace

void SetChannelCommand(CommandCall& call) {
    taskuser* r = ChannelProcess();
    if (!r) return;
    // Failure is assumed until a branch says otherwise, so an open that returns early needs no
    // status of its own.
    SetStatusWord(false);
    const int32_t code = call.argumentCount >= 1 ? GetLongParameter(call, 1) : 0;
    // The close comes before the code is examined, so even an unknown code leaves the process
    // without its former channel.
    CloseChannel();
    if (code == kChannelCloseOnly) {
        SetStatusWord(true);
    } else if (IsSerialCode(code)) {
        OpenSerialChannel(call, code);
    } else if (code == kChannelOpenDocument || code == kChannelCreateText || code == kChannelOpenText) {
        OpenDocumentChannel(call, code);
    } else {
        // This branch returns early and skips the common update at the end, so OK has to take the
        // 0 here, before the error is raised.
        UpdateOKVariable();
        RaiseErrorInCommand(kErrBadChannelCode);
        return;
    }
    UpdateOKVariable();
}

void SetTimeoutCommand(CommandCall& call) {
    taskuser* r = ChannelProcess();
    if (!r || call.argumentCount < 1) return;
    const int64_t seconds = GetLongParameter(call, 1);
    // Seconds become ticks, 60 to the second. The product is formed in 64 bits and capped:
    // 35791394 seconds still fit as 2147483640, while one second more would pass the 32-bit
    // maximum. Zero and negative values store 0, which SerialRead takes as no time-out.
    r->channelTimeout = seconds <= 0 ? 0 : int32_t(std::min<int64_t>(seconds * 60, INT32_MAX));
}

void ListSerialPortsCommand(CommandCall& call) {
    SetStatusWord(false);
    if (call.argumentCount != 2) {
        UpdateOKVariable();
        return;
    }
    const ChannelHooks& h = GetChannelHooks();
    // Without the hook the list is simply empty, and both arrays are then set to no elements.
    const std::vector<os::SerialPort> ports = h.listPorts ? h.listPorts() : std::vector<os::SerialPort>{};
    LangValue numbers = UndefinedValue();
    // A true answer means that the array could not be prepared, so the working value is cleared
    // and the text array is left alone.
    if (PrepareNumberArrayArgument(call, 1, int32_t(ports.size()), numbers)) {
        ClearValue(numbers);
        UpdateOKVariable();
        return;
    }
    // Array elements count from 1, hence i + 1 for the port at index i.
    for (size_t i = 0; i < ports.size(); ++i) SetNumberArrayElement(numbers, int32_t(i + 1), ports[i].number);
    CommitNumberArrayArgument(call, 1, numbers);
    // The number array was given its full size beforehand, whereas this one starts with no
    // elements and grows by one for each name.
    PrepareTextArrayArgument(call, 2, 0);
    if (PendingRuntimeError() == 0) {
        for (const os::SerialPort& p : ports) {
            uint8_t name[256];
            // Names are cut to 255 bytes so that the length fits the Pascal length byte.
            name[0] = uint8_t(std::min<size_t>(p.name.size(), 255));
            std::memcpy(name + 1, p.name.data(), name[0]);
            AppendTextArrayArgumentElement(name);
        }
        CommitTextArrayArgument(call, 2);
    }
    const int32_t listed = int32_t(ports.size());
    // Both arguments are counted again after the commits, so an array that did not take every port
    // gives status 0 even when no error is pending.
    SetStatusWord(PendingRuntimeError() == 0 && GetNumberArrayArgumentCount(call, 1, nullptr) == listed &&
                  GetTextArrayArgumentCount(call, 2) == listed);
    UpdateOKVariable();
}

void SendPacketCommand(CommandCall& call) {
    taskuser* r = ChannelProcess();
    if (!r) return;
    SetStatusWord(false);
    SetOperationCancelled(false);
    SetLastToolboxError(0);
    const int16_t document = LeadingDocument(call, 1);
    {
        const ChannelDocumentScope scope(document);
        // The text is the last argument, so this holds with and without a leading document.
        const LangValue* text = CommandArgument(call, call.argumentCount);
        const Handle block = text && text->Kind() == kKindText ? text->HandleAt(kOffTextHandle) : Handle(0);
        // The text's block stays where it is while the send waits.
        const mac::HandleLock lock(block);
        const std::string_view chars = TextViewOf(text);
        // An empty text sends nothing and leaves the stop flag clear, so it ends with status 1
        // even when no channel is open.
        if (!chars.empty()) {
            // The test runs inside the scope, so a document argument is enough to send even when
            // the process has no channel of its own.
            if (r->channelOutRef == 0) {
                ::ReportActionError(kActionChannel, kErrNoChannel);
                SetOperationCancelled(true);
            } else if (IsIdentityMap(r->outputCharMap)) {
                ChannelWrite(reinterpret_cast<const uint8_t*>(chars.data()), int32_t(chars.size()));
            } else {
                const Handle mapped = mac::NewHandle(int32_t(chars.size()));
                if (!mapped) {
                    SetPendingRuntimeError(mac::memFullErr);
                    ::ReportActionError(kActionChannel, mac::memFullErr);
                    SetOperationCancelled(true);
                } else {
                    const mac::HandleLock mappedLock(mapped);
                    uint8_t* out = mappedLock.Data();
                    for (size_t i = 0; i < chars.size(); ++i) out[i] = r->outputCharMap[uint8_t(chars[i])];
                    ChannelWrite(out, int32_t(chars.size()));
                }
                // The lock on the mapped copy ended with the inner block, so the copy is unlocked
                // by the time it is disposed of.
                mac::DisposeHandle(mapped);
            }
        }
    }
    // ChannelWrite may already have set the word, but only this line gives a success to a command
    // that had nothing to send.
    if (!OperationCancelled()) SetStatusWord(true);
    SetOperationCancelled(false);
    UpdateOKVariable();
}

void ReceivePacketCommand(CommandCall& call) {
    if (!ChannelProcess() || call.argumentCount < 2) return;
    SetStatusWord(false);
    SetOperationCancelled(false);
    const int16_t document = LeadingDocumentVariable(call);
    // With three arguments the first is the document, whatever it holds.
    const int32_t first = call.argumentCount >= 3 ? 2 : 1;
    // The terminator or count may come in a variable too: its value, copied.
    LangValue last = UndefinedValue();
    if (const LangValue* a = CommandArgument(call, first + 1)) {
        if (IsVariableDesignator(*a) || IsParameterDesignator(*a, nullptr)) {
            // v releases its value at the end of this block, so last needs a duplicate of its own,
            // which is cleared after the transfer.
            VariableArgument v(*a);
            DuplicateValue(v.Value(), last);
        } else {
            DuplicateValue(*a, last);
        }
    }
    {
        const ChannelDocumentScope scope(document);
        const LangValue* variable = CommandArgument(call, first);
        // The kind decides the meaning: a real or longint is a count of bytes, and any other kind
        // is read as the terminator text.
        if (last.Kind() == kKindReal || last.Kind() == kKindLongint)
            ReceiveByCount(variable, last);
        else
            ReceiveByTerminator(variable, last);
    }
    ClearValue(last);
    FinishTransfer();
}

void ReceiveBufferCommand(CommandCall& call) {
    taskuser* r = ChannelProcess();
    const ChannelHooks& h = GetChannelHooks();
    if (!r || call.argumentCount < 1) return;
    SetOperationCancelled(false);
    unsigned long waiting = 0;
    // This command takes only what has already arrived and never waits. If the hook is missing,
    // waiting stays 0 and the variable receives an empty text.
    if (h.bytesWaiting) h.bytesWaiting(ChannelPortKey(), &waiting);
    // What a text cannot hold stays on the port for the next call.
    std::vector<uint8_t> bytes(std::min<unsigned long>(waiting, (unsigned long)(kMaxTextChars)));
    if (!bytes.empty() && h.readPort) {
        unsigned long moved = bytes.size();
        if (h.clearPortError) h.clearPortError();
        h.readPort(ChannelPortKey(), &moved, reinterpret_cast<char*>(bytes.data()));
        // The vector shrinks to the bytes delivered, so unread zeros do not end up in the text;
        // the cap keeps it from growing when moved comes back larger.
        bytes.resize(std::min<size_t>(moved, bytes.size()));
        for (uint8_t& b : bytes) b = r->inputCharMap[b];
        int op = 0, error = 0;
        if (h.portError && h.portError(&op, &error, nullptr) != 0) ::ReportActionError(int16_t(op), error);
    }
    // The text is stored even when the port reported an error. Neither the status word nor OK is
    // set here, in contrast to the packet commands.
    StoreReceivedText(CommandArgument(call, 1), bytes.data(), int32_t(bytes.size()));
    SetOperationCancelled(false);
}

std::span<const CommandBodyEntry> ChannelCommandBodies() {
    // The table is static because the function returns a span, which only points at the entries.
    // Numbers 264, 265 and 266 share one body.
    static constexpr CommandBodyEntry kBodies[] = {
        {77, SetChannelCommand},          {268, SetTimeoutCommand},        {909, ListSerialPortsCommand},
        {103, SendPacketCommand},         {104, ReceivePacketCommand},     {172, ReceiveBufferCommand},
        {80, SendVariablesCommand},       {81, ReceiveVariablesCommand},   {78, SendRecordCommand},
        {79, ReceiveRecordCommand},       {74, LoadVariablesCommand},      {75, SaveVariablesCommand},
        {264, OpenDocumentCommand},       {265, OpenDocumentCommand},      {266, OpenDocumentCommand},
        {159, DeleteDocumentCommand},     {366, MapFileTypesCommand},      {205, UseCharacterMapCommand},
    };
    return kBodies;
}

}  // namespace lang
