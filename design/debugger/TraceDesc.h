// The common base of break points and catches: an identifier handed out by
// the break manager, an optional condition (tokenized code), a skip count and
// a disabled flag, the shared part of their record in the stream, and the
// run-time test that a hit must pass before the process stops.
//
// Identifiers come from the break manager (0 while there is none). The
// interpreter's frame evaluation lives above this folder; it is reached
// through TraceHooks, installed at start-up.
#pragma once

#include <cstdint>

#include "platform/toolbox/FourCharCode.h"
#include "platform/toolbox/Memory.h"
#include "toolbox/containers/VObjectPtrArray.h"
#include "toolbox/objects/VObject.h"
#include "toolbox/values/LangValueLayout.h"

// Icons of the list views.
inline constexpr int16_t kTraceIconEnabled = 851;
inline constexpr int16_t kTraceIconDisabled = 878;

// What a break or catch test reads of the running method.
struct TraceCodeContext {
    int16_t currentLine = 0;  // 1-based
    int16_t lineCount = 0;
    Handle lines = 0;  // block of 32-bit line handles, one per line
    int16_t endMarker = 0;
    void* frame = nullptr;  // the interpreter's frame, for evaluation
};

struct TraceHooks {
    // Evaluates tokenized code in the context's frame into value (which the
    // caller then frees); 0 when it ran. Without it every evaluation fails.
    int32_t (*evaluateInFrame)(const TraceCodeContext& context, Handle code, lang::LangValue* value) = nullptr;
};
void SetTraceHooks(const TraceHooks& hooks);
const TraceHooks& GetTraceHooks();

// The line handle of a 1-based line of the context, 0 when there is none.
Handle TraceLineHandle(const TraceCodeContext& context, int16_t line);

class ATraceDesc : public VStreamableObject {
public:
    ATraceDesc();
    ATraceDesc(const ATraceDesc&) = delete;
    ATraceDesc& operator=(const ATraceDesc&) = delete;
    ~ATraceDesc() override;

    // The shared part of the record: reserved word, disabled, skip count and
    // the condition's code. A failed read leaves the descriptor as it was.
    int32_t ReadFromVIT(VStreamVIT& stream, int32_t version) override;
    int32_t WriteToVIT(VStreamVIT& stream) override;

    virtual int16_t GetIconID() const;
    // The condition as text, at most max characters; empty without one.
    virtual void GetConditionText(uint8_t* out, int16_t max);
    // Texts into a Pascal string buffer of the given size.
    virtual void GetDisplayText(uint8_t* out, int16_t size) = 0;
    virtual void GetTitle(uint8_t* out, int16_t size) = 0;

    // Whether a hit stops: the condition must hold (an evaluation error never
    // stops; a value other than a boolean counts as true), then the
    // remaining skips are used up first.
    bool ShouldStop(const TraceCodeContext& context);

    uint32_t GetIdentifier() const { return fIdentifier; }
    void SetIdentifier(uint32_t identifier) { fIdentifier = identifier; }
    Handle GetCondition() const { return fCondition; }
    // Takes the code over, freeing the condition held before.
    void SetCondition(Handle code);
    int16_t GetReserved() const { return fReserved; }
    int16_t GetSkipCount() const { return fSkipCount; }
    int16_t GetRemainingSkips() const { return fRemainingSkips; }
    // Sets the remaining skips to the same count.
    void SetSkipCount(int16_t count);
    bool IsDisabled() const { return fDisabled; }
    void SetDisabled(bool disabled) { fDisabled = disabled; }

private:
    uint32_t fIdentifier;
    Handle fCondition = 0;
    int16_t fReserved = -1;
    int16_t fSkipCount = 0;
    int16_t fRemainingSkips = 0;
    bool fDisabled = false;
};

// An owning, unsorted array of descriptors, grown one at a time, whose stream
// form carries no element tags.
class ATraceDescArray : public VObjectPtrArray {
public:
    ATraceDescArray() : VObjectPtrArray(1, true, false) {}
    explicit ATraceDescArray(bool tagged) : VObjectPtrArray(1, true, tagged) {}

    ATraceDesc* GetDesc(int32_t index) const { return static_cast<ATraceDesc*>(GetObject(index)); }
    // The position of the descriptor with that identifier, searching from the
    // last; -1 when absent.
    int32_t FindIdentifier(uint32_t identifier) const;
};
