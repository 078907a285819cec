// The 8-bit strings: VByteString holds what the Mac Roman and Windows ANSI
// strings share (conversions in from UTF-16 and UTF-8, range editing, the
// character access), the two storage shapes they come in (a Pascal buffer
// of fixed capacity, a growable handle), and the small C-string and
// Pascal-string routines the string classes and their callers use. The
// character-set branches are in VMacString.h and VAnsiString.h.
#pragma once

#include <cstdint>

#include "platform/toolbox/Memory.h"
#include "toolbox/strings/VString.h"
#include "toolbox/system/memory/VMemoryMgr.h"

// Capacity limit of the fixed 8-bit storages: the length lives in one byte.
inline constexpr int32_t kMaxByteStrCapacity = 255;

class VByteString : public VString {
public:
    VByteString() = default;
    VByteString(const VByteString& other) : VString(other) {}

    bool IsUnicode() const override { return false; }
    int16_t GetCharSize() const override { return 1; }
    void NulTerminate() override;
    // A nonzero start is honoured.
    void SetFromUniChars(const uint16_t* units, int32_t start, int32_t count, VIntlMgr* intl) override;
    void SetFromChars(const char* text, int32_t start, int32_t count, int32_t charset, VIntlMgr* intl) override;
    void AppendUniCString(const uint16_t* text) override;
    void AppendUniPString(const uint16_t* text) override;
    void AppendUniChar(uint16_t c) override;
    void SubString(int32_t start, int32_t count) override;
    void Insert(const VString& s, int32_t pos) override;
    void InsertUniChar(uint16_t c, int32_t pos) override;
    void Replace(const VString& s, int32_t pos, int32_t count) override;
    void Remove(int32_t pos, int32_t count) override;
    // Always forwards: the backwards flag has no effect on 8-bit text.
    int32_t FindUniChar(uint16_t c, int32_t start, bool backwards) const override;
    uint16_t GetUniCharAt(int32_t pos) const override;
    void SetUniCharAt(int32_t pos, uint16_t c) override;

protected:
    // Appends count bytes of this string's own set, cut at the capacity;
    // nothing when the length cannot be set.
    void AppendBytes(const uint8_t* bytes, int32_t count);
    // Appends count bytes that are in this string's set (ownSet) or in the
    // other 8-bit set, which is converted first.
    void AppendInSet(const uint8_t* bytes, int32_t count, bool ownSet);

private:
    void InsertBytes(const uint8_t* bytes, int32_t count, int32_t pos);
};

// A fixed storage over a caller's buffer in Pascal form: byte 0 the length,
// then the text and its NUL. The buffer holds capacity + 2 bytes.
template <class Base>
class VByteStrInMemOf : public Base {
public:
    // Without clear the buffer's contents are taken over; a length byte
    // above the capacity is cut to it.
    VByteStrInMemOf(char* buffer, int32_t capacity, bool clear) : fBuffer(reinterpret_cast<uint8_t*>(buffer)) {
        if (capacity < 0) capacity = 0;
        if (capacity > kMaxByteStrCapacity) capacity = kMaxByteStrCapacity;
        this->fCapacity = capacity;
        this->fNull = false;
        if (clear) {
            this->Clear();
        } else if (fBuffer[0] > capacity) {
            fBuffer[0] = uint8_t(capacity);
            fBuffer[capacity + 1] = 0;
        }
    }

    bool IsGrowable() const override { return false; }
    void SetEmpty(bool) override {
        fBuffer[0] = 0;
        fBuffer[1] = 0;
    }
    int32_t GetLength() const override { return fBuffer[0]; }
    void* LockBuffer() const override { return fBuffer + 1; }
    bool SetLength(int32_t n) override {
        if (n < 0 || n > this->fCapacity) return false;
        fBuffer[0] = uint8_t(n);
        fBuffer[n + 1] = 0;
        return true;
    }

protected:
    uint8_t* fBuffer;
};

// A growable storage: the text and its NUL in a memory-manager handle of
// exactly length + 1 bytes. kEmptySize is the handle's size after an
// emptying that releases storage.
template <class Base, uint32_t kEmptySize>
class VByteTextOf : public Base {
public:
    explicit VByteTextOf(uint32_t initialSize);
    VByteTextOf(Handle h, bool notOwned);
    VByteTextOf(const VByteTextOf& src);
    ~VByteTextOf() override;
    VByteTextOf& operator=(const VByteTextOf&) = delete;

    // Takes h (which ends with a NUL byte); notOwned: h stays the lender's.
    // A null h is replaced by a new empty handle of our own.
    void SetHandle(Handle h, bool notOwned);
    Handle GetHandle() const { return fHandle; }

    bool IsGrowable() const override { return true; }
    void SetEmpty(bool release) override;
    int32_t GetLength() const override { return fLength; }
    void NulTerminate() override;
    void* LockBuffer() const override;
    void UnlockBuffer() const override;
    bool SetLength(int32_t n) override;

protected:
    // A duplicate of src's handle and its length, owned.
    void AssignFrom(const VByteTextOf& src);

private:
    void DisposeOwned();

    int32_t fLength = 0;
    Handle fHandle = 0;
    uint8_t fNotOwned = 0;
};

template <class Base, uint32_t kEmptySize>
VByteTextOf<Base, kEmptySize>::VByteTextOf(uint32_t initialSize) {
    this->fCapacity = kGrowableCapacity;
    this->fNull = false;
    fHandle = DefaultMemoryMgr()->NewClearedBlock(initialSize, 0);
}

template <class Base, uint32_t kEmptySize>
VByteTextOf<Base, kEmptySize>::VByteTextOf(Handle h, bool notOwned) {
    this->fCapacity = kGrowableCapacity;
    SetHandle(h, notOwned);
}

template <class Base, uint32_t kEmptySize>
VByteTextOf<Base, kEmptySize>::VByteTextOf(const VByteTextOf& src) : Base(src) {
    AssignFrom(src);
    this->VValue::SetNull(false, -1);
}

template <class Base, uint32_t kEmptySize>
VByteTextOf<Base, kEmptySize>::~VByteTextOf() {
    DisposeOwned();
}

template <class Base, uint32_t kEmptySize>
void VByteTextOf<Base, kEmptySize>::DisposeOwned() {
    if (fHandle && !fNotOwned) DefaultMemoryMgr()->DisposeBlock(fHandle);
    fHandle = 0;
    fNotOwned = 0;
}

template <class Base, uint32_t kEmptySize>
void VByteTextOf<Base, kEmptySize>::AssignFrom(const VByteTextOf& src) {
    if (&src == this) return;
    Handle copy = src.fHandle ? DefaultMemoryMgr()->DuplicateBlock(src.fHandle) : 0;
    if (src.fHandle && !copy) return;  // out of memory: keep what we have
    DisposeOwned();
    fHandle = copy;
    fLength = copy ? src.fLength : 0;
}

template <class Base, uint32_t kEmptySize>
void VByteTextOf<Base, kEmptySize>::SetHandle(Handle h, bool notOwned) {
    if (h != fHandle) DisposeOwned();
    fHandle = h;
    fNotOwned = notOwned ? 1 : 0;
    if (!fHandle) {
        fHandle = DefaultMemoryMgr()->NewEmptyBlock();
        fNotOwned = 0;
    }
    int32_t size = fHandle ? int32_t(DefaultMemoryMgr()->GetBlockSize(fHandle)) : 0;
    fLength = size >= 1 ? size - 1 : 0;
    // The last byte is outside the text; making it the NUL keeps every
    // C-string reading of the buffer inside the handle.
    if (size >= 1) mac::HandleData(fHandle)[fLength] = 0;
    this->VValue::SetNull(false, -1);
}

template <class Base, uint32_t kEmptySize>
void VByteTextOf<Base, kEmptySize>::SetEmpty(bool release) {
    fLength = 0;
    if (!release) return;
    VMemoryMgr* mm = DefaultMemoryMgr();
    if (!fHandle) {
        fHandle = mm->NewClearedBlock(kEmptySize, 0);
        fNotOwned = 0;
    } else if (mm->SetBlockSize(fHandle, kEmptySize)) {
        uint8_t* data = mac::HandleData(fHandle);
        for (uint32_t i = 0; i < kEmptySize; ++i) data[i] = 0;
    } else if (mm->GetBlockSize(fHandle) > 0) {
        mac::HandleData(fHandle)[0] = 0;
    }
}

template <class Base, uint32_t kEmptySize>
void VByteTextOf<Base, kEmptySize>::NulTerminate() {
    if (!fHandle) return;
    VMemoryMgr* mm = DefaultMemoryMgr();
    if (mm->GetBlockSize(fHandle) < uint32_t(fLength) + 1 && !mm->SetBlockSize(fHandle, uint32_t(fLength) + 1)) return;
    mac::HandleData(fHandle)[fLength] = 0;
}

template <class Base, uint32_t kEmptySize>
void* VByteTextOf<Base, kEmptySize>::LockBuffer() const {
    return fHandle ? DefaultMemoryMgr()->LockBlock(fHandle) : nullptr;
}

template <class Base, uint32_t kEmptySize>
void VByteTextOf<Base, kEmptySize>::UnlockBuffer() const {
    if (fHandle) DefaultMemoryMgr()->UnlockBlock(fHandle);
}

template <class Base, uint32_t kEmptySize>
bool VByteTextOf<Base, kEmptySize>::SetLength(int32_t n) {
    if (n < 0 || n > this->fCapacity) return false;
    VMemoryMgr* mm = DefaultMemoryMgr();
    uint32_t size = uint32_t(n) + 1;
    if (!fHandle) {
        Handle h = mm->NewBlock(size, 0);
        if (!h) return false;
        fHandle = h;
        fNotOwned = 0;
    } else if (!mm->SetBlockSize(fHandle, size)) {
        return false;
    }
    mac::HandleData(fHandle)[n] = 0;
    fLength = n;
    return true;
}

// A new empty 8-bit string of class id 3 to 6 (VMacStr<255>, VMacText,
// VAnsiStr<255>, VAnsiText); null for any other id or when memory is
// exhausted.
VString* NewByteStringOfClass(int32_t classId);

// ---- C-string and Pascal-string routines ----

// Bytes before the NUL.
uint32_t CStringLength(const char* s);
// Units before the NUL unit.
uint32_t UniCStringLength(const uint16_t* s);
// Copies src with its NUL.
void CStringCopy(const char* src, char* dest);
// dest becomes a Pascal string of at most size - 1 characters of src (size
// counts the destination's length byte); size <= 0 leaves dest untouched.
void PStringCopyBounded(const uint8_t* src, uint8_t* dest, int16_t size);
// dest[0] = count, then count bytes from src + offset; answers the byte
// after the copy.
uint8_t* PStringFromRange(uint8_t* dest, const uint8_t* src, int16_t offset, uint16_t count);
// At most size - 1 characters of the Pascal string src and a NUL; size < 1
// writes nothing.
void PStringToCStringBounded(const uint8_t* src, char* dest, int16_t size);
// The first differing byte of the common part decides (-1 or 1); when the
// common part agrees, the length of a minus the length of b.
int16_t PStringCompareBytes(const uint8_t* a, const uint8_t* b);
// Characters of src up to its NUL or size - 1 of them, as a Pascal string;
// size <= 1 gives an empty result.
void CStringToPStringBounded(const char* src, uint8_t* dest, int32_t size);
