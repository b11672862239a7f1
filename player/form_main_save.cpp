// The main form's save-back of an Office document the user edited: into the
// open container, or into a copy of it under a new name, on the save
// thread; the player ends on every path.
#include <sys/stat.h>

#include <exception>
#include <filesystem>
#include <system_error>

#include "platform/rtl/sysutils.h"
#include "platform/rtl/text.h"
#include "platform/ui/message_box.h"
#include "platform/vzone/zone_paths.h"
#include "platform/win/file_handle.h"
#include "platform/win/message_queue.h"
#include "player/form_main.h"
#include "player/virtual_zone.h"
#include "player/vlr_db_utils.h"
#include "support/command_line_helpers.h"
#include "support/file_crc.h"
#include "support/file_helpers.h"
#include "support/language.h"
#include "support/log_calls.h"

namespace form_main_save {

// Without a loaded language the text is empty; the boxes still appear and their answers still
// count.
WideString Text(int32_t number) { return oLanguage ? oLanguage->GetString(number) : WideString(); }

// StartOfficeDocument hides the form, so these boxes have no visible window of the player to stand
// before and must come to the front by themselves.
constexpr uint32_t kBoxFlags = MB_TOPMOST | MB_SETFOREGROUND;

// The same file, by identity: two names that differ in case are two files.
bool SameFile(const WideString& a, const WideString& b) {
  struct stat first {};
  struct stat second {};
  // A file that can't be examined, such as a new name that does not exist yet, counts as
  // different, so the caller goes on to copy. As stat follows links, a link to the open container
  // is recognised as the same file.
  if (::stat(WideToUtf8(a).c_str(), &first) != 0 || ::stat(WideToUtf8(b).c_str(), &second) != 0) return false;
  return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// The container copied to the target: written beside it and put in its
// place only when whole, so a failed copy leaves the target as it was.
bool CopyContainer(const WideString& source, const WideString& target) {
  const WideString part = target + u".part";
  std::error_code error;
  std::filesystem::copy_file(std::filesystem::path(WideToUtf8(source)), std::filesystem::path(WideToUtf8(part)),
                             std::filesystem::copy_options::overwrite_existing, error);
  // ReplaceFile reports success as 0. A copy that failed and a copy that could not be put in place
  // both fall through to the removal of the ".part" file.
  if (!error && ReplaceFile(target, part) == 0) return true;
  DeleteFileQuiet(part);
  return false;
}

bool IsContainerExtension(const WideString& extension) {
  // The extension is compared without its dot and in any case: "QXEWORD" is known, ".qxeword" is
  // not.
  const WideString lower = LowerCase(extension);
  for (const char16_t* known : {u"qxefile", u"qxepdf", u"qxeexcel", u"qxeppt", u"qxeword"}) {
    if (lower == known) return true;
  }
  return false;
}

}  // namespace form_main_save

// True means "go on and save into the container sDataBaseFile now names", which may still be the
// old one; false means that nothing is to be saved. The caller must therefore read sDataBaseFile
// only after this call.
bool TFormMain::SaveAsNewVardex() {
  using namespace form_main_save;
  LogDebug(u"SaveAsNewVardex() called...");
  const WideString office_extension = GetOfficeSaveExtension(sDataBaseFile);
  if (!oTolbeckConfig || !oTolbeckConfig->EveryFileInItsOwnVardex) {
    LogDebug(u"No new file name possible");
    return true;
  }
  // Answering No declines only the new name: the result is true and the document goes into the
  // present container.
  if (ApplicationMessageBox(Text(1995), Text(1992), MB_YESNO | MB_ICONQUESTION | kBoxFlags) != IDYES) return true;
  const WideString extension = GetFileExtNoDot(sDataBaseFile);
  SaveDialogVardex.InitialDir = ExtractFilePath(sDataBaseFile);
  SaveDialogVardex.Filter = u"Kestrova Database(*." + extension + u")|*." + extension;
  SaveDialogVardex.Title = Text(1994);
  SaveDialogVardex.FileName = u"";
  // The dialog sees the real file system, not the zone.
  DisableVirtualZone();
  WideString name = SaveDialogVardex.Execute() ? SaveDialogVardex.FileName : WideString();
  ReEnableVirtualZone();
  // Only a name that does not exist yet is completed. With "report.docx.qxeword" open, "copy"
  // becomes "copy.docx.qxeword", "copy.docx" becomes "copy.docx.qxeword" and "copy.qxeword" stays
  // as typed.
  if (!name.empty() && !FileExists(name)) {
    const WideString typed = GetFileExtNoDot(ExtractFileName(name));
    if (ExtractFileName(name).find(u'.') == WideString::npos) {
      name += office_extension + u"." + extension;
    } else if (!IsContainerExtension(typed)) {
      name += u"." + extension;
    }
  }
  if (name.empty()) {
    LogInfo(u"User clicked on cancel");
    return false;
  }
  // Must come before the container is closed and copied: the save then simply goes into the
  // container that is already in use.
  if (SameFile(name, sDataBaseFile)) {
    LogInfo(u"User selected the same file as already open. Skip copying...");
    return true;
  }
  // Taken after the name was completed and before the copy creates the file; later it could no
  // longer tell a new file from one the user already had.
  const bool existed = FileExists(name);
  bool opened = false;
  try {
    // The container is closed so that a file at rest is copied. Until OpenContainer succeeds the
    // form has no container open.
    CloseDatabaseAndTable(vlrdb, vlrtbl);
    if (!CopyContainer(sDataBaseFile, name)) {
      LogError(u"Copying the container to \"" + name + u"\" failed.");
    } else {
      // A throwaway record takes the copy's configuration, so the running player keeps the one in
      // oTolbeckConfig.
      TTolbeckConfig config;
      opened = OpenContainer(name, vlrdb, vlrtbl, config, false, false, true, 2);
      if (!opened) {
        LogError(u"Opening \"" + name + u"\" failed.");
        if (!existed) {
          LogInfo(u"Try delete file, because it did not exist before");
          DeleteFileQuiet(name);
        } else {
          LogInfo(u"Do not delete file because it existed before");
        }
      }
    }
  } catch (const std::exception& e) {
    LogError(u"Exception while saving as a new container.", e);
    opened = false;
  }
  if (opened) {
    // The table was opened anew, so its index has to be chosen again, as in
    // OpenContainerForWriting.
    vlrtbl->SetIndexName(u"idx");
    sDataBaseFile = name;
    sVardexPath = ExtractFilePath(name);
    LogInfo(u"New Database file: \"" + name + u"\"");
    return true;
  }
  ApplicationMessageBox(Text(1981), Text(1227), MB_OK | MB_ICONERROR | kBoxFlags);
  return false;
}

bool TFormMain::OpenContainerForWriting() {
  // After SaveAsNewVardex has opened a writable copy there is nothing left to do, and the table
  // stays as it is.
  if (vlrdb && vlrtbl && !vlrdb->GetReadOnly()) return true;
  // Played read-only: opened again for writing (an older container gains
  // its Flags column here).
  TTolbeckConfig config;
  CloseDatabaseAndTable(vlrdb, vlrtbl);
  // An open that succeeds but yields a read-only database counts as a failure too.
  if (!OpenContainer(sDataBaseFile, vlrdb, vlrtbl, config, false, false, true, 2) || vlrdb->GetReadOnly()) {
    LogError(u"The container \"" + sDataBaseFile + u"\" can not be opened for writing.");
    CloseDatabaseAndTable(vlrdb, vlrtbl);
    return false;
  }
  vlrtbl->SetIndexName(u"idx");
  return true;
}

void TFormMain::SaveBackOfficeFile() {
  using namespace form_main_save;
  // Decides who closes the player: once a save thread runs, its finished message does; on every
  // other path, exceptions included, the WM_CLOSE posted at the end does.
  bool started = false;
  try {
    if (!bUseVirtualZone || !bOfficeProjectSaveBack || iDBOpenMode == 1) {
      // Nothing to write back, or nowhere to write it.
    } else if (saveThread) {
      LogInfo(u"Thread already running...");
    } else if (HasParam(u"testdrive")) {
      LogWarn(u"The document is not saved back while testing.");
      ApplicationMessageBox(Text(1431), Text(1227), MB_OK | MB_ICONERROR | kBoxFlags);
    } else {
      LogInfo(u"starting save thread...");
      if (bOfficeProjectExtractAll) {
        LogInfo(u"Save back all files...");
        auto entries = std::make_unique<TStringList>();
        // The names are read before OpenContainerForWriting, which may close the container and
        // fail to open it again. This way of saving asks for no new name and compares no checksum.
        if (!ReadAllFileIds(*entries)) LogError(u"Reading the container's entries failed.");
        if (OpenContainerForWriting()) {
          saveThread = std::make_unique<TSaveThread>(GetHandle(), *vlrtbl, std::move(entries),
                                                     ExtractFilePath(sOfficeProjectExtractedFilePath));
          started = true;
        }
      } else {
        LogInfo(u"Old CRC32 is :" + IntToStr(iOfficefile_crc32));
        // The document may lie in the zone: its bytes are behind the real path.
        if (FileCRC32(ZoneRealPath(sOfficeProjectExtractedFilePath)) == iOfficefile_crc32) {
          LogInfo(u"CRC32 values are equal, no save needed...");
        } else {
          LogInfo(u"CRC32 values are different -> save file");
          // The order matters: SaveAsNewVardex may move sDataBaseFile to the copy, and
          // OpenContainerForWriting opens whatever that field names. If the user cancels, the
          // container is not reopened at all.
          if (SaveAsNewVardex() && OpenContainerForWriting()) {
            saveThread = std::make_unique<TSaveThread>(GetHandle(), *vlrtbl, sOfficeProjectFileName,
                                                       sOfficeProjectExtractedFilePath);
            started = true;
          } else {
            LogError(u"The document is not saved back.");
          }
        }
      }
    }
  } catch (const std::exception& e) {
    LogError(u"Exception in SaveBackOfficeFile()", e);
  }
  if (!started) {
    LogInfo(u"do not save...");
    // Posted, not called, so the form closes from the message loop after this method has returned.
    PostMessageW(GetHandle(), WM_CLOSE, 0, 0);
  }
}
