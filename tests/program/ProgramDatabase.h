// A database made for the real program by the system's own code, in the
// test's process: the structure created as the program creates one, its
// tables and fields added (an index asked for by the field's mark alone,
// as the design environment leaves it), the structure opened again so that
// the methods' text can name them, the server's start-up method parsed and
// stored, and the cache and flush settings written. Everything is closed
// and the libraries put back before the program is started on the files.
#pragma once

#include <gtest/gtest.h>

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "database/open/NewDatabase.h"
#include "database/open/SettingResources.h"
#include "database/opening/OpenDatabase.h"
#include "database/opening/StructureLoading.h"
#include "database/structure/StructureSettings.h"
#include "database/structure/StructureState.h"
#include "database/structure/TableDefinitions.h"
#include "design/environment/MethodTokens.h"
#include "engine/cache/CacheSizing.h"
#include "engine/core/ResourceValues.h"
#include "engine/records/TableDefinition.h"
#include "engine/resources/PseudoResManager.h"
#include "language/parser/ParserLookups.h"
#include "platform/toolbox/FourCharCode.h"
#include "server/SoapHost.h"
#include "server/SystemStart.h"
#include "tests/support/MethodRunner.h"
#include "tests/support/ProcessHarness.h"

namespace program_test {

struct FieldLayout {
    std::string name;
    FieldType type = FieldType::longInteger;
    bool indexed = false;
};

// A form of a table's form list: its name, its access group (a group
// index: 0 everybody, k the k-th group of the first list) and whether its
// layout resource is there.
struct FormLayout {
    std::string name;
    int16_t accessGroup = 0;
    bool withLayout = true;
    // The layout's bytes (a stored form of our own); empty: a bare layout.
    std::vector<uint8_t> layout = {};
};

struct TableLayout {
    std::string name;
    std::vector<FieldLayout> fields;
    // The table's method, run as its trigger when a new record is saved.
    std::string saveNewTrigger = {};
    std::vector<FormLayout> forms = {};
    // Who may load its records (a group index: 0 everybody).
    int16_t loadGroup = 0;
    // The table's method, run as its trigger when a record loads (a table
    // has this one or the save trigger).
    std::string loadTrigger = {};
};

struct DatabaseLayout {
    std::vector<TableLayout> tables;
    // The server's start-up method, one statement a line.
    std::string startupMethod;
    // A fixed cache of this many bytes ('mem!'); 0 keeps the adaptive default.
    int32_t fixedCacheBytes = 0;
    // The structure's flush interval in ticks; 0 keeps the default.
    int32_t flushTicks = 0;
    // Commands of plug-ins the method calls (the program finds them in the
    // packages it loads).
    std::vector<std::string> pluginCommands;
    // Number settings of the structure (a four-character type, an id, the
    // value and its width in bytes), such as the web server's.
    struct SettingLong {
        const char* type;
        int16_t id;
        int32_t value;
        int8_t width = 4;
    };
    std::vector<SettingLong> settingLongs;
    // Resources of the structure given whole (a type, an id, the bytes),
    // such as the pages that replace the web server's own.
    struct SettingBytes {
        const char* type;
        int16_t id;
        std::string bytes;
    };
    std::vector<SettingBytes> settingBytes;
    // Project methods (the methods a method starts as processes, calls or a
    // URL names): a name, its lines, its attribute byte (0x08: closed to the
    // web, 0x02 offered as a web service, 0x04 published in the WSDL), its
    // access group and its comment.
    struct ProjectMethod {
        std::string name;
        std::string text;
        uint8_t attributes = 0;
        int16_t accessGroup = 0;
        std::string comment = {};
    };
    std::vector<ProjectMethod> projectMethods;
    // Database methods by kind (the start-up method aside).
    struct DatabaseMethod {
        int16_t kind;
        std::string text;
    };
    std::vector<DatabaseMethod> databaseMethods;
};

inline constexpr int16_t kStartupMethodId = 30001;
inline constexpr int16_t kServerStartupKind = 2;

namespace database_detail {

inline std::vector<uint8_t> Pascal(const std::string& s) {
    std::vector<uint8_t> p(s.size() + 1);
    p[0] = uint8_t(s.size());
    std::memcpy(p.data() + 1, s.data(), s.size());
    return p;
}

inline void AddTables(const DatabaseLayout& layout) {
    const int16_t file = opening::StructurePseudoFile();
    for (const TableLayout& table : layout.tables) {
        int16_t number = 0;
        ASSERT_EQ(structure::CreateTableDefinition(file, Pascal(table.name).data(), false, true, 10, 10, &number), 0);
        for (const FieldLayout& field : table.fields) {
            if (&field - table.fields.data() >= kMaxFieldsPerTable) break;  // the rest: WidenTables
            int16_t added = 0;
            const uint16_t attributes = field.indexed ? kFieldIndexed : uint16_t(0);
            ASSERT_EQ(structure::AddFieldDefinition(file, Pascal(field.name).data(), number, 0, uint8_t(field.type), 20,
                                                    attributes, &added),
                      0);
        }
        if (table.loadGroup != 0) {
            // The table list entry as the structure editor writes it.
            const int16_t former = PseudoCurResFile();
            PseudoUseResFile(file);
            const Handle list = PseudoGet1Resource(structure::kTableListType, 0);
            PseudoUseResFile(former);
            ASSERT_NE(list, Handle(0));
            ASSERT_GE(mac::GetHandleSize(list), TableListEntryOffset(number) + int32_t(sizeof(TableListEntry)));
            uint8_t* entry = mac::HandleData(list) + TableListEntryOffset(number);
            std::memcpy(entry + offsetof(TableListEntry, loadGroup), &table.loadGroup, 2);
            ASSERT_TRUE(PseudoWriteResource(list));
            ASSERT_TRUE(PseudoUpdateResFile(file));
        }
    }
}

// A table of more fields than the structure editor adds (the host
// structure a plug-in made elsewhere expects, up to the 511 a record
// holds) gets the rest written into its definitions as the editor writes a
// new field.
inline void WidenTables(const DatabaseLayout& layout) {
    for (size_t t = 0; t < layout.tables.size(); ++t) {
        const std::vector<FieldLayout>& fields = layout.tables[t].fields;
        if (fields.size() <= size_t(kMaxFieldsPerTable)) continue;
        const int16_t table = int16_t(t + 1);
        const Handle definitions = structure::TableDefinitions(table);
        ASSERT_NE(definitions, 0u);
        const int16_t count = int16_t(fields.size());
        mac::SetHandleSize(definitions, TableDefinitionSize(count));
        ASSERT_EQ(mac::MemError(), 0);
        TableDefinition header{};
        ASSERT_TRUE(structure::ReadDefinitionsHeader(definitions, &header));
        header.fieldCount = count;
        structure::WriteDefinitionsHeader(definitions, header);
        for (int16_t f = kMaxFieldsPerTable + 1; f <= count; ++f) {
            const FieldLayout& layoutField = fields[size_t(f - 1)];
            FieldDefinition field{};
            const std::vector<uint8_t> name = Pascal(layoutField.name);
            std::memcpy(field.name, name.data(), std::min<size_t>(name.size(), sizeof field.name));
            field.type = uint8_t(layoutField.type);
            field.alphaLength = 20;
            field.indexNumber = kNoIndexNumber;
            field.word46 = 0xFFFF;
            field.origin = kFieldCreatedByEngine;
            field.attributes = layoutField.indexed ? kFieldIndexed : uint16_t(0);
            structure::WriteFieldDefinition(definitions, f, field);
        }
        structure::ComputeEmptyRecordLayout(definitions);
        opening::SaveTableDefinitions(table);
    }
}

// The parser finds the layout's tables and fields by name (in the program the
// design environment's names do; here the test knows them).
inline const DatabaseLayout*& NamedLayout() {
    static const DatabaseLayout* layout = nullptr;
    return layout;
}
inline bool SameName(const uint8_t* name, const std::string& text) {
    return name[0] == text.size() &&
           strncasecmp(reinterpret_cast<const char*>(name + 1), text.data(), text.size()) == 0;
}
inline void InstallNames(const DatabaseLayout& layout) {
    NamedLayout() = &layout;
    ParserLookupHooks names = GetParserLookupHooks();
    names.findTable = [](const uint8_t* name, bool) {
        const std::vector<TableLayout>& tables = NamedLayout()->tables;
        for (size_t t = 0; t < tables.size(); ++t)
            if (SameName(name, tables[t].name)) return int16_t(t + 1);
        return int16_t(0);
    };
    names.findField = [](int16_t table, const uint8_t* name, bool, bool* subTable) {
        *subTable = false;
        const std::vector<TableLayout>& tables = NamedLayout()->tables;
        if (table < 1 || size_t(table) > tables.size()) return int16_t(0);
        const std::vector<FieldLayout>& fields = tables[size_t(table - 1)].fields;
        for (size_t f = 0; f < fields.size(); ++f)
            if (SameName(name, fields[f].name)) return int16_t(f + 1);
        return int16_t(0);
    };
    names.findPluginCommand = [](const uint8_t* name, uint8_t* payload) {
        for (const std::string& command : NamedLayout()->pluginCommands)
            if (SameName(name, command)) {
                std::memcpy(payload, name, size_t(name[0]) + 1);
                return true;
            }
        return false;
    };
    names.tableCount = [] { return int16_t(NamedLayout()->tables.size()); };
    names.fieldCount = [](int16_t table) {
        const std::vector<TableLayout>& tables = NamedLayout()->tables;
        return table >= 1 && size_t(table) <= tables.size() ? int16_t(tables[size_t(table - 1)].fields.size())
                                                            : int16_t(0);
    };
    SetParserLookupHooks(names);
}

// A method's lines parsed against the open structure and stored under id.
inline void StoreMethod(int16_t id, const std::string& text) {
    std::vector<method_runner::CodeHandle> codes;
    for (const std::string& line : method_runner::SplitLines(text)) codes.push_back(method_runner::ParseLine(line));
    const std::vector<Handle> handles(codes.begin(), codes.end());
    const std::vector<uint8_t> bytes = design::MethodResourceFromLines(handles);
    for (const method_runner::CodeHandle c : codes) mac::DisposeHandle(c);
    ASSERT_EQ(openfolders::WriteSetting(design::kMethodResourceType, id, bytes), 0);
}

// Each table's trigger stored as its table method, and asked for on saves
// of new records or on loads.
inline void StoreTriggers(const DatabaseLayout& layout) {
    for (size_t t = 0; t < layout.tables.size(); ++t) {
        const TableLayout& layoutOf = layout.tables[t];
        ASSERT_TRUE(layoutOf.saveNewTrigger.empty() || layoutOf.loadTrigger.empty());
        if (layoutOf.saveNewTrigger.empty() && layoutOf.loadTrigger.empty()) continue;
        const int16_t table = int16_t(t + 1);
        const int16_t id = int16_t(kStartupMethodId + table);
        StoreMethod(id, layoutOf.saveNewTrigger.empty() ? layoutOf.loadTrigger : layoutOf.saveNewTrigger);
        const Handle definitions = structure::TableDefinitions(table);
        TableDefinition header{};
        ASSERT_TRUE(structure::ReadDefinitionsHeader(definitions, &header));
        header.reserved2 = id;
        header.triggerOnSaveNew = layoutOf.saveNewTrigger.empty() ? 0 : 1;
        header.triggerOnLoad = layoutOf.loadTrigger.empty() ? 0 : 1;
        structure::WriteDefinitionsHeader(definitions, header);
        opening::SaveTableDefinitions(table);
    }
}

// Each table's forms in its form list ('TFQ7'), each with a layout
// ('FOQ7': its own bytes, or a mark and one page) when it has one.
inline constexpr int16_t kFirstFormId = 20001;
inline void StoreForms(const DatabaseLayout& layout) {
    int16_t nextId = kFirstFormId;
    for (size_t t = 0; t < layout.tables.size(); ++t) {
        const std::vector<FormLayout>& forms = layout.tables[t].forms;
        if (forms.empty()) continue;
        TableDefinition header{};
        ASSERT_TRUE(structure::ReadDefinitionsHeader(structure::TableDefinitions(int16_t(t + 1)), &header));
        std::vector<uint8_t> list(6 + 270 * forms.size(), 0);
        const int16_t count = int16_t(forms.size());
        std::memcpy(list.data(), &count, 2);
        for (size_t f = 0; f < forms.size(); ++f) {
            uint8_t* entry = list.data() + 6 + 270 * f;
            entry[0] = uint8_t(std::min<size_t>(forms[f].name.size(), 31));
            std::memcpy(entry + 1, forms[f].name.data(), entry[0]);
            const int16_t id = nextId++;
            std::memcpy(entry + 32, &id, 2);
            std::memcpy(entry + 34, &forms[f].accessGroup, 2);
            if (forms[f].withLayout) {
                const std::vector<uint8_t> bytes =
                    forms[f].layout.empty() ? std::vector<uint8_t>{13, 0, 1, 0} : forms[f].layout;
                ASSERT_EQ(openfolders::WriteSetting(mac::FourCharCode("FOQ7"), id, bytes), 0);
            }
        }
        ASSERT_EQ(openfolders::WriteSetting(structure::kTableInfoType, header.tableInfoId, list), 0);
    }
}

// The start-up method stored and named in the table of database methods.
inline void StoreStartupMethod(const std::string& text) {
    StoreMethod(kStartupMethodId, text);
    std::vector<uint8_t> methods;
    ASSERT_TRUE(openfolders::ReadSetting(mac::FourCharCode("DBPR"), 0, &methods));
    ASSERT_GE(methods.size(), 20u);
    std::memcpy(methods.data() + 2 * (kServerStartupKind - 1), &kStartupMethodId, 2);
    ASSERT_EQ(openfolders::WriteSetting(mac::FourCharCode("DBPR"), 0, methods), 0);
}

// The project methods' list ('TPQ7' 0: 44-byte entries, the name, the
// code's id, the attribute byte and the access group) and their code.
inline constexpr int16_t kFirstProjectMethodId = 31001;
inline void StoreProjectMethods(const DatabaseLayout& layout) {
    if (layout.projectMethods.empty()) return;
    std::vector<uint8_t> list(layout.projectMethods.size() * 44, 0);
    for (size_t i = 0; i < layout.projectMethods.size(); ++i) {
        const DatabaseLayout::ProjectMethod& m = layout.projectMethods[i];
        const int16_t id = int16_t(kFirstProjectMethodId + int16_t(i));
        uint8_t* entry = list.data() + i * 44;
        entry[0] = uint8_t(std::min<size_t>(m.name.size(), 31));
        std::memcpy(entry + 1, m.name.data(), entry[0]);
        std::memcpy(entry + 32, &id, 2);
        entry[34] = m.attributes;
        std::memcpy(entry + 36, &m.accessGroup, 2);
        if (!m.comment.empty()) {
            // A plain comment record: kind 1 at byte 2, the count at 4, the characters.
            std::vector<uint8_t> comment(8 + m.comment.size(), 0);
            const uint16_t kind = 1;
            const uint32_t count = uint32_t(m.comment.size());
            std::memcpy(comment.data() + 2, &kind, 2);
            std::memcpy(comment.data() + 4, &count, 4);
            std::memcpy(comment.data() + 8, m.comment.data(), m.comment.size());
            ASSERT_EQ(openfolders::WriteSetting(mac::FourCharCode("CCHE"), id, comment), 0);
        }
    }
    ASSERT_EQ(openfolders::WriteSetting(mac::FourCharCode("TPQ7"), 0, list), 0);
    // Every name is known before any text is parsed, so a method that calls
    // another without parentheses calls it, whatever their order.
    ASSERT_EQ(opening::LoadProjectMethodNames(), 0);
    for (size_t i = 0; i < layout.projectMethods.size(); ++i)
        StoreMethod(int16_t(kFirstProjectMethodId + int16_t(i)), layout.projectMethods[i].text);
    // The methods offered as web services get their prototypes from their
    // code, as the design environment stores them when it saves a method.
    const bool published = std::any_of(layout.projectMethods.begin(), layout.projectMethods.end(),
                                       [](const DatabaseLayout::ProjectMethod& m) { return (m.attributes & 0x02) != 0; });
    if (published) {
        ASSERT_EQ(opening::LoadProjectMethodNames(), 0);
        shell::RebuildPublishedPrototypes();
    }
}

// Each database method stored and named in the table of database methods.
inline void StoreDatabaseMethods(const DatabaseLayout& layout) {
    for (const DatabaseLayout::DatabaseMethod& m : layout.databaseMethods) {
        const int16_t id = int16_t(kStartupMethodId + 100 + m.kind);
        StoreMethod(id, m.text);
        std::vector<uint8_t> methods;
        ASSERT_TRUE(openfolders::ReadSetting(mac::FourCharCode("DBPR"), 0, &methods));
        ASSERT_GE(methods.size(), size_t(2 * m.kind));
        std::memcpy(methods.data() + 2 * (m.kind - 1), &id, 2);
        ASSERT_EQ(openfolders::WriteSetting(mac::FourCharCode("DBPR"), 0, methods), 0);
    }
}

inline void WriteSettings(const DatabaseLayout& layout) {
    for (const DatabaseLayout::SettingLong& setting : layout.settingLongs) {
        const mac::ResType type = mac::FourCharCode(setting.type);
        const int16_t written = setting.width == 1   ? WriteResourceByte(type, setting.id, uint8_t(setting.value))
                                : setting.width == 2 ? WriteResourceWord(type, setting.id, int16_t(setting.value))
                                                     : WriteResourceLong(type, setting.id, setting.value);
        ASSERT_EQ(written, 0);
    }
    for (const DatabaseLayout::SettingBytes& setting : layout.settingBytes)
        ASSERT_EQ(openfolders::WriteSetting(mac::FourCharCode(setting.type), setting.id,
                                            std::vector<uint8_t>(setting.bytes.begin(), setting.bytes.end())),
                  0);
    if (layout.fixedCacheBytes != 0) {
        ASSERT_EQ(WriteResourceLong(mac::FourCharCode("mem!"), kMemAdaptiveId, 0), 0);
        ASSERT_EQ(WriteResourceLong(mac::FourCharCode("mem!"), kMemFixedSizeId, layout.fixedCacheBytes), 0);
    }
    if (layout.flushTicks != 0) {
        std::vector<uint8_t> list;
        ASSERT_TRUE(openfolders::ReadSetting(structure::kTableListType, 0, &list));
        ASSERT_GE(list.size(), sizeof(structure::StructurePropertiesHeader));
        std::memcpy(list.data() + offsetof(structure::StructurePropertiesHeader, autoSavePeriod), &layout.flushTicks, 4);
        ASSERT_EQ(openfolders::WriteSetting(structure::kTableListType, 0, list), 0);
    }
}

}  // namespace database_detail

// Makes the structure (and its data file) at path.
inline void MakeDatabase(const std::string& path, const DatabaseLayout& layout) {
    ASSERT_TRUE(StartSystem());
    {
        ProcessHarness harness;
        ASSERT_EQ(openfolders::CreateNewDatabase({}, true, path, 0), 0);
        database_detail::AddTables(layout);
        opening::CloseOpenedDatabase();
        ASSERT_EQ(opening::OpenDatabase(path), 0);
        database_detail::WidenTables(layout);
        database_detail::InstallNames(layout);
        database_detail::StoreTriggers(layout);
        database_detail::StoreForms(layout);
        if (!layout.startupMethod.empty()) database_detail::StoreStartupMethod(layout.startupMethod);
        database_detail::StoreProjectMethods(layout);
        database_detail::StoreDatabaseMethods(layout);
        database_detail::WriteSettings(layout);
        opening::CloseOpenedDatabase();
    }
    ResetSystem();
}

}  // namespace program_test
