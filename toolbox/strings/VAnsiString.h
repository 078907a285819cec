// The Windows ANSI strings: VAnsiString answers for the set, VAnsiStrInMem
// works in a caller's Pascal buffer, VAnsiStr<N> carries its buffer inside
// the object and VAnsiText keeps its bytes in a growable handle.
#pragma once

#include "toolbox/strings/VByteString.h"

class VAnsiString : public VByteString {
public:
    VAnsiString() = default;
    VAnsiString(const VAnsiString& other) : VByteString(other) {}

    bool IsAnsi() const override { return true; }
    bool IsMac() const override { return false; }
    int32_t GetCharSet() const override { return kCharSetAnsi; }
    // Charset 0 converts from Mac Roman; any other takes the bytes as they
    // are.
    void AppendPString(const uint8_t* pascal, int32_t charset) override;
    void AppendCString(const char* text, int32_t charset) override;
    void AppendChar(char c, int32_t charset) override;
};

class VAnsiStrInMem : public VByteStrInMemOf<VAnsiString> {
public:
    // buffer holds capacity + 2 bytes; the capacity is at most 255.
    VAnsiStrInMem(char* buffer, int32_t capacity, bool clear) : VByteStrInMemOf(buffer, capacity, clear) {}

    int32_t GetStringClassId() const override { return kStrClassAnsiInMem; }
    // A second view of the same buffer, not a copy.
    VValue* Clone() const override;
};

template <int32_t N>
class VAnsiStr : public VAnsiStrInMem {
    static_assert(N >= 1 && N <= kMaxByteStrCapacity);

public:
    VAnsiStr() : VAnsiStrInMem(fBytes, N, true) {}
    VAnsiStr(const VAnsiStr& src) : VAnsiStrInMem(fBytes, N, true) { FromValueSameKind(src, -1); }
    VAnsiStr(const VString& src) : VAnsiStrInMem(fBytes, N, true) { FromValueSameKind(src, -1); }
    // text is Windows ANSI.
    VAnsiStr(const char* text) : VAnsiStrInMem(fBytes, N, true) { FromCString(text, kCharSetAnsi); }
    VAnsiStr& operator=(const VAnsiStr& src) {
        FromValueSameKind(src, -1);
        return *this;
    }

    VValue* Clone() const override {
        VAnsiStr* s = new VAnsiStr;
        if (s) s->FromValueSameKind(*this, -1);
        return s;
    }

private:
    char fBytes[N + 2];
};

class VAnsiText : public VByteTextOf<VAnsiString, 1> {
public:
    VAnsiText() : VByteTextOf(0) {}
    VAnsiText(const VAnsiText& src) : VByteTextOf(src) {}
    // A converting copy.
    explicit VAnsiText(const VString& src) : VByteTextOf(0) { CopyFrom(src); }
    VAnsiText(Handle h, bool notOwned) : VByteTextOf(h, notOwned) {}
    VAnsiText& operator=(const VAnsiText& src) { return AssignText(src); }

    VAnsiText& AssignText(const VAnsiText& src) {
        AssignFrom(src);
        return *this;
    }

    int32_t GetStringClassId() const override { return kStrClassAnsiText; }
    VValue* Clone() const override;
};
