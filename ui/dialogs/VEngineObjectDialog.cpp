// The engine-object dialog over its form's objects "vTab", "vFields",
// "vFormula", "bEdit" and "vFormat".
#include "ui/dialogs/VEngineObjectDialog.h"

#include <algorithm>
#include <cstring>

#include "engine/objects/EngineBinding.h"
#include "engine/objects/EngineObjectDialog.h"
#include "engine/objects/VEngine.h"
#include "engine/objects/VEngineObject.h"
#include "platform/toolbox/HandleLock.h"

namespace {

// Lets the user edit copies of an engine object's format and its field or formula. The constructor
// takes the copies, InitDialog shows them, DoObjectEvent updates them as the form's objects
// change, and SaveValues writes them back. The formula handle belongs to the dialog until
// SaveValues passes it on.
Handle CopyOfFormula(Handle tokens) {
    if (!tokens || !mac::IsValidHandle(tokens)) return 0;
    const int32_t size = mac::GetHandleSize(tokens);
    Handle copy = mac::NewHandle(size);
    if (!copy) return 0;
    if (size > 0) std::memcpy(mac::HandleData(copy), mac::HandleData(tokens), size_t(size));
    return copy;
}

VDialQ7* NewEngineObjectDialog(IDialogOwner* owner, VEngineObject& object) {
    return new VEngineObjectDialog(owner, object);
}

}  // namespace

VEngineObjectDialog::VEngineObjectDialog(IDialogOwner* owner, VEngineObject& object)
    : VDialQ7(owner, kEngineObjectDialogForm, true), fObject(object) {
    fFormat.CopyFrom(object.GetFormat());
    fTimeFormat = object.GetTimeFormat();
    fDateFormat = object.GetDateFormat();
    // Table and field numbers start at 1 here, so an object that reports 0 starts on table 1,
    // field 1.
    fTable = std::max<int16_t>(object.GetTable(), 1);
    fField = std::max<int16_t>(object.GetField(), 1);
    fFormula = CopyOfFormula(object.GetTokens());
}

VEngineObjectDialog::~VEngineObjectDialog() {
    // Frees a formula that was never handed over; after SaveValues has passed it on, fFormula is 0
    // and nothing is freed here.
    if (fFormula && mac::IsValidHandle(fFormula)) mac::DisposeHandle(fFormula);
}

bool VEngineObjectDialog::InitDialog() {
    SetLong("bOK", 0);
    SetLong("bCancel", 0);
    SetLong("bEdit", 0);
    VStr<255> formula;
    if (fObject.IsFormula()) formula.CopyFrom(fObject.GetText());
    SetText("vFormula", formula, 0);
    SetString("vFormat", fFormat);
    SetTableFieldHListCurrent("vFields", fTable, fField, 0, false);
    // The page also decides what SaveValues writes, so a formula object must open away from page 1
    // to stay a formula when the user changes nothing.
    if (fObject.IsFormula()) GotoPage(2);
    return true;
}

void VEngineObjectDialog::DoObjectEvent(const VString& name, int16_t) {
    const auto is = [&](const char* n) { return name.CompareToCString(n, kCharSetAnsi, true) == 0; };
    if (is("vFormat")) {
        GetString("vFormat", fFormat);
    } else if (is("vFields")) {
        int16_t table = 0;
        int16_t field = 0;
        GetTableFieldHListCurrent("vFields", &table, &field, nullptr, false);
        // A selection without both numbers above 0 leaves the last full choice in place.
        if (table > 0 && field > 0) {
            fTable = table;
            fField = field;
        }
    } else if (is("bEdit")) {
        VEngine* engine = GetLayerEngine();
        if (!engine) return;
        VStr<255> text;
        GetText("vFormula", text);
        const Handle tokens = engine->FormulaEditor(fTable, text);
        if (!tokens || !mac::IsValidHandle(tokens)) return;  // cancelled: the formula stays
        // The old formula is freed only once a valid new one has arrived, so the early returns
        // above leave it usable.
        if (fFormula && mac::IsValidHandle(fFormula)) mac::DisposeHandle(fFormula);
        fFormula = tokens;
        SetText("vFormula", text, 0);
    }
}

bool VEngineObjectDialog::SaveValues() {
    fObject.SetFormat(fFormat);
    fObject.SetTimeFormat(fTimeFormat);
    fObject.SetDateFormat(fDateFormat);
    if (GetCurrentPage() != 1) {
        fObject.SetTokens(fFormula);
        // The object has the handle now; without this reset the destructor would dispose of it as
        // well.
        fFormula = 0;
    } else {
        fObject.SetField(fTable, fField);
    }
    return true;
}

void InstallEngineObjectDialog() { SetEngineObjectDialogFactory(&NewEngineObjectDialog); }
