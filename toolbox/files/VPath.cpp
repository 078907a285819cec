// Paths: construction, the cached check against the disk, the split-off
// extension of files, the conversions to names and C strings, and the
// path-text functions. The OS sees only UTF-8 texts checked for length.
#include "toolbox/files/VPath.h"

#include <cstring>

#include "platform/os/Paths.h"
#include "toolbox/files/VFile.h"
#include "toolbox/files/VFileKinds.h"
#include "toolbox/files/VFolder.h"
#include "toolbox/intl/VIntlCodecs.h"

namespace {

constexpr uint16_t kDot = u'.';
constexpr uint16_t kBackslash = u'\\';

// Units of a text that can still be a path (the UTF-8 form is at least as
// long as the UTF-16 one), plus room for the NUL.
constexpr int32_t kPathUnits = kMaxPathBytes + 1;

// Converts s to UTF-8 into dest (size bytes with the NUL); false when it
// does not fit or holds a NUL unit.
bool ToUTF8(const VString& s, char* dest, int32_t size, int32_t* written) {
    *written = 0;
    if (!dest || size < 1) return false;
    dest[0] = 0;
    int32_t n = s.GetLength();
    if (n == 0) return true;
    if (n >= size) return false;  // every unit gives one byte or more
    uint16_t units[kPathUnits + 1];
    if (n > kPathUnits) return false;
    int32_t got = s.ToUniChars(units, 0, n + 1, nullptr);
    if (got != n) return false;
    for (int32_t i = 0; i < n; ++i) {
        if (units[i] == 0) return false;
    }
    uint32_t consumed = 0, produced = 0;
    ConvertUTF16ToUTF8(units, uint32_t(n), &consumed, reinterpret_cast<uint8_t*>(dest), uint32_t(size - 1), &produced);
    if (consumed != uint32_t(n)) {
        dest[0] = 0;
        return false;
    }
    dest[produced] = 0;
    *written = int32_t(produced);
    return true;
}

// Units 1..n of s, scanned from the end for c down to position low; 0 when
// not found.
int32_t FindLast(const VString& s, int32_t n, uint16_t c, int32_t low) {
    for (int32_t p = n; p >= low && p >= 1; --p) {
        if (s.GetUniCharAt(p) == c) return p;
    }
    return 0;
}

// out = units first..last of s (1-based, inclusive).
void CopyRange(const VString& s, int32_t first, int32_t last, VString& out) {
    if (&out == &s) {
        VText copy(s);
        CopyRange(copy, first, last, out);
        return;
    }
    out.SetEmpty(false);
    if (last < first) return;
    uint16_t small[256];
    int32_t count = last - first + 1;
    if (count <= 256) {
        for (int32_t i = 0; i < count; ++i) small[i] = s.GetUniCharAt(first + i);
        out.SetFromUniChars(small, 0, count, nullptr);
        return;
    }
    out.CopyFrom(s);
    out.SubString(first, count);
}

}  // namespace

// --- construction

VPath::VPath() = default;

VPath::VPath(const VPath& other)
    : VObject(), fState(other.fState), fPathText(other.fPathText), fExtensionInText(other.fExtensionInText) {
    if (other.fExtension) fExtension = new VText(*other.fExtension);
    fGivenExtension.CopyFrom(other.fGivenExtension);
}

VPath::VPath(const uint8_t* pascal, int32_t charset) {
    fPathText.FromPStringInCharSet(pascal, charset);
    ConvertStoredPath(fPathText);
}

VPath::VPath(const char* text, int32_t charset) {
    if (charset == kCharSetUTF8) {
        NativeToPathText(text, fPathText);
    } else {
        fPathText.FromCString(text, charset);
    }
    ConvertStoredPath(fPathText);
}

VPath::VPath(const uint16_t* text) {
    fPathText.FromUniCString(text);
    ConvertStoredPath(fPathText);
}

VPath::VPath(const VString& text) {
    fPathText.CopyFrom(text);
    ConvertStoredPath(fPathText);
}

VPath::VPath(const VFolder& parent, const VString& name) {
    fPathText.CopyFrom(static_cast<const VPath&>(parent).GetPathText());
    fPathText.AppendString(name);
}

VPath::~VPath() { DropExtensionText(); }

VText* VPath::MakeExtensionText() {
    if (!fExtension) fExtension = new VText;
    return fExtension;
}

void VPath::DropExtensionText() {
    delete fExtension;
    fExtension = nullptr;
}

// --- the check against the disk

bool VPath::Resolve() {
    if (fState != kPathUnresolved) return fState >= kPathExists;
    char native[kMaxPathBytes + 1];
    os::PathInfo info;
    if (!GetNativePath(native, sizeof native)) {
        fState = kPathMissing;
        return false;
    }
    // A folder text ends with '/', which the OS would refuse for a file;
    // drop it so that a file there reads as the other kind.
    size_t n = std::strlen(native);
    while (n > 1 && native[n - 1] == '/') native[--n] = 0;
    if (os::GetPathInfo(native, &info) != 0) {
        fState = kPathMissing;
        return false;
    }
    bool folder = info.kind == os::PathKind::kFolder;
    fState = folder == IsFolder() ? kPathExists : kPathOtherKind;
    return fState >= kPathExists;
}

bool VPath::ExistsAsOtherKind() {
    Resolve();
    return fState == kPathOtherKind;
}

int32_t VPath::GetState() {
    if (fState == kPathUnresolved) Resolve();
    return fState;
}

// --- names and texts

void VPath::GetPathPart(VString& out) const {
    int32_t n = fPathText.GetLength();
    bool trailing = n > 0 && fPathText.GetUniCharAt(n) == kPathSeparator;
    ExtractPathName(fPathText, out, false, trailing);
}

VFolder* VPath::GetParentFolder() const { return nullptr; }

bool VPath::HasGenericType() const { return false; }

void VPath::AppendExtension(VString& out) const {
    // An extension needs a name to follow: none on an empty text or one
    // that ends with the separator.
    int32_t n = fPathText.GetLength();
    if (fExtensionInText || IsFolder() || n == 0 || fPathText.GetUniCharAt(n) == kPathSeparator) return;
    if (!fExtension) {
        AppendTypeExtension(out);
        return;
    }
    if (fExtension->IsEmpty()) return;
    out.AppendUniChar(kDot);
    out.AppendString(*fExtension);
}

void VPath::AppendTypeExtension(VString& out) const {
    const auto* file = dynamic_cast<const VFile*>(this);
    VFileKindTable* kinds = GetFileKindTable();
    if (!file || file->GetType() == 0 || !kinds) return;
    uint32_t code = kinds->GetExtensionOfType(file->GetType());
    VStr<8> ext;
    for (int shift = 24; shift >= 0; shift -= 8) {
        char c = char((code >> shift) & 0xFF);
        if (c == 0) break;
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        ext.AppendChar(c, kCharSetMac);
    }
    if (ext.IsEmpty()) return;
    out.AppendUniChar(kDot);
    if (!fGivenExtension.IsEmpty() && fGivenExtension.CompareStrings(ext, false) == 0) {
        out.AppendString(fGivenExtension);
    } else {
        out.AppendString(ext);
    }
}

void VPath::GetPath(VString& out) const {
    if (&out != &fPathText) out.CopyFrom(fPathText);
    AppendExtension(out);
}

void VPath::GetExtension(VString& out) const {
    out.SetEmpty(false);
    AppendExtension(out);
}

void VPath::GetFileName(VString& out) const {
    GetPathPart(out);
    if (fExtension && !fExtension->IsEmpty()) {
        out.AppendUniChar(kDot);
        out.AppendString(*fExtension);
    }
}

int32_t VPath::GetPathCString(char* dest, int32_t size, int32_t charset) const {
    if (!dest || size < 1) return -1;
    dest[0] = 0;
    VText path;
    GetPath(path);
    // A path cut to fit would name another file: nothing is better.
    if (charset == kCharSetUTF8) {
        int32_t written = 0;
        if (!ToUTF8(path, dest, size, &written)) {
            dest[0] = 0;
            return -1;
        }
        return written;
    }
    if (path.GetLength() >= size) return -1;
    path.ToCString(dest, size, charset == kCharSetMac ? kCharSetMac : kCharSetAnsi);
    return int32_t(std::strlen(dest));
}

void VPath::GetPathUniCString(uint16_t* dest, int32_t capacity) const {
    if (!dest || capacity < 1) return;
    dest[0] = 0;
    VText path;
    GetPath(path);
    if (path.GetLength() >= capacity) return;
    path.ToUniCString(dest, capacity);
}

bool VPath::GetNativePath(char* dest, int32_t size) const {
    VText path;
    GetPath(path);
    return PathTextToNative(path, dest, size);
}

void VPath::SplitExtension() {
    if (HasGenericType()) MakeExtensionText();
    if (fExtension) fExtension->SetEmpty(false);
    int32_t n = fPathText.GetLength();
    int32_t p = n;
    while (p >= 1) {
        uint16_t c = fPathText.GetUniCharAt(p);
        if (c == kDot || c == kPathSeparator) break;
        --p;
    }
    // A dot that starts the name (a hidden file) or ends it gives no
    // extension: splitting there would change the name the OS sees.
    bool isDot = p >= 1 && fPathText.GetUniCharAt(p) == kDot;
    bool startsName = p == 1 || (p > 1 && fPathText.GetUniCharAt(p - 1) == kPathSeparator);
    fGivenExtension.SetEmpty(false);
    fExtensionInText = false;
    if (!isDot || startsName || p == n) return;
    if (HasGenericType() && !fExtension) {
        fExtensionInText = true;  // no memory to keep it apart
        return;
    }
    if (fExtension) {
        // Without the extension kept, cutting it off would rename the file.
        CopyRange(fPathText, p + 1, n, *fExtension);
        if (fExtension->GetLength() != n - p) {
            fExtension->SetEmpty(false);
            return;
        }
    } else if (n - p <= fGivenExtension.GetCapacity()) {
        CopyRange(fPathText, p + 1, n, fGivenExtension);
    }
    fPathText.Remove(p, n - p + 1);
}

// --- path-text functions

void ExtractPathName(const VString& path, VString& out, bool withoutExtension, bool dropTrailingSeparator) {
    int32_t n = path.GetLength();
    if (n == 0) {
        out.SetEmpty(false);
        return;
    }
    if (dropTrailingSeparator && path.GetUniCharAt(n) == kPathSeparator) --n;
    int32_t i = FindLast(path, n, kPathSeparator, 1);
    int32_t end = n;
    if (withoutExtension && i != 1) {
        int32_t dot = FindLast(path, n, kDot, i + 1);
        // A name that starts with its only dot has no extension.
        if (dot > i + 1) end = dot - 1;
    }
    CopyRange(path, i + 1, end, out);
}

void ExtractFolderPath(const VString& path, VString& folder) {
    int32_t n = path.GetLength();
    int32_t i = n == 0 ? 0 : FindLast(path, n, kPathSeparator, 1);
    if (i == 0) {
        folder.SetEmpty(false);
        return;
    }
    CopyRange(path, 1, i - 1, folder);
}

void ExtractParentPath(const VString& path, VString& out, int32_t style) {
    int32_t n = path.GetLength();
    if (n == 0) {
        out.SetEmpty(false);
        return;
    }
    uint16_t sep = style == 1 ? u':' : kPathSeparator;
    // With '/' the root is the separator itself at position 1 (where the
    // drive would stand): the parent of "/a/" is "/".
    int32_t low = sep == kPathSeparator ? 1 : 2;
    int32_t i = FindLast(path, n - 1, sep, low);
    if (i == 0) {
        if (&out != &path) out.CopyFrom(path);
        return;
    }
    if (i == 1) {
        out.FromUniChar(kPathSeparator);
        return;
    }
    CopyRange(path, 1, i - 1, out);
}

bool PathTextToNative(const VString& path, char* dest, int32_t size) {
    int32_t written = 0;
    if (!ToUTF8(path, dest, size, &written) || written == 0 || !os::IsPathLengthValid(dest)) {
        if (dest && size > 0) dest[0] = 0;
        return false;
    }
    return true;
}

void NativeToPathText(const char* native, VString& out) {
    out.SetEmpty(false);
    if (!native) return;
    size_t n = std::strlen(native);
    if (n == 0 || n > 0x7FFFFFF0u) return;
    out.SetFromChars(native, 0, int32_t(n), kCharSetUTF8, nullptr);
}

bool EnsureTrailingSeparator(VString& path, bool add) {
    int32_t n = path.GetLength();
    if (n > 0 && path.GetUniCharAt(n) == kPathSeparator) return true;
    if (add) path.AppendUniChar(kPathSeparator);
    return false;
}

bool IsPlainPathName(const VString& name) {
    const int32_t n = name.GetLength();
    if (n == 0) return false;
    for (int32_t p = 1; p <= n; ++p) {
        const uint16_t c = name.GetUniCharAt(p);
        if (c == kPathSeparator || c == kBackslash || c == 0) return false;
    }
    if (n == 1 && name.GetUniCharAt(1) == u'.') return false;
    if (n == 2 && name.GetUniCharAt(1) == u'.' && name.GetUniCharAt(2) == u'.') return false;
    return true;
}

void ConvertStoredPath(VString& path) {
    int32_t n = path.GetLength();
    if (n == 0) return;
    bool backslash = false;
    for (int32_t p = 1; p <= n; ++p) {
        uint16_t c = path.GetUniCharAt(p);
        if (c == kPathSeparator) return;
        if (c == kBackslash) backslash = true;
    }
    if (!backslash) return;
    for (int32_t p = 1; p <= n; ++p) {
        if (path.GetUniCharAt(p) == kBackslash) path.SetUniCharAt(p, kPathSeparator);
    }
    // A drive has no meaning here: "C:/a" is "/a", "C:a" is "a".
    uint16_t d = path.GetUniCharAt(1);
    bool letter = (d >= u'A' && d <= u'Z') || (d >= u'a' && d <= u'z');
    if (n >= 2 && letter && path.GetUniCharAt(2) == u':') path.Remove(1, 2);
}

void MoveBytes(const void* source, void* destination, uint32_t count) {
    if (count == 0 || !source || !destination || source == destination) return;
    const auto* s = static_cast<const uint8_t*>(source);
    auto* d = static_cast<uint8_t*>(destination);
    if (s < d + count && d < s + count) {
        std::memmove(d, s, count);
        return;
    }
    uint32_t words = count / 4;
    for (uint32_t i = 0; i < words; ++i) std::memcpy(d + i * 4, s + i * 4, 4);
    for (uint32_t i = words * 4; i < count; ++i) d[i] = s[i];
}
