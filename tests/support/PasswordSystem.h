// Gives a structure file a password system from outside the server, for the
// tests of the real program: its primary users are replaced by those named
// (the first is the one with full rights), each password kept in its field
// the way an older structure kept it, which the server turns into a hash
// when it opens the file. The engine runs in the calling process for the
// write and is reset after it.
#pragma once

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "database/security/SecurityStart.h"
#include "database/security/UsersAndGroups.h"
#include "engine/core/EngineStart.h"
#include "engine/core/ResourceValues.h"
#include "engine/resources/PseudoResManager.h"
#include "engine/resources/ResourceByteOrder.h"
#include "language/values/ByteSwapTemplates.h"
#include "platform/os/OsStart.h"
#include "platform/toolbox/ToolboxLayerStart.h"
#include "toolbox/system/ToolboxStart.h"

namespace password_system {

struct User {
    std::string name;
    std::string password;  // empty: none
};

// False when the file could not be opened or written.
inline bool GivePasswordSystem(const std::string& structure, const std::vector<User>& users) {
    StartEngine();
    lang::InstallByteSwapTemplates();
    StartSecurity();
    bool written = false;
    const int16_t file = PseudoOpenResFileAt(structure.c_str());
    if (file > 0) {
        PseudoUseResFile(file);
        std::vector<uint8_t> body;
        auto putWord = [&](int16_t v) {
            const auto* b = reinterpret_cast<const uint8_t*>(&v);
            body.insert(body.end(), b, b + 2);
        };
        putWord(int16_t(kPasswordDataMarker));
        putWord(int16_t(users.size()));
        putWord(0);  // no groups
        for (const User& u : users) {
            uint8_t name[32] = {};
            name[0] = uint8_t(std::min<size_t>(u.name.size(), 31));
            std::memcpy(name + 1, u.name.data(), name[0]);
            UserRecord r = NewUserRecord(name);
            if (!u.password.empty()) {
                uint8_t plain[16] = {};
                plain[0] = uint8_t(std::min<size_t>(u.password.size(), 15));
                std::memcpy(plain + 1, u.password.data(), plain[0]);
                ScramblePassword(r.password, plain);
            }
            const auto* b = reinterpret_cast<const uint8_t*>(&r);
            body.insert(body.end(), b, b + kUserRecordSize);
        }
        const std::string& key = PasswordScrambleKey();
        for (size_t i = 0; i < body.size(); ++i) body[i] ^= uint8_t(key[i % key.size()]);
        written = WriteResourceBytes(kPasswordResourceType, 0, body.data(), int32_t(body.size()), true) == 0;
        PseudoCloseResFile(file, true);
    }
    ResetSecurity();
    ResetEngine();
    ResetToolbox();
    mac::ResetToolboxLayer();
    os::ResetOs();
    return written;
}

}  // namespace password_system
