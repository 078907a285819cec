// The dialog "EditEngineObject", in which the user chooses what an engine
// object shows: a field of a table or a formula, and its display format. It
// works on copies and writes the object only when validated.
//
// Least form: the field from the table-and-field list, the formula through
// the engine's formula editor, the format as text and the object's own
// date and time format numbers. The format lists come with the toolkit's
// dialogs.
#pragma once

#include <cstdint>

#include "engine/objects/VDialQ7.h"
#include "platform/toolbox/Memory.h"
#include "toolbox/strings/VUniString.h"

class VEngineObject;

inline constexpr const char* kEngineObjectDialogForm = "EditEngineObject";

class VEngineObjectDialog : public VDialQ7 {
public:
    VEngineObjectDialog(IDialogOwner* owner, VEngineObject& object);
    ~VEngineObjectDialog() override;

    bool InitDialog() override;
    void DoObjectEvent(const VString& name, int16_t page) override;
    // Hands the object the format and either the field (page 1) or the
    // formula (any other page), and brings its text up to date.
    bool SaveValues() override;

    int16_t GetTable() const { return fTable; }
    int16_t GetField() const { return fField; }
    Handle GetFormula() const { return fFormula; }
    const VString& GetFormat() const { return fFormat; }

private:
    VEngineObject& fObject;
    VStr<255> fFormat;
    int32_t fTimeFormat = 0;
    int32_t fDateFormat = 0;
    int16_t fTable = 1;
    int16_t fField = 1;
    Handle fFormula = 0;  // owned until handed to the object
};

// Makes it the engine object layer's engine-object dialog.
void InstallEngineObjectDialog();
