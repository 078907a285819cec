// The UTF-16 strings: appending with conversion from the 8-bit sets and
// UTF-8, range editing and searching shared by every UTF-16 storage, then
// the fixed storage over a caller's buffer and the growable one in a
// handle.
#include "toolbox/strings/VUniString.h"

#include <cstring>

#include "toolbox/intl/VIntlCodecs.h"
#include "toolbox/strings/VStringInternal.h"
#include "toolbox/strings/VStringIntl.h"
#include "toolbox/system/memory/VMemoryMgr.h"

using vstring_detail::BufferLock;
using vstring_detail::Scratch;
using vstring_detail::UnitsBeforeNul;
using vstring_detail::UniView;

namespace {

// True when [p, p + count) lies in the string's buffer (text and NUL).
bool InOwnBuffer(const VString& s, const void* p) {
    const auto* start = static_cast<const uint16_t*>(s.LockBuffer());
    s.UnlockBuffer();
    const auto* q = static_cast<const uint16_t*>(p);
    return q >= start && q <= start + s.GetLength();
}

}  // namespace

// ---- VUniString ----

void VUniString::NulTerminate() {
    BufferLock lock(*this);
    lock.MutableUnits()[GetLength()] = 0;
}

void VUniString::AppendUnits(const uint16_t* units, int32_t count) {
    int32_t length = GetLength();
    int32_t room = fCapacity - length;
    if (count > room) count = room;
    if (count <= 0 || !units) return;
    if (InOwnBuffer(*this, units)) {
        // Our buffer may move while it grows: append from a copy.
        Scratch<uint16_t, 256> copy{size_t(count)};
        if (!copy.Get()) return;
        std::memcpy(copy.Get(), units, size_t(count) * 2);
        AppendUnits(copy.Get(), count);
        return;
    }
    if (!SetLength(length + count)) return;
    BufferLock lock(*this);
    if (count == 1) {
        lock.MutableUnits()[length] = units[0];
    } else {
        std::memmove(lock.MutableUnits() + length, units, size_t(count) * 2);
    }
}

void VUniString::AppendBytes(const uint8_t* bytes, int32_t count, int32_t charset, VIntlMgr* intl) {
    if (!bytes || count <= 0) return;
    Scratch<uint16_t, 492> units(size_t(count) + 20);
    if (!units.Get()) return;
    const uint8_t* src = bytes;
    uint16_t* out = units.Get();
    uint16_t* end = out + count + 20;
    if (charset == kCharSetMac) {
        StringMacToUni(intl, &src, &out, end, uint32_t(count));
    } else {
        StringWinToUni(intl, &src, &out, end, uint32_t(count));
    }
    AppendUnits(units.Get(), int32_t(out - units.Get()));
}

void VUniString::SetFromUniChars(const uint16_t* units, int32_t start, int32_t count, VIntlMgr*) {
    if (units && count > 0 && InOwnBuffer(*this, units + start)) {
        VText copy;
        copy.SetFromUniChars(units, start, count, nullptr);
        if (copy.GetLength() != count) return;
        SetEmpty(false);
        BufferLock lock(copy);
        AppendUnits(lock.Units(), count);
        return;
    }
    SetEmpty(false);
    if (units) AppendUnits(units + start, count);
}

void VUniString::SetFromChars(const char* text, int32_t start, int32_t count, int32_t charset, VIntlMgr* intl) {
    if (charset == kCharSetNative) charset = kCharSetUnicode;
    if (!text || count < 0) return;
    if (charset != kCharSetMac && charset != kCharSetAnsi && charset != kCharSetUTF8) return;
    const auto* bytes = reinterpret_cast<const uint8_t*>(text) + start;
    Scratch<uint16_t, 246> units(size_t(count) + 20);
    if (!units.Get()) return;
    uint16_t* out = units.Get();
    int32_t produced = 0;
    if (charset == kCharSetUTF8) {
        uint32_t consumed = 0, made = 0;
        ConvertUTF8ToUTF16(bytes, uint32_t(count), &consumed, out, uint32_t(count) + 20, &made);
        produced = int32_t(made);
    } else {
        VIntlMgr* m = intl;
        const uint8_t* src = bytes;
        if (charset == kCharSetMac) {
            StringMacToUni(m, &src, &out, out + count + 20, uint32_t(count));
        } else {
            StringWinToUni(m, &src, &out, out + count + 20, uint32_t(count));
        }
        produced = int32_t(out - units.Get());
    }
    SetNull(false, -1);
    SetEmpty(false);
    AppendUnits(units.Get(), produced);
}

void VUniString::AppendUniCString(const uint16_t* text) {
    if (text) AppendUnits(text, int32_t(UnitsBeforeNul(text)));
}

void VUniString::AppendUniPString(const uint16_t* text) {
    if (text) AppendUnits(text + 1, text[0]);
}

void VUniString::AppendPString(const uint8_t* pascal, int32_t charset) {
    if (pascal) AppendBytes(pascal + 1, pascal[0], charset == kCharSetMac ? kCharSetMac : kCharSetAnsi, fIntlMgr);
}

void VUniString::AppendCString(const char* text, int32_t charset) {
    if (!text) return;
    size_t n = std::strlen(text);
    if (n > 0x7FFFFFF0) return;
    AppendBytes(reinterpret_cast<const uint8_t*>(text), int32_t(n), charset == kCharSetMac ? kCharSetMac : kCharSetAnsi,
                fIntlMgr);
}

void VUniString::AppendChar(char c, int32_t charset) {
    uint8_t b = uint8_t(c);
    // A single Mac character always goes through the default manager.
    if (charset == kCharSetMac) {
        AppendBytes(&b, 1, kCharSetMac, nullptr);
    } else {
        AppendBytes(&b, 1, kCharSetAnsi, fIntlMgr);
    }
}

void VUniString::AppendUniChar(uint16_t c) { AppendUnits(&c, 1); }

void VUniString::SubString(int32_t start, int32_t count) {
    int32_t length = GetLength();
    if (start > length) {
        Clear();
        return;
    }
    if (start < 1) start = 1;
    if (count < 0) count = 0;
    if (count > length - start + 1) count = length - start + 1;
    if (start > 1 && count > 0) {
        BufferLock lock(*this);
        std::memmove(lock.MutableUnits(), lock.Units() + start - 1, size_t(count) * 2);
    }
    SetLength(count);
}

void VUniString::Remove(int32_t pos, int32_t count) {
    int32_t length = GetLength();
    if (pos < 1 || pos > length || count <= 0) return;
    if (count > length - pos + 1) count = length - pos + 1;
    {
        BufferLock lock(*this);
        uint16_t* p = lock.MutableUnits();
        std::memmove(p + pos - 1, p + pos - 1 + count, size_t(length - pos + 1 - count) * 2);
    }
    SetLength(length - count);
}

void VUniString::Insert(const VString& s, int32_t pos) {
    if (&s == this) {
        VText copy(s);
        if (copy.GetLength() == s.GetLength()) Insert(copy, pos);
        return;
    }
    UniView in(s);
    int32_t m = in.Length();
    if (!in.Ok() || m == 0) return;
    int32_t length = GetLength();
    if (pos < 1) pos = 1;
    if (pos > length + 1) pos = length + 1;
    int32_t before = pos - 1;
    if (m > fCapacity - before) m = fCapacity - before;  // s itself does not fit: cut it
    if (m <= 0) return;
    int64_t wanted = int64_t(length) + m;
    int32_t newLength = wanted > fCapacity ? fCapacity : int32_t(wanted);
    int32_t tail = newLength - before - m;  // what is kept of the old tail
    if (!SetLength(newLength)) return;
    BufferLock lock(*this);
    uint16_t* p = lock.MutableUnits();
    if (tail > 0) std::memmove(p + before + m, p + before, size_t(tail) * 2);
    std::memcpy(p + before, in.Units(), size_t(m) * 2);
}

void VUniString::InsertUniChar(uint16_t c, int32_t pos) {
    int32_t length = GetLength();
    if (pos < 1 || pos > length + 1) return;
    if (!SetLength(length + 1)) return;
    BufferLock lock(*this);
    uint16_t* p = lock.MutableUnits();
    std::memmove(p + pos, p + pos - 1, size_t(length - pos + 1) * 2);
    p[pos - 1] = c;
}

void VUniString::Replace(const VString& s, int32_t pos, int32_t count) {
    if (&s == this) {
        VText copy(s);
        if (copy.GetLength() == s.GetLength()) Replace(copy, pos, count);
        return;
    }
    int32_t length = GetLength();
    if (pos < 1 || pos > length) return;
    if (count < 0) count = 0;
    if (count > length - pos + 1) count = length - pos + 1;
    UniView in(s);
    if (!in.Ok()) return;
    int32_t m = in.Length();
    int64_t newLength = int64_t(length) - count + m;
    if (newLength > fCapacity) return;
    int32_t tail = length - (pos - 1) - count;
    if (newLength > length && !SetLength(int32_t(newLength))) return;
    {
        BufferLock lock(*this);
        uint16_t* p = lock.MutableUnits();
        std::memmove(p + pos - 1 + m, p + pos - 1 + count, size_t(tail) * 2);
        if (m > 0) std::memcpy(p + pos - 1, in.Units(), size_t(m) * 2);
    }
    if (newLength <= length) SetLength(int32_t(newLength));
}

int32_t VUniString::Find(const VString& pattern, int32_t start, bool strict) const {
    int32_t length = GetLength();
    if (start > length) return 0;
    if (start < 1) start = 1;
    UniView pat(pattern);
    if (!pat.Ok()) return 0;
    int32_t m = pat.Length();
    if (int64_t(start) + m - 1 > length) return 0;
    BufferLock lock(*this);
    int32_t at = vstring_detail::SearchUnits(lock.Units() + start - 1, length - start + 1, pat.Units(), m, strict,
                                             StringWildcardChar());
    return at < 0 ? 0 : start + at;
}

int32_t VUniString::FindUniChar(uint16_t c, int32_t start, bool backwards) const {
    int32_t length = GetLength();
    if (length == 0) return 0;
    BufferLock lock(*this);
    const uint16_t* p = lock.Units();
    if (backwards) {
        if (start > length) start = length;
        for (int32_t i = start; i >= 1; --i) {
            if (p[i - 1] == c) return i;
        }
        return 0;
    }
    if (start < 1) start = 1;
    for (int32_t i = start; i <= length; ++i) {
        if (p[i - 1] == c) return i;
    }
    return 0;
}

// ---- VStrInMem ----

VStrInMem::VStrInMem(uint16_t* buffer, int32_t capacity, bool clear) : fBuffer(buffer) {
    fCapacity = capacity < 0 ? 0 : (capacity > 65535 ? 65535 : capacity);
    if (clear) {
        Clear();
    } else if (fBuffer[0] > fCapacity) {
        // A length the buffer cannot hold is cut to its capacity.
        fBuffer[0] = uint16_t(fCapacity);
        fBuffer[fCapacity + 1] = 0;
    }
}

VValue* VStrInMem::Clone() const { return new VStrInMem(fBuffer, fCapacity, false); }

void VStrInMem::SetEmpty(bool) {
    fBuffer[0] = 0;
    fBuffer[1] = 0;
}

uint16_t VStrInMem::GetUniCharAt(int32_t pos) const {
    return pos >= 1 && pos <= fBuffer[0] ? fBuffer[pos] : uint16_t(0);
}

void VStrInMem::SetUniCharAt(int32_t pos, uint16_t c) {
    if (pos >= 1 && pos <= fBuffer[0]) fBuffer[pos] = c;
}

bool VStrInMem::SetLength(int32_t n) {
    if (n < 0 || n > fCapacity) return false;
    fBuffer[0] = uint16_t(n);
    fBuffer[n + 1] = 0;
    return true;
}

// ---- VText ----

namespace {

uint16_t* UnitsOf(Handle h) { return reinterpret_cast<uint16_t*>(mac::HandleData(h)); }

}  // namespace

VText::VText() {
    fCapacity = kGrowableCapacity;
    fHandle = DefaultMemoryMgr()->NewClearedBlock(4, 0);
}

VText::VText(const VText& src) : VUniString(src) {
    fCapacity = kGrowableCapacity;
    fNull = false;
    if (src.fHandle) fHandle = DefaultMemoryMgr()->DuplicateBlock(src.fHandle);
    fLength = fHandle ? src.fLength : 0;
}

VText::VText(const VString& src) : VText() { CopyFrom(src); }

VText::VText(Handle h, bool notOwned) {
    fCapacity = kGrowableCapacity;
    SetHandle(h, notOwned);
}

VText::~VText() { DisposeOwned(); }

void VText::DisposeOwned() {
    if (fHandle && !fNotOwned) DefaultMemoryMgr()->DisposeBlock(fHandle);
    fHandle = 0;
    fLockCount = 0;
}

void VText::SetHandle(Handle h, bool notOwned) {
    if (h == fHandle) {
        fNotOwned = notOwned;
    } else {
        DisposeOwned();
        fHandle = h;
        fNotOwned = notOwned;
    }
    int32_t size = h ? int32_t(DefaultMemoryMgr()->GetBlockSize(h)) : 0;
    fLength = size >= 2 ? size / 2 - 1 : 0;
    SetNull(false, -1);
}

VText& VText::AssignText(const VText& src) {
    if (&src == this) return *this;
    Handle copy = src.fHandle ? DefaultMemoryMgr()->DuplicateBlock(src.fHandle) : 0;
    if (src.fHandle && !copy) return *this;  // no memory: keep what we have
    DisposeOwned();
    fHandle = copy;
    fNotOwned = 0;
    fLength = copy ? src.fLength : 0;
    return *this;
}

VValue* VText::Clone() const {
    VText* copy = new VText(*this);
    if (copy && fHandle && !copy->fHandle) {
        delete copy;
        return nullptr;
    }
    return copy;
}

void VText::SetEmpty(bool release) {
    fLength = 0;
    if (!release) return;
    VMemoryMgr* mm = DefaultMemoryMgr();
    if (!fHandle) {
        fHandle = mm->NewClearedBlock(4, 0);
        fNotOwned = 0;
        return;
    }
    if (fLockCount == 0 && mm->SetBlockSize(fHandle, 4))
        std::memset(mac::HandleData(fHandle), 0, 4);
    else
        UnitsOf(fHandle)[0] = 0;
}

void* VText::LockBuffer() const {
    if (!fHandle) {
        fNoText[0] = 0;
        return fNoText;
    }
    if (fLockCount++ == 0) {
        fSavedState = mac::HGetState(fHandle);
        return DefaultMemoryMgr()->LockBlock(fHandle);
    }
    return mac::HandleData(fHandle);
}

void VText::UnlockBuffer() const {
    if (!fHandle || fLockCount == 0) return;
    if (--fLockCount == 0) {
        DefaultMemoryMgr()->UnlockBlock(fHandle);
        mac::HSetState(fHandle, fSavedState);
    }
}

uint16_t VText::GetUniCharAt(int32_t pos) const {
    return fHandle && pos >= 1 && pos <= fLength ? UnitsOf(fHandle)[pos - 1] : uint16_t(0);
}

void VText::SetUniCharAt(int32_t pos, uint16_t c) {
    if (fHandle && pos >= 1 && pos <= fLength) UnitsOf(fHandle)[pos - 1] = c;
}

bool VText::SetLength(int32_t n) {
    if (n < 0 || n > fCapacity || n > 0x3FFFFFFE) return false;
    uint32_t bytes = uint32_t(n) * 2 + 2;
    VMemoryMgr* mm = DefaultMemoryMgr();
    if (!fHandle) {
        Handle h = mm->NewBlock(bytes, 0);
        if (!h) return false;
        fHandle = h;
        fNotOwned = 0;
    } else if (!mm->SetBlockSize(fHandle, bytes)) {
        return false;
    }
    fLength = n;
    UnitsOf(fHandle)[n] = 0;
    return true;
}
