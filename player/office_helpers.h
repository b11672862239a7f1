// PowerPoint, Excel and Word through their automation servers: one family
// of units with one shape (TOfficeUnit), which differ only in the program
// id, the document collection, the process names, the viewer search and
// their log texts. The routines by their units' names (PPT_*, XLS_*, DOC_*)
// work on the process-wide unit of each application.
//
// No routine raises: failures are logged and answered as False, 0 or an
// empty path, and the caller falls back to the application's viewer.
//
// Thread safety: UI thread only (the automation objects belong to the
// thread that made them).
#pragma once

#include <cstdint>
#include <vector>

#include "platform/ole/ole_variant.h"
#include "platform/rtl/types.h"
#include "platform/win/processes.h"

enum class TOfficeKind { PowerPoint, Excel, Word };

// What tells the members apart.
struct TOfficeAppInfo {
  TOfficeKind Kind;
  const char16_t* Name;        // "PowerPoint": the process messages
  const char16_t* Prefix;      // "PPT": routine names in messages
  const char16_t* ProgId;
  std::vector<const char16_t*> InstanceProcesses;
  const char16_t* ProcessName;  // the application's own process
  const char16_t* Collection;   // "Presentations", "Workbooks", "Documents"
  const char16_t* RunningRoutine;
  const char16_t* VersionLog;
  const char16_t* TooOld;
  const char16_t* TooNew;
  const char16_t* OpenFailed;
};

class TOfficeUnit {
 public:
  explicit TOfficeUnit(const TOfficeAppInfo& info) : FInfo(info) {}
  ~TOfficeUnit();
  TOfficeUnit(const TOfficeUnit&) = delete;
  TOfficeUnit& operator=(const TOfficeUnit&) = delete;

  const TOfficeAppInfo& Info() const { return FInfo; }

  // A process of an instance name under this user.
  bool IsInstanceRunning();
  // The classes root holds the program id.
  bool IsInstalled();
  bool Init();
  // A version from 12 up to 16.99; "," is read as ".".
  bool CheckVersion2007orAbove();
  // show_directly: PowerPoint's slide show at once (ignored by the others).
  bool Open(const WideString& file, bool show_directly);
  uint32_t GetProcessId();
  THandle GetProcessHandle(bool full_access);
  // While the document is open in a living application.
  bool IsRunning();
  void Quit(bool terminate);
  // A viewer program's full path, or "".
  WideString ViewerExePath();

  bool Started() const { return FStarted; }
  bool Initialised() const { return FInitialised; }

 private:
  void Reset();
  void QuitAndReset();
  WideString ViewerSearch();

  const TOfficeAppInfo& FInfo;
  OleVariant FApplication;
  OleVariant FDocument;
  THandle FProcess = 0;
  bool FStarted = false;
  bool FInitialised = false;
};

TOfficeUnit& PPTUnit();
TOfficeUnit& XLSUnit();
TOfficeUnit& DOCUnit();
TOfficeUnit& OfficeUnit(TOfficeKind kind);

// The version text as a number: trimmed, "," and "." read as the decimal
// separator; false when it is no number.
bool ParseOfficeVersion(const WideString& text, double& version);

inline bool PPT_IsInstanceRunning() { return PPTUnit().IsInstanceRunning(); }
inline bool PPT_IsInstalled() { return PPTUnit().IsInstalled(); }
inline bool PPT_Init() { return PPTUnit().Init(); }
inline bool PPT_CheckVersion2007orAbove() { return PPTUnit().CheckVersion2007orAbove(); }
inline bool PPT_Open(const WideString& file, bool show_directly) { return PPTUnit().Open(file, show_directly); }
inline uint32_t PPT_GetProcessId() { return PPTUnit().GetProcessId(); }
inline THandle PPT_GetProcessHandle(bool full_access) { return PPTUnit().GetProcessHandle(full_access); }
inline bool PPT_IsPresentationRuning() { return PPTUnit().IsRunning(); }
inline void PPT_Quit(bool terminate) { PPTUnit().Quit(terminate); }
inline WideString PPTView_GetEXEPath() { return PPTUnit().ViewerExePath(); }

inline bool XLS_IsInstanceRunning() { return XLSUnit().IsInstanceRunning(); }
inline bool XLS_IsInstalled() { return XLSUnit().IsInstalled(); }
inline bool XLS_Init() { return XLSUnit().Init(); }
inline bool XLS_CheckVersion2007orAbove() { return XLSUnit().CheckVersion2007orAbove(); }
inline bool XLS_Open(const WideString& file) { return XLSUnit().Open(file, false); }
inline uint32_t XLS_GetProcessId() { return XLSUnit().GetProcessId(); }
inline THandle XLS_GetProcessHandle(bool full_access) { return XLSUnit().GetProcessHandle(full_access); }
inline bool XLS_IsRuning() { return XLSUnit().IsRunning(); }
inline void XLS_Quit(bool terminate) { XLSUnit().Quit(terminate); }
inline WideString XLSView_GetEXEPath() { return XLSUnit().ViewerExePath(); }

inline bool DOC_IsInstanceRunning() { return DOCUnit().IsInstanceRunning(); }
inline bool DOC_IsInstalled() { return DOCUnit().IsInstalled(); }
inline bool DOC_Init() { return DOCUnit().Init(); }
inline bool DOC_CheckVersion2007orAbove() { return DOCUnit().CheckVersion2007orAbove(); }
inline bool DOC_Open(const WideString& file) { return DOCUnit().Open(file, false); }
inline uint32_t DOC_GetProcessId() { return DOCUnit().GetProcessId(); }
inline THandle DOC_GetProcessHandle(bool full_access) { return DOCUnit().GetProcessHandle(full_access); }
inline bool DOC_IsRuning() { return DOCUnit().IsRunning(); }
inline void DOC_Quit(bool terminate) { DOCUnit().Quit(terminate); }
inline WideString DOCView_GetEXEPath() { return DOCUnit().ViewerExePath(); }
