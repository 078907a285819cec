// Variables documents (see VariablesDocuments.h). Each entry is read into a
// buffer of its own, zeroed, so a short entry never passes on the bytes of
// the one before; an entry whose size the document cannot hold is a read
// error and assigns nothing.
#include "language/commands/channel/VariablesDocuments.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "engine/process/ProcessRecords.h"
#include "language/commands/ValueArguments.h"
#include "language/commands/VariableArguments.h"
#include "language/commands/channel/Channel.h"
#include "language/commands/channel/DocumentNames.h"
#include "language/commands/channel/TransferCommands.h"
#include "language/commands/support/errors/ErrorReporters.h"
#include "language/interpreter/RuntimeSupport.h"
#include "language/values/LangValueOps.h"
#include "language/values/RuntimeErrors.h"
#include "language/values/VQ7Variables.h"
#include "platform/toolbox/ByteOrder.h"
#include "platform/toolbox/FileManager.h"
#include "toolbox/streams/ExtendedReal.h"

namespace lang {

namespace {

// Saves variables as a chain of entries in one document and loads them back by position. Saving
// copies every value into memory through AppendEntry, adds an end entry and writes the lot in one
// call. Loading reads one entry at a time through EntryReader, rebuilds it in ReadEntryValue and
// hands it to StoreReceivedValue, which fits it to the variable. AppendEntry and ReadEntryValue
// must change together: a header carries no entry size, so one disagreement shifts everything
// after it. The first argument names the document, so variables start at argument 2.
void PutBE16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}
void PutBE32(std::vector<uint8_t>& out, uint32_t v) {
    for (int32_t shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(v >> shift));
}

std::span<const uint8_t> BlockOf(const LangValue& v, int32_t length, int32_t handleOffset) {
    const mac::HandleBytes block = mac::BytesOfHandle(v.HandleAt(handleOffset));
    if (!block.data) return {};
    return {block.data, size_t(std::clamp<int64_t>(length, 0, block.size))};
}

// A variable's entry: its header, then its payload.
void AppendEntry(const LangValue& v, std::vector<uint8_t>& out) {
    const uint8_t kind = v.Kind();
    // The second header byte is 0 and the loader does not look at it. A longint 1 makes six bytes:
    // its kind, 0, then 00 00 00 01.
    out.push_back(kind);
    out.push_back(0);
    switch (kind) {
        case kKindLongint:
        case kKindTime: PutBE32(out, v.U32(kOffPayload)); break;
        case kKindReal: {
            uint8_t ext[kExtendedRealSize];
            const double d = v.Real(kOffPayload);
            DoubleToExtended80(&d, ext);
            out.insert(out.end(), ext, ext + kExtendedRealSize);
            break;
        }
        // The padding byte is part of the format: ReadEntryValue takes two bytes for a Boolean,
        // and leaving it out would shift every entry after it.
        case kKindBoolean:
            out.push_back(v.U8(kOffPayload) != 0 ? 1 : 0);
            out.push_back(0);
            break;
        case kKindDate:
            PutBE16(out, v.U16(kOffDateDay));
            PutBE16(out, v.U16(kOffDateMonth));
            PutBE16(out, v.U16(kOffDateYear));
            break;
        case kKindString: {
            // The whole buffer, what follows the last character included.
            const uint16_t capacity = uint16_t(std::min<int32_t>(v.U16(kOffStringCapacity), kMaxStringCapacity));
            PutBE16(out, capacity);
            // One length byte and capacity characters: a string of capacity 20 gives 2 + 21 bytes
            // after the header, however short its text.
            out.insert(out.end(), v.bytes + kOffStringText, v.bytes + kOffStringText + capacity + 1);
            break;
        }
        case kKindText: {
            const std::span<const uint8_t> chars = BlockOf(v, v.U16(kOffTextLength), kOffTextHandle);
            // The length written is that of the bytes that follow, not the variable's own field,
            // so the loader stays in step when the block is shorter than the field says.
            PutBE16(out, uint16_t(chars.size()));
            out.insert(out.end(), chars.begin(), chars.end());
            break;
        }
        case kKindPicture:
        case kKindBlob: {
            const std::span<const uint8_t> data = BlockOf(v, int64_t(v.U32(kOffBlockSize)), kOffBlockHandle);
            PutBE32(out, uint32_t(data.size()));
            // An index, not a pointer, since the insert may move the vector's storage. The
            // picture's first words are read from the variable's block and their big-endian form
            // is laid over the copy.
            const size_t at = out.size();
            out.insert(out.end(), data.begin(), data.end());
            if (kind == kKindPicture)
                for (int32_t i = 0; i < kPictureHeadWords && size_t(2 * i + 2) <= data.size(); ++i) {
                    uint16_t w;
                    std::memcpy(&w, data.data() + 2 * i, 2);
                    out[at + size_t(2 * i)] = uint8_t(w >> 8);
                    out[at + size_t(2 * i) + 1] = uint8_t(w);
                }
            break;
        }
        // Such a kind leaves its header alone, and ReadEntryValue reads no payload for it either.
        default: break;
    }
}

// A document being loaded: its reads, bounded by its bytes left.
class EntryReader {
public:
    explicit EntryReader(int16_t reference) : fReference(reference) {}
    // count bytes into a zeroed buffer; eofErr when they are not all there.
    OSErr Read(std::vector<uint8_t>& bytes, int64_t count) {
        int64_t end = 0, mark = 0;
        if (const OSErr e = mac::GetEOF(fReference, &end); e != mac::noErr) return e;
        if (const OSErr e = mac::GetFPos(fReference, &mark); e != mac::noErr) return e;
        // Checked before the buffer is made: with the end at 100 and the mark at 90, a count of 12
        // gives eofErr without taking memory or moving the mark.
        if (count < 0 || count > end - mark || count > ReceivedValueLimit()) return mac::eofErr;
        try {
            bytes.assign(size_t(count), 0);
        } catch (const std::bad_alloc&) {
            return mac::memFullErr;
        }
        int32_t moved = int32_t(count);
        const OSErr e = count > 0 ? mac::FSRead(fReference, &moved, bytes.data()) : OSErr(mac::noErr);
        // A read that ends short without an error is turned into one, so noErr means that all
        // count bytes are there.
        return e == mac::noErr && moved != count ? OSErr(mac::eofErr) : e;
    }

private:
    int16_t fReference;
};

// The value of an entry of kind; noErr with the value undefined for a kind
// the document format does not carry.
OSErr ReadEntryValue(EntryReader& reader, uint8_t kind, LangValue& v) {
    v.MakeUndefined();
    std::vector<uint8_t> p;
    OSErr e = mac::noErr;
    switch (kind) {
        case kKindLongint:
        case kKindTime:
            if ((e = reader.Read(p, 4)) != mac::noErr) return e;
            v.SetKind(kind);
            v.SetU32(kOffPayload, mac::LoadBE32(p.data()));
            return e;
        case kKindReal: {
            if ((e = reader.Read(p, kExtendedRealSize)) != mac::noErr) return e;
            double d = 0;
            Extended80ToDouble(p.data(), &d);
            SetValueToReal(v, d);
            return e;
        }
        case kKindBoolean:
            if ((e = reader.Read(p, 2)) != mac::noErr) return e;
            SetValueToBoolean(v, p[0] != 0);
            return e;
        case kKindDate:
            if ((e = reader.Read(p, 6)) != mac::noErr) return e;
            v.SetKind(kKindDate);
            v.SetU16(kOffDateDay, mac::LoadBE16(p.data()));
            v.SetU16(kOffDateMonth, mac::LoadBE16(p.data() + 2));
            v.SetU16(kOffDateYear, mac::LoadBE16(p.data() + 4));
            return e;
        case kKindString: {
            if ((e = reader.Read(p, 2)) != mac::noErr) return e;
            const int32_t capacity = mac::LoadBE16(p.data());
            // No string holds more than 255 characters.
            if (capacity > kMaxStringCapacity) return mac::eofErr;
            // The capacity was taken out of p first, because each Read replaces the buffer. The
            // extra byte is the string's length byte.
            if ((e = reader.Read(p, capacity + 1)) != mac::noErr) return e;
            uint8_t pascal[256] = {};
            // A length byte beyond the capacity is cut: 30 in a string of capacity 20 becomes 20,
            // which keeps the copy inside p.
            pascal[0] = uint8_t(std::min<int32_t>(p[0], capacity));
            std::memcpy(pascal + 1, p.data() + 1, pascal[0]);
            SetValueToString(v, uint8_t(capacity), pascal);
            return e;
        }
        case kKindText: {
            if ((e = reader.Read(p, 2)) != mac::noErr) return e;
            const int16_t length = int16_t(mac::LoadBE16(p.data()));
            // The length is taken as signed, so 0x8000 and above are refused as a read error.
            if (length < 0) return mac::eofErr;
            if ((e = reader.Read(p, length)) != mac::noErr) return e;
            // The full length has been read even when less is kept, so the mark stands at the next
            // entry.
            const int32_t kept = std::min<int32_t>(length, kMaxTextChars);
            Handle h = 0;
            if (kept > 0) {
                h = mac::NewHandle(kept);
                if (!h) return mac::memFullErr;
                std::memcpy(mac::HandleData(h), p.data(), size_t(kept));
            }
            v.SetKind(kKindText);
            v.SetU16(kOffTextLength, uint16_t(kept));
            v.SetHandleAt(kOffTextHandle, h);
            return e;
        }
        case kKindPicture:
        case kKindBlob: {
            if ((e = reader.Read(p, 4)) != mac::noErr) return e;
            const uint32_t size = mac::LoadBE32(p.data());
            // Read counts and handle sizes are signed 32-bit numbers; refusing larger sizes first
            // keeps the casts below from turning negative.
            if (size > uint32_t(INT32_MAX)) return mac::eofErr;
            if ((e = reader.Read(p, int64_t(size))) != mac::noErr) return e;
            Handle h = 0;
            if (size > 0) {
                h = mac::NewHandle(int32_t(size));
                if (!h) return mac::memFullErr;
                std::memcpy(mac::HandleData(h), p.data(), size);
                if (kind == kKindPicture)
                    for (uint32_t i = 0; i < uint32_t(kPictureHeadWords) && 2 * i + 2 <= size; ++i) {
                        const uint16_t w = mac::LoadBE16(p.data() + 2 * i);
                        std::memcpy(mac::HandleData(h) + 2 * i, &w, 2);
                    }
            }
            v.SetKind(kind);
            v.SetU32(kOffBlockSize, size);
            v.SetHandleAt(kOffBlockHandle, h);
            return e;
        }
        default: return mac::noErr;
    }
}

}  // namespace

void SaveVariablesCommand(CommandCall& call) {
    if (!CurrentProcessRecord()) return;
    SetStatusWord(false);
    uint8_t name[256];
    DocumentNameArgument(call, 1, name);
    std::string path;
    if (!ChooseDocumentToSave(name, kVariablesDocumentType, &path)) {
        UpdateOKVariable();
        return;
    }
    uint8_t shown[256];
    NameOfDocumentPath(path, shown);
    int16_t e = CreateDocumentFile(path, kVariablesDocumentType);
    // The document has to exist before it is opened for writing. One already there is replaced,
    // and only another error, or a failed replacement, ends the command.
    if (e == mac::dupFNErr) e = ReplaceDocumentFile(path, kVariablesDocumentType);
    int16_t reference = 0;
    if (e == 0) e = mac::OpenFileByPath(path.c_str(), mac::fsRdWrPerm, &reference);
    if (e != 0) {
        ::ReportActionErrorWithText(kActionSaveVariables, e, shown);
        UpdateOKVariable();
        return;
    }
    std::vector<uint8_t> entries;
    for (int32_t n = 2; n <= call.argumentCount && PendingRuntimeError() == 0; ++n) {
        const LangValue* a = CommandArgument(call, n);
        if (!a) break;
        SetStatusWord(true);
        VariableArgument v(*a);
        AppendEntry(v.Value(), entries);
    }
    // The end entry is two bytes, like every header. It lets the loader stop quietly when a
    // document holds fewer variables than the call names; without it the next header read would
    // give eofErr.
    entries.push_back(kEndEntryKind);
    entries.push_back(0);
    int32_t count = int32_t(entries.size());
    e = mac::FSWrite(reference, &count, entries.data());
    if (e != 0) {
        ::ReportActionErrorWithText(kActionWriteVariables, e, shown);
        SetStatusWord(false);
    }
    // Reached after a failed write too, so the file does not stay open.
    mac::FSClose(reference);
    FlushDatabaseVolumes();
    UpdateOKVariable();
}

void LoadVariablesCommand(CommandCall& call) {
    if (!CurrentProcessRecord()) return;
    SetStatusWord(false);
    uint8_t name[256];
    DocumentNameArgument(call, 1, name);
    std::string path;
    if (!ChooseDocumentToOpen(name, kVariablesDocumentType, &path)) {
        UpdateOKVariable();
        return;
    }
    uint8_t shown[256];
    NameOfDocumentPath(path, shown);
    int16_t reference = 0;
    if (const OSErr e = mac::OpenFileByPath(path.c_str(), mac::fsRdPerm, &reference); e != mac::noErr) {
        // A document that is not there ends the command quietly.
        if (e != mac::fnfErr) ::ReportActionErrorWithText(kActionLoadVariables, e, shown);
        UpdateOKVariable();
        return;
    }
    // Success is assumed once the document is open; a read error below takes it back.
    SetStatusWord(true);
    EntryReader reader(reference);
    int32_t n = 2;
    uint8_t kind = 0;
    // The first header is read before any test, so an empty document is a read error. Entries
    // beyond the arguments stay unread: with three entries and two variables, the third is never
    // looked at.
    do {
        std::vector<uint8_t> header;
        LangValue value = UndefinedValue();
        OSErr e = reader.Read(header, 2);
        if (e == mac::noErr) {
            kind = header[0];
            e = ReadEntryValue(reader, kind, value);
        }
        // Variables assigned from earlier entries keep their new values; this argument and the
        // later ones are left as they were.
        if (e != mac::noErr) {
            ClearValue(value);
            ::ReportActionErrorWithText(kActionLoadVariables, e, shown);
            SetStatusWord(false);
            break;
        }
        if (kind != kEndEntryKind && n <= call.argumentCount) {
            const LangValue* a = CommandArgument(call, n);
            if (a && value.Kind() != kKindUndefined)
                StoreReceivedValue(*a, value);
            else
                ClearValue(value);
            // The argument counts as used even when its entry held no value, which keeps later
            // entries with their own variables.
            ++n;
        } else {
            ClearValue(value);
        }
    } while (kind != kEndEntryKind && n <= call.argumentCount && PendingRuntimeError() == 0);
    // The break on a read error leads here as well, so the document is closed however the loop
    // ends.
    mac::FSClose(reference);
    UpdateOKVariable();
}

}  // namespace lang
