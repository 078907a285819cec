// The host structure's names and their binding (see HostFields.h).
#include "plugins/tonemap/HostFields.h"

#include <cassert>
#include <cstring>

#include "plugins/support/PluginApi.h"
#include "plugins/tonemap/Package.h"

namespace tonemap {

namespace host_fields {

// The list, group after group; the first three, then the 37 pure-tone
// series of twelve fields each, then the rest of the audiogram table.
constexpr HostFieldName kNames[kHostNames] = {
    {"DisplayPrefsBlob", 1},
    {"Audiogram_Date", 1},
    {"Notes", 1},
    {"PureTone_AUR_00125", 12},
    {"PureTone_AMR_00125", 12},
    {"PureTone_BUR_00125", 12},
    {"PureTone_BMR_00125", 12},
    {"PureTone_MCR_00125", 12},
    {"PureTone_UCR_00125", 12},
    {"PureTone_AUL_00125", 12},
    {"PureTone_AML_00125", 12},
    {"PureTone_BUL_00125", 12},
    {"PureTone_BML_00125", 12},
    {"PureTone_MCL_00125", 12},
    {"PureTone_UCL_00125", 12},
    {"PureTone_SfU_00125", 12},
    {"PureTone_SfAR_00125", 12},
    {"PureTone_SfAL_00125", 12},
    {"PureTone_SfAB_00125", 12},
    {"PureTone_SfCIR_00125", 12},
    {"PureTone_SfCIL_00125", 12},
    {"PureTone_SfCIB_00125", 12},
    {"PureTone_SfHR_00125", 12},
    {"PureTone_SfHL_00125", 12},
    {"PureTone_SfHB_00125", 12},
    {"PureTone_SfARCIL_00125", 12},
    {"PureTone_SfARHL_00125", 12},
    {"PureTone_SfCIRAL_00125", 12},
    {"PureTone_SfCIRHL_00125", 12},
    {"PureTone_SfHRAL_00125", 12},
    {"PureTone_SfHRCIL_00125", 12},
    {"PureTone_AUR_SpF01", 12},
    {"PureTone_AMR_SpF01", 12},
    {"PureTone_AUL_SpF01", 12},
    {"PureTone_AML_SpF01", 12},
    {"PureTone_SfR_00125", 12},
    {"PureTone_SfL_00125", 12},
    {"PureTone_SfU_SpF01", 12},
    {"PureTone_SfR_SpF01", 12},
    {"PureTone_SfL_SpF01", 12},
    {"R_CommentFlagBlob", 4},
    {"PureToneAvg_Air_R_dB", 6},
    {"PureToneAvg_Air_R_FreqCombo", 6},
    {"MaskInfoBlob", 1},
    {"MaskInfoText", 1},
    {"BoneInfoBlob", 1},
    {"BoneInfoText", 1},
    {"PackedDisplay_selector", 1},
    {"Audiogram_SpecFrequencyType", 1},
    {"SpecFrequencyAudiogram_FieldHz", 1},
    {"NoResponse_BooleanFlag", 1},
    {"Comment_BooleanFlag", 1},
    {"UnspecifiedBone_BooleanFlag", 1},
    {"PureToneAvg_SfAided_CalcType", 1},
    {"PureToneAvg_SfUnaided_CalcType", 1},
    {"HearingLevel_dB_Standard", 1},
    {"PureTone_Tinnitus_R_dB", 1},
    {"PureTone_Tinnitus_L_dB", 1},
    {"HearingLevel_dB_SpecFreq", 1},
    {"TympanogramRecordInfoBlob", 1},
    {"Tympanogram_TypesSaved", 1},
    {"ProbeToneTymp_R", 8},
    {"AcReflex_Stim_R_Contra_0250", 24},
    {"AcReflexDcy_Stim_R_Contra_0500", 10},
    {"AcReflexDcy_Info", 1},
    {"DisplayPrefs", 1},
    {"Gradient_R", 4},
    {"AcReflexDcy_Stim_R_Ipsi_0500", 10},
    {"WordRec_R_1_dB", 32},
    {"WordRec_R_1_pct", 28},
    {"WordRec_R_5_dB", 32},
    {"WordRec_R_5_pct", 28},
    {"SRT_Air_R", 18},
    {"SAT_Air_R", 8},
    {"SAT_SRT_WordRec_MaskInfoBlob", 1},
    {"SAT_SRT_WordRec_MaskInfoText", 1},
    {"PackedDisplay_selector", 1},
};

struct GroupOfNames {
    const char* table;
    int16_t first, count;
};
constexpr GroupOfNames kGroups[kHostGroups] = {
    {"Audiogram", 0, 59},
    {"Tympanogram", 59, 9},
    {"SAT_SRT_WordRecognition", 68, 9},
};
static_assert(kGroups[2].first + kGroups[2].count == kHostNames);

// A name the engine answers fits 255 characters and its terminator; a
// longer one cannot be read whole, so it is never taken for a name of the
// list.
constexpr int32_t kNameBuffer = 256;

int8_t& TableGlobal(int16_t group) {
    TonemapPackage& p = Package();
    return group == eAudiogramGroup     ? p.gAudiogram_TableNum
           : group == eTympanogramGroup ? p.gTympanogram_TableNum
                                        : p.gSRT_SAT_WR_TableNum;
}

uint8_t& ValidFlag(int16_t group) {
    TonemapPackage& p = Package();
    return group == eAudiogramGroup     ? p.gAudiogramSubpackageIsValid
           : group == eTympanogramGroup ? p.gTympanogramSubpackageIsValid
                                        : p.gSRT_SAT_WRSubpackageIsValid;
}

// The first table (1..count) of that name, exactly and case-sensitively; 0
// for none. Table numbers above 127 do not fit the package's global.
int16_t FindTable(const char* name) {
    const int16_t count = PA_CountTables();
    for (int16_t t = 1; t <= count && t <= INT8_MAX; ++t) {
        char found[kNameBuffer] = {};
        PA_GetTableName(t, found);
        if (std::strcmp(found, name) == 0) return t;
    }
    return 0;
}

// The group's names that are still 0 take the field numbers of their
// fields; the fields a found name takes are skipped. The count of names of
// the group found, those of an earlier run included.
int16_t BindFields(int16_t group, int16_t table) {
    const GroupOfNames& g = kGroups[group];
    int16_t* numbers = Package().fieldNum;
    int16_t found = 0;
    for (int16_t i = g.first; i < g.first + g.count; ++i)
        if (numbers[i] != 0) ++found;
    const int16_t fields = PA_CountFields(table);
    for (int32_t f = 1; f <= fields && found < g.count; ++f) {
        char name[kNameBuffer] = {};
        PA_GetFieldName(table, int16_t(f), name);
        for (int16_t i = g.first; i < g.first + g.count; ++i) {
            if (numbers[i] != 0 || std::strcmp(name, kNames[i].name) != 0) continue;
            numbers[i] = int16_t(f);
            ++found;
            f += kNames[i].taken - 1;
        }
    }
    return found;
}

}  // namespace host_fields

const HostFieldName& HostNameAt(int16_t index) {
    assert(index >= 0 && index < kHostNames);
    return host_fields::kNames[index];
}

int16_t FirstNameOfGroup(int16_t group) { return host_fields::kGroups[group].first; }
int16_t NamesOfGroup(int16_t group) { return host_fields::kGroups[group].count; }
const char* TableNameOfGroup(int16_t group) { return host_fields::kGroups[group].table; }

void BindHostStructure() {
    using namespace host_fields;
    TonemapPackage& p = Package();
    for (int16_t group = 0; group < kHostGroups; ++group) {
        int8_t& table = TableGlobal(group);
        if (table == 0) table = int8_t(FindTable(kGroups[group].table));
        if (table == 0) continue;
        if (BindFields(group, table) == kGroups[group].count) ValidFlag(group) = 1;
        if (ValidFlag(group)) p.gTonemap_A_SubpackageIsValid = 1;
    }
}

}  // namespace tonemap
