// The one text interface of the toolbox: a typed value (kind 8) over six
// storages that differ in character set (UTF-16, Mac Roman, Windows ANSI)
// and in where the characters live (a fixed buffer or a growable handle).
// Positions are 1-based; lengths count the storage's own characters; the
// text is always followed by one NUL of the storage's width. Operations
// written once for every storage live here; the storages answer the rest.
#pragma once

#include <cstdint>

#include "platform/toolbox/Memory.h"
#include "toolbox/strings/VValue.h"

class VIntlMgr;
class VResourceFile;
class VStream;

// Character-set codes.
inline constexpr int32_t kCharSetMac = 0;
inline constexpr int32_t kCharSetAnsi = 1;
inline constexpr int32_t kCharSetUnicode = 2;
inline constexpr int32_t kCharSetUTF8 = 3;
inline constexpr int32_t kCharSetNative = -1;

// String class ids (the 'VVAL' stream form writes them after the kind).
inline constexpr int32_t kStrClassUniInMem = 1;
inline constexpr int32_t kStrClassUniText = 2;
inline constexpr int32_t kStrClassMacInMem = 3;
inline constexpr int32_t kStrClassMacText = 4;
inline constexpr int32_t kStrClassAnsiInMem = 5;
inline constexpr int32_t kStrClassAnsiText = 6;

// Capacity of the growable storages.
inline constexpr int32_t kGrowableCapacity = 0x7FFFFFFF;

// Answers of LoadFromStream besides the stream's error.
inline constexpr int32_t kStringLoadEmpty = -3;
inline constexpr int32_t kStringLoadTooLong = 100;

class VString : public VValueSingle {
public:
    VString() = default;
    VString(const VString& other);
    ~VString() override;

    // --- the value base, as strings answer it
    int32_t LoadFromStream(VStream& stream, int32_t tag) override;
    int32_t SaveToStream(VStream& stream, int32_t tag) override;
    VValue* Clone() const override = 0;
    bool IsComparable() const override { return true; }
    void SetNull(bool null, int32_t index) override;
    void Clear() override;
    int32_t GetValueKind() const override { return kValueKindString; }
    void CopyToValue(VValue& target, int32_t index) const override;
    void GetText(VString& out, const VValue* format, int32_t index) const override;
    void GetValue(VValue& target, int32_t index) const override;
    void FromValue(const VValue& source, int32_t index) override;
    void FromValueSameKind(const VValue& source, int32_t index) override;
    void FromValueOrNull(const VValue& source, int32_t index) override;
    int32_t CompareTo(const VValue& other, bool strict, int32_t index) const override;
    bool GetBoolean(int32_t index) const override;
    int16_t GetWord(int32_t index) const override;
    int32_t GetLong(int32_t index) const override;
    int64_t GetLong8(int32_t index) const override;
    int32_t GetHour(int32_t index) const override;
    double GetReal(int32_t index) const override;
    VDateRecord GetDate(int32_t index) const override;
    using VValue::GetLong8;
    void FromBoolean(bool v, int32_t index) override;
    void FromWord(int16_t v, int32_t index) override;
    void FromLong(int32_t v, int32_t index) override;
    void FromLong8(int64_t v, int32_t index) override;
    void FromHour(int32_t seconds, int32_t index) override;
    void FromReal(double v, int32_t index) override;
    void FromDate(const VDateRecord* d, int32_t index) override;
    const void* FromBytes(const void* p, int32_t index) override;
    void* ToBytes(void* p, int32_t index) const override;
    int32_t GetFlatSize() const override;

    // --- the string interface; pure ones are answered by the storages
    virtual bool IsUnicode() const = 0;
    virtual bool IsAnsi() const = 0;
    virtual bool IsMac() const = 0;
    virtual bool IsGrowable() const = 0;
    virtual int32_t GetCharSet() const = 0;
    virtual int16_t GetCharSize() const = 0;
    virtual int32_t GetStringClassId() const = 0;
    virtual void SetEmpty(bool release) = 0;
    virtual int32_t GetLength() const = 0;
    virtual void NulTerminate() = 0;
    // Address of the first character (uint16_t units or bytes); a growable
    // storage keeps its handle locked until UnlockBuffer.
    virtual void* LockBuffer() const = 0;
    virtual void UnlockBuffer() const {}
    virtual bool IsEditable() const { return true; }
    virtual void SetFromUniChars(const uint16_t* units, int32_t start, int32_t count, VIntlMgr* intl) = 0;
    virtual void SetFromChars(const char* text, int32_t start, int32_t count, int32_t charset, VIntlMgr* intl) = 0;
    virtual void AppendUniCString(const uint16_t* text) = 0;
    virtual void AppendUniPString(const uint16_t* text) = 0;
    virtual void AppendPString(const uint8_t* pascal, int32_t charset) = 0;
    virtual void AppendCString(const char* text, int32_t charset) = 0;
    virtual void AppendChar(char c, int32_t charset) = 0;
    virtual void AppendUniChar(uint16_t c) = 0;
    virtual void SubString(int32_t start, int32_t count) = 0;
    virtual void Insert(const VString& s, int32_t pos) = 0;
    virtual void InsertUniChar(uint16_t c, int32_t pos) = 0;
    virtual void Replace(const VString& s, int32_t pos, int32_t count) = 0;
    virtual void Remove(int32_t pos, int32_t count) = 0;
    // Position of the first match at or after start, 0 when none. strict:
    // letter case counts.
    virtual int32_t Find(const VString& pattern, int32_t start, bool strict) const;
    virtual bool BeginsWith(const VString& pattern, bool strict) const;
    virtual bool EndsWith(const VString& pattern, bool strict) const;
    virtual int32_t FindUniChar(uint16_t c, int32_t start, bool backwards) const = 0;
    virtual uint16_t GetUniCharAt(int32_t pos) const = 0;
    virtual void SetUniCharAt(int32_t pos, uint16_t c) = 0;
    // False, with nothing changed, beyond the capacity or when a growable
    // handle cannot be resized.
    virtual bool SetLength(int32_t n) = 0;

    // --- written once for every storage
    int32_t GetCapacity() const { return fCapacity; }
    VIntlMgr* GetIntlMgr() const { return fIntlMgr; }
    void SetIntlMgr(int32_t language);
    bool IsEmpty() const { return GetLength() == 0; }

    void CopyFrom(const VString& src);
    void AppendString(const VString& src);

    void FromChar(char c, int32_t charset);
    void FromUniChar(uint16_t c);
    void FromUniCString(const uint16_t* text);
    void FromUniPString(const uint16_t* text);
    void FromCString(const char* text, int32_t charset);
    void FromPString(const uint8_t* pascal);
    void FromPStringInCharSet(const uint8_t* pascal, int32_t charset);
    void FromAnsiPString(const uint8_t* pascal);
    void FromAnsiCString(const char* text);
    void FromMacCString(const char* text);
    // The string resources of a file; defined with the resource files
    // (toolbox/resources/VStringResources.cpp).
    void FromResourceString(VResourceFile& file, int16_t resId, int16_t index, const uint8_t* resName);
    void FromStrResource(VResourceFile& file, int16_t resId, const uint8_t* resName);
    void FromHandle(Handle h, int32_t charset);

    // Pascal string of at most maxLen characters in an 8-bit set; no NUL.
    void ToPString(uint8_t* dest, int32_t maxLen, int32_t charset) const;
    void ToCString(char* dest, int32_t size, int32_t charset, VIntlMgr* intl = nullptr) const;
    void ToUniCString(uint16_t* dest, int32_t maxUnits) const;
    // Counted UTF-16 text (unit 0 = count) of at most maxUnits units.
    void ToUniPString(uint16_t* dest, int32_t maxUnits) const;
    int32_t ToUniChars(uint16_t* dest, int32_t offset, int32_t maxUnits, VIntlMgr* intl = nullptr) const;
    int32_t ToBlock(void* dest, int32_t reserved, int32_t maxCount, int32_t encoding) const;
    void ToHandle(Handle h, int32_t charset, bool withNul) const;
    Handle ToNewHandle(int32_t charset, bool withNul) const;

    void ReplaceString(const VString& pattern, const VString& replacement, int32_t start, int32_t maxCount);
    bool EnsureTrailingBackslash(bool add);
    void RemoveExtension();
    void ToUpperCase(bool altTable);
    void ToLowerCase(bool altTable);

    int32_t CompareStrings(const VString& other, bool strict) const;
    int32_t CompareNoWildcard(const VString& other, bool strict) const;
    int32_t CompareToCString(const char* text, int32_t charset, bool strict) const;
    int32_t CompareToPString(const uint8_t* pascal, int32_t charset, bool strict) const;
    int32_t CompareToUniCString(const uint16_t* text, bool strict) const;
    int32_t CompareCStringByLength(const char* text) const;
    int32_t CountChar(char c) const;
    bool ContainsCString(const char* text) const;

    // --- text forms of values (VStringValues.cpp). Number codes: 0 decimal,
    // 16 four-character code, 17 hexadecimal without leading zeros, 18..21
    // exactly 2, 4, 8, 16 hexadecimal digits; any other code formats the
    // value as a real. Display formats are the engine's numbered formats.
    void FromULong(uint32_t v, int32_t code);
    void FromRealWithFormat(double v, int32_t code);
    void FromDateWithFormat(const VDateRecord* d, int32_t format);
    void FromHourWithFormat(int32_t seconds, int32_t format);
    void FromHourValue(const VValue& time);
    void FromDateValue(const VValue& date);
    void GetTypeCode(uint32_t* out) const;
    void FromTypeCode(int32_t code);
    void AppendLong(int32_t v, int32_t code);
    void AppendLong8(int64_t v, int32_t code);
    void AppendULong(uint32_t v, int32_t code);
    void AppendReal(double v, int32_t code, int32_t reserved);
    void AppendDate(const VDateRecord* d, int32_t format);
    void AppendDateValue(const VValue& date, int32_t format);
    void AppendTime(const VValue& time, int32_t format);
    void AppendTimeSeconds(int32_t seconds, int32_t format);
    void FormatAsText(const VString& format);
    void FormatAsNumber(const VString& format);
    // Replaces the "%" sequences left to right, one argument each: "%S" a
    // VString*, "%d" a long passed as the pointer value itself, "%s" a Mac
    // C string; "%%" stays and takes none; "%" and any other character
    // stays and takes one.
    void FormatArguments(int32_t reserved, const void* const* args);

    // A new empty string of class id 1..6; null for other ids or when
    // memory is exhausted.
    static VString* NewStringOfClass(int32_t classId);

protected:
    // Stores the manager retained (null = the process default).
    void AdoptIntlMgr(VIntlMgr* intl);

    int32_t fCapacity = 0;
    VIntlMgr* fIntlMgr = nullptr;
};
