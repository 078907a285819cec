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

// Masking levels live as key and level pairs in one blob field per table, and a readable text
// field is rebuilt from that blob. A change reads the whole blob, edits the pairs in memory, sorts
// them, writes the blob back and then regenerates the text from the stored record, so the write
// has to come before the refresh. The commands turn an index into a key through a key function,
// where 0 means no such key, and take their table and fields from a Family record. Nothing is
// cached between calls, so the record itself is the state the calls share.
constexpr int16_t kPureToneKeys = 468;

// The entries as the blob holds them: keys, then levels.
std::vector<uint8_t> BlobOf(const MaskEntries& e) {
    uint8_t* blob = nullptr;
    int32_t size = 0;
    PlaceShortArrays_InBlob(&blob, &size, int32_t(e.keys.size()), e.keys.data(), e.levels.data());
    // A null blob gives the empty range whatever size says, so the caller then writes a blob of
    // zero bytes.
    std::vector<uint8_t> bytes(blob, blob + (blob ? size : 0));
    std::free(blob);
    return bytes;
}

void Sort(MaskEntries& e) {
    // Levels travel with their keys, so position i still pairs the two vectors afterwards. The
    // removals below break the order and rely on this call to restore it.
    if (e.keys.size() > 1) SortTheArrays_2(1, '>', int32_t(e.keys.size()), e.keys.data(), e.levels.data());
}

void Write(const MaskEntries& e, int16_t table, int16_t blobField) {
    const std::vector<uint8_t> blob = BlobOf(e);
    PA_SetBlobField(table, blobField, blob.data(), int32_t(blob.size()));
}

// The text is written when there is one, or when the stored one is not
// already empty.
void RefreshText(int16_t table, int16_t blobField, int16_t textTable, int16_t textField) {
    // A table or field number of 0 means that there is no text to keep up to date.
    if (textTable == 0 || textField == 0) return;
    // The text comes from the blob as stored, not from the caller's entries, so calling this
    // before Write would describe the old levels.
    const std::string text = CreateMaskingTextInfo(table, blobField);
    const int32_t stored = PA_GetTextField(textTable, textField, nullptr);
    if (!text.empty() || stored != 0) WriteText(textTable, textField, text);
}

// The upper end is exclusive: first 10 with count 8 accepts 10 to 17. A first field that was not
// found is 0 and matches no key, and the 32-bit sum cannot wrap as a 16-bit one could.
bool InRange(int32_t key, int32_t first, int32_t count) { return first > 0 && key >= first && key < first + count; }

enum Section { eNone, ePureTone, eWordRecognition, eSRT, eSAT };

// The section of an entry, later tests winning.
Section SectionOf(int16_t table, int16_t key) {
    Section s = eNone;
    // An unfound table is numbered 0, so without the second test a table argument of 0 would match
    // it.
    const bool speech = table == SpeechTable() && table != 0;
    if (table == AudiogramTable() && table != 0 && InRange(key, Package().gFirstPureTone_FldNum, kPureToneKeys))
        s = ePureTone;
    if (speech && (InRange(key, Field(kWR1_FldNum), 32) || InRange(key, Field(kWR5_FldNum), 32))) s = eWordRecognition;
    if (speech && InRange(key, Field(kFirstSRT_FldNum), 18)) s = eSRT;
    if (speech && InRange(key, Field(kFirstSAT_FldNum), 8)) s = eSAT;
    return s;
}

// The result is null for eNone, and a null pointer must not be appended to a std::string, so the
// caller tests the section first.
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
    // Both lists are emptied before any test, so a failed read never leaves earlier entries
    // behind.
    entries->keys.clear();
    entries->levels.clear();
    if (table == 0 || blobField == 0) return false;
    const int32_t size = PA_GetBlobField(table, blobField, nullptr);
    // False means unreadable, while true with no entries means an empty blob. The writers depend
    // on the difference: they stop on false instead of replacing a blob they could not read.
    if (PA_GetLastError() != 0 || size < 0) return false;
    std::vector<uint8_t> blob(static_cast<size_t>(size));
    // The first call asked for the size alone and this one fills the buffer. A size that changed
    // between the two counts as a failed read.
    if (size > 0 && (PA_GetBlobField(table, blobField, blob.data()) != size || PA_GetLastError() != 0)) return false;
    int16_t* keys = nullptr;
    int16_t* levels = nullptr;
    const int32_t count = ExtractShortLevelArrays_FromBlob(blob.data(), size, 0, &keys, &levels);
    if (count > 0 && keys && levels) {
        entries->keys.assign(keys, keys + count);
        entries->levels.assign(levels, levels + count);
    }
    // The extracted arrays belong to this function and are freed even when no entry was copied
    // from them.
    std::free(keys);
    std::free(levels);
    return true;
}

int16_t GetInfoBlobFieldLevel(int16_t key, int16_t table, int16_t blobField) {
    MaskEntries e;
    if (!ReadMaskEntries(table, blobField, &e) || e.keys.empty()) return kEmptyLevel;
    const int32_t at = FindInArray_2(e.keys.data(), int32_t(e.keys.size()), 0, key);
    // The position found is zero-based and serves both vectors; a negative one means the key has
    // no entry.
    return at >= 0 ? e.levels[size_t(at)] : kEmptyLevel;
}

void SetInfoBlobFieldLevel(int16_t key, int16_t level, int16_t table, int16_t blobField, int16_t textTable,
                           int16_t textField) {
    MaskEntries e;
    if (!ReadMaskEntries(table, blobField, &e)) return;
    const int32_t at = e.keys.empty() ? -1 : FindInArray_2(e.keys.data(), int32_t(e.keys.size()), 0, key);
    if (level == kEmptyLevel) {
        // The last entry is moved into the gap and the tail dropped: keys 3, 5, 9 without 3 become
        // 9, 5, and the sort below gives 5, 9. Removing a key that has no entry changes nothing
        // here, yet the blob and text are still written again.
        if (at >= 0) {
            e.keys[size_t(at)] = e.keys.back();
            e.levels[size_t(at)] = e.levels.back();
            e.keys.pop_back();
            e.levels.pop_back();
        }
    } else if (at >= 0) {
        e.levels[size_t(at)] = level;
    } else {
        // This branch is reached when the key was not found, which is what keeps keys unique.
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
    // Going from the back means the entry moved into a gap has already been examined. With keys 3,
    // 5, 9 and the range 3 to 5, 9 is kept, 5 is replaced by 9 leaving 3, 9, and then 3 is
    // replaced by 9 leaving 9. A forward walk would skip the moved entry.
    for (size_t i = e.keys.size(); i-- > 0;) {
        if (e.keys[i] < low || e.keys[i] > high) continue;
        e.keys[i] = e.keys.back();
        e.levels[i] = e.levels.back();
        e.keys.pop_back();
        e.levels.pop_back();
    }
    // When no key fell in the range, the blob and the text are left as they are.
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
    // Ascending keys bring the fields of one block together, so a block's header is not repeated
    // for each of its entries.
    Sort(e);
    std::string text;
    Section open = eNone;
    for (size_t i = 0; i < e.keys.size(); ++i) {
        const int16_t key = e.keys[i], level = e.levels[i];
        // This keeps markers out of the text: 400 lies outside -20 to 120, and a marker under a
        // negated key fails the key test. Keys beyond the table's last field are dropped too.
        if (!dBValue_IsInNormalRange(level) || key < 1 || key > fields) continue;
        char name[256] = {};
        PA_GetFieldName(table, key, name);
        if (PA_GetLastError() != 0 || name[0] == '\0') continue;
        const Section s = SectionOf(table, key);
        // An entry in no section is added without a header and leaves the current section open.
        if (s != eNone && s != open) {
            if (!text.empty()) text += '\r';
            text += HeaderOf(s);
            text += '\r';
            open = s;
        }
        // Twelve characters hold the longest 32-bit number, -2147483648, with its terminator.
        char digits[12];
        LongToString(level, digits);
        text += std::string(name) + " " + digits + " dB; ";
    }
    return text;
}

bool GetMultipleInfoBlobField_Levels(const PA_Variable& indexes, PA_Variable* levels, int16_t table,
                                     int16_t (*keyOf)(int32_t index), int16_t blobField) {
    auto numbers = [](const PA_Variable& v) {
        const int32_t kind = PA_GetVariableKind(v);
        return kind == q7plugin::eVK_ArrayInteger || kind == q7plugin::eVK_ArrayLongint;
    };
    // Arrays of another kind are refused before anything is resized or written.
    if (!numbers(indexes) || !numbers(*levels)) return false;
    const int32_t count = PA_GetArrayNbElements(indexes);
    const bool resized = PA_GetArrayNbElements(*levels) != count;
    if (resized) PA_ResizeArray(levels, count);
    const bool integerIndexes = PA_GetVariableKind(indexes) == q7plugin::eVK_ArrayInteger;
    const bool integerLevels = PA_GetVariableKind(*levels) == q7plugin::eVK_ArrayInteger;
    MaskEntries e;
    // The blob is read once for the whole list. If that fails, the loop still runs and fills the
    // array with -32767.
    const bool read = ReadMaskEntries(table, blobField, &e);
    // Array elements count from 1. The second bound covers a levels array that did not reach the
    // wanted size.
    for (int32_t i = 1; i <= count && i <= PA_GetArrayNbElements(*levels); ++i) {
        const int32_t index = integerIndexes ? PA_GetIntegerInArray(indexes, i) : PA_GetLongintInArray(indexes, i);
        const int16_t key = keyOf(index);
        // Starting from the empty level overwrites whatever the element held when its index has no
        // key or no entry.
        int16_t level = kEmptyLevel;
        if (read && key != 0 && !e.keys.empty())
            if (const int32_t at = FindInArray_2(e.keys.data(), int32_t(e.keys.size()), 0, key); at >= 0)
                level = e.levels[size_t(at)];
        if (integerLevels)
            PA_SetIntegerInArray(*levels, i, level);
        else
            PA_SetLongintInArray(*levels, i, level);
    }
    // True tells GetList that the array was resized and has to be stored back into the parameter.
    return resized;
}

namespace masking {

int16_t KeyInRange(HostName first, int32_t n, int32_t count) {
    // The first index gives the first field itself: with the first field at 40, n = 3 gives 42. An
    // index out of range or a field not found gives 0.
    return n >= 1 && n <= count && Field(first) > 0 ? int16_t(Field(first) + n - 1) : int16_t(0);
}

// The table is a function and the fields are names, because their numbers are known only after the
// package has been initialised, while the two families below are compile-time constants. Resolve
// them at each call, not earlier.
struct Family {
    int16_t (*table)();
    HostName blob, text;
};
constexpr Family kSpeech{SpeechTable, kSRT_SAT_WR_MaskInfoBlobFldNum, kSRT_SAT_WR_MaskInfoTextFldNum};
constexpr Family kPureTone{AudiogramTable, kAudiogram_MaskInfoBlobFldNum, kAudiogram_MaskInfoTextFldNum};

void GetOne(PA_PluginParameters params, const Family& f, int16_t (*keyOf)(int32_t)) {
    const int16_t key = keyOf(PA_GetShortParameter(params, 1));
    // Key 0 answers -32767 without reading the blob.
    PA_ReturnLong(params, key == 0 ? kEmptyLevel : GetInfoBlobFieldLevel(key, f.table(), Field(f.blob)));
}

void SetOne(PA_PluginParameters params, const Family& f, int16_t (*keyOf)(int32_t)) {
    const int16_t key = keyOf(PA_GetShortParameter(params, 1));
    // An index outside the family ends here before the record is tested for writing. A level
    // parameter of -32767 passes on and removes the entry.
    if (key == 0 || !WritableOrNoted(f.table())) return;
    SetInfoBlobFieldLevel(key, PA_GetShortParameter(params, 2), f.table(), Field(f.blob), f.table(), Field(f.text));
}

void Erase(const Family& f, int16_t low, int16_t high) {
    // Low is 0 when the family's first field was not found, and then there is nothing to erase.
    if (low <= 0 || !WritableOrNoted(f.table())) return;
    EraseInfoBlobFieldLevel(low, high, f.table(), Field(f.blob), f.table(), Field(f.text));
}

void GetList(PA_PluginParameters params, const Family& f, int16_t (*keyOf)(int32_t)) {
    const PA_Variable indexes = PA_GetVariableParameter(params, 1);
    PA_Variable levels = PA_GetVariableParameter(params, 2);
    if (GetMultipleInfoBlobField_Levels(indexes, &levels, f.table(), keyOf, Field(f.blob)))
        PA_SetVariableParameter(params, 2, levels, 0);
}

void ReturnText(PA_PluginParameters params, const Family& f) {
    const std::string text = CreateMaskingTextInfo(f.table(), Field(f.blob));
    PA_ReturnText(params, text.data(), int32_t(text.size()));
}

}  // namespace masking

// The counts 8 and 18 here, and 32 for each word recognition block, repeat those in SectionOf;
// change them together or the headers stop matching the keys.
int16_t SATMaskKey(int32_t n) { return masking::KeyInRange(kFirstSAT_FldNum, n, 8); }
int16_t SRTMaskKey(int32_t n) { return masking::KeyInRange(kFirstSRT_FldNum, n, 18); }
// The list form keys as the single values do: 33..64 are the second block's.
int16_t WRMaskKey(int32_t n) {
    // Index 33 becomes the first of the second block and 64 its last. Zero and negative numbers
    // take the first branch, where KeyInRange turns them into 0.
    return n <= 32 ? masking::KeyInRange(kWR1_FldNum, n, 32) : masking::KeyInRange(kWR5_FldNum, n - 32, 32);
}
int16_t PureToneMaskKey(int32_t relative) {
    const int16_t first = Package().gFirstPureTone_FldNum;
    return relative >= 1 && relative <= masking::kPureToneKeys && first > 0 ? int16_t(first + relative - 1)
                                                                            : int16_t(0);
}

void ErasePureToneMasking(int16_t low, int16_t high) {
    const int16_t table = AudiogramTable();
    const int16_t blob = Field(kAudiogram_MaskInfoBlobFldNum), text = Field(kAudiogram_MaskInfoTextFldNum);
    EraseInfoBlobFieldLevel(low, high, table, blob, table, text);
    // Negating swaps the bounds: fields 100 to 567 become keys -567 to -100. Passed the other way
    // round, the range would be empty and the markers would stay.
    EraseInfoBlobFieldLevel(int16_t(-high), int16_t(-low), table, blob, table, text);
}

void Entry_Get_a_SATMask_dB(PA_PluginParameters params) { masking::GetOne(params, masking::kSpeech, SATMaskKey); }
void Entry_Get_a_SRTMask_dB(PA_PluginParameters params) { masking::GetOne(params, masking::kSpeech, SRTMaskKey); }
void Entry_Get_a_WRMask_dB(PA_PluginParameters params) { masking::GetOne(params, masking::kSpeech, WRMaskKey); }
void Entry_Get_a_PureToneMask_dB(PA_PluginParameters params) {
    masking::GetOne(params, masking::kPureTone, PureToneMaskKey);
}
void Entry_Set_a_SATMask_dB(PA_PluginParameters params) { masking::SetOne(params, masking::kSpeech, SATMaskKey); }
void Entry_Set_a_SRTMask_dB(PA_PluginParameters params) { masking::SetOne(params, masking::kSpeech, SRTMaskKey); }
void Entry_Set_a_WRMask_dB(PA_PluginParameters params) { masking::SetOne(params, masking::kSpeech, WRMaskKey); }
void Entry_Set_a_PureToneMask_dB(PA_PluginParameters params) {
    masking::SetOne(params, masking::kPureTone, PureToneMaskKey);
}
void Entry_EraseSATMask_dBs() { masking::Erase(masking::kSpeech, SATMaskKey(1), SATMaskKey(8)); }
void Entry_EraseSRTMask_dBs() { masking::Erase(masking::kSpeech, SRTMaskKey(1), SRTMaskKey(18)); }
void Entry_EraseWRMask_dBs() {
    // The two blocks are located by separate fields, so one range from index 1 to 64 could take in
    // keys lying between them.
    masking::Erase(masking::kSpeech, WRMaskKey(1), WRMaskKey(32));
    masking::Erase(masking::kSpeech, WRMaskKey(33), WRMaskKey(64));
}
void Entry_ErasePureToneMask_dBs() {
    // ErasePureToneMasking tests neither the first field nor whether the record can be written, so
    // both are settled here.
    if (PureToneMaskKey(1) == 0 || !WritableOrNoted(AudiogramTable())) return;
    ErasePureToneMasking(PureToneMaskKey(1), PureToneMaskKey(masking::kPureToneKeys));
}
void Entry_GetSATMask_dBs(PA_PluginParameters params) { masking::GetList(params, masking::kSpeech, SATMaskKey); }
void Entry_GetSRTMask_dBs(PA_PluginParameters params) { masking::GetList(params, masking::kSpeech, SRTMaskKey); }
void Entry_GetWRMask_dBs(PA_PluginParameters params) { masking::GetList(params, masking::kSpeech, WRMaskKey); }
void Entry_GetPureToneMask_dBs(PA_PluginParameters params) {
    masking::GetList(params, masking::kPureTone, PureToneMaskKey);
}
void Entry_GetMaskingTextInfo_Speech(PA_PluginParameters params) { masking::ReturnText(params, masking::kSpeech); }
void Entry_GetMaskingTextInfo_PureTone(PA_PluginParameters params) { masking::ReturnText(params, masking::kPureTone); }

}  // namespace tonemap
