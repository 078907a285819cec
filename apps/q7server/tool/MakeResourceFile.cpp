// The build step that makes a resource file ("ResQ7.RSR", a plug-in's
// ".rsr") from its text: one resource a line, its type in single quotes,
// its id, optionally name "text", the kind of its content and the content
// (Pascal strings in double quotes, 16-bit or 32-bit numbers written
// big-endian, as the file keeps them; lines of a text; the frame of a
// picture, then the lines it draws, four numbers each: h v to h v, in a
// black pen one pixel square; a version record; a menu; a form, from a text
// of its own). A line that ends with a backslash goes on in the next. A fault
// prints file:line: error: why and fails the build.
//
// A form's text ("form" "file", beside the resource text) says the form on
// its first line and then one object a line, in page chain order:
//   form <last page> <width> <height>
//   <kind> <page> <top> <left> <bottom> <right> "<object name>" ...
// kinds: rectangle, roundrect, oval, line (nothing more); text "<text>";
// and the active objects, each followed by "<variable name>": enterable,
// variable (shown), button, default (the default button), radio, check,
// thermometer, tab, list (a hierarchical list); field <table> <field> (a
// field's value, table 0 the form's own). Words after an object:
// hidden; for active objects also interprocess, method <id>. The bytes are
// the stored form of forms/records/FormLoader.h, checked by loading them.
//
// q7-make-resource-file <text> <resource file>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "forms/records/FormLoader.h"
#include "forms/records/FormRecords.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"

namespace {

using Bytes = std::vector<uint8_t>;

int gFaults = 0;

void Fault(const std::string& file, int line, const std::string& why) {
    std::fprintf(stderr, "%s:%d: error: %s\n", file.c_str(), line, why.c_str());
    ++gFaults;
}

// The quoted texts of rest; false on an unclosed quote or a text past 255.
bool QuotedTexts(std::istringstream& in, std::vector<std::string>* out) {
    char c;
    while (in >> c) {
        if (c != '"') return false;
        std::string text;
        bool closed = false;
        while (in.get(c)) {
            if (c == '\\' && in.get(c)) {
                text.push_back(c);
                continue;
            }
            if (c == '"') {
                closed = true;
                break;
            }
            text.push_back(c);
        }
        if (!closed || text.size() > 255) return false;
        out->push_back(text);
    }
    return true;
}

void PutPascal(Bytes* b, const std::string& text) {
    b->push_back(uint8_t(text.size()));
    b->insert(b->end(), text.begin(), text.end());
}

void PutWord(Bytes* b, uint16_t w) {
    b->push_back(uint8_t(w >> 8));
    b->push_back(uint8_t(w));
}

// The numbers of rest, each within low..high; false on anything else.
bool Numbers(std::istringstream& in, long long low, long long high, std::vector<long long>* out) {
    long long v;
    while (in >> v) {
        if (v < low || v > high) return false;
        out->push_back(v);
    }
    return in.eof();
}

// A version-2 picture: its size word, its frame, the version and header
// opcodes (72 dpi, the frame again), a line opcode for each segment (h1 v1
// h2 v2) and the end opcode.
void PutPicture(Bytes* b, const std::vector<long long>& frame, const std::vector<long long>& segments) {
    const size_t start = b->size();
    PutWord(b, 0);
    for (long long v : frame) PutWord(b, uint16_t(v));
    PutWord(b, 0x0011);
    PutWord(b, 0x02FF);
    PutWord(b, 0x0C00);
    PutWord(b, 0xFFFE);
    PutWord(b, 0);
    for (int i = 0; i < 2; ++i) {
        PutWord(b, 0x0048);
        PutWord(b, 0);
    }
    for (long long v : frame) PutWord(b, uint16_t(v));
    PutWord(b, 0);
    PutWord(b, 0);
    for (size_t i = 0; i + 3 < segments.size(); i += 4) {
        PutWord(b, 0x0020);
        for (size_t k : {i + 1, i, i + 3, i + 2}) PutWord(b, uint16_t(segments[k]));
    }
    PutWord(b, 0x00FF);
    const uint16_t size = uint16_t(b->size() - start);
    (*b)[start] = uint8_t(size >> 8);
    (*b)[start + 1] = uint8_t(size);
}

bool ContentOf(const std::string& kind, std::istringstream& in, Bytes* out) {
    if (kind == "text") {
        // Each quoted text is a line ended by a carriage return.
        std::vector<std::string> lines;
        if (!QuotedTexts(in, &lines) || lines.empty()) return false;
        for (const std::string& line : lines) {
            out->insert(out->end(), line.begin(), line.end());
            out->push_back('\r');
        }
        return true;
    }
    if (kind == "picture") {
        std::vector<long long> numbers;
        if (!Numbers(in, -32768, 32767, &numbers) || numbers.size() < 4 || numbers.size() % 4 != 0) return false;
        const std::vector<long long> frame(numbers.begin(), numbers.begin() + 4);
        PutPicture(out, frame, std::vector<long long>(numbers.begin() + 4, numbers.end()));
        return true;
    }
    if (kind == "vers") {
        // Four bytes (major, minor, stage, revision), the region word, the
        // short and the long version strings.
        std::vector<long long> numbers;
        for (int i = 0; i < 5; ++i) {
            long long v;
            if (!(in >> v) || v < 0 || v > (i < 4 ? 255 : 65535)) return false;
            numbers.push_back(v);
        }
        std::vector<std::string> texts;
        if (!QuotedTexts(in, &texts) || texts.size() != 2) return false;
        for (int i = 0; i < 4; ++i) out->push_back(uint8_t(numbers[size_t(i)]));
        PutWord(out, uint16_t(numbers[4]));
        PutPascal(out, texts[0]);
        PutPascal(out, texts[1]);
        return true;
    }
    if (kind == "pstring" || kind == "list") {
        std::vector<std::string> texts;
        if (!QuotedTexts(in, &texts) || texts.size() > size_t(INT16_MAX)) return false;
        if (kind == "pstring") {
            if (texts.size() != 1) return false;
            PutPascal(out, texts[0]);
            return true;
        }
        // The resource layer keeps a string list's count in the host's
        // order and writes it to the file big-endian itself.
        const uint16_t count = uint16_t(texts.size());
        uint8_t host[2];
        std::memcpy(host, &count, 2);
        out->insert(out->end(), host, host + 2);
        for (const std::string& t : texts) PutPascal(out, t);
        return true;
    }
    if (kind == "words" || kind == "longs") {
        long long v;
        while (in >> v) {
            if (kind == "words") {
                if (v < -32768 || v > 65535) return false;
                out->push_back(uint8_t(uint16_t(v) >> 8));
                out->push_back(uint8_t(v));
            } else {
                const uint32_t u = uint32_t(v);
                for (int shift = 24; shift >= 0; shift -= 8) out->push_back(uint8_t(u >> shift));
            }
        }
        return in.eof();
    }
    return false;
}

// A menu as the toolbox keeps it: its id, an empty size and definition, all
// items enabled, the title, then each item (text, no icon or key, its mark,
// plain style) and a closing zero. The content is the quoted title and the
// quoted items; a number after an item is its submenu's id, kept in the
// item's mark.
bool MenuContent(int16_t id, std::istringstream& in, Bytes* out) {
    PutWord(out, uint16_t(id));
    for (int i = 0; i < 4; ++i) PutWord(out, 0);
    PutWord(out, 0xFFFF);
    PutWord(out, 0xFFFF);
    bool title = true;
    char c;
    while (in >> c) {
        if (c == '"') {
            std::string text;
            bool closed = false;
            while (!closed && in.get(c)) {
                if (c == '"') closed = true;
                else text.push_back(c);
            }
            if (!closed || text.size() > 255) return false;
            PutPascal(out, text);
            if (!title) out->insert(out->end(), {0, 0, 0, 0});
            title = false;
        } else {
            in.unget();
            long submenu = 0;
            if (title || !(in >> submenu) || submenu < 1 || submenu > 255) return false;
            (*out)[out->size() - 2] = uint8_t(submenu);
        }
    }
    if (title) return false;
    out->push_back(0);
    return true;
}

// The quoted text at the stream's position; false when there is none.
bool QuotedText(std::istringstream& in, std::string* out) {
    char c;
    if (!(in >> c) || c != '"') return false;
    out->clear();
    while (in.get(c)) {
        if (c == '"') return true;
        out->push_back(c);
    }
    return false;
}

struct FormKind {
    const char* word;
    uint8_t kind;
    int control;  // -1: not an active object
};
constexpr FormKind kFormKinds[] = {
    {"rectangle", forms::kKindRectangle, -1}, {"roundrect", forms::kKindRoundRectangle, -1},
    {"oval", forms::kKindOval, -1},           {"line", forms::kKindLine, -1},
    {"text", forms::kKindStaticText, -1},     {"enterable", forms::kKindActive, 0},
    {"variable", forms::kKindActive, 1},      {"button", forms::kKindActive, 2},
    {"radio", forms::kKindActive, 3},         {"check", forms::kKindActive, 4},
    {"thermometer", forms::kKindActive, 12},  {"tab", forms::kKindActive, 16},
    {"list", forms::kKindActive, 23},         {"default", forms::kKindActive, 28},
    {"field", forms::kKindField, -1},
};

// One object line of a form's text into its stored bytes (its length
// first); false on a fault.
bool FormObject(std::istringstream& in, const std::string& word, Bytes* out) {
    const FormKind* kind = nullptr;
    for (const FormKind& k : kFormKinds)
        if (word == k.word) kind = &k;
    if (kind == nullptr) return false;
    long long page = 0;
    long long rect[4];
    if (!(in >> page) || page < 0 || page > forms::kMaxLastPage) return false;
    for (long long& v : rect)
        if (!(in >> v) || v < -32768 || v > 32767) return false;
    std::string name, second;
    if (!QuotedText(in, &name) || name.size() > 31) return false;
    if (kind->kind == forms::kKindStaticText || kind->control >= 0) {
        if (!QuotedText(in, &second) || second.size() > (kind->control >= 0 ? 31u : 255u)) return false;
    }
    long long table = 0, field = 0;
    if (kind->kind == forms::kKindField &&
        (!(in >> table >> field) || table < 0 || table > 255 || field < 1 || field > 32767))
        return false;
    uint8_t flags = 0, interprocess = 0;
    long long method = 0;
    std::string option;
    while (in >> option) {
        if (option == "hidden") flags |= forms::kFlagHidden;
        else if (option == "interprocess" && kind->control >= 0) interprocess = 1;
        else if (option != "method" || kind->control < 0 || !(in >> method) || method < 1 || method > 65535)
            return false;
    }
    Bytes object;
    object.push_back(kind->kind);
    PutWord(&object, uint16_t(page));
    object.push_back(flags);
    object.push_back(0);
    for (long long v : rect) PutWord(&object, uint16_t(v));
    PutPascal(&object, name);
    if (kind->control >= 0) {
        object.push_back(uint8_t(kind->control));
        PutWord(&object, uint16_t(method));
        object.push_back(interprocess);
        for (int i = 0; i < 4; ++i) PutWord(&object, 0);  // the event mask: the defaults
        PutPascal(&object, second);
    } else if (kind->kind == forms::kKindStaticText) {
        for (int i = 0; i < 2; ++i) PutWord(&object, 0);  // the form's font and size
        object.push_back(0);
        PutWord(&object, 0);
        PutPascal(&object, second);
    } else if (kind->kind == forms::kKindField) {
        object.push_back(uint8_t(table));
        PutWord(&object, uint16_t(field));
    }
    PutWord(out, uint16_t(object.size()));
    out->insert(out->end(), object.begin(), object.end());
    return true;
}

// A form's text into its stored bytes; faults are printed against the
// form's file.
bool FormContent(const std::string& path, Bytes* out) {
    std::ifstream text(path);
    if (!text) {
        Fault(path, 0, "cannot be read");
        return false;
    }
    const int faults = gFaults;
    Bytes objects;
    uint16_t count = 0;
    bool header = false;
    long long lastPage = 0, width = 0, height = 0;
    std::string line;
    for (int number = 1; std::getline(text, line); ++number) {
        std::istringstream in(line);
        std::string word;
        if (!(in >> word) || word[0] == '#') continue;
        if (!header) {
            std::string rest;
            if (word != "form" || !(in >> lastPage >> width >> height) || (in >> rest) || lastPage < 0 ||
                lastPage > forms::kMaxLastPage || width < 0 || width > 32767 || height < 0 || height > 32767)
                Fault(path, number, "the first line is: form <last page> <width> <height>");
            header = true;
            continue;
        }
        if (count == UINT16_MAX || !FormObject(in, word, &objects))
            Fault(path, number, "an object line is: <kind> <page> <top> <left> <bottom> <right> \"<name>\" ...");
        else
            ++count;
    }
    if (!header) Fault(path, 0, "a form's text says the form first");
    if (gFaults != faults) return false;
    out->insert(out->end(), {'F', 'O', 'R', 'M'});
    PutWord(out, forms::kStoredFormVersion);
    PutWord(out, uint16_t(lastPage));
    for (int i = 0; i < 4; ++i) PutWord(out, 0);  // the form event mask
    out->push_back(0);                             // no scroll bars
    out->push_back(0);
    for (int i = 0; i < 2; ++i) PutWord(out, 0);  // the look
    PutWord(out, uint16_t(width));
    PutWord(out, uint16_t(height));
    PutWord(out, count);
    out->insert(out->end(), objects.begin(), objects.end());
    const forms::LoadedForm loaded = forms::LoadFormResource(std::span<const uint8_t>(*out));
    forms::DisposeForm(loaded.form);
    if (loaded.error != forms::FormLoadError::kNone) {
        Fault(path, 0, "the form does not load (" + std::to_string(int(loaded.error)) + ")");
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: q7-make-resource-file <text> <resource file>\n");
        return 2;
    }
    const std::string textPath = argv[1];
    const std::string outPath = argv[2];
    std::ifstream text(textPath);
    if (!text) {
        std::fprintf(stderr, "%s: cannot be read\n", textPath.c_str());
        return 1;
    }
    struct Entry {
        uint32_t type;
        int16_t id;
        std::string name;
        bool named;
        Bytes data;
    };
    std::vector<Entry> entries;
    std::string line;
    for (int number = 1; std::getline(text, line); ++number) {
        if (line.empty() || line[0] == '#') continue;
        // A line that ends with a backslash goes on in the next one.
        const int first = number;
        std::string more;
        while (!line.empty() && line.back() == '\\' && std::getline(text, more)) {
            line.pop_back();
            line += ' ' + more;
            ++number;
        }
        if (line.size() < 7 || line[0] != '\'' || line[5] != '\'') {
            Fault(textPath, first, "a line starts with a type in single quotes");
            continue;
        }
        uint32_t type = 0;
        for (int i = 1; i <= 4; ++i) type = type << 8 | uint8_t(line[size_t(i)]);
        std::istringstream in(line.substr(6));
        long id = 0;
        std::string kind;
        if (!(in >> id >> kind) || id < -32768 || id > 32767) {
            Fault(textPath, first, "a type is followed by an id and a kind");
            continue;
        }
        Entry e{type, int16_t(id), {}, false, {}};
        if (kind == "name") {
            char c = 0;
            std::string text;
            bool closed = false;
            if (in >> c && c == '"')
                while (!closed && in.get(c)) {
                    if (c == '"') closed = true;
                    else text.push_back(c);
                }
            if (!closed || text.size() > 255 || !(in >> kind)) {
                Fault(textPath, first, "name is followed by a quoted name and a kind");
                continue;
            }
            e.name = text;
            e.named = true;
        }
        if (kind == "form") {
            // The form's text lies beside the resource text.
            std::string file, rest;
            if (!QuotedText(in, &file) || (in >> rest)) {
                Fault(textPath, first, "form is followed by the quoted name of the form's text");
                continue;
            }
            const std::filesystem::path formPath = std::filesystem::path(textPath).parent_path() / file;
            if (!FormContent(formPath.string(), &e.data)) continue;
            entries.push_back(std::move(e));
            continue;
        }
        if (kind == "menu" ? !MenuContent(e.id, in, &e.data) : !ContentOf(kind, in, &e.data)) {
            Fault(textPath, first, "the content does not fit the kind " + kind);
            continue;
        }
        entries.push_back(std::move(e));
    }
    if (gFaults > 0) return 1;
    const std::string temporary = outPath + ".new";
    std::filesystem::remove(temporary);
    mac::CreateResourceFile(temporary);
    const int16_t ref = mac::OpenResourceFile(temporary);
    if (ref == mac::kNoResFile) {
        std::fprintf(stderr, "%s: cannot be made\n", temporary.c_str());
        return 1;
    }
    mac::UseResFile(ref);
    for (const Entry& e : entries) {
        Handle h = mac::NewHandle(int32_t(e.data.size()));
        if (!e.data.empty()) std::memcpy(mac::HandleData(h), e.data.data(), e.data.size());
        uint8_t name[256];
        name[0] = uint8_t(e.name.size());
        std::memcpy(name + 1, e.name.data(), e.name.size());
        mac::AddResourceToFile(h, e.type, e.id, e.named ? name : nullptr);
        if (mac::ResError() != 0) {
            std::fprintf(stderr, "%s: a resource could not be added\n", outPath.c_str());
            return 1;
        }
    }
    mac::CloseResourceFile(ref);
    if (mac::ResError() != 0) {
        std::fprintf(stderr, "%s: cannot be written\n", temporary.c_str());
        return 1;
    }
    std::filesystem::rename(temporary, outPath);
    return 0;
}
