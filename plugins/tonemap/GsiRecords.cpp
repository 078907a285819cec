// GSI record framing, checks and family loops (see GsiRecords.h).
#include "plugins/tonemap/GsiRecords.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "plugins/support/Utilities.h"
#include "plugins/support/UtilityCommands.h"
#include "plugins/tonemap/SerialCapture.h"

namespace tonemap {

namespace gsi_framing {

constexpr uint8_t kCR = 13, kLF = 10;
constexpr uint8_t kConsumed = 'X';

constexpr const char* kMissingCR = "GSI audiometric record missing carriage return.";
constexpr const char* kBadChecksum = "GSI audiometric record checksum incorrect.";
constexpr const char* kMissingCR_38 = "GSI audiometric/tympanogram record missing carriage return.";
constexpr const char* kBadChecksum_38 = "GSI audiometric/tympanogram record checksum incorrect.";
constexpr const char* kUnsupported_16_61 = "An unsupported GSI 16/61 audiometric record type was detected.";
constexpr const char* kUnsupported_Arrow = "An unsupported GSI Arrow audiometric record type was detected.";
constexpr const char* kUnsupported_38 = "An unsupported GSI 38 record type was detected.";

// The first index of c in bytes[from..to), or npos.
size_t Find(std::span<const uint8_t> bytes, uint8_t c, size_t from = 0) {
    const auto it = std::find(bytes.begin() + std::ptrdiff_t(from), bytes.end(), c);
    return it == bytes.end() ? std::string::npos : size_t(it - bytes.begin());
}

void ReportCheck(int16_t check, const char* missingCR, const char* badChecksum) {
    if (check == -1) SerialDeviceError_Add(missingCR);
    if (check == -2) SerialDeviceError_Add(badChecksum);
}

// The type character of the record at the start of the buffer.
uint8_t RecordType(AudioMenuData& m) {
    ReceivedLock buffer(m);
    return buffer.Bytes().size() > 1 ? buffer.Bytes()[1] : 0;
}

// The record at the start of the buffer passed over by the next search.
void MarkConsumed(AudioMenuData& m) {
    ReceivedLock buffer(m);
    if (!buffer.Bytes().empty()) buffer.Bytes()[0] = kConsumed;
}

}  // namespace gsi_framing

uint8_t GSI_Checksum(const uint8_t* bytes, size_t n) {
    uint32_t sum = 0;
    for (size_t i = 0; i < n; ++i) sum += bytes[i];
    return uint8_t(sum & 0xFF);
}

int16_t GSI_CheckForCompleteRecord(AudioMenuData& m, uint8_t start, size_t* n) {
    using namespace gsi_framing;
    *n = 0;
    if (m.receiveScanned > m.receiveCount) m.receiveScanned = 0;
    for (;;) {
        ReceivedLock buffer(m);
        if (m.receiveScanned == 0 || buffer.Bytes().empty() || buffer.Bytes()[0] != start) {
            m.receiveScanned = 0;
            const size_t first = Find(buffer.Bytes(), start);
            if (first == std::string::npos) {
                m.receiveCount = 0;
                return 0;
            }
            buffer.Drop(first);
            m.receiveScanned = 1;
        }
        // Only what came since the last search is read. A later start
        // before the line feed begins the record: one cut short by a new
        // record is lost.
        const std::span<uint8_t> bytes = buffer.Bytes();
        const size_t from = m.receiveScanned;
        const void* lf = std::memchr(bytes.data() + from, kLF, bytes.size() - from);
        size_t e = lf ? size_t(static_cast<const uint8_t*>(lf) - bytes.data()) : bytes.size();
        if (const void* later = ::memrchr(bytes.data() + from, start, e - from)) {
            const size_t at = size_t(static_cast<const uint8_t*>(later) - bytes.data());
            buffer.Drop(at);
            e -= at;
        }
        if (lf == nullptr) {
            m.receiveScanned = buffer.Bytes().size();
            return 0;
        }
        // A line whose carriage return is missing is handed on as well: the
        // check reports it and the instrument is refused it, rather than
        // left waiting for an answer to a record dropped in silence.
        if (e >= 1) {
            m.receiveScanned = 0;
            *n = e;
            return 1;
        }
        buffer.Drop(e + 1);
        m.receiveScanned = 0;
    }
}

int16_t GSI_VerifyCompleteRecord(AudioMenuData& m, size_t n) {
    if (n <= 4) return 0;
    uint8_t sum = 0, digits[2] = {};
    {
        ReceivedLock buffer(m);
        const std::span<const uint8_t> bytes = buffer.Bytes();
        if (n > bytes.size() || bytes[n - 1] != gsi_framing::kCR) return -1;
        sum = GSI_Checksum(bytes.data(), n - 3);
        digits[0] = bytes[n - 3];
        digits[1] = bytes[n - 2];
    }
    Tonemap_Yield();
    const uint32_t stated = ConvertHexToUnsignedNum(reinterpret_cast<const char*>(digits), 2, true);
    return stated == sum ? 1 : -2;
}

uint8_t GSI_16_61_CheckAndDispatchRecord(AudioMenuData& m) {
    using namespace gsi_framing;
    uint8_t result = 0;
    size_t n = 0;
    while (GSI_CheckForCompleteRecord(m, kGsiStart, &n) == 1) {
        const int16_t check = GSI_VerifyCompleteRecord(m, n);
        ReportCheck(check, kMissingCR, kBadChecksum);
        if (check == 1) {
            switch (RecordType(m)) {
                case '1':
                case '5': result = GSI_16_61_ShortRecord_Dispatch(m, n); break;
                case '6': result = GSI_61_LongRecord_Dispatch(m, n); break;
                default:
                    SerialDeviceError_Add(kUnsupported_16_61);
                    result = 0;
                    break;
            }
        }
        MarkConsumed(m);
    }
    return result;
}

uint8_t GSI_Arrow_CheckAndDispatchRecord(AudioMenuData& m) {
    using namespace gsi_framing;
    uint8_t result = 0;
    size_t n = 0;
    while (GSI_CheckForCompleteRecord(m, kGsiStart, &n) == 1) {
        const int16_t check = GSI_VerifyCompleteRecord(m, n);
        ReportCheck(check, kMissingCR, kBadChecksum);
        if (check == 1) {
            if (RecordType(m) == '6') {
                result = GSI_Arrow_LongRecord_Dispatch(m, n);
            } else {
                SerialDeviceError_Add(kUnsupported_Arrow);
                result = 0;
            }
        }
        MarkConsumed(m);
    }
    return result;
}

uint8_t GSI_38_39_CheckAndDispatchRecord(AudioMenuData& m) {
    using namespace gsi_framing;
    uint8_t result = 0;
    size_t n = 0;
    while (GSI_CheckForCompleteRecord(m, kGsiStart, &n) == 1) {
        const int16_t check = GSI_VerifyCompleteRecord(m, n);
        if (check == 0) {
            MarkConsumed(m);
            continue;
        }
        if (check < 0) {
            ReportCheck(check, kMissingCR_38, kBadChecksum_38);
            m.receiveCount = 0;
            const uint8_t nak = kNak;
            SendPacket_ViaSerialPortCallback({&nak, 1});
            continue;
        }
        uint8_t answer = 0;
        switch (RecordType(m)) {
            case 'y': answer = GSI_38_39_Audiometer_Dispatch(m, n); break;
            case 'x':
            case 'z': answer = GSI_38_39_Tympanometer_Dispatch(m, n); break;
            default: SerialDeviceError_Add(kUnsupported_38); break;
        }
        // A record no area took is not stored: the instrument is told so
        // and keeps it, rather than being told it was accepted.
        if (answer == kNoAreaToReceive) answer = 0;
        m.receiveCount = 0;
        const uint8_t first = answer != 0 ? kAck : kNak;
        SendPacket_ViaSerialPortCallback({&first, 1});
        const uint8_t second = (answer == 2 || answer == 3) ? kAck : kNak;
        SendPacket_ViaSerialPortCallback({&second, 1});
        result = answer;
    }
    return result;
}

}  // namespace tonemap
