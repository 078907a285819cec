// The identification requests over the login hooks.
#include "server/ClientIdentification.h"

#include <sys/random.h>
#include <syslog.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "database/security/SecurityManager.h"
#include "engine/process/ProcessRecords.h"
#include "engine/process/Scheduler.h"
#include "engine/process/SchedulerControl.h"
#include "server/ClientTable.h"
#include "server/NetworkHost.h"
#include "server/ReplyPath.h"
#include "server/RequestWire.h"
#include "server/ServerHooks.h"
#include "server/tcp/TcpComponent.h"

namespace clientserver {

namespace {

int32_t gBackoffBaseMs = 1000;

// A Pascal string of at most 31 characters from a 32-byte field of what
// came (missing bytes read as zeros).
void CopyField(const std::vector<uint8_t>& data, size_t at, uint8_t out[32]) {
    std::memset(out, 0, 32);
    for (size_t i = 0; i < 32 && at + i < data.size(); ++i) out[i] = data[at + i];
    out[0] = std::min<uint8_t>(out[0], 31);
    std::memset(out + 1 + out[0], 0, size_t(31 - out[0]));
}

bool IsPlaceholder(const uint8_t name[32]) { return std::memcmp(name, kPlaceholderUserName, 4) == 0; }

// A password check holds the hash's memory (64 MB at the default cost) on
// a thread of its own: however many peers try at once, only this many
// checks run, the others waiting their turn.
constexpr int32_t kPasswordChecksAtOnce = 2;
int32_t gPasswordChecks = 0;

class PasswordCheckTurn {
public:
    PasswordCheckTurn() {
        const int16_t self = int16_t(GetCurrentProcessNumber());
        while (gPasswordChecks >= kPasswordChecksAtOnce) {
            const taskuser* record = CurrentProcessRecord();
            if (record == nullptr || record->stopRequested) break;
            PutProcessToSleep(self, 1);
            YieldAbsolute();
        }
        ++gPasswordChecks;
    }
    ~PasswordCheckTurn() { --gPasswordChecks; }
    PasswordCheckTurn(const PasswordCheckTurn&) = delete;
    PasswordCheckTurn& operator=(const PasswordCheckTurn&) = delete;
};

bool LogInUser(const uint8_t* user, const uint8_t* password) {
    PasswordCheckTurn turn;
    const ServerHooks& h = GetServerHooks();
    if (h.logInUser) return h.logInUser(user, password);
    VSecurityToken* token = VSecurityManager::GetTokenByName(user, password, false);
    if (token == nullptr) return false;
    VSecurityManager::SetCurrentToken(token);
    token->Release();
    return true;
}

bool TestPassword(int16_t user, const uint8_t* password) {
    PasswordCheckTurn turn;
    const ServerHooks& h = GetServerHooks();
    if (h.testPassword) return h.testPassword(user, password);
    for (const bool scrambled : {false, true}) {
        if (VSecurityToken* token = VSecurityManager::GetToken(user, password, scrambled)) {
            token->Release();
            return true;
        }
    }
    return false;
}

void LogInDefaultUser() {
    const ServerHooks& h = GetServerHooks();
    if (h.logInDefaultUser) return h.logInDefaultUser();
    LoginAsFirstUser();
}

void LogLoginEvent(const char* text) {
    const ServerHooks& h = GetServerHooks();
    if (h.logEvent) return h.logEvent(text);
    syslog(LOG_AUTH | LOG_WARNING, "%s", text);
}

std::string PrintableName(const uint8_t* pascal) {
    std::string out;
    for (int i = 1; i <= pascal[0]; ++i) out += (pascal[i] >= 32 && pascal[i] < 127) ? char(pascal[i]) : '?';
    return out;
}

std::string DottedAddress(uint32_t address) {
    char text[32];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", address >> 24 & 255, address >> 16 & 255, address >> 8 & 255,
                  address & 255);
    return text;
}

// Sleeps the running process for ms of the scheduler's clock, waking early
// only when it is asked to stop.
void PauseProcess(int32_t ms) {
    const uint64_t until = SchedulerMilliseconds() + uint64_t(ms);
    const int16_t self = int16_t(GetCurrentProcessNumber());
    for (;;) {
        const uint64_t now = SchedulerMilliseconds();
        if (now >= until) return;
        const taskuser* record = CurrentProcessRecord();
        if (record && record->stopRequested) return;
        PutProcessToSleep(self, uint32_t((until - now) * 60 / 1000 + 1));
        YieldAbsolute();
    }
}

// A failed login: logged without the password, counted on the connection
// and the address; from the third the answer waits, the tenth ends the
// connection after its answer.
void CountFailedLogin(ClientProcessState& p, const uint8_t* user) {
    ++p.failedLogins;
    const int32_t byAddress = ++Server().failedLoginsByAddress[p.peerAddress];
    const int32_t failures = std::max(p.failedLogins, byAddress);
    char text[160];
    std::snprintf(text, sizeof text, "Q7 server: failed login for user \"%s\" from %s (%d in a row)",
                  PrintableName(user).c_str(), DottedAddress(p.peerAddress).c_str(), failures);
    LogLoginEvent(text);
    PauseProcess(LoginFailureDelayMs(failures));
    if (p.failedLogins >= kFailuresEndingConnection) p.endOfConnection = 1;
}

// A wrong password test names a user by number only.
void CountFailedPasswordTest(ClientProcessState& p, int16_t user) {
    uint8_t name[32] = {};
    name[0] = uint8_t(std::snprintf(reinterpret_cast<char*>(name + 1), 31, "#%d", user));
    CountFailedLogin(p, name);
}

void CountGoodLogin(ClientProcessState& p) {
    p.failedLogins = 0;
    Server().failedLoginsByAddress.erase(p.peerAddress);
    p.loggedIn = 1;
    // The transport's bounds on peers not logged in no longer hold for it.
    if (IsBuiltInComponent(p.component)) NetSetOption(p.component, kOptionLoggedIn, 1, p.link);
}

void RefreshServerWindow() {
    Server().windowRefresh[0] = 1;
    if (Server().windowProcess > 0) PutProcessToSleep(Server().windowProcess, 0);
}

uint32_t SessionKey(const ClientProcessState& p) {
    if (p.component > 0 && NetHasEncryption(p.component, p.link)) return 0;
    uint32_t random = 0;
    if (getrandom(&random, sizeof random, 0) != ssize_t(sizeof random)) random = uint32_t(SchedulerMilliseconds());
    return random | kSessionKeyBits;
}

void PutBlockWord(uint8_t* out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[i] = uint8_t(v >> (8 * i));
}

void AnswerIdentification(bool withSignature) {
    ClientProcessState* p = CurrentClientState();
    if (p == nullptr) return;
    uint8_t user[32];
    const int16_t status = IdentifyClient(user);
    if (status != 0 || !IsPlaceholder(user)) return SendReply(nullptr, 0, status);
    uint8_t block[kConnectionBlock2Size] = {};
    block[0] = block[1] = 0xFF;
    PutBlockWord(block + 2, kServerVersionWord);
    PutBlockWord(block + 6, kOldestClientVersionWord);
    const uint32_t key = SessionKey(*p);
    PutBlockWord(block + 10, key);
    block[14] = 0;  // the engine's option byte
    block[15] = 0;  // the layer's system value
    if (withSignature) {
        std::memcpy(block + 16, Server().signature, 12);
        std::memcpy(block + 28, Server().signature + 12, 32);
        block[28] = std::min<uint8_t>(block[28], 31);
    }
    SendReply(block, withSignature ? kConnectionBlock2Size : kConnectionBlockSize, 0);
    // The block itself travels in the clear; everything after it is scrambled.
    p->scrambleKey = key;
}

}  // namespace

bool PasswordsOn() {
    const ServerHooks& h = GetServerHooks();
    if (h.passwordsOn) return h.passwordsOn();
    return !VSecurityManager::TokenlessIsFirstUser();
}

void SetLoginBackoffBase(int32_t milliseconds) { gBackoffBaseMs = std::max(0, milliseconds); }
int32_t GetLoginBackoffBase() { return gBackoffBaseMs; }

int32_t LoginFailureDelayMs(int32_t failures) {
    if (failures < kFirstDelayedFailure) return 0;
    int64_t delay = gBackoffBaseMs;
    for (int32_t i = kFirstDelayedFailure; i < failures && delay < kLongestLoginDelayMs; ++i) delay *= 2;
    return int32_t(std::min<int64_t>(delay, kLongestLoginDelayMs));
}

int16_t IdentifyClient(uint8_t userName[32]) {
    ClientProcessState* p = CurrentClientState();
    std::memset(userName, 0, 32);
    if (p == nullptr) return kUnknownUserOrPassword;
    const std::vector<uint8_t>& data = p->requestData;
    const ServerHooks& h = GetServerHooks();
    int16_t status = 0;
    p->localMode = data.size() > 128 ? data[128] : 0;
    uint8_t password[32];
    uint8_t task[32];
    CopyField(data, 0, p->machineName);
    CopyField(data, 32, userName);
    CopyField(data, 64, password);
    CopyField(data, 96, task);
    taskuser* record = CurrentProcessRecord();
    const bool localRefused = p->localMode && h.structureFlags && (h.structureFlags() & 0x20);
    // A local-mode client's process runs no plug-in's code.
    if (p->localMode && !localRefused && record) record->pluginCall = 0;
    if (localRefused) {
        status = kLocalModeRefused;
    } else if (!PasswordsOn()) {
        LogInDefaultUser();
        CountGoodLogin(*p);
    } else if (IsPlaceholder(userName)) {
        // No user yet: only the short list is served until a real login.
    } else if (LogInUser(userName, password)) {
        CountGoodLogin(*p);
    } else {
        if (p->localMode && record) record->killRequested = 1;
        CountFailedLogin(*p, userName);
        status = kUnknownUserOrPassword;
    }
    std::memset(password, 0, sizeof password);
    RefreshServerWindow();
    return status;
}

void HandleSendId() { AnswerIdentification(false); }
void HandleSendId2() { AnswerIdentification(true); }

void HandleClientServerSignature() {
    const uint8_t* s = Server().signature;
    if (s[12] == 0) return SendReply(nullptr, 0, 0);
    SendReply(s, kServerSignatureSize, 0);
}

void HandleIsAdmin() {
    ClientProcessState* p = CurrentClientState();
    const ServerHooks& h = GetServerHooks();
    int16_t value = 0;
    if (p && p->requestData.size() >= 2) value = int16_t(uint16_t(p->requestData[0] | p->requestData[1] << 8));
    const int16_t status = h.userRights && h.userRights(7, value) == 0 ? 0 : kNotAdmin;
    SendReply(nullptr, 0, status);
}

void HandleTestPassword() {
    ClientProcessState* p = CurrentClientState();
    if (p == nullptr) return SendReply(nullptr, 0, 0);
    const std::vector<uint8_t>& data = p->requestData;
    uint8_t password[32] = {};
    for (size_t i = 0; i < 16 && i < data.size(); ++i) password[i] = data[i];
    password[0] = std::min<uint8_t>(password[0], 15);
    std::memset(password + 1 + password[0], 0, size_t(31 - password[0]));
    const int16_t user = data.size() >= 18 ? int16_t(uint16_t(data[16] | data[17] << 8)) : int16_t(0);
    const bool right = TestPassword(user, password);
    std::memset(password, 0, sizeof password);
    if (!right) {
        // With passwords on, a guess at a password is a failed login: it
        // waits, and the tenth in a row ends the connection. A right one
        // logs nobody in, so it clears nothing either.
        if (PasswordsOn()) CountFailedPasswordTest(*p, user);
        return SendReply(nullptr, 0, 0);
    }
    const uint8_t yes[2] = {1, 0};
    SendReply(yes, 2, 0);
}

void SetServerSignature(const uint32_t words[3], const uint8_t* pascalText) {
    uint8_t* s = Server().signature;
    std::memset(s, 0, kServerSignatureSize);
    for (int i = 0; i < 3; ++i) PutBlockWord(s + 4 * i, words[i]);
    if (pascalText) std::memcpy(s + 12, pascalText, size_t(pascalText[0]) + 1);
}

}  // namespace clientserver
