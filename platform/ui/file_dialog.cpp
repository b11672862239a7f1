/*
 * Turns a dialog's properties into a request, hands it to the current presenter and stores the
 * answer in FileName only when there is one. The default presenter prints the request and, on a
 * terminal, reads names in a loop until one passes the checks or the person gives up. The
 * installed presenter is a plain pointer in an atomic; while it is null, the static default
 * serves.
 */
#include "platform/ui/file_dialog.h"

#include <sys/stat.h>

#include <atomic>

#include "platform/rtl/sysutils.h"
#include "platform/rtl/text.h"
#include "platform/ui/message_prompt.h"
#include "platform/win/files.h"

namespace {

// A path that stat cannot examine counts as no folder, the same as a missing one.
bool IsFolder(const WideString& path) {
  struct stat st;
  return ::stat(WideToUtf8(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Why a person's answer cannot be taken, as the dialog would say; "" when
// it can.
WideString Refusal(const TFileDialogRequest& request, const WideString& path) {
  // A folder is refused whatever the options are; the other two checks run only when their option
  // is set.
  if (IsFolder(path)) return path + u" is a folder.";
  if (request.Options.Contains(ofPathMustExist)) {
    const WideString folder = Utf8ToWide(FolderOfPath(WideToUtf8(path)));
    if (!IsFolder(folder)) return u"The folder " + folder + u" does not exist.";
  }
  if (request.Options.Contains(ofNoReadOnlyReturn) && FileReadOnlyState(path) == 1) return path + u" is read-only.";
  return u"";
}

bool ConfirmReplace(const WideString& path) {
  PromptWrite(path + u" already exists. Replace it? (yes/no) ");
  const std::optional<WideString> answer = PromptReadLine();
  // An empty line or the end of the input counts as no; only a typed yes confirms.
  return answer && SameText(Trim(*answer), u"yes");
}

class TDefaultFileDialogPresenter : public TFileDialogPresenter {
 public:
  std::optional<WideString> Present(const TFileDialogRequest& request) override {
    PromptWrite(DescribeFileDialog(request));
    if (!PromptIsInteractive()) {
      PromptWrite(u"  -> cancelled\n");
      return std::nullopt;
    }
    for (;;) {
      PromptWrite(u"File name (empty to cancel): ");
      const std::optional<WideString> line = PromptReadLine();
      const WideString name = line ? Trim(*line) : WideString();
      if (name.empty()) return std::nullopt;
      WideString path = name;
      // With InitialDir "/data" the name "a.txt" becomes "/data/a.txt". A name that starts with a
      // slash is kept as typed, and so is any name when InitialDir is empty.
      if (name[0] != u'/' && !request.InitialDir.empty()) {
        path = request.InitialDir + (request.InitialDir.back() == u'/' ? u"" : u"/") + name;
      }
      const WideString refusal = Refusal(request, path);
      if (!refusal.empty()) {
        PromptWrite(refusal + u"\n");
        continue;
      }
      const bool asks = request.Kind == TFileDialogKind::Save && request.Options.Contains(ofOverwritePrompt);
      // Declining the replacement asks for another name instead of cancelling the dialog.
      if (asks && FileExists(path) && !ConfirmReplace(path)) continue;
      return path;
    }
  }
};

TDefaultFileDialogPresenter g_default_presenter;
std::atomic<TFileDialogPresenter*> g_file_dialog_presenter{nullptr};

}  // namespace

TFileDialogPresenter& GetFileDialogPresenter() {
  TFileDialogPresenter* presenter = g_file_dialog_presenter.load();
  return presenter ? *presenter : g_default_presenter;
}

void SetFileDialogPresenter(TFileDialogPresenter* presenter) { g_file_dialog_presenter.store(presenter); }

bool TOpenDialog::Execute() {
  TFileDialogRequest request;
  request.Kind = Kind();
  request.Title = Title;
  request.Filter = Filter;
  request.InitialDir = InitialDir;
  request.FileName = FileName;
  request.Options = Options;
  const std::optional<WideString> chosen = GetFileDialogPresenter().Present(request);
  if (!chosen) return false;
  FileName = *chosen;
  return true;
}

WideString DescribeFileDialog(const TFileDialogRequest& request) {
  WideString title = request.Title;
  if (title.empty()) title = request.Kind == TFileDialogKind::Open ? u"Open" : u"Save As";
  WideString text = u"[" + title + u"]\n";
  // The filter alternates descriptions and patterns; a person reads the
  // descriptions.
  size_t start = 0;
  // "Text|*.txt" has size 10: "Text" is printed, the pattern is skipped, and bar set to 10 for the
  // missing last separator makes start 11, which ends the loop. An empty description prints
  // nothing but still takes its turn in the alternation.
  for (bool description = true; start <= request.Filter.size(); description = !description) {
    size_t bar = request.Filter.find(u'|', start);
    if (bar == WideString::npos) bar = request.Filter.size();
    if (description && bar > start) text += u"  Files: " + request.Filter.substr(start, bar - start) + u"\n";
    start = bar + 1;
  }
  if (!request.InitialDir.empty()) text += u"  Folder: " + request.InitialDir + u"\n";
  if (!request.FileName.empty()) text += u"  Name: " + request.FileName + u"\n";
  return text;
}
