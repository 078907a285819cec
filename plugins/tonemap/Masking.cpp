// Masking levels and their text (see Masking.h).
#include "plugins/tonemap/Masking.h"

#include <cstdlib>
#include <cstring>

#include "plugins/support/PluginApi.h"
#include "plugins/support/Utilities.h"
#include "plugins/tonemap/Package.h"
#include "plugins/tonemap/RecordFields.h"

namespace tonemap {

namespace masking {

constexpr int16_t kPureToneKeys = 468;

// The entries as the blob holds them: keys, then levels.
std::vector<uint8_t> BlobOf(const MaskEntries& e) {
    uint8_t* blob = nullptr;
    int32_t size = 0;
    PlaceShortArrays_InBlob(&blob, &size, int32_t(e.keys.size()), e.keys.data(), e.levels.data());
    std::vector<uint8_t> bytes(blob, blob + (blob ? size : 0));
    std::free(blob);
    return bytes;
}

void Sort(MaskEntries& e) {
    if (e.keys.size() > 1) SortTheArrays_2(1, '>', int32_t(e.keys.size()), e.keys.data(), e.levels.data());
}

void Write(const MaskEntries& e, int16_t table, int16_t blobField) {
    const std::vector<uint8_t> blob = BlobOf(e);
    PA_SetBlobField(table, blobField, blob.data(), int32_t(blob.size()));
}

// The text is written when there is one, or when the stored one is not
// already empty.
void RefreshText(int16_t table, int16_t blobField, int16_t textTable, int16_t textField) {
    if (textTable == 0 || textField == 0) return;
    const std::string text = CreateMaskingTextInfo(table, blobField);
    const int32_t stored = PA_GetTextField(textTable, textField, nullptr);
    if (!text.empty() || stored != 0) WriteText(textTable, textField, text);
}

bool InRange(int32_t key, int32_t first, int32_t count) { return first > 0 && key >= first && key < first + count; }

enum Section { eNone, ePureTone, eWordRecognition, eSRT, eSAT };

// The section of an entry, later tests winning.
Section SectionOf(int16_t table, int16_t key) {
    Section s = eNone;
    const bool speech = table == SpeechTable() && table != 0;
    if (table == AudiogramTable() && table != 0 && InRange(key, Package().gFirstPureTone_FldNum, kPureToneKeys))
        s = ePureTone;
    if (speech && (InRange(key, Field(kWR1_FldNum), 32) || InRange(key, Field(kWR5_FldNum), 32))) s = eWordRecognition;
    if (speech && InRange(key, Field(kFirstSRT_FldNum), 18)) s = eSRT;
    if (speech && InRange(key, Field(kFirstSAT_FldNum), 8)) s = eSAT;
    return s;
}

const char* HeaderOf(Section s) {
    switch (s) {
        case ePureTone: return "[Pure Tone Masking Values]: ";
        case eWordRecognition: return "[Word Recognition Masking Values]: ";
        case eSRT: return "[SRT Masking Values]: ";
        case eSAT: return "[SAT Masking Values]: ";
        default: return nullptr;
    }
}

}  // namespace masking

bool ReadMaskEntries(int16_t table, int16_t blobField, MaskEntries* entries) {
    entries->keys.clear();
    entries->levels.clear();
    if (table == 0 || blobField == 0) return false;
    const int32_t size = PA_GetBlobField(table, blobField, nullptr);
    if (PA_GetLastError() != 0 || size < 0) return false;
    std::vector<uint8_t> blob(static_cast<size_t>(size));
    if (size > 0 && (PA_GetBlobField(table, blobField, blob.data()) != size || PA_GetLastError() != 0)) return false;
    int16_t* keys = nullptr;
    int16_t* levels = nullptr;
    const int32_t count = ExtractShortLevelArrays_FromBlob(blob.data(), size, 0, &keys, &levels);
    if (count > 0 && keys && levels) {
        entries->keys.assign(keys, keys + count);
        entries->levels.assign(levels, levels + count);
    }
    std::free(keys);
    std::free(levels);
    return true;
}

int16_t GetInfoBlobFieldLevel(int16_t key, int16_t table, int16_t blobField) {
    MaskEntries e;
    if (!ReadMaskEntries(table, blobField, &e) || e.keys.empty()) return kEmptyLevel;
    const int32_t at = FindInArray_2(e.keys.data(), int32_t(e.keys.size()), 0, key);
    return at >= 0 ? e.levels[size_t(at)] : kEmptyLevel;
}

void SetInfoBlobFieldLevel(int16_t key, int16_t level, int16_t table, int16_t blobField, int16_t textTable,
                           int16_t textField) {
    MaskEntries e;
    if (!ReadMaskEntries(table, blobField, &e)) return;
    const int32_t at = e.keys.empty() ? -1 : FindInArray_2(e.keys.data(), int32_t(e.keys.size()), 0, key);
    if (level == kEmptyLevel) {
        if (at >= 0) {
            e.keys[size_t(at)] = e.keys.back();
            e.levels[size_t(at)] = e.levels.back();
            e.keys.pop_back();
            e.levels.pop_back();
        }
    } else if (at >= 0) {
        e.levels[size_t(at)] = level;
    } else {
        e.keys.push_back(key);
        e.levels.push_back(level);
    }
    masking::Sort(e);
    masking::Write(e, table, blobField);
    masking::RefreshText(table, blobField, textTable, textField);
}

void EraseInfoBlobFieldLevel(int16_t low, int16_t high, int16_t table, int16_t blobField, int16_t textTable,
                             int16_t textField) {
    MaskEntries e;
    if (!ReadMaskEntries(table, blobField, &e) || e.keys.empty()) return;
    const size_t before = e.keys.size();
    for (size_t i = e.keys.size(); i-- > 0;) {
        if (e.keys[i] < low || e.keys[i] > high) continue;
        e.keys[i] = e.keys.back();
        e.levels[i] = e.levels.back();
        e.keys.pop_back();
        e.levels.pop_back();
    }
    if (e.keys.size() == before) return;
    masking::Sort(e);
    masking::Write(e, table, blobField);
    masking::RefreshText(table, blobField, textTable, textField);
}

std::string CreateMaskingTextInfo(int16_t table, int16_t blobField) {
    using namespace masking;
    MaskEntries e;
    if (!ReadMaskEntries(table, blobField, &e) || e.keys.empty()) return {};
    const int16_t fields = PA_CountFields(table);
    if (PA_GetLastError() != 0) return {};
    Sort(e);
    std::string text;
    Section open = eNone;
    for (size_t i = 0; i < e.keys.size(); ++i) {
        const int16_t key = e.keys[i], level = e.levels[i];
        if (!dBValue_IsInNormalRange(level) || key < 1 || key > fields) continue;
        char name[256] = {};
        PA_GetFieldName(table, key, name);
        if (PA_GetLastError() != 0 || name[0] == '\0') continue;
        const Section s = SectionOf(table, key);
        if (s != eNone && s != open) {
            if (!text.empty()) text += '\r';
            text += HeaderOf(s);
            text += '\r';
            open = s;
        }
        char digits[12];
        LongToString(level, digits);
        text += std::string(name) + " " + digits + " dB; ";
    }
    return text;
}

}  // namespace tonemap
