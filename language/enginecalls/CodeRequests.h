// What the requests that run code for plug-ins share with the variable
// requests: the bracket around a run made for a plug-in, and the count of
// runs in progress.
#pragma once

#include <cstdint>

#include "engine/objects/EngineBlock.h"
#include "platform/toolbox/Memory.h"
#include "language/values/FormDialogs.h"
#include "language/values/LangValue.h"

// For its span: the process busy (it takes no events), the host's
// variables and compiled-code hook in place of an entered plug-in dialog's,
// and the process's three run flags clear; all put back at the end.
class PluginRunScope {
public:
    PluginRunScope();
    ~PluginRunScope();
    PluginRunScope(const PluginRunScope&) = delete;
    PluginRunScope& operator=(const PluginRunScope&) = delete;

private:
    int16_t fProcess;
    // No run flag was set: there is no dialog to step out of and nothing
    // to clear or put back.
    bool fPlain = true;
    uint8_t fFlags[3] = {};
    lang::DialogSaveRecord fSave;
};

// For its span the process runs language code for a plug-in's call (its
// plug-in call byte set), put back at the end.
class PluginCallByte {
public:
    PluginCallByte();
    ~PluginCallByte();
    PluginCallByte(const PluginCallByte&) = delete;
    PluginCallByte& operator=(const PluginCallByte&) = delete;

private:
    uint8_t fSaved = 0;
};
// The current process runs language code for a plug-in's call.
bool InPluginCall();

// The runs started through engine calls that have not ended.
uint32_t EngineCallCodeRuns();

// What the code-running, variable and tool-bar requests ask of the
// interpreter, the parser and the shell, which the program installs.
// Without them no code is tokenised or run (-109), no method is called and
// the tool bar stays hidden with no height.
struct PluginRuntime {
    // The code of a text as the language's tokeniser makes it, names it
    // cannot resolve kept as tokens that fail when run; 0 when the text
    // gives no code that may run. into: a growing code block of the
    // caller's the code is written into and answered (it stays the
    // caller's even when 0 is answered), or 0 for a new block.
    Handle (*tokenizeCode)(Handle text, Handle into) = nullptr;
    // Runs the tokens as statements; answers the error word.
    int16_t (*runAsStatements)(Handle tokens) = nullptr;
    // Runs a project method by number, on the call chain for its span,
    // with count values (values: count + 1 language values, element 0
    // receiving the result; count -1 and no handle: none).
    void (*callMethod)(int16_t method, int16_t count, Handle values) = nullptr;
    // A field's value of the current record read into value, and value
    // assigned to the field, by a 42-byte field pointer record; errors are
    // left pending.
    void (*readFieldByPointer)(const uint8_t* record, lang::LangValue& value) = nullptr;
    void (*writeFieldByPointer)(const uint8_t* record, lang::LangValue& value) = nullptr;
    // A plug-in area of the current form has this reference (the owner of
    // change notifiers beside the plug-in windows).
    bool (*isPluginArea)(uint32_t reference) = nullptr;
    // The tool bar: whether it is shown, its kind, and shown or hidden.
    bool (*toolBarShown)() = nullptr;
    int16_t (*toolBarKind)() = nullptr;
    void (*showToolBar)(bool show) = nullptr;
};
void SetPluginRuntime(const PluginRuntime& runtime);
const PluginRuntime& GetPluginRuntime();

// 30, 31, 83, 84 and 118; false for another request.
bool RunCodeRequest(int16_t request, EngineBlock& block);
