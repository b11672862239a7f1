// What the files of TVLRDatabase share: the sessions lock for a scope, the
// templates that connect for a call or make a handle for a question, and the
// steps of a file written beside the one it replaces.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>

#include "dbengine/components/vlr_database.h"
#include "dbengine/components/vlr_local_session.h"
#include "dbengine/components/vlr_session.h"
#include "support/log_calls.h"

class TFileHandle;
class TStream;

namespace vlr {

class TVLRFileStream;

// Defined with the backup files, which replace files the same way as the
// database's file image does.
namespace database_backup {
// The ANSI name when it is not empty, else the Unicode one.
WideString ChosenName(AnsiStringView ansi, WideStringView wide);
// A name beside target that no file has: the final rename stays within one
// folder, so it is one step.
WideString FreshNameBeside(const WideString& target);
// Removes the unfinished file of a replacement: the target is as it was.
void DropUnfinished(TFileHandle& file, const WideString& name);
// Whether both names reach one file (links and other spellings included).
bool SameFile(const WideString& a, const WideString& b);
// The replacement keeps the permission bits of the file it replaces.
void TakePermissions(const WideString& from, const WideString& to);
// Has write fill a new file beside target and renames it over target once
// complete; a failure of the file itself raises code with text (target, the
// system's message), and any failure leaves target as it was and nothing
// beside it.
void WriteFileBeside(const WideString& target, int32_t code, const char16_t* text,
                     const std::function<void(TStream&)>& write);
// The file of the ANSI name when given, else of the Unicode one, open for
// reading while others may not write it.
std::unique_ptr<TVLRFileStream> OpenForReadingDenyWrite(AnsiStringView file_name, WideStringView file_name_unicode);
}  // namespace database_backup

// The process-wide sessions lock, without making any session current (a
// session that is going must not be activated again); empty while the
// engine is stopped.
std::unique_lock<std::recursive_mutex> LockSessions();

template <class Work>
auto TVLRDatabase::WithConnection(Work work) {
  if (GetConnected()) return work(*FHandle);
  Open();
  // An open that ended silently (a form still being created) connected nothing.
  CheckConnected();
  struct TCloseAfter {
    TVLRDatabase& Database;
    ~TCloseAfter() {
      try {
        Database.Close();
      } catch (const std::exception& e) {
        LogError(u"Closing a database connected for one call", e);
      }
    }
  } close_after{*this};
  return work(*FHandle);
}

template <class Work>
auto TVLRDatabase::WithQuestionHandle(Work work) {
  TSessionLock lock(*FSession);
  if (FHandle) return work(*FHandle);
  std::unique_ptr<TVLRLocalSession> handle = CreateSessionHandle();
  return work(static_cast<TVLRBaseSession&>(*handle));
}

}  // namespace vlr
