// CTokens2Text: tokenized code back to source text, one token after the
// other, in the wording of the current language lists (operators 104, bit
// operators 404, control keywords 34, the command names). Before the text of
// each token it writes the token's colour mark (units 1, category + 1, 1),
// the same categories as the parser's, so an editor can show it in colours.
// What the text cannot name (a plug-in that is not loaded, a missing
// constants list) is written in the quoted form the parser reads back.
//
// Table and field names belong to the structure, which installs them
// through TokenTextHooks; without them a field reference writes nothing.
#pragma once

#include <cstdint>
#include <span>

#include "language/tokens/TokenizedCode.h"
#include "platform/toolbox/Memory.h"
#include "toolbox/objects/VObject.h"
#include "toolbox/strings/CSharedString.h"

// Every name below is a Pascal string of the engine's 8-bit set (out
// buffers hold 256 bytes).
struct TokenTextHooks {
    int16_t (*tableCount)() = nullptr;
    // The table's name (32-character names), or its custom title.
    bool (*tableName)(int16_t table, bool useTitles, uint8_t* out) = nullptr;
    int16_t (*fieldCount)(int16_t table) = nullptr;
    // The field's name, or its custom title.
    bool (*fieldName)(int16_t table, int16_t field, bool useTitles, uint8_t* out) = nullptr;
    // A field of the context table definition: its custom title when
    // titles are defined for that table, else its name.
    bool (*contextFieldName)(Handle context, int16_t field, uint8_t* out) = nullptr;
    // The name (never the title) of the sub-field path.back(), reached from
    // field path[0] of table (or of the context for table 0) through the
    // sub-tables of the fields between.
    bool (*subFieldName)(int16_t table, Handle context, std::span<const int16_t> path, uint8_t* out) = nullptr;
};
void SetTokenTextHooks(const TokenTextHooks& hooks);
const TokenTextHooks& GetTokenTextHooks();

// The bit-operator list and the constants resources.
inline constexpr int16_t kBitOperatorList = 404;
inline constexpr int16_t kBitOperatorCount = 8;
inline constexpr int16_t kPointerItem = 8;
// Text constants are cut to this many characters.
inline constexpr int32_t kMaxConstantText = 255;

class CTokens2Text : public VObject {
public:
    CTokens2Text(lang::CodeHandle code, Handle context) noexcept;
    // For converting single tokens.
    explicit CTokens2Text(Handle context) noexcept;
    ~CTokens2Text() override = default;
    CTokens2Text(const CTokens2Text&) = delete;
    CTokens2Text& operator=(const CTokens2Text&) = delete;

    // The whole code, converted on the first call only.
    void GetText(CSharedString& out) noexcept;
    // Empties the text and converts that one token.
    void TokenText(const lang::CodeToken& token, CSharedString& out) noexcept;
    void SetUseTitles(bool on) noexcept { fUseTitles = on; }

    // Appends the colour mark of the category and keeps it.
    virtual void SetStyle(int32_t category) noexcept;
    // Appends the Pascal string, from the engine's 8-bit set.
    virtual void AppendPString(const uint8_t* pstring) noexcept;

    int32_t Style() const noexcept { return fStyle; }

private:
    void ConvertToken(const lang::CodeToken& token) noexcept;
    void AppendText(std::u16string_view text) noexcept;
    void WriteConstant(const lang::CodeToken& token) noexcept;
    void WriteField(const lang::CodeToken& token) noexcept;
    void WriteOperator(uint8_t number) noexcept;
    void WriteQuotedReference(bool constant, int16_t owner, int16_t index) noexcept;
    void WritePluginCommand(const lang::CodeToken& token) noexcept;
    void WriteConstantName(const lang::CodeToken& token) noexcept;

    CSharedString fText;
    int32_t fStyle = 0;
    lang::CodeHandle fCode = 0;
    Handle fContext = 0;
    bool fDone = false;
    bool fCommentStarted = false;
    bool fUseTitles = false;
};

// The code as plain text (no colour marks) in the engine's 8-bit set: a
// new handle of characters the caller owns (no length byte) and its length.
// False when no handle can be made.
bool CodeToPlainText(Handle context, lang::CodeHandle code, Handle* text, int32_t* length);
