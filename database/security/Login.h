// Changing the user of the current engine process: through the outside
// password module when one is loaded, silently as the database's default
// user when that user has no password, or through the password dialog
// ("PassBootList" with the users' names, "PassBootNoList" with a name field).
//
// The dialog is reached through PasswordDialog, which the form dialogs
// above install. Without them (headless) the dialog is logged and answers
// cancel, so no process ever waits for a person who is not there.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

class VSecurityToken;

inline constexpr int16_t kLoginCancelled = -128;

// A user and password given from outside (a web request's credentials),
// checked without changing the current process's user: kNoSuchUser,
// kWrongPassword or kPasswordGood. Names and passwords longer than a
// Pascal string are refused as unknown, never cut to a shorter one.
inline constexpr int32_t kNoSuchUser = -1;
inline constexpr int32_t kWrongPassword = 0;
inline constexpr int32_t kPasswordGood = 1;
int32_t CheckUserPassword(std::string_view name, std::string_view password);

// One entry of the dialog's list ("listpass"): its text and reference.
struct LoginUserItem {
    int16_t id = 0;
    uint8_t name[32] = {};
};

struct PasswordDialogSetup {
    bool showList = true;        // "PassBootList"; else "PassBootNoList"
    bool nameEditable = true;    // "username" enterable
    bool focusPassword = false;  // a name is given: the focus goes to "password"
    bool showChange = false;     // "bChange" shown
    bool refreshList = false;    // the list goes through HListRefresh, flag set
    uint8_t name[32] = {};       // "username"
    std::vector<LoginUserItem> users;
};

// What one step of the dialog left.
struct PasswordDialogState {
    bool ended = false;
    bool cancelled = false;
    bool savePressed = false;  // the step's object was "bSave"
    uint8_t name[32] = {};     // the selected item's text, or "username"
    uint8_t password[256] = {};
};

class PasswordDialog {
public:
    virtual ~PasswordDialog() = default;
    // Opens the form; false when it cannot be shown (then it is not run).
    virtual bool Open(const PasswordDialogSetup& setup) = 0;
    virtual void Step(PasswordDialogState& state) = 0;
    // Accepted, but no token could be made: a beep, and the dialog goes on.
    virtual void Refuse() = 0;
    virtual void Close() = 0;
};

using PasswordDialogFactory = std::unique_ptr<PasswordDialog> (*)();
// Null restores the headless dialog.
void SetPasswordDialogFactory(PasswordDialogFactory factory);
PasswordDialogFactory GetPasswordDialogFactory();

// The default user of the open database (0 = none).
void SetDefaultLoginUser(int16_t id);
int16_t GetDefaultLoginUser();

int16_t Login(bool allowDefaultUser);
// A token with one reference for the caller, null when cancelled. name
// (Pascal, 32 bytes) is what was last entered or chosen.
VSecurityToken* RunLoginDialog(uint8_t* name, bool nameEditable, bool showList);
int16_t LoginThroughModule();
// The live users, primary by ascending id then secondary from -11 down.
std::vector<LoginUserItem> FillUserNameList();

void ResetLogin();
