// Processed tympanogram record sets: their names, the store of up to eight
// sets a tympanogram group's accumulator holds for the current
// "Tympanogram" record, its stored form in "TympanogramRecordInfoBlob"
// (big-endian, the names also readable in "Tympanogram_TypesSaved"), and
// the accumulation of raw device records into one series.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "plugins/tonemap/TympArea.h"

namespace tonemap {

// Device, "__", record type, "___", ear.
std::string CreateProcessedRecordSetName_1(const std::string& device, const std::string& type, char ear);
// Subpart 1 the device, 2 the record type, 3 the ear, 4 device + "__" +
// record type; empty for a name without its marks or any other number.
std::string Extract_ProcessedRecordName_Subpart(const std::string& name, int16_t part);

// The record's sets, as raw bytes of the in-memory store (16-bit values in
// host order).
void Clear_CompleteRecordTypeInfo_TympArea(TympAreaData& acc);
// Loads the store from the record's BLOB; false (an error reported, the
// store empty and marked damaged) when the stored form is not sound.
bool Download_CompleteRecordTypeInfo_TympArea(TympAreaData& acc);
// Loads the store unless it is loaded already.
void LoadRecordTypeInfoIfNeeded(TympAreaData& acc);
// Writes the store to the record: false when the record is locked or the
// stored form was found damaged (it is then kept as it is).
bool Upload_CompleteRecordTypeInfo_TympArea(TympAreaData& acc);

bool AddProcessedTympRecordSet(TympAreaData& acc, const std::string& name, std::span<const uint8_t> set);
bool RemoveProcessedTympRecordSet(TympAreaData& acc, const std::string& name);
std::vector<std::string> ProcessedTympRecordSetNames(const TympAreaData& acc);
// The set's bytes; false when no set has that name.
bool ExtractProcessedTympRecordSet(const TympAreaData& acc, const std::string& name, std::string* set);
// The text between "<Summary>" and "</Summary>", or the whole set when it
// has no summary.
bool ExtractProcessedTympRecordSet_SummaryRecordOnly(const TympAreaData& acc, const std::string& name,
                                                     std::string* summary);

// Appends a raw device record to the series (a new series when restart is
// set); false when no room could be had, the series then emptied.
bool AccumulateTympRecordSet(TympAreaData& acc, std::span<const uint8_t> record, bool restart);
std::string AccumulatedRecords(const TympAreaData& acc);

// The stored form of a store and the store of a stored form (for tests and
// the loader): big-endian numbers, the sets' line tables and points
// swapped to and from big-endian.
std::vector<uint8_t> StoredRecordTypeInfo(const TympAreaData& acc);

// Command 81: every set base name (device "__" record type) the plug-in can
// produce, each followed by CR.
std::string AllAvailableTympTypes();
void Entry_GetAllAvailableTympTypes(PA_PluginParameters params);

}  // namespace tonemap
