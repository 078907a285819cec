// The callback record of compiled code on the started system: version 1,
// each routine slot the id of its own routine, the two empty slots 0, the
// variables those of the compiled runtime's interface block, and the ids
// given back at the reset.
#include "server/CompiledCodeCallbacks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "engine/process/ProcessTable.h"
#include "engine/resources/PseudoResManager.h"
#include "language/compiled/CompiledFormats.h"
#include "language/compiled/CompiledRuntime.h"
#include "platform/toolbox/ByteOrder.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/ObjectRegistry.h"
#include "server/SystemStart.h"

namespace {

TEST(CompiledCodeCallbacksTest, EachSlotNamesItsRoutineAndTheVariablesAreTheRuntimes) {
    ASSERT_TRUE(StartSystem());
    const shell::CompiledCodeCallbacks& r = shell::GetCompiledCodeCallbacks();
    EXPECT_EQ(r.version, 1);
    EXPECT_EQ(r.null60, 0u);
    EXPECT_EQ(r.notSet64, 0u);
    EXPECT_EQ(mac::PointerFromId<Handle(int32_t)>(r.newHandle), &mac::NewHandle);
    EXPECT_EQ(mac::PointerFromId<void(Handle)>(r.disposeHandle), &mac::DisposeHandle);
    EXPECT_EQ(mac::PointerFromId<void(const void*, void*, int32_t)>(r.blockMove), &mac::BlockMove);
    EXPECT_EQ(mac::PointerFromId<int32_t()>(r.freeStackSpace), &GetFreeStackSpace);
    EXPECT_EQ(mac::PointerFromId<bool(Handle)>(r.pseudoHPurge), &PseudoHPurge);
    // A slot's id stands for no other type of thing.
    EXPECT_EQ(mac::PointerFromId<void>(r.newHandle), nullptr);
    // Every routine slot holds its own id.
    std::set<uint32_t> ids;
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&r);
    for (int32_t at = 4; at < 108; at += 4) {
        if (at == 60 || at == 64) continue;
        const uint32_t id = mac::LoadLE32(bytes + at);
        EXPECT_NE(id, 0u) << at;
        ids.insert(id);
    }
    EXPECT_EQ(ids.size(), size_t(24));
    EXPECT_EQ(std::memcmp(bytes + 108, compiled::EngineInterface() + 108, 168 - 108), 0);
    const int32_t registered = mac::RegisteredPointerCount();
    shell::ResetCompiledCodeCallbacks();
    EXPECT_EQ(mac::RegisteredPointerCount(), registered - 24);
    EXPECT_EQ(shell::GetCompiledCodeCallbacks().version, 0);
    ResetSystem();
}

}  // namespace
