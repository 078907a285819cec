// The object layer's small calls into the language: a project method called
// by name with values as its parameters, a variable or a formula's result
// read as a value, a variable named by a resource string, a text asked of
// the user, and the plain request wrappers of the language's names,
// aggregates, change notifiers and the tool bar.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>

#include "engine/objects/EngineBinding.h"
#include "toolbox/objects/VObject.h"
#include "toolbox/strings/VUniString.h"

class VString;
class VValue;
template <typename T>
class VListOf;

namespace lang {
struct LangValue;
}

class VEngineCallback : public VObject {
public:
    VEngineCallback() = default;
    explicit VEngineCallback(const VString& name);
    ~VEngineCallback() override = default;
    VEngineCallback(const VEngineCallback&) = delete;
    // Takes the other's name and method number: no new lookup.
    VEngineCallback& operator=(const VEngineCallback& other);

    // The next call looks the method up again.
    void SetName(const VString& name);
    const VString& GetName() const { return fMethodName; }
    uint32_t GetMethodID() const { return fMethodID; }

    // The method's result is discarded.
    void Call(const VListOf<VValue*>& parameters);
    // A new value owned by the caller; null when the method is unknown.
    VValue* CallFunction(const VListOf<VValue*>& parameters);
    // The parameters one by one; a null pointer ends them.
    void Call(std::initializer_list<const VValue*> parameters);
    VValue* CallFunction(std::initializer_list<const VValue*> parameters);

    // ---- value readers (new values owned by the caller, or null)
    static VValue* GetVariableValueByName(const VString& name, int16_t scope);
    static VValue* EvaluateFormulaText(const VString& text);

    // ---- other services
    static bool SetResourceVariable(int16_t index, const VValue& value);
    static bool SetResourceVariable4(const VValue& value) { return SetResourceVariable(4, value); }
    static bool SetResourceFlag1(bool flag);
    static bool RequestText(const VString& prompt, VString& answer, const VString* firstLabel,
                            const VString* secondLabel, bool answerIsDefault);
    // Appends to a text or string language array (types 18 and 21).
    static void LangArrayAppendText(lang::LangValue& a, const VString& text);

    // ---- plain request wrappers
    // out becomes null (empty) when the engine has no text of that index.
    static void GetEngineText(int32_t index, VString& out);
    static int16_t GetCommandNumber(const VString& name);
    static void GetCommandName(VString& out, int16_t number);
    static int16_t GetMethodNumber(const VString& name);
    static void GetMethodName(VString& out, int16_t number);
    static double GetFieldAggregate(int16_t table, int16_t field, int32_t code);
    static double GetFieldSum(int16_t table, int16_t field) { return GetFieldAggregate(table, field, 3); }
    static double GetFieldAverage(int16_t table, int16_t field) { return GetFieldAggregate(table, field, 1); }
    static double GetFieldMax(int16_t table, int16_t field) { return GetFieldAggregate(table, field, 4); }
    static void RedrawField(int16_t table, int16_t field);
    static uint32_t IsLocked(int16_t table);
    static uint32_t GetTableMode(int16_t table, int32_t which);
    static bool IsTableFlagClear(int16_t table);
    static uint32_t GetWindowProcess(uint32_t window);
    static void GetToolBarInfo(bool* visible, int16_t* height);
    static void HideToolBar();
    static void ShowToolBar();
    static void ToggleToolBar();
    // record: a language value whose payload the engine frees.
    static void ClearVariable(lang::LangValue& record);
    // mode 10 reads the scope from the name; a local variable is refused.
    static bool SetVariableValue(lang::LangValue& record, const VString& name, int16_t mode, bool flag);
    static void EngineCall514(int32_t id, const VString& name, int16_t mode);
    static void UpdateVariables();
    static void InstallVariableChangeNotifier(uint32_t key, int32_t callback, int32_t userData, int32_t id,
                                              const VString& name, int16_t scope);
    static void InstallFieldChangeNotifier(uint32_t key, int32_t callback, int32_t userData, int32_t id, int16_t table,
                                           int16_t field);
    static void InstallSelectionChangeNotifier(uint32_t key, int32_t callback, int32_t userData, int32_t id,
                                               int16_t table);
    static void ChangeNotifierCall(uint32_t key, int32_t id);
    static void ChangeNotifierCall539(uint32_t key, int32_t id);

private:
    VValue* Run(std::span<const VValue* const> parameters, bool wantResult);

    VStr<31> fMethodName;
    uint32_t fMethodID = 0;
};
