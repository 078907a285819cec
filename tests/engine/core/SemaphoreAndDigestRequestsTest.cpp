// Requests 602 to 606: semaphores for a named process in either sign, and
// the MD5 digest of a file.
#include "engine/core/SemaphoreAndDigestRequests.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "engine/core/Semaphores.h"
#include "tests/support/ProcessHarness.h"
#include "tests/support/TempFolder.h"
#include "toolbox/files/VChecksumMD5.h"
#include "toolbox/files/VPath.h"
#include "toolbox/strings/VUniString.h"
#include "toolbox/system/VSystem.h"

namespace {

// Builds a request with the name as a Pascal string. The error 99 and param1 77 are values no
// tested request answers, so a field that was left alone can be told from one that was set. The
// name is not checked against the size of the field.
SemaphoreRequestFields Fields(const std::string& name, int32_t param2) {
    SemaphoreRequestFields f;
    f.name[0] = uint8_t(name.size());
    std::memcpy(f.name + 1, name.data(), name.size());
    f.error = 99;
    f.param1 = 77;
    f.param2 = param2;
    return f;
}

class SemaphoreRequestTest : public ::testing::Test {
protected:
    void SetUp() override { CreateSemaphoreList(); }
    void TearDown() override { DeleteSemaphoreList(); }
    ProcessHarness fKernel;
};

TEST_F(SemaphoreRequestTest, BothSignsActForTheNamedProcess) {
    // Shared by the test and the process it launches: the error, the busy result, a mark that the
    // request is done, and a mark that the process may end.
    static int16_t seen[4];
    std::fill(std::begin(seen), std::end(seen), int16_t(0));
    // Process a takes the semaphore and then waits, so that the requests below deal with an owner
    // that is still running.
    int16_t a = fKernel.Launch([] {
        SemaphoreRequestFields f = Fields("job", 0);  // 0: the running process
        ASSERT_TRUE(RunSemaphoreRequest(-602, f));
        seen[0] = f.error;
        seen[1] = int16_t(f.param1);
        seen[2] = 1;
        ProcessHarness::WaitUntil([] { return seen[3] == 1; });
    });
    ASSERT_TRUE(fKernel.RunUntil([] { return seen[2] == 1; }));
    EXPECT_EQ(seen[0], 0);
    EXPECT_EQ(seen[1], 0);  // not busy: now a's
    // Param2 was 0 in the request, so the semaphore went to the process that made it.
    EXPECT_EQ(SemaphoreList()->OwnerOf(Fields("job", 0).name), uint16_t(a));

    for (int32_t request : {604, -604}) {
        // 604 asks for the owner and writes it over the 55.
        SemaphoreRequestFields f = Fields("job", 55);
        ASSERT_TRUE(RunSemaphoreRequest(request, f));
        EXPECT_EQ(f.error, 0);
        EXPECT_EQ(f.param2, a);
    }
    for (int32_t request : {602, -602}) {
        SemaphoreRequestFields f = Fields("job", 0);  // from the scheduler fiber: no process
        RunSemaphoreRequest(request, f);
        EXPECT_EQ(f.error, kSemaphoreRequestBadProcess);
        // With an error the answer is busy, so a caller that looks only at param1 does not believe
        // it got the semaphore.
        EXPECT_EQ(f.param1, 1);
    }
    SemaphoreRequestFields other = Fields("job", a);
    RunSemaphoreRequest(602, other);  // the owner itself: not busy
    EXPECT_EQ(other.error, 0);
    EXPECT_EQ(other.param1, 0);
    // One value below and one above the valid process numbers.
    for (int32_t badProcess : {-1, 300}) {
        SemaphoreRequestFields f = Fields("job", badProcess);
        RunSemaphoreRequest(603, f);
        EXPECT_EQ(f.error, kSemaphoreRequestBadProcess);
    }
    // The refused releases have left a as the owner.
    EXPECT_EQ(SemaphoreList()->OwnerOf(Fields("job", 0).name), uint16_t(a));
    SemaphoreRequestFields release = Fields("job", a);
    RunSemaphoreRequest(-603, release);
    EXPECT_EQ(release.error, 0);
    // Owner 0 means that nobody holds it.
    EXPECT_EQ(SemaphoreList()->OwnerOf(Fields("job", 0).name), 0);

    SemaphoreRequestFields acquire = Fields("job", 0);  // delay 0, free: taken by process 0
    RunSemaphoreRequest(-605, acquire);
    EXPECT_EQ(acquire.error, 0);
    EXPECT_EQ(acquire.param1, 0);
    SemaphoreRequestFields unknown = Fields("job", 0);
    // A number outside the group is reported as not handled, and the fields stay as they were, as
    // the 99 shows.
    EXPECT_FALSE(RunSemaphoreRequest(601, unknown));
    EXPECT_EQ(unknown.error, 99);
    // Lets process a leave its wait and finish.
    seen[3] = 1;
}

TEST_F(SemaphoreRequestTest, LongNamesAndAMissingListAreErrorsNotSuccess) {
    for (int32_t request : {602, -602, 603, 604, 605}) {
        // 32 characters are one more than a name may have.
        SemaphoreRequestFields f = Fields(std::string(32, 'n'), 1);
        RunSemaphoreRequest(request, f);
        EXPECT_EQ(f.error, kSemaphoreRequestBadName) << request;
    }
    // The refused names must not have created entries.
    EXPECT_EQ(SemaphoreList()->GetCount(), 0);
    DeleteSemaphoreList();
    for (int32_t request : {-602, 603, 604, 605}) {
        SemaphoreRequestFields f = Fields("job", 1);
        RunSemaphoreRequest(request, f);
        EXPECT_EQ(f.error, kSemaphoreRequestNoList) << request;
        if (request == 604) {
            // Param2 went in as 1, so the 0 was written by the request: without a list there is no
            // owner.
            EXPECT_EQ(f.param2, 0);
        } else if (request != 603) {
            // The acquiring requests answer busy when there is no list, for the same reason as
            // with a bad process.
            EXPECT_EQ(f.param1, 1);
        }
    }
    // TearDown deletes the list again, so it gets one to delete.
    CreateSemaphoreList();
}

class FileDigestTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The system object is shared by the whole test program. It is created only when absent,
        // and only the test that created it disposes it.
        if (!VSystem::Get()) {
            ASSERT_NE(CreateSystem(nullptr), nullptr);
            fOwnSystem = true;
        }
        ASSERT_TRUE(fTemp.Ok());
    }
    void TearDown() override {
        if (fOwnSystem) DisposeSystem();
    }
    // Writes a file and answers its digest request.
    int16_t Digest(const std::string& name, const std::string* content, uint8_t* text) {
        std::string path = fTemp.Path() + "/" + name;
        // A null content leaves the file out, for the test of a missing one. The stream is a
        // temporary, so the file is closed, with all its bytes written, before the digest reads
        // it.
        if (content) std::ofstream(path, std::ios::binary) << *content;
        VText p;
        NativeToPathText(path.c_str(), p);
        return FileDigestRequest(p, 0, text);
    }
    TempFolder fTemp{"digest"};
    bool fOwnSystem = false;
};

TEST_F(FileDigestTest, DigestsAsLowerCaseHexAcrossReadSteps) {
    struct Case {
        std::string content;
        const char* md5;
    };
    const std::string step(kDigestReadStep, 'a');
    const Case cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    };
    for (const Case& c : cases) {
        // Larger than the 33 bytes needed and filled with 0xFF, to show that the zero goes to
        // index 32 and that nothing is written after it.
        uint8_t text[40];
        std::memset(text, 0xFF, sizeof text);
        ASSERT_EQ(Digest("f.bin", &c.content, text), 0);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(text)), c.md5);
        EXPECT_EQ(text[32], 0);
        EXPECT_EQ(text[33], 0xFF);
    }
    // One read step exactly, and one byte over: the same as digesting in one go.
    for (const std::string& content : {step, step + "b"}) {
        uint8_t text[33];
        ASSERT_EQ(Digest("g.bin", &content, text), 0);
        uint8_t digest[16];
        VChecksumMD5().Compute(content.data(), int32_t(content.size()), digest);
        char expected[33];
        // Each call writes two digits and a zero, which the next call overwrites; the last zero
        // lands at index 2 * 15 + 2 = 32, the end of the array.
        for (int32_t i = 0; i < 16; ++i) std::snprintf(expected + 2 * i, 3, "%02x", digest[i]);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(text)), expected);
    }
}

TEST_F(FileDigestTest, MissingFileLeavesTheTextAlone) {
    uint8_t text[33];
    std::memset(text, 'z', sizeof text);
    EXPECT_EQ(Digest("absent.bin", nullptr, text), kDigestErrNotFound);
    // The text is written only on success, so a caller must check the result before using it.
    EXPECT_EQ(text[0], 'z');
}

}  // namespace
