// Variables and records over the channel (see TransferCommands.h). A frame
// whose sizes do not fit what may be received is refused before anything
// is assigned; a record frame is read and checked whole before the table's
// current record is touched.
#include "language/commands/channel/TransferCommands.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "engine/process/ProcessRecords.h"
#include "engine/records/CurrentRecord.h"
#include "engine/records/RecordBuffers.h"
#include "engine/records/RecordImages.h"
#include "engine/records/RecordStore.h"
#include "engine/records/TableEntries.h"
#include "engine/resources/BitArrays.h"
#include "language/commands/DataArguments.h"
#include "language/commands/ValueArguments.h"
#include "language/commands/VariableArguments.h"
#include "language/commands/channel/Channel.h"
#include "language/commands/support/errors/ErrorReporters.h"
#include "language/values/LangValueOps.h"
#include "language/values/RuntimeErrors.h"
#include "language/values/VQ7Variables.h"
#include "platform/toolbox/ByteOrder.h"
#include "platform/toolbox/FileManager.h"
#include "platform/toolbox/HandleLock.h"
#include "toolbox/streams/ExtendedReal.h"
#include "toolbox/system/memory/CheckedMemory.h"

namespace lang {

namespace {

// Moves typed values and packed records between the language and the process's channel, which is
// either a document or a serial line. Sending turns a value into a tag and a big-endian payload
// that SendFrame writes; receiving reads the tag and length, bounds the size, reads the payload,
// rebuilds the value and stores it in the argument at the same position. PayloadOf and BuildValue
// are two halves of one format and have to change together. A record travels as one length and one
// image, which must be in machine order before it is checked and unpacked. This flag is raised
// only around packing and unpacking.
bool gRecordTransfer = false;

// Lowers the flag on every way out, an exception included. The destructor writes false rather than
// the former state, so scopes must not nest: the end of the inner one would lower the flag for the
// rest of the outer one.
class RecordTransferScope {
public:
    RecordTransferScope() { gRecordTransfer = true; }
    ~RecordTransferScope() { gRecordTransfer = false; }
    RecordTransferScope(const RecordTransferScope&) = delete;
    RecordTransferScope& operator=(const RecordTransferScope&) = delete;
};

constexpr int32_t kStringHeadSize = 3;  // capacity (2), length (1)

using mac::LoadBE16;
using mac::LoadBE32;
using mac::StoreBE16;
using mac::StoreBE32;

// SendFrame and ReceiveVariablesCommand both ask here whether a 32-bit or a 16-bit length follows
// the tag, so the two ends stay in step.
bool LongLength(uint8_t tag) { return tag == kTagPicture || tag == kTagBlob; }

// The range test relies on tags 2 to 9 being contiguous; the BLOB tag, 16, stands apart. A new tag
// has to be let in here too: otherwise the receiver skips the tag byte alone and takes the frame's
// length for the next tag.
bool KnownTag(uint8_t tag) {
    return (tag >= kTagReal && tag <= kTagString) || tag == kTagBlob;
}

// An integer goes out under the longint tag, so the receiver never learns that it was an integer.
// A kind without a case gets kTagNone, and its frame is the tag byte alone.
uint8_t TagOf(uint8_t kind) {
    switch (kind) {
        case kKindReal: return kTagReal;
        case kKindDate: return kTagDate;
        case kKindText: return kTagText;
        case kKindBoolean: return kTagBoolean;
        case kKindPicture: return kTagPicture;
        case kKindLongint:
        case kKindInteger: return kTagLongint;
        case kKindTime: return kTagTime;
        case kKindString: return kTagString;
        case kKindBlob: return kTagBlob;
        default: return kTagNone;
    }
}

// The bytes of a block value (text, picture, BLOB), never beyond its block.
std::span<const uint8_t> BlockBytes(const LangValue& v, int32_t lengthOffset, bool wideLength, int32_t handleOffset) {
    const mac::HandleBytes block = mac::BytesOfHandle(v.HandleAt(handleOffset));
    if (!block.data) return {};
    // Text keeps a 16-bit length, pictures and BLOBs a 32-bit one. The clamp lets the block's real
    // size win: a length of 500 over a block of 300 bytes gives 300.
    const int64_t length = wideLength ? int64_t(v.U32(lengthOffset)) : int64_t(v.U16(lengthOffset));
    return {block.data, size_t(std::clamp<int64_t>(length, 0, block.size))};
}

// The frame's payload of a value, in the transfer's byte order.
std::vector<uint8_t> PayloadOf(const LangValue& v) {
    std::vector<uint8_t> out;
    switch (v.Kind()) {
        case kKindReal: {
            out.resize(kExtendedRealSize);
            const double d = v.Real(kOffPayload);
            DoubleToExtended80(&d, out.data());
            break;
        }
        case kKindDate:
            out.resize(6);
            StoreBE16(out.data(), v.U16(kOffDateDay));
            StoreBE16(out.data() + 2, v.U16(kOffDateMonth));
            StoreBE16(out.data() + 4, v.U16(kOffDateYear));
            break;
        case kKindText: {
            const std::span<const uint8_t> chars = BlockBytes(v, kOffTextLength, false, kOffTextHandle);
            out.assign(chars.begin(), chars.end());
            break;
        }
        case kKindBoolean: out.push_back(v.U8(kOffPayload) != 0 ? 1 : 0); break;
        case kKindPicture:
        case kKindBlob: {
            const std::span<const uint8_t> data = BlockBytes(v, kOffBlockSize, true, kOffBlockHandle);
            out.assign(data.begin(), data.end());
            // The picture's first five words are numbers in machine order and are turned
            // big-endian in the copy, not in the variable's own block. The bound leaves an
            // incomplete word alone: a picture of 7 bytes has its first three words converted and
            // its last byte untouched.
            if (v.Kind() == kKindPicture)
                for (int32_t i = 0; i < kPictureHeadWords && 2 * i + 2 <= int32_t(out.size()); ++i) {
                    uint16_t w;
                    std::memcpy(&w, out.data() + 2 * i, 2);
                    StoreBE16(out.data() + 2 * i, w);
                }
            break;
        }
        case kKindLongint:
        case kKindTime:
            out.resize(4);
            StoreBE32(out.data(), v.U32(kOffPayload));
            break;
        case kKindInteger:
            out.resize(4);
            // The 16-bit value is sign-extended first, so -2 goes out as FF FF FF FE and reads
            // back as the longint -2.
            StoreBE32(out.data(), uint32_t(int32_t(v.I16(kOffPayload))));
            break;
        case kKindString: {
            const uint8_t length = v.U8(kOffStringText);
            // Only the characters in use follow the head: "Ab" with a capacity of 20 gives 00 14
            // 02 41 62, five bytes.
            out.resize(size_t(kStringHeadSize) + length);
            StoreBE16(out.data(), v.U16(kOffStringCapacity));
            out[2] = length;
            std::memcpy(out.data() + kStringHeadSize, v.bytes + kOffStringText + 1, length);
            break;
        }
        default: break;
    }
    return out;
}

// One frame: tag, length, payload; on a serial line the length counts the
// encoded characters and both are encoded.
void SendFrame(uint8_t tag, const std::vector<uint8_t>& payload) {
    if (!ChannelWrite(&tag, 1) || tag == kTagNone) return;
    std::vector<uint8_t> encoded;
    const std::vector<uint8_t>* sent = &payload;
    if (ChannelSendsToSerial()) {
        encoded.resize(payload.size() * 2);
        bits::EncodeNibbles(payload.data(), int32_t(payload.size()), reinterpret_cast<char*>(encoded.data()));
        sent = &encoded;
    }
    // Taken after encoding, so a longint's 4 bytes count 4 in a document and 8 on a serial line;
    // PayloadSize halves the serial number again.
    const int32_t length = int32_t(sent->size());
    const bool ok = LongLength(tag) ? ChannelWriteLong(length) : ChannelWriteShort(int16_t(length));
    if (ok && PendingRuntimeError() == 0 && length > 0) ChannelWrite(sent->data(), length);
}

// Bytes left in the channel document after its mark.
int64_t DocumentBytesLeft() {
    const taskuser* r = ChannelProcess();
    int64_t end = 0, mark = 0;
    const int16_t reference = r ? int16_t(r->channelInRef) : 0;
    // When either position cannot be had the answer is 0, so PayloadSize refuses a document frame
    // that claims a payload.
    if (mac::GetEOF(reference, &end) != mac::noErr || mac::GetFPos(reference, &mark) != mac::noErr) return 0;
    return std::max<int64_t>(end - mark, 0);
}

// A frame that asks more than may be received: refused, nothing assigned.
void RefuseFrame() {
    ::ReportActionError(kActionReadChannel, kErrEndOfDocument);
    SetOperationCancelled(true);
}

// The payload's byte count from the length read: a serial length counts
// encoded characters. -1 (refused) when it cannot be received.
int64_t PayloadSize(int64_t length) {
    // A serial length must be even, as each byte travels as two characters: 10 stands for 5 bytes,
    // 7 is refused. In a document, a length of 500 with 300 bytes left is refused. Callers ask
    // before they make a buffer, so a wrong length costs no memory.
    const bool serial = !ChannelReceivesFromDocument();
    if (length < 0 || (serial && length % 2 != 0)) return -1;
    const int64_t bytes = serial ? length / 2 : length;
    if (bytes > ReceivedValueLimit() || (!serial && bytes > DocumentBytesLeft())) return -1;
    return bytes;
}

// count bytes of payload into out (decoded on a serial line); false when
// they did not all come (the stop flag set).
bool ReadPayload(uint8_t* out, int32_t count) {
    if (count == 0) return true;
    if (ChannelReceivesFromDocument()) {
        if (DocumentRead(out, count) == count) return true;
        SetOperationCancelled(true);
        return false;
    }
    std::vector<uint8_t> encoded(size_t(count) * 2);
    if (SerialRead(count * 2, encoded.data()) != count * 2) return false;
    bits::DecodeNibbles(reinterpret_cast<const char*>(encoded.data()), count, out);
    return true;
}

// A result of 0 means either nothing to hold or no memory; callers tell the two apart by the count
// they passed. The new block belongs to the value that is given the handle.
Handle HandleOfBytes(const uint8_t* bytes, int32_t count) {
    if (count <= 0) return 0;
    const Handle h = mac::NewHandle(count);
    if (h) std::memcpy(mac::HandleData(h), bytes, size_t(count));
    return h;
}

// The value of a frame; false (value undefined) for a payload too short
// for its kind or a block that cannot be had.
bool BuildValue(uint8_t tag, const std::vector<uint8_t>& p, LangValue& v) {
    // The kind is set only once everything the value needs is at hand, so on every false return
    // the value is still undefined and owns no block.
    v.MakeUndefined();
    const int32_t size = int32_t(p.size());
    switch (tag) {
        case kTagReal: {
            if (size < kExtendedRealSize) return false;
            double d = 0;
            Extended80ToDouble(p.data(), &d);
            SetValueToReal(v, d);
            return true;
        }
        case kTagDate:
            if (size < 6) return false;
            v.SetKind(kKindDate);
            v.SetU16(kOffDateDay, LoadBE16(p.data()));
            v.SetU16(kOffDateMonth, LoadBE16(p.data() + 2));
            v.SetU16(kOffDateYear, LoadBE16(p.data() + 4));
            return true;
        case kTagText: {
            // A text holds no more than its longest.
            const int32_t length = std::min(size, kMaxTextChars);
            const Handle h = HandleOfBytes(p.data(), length);
            if (length > 0 && !h) return false;
            v.SetKind(kKindText);
            v.SetU16(kOffTextLength, uint16_t(length));
            v.SetHandleAt(kOffTextHandle, h);
            return true;
        }
        case kTagBoolean:
            if (size < 1) return false;
            SetValueToBoolean(v, p[0] != 0);
            return true;
        case kTagPicture:
        case kTagBlob: {
            const Handle h = HandleOfBytes(p.data(), size);
            if (size > 0 && !h) return false;
            if (tag == kTagPicture && h)
                for (int32_t i = 0; i < kPictureHeadWords && 2 * i + 2 <= size; ++i) {
                    const uint16_t w = LoadBE16(mac::HandleData(h) + 2 * i);
                    std::memcpy(mac::HandleData(h) + 2 * i, &w, 2);
                }
            v.SetKind(tag == kTagPicture ? kKindPicture : kKindBlob);
            v.SetU32(kOffBlockSize, uint32_t(size));
            v.SetHandleAt(kOffBlockHandle, h);
            return true;
        }
        case kTagLongint:
        case kTagTime:
            if (size < 4) return false;
            v.SetKind(tag == kTagLongint ? kKindLongint : kKindTime);
            v.SetU32(kOffPayload, LoadBE32(p.data()));
            return true;
        case kTagString: {
            if (size < kStringHeadSize) return false;
            // The length is the least of what the frame claims, what really came and what a string
            // can hold: a claim of 9 with 5 characters present gives 5. The capacity is then
            // raised to at least that length, so a capacity of 3 would become 5.
            const int32_t length = std::min<int32_t>({p[2], size - kStringHeadSize, kMaxStringCapacity});
            const int32_t capacity = std::clamp<int32_t>(LoadBE16(p.data()), length, kMaxStringCapacity);
            uint8_t pascal[256];
            pascal[0] = uint8_t(length);
            std::memcpy(pascal + 1, p.data() + kStringHeadSize, size_t(length));
            SetValueToString(v, uint8_t(capacity), pascal);
            return true;
        }
        default: return false;
    }
}

// Integers are left out, as BuildValue delivers them as longints. AsReal and ConvertReceived read
// 32 bits from the kinds that are not real, whereas an integer's payload has 16, so adding that
// kind here would need a read of its own.
bool IsNumberKind(uint8_t k) { return k == kKindReal || k == kKindLongint || k == kKindTime; }

double AsReal(const LangValue& v) {
    return v.Kind() == kKindReal ? v.Real(kOffPayload) : double(v.I32(kOffPayload));
}

// The received value in the kind of the variable's current value; false
// when that kind does not take it.
bool ConvertReceived(const LangValue& received, const LangValue& current, LangValue& built) {
    built.MakeUndefined();
    const uint8_t want = current.Kind();
    const uint8_t have = received.Kind();
    switch (want) {
        case kKindReal:
            if (!IsNumberKind(have)) return false;
            SetValueToReal(built, AsReal(received));
            return true;
        case kKindLongint:
        case kKindTime:
            if (!IsNumberKind(have)) return false;
            built.SetKind(want);
            // A real is rounded; longint and time share the same 32-bit payload, so between those
            // two the number passes unchanged and only the kind differs.
            built.SetI32(kOffPayload, have == kKindReal ? RoundedLongOf(received.Real(kOffPayload))
                                                        : received.I32(kOffPayload));
            return true;
        case kKindString: {
            if (have != kKindText && have != kKindString) return false;
            uint8_t pascal[256];
            GetValueString255(received, pascal);
            // The variable keeps its own capacity, not that of the received string: eleven
            // characters sent to a string of capacity 5 leave the first five.
            const uint8_t capacity = uint8_t(std::min<int32_t>(current.U16(kOffStringCapacity), kMaxStringCapacity));
            TruncateValueString(pascal, capacity);
            SetValueToString(built, capacity, pascal);
            return true;
        }
        case kKindText:
            if (have == kKindText) {
                DuplicateValue(received, built);
                return built.Kind() == kKindText;
            }
            if (have != kKindString) return false;
            {
                uint8_t pascal[256];
                GetValueString255(received, pascal);
                SetValueToText(pascal, built);
            }
            return true;
        default:
            if (have != want) return false;
            DuplicateValue(received, built);
            return built.Kind() == want;
    }
}

bool WholeVariableExists(const VariableRef& ref) {
    // An element answers false even when it exists, so StoreReceivedValue writes it as received
    // instead of typing it through ConvertReceived.
    if (ref.index != kWholeVariable) return false;
    LangValue v = UndefinedValue();
    return GetVariable(ref.scope, ref.name, &v, ref.frameKey);
}

// 78, 79: the table argument when given and not 0, else the default table.
int16_t TransferTable(const CommandCall& call) {
    int16_t table = 0;
    if (call.argumentCount >= 1 && IsDesignatorArgument(call, 1)) table = DesignatorTable(*CommandArgument(call, 1));
    // An argument that yields table 0 falls back to the default table just as a missing one does.
    // The error is raised before 0 is returned, so callers only have to leave.
    if (table == 0) table = ProcessDefaultTable();
    if (table == 0) RaiseErrorInCommand(kErrNoTableChosen);
    return table;
}

// The image is one of the table's: no more fields than it has, each of its
// field's type.
bool ImageFitsTable(Handle definitions, const uint8_t* image, int32_t size) {
    // The field count at offset 4 is read in machine order, so the image must already be swapped.
    // The header's size is proved before the count is read.
    if (size < kImageHeaderSize) return false;
    int16_t count = 0;
    std::memcpy(&count, image + 4, 2);
    TableDefinition header{};
    if (!definitions || mac::GetHandleSize(definitions) < int32_t(sizeof header)) return false;
    std::memcpy(&header, mac::HandleData(definitions), sizeof header);
    // Fewer fields than the table has are accepted: an image of 3 fields fits a table of 5 when
    // its types match those of the table's first three. The last test keeps the loop's reads
    // inside the image.
    if (count < 0 || count > header.fieldCount || kImageHeaderSize + kImageEntrySize * count > size) return false;
    for (int32_t f = 1; f <= count; ++f) {
        FieldDefinition field{};
        if (!LoadRecordFieldDefinition(definitions, f, &field)) return false;
        if (image[kImageHeaderSize + kImageEntrySize * (f - 1)] != field.type) return false;
    }
    return true;
}

// The image (in the machine's order) made the table's new current record,
// every field marked changed. False, nothing touched, when it does not
// unpack.
bool MakeImageCurrent(int16_t table, Handle block, int32_t size) {
    const Handle definitions = StateTableDefinitions(table);
    Handle unpacked = 0;
    {
        const RecordTransferScope transfer;
        // Unpacking works from a shared image cursor, so the one in use is kept aside and put back
        // afterwards; otherwise the cursor would go on pointing into a block that
        // ReceiveRecordCommand disposes.
        const RecordImageCursor saved = CurrentRecordImage();
        SetCurrentRecordImage(block, size + kRecordImagePrefix);
        UnpackRecordImage(definitions, &unpacked, kNewRecord, table);
        CurrentRecordImage() = saved;
    }
    // The record is unpacked before the current one is unloaded; this order is what leaves the
    // table alone when the image is bad.
    if (!unpacked) return false;
    UnloadCurrentRecord(table);
    LoadRecordAsCurrent(kNewRecord, table, false, false, 0, 0, 0);
    TableSelectionEntry* e = TableEntryOf(table);
    if (!e || !e->loaded) {
        DisposeRecord(definitions, unpacked);
        return false;
    }
    // The buffer that came with the new record makes way for the unpacked one, which from here on
    // belongs to the table's entry.
    if (e->recordBuffer) DisposeRecord(definitions, e->recordBuffer);
    e->recordBuffer = unpacked;
    MarkAllFieldsChanged(definitions, unpacked);
    e->modified = 1;
    return true;
}

}  // namespace

bool RecordTransferInProgress() { return gRecordTransfer; }

// The current value is read to learn the kind and capacity to convert to. Each read or write by
// reference here follows a SetPendingFromRef of the same reference; keep the pairs together.
void AssignReceivedValue(const LangValue& received, VariableRef& ref) {
    SetPendingFromRef(ref);
    LangValue old = UndefinedValue();
    ReadVariableByRef(ref, old, ref.frameKey);
    LangValue built = UndefinedValue();
    if (!ConvertReceived(received, old, built)) {
        // Nothing was written, so the variable still holds this value; it goes back through
        // ReleaseValueFromRef rather than being disposed by ClearValue.
        ReleaseValueFromRef(ref, old);
        RaiseErrorInCommand(kErrTypeMismatch);
        return;
    }
    SetPendingFromRef(ref);
    if (WriteVariableByRef(ref, built, ref.frameKey)) {
        // The variable holds the new value; what it held before is nobody's.
        ClearValue(old);
        // A whole variable now owns built's blocks; an element took a copy, so the original has to
        // be cleared here.
        if (ref.index != kWholeVariable) ClearValue(built);
    } else {
        ClearValue(built);
        ReleaseValueFromRef(ref, old);
    }
}

// A parameter is changed through VariableArgument, an existing whole variable is typed by
// AssignReceivedValue, and a new variable or an element is written as received. On each route
// received ends up with nothing left for the caller to clear.
void StoreReceivedValue(const LangValue& designator, LangValue& received) {
    if (IsParameterDesignator(designator, nullptr)) {
        VariableArgument v(designator);
        LangValue built = UndefinedValue();
        if (v.Value().Kind() == kKindUndefined) {
            // The assignment hands over the handle without copying the block. Making received
            // undefined completes the move, so the ClearValue further down finds nothing to
            // dispose.
            built = received;
            received.MakeUndefined();
        } else if (!ConvertReceived(received, v.Value(), built)) {
            ClearValue(received);
            RaiseErrorInCommand(kErrTypeMismatch);
            return;
        }
        ClearValue(received);
        // The old value is cleared before it is overwritten, since afterwards nothing here would
        // lead to its block. Write comes last, once the new value is in place.
        ClearValue(v.Value());
        v.Value() = built;
        v.Write();
        return;
    }
    // A designator that is neither parameter nor variable stores nothing and raises no error here,
    // but the value is still consumed.
    if (!IsVariableDesignator(designator)) {
        ClearValue(received);
        return;
    }
    VariableRef ref = RefFromDesignator(designator);
    if (WholeVariableExists(ref)) {
        AssignReceivedValue(received, ref);
        ClearValue(received);
        return;
    }
    SetPendingFromRef(ref);
    const bool written = WriteVariableByRef(ref, received, ref.frameKey);
    // A new variable took the value over; an element took a copy.
    if (!written || ref.index != kWholeVariable) ClearValue(received);
    received.MakeUndefined();
}

void SendVariablesCommand(CommandCall& call) {
    if (!ChannelProcess()) return;
    SetStatusWord(false);
    SetOperationCancelled(false);
    for (int32_t n = 1; n <= call.argumentCount && PendingRuntimeError() == 0; ++n) {
        const LangValue* a = CommandArgument(call, n);
        if (!a) break;
        std::vector<uint8_t> payload;
        uint8_t tag = kTagNone;
        {
            // The payload is a copy, so the variable argument can go out of scope before anything
            // is written to the channel.
            VariableArgument v(*a);
            tag = TagOf(v.Value().Kind());
            payload = PayloadOf(v.Value());
        }
        SendFrame(tag, payload);
    }
    FinishTransfer();
}

void ReceiveVariablesCommand(CommandCall& call) {
    if (!ChannelProcess()) return;
    SetStatusWord(false);
    // Cleared before the loop, whose condition tests it: a flag left by an earlier command would
    // stop this one before its first frame.
    SetOperationCancelled(false);
    // Arguments and frames pair by position, and a frame of unknown tag uses up its argument as
    // well. With three arguments and a tag 0 in second place, the first and third are assigned and
    // the second keeps its value.
    for (int32_t n = 1; n <= call.argumentCount && PendingRuntimeError() == 0 && !OperationCancelled(); ++n) {
        uint8_t tag = 0;
        if (!ChannelRead(&tag, 1)) {
            SetOperationCancelled(true);
            break;
        }
        // A tag no value has: the argument is passed over.
        if (!KnownTag(tag)) continue;
        int64_t length = 0;
        bool ok = false;
        if (LongLength(tag)) {
            int32_t l = 0;
            ok = ChannelReadLong(&l);
            length = l;
        } else {
            int16_t l = 0;
            ok = ChannelReadShort(&l);
            // SendFrame writes this length as a signed 16-bit number; reading it unsigned brings
            // back lengths above 32767. 40000 travels as -25536 and becomes 40000 again.
            length = uint16_t(l);
        }
        if (!ok) {
            SetOperationCancelled(true);
            break;
        }
        const int64_t bytes = PayloadSize(length);
        if (bytes < 0) {
            RefuseFrame();
            break;
        }
        std::vector<uint8_t> payload;
        try {
            payload.resize(size_t(bytes));
        } catch (const std::bad_alloc&) {
            ::ReportActionError(kActionReadChannel, mac::memFullErr);
            SetOperationCancelled(true);
            break;
        }
        if (!ReadPayload(payload.data(), int32_t(bytes))) break;
        LangValue value = UndefinedValue();
        // The transfer stops although the payload was read whole; value is still undefined here
        // and needs no clearing.
        if (!BuildValue(tag, payload, value)) {
            RefuseFrame();
            break;
        }
        if (const LangValue* a = CommandArgument(call, n))
            StoreReceivedValue(*a, value);
        else
            ClearValue(value);
    }
    FinishTransfer();
}

void SendRecordCommand(CommandCall& call) {
    if (!ChannelProcess()) return;
    SetStatusWord(false);
    SetOperationCancelled(false);
    const int16_t table = TransferTable(call);
    if (table == 0) return;
    const TableSelectionEntry* e = TableEntryOf(table);
    if (!e || !e->loaded || !e->recordBuffer) {
        FinishTransfer();
        return;
    }
    std::vector<uint8_t> image;
    bool packed = false;
    {
        const RecordTransferScope transfer;
        try {
            packed = PackRecordImage(StateTableDefinitions(table), e->recordBuffer, &image);
        } catch (const std::bad_alloc&) {
            SetLastToolboxError(uint16_t(mac::memFullErr));
        }
    }
    if (!packed) {
        // The packer's own error is reported when it left one, else lack of memory.
        const int16_t error = LastToolboxError() != 0 ? int16_t(LastToolboxError()) : int16_t(mac::memFullErr);
        ::ReportActionError(kActionWriteChannel, error);
        SetOperationCancelled(true);
        FinishTransfer();
        return;
    }
    std::vector<uint8_t> encoded;
    const std::vector<uint8_t>* sent = &image;
    if (ChannelSendsToSerial()) {
        encoded.resize(image.size() * 2);
        bits::EncodeNibbles(image.data(), int32_t(image.size()), reinterpret_cast<char*>(encoded.data()));
        sent = &encoded;
    }
    // An empty image would arrive as length 0, which ReceiveRecordCommand turns down, so nothing
    // is sent and the command is cancelled.
    if (sent->empty()) {
        SetOperationCancelled(true);
    } else if (ChannelWriteLong(int32_t(sent->size())) && PendingRuntimeError() == 0) {
        ChannelWrite(sent->data(), int32_t(sent->size()));
    }
    FinishTransfer();
}

void ReceiveRecordCommand(CommandCall& call) {
    if (!ChannelProcess()) return;
    SetStatusWord(false);
    SetOperationCancelled(false);
    const int16_t table = TransferTable(call);
    if (table == 0) return;
    int32_t length = 0;
    if (!ChannelReadLong(&length)) {
        SetOperationCancelled(true);
        FinishTransfer();
        return;
    }
    const int64_t bytes = PayloadSize(length);
    if (bytes == 0) {
        SetOperationCancelled(true);
    } else if (bytes < 0) {
        RefuseFrame();
    } else if (const Handle block = mac::NewHandleClear(int32_t(bytes) + kRecordImagePrefix); !block) {
        ::ReportActionError(kActionReadChannel, mac::memFullErr);
        SetOperationCancelled(true);
    } else {
        bool read = false;
        {
            // The block stays put while a serial read waits.
            const mac::HandleLock lock(block);
            // The image goes behind kRecordImagePrefix cleared bytes, the layout MakeImageCurrent
            // counts on when it adds the prefix to the size.
            read = ReadPayload(lock.Data() + kRecordImagePrefix, int32_t(bytes));
        }
        // The address is taken again because the lock has ended and the earlier one held only
        // while the block was locked.
        uint8_t* image = mac::HandleData(block) + kRecordImagePrefix;
        // An image of the other byte order says so in its first word.
        uint16_t first = 0;
        if (read) std::memcpy(&first, image, 2);
        // This is the word 0x0001 with its bytes exchanged. The swap has to come before
        // ImageFitsTable, which reads the field count in machine order; a negative result from it
        // drops the image.
        constexpr uint16_t kOtherOrderMarker = 0x0100;
        if (read && first == kOtherOrderMarker && SwapRecordImage(image, int32_t(bytes), false) < 0) read = false;
        if (read && !ImageFitsTable(StateTableDefinitions(table), image, int32_t(bytes))) {
            ::ReportActionError(kActionRecordTransfer, kDamagedRecord);
            read = false;
        }
        // After a short read, a failed swap or a misfit, read is false and MakeImageCurrent is not
        // called, so the table keeps its current record.
        if (!read || !MakeImageCurrent(table, block, int32_t(bytes))) SetOperationCancelled(true);
        // Disposed on success too: the table's entry holds the unpacked record, not this image.
        mac::DisposeHandle(block);
    }
    FinishTransfer();
}

}  // namespace lang
