// The build step that makes the program's own resources: it compiles the
// commands' syntax text into 'SYNT' 0 and 'GRAM' 1, takes the command names
// of that text as 'STR#' 8 and those of the alternate names file as 'STR#'
// 1008, reads the string lists and the small data resources of their texts,
// and writes one C++ source holding them all as the program's resource
// table. A fault in a text fails the build with the file, the line and why.
//
// q7-make-program-resources --syntax F --names1008 F --strings F --data F --out F.cpp
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "language/dispatch/SyntaxCompiler.h"
#include "platform/toolbox/FourCharCode.h"
#include "platform/toolbox/Memory.h"
#include "toolbox/intl/VCharsetTable.h"
#include "toolbox/intl/VIntlCodecs.h"
#include "toolbox/streams/VPtrStream.h"

namespace {

constexpr uint32_t kStringListType = mac::FourCharCode("STR#");
constexpr int16_t kCommandNameList = 8;
constexpr int16_t kAlternateCommandNameList = 1008;

using Bytes = std::vector<uint8_t>;
using ResourceKey = std::pair<uint32_t, int16_t>;
using ResourceMap = std::map<ResourceKey, Bytes>;

int gFaults = 0;

void Fault(const std::string& file, int32_t line, const std::string& message) {
    std::fprintf(stderr, "%s:%d: error: %s\n", file.c_str(), int(line), message.c_str());
    ++gFaults;
}

void Warn(const std::string& file, int32_t line, const std::string& message) {
    std::fprintf(stderr, "%s:%d: warning: %s\n", file.c_str(), int(line), message.c_str());
}

bool ReadWholeFile(const std::string& path, Bytes* out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

Bytes HandleBytes(Handle h) {
    Bytes b(mac::HandleData(h), mac::HandleData(h) + mac::GetHandleSize(h));
    mac::DisposeHandle(h);
    return b;
}

void ReportDiagnostics(const std::string& file, const VListSyntaxAnalyser& analyser) {
    for (const syntax::SyntaxDiagnostic& d : analyser.Diagnostics()) {
        if (d.fatal)
            Fault(file, d.line, d.message);
        else
            Warn(file, d.line, d.message);
    }
}

// 'STR#' layout: a 16-bit count, then the items as Pascal strings.
Bytes StringListBytes(const std::vector<Bytes>& items) {
    Bytes b(2);
    const int16_t count = int16_t(items.size());
    std::memcpy(b.data(), &count, 2);
    for (const Bytes& item : items) {
        b.push_back(uint8_t(item.size()));
        b.insert(b.end(), item.begin(), item.end());
    }
    return b;
}

// The names of the lines of a syntax-style text (line k gives item k).
bool CommandNames(const std::string& file, const Bytes& text, std::vector<Bytes>* names) {
    VPtrStream stream(text.data(), int32_t(text.size()));
    stream.OpenReading();
    VListSyntaxAnalyser lines(stream);
    for (;;) {
        lines.ReadLine();
        if (lines.AtEnd()) break;
        if (lines.LineNumber() > syntax::kMaxLines) {
            Fault(file, lines.LineNumber(), "more than 996 lines");
            return false;
        }
        uint8_t name[256];
        syntax::CommandNameOfLine(lines.Line(), name);
        names->emplace_back(name + 1, name + 1 + name[0]);
    }
    stream.CloseReading();
    return true;
}

// UTF-8 text to the Mac Roman set of the resources; false when a character
// has no Mac Roman form.
bool ToMacRoman(const std::string& utf8, Bytes* out) {
    std::vector<uint16_t> units(utf8.size() + 1);
    uint32_t consumed = 0, produced = 0;
    ConvertUTF8ToUTF16(reinterpret_cast<const uint8_t*>(utf8.data()), uint32_t(utf8.size()), &consumed, units.data(),
                       uint32_t(units.size()), &produced);
    const VCharsetTable* roman = BuiltInCharset(0, false);
    for (uint32_t i = 0; i < produced; ++i) {
        const uint16_t u = units[i];
        if (u < 0x80) {
            out->push_back(uint8_t(u));
            continue;
        }
        bool found = false;
        for (uint32_t m = 0; roman && m < roman->count && !found; ++m) {
            const VCharsetMapping& map = roman->mappings[m];
            if (map.unit == u && (map.direction & kCharsetEncode) && map.code <= 0xFF) {
                out->push_back(uint8_t(map.code));
                found = true;
            }
        }
        if (!found) return false;
    }
    return true;
}

std::vector<std::string> SplitLines(const Bytes& text) {
    std::vector<std::string> lines;
    std::string current;
    for (uint8_t c : text) {
        if (c == '\n') {
            lines.push_back(current);
            current.clear();
        } else if (c != '\r') {
            current.push_back(char(c));
        }
    }
    if (!current.empty()) lines.push_back(current);
    return lines;
}

bool IsSkippedLine(const std::string& line) {
    const size_t first = line.find_first_not_of(" \t");
    return first == std::string::npos || line[first] == '#';
}

// "list item "text"" lines, as the engine's own string lists are written.
void ReadStringLists(const std::string& file, const Bytes& text, ResourceMap* resources) {
    std::map<int16_t, std::vector<Bytes>> lists;
    const std::vector<std::string> lines = SplitLines(text);
    for (size_t n = 0; n < lines.size(); ++n) {
        const std::string& line = lines[n];
        const int32_t number = int32_t(n + 1);
        if (IsSkippedLine(line)) continue;
        std::istringstream in(line);
        long list = 0, item = 0;
        if (!(in >> list >> item) || list < -32768 || list > 32767 || item < 1 || item > 32767) {
            Fault(file, number, "expected a list id, an item number and a quoted text");
            continue;
        }
        std::string rest;
        std::getline(in, rest);
        const size_t open = rest.find('"');
        std::string value;
        bool closed = false;
        for (size_t p = open == std::string::npos ? rest.size() : open + 1; p < rest.size(); ++p) {
            char c = rest[p];
            if (c == '"') {
                closed = rest.find_first_not_of(" \t", p + 1) == std::string::npos;
                break;
            }
            if (c == '\\' && p + 1 < rest.size()) c = rest[++p];
            value.push_back(c);
        }
        if (!closed) {
            Fault(file, number, "the text must be one quoted string");
            continue;
        }
        Bytes mac;
        if (!ToMacRoman(value, &mac)) {
            Fault(file, number, "a character of the text has no Mac Roman form");
            continue;
        }
        if (mac.size() > 255) {
            Fault(file, number, "the text is longer than 255 characters");
            continue;
        }
        std::vector<Bytes>& items = lists[int16_t(list)];
        if (items.size() < size_t(item)) items.resize(size_t(item));
        if (!items[size_t(item - 1)].empty()) Fault(file, number, "the item is given twice");
        items[size_t(item - 1)] = std::move(mac);
    }
    for (const auto& [list, items] : lists) {
        if (resources->count({kStringListType, list})) {
            Fault(file, 1, "list " + std::to_string(list) + " is made by another text");
            continue;
        }
        (*resources)[{kStringListType, list}] = StringListBytes(items);
    }
}

// "TYPE id byte..." lines: four characters, a resource id, then the bytes as
// numbers (0 to 255) or as characters in single quotes.
void ReadDataResources(const std::string& file, const Bytes& text, ResourceMap* resources) {
    const std::vector<std::string> lines = SplitLines(text);
    for (size_t n = 0; n < lines.size(); ++n) {
        const std::string& line = lines[n];
        const int32_t number = int32_t(n + 1);
        if (IsSkippedLine(line)) continue;
        const size_t first = line.find_first_not_of(" \t");
        if (line.size() < first + 4) {
            Fault(file, number, "expected a four-character type");
            continue;
        }
        const uint32_t type = mac::FourCharCode(std::string_view(line).substr(first, 4));
        std::istringstream in(line.substr(first + 4));
        long id = 0;
        if (!(in >> id) || id < -32768 || id > 32767) {
            Fault(file, number, "expected a resource id after the type");
            continue;
        }
        Bytes data;
        std::string word;
        bool bad = false;
        while (in >> word) {
            if (word.size() == 3 && word[0] == '\'' && word[2] == '\'') {
                data.push_back(uint8_t(word[1]));
                continue;
            }
            char* end = nullptr;
            const long v = std::strtol(word.c_str(), &end, 0);
            if (*end != 0 || v < 0 || v > 255) {
                bad = true;
                break;
            }
            data.push_back(uint8_t(v));
        }
        if (bad) {
            Fault(file, number, "a byte must be a number from 0 to 255 or a character in single quotes");
            continue;
        }
        if (resources->count({type, int16_t(id)})) {
            Fault(file, number, "the resource is given twice");
            continue;
        }
        (*resources)[{type, int16_t(id)}] = std::move(data);
    }
}

std::string TypeText(uint32_t type) {
    std::string s;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = char((type >> shift) & 0xFF);
        s += (c >= 0x20 && c < 0x7F && c != '\\' && c != '"') ? std::string(1, c) : "?";
    }
    return s;
}

// Offsets of the items of a 'STR#' body (item 1 first).
std::vector<uint32_t> StringItemOffsets(const Bytes& data) {
    std::vector<uint32_t> offsets;
    int16_t count = 0;
    if (data.size() >= 2) std::memcpy(&count, data.data(), 2);
    size_t p = 2;
    for (int16_t k = 0; k < count && p < data.size(); ++k) {
        offsets.push_back(uint32_t(p));
        p += 1 + size_t(data[p]);
    }
    return offsets;
}

std::string TableSource(const ResourceMap& resources) {
    std::ostringstream out;
    out << "// Generated by the program-resource build step from resources/language; edit the texts.\n"
           "#include \"engine/resources/ProgramResources.h\"\n\nnamespace {\n\n";
    size_t k = 0;
    for (const auto& [key, data] : resources) {
        out << "// '" << TypeText(key.first) << "' " << key.second << "\n";
        out << "constexpr uint8_t kProgramResource" << k << "[] = {";
        for (size_t i = 0; i < data.size(); ++i) out << (i % 20 == 0 ? "\n    " : " ") << unsigned(data[i]) << ",";
        if (data.empty()) out << "0";
        out << "\n};\n";
        if (key.first == kStringListType) {
            const std::vector<uint32_t> offsets = StringItemOffsets(data);
            out << "constexpr uint32_t kProgramItems" << k << "[] = {";
            for (size_t i = 0; i < offsets.size(); ++i) out << (i % 16 == 0 ? "\n    " : " ") << offsets[i] << ",";
            if (offsets.empty()) out << "0";
            out << "\n};\n";
        }
        ++k;
    }
    out << "\n}  // namespace\n\nstd::span<const ProgramResource> ProgramResourceTable() {\n"
           "    static constexpr ProgramResource kTable[] = {\n";
    k = 0;
    for (const auto& [key, data] : resources) {
        out << "        {0x" << std::hex << key.first << std::dec << "u, " << key.second << ", kProgramResource" << k
            << ", " << data.size() << ", ";
        if (key.first == kStringListType)
            out << "kProgramItems" << k << ", " << StringItemOffsets(data).size();
        else
            out << "nullptr, 0";
        out << "},\n";
        ++k;
    }
    out << "    };\n    return kTable;\n}\n";
    return out.str();
}

// Writes only when the text changed, so an unchanged table recompiles nothing.
bool WriteIfChanged(const std::string& path, const std::string& text) {
    Bytes old;
    if (ReadWholeFile(path, &old) && std::string(old.begin(), old.end()) == text) return true;
    const std::string temporary = path + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out.write(text.data(), std::streamsize(text.size()))) return false;
    }
    return std::rename(temporary.c_str(), path.c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::map<std::string, std::string> args;
    for (int i = 1; i + 1 < argc; i += 2) args[argv[i]] = argv[i + 1];
    for (const char* needed : {"--syntax", "--names1008", "--strings", "--data", "--out"})
        if (!args.count(needed)) {
            std::fprintf(stderr, "usage: %s --syntax F --names1008 F --strings F --data F --out F.cpp\n", argv[0]);
            return 2;
        }
    const std::string syntaxFile = args["--syntax"];
    Bytes syntaxText, alternateText, stringsText, dataText;
    for (const auto& [path, bytes] : {std::pair<std::string, Bytes*>{syntaxFile, &syntaxText},
                                      {args["--names1008"], &alternateText},
                                      {args["--strings"], &stringsText},
                                      {args["--data"], &dataText}})
        if (!ReadWholeFile(path, bytes)) {
            std::fprintf(stderr, "%s: error: cannot be read\n", path.c_str());
            return 1;
        }

    ResourceMap resources;
    {
        VPtrStream stream(syntaxText.data(), int32_t(syntaxText.size()));
        stream.OpenReading();
        VMakeSYNT synt(stream);
        int16_t result = syntax::kSyntaxOk;
        Handle block = synt.Compile(&result);
        ReportDiagnostics(syntaxFile, synt);
        if (block) resources[{syntax::kSyntaxType, syntax::kSyntaxId}] = HandleBytes(block);
        if (result == syntax::kSyntaxOk) {
            VMakeGRAM gram(stream);
            Handle grammar = gram.Compile(&result);
            for (const syntax::SyntaxDiagnostic& d : gram.Diagnostics())
                if (d.fatal) Fault(syntaxFile, d.line, d.message);
            if (grammar) resources[{syntax::kGrammarType, syntax::kGrammarId}] = HandleBytes(grammar);
        }
        if (result == syntax::kSyntaxMemoryError) Fault(syntaxFile, 0, "out of memory");
        stream.CloseReading();
    }
    std::vector<Bytes> names, alternate;
    if (gFaults == 0 && CommandNames(syntaxFile, syntaxText, &names))
        resources[{kStringListType, kCommandNameList}] = StringListBytes(names);
    if (gFaults == 0 && CommandNames(args["--names1008"], alternateText, &alternate))
        resources[{kStringListType, kAlternateCommandNameList}] = StringListBytes(alternate);
    ReadStringLists(args["--strings"], stringsText, &resources);
    ReadDataResources(args["--data"], dataText, &resources);
    if (gFaults) return 1;
    if (!WriteIfChanged(args["--out"], TableSource(resources))) {
        std::fprintf(stderr, "%s: error: cannot be written\n", args["--out"].c_str());
        return 1;
    }
    return 0;
}
