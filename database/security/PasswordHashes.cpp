// Argon2id password hashes of the users, their 'PHQ7' resources and the
// worker thread the hashing runs on (see PasswordHashes.h).
#include "database/security/PasswordHashes.h"

#include <poll.h>
#include <sodium.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "database/security/UsersAndGroups.h"
#include "engine/core/ResourceValues.h"
#include "engine/process/SchedulerControl.h"
#include "platform/toolbox/ByteOrder.h"

namespace {

struct PasswordHashState {
    std::vector<std::pair<int16_t, PasswordHash>> hashes;
    PasswordHashCost cost;
};

PasswordHashState& HashState() {
    static PasswordHashState state;
    return state;
}

constexpr size_t kHashEntrySize = 2 + kPasswordHashSize;
static_assert(kPasswordHashSize == crypto_pwhash_STRBYTES);

uint64_t OpsLimit() {
    const uint64_t ops = HashState().cost.opsLimit;
    return ops != 0 ? ops : crypto_pwhash_OPSLIMIT_INTERACTIVE;
}
size_t MemLimit() {
    const size_t mem = HashState().cost.memLimit;
    return mem != 0 ? mem : crypto_pwhash_MEMLIMIT_INTERACTIVE;
}

using PasswordText = std::array<uint8_t, 256>;

std::shared_ptr<PasswordText> SharedPasswordText(const uint8_t* password) {
    auto text = std::make_shared<PasswordText>();
    std::memcpy(text->data(), password, size_t(password[0]) + 1);
    return text;
}

const char* TextOf(const PasswordText& text) { return reinterpret_cast<const char*>(text.data() + 1); }

// What a worker and its waiter share.
struct OffThreadJob {
    std::function<int32_t()> work;
    std::atomic<int32_t> result{-1};
    int done = -1;
    ~OffThreadJob() {
        if (done >= 0) close(done);
    }
};

void WaitInPoll(int fd) {
    pollfd p{fd, POLLIN, 0};
    while (poll(&p, 1, -1) < 0 && errno == EINTR) {
    }
}

// The hashes of one user range in the resource's form.
std::vector<uint8_t> EncodeHashes(bool primary) {
    std::vector<uint8_t> out(2);
    uint16_t count = 0;
    for (const auto& [id, hash] : HashState().hashes) {
        if ((id > 0) != primary) continue;
        UserRecord r{};
        if (!ReadUserRecord(GetUserHandle(id), &r) || r.state == kDeletedUserState) continue;
        const size_t at = out.size();
        out.resize(at + kHashEntrySize);
        mac::StoreBE16(out.data() + at, uint16_t(id));
        std::memcpy(out.data() + at + 2, hash.data(), kPasswordHashSize);
        ++count;
    }
    mac::StoreBE16(out.data(), count);
    return out;
}

int16_t DecodeHashes(std::span<const uint8_t> data, std::vector<std::pair<int16_t, PasswordHash>>* out) {
    if (data.size() < 2) return kPasswordDataDamaged;
    const size_t count = mac::LoadBE16(data.data());
    if (data.size() < 2 + count * kHashEntrySize) return kPasswordDataDamaged;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* p = data.data() + 2 + i * kHashEntrySize;
        PasswordHash hash{};
        std::memcpy(hash.data(), p + 2, kPasswordHashSize);
        // A string that does not end inside its slot is no hash of ours.
        if (std::find(hash.begin(), hash.end(), '\0') == hash.end()) return kPasswordDataDamaged;
        out->emplace_back(int16_t(mac::LoadBE16(p)), hash);
    }
    return 0;
}

}  // namespace

void SetPasswordHashCost(const PasswordHashCost& cost) { HashState().cost = cost; }
PasswordHashCost GetPasswordHashCost() { return {OpsLimit(), MemLimit()}; }

int32_t RunOffEngineThread(std::function<int32_t()> work) {
    auto job = std::make_shared<OffThreadJob>();
    job->done = eventfd(0, EFD_CLOEXEC);
    if (job->done < 0) return work();
    job->work = std::move(work);
    try {
        std::thread([job] {
            job->result.store(job->work(), std::memory_order_release);
            const uint64_t one = 1;
            while (write(job->done, &one, sizeof one) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (...) {
        return job->work();
    }
    // A stop request ends the scheduler's wait early: the answer is still
    // waited for, in poll.
    if (WaitForDescriptor(job->done, false) != 0) WaitInPoll(job->done);
    return job->result.load(std::memory_order_acquire);
}

bool HashPassword(const uint8_t* password, PasswordHash* out) {
    if (password == nullptr || out == nullptr) return false;
    auto text = SharedPasswordText(password);
    auto hash = std::make_shared<PasswordHash>();
    const uint64_t ops = OpsLimit();
    const size_t mem = MemLimit();
    const bool ok = RunOffEngineThread([text, hash, ops, mem] {
                        const int32_t r = crypto_pwhash_str(hash->data(), TextOf(*text), (*text)[0], ops, mem);
                        sodium_memzero(text->data(), text->size());
                        return r;
                    }) == 0;
    if (ok) *out = *hash;
    return ok;
}

bool CheckPasswordHash(const PasswordHash& hash, const uint8_t* password) {
    if (password == nullptr) return false;
    auto text = SharedPasswordText(password);
    auto stored = std::make_shared<PasswordHash>(hash);
    return RunOffEngineThread([text, stored] {
               const int32_t r = crypto_pwhash_str_verify(stored->data(), TextOf(*text), (*text)[0]);
               sodium_memzero(text->data(), text->size());
               return r;
           }) == 0;
}

const PasswordHash* FindPasswordHash(int16_t id) {
    for (const auto& entry : HashState().hashes)
        if (entry.first == id) return &entry.second;
    return nullptr;
}

void SetPasswordHash(int16_t id, const PasswordHash& hash) {
    for (auto& entry : HashState().hashes)
        if (entry.first == id) {
            entry.second = hash;
            return;
        }
    HashState().hashes.emplace_back(id, hash);
}

void RemovePasswordHash(int16_t id) {
    auto& hashes = HashState().hashes;
    hashes.erase(std::remove_if(hashes.begin(), hashes.end(), [id](const auto& e) { return e.first == id; }),
                 hashes.end());
}

void ClearPasswordHashes() { HashState().hashes.clear(); }

int16_t ReadPasswordHashes() {
    std::vector<std::pair<int16_t, PasswordHash>> read;
    for (int16_t id = 0; id <= 1; ++id) {
        Handle copy = 0;
        const int16_t error = GetResourceCopy(kPasswordHashType, id, &copy, true);
        if (error == kResourceValueMissing) continue;
        if (error != 0) return error;
        const int32_t size = mac::GetHandleSize(copy);
        const std::vector<uint8_t> data(mac::HandleData(copy), mac::HandleData(copy) + std::max(size, 0));
        mac::DisposeHandle(copy);
        if (const int16_t bad = DecodeHashes(data, &read)) return bad;
    }
    HashState().hashes = std::move(read);
    return 0;
}

int16_t WritePasswordHashes() {
    for (int16_t id = 0; id <= 1; ++id) {
        const std::vector<uint8_t> data = EncodeHashes(id == 0);
        if (const int16_t error = WriteResourceBytes(kPasswordHashType, id, data.data(), int32_t(data.size()), true))
            return error;
    }
    return 0;
}

bool SetUserPassword(int16_t id, const uint8_t* password) {
    if (password == nullptr || GetUserHandle(id) == 0) return false;
    PasswordHash hash{};
    if (password[0] != 0 && !HashPassword(password, &hash)) return false;
    // The hash took a while: the record is looked up again.
    UserRecord r{};
    Handle h = GetUserHandle(id);
    if (!ReadUserRecord(h, &r)) return false;
    if (password[0] == 0) {
        RemovePasswordHash(id);
        std::memset(r.password, 0, sizeof r.password);
    } else {
        SetPasswordHash(id, hash);
        ScrambledPlaceholder(r.password);
    }
    return WriteUserRecord(h, r);
}

bool AdoptPasswordFields() {
    bool changed = false;
    auto adopt = [&](int16_t id) {
        UserRecord r{};
        if (!ReadUserRecord(GetUserHandle(id), &r)) return;
        if (r.password[0] == 0) {
            if (FindPasswordHash(id) != nullptr) {
                RemovePasswordHash(id);
                changed = true;
            }
            return;
        }
        if (FieldHoldsPlaceholder(r.password)) return;
        uint8_t plain[256] = {};
        r.password[0] = std::min<uint8_t>(r.password[0], 15);
        ScramblePassword(plain, r.password);
        if (SetUserPassword(id, plain)) changed = true;
        sodium_memzero(plain, sizeof plain);
    };
    const UserGroupLists& l = CurrentUserGroupLists();
    for (int32_t i = 1; i <= l.primaryUserCount; ++i) adopt(int16_t(i));
    for (int32_t i = 0; i < l.secondaryUserCount; ++i) adopt(int16_t(-11 - i));
    return changed;
}
