// The Mac Roman strings: VMacString answers for the set, VMacStrInMem works
// in a caller's Pascal buffer, VMacStr<N> carries its buffer inside the
// object and VMacText keeps its bytes in a growable handle.
#pragma once

#include "toolbox/strings/VByteString.h"

class VMacString : public VByteString {
public:
    VMacString() = default;
    VMacString(const VMacString& other) : VByteString(other) {}

    bool IsAnsi() const override { return false; }
    bool IsMac() const override { return true; }
    int32_t GetCharSet() const override { return kCharSetMac; }
    // Charset 0 and -1 take the bytes as they are; any other converts from
    // Windows ANSI.
    void AppendPString(const uint8_t* pascal, int32_t charset) override;
    void AppendCString(const char* text, int32_t charset) override;
    void AppendChar(char c, int32_t charset) override;
};

class VMacStrInMem : public VByteStrInMemOf<VMacString> {
public:
    // buffer holds capacity + 2 bytes; the capacity is at most 255.
    VMacStrInMem(char* buffer, int32_t capacity, bool clear) : VByteStrInMemOf(buffer, capacity, clear) {}

    int32_t GetStringClassId() const override { return kStrClassMacInMem; }
    // A second view of the same buffer, not a copy.
    VValue* Clone() const override;
};

template <int32_t N>
class VMacStr : public VMacStrInMem {
    static_assert(N >= 1 && N <= kMaxByteStrCapacity);

public:
    VMacStr() : VMacStrInMem(fBytes, N, true) {}
    VMacStr(const VMacStr& src) : VMacStrInMem(fBytes, N, true) { FromValueSameKind(src, -1); }
    VMacStr(const VString& src) : VMacStrInMem(fBytes, N, true) { FromValueSameKind(src, -1); }
    // text is Windows ANSI.
    VMacStr(const char* text) : VMacStrInMem(fBytes, N, true) { FromCString(text, kCharSetAnsi); }
    VMacStr& operator=(const VMacStr& src) {
        FromValueSameKind(src, -1);
        return *this;
    }

    VValue* Clone() const override {
        VMacStr* s = new VMacStr;
        if (s) s->FromValueSameKind(*this, -1);
        return s;
    }

private:
    char fBytes[N + 2];
};

class VMacText : public VByteTextOf<VMacString, 2> {
public:
    VMacText() : VByteTextOf(2) {}
    VMacText(const VMacText& src) : VByteTextOf(src) {}
    // A converting copy.
    explicit VMacText(const VString& src) : VByteTextOf(0) { CopyFrom(src); }
    VMacText(Handle h, bool notOwned) : VByteTextOf(h, notOwned) {}
    VMacText& operator=(const VMacText& src) { return AssignText(src); }

    VMacText& AssignText(const VMacText& src) {
        AssignFrom(src);
        return *this;
    }

    int32_t GetStringClassId() const override { return kStrClassMacText; }
    VValue* Clone() const override;
};
