// The host database's structure the audiogram plug-in binds to, as a
// clinic's application defines it: "Audiogram", "Tympanogram" and
// "SAT_SRT_WordRecognition" with every named field group laid out
// consecutively. A fixture may leave a field or a table out, or insert a
// foreign field after a named one. The fake engine serves it to the unit
// tests; the program test makes it on disk.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace tonemap_host {

// The engine's field kinds.
inline constexpr int16_t kText = 2, kDate = 4, kBoolean = 6, kInteger = 8, kLongint = 9, kReal = 1, kBlob = 30;

// A field carries no number of its own: its place in the table's vector decides it, so the order
// of the calls that add fields is part of the structure.
struct HostField {
    std::string name;
    int16_t type;
};
struct HostTable {
    std::string name;
    std::vector<HostField> fields;
};

// Frequencies of the standard slots, as the fields of a series name them.
inline const char* const kSlotNames[12] = {"00125", "00250", "00500", "00750", "01000", "01500",
                                           "02000", "03000", "04000", "06000", "08000", "12000"};

// The pure-tone series in the order the application lays them out.
inline const char* const kSeries[37] = {
    "AUR",     "AMR",     "BUR",     "BMR",     "MCR",     "UCR",     "AUL",       "AML",       "BUL",   "BML",
    "MCL",     "UCL",     "SfU",     "SfAR",    "SfAL",    "SfAB",    "SfCIR",     "SfCIL",     "SfCIB", "SfHR",
    "SfHL",    "SfHB",    "SfARCIL", "SfARHL",  "SfCIRAL", "SfCIRHL", "SfHRAL",    "SfHRCIL",   "AUR_SpF01", "AMR_SpF01",
    "AUL_SpF01", "AML_SpF01", "SfR",   "SfL",     "SfU_SpF01", "SfR_SpF01", "SfL_SpF01"};

// A single field keeps its plain name. With a larger count each name gets a suffix from 0, so a
// count of 3 gives "_0", "_1" and "_2".
inline void Add(HostTable& t, const std::string& name, int16_t type, int count = 1) {
    for (int i = 0; i < count; ++i) t.fields.push_back({count == 1 ? name : name + "_" + std::to_string(i), type});
}

// The series' twelve fields: the first by the name the plug-in looks for,
// the others by their frequency.
inline void AddSeries(HostTable& t, const std::string& series) {
    const bool special = series.find("SpF") != std::string::npos;
    for (int slot = 0; slot < 12; ++slot) {
        std::string name;
        if (special) {
            // Dropping the last two characters takes the "01" off the series name, so each slot
            // can put in its own two-digit number: "AUR_SpF01" becomes "AUR_SpF", then slot 0
            // gives "PureTone_AUR_SpF01" again and slot 11 "PureTone_AUR_SpF12".
            const std::string base = series.substr(0, series.size() - 2);
            name = "PureTone_" + base + (slot + 1 < 10 ? "0" : "") + std::to_string(slot + 1);
        } else {
            name = "PureTone_" + series + "_" + kSlotNames[slot];
        }
        t.fields.push_back({name, kInteger});
    }
}

// Three fields come before the pure tones, so "PureTone_AUR_00125" is number 4. The 37 series of
// twelve fill 444 numbers, up to 447, and the tinnitus fields start at 448. A field added higher
// up moves all of these.
inline HostTable AudiogramTable() {
    HostTable t{"Audiogram", {}};
    Add(t, "DisplayPrefsBlob", kBlob);
    Add(t, "Audiogram_Date", kDate);
    Add(t, "Notes", kText);
    for (const char* s : kSeries) AddSeries(t, s);
    // The level comes before the frequency for each ear; the package test expects the tinnitus
    // type's first field to be the level.
    Add(t, "PureTone_Tinnitus_R_dB", kInteger);
    Add(t, "PureTone_Tinnitus_R_Hz", kInteger);
    Add(t, "PureTone_Tinnitus_L_dB", kInteger);
    Add(t, "PureTone_Tinnitus_L_Hz", kInteger);
    t.fields.push_back({"R_CommentFlagBlob", kBlob});
    t.fields.push_back({"R_NoResponseFlagBlob", kBlob});
    t.fields.push_back({"L_CommentFlagBlob", kBlob});
    t.fields.push_back({"L_NoResponseFlagBlob", kBlob});
    for (const char* n : {"PureToneAvg_Air_R_dB", "PureToneAvg_Bone_R_dB", "PureToneAvg_SfU_dB", "PureToneAvg_Air_L_dB",
                          "PureToneAvg_Bone_L_dB", "PureToneAvg_SfA_dB"})
        Add(t, n, kInteger);
    for (const char* n : {"PureToneAvg_Air_R_FreqCombo", "PureToneAvg_Bone_R_FreqCombo", "PureToneAvg_SfU_FreqCombo",
                          "PureToneAvg_Air_L_FreqCombo", "PureToneAvg_Bone_L_FreqCombo", "PureToneAvg_SfA_FreqCombo"})
        Add(t, n, kInteger);
    Add(t, "MaskInfoBlob", kBlob);
    Add(t, "MaskInfoText", kText);
    Add(t, "BoneInfoBlob", kBlob);
    Add(t, "BoneInfoText", kText);
    Add(t, "PackedDisplay_selector", kInteger);
    Add(t, "Audiogram_SpecFrequencyType", kInteger);
    Add(t, "SpecFrequencyAudiogram_FieldHz", kText);
    Add(t, "NoResponse_BooleanFlag", kBoolean);
    Add(t, "Comment_BooleanFlag", kBoolean);
    Add(t, "UnspecifiedBone_BooleanFlag", kBoolean);
    Add(t, "PureToneAvg_SfAided_CalcType", kInteger);
    Add(t, "PureToneAvg_SfUnaided_CalcType", kInteger);
    Add(t, "HearingLevel_dB_Standard", kText);
    Add(t, "HearingLevel_dB_SpecFreq", kText);
    return t;
}

inline HostTable TympanogramTable() {
    HostTable t{"Tympanogram", {}};
    Add(t, "TympanogramRecordInfoBlob", kBlob);
    Add(t, "Tympanogram_TypesSaved", kText);
    for (const char* ear : {"R", "L"}) {
        t.fields.push_back({std::string("ProbeToneTymp_") + ear, kInteger});
        t.fields.push_back({std::string("EarCanalVolume_") + ear, kReal});
        t.fields.push_back({std::string("PeakCompliance_") + ear, kReal});
        t.fields.push_back({std::string("PeakPressure_") + ear, kInteger});
    }
    t.fields.push_back({"AcReflex_Stim_R_Contra_0250", kInteger});
    // With the named field before it this makes a run of 24, the added ones ending in "_0" to
    // "_22". The two decay groups are built the same way, one named field and nine more.
    Add(t, "AcReflex_More", kInteger, 23);
    t.fields.push_back({"AcReflexDcy_Stim_R_Contra_0500", kInteger});
    Add(t, "AcReflexDcy_Contra_More", kInteger, 9);
    Add(t, "AcReflexDcy_Info", kText);
    Add(t, "DisplayPrefs", kLongint);
    for (const char* ear : {"R", "L"}) {
        t.fields.push_back({std::string("Gradient_") + ear, kInteger});
        t.fields.push_back({std::string("GradientKind_") + ear, kText});
    }
    t.fields.push_back({"AcReflexDcy_Stim_R_Ipsi_0500", kInteger});
    Add(t, "AcReflexDcy_Ipsi_More", kInteger, 9);
    return t;
}

inline HostTable SpeechTable() {
    HostTable t{"SAT_SRT_WordRecognition", {}};
    // Each count includes the named first field, so "WordRec_R_1_dB" with 32 is followed by 31
    // "_More" fields. The six groups fill 146 numbers, which puts the mask blob at 147.
    const std::pair<const char*, int> groups[] = {{"WordRec_R_1_dB", 32}, {"WordRec_R_1_pct", 28}, {"WordRec_R_5_dB", 32},
                                                  {"WordRec_R_5_pct", 28}, {"SRT_Air_R", 18},     {"SAT_Air_R", 8}};
    for (const auto& [name, count] : groups) {
        t.fields.push_back({name, kInteger});
        Add(t, std::string(name) + "_More", kInteger, count - 1);
    }
    Add(t, "SAT_SRT_WordRec_MaskInfoBlob", kBlob);
    Add(t, "SAT_SRT_WordRec_MaskInfoText", kText);
    Add(t, "PackedDisplay_selector", kInteger);
    return t;
}

// The package test picks a name's table by its index here, so the order audiogram, tympanogram,
// speech must hold. Each call builds new tables, and a test can change its set without touching
// another's.
inline std::vector<HostTable> AllTables() { return {AudiogramTable(), TympanogramTable(), SpeechTable()}; }

// Later fields move down by one: without "Notes", number 3, the first pure-tone field goes from 4
// to 3. Only the first match is removed, and an unknown name leaves the table as it was, with no
// sign to the caller.
inline void RemoveField(HostTable& t, const std::string& name) {
    for (size_t i = 0; i < t.fields.size(); ++i)
        if (t.fields[i].name == name) {
            t.fields.erase(t.fields.begin() + std::ptrdiff_t(i));
            return;
        }
}

// Fields behind the new one move up by one. Inserted after "PureTone_AUR_00125" at number 4, a
// field becomes number 5 and "PureTone_AUR_00250" number 6. Returning at once keeps the loop from
// going over the changed vector; an unknown name inserts nothing.
inline void InsertAfter(HostTable& t, const std::string& name, const HostField& field) {
    for (size_t i = 0; i < t.fields.size(); ++i)
        if (t.fields[i].name == name) {
            t.fields.insert(t.fields.begin() + std::ptrdiff_t(i + 1), field);
            return;
        }
}

// The 1-based number of a field of the table, 0 when it has none.
inline int16_t FieldNumber(const HostTable& t, const std::string& name) {
    // The first match wins when a name occurs twice. Index 0 is answered as 1, which leaves 0 free
    // to mean absent.
    for (size_t i = 0; i < t.fields.size(); ++i)
        if (t.fields[i].name == name) return int16_t(i + 1);
    return 0;
}

}  // namespace tonemap_host
