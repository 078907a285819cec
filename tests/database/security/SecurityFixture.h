// The security tests' fixture: a fresh engine with the security manager, a
// structure file on disk made current, cheap hash costs, no password module
// unless a test puts one in place; builders of password resources; and a
// way to run test code as engine processes with their descriptor waits.
#pragma once

#include <gtest/gtest.h>
#include <sodium.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "database/security/PasswordHashes.h"
#include "database/security/PasswordModule.h"
#include "database/security/SecurityManager.h"
#include "database/security/SecurityStart.h"
#include "database/security/UsersAndGroups.h"
#include "engine/core/EngineStart.h"
#include "engine/core/ResourceValues.h"
#include "engine/process/Scheduler.h"
#include "engine/process/SchedulerControl.h"
#include "engine/resources/PseudoResManager.h"
#include "engine/resources/ResourceByteOrder.h"
#include "language/values/ByteSwapTemplates.h"
#include "platform/os/OsStart.h"
#include "platform/toolbox/ToolboxLayerStart.h"
#include "tests/support/BuildTree.h"
#include "tests/support/ProcessHarness.h"
#include "tests/support/TempFolder.h"
#include "toolbox/system/ToolboxStart.h"

namespace security_test {

struct TestUser {
    TestUser(std::string n, std::string p = "", std::string m = "", int32_t s = 0, int32_t v = 0)
        : name(std::move(n)), password(std::move(p)), method(std::move(m)), state(s), value(v) {}
    std::string name;
    std::string password;  // plain; stored scrambled in the field
    std::string method;
    int32_t state = 0;
    int32_t value = 0;
};

struct TestGroup {
    std::string name;
    std::vector<int16_t> members;
};

inline void PutPString(uint8_t* out, const std::string& text, size_t max) {
    out[0] = uint8_t(std::min(text.size(), max));
    std::memcpy(out + 1, text.data(), out[0]);
}

inline std::vector<uint8_t> PString(const std::string& text) {
    std::vector<uint8_t> out(text.size() + 1);
    out[0] = uint8_t(text.size());
    std::memcpy(out.data() + 1, text.data(), text.size());
    return out;
}

inline std::vector<uint8_t> Scrambled(const std::string& text) {
    std::vector<uint8_t> plain = PString(text), out(plain.size());
    ScramblePassword(out.data(), plain.data());
    return out;
}

inline UserRecord MakeUser(const TestUser& u) {
    std::vector<uint8_t> name = PString(u.name);
    UserRecord r = NewUserRecord(name.data());
    r.state = u.state;
    r.userValue = u.value;
    PutPString(r.methodName, u.method, 31);
    if (!u.password.empty()) {
        const std::vector<uint8_t> field = Scrambled(u.password);
        std::memcpy(r.password, field.data(), std::min<size_t>(field.size(), 16));
        r.password[0] = std::min<uint8_t>(r.password[0], 15);
    }
    return r;
}

inline void PutWord(std::vector<uint8_t>& out, int16_t v) {
    const auto* b = reinterpret_cast<const uint8_t*>(&v);
    out.insert(out.end(), b, b + 2);
}

inline void PutGroups(std::vector<uint8_t>& out, const std::vector<TestGroup>& groups) {
    for (const TestGroup& g : groups) {
        PutWord(out, int16_t(g.members.size()));
        uint8_t head[36] = {};
        PutPString(head, g.name, 31);
        const int16_t n = int16_t(g.members.size());
        std::memcpy(head + 32, &n, 2);
        out.insert(out.end(), head, head + 36);
        for (int16_t m : g.members) PutWord(out, m);
    }
}

// A resource body in the new form, machine order, before the whole scramble.
inline std::vector<uint8_t> NewFormBody(const std::vector<TestUser>& users, const std::vector<TestGroup>& groups) {
    std::vector<uint8_t> out;
    PutWord(out, int16_t(kPasswordDataMarker));
    PutWord(out, int16_t(users.size()));
    PutWord(out, int16_t(groups.size()));
    for (const TestUser& u : users) {
        const UserRecord r = MakeUser(u);
        const auto* b = reinterpret_cast<const uint8_t*>(&r);
        out.insert(out.end(), b, b + kUserRecordSize);
    }
    PutGroups(out, groups);
    return out;
}

inline void XorResourceKey(std::vector<uint8_t>& body) {
    const std::string& key = PasswordScrambleKey();
    for (size_t i = 0; i < body.size(); ++i) body[i] ^= uint8_t(key[i % key.size()]);
}

// Stores a body as 'PAQ7' id, scrambled as a whole.
inline void StorePasswordResource(int16_t id, std::vector<uint8_t> body) {
    XorResourceKey(body);
    ASSERT_EQ(WriteResourceBytes(kPasswordResourceType, id, body.data(), int32_t(body.size()), true), 0);
}

inline std::vector<uint8_t> StoredResource(uint32_t type, int16_t id) {
    Handle h = 0;
    if (GetResourceCopy(type, id, &h, true) != 0) return {};
    std::vector<uint8_t> out(mac::HandleData(h), mac::HandleData(h) + mac::GetHandleSize(h));
    mac::DisposeHandle(h);
    return out;
}

class SecurityTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetSecurity();
        StartEngine();
        lang::InstallByteSwapTemplates();
        StartSecurity();
        SetPasswordHashCost({crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN});
        ASSERT_TRUE(fFolder.Ok());
        std::filesystem::create_directory(fFolder.Join("program"));
        PasswordModuleSettings settings;
        settings.programFolder = fFolder.Join("program");
        SetPasswordModuleSettings(settings);
        fStructure = PseudoCreateResFileAt(fFolder.Join("Clinic.4DB").c_str(), 0x42415335, 0x51373E36);
        ASSERT_GT(fStructure, 0);
        PseudoUseResFile(fStructure);
    }
    // The libraries as fresh as at load again, so that nothing this test
    // made outlives it (the last test's included).
    void TearDown() override {
        ResetSecurity();
        ResetEngine();
        ResetToolbox();
        mac::ResetToolboxLayer();
        os::ResetOs();
    }

    // Puts one of the module's builds beside the "program" as PassCode.386.
    void PlaceModule(const char* built, const std::string& folder = "program") {
        std::filesystem::copy_file(test_support::InBuild(built), fFolder.Join(folder + "/PassCode.386"),
                                   std::filesystem::copy_options::overwrite_existing);
    }

    void WriteHeader(std::vector<uint8_t> header) {
        ASSERT_EQ(WriteResourceBytes(kStructureHeaderType, 0, header.data(), int32_t(header.size()), true), 0);
    }

    // Runs body as an engine process to its end, serving its descriptor waits.
    static void RunAsProcess(const std::function<void()>& body) {
        ProcessHarness harness;
        bool done = false;
        harness.Launch([&] {
            body();
            done = true;
        });
        EXPECT_TRUE(ServeProcessesUntil([&] { return done; }));
    }

    // Scheduling rounds, with the descriptor waits served, until done
    // answers true; false after a minute, however loaded the machine.
    static bool ServeProcessesUntil(const std::function<bool()>& done) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (!done()) {
            if (std::chrono::steady_clock::now() > limit) return false;
            PumpOneEvent(0);
            RunSchedulerRound(false);
        }
        return true;
    }

    TempFolder fFolder{"security"};
    int16_t fStructure = 0;
};

}  // namespace security_test
