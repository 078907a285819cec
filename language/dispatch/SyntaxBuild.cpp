// Compiling "List syntax" from the extensions folder into "SYNT.QXR". The
// resources are written to a companion file first and renamed only when
// all of them are in, so a failed run never leaves a half-made result.
#include "language/dispatch/SyntaxBuild.h"

#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>
#include <vector>

#include "engine/core/EngineUtilities.h"
#include "engine/resources/ProgramResources.h"
#include "language/dispatch/SyntaxCompiler.h"
#include "platform/toolbox/FourCharCode.h"
#include "platform/toolbox/HandleLock.h"
#include "toolbox/resources/VMacResFile.h"
#include "toolbox/streams/VPtrStream.h"
#include "toolbox/strings/VUniString.h"

namespace syntax {

namespace {

constexpr uint32_t kCommandNamesType = mac::FourCharCode("STR#");
constexpr int16_t kCommandNamesId = 8;

// "the date, one space, the time" of now, as the resources' name.
std::string BuildStampText() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[64];
    std::strftime(text, sizeof text, "%m/%d/%Y %H:%M:%S", &local);
    return text;
}

bool ReadSyntaxSource(const std::string& path, std::vector<uint8_t>* out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// Both compilers over the same text, then the engine's command names.
bool WriteSyntaxResources(VResourceFile& file, const std::vector<uint8_t>& text, const std::string& stamp) {
    const VStr<64> name(stamp.c_str());
    VPtrStream stream(text.data(), int32_t(text.size()));
    if (stream.OpenReading() != 0) return false;
    VMakeSYNT synt(stream);
    if (synt.Run(file, &name) != kSyntaxOk) return false;
    VMakeGRAM gram(stream);
    if (gram.Run(file, &name) != kSyntaxOk) return false;
    stream.CloseReading();
    const Handle names = GetProgramResource(kCommandNamesType, kCommandNamesId);
    if (names == 0) return false;
    const VStr<96> listName((stamp + "Debug Command list").c_str());
    int16_t added;
    {
        mac::HandleLock lock(names);
        added = file.AddData(kCommandNamesType, kCommandNamesId, &listName, lock.Data(),
                             uint32_t(mac::GetHandleSize(names)));
    }
    mac::DisposeHandle(names);
    return added >= 0;
}

}  // namespace

bool BuildSyntaxResourcesIn(const std::string& folder) {
    std::vector<uint8_t> text;
    if (!ReadSyntaxSource(folder + kSyntaxSourceName, &text)) return false;
    // The resource part of the file "SYNT" is "SYNT.RSR".
    const std::string building = folder + "SYNT.RSR";
    const std::string result = folder + kSyntaxResultName;
    std::remove(building.c_str());
    VStr<1024> dataPath;
    dataPath.FromCString((folder + "SYNT").c_str(), kCharSetUTF8);
    bool written = false;
    {
        VMacResFile file(dataPath, true);
        if (file.IsOpen()) {
            written = WriteSyntaxResources(file, text, BuildStampText());
        }
    }
    if (!written || std::rename(building.c_str(), result.c_str()) != 0) {
        std::remove(building.c_str());
        return false;
    }
    return true;
}

void BuildSyntaxResources() {
    std::string folder;
    if (!GetExtensionsFolderPath(&folder)) return;
    BuildSyntaxResourcesIn(folder);
}

}  // namespace syntax
