// Resolving ":list,index" labels against the database's string lists.
#include "design/environment/ResourceStringRefs.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/core/NumberText.h"
#include "language/parser/LexerTables.h"
#include "language/values/LangValueOps.h"
#include "language/values/StringReferences.h"
#include "language/values/VQ7Variables.h"
#include "platform/toolbox/Resources.h"
#include "toolbox/strings/CSharedString.h"

namespace {

ResourceStringRefHooks gResourceStringRefHooks;

constexpr uint8_t kVariableMark = 0xD7;

// A part of text (characters first..last, 1-based) as a Pascal string.
void PartOf(const uint8_t* text, int32_t first, int32_t last, uint8_t* out) {
    const int32_t n = std::max<int32_t>(0, last - first + 1);
    out[0] = uint8_t(n);
    if (n > 0) std::memcpy(out + 1, text + first, size_t(n));
}

bool StartsWith(const uint8_t* text, const uint8_t* prefix) {
    return prefix[0] != 0 && text[0] >= prefix[0] && std::memcmp(text + 1, prefix + 1, prefix[0]) == 0;
}

// The interprocess variable's value as a 16-bit number.
int16_t VariableNumber(const uint8_t* name) {
    lang::LangValue value = lang::UndefinedValue();
    // A read hands out the variable's own storage: nothing here frees it.
    lang::GetVariable(lang::kScopeInterprocess, name, &value, 0);
    switch (value.Kind()) {
        case lang::kKindReal: {
            const double r = std::nearbyint(value.Real(lang::kOffPayload));
            return std::isfinite(r) ? int16_t(int64_t(std::clamp(r, -9.2e18, 9.2e18))) : 0;
        }
        case lang::kKindInteger: return value.I16(lang::kOffPayload);
        case lang::kKindLongint: return int16_t(value.I32(lang::kOffPayload));
        case lang::kKindInt64: return int16_t(value.I32(lang::kOffPayload));
        default: return 0;
    }
}

}  // namespace

void SetResourceStringRefHooks(const ResourceStringRefHooks& hooks) { gResourceStringRefHooks = hooks; }
const ResourceStringRefHooks& GetResourceStringRefHooks() { return gResourceStringRefHooks; }

int16_t EvaluateStringRefPart(const uint8_t* part) {
    int32_t prefix = 0;
    uint8_t mark[256];
    const CSharedString interprocess(lex::OperatorItem(lex::kInterprocessMarkItem).c_str());
    interprocess.ToMacPString(mark, 256);
    static constexpr uint8_t kAngleMarks[] = {2, '<', '>'};
    if (part[0] >= 1 && part[1] == kVariableMark)
        prefix = 1;
    else if (part[0] > 2 && StartsWith(part, kAngleMarks))
        prefix = 2;
    else if (StartsWith(part, mark))
        prefix = mark[0];
    if (prefix == 0) return int16_t(PStringToLong(part));
    uint8_t name[256];
    PartOf(part, 1 + prefix, part[0], name);
    return VariableNumber(name);
}

void ResolveResourceStringRef(uint8_t* text) {
    int32_t comma = 0;
    for (int32_t i = 1; i <= text[0] && comma == 0; ++i)
        if (text[i] == ',') comma = i;
    if (comma < 2) return;
    uint8_t idPart[256], indexPart[256];
    PartOf(text, 2, comma - 1, idPart);
    PartOf(text, comma + 1, text[0], indexPart);
    const int16_t id = EvaluateStringRefPart(idPart);
    const int16_t index = EvaluateStringRefPart(indexPart);
    if (id == 0 || index == 0) return;
    const int16_t remembered = mac::CurResFile();
    const int16_t database =
        gResourceStringRefHooks.databaseResourceFile ? gResourceStringRefHooks.databaseResourceFile() : 0;
    if (database != 0) mac::UseResFile(database);
    mac::GetListString(text, id, index);
    mac::UseResFile(remembered);
}

void StartDesign() { lang::SetStringReferenceResolver(&ResolveResourceStringRef); }

void ResetDesign() {
    lang::SetStringReferenceResolver(nullptr);
    gResourceStringRefHooks = ResourceStringRefHooks();
}
