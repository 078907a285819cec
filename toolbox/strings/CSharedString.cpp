// CSharedString storage: the character blocks and their size classes, the
// sharing rules (copy on write, locked blocks), construction, assignment,
// concatenation and substrings.
//
// Sharing: a string that takes another's text shares its block (count + 1)
// unless the block's count is negative (a locked block, or the shared empty
// block), in which case it copies the text. A block is written only when its
// count is 1 or -1. Every change allocates any new block before letting go of
// the old one, so a failed allocation leaves the string as it was.
//
// A string that could not be made (a constructor, a substring or a Concat
// whose block could not be had) points at a second static block, the failed
// empty block. It behaves as the shared empty block in every respect; only
// GetError tells it apart. Copies and moves of it point at it too; the first
// change that succeeds (or an assignment of another text) leaves it.
#include "toolbox/strings/CSharedString.h"

#include <cstring>

#include "toolbox/strings/CSharedStringInternal.h"

using shared_string::BlockHeader;
using shared_string::CapacityFor;
using shared_string::CopyUnits;
using shared_string::kMaxUnits;
using shared_string::NewBlockFor;
using shared_string::ReleaseChars;
using shared_string::UnitLength;

namespace {

// The shared empty block: lives for the whole program, is never counted or
// freed, and every string without text points at its one 0 unit.
struct EmptyBlock {
    BlockHeader header;
    char16_t zero;
};

EmptyBlock gSharedEmpty = {{-1, 0, 0}, 0};
// The failed empty block: the same, for strings that could not be made.
EmptyBlock gFailedEmpty = {{-1, 0, 0}, 0};

}  // namespace

static_assert(offsetof(EmptyBlock, zero) == sizeof(BlockHeader), "units follow the header directly");

static char16_t* EmptyChars() noexcept { return &gSharedEmpty.zero; }
static char16_t* FailedChars() noexcept { return &gFailedEmpty.zero; }

static BlockHeader* HeaderOf(char16_t* chars) noexcept {
    return reinterpret_cast<BlockHeader*>(reinterpret_cast<char*>(chars) - sizeof(BlockHeader));
}

char16_t* shared_string::NewBlockFor(int32_t n) noexcept {
    if (n <= 0) return EmptyChars();
    if (n > kMaxUnits) return nullptr;
    int32_t capacity = CapacityFor(n);
    int64_t bytes = int64_t(sizeof(BlockHeader)) + 2 * (int64_t(capacity) + 1);
    void* memory = mac::NewPtr(int32_t(bytes));
    if (!memory) return nullptr;
    auto* header = static_cast<BlockHeader*>(memory);
    header->count = 1;
    header->length = n;
    header->capacity = capacity;
    char16_t* chars = reinterpret_cast<char16_t*>(header + 1);
    chars[n] = 0;
    return chars;
}

void shared_string::ReleaseChars(char16_t* chars) noexcept {
    if (chars == EmptyChars() || chars == FailedChars()) return;
    BlockHeader* header = HeaderOf(chars);
    if (header->count <= 1)
        mac::DisposePtr(header);
    else
        --header->count;
}

// ---- block access -------------------------------------------------------------

BlockHeader* CSharedString::Header() const noexcept { return HeaderOf(fChars); }

bool CSharedString::IsSharedEmpty() const noexcept { return fChars == EmptyChars() || fChars == FailedChars(); }

bool CSharedString::IsFailed() const noexcept { return fChars == FailedChars(); }

void CSharedString::SetFailed() noexcept {
    ReleaseChars(fChars);
    fChars = FailedChars();
}

int16_t CSharedString::GetError() const noexcept { return IsFailed() ? mac::memFullErr : int16_t(mac::noErr); }

bool CSharedString::PointsInto(const void* p) const noexcept {
    if (!p || IsSharedEmpty()) return false;
    auto address = reinterpret_cast<uintptr_t>(p);
    auto first = reinterpret_cast<uintptr_t>(fChars);
    return address >= first && address <= first + 2 * uintptr_t(Header()->capacity);
}

int32_t CSharedString::GetLength() const noexcept { return Header()->length; }
int32_t CSharedString::GetCapacity() const noexcept { return Header()->capacity; }
int32_t CSharedString::GetShareCount() const noexcept { return Header()->count; }

void CSharedString::SetLength(int32_t n) noexcept {
    if (IsSharedEmpty()) return;  // its length is 0 and its one unit is 0 already
    Header()->length = n;
    fChars[n] = 0;
}

void CSharedString::Release() noexcept {
    ReleaseChars(fChars);
    fChars = EmptyChars();
}

void CSharedString::Share(const CSharedString& source) noexcept {
    BlockHeader* header = source.Header();
    if (source.IsFailed()) {
        fChars = FailedChars();
    } else if (header->count >= 0) {
        ++header->count;
        fChars = source.fChars;
    } else if (char16_t* copy = NewBlockFor(header->length)) {
        CopyUnits(copy, source.fChars, header->length);
        fChars = copy;
    } else {
        fChars = FailedChars();
    }
}

bool CSharedString::MakeUnique() noexcept {
    BlockHeader* header = Header();
    if (header->count <= 1) return true;
    char16_t* copy = NewBlockFor(header->length);
    if (!copy) return false;
    CopyUnits(copy, fChars, header->length);
    --header->count;
    fChars = copy;
    return true;
}

bool CSharedString::PrepareWrite(int32_t n) noexcept {
    BlockHeader* header = Header();
    if (n < 0) n = 0;
    if (header->count <= 1 && n <= header->capacity) {
        if (IsFailed()) fChars = EmptyChars();  // n is 0: the empty text is had
        return true;
    }
    char16_t* fresh = NewBlockFor(n);
    if (!fresh) return false;
    Release();
    fChars = fresh;
    return true;
}

// ---- construction ---------------------------------------------------------------

CSharedString::CSharedString() noexcept : fChars(EmptyChars()) {}

CSharedString::CSharedString(const CSharedString& source) noexcept : fChars(EmptyChars()) { Share(source); }

CSharedString::CSharedString(CSharedString&& source) noexcept : fChars(source.fChars) { source.fChars = EmptyChars(); }

CSharedString::CSharedString(const char16_t* text) noexcept : fChars(EmptyChars()) {
    if (!AssignCopy(UnitLength(text), text)) SetFailed();
}

CSharedString::CSharedString(const char16_t* text, int32_t count) noexcept : fChars(EmptyChars()) {
    if (text && count > 0 && !AssignCopy(count, text)) SetFailed();
}

CSharedString::CSharedString(char16_t c, int32_t repeat) noexcept : fChars(EmptyChars()) {
    if (repeat < 1) return;
    if (!PrepareWrite(repeat)) {
        SetFailed();
        return;
    }
    for (int32_t i = 0; i < repeat; ++i) fChars[i] = c;
    SetLength(repeat);
}

// AssignAnsiCString, told apart from an empty text when it fails.
CSharedString::CSharedString(const char* ansi) noexcept : fChars(EmptyChars()) {
    size_t n = ansi ? std::strlen(ansi) : 0;
    if (n > size_t(kMaxUnits) ||
        ConvertIn(reinterpret_cast<const uint8_t*>(ansi), int32_t(n), true, int32_t(n) + 20) < 0)
        SetFailed();
}

CSharedString::~CSharedString() { ReleaseChars(fChars); }

CSharedString& CSharedString::operator=(CSharedString&& source) noexcept {
    if (this != &source) {
        if (Header()->count < 0 && !IsSharedEmpty()) {
            // A locked block keeps its owner: the text is copied into it.
            Assign(source);
        } else {
            Release();
            fChars = source.fChars;
            source.fChars = EmptyChars();
        }
    }
    return *this;
}

// ---- assignment and block control -------------------------------------------------

CSharedString& CSharedString::Assign(const CSharedString& source) noexcept {
    if (fChars == source.fChars) return *this;
    BlockHeader* mine = Header();
    BlockHeader* theirs = source.Header();
    const bool locked = mine->count < 0 && !IsSharedEmpty();
    if (source.IsFailed() && !locked) {
        // A failed string's copy is failed; a locked block stays its owner's
        // and only takes the empty text.
        SetFailed();
        return *this;
    }
    if (locked || theirs->count < 0) {
        AssignCopy(theirs->length, source.fChars);
        return *this;
    }
    Release();
    ++theirs->count;
    fChars = source.fChars;
    return *this;
}

CSharedString& CSharedString::AssignText(const char16_t* text) noexcept {
    AssignCopy(UnitLength(text), text);
    return *this;
}

bool CSharedString::AssignCopy(int32_t count, const char16_t* units) noexcept {
    if (count < 0 || !units) count = 0;
    if (count > 0 && PointsInto(units)) {
        // The units are part of this string's own text.
        CSharedString copy(units, count);
        if (copy.GetLength() != count) return false;
        return AssignCopy(count, copy.fChars);
    }
    if (!PrepareWrite(count)) return false;
    if (IsSharedEmpty()) return true;
    CopyUnits(fChars, units, count);
    SetLength(count);
    return true;
}

CSharedString& CSharedString::AssignChar(char16_t c) noexcept {
    AssignCopy(1, &c);
    return *this;
}

void CSharedString::Empty() noexcept {
    if (IsFailed()) fChars = EmptyChars();
    if (GetLength() == 0) return;
    if (Header()->count < 0)
        SetLength(0);  // a locked block stays with its owner
    else
        Release();
}

char16_t* CSharedString::GetBuffer(int32_t minCapacity) noexcept {
    BlockHeader* header = Header();
    if (header->count < 2 && minCapacity <= header->capacity) {
        if (IsFailed()) fChars = EmptyChars();  // the empty text's buffer is had
        return fChars;
    }
    int32_t length = header->length;
    char16_t* fresh = NewBlockFor(minCapacity > length ? minCapacity : length);
    if (!fresh) return nullptr;  // never a pointer into a block others share
    if (fresh != EmptyChars()) {
        CopyUnits(fresh, fChars, length);
        HeaderOf(fresh)->length = length;
        fresh[length] = 0;
    }
    Release();
    fChars = fresh;
    return fChars;
}

char16_t* CSharedString::GetBufferSetLength(int32_t n) noexcept {
    if (n < 0) n = 0;
    char16_t* chars = GetBuffer(n);
    if (!chars) return nullptr;
    SetLength(n);
    return chars;
}

void CSharedString::FreeExtra() noexcept {
    BlockHeader* header = Header();
    int32_t length = header->length;
    if (length == header->capacity) return;
    char16_t* fresh = NewBlockFor(length);
    if (!fresh) return;
    CopyUnits(fresh, fChars, length);
    Release();
    fChars = fresh;
}

char16_t* CSharedString::LockText() noexcept {
    if (!GetBuffer(0)) return nullptr;
    if (!IsSharedEmpty()) Header()->count = -1;
    return fChars;
}

char16_t* CSharedString::UnlockText() noexcept {
    if (!IsSharedEmpty()) Header()->count = 1;
    return fChars;
}

char16_t* CSharedString::SetAt(int32_t index, char16_t c) noexcept {
    if (!MakeUnique()) return nullptr;
    fChars[index] = c;
    return fChars;
}

// ---- concatenation ---------------------------------------------------------------

// Makes this string a new block holding units1 then units2; the old block is
// released afterwards, so either source may lie in it.
bool CSharedString::ConcatCopy(int32_t count1, const char16_t* units1, int32_t count2,
                               const char16_t* units2) noexcept {
    int64_t total = int64_t(count1) + count2;
    if (total > kMaxUnits) return false;
    char16_t* fresh = NewBlockFor(int32_t(total));
    if (!fresh) return false;
    if (fresh != EmptyChars()) {
        CopyUnits(fresh, units1, count1);
        CopyUnits(fresh + count1, units2, count2);
    }
    Release();
    fChars = fresh;
    return true;
}

bool CSharedString::ConcatInPlace(int32_t count, const char16_t* units) noexcept {
    if (count <= 0) return true;
    BlockHeader* header = Header();
    int32_t length = header->length;
    if (header->count > 1 || int64_t(length) + count > header->capacity)
        return ConcatCopy(length, fChars, count, units);
    // The units cannot overlap the space behind the text: a text taken from
    // this block ends at or before the terminator.
    CopyUnits(fChars + length, units, count);
    SetLength(length + count);
    return true;
}

CSharedString& CSharedString::Append(const CSharedString& other) noexcept {
    ConcatInPlace(other.GetLength(), other.fChars);
    return *this;
}

CSharedString& CSharedString::Append(const char16_t* text) noexcept {
    ConcatInPlace(UnitLength(text), text);
    return *this;
}

CSharedString& CSharedString::Append(const char* ansi) noexcept {
    CSharedString converted(ansi);
    return Append(converted);
}

CSharedString& CSharedString::AppendChar(char16_t c) noexcept {
    ConcatInPlace(1, &c);
    return *this;
}

CSharedString Concat(const CSharedString& a, const CSharedString& b) noexcept {
    CSharedString result;
    if (a.GetLength() + int64_t(b.GetLength()) > 0 &&
        !result.ConcatCopy(a.GetLength(), a.fChars, b.GetLength(), b.fChars))
        result.SetFailed();
    return result;
}

CSharedString Concat(const CSharedString& a, const char16_t* b) noexcept {
    CSharedString result;
    int32_t n = UnitLength(b);
    if (a.GetLength() + int64_t(n) > 0 && !result.ConcatCopy(a.GetLength(), a.fChars, n, b)) result.SetFailed();
    return result;
}

CSharedString Concat(const char16_t* a, const CSharedString& b) noexcept {
    CSharedString result;
    int32_t n = UnitLength(a);
    if (n + int64_t(b.GetLength()) > 0 && !result.ConcatCopy(n, a, b.GetLength(), b.fChars)) result.SetFailed();
    return result;
}

CSharedString Concat(const CSharedString& a, char16_t b) noexcept {
    CSharedString result;
    if (!result.ConcatCopy(a.GetLength(), a.fChars, 1, &b)) result.SetFailed();
    return result;
}

CSharedString Concat(char16_t a, const CSharedString& b) noexcept {
    CSharedString result;
    if (!result.ConcatCopy(1, &a, b.GetLength(), b.fChars)) result.SetFailed();
    return result;
}

CSharedString operator+(const CSharedString& a, const CSharedString& b) noexcept { return Concat(a, b); }
CSharedString operator+(const CSharedString& a, const char16_t* b) noexcept { return Concat(a, b); }
CSharedString operator+(const char16_t* a, const CSharedString& b) noexcept { return Concat(a, b); }
CSharedString operator+(const CSharedString& a, char16_t b) noexcept { return Concat(a, b); }
CSharedString operator+(char16_t a, const CSharedString& b) noexcept { return Concat(a, b); }

// ---- substrings -------------------------------------------------------------------

void CSharedString::AllocCopy(CSharedString& result, int32_t count, int32_t start, int32_t extra) const noexcept {
    result.Release();
    int64_t total = int64_t(count) + extra;
    if (total <= 0) return;
    char16_t* fresh = total > kMaxUnits ? nullptr : NewBlockFor(int32_t(total));
    if (!fresh) {
        result.SetFailed();
        return;
    }
    CopyUnits(fresh, fChars + start, count);
    result.fChars = fresh;
}

CSharedString CSharedString::Left(int32_t count) const noexcept {
    if (count < 0) count = 0;
    if (count >= GetLength()) return *this;
    CSharedString result;
    AllocCopy(result, count, 0, 0);
    return result;
}

CSharedString CSharedString::Right(int32_t count) const noexcept {
    if (count < 0) count = 0;
    int32_t length = GetLength();
    if (count >= length) return *this;
    CSharedString result;
    AllocCopy(result, count, length - count, 0);
    return result;
}

CSharedString CSharedString::Mid(int32_t first, int32_t count) const noexcept {
    int32_t length = GetLength();
    if (first < 0) first = 0;
    if (count < 0) count = 0;
    if (int64_t(first) + count > length) count = length - first;
    if (first > length) count = 0;
    if (first == 0 && count == length) return *this;
    CSharedString result;
    AllocCopy(result, count, first, 0);
    return result;
}

CSharedString CSharedString::MidFrom(int32_t first) const noexcept {
    if (first < 0) first = 0;
    return Mid(first, GetLength() - first);
}

CSharedString CSharedString::SpanIncluding(const char16_t* set) const noexcept {
    shared_string::UnitSet members(set);
    int32_t n = 0;
    while (fChars[n] && members.Contains(fChars[n])) ++n;
    return Left(n);
}
