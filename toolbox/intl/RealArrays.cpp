// Real data between doubles and extended reals. Every allocation can move
// unlocked blocks, so handle data is fetched afresh after each one and rows
// are copied in and out rather than addressed across calls.
#include "toolbox/intl/RealArrays.h"

#include <cstring>

#include "platform/toolbox/ByteOrder.h"
#include "platform/toolbox/HandleLock.h"
#include "toolbox/intl/EngineDataHooks.h"
#include "toolbox/streams/ExtendedReal.h"

namespace {

// Converts reals between 8-byte doubles and 10-byte extended reals in flat array handles,
// two-dimensional arrays and query lines. All conversions end in the two element helpers, which go
// through local buffers, so source and destination may be unaligned or overlap. For
// two-dimensional arrays, Extended2DRealArray builds a separate extended copy and
// Restore2DRealArray later writes such a copy back and frees it. Query lines are converted in
// place, and only where the open structure has their table and field.
void ExtendedToDoubleAt(const uint8_t* ext, uint8_t* dst) {
    uint8_t in[kExtendedSize];
    std::memcpy(in, ext, sizeof in);
    double d;
    Extended80ToDouble(in, &d);
    std::memcpy(dst, &d, sizeof d);
}

// Writes two bytes more than it reads. In place, as ConvertQueryLines uses it, the bytes after the
// double must therefore be free to overwrite.
void DoubleToExtendedAt(const uint8_t* src, uint8_t* ext) {
    double d;
    std::memcpy(&d, src, sizeof d);
    uint8_t out[kExtendedSize];
    DoubleToExtended80(&d, out);
    std::memcpy(ext, out, sizeof out);
}

// The element count is taken in full: a handle larger than a 16-bit count
// would allow is converted entirely rather than cut short.
int16_t ConvertRealHandle(Handle* h, bool toExtended) {
    if (!h || *h == 0) return mac::noErr;
    if (!mac::IsValidHandle(*h)) return mac::nilHandleErr;
    const int32_t inSize = toExtended ? kDoubleSize : kExtendedSize;
    const int32_t outSize = toExtended ? kExtendedSize : kDoubleSize;
    // Integer division ignores trailing bytes that do not fill an element.
    const int32_t n = mac::GetHandleSize(*h) / inSize;
    // Checked by division before n * outSize is formed, so the product cannot overflow. Growth
    // matters here: 3 doubles in 24 bytes become 30 bytes.
    if (n > mac::kMaxBlockSize / outSize) return mac::memFullErr;
    Handle converted = mac::NewHandle(n * outSize);
    // Falls back to memFullErr so that a failed allocation is not answered as success when
    // MemError holds no error.
    if (!converted) return mac::MemError() != mac::noErr ? mac::MemError() : mac::memFullErr;
    const uint8_t* src = mac::HandleData(*h);
    uint8_t* dst = mac::HandleData(converted);
    for (int32_t i = 0; i < n; ++i) {
        if (toExtended)
            DoubleToExtendedAt(src + i * kDoubleSize, dst + i * kExtendedSize);
        else
            ExtendedToDoubleAt(src + i * kExtendedSize, dst + i * kDoubleSize);
    }
    *h = converted;
    return mac::noErr;
}

int32_t RowCount(Handle h) { return mac::GetHandleSize(h) / kArrayValueRecordSize; }

// Rows travel by value: a changed row takes effect only once WriteRow stores it back.
ArrayValueRecord ReadRow(Handle h, int32_t row) {
    ArrayValueRecord r;
    std::memcpy(&r, mac::HandleData(h) + row * kArrayValueRecordSize, sizeof r);
    return r;
}

void WriteRow(Handle h, int32_t row, const ArrayValueRecord& r) {
    std::memcpy(mac::HandleData(h) + row * kArrayValueRecordSize, &r, sizeof r);
}

}  // namespace

int16_t ExtendedRealsFromDoubles(Handle* h) { return ConvertRealHandle(h, true); }
int16_t DoublesFromExtendedReals(Handle* h) { return ConvertRealHandle(h, false); }

void CopyExtendedRealsIntoDoubles(Handle source, Handle target) {
    if (!mac::IsValidHandle(source) || !mac::IsValidHandle(target)) return;
    const int32_t n = mac::GetHandleSize(source) / kExtendedSize;
    if (source == target) {
        // In place: each double lands below the extended real it comes from,
        // so converting forward never overwrites an element not yet read.
        uint8_t* data = mac::HandleData(source);
        // Element 1 is read from bytes 10 to 19 and written to bytes 8 to 15; the next one still
        // starts untouched at byte 20.
        for (int32_t i = 0; i < n; ++i) ExtendedToDoubleAt(data + i * kExtendedSize, data + i * kDoubleSize);
        // Shrinking must follow the loop, since cutting the handle first would drop extended reals
        // not yet converted.
        mac::SetHandleSize(target, n * kDoubleSize);
        return;
    }
    if (mac::GetHandleSize(target) / kDoubleSize != n) {
        mac::SetHandleSize(target, n * kDoubleSize);
        if (mac::MemError() != mac::noErr) return;
    }
    // Locked only after the resize, because a locked block cannot move to grow.
    mac::HandleLock sourceLock(source);
    mac::HandleLock targetLock(target);
    const uint8_t* src = sourceLock.Data();
    uint8_t* dst = targetLock.Data();
    for (int32_t i = 0; i < n; ++i) ExtendedToDoubleAt(src + i * kExtendedSize, dst + i * kDoubleSize);
}

int16_t Extended2DRealArray(Handle* h) {
    if (!h || !mac::IsValidHandle(*h)) return mac::noErr;
    const int32_t rows = RowCount(*h);
    if (rows < 1 || ReadRow(*h, 0).type != kRealArrayType) return mac::noErr;

    // Same size as the original, since only the element handles differ between the two arrays;
    // their contents are what grows.
    Handle converted = mac::NewHandleClear(mac::GetHandleSize(*h));
    if (!converted) return mac::MemError() != mac::noErr ? mac::MemError() : mac::memFullErr;
    int16_t error = mac::noErr;
    int32_t done = 0;
    for (; done < rows; ++done) {
        ArrayValueRecord row = ReadRow(*h, done);
        // The conversion replaces this local handle only, so the caller's row keeps its doubles.
        Handle elements = row.elements;
        error = ExtendedRealsFromDoubles(&elements);
        // After an error the local still names the caller's handle. Storing 0 keeps the new array
        // from referring to it.
        row.elements = error == mac::noErr ? elements : 0;
        WriteRow(converted, done, row);
        if (error != mac::noErr) break;
    }
    if (error == mac::noErr) {
        *h = converted;
        return mac::noErr;
    }
    // The loop broke before counting the failed row, so done covers just the rows whose handles
    // were made here.
    for (int32_t r = 0; r < done; ++r) {
        // A row with no elements shares the caller's null handle: nothing of ours.
        Handle elements = ReadRow(converted, r).elements;
        if (elements) mac::DisposeHandle(elements);
    }
    mac::DisposeHandle(converted);
    return error;
}

// Works in three steps: free the target's surplus rows, resize the row handle, then convert and
// release source row by row. After an error the remaining rows are no longer converted, but their
// source elements are still disposed of. An invalid source, or one that is the target itself, is
// left alone.
void Restore2DRealArray(Handle source, Handle target) {
    if (source == target || !mac::IsValidHandle(source)) return;
    const int32_t sourceRows = RowCount(source);
    const bool haveTarget = mac::IsValidHandle(target);
    const int32_t targetRows = haveTarget ? RowCount(target) : 0;

    // Must come before the resize: shrinking cuts these rows off, and their element handles would
    // be lost with them.
    for (int32_t r = sourceRows; r < targetRows; ++r) {
        ArrayValueRecord row = ReadRow(target, r);
        if (row.elements) mac::DisposeHandle(row.elements);
        row.elements = 0;
        WriteRow(target, r, row);
    }

    // Starts as an error so that without a valid target the row loop only releases the source.
    OSErr error = mac::nilHandleErr;
    if (haveTarget) {
        const int32_t oldSize = mac::GetHandleSize(target);
        const int32_t newSize = mac::GetHandleSize(source);
        mac::SetHandleSize(target, newSize);
        error = mac::MemError();
        // Rows added here must never hold stray element handles, even when a
        // later row fails.
        if (error == mac::noErr && newSize > oldSize)
            std::memset(mac::HandleData(target) + oldSize, 0, size_t(newSize - oldSize));
    }

    for (int32_t r = 0; r < sourceRows; ++r) {
        const ArrayValueRecord from = ReadRow(source, r);
        Handle kept = 0;  // the target row's handle, never to be disposed
        if (error == mac::noErr) {
            ArrayValueRecord to = ReadRow(target, r);
            // An added row starts with an empty handle that the copy below enlarges, and takes
            // type and current from source. An existing row keeps its own type, current and
            // element handle.
            if (r >= targetRows) {
                to.elements = mac::NewHandle(0);
                if (!to.elements) error = mac::memFullErr;
                to.current = from.current;
                to.type = from.type;
            }
            if (to.elements) CopyExtendedRealsIntoDoubles(from.elements, to.elements);
            // count is elements - 1; an empty array must not claim 2^32 - 1.
            const int32_t elements = to.elements ? mac::GetHandleSize(to.elements) / kDoubleSize : 0;
            // Derived from the handle's actual size, which still holds if the copy could not
            // resize it: 40 bytes are 5 doubles, so count is 4.
            to.count = elements > 0 ? uint32_t(elements - 1) : 0;
            WriteRow(target, r, to);
            kept = to.elements;
        } else if (haveTarget && r < RowCount(target)) {
            kept = ReadRow(target, r).elements;
        }
        // Source and target rows may share one element handle, which was then converted in place
        // and now belongs to the target.
        if (from.elements && from.elements != kept) mac::DisposeHandle(from.elements);
    }
    mac::DisposeHandle(source);
}

namespace {

// The table is checked before its field count is asked for. Any negative field passes once the
// table exists, while field 0 fails.
bool LineExists(int16_t field, int16_t table, int16_t defaultTable) {
    if (table == 0) table = defaultTable;
    if (table < 1 || table > StructureTableCount()) return false;
    return field < 0 || (field >= 1 && field <= StructureFieldCount(table));
}

int16_t LoadI16(const uint8_t* p) { return int16_t(mac::LoadLE16(p)); }

}  // namespace

// Unlike ConvertQueryLines, expects field and table already in memory byte order and changes
// nothing but real values.
void QueryLineRealsToDoubles(uint8_t* lines, int16_t count, int16_t defaultTable) {
    if (!lines) return;
    for (int32_t i = 0; i < count; ++i) {
        uint8_t* line = lines + i * kQueryLineSize;
        if (!LineExists(LoadI16(line + offsetof(QueryLineLayout, field)), LoadI16(line + offsetof(QueryLineLayout, table)),
                        defaultTable))
            continue;
        uint8_t* value = line + offsetof(QueryLineLayout, value);
        // Reads ten bytes and writes eight at the same address; the last two keep their old
        // content.
        if (line[offsetof(QueryLineLayout, valueType)] == kQueryReal) ExtendedToDoubleAt(value, value);
    }
}

void ConvertQueryLines(uint8_t* lines, int16_t count, int16_t defaultTable, bool fromStored) {
    if (!lines) return;
    for (int32_t i = 0; i < count; ++i) {
        uint8_t* line = lines + i * kQueryLineSize;
        uint8_t* numbers = line + offsetof(QueryLineLayout, field);  // field, then table
        // LineExists needs memory byte order, so the two words are swapped before the check when
        // loading, and after it when storing.
        if (fromStored) mac::SwapU16Array(numbers, 2);
        if (LineExists(LoadI16(line + offsetof(QueryLineLayout, field)), LoadI16(line + offsetof(QueryLineLayout, table)),
                       defaultTable)) {
            uint8_t* value = line + offsetof(QueryLineLayout, value);
            // The type is a single byte and reads the same in both forms. Types not listed keep
            // their value bytes.
            switch (line[offsetof(QueryLineLayout, valueType)]) {
                case kQueryReal:
                    if (fromStored)
                        ExtendedToDoubleAt(value, value);
                    else
                        DoubleToExtendedAt(value, value);
                    break;
                // A date is three 16-bit words, each swapped separately.
                case kQueryDate: mac::SwapU16Array(value, 3); break;
                case kQueryBoolean:
                case kQueryInteger: mac::SwapU16Array(value, 1); break;
                case kQueryLongInteger:
                case kQueryTime: mac::SwapU32Array(value, 1); break;
                default: break;
            }
        }
        if (!fromStored) mac::SwapU16Array(numbers, 2);
    }
}
