/*
 * Turns the start file's name and the configuration into decisions without starting anything. The
 * content kind and the zone need both rest on the lower-cased extension and on the video flag, so
 * a new extension has to be considered in both functions. The extraction folder and the window
 * mode depend on the configuration instead.
 */
#include "player/start_dispatch.h"

#include "platform/rtl/sysutils.h"
#include "platform/win/contained_path.h"
#include "support/file_helpers.h"
#include "support/log_calls.h"

namespace start_dispatch {

bool IsOneOf(const WideString& text, std::initializer_list<const char16_t*> values) {
  for (const char16_t* value : values) {
    if (text == value) return true;
  }
  return false;
}

}  // namespace start_dispatch

WideString StartFileExtension(WideStringView start_file) { return LowerCase(GetFileExtNoDot(start_file)); }

TStartKind StartFileKind(WideStringView start_file, const TTolbeckConfig& config) {
  using start_dispatch::IsOneOf;
  const WideString extension = StartFileExtension(start_file);
  // The video flag wins over the extension. Whatever no test below takes ends as Flash, including
  // a file without an extension and a "pdf" when UseWUXPDFViewer is off.
  if (config.IsVideoProject) return TStartKind::Video;
  if (extension == u"exe") return TStartKind::Program;
  if (extension == u"pdf" && config.UseWUXPDFViewer) return TStartKind::Pdf;
  if (IsOneOf(extension, {u"ppt", u"pptx", u"pptm"})) return TStartKind::PowerPoint;
  if (IsOneOf(extension, {u"xlsx", u"xlsm"})) return TStartKind::Excel;
  if (IsOneOf(extension, {u"docx", u"docm"})) return TStartKind::Word;
  return TStartKind::Flash;
}

TZoneNeed VirtualZoneNeed(WideStringView start_file, const TTolbeckConfig& config) {
  TZoneNeed need;
  need.With64Bit = config.Has64BitSupport;
  const WideString extension = StartFileExtension(start_file);
  if (extension == u"exe" && config.ExtractToRamDisk) need.Needed = true;
  if (start_dispatch::IsOneOf(extension, {u"ppt", u"pptx", u"pptm", u"xlsx", u"xlsm", u"docx", u"docm"})) {
    need.Needed = need.EmulateCOM = need.With64Bit = true;
  }
  // Clears Needed alone: a video project with a "pptx" start file still returns EmulateCOM and
  // With64Bit true, so Needed has to be read first.
  if (config.IsVideoProject) need.Needed = false;
  // For an "exe" with ExtractToRamDisk this turns COM emulation on, except for pptview.exe, which
  // gets the zone without it.
  if (need.Needed && LowerCase(Trim(ExtractFileName(start_file))) != u"pptview.exe") need.EmulateCOM = true;
  return need;
}

WideString ExtractionBaseFolder(const WideString& temp_folder, const TTolbeckConfig& config) {
  const WideString configured = Trim(config.ExtractExePath);
  // The setting is trimmed first, so one of blanks only counts as not set.
  if (configured.empty()) return temp_folder;
  WideString resolved;
  if (!ResolveContainedPath(temp_folder, configured, resolved)) {
    LogWarn(u"ExtractExePath \"" + configured + u"\" is refused; the temporary folder is used.");
    return temp_folder;
  }
  return IncludeTrailingPathDelimiter(resolved);
}

TWindowMode WindowModeOf(const TTolbeckConfig& config) {
  switch (config.PlayerSizeType) {
    case 0: return TWindowMode::FullScreen;
    case 1: return TWindowMode::Maximized;
    case 3: return TWindowMode::Custom;
    default: return TWindowMode::Designed;
  }
}
