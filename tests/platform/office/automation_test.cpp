/*
 * Drives the fake Office applications through the automation calls and checks their results, their
 * recorded calls and the processes behind them. A TFakeOffice registers its server,
 * CreateOleObject starts the process, and OleGet, OlePut and OleCall reach the members by name.
 * Process handles opened while an application runs show when it really ends. The last test adds
 * the virtual zone, where the opened path and the file holding the bytes differ.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/flash/kernel_files.h"
#include "platform/flash/system_modules.h"
#include "platform/office/automation_servers.h"
#include "platform/office/ole_automation.h"
#include "platform/ole/ole_errors.h"
#include "platform/rtl/text.h"
#include "platform/vzone/zone_kit_module.h"
#include "platform/win/processes.h"
#include "tests/platform/office/support/fake_office.h"
#include "tests/platform/win/temp_folder_scope.h"

namespace {

namespace fs = std::filesystem;

std::string ReadAll(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Whether the process is among this user's processes whose program is the
// name, as the player finds a running Office. Other test programs may run
// fake applications of the same name meanwhile: only this one's counts.
bool ListedByName(const WideString& name, uint32_t pid) {
  for (const TProcessEntry& e : ListProcesses()) {
    uint32_t uid = 0;
    // Process id, program name and owner must all match, so a process of the same name from
    // another test or user is passed over.
    if (e.ProcessID == pid && e.ExeFile == name && GetProcessUid(e.ProcessID, uid) && uid == ::geteuid()) {
      return true;
    }
  }
  return false;
}

// Turns a failed call into its code so that it can be compared; S_OK means nothing was raised.
// Exceptions of other types pass through and fail the test.
HRESULT CodeOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const EOleSysError& e) {
    return e.ErrorCode();
  }
  return S_OK;
}

OleVariant Text(const char16_t* text) { return OleVariant(Variant(WideString(text))); }
OleVariant Flag(bool value) { return OleVariant(Variant(value)); }

TEST(AutomationTest, WithoutServersNothingIsInstalled) {
  for (const char16_t* id : {u"PowerPoint.Application", u"Excel.Application", u"Word.Application", u""}) {
    EXPECT_EQ(CodeOf([&] { CreateOleObject(id); }), CO_E_CLASSSTRING);
  }
  // A registered server that yields no object is a different failure from an unknown name: the
  // class is found but doesn't start.
  RegisterAutomationServer(u"Broken.Application", [] { return std::shared_ptr<IDispatch>(); });
  EXPECT_EQ(CodeOf([] { CreateOleObject(u"broken.application"); }), CO_E_SERVER_EXEC_FAILURE);
  UnregisterAutomationServer(u"BROKEN.APPLICATION");
  EXPECT_EQ(CodeOf([] { CreateOleObject(u"Broken.Application"); }), CO_E_CLASSSTRING);
  // Calls need an object.
  EXPECT_THROW(OleGet(Text(u"not an object"), u"Version"), EOleError);
  EXPECT_THROW(OleGet(OleVariant(), u"Version"), EOleError);
}

// The fake applications as the player drives them, member by member.
TEST(AutomationTest, FakeApplicationsRecordTheirCallsAndRunAProcess) {
  TTempFolderScope temp;
  const std::string document = temp.Folder() + "/talk.pptx";
  // The file must exist, since the fake's Open fails for a path it can't find. The temporary
  // stream closes at the end of the statement, so the bytes are written by then.
  std::ofstream(document) << "slides";
  // For an application, how the player opens a document in it and the calls its record should then
  // hold. "@" marks where the document's path goes, as that is known only at run time.
  const struct {
    TOfficeApp app;
    std::function<void(const OleVariant&, const WideString&)> open;
    std::vector<WideString> calls;
  } cases[] = {
      {TOfficeApp::PowerPoint,
       [](const OleVariant& app, const WideString& file) {
         OlePut(app, u"Caption", Text(u""));
         const OleVariant presentation =
             OleCall(OleGet(app, u"Presentations"), u"Open", {OleVariant(Variant(file)), Flag(true), Flag(true), Flag(false)});
         OleCall(OleGet(presentation, u"SlideShowSettings"), u"Run", {});
         OleCall(OleGet(presentation, u"SlideShowWindow"), u"Activate", {});
       },
       {u"Version", u"Caption := ", u"Presentations.Open(@, True, True, False)", u"SlideShowSettings.Run",
        u"SlideShowWindow.Activate", u"Presentations.Count", u"Presentations.Count", u"Quit"}},
      {TOfficeApp::Excel,
       [](const OleVariant& app, const WideString& file) {
         OlePut(app, u"Visible", Flag(true));
         // The five omitted arguments keep their places, so the flag arrives seventh. They show in
         // the record as empty text between commas.
         const OleVariant book = OleCall(OleGet(app, u"Workbooks"), u"Open",
                                         {OleVariant(Variant(file)), EmptyParam(), EmptyParam(), EmptyParam(),
                                          EmptyParam(), EmptyParam(), Flag(true)});
         // Reading the name is itself recorded, hence the "Name" line in the list below.
         EXPECT_EQ(OleGet(book, u"Name").Value().AsWide(), u"talk.pptx");
       },
       {u"Version", u"Visible := True", u"Workbooks.Open(@, , , , , , True)", u"Name", u"Workbooks.Count",
        u"Workbooks.Count", u"Quit"}},
      {TOfficeApp::Word,
       [](const OleVariant& app, const WideString& file) {
         // Members are found without regard to case, while the record shows the fake's own
         // spelling, "Visible" and "Documents.Open".
         OlePut(app, u"visible", Flag(true));
         OleCall(OleGet(app, u"Documents"), u"open", {OleVariant(Variant(file))});
       },
       {u"Version", u"Visible := True", u"Documents.Open(@)", u"Documents.Count", u"Documents.Count", u"Quit"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(WideToUtf8(TFakeOffice::ProgId(c.app)));
    TFakeOffice office(c.app);
    // Making the fake only registers its server; the process starts with the first
    // CreateOleObject.
    EXPECT_EQ(office.ProcessId(), 0u);
    const OleVariant app = OleVariant::Object(CreateOleObject(TFakeOffice::ProgId(c.app)), true);
    ASSERT_NE(office.ProcessId(), 0u);
    // Kept for the check after Quit, when the fake answers 0 for its process id.
    const uint32_t pid = office.ProcessId();
    EXPECT_TRUE(ListedByName(TFakeOffice::ProcessName(c.app), pid));
    // Opened while the process runs, so its end can still be waited for after the fake has dropped
    // the process id.
    const THandle process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION | PROCESS_TERMINATE, false,
                                        office.ProcessId());
    ASSERT_NE(process, 0u);
    EXPECT_EQ(OleGet(app, u"Version").Value().AsWide(), u"16.0");
    c.open(app, Utf8ToWide(document));
    EXPECT_EQ(office.OpenDocument(), Utf8ToWide(document));
    const WideString collection = c.app == TOfficeApp::PowerPoint ? u"Presentations"
                                  : c.app == TOfficeApp::Excel    ? u"Workbooks"
                                                                  : u"Documents";
    // This read and the one after CloseDocument make the two Count lines in the expected record;
    // CloseDocument itself adds none.
    EXPECT_EQ(OleGet(OleGet(app, collection), u"Count").Value().AsInt64(), 1);
    office.CloseDocument();
    EXPECT_EQ(OleGet(OleGet(app, collection), u"Count").Value().AsInt64(), 0);
    // A timeout means the process still runs: closing the document doesn't end the application.
    EXPECT_EQ(WaitForSingleObject(process, 16), WAIT_TIMEOUT);
    OleCall(app, u"Quit", {});
    EXPECT_EQ(WaitForSingleObject(process, 10000), WAIT_OBJECT_0);
    EXPECT_FALSE(ListedByName(TFakeOffice::ProcessName(c.app), pid));
    // The refused call leaves no line, because the fake checks that the server is alive before it
    // records anything.
    EXPECT_EQ(CodeOf([&] { OleGet(app, u"Version"); }), kFakeOfficeGone);
    CloseHandle(process);
    std::vector<WideString> expected = c.calls;
    for (WideString& line : expected) {
      if (const size_t at = line.find(u'@'); at != WideString::npos) line.replace(at, 1, Utf8ToWide(document));
    }
    EXPECT_EQ(office.Calls(), expected);
  }
}

TEST(AutomationTest, FakeApplicationsFailAndDieOnCue) {
  TTempFolderScope temp;
  const std::string document = temp.Folder() + "/book.xlsx";
  std::ofstream(document) << "cells";
  // The script makes Open and Quit fail. The document exists, so E_FAIL from Open below comes from
  // the script and not from a missing file.
  TFakeOffice office(TOfficeApp::Excel, {u"11.0", true, true});
  const OleVariant app = OleVariant::Object(CreateOleObject(u"EXCEL.application"), true);
  EXPECT_EQ(OleGet(app, u"Version").Value().AsWide(), u"11.0");
  const OleVariant books = OleGet(app, u"Workbooks");
  EXPECT_EQ(CodeOf([&] { OleCall(books, u"Open", {OleVariant(Variant(Utf8ToWide(document)))}); }), E_FAIL);
  // An application has just its own collection as a member, so PowerPoint's name is refused at the
  // name lookup, before any handler runs.
  EXPECT_EQ(CodeOf([&] { OleGet(app, u"Presentations"); }), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(CodeOf([&] { OleCall(app, u"Quit", {}); }), E_FAIL);
  const uint32_t pid = office.ProcessId();
  ASSERT_NE(pid, 0u);  // a failed Quit leaves the application running
  const THandle process = OpenProcess(SYNCHRONIZE, false, pid);
  EXPECT_EQ(WaitForSingleObject(process, 16), WAIT_TIMEOUT);
  office.EndProcess();
  EXPECT_EQ(WaitForSingleObject(process, 10000), WAIT_OBJECT_0);
  EXPECT_EQ(office.ProcessId(), 0u);
  // The collection object outlives the process, but its members check the shared state and fail
  // once the server is gone.
  EXPECT_EQ(CodeOf([&] { OleGet(books, u"Count"); }), kFakeOfficeGone);
  CloseHandle(process);
  // Created again, the application runs a new process.
  const OleVariant again = OleVariant::Object(CreateOleObject(u"Excel.Application"), true);
  // Creating the object clears the gone mark, and with no process id left a new process is
  // started.
  EXPECT_NE(office.ProcessId(), 0u);
  EXPECT_EQ(office.Created(), 2);
  // A file that is not there does not open.
  TFakeOffice word(TOfficeApp::Word);
  const OleVariant writer = OleVariant::Object(CreateOleObject(u"Word.Application"), true);
  // This fake has no script of failures; Open fails because the path doesn't exist.
  EXPECT_EQ(CodeOf([&] { OleCall(OleGet(writer, u"Documents"), u"Open", {Text(u"/nowhere/a.docx")}); }), E_FAIL);
}

// A document in the virtual zone: the application opens it by its zone
// path and its edits land in the backing file, never at that path.
TEST(AutomationTest, EditsReachZoneDocumentsThroughTheResolver) {
  TTempFolderScope temp;
  // The kit is loaded as a module, so this scope covers the registry for the length of the test.
  TSystemModulesScope modules;
  const std::string kit_file = temp.Folder() + "/vyr-virtual-zone-0.dll";
  const std::span<const uint8_t> image = ZoneKitImage(false);
  std::ofstream(kit_file, std::ios::binary).write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
  // The kit's image is written to a file first, because it is loaded by its path.
  const HMODULE kit = LoadLibraryW(Utf8ToWide(kit_file));
  ASSERT_NE(kit, 0u);
  ASSERT_TRUE(LoadedZoneKit()->Init());
  const std::string document = temp.Folder() + "/container/report.docx";
  // The "container" folder is not made on disk; the path exists only within the zone.
  const HANDLE file = LoadedZoneKit()->CreateVirtualFile(Utf8ToWide(document), GENERIC_WRITE, FILE_SHARE_READ,
                                                         CREATE_ALWAYS, 0);
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(file, "text", 4, &written, nullptr));
  CloseHandle(file);
  TFakeOffice office(TOfficeApp::Word);
  const OleVariant app = OleVariant::Object(CreateOleObject(u"Word.Application"), true);
  OleCall(OleGet(app, u"Documents"), u"Open", {OleVariant(Variant(Utf8ToWide(document)))});
  // Appends through the fake's own path lookup, while the check below asks the kit for the backing
  // file; both must lead to the same file.
  office.EditDocument(" changed");
  WideString real;
  ASSERT_TRUE(LoadedZoneKit()->ResolvePath(Utf8ToWide(document), real));
  // "text" was written through the zone's handle and " changed" by the application, so the backing
  // file holds both in that order.
  EXPECT_EQ(ReadAll(WideToUtf8(real)), "text changed");
  EXPECT_FALSE(fs::exists(document));
  // Comes after the last use of LoadedZoneKit, which the checks above still need.
  EXPECT_TRUE(FreeLibrary(kit));
}

}  // namespace
