// A reader of a pseudo resource file while a writer in another process (a
// forked child) writes it back: every answer is the data of the resource
// asked for, in one of the versions the writer stored, or a clear error;
// never bytes of other resources or of room the writer reused. Also the
// change stamp the writers keep in the header, and the writer's own rule
// after a header whose flush failed.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <map>

#include "platform/toolbox/ByteOrder.h"
#include "tests/engine/resources/PseudoResFileTestSupport.h"

using namespace pseudo;
using namespace pseudotest;

namespace {

// Version `round` of resource (kTEST, id): its own id and round in the first
// four bytes, then a pattern of both, at a size that changes from round to
// round, so a record read through a stale map is told from a right one.
int32_t SizeOf(int16_t id, int32_t round) { return 100 + (id * 37 + round * 211) % 1500; }

Bytes Version(int16_t id, int32_t round) {
    Bytes b = Pattern(size_t(SizeOf(id, round)), uint8_t(id * 13 + round * 29));
    mac::StoreLE16(b.data(), uint16_t(id));
    mac::StoreLE16(b.data() + 2, uint16_t(round));
    return b;
}

// The round of a complete, right version of resource id, or -1.
int32_t RoundOf(const Bytes& b, int16_t id) {
    if (b.size() < 4 || LE16(b, 0) != uint16_t(id)) return -1;
    int32_t round = LE16(b, 2);
    return b == Version(id, round) ? round : -1;
}

void SetVersion(Handle h, int16_t id, int32_t round) {
    const Bytes b = Version(id, round);
    mac::SetHandleSize(h, int32_t(b.size()));
    std::memcpy(mac::HandleData(h), b.data(), b.size());
}

// Runs body in a child process and answers its exit code (-1 when it did
// not exit normally). The child never returns into the test.
int32_t InChild(const std::function<int32_t()>& body, pid_t* running = nullptr) {
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) _exit(int(body()));
    if (running != nullptr) {
        *running = pid;
        return 0;
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class PseudoResFileReaderTest : public PseudoFileTest {
protected:
    static constexpr int16_t kCount = 40;

    // Resources 1..count at round 0.
    void MakeFile(int16_t count = kCount) {
        CPseudoResFile* f = CreatePseudo(fPath);
        ASSERT_NE(f, nullptr);
        for (int16_t id = 1; id <= count; ++id) ASSERT_TRUE(f->AddResource(MakeHandle(Version(id, 0)), kTEST, id, 0));
        f->CloseResFile(true);
    }

    // The writer's side, run in the child: rounds first..last, each
    // rewriting every resource 1..count (change(f, round) may do more) and
    // writing the file back once.
    int32_t WriteRounds(int32_t first, int32_t last, int16_t count = kCount,
                        const std::function<bool(CPseudoResFile*, int32_t)>& change = nullptr) {
        CPseudoResFile* f = OpenPseudo(fPath, false, true);
        if (f == nullptr) return 10;
        for (int32_t round = first; round <= last; ++round) {
            for (int16_t id = 1; id <= count; ++id) {
                Handle h = f->Get1Resource(kTEST, id, true);
                if (h == 0) continue;  // removed by change
                SetVersion(h, id, round);
                if (!f->ChangedResource(h, 0, 0)) return 11;
            }
            if (change && !change(f, round)) return 12;
            if (!f->UpdateResFile()) return 13;
        }
        f->CloseResFile(true);
        return 0;
    }
};

// The case of the report: a reader that opened the file, then reads after
// the writer wrote it back twice, used to get most resources at their old
// size with other bytes. Now every read answers the newest data.
TEST_F(PseudoResFileReaderTest, ReadsAfterTwoWriteBacksOfAnotherProcessAnswerTheNewData) {
    MakeFile();
    CPseudoResFile* reader = OpenPseudo(fPath, true, true);
    ASSERT_NE(reader, nullptr);
    ASSERT_EQ(InChild([&] { return WriteRounds(1, 2); }), 0);
    for (int16_t id = 1; id <= kCount; ++id) {
        Handle h = reader->Get1Resource(kTEST, id, true);
        ASSERT_NE(h, 0u) << "resource " << id << ": " << PseudoResError;
        EXPECT_EQ(RoundOf(HandleBytes(h), id), 2) << "resource " << id;
        Handle copy = reader->GetResourceCopy(kTEST, id, nullptr);
        ASSERT_NE(copy, 0u) << "resource " << id << ": " << PseudoResError;
        EXPECT_EQ(RoundOf(HandleBytes(copy), id), 2) << "resource " << id;
        mac::DisposeHandle(copy);
    }
    EXPECT_TRUE(reader->VerifyFreeMap(nullptr, 0));

    // One more write-back: what the reader holds is brought up to date.
    ASSERT_EQ(InChild([&] { return WriteRounds(3, 3); }), 0);
    EXPECT_TRUE(reader->RefreshIfChanged());
    for (int16_t id = 1; id <= kCount; ++id) {
        Handle h = reader->Get1Resource(kTEST, id, true);
        ASSERT_NE(h, 0u) << "resource " << id;
        EXPECT_EQ(RoundOf(HandleBytes(h), id), 3) << "resource " << id;
    }
    // Nothing changed since: nothing is read again.
    EXPECT_TRUE(reader->RefreshIfChanged());
    reader->CloseResFile(false);
}

// Handles a reader holds keep their identity and get the new data; a
// locked one whose size changed stays with its holder (old data) while the
// resource gets a new handle; a resource the writer removed is gone, one it
// added is there.
TEST_F(PseudoResFileReaderTest, HeldHandlesFollowTheNewMap) {
    MakeFile(10);
    CPseudoResFile* reader = OpenPseudo(fPath, true, true);
    ASSERT_NE(reader, nullptr);
    Handle plain = reader->Get1Resource(kTEST, 1, true);
    Handle locked = reader->Get1Resource(kTEST, 2, true);
    Handle purged = reader->Get1Resource(kTEST, 3, true);
    Handle removed = reader->Get1Resource(kTEST, 9, true);
    ASSERT_TRUE(plain != 0 && locked != 0 && purged != 0 && removed != 0);
    ASSERT_TRUE(reader->LockResource(locked));
    ASSERT_TRUE(reader->MakePurgeable(purged));
    reader->PurgeHandles(1);
    ASSERT_TRUE(mac::IsEmptyHandle(purged));
    ASSERT_NE(SizeOf(2, 0), SizeOf(2, 2));

    auto change = [](CPseudoResFile* f, int32_t round) {
        if (round == 1) {
            Handle gone = f->Get1Resource(kTEST, 9, true);
            if (!f->RemoveResource(kTEST, 9, true)) return false;
            mac::DisposeHandle(gone);
        }
        Handle added = f->Get1Resource(kTEST, 11, true);
        if (added == 0) return f->AddResource(MakeHandle(Version(11, round)), kTEST, 11, 0);
        SetVersion(added, 11, round);
        return f->ChangedResource(added, 0, 0);
    };
    ASSERT_EQ(InChild([&] { return WriteRounds(1, 2, 10, change); }), 0);

    // Reading a resource it never loaded finds the change.
    Handle four = reader->Get1Resource(kTEST, 4, true);
    ASSERT_NE(four, 0u) << PseudoResError;
    EXPECT_EQ(RoundOf(HandleBytes(four), 4), 2);

    EXPECT_EQ(reader->Get1Resource(kTEST, 1, true), plain);
    EXPECT_EQ(RoundOf(HandleBytes(plain), 1), 2);
    EXPECT_EQ(reader->Get1Resource(kTEST, 3, true), purged);
    EXPECT_EQ(RoundOf(HandleBytes(purged), 3), 2);
    Handle now = reader->Get1Resource(kTEST, 2, true);
    ASSERT_NE(now, 0u);
    EXPECT_NE(now, locked);
    EXPECT_EQ(RoundOf(HandleBytes(now), 2), 2);
    EXPECT_EQ(RoundOf(HandleBytes(locked), 2), 0);  // its holder's, as it was
    EXPECT_EQ(reader->Get1Resource(kTEST, 9, true), 0u);
    EXPECT_EQ(PseudoResError, kErrNotFound);
    EXPECT_EQ(RoundOf(HandleBytes(removed), 9), 0);  // its holder's, as it was
    Handle added = reader->Get1Resource(kTEST, 11, true);
    ASSERT_NE(added, 0u);
    EXPECT_EQ(RoundOf(HandleBytes(added), 11), 2);
    EXPECT_EQ(reader->Count1Resources(kTEST, true), 10);
    mac::HUnlock(locked);
    mac::DisposeHandle(locked);
    mac::DisposeHandle(removed);
    reader->CloseResFile(false);
}

// A reader with changes of its own in memory cannot take a new map without
// losing them: its reads from the changed file answer a clear error.
TEST_F(PseudoResFileReaderTest, AReaderWithChangesOfItsOwnAnswersAnError) {
    MakeFile(10);
    CPseudoResFile* reader = OpenPseudo(fPath, true, true);
    ASSERT_NE(reader, nullptr);
    Handle held = reader->Get1Resource(kTEST, 1, true);
    ASSERT_NE(held, 0u);
    ASSERT_TRUE(reader->AddResource(MakeHandle(Pattern(50, 1)), kDATA, 1, 0));
    ASSERT_EQ(InChild([&] { return WriteRounds(1, 2, 10); }), 0);
    for (int16_t id = 2; id <= 10; ++id) {
        EXPECT_EQ(reader->Get1Resource(kTEST, id, true), 0u) << "resource " << id;
        EXPECT_EQ(PseudoResError, kErrFileChanged) << "resource " << id;
        EXPECT_EQ(reader->GetResourceCopy(kTEST, id, nullptr), 0u) << "resource " << id;
        EXPECT_EQ(PseudoResError, kErrFileChanged) << "resource " << id;
    }
    EXPECT_FALSE(reader->RefreshIfChanged());
    EXPECT_EQ(PseudoResError, kErrFileChanged);
    EXPECT_FALSE(reader->VerifyFreeMap(nullptr, 0));
    EXPECT_EQ(PseudoResError, kErrFileChanged);
    // What it read before the change stays as it was.
    EXPECT_EQ(reader->Get1Resource(kTEST, 1, true), held);
    EXPECT_EQ(RoundOf(HandleBytes(held), 1), 0);
    reader->CloseResFile(false);
}

// A writer keeps writing back while a reader reads: every answer is a
// complete version of the resource asked for, never older than one it
// answered before, or kErrFileChanged.
TEST_F(PseudoResFileReaderTest, WriteBacksDuringReadsNeverGiveWrongBytes) {
    constexpr int16_t kResources = 24;
    constexpr int32_t kRounds = 60;
    MakeFile(kResources);
    CPseudoResFile* reader = OpenPseudo(fPath, true, true);
    ASSERT_NE(reader, nullptr);
    pid_t writer = 0;
    InChild([&] { return WriteRounds(1, kRounds, kResources); }, &writer);
    ASSERT_GT(writer, 0);
    std::map<int16_t, int32_t> newest;
    int32_t answers = 0, changedErrors = 0, wrong = 0, older = 0, otherErrors = 0;
    auto check = [&](Handle h, int16_t id) {
        int32_t round = RoundOf(HandleBytes(h), id);
        if (round < 0)
            ++wrong;
        else if (round < newest[id])
            ++older;
        else
            newest[id] = round;
        ++answers;
    };
    auto failed = [&] { ++(PseudoResError == kErrFileChanged ? changedErrors : otherErrors); };
    int status = 0;
    for (int32_t pass = 0; waitpid(writer, &status, WNOHANG) == 0 || pass < 2; ++pass) {
        for (int16_t id = 1; id <= kResources; ++id) {
            if (Handle copy = reader->GetResourceCopy(kTEST, id, nullptr)) {
                check(copy, id);
                mac::DisposeHandle(copy);
            } else {
                failed();
            }
            if (Handle h = reader->Get1Resource(kTEST, id, true)) {
                check(h, id);
                reader->MakePurgeable(h);  // read from the disk again next time
            } else {
                failed();
            }
        }
        reader->PurgeHandles(INT32_MAX);
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(older, 0);
    EXPECT_EQ(otherErrors, 0);
    EXPECT_GT(answers, 0);
    std::printf("%d answers, %d kErrFileChanged\n", answers, changedErrors);
    ASSERT_TRUE(reader->RefreshIfChanged());
    for (int16_t id = 1; id <= kResources; ++id) {
        Handle h = reader->Get1Resource(kTEST, id, true);
        ASSERT_NE(h, 0u);
        EXPECT_EQ(RoundOf(HandleBytes(h), id), kRounds) << "resource " << id;
    }
    reader->CloseResFile(false);
}

// Every header a writer writes back carries a change stamp one higher, at
// offset 28 in the bytes the format keeps zero; a file without one (written
// by an older writer) opens and is read as before.
TEST_F(PseudoResFileReaderTest, WriteBacksRaiseTheChangeStampInTheHeader) {
    CPseudoResFile* f = CreatePseudo(fPath);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(LE32(ReadFileBytes(fPath), 28), 0u);
    ASSERT_TRUE(f->AddResource(MakeHandle(Version(1, 0)), kTEST, 1, 0));
    ASSERT_TRUE(f->UpdateResFile());
    EXPECT_EQ(LE32(ReadFileBytes(fPath), 28), 1u);
    ASSERT_TRUE(f->UpdateResFile());
    EXPECT_EQ(LE32(ReadFileBytes(fPath), 28), 1u);  // nothing changed, nothing written
    ASSERT_TRUE(f->AddResource(MakeHandle(Version(1, 0)), kTEST, 2, 0));
    ASSERT_TRUE(f->UpdateResFile());
    f->CloseResFile(false);
    Bytes file = ReadFileBytes(fPath);
    EXPECT_EQ(LE32(file, 28), 2u);
    EXPECT_EQ(LE32(file, 32), 0u);
    EXPECT_EQ(LE32(file, 20), 0u);  // closed

    f = OpenPseudo(fPath, false, false);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(LE32(ReadFileBytes(fPath), 28), 2u);  // the open mark keeps it
    ASSERT_TRUE(f->AddResource(MakeHandle(Version(1, 0)), kTEST, 3, 0));
    ASSERT_TRUE(f->UpdateResFile());
    f->CloseResFile(false);
    EXPECT_EQ(LE32(ReadFileBytes(fPath), 28), 3u);

    // An older writer's file: zero there.
    file = ReadFileBytes(fPath);
    PutLE32(file, 28, 0);
    WriteFileBytes(fPath, file);
    CPseudoResFile* reader = OpenPseudo(fPath, true, false);
    ASSERT_NE(reader, nullptr);
    Handle h = reader->Get1Resource(kTEST, 1, true);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(RoundOf(HandleBytes(h), 1), 0);
    reader->CloseResFile(false);
    f = OpenPseudo(fPath, false, false);
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(f->AddResource(MakeHandle(Version(1, 0)), kTEST, 4, 0));
    ASSERT_TRUE(f->UpdateResFile());
    f->CloseResFile(false);
    EXPECT_EQ(LE32(ReadFileBytes(fPath), 28), 1u);
}

// A header whose write went through but whose flush failed may be in the
// file for readers to see: the writer must not then give back or rewrite in
// place the room that header points to, as it may with room no stored header
// has seen.
TEST_F(PseudoResFileReaderTest, RoomOfAHeaderWhoseFlushFailedIsNotReused) {
    const Bytes a = Pattern(5000, 1), b = Pattern(5000, 2);
    CPseudoResFile* writer = nullptr;
    // The cut that lets the new header through and stops its flush.
    for (int32_t n = 0; n < 40 && writer == nullptr; ++n) {
        MakeFile(1);
        CPseudoResFile* f = OpenPseudo(fPath, false, false);
        ASSERT_NE(f, nullptr);
        ASSERT_TRUE(f->AddResource(MakeHandle(a), kDATA, 1, 0));
        CutAfter gate(n);
        f->SetWriteGate(&gate);
        bool updated = f->UpdateResFile();
        f->SetWriteGate(nullptr);
        const Bytes file = ReadFileBytes(fPath);
        if (!updated && LE32(file, 28) == 2) {  // the new header is out
            writer = f;
            break;
        }
        delete f;
        std::remove(fPath.c_str());
    }
    ASSERT_NE(writer, nullptr);
    CPseudoResFile* reader = OpenPseudo(fPath, true, true);
    ASSERT_NE(reader, nullptr);
    ASSERT_EQ(reader->GetResourceSize(kDATA, 1), 5000);

    // The writer replaces the resource by another of the same size, and a
    // crash stops it after the data of the new one.
    Handle old = writer->Get1Resource(kDATA, 1, true);
    ASSERT_TRUE(writer->RemoveResource(kDATA, 1, true));
    mac::DisposeHandle(old);
    ASSERT_TRUE(writer->AddResource(MakeHandle(b), kDATA, 2, 0));
    CutAfter gate(2);
    writer->SetWriteGate(&gate);
    EXPECT_FALSE(writer->UpdateResFile());
    delete writer;

    Handle h = reader->Get1Resource(kDATA, 1, true);
    ASSERT_NE(h, 0u) << PseudoResError;
    EXPECT_TRUE(HandleBytes(h) == a);
    reader->CloseResFile(false);
}

}  // namespace
