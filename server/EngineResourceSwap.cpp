// The engine resource types converted by template, and the syntax resource.
#include "server/EngineResourceSwap.h"

#include <array>

#include "engine/resources/ResourceByteOrder.h"
#include "language/dispatch/SyntaxResource.h"
#include "language/values/ByteSwapTemplates.h"
#include "platform/toolbox/FourCharCode.h"

namespace shell {

namespace {

struct EngineTemplateRow {
    uint32_t type;
    int32_t number;
};

constexpr EngineTemplateRow EngineRow(const char (&code)[5], int32_t number) {
    return {mac::FourCharCode(code), number};
}

// 'CLAC' is the same calculation type as 'CALC', under the code some files use.
constexpr auto kEngineTemplates = std::to_array<EngineTemplateRow>({
    EngineRow("QBNX", 53),  EngineRow("CALC", 112), EngineRow("CLAC", 112), EngineRow("ENQ7", 21),
    EngineRow("MENQ", 35),  EngineRow("Item", 110), EngineRow("FOCU", 111), EngineRow("StyS", 116),
    EngineRow("SCD#", 118), EngineRow("TAB#", 120), EngineRow("FGdl", 129), EngineRow("FGa#", 137),
    EngineRow("FGb#", 134), EngineRow("FGpp", 127), EngineRow("FGps", 123), EngineRow("FGS#", 125),
    EngineRow("FGls", 126), EngineRow("FGlp", 128), EngineRow("CUST", 51),
});

constexpr uint32_t kCustomType = mac::FourCharCode("CUST");
constexpr uint32_t kSyntaxResourceType = mac::FourCharCode("SYNT");

}  // namespace

int32_t EngineResourceTemplate(uint32_t type) {
    for (const EngineTemplateRow& row : kEngineTemplates)
        if (row.type == type) return row.number;
    return 0;
}

void SwapEngineResourceByType(bool toNative, uint32_t type, std::span<uint8_t> data) {
    if (type == kSyntaxResourceType) {
        syntax::SwapSyntaxResource(toNative ? kToMachineOrder : kToStoredOrder, data);
        return;
    }
    const int32_t number = EngineResourceTemplate(type);
    if (number == 0) return;
    // 'CUST' holds no count, so its template reads the same either way.
    if (toNative || type == kCustomType)
        lang::SwapDataToNative(number, data);
    else
        lang::SwapDataToStored(number, data);
}

}  // namespace shell
