// Catches: they stop a running process when the line about to run calls a
// given built-in command or project method, or when an expression is true.
// Four kinds share ACatchDesc; the catch list (ACatchDescArray) writes each
// element's kind tag before its record so it can make the right kind again
// when reading. A variable catch is kept, listed and stored but never fires.
#pragma once

#include <cstdint>

#include "design/debugger/TraceDesc.h"
#include "design/debugger/TraceStreamForm.h"
#include "platform/toolbox/FourCharCode.h"

inline constexpr int32_t kCatchTagCommand = int32_t(mac::FourCharCode("Comm"));
inline constexpr int32_t kCatchTagMethod = int32_t(mac::FourCharCode("Meth"));
inline constexpr int32_t kCatchTagVariable = int32_t(mac::FourCharCode("Vari"));
inline constexpr int32_t kCatchTagExpression = int32_t(mac::FourCharCode("Expr"));

// The catch list's stream version.
inline constexpr int32_t kCatchListVersion = 3;
// 'STR#' list of the debugger's stop texts; item 5 starts a catch's title.
inline constexpr int16_t kStopTextList = 870;
inline constexpr int16_t kCatchTitleItem = 5;

class ACatchDesc : public ATraceDesc {
public:
    // Whether the line about to run in the context is caught; never by default.
    virtual bool Matches(const TraceCodeContext& context);
    virtual int32_t GetKindTag() const = 0;

protected:
    // The title prefix followed by the given text, cut to the buffer.
    static void TitleWith(const uint8_t* text, uint8_t* out, int16_t size);
};

class ACatchCommand : public ACatchDesc {
public:
    explicit ACatchCommand(int32_t command = 0) : fCommand(int16_t(command)) {}

    int32_t ReadFromVIT(VStreamVIT& stream, int32_t version) override;
    int32_t WriteToVIT(VStreamVIT& stream) override;
    void GetDisplayText(uint8_t* out, int16_t size) override;
    void GetTitle(uint8_t* out, int16_t size) override;
    bool Matches(const TraceCodeContext& context) override;
    int32_t GetKindTag() const override { return kCatchTagCommand; }

    int16_t GetCommand() const { return fCommand; }

private:
    int16_t fCommand;
};

class ACatchMethod : public ACatchDesc {
public:
    ACatchMethod();
    // The name (Pascal string) is cut to 31 characters.
    explicit ACatchMethod(const uint8_t* name);

    int32_t ReadFromVIT(VStreamVIT& stream, int32_t version) override;
    int32_t WriteToVIT(VStreamVIT& stream) override;
    void GetDisplayText(uint8_t* out, int16_t size) override;
    void GetTitle(uint8_t* out, int16_t size) override;
    bool Matches(const TraceCodeContext& context) override;
    int32_t GetKindTag() const override { return kCatchTagMethod; }

    const uint8_t* GetName() const { return fName; }

private:
    uint8_t fName[kTraceNameMax + 1];
};

class ACatchVariable : public ACatchDesc {
public:
    ACatchVariable();
    // The name (Pascal string) is cut to 31 characters.
    ACatchVariable(const uint8_t* name, bool interprocess);

    int32_t ReadFromVIT(VStreamVIT& stream, int32_t version) override;
    int32_t WriteToVIT(VStreamVIT& stream) override;
    void GetDisplayText(uint8_t* out, int16_t size) override;
    void GetTitle(uint8_t* out, int16_t size) override;
    int32_t GetKindTag() const override { return kCatchTagVariable; }

    const uint8_t* GetName() const { return fName; }
    bool IsInterprocess() const { return fInterprocess; }
    // The variable once looked up; 0 until then, never stored.
    uint32_t GetResolvedReference() const { return fResolved; }

private:
    // The name with the interprocess prefix when the flag is set.
    void NameText(uint8_t* out, int16_t size) const;

    uint8_t fName[kTraceNameMax + 1];
    bool fInterprocess;
    uint32_t fResolved = 0;
};

class ACatchExpression : public ACatchDesc {
public:
    ACatchExpression() = default;
    // Takes the tokenized code over.
    explicit ACatchExpression(Handle code);
    ~ACatchExpression() override;

    int32_t ReadFromVIT(VStreamVIT& stream, int32_t version) override;
    int32_t WriteToVIT(VStreamVIT& stream) override;
    void GetDisplayText(uint8_t* out, int16_t size) override;
    void GetTitle(uint8_t* out, int16_t size) override;
    bool Matches(const TraceCodeContext& context) override;
    int32_t GetKindTag() const override { return kCatchTagExpression; }

    Handle GetCode() const { return fCode; }
    // Takes the code over and renders its text again.
    void SetCode(Handle code);
    // Keeps the text the expression was typed as, for when the code cannot
    // be rendered back; a rendered text is kept in preference.
    void KeepSourceText(const uint8_t* text, int32_t length);
    Handle GetText() const { return fText; }
    uint16_t GetTextLength() const { return fTextLength; }

private:
    void RenderText();
    void DisposeText();

    Handle fCode = 0;
    Handle fText = 0;
    uint16_t fTextLength = 0;
};

// The catch list: owning, unsorted, tagged by kind, version 3.
class ACatchDescArray : public ATraceDescArray {
public:
    ACatchDescArray() : ATraceDescArray(true) {}

    // An empty catch of the tag's kind; null for any other tag.
    VObject* NewElement(int32_t tag) override;
    int32_t GetElementKind(VObject* element) override;
    bool GetStreamVersion(int32_t* version) override;

    ACatchDesc* GetCatch(int32_t index) const { return static_cast<ACatchDesc*>(GetObject(index)); }
};

// A catch for what the user typed: one command, method, process variable
// or interprocess variable name gives a catch of that kind; more than one
// token gives an expression catch over them; anything else gives null.
ACatchDesc* NewCatchDescFromText(const uint8_t* text, int32_t length);
