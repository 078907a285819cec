// The engine object's request methods, checked byte by byte against what a
// recording engine receives, and their answers read back from its replies.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "engine/objects/EngineRequests.h"
#include "platform/toolbox/FourCharCode.h"
#include "tests/support/PascalStrings.h"
#include "tests/support/RecordingEngine.h"
#include "toolbox/files/VFile.h"
#include "toolbox/files/VFolder.h"
#include "toolbox/strings/VUniString.h"

namespace {

using namespace recording_engine;

// Which slots carry a registry id whose value the test cannot know.
enum IdSlot : uint32_t {
    kIdNone = 0,
    // The values are single bits, so one case can name several slots: ExpandBlock passes kIdParam1
    // | kIdParam3, which is 2 | 8 = 10.
    kIdHandle = 1,
    kIdParam1 = 2,
    kIdParam2 = 4,
    kIdParam3 = 8,
};

// One row of the table test. expect starts from a zeroed block and writes just the fields the
// method should fill, so every byte it leaves alone is thereby required to be zero in the request,
// apart from the slots named in idSlots.
struct FrameCase {
    const char* what;
    std::function<void(VEngine&)> call;
    int16_t request;
    std::function<void(EngineBlock&)> expect;
    uint32_t idSlots = kIdNone;
};

// Writes the length byte and then the characters, so "Sel" becomes 3, 'S', 'e', 'l'. Nothing after
// the text is touched and no room is checked: the field must already be zeroed and the text must
// fit, with at most 255 characters.
void PutPascal(uint8_t* field, const char* text) {
    size_t n = std::strlen(text);
    field[0] = uint8_t(n);
    std::memcpy(field + 1, text, n);
}

class VEngineFrames : public RecordingEngineTest {};

// Each row is run against the same engine, and the one request it sends is compared with a block
// built by hand. A new request method is covered by adding a row; a value that changes from run to
// run needs its bit in idSlots.
TEST_F(VEngineFrames, EachRequestSendsExactlyItsFields) {
    // Declared ahead of the table because the named-selection rows capture it by reference and are
    // called later, in the loop.
    const VStr<80> selection("Sel");
    const FrameCase cases[] = {
        {"CountTables virtual", [](VEngine& e) { e.CountTables(true); }, -9, [](EngineBlock& b) { b.param4 = 911; }},
        {"CountFields", [](VEngine& e) { e.CountFields(3, false); }, -10, [](EngineBlock& b) { b.tableNumber = 3; }},
        {"IsTableVisible", [](VEngine& e) { e.IsTableVisible(2, true); }, -11,
         [](EngineBlock& b) {
             b.tableNumber = 2;
             // The true flag goes out as 911 in param4. The CountFields row passes false, and
             // there param4 has to stay 0.
             b.param4 = 911;
         }},
        {"GetFieldType", [](VEngine& e) { e.GetFieldType(2, 5, false); }, -12,
         [](EngineBlock& b) {
             b.tableNumber = 2;
             b.fieldNumber = 5;
         }},
        {"GetFieldRelation", [](VEngine& e) { e.GetFieldRelation(1, 2, 77, nullptr, nullptr, nullptr, true); }, -131,
         [](EngineBlock& b) {
             // The third argument, 77, is expected nowhere in the block, and the three null result
             // pointers must be accepted.
             b.tableNumber = 1;
             b.fieldNumber = 2;
             b.param4 = 911;
         }},
        {"NextRecord", [](VEngine& e) { e.NextRecord(4, true, false); }, -3,
         [](EngineBlock& b) {
             b.tableNumber = 4;
             // NextRecord passes true, false and PreviousRecord passes false, true, so an exchange
             // of manyToOne and oneToMany would fail in both rows.
             b.manyToOne = 1;
         }},
        {"PreviousRecord", [](VEngine& e) { e.PreviousRecord(4, false, true); }, -4,
         [](EngineBlock& b) {
             b.tableNumber = 4;
             b.oneToMany = 1;
         }},
        {"GotoSelectedRecord first", [](VEngine& e) { e.GotoSelectedRecord(7, 1, true, true); }, -5,
         [](EngineBlock& b) {
             b.tableNumber = 7;
             // Record positions are counted from 1 by the caller and from 0 in the request:
             // position 1 goes out as 0, and position 10 in the next row as 9.
             b.recordNumber = 0;
             b.manyToOne = 1;
             b.oneToMany = 1;
         }},
        {"GotoSelectedRecord tenth", [](VEngine& e) { e.GotoSelectedRecord(7, 10, false, false); }, -5,
         [](EngineBlock& b) {
             b.tableNumber = 7;
             b.recordNumber = 9;
         }},
        {"CountSubRecords", [](VEngine& e) { e.CountSubRecords(2, 3); }, -36,
         [](EngineBlock& b) {
             b.tableNumber = 2;
             b.fieldNumber = 3;
         }},
        {"OrderByDialog", [](VEngine& e) { e.OrderByDialog(5); }, -13, [](EngineBlock& b) { b.tableNumber = 5; }},
        {"CopyNamedSelection", [&](VEngine& e) { e.CopyNamedSelection(2, selection); }, -354,
         [](EngineBlock& b) {
             b.tableNumber = 2;
             // Copy and cut share request -354. This flag is the difference: 1 copies, while the
             // cut row leaves it at 0.
             b.manyToOne = 1;
             PutPascal(b.name, "Sel");
         }},
        {"CutNamedSelection", [&](VEngine& e) { e.CutNamedSelection(2, selection); }, -354,
         [](EngineBlock& b) {
             b.tableNumber = 2;
             PutPascal(b.name, "Sel");
         }},
        {"GetFrontWindowProcess", [](VEngine& e) { e.GetFrontWindowProcess(1); }, -90,
         [](EngineBlock& b) { b.param2 = 1; }},
        {"FreezeProcess", [](VEngine& e) { e.FreezeProcess(6); }, -87, [](EngineBlock& b) { b.param1 = 6; }},
        {"CheckFreeStack", [](VEngine& e) { e.CheckFreeStack(4000); }, -255, [](EngineBlock& b) { b.param1 = 4000; }},
        {"SetWindowProcess", [](VEngine& e) { e.SetWindowProcess(0x1234, 3); }, -92,
         [](EngineBlock& b) {
             b.handle = 0x1234;
             b.param1 = 3;
         }},
        {"SetWindowFocusable", [](VEngine& e) { e.SetWindowFocusable(0x99, true); }, -418,
         [](EngineBlock& b) {
             b.handle = 0x99;
             b.manyToOne = 1;
         }},
        {"TextToTime", [](VEngine& e) { e.TextToTime(VStr<20>("10:30:00")); }, 61,
         [](EngineBlock& b) {
             b.param1 = 11;
             PutPascal(b.stringValue, "10:30:00");
         }},
        {"FormatTime",
         [](VEngine& e) {
             VStr<80> out;
             e.FormatTime(3600, 2, out);
         },
         -47,
         [](EngineBlock& b) {
             // Request -47 formats both times and reals. With param1 at 11 the value is in
             // longValue; the FormatReal row has param1 at 1 and the value in realValue, with its
             // format text in stringValue.
             b.param1 = 11;
             b.param2 = 2;
             b.longValue = 3600;
         }},
        {"FormatReal",
         [](VEngine& e) {
             VStr<80> out;
             e.FormatReal(2.5, VStr<10>("#.##"), out);
         },
         -47,
         [](EngineBlock& b) {
             b.param1 = 1;
             b.realValue = 2.5;
             PutPascal(b.stringValue, "#.##");
         }},
        {"CheckVariableName",
         [](VEngine& e) {
             VStr<40> n("vX");
             e.CheckVariableName(n, true);
         },
         532,
         [](EngineBlock& b) {
             b.manyToOne = 1;
             PutPascal(b.name, "vX");
         }},
        {"EngineCall535", [](VEngine& e) { e.EngineCall535(); }, 535, [](EngineBlock& b) { b.param1 = -1; }},
        {"NewLog", [](VEngine& e) { e.NewLog(VStr<20>("j.log")); }, -152,
         [](EngineBlock& b) {
             PutPascal(b.name, "j.log");
             b.param1 = -1;
         }},
        {"BeginExclusiveAccess", [](VEngine& e) { e.BeginExclusiveAccess(true, false, true); }, -443,
         [](EngineBlock& b) {
             // The arguments true, false, true have to appear as param2 = 1, param3 = 0 and param4
             // = 1. param3 isn't written here because the block starts at zero.
             b.param1 = kExclusiveAccessTag;
             b.param2 = 1;
             b.param4 = 1;
         }},
        {"EndExclusiveAccessFinal", [](VEngine& e) { e.EndExclusiveAccessFinal(); }, -444,
         [](EngineBlock& b) { b.param1 = kExclusiveAccessFinalTag; }},
        {"UpdateEditMenu", [](VEngine& e) { e.UpdateEditMenu(3, VStr<10>("Undo"), VStr<10>("Redo")); }, -307,
         [](EngineBlock& b) {
             b.param1 = 3;
             PutPascal(b.name, "Undo");
             PutPascal(b.stringValue, "Redo");
         }},
        {"ConvertPictureToEMF", [](VEngine& e) { e.ConvertPictureToEMF(0x55); }, 254,
         [](EngineBlock& b) {
             b.handle = 0x55;
             // The trailing space belongs to the code, which needs four characters.
             b.param2 = int32_t(mac::FourCharCode("EMF "));
         }},
        {"GetSpellerSettings",
         [](VEngine& e) {
             int32_t c = 9;
             e.GetSpellerSettings(&c, nullptr, nullptr, nullptr);
         },
         -565,
         [](EngineBlock& b) {
             b.param1 = int32_t(mac::FourCharCode("USID"));
             // The variable behind the first pointer is input as well as output: its 9 is sent in
             // param3. The other three pointers may be null.
             b.param3 = 9;
         }},
        {"ExpandBlock",
         [](VEngine& e) {
             uint8_t d[4], s[4] = {};
             e.ExpandBlock(2, d, 4, s, 3);
         },
         441,
         [](EngineBlock& b) {
             // handle holds the method's first argument here, the plain number 2. It is no
             // registry id, so kIdHandle isn't set and the value is compared exactly.
             b.handle = 2;
             // The sizes go separately from the buffers: 3 is the size given with s and 4 the size
             // given with d. The buffers themselves travel as registry ids in param1 and param3.
             b.param2 = 3;
             b.param4 = 4;
         },
         kIdParam1 | kIdParam3},
        {"CompressBlock",
         [](VEngine& e) {
             uint8_t d[4], s[4] = {};
             e.CompressBlock(1, s, 4, d);
         },
         441,
         [](EngineBlock& b) {
             // Compressing uses the same request 441 as expanding and is told apart by this 1. It
             // takes no size for the destination, so param4 stays 0.
             b.manyToOne = 1;
             b.handle = 1;
             b.param2 = 4;
         },
         kIdParam1 | kIdParam3},
        {"GetPreferencesFolder", [](VEngine& e) { delete e.GetPreferencesFolder(); }, -115,
         [](EngineBlock& b) {
             b.param2 = int32_t(mac::FourCharCode("PATH"));
             // The size of the buffer whose id is in param3. The answer in
             // PathsInBuffersNeedTheirNul relies on this when it fills param4 bytes.
             b.param4 = 260;
         },
         kIdParam3},
        {"EngineAlert", [](VEngine& e) { e.EngineAlert(VStr<10>("Hi")); }, -249, [](EngineBlock&) {}, kIdParam1},
        {"CreateTip",
         [](VEngine& e) {
             EnginePoint where{5, 6};
             e.CreateTip(VStr<10>("tip"), EngineRect{1, 2, 3, 4}, EnginePoint{10, 20}, &where);
         },
         -305,
         [](EngineBlock& b) {
             b.param2 = int32_t(mac::FourCharCode("WHER"));
             // The two points are added member by member: 10 + 5 = 15 here and 20 + 6 = 26 in
             // param4.
             b.param3 = 15;
             b.param4 = 26;
             PutPascal(b.name, "tip");
             b.longValue = int32_t(mac::FourCharCode("TIPS"));
         },
         kIdParam1},
        {"OpenURL", [](VEngine& e) { e.OpenURL(VStr<20>("http://x"), true, 1); }, -264,
         [](EngineBlock& b) {
             // The address itself is expected in neither name nor stringValue; handle carries a
             // registry id instead, hence kIdHandle below.
             b.param1 = int32_t(mac::FourCharCode("URL "));
             b.param2 = 1;
         },
         kIdHandle},
        {"GetLogFile", [](VEngine& e) { delete e.GetLogFile(); }, -137,
         [](EngineBlock& b) {
             b.param2 = int32_t(mac::FourCharCode("MMMM"));
             b.param4 = 512;
         },
         kIdParam3},
    };
    for (const FrameCase& c : cases) {
        // All rows share one log, so it is emptied before each call; otherwise front() would
        // return the request of the first row.
        SentRequests().clear();
        c.call(Engine());
        // A method that sends a second request fails here too. The assertion has to stop the test,
        // since front() on an empty log is undefined.
        ASSERT_EQ(SentRequests().size(), 1u) << c.what;
        // A reference into the log, valid as long as nothing is added to or cleared from it. No
        // further engine call may come before the comparison at the end of the loop.
        const Sent& sent = SentRequests().front();
        EXPECT_EQ(sent.request, c.request) << c.what;
        EngineBlock expected = ZeroBlock();
        c.expect(expected);
        if (c.idSlots & kIdHandle) {
            // The unary plus hands the macro a copy of the value, so its reference parameters
            // don't bind to the block's field itself.
            EXPECT_NE(+sent.block.handle, 0u) << c.what;
            // Ids are given out at run time, so it is enough that this one isn't 0. Copying it
            // into the expected block makes this slot match, while all other bytes are still
            // compared strictly.
            expected.handle = sent.block.handle;
        }
        if (c.idSlots & kIdParam1) {
            EXPECT_NE(+sent.block.param1, 0) << c.what;
            expected.param1 = sent.block.param1;
        }
        if (c.idSlots & kIdParam2) {
            EXPECT_NE(+sent.block.param2, 0) << c.what;
            expected.param2 = sent.block.param2;
        }
        if (c.idSlots & kIdParam3) {
            EXPECT_NE(+sent.block.param3, 0) << c.what;
            expected.param3 = sent.block.param3;
        }
        // Comparing the list of differences with an empty list, instead of testing for equality,
        // makes a failure print which bytes differ.
        EXPECT_EQ(DifferingBytes(sent.block, expected), std::vector<int32_t>{}) << c.what;
    }
}

// Number 0 for the table or the field is answered with -1 before anything is sent. The same -1
// comes back when the engine reports an error, as FailedGettersAnswerZeroOrEmpty checks.
TEST_F(VEngineFrames, FieldTypeOfTableOrFieldZeroSendsNothing) {
    EXPECT_EQ(Engine().GetFieldType(0, 3, false), -1);
    EXPECT_EQ(Engine().GetFieldType(3, 0, true), -1);
    EXPECT_TRUE(SentRequests().empty());
}

TEST_F(VEngineFrames, YieldSendsAbsoluteOnceOrPlainCountTimes) {
    struct YieldCase {
        int32_t count;
        std::vector<int16_t> sent;
    };
    // Zero and negative counts give a single -122, whatever their size. A positive count gives
    // that many -93 requests, so 3 sends three.
    const YieldCase cases[] = {{0, {-122}}, {-5, {-122}}, {1, {-93}}, {3, {-93, -93, -93}}};
    for (const YieldCase& c : cases) {
        SentRequests().clear();
        Engine().Yield(c.count);
        std::vector<int16_t> got;
        for (const Sent& s : SentRequests()) got.push_back(s.request);
        EXPECT_EQ(got, c.sent) << c.count;
    }
}

TEST_F(VEngineFrames, ScopeDecidesTheVariableRequest) {
    lang::LangValue lv;
    lv.MakeUndefined();
    // With kScopeFromName the prefix decides. A name starting with "$" is refused without a
    // request, and GetVariable returns false.
    EXPECT_FALSE(Engine().GetVariable(lv, VStr<10>("$local"), kScopeFromName));
    EXPECT_TRUE(SentRequests().empty());
    EXPECT_TRUE(Engine().GetVariable(lv, VStr<10>("<>ip"), kScopeFromName));
    ASSERT_EQ(SentRequests().size(), 1u);
    EXPECT_EQ(SentRequests()[0].request, -125);
    // The "<>" prefix selects request -125 and is cut off before the name is sent.
    EXPECT_EQ(test_support::PascalText(SentRequests()[0].block.name), "ip");
    EXPECT_NE(+SentRequests()[0].block.handle, 0u);
    SentRequests().clear();
    // GotoArea follows the same prefix rule: nothing is sent for "$x", while "<>x" sends one
    // request with param1 at 1.
    Engine().GotoArea(VStr<10>("$x"), kScopeFromName);
    EXPECT_TRUE(SentRequests().empty());
    Engine().GotoArea(VStr<10>("<>x"), kScopeFromName);
    ASSERT_EQ(SentRequests().size(), 1u);
    EXPECT_EQ(+SentRequests()[0].block.param1, 1);
}

// ---- answers

TEST_F(VEngineFrames, FailedGettersAnswerZeroOrEmpty) {
    // No tables: every table and field request fails with 4001.
    VStr<40> name("stale");
    // The name starts out as "stale", so finding it empty proves that the failed call cleared it
    // and didn't just leave it alone.
    Engine().GetTableName(name, 3, false);
    EXPECT_TRUE(name.IsEmpty());
    // Filled again because the call before emptied it; without this the next check would pass by
    // itself.
    name.FromCString("stale", kCharSetMac);
    Engine().GetFieldName(name, 3, 1, false);
    EXPECT_TRUE(name.IsEmpty());
    EXPECT_FALSE(Engine().IsTableVisible(3, false));
    EXPECT_FALSE(Engine().IsFieldIndexed(3, 1, false));
    EXPECT_EQ(Engine().GetFieldType(3, 1, false), -1);
    // The 9s are there to be overwritten: the zeros checked below must have been written by the
    // failed call.
    int16_t t = 9, f = 9;
    int32_t kind = 9;
    // The answer carries an error together with a usable-looking 5 in param1. The error has to
    // win, so none of the results may show the 5.
    Recorder().answers[-131] = [](EngineBlock& b) {
        b.error = 4001;
        b.param1 = 5;
    };
    Engine().GetFieldRelation(3, 1, 0, &t, &f, &kind, false);
    EXPECT_EQ(t, 0);
    EXPECT_EQ(f, 0);
    EXPECT_EQ(kind, 0);
    Recorder().answers[-51] = [](EngineBlock& b) {
        b.error = 4001;
        b.param1 = 12;
    };
    EXPECT_EQ(Engine().GetSelectedRecordNumber(3), 0);
    // The same 12 without an error becomes 13, because the engine counts selected records from 0
    // and the method from 1. With the error above, the answer was 0, meaning no record.
    Recorder().answers[-51] = [](EngineBlock& b) { b.param1 = 12; };
    EXPECT_EQ(Engine().GetSelectedRecordNumber(3), 13);
}

TEST_F(VEngineFrames, FieldInfoAnswersAreReadFromTheirWords) {
    Table t{"Patients", true, {}};
    auto field = [](const char* name, int16_t type, int32_t attributes, bool indexed) {
        Field f;
        f.name = name;
        f.type = type;
        f.attributes = attributes;
        f.indexed = indexed;
        return f;
    };
    t.fields.push_back(field("Name", 0, 0, true));
    // Bit 8 of the attributes makes a field invisible, which IsFieldVisible(1, 2) must report
    // below.
    t.fields.push_back(field("Hidden", 9, 1 << 8, false));
    // Bits 10 and 11 are what IsFieldFlag10 and IsFieldFlag11 read. The first field has neither,
    // for the negative check.
    t.fields.push_back(field("Flags", 9, (1 << 10) | (1 << 11), false));
    Recorder().tables.push_back(t);
    VStr<40> name;
    Engine().GetFieldName(name, 1, 1, false);
    EXPECT_EQ(name.CompareToCString("Name", kCharSetMac, true), 0);
    EXPECT_TRUE(Engine().IsFieldIndexed(1, 1, false));
    EXPECT_TRUE(Engine().IsFieldVisible(1, 1, false));
    EXPECT_FALSE(Engine().IsFieldVisible(1, 2, false));
    EXPECT_TRUE(Engine().IsFieldFlag10(1, 3, false));
    EXPECT_TRUE(Engine().IsFieldFlag11(1, 3, false));
    EXPECT_FALSE(Engine().IsFieldFlag10(1, 1, false));
    VStr<80> reference;
    // An invisible field still gets its reference text, built as the table name in brackets
    // followed by the field name.
    Engine().GetFieldReferenceText(reference, 1, 2, false);
    EXPECT_EQ(reference.CompareToCString("[Patients]Hidden", kCharSetMac, true), 0);
    // The table has three fields, so number 9 fails, and the text left from the call before must
    // be cleared.
    Engine().GetFieldReferenceText(reference, 1, 9, false);
    EXPECT_TRUE(reference.IsEmpty());
}

TEST_F(VEngineFrames, CompareTextsSendsTheWildcardTextSecond) {
    const uint8_t plain[] = "abc";
    const uint8_t wild[] = "a@";
    Recorder().answers[-60] = [](EngineBlock& b) { b.param1 = 1; };
    // The wildcard text is passed first, so the method exchanges the two: the 3 bytes of "abc" go
    // in param3 and the 2 of "a@" in param4. The engine's answer of 1 then applies to the
    // exchanged order and is negated to -1.
    EXPECT_EQ(Engine().CompareTexts(wild, 2, plain, 3), -1);
    ASSERT_EQ(SentRequests().size(), 1u);
    EXPECT_EQ(+SentRequests()[0].block.param3, 3);
    EXPECT_EQ(+SentRequests()[0].block.param4, 2);
    // Here the wildcard text is already second. Nothing is exchanged, and the answer 1 is returned
    // as it is.
    EXPECT_EQ(Engine().CompareTexts(plain, 3, wild, 2), 1);
    EXPECT_EQ(+SentRequests()[1].block.param3, 3);
    // With no exchange, an answer of 7 is returned as -1, not passed through.
    Recorder().answers[-60] = [](EngineBlock& b) { b.param1 = 7; };
    EXPECT_EQ(Engine().CompareTexts(plain, 3, plain, 3), -1);
    Recorder().answers[-60] = [](EngineBlock& b) { b.param1 = 0; };
    EXPECT_EQ(Engine().CompareTexts(wild, 2, plain, 3), 0);
}

TEST_F(VEngineFrames, PathsInBuffersNeedTheirNul) {
    // The engine fills the whole buffer without a terminator: refused.
    Recorder().answers[-115] = [](EngineBlock& b) {
        uint8_t* buffer = mac::PointerFromId<uint8_t>(uint32_t(b.param3));
        // An ASSERT inside this lambda leaves only the lambda, not the test. It keeps memset from
        // being called on a null pointer.
        ASSERT_NE(buffer, nullptr);
        std::memset(buffer, 'a', size_t(b.param4));
    };
    EXPECT_EQ(Engine().GetPreferencesFolder(), nullptr);
    Recorder().answers[-115] = [](EngineBlock& b) {
        uint8_t* buffer = mac::PointerFromId<uint8_t>(uint32_t(b.param3));
        // Eleven bytes are the ten characters of the path and its terminating NUL, which the
        // method insists on.
        std::memcpy(buffer, "/tmp/prefs", 11);
    };
    VFolder* folder = Engine().GetPreferencesFolder();
    EXPECT_NE(folder, nullptr);
    delete folder;
    // No log file: the word behind param1 is 0.
    static uint8_t noLog[2] = {0, 0};
    // Both are static so that the answer lambda can read the id without capturing it, and so that
    // the word outlives every call that looks it up.
    static mac::PointerId noLogId = 0;
    noLogId = mac::RegisterPointer(noLog);
    Recorder().answers[-137] = [](EngineBlock& b) { b.param1 = int32_t(noLogId); };
    EXPECT_EQ(Engine().GetLogFile(), nullptr);
    // The answer keeps returning this same id, so from here on the engine hands back an id that
    // the registry no longer resolves.
    mac::UnregisterPointer(noLogId);
    // An unknown id answered for the word: no file either.
    EXPECT_EQ(Engine().GetLogFile(), nullptr);
}

TEST_F(VEngineFrames, UnknownAnsweredPointersReadAsNothing) {
    Recorder().answers[180] = [](EngineBlock& b) { b.param1 = 0x7FFFFF; };
    // The 1 in the first byte is a marker. When the answered id can't be resolved, DragAndDrop
    // returns false and must leave the caller's buffer as it was.
    uint8_t out[186] = {1};
    EXPECT_FALSE(Engine().DragAndDrop(EnginePoint{}, EngineRect{}, 0, 0, out));
    EXPECT_EQ(out[0], 1);
    uint8_t info[36];
    // GetLogInfo behaves differently from DragAndDrop: its buffer is cleared when the id is
    // unknown. The 0xEE filling makes sure that all 36 zeros were written by the call.
    std::memset(info, 0xEE, sizeof info);
    Recorder().answers[-137] = [](EngineBlock& b) { b.handle = 0x7FFFFF; };
    Engine().GetLogInfo(info);
    for (uint8_t byte : info) EXPECT_EQ(byte, 0);
}

TEST_F(VEngineFrames, MeasureTextSendsNothingForAnEmptyText) {
    int16_t w = 5, h = 5;
    EXPECT_EQ(Engine().MeasureText(VStr<4>(""), &w, &h, 100), 0);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
    EXPECT_TRUE(SentRequests().empty());
    Recorder().answers[538] = [](EngineBlock& b) {
        b.tableNumber = 31;
        b.fieldNumber = 24;
        // Only the low word is returned: 0x00010012 gives 0x12, and the 1 in the high word is
        // dropped.
        b.recordNumber = 0x00010012;
    };
    // Counted before and after, so that a handle made to pass the text and not released again
    // would be noticed.
    int32_t before = mac::LiveHandleCount();
    EXPECT_EQ(Engine().MeasureText(VStr<10>("ab"), &w, &h, 100), 0x12);
    EXPECT_EQ(w, 31);
    EXPECT_EQ(h, 24);
    EXPECT_EQ(SentRequests()[0].block.valueLength, 2);
    EXPECT_EQ(mac::LiveHandleCount(), before);
}

TEST_F(VEngineFrames, FieldPopupAboveTheTableCountAsksForATable) {
    Recorder().tables.push_back(Table{"A", true, {}});
    // Only one table exists, so table 4 is out of range. The popup then goes out as request 49
    // with table number 0.
    int16_t table = 4, field = 7;
    Engine().FieldPopup(EnginePoint{3, 4}, &table, &field, true);
    ASSERT_EQ(SentRequests().size(), 2u);  // the table count, then the popup
    EXPECT_EQ(SentRequests()[1].request, 49);
    EXPECT_EQ(SentRequests()[1].block.tableNumber, 0);
    EXPECT_EQ(+SentRequests()[1].block.param4, 911);
    table = 1;
    Engine().FieldPopup(EnginePoint{3, 4}, &table, &field, false);
    // The log wasn't cleared: entries 0 and 1 belong to the first popup, 2 is the new table count
    // and 3 this popup. Table 1 exists, so request 48 is sent with its number.
    EXPECT_EQ(SentRequests()[3].request, 48);
    EXPECT_EQ(SentRequests()[3].block.tableNumber, 1);
}

TEST_F(VEngineFrames, PrinterSessionWithoutWaitKnowsItsOwner) {
    // This 4 is what the answers to -558 are measured against: 0 there means the session was
    // opened, 4 that the caller already holds it, and 9 that somebody else does.
    Recorder().answers[-91] = [](EngineBlock& b) { b.param1 = 4; };
    bool owned = true;
    Recorder().answers[-558] = [](EngineBlock& b) { b.param1 = 0; };
    EXPECT_TRUE(Engine().OpenPrinterSession(false, &owned));
    EXPECT_FALSE(owned);
    Recorder().answers[-558] = [](EngineBlock& b) { b.param1 = 4; };
    EXPECT_FALSE(Engine().OpenPrinterSession(false, &owned));
    EXPECT_TRUE(owned);
    Recorder().answers[-558] = [](EngineBlock& b) { b.param1 = 9; };
    EXPECT_FALSE(Engine().OpenPrinterSession(false, &owned));
    EXPECT_FALSE(owned);
}

TEST_F(VEngineFrames, UserNamesAreReadWithinTheAnsweredHandle) {
    Recorder().answers[-112] = [](EngineBlock& b) {
        // Two users and one in the second list, but room for two entries only.
        Handle h = mac::NewHandleClear(64);
        uint8_t* d = mac::HandleData(h);
        StringToPascal(d, "Ann", 31);
        StringToPascal(d + 32, "Bob", 31);
        // The handle now belongs to the method that asked. It must dispose of it on every path,
        // also when it answers "Unknown", which the handle count below checks.
        b.handle = h;
        b.param1 = 2;
        b.param2 = 1;
    };
    int32_t before = mac::LiveHandleCount();
    VStr<40> name;
    Engine().GetUserNameAt(2, name);
    EXPECT_EQ(name.CompareToCString("Bob", kCharSetMac, true), 0);
    // Numbers from -11 downwards address the second list, stored after the first. With two users,
    // -11 means offset 2 * 32 = 64, which is already the end of this handle.
    Engine().GetUserNameAt(-11, name);  // entry 3, past the handle
    EXPECT_EQ(name.CompareToCString("Unknown", kCharSetMac, true), 0);
    Engine().GetUserNameAt(5, name);
    EXPECT_EQ(name.CompareToCString("Unknown", kCharSetMac, true), 0);
    EXPECT_EQ(mac::LiveHandleCount(), before);
    // With room for all three, -11 names the first of the second list.
    Recorder().answers[-112] = [](EngineBlock& b) {
        Handle h = mac::NewHandleClear(96);
        StringToPascal(mac::HandleData(h) + 64, "Cleo", 31);
        b.handle = h;
        b.param1 = 2;
        b.param2 = 1;
    };
    Engine().GetUserNameAt(-11, name);
    EXPECT_EQ(name.CompareToCString("Cleo", kCharSetMac, true), 0);
    // -12 would be the second name of the second list, but param2 says it has one entry, so the
    // count refuses it.
    Engine().GetUserNameAt(-12, name);
    EXPECT_EQ(name.CompareToCString("Unknown", kCharSetMac, true), 0);
    EXPECT_EQ(mac::LiveHandleCount(), before);
}

TEST_F(VEngineFrames, BaseFolderKeepsThePathUpToItsLastSeparator) {
    Recorder().answers[-411] = [](EngineBlock& b) { StringToPascal(b.name, "/data/clinic/Q7.Q7B", 255); };
    VStr<255> out;
    Engine().GetBaseFolderPath(out);
    EXPECT_EQ(out.CompareToCString("/data/clinic/", kCharSetMac, true), 0);
    // Without a separator there is no folder part. out still holds the earlier path, so the call
    // has to empty it.
    Recorder().answers[-411] = [](EngineBlock& b) { StringToPascal(b.name, "Q7.Q7B", 255); };
    Engine().GetBaseFolderPath(out);
    EXPECT_TRUE(out.IsEmpty());
}

TEST_F(VEngineFrames, PerformLogActionCopiesDataOnlyForItsKinds) {
    uint8_t header[24] = {};
    // Byte 8 of the header selects the kind of action. Kinds 3 and 5 take a copy of the data in a
    // handle; kind 2 is sent without one, even though data is passed.
    header[8] = 3;
    const char data[] = "abcd";
    Recorder().answers[-106] = [](EngineBlock& b) {
        if (b.handle) mac::DisposeHandle(b.handle);  // the engine keeps it
    };
    // A marker that identifies the header when it is read back through GetLastLogHeader after the
    // call.
    header[20] = 0x5A;
    EXPECT_EQ(Engine().PerformLogAction(header, data, 4, 1), 0);
    EXPECT_NE(+SentRequests()[0].block.handle, 0u);
    EXPECT_EQ(GetLastLogHeader()[20], 0x5A);
    header[8] = 2;
    Engine().PerformLogAction(header, data, 4, 1);
    EXPECT_EQ(+SentRequests()[1].block.handle, 0u);
    header[8] = 5;
    {
        // The braces limit the failure to this one call. If the data can't be copied the method
        // returns 100 and sends nothing, so the log stays at two requests.
        mac::ScopedAllocationFailure fail(1);
        EXPECT_EQ(Engine().PerformLogAction(header, data, 4, 1), 100);
    }
    EXPECT_EQ(SentRequests().size(), 2u);
}

}  // namespace
