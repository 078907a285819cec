// The upper layer's service table and its reset.
#include "toolbox/upper/UpperLayerServices.h"

#include "toolbox/upper/MenuBarSets.h"
#include "toolbox/upper/UpperForwarders.h"

namespace upper {
namespace {

UpperLayerServices& Services() {
    static UpperLayerServices services;
    return services;
}

}  // namespace

void SetUpperLayerServices(const UpperLayerServices& services) { Services() = services; }
const UpperLayerServices& GetUpperLayerServices() { return Services(); }

void ResetUpperLayer() {
    Services() = UpperLayerServices{};
    ResetMenuBarSets();
    ResetUpperForwarders();
}

}  // namespace upper
