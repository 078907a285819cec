// A table's form drawn onto a page: what DrawFormArea records on the
// current port (texts, field and variable values, frames and lines, at
// the page origin), which objects an area holds, and the marker codes of
// the print command.
#include "forms/printing/VPrintingFormContext.h"

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "forms/records/FormLoader.h"
#include "forms/records/FormRecords.h"
#include "platform/toolbox/PictPlayback.h"
#include "platform/toolbox/QuickDrawPorts.h"

namespace {

// Builds stored forms byte by byte, loads them into a VPrintingFormContext and checks what gets
// drawn. StoredForm collects object records, and its Build puts the form header before them.
// DrawArea records DrawFormArea into a picture and plays it back into a Recorder, so the tests
// compare texts and rectangles in page coordinates rather than pixels. Values supplies made-up
// texts that show which field or variable was asked for. The last two tests cover form size,
// markers and marker codes without drawing.
void Put16(std::vector<uint8_t>& b, uint16_t v) {
    b.push_back(uint8_t(v >> 8));
    b.push_back(uint8_t(v));
}

void PutName(std::vector<uint8_t>& b, const std::string& s) {
    b.push_back(uint8_t(s.size()));
    b.insert(b.end(), s.begin(), s.end());
}

// A stored form of one page, 400 wide and 300 high.
struct StoredForm {
    std::vector<std::vector<uint8_t>> objects;

    // The part that starts each object: kind, page 0, flags, a zero byte, the four sides and a
    // name. The name takes the count of objects stored so far, so the first is o0 and names stay
    // distinct.
    std::vector<uint8_t> Common(uint8_t kind, int16_t top, int16_t left, int16_t bottom, int16_t right,
                                uint8_t flags = 0) {
        std::vector<uint8_t> b;
        b.push_back(kind);
        Put16(b, 0);
        b.push_back(flags);
        b.push_back(0);
        for (int16_t v : {top, left, bottom, right}) Put16(b, uint16_t(v));
        PutName(b, "o" + std::to_string(objects.size()));
        return b;
    }
    void Text(int16_t top, int16_t left, const std::string& text, int16_t justification = 0, uint8_t flags = 0) {
        std::vector<uint8_t> b = Common(forms::kKindStaticText, top, left, int16_t(top + 16), 300, flags);
        Put16(b, 0);
        Put16(b, 0);
        b.push_back(0);
        Put16(b, uint16_t(justification));
        PutName(b, text);
        objects.push_back(b);
    }
    void Field(int16_t top, int16_t left, uint8_t table, uint16_t field) {
        std::vector<uint8_t> b = Common(forms::kKindField, top, left, int16_t(top + 16), 300);
        b.push_back(table);
        Put16(b, field);
        objects.push_back(b);
    }
    void Variable(int16_t top, int16_t left, const std::string& name, uint8_t control, uint8_t interprocess = 0) {
        std::vector<uint8_t> b = Common(forms::kKindActive, top, left, int16_t(top + 16), 300);
        b.push_back(control);
        Put16(b, 0);
        b.push_back(interprocess);
        for (int i = 0; i < 4; ++i) Put16(b, 0);
        PutName(b, name);
        objects.push_back(b);
    }
    void Shape(uint8_t kind, int16_t top, int16_t left, int16_t bottom, int16_t right) {
        objects.push_back(Common(kind, top, left, bottom, right));
    }
    std::vector<uint8_t> Build() const {
        std::vector<uint8_t> b = {'F', 'O', 'R', 'M'};
        Put16(b, forms::kStoredFormVersion);
        Put16(b, 0);
        for (int i = 0; i < 4; ++i) Put16(b, 0);
        b.push_back(0);
        b.push_back(0);
        Put16(b, 0);
        Put16(b, 0);
        Put16(b, 400);
        Put16(b, 300);
        Put16(b, uint16_t(objects.size()));
        // Each object is preceded by its length in bytes, which doesn't count the length word
        // itself.
        for (const auto& o : objects) {
            Put16(b, uint16_t(o.size()));
            b.insert(b.end(), o.begin(), o.end());
        }
        return b;
    }
};

class Values final : public forms::FormValueSource {
public:
    // Puts both numbers in the answer, so table 7 and field 2 give "field 7.2".
    std::string FieldText(int16_t table, int16_t field) override {
        return "field " + std::to_string(table) + "." + std::to_string(field);
    }
    std::string VariableText(const uint8_t* name, bool interprocess) override {
        return (interprocess ? "<>" : "") + std::string(reinterpret_cast<const char*>(name + 1), name[0]);
    }
};

struct Drawn {
    struct TextAt {
        int32_t h, v;
        std::string text;
    };
    std::vector<TextAt> texts;
    std::vector<std::pair<mac::PictVerb, mac::PictRect>> rects;
};

class Recorder final : public mac::PictSink {
public:
    explicit Recorder(Drawn& d) : fDrawn(d) {}
    void Pixels(const mac::PictPixels&, const mac::PictRect&, const mac::PictRect&, const mac::PictRect&) override {}
    void Rectangle(mac::PictVerb verb, const mac::PictRect& r) override { fDrawn.rects.push_back({verb, r}); }
    void Text(int32_t h, int32_t v, std::string_view text) override {
        fDrawn.texts.push_back({h, v, std::string(text)});
    }

private:
    Drawn& fDrawn;
};

// Draws the area of the context into a recorded picture and plays it back.
Drawn DrawArea(const forms::VPrintingFormContext& context, const mac::Rect& area) {
    // OpenPort makes the new port current, and drawing is recorded between OpenPicture and
    // ClosePicture. The bytes are read after the closing, when the picture is complete.
    mac::GrafPort port{};
    mac::OpenPort(&port);
    const mac::Rect page{0, 0, 792, 612};
    port.portRect = page;
    const mac::PicHandle picture = mac::OpenPicture(page);
    Values values;
    context.DrawFormArea(area, values);
    mac::ClosePicture();
    Drawn drawn;
    Recorder sink(drawn);
    mac::PictRect frame;
    // The bytes are copied out of the handle, and Recorder keeps its own strings, so the result
    // outlives the picture killed below.
    const std::vector<uint8_t> bytes(mac::HandleData(picture), mac::HandleData(picture) + mac::GetHandleSize(picture));
    EXPECT_EQ(mac::PlayPict(bytes, true, 1 << 20, sink, &frame), mac::kPictPlayed);
    mac::KillPicture(picture);
    mac::ClosePort(&port);
    return drawn;
}

TEST(VPrintingFormContext, AnAreaDrawsItsObjectsAtThePageOrigin) {
    StoredForm s;
    s.Text(10, 20, "Audiogram report");
    // Table 0 means the form's own table, here the 7 given to the context, so the value asked for
    // is 7.2; the next field names table 3 itself.
    s.Field(40, 20, 0, 2);
    s.Field(60, 20, 3, 1);
    s.Variable(80, 20, "vNote", 1);
    s.Variable(100, 20, "Shared", 0, 1);
    s.Variable(120, 20, "bOK", 2);  // a button prints nothing
    s.Text(140, 20, "hidden", 0, forms::kFlagHidden);
    s.Shape(forms::kKindRectangle, 5, 10, 200, 390);
    s.Shape(forms::kKindLine, 35, 20, 35, 300);
    forms::VPrintingFormContext context(7, true);
    ASSERT_TRUE(context.LoadForm(s.Build()));
    // Horizontal first, then vertical: the first text's left becomes 20 + 36 = 56 and its top 10 +
    // 100 = 110. Its box is 16 high, hence the 126 below.
    context.SetPageOrigin(36, 100);
    const Drawn drawn = DrawArea(context, mac::Rect{0, 0, 300, 400});
    std::vector<std::string> texts;
    for (const auto& t : drawn.texts) texts.push_back(t.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"Audiogram report", "field 7.2", "field 3.1", "vNote", "<>Shared"}));
    ASSERT_FALSE(drawn.texts.empty());
    // The first text's box starts at the origin plus its place; its base
    // line lies an ascent lower.
    EXPECT_EQ(drawn.texts[0].h, 56);
    EXPECT_GT(drawn.texts[0].v, 110);
    EXPECT_LT(drawn.texts[0].v, 126);
    ASSERT_EQ(drawn.rects.size(), 2u);
    EXPECT_EQ(drawn.rects[0].first, mac::PictVerb::kFrame);
    EXPECT_EQ(drawn.rects[0].second.top, 105);
    EXPECT_EQ(drawn.rects[0].second.left, 46);
    // The line is painted as a rectangle one unit high, from 35 + 100 = 135 to 136, and ends at
    // 300 + 36 = 336.
    EXPECT_EQ(drawn.rects[1].first, mac::PictVerb::kPaint);
    EXPECT_EQ(drawn.rects[1].second.top, 135);
    EXPECT_EQ(drawn.rects[1].second.bottom, 136);
    EXPECT_EQ(drawn.rects[1].second.right, 336);
}

// An object belongs to the area its top lies in: [top, bottom).
TEST(VPrintingFormContext, AnAreaHoldsTheObjectsThatStartInIt) {
    StoredForm s;
    s.Text(0, 0, "first");
    s.Text(50, 0, "second");
    s.Text(99, 0, "third");
    forms::VPrintingFormContext context(1, true);
    ASSERT_TRUE(context.LoadForm(s.Build()));
    struct Case {
        int16_t top, bottom;
        std::vector<std::string> texts;
    };
    // The text at 50 is left out of 0..50 and taken by 50..100, so adjoining areas neither repeat
    // nor lose it. The one at 99 falls outside 1..99, and an area of no height holds nothing.
    const Case cases[] = {
        {0, 50, {"first"}},
        {50, 100, {"second", "third"}},
        {1, 99, {"second"}},
        {0, 0, {}},
    };
    for (const Case& c : cases) {
        const Drawn drawn = DrawArea(context, mac::Rect{c.top, 0, c.bottom, 400});
        std::vector<std::string> texts;
        for (const auto& t : drawn.texts) texts.push_back(t.text);
        EXPECT_EQ(texts, c.texts) << c.top << ".." << c.bottom;
    }
}

TEST(VPrintingFormContext, AStoredFormIsOneDetailAreaAndADamagedOneDoesNotLoad) {
    StoredForm s;
    s.Text(0, 0, "x");
    forms::VPrintingFormContext context(1, true);
    // Set to -1 so that a size left unwritten would show; before a form is loaded the width reads
    // 0.
    int16_t width = -1, height = -1;
    context.GetFormSize(&width, &height);
    EXPECT_EQ(width, 0);
    EXPECT_FALSE(context.LoadForm(std::vector<uint8_t>{'F', 'O', 'R', 'M', 0}));
    EXPECT_EQ(context.Form(), 0u);
    ASSERT_TRUE(context.LoadForm(s.Build()));
    context.GetFormSize(&width, &height);
    EXPECT_EQ(width, 400);
    EXPECT_EQ(height, 300);
    EXPECT_EQ(context.Marker(forms::kHeaderMarker), 0);
    // The detail marker lies at the form's height and the header marker at 0, so the whole form is
    // detail. The indexes 23 and -1 name no marker and answer 0.
    EXPECT_EQ(context.Marker(forms::kDetailMarker), 300);
    EXPECT_EQ(context.Marker(23), 0);
    EXPECT_EQ(context.Marker(-1), 0);
    // Without break markers the detail area starts after the header.
    EXPECT_EQ(forms::MarkerBefore(forms::MarkerIndexOfCode(0, 0, 0), 0, 0), forms::kHeaderMarker);
}

TEST(VPrintingFormContext, MarkerCodesNameTheirMarkers) {
    struct Case {
        int32_t code;
        int16_t p, q;
        int index, before;
    };
    // A third argument of 3 moves the marker before code 0 from 1 to 15, and a second argument of
    // 2 moves the one before code 100 from 2 to 4. With 3 as second argument, code 300 gives 5 and
    // 302 gives 3, one lower for each step, while 303 is past the last and gives -1.
    const Case cases[] = {
        {0, 0, 0, 2, 1},     {0, 0, 3, 2, 15},   {100, 0, 0, 0, 2},  {100, 2, 0, 0, 4},  {200, 0, 0, 1, -1},
        {201, 0, 2, 13, 1},  {202, 0, 2, 14, 13}, {203, 0, 2, -1, -1}, {300, 3, 0, 5, 4}, {302, 3, 0, 3, 2},
        {303, 3, 0, -1, -1}, {7, 0, 0, -1, -1},
    };
    for (const Case& c : cases) {
        // An unknown code's index of -1 goes on into MarkerBefore, which must answer -1 as well.
        // Code 200 also has nothing before it, although its index 1 is valid.
        const int index = forms::MarkerIndexOfCode(c.code, c.p, c.q);
        EXPECT_EQ(index, c.index) << c.code;
        EXPECT_EQ(forms::MarkerBefore(index, c.p, c.q), c.before) << c.code;
    }
}

}  // namespace
