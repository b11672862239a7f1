// The Office units against the recording Office applications: versions,
// the document's open modes, the watch of a running document, quitting and
// the viewer search in the test registry.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/rtl/clock.h"
#include "platform/rtl/locale.h"
#include "platform/rtl/text.h"
#include "platform/win/registry.h"
#include "player/office_helpers.h"
#include "support/file_helpers.h"
#include "tests/platform/office/support/fake_office.h"
#include "tests/platform/win/registry_sandbox.h"
#include "tests/platform/win/temp_folder_scope.h"
#include "tests/player/player_test_util.h"

namespace office_helpers_test {

// A kind that is neither PowerPoint nor Excel is taken as Word, so a new kind needs its own branch
// here.
TOfficeApp AppOf(TOfficeKind kind) {
  return kind == TOfficeKind::PowerPoint ? TOfficeApp::PowerPoint
         : kind == TOfficeKind::Excel    ? TOfficeApp::Excel
                                         : TOfficeApp::Word;
}

// A command registered for a program id (or a dotted extension) and verb.
void RegisterCommand(const WideString& id, const WideString& verb, const WideString& exe) {
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey(u"Software\\Classes\\" + id + u"\\shell\\" + verb + u"\\command", true));
  // The path is written in quotes with the argument behind it, as a real handler's command is. The
  // search has to take the bare path out of this before it can look for the file.
  reg.WriteString(u"", u"\"" + exe + u"\" %1");
}
// Links an extension to a program id. A search by extension takes two steps: from ".docx" to
// "Word.Document.12", and from there to the command that RegisterCommand wrote.
void RegisterExtension(const WideString& extension, const WideString& id) {
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey(u"Software\\Classes\\" + extension, true));
  reg.WriteString(u"", id);
}

class OfficeHelpers : public ::testing::Test {
 protected:
  void SetUp() override {
    document_ = temp_.Folder() + "/talk.pptx";
    player_test::WriteText(document_, "slides");
  }
  // The units are reached through OfficeUnit and not owned by the fixture, so they outlive a test.
  // Quitting all three here keeps an object left by one test out of the next.
  void TearDown() override {
    for (TOfficeKind kind : {TOfficeKind::PowerPoint, TOfficeKind::Excel, TOfficeKind::Word}) {
      OfficeUnit(kind).Quit(false);
    }
  }
  WideString Document() const { return Utf8ToWide(document_); }

  TFakeOfficeMachineLock office_lock_;  // first made, last gone
  TTempFolderScope temp_;
  TRegistrySandbox registry_;
  player_test::TLogRecorder log_;
  std::string document_;
};

// Versions from 12 up to, but not including, 17 are accepted: 11.0 is too old, 16.99 still passes
// and 17.0 is too new. Spaces around the number do no harm, and text that is no number is refused
// with a logged exception.
TEST_F(OfficeHelpers, VersionTable) {
  const struct {
    const char16_t* version;
    bool accepted;
    const char* log;
  } cases[] = {
      {u"11.0", false, "Version older than ppt 2007 detected (11.0)."},
      {u"12.0", true, "Version 2007 or newer detected. Version=12.0"},
      {u"15,0", true, "Version 2007 or newer detected. Version=15,0"},
      {u" 16.0 ", true, "Version 2007 or newer detected. Version=16.0"},
      {u"16.99", true, nullptr},
      {u"17.0", false, "PowerPoint version is too new (17.0)"},
      {u"sixteen", false, "Exception in PPT_CheckVersion2007orAbove()."},
  };
  // The number must be read the same way whatever the locale says, so the seven versions run under
  // both separators: "15,0" has to pass where the point is the separator, and "12.0" where the
  // comma is.
  for (const char16_t separator : {u'.', u','}) {
    TFormatSettingsScope locale;
    FormatSettings().DecimalSeparator = separator;
    for (const auto& c : cases) {
      SCOPED_TRACE(U8(c.version) + " with " + (separator == u'.' ? "." : ","));
      // The fake lives for one case only. After the loops none is left, which is why PPT_Init must
      // fail there.
      TFakeOffice office(TOfficeApp::PowerPoint, {c.version});
      log_.Clear();
      ASSERT_TRUE(PPT_Init());
      EXPECT_EQ(PPT_CheckVersion2007orAbove(), c.accepted);
      // A null log means that the line is not checked for this case.
      if (c.log) {
        EXPECT_TRUE(log_.HasLineStarting(c.log));
      }
      // Quitting drops the unit's object, so the next PPT_Init makes a new one that reports the
      // next case's version.
      PPT_Quit(false);
    }
  }
  // Without an application: not installed, no version.
  EXPECT_FALSE(PPT_Init());
  EXPECT_FALSE(PPT_CheckVersion2007orAbove());
}

// Each application opens the document as the family says, is found by its
// process, and is no longer running once the document is closed (no
// warning) or the process has ended (warning).
TEST_F(OfficeHelpers, OpenWatchAndEndTable) {
  const struct {
    TOfficeKind kind;
    bool show_directly;
    std::vector<WideString> calls;  // after Version
    bool end_process;               // else the document is closed
  } cases[] = {
      {TOfficeKind::PowerPoint, true,
       {u"Caption := ", u"Presentations.Open(@, True, True, False)", u"SlideShowSettings.Run",
        u"SlideShowWindow.Activate"},
       false},
      {TOfficeKind::PowerPoint, false, {u"Visible := True", u"Presentations.Open(@, False, False, True)"}, true},
      {TOfficeKind::Excel, false, {u"Visible := True", u"Workbooks.Open(@, , , , , , True)", u"Name"}, false},
      {TOfficeKind::Word, false, {u"Visible := True", u"Documents.Open(@)"}, true},
  };
  for (const auto& c : cases) {
    TOfficeUnit& unit = OfficeUnit(c.kind);
    SCOPED_TRACE(U8(unit.Info().ProgId) + (c.show_directly ? " shown" : ""));
    TFakeOffice office(AppOf(c.kind));
    log_.Clear();
    ASSERT_TRUE(unit.Init());
    ASSERT_TRUE(unit.Open(Document(), c.show_directly));
    EXPECT_TRUE(unit.Started());
    EXPECT_EQ(unit.GetProcessId(), office.ProcessId());
    EXPECT_EQ(office.OpenDocument(), Document());
    EXPECT_TRUE(unit.IsInstanceRunning());
    EXPECT_TRUE(unit.IsRunning());
    std::vector<WideString> expected{u"Version"};
    for (WideString call : c.calls) {
      // The @ in the table stands for the document's path, which is known only at run time. Calls
      // without it, such as "Visible := True", stay as they are.
      if (const size_t at = call.find(u'@'); at != WideString::npos) call.replace(at, 1, Document());
      expected.push_back(call);
    }
    // The whole call list is compared, so an extra call fails the test. One Count is expected
    // although both IsInstanceRunning and IsRunning were asked, so only one of the two may put
    // that question to the application.
    expected.push_back(WideString(unit.Info().Collection) + u".Count");
    EXPECT_EQ(office.Calls(), expected);
    const std::string warning = U8(unit.Info().Name) + " process was terminated unexpected...";
    if (c.end_process) {
      // The process ends without the document being closed first, which is what earns the warning.
      // The other branch closes the document and must stay silent.
      office.EndProcess();
      EXPECT_FALSE(unit.IsRunning());
      EXPECT_TRUE(log_.Contains(warning));
    } else {
      office.CloseDocument();
      EXPECT_FALSE(unit.IsRunning());
      EXPECT_FALSE(log_.Contains(warning));
    }
    // IsRunning itself clears the started state when it finds the end; Quit has not been called
    // yet.
    EXPECT_FALSE(unit.Started());
    unit.Quit(false);
  }
}

TEST_F(OfficeHelpers, FailuresResetTheUnit) {
  {
    // The second value of the script makes opening a document fail, while Init still works.
    TFakeOffice office(TOfficeApp::Word, {u"16.0", true});
    ASSERT_TRUE(DOC_Init());
    EXPECT_FALSE(DOC_Open(Document()));
    // A failed open quits the application and drops the object, so another Open needs a new Init
    // first.
    EXPECT_FALSE(DOCUnit().Initialised());
    EXPECT_TRUE(log_.HasLineStarting("Exception while opening Word file \"" + document_ + "\"."));
    EXPECT_EQ(office.Calls().back(), u"Quit");
  }
  // Open before Init.
  EXPECT_FALSE(XLS_Open(Document()));
  EXPECT_TRUE(log_.Contains("XLS OLE Object was not initialized before!"));
}

// A forced quit waits 250 ms for the application to end by itself, except
// when its Quit failed.
TEST_F(OfficeHelpers, QuitWithTerminate) {
  // The log is not cleared between the rounds, so the round without a failure has to come first:
  // its check that no exception was logged would otherwise find the line of the other round.
  for (const bool quit_fails : {false, true}) {
    SCOPED_TRACE(quit_fails);
    TFakeOffice office(TOfficeApp::Excel, {u"16.0", false, quit_fails});
    ASSERT_TRUE(XLS_Init());
    ASSERT_TRUE(XLS_Open(Document()));
    const uint32_t pid = office.ProcessId();
    // The handle is opened before the quit. It stays valid when the process ends, so the wait
    // below can still see that end.
    const THandle watch = OpenProcess(SYNCHRONIZE, false, pid);
    TFakeClock clock(5000);
    XLS_Quit(true);
    // The fake clock starts at 5000, so the difference is the time XLS_Quit waited: 5250 - 5000 =
    // 250 normally, and 0 when Quit threw. The process must be gone in both cases.
    EXPECT_EQ(clock.Tick() - 5000, quit_fails ? 0u : 250u);
    EXPECT_EQ(WaitForSingleObject(watch, 10000), WAIT_OBJECT_0);
    CloseHandle(watch);
    EXPECT_FALSE(XLSUnit().Initialised());
    EXPECT_EQ(log_.Contains("Exception in XLS_Quit() while calling Quit."), quit_fails);
  }
}

// The steps build on one another in a single registry: entries made early stay in place for the
// later searches, so the order matters.
TEST_F(OfficeHelpers, ViewerSearch) {
  const std::string folder = temp_.Folder() + "/viewers/";
  std::filesystem::create_directories(folder);
  // WINWORD.EXE exists as a file too. When the search passes it over, the reason is its name and
  // not a missing program.
  for (const char* name : {"PPTVIEW.EXE", "XLVIEW.EXE", "WINWORD.EXE", "WORDVIEW.EXE"}) {
    player_test::WriteText(folder + name, "program");
  }
  const WideString f = Utf8ToWide(folder);
  EXPECT_EQ(PPTView_GetEXEPath(), u"");
  EXPECT_TRUE(log_.Contains("no powerpoint viewer installation found..."));
  // Word's own handler is no viewer, by program id or by extension.
  RegisterCommand(u"Word.Document.12", u"open", f + u"WINWORD.EXE");
  RegisterExtension(u".docx", u"Word.Document.12");
  EXPECT_EQ(DOCView_GetEXEPath(), u"");
  // A program id with a missing file is passed over.
  RegisterCommand(u"PowerPointViewer.Show.15", u"show", f + u"missing.exe");
  // Show.15 is still registered with its missing file, so the search has to go on to Show.12
  // instead of stopping at the first id it finds.
  RegisterCommand(u"PowerPointViewer.Show.12", u"show", f + u"PPTVIEW.EXE");
  EXPECT_EQ(PPTView_GetEXEPath(), f + u"PPTVIEW.EXE");
  // Excel's by extension, only when it is the viewer.
  RegisterCommand(u"Excel.Sheet.12", u"open", f + u"XLVIEW.EXE");
  RegisterExtension(u".xlsx", u"Excel.Sheet.12");
  EXPECT_EQ(XLSView_GetEXEPath(), f + u"XLVIEW.EXE");
  // Word's viewer below the Program Files folder.
  std::filesystem::create_directories(temp_.Folder() + "/pf/Microsoft Office/OFFICE11");
  player_test::WriteText(temp_.Folder() + "/pf/Microsoft Office/OFFICE11/WORDVIEW.EXE", "program");
  TRegistry machine;
  machine.SetRootKey(HKEY_LOCAL_MACHINE);
  ASSERT_TRUE(machine.OpenKey(u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion", true));
  machine.WriteString(u"ProgramFilesDir", Utf8ToWide(temp_.Folder() + "/pf"));
  // The ".docx" handler still points to WINWORD.EXE at this point, so the viewer can only come
  // from the folder search below ProgramFilesDir.
  EXPECT_EQ(DOCView_GetEXEPath(), Utf8ToWide(temp_.Folder() + "/pf/Microsoft Office/OFFICE11/WORDVIEW.EXE"));
}

TEST_F(OfficeHelpers, InstalledByTheClassesRoot) {
  EXPECT_FALSE(XLS_IsInstalled());
  TRegistry reg;
  // The key alone is enough, as no value is written below it. It counts for Excel only, and
  // PowerPoint stays not installed.
  ASSERT_TRUE(reg.OpenKey(u"Software\\Classes\\Excel.Application", true));
  EXPECT_TRUE(XLS_IsInstalled());
  EXPECT_FALSE(PPT_IsInstalled());
}

}  // namespace office_helpers_test
