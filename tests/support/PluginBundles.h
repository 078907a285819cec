// A plug-in laid out as a bundle of a database's "Plugins" folder: its
// library under Contents/Linux and the resource file beside it that names
// its package ('QBNX') and its commands ('STR#'). The caller has the
// toolbox started; the current resource file is left as it was.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/toolbox/FourCharCode.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"
#include "tests/support/BuildTree.h"
#include "tests/support/StringLists.h"

namespace test_support {

inline void AddBundleResource(mac::ResType type, int16_t id, const std::vector<uint8_t>& bytes,
                              const uint8_t* name) {
    Handle h = 0;
    mac::PtrToHand(bytes.data(), &h, int32_t(bytes.size()));
    mac::AddResourceToFile(h, type, id, name);
}

// folder/<name>.bundle/Contents/Linux/<name>.q7x, copied from the build's
// library, and <name>.rsr; packageName is a Pascal string or null.
inline void MakePluginBundle(const std::string& folder, const std::string& name, const std::string& library,
                             int16_t packageId, const std::vector<std::string>& commands,
                             const uint8_t* packageName = nullptr) {
    const std::string contents = folder + "/" + name + ".bundle/Contents/Linux";
    std::filesystem::create_directories(contents);
    std::filesystem::copy_file(InBuild(library), contents + "/" + name + ".q7x",
                               std::filesystem::copy_options::overwrite_existing);
    const std::string resources = contents + "/" + name + ".rsr";
    mac::CreateResourceFile(resources);
    const int16_t saved = mac::CurResFile();
    const int16_t ref = mac::OpenResourceFile(resources);
    ASSERT_NE(ref, -1);
    mac::UseResFile(ref);
    std::vector<uint8_t> qbnx(10, 0);
    const auto list = uint16_t(packageId);
    std::memcpy(qbnx.data() + 8, &list, 2);
    AddBundleResource(mac::FourCharCode("QBNX"), packageId, qbnx, packageName);
    AddBundleResource(mac::FourCharCode("STR#"), packageId, StringListBytes(commands), nullptr);
    mac::CloseResourceFile(ref);
    mac::UseResFile(saved);
}

}  // namespace test_support
