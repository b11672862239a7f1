/*
 * Follows an error report from ErrorOut to its two destinations, the log file and the form on
 * screen, and checks the plain message boxes as well. The error class picks the caption and
 * picture, while settings, the caller's wish and a general switch decide together whether a form
 * appears. Scripted forms and boxes record what would have been shown, so the tests can compare it
 * with the lines in the file. An exception passed along adds detail lines to both destinations.
 */
#include <stdexcept>

#include "platform/db/db_engine_error.h"
#include "platform/rtl/exception.h"
#include "platform/ui/error_form.h"
#include "platform/ui/message_box.h"
#include "support/error_msg.h"
#include "support/log_calls.h"
#include "support/log.h"
#include "tests/support/log_fixture.h"

namespace {

constexpr char kErrorOutFile[] = "2015-11-06.log";

// What a report of class 4 leaves in the file. Two tests compare with it, one calling the log
// directly and one going through the process log.
const std::vector<std::string> kClass4Block = {
    "",
    std::string(58, '~'),
    "2015-11-06; 14:03:22  Interner Fehler #hkfile006",
    "the message",
    std::string(58, '~'),
    "",
};

class ErrorOutTest : public LogFixture {
 protected:
  TScriptedErrorForms Forms;
};

TEST_F(ErrorOutTest, ShowAndLogDecisions) {
  struct Case {
    int32_t show_value;
    int32_t log_value;
    bool caller_show;
    bool show_enabled;
    bool shown;
  };
  std::vector<Case> cases;
  // A Show value of 1 leaves it to the caller; any other value shows what
  // is logged; nothing shows while ErrorShowEnabled is off.
  for (const int32_t show_value : {0, 1, 2}) {
    for (const int32_t log_value : {0, 1}) {
      for (const bool caller_show : {false, true}) {
        for (const bool enabled : {false, true}) {
          const bool wanted = show_value == 1 ? caller_show : log_value != 0;
          // With Show 0 and Log 1 the form is wanted even if the caller said no; with Show 2 and
          // Log 0 it is not, even if the caller said yes. The loops give 3 * 2 * 2 * 2 = 24 cases.
          cases.push_back({show_value, log_value, caller_show, enabled, wanted && enabled});
        }
      }
    }
  }
  auto log = MakeLog();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "Show " << c.show_value << " Log " << c.log_value << " bShow "
                                    << c.caller_show << " enabled " << c.show_enabled);
    log->Setting(TLogSetting::ShowCriticalError).SetAsInteger(c.show_value);
    log->Setting(TLogSetting::LogCriticalError).SetAsInteger(c.log_value);
    log->SetErrorShowEnabled(c.show_enabled);
    // The cases share one log and one list of forms, so only the differences count. The file does
    // not exist before the first logged report, hence the test for it.
    const size_t shown_before = Forms.Shown.size();
    const size_t lines_before = Exists(kErrorOutFile) ? Lines(kErrorOutFile).size() : 0;
    log->ErrorOut(c.caller_show, 5, u"m", u"#c");
    EXPECT_EQ(Forms.Shown.size() - shown_before, c.shown ? 1u : 0u);
    const size_t lines_after = Exists(kErrorOutFile) ? Lines(kErrorOutFile).size() : 0;
    EXPECT_EQ(lines_after > lines_before, c.log_value != 0);
  }
}

TEST_F(ErrorOutTest, ReportIsLoggedAsAFramedBlockAndShown) {
  auto log = MakeLog();
  // The pushed name and the prefix would change an ordinary line; the block compared below shows
  // neither.
  log->Push(u"indentation and");
  log->SetPrefix(u"prefix do not apply");
  log->ErrorOut(true, 4, u"the message", u"#hkfile006");
  EXPECT_EQ(Body(kErrorOutFile), kClass4Block);
  EXPECT_FALSE(log->IsFileOpen());  // the report opened it, so it closed it again
  ASSERT_EQ(Forms.Shown.size(), 1u);
  EXPECT_EQ(Forms.Shown[0].Caption, u"Interner Fehler");
  EXPECT_EQ(Forms.Shown[0].ErrorCode, u"#hkfile006");
  EXPECT_EQ(Forms.Shown[0].Lines, std::vector<WideString>{u"the message"});
  EXPECT_EQ(Forms.Shown[0].PictureIndex, 4);

  log->Info(u"opens the file");
  log->ErrorOut(false, 4, u"the message", u"#hkfile006");
  EXPECT_TRUE(log->IsFileOpen());  // it was open before, so it stays
}

TEST_F(ErrorOutTest, LoggingOffStillShows) {
  auto log = MakeLog(false);
  log->ErrorOut(true, 4, u"m", u"#hkfile006");
  EXPECT_TRUE(std::filesystem::is_empty(Folder));
  EXPECT_EQ(Forms.Shown.size(), 1u);
}

TEST_F(ErrorOutTest, ClassesOutsideTheTableDoNothing) {
  auto log = MakeLog();
  // -1 and 7 lie just outside the valid classes 0 to 6. Such a report leaves neither a form nor a
  // file.
  for (const int32_t error_class : {-1, 7, 1000}) log->ErrorOut(true, error_class, u"m", u"#c");
  EXPECT_TRUE(Forms.Shown.empty());
  EXPECT_FALSE(Exists(kErrorOutFile));
  const char16_t* names[] = {u"Debug", u"Information", u"Fehler", u"Error",
                             u"Interner Fehler", u"Kritischer Fehler", u"Schwerer Fehler"};
  for (int32_t error_class = 0; error_class < 7; ++error_class) {
    log->ErrorOut(true, error_class, u"m", u"#c");
    EXPECT_EQ(Forms.Shown.back().Caption, names[error_class]);
    EXPECT_EQ(Forms.Shown.back().PictureIndex, error_class);
  }
}

TEST_F(ErrorOutTest, ExceptionKindsAndDetailLines) {
  // The throws are wrapped in functions so that each happens inside the try block. The last two
  // types have no kind of their own and get the general text.
  const struct {
    std::function<void()> raise;
    const char* kind;
  } cases[] = {
      {[] { throw EAbort(u"m"); }, "Abort"},
      {[] { throw EAccessViolation(u"m"); }, "Access Violation"},
      {[] { throw EControlC(u"m"); }, "Control-C"},
      {[] { throw EConvertError(u"m"); }, "Convert"},
      {[] { throw EDatabaseError(u"m"); }, "Database"},
      {[] { throw EIntError(u"m"); }, "Int"},
      {[] { throw EDivByZero(u"m"); }, "Divison By Zero"},
      {[] { throw ERangeError(u"m"); }, "Range"},
      {[] { throw EIntOverflow(u"m"); }, "Int Overflow"},
      {[] { throw EExternalException(u"m"); }, "External Exception"},
      {[] { throw EInvalidPointer(u"m"); }, "Invalid Pointer"},
      {[] { throw EListError(u"m"); }, "List"},
      {[] { throw EStackOverflow(u"m"); }, "Stack Overflow"},
      {[] { throw EOSError(u"m", 5); }, "Allgemeiner"},
      {[] { throw std::runtime_error("m"); }, "Allgemeiner"},
  };
  auto log = MakeLog();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    try {
      c.raise();
    } catch (const std::exception& e) {
      // The exception object is sure to live only while its handler runs, so the report is made
      // here. Passing its address keeps the thrown type visible to the log.
      log->ErrorOut(false, 2, u"out", u"#k", &e);
    }
    const std::vector<std::string> lines = Lines(kErrorOutFile);
    // A block ends with three detail lines, the tildes and an empty line, so end - 5 up to end - 2
    // cuts out the details.
    const std::vector<std::string> details(lines.end() - 5, lines.end() - 2);
    EXPECT_EQ(details, (std::vector<std::string>{">> " + std::string(c.kind) + " Fehler", ">> m", ">> "}));
  }
}

TEST_F(ErrorOutTest, EngineErrorsListEachError) {
  auto log = MakeLog();
  const EDBEngineError error(u"engine failed", {{10024, 24, 3001, 39, u"first"}, {8708, 4, 0, 34, u"second"}});
  log->ErrorOut(true, 3, u"open", u"#db1", &error);
  const std::vector<std::string> expected = {
      "",
      std::string(58, '~'),
      "2015-11-06; 14:03:22  Error #db1",
      "open",
      ">> Database-Engine Fehler",
      ">> engine failed",
      ">> ",
      ">> Error 1 / 2",
      ">> BDE-Error: 10024 Subcode: 24 Native Error: 3001 Category: 39",
      ">> first",
      ">> ",
      ">> Error 2 / 2",
      ">> BDE-Error: 8708 Subcode: 4 Native Error: 0 Category: 34",
      ">> second",
      ">> ",
      std::string(58, '~'),
      "",
  };
  EXPECT_EQ(Body(kErrorOutFile), expected);
  // The form's text: the output, an empty line, then the details.
  const std::vector<WideString> memo = Forms.Shown.back().Lines;
  // 11 detail lines: 3 for the exception itself and 4 for each of the two engine errors. The form
  // gets them without the >> that the file puts in front.
  ASSERT_EQ(memo.size(), 2u + 11u);
  EXPECT_EQ(memo[0], u"open");
  EXPECT_EQ(memo[1], u"");
  EXPECT_EQ(memo[2], u"Database-Engine Fehler");
  EXPECT_EQ(memo[12], u"");
  // Positions count from 0, so 2 is the first one past the two errors.
  EXPECT_THROW(error.Errors(2), EListError);
}

TEST_F(ErrorOutTest, ReportsOfTheSupportRoutinesReachTheProcessLog) {
  InstallProcessLog(MakeLog());
  LogErrorOut(false, kErrorClassInternal, u"the message", u"#hkfile006");
  // Ends the process log before the file is read and keeps it from lasting into later tests.
  ReleaseProcessLog();
  EXPECT_EQ(Body(kErrorOutFile), kClass4Block);
  EXPECT_TRUE(Forms.Shown.empty());  // ShowInternalError 1: the helper's "don't show" holds
}

TEST(ErrorMsgTest, CaptionFlagsAndTopMosts) {
  TScriptedMessageBoxes boxes;
  // The caption is a global that another test may have set. Clearing it makes the first box use
  // the default, which then stays in the variable.
  FinalizeErrorMsg();
  ErrorMsg(u"first");
  EXPECT_EQ(sMsgCaption, u"Hallvik");
  sMsgCaption = u"Vantor";
  ErrorMsg(u"second");
  ErrorMsgCaption(u"third", u"Own caption");
  FinalizeErrorMsg();
  EXPECT_EQ(sMsgCaption, u"");
  ASSERT_EQ(boxes.Shown.size(), 3u);
  const char16_t* captions[] = {u"Hallvik", u"Vantor", u"Own caption"};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(boxes.Shown[i].Caption, captions[i]);
    EXPECT_EQ(boxes.Shown[i].Flags, MB_TOPMOST | MB_SETFOREGROUND | MB_ICONERROR);
    EXPECT_EQ(boxes.Shown[i].Buttons, std::vector<int32_t>{IDOK});
    EXPECT_TRUE(boxes.Shown[i].TopMostsNormalized);
  }
  EXPECT_EQ(boxes.Shown[0].Text, u"first");
  EXPECT_EQ(TopMostsNormalizedLevel(), 0);  // restored after each box
}

TEST(ErrorMsgTest, ConfirmYesNoIsTrueOnlyForYes) {
  TScriptedMessageBoxes boxes;
  // Answers are used up in the order given, one for each box.
  boxes.Answer(IDYES);
  boxes.Answer(IDNO);
  EXPECT_TRUE(ConfirmYesNo(u"Sure?"));
  EXPECT_FALSE(ConfirmYesNo(u"Sure?"));
  EXPECT_FALSE(ConfirmYesNo(u"Sure?"));  // no answer scripted: the safe one
  EXPECT_EQ(boxes.Shown[0].Caption, u"Confirm");
  EXPECT_EQ(boxes.Shown[0].DlgType, mtConfirmation);
  EXPECT_EQ(boxes.Shown[0].Buttons, (std::vector<int32_t>{IDYES, IDNO}));
}

}  // namespace
