// Tests of what InstallEngineTextHooks hands to the layers below: times read
// from text for the toolbox's values, and the double-byte switch as the
// platform layer's current script (seen by XML escaping).
#include "engine/core/DateTimeText.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/core/NumberText.h"
#include "engine/core/PascalStringHelpers.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/ScriptManager.h"
#include "toolbox/intl/EngineDataHooks.h"
#include "toolbox/strings/VUniString.h"
#include "toolbox/values/VHour.h"
#include "toolbox/values/XmlEscaping.h"

namespace {

// Each test runs with the engine's text hooks installed on process-wide state. SetUp reads the
// current data hooks before installing, because TearDown can put back only what was saved first;
// the lead byte test, double-byte flag and text hooks are set to fixed defaults instead. One test
// reads times through VHour, the other escapes the same text with the double-byte flag off and on.
class EngineTextHooksTest : public ::testing::Test {
protected:
    void SetUp() override {
        fSaved = GetEngineDataHooks();
        InstallEngineTextHooks();
    }
    void TearDown() override {
        SetEngineDataHooks(fSaved);
        mac::SetCurrentScriptLeadByteTest(nullptr);
        NumberTextState().doubleByteSystem = false;
        SetTextHooks(TextHooks{});
    }
    EngineDataHooks fSaved;
};

TEST_F(EngineTextHooksTest, TimesAreReadByTheEnginesTextReader) {
    struct Case {
        const char* text;
        int32_t seconds;
    };
    const Case cases[] = {{"01:02:03", 3723}, {"12:30", 45000}, {"", 0}, {"0000-00-00T10:00:00", 36000}};
    for (const Case& c : cases) {
        VHour h;
        // Null is set first, so the final IsNull check shows that reading a text clears it, even
        // an empty one.
        h.SetNull(true, -1);
        h.FromValueSameKind(VStr<80>(c.text), -1);
        EXPECT_EQ(h.GetHour(-1), c.seconds) << c.text;
        EXPECT_FALSE(h.IsNull(-1));
    }
}

TEST_F(EngineTextHooksTest, DoubleByteSwitchReachesEscaping) {
    TextHooks two;
    two.isLeadByte = [](const uint8_t* p) { return *p >= 0x81 && *p <= 0x9F; };
    SetTextHooks(two);
    const std::string text = "\x90<&\x90&";
    auto escaped = [&] {
        CBufferTemp buffer;
        EXPECT_EQ(BufferTempPutEscapedText(buffer.Record(), text.data(), int32_t(text.size())), 0);
        const BufferTempRec* rec = buffer.Record();
        return std::string(reinterpret_cast<const char*>(mac::HandleData(rec->handle)), size_t(rec->length));
    };
    EXPECT_EQ(escaped(), "\x90&lt;&amp;\x90&amp;");
    NumberTextState().doubleByteSystem = true;
    // With the flag on, 0x90 takes the next byte as its partner, so just the & at offset 2 is
    // escaped.
    EXPECT_EQ(escaped(), "\x90<&amp;\x90&");
    EXPECT_EQ(mac::ByteKindAtOffset(text.data(), 4, mac::kCurrentScript), 1);
}

}  // namespace
