// The Interacoustics AC40: the plug-in asks for each data group of a set
// in turn, collects the replies, and reads the thresholds, masking and
// uncomfortable levels of a pure-tone set into the linked audiogram.
#pragma once

#include <cstdint>
#include <string>

#include "plugins/tonemap/AudioMenu.h"

namespace tonemap {

inline constexpr uint8_t kSTX = 2, kEOT = 4, kSOH = 1, kUS = 31, kSI = 15;

// Set kinds of a requested download.
enum RequestedSetKind : uint8_t { eNoRequest = 0, ePureToneSet = 1, eSpeechSet = 2 };

void IntAcous_AC40_InitiateFullSetRequest(AudioMenuData& menu, int32_t kind);
uint8_t IntAcous_AC40_CheckAndDispatchRecord(AudioMenuData& menu);
// The request packet for a header.
std::string IntAcous_AC40_RequestRecord(const std::string& header);

}  // namespace tonemap
