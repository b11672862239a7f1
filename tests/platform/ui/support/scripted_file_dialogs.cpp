/*
 * Makes itself the file dialog presenter when built and sets none when destroyed, so two of these
 * do not nest.
 */
#include "tests/platform/ui/support/scripted_file_dialogs.h"

namespace ui_test {

TScriptedFileDialogs::TScriptedFileDialogs() { SetFileDialogPresenter(this); }

TScriptedFileDialogs::~TScriptedFileDialogs() { SetFileDialogPresenter(nullptr); }

std::optional<WideString> TScriptedFileDialogs::Present(const TFileDialogRequest& request) {
  // Recorded before the script is consulted, so a dialog without an answer is listed too.
  Shown.push_back(request);
  if (FScript.empty()) return std::nullopt;
  std::optional<WideString> answer = FScript.front();
  FScript.pop_front();
  return answer;
}

}  // namespace ui_test
