// A pseudo resource file as a whole: the bytes of a new file, writing back
// and reopening, the open mark, both byte orders, the writer's lock, damaged
// files and memory failures while opening.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdio>

#include "platform/toolbox/BitOrder.h"
#include "platform/toolbox/Memory.h"
#include "tests/engine/resources/PseudoResFileTestSupport.h"

using namespace pseudo;
using namespace pseudotest;

namespace {

// No file is opened in advance: most tests here need it closed at some point to read or change its
// bytes, so each one opens and closes its own.
class PseudoResFileTest : public PseudoFileTest {};

// Swaps every number of a little-endian file: header, directory, map and
// record heads; data of 'TEST' in 32-bit units, as the test's converter does.
Bytes ToBigEndian(const Bytes& le) {
    // Sizes, counts and offsets are read from the untouched little-endian bytes while the copy is
    // swapped, so the order of the swaps cannot spoil a later read.
    Bytes be = le;
    auto swap32 = [&](size_t at) { std::reverse(be.begin() + long(at), be.begin() + long(at) + 4); };
    auto swap16 = [&](size_t at) { std::swap(be[at], be[at + 1]); };
    for (size_t i = 0; i < 9; ++i) swap32(4 * i);
    uint32_t size = LE32(le, 4), mapAt = LE32(le, 8), dirAt = LE32(le, 12);
    // One directory slot for each 256 KB begun: a size of 262,144 gives one page and 262,145 gives
    // two. The pages themselves are not swapped, since their bits are numbered within single
    // bytes.
    for (uint32_t p = 0; p < ((size - 1) >> 18) + 1; ++p) swap32(dirAt + 4 * p);
    size_t pos = mapAt;
    int16_t types = int16_t(LE16(le, pos));
    swap16(pos);
    pos += 2;
    for (int t = 0; t < types; ++t) {
        int16_t n = int16_t(LE16(le, pos));
        uint32_t type = LE32(le, pos + 2);
        swap16(pos);
        swap32(pos + 2);
        pos += 6;
        for (int e = 0; e < n; ++e, pos += 20) {
            uint32_t offset = LE32(le, pos + 4), length = LE32(le, pos + 8);
            // A 20-byte entry has 32-bit numbers at 0, 4, 8 and 16 and 16-bit ones at 12 and 14.
            // Offset and length were read above, before this swap.
            for (size_t f : {0, 4, 8, 16}) swap32(pos + f);
            swap16(pos + 12);
            swap16(pos + 14);
            // An entry without data has no record, so its offset leads to no head that could be
            // swapped.
            if (length == 0) continue;
            // The record head is 8 bytes: a 16-bit mark, the 32-bit type and the 16-bit id.
            swap16(offset);
            swap32(offset + 2);
            swap16(offset + 6);
            if (type == kTEST)
                for (uint32_t w = 0; w + 4 <= length - 8; w += 4) swap32(offset + 8 + w);
        }
    }
    return be;
}

// Serves as the hook for both directions, since reversing the same four bytes twice restores them.
// The result tells whether the data was converted.
bool SwapTestType(bool swapNeeded, uint32_t type, uint32_t size, void* data) {
    if (!swapNeeded || type != kTEST) return false;
    auto* p = static_cast<uint8_t*>(data);
    // One to three bytes left at the end stay as they are, as in ToBigEndian: of 13 bytes, 12 are
    // swapped. The two must agree on this or the loaded data would differ.
    for (uint32_t w = 0; w + 4 <= size; w += 4) std::reverse(p + w, p + w + 4);
    return true;
}

TEST_F(PseudoResFileTest, NewFileHasTheInitialLayout) {
    CPseudoResFile* f = CreatePseudo(fPath);
    ASSERT_NE(f, nullptr) << PseudoResError;
    Bytes b = ReadFileBytes(fPath);
    // Header 64, directory 4,096, page 0 of 512 and a map area of 1,024 bytes.
    ASSERT_EQ(b.size(), 5696u);
    EXPECT_EQ(LE32(b, 0), 0x44445558u);
    EXPECT_EQ(LE32(b, 4), 5696u);
    EXPECT_EQ(LE32(b, 8), 4672u);
    EXPECT_EQ(LE32(b, 12), 64u);
    // The map's size in use, not its area: an empty map is only its 2-byte type count.
    EXPECT_EQ(LE32(b, 16), 2u);
    EXPECT_EQ(LE32(b, 20), 1u) << "marked open while the writer has it";
    EXPECT_EQ(LE32(b, 24), 0x4D676963u);
    EXPECT_EQ(LE32(b, 64), 4160u);
    // Slot 0 leads to page 0. The rest of the directory area must be zero, as no other page exists
    // yet.
    for (size_t i = 68; i < 4160; ++i) ASSERT_EQ(b[i], 0) << i;
    // 5,696 bytes are 89 blocks, so bits 0 to 88 are set and the rest of the page is clear. Bits
    // count from the lowest one in each byte.
    for (size_t k = 0; k < 4096; ++k) ASSERT_EQ(mac::TestBitLsbFirst(b.data() + 4160, uint32_t(k)), k < 89) << k;
    EXPECT_EQ(LE16(b, 4672), 0);
    EXPECT_EQ(f->CountTypes(), 0);
    EXPECT_EQ(f->GetPageCount(), 1);
    f->CloseResFile(false);
    // The mark is cleared even by a close that was not asked to write back.
    EXPECT_EQ(LE32(ReadFileBytes(fPath), 20), 0u);
}

TEST_F(PseudoResFileTest, CreateOverAnExistingFileOpensIt) {
    CPseudoResFile* f = CreatePseudo(fPath);
    ASSERT_NE(f, nullptr);
    f->CloseResFile(false);
    CPseudoResFile* again = CreatePseudo(fPath);
    ASSERT_NE(again, nullptr);
    // Finding the file already there is no failure, so no error is left behind for the caller to
    // trip over.
    EXPECT_EQ(PseudoResError, 0);
    again->CloseResFile(false);
}

TEST_F(PseudoResFileTest, ResourceSurvivesUpdateCloseAndReopen) {
    CPseudoResFile* f = CreatePseudo(fPath);
    ASSERT_NE(f, nullptr);
    Bytes data = Pattern(100, 3);
    ASSERT_TRUE(f->AddResource(MakeHandle(data), kTEST, 128, 0));
    ASSERT_TRUE(f->UpdateResFile()) << PseudoResError;
    // A write-back does not end the session, so the stored header must go on saying that a writer
    // has the file.
    EXPECT_EQ(LE32(ReadFileBytes(fPath), 20) & 1, 1u);
    f->CloseResFile(false);

    // Read between close and reopen, so these bytes hold the cleared mark. The record offsets
    // looked up later still fit them, because opening moves nothing.
    Bytes b = ReadFileBytes(fPath);
    EXPECT_EQ(LE32(b, 20), 0u);
    CPseudoResFile* g = OpenPseudo(fPath, false, false);
    ASSERT_NE(g, nullptr) << PseudoResError;
    EXPECT_EQ(LE32(ReadFileBytes(fPath), 20), 1u);
    int16_t t, e;
    ASSERT_TRUE(g->FindEntry(kTEST, 128, &t, &e, false));
    PseudoMapEntry entry;
    ASSERT_TRUE(g->GetEntry(t, e, &entry));
    // 100 bytes of data and the 8-byte record head; the length stored in the map includes the
    // head.
    EXPECT_EQ(entry.length, 108u);
    EXPECT_EQ(LE16(b, entry.offset), 0x4446);
    EXPECT_EQ(LE32(b, entry.offset + 2), kTEST);
    EXPECT_EQ(LE16(b, entry.offset + 6), 128);
    // Two blocks: 108 bytes rounded up to 128.
    EXPECT_TRUE(g->IsBlockInUse(entry.offset / 64));
    EXPECT_TRUE(g->IsBlockInUse(entry.offset / 64 + 1));
    Handle h = g->Get1Resource(kTEST, 128, false);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(HandleBytes(h), data);
    EXPECT_TRUE(g->VerifyFreeMap(nullptr, 0));
    g->CloseResFile(false);
}

// Counts the writes and flushes a file makes, letting every one through.
class CountWrites : public PseudoWriteGate {
public:
    // Asked before a write or a flush goes ahead; answering true lets it through, so counting has
    // no effect on the file.
    bool AllowWrite() override {
        ++fCount;
        return true;
    }
    // A running total that is not reset, so a test that wants a fresh count hands over a new gate.
    int32_t fCount = 0;
};

// Whole seconds would hide a write made within the same second, so the nanosecond part counts too.
int64_t ModifiedNanoseconds(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return -1;
    return int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

// A write-back with nothing to write costs nothing and leaves the file
// alone; the close then only clears the open mark, so the file comes back
// byte for byte. Any change is still written and synced.
TEST_F(PseudoResFileTest, WriteBackWithoutChangeLeavesTheFileAlone) {
    CPseudoResFile* f = CreatePseudo(fPath);
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(f->AddResource(MakeHandle(Pattern(100, 3)), kTEST, 128, 0));
    f->CloseResFile(true);
    const Bytes closed = ReadFileBytes(fPath);

    CPseudoResFile* g = OpenPseudo(fPath, false, false);
    ASSERT_NE(g, nullptr) << PseudoResError;
    ASSERT_NE(g->Get1Resource(kTEST, 128, false), 0u);  // loaded, not changed
    // The reference is read after opening, because opening has already set the mark on disk.
    const Bytes open = ReadFileBytes(fPath);
    const int64_t openTime = ModifiedNanoseconds(fPath);
    CountWrites counter;
    // Set only now, so the write that marked the file open is not counted. The file keeps the
    // gate's address, which must stay valid until the file is closed or given another gate.
    g->SetWriteGate(&counter);
    usleep(20000);  // room for a later mtime, were anything written
    EXPECT_TRUE(g->UpdateResFile()) << PseudoResError;
    EXPECT_EQ(counter.fCount, 0);
    EXPECT_EQ(ReadFileBytes(fPath), open);
    EXPECT_EQ(ModifiedNanoseconds(fPath), openTime);
    g->CloseResFile(true);
    EXPECT_EQ(counter.fCount, 1);  // the cleared mark, not synced
    // With the mark back to 0 no byte differs from the image before the open, not even in the
    // header.
    EXPECT_EQ(ReadFileBytes(fPath), closed);

    // A change: written, synced, and there after a reopen.
    g = OpenPseudo(fPath, false, false);
    ASSERT_NE(g, nullptr) << PseudoResError;
    const Bytes data = Pattern(40, 9);
    ASSERT_TRUE(g->AddResource(MakeHandle(data), kTEST, 129, 0));
    // A new gate, so the count covers this write-back alone.
    CountWrites changed;
    g->SetWriteGate(&changed);
    EXPECT_TRUE(g->UpdateResFile()) << PseudoResError;
    EXPECT_GE(changed.fCount, 4);  // data, map, header and their syncs
    g->CloseResFile(true);
    EXPECT_NE(ReadFileBytes(fPath), closed);
    g = OpenPseudo(fPath, false, false);
    ASSERT_NE(g, nullptr) << PseudoResError;
    Handle h = g->Get1Resource(kTEST, 129, false);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(HandleBytes(h), data);
    g->CloseResFile(false);
}

// An opening and a closing with nothing changed each write the open mark's
// word and sync nothing: the header's other bytes are already on disk, so
// either word leaves the same contents. A change is synced with its header,
// which carries the mark.
TEST_F(PseudoResFileTest, TheOpenMarkIsWrittenWithoutASync) {
    CPseudoResFile* f = CreatePseudo(fPath);
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(f->AddResource(MakeHandle(Pattern(100, 3)), kTEST, 128, 0));
    f->CloseResFile(true);
    const Bytes closed = ReadFileBytes(fPath);

    CountWrites opening;
    // Built by hand because the gate must be in place before Open; OpenPseudo returns only after
    // the mark was written.
    auto* g = new CPseudoResFile(SpecFor(fPath), false);
    g->SetWriteGate(&opening);
    ASSERT_TRUE(g->Open(false)) << PseudoResError;
    EXPECT_EQ(opening.fCount, 1);  // the marked header, no sync
    Bytes marked = closed;
    // The word at 20 is the only difference that opening may make.
    PutLE32(marked, 20, 1);
    EXPECT_EQ(ReadFileBytes(fPath), marked);
    g->CloseResFile(true);
    // The count goes on from the opening, so 2 means that the close added exactly one write.
    EXPECT_EQ(opening.fCount, 2);  // the cleared mark, no sync
    EXPECT_EQ(ReadFileBytes(fPath), closed);

    g = OpenPseudo(fPath, false, false);
    ASSERT_NE(g, nullptr);
    ASSERT_TRUE(g->AddResource(MakeHandle(Pattern(10, 4)), kTEST, 129, 0));
    ASSERT_TRUE(g->UpdateResFile());
    EXPECT_EQ(LE32(ReadFileBytes(fPath), 20), 1u) << "the written-back header carries the mark";
    g->CloseResFile(false);
}

// A type loaded ahead in a few reads gives every resource the bytes a load
// one at a time gives, protected and byte-swapped ones too, and leaves them
// purgeable until they are asked for.
TEST_F(PseudoResFileTest, PreloadedTypeReadsAsSingleLoadsDo) {
    PseudoResHooks hooks;
    // Both hooks are needed because the swapped copy holds its test data in the other byte order;
    // without them it could not read back equal.
    hooks.swapToNative = SwapTestType;
    hooks.swapToStored = SwapTestType;
    SetPseudoResHooks(hooks);
    CPseudoResFile* f = CreatePseudo(fPath);
    ASSERT_NE(f, nullptr);
    std::vector<Bytes> data;
    for (int16_t id = 1; id <= 40; ++id) {
        // Sizes of one block to several pages, and one far away after a big one.
        data.push_back(Pattern(size_t(id == 20 ? 9000 : id * 13), uint8_t(id)));
        ASSERT_TRUE(f->AddResource(MakeHandle(data.back()), kTEST, id, 0));
        // A large record of another type after each wanted one keeps the wanted ones apart on
        // disk, so loading ahead has to cope with gaps.
        ASSERT_TRUE(f->AddResource(MakeHandle(Pattern(5000, 1)), kDATA, id, 0));
    }
    f->CloseResFile(true);
    const std::string bePath = fFolder.Join("Swapped.Q7B");
    WriteFileBytes(bePath, ToBigEndian(ReadFileBytes(fPath)));
    // The copy's converter knows nothing of scrambles: only the native file
    // holds a protected one.
    f = OpenPseudo(fPath, false, false);
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(f->ProtectResource(f->Get1Resource(kTEST, 7, true)));
    f->CloseResFile(true);

    for (const std::string& path : {fPath, bePath}) {
        CPseudoResFile* g = OpenPseudo(path, false, false);
        ASSERT_NE(g, nullptr) << PseudoResError;
        // The answer is the number of resources loaded by this call, which is why asking again
        // gives 0.
        EXPECT_EQ(g->PreloadType(kTEST), 40) << path;
        EXPECT_EQ(g->PreloadType(kTEST), 0) << "nothing left to load";
        for (int16_t id = 1; id <= 40; ++id) {
            int16_t t = 0, e = 0;
            ASSERT_TRUE(g->FindEntry(kTEST, id, &t, &e, true));
            PseudoMapEntry entry;
            g->GetEntry(t, e, &entry);
            // Looked up in the map before the resource is asked for: the handle must already be
            // there and still be purgeable. Get1Resource comes after these checks because it may
            // change that state.
            EXPECT_NE(entry.dataHandle, 0u) << id;
            EXPECT_NE(entry.attributes & kAttrPurgeable, 0) << id;
            EXPECT_EQ(HandleBytes(g->Get1Resource(kTEST, id, true)), data[size_t(id - 1)]) << path << " " << id;
        }
        EXPECT_EQ(g->GetLoadedHandle(kDATA, 1), 0u) << "other types stay on disk";
        g->CloseResFile(false);
        // The same file opened afresh with nothing preloaded, so each resource comes through the
        // single-load path and is held against the same data.
        CPseudoResFile* one = OpenPseudo(path, false, false);
        ASSERT_NE(one, nullptr);
        for (int16_t id = 1; id <= 40; ++id)
            EXPECT_EQ(HandleBytes(one->Get1Resource(kTEST, id, true)), data[size_t(id - 1)]) << path << " " << id;
        one->CloseResFile(false);
    }
    CPseudoResFile* reader = OpenPseudo(fPath, true, false);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->PreloadType(kTEST), 0) << "a reader loads one at a time";
    reader->CloseResFile(false);
}

// Many changed records: those that need room get one run of it and go out
// end to end in a few writes, not two writes a record; the reopened file
// gives every record back with a sound free map, also after a second round
// that rewrites some in their fresh room and moves others.
TEST_F(PseudoResFileTest, ManyChangedRecordsGoOutInAFewWrites) {
    CPseudoResFile* f = CreatePseudo(fPath);
    ASSERT_NE(f, nullptr);
    std::vector<Bytes> data;
    for (int16_t id = 1; id <= 60; ++id) {
        // Ids that divide by 7 get 3,000 bytes and the others 25 to 320, so records of one block
        // and of many lie side by side.
        data.push_back(Pattern(size_t(id % 7 == 0 ? 3000 : 20 + id * 5), uint8_t(id)));
        ASSERT_TRUE(f->AddResource(MakeHandle(data.back()), kTEST, id, 0));
    }
    CountWrites first;
    f->SetWriteGate(&first);
    ASSERT_TRUE(f->UpdateResFile()) << PseudoResError;
    // Two writes for each of the 60 records would be 120; a count below 15 is possible only if
    // neighbours go out together.
    EXPECT_LT(first.fCount, 15);  // records, map, pages, directory, header and two syncs
    // Second round before any reopen: same sizes stay where they are,
    // others move.
    for (int16_t id = 1; id <= 60; id += 3) {
        Handle h = f->Get1Resource(kTEST, id, false);
        ASSERT_NE(h, 0u);
        // Ids 1, 4, 7 and so on change. Odd ones keep their size and can be rewritten in place;
        // even ones grow to 4,100 bytes, more than any had, and must move.
        Bytes changed = id % 2 ? Pattern(data[size_t(id - 1)].size(), uint8_t(id + 100)) : Pattern(4100, uint8_t(id));
        // The data address is asked for after the resize, since changing a handle's size may move
        // its contents.
        mac::SetHandleSize(h, int32_t(changed.size()));
        std::memcpy(mac::HandleData(h), changed.data(), changed.size());
        // The bytes were changed through the handle, which the file cannot notice by itself; this
        // call is what makes the write-back pick them up.
        ASSERT_TRUE(f->ChangedResource(h, 0, 0));
        data[size_t(id - 1)] = changed;
    }
    ASSERT_TRUE(f->UpdateResFile()) << PseudoResError;
    f->SetWriteGate(nullptr);
    f->CloseResFile(false);
    CPseudoResFile* g = OpenPseudo(fPath, false, false);
    ASSERT_NE(g, nullptr) << PseudoResError;
    for (int16_t id = 1; id <= 60; ++id)
        EXPECT_EQ(HandleBytes(g->Get1Resource(kTEST, id, false)), data[size_t(id - 1)]) << id;
    EXPECT_TRUE(g->VerifyFreeMap(nullptr, 0));
    g->CloseResFile(false);
}

// A working copy synced by its writer: the write-back keeps its order but
// asks for no sync, and the bytes are there for the writer's own sync.
TEST_F(PseudoResFileTest, AWorkingCopyWritesBackWithoutASync) {
    CPseudoResFile* f = CreatePseudo(fPath);
    ASSERT_NE(f, nullptr);
    f->SetSyncedByCaller(true);
    ASSERT_TRUE(f->AddResource(MakeHandle(Pattern(100, 3)), kTEST, 128, 0));
    {
        // Makes a flush fail with ioErr, so a single sync during the write-back would turn its
        // result to false.
        mac::ScopedFileCallFailure noSync(mac::FileCallKind::kFlush, 1, mac::ioErr, 100);
        EXPECT_TRUE(f->UpdateResFile()) << "a sync was asked for";
    }
    // Room given up is taken again at once: a record rewritten whole does
    // not grow the copy.
    ASSERT_TRUE(f->AddResource(MakeHandle(Pattern(3000, 1)), kDATA, 1, 0));
    ASSERT_TRUE(f->AddResource(MakeHandle(Pattern(3000, 2)), kDATA, 2, 0));
    ASSERT_TRUE(f->UpdateResFile());
    // The size once both records are stored. Each takes 3,008 bytes with its head, which is
    // exactly 47 blocks.
    const uint32_t size = f->GetLogicalSize();
    for (int16_t id : {int16_t(1), int16_t(2)}) {
        Handle h = f->Get1Resource(kDATA, id, false);
        ASSERT_NE(h, 0u);
        const Bytes other = Pattern(3000, uint8_t(id + 10));
        std::memcpy(mac::HandleData(h), other.data(), other.size());
        ASSERT_TRUE(f->ChangedResource(h, 0, 0));
    }
    ASSERT_TRUE(f->UpdateResFile());
    // New contents of the same size must find room inside the file. Room held back until the next
    // update, as in an ordinary file, could make it grow.
    EXPECT_EQ(f->GetLogicalSize(), size);
    EXPECT_TRUE(f->VerifyFreeMap(nullptr, 0));
    f->CloseResFile(false);
    CPseudoResFile* g = OpenPseudo(fPath, false, false);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(HandleBytes(g->Get1Resource(kTEST, 128, false)), Pattern(100, 3));
    EXPECT_EQ(HandleBytes(g->Get1Resource(kDATA, 2, false)), Pattern(3000, 12));
    {
        mac::ScopedFileCallFailure noSync(mac::FileCallKind::kFlush, 1, mac::ioErr, 100);
        ASSERT_TRUE(g->AddResource(MakeHandle(Pattern(10, 4)), kTEST, 129, 0));
        // The setting belongs to the object and not to the file: the same file opened again syncs
        // as usual, so the failing flush now shows.
        EXPECT_FALSE(g->UpdateResFile()) << "an ordinary file syncs its write-back";
    }
    g->CloseResFile(false);
}

// A working copy's records rewritten at the size they had stay where they
// are; only those that grow take new room, so the copy grows by them alone.
TEST_F(PseudoResFileTest, AWorkingCopyRewritesRecordsOfTheirSizeInPlace) {
    CPseudoResFile* f = CreatePseudo(fPath);
    ASSERT_NE(f, nullptr);
    f->SetSyncedByCaller(true);
    constexpr int16_t kRecords = 40, kGrowing = 4;
    for (int16_t id = 1; id <= kRecords; ++id)
        ASSERT_TRUE(f->AddResource(MakeHandle(Pattern(300, uint8_t(id))), kDATA, id, 0));
    ASSERT_TRUE(f->UpdateResFile());
    auto offsetOf = [&](int16_t id) {
        int16_t t = 0, e = 0;
        PseudoMapEntry entry;
        // The two calls are joined by && because the indexes are valid for GetEntry only after
        // FindEntry has found the resource.
        EXPECT_TRUE(f->FindEntry(kDATA, id, &t, &e, true) && f->GetEntry(t, e, &entry));
        return entry.offset;
    };
    std::vector<uint32_t> before;
    for (int16_t id = 1; id <= kRecords; ++id) before.push_back(offsetOf(id));
    const uint32_t size = f->GetLogicalSize();
    for (int16_t id = 1; id <= kRecords; ++id) {
        Handle h = f->Get1Resource(kDATA, id, false);
        ASSERT_NE(h, 0u);
        // The first four ids grow from 300 to 900 bytes, the rest keep their size. All get new
        // contents, so every record has to be written.
        const Bytes other = Pattern(id <= kGrowing ? 900 : 300, uint8_t(id + 50));
        mac::SetHandleSize(h, int32_t(other.size()));
        std::memcpy(mac::HandleData(h), other.data(), other.size());
        ASSERT_TRUE(f->ChangedResource(h, 0, 0));
    }
    ASSERT_TRUE(f->UpdateResFile());
    // Offsets are compared and not just contents, since a record that moved would read back
    // correctly as well.
    for (int16_t id = kGrowing + 1; id <= kRecords; ++id) EXPECT_EQ(offsetOf(id), before[size_t(id - 1)]) << id;
    // 908 bytes with the head take 15 blocks, or 960 bytes. Allowing 1,024 for each growing record
    // leaves 256 bytes over for the four.
    EXPECT_LE(f->GetLogicalSize(), size + kGrowing * 1024u);
    EXPECT_TRUE(f->VerifyFreeMap(nullptr, 0));
    f->CloseResFile(false);
    CPseudoResFile* g = OpenPseudo(fPath, false, false);
    ASSERT_NE(g, nullptr);
    for (int16_t id = 1; id <= kRecords; ++id)
        EXPECT_EQ(HandleBytes(g->Get1Resource(kDATA, id, false)), Pattern(id <= kGrowing ? 900 : 300, uint8_t(id + 50)))
            << id;
    EXPECT_TRUE(g->VerifyFreeMap(nullptr, 0));
    g->CloseResFile(false);
}

// A write-back cut short at any write is tried whole again, even with
// nothing new to write: what it wrote before the cut is synced and the
// header follows.
TEST_F(PseudoResFileTest, WriteBackCutShortIsTriedAgain) {
    const Bytes data = Pattern(100, 5);
    // Each round moves the cut one write further, so every step of the write-back gets its turn at
    // being the one that fails.
    for (int32_t n = 0; n < 12; ++n) {
        // Every round needs a new file; otherwise the creation would open the one left by the
        // round before, which already holds the resource.
        std::remove(fPath.c_str());
        CPseudoResFile* f = CreatePseudo(fPath);
        ASSERT_NE(f, nullptr);
        ASSERT_TRUE(f->AddResource(MakeHandle(data), kTEST, 128, 0));
        CutAfter cut(n);
        f->SetWriteGate(&cut);
        // Kept without a check, because the first attempt may succeed once the cut lies behind the
        // last write.
        const bool first = f->UpdateResFile();
        CountWrites counter;
        f->SetWriteGate(&counter);
        EXPECT_TRUE(f->UpdateResFile()) << n << " " << PseudoResError;
        if (!first) {
            // After a cut the second attempt must not take the file for unchanged, even if all
            // records went out the first time. Counting nothing here would mean that the header
            // never followed.
            EXPECT_GE(counter.fCount, 3) << n;
        }
        f->CloseResFile(false);
        CPseudoResFile* g = OpenPseudo(fPath, false, false);
        ASSERT_NE(g, nullptr) << n << " " << PseudoResError;
        Handle h = g->Get1Resource(kTEST, 128, false);
        ASSERT_NE(h, 0u) << n;
        EXPECT_EQ(HandleBytes(h), data) << n;
        g->CloseResFile(false);
        // Reaching this means the cut came too late to matter, so a larger n would test nothing
        // new.
        if (!cut.WasCut()) break;  // every write of the write-back was let through
    }
}

TEST_F(PseudoResFileTest, OpenMarkRefusesUnlessForced) {
    CPseudoResFile* f = CreatePseudo(fPath);
    ASSERT_NE(f, nullptr);
    f->CloseResFile(true);
    const Bytes closed = ReadFileBytes(fPath);
    struct Case {
        const char* what;
        uint32_t signature, flags, magic;
        int16_t unforced;  // error of Open (false); 0 = opens
    } cases[] = {
        {"marked open", 0x44445558, 1, 0x4D676963, -1},
        {"mark without magic counts as closed", 0x44445558, 1, 0, 0},
        {"version-1 file marked open", 0x44445555, 1, 0x4D676963, 4},
    };
    for (const Case& c : cases) {
        // Each case edits a closed, sound file: the signature at 0, the flags at 20 and the magic
        // at 24.
        Bytes b = closed;
        PutLE32(b, 0, c.signature);
        PutLE32(b, 20, c.flags);
        PutLE32(b, 24, c.magic);
        WriteFileBytes(fPath, b);
        CPseudoResFile* g = OpenPseudo(fPath, false, false);
        EXPECT_EQ(PseudoResError, c.unforced) << c.what;
        if (g != nullptr) g->CloseResFile(false);
        // Written again because the first open may have succeeded, and would then have marked and
        // closed the file, clearing the state under test.
        WriteFileBytes(fPath, b);
        g = OpenPseudo(fPath, false, true);
        ASSERT_NE(g, nullptr) << c.what << " " << PseudoResError;
        // A set flag counts only together with the magic. The second case has flag 1 and magic 0,
        // so it opens unforced and reports no mark.
        EXPECT_EQ(g->WasOpenFlagSeen(), c.magic != 0) << c.what;
        g->CloseResFile(false);
    }
}

class RefuseAll : public PseudoWriteGate {
public:
    // Refuses everything, so the open mark can never reach the disk.
    bool AllowWrite() override { return false; }
};

TEST_F(PseudoResFileTest, UnwritableOpenMarkAsksWhenTheFileSaysSo) {
    // Static because the hook has no captures and can reach no local variable of the test.
    static int asked = 0;
    PseudoResHooks hooks;
    hooks.confirm = [](int16_t list, int16_t index) {
        EXPECT_EQ(list, 1017);
        EXPECT_EQ(index, 39);
        ++asked;
        // This answer makes Open give up with kErrCancelled below.
        return int16_t(-128);
    };
    SetPseudoResHooks(hooks);
    CPseudoResFile* f = CreatePseudo(fPath);
    ASSERT_NE(f, nullptr);
    f->CloseResFile(true);
    RefuseAll gate;
    // Without 'RWDB' -2 nobody is asked.
    auto* g = new CPseudoResFile(SpecFor(fPath), false);
    g->SetWriteGate(&gate);
    // Failing to write the mark does not by itself keep the file from opening; it opens and no
    // question is put.
    EXPECT_TRUE(g->Open(false));
    EXPECT_EQ(asked, 0);
    delete g;
    f = OpenPseudo(fPath, false, true);
    ASSERT_NE(f, nullptr);
    // One byte is stored under this type and id. From now on the file itself asks for the question
    // when the mark cannot be written.
    ASSERT_TRUE(f->AddResource(MakeHandle(Bytes(1, 0)), 0x52574442, -2, 0));
    f->CloseResFile(true);
    g = new CPseudoResFile(SpecFor(fPath), false);
    g->SetWriteGate(&gate);
    EXPECT_FALSE(g->Open(false));
    EXPECT_EQ(PseudoResError, kErrCancelled);
    // Counted over both opens, so 1 also confirms that the first one asked nothing.
    EXPECT_EQ(asked, 1);
    // A failed Open leaves the object with the caller, who has to delete it.
    delete g;
}

TEST_F(PseudoResFileTest, ReadOnlyOpenNeverWrites) {
    CPseudoResFile* f = CreatePseudo(fPath);
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(f->AddResource(MakeHandle(Pattern(40, 1)), kTEST, 1, 0));
    f->CloseResFile(true);
    const Bytes before = ReadFileBytes(fPath);
    CPseudoResFile* r = OpenPseudo(fPath, true, false);
    ASSERT_NE(r, nullptr);
    EXPECT_NE(r->Get1Resource(kTEST, 1, false), 0u);
    EXPECT_FALSE(r->UpdateResFile());
    // Asking for a write-back on closing changes nothing for a reader. The bytes compared below
    // would also show an open mark, had one been set.
    r->CloseResFile(true);
    EXPECT_EQ(ReadFileBytes(fPath), before);
}

TEST_F(PseudoResFileTest, SecondWriterIsRefusedAndReadersAreNot) {
    CPseudoResFile* a = CreatePseudo(fPath);
    ASSERT_NE(a, nullptr);
    // Force only overrides the open mark, not the sharing rule: two writers at once stay
    // impossible.
    EXPECT_EQ(OpenPseudo(fPath, false, true), nullptr);
    EXPECT_EQ(PseudoResError, mac::opWrErr) << "the file layer's own sharing rule";
    // Forced because the writer that is still open has its mark in the file.
    CPseudoResFile* reader = OpenPseudo(fPath, true, true);
    ASSERT_NE(reader, nullptr) << PseudoResError;
    reader->CloseResFile(false);
    a->CloseResFile(true);
    CPseudoResFile* b = OpenPseudo(fPath, false, false);
    ASSERT_NE(b, nullptr) << "the lock ends with its writer";
    b->CloseResFile(false);
}

TEST_F(PseudoResFileTest, WriterLockRefusesWhereTheFileLayerDoesNot) {
    CPseudoResFile* f = CreatePseudo(fPath);
    ASSERT_NE(f, nullptr);
    f->CloseResFile(true);
    // Another writer's lock that the file layer does not see (another
    // program, or a file system without its kind of lock).
    int fd = ::open(fPath.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    // Zeroed first: a length of 0 makes the lock reach to the end of the file however it grows,
    // and this kind of lock requires a process id of 0.
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    // The lock belongs to the open file description and not to the process. An ordinary record
    // lock would not conflict with another one of the same process, and the test could not show a
    // refusal.
    ASSERT_EQ(::fcntl(fd, F_OFD_SETLK, &lock), 0);
    const Bytes before = ReadFileBytes(fPath);
    EXPECT_EQ(OpenPseudo(fPath, false, false), nullptr);
    EXPECT_EQ(PseudoResError, kErrFileBusy);
    EXPECT_EQ(ReadFileBytes(fPath), before) << "a refused writer writes nothing";
    // Readers do not need the writer's lock, so the foreign one does not stop them.
    CPseudoResFile* reader = OpenPseudo(fPath, true, false);
    EXPECT_NE(reader, nullptr);
    if (reader != nullptr) reader->CloseResFile(false);
    ::close(fd);
    // Closing the only descriptor of that description ended its lock, so a writer gets in again
    // without any other step.
    CPseudoResFile* writer = OpenPseudo(fPath, false, false);
    ASSERT_NE(writer, nullptr);
    writer->CloseResFile(false);
}

TEST_F(PseudoResFileTest, ByteSwappedFileOpensAsBigEndianWithEqualResources) {
    PseudoResHooks hooks;
    hooks.swapToNative = SwapTestType;
    hooks.swapToStored = SwapTestType;
    SetPseudoResHooks(hooks);
    CPseudoResFile* f = CreatePseudo(fPath);
    ASSERT_NE(f, nullptr);
    const Bytes a = Pattern(100, 9), b = Pattern(3000, 5);
    ASSERT_TRUE(f->AddResource(MakeHandle(a), kTEST, 128, 0));
    // A negative id shows that the sign survives the 16-bit swap in both the map and the record
    // head.
    ASSERT_TRUE(f->AddResource(MakeHandle(b), kTEST, -4, 0));
    // The hooks do not convert this type, so its bytes are the same in both files and must come
    // back untouched.
    ASSERT_TRUE(f->AddResource(MakeHandle(b), kDATA, 7, 0));
    f->CloseResFile(true);
    const std::string bePath = fFolder.Join("Swapped.Q7B");
    WriteFileBytes(bePath, ToBigEndian(ReadFileBytes(fPath)));

    CPseudoResFile* g = OpenPseudo(bePath, false, false);
    ASSERT_NE(g, nullptr) << PseudoResError;
    EXPECT_FALSE(g->IsNative());
    EXPECT_EQ(g->CountTypes(), 2);
    EXPECT_EQ(HandleBytes(g->Get1Resource(kTEST, 128, false)), a);
    EXPECT_EQ(HandleBytes(g->Get1Resource(kTEST, -4, false)), b);
    EXPECT_EQ(HandleBytes(g->Get1Resource(kDATA, 7, false)), b);
    EXPECT_TRUE(g->VerifyFreeMap(nullptr, 0));
    // Writing keeps the file big-endian and the data readable.
    const Bytes c = Pattern(250, 77);
    ASSERT_TRUE(g->AddResource(MakeHandle(c), kTEST, 300, 0));
    // The second way to add a resource, from plain memory instead of a handle, has to convert on
    // storing as well.
    ASSERT_TRUE(g->AddResourceData(a.data(), int32_t(a.size()), kTEST, 301, 5));
    g->CloseResFile(true);
    // In little-endian order the first byte would be 0x58, the low end of the signature.
    EXPECT_EQ(ReadFileBytes(bePath)[0], 0x44) << "signature still big-endian";
    CPseudoResFile* h = OpenPseudo(bePath, true, false);
    ASSERT_NE(h, nullptr);
    EXPECT_FALSE(h->IsNative());
    EXPECT_EQ(HandleBytes(h->Get1Resource(kTEST, 300, false)), c);
    EXPECT_EQ(HandleBytes(h->Get1Resource(kTEST, 301, false)), a);
    EXPECT_EQ(HandleBytes(h->Get1Resource(kTEST, 128, false)), a);
    h->CloseResFile(false);
}

TEST_F(PseudoResFileTest, DamagedFilesAnswerTheirError) {
    CPseudoResFile* f = CreatePseudo(fPath);
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(f->AddResource(MakeHandle(Pattern(100, 1)), kTEST, 1, 0));
    f->CloseResFile(true);
    const Bytes good = ReadFileBytes(fPath);
    // With one type and one entry the places in the table are fixed: type count at the map's
    // start, entry count 2 bytes on, the entry at 8, with its offset at 4 and its length at 8
    // within it.
    const uint32_t mapAt = LE32(good, 8), dirAt = LE32(good, 12);
    struct Case {
        const char* what;
        size_t at;  // where a 32-bit value goes; SIZE_MAX: cut the file there
        uint32_t value;
        int16_t error;
    } cases[] = {
        {"no signature", 0, 0x12345678, -1},
        {"size not in blocks", 4, 5000, -2},
        {"map beyond the size", 8, 0x00FFFFC0, -2},
        {"directory beyond the size", 12, 0x7FFFFFC0, -2},
        {"huge map size", 16, 0xFFFFFFF0, -2},
        {"page beyond the size", dirAt, 0x0FFFFFC0, -2},
        {"negative type count", mapAt, 0x0000FFFF, -2},
        {"entry count past the map", mapAt + 2, 0x00007FFF, -2},
        {"record beyond the size", mapAt + 2 + 6 + 4, 0x7FFFFFC0, -2},
        {"record length below its head", mapAt + 2 + 6 + 8, 3, -2},
        {"file cut inside the map", SIZE_MAX, mapAt + 4, -2},
        {"file cut inside the header", SIZE_MAX, 20, -1},
    };
    for (const Case& c : cases) {
        // Starts from the sound bytes every time, so a case shows its own damage and nothing left
        // from the one before.
        Bytes b = good;
        if (c.at == SIZE_MAX)
            b.resize(c.value);
        else
            PutLE32(b, c.at, c.value);
        WriteFileBytes(fPath, b);
        CPseudoResFile* g = OpenPseudo(fPath, false, false);
        EXPECT_EQ(g, nullptr) << c.what;
        EXPECT_EQ(PseudoResError, c.error) << c.what;
        if (g != nullptr) g->CloseResFile(false);
        // A refused file is not marked open, nor written in any other way.
        EXPECT_EQ(ReadFileBytes(fPath), b) << c.what;
    }
}

TEST_F(PseudoResFileTest, EntriesAreNormalisedWhenRead) {
    CPseudoResFile* f = CreatePseudo(fPath);
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(f->AddResource(MakeHandle(Pattern(10, 1)), kTEST, 1, 0));
    f->CloseResFile(true);
    Bytes b = ReadFileBytes(fPath);
    const size_t entryAt = LE32(b, 8) + 2 + 6;
    // Stored low byte first, so 0x00 and 0xC8 make 0xC800. The two highest bits are dropped on
    // reading, which leaves 0x0800.
    b[entryAt + 12] = 0x00;  // attributes 0xC800: only the stored bits stay
    b[entryAt + 13] = 0xC8;
    PutLE32(b, entryAt + 16, 0xFFFFFFFF);  // unknown stamp
    WriteFileBytes(fPath, b);
    // An unknown stamp is replaced by the current time on opening. Clock readings before and after
    // bracket it, so the test does not depend on the exact second.
    const uint32_t before = PseudoDateTimeNow();
    CPseudoResFile* g = OpenPseudo(fPath, true, false);
    ASSERT_NE(g, nullptr);
    PseudoMapEntry entry;
    // Types and entries are both counted from 1.
    ASSERT_TRUE(g->GetEntry(1, 1, &entry));
    EXPECT_EQ(entry.attributes, 0x0800);
    EXPECT_GE(entry.stamp, before);
    EXPECT_LE(entry.stamp, PseudoDateTimeNow());
    g->CloseResFile(false);
}

TEST_F(PseudoResFileTest, MemoryFailuresWhileOpeningLeaveNothing) {
    CPseudoResFile* f = CreatePseudo(fPath);
    ASSERT_NE(f, nullptr);
    for (int16_t id = 1; id <= 5; ++id) ASSERT_TRUE(f->AddResource(MakeHandle(Pattern(50, 1)), kTEST, id, 0));
    ASSERT_TRUE(f->AddResource(MakeHandle(Pattern(50, 1)), kDATA, 1, 0));
    f->CloseResFile(true);
    // Counted while no file is open, so any handle above this number later was left behind by an
    // attempt.
    const int32_t handles = mac::LiveHandleCount();
    bool opened = false;
    // Each round lets a later allocation fail until an open gets through without reaching it. The
    // limit of 40 keeps the loop from running on if that never happens.
    for (int32_t n = 1; !opened && n < 40; ++n) {
        CPseudoResFile* g;
        {
            // Ends with the inner block, so the checks and the close below run with memory working
            // normally again.
            mac::ScopedAllocationFailure fail(n);
            g = OpenPseudo(fPath, true, false);
        }
        if (g == nullptr) {
            // Either error is accepted: which one appears depends on the step that ran out of
            // memory.
            EXPECT_TRUE(PseudoResError == -2 || PseudoResError == mac::memFullErr) << n << " " << PseudoResError;
            EXPECT_EQ(mac::LiveHandleCount(), handles) << n;
            continue;
        }
        opened = true;
        EXPECT_EQ(g->CountTypes(), 2);
        g->CloseResFile(false);
    }
    EXPECT_TRUE(opened);
    EXPECT_EQ(mac::LiveHandleCount(), handles);
}

// The same file with 16-byte map entries and the version-1 signature.
Bytes ToVersion1(const Bytes& le) {
    Bytes v1 = le;
    const uint32_t mapAt = LE32(le, 8);
    // Two positions walk the same map: the written one falls 4 bytes further behind with each
    // entry. Reading from the original keeps bytes already moved from being read again.
    size_t in = mapAt + 2, out = mapAt + 2;
    const int16_t types = int16_t(LE16(le, mapAt));
    for (int t = 0; t < types; ++t) {
        const int16_t n = int16_t(LE16(le, in));
        std::copy(le.begin() + long(in), le.begin() + long(in) + 6, v1.begin() + long(out));
        in += 6;
        out += 6;
        // The first 16 bytes of an entry are the same in both versions; what falls away is the
        // last 4, the stamp.
        for (int e = 0; e < n; ++e, in += 20, out += 16)
            std::copy(le.begin() + long(in), le.begin() + long(in) + 16, v1.begin() + long(out));
    }
    PutLE32(v1, 0, 0x44445555);
    // The shorter map needs its new size: two types with one entry each go from 54 to 46 bytes.
    // Old bytes behind it stay but no longer belong to it.
    PutLE32(v1, 16, uint32_t(out - mapAt));
    PutLE32(v1, 20, 0);
    return v1;
}

TEST_F(PseudoResFileTest, Version1FileOpensAndIsWrittenBackWithFullEntries) {
    CPseudoResFile* f = CreatePseudo(fPath);
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(f->AddResource(MakeHandle(Pattern(90, 2)), kTEST, 3, 0));
    ASSERT_TRUE(f->AddResource(MakeHandle(Pattern(20, 4)), kDATA, 4, 0));
    f->CloseResFile(true);
    WriteFileBytes(fPath, ToVersion1(ReadFileBytes(fPath)));
    auto* v1 = new CPseudoResFile(SpecFor(fPath), false);
    ASSERT_TRUE(v1->OpenVersion1()) << PseudoResError;
    EXPECT_EQ(v1->GetSignature(), kSignatureVersion1);
    EXPECT_EQ(HandleBytes(v1->Get1Resource(kTEST, 3, false)), Pattern(90, 2));
    EXPECT_EQ(HandleBytes(v1->Get1Resource(kDATA, 4, false)), Pattern(20, 4));
    // Nothing was changed, yet this close rewrites the map with full entries, and the usual open
    // below can read it.
    v1->CloseResFile(true);
    CPseudoResFile* g = OpenPseudo(fPath, true, false);
    ASSERT_NE(g, nullptr) << PseudoResError;
    // The 2-byte type count, then for each of the two types a 6-byte head and one 20-byte entry:
    // 54 bytes.
    EXPECT_EQ(g->GetMapSize(), 2u + 2 * 26u);
    EXPECT_EQ(HandleBytes(g->Get1Resource(kDATA, 4, false)), Pattern(20, 4));
    g->CloseResFile(false);
    auto* notV1 = new CPseudoResFile(SpecFor(fPath), false);
    WriteFileBytes(fPath, Bytes(5696, 0));
    EXPECT_FALSE(notV1->OpenVersion1());
    // Zeros carry no signature, so the file is turned away as a foreign one and not as a damaged
    // one.
    EXPECT_EQ(PseudoResError, kErrNotPseudoFile);
    delete notV1;
}

TEST_F(PseudoResFileTest, ReferencesWrapAndNeverAnswerZero) {
    // The largest 16-bit signed value: one more would turn negative. The next reference starts
    // again at 1, since 0 is never given out.
    gPseudoFileRefCounter = 32767;
    // References are handed out on construction, so neither object has to be opened for this.
    CPseudoResFile a(SpecFor(fPath), true), b(SpecFor(fPath), true);
    EXPECT_EQ(a.GetFileRef(), 32767);
    EXPECT_EQ(b.GetFileRef(), 1);
}

TEST_F(PseudoResFileTest, ReportsListEveryEntryAndDuplicates) {
    CPseudoResFile* f = CreatePseudo(fPath);
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(f->AddResource(MakeHandle(Pattern(10, 1)), kTEST, 5, 0));
    ASSERT_TRUE(f->AddResource(MakeHandle(Pattern(20, 1)), kTEST, 6, 0));
    Handle index = f->BuildResourceIndex();
    // Two records of 18 bytes each, so the second one starts at byte 18.
    ASSERT_EQ(mac::GetHandleSize(index), 36);
    PseudoResourceIndexRecord second;
    std::memcpy(&second, mac::HandleData(index) + 18, 18);
    const int16_t id = second.id;  // packed fields: copied before use
    const uint32_t size = second.size;
    EXPECT_EQ(id, 6);
    // The size of the data alone, without the 8-byte head that the map's length includes.
    EXPECT_EQ(size, 20u);
    mac::DisposeHandle(index);
    Handle dups = f->FindDuplicateIds(nullptr, 0);
    ASSERT_NE(dups, 0u);
    // Without duplicates the answer is an empty handle, not 0. The caller still has to dispose of
    // it.
    EXPECT_EQ(mac::GetHandleSize(dups), 0);
    mac::DisposeHandle(dups);
    // Here 0 does mean failure: the progress function stopped the search, and PseudoResError says
    // so.
    EXPECT_EQ(f->FindDuplicateIds([](int32_t, int32_t, int32_t) { return int32_t(1); }, 0), 0u);
    EXPECT_EQ(PseudoResError, kErrCancelled);
    Handle map = f->SerializeMap();
    // count, then per type: count, type, ids, stamps.
    EXPECT_EQ(mac::GetHandleSize(map), 2 + 2 + 4 + 2 * 2 + 2 * 4);
    mac::DisposeHandle(map);
    f->CloseResFile(false);
}

}  // namespace
