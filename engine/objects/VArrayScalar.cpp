// Shared helpers of the typed arrays: comparison codes, display formats,
// real truncation and the stream transfer of element blocks.
#include "engine/objects/VArrayScalar.h"

#include <cmath>
#include <memory>
#include <new>

#include "toolbox/streams/StreamErrors.h"
#include "toolbox/streams/VStream.h"
#include "toolbox/strings/VString.h"

// These helpers turn three-way answers into the relation a search asked for, apply display
// formats, narrow reals, and move an array's element block to and from a stream. Saving writes an
// optional kind, the count and then the units in one call; loading starts at the count, so a kind
// must already have been read. A load fills a side buffer and touches the array only after the
// stream has delivered everything.
bool MatchesComparison(int32_t c, int32_t comparison) {
    // Must come before the switch: the unordered code is 2 and would pass both c >= 0 and c > 0.
    if (c == kCompareUnordered) return false;
    switch (comparison) {
        case -2: return c >= 0;
        case -1: return c > 0;
        case 0: return c == 0;
        case 1: return c < 0;
        case 2: return c <= 0;
        default: return false;
    }
}

void ApplyDisplayFormat(VString& dest, const VValue* format, bool numberFormat) {
    // The kind check has to precede the cast to VString; without a usable format dest keeps its
    // text.
    if (!format || format->GetValueKind() != kValueKindString) return;
    const VString& text = static_cast<const VString&>(*format);
    if (text.IsEmpty()) return;
    if (numberFormat)
        dest.FormatAsNumber(text);
    else
        dest.FormatAsText(text);
}

int32_t FailStream(VStream& stream, int16_t error) { return stream.GetError() != 0 ? stream.GetError() : error; }

int32_t TruncateReal(double value) {
    // A NaN fails both range tests below and would reach the cast, which is undefined for it.
    if (std::isnan(value)) return 0;
    const double t = std::trunc(value);
    if (t >= 2147483647.0) return INT32_MAX;
    if (t <= -2147483648.0) return INT32_MIN;
    return int32_t(t);
}

namespace {

int16_t PutUnits(VStream& stream, const uint8_t* data, int32_t unitSize, int32_t units) {
    switch (unitSize) {
        case 2: return stream.PutWords(reinterpret_cast<const uint16_t*>(data), units);
        case 4: return stream.PutLongs(reinterpret_cast<const uint32_t*>(data), units);
        case 8: return stream.PutReals(reinterpret_cast<const double*>(data), units);
        // Other sizes pass units on as the count of raw bytes, which fits a unit of one byte.
        default: return stream.PutData(data, units);
    }
}

int16_t GetUnits(VStream& stream, uint8_t* data, int32_t unitSize, int32_t units) {
    int32_t n = units;
    switch (unitSize) {
        case 2: return stream.GetWords(reinterpret_cast<uint16_t*>(data), &n);
        case 4: return stream.GetLongs(reinterpret_cast<uint32_t*>(data), &n);
        case 8: return stream.GetReals(reinterpret_cast<double*>(data), &n);
        default: return stream.GetData(data, &n);
    }
}

}  // namespace

int32_t VArrayValue::SaveBlockToStream(VStream& stream, int32_t tag, int32_t unitSize, int64_t (*unitsFor)(int64_t)) {
    if (tag == kTagVVAL) stream.PutLong(GetValueKind());
    stream.PutLong(fCount);
    const int64_t units = unitsFor(fCount);
    if (fCount > 0 && units > 0 && stream.GetError() == 0) {
        // Locked so that data stays valid while the stream reads from it.
        mac::HLock(fBlock);
        if (const uint8_t* data = BlockData()) PutUnits(stream, data + fHeaderBytes, unitSize, int32_t(units));
        mac::HUnlock(fBlock);
    }
    return stream.GetError();
}

int32_t VArrayValue::LoadBlockFromStream(VStream& stream, int32_t unitSize, int64_t (*unitsFor)(int64_t)) {
    const int32_t count = stream.GetLong();
    if (stream.GetError() != 0) return stream.GetError();
    if (count < 0) {
        return FailStream(stream, kStreamErrDamaged);
    }
    // The products are 64-bit so that a large count from the stream does not wrap before the size
    // test. That test also stands ahead of the cast of units to 32 bits.
    const int64_t units = unitsFor(count);
    const int64_t bytes = units * unitSize;
    if (BlockSizeFor(CapacityFor(count)) < 0 || bytes > mac::kMaxBlockSize ||
        !stream.IsCountAvailable(int32_t(units), unitSize)) {
        return FailStream(stream, kStreamErrEndOfData);
    }
    // Read everything first so that a short or failing stream changes nothing.
    std::unique_ptr<uint8_t[]> buffer;
    if (bytes > 0) {
        buffer.reset(new (std::nothrow) uint8_t[size_t(bytes)]);
        if (!buffer) {
            return FailStream(stream, kStreamErrMemory);
        }
        GetUnits(stream, buffer.get(), unitSize, int32_t(units));
        if (stream.GetError() != 0) return stream.GetError();
    }
    SetCount(count, false);
    // SetCount returns nothing and can refuse, so the count shows whether it took effect.
    if (fCount != count) return mac::MemError();
    if (bytes > 0) std::memcpy(BlockData() + fHeaderBytes, buffer.get(), size_t(bytes));
    return stream.GetError();
}
