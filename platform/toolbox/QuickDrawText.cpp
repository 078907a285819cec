// The current drawing port's text state and the font-number table.
#include "platform/toolbox/QuickDrawText.h"

#include <vector>

namespace mac {

namespace {

GrafPort& ProcessPort() {
    static GrafPort port;
    return port;
}

GrafPort* gCurrentPort = nullptr;

const GrafPort& PortOrCurrent(const GrafPort* port) { return port ? *port : *GetPort(); }

// Number n is element n; element 0 is the system font.
std::vector<std::string>& FontNames() {
    static std::vector<std::string> names{"System"};
    return names;
}

}  // namespace

GrafPort* GetPort() { return gCurrentPort ? gCurrentPort : &ProcessPort(); }
void SetPort(GrafPort* port) { gCurrentPort = port; }

void ResetQuickDrawText() {
    gCurrentPort = nullptr;
    ProcessPort() = GrafPort{};
    FontNames() = {"System"};
}

int16_t GetPortTextFont(const GrafPort* port) { return PortOrCurrent(port).txFont; }
int16_t GetPortTextSize(const GrafPort* port) { return PortOrCurrent(port).txSize; }
int16_t GetPortTextFace(const GrafPort* port) { return PortOrCurrent(port).txFace; }
int16_t GetPortTextMode(const GrafPort* port) { return PortOrCurrent(port).txMode; }
void SetPortTextFont(int16_t font) { GetPort()->txFont = font; }
void SetPortTextSize(int16_t size) { GetPort()->txSize = size; }
void SetPortTextFace(int16_t face) { GetPort()->txFace = face; }
void SetPortTextMode(int16_t mode) { GetPort()->txMode = mode; }

int16_t GetFontNumberByName(const std::string& name) {
    const std::string key = name.substr(0, 255);
    std::vector<std::string>& names = FontNames();
    for (size_t i = 0; i < names.size(); ++i) {
        if (names[i] == key) return int16_t(i);
    }
    // The numbers are 16-bit; past the last one every new name is the system font.
    if (names.size() >= 0x7FFF) return 0;
    names.push_back(key);
    return int16_t(names.size() - 1);
}

std::string GetFontNameOfNumber(int16_t number) {
    const std::vector<std::string>& names = FontNames();
    if (number < 0 || size_t(number) >= names.size()) return {};
    return names[size_t(number)];
}

}  // namespace mac
