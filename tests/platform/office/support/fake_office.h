// Test support: a recording Office application (PowerPoint, Excel or Word)
// behind its program id (platform/office/automation_servers.h).
//
// CreateOleObject of the program id makes the application object and runs
// its process: the test agent copied as the application's program
// ("POWERPNT.EXE", "EXCEL.EXE", "WINWORD.EXE") into a private folder, so
// that it is found by name and user as the real one would be. The object
// answers what the player uses: Version (scripted), Visible, Caption, the
// documents' collection (Presentations, Workbooks, Documents) with Open
// and Count, a workbook's Name, a presentation's SlideShowSettings.Run and
// SlideShowWindow.Activate, and Quit (the process ends). Every call is
// recorded in order as a line such as "Presentations.Open(/z/a.ppt, True,
// True, False)". Open fails for a file the zone resolver does not find.
//
// On cue the application edits its open document (bytes appended to the
// file behind its path: platform/vzone/zone_paths.h), closes it (Count
// drops to 0) or its process dies. Once the process has ended every call
// fails as a call to a server that is gone.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/types.h"

enum class TOfficeApp { PowerPoint, Excel, Word };

struct TFakeOfficeScript {
  WideString Version = u"16.0";
  bool OpenFails = false;
  bool QuitFails = false;
};

// The server that is gone (RPC_S_SERVER_UNAVAILABLE).
inline constexpr int32_t kFakeOfficeGone = static_cast<int32_t>(0x800706BAu);

// Held while a test runs Office stand-ins or asks whether Office runs: the
// player finds Office by process name and user, so test programs that CTest
// runs at once would see each other's stand-ins. One holder per machine and
// user; the holders of one process share it.
class TFakeOfficeMachineLock {
 public:
  TFakeOfficeMachineLock();
  ~TFakeOfficeMachineLock();
  TFakeOfficeMachineLock(const TFakeOfficeMachineLock&) = delete;
  TFakeOfficeMachineLock& operator=(const TFakeOfficeMachineLock&) = delete;
};

class TFakeOffice {
 public:
  explicit TFakeOffice(TOfficeApp app, TFakeOfficeScript script = {});
  // Unregisters the program id, ends the process and removes its folder.
  ~TFakeOffice();
  TFakeOffice(const TFakeOffice&) = delete;
  TFakeOffice& operator=(const TFakeOffice&) = delete;

  static WideString ProgId(TOfficeApp app);
  static WideString ProcessName(TOfficeApp app);

  std::vector<WideString> Calls() const;
  // The application's process; 0 before it was created or once it ended.
  uint32_t ProcessId() const;
  // The document open in it as the player named it; "" when none.
  WideString OpenDocument() const;
  // How many times the application object was created.
  int Created() const;

  // Cues.
  void EditDocument(const std::string& bytes);
  void CloseDocument();
  void EndProcess();

  struct TState;

 private:
  TFakeOfficeMachineLock FMachineLock;  // first made, last gone: outlives the process
  std::shared_ptr<TState> FState;
};
