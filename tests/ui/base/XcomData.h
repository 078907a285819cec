// The bytes of a command group resource ('XCOM') for the command tests: a
// 16-bit count, then 36-byte records of a 32-bit number and a Pascal name.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace xcom_test {

struct XcomRecord {
    int32_t id;
    std::string name;
};

// count < 0: the number of records.
inline std::vector<uint8_t> XcomData(const std::vector<XcomRecord>& records, int16_t count = -1) {
    std::vector<uint8_t> data(2 + 36 * records.size());
    const int16_t n = count >= 0 ? count : int16_t(records.size());
    std::memcpy(data.data(), &n, 2);
    for (size_t i = 0; i < records.size(); ++i) {
        uint8_t* record = data.data() + 2 + 36 * i;
        std::memcpy(record, &records[i].id, 4);
        record[4] = uint8_t(records[i].name.size());
        std::memcpy(record + 5, records[i].name.data(), records[i].name.size());
    }
    return data;
}

}  // namespace xcom_test
