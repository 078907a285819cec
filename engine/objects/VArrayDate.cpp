// The date language array.
#include "engine/objects/VArrayDate.h"

#include "toolbox/strings/VString.h"

// Orders dates and moves them between the array's record slots and other values. CompareDates is
// the single ordering rule: element comparison, slot comparison and searching all end in it.
// Setters funnel into FromDate, and the stream form treats the records as a run of 16-bit units.
int32_t CompareDates(const VDateRecord& a, const VDateRecord& b) {
    if (a.year != b.year) return a.year < b.year ? -1 : 1;
    // Later fields matter only when the earlier ones are equal: 31 December 1999 precedes 1
    // January 2000 on the year alone.
    if (a.month != b.month) return a.month < b.month ? -1 : 1;
    if (a.day != b.day) return a.day < b.day ? -1 : 1;
    return 0;
}

namespace {
// Ten dates are 30 units; with the unit size of 2 passed by the stream methods, that makes 60
// bytes.
int64_t ThreeWordsEach(int64_t count) { return count * 3; }
}  // namespace

VArrayDate::VArrayDate(int32_t count) { SetCount(count, false); }

VArrayDate::VArrayDate(const VArrayDate& source) : VArrayScalarOf() { CopyStorage(source); }

VArrayDate& VArrayDate::operator=(const VArrayDate& source) {
    CopyStorage(source);
    return *this;
}

VValue* VArrayDate::Clone() const {
    VArrayDate* copy = new VArrayDate(*this);
    // A failed storage copy shows as a different count; null is answered in that case.
    if (copy && copy->GetCount() != GetCount()) {
        delete copy;
        copy = nullptr;
    }
    return copy;
}

void VArrayDate::GetValue(VValue& target, int32_t index) const {
    const VDateRecord d = Load(index);
    target.FromDate(&d, -1);
}

void VArrayDate::GetText(VString& out, const VValue* format, int32_t index) const {
    const VDateRecord d = Load(index);
    // The date is first written to out in its default form, then the display format is applied to
    // that text.
    out.FromDate(&d, -1);
    ApplyDisplayFormat(out, format, false);
}

void VArrayDate::FromDate(const VDateRecord* d, int32_t index) {
    // A null date leaves the element as it was.
    if (d) Store(*d, index);
}

void VArrayDate::FromValueSameKind(const VValue& source, int32_t index) {
    const VDateRecord d = source.GetDate(-1);
    FromDate(&d, index);
}

void VArrayDate::FromValueOrNull(const VValue& source, int32_t index) { FromValueSameKind(source, index); }

int32_t VArrayDate::CompareTo(const VValue& other, bool, int32_t index) const {
    return CompareDates(Load(index), other.GetDate(-1));
}

int32_t VArrayDate::CompareElements(const void* a, const void* b) const {
    VDateRecord x;
    VDateRecord y;
    // The slots arrive as untyped addresses; copying into local records avoids relying on their
    // alignment.
    std::memcpy(&x, a, sizeof x);
    std::memcpy(&y, b, sizeof y);
    return CompareDates(x, y);
}

int32_t VArrayDate::FindElement(const VValue& value, int32_t start, bool forward, int32_t comparison) const {
    const VDateRecord d = value.GetDate(-1);
    return FindValue(&d, start, forward, comparison);
}

int32_t VArrayDate::FindValue(const VDateRecord* value, int32_t start, bool forward, int32_t comparison) const {
    // Without a date to look for the answer is the same -1 that Boolean searches give for not
    // found.
    if (!value) return -1;
    return FindScalar(*value, start, forward, comparison, CompareDates);
}

int32_t VArrayDate::SaveToStream(VStream& stream, int32_t tag) {
    return SaveBlockToStream(stream, tag, 2, ThreeWordsEach);
}

int32_t VArrayDate::LoadFromStream(VStream& stream, int32_t) { return LoadBlockFromStream(stream, 2, ThreeWordsEach); }
