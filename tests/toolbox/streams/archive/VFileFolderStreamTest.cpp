// Tests of the folder archive that run without the block codecs (blocks are
// stored): entry names, tags and resource parts, restore safety (names that
// would leave the destination, files kept on failure), bounded catalogues,
// sizes the format cannot carry, progress stops and memory failures.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "platform/toolbox/FileManager.h"
#include "platform/toolbox/Memory.h"
#include "tests/support/PathText.h"
#include "tests/support/TempFolder.h"
#include "toolbox/files/VFile.h"
#include "toolbox/streams/archive/VCompressStream.h"
#include "toolbox/streams/archive/VFileFolderStream.h"
#include "toolbox/streams/archive/VFileFolderUnStream.h"
#include "toolbox/streams/archive/VFileStreamCutter.h"

namespace fs = std::filesystem;

namespace {

using test_support::Native;
using test_support::Text;

// LangTextArray counts from 1, so the loop runs up to and including GetCount().
std::vector<std::string> Names(LangTextArray& list) {
    std::vector<std::string> out;
    for (int32_t i = 1; i <= list.GetCount(); ++i) out.push_back(Native(*list.GetElementPointer(i)));
    return out;
}

// The bytes take any value, zero included, and depend only on the seed, so the same call gives the
// same content again.
std::string RandomText(size_t n, uint32_t seed) {
    std::mt19937 random(seed);
    std::string s(n, '\0');
    for (char& c : s) c = char(random());
    return s;
}

// Answers the error; first receives the archive's first file.
int16_t PackFolder(const std::string& folder, const std::string& archive, int32_t r, int32_t n, int32_t segment,
                   std::string* first = nullptr) {
    // Compression is turned off here, so the file bytes sit in the archive unpacked; the tests
    // that cut or damage the archive at a chosen distance from its end rely on this. A segment
    // size of 0 gives a single file under the given name.
    VFileFolderStream packer;
    packer.SetCompression(kFolderCompressionNone);
    packer.SetRedundancy(r);
    packer.SetInterlacing(n);
    packer.SetSegmentSize(segment);
    VText path = Text(folder);
    if (int16_t e = packer.AddFolder(path); e != 0) return e;
    if (int16_t e = packer.SetArchivePath(Text(archive)); e != 0) return e;
    int16_t error = packer.Pack();
    // The name of the first file depends on the outcome: backup.q7a when the archive stays whole,
    // backup.part001.q7a when it is split. It is therefore asked for after Pack, not before.
    VText firstPath;
    packer.GetFirstPath(firstPath);
    if (first) *first = Native(firstPath);
    return error;
}

int16_t RestoreTo(const std::string& archive, const std::string& destination) {
    VFileFolderUnStream unpacker;
    unpacker.SetArchivePath(Text(archive));
    // Without a destination the unpacker only checks the archive. Errors from SetDestinationFolder
    // come back as they are, so a test sees the first failure.
    if (!destination.empty()) {
        VText d = Text(destination);
        if (int16_t e = unpacker.SetDestinationFolder(d); e != 0) return e;
    }
    return unpacker.Restore();
}

// An archive written by hand: one entry with the given name (or only a
// name length) and data size, then `written` bytes of data; the catalogue
// and the data tag in big-endian order when asked.
void WriteArchive(const std::string& archive, const VString& name, int32_t nameLength, int32_t dataSize,
                  int32_t written, bool bigEndian = false) {
    // Two layers write the same file. The catalogue goes through a VCompressStream on top of the
    // cutter, and the data part goes straight to the cutter. The ASSERTs end only this function,
    // not the test that called it.
    VFile file(Text(archive));
    VFileStreamCutter cutter(&file, 0);
    {
        VCompressStream out(&cutter, 0);
        ASSERT_EQ(out.OpenWriting(), 0);
        // The order is set before the first PutLong, so the whole catalogue body is swapped. The
        // cutter needs its own call further down, because the data tag does not pass through this
        // stream.
        if (bigEndian) out.SetByteOrder(kByteOrderBig, -3);
        for (int32_t v : {kFolderArchiveTag, kFolderArchiveVersion}) out.PutLong(v);
        out.PutByte(0);
        for (int32_t v : {0, 0, 1}) out.PutLong(v);
        // With a length of 0 or more, only the length and the character set are written and no
        // characters follow, so a reader meets a length with nothing to back it. Passing -1
        // chooses a proper name instead.
        if (nameLength >= 0) {
            out.PutLong(nameLength);
            out.PutLong(kCharSetUnicode);
        } else {
            const_cast<VString&>(name).SaveToStream(out, 0);
        }
        // dataSize is written as given and is not compared with written. A test can thus promise
        // 10 bytes and deliver 3.
        for (int32_t v : {0, 0, dataSize, 0}) out.PutLong(v);
        ASSERT_EQ(out.CloseWriting(true), 0);
    }
    // The cutter is opened anew for the data part, once the inner block has closed and destroyed
    // the catalogue stream that wrote through it.
    ASSERT_EQ(cutter.OpenWriting(), 0);
    if (bigEndian) cutter.SetByteOrder(kByteOrderBig, -3);
    cutter.PutLong(kFolderFileTag);
    for (int32_t i = 0; i < written; ++i) cutter.PutByte('x');
    ASSERT_EQ(cutter.CloseWriting(true), 0);
}

// Each test gets a fresh fixture and so its own temporary folder. The fixture does not create the
// out folder: the packer manages without it, while tests that call WriteArchive make it
// themselves.
struct ArchiveTest : ::testing::Test {
    TempFolder temp{"archive"};
    std::string archive() const { return temp.Join("out/backup.q7a"); }
    void Write(const std::string& relative, const std::string& content) {
        // Parent folders are made on demand, so a test can name a nested file directly.
        fs::create_directories(fs::path(temp.Join(relative)).parent_path());
        ASSERT_TRUE(WriteWholeFile(temp.Join(relative), content));
    }
};

}  // namespace

TEST_F(ArchiveTest, FolderRoundTripsThroughFiltersAndSegments) {
    Write("data/photos/2004/a.jpg", RandomText(70000, 1));
    Write("data/photos/2004/b.jpg", RandomText(3000, 2));
    Write("data/photos/notes.txt", std::string(9000, 'n'));
    Write("data/photos/empty", "");
    Write("data/photos/.DS_Store", "finder");
    Write(std::string("data/photos/Icon\xEF\x80\x8D"), "icon");
    struct Case {
        int32_t r, n, segment;
    };
    // The four contents that are kept add up to 82000 bytes. Segments of 40000 therefore need at
    // least three files and segments of 5000 at least 17, before redundancy adds its share.
    for (Case c : {Case{0, 0, 0}, Case{8, 16, 40000}, Case{32, 0, 5000}, Case{0, 64, 100000}}) {
        SCOPED_TRACE(testing::Message() << "R" << c.r << " N" << c.n << " segment " << c.segment);
        fs::remove_all(temp.Join("out"));
        fs::remove_all(temp.Join("restore"));
        std::string first;
        ASSERT_EQ(PackFolder(temp.Join("data/photos"), archive(), c.r, c.n, c.segment, &first), 0);

        VFileFolderUnStream unpacker;
        unpacker.SetArchivePath(Text(first));
        VText destination = Text(temp.Join("restore"));
        // The destination is set before the catalogue is read, since the names reported afterwards
        // begin with it. Without one they are relative, as the tagged items test shows.
        ASSERT_EQ(unpacker.SetDestinationFolder(destination), 0);
        // Reading the catalogue and unpacking are called apart, in this order, so the names can be
        // looked at before any file is written.
        ASSERT_EQ(unpacker.ReadCatalogue(), 0);
        // The two Finder files stay out; names start at the added folder.
        std::vector<std::string> all = Names(unpacker.GetAllNames());
        // The order in which a folder is walked is not fixed, so the names are sorted before they
        // are compared.
        std::sort(all.begin(), all.end());
        std::string r = temp.Join("restore/photos/");
        EXPECT_EQ(all, (std::vector<std::string>{r + "2004/a.jpg", r + "2004/b.jpg", r + "empty", r + "notes.txt"}));
        ASSERT_EQ(unpacker.Unpack(), 0);

        auto original = ReadFolderTree(temp.Join("data/photos"));
        // The source still has the two files that were left out, so the expected tree is cut down
        // to the four that were archived.
        std::erase_if(original, [](const auto& e) {
            return e.first != "2004/a.jpg" && e.first != "2004/b.jpg" && e.first != "empty" && e.first != "notes.txt";
        });
        EXPECT_EQ(ReadFolderTree(temp.Join("restore/photos")), original);
        EXPECT_EQ(RestoreTo(first, ""), 0);  // check only
    }
}

TEST_F(ArchiveTest, SmallSegmentsSplitTheArchive) {
    // 50000 random bytes in segments of 20000 fill two parts and need a third for the last 10000
    // and the catalogue.
    Write("data/big.bin", RandomText(50000, 3));
    ASSERT_EQ(PackFolder(temp.Join("data"), archive(), 0, 0, 20000), 0);
    EXPECT_TRUE(fs::exists(temp.Join("out/backup.part001.q7a")));
    EXPECT_TRUE(fs::exists(temp.Join("out/backup.part003.q7a")));
    // Only the first part is named; the unpacker has to find the following ones by itself.
    ASSERT_EQ(RestoreTo(temp.Join("out/backup.part001.q7a"), temp.Join("restore")), 0);
    EXPECT_EQ(ReadWholeFile(temp.Join("restore/data/big.bin")), ReadWholeFile(temp.Join("data/big.bin")));
}

TEST_F(ArchiveTest, TaggedItemsSingleFilesAndNamedFiles) {
    Write("db/Base.Q7B", "structure");
    Write("db/Base.RSR", "resources");
    Write("other/x.txt", "x");
    Write("database/base", "data");
    VFileFolderStream packer;
    // With db/ as the base, Base.Q7B is archived without its folder. The files from other/ and
    // database/ lie outside the base and are archived under their bare names.
    ASSERT_EQ(packer.SetBaseFolder(Text(temp.Join("db/"))), 0);
    // The two files become one entry: the catalogue lists the name of the first with the tag added
    // as ::StructFile::, and the second travels along as its resource part.
    ASSERT_EQ(packer.AddItem(new VFile(Text(temp.Join("db/Base.Q7B"))), new VFile(Text(temp.Join("db/Base.RSR"))),
                             Text("StructFile")),
              0);
    EXPECT_EQ(packer.AddItem(nullptr, nullptr, Text("")), kStreamErrMissing);
    ASSERT_EQ(packer.AddFile(Text(temp.Join("other/x.txt"))), 0);
    ASSERT_EQ(packer.AddFile(Text(temp.Join("database/base"))), 0);
    EXPECT_EQ(packer.AddFile(Text(temp.Join("other/missing"))), kStreamErrMissing);
    // This folder mixes both separators and has no closing one. AddFileAs normalizes it and writes
    // the full archived name back into the variable, file name included.
    VText archiveFolder = Text("./Logs\\old");
    ASSERT_EQ(packer.AddFileAs(Text(temp.Join("other/x.txt")), archiveFolder), 0);
    EXPECT_EQ(Native(archiveFolder), "./Logs/old/x.txt");
    ASSERT_EQ(packer.SetArchivePath(Text(archive())), 0);
    ASSERT_EQ(packer.Pack(), 0);
    VText first;
    packer.GetFirstPath(first);
    EXPECT_EQ(Native(first), archive());
    // The total is structure 9, resources 9, x 1, data 4 and x again 1, which makes 24. The
    // resource part counts, and a source added twice counts twice.
    EXPECT_EQ(packer.GetBytesTotal(), 9u + 9u + 1u + 4u + 1u);
    EXPECT_EQ(packer.GetBytesDone(), packer.GetBytesTotal());

    {
        VFileFolderUnStream check;
        check.SetArchivePath(Text(archive()));
        ASSERT_EQ(check.ReadCatalogue(), 0);
        // The order is not the order of the calls: the file given an archive name comes before the
        // two added with AddFile. The leading ./ is gone from the reported name.
        EXPECT_EQ(Names(check.GetAllNames()),
                  (std::vector<std::string>{"Base.Q7B::StructFile::", "Logs/old/x.txt", "x.txt", "base"}));
    }
    std::string r = temp.Join("restore/");
    VFileFolderUnStream unpacker;
    unpacker.SetArchivePath(Text(archive()));
    VText destination = Text(temp.Join("restore"));
    ASSERT_EQ(unpacker.SetDestinationFolder(destination), 0);
    // SetDestinationFolder also writes back, adding the closing slash that r already has.
    EXPECT_EQ(Native(destination), r);
    ASSERT_EQ(unpacker.Restore(), 0);
    // The tagged list holds just the entry that has a tag, while the local paths list every entry
    // with the tag removed. The resource file has no line of its own in either list, yet it is
    // restored beside its owner.
    EXPECT_EQ(Names(unpacker.GetTaggedNames()), std::vector<std::string>{r + "Base.Q7B::StructFile::"});
    EXPECT_EQ(Names(unpacker.GetLocalPaths()),
              (std::vector<std::string>{r + "Base.Q7B", r + "Logs/old/x.txt", r + "x.txt", r + "base"}));
    EXPECT_EQ(ReadWholeFile(r + "Base.Q7B"), "structure");
    EXPECT_EQ(ReadWholeFile(r + "Base.RSR"), "resources");
    EXPECT_EQ(ReadWholeFile(r + "Logs/old/x.txt"), "x");
    EXPECT_EQ(ReadWholeFile(r + "base"), "data");
}

TEST_F(ArchiveTest, AFileTheOwnerHoldsOpenStaysOpenForIt) {
    Write("db/data.4DD", "0123456789");
    int16_t ref = 0;
    ASSERT_EQ(mac::OpenFileByPath(temp.Join("db/data.4DD").c_str(), mac::fsRdPerm, &ref), 0);
    // The mark is moved off the start, so the test can tell whether packing begins at byte 0 and
    // whether it puts the mark back at 4.
    ASSERT_EQ(mac::SetFPos(ref, mac::fsFromStart, 4), 0);
    {
        VFileFolderStream packer;
        auto* data = new VFile(Text(temp.Join("db/data.4DD")));
        // The reference is lent to the VFile, so the packer works with a file that is already
        // open. The inner block destroys the packer before the reference is used again, which
        // would reveal a close in its cleanup.
        ASSERT_EQ(data->AttachRefNum(ref), 0);
        ASSERT_EQ(packer.AddItem(data, nullptr, Text("DataFile")), 0);
        ASSERT_EQ(packer.SetArchivePath(Text(archive())), 0);
        ASSERT_EQ(packer.Pack(), 0);
    }
    // The whole file went in, and the owner's reference still reads on.
    char rest[6] = {};
    // Ten bytes less the four skipped leaves six. If the mark had not been restored, the read
    // would return other bytes or hit the end of the file.
    int32_t count = 6;
    EXPECT_EQ(mac::FSRead(ref, &count, rest), 0);
    EXPECT_EQ(std::string(rest, 6), "456789");
    EXPECT_EQ(mac::FSClose(ref), 0);
    ASSERT_EQ(RestoreTo(archive(), temp.Join("restore")), 0);
    EXPECT_EQ(ReadWholeFile(temp.Join("restore/data.4DD")), "0123456789");
}

// A link in a packed folder is archived under its own path when it leads to
// a file inside the folder, and otherwise left out and noted on the error
// stack; never archived under its target's name or with outside bytes.
TEST_F(ArchiveTest, LinksInAPackedFolderAreKeptInsideIt) {
    // The secret text stands in for bytes that must not reach the archive; the final tree
    // comparison would show it under any name.
    Write("tree/a.txt", "inside");
    Write("tree/d/b.txt", "b");
    Write("outside/x.txt", "secret");
    fs::create_symlink(temp.Join("outside/x.txt"), temp.Join("tree/d/lnk"));
    // This link and the next both reach tree/a.txt, one by an absolute path and one by a path
    // relative to tree/d. Both have to count as inside.
    fs::create_symlink(temp.Join("tree/a.txt"), temp.Join("tree/d/in"));
    fs::create_symlink("../a.txt", temp.Join("tree/d/relative"));
    // From tree/d the two steps up lead out of tree, so the target is the same outside file that
    // lnk names.
    fs::create_symlink("../../outside/x.txt", temp.Join("tree/d/escape"));
    fs::create_directory_symlink(temp.Join("outside"), temp.Join("tree/d/dir"));
    // This target is inside the folder, but it is a folder, and a link to a folder is left out
    // wherever it leads. Following it would archive the files of tree/d a second time.
    fs::create_directory_symlink(temp.Join("tree/d"), temp.Join("tree/loop"));
    fs::create_symlink(temp.Join("nowhere"), temp.Join("tree/dangling"));
    VFileFolderStream packer;
    packer.SetCompression(kFolderCompressionNone);
    VText folder = Text(temp.Join("tree"));
    ASSERT_EQ(packer.AddFolder(folder), 0);
    ASSERT_EQ(packer.SetArchivePath(Text(archive())), 0);
    ASSERT_EQ(packer.Pack(), 0);
    std::vector<std::string> skipped;
    // The notes are counted from 1. Pack has already answered 0, so a skipped link is reported
    // without making the archive a failure.
    for (int32_t i = 1; i <= packer.GetErrorStack().Count(); ++i) {
        VFileError* note = packer.GetErrorStack().GetError(i);
        EXPECT_EQ(note->GetCode(), kFolderLinkSkipped);
        VText path;
        note->GetFilePath(path);
        skipped.push_back(Native(path));
    }
    std::sort(skipped.begin(), skipped.end());
    // Each note gives the path of the link, not of its target. A slash sorts before letters, which
    // is why tree/d/lnk precedes tree/dangling.
    EXPECT_EQ(skipped,
              (std::vector<std::string>{temp.Join("tree/d/dir"), temp.Join("tree/d/escape"), temp.Join("tree/d/lnk"),
                                        temp.Join("tree/dangling"), temp.Join("tree/loop")}));

    VFileFolderUnStream unpacker;
    unpacker.SetArchivePath(Text(archive()));
    VText destination = Text(temp.Join("dest"));
    ASSERT_EQ(unpacker.SetDestinationFolder(destination), 0);
    ASSERT_EQ(unpacker.Restore(), 0);
    std::vector<std::string> names = Names(unpacker.GetAllNames());
    std::sort(names.begin(), names.end());
    const std::string r = temp.Join("dest/tree/");
    EXPECT_EQ(names, (std::vector<std::string>{r + "a.txt", r + "d/b.txt", r + "d/in", r + "d/relative"}));
    // The links that were kept come back with the content of their target, so in and relative both
    // hold the text of a.txt.
    EXPECT_EQ(
        ReadFolderTree(temp.Join("dest")),
        (std::vector<std::pair<std::string, std::string>>{
            {"tree/a.txt", "inside"}, {"tree/d/b.txt", "b"}, {"tree/d/in", "inside"}, {"tree/d/relative", "inside"}}));
}

TEST_F(ArchiveTest, NamesThatLeaveTheDestinationAreRefused) {
    Write("x.txt", "payload");
    // Through the packer: a chosen archive name may be anything.
    for (const char* folder : {"./../", "../", "/tmp/q7-archive-absolute/", "./a/../../"}) {
        SCOPED_TRACE(folder);
        fs::remove_all(temp.Join("out"));
        VFileFolderStream packer;
        packer.SetCompression(kFolderCompressionNone);
        VText archiveFolder = Text(folder);
        ASSERT_EQ(packer.AddFileAs(Text(temp.Join("x.txt")), archiveFolder), 0);
        ASSERT_EQ(packer.SetArchivePath(Text(archive())), 0);
        ASSERT_EQ(packer.Pack(), 0);
        // The destination lies one level deeper than the folder that is examined, so a file that
        // climbed out by one step would land in dest and be found there.
        EXPECT_EQ(RestoreTo(archive(), temp.Join("dest/inner")), kStreamErrDamaged);
        EXPECT_TRUE(ReadFolderTree(temp.Join("dest")).empty());
        EXPECT_FALSE(fs::exists("/tmp/q7-archive-absolute"));
    }
    // Written by hand, as a foreign archive would be.
    for (const char* name : {"./a/..", "x.txt", "./", "./a//b", "./a/../../x::StructFile::"}) {
        SCOPED_TRACE(name);
        fs::remove_all(temp.Join("out"));
        fs::create_directories(temp.Join("out"));
        // The size and the bytes written agree at 3, which leaves the name as the only reason to
        // refuse the archive.
        WriteArchive(archive(), Text(name), -1, 3, 3);
        EXPECT_EQ(RestoreTo(archive(), temp.Join("dest/inner")), kStreamErrDamaged);
        EXPECT_TRUE(ReadFolderTree(temp.Join("dest")).empty());
    }
}

namespace {

// Every entry below root by relative path, links as "name -> target",
// never followed.
std::vector<std::string> Entries(const std::string& root) {
    std::vector<std::string> out;
    // With an error code the iterator for a missing root is simply at its end, so the result is an
    // empty list and not an exception.
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(root, ec)) {
        std::string name = fs::relative(e.path(), root).string();
        if (e.is_symlink()) name += " -> " + fs::read_symlink(e.path()).string();
        out.push_back(name);
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Packs each source file under its archive folder, in order.
int16_t PackNamed(const std::string& archive, const std::vector<std::pair<std::string, std::string>>& files,
                  VFileFolderProgressHook hook = nullptr) {
    VFileFolderStream packer;
    packer.SetCompression(kFolderCompressionNone);
    packer.SetProgressHook(hook);
    for (const auto& [source, folder] : files) {
        // AddFileAs changes the folder text it is given, so each file gets a fresh VText.
        VText archiveFolder = Text(folder);
        if (int16_t e = packer.AddFileAs(Text(source), archiveFolder); e != 0) return e;
    }
    if (int16_t e = packer.SetArchivePath(Text(archive)); e != 0) return e;
    return packer.Pack();
}

}  // namespace

// A symbolic link in the destination, in place of a folder on the way or of
// the file itself, makes the restore damaged before anything is written,
// and nothing is written where the link leads.
TEST_F(ArchiveTest, RestoreNeverFollowsALinkInTheDestination) {
    Write("src/planted.txt", "planted");
    Write("src/ok.txt", "ok");
    const std::string outside = temp.Join("outside");
    const std::string dest = temp.Join("dest");
    struct Case {
        const char* archiveFolder;  // of planted.txt
        const char* link;           // below dest
        const char* target;         // below outside
    } cases[] = {
        {"./sub/", "sub", ""},       {"./a/sub/", "a/sub", ""},
        {"./a/b/c/", "a/b", "deep"}, {"./", "planted.txt", "victim.txt"},
        {"./f/", "f", "victim.txt"}, {"./sub/", "sub", "missing"},  // a dangling link
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        // Each case starts from nothing, because create_symlink throws if the link of an earlier
        // case is still there.
        for (const char* root : {"out", "dest", "outside"}) fs::remove_all(temp.Join(root));
        fs::create_directories(outside + "/deep");
        ASSERT_TRUE(WriteWholeFile(outside + "/victim.txt", "victim"));
        // Only the folders above the link are made, as the link must take the last name itself.
        // For a/sub that is dest/a.
        fs::create_directories(fs::path(dest + "/" + c.link).parent_path());
        fs::create_symlink(outside + "/" + c.target, dest + "/" + c.link);
        const std::vector<std::string> destBefore = Entries(dest), outsideBefore = Entries(outside);
        // The first file would be restored fine; the link is found before.
        ASSERT_EQ(
            PackNamed(archive(), {{temp.Join("src/ok.txt"), "./"}, {temp.Join("src/planted.txt"), c.archiveFolder}}),
            0);
        VFileFolderUnStream unpacker;
        unpacker.SetArchivePath(Text(archive()));
        VText destination = Text(dest);
        ASSERT_EQ(unpacker.SetDestinationFolder(destination), 0);
        EXPECT_EQ(unpacker.Restore(), kStreamErrDamaged);
        // An unchanged list also shows that ok.txt was not restored, though it comes first in the
        // archive and its own path is fine.
        EXPECT_EQ(Entries(dest), destBefore);
        EXPECT_EQ(Entries(outside), outsideBefore);
        EXPECT_EQ(ReadWholeFile(outside + "/victim.txt"), "victim");
        VFileError* last = unpacker.GetErrorStack().GetLastError();
        ASSERT_NE(last, nullptr);
        VText path;
        last->GetFilePath(path);
        // The error names the file that could not be restored, not the link in its way. Dropping
        // the two characters of ./ turns ./a/sub/ into dest/a/sub/planted.txt.
        EXPECT_EQ(Native(path), dest + "/" + std::string(c.archiveFolder).substr(2) + "planted.txt");
    }
}

namespace {
std::string gLinkToPlant;  // made once data flows: "link path\ttarget"
void PlantLinkAtFirstChunk(int32_t phase, uint64_t, uint64_t, bool*) {
    // Phase 1 reports data. The string is emptied after the first use, because the hook is called
    // again for later chunks and a second create_symlink would throw.
    if (phase != 1 || gLinkToPlant.empty()) return;
    size_t tab = gLinkToPlant.find('\t');
    fs::create_symlink(gLinkToPlant.substr(tab + 1), gLinkToPlant.substr(0, tab));
    gLinkToPlant.clear();
}
}  // namespace

// A link put in place of a folder while the restore runs is met when the
// next file is written: that file fails as damaged and nothing is written
// where the link leads.
TEST_F(ArchiveTest, ALinkPlantedDuringTheRestoreIsNotFollowed) {
    Write("src/first.bin", RandomText(100, 6));
    Write("src/planted.txt", "planted");
    const std::string outside = temp.Join("outside");
    fs::create_directories(outside);
    // first.bin is packed ahead of planted.txt, so its data brings the hook into play while the
    // folder sub has not been needed yet.
    ASSERT_EQ(PackNamed(archive(), {{temp.Join("src/first.bin"), "./"}, {temp.Join("src/planted.txt"), "./sub/"}}), 0);
    VFileFolderUnStream unpacker;
    unpacker.SetArchivePath(Text(archive()));
    unpacker.SetProgressHook(PlantLinkAtFirstChunk);
    VText destination = Text(temp.Join("dest"));
    ASSERT_EQ(unpacker.SetDestinationFolder(destination), 0);
    // The link does not exist when Restore begins, so a look at the destination made only at the
    // start would not find it.
    gLinkToPlant = temp.Join("dest/sub") + "\t" + outside;
    EXPECT_EQ(unpacker.Restore(), kStreamErrDamaged);
    // An empty string proves that the hook ran and made the link, so the error above did not come
    // from something earlier.
    EXPECT_TRUE(gLinkToPlant.empty());
    EXPECT_TRUE(Entries(outside).empty());
    // The failure stops at the second file; the one already finished stays in place with its full
    // content.
    EXPECT_EQ(ReadWholeFile(temp.Join("dest/first.bin")), ReadWholeFile(temp.Join("src/first.bin")));
}

TEST_F(ArchiveTest, CatalogueCountsAndSizesAreBounded) {
    fs::create_directories(temp.Join("out"));
    struct Case {
        const char* name;
        int32_t nameLength, dataSize, written;
    };
    // A name length far beyond any path with nothing behind it, a negative
    // size, a size beyond the data part.
    // A data part that ends early reads as a segment gone missing.
    for (Case c : {Case{"", 0x7FFFFFF0, 0, 0}, Case{"./a", -1, -5, 0}, Case{"./a", -1, 10, 3}}) {
        SCOPED_TRACE(c.dataSize);
        WriteArchive(archive(), Text(c.name), c.nameLength, c.dataSize, c.written);
        // The size 10 marks the case whose data part ends early, the only one of the three that
        // answers missing. The other two are refused as damaged.
        EXPECT_EQ(RestoreTo(archive(), temp.Join("dest")), c.dataSize == 10 ? kStreamErrMissing : kStreamErrDamaged);
        EXPECT_TRUE(ReadFolderTree(temp.Join("dest")).empty());
    }
    // The same writer with sizes that agree gives an archive that restores, so the refusals above
    // come from the numbers and not from the way the archive is built.
    WriteArchive(archive(), Text("./a"), -1, 3, 3);
    EXPECT_EQ(RestoreTo(archive(), temp.Join("dest")), 0);
    EXPECT_EQ(ReadWholeFile(temp.Join("dest/a")), "xxx");
}

TEST_F(ArchiveTest, BigEndianArchivesAreRead) {
    fs::create_directories(temp.Join("out"));
    // Swapped numbers in the name, the sizes and the data tag all have to be read correctly for
    // this to succeed. The tag stays in the reported name but not in the name on disk.
    WriteArchive(archive(), Text("./sub/name.txt::Tag::"), -1, 4, 4, true);
    VFileFolderUnStream unpacker;
    unpacker.SetArchivePath(Text(archive()));
    VText destination = Text(temp.Join("dest"));
    ASSERT_EQ(unpacker.SetDestinationFolder(destination), 0);
    ASSERT_EQ(unpacker.Restore(), 0);
    EXPECT_EQ(Names(unpacker.GetTaggedNames()), std::vector<std::string>{temp.Join("dest/sub/name.txt::Tag::")});
    EXPECT_EQ(ReadWholeFile(temp.Join("dest/sub/name.txt")), "xxxx");
}

TEST_F(ArchiveTest, FailedRestoreKeepsTheFileThatWasThere) {
    Write("data/a.txt", std::string(5000, 'N'));
    ASSERT_EQ(PackFolder(temp.Join("data"), archive(), 0, 0, 0), 0);
    // The old file is put exactly where the archive will restore, so a restore that wrote in place
    // would have destroyed it by the time the cut is reached.
    Write("restore/data/a.txt", "old contents");
    // Cut the archive inside the file's bytes.
    fs::resize_file(archive(), fs::file_size(archive()) - 1000);
    EXPECT_EQ(RestoreTo(archive(), temp.Join("restore")), kStreamErrMissing);
    EXPECT_EQ(ReadWholeFile(temp.Join("restore/data/a.txt")), "old contents");
    EXPECT_EQ(ReadFolderTree(temp.Join("restore")).size(), 1u);  // no temporary file left
    // A whole archive replaces it.
    ASSERT_EQ(PackFolder(temp.Join("data"), archive(), 0, 0, 0), 0);
    EXPECT_EQ(RestoreTo(archive(), temp.Join("restore")), 0);
    EXPECT_EQ(ReadWholeFile(temp.Join("restore/data/a.txt")), std::string(5000, 'N'));
    EXPECT_EQ(ReadFolderTree(temp.Join("restore")).size(), 1u);
}

// The temporary name a file is written under is a new one each time: a
// user's file that looks like one is neither overwritten nor removed, by a
// restore that succeeds or by one that fails.
TEST_F(ArchiveTest, TemporaryNamesNeverTakeAUsersFile) {
    Write("src/n", std::string(5000, 'N'));
    ASSERT_EQ(PackNamed(archive(), {{temp.Join("src/n"), "./"}}), 0);
    const std::vector<std::string> lookalikes = {"n.q7-restoring", ".q7-restoring-", "n.tmp"};
    for (const std::string& name : lookalikes) Write("dest/" + name, "user's " + name);
    const std::vector<std::string> before = Entries(temp.Join("dest"));
    ASSERT_EQ(RestoreTo(archive(), temp.Join("dest")), 0);
    std::vector<std::string> expected = before;
    // In sorted order .q7-restoring- comes first, as a dot sorts before letters, and n comes
    // before n.q7-restoring and n.tmp. The restored file therefore belongs at index 1.
    expected.insert(expected.begin() + 1, "n");
    EXPECT_EQ(Entries(temp.Join("dest")), expected);
    EXPECT_EQ(ReadWholeFile(temp.Join("dest/n")), std::string(5000, 'N'));
    // Cut inside the file's bytes: the restore fails and leaves no file of its own.
    fs::resize_file(archive(), fs::file_size(archive()) - 1000);
    // The destination now holds n from the restore that worked, so the expected list is unchanged:
    // the failed run must neither remove that file nor leave another beside it.
    EXPECT_NE(RestoreTo(archive(), temp.Join("dest")), 0);
    EXPECT_EQ(Entries(temp.Join("dest")), expected);
    for (const std::string& name : lookalikes) EXPECT_EQ(ReadWholeFile(temp.Join("dest/" + name)), "user's " + name);
}

TEST_F(ArchiveTest, CheckOnlyFindsDamageAndWritesNothing) {
    Write("data/a.bin", RandomText(60000, 4));
    ASSERT_EQ(PackFolder(temp.Join("data"), archive(), 8, 0, 0), 0);
    // Two damaged blocks of one redundancy group cannot be rebuilt.
    std::string bytes = ReadWholeFile(archive());
    // Uncompressed, a.bin alone takes 60000 bytes, so a point 40000 bytes from the end is well
    // behind the catalogue and the damage falls in the data part.
    size_t dataStart = bytes.size() - 40000;
    for (size_t k = 0; k < 3; ++k) bytes[dataStart + 2048 * k] ^= 0x55;
    ASSERT_TRUE(WriteWholeFile(archive(), bytes));
    auto before = ReadFolderTree(temp.Join(""));
    EXPECT_EQ(RestoreTo(archive(), ""), kStreamErrDamaged);
    EXPECT_EQ(ReadFolderTree(temp.Join("")), before);
}

TEST_F(ArchiveTest, FilesTheFormatCannotCarryAreRefused) {
    Write("data/small", "s");
    // A sparse file of 2.5 GB takes no room on the disk.
    { std::ofstream touch(temp.Join("data/huge")); }
    // The size is 2684354560, above the 2147483647 that a signed 32-bit size can hold. The ull
    // suffix keeps the multiplication itself from overflowing an int.
    fs::resize_file(temp.Join("data/huge"), 2560ull * 1024 * 1024);
    EXPECT_EQ(PackFolder(temp.Join("data"), archive(), 0, 0, 0), kFolderErrFileTooLarge);

    VFileFolderStream packer;
    // Adding the file succeeds; the size is refused when Pack runs, and the error stack then tells
    // which file was at fault.
    ASSERT_EQ(packer.AddFile(Text(temp.Join("data/huge"))), 0);
    ASSERT_EQ(packer.SetArchivePath(Text(archive())), 0);
    EXPECT_EQ(packer.Pack(), kFolderErrFileTooLarge);
    VFileError* last = packer.GetErrorStack().GetLastError();
    ASSERT_NE(last, nullptr);
    VText message;
    last->GetMessage(message);
    EXPECT_EQ(Native(message), kFolderFileTooLargeMessage);
    VText path;
    last->GetFilePath(path);
    EXPECT_EQ(Native(path), temp.Join("data/huge"));
}

namespace {
std::vector<int32_t> gPhases;
// The phase is recorded before the stop is asked for, so the list also shows which calls come
// after the stop.
void StopAtFirstChunk(int32_t phase, uint64_t, uint64_t, bool* stop) {
    gPhases.push_back(phase);
    if (phase == 1) *stop = true;
}
}  // namespace

TEST_F(ArchiveTest, ProgressHookStopsPacking) {
    Write("data/a", std::string(100, 'a'));
    Write("data/b", std::string(100, 'b'));
    VFileFolderStream packer;
    packer.SetProgressHook(StopAtFirstChunk);
    VText folder = Text(temp.Join("data"));
    ASSERT_EQ(packer.AddFolder(folder), 0);
    // AddFolder adds the closing slash to the text it was given.
    EXPECT_EQ(Native(folder), temp.Join("data/"));
    ASSERT_EQ(packer.SetArchivePath(Text(archive())), 0);
    // The list is global and would keep entries if the test were repeated in one process.
    gPhases.clear();
    EXPECT_EQ(packer.Pack(), kStreamErrInterrupted);
    // One call opens, one reports the first data and one closes. The final call still comes after
    // a stop, so a hook can rely on it to clean up.
    EXPECT_EQ(gPhases, (std::vector<int32_t>{0, 1, 2}));
    // The chunk that was being reported counts as done, and the second file of 100 bytes was not
    // reached.
    EXPECT_EQ(packer.GetBytesDone(), 100u);
}

TEST_F(ArchiveTest, MissingInputsAndEmptyFolders) {
    VFileFolderStream packer;
    fs::create_directories(temp.Join("empty"));
    VText empty = Text(temp.Join("empty"));
    // A folder that exists but holds no file answers the same error as a path that is not there.
    EXPECT_EQ(packer.AddFolder(empty), kStreamErrMissing);
    VText name = Text("./");
    EXPECT_EQ(packer.AddFileAs(Text(temp.Join("none")), name), kStreamErrMissing);
    VFileFolderUnStream unpacker;
    EXPECT_EQ(unpacker.SetArchiveFile(nullptr), kStreamErrMissing);
    EXPECT_EQ(unpacker.ReadCatalogue(), kStreamErrMissing);
    // Setting a path that leads nowhere gives no error yet; the missing file shows when Restore
    // runs.
    unpacker.SetArchivePath(Text(temp.Join("none.q7a")));
    EXPECT_EQ(unpacker.Restore(), kStreamErrMissing);
    EXPECT_EQ(unpacker.Unpack(), kStreamErrMemory);  // no catalogue was read
}

TEST_F(ArchiveTest, MemoryFailuresAreErrors) {
    Write("data/a", RandomText(3000, 5));
    // This count is the baseline for the end of the test, when the packers and unpackers of all
    // rounds have been destroyed.
    int32_t livePointers = mac::LivePtrCount();
    for (int32_t n = 1; n <= 12; ++n) {
        SCOPED_TRACE(n);
        fs::remove_all(temp.Join("out"));
        fs::remove_all(temp.Join("restore"));
        VFileFolderStream packer;
        packer.SetRedundancy(8);
        packer.SetInterlacing(16);
        VText folder = Text(temp.Join("data"));
        ASSERT_EQ(packer.AddFolder(folder), 0);
        ASSERT_EQ(packer.SetArchivePath(Text(archive())), 0);
        int16_t packed = 0;
        {
            // The failure is armed only around Pack, so the setup calls above are not affected.
            // Each round passes another n, which moves the failure to a different point.
            mac::ScopedAllocationFailure failure(n);
            packed = packer.Pack();
        }
        // A failed pack leaves no archive worth restoring, so the round ends here. The restore
        // gets its turn in the rounds where packing still succeeded.
        if (packed != 0) continue;
        VFileFolderUnStream unpacker;
        unpacker.SetArchivePath(Text(archive()));
        VText destination = Text(temp.Join("restore"));
        ASSERT_EQ(unpacker.SetDestinationFolder(destination), 0);
        int16_t restored = 0;
        {
            mac::ScopedAllocationFailure failure(n);
            restored = unpacker.Restore();
        }
        // Either result is accepted, but nothing in between: success means the exact bytes, and an
        // error means no file under the final name.
        if (restored == 0) {
            EXPECT_EQ(ReadWholeFile(temp.Join("restore/data/a")), ReadWholeFile(temp.Join("data/a")));
        } else {
            EXPECT_FALSE(fs::exists(temp.Join("restore/data/a")));
        }
    }
    // A pointer not released on one of the error paths would leave this count above the baseline.
    EXPECT_EQ(mac::LivePtrCount(), livePointers);
}
