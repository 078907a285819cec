// The secure-socket library's binding state and its release.
#include "engine/core/SslLibraryState.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Log of the calls in the order they happen; the tests compare the whole string, so a wrong order
// or a repeated call shows.
std::string gCalls;

void FakeRelease() { gCalls += "release;"; }
// Tells a real handle from null, which shows whether the handle was still there when the library
// was freed.
void FakeFree(void* handle) { gCalls += handle ? "free;" : "free-null;"; }

class CountingSecurity : public Security {
public:
    ~CountingSecurity() override { gCalls += "delete;"; }
};

// Its address serves as a library handle that is not null; the fake free only tests it.
int gMarker = 0;

class SslStateTest : public ::testing::Test {
protected:
    void SetUp() override {
        gCalls.clear();
        fPrevious = SetFreeSslLibraryHook(FakeFree);
    }
    // The binding state is shared by all the tests, so it is put back even when a test stopped
    // halfway. Deleting a null object does nothing.
    void TearDown() override {
        SslBindingState& state = GetSslBindingState();
        state.loaded = false;
        delete state.security;
        state.security = nullptr;
        state.entries[kSslReleaseEntry].address = nullptr;
        SetFreeSslLibraryHook(fPrevious);
    }
    // What the loader leaves behind after a successful load.
    void PretendLoaded(Security* security) {
        SslBindingState& state = GetSslBindingState();
        state.loaded = true;
        state.libraryHandle = &gMarker;
        state.entries[kSslReleaseEntry].address = FakeRelease;
        state.security = security;
    }
    FreeSslLibraryFunction fPrevious = nullptr;
};

}  // namespace

TEST_F(SslStateTest, ReleaseRunsInOrderOnceAndASecondCallDoesNothing) {
    EXPECT_STREQ(GetSslBindingState().entries[kSslReleaseEntry].name, "SLRelease");
    EXPECT_STREQ(GetSslBindingState().entries[12].name, "SLCTSSLSocketFromSock");
    // The state takes over the object: UnloadSslLibrary deletes it, and the test must not.
    PretendLoaded(new CountingSecurity());
    EXPECT_TRUE(IsSslLibraryLoaded());
    EXPECT_NE(GetSecurityObject(), nullptr);

    UnloadSslLibrary();
    // The library's own release entry runs first, then the security object goes, and the library
    // is freed last, since the release entry lives in it.
    EXPECT_EQ(gCalls, "release;delete;free;");
    EXPECT_FALSE(IsSslLibraryLoaded());
    EXPECT_EQ(GetSecurityObject(), nullptr);

    UnloadSslLibrary();
    EXPECT_EQ(gCalls, "release;delete;free;");
}

TEST_F(SslStateTest, NullSecurityObjectIsSkipped) {
    PretendLoaded(nullptr);
    UnloadSslLibrary();
    EXPECT_EQ(gCalls, "release;free;");
    EXPECT_FALSE(IsSslLibraryLoaded());
}

TEST_F(SslStateTest, ClearingThePathsDependsOnNothingElse) {
    SslBindingState& state = GetSslBindingState();
    std::strcpy(state.certificatePath, "/etc/q7/cert.pem");
    std::strcpy(state.privateKeyPath, "/etc/q7/key.pem");
    ClearSslTextBuffers();
    // Checks the whole buffer, as a cleared first byte alone would leave the rest of the path in
    // memory.
    for (char c : state.certificatePath) ASSERT_EQ(c, 0);
    for (char c : state.privateKeyPath) ASSERT_EQ(c, 0);
    EXPECT_FALSE(IsSslLibraryLoaded());
    EXPECT_EQ(gCalls, "");
}
