// The database properties dialog (see DatabaseProperties.h).
#include "database/properties/DatabaseProperties.h"

#include <algorithm>

#include "engine/objects/VDialQ7.h"

namespace properties {
namespace {

PropertiesPageHooks& DpHooks() {
    static PropertiesPageHooks hooks;
    return hooks;
}

class PropertiesDialog : public VDialQ7 {
public:
    explicit PropertiesDialog(int16_t item) : VDialQ7(nullptr, "DatabaseProperties", true), fItem(item) {}

    bool InitDialog() override {
        SetLong("lst_Pages", fItem);
        if (DpHooks().open) DpHooks().open(*this);
        return true;
    }

    void DoObjectEvent(const VString& name, int16_t) override {
        const bool apply = name.CompareToCString("Apply", kCharSetAnsi, true) == 0;
        uint8_t accept = apply ? 1 : 0;
        if (DpHooks().event) {
            uint8_t pascal[256] = {};
            char text[256] = {};
            name.ToCString(text, sizeof text, kCharSetAnsi);
            const size_t n = std::min<size_t>(std::char_traits<char>::length(text), 255);
            pascal[0] = uint8_t(n);
            std::copy_n(text, n, pascal + 1);
            DpHooks().event(*this, pascal, &accept);
        }
        if (apply && accept != 0) Validate();
    }

    bool SaveValues() override {
        if (DpHooks().close) DpHooks().close();
        return true;
    }

private:
    int16_t fItem;
};

}  // namespace

void SetPropertiesPageHooks(const PropertiesPageHooks& hooks) { DpHooks() = hooks; }
const PropertiesPageHooks& GetPropertiesPageHooks() { return DpHooks(); }

bool RunDatabasePropertiesDialog(int16_t item) {
    PropertiesDialog dialog(item);
    return dialog.RunModal(0, 0);
}

}  // namespace properties
