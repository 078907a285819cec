// The build step that makes the program's resource file "ResQ7.RSR" from
// its text: one resource a line, its type in single quotes, its id, the
// kind of its content and the content (Pascal strings in double quotes,
// 16-bit or 32-bit numbers written big-endian, as the file keeps them). A
// fault prints file:line: error: why and fails the build.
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

bool ContentOf(const std::string& kind, std::istringstream& in, Bytes* out) {
    if (kind == "pstring" || kind == "list") {
        std::vector<std::string> texts;
        if (!QuotedTexts(in, &texts)) return false;
        if (kind == "pstring") {
            if (texts.size() != 1) return false;
            PutPascal(out, texts[0]);
            return true;
        }
        out->push_back(uint8_t(texts.size() >> 8));
        out->push_back(uint8_t(texts.size()));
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
        Bytes data;
    };
    std::vector<Entry> entries;
    std::string line;
    for (int number = 1; std::getline(text, line); ++number) {
        if (line.empty() || line[0] == '#') continue;
        if (line.size() < 7 || line[0] != '\'' || line[5] != '\'') {
            Fault(textPath, number, "a line starts with a type in single quotes");
            continue;
        }
        uint32_t type = 0;
        for (int i = 1; i <= 4; ++i) type = type << 8 | uint8_t(line[size_t(i)]);
        std::istringstream in(line.substr(6));
        long id = 0;
        std::string kind;
        if (!(in >> id >> kind) || id < -32768 || id > 32767) {
            Fault(textPath, number, "a type is followed by an id and a kind");
            continue;
        }
        Entry e{type, int16_t(id), {}};
        if (!ContentOf(kind, in, &e.data)) {
            Fault(textPath, number, "the content does not fit the kind " + kind);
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
        mac::AddResourceToFile(h, e.type, e.id, nullptr);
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
