// The plug-in-side drawing and text-measure layer (see PluginToolbox.h).
#include "plugins/support/PluginToolbox.h"

#include <dlfcn.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <iterator>

namespace ptoolbox {

namespace {

// PICT version 2: the size word and frame, the version opcode, the header
// opcode and its 24 bytes; the body; the end opcode.
constexpr int32_t kPictHeaderSize = 10 + 2 + 2 + 2 + 24;
constexpr uint16_t kOpVersion = 0x0011, kVersion2 = 0x02FF, kOpHeader = 0x0C00, kOpEnd = 0x00FF;
constexpr uint16_t kOpClipRegion = 0x0001, kOpOrigin = 0x000C;
constexpr uint32_t kResolution72 = 0x00480000;

struct Recording {
    bool open = false;
    PA_Rect frame{};
    std::vector<uint8_t> body;
};

Recording& CurrentRecording() {
    static Recording recording;
    return recording;
}

PA_Rect& ClipRect() {
    static PA_Rect clip{};
    return clip;
}

void PutWord(std::vector<uint8_t>& out, uint16_t w) {
    out.push_back(uint8_t(w >> 8));
    out.push_back(uint8_t(w));
}

void PutRect(std::vector<uint8_t>& out, const PA_Rect& r) {
    for (int16_t v : {r.top, r.left, r.bottom, r.right}) PutWord(out, uint16_t(v));
}

int16_t WordAt(const uint8_t* p) { return int16_t(uint16_t(p[0] << 8 | p[1])); }

std::vector<uint8_t> BytesOf(PA_Handle h) {
    std::vector<uint8_t> bytes;
    const int32_t size = h ? PA_GetHandleSize(h) : 0;
    if (size <= 0) return bytes;
    bytes.resize(size_t(size));
    if (const char* data = PA_LockHandle(h)) std::memcpy(bytes.data(), data, bytes.size());
    else bytes.clear();
    PA_UnlockHandle(h);
    return bytes;
}

bool IsVersion2(const std::vector<uint8_t>& pict) {
    return pict.size() >= size_t(kPictHeaderSize) + 2 && uint16_t(WordAt(&pict[10])) == kOpVersion &&
           uint16_t(WordAt(&pict[12])) == kVersion2 && uint16_t(WordAt(&pict[14])) == kOpHeader &&
           uint16_t(WordAt(&pict[pict.size() - 2])) == kOpEnd;
}

}  // namespace

void SetStandardClipRect(const PA_Rect& rect) { ClipRect() = rect; }
PA_Rect StandardClipRect() { return ClipRect(); }

bool OpenPicture(const PA_Rect& frame) {
    Recording& r = CurrentRecording();
    if (r.open) return false;
    r = Recording{true, frame, {}};
    const PA_Rect clip = ClipRect();
    if (clip.bottom > clip.top && clip.right > clip.left) {
        PutWord(r.body, kOpClipRegion);
        PutWord(r.body, 10);  // a rectangular region: its size and bounds
        PutRect(r.body, clip);
    }
    return true;
}

bool DrawPicture(PA_Handle picture, const PA_Rect& destination) {
    Recording& r = CurrentRecording();
    const std::vector<uint8_t> pict = BytesOf(picture);
    if (!r.open || !IsVersion2(pict)) return false;
    const int16_t top = WordAt(&pict[2]), left = WordAt(&pict[4]);
    // The same size: the picture's drawing moved by the origin.
    const int16_t dh = int16_t(left - destination.left), dv = int16_t(top - destination.top);
    if (dh != 0 || dv != 0) {
        PutWord(r.body, kOpOrigin);
        PutWord(r.body, uint16_t(dh));
        PutWord(r.body, uint16_t(dv));
    }
    r.body.insert(r.body.end(), pict.begin() + kPictHeaderSize, pict.end() - 2);
    if (dh != 0 || dv != 0) {
        PutWord(r.body, kOpOrigin);
        PutWord(r.body, uint16_t(-dh));
        PutWord(r.body, uint16_t(-dv));
    }
    return true;
}

PA_Handle ClosePicture() {
    Recording& r = CurrentRecording();
    if (!r.open) return 0;
    std::vector<uint8_t> out;
    PutWord(out, 0);
    PutRect(out, r.frame);
    PutWord(out, kOpVersion);
    PutWord(out, kVersion2);
    PutWord(out, kOpHeader);
    PutWord(out, 0xFFFE);
    PutWord(out, 0);
    for (uint32_t v : {kResolution72, kResolution72}) {
        PutWord(out, uint16_t(v >> 16));
        PutWord(out, uint16_t(v));
    }
    PutRect(out, r.frame);
    PutWord(out, 0);
    PutWord(out, 0);
    out.insert(out.end(), r.body.begin(), r.body.end());
    PutWord(out, kOpEnd);
    const uint16_t size = uint16_t(out.size());
    out[0] = uint8_t(size >> 8);
    out[1] = uint8_t(size);
    r = Recording{};
    const PA_Handle h = PA_NewHandle(int32_t(out.size()));
    if (h == 0) return 0;
    if (char* data = PA_LockHandle(h)) std::memcpy(data, out.data(), out.size());
    PA_UnlockHandle(h);
    return h;
}

bool PictureFrame(PA_Handle picture, PA_Rect* frame) {
    const std::vector<uint8_t> pict = BytesOf(picture);
    if (pict.size() < 10 || !frame) return false;
    *frame = PA_Rect{WordAt(&pict[2]), WordAt(&pict[4]), WordAt(&pict[6]), WordAt(&pict[8])};
    return true;
}

// ---- resources ---------------------------------------------------------------------

namespace {

std::string& ResourcePath() {
    static std::string path;
    return path;
}

uint32_t BigEndian32(const std::vector<uint8_t>& f, size_t at) {
    return uint32_t(f[at]) << 24 | uint32_t(f[at + 1]) << 16 | uint32_t(f[at + 2]) << 8 | f[at + 3];
}
uint16_t BigEndian16(const std::vector<uint8_t>& f, size_t at) { return uint16_t(f[at] << 8 | f[at + 1]); }
uint32_t BigEndian24(const std::vector<uint8_t>& f, size_t at) {
    return uint32_t(f[at]) << 16 | uint32_t(f[at + 1]) << 8 | f[at + 2];
}

// The data of the first resource of the type that the test accepts (its
// id and name); false when there is none or the file is damaged. Every
// offset is checked against the file's size.
template <typename Test>
bool FindResource(uint32_t type, Test accepts, std::vector<uint8_t>* data) {
    std::ifstream in(CurrentResourceFile(), std::ios::binary);
    const std::vector<uint8_t> f((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (f.size() < 16) return false;
    const uint64_t dataStart = BigEndian32(f, 0), mapStart = BigEndian32(f, 4);
    if (mapStart + 28 > f.size() || dataStart > f.size()) return false;
    const uint64_t typeList = mapStart + BigEndian16(f, size_t(mapStart) + 24);
    const uint64_t nameList = mapStart + BigEndian16(f, size_t(mapStart) + 26);
    if (typeList + 2 > f.size()) return false;
    const int32_t types = int16_t(BigEndian16(f, size_t(typeList))) + 1;
    for (int32_t t = 0; t < types; ++t) {
        const uint64_t entry = typeList + 2 + uint64_t(t) * 8;
        if (entry + 8 > f.size()) return false;
        if (BigEndian32(f, size_t(entry)) != type) continue;
        const int32_t count = int16_t(BigEndian16(f, size_t(entry) + 4)) + 1;
        const uint64_t refs = typeList + BigEndian16(f, size_t(entry) + 6);
        for (int32_t r = 0; r < count; ++r) {
            const uint64_t ref = refs + uint64_t(r) * 12;
            if (ref + 12 > f.size()) return false;
            const int16_t id = int16_t(BigEndian16(f, size_t(ref)));
            const uint16_t nameOffset = BigEndian16(f, size_t(ref) + 2);
            std::string name;
            if (nameOffset != 0xFFFF) {
                const uint64_t at = nameList + nameOffset;
                if (at >= f.size() || at + 1 + f[size_t(at)] > f.size()) return false;
                name.assign(reinterpret_cast<const char*>(&f[size_t(at) + 1]), f[size_t(at)]);
            }
            if (!accepts(id, name)) continue;
            const uint64_t at = dataStart + BigEndian24(f, size_t(ref) + 5);
            if (at + 4 > f.size()) return false;
            const uint64_t length = BigEndian32(f, size_t(at));
            if (at + 4 + length > f.size()) return false;
            data->assign(f.begin() + std::ptrdiff_t(at + 4), f.begin() + std::ptrdiff_t(at + 4 + length));
            return true;
        }
    }
    return false;
}

PA_Handle HandleOf(const std::vector<uint8_t>& data) {
    const PA_Handle h = PA_NewHandle(int32_t(data.size()));
    if (h == 0) return 0;
    if (!data.empty()) {
        if (char* at = PA_LockHandle(h)) std::memcpy(at, data.data(), data.size());
        PA_UnlockHandle(h);
    }
    return h;
}

}  // namespace

void UseResourceFile(const std::string& path) { ResourcePath() = path; }

std::string CurrentResourceFile() {
    if (!ResourcePath().empty()) return ResourcePath();
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&UseResourceFile), &info) == 0 || info.dli_fname == nullptr) return {};
    std::string path = info.dli_fname;
    const size_t dot = path.find_last_of('.'), slash = path.find_last_of('/');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) path.resize(dot);
    return path + ".rsr";
}

PA_Handle GetResource(uint32_t type, int16_t id) {
    std::vector<uint8_t> data;
    return FindResource(type, [id](int16_t found, const std::string&) { return found == id; }, &data) ? HandleOf(data)
                                                                                                       : 0;
}

PA_Handle GetNamedResource(uint32_t type, const std::string& name) {
    std::vector<uint8_t> data;
    return FindResource(type, [&](int16_t, const std::string& found) { return found == name; }, &data)
               ? HandleOf(data)
               : 0;
}

int32_t CountResources(uint32_t type) {
    int32_t count = 0;
    std::vector<uint8_t> data;
    FindResource(
        type,
        [&count](int16_t, const std::string&) {
            ++count;
            return false;
        },
        &data);
    return count;
}

PA_Handle GetIndexedResource(uint32_t type, int32_t index, std::string* name) {
    name->clear();
    if (index < 1) return 0;
    int32_t seen = 0;
    std::vector<uint8_t> data;
    const bool found = FindResource(
        type,
        [&](int16_t, const std::string& resourceName) {
            if (++seen != index) return false;
            *name = resourceName;
            return true;
        },
        &data);
    if (!found) name->clear();
    return found ? HandleOf(data) : 0;
}

// ---- text -------------------------------------------------------------------------

int16_t FontNumber(const std::string& name) {
    struct Known {
        const char* name;
        int16_t number;
    };
    static const Known kKnown[] = {{"chicago", 0}, {"new york", 2}, {"geneva", 3}, {"monaco", 4},
                                   {"times", 20},  {"helvetica", 21}, {"courier", 22}, {"symbol", 23}};
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    for (const Known& k : kKnown)
        if (lower == k.name) return k.number;
    return kDefaultFont;
}

FontInfo GetFontInfo(int16_t, int16_t size, int16_t style) {
    const int16_t s = size > 0 ? size : 12;
    return FontInfo{int16_t((s * 3 + 3) / 4), int16_t((s + 3) / 4), int16_t(s / 2 + ((style & kBold) ? 1 : 0) + 1),
                    0};
}

int32_t CharWidth(char, int16_t, int16_t size, int16_t style) {
    const int32_t s = size > 0 ? size : 12;
    return std::max<int32_t>(1, s / 2) + ((style & kBold) ? 1 : 0);
}

std::vector<int32_t> LineStarts(const std::string& text, int32_t width, int16_t font, int16_t size, int16_t style) {
    std::vector<int32_t> starts{0};
    const int32_t n = int32_t(text.size());
    int32_t lineStart = 0, lineWidth = 0, lastBreak = -1;
    for (int32_t i = 0; i < n; ++i) {
        const char c = text[size_t(i)];
        if (c == '\r') {
            lineStart = i + 1;
            if (lineStart < n) starts.push_back(lineStart);
            lineWidth = 0;
            lastBreak = -1;
            continue;
        }
        const int32_t w = CharWidth(c, font, size, style);
        if (c != ' ' && lineWidth + w > width && i > lineStart) {
            // Back to after the last space that fits, else within the word.
            lineStart = lastBreak >= lineStart ? lastBreak + 1 : i;
            starts.push_back(lineStart);
            lineWidth = 0;
            lastBreak = -1;
            for (int32_t j = lineStart; j < i; ++j) lineWidth += CharWidth(text[size_t(j)], font, size, style);
        }
        lineWidth += w;
        if (c == ' ') lastBreak = i;
    }
    return starts;
}

}  // namespace ptoolbox

// ---- the utility that draws ------------------------------------------------------

#include "plugins/support/Utilities.h"

PA_Handle ResizePICT(PA_Handle picture, PA_Rect* frame) {
    if (picture == 0 || frame == nullptr) return 0;
    ReduceRect(frame);
    if (!ptoolbox::OpenPicture(*frame)) return 0;
    ptoolbox::DrawPicture(picture, *frame);
    return ptoolbox::ClosePicture();
}
