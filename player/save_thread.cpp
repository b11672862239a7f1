/*
 * Runs one save on a worker thread. Both constructors start Execute, which calls
 * SaveFileBackToVardex, and that passes each entry through SaveOne to ReplaceFileContent. The
 * outcome leaves two ways: through the atomics that GetResult and IsFinished read, and through
 * messages posted to the window. The table is held by reference, so it must outlive the thread.
 */
#include "player/save_thread.h"

#include <exception>

#include "platform/vzone/zone_paths.h"
#include "platform/win/contained_path.h"
#include "platform/win/message_queue.h"
#include "player/form_main.h"
#include "player/vlr_db_utils.h"
#include "support/file_helpers.h"
#include "support/log_calls.h"

TSaveThread::TSaveThread(HWND window, vlr::TVLRTable& table, const WideString& entry_name,
                         const WideString& source_file)
    : m_sFileNameInVardex(entry_name), m_sSourceFile(source_file), m_vlrtbl(table), m_hCloseWnd(window) {
  FThread = std::thread([this] { Execute(); });
}

TSaveThread::TSaveThread(HWND window, vlr::TVLRTable& table, std::unique_ptr<TStringList> entries,
                         const WideString& source_folder)
    : m_bUseStringList(true),
      m_slFiles(std::move(entries)),
      m_sSourcePath(source_folder),
      m_vlrtbl(table),
      m_hCloseWnd(window) {
  FThread = std::thread([this] { Execute(); });
}

TSaveThread::~TSaveThread() {
  // Destroying a std::thread that is still joinable would terminate the process; the wait also
  // keeps the fields alive while Execute uses them.
  if (FThread.joinable()) FThread.join();
}

void TSaveThread::Execute() {
  bool result = false;
  try {
    result = SaveFileBackToVardex();
  } catch (const std::exception& e) {
    LogError(u"Error writing file to Vardex", e);
  }
  // The result is stored before the finished flag, so whoever sees IsFinished true reads the final
  // result.
  m_Result.store(result);
  m_IsFinished.store(true);
  PostMessageW(m_hCloseWnd, kMsgSaveFinished, result ? 1 : 0, 0);
}

bool TSaveThread::SaveOne(const WideString& entry_name, const WideString& source_file) {
  // The edited copy may lie in the zone: its bytes are behind the real path.
  if (ReplaceFileContent(m_vlrtbl, entry_name, ZoneRealPath(source_file))) {
    LogInfo(u"Saving back to vardex succeded!");
    return true;
  }
  LogError(u"Saving back to vardex failed!");
  return false;
}

bool TSaveThread::SaveFileBackToVardex() {
  PostMessageW(m_hCloseWnd, kMsgProgressWindow, kProgressShow, 0);
  bool result = false;
  // Caught here and not only in Execute, so that the hide message below still goes out. An
  // exception in the middle of a list ends the loop but keeps a true that an earlier entry set.
  try {
    if (m_bUseStringList) {
      if (!m_slFiles) {
        LogError(u"no stringlist provided!");
      } else {
        const WideString folder = IncludeTrailingPathDelimiter(m_sSourcePath);
        for (int32_t i = 0; i < m_slFiles->Count(); ++i) {
          const WideString entry = m_slFiles->Strings(i);
          // Entry names keep "\" between folders; the copy lies below the
          // folder under the same name, or the entry is not written.
          WideString source;
          if (!ResolveContainedPath(folder, entry, source)) {
            LogError(u"Saving back to vardex failed!");
            continue;
          }
          LogDebug(u"replacing " + entry + u" by content of file " + source);
          if (SaveOne(entry, source)) result = true;
        }
        m_slFiles.reset();
      }
    } else {
      result = SaveOne(m_sFileNameInVardex, m_sSourceFile);
    }
  } catch (const std::exception& e) {
    LogError(u"Error writing file to Vardex", e);
  }
  PostMessageW(m_hCloseWnd, kMsgProgressWindow, kProgressHide, 0);
  return result;
}
