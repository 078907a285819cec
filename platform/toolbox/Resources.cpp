// The resource manager: the chain of open resource files with their maps in
// memory, resource handles and what each one belongs to, lazy loading of
// resource data, the per-file converter, and safe rewriting of a file on flush.
#include "platform/toolbox/Resources.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/toolbox/ByteOrder.h"
#include "platform/toolbox/ResourceFork.h"

namespace mac {
namespace {

// Type codes are four characters packed with the first one in the highest byte, so 'S' 'T' 'R' '#'
// gives 53 54 52 23.
constexpr ResType kStrListType = 0x53545223;  // 'STR#'
constexpr ResType kStrType = 0x53545220;      // 'STR '
constexpr ResType kPictType = 0x50494354;     // 'PICT'
constexpr int16_t kFirstUniqueId = 128;

// Declared ahead because an entry points back to the file that holds it.
struct ResFile;

// One resource of an open file. Its data can be in three places: in the handle given to callers,
// in pending, or in the file at diskPos. A pending handle and a registered one do not exist
// together: HandOut turns pending into the handle, and releasing or detaching makes a new pending
// copy.
struct ResEntry {
    ResFile* file = nullptr;
    ResType type = 0;
    int16_t id = 0;
    std::string name;  // at most 255 bytes; empty = no name
    uint8_t attributes = 0;
    // diskLength means something only while this is not negative. Both are set again after each
    // successful flush, since the rewrite moves the data.
    int64_t diskPos = -1;  // -1: the data is not in the file yet
    uint32_t diskLength = 0;
    Handle handle = 0;   // the handle handed out for it, if any
    Handle pending = 0;  // changed bytes kept while no handle is out
};

// The resources of one type. The entries are held by pointer so that their addresses stay put
// while the vector grows; byId and the manager's handle table both point straight at them.
struct ResTypeList {
    ResType type = 0;
    std::vector<std::unique_ptr<ResEntry>> entries;  // map order, for indexed lookups
    // Keeps one entry per id. If a map read from disk repeats an id, the first one answers lookups
    // by id, while indexed lookups still reach both.
    std::map<int16_t, ResEntry*> byId;
};

struct ResFile {
    int16_t refNum = kNoResFile;
    std::string path;
    int fd = -1;
    bool writable = false;
    // Device and inode identify the file whatever path was used to open it. A flush puts a new
    // inode in place, so FlushFile refreshes both.
    dev_t dev = 0;
    ino_t ino = 0;
    ResourceConverterProc converter = nullptr;
    uint16_t mapAttributes = 0;
    std::vector<std::unique_ptr<ResTypeList>> types;
    // Set by each change to the map or the data, and cleared once a new image has been renamed
    // into place. FlushFile does nothing while it is false.
    bool dirty = false;
    int32_t opens = 1;  // each open is matched by a close before the file goes

    // A linear search in map order. The list found stays valid until the type loses its last
    // resource, which removes the list too.
    ResTypeList* FindType(ResType t) const {
        for (const auto& tl : types)
            if (tl->type == t) return tl.get();
        return nullptr;
    }
    ResEntry* FindId(ResType t, int16_t id) const {
        ResTypeList* tl = FindType(t);
        if (!tl) return nullptr;
        auto it = tl->byId.find(id);
        return it == tl->byId.end() ? nullptr : it->second;
    }
};

// The state shared by all calls. The order of files decides what a lookup sees: it starts at the
// current file and moves towards index 0, so files opened after the current one are passed over.
struct Manager {
    std::vector<std::unique_ptr<ResFile>> files;  // in opening order: the last is the newest
    int16_t current = kNoResFile;
    bool loading = true;
    OSErr error = noErr;
    int16_t nextRef = 1;
    // Leads from a handle back to its entry. It may still contain handles that were disposed
    // elsewhere; EntryOf and HandOut drop those when they meet them, so lookups go through EntryOf
    // and not straight to this table.
    std::unordered_map<Handle, ResEntry*> handles;
    ResourceConverterProc defaultConverter = nullptr;
};

Manager& M() {
    static Manager manager;
    return manager;
}

// Records the result that ResError will report and also returns it. A successful call stores
// noErr, which replaces an earlier error.
OSErr Set(OSErr e) { return M().error = e; }

int FileIndex(int16_t ref) {
    auto& files = M().files;
    for (size_t i = 0; i < files.size(); ++i)
        if (files[i]->refNum == ref) return int(i);
    return -1;
}

ResFile* FileOf(int16_t ref) {
    int i = FileIndex(ref);
    return i < 0 ? nullptr : M().files[size_t(i)].get();
}

ResFile* CurrentFile() { return FileOf(M().current); }

// The files "all files" lookups see: the current one, then every older one.
template <typename F>
bool ForChain(F&& visit) {
    // With no current file the index is -1, so nothing is visited and the answer is false. With
    // files A, B, C open in that order and B current, the visits are B, then A.
    int i = FileIndex(M().current);
    for (; i >= 0; --i)
        if (visit(*M().files[size_t(i)])) return true;
    return false;
}

// The entry a live resource handle belongs to, or null.
ResEntry* EntryOf(Handle h) {
    if (h == 0) return nullptr;
    auto& handles = M().handles;
    auto it = handles.find(h);
    if (it == handles.end()) return nullptr;
    if (!IsValidHandle(h)) {  // disposed behind our back
        it->second->handle = 0;
        handles.erase(it);
        return nullptr;
    }
    return it->second;
}

// Ties a handle to its entry in both directions and sets the resource flag in the handle's state,
// leaving the other state bits as they were.
void Register(ResEntry& e, Handle h) {
    e.handle = h;
    M().handles[h] = &e;
    HSetState(h, int8_t(HGetState(h) | kHandleResource));
}

// Undoes Register without disposing the handle, so the caller decides who owns it afterwards. The
// flag is touched only on a handle that is still valid.
void Unregister(ResEntry& e) {
    if (e.handle == 0) return;
    M().handles.erase(e.handle);
    if (IsValidHandle(e.handle)) HSetState(e.handle, int8_t(HGetState(e.handle) & ~kHandleResource));
    e.handle = 0;
}

void DisposePending(ResEntry& e) {
    if (e.pending) DisposeHandle(e.pending);
    e.pending = 0;
}

// Converts data between the file's big-endian order and the host's. The
// string types are the layer's own; the others go to the file's converter.
void Convert(const ResFile& f, ResType type, uint8_t* data, uint32_t size, bool fromFile) {
    if (!data || size == 0) return;
    if (type == kStrListType) {
        // Only the leading count is a number; the strings after it are plain bytes. A count of 3
        // is 00 03 in the file and 03 00 in memory, which is how GetListString reads it.
        if (size >= 2) SwapU16Array(data, 1);
    } else if (type == kStrType) {
        // a Pascal string: nothing to convert
    } else if (f.converter) {
        // The file's own converter wins over the default one. The first argument is 1 when data
        // comes from the file and 0 when it is about to be written.
        f.converter(fromFile ? 1 : 0, type, size, data);
    } else if (M().defaultConverter) {
        M().defaultConverter(fromFile ? 1 : 0, type, size, data);
    }
}

// A fresh copy of a handle's bytes into a new handle; 0 when out of memory.
Handle CopyOf(Handle h) {
    // HandToHand replaces the handle in the variable it is given with the copy, so h itself is
    // left alone.
    Handle copy = h;
    if (HandToHand(&copy) != noErr) return 0;
    return copy;
}

// Fills an (empty) handle with the entry's data in host order.
OSErr ReadEntryData(ResEntry& e, Handle h) {
    // Pending bytes are newer than the file's and already in host order, so they are copied
    // without going through Convert.
    if (e.pending) {
        const int32_t size = GetHandleSize(e.pending);
        ReallocateHandle(h, size);
        if (MemError() != noErr) return MemError();
        if (size > 0) std::memcpy(HandleData(h), HandleData(e.pending), size_t(size));
        return noErr;
    }
    // The resource was added in memory and has not reached the file, so there is nothing to read
    // and the handle gets size zero.
    if (e.diskPos < 0) {
        ReallocateHandle(h, 0);
        return MemError();
    }
    ReallocateHandle(h, int32_t(e.diskLength));
    if (MemError() != noErr) return MemError();
    if (!fork::ReadFully(e.file->fd, HandleData(h), e.diskLength, e.diskPos)) {
        // The buffer may be partly filled. Emptying it keeps half-read data from passing as the
        // resource and lets a later load try again.
        EmptyHandle(h);
        return ioErr;
    }
    Convert(*e.file, e.type, HandleData(h), e.diskLength, true);
    return noErr;
}

// The handle for an entry, made and (when asked) filled on first use.
Handle HandOut(ResEntry& e, bool load) {
    // A handle that was disposed elsewhere must leave the table before a new one is made, or the
    // entry would keep pointing at it.
    if (e.handle && !IsValidHandle(e.handle)) {
        M().handles.erase(e.handle);
        e.handle = 0;
    }
    if (e.handle) {
        // An emptied handle is refilled in place, so callers who kept its value see the data come
        // back under the same handle.
        if (load && IsEmptyHandle(e.handle)) {
            OSErr err = ReadEntryData(e, e.handle);
            if (err != noErr) {
                Set(err);
                return 0;
            }
        }
        Set(noErr);
        return e.handle;
    }
    Handle h = 0;
    if (e.pending) {
        // Ownership moves from pending to the caller's handle, with no copy made. This happens
        // even when load is false, because the bytes are already in memory.
        h = e.pending;  // changed data still to be written: it is the resource now
        e.pending = 0;
    } else {
        h = NewEmptyHandle();
        if (!h) {
            Set(memFullErr);
            return 0;
        }
        if (load) {
            OSErr err = ReadEntryData(e, h);
            if (err != noErr) {
                DisposeHandle(h);
                Set(err);
                return 0;
            }
        }
    }
    // Registered only after loading worked, so a failed load leaves neither a table entry nor a
    // handle behind.
    Register(e, h);
    Set(noErr);
    return h;
}

// Compares a stored name with a Pascal string, whose first byte is its length. Case is ignored for
// the letters a to z only: "Icon" equals "ICON", while bytes outside that range must match
// exactly.
bool NamesEqual(const std::string& name, const uint8_t* pascal) {
    if (!pascal || name.size() != pascal[0]) return false;
    for (size_t i = 0; i < name.size(); ++i) {
        uint8_t a = uint8_t(name[i]), b = pascal[i + 1];
        if (a >= 'a' && a <= 'z') a = uint8_t(a - 32);
        if (b >= 'a' && b <= 'z') b = uint8_t(b - 32);
        if (a != b) return false;
    }
    return true;
}

ResEntry* FindNamed(const ResFile& f, ResType type, const uint8_t* pascalName) {
    ResTypeList* tl = f.FindType(type);
    // An empty name is refused here, since it would otherwise match the first resource that has no
    // name.
    if (!tl || !pascalName || pascalName[0] == 0) return nullptr;
    for (auto& e : tl->entries)
        if (NamesEqual(e->name, pascalName)) return e.get();
    return nullptr;
}

// Indexes count from 1 in map order, so index 1 is entries[0], and 0 or anything past the end
// finds nothing.
ResEntry* FindIndexed(const ResFile& f, ResType type, int32_t index) {
    ResTypeList* tl = f.FindType(type);
    if (!tl || index < 1 || size_t(index) > tl->entries.size()) return nullptr;
    return tl->entries[size_t(index - 1)].get();
}

// The common end of the Get calls. A missing entry is reported as resNotFound when there is a
// current file and as resFNotFound when there is none.
Handle Found(ResEntry* e, bool load) {
    if (!e) {
        Set(CurrentFile() ? resNotFound : resFNotFound);
        return 0;
    }
    return HandOut(*e, load);
}

ResEntry* FindInChain(ResType type, int16_t id) {
    ResEntry* found = nullptr;
    ForChain([&](ResFile& f) { return (found = f.FindId(type, id)) != nullptr; });
    return found;
}

// Counts are answered as 16-bit numbers, so 40000 resources are reported as 32767 and not as a
// negative number.
int16_t Clamp16(size_t n) { return n > 32767 ? int16_t(32767) : int16_t(n); }

OSErr ErrnoToErr(int e) {
    switch (e) {
        case ENOENT:
        case ENOTDIR: return fnfErr;
        case EEXIST: return dupFNErr;
        case EMFILE:
        case ENFILE: return tmfoErr;
        case EACCES:
        case EPERM:
        case EROFS: return wrPermErr;
        default: return ioErr;
    }
}

// Checks that a handle is a resource of a writable file; the error otherwise.
OSErr CheckChangeable(ResEntry* e) {
    // Accepts the null that EntryOf gives for a handle that is no resource, so callers can pass
    // its result on unchecked and use the entry only after noErr.
    if (!e) return resNotFound;
    if (!e->file->writable) return wrPermErr;
    return noErr;
}

// The folder whose entry changes on a rename: "/a/b" gives "/a", "/b" gives "/", and a bare "b"
// gives ".".
std::string FolderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// Writes the whole file anew beside the old one and renames it into place,
// so a crash leaves either the old image or the new one, never a mixture.
OSErr FlushFile(ResFile& f) {
    if (!f.dirty) return noErr;
    if (!f.writable) return wrPermErr;
    try {
        std::vector<fork::OutType> out;
        // OutRef only points at its bytes, so these buffers have to live until WriteForkImage has
        // returned.
        std::vector<std::vector<uint8_t>> copies;  // converted in-memory data
        size_t total = 0;
        for (auto& tl : f.types) total += tl->entries.size();
        copies.reserve(total);
        out.reserve(f.types.size());
        for (auto& tl : f.types) {
            fork::OutType ot;
            ot.type = tl->type;
            ot.refs.reserve(tl->entries.size());
            for (auto& ep : tl->entries) {
                ResEntry& e = *ep;
                fork::OutRef r;
                r.id = e.id;
                // resChanged describes the state in memory and is not written to the file.
                r.attributes = uint8_t(e.attributes & ~resChanged);
                r.name = &e.name;
                Handle mem = 0;
                // Memory counts only for a resource marked changed or not yet in the file. Edits
                // to an unmarked resource's handle are not written; its old bytes are. A changed
                // resource whose handle has been emptied also falls back to the old bytes, if the
                // file has them.
                if ((e.attributes & resChanged) || e.diskPos < 0) {
                    if (e.handle && IsValidHandle(e.handle) && !IsEmptyHandle(e.handle))
                        mem = e.handle;
                    else if (e.pending)
                        mem = e.pending;
                }
                if (mem) {
                    const int32_t size = GetHandleSize(mem);
                    const uint8_t* data = HandleData(mem);
                    // Conversion works on a copy, because callers still hold the handle and expect
                    // its data to stay in host order.
                    copies.emplace_back(data, data + size);
                    Convert(f, e.type, copies.back().data(), uint32_t(size), false);
                    r.bytes = copies.back().data();
                    r.length = uint32_t(size);
                } else if (e.diskPos >= 0) {
                    // Unchanged data is copied as it stands from the old file, already big-endian,
                    // so it needs neither loading nor conversion.
                    r.oldPos = e.diskPos;
                    r.length = e.diskLength;
                } else {
                    // A null bytes pointer would mean a stretch of the old file, so a resource
                    // with no data needs some real address along with its length of 0.
                    static const uint8_t kNothing = 0;
                    r.bytes = &kNothing;
                    r.length = 0;
                }
                ot.refs.push_back(r);
            }
            out.push_back(std::move(ot));
        }

        struct stat st;
        if (::fstat(f.fd, &st) != 0) return ioErr;
        // Through a symbolic link the file it names is replaced, not the link.
        std::string target = f.path;
        if (char* resolved = ::realpath(f.path.c_str(), nullptr)) {
            target = resolved;
            std::free(resolved);
        }
        // The temporary file has to be in the target's own folder, because rename cannot move a
        // file across file systems.
        std::string tmpl = target + ".XXXXXX";
        int tmp = ::mkostemp(tmpl.data(), O_CLOEXEC);
        if (tmp < 0) return ErrnoToErr(errno) == wrPermErr ? wrPermErr : ioErr;
        // Used for failures up to and including the rename. The old file and the state in memory
        // are untouched then, dirty stays set, and a later flush can try again.
        auto fail = [&](OSErr err) {
            ::close(tmp);
            ::unlink(tmpl.c_str());
            return err;
        };
        // The new image keeps the file's permissions and, where allowed, owner.
        if (::fchmod(tmp, st.st_mode & 07777) != 0) return fail(ioErr);
        if ((st.st_uid != ::geteuid() || st.st_gid != ::getegid()) && ::fchown(tmp, st.st_uid, st.st_gid) != 0) {
            // not permitted: the file becomes the writer's, as any rewrite would
        }
        std::vector<std::vector<int64_t>> positions;
        // The old descriptor must still be open here, as unchanged resources are copied out of it.
        OSErr err = fork::WriteForkImage(tmp, f.fd, f.mapAttributes, out, positions);
        if (err != noErr) return fail(err);
        // The image must be on disk before the rename; otherwise a crash could leave the file's
        // name on contents that were never stored.
        if (::fsync(tmp) != 0) return fail(ioErr);
        if (::rename(tmpl.c_str(), target.c_str()) != 0) return fail(ioErr);

        // The new image is in place: from here on the file is the new one.
        ::close(f.fd);
        // The temporary file's descriptor becomes the file's own. The positions below belong to
        // the new image, so the two must change together, or lazy loads would read from the wrong
        // places.
        f.fd = tmp;
        struct stat nst;
        if (::fstat(tmp, &nst) == 0) {
            f.dev = nst.st_dev;
            f.ino = nst.st_ino;
        }
        // positions and out were built in the order of types and entries, so the same pair of
        // indexes finds the same resource in all three.
        for (size_t t = 0; t < f.types.size(); ++t) {
            auto& entries = f.types[t]->entries;
            for (size_t i = 0; i < entries.size(); ++i) {
                ResEntry& e = *entries[i];
                e.diskPos = positions[t][i];
                e.diskLength = out[t].refs[i].length;
                e.attributes = uint8_t(e.attributes & ~resChanged);
                // The bytes can now be read back from the file, so the copy kept in memory is no
                // longer needed.
                DisposePending(e);
            }
        }
        f.dirty = false;
        // Syncing the folder makes the rename itself durable. An error from here on concerns only
        // that: the new image is already in use and dirty is already cleared.
        int dir = ::open(FolderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir < 0) return ioErr;
        int synced = ::fsync(dir);
        ::close(dir);
        return synced == 0 ? noErr : ioErr;
    } catch (const std::bad_alloc&) {
        return memFullErr;
    }
}

// Answers the lowest free id from 128 up, or -1 with addResFailed when all up to 32767 are taken.
// The id is not reserved, so asking twice without adding a resource gives the same answer.
int16_t UniqueIn(ResType type, bool allFiles) {
    ResFile* cur = CurrentFile();
    if (!cur) {
        Set(resFNotFound);
        return -1;
    }
    // The counter is 32 bits wide so that it can pass 32767 and end the loop.
    for (int32_t id = kFirstUniqueId; id <= 32767; ++id) {
        bool used = allFiles ? FindInChain(type, int16_t(id)) != nullptr : cur->FindId(type, int16_t(id)) != nullptr;
        if (!used) {
            Set(noErr);
            return int16_t(id);
        }
    }
    Set(addResFailed);
    return -1;
}

// Numbers run from 1 to 32767 and then start again at 1, skipping those still in use. A closed
// file's number therefore comes back only after the others have had their turn.
int16_t NewRefNum() {
    Manager& m = M();
    for (int tries = 0; tries < 32767; ++tries) {
        int16_t ref = m.nextRef;
        m.nextRef = int16_t(m.nextRef == 32767 ? 1 : m.nextRef + 1);
        if (FileIndex(ref) < 0) return ref;
    }
    return kNoResFile;
}

}  // namespace

OSErr ResError() { return M().error; }

int16_t CurResFile() { return M().current; }
// The address stays good for the life of the program, even across ResetResourceManager, which
// assigns into the same object. What it points at changes with each change of the current file.
const int16_t* CurResFileCell() { return &M().current; }

// Leaves ResError alone on success so that a caller restoring its previous
// current file still reads the result of the call it bracketed.
void UseResFile(int16_t refNum) {
    if (!FileOf(refNum)) {
        Set(resFNotFound);
        return;
    }
    M().current = refNum;
}

// Affects only the Get calls: when off, they may answer an empty handle, which LoadResourceData
// fills later. GetListString and LoadResourceData load regardless.
void SetResourceLoading(bool on) { M().loading = on; }
bool ResourceLoading() { return M().loading; }

int16_t OpenResourceFile(std::string_view path) {
    // A zero byte inside the path would end the C string early and open some other file.
    if (path.empty() || path.find('\0') != std::string_view::npos) {
        Set(fnfErr);
        return kNoResFile;
    }
    try {
        std::string p(path);
        bool writable = true;
        int fd = ::open(p.c_str(), O_RDWR | O_CLOEXEC);
        // Only a refusal of write access leads to a second, read-only try. A file opened that way
        // still serves lookups, but changes to it answer wrPermErr.
        if (fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS)) {
            writable = false;
            fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
        }
        if (fd < 0) {
            Set(ErrnoToErr(errno));
            return kNoResFile;
        }
        struct stat st;
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            Set(ioErr);
            return kNoResFile;
        }
        // The same file, even through another path, shares one map and one reference number. Two
        // separate maps would overwrite each other's changes on flush.
        for (auto& f : M().files) {
            if (f->dev == st.st_dev && f->ino == st.st_ino) {
                ::close(fd);
                ++f->opens;
                M().current = f->refNum;
                Set(noErr);
                return f->refNum;
            }
        }
        fork::DiskMap map;
        OSErr err = fork::ReadForkMap(fd, int64_t(st.st_size), map);
        if (err != noErr) {
            ::close(fd);
            Set(err);
            return kNoResFile;
        }
        int16_t ref = NewRefNum();
        if (ref == kNoResFile) {
            ::close(fd);
            Set(tmfoErr);
            return kNoResFile;
        }
        auto file = std::make_unique<ResFile>();
        file->refNum = ref;
        file->path = std::move(p);
        file->fd = fd;
        file->writable = writable;
        file->dev = st.st_dev;
        file->ino = st.st_ino;
        file->mapAttributes = map.attributes;
        file->types.reserve(map.types.size());
        for (auto& dt : map.types) {
            auto tl = std::make_unique<ResTypeList>();
            tl->type = dt.type;
            tl->entries.reserve(dt.refs.size());
            for (auto& dr : dt.refs) {
                auto e = std::make_unique<ResEntry>();
                // The file object is held by pointer, so this address stays valid when ownership
                // moves into the manager's list.
                e->file = file.get();
                e->type = dt.type;
                e->id = dr.id;
                e->name = std::move(dr.name);
                e->attributes = dr.attributes;
                e->diskPos = dr.dataPos;
                e->diskLength = dr.dataLength;
                // Of two entries with the same id, emplace keeps the one already there.
                tl->byId.emplace(e->id, e.get());
                tl->entries.push_back(std::move(e));
            }
            file->types.push_back(std::move(tl));
        }
        M().files.push_back(std::move(file));
        M().current = ref;
        Set(noErr);
        return ref;
    } catch (const std::bad_alloc&) {
        Set(memFullErr);
        return kNoResFile;
    }
}

// Creates an empty resource file on disk. It is neither opened in the manager nor made current.
void CreateResourceFile(std::string_view path) {
    if (path.empty() || path.find('\0') != std::string_view::npos) {
        Set(fnfErr);
        return;
    }
    std::string p(path);
    // O_EXCL refuses a path that already exists, reported as dupFNErr, so an existing file is
    // never cut short. It also means that the unlink after a failed write removes only what this
    // call created.
    int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        Set(ErrnoToErr(errno));
        return;
    }
    const std::vector<uint8_t> image = fork::EmptyForkImage();
    bool ok = fork::WriteFully(fd, image.data(), image.size(), 0) && ::fsync(fd) == 0;
    ::close(fd);
    if (!ok) {
        ::unlink(p.c_str());
        Set(ioErr);
        return;
    }
    Set(noErr);
}

// Each close flushes, but only the one matching the last open disposes the handles and frees the
// map. Handles of the file's resources are invalid after that, unless they were detached before.
void CloseResourceFile(int16_t refNum) {
    int index = FileIndex(refNum);
    if (index < 0) {
        Set(resFNotFound);
        return;
    }
    Manager& m = M();
    ResFile& f = *m.files[size_t(index)];
    // Pending changes are written first; the file closes even when that fails.
    OSErr err = FlushFile(f);
    if (--f.opens > 0) {  // another opener still holds the file
        Set(err);
        return;
    }
    for (auto& tl : f.types) {
        for (auto& e : tl->entries) {
            // Kept aside because Unregister sets the entry's handle to 0.
            Handle h = e->handle;
            Unregister(*e);
            if (h && IsValidHandle(h)) DisposeHandle(h);
            DisposePending(*e);
        }
    }
    ::close(f.fd);
    m.files.erase(m.files.begin() + index);
    // The next older file becomes current, or the newest one left if the oldest was closed. With
    // A, B, C open, closing a current B selects A, and closing a current A selects C. Closing a
    // file that is not current changes nothing here.
    if (m.current == refNum) {
        if (index > 0)
            m.current = m.files[size_t(index - 1)]->refNum;
        else
            m.current = m.files.empty() ? kNoResFile : m.files.back()->refNum;
    }
    Set(err);
}

// Drops everything without flushing, so unsaved changes are lost. Loading is on again, the default
// converter is cleared and reference numbers start at 1.
void ResetResourceManager() {
    Manager& m = M();
    for (auto& f : m.files) {
        for (auto& tl : f->types) {
            for (auto& e : tl->entries) {
                Handle h = e->handle;
                Unregister(*e);
                if (h && IsValidHandle(h)) DisposeHandle(h);
                DisposePending(*e);
            }
        }
        ::close(f->fd);
    }
    m = Manager{};
}

void FlushResourceFile(int16_t refNum) {
    ResFile* f = FileOf(refNum);
    if (!f) {
        Set(resFNotFound);
        return;
    }
    Set(FlushFile(*f));
}

void SetResourceFileConverter(int16_t refNum, ResourceConverterProc proc) {
    ResFile* f = FileOf(refNum);
    if (!f) {
        Set(resFNotFound);
        return;
    }
    f->converter = proc;
    Set(noErr);
}

void SetDefaultResourceConverter(ResourceConverterProc proc) { M().defaultConverter = proc; }
ResourceConverterProc GetDefaultResourceConverter() { return M().defaultConverter; }

// The view points into the file's own string and is valid only until that file is closed. An
// unknown number gives an empty view.
std::string_view ResourceFilePath(int16_t refNum) {
    ResFile* f = FileOf(refNum);
    return f ? std::string_view(f->path) : std::string_view();
}

int16_t FindOpenResourceFile(std::string_view path) {
    if (path.empty() || path.find('\0') != std::string_view::npos) return kNoResFile;
    struct stat st;
    // stat follows symbolic links, so a link to an open file finds that file. This call leaves
    // ResError alone.
    if (::stat(std::string(path).c_str(), &st) != 0) return kNoResFile;
    for (const auto& f : M().files)
        if (f->dev == st.st_dev && f->ino == st.st_ino) return f->refNum;
    return kNoResFile;
}

Handle GetResource(ResType type, int16_t id) { return Found(FindInChain(type, id), M().loading); }

Handle GetResourceFromCurrentFile(ResType type, int16_t id) {
    ResFile* f = CurrentFile();
    return Found(f ? f->FindId(type, id) : nullptr, M().loading);
}

Handle GetNamedResource(ResType type, const uint8_t* pascalName) {
    ResEntry* found = nullptr;
    ForChain([&](ResFile& f) { return (found = FindNamed(f, type, pascalName)) != nullptr; });
    return Found(found, M().loading);
}

Handle GetNamedResourceFromCurrentFile(ResType type, const uint8_t* pascalName) {
    ResFile* f = CurrentFile();
    return Found(f ? FindNamed(*f, type, pascalName) : nullptr, M().loading);
}

// Numbers the resources of the chain one after another. If the current file has 2 of the type and
// the next older one has 3, index 4 leaves 4 - 2 = 2 and picks the older file's second. Resources
// with the same id in several files are counted separately.
Handle GetIndexedResourceFromAllFiles(ResType type, int16_t index) {
    ResEntry* found = nullptr;
    int32_t left = index;
    if (left >= 1) {
        ForChain([&](ResFile& f) {
            ResTypeList* tl = f.FindType(type);
            const int32_t n = tl ? int32_t(tl->entries.size()) : 0;
            // left is at least 1 here, so a file without the type, where n is 0, never gets into
            // this branch and tl is not null inside it.
            if (left <= n) {
                found = tl->entries[size_t(left - 1)].get();
                return true;
            }
            left -= n;
            return false;
        });
    }
    return Found(found, M().loading);
}

Handle GetIndexedResourceFromCurrentFile(ResType type, int16_t index) {
    ResFile* f = CurrentFile();
    return Found(f ? FindIndexed(*f, type, index) : nullptr, M().loading);
}

Handle GetPicture(int16_t id) { return GetResource(kPictType, id); }

int16_t CountResourcesInAllFiles(ResType type) {
    size_t n = 0;
    ForChain([&](ResFile& f) {
        if (ResTypeList* tl = f.FindType(type)) n += tl->entries.size();
        return false;
    });
    Set(noErr);
    return Clamp16(n);
}

int16_t CountResourcesInCurrentFile(ResType type) {
    ResFile* f = CurrentFile();
    if (!f) {
        Set(resFNotFound);
        return 0;
    }
    ResTypeList* tl = f->FindType(type);
    Set(noErr);
    return Clamp16(tl ? tl->entries.size() : 0);
}

namespace {
// Lists each type once, in the order the chain first meets it. The set only filters repeats; the
// vector keeps the order that the indexed calls rely on.
std::vector<ResType> TypesInChain() {
    std::vector<ResType> types;
    std::set<ResType> seen;
    ForChain([&](ResFile& f) {
        for (auto& tl : f.types)
            if (seen.insert(tl->type).second) types.push_back(tl->type);
        return false;
    });
    return types;
}
}  // namespace

int16_t CountTypesInAllFiles() {
    Set(noErr);
    return Clamp16(TypesInChain().size());
}

int16_t CountTypesInCurrentFile() {
    ResFile* f = CurrentFile();
    if (!f) {
        Set(resFNotFound);
        return 0;
    }
    Set(noErr);
    return Clamp16(f->types.size());
}

void GetIndexedTypeFromAllFiles(ResType* type, int16_t index) {
    if (!type) return;
    std::vector<ResType> types = TypesInChain();
    if (index < 1 || size_t(index) > types.size()) {
        *type = 0;
        Set(resNotFound);
        return;
    }
    *type = types[size_t(index - 1)];
    Set(noErr);
}

void GetIndexedTypeFromCurrentFile(ResType* type, int16_t index) {
    if (!type) return;
    ResFile* f = CurrentFile();
    if (!f || index < 1 || size_t(index) > f->types.size()) {
        *type = 0;
        Set(f ? resNotFound : resFNotFound);
        return;
    }
    *type = f->types[size_t(index - 1)]->type;
    Set(noErr);
}

int16_t UniqueIDInAllFiles(ResType type) { return UniqueIn(type, true); }
int16_t UniqueIDInCurrentFile(ResType type) { return UniqueIn(type, false); }

// Each output may be null to skip it. The name buffer needs room for 256 bytes: the length byte
// and up to 255 characters.
void GetResourceInfo(Handle h, int16_t* id, ResType* type, uint8_t* name) {
    ResEntry* e = EntryOf(h);
    if (!e) {
        Set(resNotFound);
        return;
    }
    if (id) *id = e->id;
    if (type) *type = e->type;
    if (name) {
        name[0] = uint8_t(e->name.size());
        std::memcpy(name + 1, e->name.data(), e->name.size());
    }
    Set(noErr);
}

// Changes only the map: the data is not marked changed, so a flush copies its old bytes. A null
// name keeps the present one, while a name of length 0 removes it.
void SetResourceInfo(Handle h, int16_t id, const uint8_t* pascalName) {
    ResEntry* e = EntryOf(h);
    if (OSErr err = CheckChangeable(e); err != noErr) {
        Set(err);
        return;
    }
    if (e->attributes & resProtected) {
        Set(resAttrErr);
        return;
    }
    ResTypeList* tl = e->file->FindType(e->type);
    if (id != e->id) {
        if (tl->byId.count(id)) {  // ids stay unique within a type
            Set(addResFailed);
            return;
        }
        // The index is keyed by id, so the entry is taken out under the old id before the new one
        // is stored.
        tl->byId.erase(e->id);
        e->id = id;
        tl->byId.emplace(id, e);
    }
    if (pascalName) e->name.assign(reinterpret_cast<const char*>(pascalName + 1), pascalName[0]);
    e->file->dirty = true;
    Set(noErr);
}

int16_t GetResourceAttributes(Handle h) {
    ResEntry* e = EntryOf(h);
    if (!e) {
        Set(resNotFound);
        return 0;
    }
    Set(noErr);
    return e->attributes;
}

void SetResourceAttributes(Handle h, int16_t attributes) {
    ResEntry* e = EntryOf(h);
    if (OSErr err = CheckChangeable(e); err != noErr) {
        Set(err);
        return;
    }
    e->attributes = uint8_t(attributes & 0xFF);
    e->file->dirty = true;
    Set(noErr);
}

int16_t HomeResFile(Handle h) {
    ResEntry* e = EntryOf(h);
    if (!e) {
        Set(resNotFound);
        return kNoResFile;
    }
    Set(noErr);
    return e->file->refNum;
}

// Answers the size the data has or would have in the file, without loading it. For changed or new
// data that is the size in memory, from the handle or else from pending.
int32_t GetResourceSizeOnDisk(Handle h) {
    ResEntry* e = EntryOf(h);
    if (!e) {
        Set(resNotFound);
        return -1;
    }
    Set(noErr);
    if ((e->attributes & resChanged) || e->diskPos < 0) {
        if (!IsEmptyHandle(h)) return GetHandleSize(h);
        if (e->pending) return GetHandleSize(e->pending);
    }
    return e->diskPos >= 0 ? int32_t(e->diskLength) : 0;
}

// The handle becomes the resource itself and is not copied. From here on the file owns it, and
// closing the file disposes it unless it is detached or removed first.
void AddResourceToFile(Handle h, ResType type, int16_t id, const uint8_t* pascalName) {
    ResFile* f = CurrentFile();
    if (!f) {
        Set(resFNotFound);
        return;
    }
    if (!f->writable) {
        Set(wrPermErr);
        return;
    }
    // Refuses a handle that already is a resource, since the table holds one entry per handle, and
    // an id this file already uses for the type. The same id in another open file is no obstacle.
    if (!IsValidHandle(h) || EntryOf(h) || f->FindId(type, id)) {
        Set(addResFailed);
        return;
    }
    try {
        ResTypeList* tl = f->FindType(type);
        if (!tl) {
            auto fresh = std::make_unique<ResTypeList>();
            fresh->type = type;
            tl = fresh.get();
            f->types.push_back(std::move(fresh));
        }
        auto e = std::make_unique<ResEntry>();
        e->file = f;
        e->type = type;
        e->id = id;
        if (pascalName) e->name.assign(reinterpret_cast<const char*>(pascalName + 1), pascalName[0]);
        // Marked changed from the start, with diskPos still -1, so the first flush takes the data
        // from memory.
        e->attributes = uint8_t(resChanged);
        ResEntry* raw = e.get();
        tl->byId.emplace(id, raw);
        tl->entries.push_back(std::move(e));
        Register(*raw, h);
        f->dirty = true;
        Set(noErr);
    } catch (const std::bad_alloc&) {
        Set(memFullErr);
    }
}

// The handle is not disposed: it stays with the caller as ordinary memory. The file on disk keeps
// the resource until the next flush.
void RemoveResourceFromFile(Handle h) {
    ResEntry* e = EntryOf(h);
    if (OSErr err = CheckChangeable(e); err != noErr) {
        Set(err == resNotFound ? rmvResFailed : err);
        return;
    }
    if (e->attributes & resProtected) {
        Set(rmvResFailed);
        return;
    }
    ResFile& f = *e->file;
    Unregister(*e);
    DisposePending(*e);
    for (size_t t = 0; t < f.types.size(); ++t) {
        ResTypeList& tl = *f.types[t];
        if (tl.type != e->type) continue;
        // This has to come before the entry is erased below, because erasing frees it and e may
        // not be used afterwards.
        tl.byId.erase(e->id);
        for (size_t i = 0; i < tl.entries.size(); ++i) {
            if (tl.entries[i].get() == e) {
                tl.entries.erase(tl.entries.begin() + std::ptrdiff_t(i));
                break;
            }
        }
        // A type without resources is dropped so that the type counts and indexed types do not
        // show it.
        if (tl.entries.empty()) f.types.erase(f.types.begin() + std::ptrdiff_t(t));
        break;
    }
    f.dirty = true;
    Set(noErr);
}

// Needed after editing a resource's bytes: without the mark, a flush copies the old data from the
// file.
void MarkResourceChanged(Handle h) {
    ResEntry* e = EntryOf(h);
    if (OSErr err = CheckChangeable(e); err != noErr) {
        Set(err);
        return;
    }
    e->attributes = uint8_t(e->attributes | resChanged);
    e->file->dirty = true;
    Set(noErr);
}

// The file format keeps no stretch a resource could grow into, so writing one
// resource means writing the file; the whole image is rewritten safely.
void WriteResourceData(Handle h) {
    ResEntry* e = EntryOf(h);
    if (!e) {
        Set(resNotFound);
        return;
    }
    // Looks only at this resource. Otherwise the flush writes every outstanding change of the
    // file, not just this one.
    if (!(e->attributes & resChanged)) {
        Set(noErr);
        return;
    }
    Set(FlushFile(*e->file));
}

void LoadResourceData(Handle h) {
    ResEntry* e = EntryOf(h);
    if (!e) {
        Set(resNotFound);
        return;
    }
    // A handle that already has data is left alone, so loading never overwrites edits in memory.
    Set(IsEmptyHandle(h) ? ReadEntryData(*e, h) : noErr);
}

// Changed data that is not written yet is kept by the file, so releasing or
// detaching the handle never loses it.
void ReleaseResource(Handle h) {
    ResEntry* e = EntryOf(h);
    if (!e) {
        Set(resNotFound);
        return;
    }
    // Unchanged data needs no copy, as it can be read again from the file. If the copy fails, the
    // handle stays registered and valid, and nothing is lost.
    if (((e->attributes & resChanged) || e->diskPos < 0) && !IsEmptyHandle(h) && !e->pending) {
        Handle keep = CopyOf(h);
        if (!keep) {
            Set(memFullErr);
            return;
        }
        e->pending = keep;
    }
    // Must come before the disposal, because it still reads and writes the handle's state.
    Unregister(*e);
    DisposeHandle(h);
    Set(noErr);
}

// The handle stays alive and now belongs to the caller. The next Get call for the resource makes
// another one, so later edits to the detached handle do not reach the file.
void DetachResource(Handle h) {
    ResEntry* e = EntryOf(h);
    if (!e) {
        Set(resNotFound);
        return;
    }
    if (((e->attributes & resChanged) || e->diskPos < 0) && !IsEmptyHandle(h) && !e->pending) {
        Handle keep = CopyOf(h);
        if (!keep) {
            Set(memFullErr);
            return;
        }
        e->pending = keep;
    }
    Unregister(*e);
    Set(noErr);
}

// Copies one string of a list as a Pascal string, so out needs room for up to 256 bytes. An index
// outside the list gives an empty string with noErr; errors are kept for a list that is missing or
// cannot be loaded.
void GetListString(uint8_t* out, int16_t listId, int16_t index) {
    if (!out) return;
    out[0] = 0;
    ResEntry* e = FindInChain(kStrListType, listId);
    Handle h = e ? HandOut(*e, true) : 0;
    if (!h) {
        if (!e) Set(resNotFound);
        return;
    }
    const int32_t size = GetHandleSize(h);
    const uint8_t* data = HandleData(h);
    Set(noErr);
    if (!data || size < 2 || index < 1) return;
    const int32_t count = int16_t(LoadLE16(data));
    if (index > count) return;
    int32_t p = 2;
    // Strings have no offset table, so the earlier ones are stepped over by their length bytes.
    // With "ab" and "c" in a list of 7 bytes, index 2 moves p from 2 to 2 + 1 + 2 = 5, where the
    // length is 1.
    for (int32_t k = 1; k < index; ++k) {
        if (p >= size) return;
        p += 1 + data[p];
    }
    // Both the length byte and the characters it promises must lie inside the data. In the example
    // 5 + 1 + 1 = 7 just fits the size of 7; a longer claim leaves the string empty.
    if (p >= size || p + 1 + data[p] > size) return;
    std::memcpy(out, data + p, size_t(data[p]) + 1);
}

}  // namespace mac
