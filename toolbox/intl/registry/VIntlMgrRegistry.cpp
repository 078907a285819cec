// The registry of language managers: one manager per language made on first
// request, the start-up and current managers, the converters shared by all
// managers, the global default manager, the engine requests that lend a
// converter's tables, and the font character set of each language.
#include <cstdlib>
#include <cstring>

#include "platform/toolbox/ObjectRegistry.h"
#include "toolbox/intl/ToolboxRequests.h"
#include "toolbox/intl/VIntlCodecs.h"
#include "toolbox/intl/VIntlMgr.h"
#include "toolbox/intl/registry/VIntlRegistry.h"
#include "toolbox/intl/registry/VKeyboards.h"
#include "toolbox/strings/VUniString.h"
#include "toolbox/values/LangArrays.h"

namespace {

// Holds the single global registry and answers questions about languages through it.
// CreateIntlRegistry makes the registry, whose constructor sets this pointer, then sets the
// default manager and registers the request answers. Managers and converters are
// reference-counted: the registry keeps one reference to each that it stores and hands out another
// with GetManager and GetConverter, which the receiver must release. The request answers and most
// free functions test this pointer first, so they fail mildly before creation and after
// DisposeIntlRegistry.
VIntlManagerRoot* gRegistry = nullptr;

// Answers from the default manager, not the current one. On false the context is left as it was.
bool ProvideByteSetContext(VIntlByteSetContext* context) {
    VIntlMgr* defaultMgr = GetDefaultIntlMgr();
    if (!defaultMgr || !context) return false;
    context->language = defaultMgr->GetLanguage();
    context->converter = defaultMgr->GetConverter();
    return true;
}

// 607: copies the keyboard record to the address whose registry id is in
// the handle field; error 1 when there is no registry or no such address.
void AnswerKeyboardRecord(int16_t, ToolboxRequestFields& fields) {
    VKeyboardManager* keyboards = gRegistry ? gRegistry->GetKeyboards() : nullptr;
    fields.error = keyboards && EngineCall607(*keyboards, fields.handle) ? 0 : 1;
}

// 595: lends the tables of a converter; the converter keeps the reference
// taken here until 596 gives it back.
void AnswerLendConverterTables(int16_t, ToolboxRequestFields& fields) {
    auto* record = mac::PointerFromId<uint8_t>(fields.handle);
    // The address is tested before GetConverter is called, so a request with a bad address takes
    // no reference that nobody would give back.
    VIntlConverterData* converter = gRegistry && record ? gRegistry->GetConverter(fields.param1) : nullptr;
    if (!converter) {
        fields.error = 1;
        return;
    }
    std::memset(record, 0, kConverterTablesRecordSize);
    record[0] = converter->HasFileTables() ? 1 : 0;
    for (int i = 0; i < 4; ++i) {
        const uint32_t id = gRegistry->TableId(fields.param1, i);
        // The ids lie at bytes 2, 6, 10 and 14 and end at 18, the size of the record. They are
        // copied bytewise because these places are not multiples of four.
        std::memcpy(record + 2 + 4 * i, &id, 4);
    }
    fields.error = 0;
}

void AnswerReleaseConverterTables(int16_t, ToolboxRequestFields& fields) {
    // Error 1 also answers a release without a matching loan, because ReleaseLentConverter refuses
    // to give up the registry's own reference.
    fields.error = gRegistry && gRegistry->ReleaseLentConverter(fields.param1) ? 0 : 1;
}

}  // namespace

// ---------------------------------------------------------------------------
// The registry object

VIntlManagerRoot::VIntlManagerRoot(int32_t language) {
    // Both pointers are set before the start-up manager is set up, so code reached from SetUp
    // already finds this registry.
    gRegistry = this;
    SetIntlManagerSource(this);
    // This system has no script manager; no script of it is double-byte.
    fDoubleByteSystem = false;
    fStartUp = new VIntlMgr;
    if (!fStartUp) return;
    // 1033 is 0x0409, US English, used when the wanted language has no table.
    if (fStartUp->SetUp(language) == kErrIntlTableMissing) fStartUp->SetUp(1033);
    // The manager now has two references, one for fStartUp and one for the list. If the list
    // cannot take it, the second is given back.
    fStartUp->Retain();
    // Key 0 stands for the start-up language, so GetManager(0) finds this manager whatever its
    // real language is.
    if (!Insert(0, fStartUp)) fStartUp->Release();
    // The manager is asked for its language because SetUp may have fallen back to 1033.
    fKeyboards = new VKeyboardManager(fStartUp->GetLanguage());
}

VIntlManagerRoot::~VIntlManagerRoot() {
    delete fKeyboards;
    fKeyboards = nullptr;
    for (int32_t id = 0; id < kIntlConverterCount; ++id) {
        // The ids stand for tables inside the converter, so they are withdrawn before the
        // converter is released.
        for (uint32_t& tableId : fTableIds[id]) {
            if (tableId) mac::UnregisterPointer(tableId);
            tableId = 0;
        }
        if (fConverters[id]) fConverters[id]->Release();
        fConverters[id] = nullptr;
    }
    // These references are separate from the ones the list holds, which are released below.
    if (fCurrent) fCurrent->Release();
    if (fStartUp) fStartUp->Release();
    fCurrent = fStartUp = nullptr;
    for (int32_t i = 0; i < fManagerCount; ++i) fManagers[i].manager->Release();
    std::free(fManagers);
    fManagers = nullptr;
    fManagerCount = fManagerCapacity = 0;
    // Only the registry that is still the global one clears the global pointers.
    if (gRegistry == this) {
        gRegistry = nullptr;
        SetIntlManagerSource(nullptr);
    }
}

// Takes over the caller's reference on success; on false the caller still has it. It does not look
// for duplicates, so callers must first know that the language is absent, as GetManager does by
// searching.
bool VIntlManagerRoot::Insert(int32_t language, VIntlMgr* manager) {
    if (fManagerCount == fManagerCapacity) {
        const int32_t capacity = fManagerCapacity ? fManagerCapacity * 2 : 8;
        // The result goes into a separate variable because a failed realloc leaves the old block
        // valid, and fManagers must go on pointing to it. The capacity runs 8, 16, 32 and so on.
        auto* grown = static_cast<Entry*>(std::realloc(fManagers, size_t(capacity) * sizeof(Entry)));
        if (!grown) return false;
        fManagers = grown;
        fManagerCapacity = capacity;
    }
    // Finds the first entry that is not smaller and shifts the rest up by one. With keys 0, 1033
    // and 1041, inserting 1036 gives at = 2 and moves one entry.
    int32_t at = 0;
    while (at < fManagerCount && fManagers[at].language < language) ++at;
    std::memmove(fManagers + at + 1, fManagers + at, size_t(fManagerCount - at) * sizeof(Entry));
    fManagers[at] = {language, manager};
    ++fManagerCount;
    return true;
}

VIntlMgr* VIntlManagerRoot::NewManager(int32_t language, int32_t fallback) {
    auto* m = new VIntlMgr;
    if (!m) return nullptr;
    // The fallback is tried only when the language's own table is missing. Other results of SetUp
    // do not stop the manager from being used.
    if (m->SetUp(language) == kErrIntlTableMissing && m->SetUp(fallback) == kErrIntlTableMissing) {
        m->Release();
        return nullptr;
    }
    return m;
}

VIntlMgr* VIntlManagerRoot::GetManager(int32_t language) {
    // All negative values are treated as 0, the key of the start-up manager.
    if (language < 0) language = 0;
    for (int32_t i = 0; i < fManagerCount; ++i) {
        if (fManagers[i].language == language) {
            fManagers[i].manager->Retain();
            return fManagers[i].manager;
        }
    }
    // A manager that fell back is still filed under the language asked for, so the next request
    // finds it without trying the missing table again.
    VIntlMgr* m = NewManager(language, fStartUp ? fStartUp->GetLanguage() : 1033);
    if (!m) return nullptr;
    if (!Insert(language, m)) {
        // Served, though not kept: the caller's reference is the only one.
        return m;
    }
    // The list has the reference the manager was made with; this second one is the caller's.
    m->Retain();
    return m;
}

VIntlConverterData* VIntlManagerRoot::GetConverter(int32_t id) {
    if (id < 0 || id >= kIntlConverterCount) return nullptr;
    // The reference from construction stays with the registry until its destructor, so a converter
    // is made once and shared by later calls.
    if (!fConverters[id]) fConverters[id] = new VIntlConverterData(uint32_t(id));
    if (!fConverters[id]) return nullptr;
    fConverters[id]->Retain();
    return fConverters[id];
}

// Does not make a converter: the id is 0 until GetConverter has run for it, which is why request
// 595 calls that first. An id is registered once and kept, so repeated loans give the same ids and
// the destructor knows what to unregister.
uint32_t VIntlManagerRoot::TableId(int32_t converterId, int which) {
    if (converterId < 0 || converterId >= kIntlConverterCount || which < 0 || which > 3) return 0;
    VIntlConverterData* c = fConverters[converterId];
    if (!c) return 0;
    uint32_t& id = fTableIds[converterId][which];
    if (!id) {
        // The two Windows tables stand in the opposite order to the table file, where
        // Windows-to-Unicode comes first.
        const void* table = which == 0   ? c->GetMacToUniTable()
                            : which == 1 ? c->GetUniToMacTable()
                            : which == 2 ? c->GetUniToWinTable()
                                         : c->GetWinToUniTable();
        id = mac::RegisterPointer(table);
    }
    return id;
}

bool VIntlManagerRoot::ReleaseLentConverter(int32_t converterId) {
    if (converterId < 0 || converterId >= kIntlConverterCount) return false;
    VIntlConverterData* c = fConverters[converterId];
    // With one loan out the count is 2: the first release brings it to 1 and a second is refused.
    if (!c || c->GetRefCount() <= 1) return false;
    c->Release();
    return true;
}

bool VIntlManagerRoot::SetCurrentLanguage(int32_t language, int32_t keyboardOption) {
    // The new manager is retained before the old one is released, so choosing the same language
    // again cannot free it. The reference passes to fCurrent without another Retain. If no manager
    // is found, the current one stays.
    VIntlMgr* m = GetManager(language);
    if (!m) return false;
    if (fCurrent) fCurrent->Release();
    fCurrent = m;
    return fKeyboards ? fKeyboards->ActivateKeyboardForLanguage(language, keyboardOption) : true;
}

// ---------------------------------------------------------------------------
// The global registry

VIntlMgr* CreateIntlRegistry(int32_t language) {
    // A second call keeps the existing registry and ignores the language it is given.
    if (!gRegistry) {
        new VIntlManagerRoot(language);  // becomes the global registry
        if (!gRegistry) return nullptr;
    }
    // The default manager holds the reference taken here; DisposeIntlRegistry releases it.
    if (!GetDefaultIntlMgr()) SetDefaultIntlMgr(gRegistry->GetManager(0));
    SetIntlByteSetContextProvider(ProvideByteSetContext);
    RegisterToolboxRequest(kRequestLendConverterTables, AnswerLendConverterTables);
    RegisterToolboxRequest(kRequestReleaseConverterTables, AnswerReleaseConverterTables);
    RegisterToolboxRequest(kRequestKeyboardRecord, AnswerKeyboardRecord);
    return GetDefaultIntlMgr();
}

void DisposeIntlRegistry() {
    // The provider is taken away first, so nothing can ask it for a context while the managers are
    // going. The request answers stay registered and give error 1 while there is no registry.
    SetIntlByteSetContextProvider(nullptr);
    if (VIntlMgr* defaultMgr = GetDefaultIntlMgr()) defaultMgr->Release();
    SetDefaultIntlMgr(nullptr);
    delete gRegistry;
    gRegistry = nullptr;
}

VIntlManagerRoot* GetIntlRegistry() { return gRegistry; }

VIntlMgr* GetCurrentIntlMgr() {
    VIntlMgr* m = gRegistry ? gRegistry->GetCurrentManager() : nullptr;
    if (m) m->Retain();
    return m;
}

void InitIntlKeyboards() {
    if (!gRegistry) return;
    // Settings are loaded before the switch to language 0, which makes the start-up manager
    // current and asks for the start-up language's keyboard layout.
    if (VKeyboardManager* keyboards = gRegistry->GetKeyboards()) keyboards->LoadKeyboardSettings();
    gRegistry->SetCurrentLanguage(0, 0);
}

namespace {

// Asks one question of a language's manager and releases it afterwards, so the question must not
// keep the reference. False can also mean that there was no manager.
template <typename Question>
bool AskManager(int32_t language, Question question) {
    VIntlMgr* m = GetIntlMgrForLanguage(language);
    if (!m) return false;
    const bool answer = question(*m);
    m->Release();
    return answer;
}

}  // namespace

bool IsDoubleByteLanguage(int32_t language) {
    // Judged by the kind of the language's converter, not by the registry's fDoubleByteSystem
    // flag.
    return AskManager(language, [](VIntlMgr& m) { return m.GetConverterKind() == 2; });
}

bool IsComplexScriptLanguage(int32_t language) {
    return AskManager(language, [](VIntlMgr& m) { return m.IsComplexScript(); });
}

bool IsRightToLeftLanguage(int32_t language) {
    return AskManager(language, [](VIntlMgr& m) { return m.IsRightToLeft(); });
}

// Expects the primary language alone, not a whole LANGID: 9 gives 0, but 1033 matches no case and
// gives 1.
int16_t GetCharsetForLanguage(int16_t primaryLanguage) {
    if (primaryLanguage <= 0) {
        const VIntlMgr* startUp = gRegistry ? gRegistry->GetStartUpManager() : nullptr;
        // The mask drops the dialect part: 1033 is 0x0409, which leaves 9.
        primaryLanguage = int16_t((startUp ? startUp->GetLanguage() : 1033) & 0xFF);
    }
    switch (primaryLanguage) {
        case 3:
        case 6:
        case 7:
        case 9:
        case 10:
        case 11:
        case 12:
        case 15:
        case 16:
        case 19:
        case 20:
        case 22:
        case 28:
        case 29:
        case 33:
        case 43:
        case 45:
        case 47:
        case 54:
        case 56:
        case 57:
        case 62:
        case 65:
        case 69:
        case 70:
        case 71:
        case 72:
        case 73:
        case 74:
        case 75:
        case 76:
        case 77:
        case 78:
        case 79:
        case 86:
        case 87:
        case 88:
        case 89:
        case 90:
        case 96:
        case 97:
        case 101: return 0;
        case 17: return 128;
        case 18: return 129;
        case 4: return 136;
        case 8: return 161;
        case 31:
        case 42: return 163;
        case 13: return 177;
        case 1:
        case 32:
        case 41: return 178;
        case 2:
        case 25:
        case 34:
        case 35:
        case 44:
        case 55:
        case 63:
        case 64:
        case 68:
        case 80: return 204;
        case 30: return 222;
        case 5:
        case 14:
        case 21:
        case 24:
        case 26:
        case 27:
        case 36:
        case 37:
        case 38:
        case 39:
        case 67: return 238;
        default: return 1;  // the rest of 1-101 and anything outside
    }
}

void ListLanguages(void (*add)(void* context, int32_t language, const uint8_t* name), void* context) {
    if (!add) return;
    Handle h = NewBuiltInIntlResource(kResTypeLanguageNames, 128);
    if (!h) return;
    // The names passed to the callback point into this block, so it stays locked during the loop.
    // It is disposed of at the end, so a callback must copy any name it wants to keep.
    mac::HLock(h);
    const int32_t size = mac::GetHandleSize(h);
    const auto* p = static_cast<const uint8_t*>(mac::HandleData(h));
    int16_t count = 0;
    // A block too short for the count leaves it 0, and nothing is listed.
    if (size >= 2) std::memcpy(&count, p, 2);
    int32_t at = 2;
    for (int16_t i = 0; i < count; ++i) {
        // Each entry: a LANGID, then a Pascal-string name; stop at a cut one.
        if (size - at < 5 || size - at - 5 < p[at + 4]) break;
        int32_t language;
        std::memcpy(&language, p + at, 4);
        add(context, language, p + at + 4);
        // An entry is four bytes of LANGID, a length byte and the characters: a name of six
        // characters takes 11 bytes. Entries can therefore start at odd places, hence the memcpy
        // above.
        at += 5 + p[at + 4];
    }
    mac::HUnlock(h);
    mac::DisposeHandle(h);
}

void ListLanguages(LangLongArray* languages, LangTextArray* names) {
    // The lambda below captures nothing, so that it can become a plain function pointer; both
    // arrays reach it through the context.
    struct Target {
        LangLongArray* languages;
        LangTextArray* names;
    } target{languages, names};
    ListLanguages(
        [](void* context, int32_t language, const uint8_t* name) {
            auto* t = static_cast<Target*>(context);
            if (t->languages) t->languages->AppendLong(language, true);
            if (t->names) {
                auto* text = new VStr<255>;
                text->FromPString(name);
                t->names->AppendText(text, true);
            }
        },
        &target);
}
