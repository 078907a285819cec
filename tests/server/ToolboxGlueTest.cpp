// Tests of the toolbox glue: the clipboard's change count, print records and
// their idle procedure, bounded chain walks, menu titles, the ".RSR" opens
// and the script rule of the transliteration.
#include "server/ToolboxGlue.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/records/RecordBuffers.h"
#include "platform/toolbox/MenuRecords.h"
#include "platform/toolbox/Resources.h"
#include "platform/toolbox/Scrap.h"
#include "platform/toolbox/SystemLayer.h"
#include "platform/toolbox/TextTransliteration.h"
#include "platform/toolbox/Windows.h"
#include "server/ShellServices.h"
#include "tests/support/RecordImageBuilders.h"
#include "tests/support/TempFolder.h"

namespace {

constexpr uint32_t kText = 0x54455854;  // 'TEXT'

TEST(ToolboxGlueTest, StandardPatternsGoFromDarkToWhite) {
    // A pattern is eight rows of eight bits, so it has at most 64 set bits. Starting at 65 lets
    // even a fully black pattern pass the first strict comparison.
    int previous = 65;
    for (const mac::Pattern* p : {shell::GetBlackPattern(), shell::GetDarkGrayPattern(), shell::GetGrayPattern(),
                                  shell::GetLightGrayPattern(), shell::GetWhitePattern()}) {
        int ink = 0;
        for (uint8_t row : *p) ink += __builtin_popcount(row);
        EXPECT_LT(ink, previous);
        previous = ink;
    }
    // The loop leaves the count of the last pattern here, so this checks that white has no set
    // bit, not just fewer than light gray.
    EXPECT_EQ(previous, 0);
}

TEST(ToolboxGlueTest, ClipboardKeepsTypedDataAndNoticesChanges) {
    // The saved count is the baseline that ClipboardChanged compares against. It is saved before
    // anything is written, so the clear below is the first change after it.
    shell::SaveClipboardCount();
    EXPECT_FALSE(shell::ClipboardChanged());
    // A missing type comes back through the result in place of a size, so a caller must check for
    // the error before using the value as a length.
    EXPECT_EQ(shell::ClipboardDataSize(kText), mac::noTypeErr);
    EXPECT_FALSE(shell::ClipboardHasData(kText));
    shell::ClearClipboard();
    // Clearing counts as a change even though the clipboard held no text before it.
    EXPECT_TRUE(shell::ClipboardChanged());
    ASSERT_EQ(shell::WriteClipboardData(3, kText, "abc"), mac::noErr);
    EXPECT_TRUE(shell::ClipboardHasData(kText));
    // The handle starts with no bytes, so the read has to grow it to the three bytes of the data.
    Handle h = mac::NewHandle(0);
    EXPECT_EQ(shell::ReadClipboardData(h, kText), 3);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(mac::HandleData(h)), 3), "abc");
    mac::DisposeHandle(h);

    // The editors' order: cut or copy into the text scrap, clear, move it over.
    ASSERT_EQ(mac::SetTextScrap("hello", 5), mac::noErr);
    // The text scrap is separate from the clipboard, so "hello" survives this clear and only the
    // earlier "abc" goes. The move then leaves a size of 5.
    shell::ClearClipboard();
    EXPECT_EQ(shell::TextScrapToClipboard(), mac::noErr);
    EXPECT_EQ(shell::ClipboardDataSize(kText), 5);
    // A negative length is refused with -50, the toolbox's parameter error.
    EXPECT_EQ(shell::WriteClipboardData(-1, kText, "x"), -50);
}

TEST(ToolboxGlueTest, PrintRecordsHoldTheirRectanglesAndIdleProcedure) {
    mac::Rect r{1, 2, 3, 4};
    shell::GetPrintPageRect(0, &r);
    // Combining the four sides with OR gives 0 only if each side is 0, so a null print record must
    // clear the rectangle and not leave its starting values 1 to 4.
    EXPECT_EQ(r.top | r.left | r.bottom | r.right, 0);
    mac::PrintRecord record{};
    record.info.page = {10, 20, 30, 40};
    record.paper = {-5, -6, 50, 60};
    record.job.idleProcedure = 77;
    Handle h = shell::CopyToNewPrintRecord(record);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(mac::GetHandleSize(h), 120);
    EXPECT_EQ(mac::HandleData(h)[8], 10);  // the page rectangle at byte 8, in this machine's order
    shell::GetPrintPageRect(h, &r);
    EXPECT_EQ(r.right, 40);
    shell::GetPrintPaperRect(h, &r);
    EXPECT_EQ(r.top, -5);

    // Setting the procedure keeps the replaced value, and restoring exchanges the two. Here the
    // record goes from 77 to 0 with 77 kept, the first restore brings back 77 and keeps 0, and the
    // second brings back 0.
    shell::SetPrintIdleProcedure(h, 0);
    mac::PrintRecord read{};
    shell::ReadPrintRecord(h, &read);
    EXPECT_EQ(uint32_t{read.job.idleProcedure}, 0u);
    shell::RestorePrintIdleProcedure(h);
    shell::ReadPrintRecord(h, &read);
    EXPECT_EQ(uint32_t{read.job.idleProcedure}, 77u);
    shell::RestorePrintIdleProcedure(h);  // undoes the first restore
    shell::ReadPrintRecord(h, &read);
    EXPECT_EQ(uint32_t{read.job.idleProcedure}, 0u);

    // A copy lives on after its source is gone.
    Handle copy = shell::DuplicatePrintRecord(h);
    ASSERT_NE(copy, 0u);
    mac::DisposeHandle(h);
    shell::GetPrintPageRect(copy, &r);
    EXPECT_EQ(r.left, 20);
    // The call hands back the same handle, not a new one, so there is still a single record to
    // dispose.
    EXPECT_EQ(shell::LayerPrintRecord(copy), copy);
    // The last read left -5 as the paper's top, so the 0 checked next can come only from this
    // call.
    shell::ZeroPrintRecord(&read);
    EXPECT_EQ(read.paper.top, 0);
    mac::DisposeHandle(copy);
    EXPECT_EQ(shell::DuplicatePrintRecord(0), 0u);
    Handle fresh = shell::NewPrintRecord();
    shell::GetPrintPaperRect(fresh, &r);
    EXPECT_EQ(r.bottom, 0);
    mac::DisposeHandle(fresh);
}

TEST(ToolboxGlueTest, ChainWalksStopAtTheirEndOrAtTheBound) {
    std::vector<shell::ChainLink> links(3);
    links[0].next = &links[1];
    links[1].next = &links[2];
    links[2].next = nullptr;
    // Starting at -1 shows that the walk writes the count itself, also for an empty chain, where
    // it must be 0.
    int32_t count = -1;
    EXPECT_EQ(shell::CountChainElements(links.data(), &count), 0);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(shell::CountChainElements(nullptr, &count), 0);
    EXPECT_EQ(count, 0);
    shell::ChainLink* element = nullptr;
    // Positions count from 1, so 3 names the last of the three links; 0 and -1 lie before the
    // chain and 4 lies past its end.
    EXPECT_EQ(shell::GetChainElement(links.data(), 3, &element), 0);
    EXPECT_EQ(element, &links[2]);
    for (int32_t bad : {4, 0, -1}) EXPECT_EQ(shell::GetChainElement(links.data(), bad, &element), -50) << bad;
    EXPECT_EQ(shell::GetChainElement(nullptr, 1, &element), -50);

    // A chain that loops back is not walked for ever.
    links[2].next = &links[0];
    // A walk that reaches the bound fails and sets the count to 0, so a caller never sees a
    // partial count.
    EXPECT_EQ(shell::CountChainElements(links.data(), &count), -50);
    EXPECT_EQ(count, 0);
    // The bound is 65535 elements. In this loop of three, position 65535 is still reached by going
    // round and succeeds, while 65536 is refused although the links would go on.
    EXPECT_EQ(shell::GetChainElement(links.data(), 65535, &element), 0);
    EXPECT_EQ(shell::GetChainElement(links.data(), 65536, &element), -50);
}

TEST(ToolboxGlueTest, MenuTitlesMoveTheItemsBehindThem) {
    const uint8_t title[] = {4, 'F', 'i', 'l', 'e'};
    Handle menu = mac::NewMenuRecord(7, title);
    ASSERT_NE(menu, 0u);
    const uint8_t items[] = {'I', 'T', 'E', 'M'};
    // These four bytes are appended right behind the title, where the items of a menu lie. They
    // must stay intact and adjacent whenever the title's length changes.
    mac::PtrAndHand(items, menu, 4);
    // The order makes the record grow, shrink to an empty title, grow to the 255 bytes that a
    // length byte can express, and shrink again, so the items move in both directions.
    for (const std::string& t : {std::string("Edit menu"), std::string(""), std::string(255, 'w'), std::string("X")}) {
        uint8_t p[256] = {uint8_t(t.size())};
        std::memcpy(p + 1, t.data(), t.size());
        ASSERT_EQ(shell::SetMenuTitle(menu, p), 0);
        // The title is looked up again after each change, because resizing a handle can move its
        // block and leave an older pointer stale.
        const uint8_t* now = mac::MenuRecordTitle(menu);
        ASSERT_NE(now, nullptr);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(now + 1), now[0]), t);
        // The size is 14 fixed bytes, the length byte, the title and the four item bytes: 28 for
        // "Edit menu", 19 for the empty title and 274 for the longest.
        EXPECT_EQ(mac::GetHandleSize(menu), 14 + 1 + int32_t(t.size()) + 4);
        EXPECT_EQ(std::memcmp(now + 1 + now[0], items, 4), 0);
    }
    // The title may come from the record itself.
    uint8_t own[256];
    // The loop ended with "X", so two bytes, the length 1 and the letter, are the whole title.
    // They are copied first because the call below reads from the very block it rewrites.
    std::memcpy(own, mac::MenuRecordTitle(menu), 2);
    EXPECT_EQ(shell::SetMenuTitle(menu, mac::MenuRecordTitle(menu)), 0);
    EXPECT_EQ(std::memcmp(mac::MenuRecordTitle(menu), own, 2), 0);
    EXPECT_EQ(shell::SetMenuTitle(0, title), -50);
    mac::DisposeHandle(menu);
}

TEST(ToolboxGlueTest, TheWindowAtAPointIsTheLayers) {
    const uint8_t title[] = {1, 'W'};
    const mac::WindowRef w = mac::LayerNewWindow({100, 100, 200, 300}, title, true, 0, mac::kWindowInFront, true, 0);
    uint32_t found = 0;
    mac::WindowRef expected = 0;
    const mac::Point inside{150, 150};
    // The two calls write to different variables, so the order in which the arguments are
    // evaluated does not matter. This line compares the part codes; the window is compared next.
    EXPECT_EQ(shell::FindWindowAtPoint(inside, &found), mac::FindWindow(inside, &expected));
    EXPECT_EQ(found, w);
    const mac::Point outside{500, 900};
    // The variable still holds the window found before, so a miss must overwrite it with 0.
    shell::FindWindowAtPoint(outside, &found);
    EXPECT_EQ(found, 0u);
    mac::DisposeAllWindows();
}

TEST(ToolboxGlueTest, ResourceFilesOpenUnderTheirRsrName) {
    TempFolder folder("glue");
    const std::string base = folder.Path() + "/";
    mac::CreateResourceFile(base + "Base.RSR");
    // Only Base.RSR exists, so success means that the extension was replaced, not appended to the
    // name asked for.
    const int16_t ref = shell::OpenResFileWithRsrFallback(base + "Base.Q7B");
    ASSERT_NE(ref, mac::kNoResFile);
    EXPECT_EQ(mac::ResourceFilePath(ref), base + "Base.RSR");
    mac::CloseResourceFile(ref);
    const int16_t again = shell::OpenResFileWithRsrExtension(base + "Base.4DB");
    EXPECT_EQ(mac::ResourceFilePath(again), base + "Base.RSR");
    mac::CloseResourceFile(again);
    EXPECT_EQ(shell::OpenResFileWithRsrExtension(base + "Other.Q7B"), mac::kNoResFile);
}

TEST(ToolboxGlueTest, TransliterationServesOnlyScriptsMinusOneAndTwo) {
    Handle source = 0;
    ASSERT_EQ(mac::PtrToHand("Ab-z", &source, 4), mac::noErr);
    Handle destination = mac::NewHandle(0);
    for (int16_t script : {0, 1, -3, 32}) {
        // An unserved script is refused before the destination is touched, so it keeps its size of
        // 0.
        EXPECT_EQ(shell::TransliterateScriptText(source, destination, mac::kTransliterateUpperCase, 0, script), -2500)
            << script;
        EXPECT_EQ(mac::GetHandleSize(destination), 0);
    }
    EXPECT_EQ(shell::TransliterateScriptText(source, destination, mac::kTransliterateUpperCase, 0, -1), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(mac::HandleData(destination)), 4), "AB-Z");
    // The source still reads "Ab-z", so this result replaces the upper-case text from the first
    // byte. The hyphen has no case and passes through both ways.
    EXPECT_EQ(shell::TransliterateScriptText(source, destination, mac::kTransliterateLowerCase, 0, -2), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(mac::HandleData(destination)), 4), "ab-z");
    uint8_t text[] = {'Q', '7', 'X'};
    // The length of 2 covers 'Q' and '7': the letter is lowered, the digit stays, and the 'X'
    // behind them must not change.
    shell::LowerCaseTextInPlace(text, 2, 5);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(text), 3), "q7X");
    mac::DisposeHandle(destination);
    EXPECT_EQ(shell::DisposeHandleWithError(source), 0);
    Ptr block = shell::NewNonRelocatableBlock(16);
    ASSERT_NE(block, nullptr);
    shell::DisposeNonRelocatableBlock(block);
}

TEST(ToolboxGlueTest, PortRecordsOpenCurrentAndDrawWithTheirPenAndColours) {
    mac::GrafPort* before = mac::GetPort();
    mac::GrafPort* port = nullptr;
    // The comparison takes its arguments by reference, so the second one is read after the call
    // has filled the variable, whichever is evaluated first.
    ASSERT_EQ(shell::NewPortRecord(&port), port);
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(mac::GetPort(), port);
    EXPECT_EQ(port->portRect.right, 1024);
    EXPECT_EQ(shell::PortFromWindow(port), port);
    // A colour other than black is set first, so that the restore has something to undo.
    mac::RGBForeColor({1, 2, 3});
    shell::RestoreStandardColors();
    mac::RGBColor fore, back;
    mac::GetForeColor(&fore);
    mac::GetBackColor(&back);
    EXPECT_EQ(fore.red + fore.green + fore.blue, 0);
    EXPECT_EQ(back.blue, 0xFFFF);
    const uint8_t text[] = "abcdef";
    shell::DrawTextAt(text, 4, 10, 20);
    int16_t h = 0, v = 0;
    mac::GetPen(&h, &v);
    // A width above 0 keeps the next check meaningful: the pen must really have moved from 10 by
    // the width of the four characters drawn, not of all six.
    EXPECT_GT(mac::TextWidth(text, 0, 4), 0);
    EXPECT_EQ(h, 10 + mac::TextWidth(text, 0, 4));
    EXPECT_EQ(v, 20);
    // Inverting a rectangle flips its pixels only, clipped to the map.
    uint8_t bits[2 * 2] = {};
    port->portBits = mac::BitMap{bits, 2, mac::Rect{0, 0, 2, 16}};
    // The map has two rows of 16 pixels. The rectangle's rows 1 to 8 are clipped to row 1 and its
    // columns 4 to 39 to columns 4 to 15, so the first row stays 0 and the second becomes 0x0F,
    // 0xFF.
    shell::InvertRectangle(mac::Rect{1, 4, 9, 40});
    EXPECT_EQ((std::vector<uint8_t>(bits, bits + 4)), (std::vector<uint8_t>{0, 0, 0x0F, 0xFF}));
    // The disposal also makes the port that was current before NewPortRecord current again.
    shell::DisposePortRecord(&port);
    EXPECT_EQ(port, nullptr);
    EXPECT_EQ(mac::GetPort(), before);
}

TEST(ToolboxGlueTest, PagesOfRecordingMethodsPassThroughAPictureOfTheirFrame) {
    // The count is taken before the first document, so a picture or port handle left over from any
    // pass shows up as a difference at the end.
    const int32_t handles = mac::LiveHandleCount();
    const mac::Rect frame{10, 20, 110, 220};
    for (int16_t method : {0, 2, 3}) {
        shell::SetPrintMethod(method);
        mac::PrintPort* port = shell::OpenPrintDocument(0, nullptr, nullptr);
        ASSERT_NE(port, nullptr);
        const int32_t drawn = mac::DrawnPictureCount();
        shell::BeginPrintPage(port, &frame);
        EXPECT_EQ(port->pagesOpened, method == 0 ? 1 : 0) << method;  // recorded first
        shell::EndPrintPage(port);
        // For methods 2 and 3 the page is opened, drawn from the picture and closed within
        // EndPrintPage. Method 0 had opened it in BeginPrintPage, and must not open it twice.
        EXPECT_EQ(port->pagesOpened, 1);
        EXPECT_EQ(port->pagesClosed, 1);
        EXPECT_EQ(port->lastPageFrame.right, 220);
        EXPECT_EQ(mac::DrawnPictureCount() - drawn, method == 0 ? 0 : 1);
        shell::ClosePrintDocument(port);
    }
    EXPECT_EQ(mac::PrintDocumentsOpen(), 0);
    EXPECT_EQ(mac::LiveHandleCount(), handles);
    // A picture's frame follows its size word; none leaves the output alone.
    const mac::PicHandle picture = mac::OpenPicture(frame);
    mac::ClosePicture();
    mac::Rect got{};
    shell::GetPictureFrame(picture, &got);
    EXPECT_TRUE(mac::EqualRect(got, frame));
    mac::Rect untouched{1, 1, 1, 1};
    shell::GetPictureFrame(0, &untouched);
    EXPECT_EQ(untouched.top, 1);
    mac::KillPicture(picture);
    // The disposal of print records clears the variable.
    Handle record = shell::NewPrintRecord();
    shell::DisposeHandleAndClear(&record);
    EXPECT_EQ(record, 0u);
    EXPECT_EQ(mac::LiveHandleCount(), handles);
}

TEST(ToolboxGlueTest, TextIsCutOrCopiedFromTheSelection) {
    mac::TERecord edit;
    edit.text = mac::NewHandle(6);
    std::memcpy(mac::HandleData(edit.text), "clinic", 6);
    edit.selStart = 1;
    edit.selEnd = 3;
    // With false the text is copied: the selection from 1 to 3 puts "li" into the scrap and leaves
    // the six characters alone.
    shell::CutOrCopyText(&edit, false);
    EXPECT_EQ(mac::TextScrapLength(), 2);
    EXPECT_EQ(mac::GetHandleSize(edit.text), 6);
    edit.selEnd = 100;  // clamped to the text
    // With true the text is cut: the end of 100 becomes 6, "linic" goes to the scrap and "c"
    // remains. The selection then collapses to its start at 1.
    shell::CutOrCopyText(&edit, true);
    EXPECT_EQ(mac::TextScrapLength(), 5);
    EXPECT_EQ(mac::GetHandleSize(edit.text), 1);
    EXPECT_EQ(edit.selEnd, 1);
    mac::DisposeHandle(edit.text);
}

TEST(ToolboxGlueTest, TheFirstTryOfAResourceFileRunsWithOption107AndPutsItBack) {
    mac::SetLayerOption(0, 107, 5);
    // Neither name can be opened, so this takes the path on which both tries fail; the option must
    // be back at 5 there too.
    EXPECT_EQ(shell::OpenResFileWithRsrFallback("/nonexistent/q7/Base.Q7B"), -1);
    EXPECT_EQ(mac::GetLayerOptionValue(0, 107), 5);
}

TEST(ToolboxGlueTest, FreeingARecordFreesItsSubRecords) {
    const Handle sub = record_test::MakeDefinitions({{FieldType::longInteger, 0}}, 4);
    const Handle defs = record_test::MakeDefinitions({{FieldType::alpha, 0}, {FieldType::subtable, 6, sub}}, 10);
    // The count is taken after the definitions are made, because they outlive the record and are
    // disposed by the test itself.
    const int32_t handles = mac::LiveHandleCount();
    Handle record = 0;
    NewRecordBuffer(defs, &record, false);
    ASSERT_NE(record, 0u);
    Handle first = 0;
    NewRecordBuffer(sub, &first, false);
    ASSERT_NE(first, 0u);
    FieldValue value;
    value.handle = first;  // the field's list of all its sub-records
    // Fields count from 1, so 2 is the subtable field. From here the sub-record is reached through
    // the record and needs no disposal of its own.
    SetRecordFieldValue(defs, record, 2, value);
    EXPECT_GT(mac::LiveHandleCount(), handles);
    shell::FreeSubRecordHandles(defs, record);
    // The count is back to its value before either buffer existed, so the call freed the record's
    // own handle as well. Neither handle may be used or disposed after it.
    EXPECT_EQ(mac::LiveHandleCount(), handles);
    shell::FreeSubRecordHandles(defs, 0);  // nothing for no record
    mac::DisposeHandle(defs);
    mac::DisposeHandle(sub);
}

}  // namespace
