/*
 * Checks the diagnostic output of the log: stopwatch blocks, call tracing, hex dumps, progress
 * lines and record texts. A test makes a log through the fixture, drives it against a clock that
 * moves only when told to, and compares the written lines with literal text, so column widths and
 * blanks count. The expected time stamps follow from the 14:03:22 at which the clock starts.
 * NewLines remembers how far the file has been read, so a test can check its output in stages, and
 * its calls depend on their order.
 */
#include <algorithm>
#include <cstdlib>

#include "platform/rtl/exception.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/sysutils.h"
#include "support/log.h"
#include "support/log_record_view.h"
#include "tests/support/log_fixture.h"

namespace {

constexpr char kFile[] = "2015-11-06.log";
const std::string D = "2015-11-06; 14:03:22";

class LogDiagnosticsTest : public LogFixture {
 protected:
  // The lines written since the previous call.
  std::vector<std::string> NewLines() {
    // Reads the whole body again and skips the first FSeen lines. This holds only while the body
    // grows: were it shorter than FSeen, the start of the range would lie behind its end.
    std::vector<std::string> lines = Body(kFile);
    std::vector<std::string> fresh(lines.begin() + static_cast<std::ptrdiff_t>(FSeen), lines.end());
    FSeen = lines.size();
    return fresh;
  }

 private:
  size_t FSeen = 0;
};

TEST_F(LogDiagnosticsTest, StopwatchLines) {
  auto log = MakeLog();
  EXPECT_FALSE(log->TimerEnd());  // no timer: nothing
  log->TimerStart(u"go");
  Clock.Advance(2 * 60000 + 5300);
  log->TimerControl(u"cp");
  Clock.Advance(1000);
  log->TimerStart(u"again");  // a running timer takes it as a control point
  // The start is now 125,300 + 1,000 + 10,800,000 ms back, hence 03| 02| 06| 300 in the closing
  // line.
  Clock.Advance(3 * 3600000);
  EXPECT_TRUE(log->TimerEnd());
  std::string up;
  for (int i = 0; i < 29; ++i) up += "/\\";
  std::string down;
  for (int i = 0; i < 29; ++i) down += "\\/";
  EXPECT_EQ(NewLines(), (std::vector<std::string>{
                            up,
                            "Startzeit: 14:03 Uhr 22.000 seconds (sec.msec) ",
                            "",
                            "             Total     ||     Interim    ||    Description",
                            "        h | m | s | ms || h | m | s | ms || ",
                            "Start : 00| 00| 00| 000|| 00| 00| 00| 000||go",
                            "Z0001 :   | 02| 05| 300||   | 02| 05| 300||cp",
                            "Z0002 :   | 02| 06| 300||   |   | 01| 000||again",
                            std::string(58, '-'),
                            "Ende  : 03| 02| 06| 300     Timer end",
                            down,
                        }));
  // With no timer running, a control point starts one, so its line is a Start line with zeros.
  log->TimerControl(u"starts one");
  EXPECT_EQ(NewLines().back(), "Start : 00| 00| 00| 000|| 00| 00| 00| 000||starts one");
  // The switch silences the output only. The timer started above keeps running, and EndLog reports
  // its one second further down.
  log->SetLog_Timer(false);
  log->TimerControl(u"not written");
  EXPECT_TRUE(NewLines().empty());
  log->SetLog_Timer(true);
  Clock.Advance(1000);
  log->EndLog();  // ends the running timer first
  // The new lines are the dashes, the timer's end line, the zigzag, three empty lines and then the
  // trailer at index 6. The clock has moved by 3:02:07.3 in all, so the trailer says 17:05:29.
  const std::vector<std::string> end = NewLines();
  EXPECT_EQ(end[1], "Ende  :   |   | 01|        Timer end");
  EXPECT_EQ(end[6], "Test Program   Logging ends 2015-11-06; 17:05:29");
}

TEST_F(LogDiagnosticsTest, TracerIndentsAndFindsShiftedPushes) {
  auto log = MakeLog();
  log->Setting(TLogSetting::LogCallstack).SetAsBoolean(true);
  log->Push(u"a");
  log->Push(u"b");
  log->Push(u"c");
  log->LogCallstack(2);
  log->Pop(u"C");  // case does not matter
  // Finding a one position below the top reports the shift and drops b along with a. The next Pop
  // therefore meets an empty stack, for which no line is written.
  log->Pop(u"a");  // b is left open
  log->Pop(u"a");  // nothing left
  log->Push(u"x");
  // The unmatched name is reported, but the newest entry goes all the same: x is gone and the
  // depth is 0.
  log->Pop(u"z");
  EXPECT_EQ(log->StackDepth(), 0);
  EXPECT_EQ(NewLines(), (std::vector<std::string>{
                            D + " PUSH: a",
                            D + "   PUSH: b",
                            D + "     PUSH: c",
                            D + "       ------ Callstack ----",
                            D + "       c",
                            D + "       b",
                            D + "       --------end--------",
                            D + "     POP: C",
                            D + "   POP: a",
                            D + "   [*****Error] POP finds PUSH for \"a\" 1 positions shifted!",
                            D + " PUSH: x",
                            D + " POP: z",
                            D + " [*****Error] POP does not find PUSH for \"z\". ",
                        }));
}

TEST_F(LogDiagnosticsTest, TracerShrinksAFullStackKeepingTheNewestEntries) {
  auto log = MakeLog();
  // Push 201 finds 200 entries, drops the 100 oldest and adds itself: 200 - 100 + 1 = 101, that is
  // p101 to p201.
  for (int i = 1; i <= 201; ++i) log->Push(u"p" + IntToStr(i));
  EXPECT_EQ(log->StackDepth(), 101);
  const std::vector<std::string> lines = NewLines();
  ASSERT_EQ(lines.size(), 1u);
  // The message is indented as deep as the stack was before shrinking: 200 entries at 2 columns
  // each.
  EXPECT_EQ(lines[0], D + std::string(400, ' ') + " [Debug] Stack too large: shrinking...");
  log->Setting(TLogSetting::LogCallstack).SetAsBoolean(true);
  log->LogCallstack(0);
  std::vector<std::string> stack = NewLines();
  ASSERT_EQ(stack.size(), 2u + 101u);
  EXPECT_TRUE(stack[1].ends_with(" p201"));
  EXPECT_TRUE(stack[101].ends_with(" p101"));
  log->Setting(TLogSetting::LogCallstack).SetAsBoolean(false);
  for (int i = 201; i >= 101; --i) log->Pop(u"p" + IntToStr(i));
  EXPECT_EQ(log->StackDepth(), 0);
  EXPECT_TRUE(NewLines().empty());  // every pop found its push
}

TEST_F(LogDiagnosticsTest, TracerSettingsOutOfRangeAreClamped) {
  auto log = MakeLog();
  log->Setting(TLogSetting::StackStep).SetAsInteger(0);
  log->Setting(TLogSetting::StacksizeMax).SetAsInteger(4);
  // 500 is more than the list can hold, so the fifth push takes out the 4 entries present and
  // leaves only p5.
  log->Setting(TLogSetting::StacksizeDel).SetAsInteger(500);
  log->Setting(TLogSetting::StacksizeMin).SetAsInteger(-5);
  for (int i = 1; i <= 5; ++i) log->Push(u"p" + IntToStr(i));
  EXPECT_EQ(log->StackDepth(), 1);  // the full list was dropped, the newest push kept
  log->Setting(TLogSetting::StacksizeDel).SetAsInteger(-7);
  for (int i = 6; i <= 9; ++i) log->Push(u"p" + IntToStr(i));
  EXPECT_EQ(log->StackDepth(), 4);  // one entry deleted: p5 p6 p7 p8 are full, then p6 ... p9
  for (int i = 9; i >= 6; --i) log->Pop(u"p" + IntToStr(i));
  EXPECT_EQ(log->StackDepth(), 0);
  const std::vector<std::string> lines = NewLines();
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.find("Error") != l.npos; }),
            0);
}

TEST_F(LogDiagnosticsTest, StringAndStreamDumps) {
  auto log = MakeLog();
  // The heading counts characters. The euro sign takes four hex digits, 20AC, against two for the
  // others, which moves the text column of its row two places to the right; in the text it is a
  // dot.
  log->LogBinStr(u"s", u"Hello\u20AC", 4);
  TMemoryStream stream;
  // The literal is split because a hex escape takes every hex digit that follows, so it would
  // swallow ABCDEF as well.
  const std::string bytes = "\x01" "ABCDEFGHI\xFF";
  stream.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
  stream.SetPosition(3);
  // Offset 1 skips the first of the 11 bytes, and the 100 asked for shrink to the 10 that are
  // left. The position set above has no influence and is put back.
  log->LogStream(u"st", stream, 1, 100, 8);
  EXPECT_EQ(stream.GetPosition(), 3);
  log->LogStream(u"beyond", stream, 20, 5, 8);
  EXPECT_EQ(stream.GetPosition(), 3);
  EXPECT_EQ(NewLines(), (std::vector<std::string>{
                            D + " - s -- String Dump of 6 bytes:",
                            "0001:  48656C6C  Hell",
                            "0005:  6F20AC      o.",
                            D + " - -------- End of String-Dump -----------------------------",
                            D + " - st -- Stream Dump of 10 bytes:",
                            "0001:  41424344 45464748  ABCDEFGH",
                            "0009:  49FF" + std::string(15, ' ') + "I.",
                            D + " - -------- End of Stream-Dump -----------------------------",
                            D + " - beyond -- Stream Dump of 0 bytes:",
                            D + " - -------- End of Stream-Dump -----------------------------",
                        }));
}

TEST_F(LogDiagnosticsTest, BufferDumpLabelsAdvanceTwoBytesPerCharacter) {
  auto log = MakeLog();
  const char16_t text[] = u"abcdefg";
  // Length and width are in characters, which gives rows of 4 and 3. A character takes two bytes
  // of memory, so the labels lie 4 * 2 = 8 apart although each character prints only two hex
  // digits.
  log->LogBuffer(u"b", std::span<const char16_t>(text, 7), 4);
  const std::vector<std::string> lines = NewLines();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_TRUE(lines[0].ends_with(" - b -- Dump of 7 bytes from address " + lines[1].substr(0, lines[1].find(':')) + ":"));
  const uint64_t first = std::strtoull(lines[1].c_str(), nullptr, 16);
  const uint64_t second = std::strtoull(lines[2].c_str(), nullptr, 16);
  EXPECT_EQ(second - first, 8u);
  EXPECT_TRUE(lines[1].ends_with(":  61626364  abcd"));
  EXPECT_TRUE(lines[2].ends_with(":  656667    efg"));
}

TEST_F(LogDiagnosticsTest, ProgressLinesWhenDue) {
  auto log = MakeLog();
  log->ResetLogPct(200);
  log->LogPct(10, u" step ");  // 5 %: nothing due
  log->LogPct(20, u" step ");  // 10 %, but less than a minute since the start
  Clock.Advance(61000);
  log->LogPct(22, u" step ");  // the first minute has passed
  Clock.Advance(61000);
  log->LogPct(60, u" step ");  // 30 %, a minute after the last line
  Clock.Advance(10000);
  log->LogPct(100, u" step ");  // 50 %, too soon
  Clock.SetNow(EncodeDateTime(2015, 11, 6, 14, 13, 23, 0));
  // 14:13:23 is 10:01 after the reset. 101 of 200 is 50.5 %, printed as 50%.
  log->LogPct(101, u" step ");  // ten minutes since the start
  log->SetLogPctLoglevel(kLogUserAction);
  Clock.Advance(61000);
  log->LogPct(200, u"done");
  EXPECT_EQ(NewLines(), (std::vector<std::string>{
                            "2015-11-06; 14:04:23 [Debug] step 11% (22/200)",
                            "2015-11-06; 14:05:24 [Debug] step 30% (60/200)",
                            "2015-11-06; 14:13:23 [Debug] step 50% (101/200)",
                            "2015-11-06; 14:14:24 [User] done 100% (200/200)",
                        }));
}

// A record with fixed answers. The field's kind decides which getter the log uses, so a getter can
// ignore the index. Fails makes only AsString throw, which is enough to spoil dump and key alike,
// as both include the NAME field.
class TTestRecord : public TLogRecordView {
 public:
  bool Fails = false;
  WideString Name() const override { return u"tblTest"; }
  int32_t FieldCount() const override { return 6; }
  WideString FieldName(int32_t i) const override {
    const char16_t* names[] = {u"NAME", u"N", u"B", u"F", u"D", u"PIC"};
    return names[i];
  }
  TFieldType FieldKind(int32_t i) const override {
    const TFieldType kinds[] = {ftString, ftInteger, ftBoolean, ftFloat, ftDateTime, ftBlob};
    return kinds[i];
  }
  WideString AsString(int32_t) const override {
    if (Fails) throw EDatabaseError(u"no current record");
    return u"x";
  }
  int32_t AsInteger(int32_t) const override { return 42; }
  bool AsBoolean(int32_t) const override { return true; }
  double AsFloat(int32_t) const override { return 1.5; }
  TDateTime AsDateTime(int32_t) const override { return EncodeDateTime(2015, 11, 6, 14, 3, 22, 0); }
  WideString IndexName() const override { return u"idx"; }
  std::vector<int32_t> IndexFields() const override { return {0, 1}; }
};

TEST_F(LogDiagnosticsTest, RecordDumpsAndKeyTexts) {
  auto log = MakeLog();
  TTestRecord record;
  EXPECT_TRUE(log->LogRecord(record));
  const std::string pad = D + " - ";
  EXPECT_EQ(NewLines(), (std::vector<std::string>{
                            pad + "Datensatz aus Dataset: <tblTest>",
                            pad,
                            pad + "NAME:                         <x>",
                            pad + "N:                            <42>",
                            pad + "B:                            <true>",
                            pad + "F:                            <1.5>",
                            pad + "D:                            <11/6/2015 2:03:22 PM>",
                            pad + "PIC:                          <*type not supported*>",
                            pad + std::string(61, '-'),
                        }));
  EXPECT_EQ(log->RecordKeyInfo(&record, true), u"Key: index: idx <NAME:x><N:42> ");
  EXPECT_EQ(log->RecordKeyInfo(&record, false), u"Key: index: idx <x><42> ");
  EXPECT_EQ(log->RecordKeyInfo(nullptr, true), u"Key: kann nicht bestimmt werden **");
  record.Fails = true;
  // The exception from AsString does not leave the log: the key becomes a fixed message, and
  // LogRecord answers false.
  EXPECT_EQ(log->RecordKeyInfo(&record, true), u"Key: Fehler bei der Ermittlung");
  EXPECT_FALSE(log->LogRecord(record));
}

}  // namespace
