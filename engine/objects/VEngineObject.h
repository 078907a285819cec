// A persistent reference to something the engine can evaluate: a field of a
// table, or a formula of the language kept as its tokens, with the formats
// its value is shown in. It shows its text, stores itself in streams and
// asks the engine for its value formatted for display.
#pragma once

#include <cstdint>

#include "platform/toolbox/Memory.h"
#include "toolbox/objects/VObject.h"
#include "toolbox/strings/VUniString.h"

class VStream;
class VValue;

// The stream tags: the current form, the older one with one format code,
// and both as read from a stream written in the other byte order.
inline constexpr uint32_t kEngineObjectTag = 0x354F424A;            // '5OBJ'
inline constexpr uint32_t kEngineObjectOldTag = 0x344F424A;         // '4OBJ'
inline constexpr uint32_t kEngineObjectSwappedTag = 0x4A424F35;     // 'JBO5'
inline constexpr uint32_t kEngineObjectOldSwappedTag = 0x4A424F34;  // 'JBO4'

class VEngineObject : public VObject {
public:
    // Tokenised by the engine; tokens stay 0 when it cannot.
    explicit VEngineObject(const VString& formula);
    // fromVirtual: the numbers are the virtual structure's.
    VEngineObject(int16_t table, int16_t field, bool fromVirtual);
    // Takes the tokens; swap: they are in the stored byte order.
    VEngineObject(Handle tokens, bool swap);
    // The stream form in a block; a block that cannot be read leaves the
    // object empty.
    VEngineObject(const void* data, int32_t size);
    explicit VEngineObject(VStream& stream);
    ~VEngineObject() override;
    VEngineObject(const VEngineObject&) = delete;
    VEngineObject& operator=(const VEngineObject&) = delete;

    // Anything read badly leaves the object empty and answers the error: the
    // stream's, 220 for a tag or string that is not this form, 200 for a
    // token size the stream does not hold, 100 when the tokens cannot be had.
    int32_t LoadFromStream(VStream& stream, int32_t tag) override;
    int32_t SaveToStream(VStream& stream, int32_t tag) override;

    // The text again from the engine: the field's bracketed name or the
    // detokenised formula; empty when the engine cannot give it.
    void UpdateText();
    void SetFormat(const VString& format) { fFormat.CopyFrom(format); }
    void SetTimeFormat(int32_t code) { fTimeFormat = code; }
    void SetDateFormat(int32_t code) { fDateFormat = code; }
    // Replaces what the object refers to by the tokens (taken) of a formula,
    // or by a field of the real structure; the text follows.
    void SetTokens(Handle tokens);
    void SetField(int16_t table, int16_t field);

    // A new value owned by the caller, formatted for display; null when the
    // engine reports an error or the object refers to nothing.
    VValue* GetDisplayValue(bool release);

    // The value of the formula in braces that ends text, its braces part
    // then cut off. -1, with text unchanged, unless text ends in its one
    // braces part and the engine gives the formula a value.
    static int32_t ExtractFormulaNumber(VString& text);

    bool IsFieldReference() const { return fTable > 0 && fField > 0; }
    bool IsFormula() const { return !IsFieldReference() && fTokens != 0; }
    int16_t GetTable() const { return fTable; }
    int16_t GetField() const { return fField; }
    const VString& GetText() const { return fText; }
    Handle GetTokens() const { return fTokens; }
    const VString& GetFormat() const { return fFormat; }
    int32_t GetTimeFormat() const { return fTimeFormat; }
    int32_t GetDateFormat() const { return fDateFormat; }

private:
    void Clear();
    VValue* GetRawValue(bool release);

    int16_t fTable = 0;
    int16_t fField = 0;
    VStr<255> fText;
    Handle fTokens = 0;
    VStr<255> fFormat;
    int32_t fTimeFormat = 0;
    int32_t fDateFormat = 0;
};
