// The BLOB commands. A BLOB argument names a BLOB variable or element; its
// bytes are changed in its own block, which is written back with its new
// size. Every offset and length is checked against the BLOB before a byte
// moves, and grown bytes are zeroed so that no stale memory reaches a BLOB.
#include "language/commands/BlobCommands.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "language/commands/HandleArguments.h"
#include "language/commands/OperatorCommands.h"
#include "language/commands/support/BlobContainer.h"
#include "language/values/ActionErrors.h"
#include "language/values/CommandArguments.h"
#include "language/values/LangValueOps.h"
#include "language/values/RuntimeErrors.h"
#include "language/values/RuntimeState.h"
#include "language/values/VariableRefs.h"
#include "platform/os/Files.h"
#include "platform/os/Paths.h"
#include "platform/toolbox/FileManager.h"
#include "platform/toolbox/Memory.h"
#include "toolbox/streams/ExtendedReal.h"
#include "toolbox/strings/VUniString.h"
#include "toolbox/system/memory/CheckedMemory.h"
#include "toolbox/values/PackedValues.h"

namespace lang {

namespace {

// The BLOB an argument names, read for one command and written back once.
class BlobArgument : public HandleArgument {
public:
    BlobArgument(const CommandCall& call, int32_t n) : HandleArgument(call, n, kKindBlob) {}
};

// Arguments count from 1, so n is present once argumentCount reaches it. The optional arguments
// are tested with this before they are read.
bool HasArgument(const CommandCall& call, int32_t n) { return n <= call.argumentCount; }

// The number an offset variable holds: false when argument n names none.
bool OffsetVariable(const CommandCall& call, int32_t n, int32_t& offset) {
    // Only a variable can serve as an offset, because the commands write the advanced offset back
    // into it. A literal number therefore counts as no offset at all.
    const LangValue* a = CommandArgument(call, n);
    if (!a || !DesignatesVariable(*a)) return false;
    return GetOutputArgumentAsLong(call, int16_t(n), offset);
}

// The error is kept as the last toolbox error in unsigned form, so -111 is stored as 65425, and
// then reported with its sign under the action that failed.
void ReportBlobError(int16_t action, int16_t error) {
    SetLastToolboxError(uint16_t(error));
    ReportActionError(action, error);
}

// The number's bytes in the order the code asks: 1 big-endian, else native.
std::vector<uint8_t> NumberBytes(const CommandCall& call) {
    // A call without a number is written as 0 rather than refused. A "*" in argument 3 asks for
    // appending, so it is not read as a byte order and the order stays native.
    const LangValue* number = CommandArgument(call, 1);
    const int32_t code = HasArgument(call, 3) && !IsMarkerArgument(call, 3) ? GetLongParameter(call, 3) : 0;
    std::vector<uint8_t> bytes;
    if (call.commandNumber == 552) {
        const double x = number ? ValueAsReal(*number) : 0;
        // Code 1 has a meaning of its own for a real: the 10-byte extended form instead of the 8
        // bytes of a double. Code 2 is the one that reverses the double.
        if (code == 1) {
            bytes.resize(10);
            DoubleToExtended80(&x, bytes.data());
            return bytes;
        }
        bytes.resize(8);
        std::memcpy(bytes.data(), &x, 8);
        if (code == 2) std::reverse(bytes.begin(), bytes.end());
        return bytes;
    }
    const int32_t n = number ? GetLongParameter(call, 1) : 0;
    // 548 writes 16 bits and 550 writes 32. A value too large for 16 bits loses its high half:
    // 65537 (0x00010001) is stored as 1.
    bytes.resize(call.commandNumber == 548 ? 2 : 4);
    std::memcpy(bytes.data(), &n, bytes.size());  // the low bytes of a little-endian long
    if (code == 1) std::reverse(bytes.begin(), bytes.end());
    return bytes;
}

}  // namespace

// The bytes are copied out, so they stay valid after the argument object is gone. They are
// assigned even when the result is false.
bool ReadBlobArgument(const CommandCall& call, int32_t n, std::vector<uint8_t>& bytes) {
    BlobArgument blob(call, n);
    bytes = blob.Bytes();
    return blob.HasData();
}

bool WriteBytesToBlobArgument(CommandCall& call, std::span<const uint8_t> data) {
    // OK is cleared before anything can fail, so each early return leaves it false. Only the last
    // step sets it.
    SetOK(false);
    BlobArgument blob(call, 2);
    if (!blob.Named()) return false;
    std::vector<uint8_t>& bytes = blob.Bytes();
    int64_t offset = 0;
    int32_t held = 0;
    // Commands with a byte order or layout in argument 3 and commands without one share this
    // writer, so the "*" is looked for in both places. It wins over an offset.
    const bool append =
        (HasArgument(call, 3) && IsMarkerArgument(call, 3)) || (HasArgument(call, 4) && IsMarkerArgument(call, 4));
    // A literal in argument 4 is not an offset, so such a call falls through to the last branch
    // and replaces the whole BLOB.
    const bool atOffset = !append && HasArgument(call, 4) && OffsetVariable(call, 4, held);
    if (append) {
        offset = int64_t(bytes.size());
    } else if (atOffset) {
        if (held < 0) {
            ReportBlobError(kActionWriteBlob, kErrOffsetOutsideBlob);
            return false;
        }
        offset = held;
    } else {
        // With neither "*" nor an offset variable the old content goes, and offset stays 0, so the
        // BLOB ends up as exactly the data.
        bytes.clear();
    }
    // The end is computed in 64 bits, so a held offset near the 32-bit limit cannot wrap past the
    // size check below.
    const int64_t end = offset + int64_t(data.size());
    if (end > mac::kMaxBlockSize) {
        ReportBlobError(kActionWriteBlob, mac::memFullErr);
        return false;
    }
    // The BLOB only grows here; bytes after the written range survive. Two bytes written at offset
    // 6 of a 4-byte BLOB give end 8, with bytes 4 and 5 zero. At offset 1 the size stays 4.
    if (end > int64_t(bytes.size())) bytes.resize(size_t(end), 0);
    std::copy(data.begin(), data.end(), bytes.begin() + offset);
    if (!blob.Store()) {
        ReportBlobError(kActionWriteBlob, mac::memFullErr);
        return false;
    }
    // The variable moves only after the store succeeded, so a failed write leaves it where it was
    // and successive calls can write one item after another.
    if (atOffset) SetOutputArgumentToLong(call, 4, int32_t(end));
    SetOK(true);
    return true;
}

// Fills the destination completely or not at all: its size decides how many bytes are needed, and
// a shorter remainder is an error rather than a partial read.
bool ReadBytesFromBlobArgument(CommandCall& call, std::span<uint8_t> destination) {
    SetOK(false);
    BlobArgument blob(call, 1);
    if (!blob.HasData()) return false;
    const std::vector<uint8_t>& bytes = blob.Bytes();
    int32_t offset = 0;
    const bool atOffset = HasArgument(call, 3) && OffsetVariable(call, 3, offset);
    // The sum is taken in 64 bits, so a huge offset cannot wrap into range. Without an offset
    // variable offset is 0, and the test is only whether the BLOB is long enough.
    if (offset < 0 || int64_t(offset) + int64_t(destination.size()) > int64_t(bytes.size())) {
        ReportBlobError(kActionReadBlob, kErrOffsetOutsideBlob);
        return false;
    }
    std::copy_n(bytes.begin() + offset, destination.size(), destination.begin());
    if (atOffset) SetOutputArgumentToLong(call, 3, offset + int32_t(destination.size()));
    SetOK(true);
    return true;
}

// Gives no result of its own. Success shows in OK, which the shared writer sets, and the "*" and
// the offset variable are handled there too.
void WriteBlobNumberCommand(CommandCall& call) {
    const std::vector<uint8_t> number = NumberBytes(call);
    WriteBytesToBlobArgument(call, number);
}

void ReadBlobNumberCommand(CommandCall& call) {
    SetOK(false);
    // The result is set to 0 first, so each early return below yields 0. OK tells a failed read
    // from a stored 0.
    ReturnLongResult(call, 0);
    BlobArgument blob(call, 1);
    if (!blob.HasData()) return;
    const std::vector<uint8_t>& bytes = blob.Bytes();
    const int32_t code = HasArgument(call, 2) ? GetLongParameter(call, 2) : 0;
    int32_t offset = 0;
    const bool atOffset = HasArgument(call, 3) && OffsetVariable(call, 3, offset);
    // 549 reads two bytes; 551, the other command with this body, reads four.
    const int32_t size = call.commandNumber == 549 ? 2 : 4;
    if (offset < 0 || int64_t(offset) + size > int64_t(bytes.size())) {
        ReportBlobError(kActionReadBlob, kErrOffsetOutsideBlob);
        return;
    }
    uint8_t raw[4] = {};
    std::memcpy(raw, bytes.data() + offset, size_t(size));
    // Reversing turns big-endian bytes into the native little-endian order. The bytes 01 02 read
    // as 258 with code 1 and as 513 with another code.
    if (code == 1) std::reverse(raw, raw + size);
    int32_t value = 0;
    if (size == 2) {
        // Going through a signed 16-bit value extends the sign: the bytes FF FF become -1, not
        // 65535.
        int16_t shortValue = 0;
        std::memcpy(&shortValue, raw, 2);
        value = shortValue;
    } else {
        std::memcpy(&value, raw, 4);
    }
    if (atOffset) SetOutputArgumentToLong(call, 3, offset + size);
    ReturnLongResult(call, value);
    SetOK(true);
}

// An argument without BLOB data has size 0. OK is left alone, since asking for a size is no action
// that could fail.
void BlobSizeCommand(CommandCall& call) {
    BlobArgument blob(call, 1);
    ReturnLongResult(call, blob.HasData() ? int32_t(blob.Bytes().size()) : 0);
}

void SetBlobSizeCommand(CommandCall& call) {
    SetOK(false);
    BlobArgument blob(call, 1);
    if (!blob.Named()) return;
    // A negative size is taken as 0, which empties the BLOB. Without this the cast to size_t below
    // would ask for an enormous block.
    const int32_t size = std::max(GetLongParameter(call, 2), 0);
    // Grown bytes are the fill byte, or zero: never stale memory.
    const uint8_t fill = HasArgument(call, 3) ? uint8_t(GetLongParameter(call, 3)) : 0;
    if (size > mac::kMaxBlockSize) {
        ReportBlobError(kActionWriteBlob, mac::memFullErr);
        return;
    }
    // Shrinking cuts the tail, and growing adds the fill byte after the bytes already there. Only
    // the low 8 bits of argument 3 count, so a fill of 321 writes 65.
    blob.Bytes().resize(size_t(size), fill);
    if (!blob.Store()) {
        ReportBlobError(kActionWriteBlob, mac::memFullErr);
        return;
    }
    SetOK(true);
}

bool ReadVariableFromBytes(std::span<const uint8_t> bytes, int32_t offset, LangValue& value, int32_t& end) {
    value.MakeUndefined();
    // At least the four tag bytes must lie within the data. The sum is 64-bit, so an offset near
    // the 32-bit limit is refused instead of wrapping.
    if (offset < 0 || int64_t(offset) + 4 > int64_t(bytes.size())) return false;
    uint32_t tag = 0;
    // The tag is copied rather than read through a pointer, because offset may have any alignment.
    // Which of its two byte orders it matches tells the channel whether the value needs swapping.
    std::memcpy(&tag, bytes.data() + offset, 4);
    bool swapped = false;
    if (tag == kVariableInBlobTag)
        swapped = false;
    else if (tag == __builtin_bswap32(kVariableInBlobTag))
        swapped = true;
    else
        return false;
    const std::span<const uint8_t> rest = bytes.subspan(size_t(offset) + 4);
    PackedMemoryChannel channel(rest, swapped);
    const uint16_t error = BufferTempGetValue(channel, value);
    if (error != kPackedNoError) {
        // The unpacking may have filled part of the value before it failed, so the value is made
        // undefined again and a caller sees either a complete value or none.
        SetLastToolboxError(error);
        value.MakeUndefined();
        return false;
    }
    // What the channel consumed is the rest less what remains. With offset 10, 50 bytes after the
    // tag and 30 of them unread, end is 10 + 4 + 50 - 30 = 34.
    end = offset + 4 + int32_t(rest.size()) - channel.Remaining();
    return true;
}

void VariableToBlobCommand(CommandCall& call) {
    SetOK(false);
    const LangValue* source = CommandArgument(call, 1);
    if (!source || !DesignatesVariable(*source)) {
        RaiseErrorInCommand(kErrNotAVariable);
        return;
    }
    BlobArgument blob(call, 2);
    if (!blob.Named()) return;
    std::vector<uint8_t>& bytes = blob.Bytes();
    // Without argument 3 the position stays 0, and since the bytes from the position on are
    // dropped, the stored value replaces the whole BLOB.
    int32_t position = 0;
    const bool append = HasArgument(call, 3) && IsMarkerArgument(call, 3);
    const bool atOffset = !append && HasArgument(call, 3) && OffsetVariable(call, 3, position);
    if (append) position = int32_t(bytes.size());
    if (position < 0) {
        ReportBlobError(kActionWriteBlob, kErrOffsetOutsideBlob);
        return;
    }
    VariableRef ref;
    // The argument holds a pointer record, not the value. The record is turned into a reference
    // first, and the value is then read through it.
    MakeVariableRef(std::span<const uint8_t, kPointerRecordSize>(source->bytes, kPointerRecordSize), ref);
    LangValue value = UndefinedValue();
    ReadVariableByRef(ref, value, ref.frameKey);
    PackedMemoryChannel channel(false);
    const uint32_t tag = kVariableInBlobTag;
    // The tag goes out first, in native order, so that ReadVariableFromBytes can recognise the
    // value and its byte order.
    channel.PutBytes(&tag, 4);
    const uint16_t error = BufferTempPutValue(channel, value);
    // The packed copy is complete by now, so the value is released before the error is looked at.
    // That way the failing path releases it as well.
    ReleaseValueFromRef(ref, value);
    if (error != kPackedNoError) {
        ReportBlobError(kActionWriteBlob, int16_t(error));
        return;
    }
    const std::vector<uint8_t>& packed = channel.Output();
    if (int64_t(position) + int64_t(packed.size()) > mac::kMaxBlockSize) {
        ReportBlobError(kActionWriteBlob, mac::memFullErr);
        return;
    }
    // What stood after the stored value is dropped; a gap before it is zero.
    bytes.resize(size_t(position), 0);
    // Packed data ends the BLOB: 9 packed bytes at position 4 of a 10-byte BLOB leave 13 bytes,
    // the old bytes 4 to 9 being gone. This differs from WriteBytesToBlobArgument, which keeps the
    // tail.
    bytes.insert(bytes.end(), packed.begin(), packed.end());
    if (!blob.Store()) {
        ReportBlobError(kActionWriteBlob, mac::memFullErr);
        return;
    }
    // The value is the last thing in the BLOB, so the new size is also the offset just past it,
    // where a next call can go on.
    if (atOffset) SetOutputArgumentToLong(call, 3, int32_t(bytes.size()));
    SetOK(true);
}

void BlobToVariableCommand(CommandCall& call) {
    SetOK(false);
    int32_t end = 0;
    LangValue value = UndefinedValue();
    {
        // The BLOB is held only in this inner scope. It is given up before the target is assigned,
        // as the target may be the variable that holds the BLOB.
        BlobArgument blob(call, 1);
        if (!blob.HasData()) return;
        int32_t offset = 0;
        // The result is ignored on purpose: when argument 3 names no variable, offset stays 0 and
        // reading starts at the front.
        if (HasArgument(call, 3)) OffsetVariable(call, 3, offset);
        // Damaged or foreign data leaves the variable as it was.
        if (!ReadVariableFromBytes(blob.Bytes(), offset, value, end)) return;
    }
    const LangValue* target = CommandArgument(call, 2);
    if (!target || !DesignatesVariable(*target)) {
        // The value read from the BLOB belongs to this function, so it has to be cleared on the
        // failing path too.
        ClearValue(value);
        RaiseErrorInCommand(kErrNotAVariable);
        return;
    }
    VariableRef ref;
    MakeVariableRef(std::span<const uint8_t, kPointerRecordSize>(target->bytes, kPointerRecordSize), ref);
    SetPendingFromRef(ref);
    const bool assigned = AssignValueByRef(ref, value, true);
    // Cleared whether or not the assignment worked; the outcome was kept in assigned beforehand.
    ClearValue(value);
    if (!assigned) {
        RaiseErrorInCommand(kErrCannotAssign);
        return;
    }
    // Argument 3 is tested again because it may be a literal, which has no place for the new
    // offset.
    if (HasArgument(call, 3) && DesignatesVariable(*CommandArgument(call, 3))) SetOutputArgumentToLong(call, 3, end);
    SetOK(true);
}

namespace {

// Text layouts of 554 and 555.
inline constexpr int32_t kTextZeroEnded = 0;
inline constexpr int32_t kTextLengthByte = 1;
// The length takes two bytes, the high one first: a text of 300 characters starts with 01 2C.
inline constexpr int32_t kTextLengthWord = 2;
// No length or end mark is stored. The writer puts down the bare text, and the reader takes the
// length from its argument 4.
inline constexpr int32_t kTextGivenLength = 3;
// Real layouts of 553.
inline constexpr int32_t kRealExtended = 1;
// The 8 bytes of a double in reverse order. A layout that is neither this nor the extended one
// means the native order.
inline constexpr int32_t kRealReversed = 2;

// A "*" counts as absent, so a command where the marker stands in the place of the layout falls
// back to its default layout.
int32_t OptionalLong(const CommandCall& call, int32_t n, int32_t absent) {
    if (!HasArgument(call, n) || IsMarkerArgument(call, int16_t(n))) return absent;
    return GetLongParameter(call, int16_t(n));
}

}  // namespace

void BlobToRealCommand(CommandCall& call) {
    const int32_t layout = OptionalLong(call, 2, 0);
    // Sized for the longer layout, the 10-byte extended real; the span passed below limits the
    // read to 8 bytes for a double.
    uint8_t raw[10] = {};
    double value = 0;
    if (ReadBytesFromBlobArgument(call, std::span<uint8_t>(raw, layout == kRealExtended ? 10 : 8))) {
        if (layout == kRealExtended) {
            Extended80ToDouble(raw, &value);
        } else {
            if (layout == kRealReversed) std::reverse(raw, raw + 8);
            std::memcpy(&value, raw, 8);
        }
    }
    // A result is returned on failure too, and is then 0. OK, set by ReadBytesFromBlobArgument,
    // tells that from a stored 0.
    ReturnRealResult(call, value);
}

void TextToBlobCommand(CommandCall& call) {
    const LangValue* source = CommandArgument(call, 1);
    if (!source || !IsTextKind(source->Kind())) return;
    const std::string_view text = TextViewOf(source);
    std::vector<uint8_t> bytes;
    const int32_t layout = OptionalLong(call, 3, kTextZeroEnded);
    if (layout == kTextLengthByte) {
        // One length byte can count to 255, so a longer text is cut to match: 300 characters give
        // the byte 255 and the first 255 characters.
        const size_t count = std::min<size_t>(text.size(), 255);
        bytes.push_back(uint8_t(count));
        bytes.insert(bytes.end(), text.begin(), text.begin() + ptrdiff_t(count));
    } else {
        if (layout == kTextLengthWord) {
            bytes.push_back(uint8_t(text.size() >> 8));
            bytes.push_back(uint8_t(text.size()));
        }
        bytes.insert(bytes.end(), text.begin(), text.end());
        if (layout == kTextZeroEnded) bytes.push_back(0);
    }
    // The writer looks at argument 3 again: a "*" there gave the zero-ended layout above and means
    // appending here. Otherwise argument 4 may hold the "*" or the offset.
    WriteBytesToBlobArgument(call, bytes);
}

void BlobToTextCommand(CommandCall& call) {
    SetOK(false);
    std::vector<uint8_t> bytes;
    {
        BlobArgument blob(call, 1);
        // Worked on as a copy, so the BLOB is given up before the offset variable and the result
        // are set. An empty BLOB is no error and gives an empty text with OK set.
        bytes = blob.Bytes();
    }
    const int32_t layout = HasArgument(call, 2) ? GetLongParameter(call, 2) : kTextZeroEnded;
    int32_t offset = 0;
    const bool atOffset = HasArgument(call, 3) && OffsetVariable(call, 3, offset);
    const int64_t size = int64_t(bytes.size());
    // An offset equal to the size is allowed and yields an empty text. One beyond it, or a
    // negative one, leaves OK false and the offset variable unmoved.
    if (offset < 0 || offset > size) {
        ReturnTextResult(call, {});
        return;
    }
    int64_t start = offset;
    int64_t count = 0;
    bool skipZero = false;
    switch (layout) {
        case kTextZeroEnded: {
            const auto zero = std::find(bytes.begin() + offset, bytes.end(), uint8_t(0));
            count = zero - (bytes.begin() + offset);
            // Remembers whether a zero ended the text or the BLOB simply ran out. Only a real zero
            // is stepped over when the offset moves.
            skipZero = zero != bytes.end();
            break;
        }
        case kTextLengthByte:
            // The length byte is consumed by moving start past it, so the text begins after it and
            // the new offset includes it. At the end of the BLOB the count stays 0.
            if (start < size) count = bytes[size_t(start++)];
            break;
        case kTextLengthWord:
            // With fewer than two bytes left there is no length to read: the text is empty and the
            // offset does not move.
            if (start + 2 <= size) {
                count = int16_t(uint16_t(bytes[size_t(start)] << 8 | bytes[size_t(start) + 1]));
                start += 2;
            }
            break;
        case kTextGivenLength: count = HasArgument(call, 4) ? GetLongParameter(call, 4) : size - start; break;
        // An unknown layout leaves the count at 0, which gives an empty text and an unmoved
        // offset.
        default: break;
    }
    // A length taken from the data or from the caller is cut to what is there. With size 10, start
    // 6 and a count of 9, four characters are returned; a negative count gives none.
    count = std::clamp<int64_t>(std::min(count, size - start), 0, kMaxTextChars);
    if (atOffset) {
        int64_t after = start + count;
        if (skipZero && after < size) ++after;
        SetOutputArgumentToLong(call, 3, int32_t(after));
    }
    SetOK(true);
    ReturnTextResult(call, std::string_view(reinterpret_cast<const char*>(bytes.data()) + start, size_t(count)));
}

void CopyBlobCommand(CommandCall& call) {
    SetOK(false);
    // Offsets and count are widened to 64 bits, so the sums below cannot overflow even with each
    // of them at the 32-bit maximum.
    const int64_t sourceOffset = GetLongParameter(call, 3);
    const int64_t destinationOffset = GetLongParameter(call, 4);
    const int64_t count = GetLongParameter(call, 5);
    if (count <= 0 || sourceOffset < 0 || destinationOffset < 0) return;
    std::vector<uint8_t> copied;
    {
        // Read and released before the destination is taken: both may name
        // the same BLOB.
        BlobArgument source(call, 1);
        // The source range must lie wholly inside the source; a copy is not shortened. This leaves
        // OK false without reporting an action error.
        if (!source.HasData() || int64_t(source.Bytes().size()) < sourceOffset + count) return;
        copied.assign(source.Bytes().begin() + sourceOffset, source.Bytes().begin() + sourceOffset + count);
    }
    BlobArgument destination(call, 2);
    if (!destination.Named()) return;
    std::vector<uint8_t>& bytes = destination.Bytes();
    const int64_t end = destinationOffset + count;
    if (end > mac::kMaxBlockSize) {
        ReportBlobError(kActionWriteBlob, mac::memFullErr);
        return;
    }
    // Copying overwrites in place and grows the destination only when the range reaches past its
    // end, with zeros in a gap before it.
    if (int64_t(bytes.size()) < end) bytes.resize(size_t(end), 0);
    std::copy(copied.begin(), copied.end(), bytes.begin() + destinationOffset);
    if (!destination.Store()) {
        ReportBlobError(kActionWriteBlob, mac::memFullErr);
        return;
    }
    SetOK(true);
}

void InsertInBlobCommand(CommandCall& call) {
    SetOK(false);
    const int64_t offset = GetLongParameter(call, 2);
    const int64_t count = GetLongParameter(call, 3);
    const uint8_t fill = HasArgument(call, 4) ? uint8_t(GetLongParameter(call, 4)) : 0;
    if (count < 1 || offset < 0) return;
    BlobArgument blob(call, 1);
    if (!blob.Named()) return;
    std::vector<uint8_t>& bytes = blob.Bytes();
    const int64_t size = int64_t(bytes.size());
    // The new size starts from whichever is larger, the BLOB or the offset, because a gap is
    // filled too: size 10, offset 15 and count 3 make 18 bytes.
    if (std::max(size, offset) + count > mac::kMaxBlockSize) {
        ReportBlobError(kActionWriteBlob, mac::memFullErr);
        return;
    }
    // A gap between the end and the offset takes the fill byte too.
    if (offset > size) bytes.resize(size_t(offset), fill);
    bytes.insert(bytes.begin() + offset, size_t(count), fill);
    if (!blob.Store()) {
        ReportBlobError(kActionWriteBlob, mac::memFullErr);
        return;
    }
    SetOK(true);
}

void DeleteFromBlobCommand(CommandCall& call) {
    SetOK(false);
    const int64_t offset = GetLongParameter(call, 2);
    int64_t count = GetLongParameter(call, 3);
    BlobArgument blob(call, 1);
    if (!blob.Named()) return;
    std::vector<uint8_t>& bytes = blob.Bytes();
    const int64_t size = int64_t(bytes.size());
    if (count < 1 || offset < 0 || offset > size) return;
    // Deleting past the end is cut to the tail: with size 10 and offset 8, a count of 5 removes
    // two bytes. An offset equal to the size removes nothing and still succeeds.
    count = std::min(count, size - offset);
    bytes.erase(bytes.begin() + offset, bytes.begin() + offset + count);
    if (!blob.Store()) {
        ReportBlobError(kActionWriteBlob, mac::memFullErr);
        return;
    }
    SetOK(true);
}

void BlobPropertiesCommand(CommandCall& call) {
    int32_t method = 0;
    int32_t uncompressed = 0;
    int32_t current = 0;
    {
        BlobArgument blob(call, 1);
        const std::vector<uint8_t>& bytes = blob.Bytes();
        // These are the answers for a BLOB that is not compressed: method 0 and both sizes the
        // same. A recognised header replaces the method and the uncompressed size.
        current = uncompressed = int32_t(bytes.size());
        BlobContainerHeader header;
        // The header is believed only on more than its own and one block's.
        if (bytes.size() > 28 && ReadBlobContainerHeader(bytes, header)) {
            uncompressed = int32_t(header.uncompressedSize);
            method = int32_t(header.codec);
        }
    }
    if (HasArgument(call, 2)) SetOutputArgumentToLong(call, 2, method);
    if (HasArgument(call, 3)) SetOutputArgumentToLong(call, 3, uncompressed);
    if (HasArgument(call, 4)) SetOutputArgumentToLong(call, 4, current);
}

namespace {

// One source for the whole process. While it is null, DocumentPath leaves a relative name as it
// is, to be resolved against the current folder.
DocumentFolderSource gDocumentFolder = nullptr;

inline constexpr uint32_t kBlobDocumentType = 0x424C4F42;    // 'BLOB'
inline constexpr uint32_t kApplicationCreator = 0x51373E36;  // 'Q7>6'
inline constexpr int16_t kNoSuchFile = -43;

// The document's path as the file layer takes it (UTF-8): a full path as
// it stands, a name in the default folder. Empty for an empty name or a
// path the layer refuses.
std::string DocumentPath(const CommandCall& call, int16_t& error) {
    // Room for a Pascal string: the length byte and up to 255 characters. It starts zeroed, so a
    // missing argument reads as an empty name.
    uint8_t name[256] = {};
    const LangValue* a = CommandArgument(call, 1);
    if (a) GetValueString255(*a, name);
    error = 0;
    if (name[0] == 0) {
        error = kNoSuchFile;
        return {};
    }
    VText text;
    text.FromPStringInCharSet(name, kCharSetMac);
    // Even four UTF-8 bytes for each of 255 characters, 1020 in all, fit here together with the
    // closing zero.
    char utf8[1024] = {};
    text.ToCString(utf8, int32_t(sizeof utf8), kCharSetUTF8);
    std::string path = utf8;
    if (path[0] != '/') {
        const std::string folder = gDocumentFolder ? gDocumentFolder() : std::string();
        // Joined with exactly one slash where the folder ends in none or one: "/data" and "/data/"
        // both give "/data/a" for the name "a".
        if (!folder.empty()) path = folder + (folder.back() == '/' ? "" : "/") + path;
    }
    if (!os::IsPathLengthValid(path.c_str())) {
        error = mac::bdNamErr;
        return {};
    }
    return path;
}

void ReportDocumentError(int16_t action, int16_t error) {
    SetLastToolboxError(uint16_t(error));
    ReportActionError(action, error);
}

// The whole content of the document; 0 or the error.
int16_t ReadDocument(const std::string& path, std::vector<uint8_t>& bytes) {
    int32_t fd = -1;
    // Reading asks no more than reading: a read-only document reads alike.
    if (const int32_t e = os::OpenFile(path.c_str(), os::FileAccess::kRead, os::FileSharing::kAll, false, &fd))
        return mac::ErrorFromErrno(e);
    int64_t size = 0;
    int32_t e = os::GetFileSize(fd, &size);
    // Checked before the buffer is sized, so a document larger than a block may be is refused
    // without allocating for it.
    if (e == 0 && size > mac::kMaxBlockSize) {
        os::CloseFile(fd);
        return mac::memFullErr;
    }
    if (e == 0) {
        bytes.resize(size_t(size));
        size_t done = 0;
        // An empty document needs no read and gives an empty buffer. A read that ends early, as
        // when the file shrinks meanwhile, counts as an I/O error, so no partial content is
        // returned.
        e = size > 0 ? os::ReadFileAt(fd, bytes.data(), bytes.size(), 0, &done) : 0;
        if (e == 0 && done != bytes.size()) e = EIO;
    }
    os::CloseFile(fd);
    return e == 0 ? int16_t(0) : mac::ErrorFromErrno(e);
}

// Writes the bytes as the document's whole content through a temporary
// file beside it, renamed over it once written and flushed: a failure at
// any step leaves the former document whole. 0 or the error.
int16_t WriteDocument(std::string path, std::span<const uint8_t> bytes) {
    os::PathInfo info;
    const bool exists = os::GetPathInfo(path.c_str(), &info) == 0;
    uint32_t type = kBlobDocumentType, creator = kApplicationCreator;
    if (exists) {
        if (info.kind != os::PathKind::kFile) return mac::ErrorFromErrno(EISDIR);
        // A rename depends on rights to the folder, not to the file, so without this test a
        // write-protected document could be replaced.
        if (!os::CanWrite(path.c_str())) return mac::permErr;
        // A link is followed: the document it names is the one replaced.
        char real[os::kPathMaxBytes + 1] = {};
        if (os::RealPath(path.c_str(), real, int32_t(sizeof real)) == 0) path = real;
        bool stored = false;
        uint32_t oldType = 0, oldCreator = 0;
        // The new file replaces the old one, so a stored type and creator are carried over;
        // otherwise the document would turn into a plain 'BLOB' one.
        if (mac::GetFileTypeAndCreator(path.c_str(), &oldType, &oldCreator, &stored) == 0 && stored) {
            type = oldType;
            creator = oldCreator;
        }
    }
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // The temporary file lies in the same folder, so the rename stays on one volume. "/a/notes" is
    // written as "/a/.notes.q7write".
    const std::string temporary = folder + "." + name + ".q7write";
    // The temporary path is nine bytes longer than the document's own, so a path that passed the
    // earlier check can still be too long here.
    if (!os::IsPathLengthValid(temporary.c_str())) return mac::bdNamErr;
    int32_t fd = -1;
    int32_t e = os::OpenFile(temporary.c_str(), os::FileAccess::kWrite, os::FileSharing::kDenyWrite, true, &fd);
    if (e == EEXIST) {
        // Left by a run that stopped midway: never the document itself.
        os::DeleteFile(temporary.c_str());
        e = os::OpenFile(temporary.c_str(), os::FileAccess::kWrite, os::FileSharing::kDenyWrite, true, &fd);
    }
    if (e != 0) return mac::ErrorFromErrno(e);
    bool written = false;
    mac::SetNewFileTypeAndCreator(fd, type, creator, &written);
    size_t done = 0;
    if (!bytes.empty()) e = os::WriteFileAt(fd, bytes.data(), bytes.size(), 0, &done);
    if (e == 0 && done != bytes.size()) e = ENOSPC;
    // Flushed before the rename; otherwise a crash could leave the document's name on a file whose
    // bytes never reached the disk.
    if (e == 0) e = os::SyncFile(fd);
    // The file is closed whatever happened before. Its error counts only when no earlier one is
    // held, so the first cause is the one reported.
    const int32_t closed = os::CloseFile(fd);
    if (e == 0) e = closed;
    if (e == 0) e = os::RenameFile(temporary.c_str(), path.c_str());
    if (e != 0) {
        os::DeleteFile(temporary.c_str());
        return mac::ErrorFromErrno(e);
    }
    return 0;
}

}  // namespace

void SetDocumentFolderSource(DocumentFolderSource source) { gDocumentFolder = source; }
DocumentFolderSource GetDocumentFolderSource() { return gDocumentFolder; }

void DocumentToBlobCommand(CommandCall& call) {
    SetOK(false);
    int16_t error = 0;
    const std::string path = DocumentPath(call, error);
    // The document is read in full before the BLOB argument is touched, so a failed read leaves
    // the BLOB unchanged.
    std::vector<uint8_t> bytes;
    if (error == 0) error = ReadDocument(path, bytes);
    if (error != 0) {
        ReportDocumentError(kActionReadDocument, error);
        return;
    }
    BlobArgument blob(call, 2);
    if (!blob.Named()) return;
    blob.Bytes() = std::move(bytes);
    if (!blob.Store()) {
        ReportDocumentError(kActionReadDocument, mac::memFullErr);
        return;
    }
    SetOK(true);
}

void BlobToDocumentCommand(CommandCall& call) {
    SetOK(false);
    int16_t error = 0;
    const std::string path = DocumentPath(call, error);
    if (error == 0) {
        BlobArgument blob(call, 2);
        error = WriteDocument(path, blob.Bytes());
    }
    if (error != 0) {
        ReportDocumentError(kActionWriteDocument, error);
        return;
    }
    SetOK(true);
}

std::span<const CommandBodyEntry> BlobCommandBodies() {
    // The table is static because the returned span only points at it. Numbers that share a body,
    // such as 548, 550 and 552, are told apart inside it by commandNumber.
    static constexpr CommandBodyEntry kBodies[] = {
        {532, VariableToBlobCommand},  {533, BlobToVariableCommand},  {548, WriteBlobNumberCommand},
        {549, ReadBlobNumberCommand},  {550, WriteBlobNumberCommand}, {551, ReadBlobNumberCommand},
        {552, WriteBlobNumberCommand}, {605, BlobSizeCommand},        {606, SetBlobSizeCommand},
        {525, DocumentToBlobCommand},  {526, BlobToDocumentCommand},  {536, BlobPropertiesCommand},
        {553, BlobToRealCommand},      {554, TextToBlobCommand},      {555, BlobToTextCommand},
        {558, CopyBlobCommand},        {559, InsertInBlobCommand},    {560, DeleteFromBlobCommand},
    };
    return kBodies;
}

}  // namespace lang
