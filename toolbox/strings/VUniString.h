// The UTF-16 strings: VUniString holds the operations common to them,
// VStrInMem works in a caller's buffer (unit 0 the length), VStr<N> carries
// its buffer inside the object, VText keeps its units in a growable handle
// and VTextPath is a VText that holds a path.
#pragma once

#include "toolbox/strings/VString.h"

class VUniString : public VString {
public:
    VUniString() = default;
    VUniString(const VUniString& other) : VString(other) {}

    bool IsUnicode() const override { return true; }
    bool IsAnsi() const override { return false; }
    bool IsMac() const override { return false; }
    int32_t GetCharSet() const override { return kCharSetUnicode; }
    int16_t GetCharSize() const override { return 2; }
    void NulTerminate() override;
    void SetFromUniChars(const uint16_t* units, int32_t start, int32_t count, VIntlMgr* intl) override;
    void SetFromChars(const char* text, int32_t start, int32_t count, int32_t charset, VIntlMgr* intl) override;
    void AppendUniCString(const uint16_t* text) override;
    void AppendUniPString(const uint16_t* text) override;
    void AppendPString(const uint8_t* pascal, int32_t charset) override;
    void AppendCString(const char* text, int32_t charset) override;
    void AppendChar(char c, int32_t charset) override;
    void AppendUniChar(uint16_t c) override;
    void SubString(int32_t start, int32_t count) override;
    void Insert(const VString& s, int32_t pos) override;
    void InsertUniChar(uint16_t c, int32_t pos) override;
    void Replace(const VString& s, int32_t pos, int32_t count) override;
    void Remove(int32_t pos, int32_t count) override;
    int32_t Find(const VString& pattern, int32_t start, bool strict) const override;
    int32_t FindUniChar(uint16_t c, int32_t start, bool backwards) const override;

protected:
    // Appends count units, cut at the capacity; nothing when the length
    // cannot be set.
    void AppendUnits(const uint16_t* units, int32_t count);
    // Appends 8-bit text converted from Mac (charset 0) or ANSI.
    void AppendBytes(const uint8_t* bytes, int32_t count, int32_t charset, VIntlMgr* intl);
};

class VStrInMem : public VUniString {
public:
    // buffer holds capacity + 2 units. Without clear, unit 0 of the buffer
    // must already hold a length; one above the capacity is cut to it.
    VStrInMem(uint16_t* buffer, int32_t capacity, bool clear);

    VValue* Clone() const override;
    bool IsGrowable() const override { return false; }
    int32_t GetStringClassId() const override { return kStrClassUniInMem; }
    void SetEmpty(bool release) override;
    int32_t GetLength() const override { return fBuffer[0]; }
    void* LockBuffer() const override { return fBuffer + 1; }
    uint16_t GetUniCharAt(int32_t pos) const override;
    void SetUniCharAt(int32_t pos, uint16_t c) override;
    bool SetLength(int32_t n) override;

protected:
    uint16_t* fBuffer;
};

template <int32_t N>
class VStr : public VStrInMem {
    static_assert(N >= 1 && N <= 65535);

public:
    VStr() : VStrInMem(fUnits, N, true) {}
    VStr(const VStr& src) : VStrInMem(fUnits, N, true) { FromValueSameKind(src, -1); }
    VStr(const VString& src) : VStrInMem(fUnits, N, true) { FromValueSameKind(src, -1); }
    VStr(const char* text) : VStrInMem(fUnits, N, true) { FromCString(text, kCharSetAnsi); }
    VStr& operator=(const VStr& src) {
        FromValueSameKind(src, -1);
        return *this;
    }

    VValue* Clone() const override {
        VStr* s = new VStr;
        if (s) s->FromValueSameKind(*this, -1);
        return s;
    }

private:
    uint16_t fUnits[N + 2];
};

class VText : public VUniString {
public:
    VText();
    VText(const VText& src);
    explicit VText(const VString& src);
    VText(Handle h, bool notOwned);
    ~VText() override;

    void SetHandle(Handle h, bool notOwned);
    VText& AssignText(const VText& src);
    Handle GetHandle() const { return fHandle; }

    VValue* Clone() const override;
    bool IsGrowable() const override { return true; }
    int32_t GetStringClassId() const override { return kStrClassUniText; }
    void SetEmpty(bool release) override;
    int32_t GetLength() const override { return fLength; }
    void* LockBuffer() const override;
    void UnlockBuffer() const override;
    uint16_t GetUniCharAt(int32_t pos) const override;
    void SetUniCharAt(int32_t pos, uint16_t c) override;
    bool SetLength(int32_t n) override;

private:
    void DisposeOwned();

    int32_t fLength = 0;
    Handle fHandle = 0;
    uint8_t fNotOwned = 0;
    // Nested locks: the handle's own state is restored by the last unlock.
    mutable int32_t fLockCount = 0;
    mutable int8_t fSavedState = 0;
    // Stands for the text while no handle could be had.
    mutable uint16_t fNoText[1] = {0};
};

class VTextPath : public VText {
public:
    VTextPath() = default;
    VTextPath(const VTextPath& src) : VText(src) {}
    explicit VTextPath(const VString& src) : VText(src) {}
};
