// Who the current user of an engine process is and what that user may do.
// One VSecurityManager for the life of the program; at each database open
// it installs a provider (the structure's own users, or the outside password
// module's) that hands out tokens. A process holds at most one token, by its
// registry id in its record's securityToken field, and every rights question
// goes through it.
//
// With a database open and passwords on, a process without a token is
// nobody: the membership tests answer false and its user id is 0. The
// engine's own processes carry the system token, which may do everything.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/toolbox/Memory.h"
#include "platform/toolbox/ObjectRegistry.h"
#include "toolbox/objects/VObject.h"

class taskuser;
class VSecurityToken;
class VSecurityToken_Q7Info;

inline constexpr int16_t kUnknownUserError = -9979;
inline constexpr int16_t kTokenNotMadeCurrent = -9978;

// The engine-wide membership stamp: raised when the lists are replaced under
// running tokens, whose group info is then rebuilt at its next use.
uint32_t MembershipStamp();
void RaiseMembershipStamp();
void ResetMembershipStamp();

class VSecurityProvider : public VObject, public IRefCountable {
public:
    // newDatabase: empty lists; otherwise the lists of the structure.
    explicit VSecurityProvider(bool newDatabase);
    ~VSecurityProvider() override;

    virtual bool ArePasswordsOff() = 0;
    virtual VSecurityToken* CreateToken(int16_t id, const uint8_t* password, bool alreadyScrambled) = 0;
    virtual bool FindUserByName(const uint8_t* name, int16_t* id) = 0;
    virtual bool UsesGroupInfo() = 0;
    virtual int16_t DeleteUser(int16_t id) = 0;
    virtual bool UserExists(int16_t id) = 0;
    virtual void RecordLogin(VSecurityToken* token);
    virtual void OnLogout();
};

class VSecurityProvider_Q7 : public VSecurityProvider {
public:
    explicit VSecurityProvider_Q7(bool newDatabase) : VSecurityProvider(newDatabase) {}
    bool ArePasswordsOff() override;
    VSecurityToken* CreateToken(int16_t id, const uint8_t* password, bool alreadyScrambled) override;
    bool FindUserByName(const uint8_t* name, int16_t* id) override;
    bool UsesGroupInfo() override { return true; }
    int16_t DeleteUser(int16_t id) override;
    bool UserExists(int16_t id) override;
    void RecordLogin(VSecurityToken* token) override;
};

class VSecurityProvider_External : public VSecurityProvider {
public:
    explicit VSecurityProvider_External(bool newDatabase) : VSecurityProvider(newDatabase) {}
    bool ArePasswordsOff() override { return false; }
    VSecurityToken* CreateToken(int16_t id, const uint8_t* password, bool alreadyScrambled) override;
    bool FindUserByName(const uint8_t*, int16_t* id) override;
    bool UsesGroupInfo() override;
    int16_t DeleteUser(int16_t) override;
    bool UserExists(int16_t) override { return true; }
};

class VSecurityToken : public VObject, public IRefCountable {
public:
    // provider: one reference is taken (null for the system token).
    VSecurityToken(VSecurityProvider* provider, int16_t id, bool withInfo);
    ~VSecurityToken() override;
    VSecurityToken(const VSecurityToken&) = delete;
    VSecurityToken& operator=(const VSecurityToken&) = delete;

    virtual bool HasFullRights() = 0;
    virtual bool IsSuperUser() = 0;
    virtual int32_t GetUserValue() = 0;
    virtual bool CheckPassword(const uint8_t* password, bool alreadyScrambled) = 0;
    virtual bool ChangePassword(const uint8_t* newPassword) = 0;
    virtual bool IsInGroup(int32_t groupIndex);

    int16_t GetUserID() const { return fUserID; }
    VSecurityProvider* GetProvider() const { return fProvider; }
    // The id a process record keeps; it answers null once the token is gone.
    mac::PointerId RegistryId() const { return fRegistryId; }
    static VSecurityToken* FromRegistryId(mac::PointerId id);

protected:
    int16_t fUserID;
    VSecurityToken_Q7Info* fInfo = nullptr;
    VSecurityProvider* fProvider;
    mac::PointerId fRegistryId = 0;
};

class VSecurityToken_Q7 : public VSecurityToken {
public:
    VSecurityToken_Q7(VSecurityProvider* provider, int16_t id) : VSecurityToken(provider, id, true) {}
    bool HasFullRights() override { return fUserID == 0 || fUserID == 1; }
    bool IsSuperUser() override { return fUserID >= 0 && fUserID <= 2; }
    int32_t GetUserValue() override;
    bool CheckPassword(const uint8_t* password, bool alreadyScrambled) override;
    bool ChangePassword(const uint8_t* newPassword) override;
};

class VSecurityToken_External : public VSecurityToken {
public:
    VSecurityToken_External(VSecurityProvider* provider, int16_t id, bool withInfo)
        : VSecurityToken(provider, id, withInfo) {}
    bool HasFullRights() override;
    bool IsSuperUser() override;
    int32_t GetUserValue() override { return 0; }
    bool CheckPassword(const uint8_t*, bool) override { return true; }
    bool ChangePassword(const uint8_t*) override { return false; }
    bool IsInGroup(int32_t groupIndex) override;
};

// The engine's own processes: every right, every group, user id 0.
class VSecurityToken_System : public VSecurityToken {
public:
    VSecurityToken_System() : VSecurityToken(nullptr, 0, false) {}
    bool HasFullRights() override { return true; }
    bool IsSuperUser() override { return true; }
    int32_t GetUserValue() override { return 0; }
    bool CheckPassword(const uint8_t*, bool) override { return false; }
    bool ChangePassword(const uint8_t*) override { return false; }
    bool IsInGroup(int32_t) override { return true; }
};

// The groups of a user, as bit sets made once and rebuilt on a stamp change.
class VSecurityToken_Q7Info : public VObject {
public:
    // Null when the bit sets cannot be allocated.
    static VSecurityToken_Q7Info* BuildGroupInfo(int16_t id);
    ~VSecurityToken_Q7Info() override;
    VSecurityToken_Q7Info(const VSecurityToken_Q7Info&) = delete;
    VSecurityToken_Q7Info& operator=(const VSecurityToken_Q7Info&) = delete;

    bool HasGroupBit(int32_t groupIndex) const;
    uint32_t Stamp() const { return fStamp; }
    int16_t UserID() const { return fUserID; }

private:
    VSecurityToken_Q7Info() = default;
    bool ContainsUser(int16_t id, Handle visitedPrimary, Handle visitedSecondary) const;

    int16_t fUserID = 0;
    Handle fPrimaryBits = 0;
    int16_t fPrimaryCount = 0;
    Handle fSecondaryBits = 0;
    int16_t fSecondaryCount = 0;
    uint8_t fAllGroups = 0;
    uint32_t fStamp = 0;
};

// The login dialog's context while one runs (see Login.h).
class PasswordDialog;

class VSecurityManager : public VObject {
public:
    VSecurityManager();
    ~VSecurityManager() override;
    VSecurityManager(const VSecurityManager&) = delete;
    VSecurityManager& operator=(const VSecurityManager&) = delete;

    // The engine-wide manager (null before start-up and after reset).
    static VSecurityManager* Get();
    static void SetGlobal(VSecurityManager* manager);

    static int16_t InstallProvider(bool newDatabase);
    static void Close();
    static VSecurityProvider* GetProvider();
    static VSecurityToken* GetToken(int16_t id, const uint8_t* password, bool alreadyScrambled);
    static VSecurityToken* GetTokenByName(const uint8_t* name, const uint8_t* password, bool alreadyScrambled);
    static VSecurityToken* GetWebDefaultToken();
    static void SetWebDefaultUser(int16_t id);
    static bool SetCurrentToken(VSecurityToken* token);
    static void Logout();
    static int16_t DeleteUser(int16_t id);
    static int16_t GetCurrentUserID();
    static bool IsSuperUser();
    static bool IsFirstUser();
    static int32_t GetCurrentUserValue();
    static bool FindUserByName(const uint8_t* name, int16_t* id);
    static bool UserExists(int16_t id);
    // The system token goes to a process record (the engine's own processes).
    static void GiveSystemToken(taskuser& record);
    // Releases the token a record holds and clears the field.
    static void ReleaseProcessToken(taskuser& record);
    static void SetLoginDialog(PasswordDialog* dialog);
    static PasswordDialog* GetLoginDialog();
    // True when no token is needed: no database open, or passwords off.
    static bool TokenlessIsFirstUser();

private:
    std::vector<VSecurityToken*> fTokens;
    VSecurityProvider* fProvider = nullptr;
    PasswordDialog* fLoginDialog = nullptr;
    VSecurityToken* fSystemToken = nullptr;
    int16_t fWebDefaultUser = 0;
};

void LoginAsFirstUser();
// The token of a process record; null when it has none (or it is gone).
VSecurityToken* ProcessToken(const taskuser* record);

bool IsCurrentUserInGroup(int32_t groupIndex, VSecurityToken* token = nullptr);
bool IsProcessUserInGroup(int32_t groupIndex, int16_t processNumber);
bool HasRestrictedAccessRight();
