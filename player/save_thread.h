// TSaveThread: writes Office documents the user edited outside the player
// back into the container's tblData while the main form stays responsive.
// The single form replaces one entry by one file; the list form replaces
// every entry of a list (which it owns) by the file of the same name below
// a folder, and succeeds when at least one entry was written.
//
// The thread starts at once and reports only by posting window messages, in
// this order: kMsgProgressWindow with kProgressShow, kMsgProgressWindow with
// kProgressHide (also after a failure), kMsgSaveFinished with 1 or 0.
//
// Source paths may be zone paths: they are read through the zone's resolver.
//
// Thread safety: between the construction and the finished message the
// thread owns the table (the UI thread must leave it alone); GetResult and
// IsFinished may be read from any thread. The destructor waits for the
// thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

#include "dbengine/components/vlr_table.h"
#include "platform/rtl/string_list.h"
#include "platform/rtl/types.h"
#include "platform/win/win_types.h"

// The progress window's wParam values of kMsgProgressWindow.
inline constexpr WPARAM kProgressShow = 827525;
inline constexpr WPARAM kProgressHide = 326322;

class TSaveThread {
 public:
  // Single form: the entry in tblData and the edited file.
  TSaveThread(HWND window, vlr::TVLRTable& table, const WideString& entry_name, const WideString& source_file);
  // List form: entry names relative to the source folder (nullptr: no list).
  TSaveThread(HWND window, vlr::TVLRTable& table, std::unique_ptr<TStringList> entries,
              const WideString& source_folder);
  ~TSaveThread();
  TSaveThread(const TSaveThread&) = delete;
  TSaveThread& operator=(const TSaveThread&) = delete;

  bool GetResult() const { return m_Result.load(); }
  bool IsFinished() const { return m_IsFinished.load(); }

 private:
  void Execute();
  bool SaveFileBackToVardex();
  bool SaveOne(const WideString& entry_name, const WideString& source_file);

  std::atomic<bool> m_Result{false};
  bool m_bUseStringList = false;
  std::unique_ptr<TStringList> m_slFiles;
  WideString m_sSourcePath;
  WideString m_sFileNameInVardex;
  WideString m_sSourceFile;
  vlr::TVLRTable& m_vlrtbl;
  std::atomic<bool> m_IsFinished{false};
  HWND m_hCloseWnd = 0;
  std::thread FThread;  // last: starts once every field above is set
};
