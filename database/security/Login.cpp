// The login of an engine process and the password dialog's turns (see
// Login.h).
#include "database/security/Login.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include <sodium.h>

#include "database/security/PasswordModule.h"
#include "database/security/SecurityManager.h"
#include "database/security/UsersAndGroups.h"
#include "engine/core/ResourceValues.h"
#include "platform/toolbox/DebugMessage.h"
#include "platform/toolbox/SystemLayer.h"

namespace {

constexpr uint8_t kShiftVirtualKey = 0x10;
constexpr int32_t kLoginHeaderSize = 71;  // through byte 70
constexpr uint8_t kMayChangeOwnPassword = 0x02;

struct LoginState {
    PasswordDialogFactory factory = nullptr;
    int16_t defaultUser = 0;
};

LoginState& LoginSettings() {
    static LoginState state;
    return state;
}

// Headless: logged, answered cancel.
class HeadlessPasswordDialog : public PasswordDialog {
public:
    bool Open(const PasswordDialogSetup& setup) override {
        const char* form = setup.showList ? "PassBootList" : "PassBootNoList";
        uint8_t line[64] = {};
        const int n =
            std::snprintf(reinterpret_cast<char*>(line + 1), sizeof line - 1, "Dialog \"%s\" (answered cancel)", form);
        line[0] = uint8_t(std::clamp(n, 0, int(sizeof line - 2)));
        mac::ShowDebugMessage(line);
        return false;
    }
    void Step(PasswordDialogState& state) override {
        state.ended = true;
        state.cancelled = true;
    }
    void Refuse() override {}
    void Close() override {}
};

std::unique_ptr<PasswordDialog> MakePasswordDialog() {
    if (LoginSettings().factory) {
        if (std::unique_ptr<PasswordDialog> dialog = LoginSettings().factory()) return dialog;
    }
    return std::make_unique<HeadlessPasswordDialog>();
}

// The structure header's bytes the login reads; zeros without one.
void ReadLoginHeader(uint8_t header[kLoginHeaderSize]) {
    if (ReadResourceBytes(kStructureHeaderType, 0, header, kLoginHeaderSize, true) != 0)
        std::memset(header, 0, kLoginHeaderSize);
}

void CopyName(uint8_t* to, const uint8_t* from) {
    to[0] = std::min<uint8_t>(from[0], 31);
    std::memcpy(to + 1, from + 1, to[0]);
}

}  // namespace

void SetPasswordDialogFactory(PasswordDialogFactory factory) { LoginSettings().factory = factory; }
PasswordDialogFactory GetPasswordDialogFactory() { return LoginSettings().factory; }
void SetDefaultLoginUser(int16_t id) { LoginSettings().defaultUser = id; }
int16_t GetDefaultLoginUser() { return LoginSettings().defaultUser; }

std::vector<LoginUserItem> FillUserNameList() {
    std::vector<LoginUserItem> items;
    const UserGroupLists& l = CurrentUserGroupLists();
    auto add = [&](int16_t id) {
        UserRecord r{};
        if (!ReadUserRecord(GetUserHandle(id), &r) || r.state == kDeletedUserState) return;
        LoginUserItem item;
        item.id = id;
        CopyName(item.name, r.name);
        items.push_back(item);
    };
    for (int32_t i = 1; i <= l.primaryUserCount; ++i) add(int16_t(i));
    for (int32_t i = 0; i < l.secondaryUserCount; ++i) add(int16_t(-11 - i));
    return items;
}

VSecurityToken* RunLoginDialog(uint8_t* name, bool nameEditable, bool showList) {
    uint8_t header[kLoginHeaderSize];
    ReadLoginHeader(header);
    PasswordDialogSetup setup;
    setup.showList = showList;
    setup.nameEditable = nameEditable;
    setup.showChange = (header[2] & kMayChangeOwnPassword) != 0;
    if (showList) {
        setup.users = FillUserNameList();
        setup.refreshList = header[70] != 0;
    } else {
        CopyName(setup.name, name);
        setup.focusPassword = name[0] != 0;
    }
    std::unique_ptr<PasswordDialog> dialog = MakePasswordDialog();
    if (!dialog->Open(setup)) return nullptr;
    VSecurityManager::SetLoginDialog(dialog.get());
    VSecurityToken* token = nullptr;
    PasswordDialogState state;
    CopyName(state.name, setup.name);
    for (;;) {
        state.ended = state.cancelled = state.savePressed = false;
        dialog->Step(state);
        const bool accepted = state.ended && !state.cancelled;
        if (state.savePressed || accepted) {
            if (token) token->Release();
            token = nullptr;
            int16_t id = -1;
            if (VSecurityProvider* provider = VSecurityManager::GetProvider();
                provider && provider->FindUserByName(state.name, &id))
                token = VSecurityManager::GetToken(id, state.password, false);
        }
        if (accepted && token == nullptr) {
            dialog->Refuse();
            continue;
        }
        if (state.ended) break;
    }
    if (state.cancelled && token) {
        token->Release();
        token = nullptr;
    }
    std::memset(state.password, 0, sizeof state.password);
    CopyName(name, state.name);
    dialog->Close();
    VSecurityManager::SetLoginDialog(nullptr);
    return token;
}

int16_t LoginThroughModule() {
    int16_t user = kModuleNoUser;
    const int16_t status = PasswordModuleLogin(&user);
    if (status == 0 && user != kModuleNoUser) {
        if (VSecurityToken* token = VSecurityManager::GetToken(user, nullptr, false)) {
            VSecurityManager::SetCurrentToken(token);
            token->Release();
        }
    }
    return status;
}

int16_t Login(bool allowDefaultUser) {
    if (PasswordModuleLoaded()) return LoginThroughModule();
    uint8_t header[kLoginHeaderSize];
    ReadLoginHeader(header);
    bool showList = header[7] == 0;
    bool nameEditable = true;
    uint8_t name[32] = {};
    const int16_t defaultUser = GetDefaultLoginUser();
    const bool shift = (mac::AsyncKeyState(kShiftVirtualKey) & 0x8000) != 0;
    VSecurityToken* token = nullptr;
    if (!shift && allowDefaultUser && defaultUser != 0) {
        static const uint8_t kEmpty[1] = {0};
        token = VSecurityManager::GetToken(defaultUser, kEmpty, true);
        if (token == nullptr) {
            UserRecord r{};
            if (!ReadUserRecord(GetUserHandle(defaultUser), &r)) return 0;
            CopyName(name, r.name);
            showList = false;
            nameEditable = false;
        }
    }
    if (token == nullptr) {
        token = RunLoginDialog(name, nameEditable, showList);
        if (token == nullptr) return kLoginCancelled;
    }
    const int16_t status = VSecurityManager::SetCurrentToken(token) ? 0 : kTokenNotMadeCurrent;
    token->Release();
    return status;
}

void ResetLogin() { LoginSettings() = LoginState{}; }

int32_t CheckUserPassword(std::string_view name, std::string_view password) {
    constexpr size_t kMostPascal = 255;
    if (name.size() > kMostPascal || password.size() > kMostPascal) return kNoSuchUser;
    uint8_t pname[256] = {};
    uint8_t ppass[256] = {};
    pname[0] = uint8_t(name.size());
    std::memcpy(pname + 1, name.data(), name.size());
    ppass[0] = uint8_t(password.size());
    std::memcpy(ppass + 1, password.data(), password.size());
    int16_t id = 0;
    const bool found = VSecurityManager::FindUserByName(pname, &id);
    const bool good = found && VerifyUserPassword(id, ppass, false);
    sodium_memzero(ppass, sizeof ppass);
    if (!found) return kNoSuchUser;
    return good ? kPasswordGood : kWrongPassword;
}
