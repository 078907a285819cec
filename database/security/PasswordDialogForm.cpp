// The password dialog over the form dialogs (see PasswordDialogForm.h).
#include "database/security/PasswordDialogForm.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "database/security/Login.h"
#include "language/values/DialogObjects.h"
#include "language/values/DialogVariables.h"
#include "language/values/FormDialogs.h"
#include "platform/toolbox/DebugMessage.h"

namespace {

// Pascal names of the form's variables and objects.
const uint8_t kListPassName[] = "\x08listpass";
const uint8_t kUserNameName[] = "\x08username";
const uint8_t kPasswordName[] = "\x08password";
const uint8_t kChangeName[] =
    "\x07"
    "bChange";
const uint8_t kSaveName[] =
    "\x05"
    "bSave";
const uint8_t kEmptyText[] = "";
constexpr int16_t kModalDialogKind = 1;
constexpr int16_t kModalWindowType = 5;
constexpr int16_t kDefaultPlacement[4] = {0, 0, 0, 0};

bool SamePascal(const uint8_t* a, const uint8_t* b) { return a[0] == b[0] && std::memcmp(a + 1, b + 1, a[0]) == 0; }

void CopyPascal(uint8_t* to, const uint8_t* from, uint8_t capacity) {
    to[0] = std::min(from[0], capacity);
    std::memcpy(to + 1, from + 1, to[0]);
}

void LogUnshownForm(const char* form) {
    uint8_t line[64] = {};
    const int n =
        std::snprintf(reinterpret_cast<char*>(line + 1), sizeof line - 1, "Dialog \"%s\" (answered cancel)", form);
    line[0] = uint8_t(std::clamp(n, 0, int(sizeof line - 2)));
    mac::ShowDebugMessage(line);
}

class FormPasswordDialog : public PasswordDialog {
public:
    ~FormPasswordDialog() override { Close(); }

    bool Open(const PasswordDialogSetup& setup) override {
        fShowList = setup.showList;
        fDialog = lang::NewFormDialogContext(true);
        if (!fDialog) return false;
        lang::SetDialogTextVariable(fDialog, kPasswordName, kEmptyText);
        if (fShowList && !FillList(setup)) return Fail("PassBootList");
        if (!fShowList) lang::SetDialogTextVariable(fDialog, kUserNameName, setup.name);
        const char* form = fShowList ? "PassBootList" : "PassBootNoList";
        if (!lang::OpenFormDialogByName(form, kEmptyText, kDefaultPlacement, kModalDialogKind, kModalWindowType, false,
                                        fDialog, false))
            return Fail(form);
        if (!fShowList) {
            lang::BeginFormDialogUpdate(fDialog);
            lang::SetDialogEnterable(fDialog, kUserNameName, setup.nameEditable);
            if (setup.name[0] != 0) lang::GotoDialogObject(fDialog, kPasswordName);
            lang::EndFormDialogUpdate(fDialog);
        }
        if (!setup.showChange) lang::ShowDialogObjects(fDialog, kChangeName, false);
        return true;
    }

    void Step(PasswordDialogState& state) override {
        uint8_t hit[32] = {};
        bool cancelled = false;
        state.ended = lang::RunFormDialogStep(fDialog, hit, &cancelled, nullptr);
        state.cancelled = cancelled;
        state.savePressed = SamePascal(hit, kSaveName);
        uint8_t name[256] = {};
        if (fShowList) {
            int32_t reference = 0;
            int16_t parameter = 0;
            uint8_t text[81] = {};
            if (lang::GetDialogHListSelection(fDialog, kListPassName, &reference, &parameter, text))
                CopyPascal(name, text, 31);
        } else {
            lang::GetDialogTextVariable(fDialog, kUserNameName, name);
        }
        CopyPascal(state.name, name, 31);
        lang::GetDialogTextVariable(fDialog, kPasswordName, state.password);
    }

    // The layer has no sound; the dialog simply goes on, its end taken back.
    void Refuse() override {
        fDialog->entry.finished = false;
        fDialog->entry.accepted = false;
        fDialog->entry.cancelled = false;
    }

    void Close() override {
        if (!fDialog) return;
        // The password the form held goes with the dialog, wiped first.
        lang::SetDialogTextVariable(fDialog, kPasswordName, kEmptyText);
        if (fList) lang::DisposeDialogHList(fList);
        fList = 0;
        lang::CloseFormDialog(fDialog);
        lang::DisposeFormDialogContext(fDialog, false);
        fDialog = nullptr;
    }

private:
    bool FillList(const PasswordDialogSetup& setup) {
        lang::DialogHList* list = lang::NewDialogHList();
        if (!list) return false;
        fList = list->id;
        for (const LoginUserItem& user : setup.users) {
            lang::DialogHListItem item;
            item.reference = user.id;
            CopyPascal(item.text, user.name, 31);
            list->items.push_back(item);
        }
        lang::SetDialogLongVariable(fDialog, kListPassName, int32_t(fList));
        return true;
    }

    bool Fail(const char* form) {
        LogUnshownForm(form);
        Close();
        return false;
    }

    lang::FormDialogContext* fDialog = nullptr;
    uint32_t fList = 0;
    bool fShowList = true;
};

}  // namespace

std::unique_ptr<PasswordDialog> NewFormPasswordDialog() { return std::make_unique<FormPasswordDialog>(); }
